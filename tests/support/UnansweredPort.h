#pragma once
// A loopback port whose connects never complete: a listening socket with the smallest backlog that nobody
// accepts from, filled with connections until the next one hangs. The kernel then drops every further
// connection request, so a connect to the port neither succeeds nor fails until its own time-out.
// Deterministic on loopback, unlike an address that merely does not route.

#include "platform/net/Socket.h"

#include <vector>

class CUnansweredPort
{
public:
    CUnansweredPort()
    {
        m_listen = CSocketApi::CreateTcp();
        if (m_listen < 0 || CSocketApi::Bind(m_listen, "127.0.0.1", 0, false) != 0 ||
            CSocketApi::Listen(m_listen, 0) != 0)
            return;
        m_port = CSocketApi::LocalPort(m_listen);
        for (int i = 0; i < 16 && !m_full; ++i) {
            int fd = CSocketApi::CreateTcp();
            if (fd < 0)
                return;
            m_fillers.push_back(fd);
            int started = CSocketApi::StartConnect(fd, "127.0.0.1", m_port);
            if (started == 0)
                continue;
            if (started < 0)
                return;
            // Still under way after a while: the queue is full.
            m_full = !CSocketApi::WaitWritable(fd, 300);
        }
    }
    ~CUnansweredPort()
    {
        for (int fd : m_fillers)
            CSocketApi::Close(fd);
        if (m_listen >= 0)
            CSocketApi::Close(m_listen);
    }
    CUnansweredPort(const CUnansweredPort&) = delete;
    CUnansweredPort& operator=(const CUnansweredPort&) = delete;

    // False when the port could not be made to hang.
    bool IsReady() const { return m_full; }
    int Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    bool m_full = false;
    std::vector<int> m_fillers;
};
