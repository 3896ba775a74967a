#pragma once
// The lobby of the single-player edition: it hosts the servers in its own process (CLocalServers), lists
// the local users of the account database in its combo box, logs the chosen one on by itself over its
// ordinary lobby socket, and adds New User, New Journey and the rebuild of a table edited from the table
// window. Window thread only.

#include "client/lobby/TarvexDlg.h"
#include "client/single/LocalServers.h"
#include "client/table/TableWindowDlg.h"

#include <memory>
#include <string>

class CTarvexSingleDlg : public CTarvexDlg, public CSingleTableHost
{
public:
    static constexpr const char* SERVER_UNREACHABLE = "Cannot connect to login server.Plwase check the "
                                                      "server ip and port\n And make sure that the server is "
                                                      "running";
    static constexpr const char* NEW_JOURNEY_QUESTION =
        "Start a new journey will set your bankroll to 200,are you sure?";
    static constexpr const char* WRONG_USER =
        "Current user is not right,try again\nif the error still occurs,please select another user";
    static constexpr int NEW_JOURNEY_BANKROLL = 200;
    // Tries to read the new bankroll back before New Journey gives up.
    static constexpr int NEW_JOURNEY_TRIES = 5;
    // Connect attempts of the lobby socket, a second apart.
    static constexpr int CONNECT_TRIES = 5;

    // folder: the working folder of the edition ("Ostrel.dml", "game.ptf", "clientcfg.ini", ...).
    explicit CTarvexSingleDlg(std::string folder = ".", QWidget* parent = nullptr);
    ~CTarvexSingleDlg() override;

    void LoadLocalDesks();
    bool StartLocalServers();
    bool ConnectLocalLobby();
    void FillLocalUsers();
    void OnSelectLocalUser();
    void LoadLocalBankroll(const std::string& name);
    int LogOnLocalUser(const std::string& name);
    void OnAddUser();
    void OnNewJourney();
    // Rebuilds a table from its edited record (the table window's Table Setting).
    bool RebuildLocalDesk(int tableId, const GameDeskRecord& record);

    CLocalServers* LocalServers() { return m_local.get(); }
    const std::string& Folder() const { return m_folder; }
    int GetRelogonFlag() const { return m_relogon; }
    bool LastTableEntrySeen() const { return m_lastEntrySeen; }

    void OnDeskInfo(const char* body, int length) override;
    // The edition's tables come from its own game server, whose table list it reads by itself: the hidden
    // server list never empties them.
    void OnGameServerInfo(const char* body, int length) override;
    void OnLogonReply(const char* body, int length) override;

    // The table window's single-player part.
    void ResumeTable(int tableNumber) override;
    bool EditTable(QWidget* owner, int tableNumber, GameDeskRecord& edited) override;
    void RebuildTable(int tableNumber, const GameDeskRecord& edited) override;
    void OnTableLeft() override;

protected:
    bool StartEdition() override;
    bool ChooseTable(STableTarget& target) override;
    void OnTableJoined(CTableWindowDlg* window) override;
    void OnGameSettingsChanged() override;
    void OnPhotoDialogDone() override;
    void OnLobbyEnding() override;

private:
    std::string File(const std::string& name) const;
    // Waits (with the window answering) until the local log-on has an answer; true when logged on.
    bool WaitLoggedOn(int timeoutMs);

    std::string m_folder;
    std::unique_ptr<CLocalServers> m_local;
    int m_relogon = 0;
    bool m_lastEntrySeen = false;
    bool m_logonAnswered = false;
};
