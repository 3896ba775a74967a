#pragma once
// The programs' side of the configuration library: each call loads "libMordex.so" from the program's own
// folder, looks its export up, calls it and lets the library go at once; nothing stays loaded between
// commands. A missing export is skipped silently; a library that cannot be loaded gives its box, per
// command as below. Window thread only.

#include "engine/server/GameServerConfig.h"

#include <string>

class QWidget;

class CConfigLibrary
{
public:
    static constexpr const char* FILE_NAME = "libMordex.so";

    // "Dll not loaded" when the library is missing.
    static void EditGameServer(QWidget* owner);
    static void EditAllTable(QWidget* owner);
    static void EditRandomMockPlayer(QWidget* owner);
    // "dll not loaded" / "Error" with the error icon when the library is missing.
    static void SetServerIPPort(QWidget* owner);
    static void UserSetting(QWidget* owner);
    static void GameSettings(QWidget* owner);
    static void ShowAboutDlg(QWidget* owner, const std::string& text, const std::string& product);
    // The check's second int: 0 when the game server's address is not set correctly. 1 when the library
    // or its export is missing (the box is shown for a missing library), so the check stays silent.
    static int CheckLoginServerAndGameServerIp(QWidget* owner);
    // "Mordex.dll not loaded" when the library is missing. 1 with edited filled when the user accepted.
    static int EditTable(QWidget* owner, const GameDeskRecord& table, void* gameServer,
                         GameDeskRecord& edited);
};
