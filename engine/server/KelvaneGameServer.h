#pragma once
// The hold'em game server: a game server that announces game kind 1 (this system's own tables) when it
// registers with the database server. Owned by the console or the single-player host.

#include "engine/server/GameServer.h"

class CKelvaneGameServer : public CGameServer
{
public:
    // The game kind announced for this system's own tables.
    static const int GAME_KIND = 1;

    CKelvaneGameServer();
    ~CKelvaneGameServer() override;
};
