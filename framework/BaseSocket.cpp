#include "framework/BaseSocket.h"

#include "platform/net/Socket.h"

CBaseSocket::~CBaseSocket()
{
    Close();
}

int CBaseSocket::Create()
{
    Close();
    m_socket = CSocketApi::CreateTcp();
    return m_socket;
}

int CBaseSocket::Connect(const std::string& ip, int port, int timeoutMs)
{
    if (m_socket < 0 && Create() < 0)
        return 0;
    return CSocketApi::Connect(m_socket, ip, port, timeoutMs) == 0 ? 1 : 0;
}

int CBaseSocket::Detach()
{
    int socket = m_socket;
    m_socket = -1;
    return socket;
}

void CBaseSocket::Close()
{
    CSocketApi::Close(m_socket);
    m_socket = -1;
}
