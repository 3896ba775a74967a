/*
 * Stamps this server's game kind into its server info when it is constructed.
 */
#include "engine/KelvaneGameServer.h"

CKelvaneGameServer::CKelvaneGameServer()
{
    m_serverInfo.m_gameKind = GAME_KIND;
}

CKelvaneGameServer::~CKelvaneGameServer() = default;
