#pragma once
// An outgoing TCP connection (the game server's link to the database server).

#include <string>

class CBaseSocket
{
public:
    static const int CONNECT_TIMEOUT_MS = 5000;

    CBaseSocket() = default;
    virtual ~CBaseSocket();
    CBaseSocket(const CBaseSocket&) = delete;
    CBaseSocket& operator=(const CBaseSocket&) = delete;

    // A new IPv4 stream socket (an earlier one is closed), or -1.
    int Create();
    // 1 connected, 0 failed; waits at most timeoutMs.
    int Connect(const std::string& ip, int port, int timeoutMs = CONNECT_TIMEOUT_MS);
    // Before the socket is handed to a receive loop: sends all n bytes, or receives exactly n bytes, within
    // timeoutMs in all. 1 done, 0 failed or timed out.
    int SendAll(const void* data, int n, int timeoutMs);
    int ReceiveExactly(void* buffer, int n, int timeoutMs);
    // Gives the socket away (to a connection record that will close it).
    int Detach();
    void Close();
    int GetSocket() const { return m_socket; }

private:
    int m_socket = -1;
};
