#pragma once
// A loopback port kept for a test's server until the object ends: a socket bound to a port the system
// chose, held without listening. Every server of the system binds with SO_REUSEADDR, which the kernel
// allows beside a bound socket that does not listen, while it hands the port to nobody else meanwhile (no
// bind to port 0 and no outgoing connect gets it). So a port named in a settings file cannot be taken by
// another process between the choice and the server's bind, nor after the server closed it; and while no
// server of the test listens on it, a connect to it is refused at once.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/net/Socket.h"

class CReservedPort
{
public:
    CReservedPort() : m_fd(CSocketApi::CreateTcp())
    {
        if (m_fd >= 0 && CSocketApi::Bind(m_fd, "127.0.0.1", 0, false) == 0)
            m_port = CSocketApi::LocalPort(m_fd);
        if (m_port <= 0)
            m_port = 0;
    }
    ~CReservedPort()
    {
        if (m_fd >= 0)
            CSocketApi::Close(m_fd);
    }
    CReservedPort(const CReservedPort&) = delete;
    CReservedPort& operator=(const CReservedPort&) = delete;

    // The port kept, or 0 when none could be had.
    int Port() const { return m_port; }

    // A port kept until the process ends, for callers that hold no object (0 when none could be had).
    static int KeepForProcess()
    {
        static std::mutex lock;
        static std::vector<std::unique_ptr<CReservedPort>> kept;
        std::lock_guard<std::mutex> guard(lock);
        kept.push_back(std::make_unique<CReservedPort>());
        return kept.back()->Port();
    }

private:
    int m_fd;
    int m_port = 0;
};
