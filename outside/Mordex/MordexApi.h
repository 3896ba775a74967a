#pragma once
// The exports of the configuration library "libMordex.so", as both sides see them. The library and the
// programs are built together, so a table crosses as our own record (its computer players in their own
// array), whatever the width of a pointer.

#include "engine/server/GameServerConfig.h"

extern "C" {
// Each edits its settings file in the working directory through a dialog; nothing is returned.
void EditGameServer();
void EditAllTable();
void EditRandomMockPlayer();
void SetServerIPPort();
void UserSetting();
void GameSettings();
// *second becomes 0 when the game server's address in "Ostrel.dml" is not set correctly, else 1.
// *first is set to the same check for the log-on address of "servercfg.ini" and is not read.
void CheckLoginServerAndGameServerIp(int* first, int* second);
// An about box: a first text and the product line.
void ShowAboutDlg(const char* text, const char* product);
// Edits one table. *result becomes 1 and *edited the edited table when the user accepted, else 0.
// one is always 1; gameServer is the caller's game server (may be null) and is not used.
void EditTable(const GameDeskRecord* table, int one, int* result, void* gameServer, GameDeskRecord* edited);
}

using MordexVoidExport = void();
using MordexCheckIpExport = void(int*, int*);
using MordexAboutExport = void(const char*, const char*);
using MordexEditTableExport = void(const GameDeskRecord*, int, int*, void*, GameDeskRecord*);
