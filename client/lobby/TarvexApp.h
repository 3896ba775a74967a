#pragma once
// The client program's application object: runs the lobby modally; when the lobby ends, the program ends.
// The edition flag is fixed when the object is made (0: the networked program).

class CTarvexDlg;

class CTarvexApp
{
public:
    static constexpr int CLIENT_VERSION = 150;

    explicit CTarvexApp(int editionFlag = 0) : m_editionFlag(editionFlag) {}

    // Runs the lobby; returns the program's exit code.
    int InitInstance();
    // Starts the given lobby and runs until it ends.
    int RunLobby(CTarvexDlg& lobby);

    int m_otherInstance = 0;
    int m_editionFlag = 0;
    int m_clientVersion = CLIENT_VERSION;
};
