#include "engine/server/KelvaneGameServer.h"

CKelvaneGameServer::CKelvaneGameServer()
{
    m_serverInfo.m_gameKind = GAME_KIND;
}

CKelvaneGameServer::~CKelvaneGameServer()
{
    // No thread may still call this server's hooks while its parts are being torn down.
    Shutdown();
}
