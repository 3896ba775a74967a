/*
 * Wraps one outgoing socket descriptor, where -1 means none. Create replaces the descriptor,
 * Connect makes one when there is none, Detach hands it on without closing it, and the destructor
 * closes whatever is still held.
 */
#include "framework/BaseSocket.h"

#include "platform/base/Sleeper.h"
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
    // A socket is made only when none is held, so Connect may follow Create or stand alone.
    if (m_socket < 0 && Create() < 0)
        return 0;
    return CSocketApi::Connect(m_socket, ip, port, timeoutMs) == 0 ? 1 : 0;
}

int CBaseSocket::Detach()
{
    // The field is reset, so neither Close nor the destructor touches the descriptor once it has
    // been given away.
    int socket = m_socket;
    m_socket = -1;
    return socket;
}

void CBaseSocket::Close()
{
    CSocketApi::Close(m_socket);
    m_socket = -1;
}

int CBaseSocket::SendAll(const void* data, int n, int timeoutMs)
{
    if (m_socket < 0 || n < 0)
        return 0;
    return CSocketApi::SendAll(m_socket, data, static_cast<size_t>(n), timeoutMs) == 0 ? 1 : 0;
}

int CBaseSocket::ReceiveExactly(void* buffer, int n, int timeoutMs)
{
    if (m_socket < 0 || n < 0)
        return 0;
    CSleeper& clock = CSleeper::Default();
    // One deadline covers the whole call: with timeoutMs 5000, a first chunk that arrives after
    // 3000 ms leaves 2000 ms for the rest.
    const int64_t deadline = clock.NowMs() + timeoutMs;
    char* into = static_cast<char*>(buffer);
    int done = 0;
    while (done < n) {
        const int64_t left = deadline - clock.NowMs();
        if (left <= 0 || !CSocketApi::WaitReadable(m_socket, static_cast<int>(left)))
            return 0;
        int got = CSocketApi::RecvNow(m_socket, into + done, static_cast<size_t>(n - done));
        // A result of -2 from RecvNow is tried again while time remains; 0 or any other negative
        // ends the call with 0.
        if (got == -2)
            continue;
        if (got <= 0)
            return 0;
        done += got;
    }
    return 1;
}
