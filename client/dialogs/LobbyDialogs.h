#pragma once
// Puts the client's dialogs behind the lobby's Settings, Change photo and Statistics buttons.

void InstallLobbyDialogs();
