#pragma once
// A server entity for tests: records every message it receives, drops lost connections through the
// pending-delete list, and can be given a listening port on loopback.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/BaseServer.h"
#include "framework/ComEntityBase.h"
#include "tests/support/ReservedPort.h"

class CRecordingEntity : public CComEntityBase
{
public:
    struct SReceived
    {
        uint32_t connection;
        int type;
        int length;
        std::vector<char> body;
    };

    CRecordingEntity() { m_server.SetEntity(this); }
    ~CRecordingEntity() override
    {
        m_server.Stop();
        StopThreads();
    }

    // Listens on a loopback port kept for the entity's life and starts the receive and cleanup threads; the
    // port, or -1. Once the server stops, nothing else can listen on that port: connects to it are refused
    // and the entity can listen there again.
    int StartOnLoopback()
    {
        m_server.SetAddress("127.0.0.1", m_keptPort.Port(), 0);
        m_server.Start();
        if (m_server.WaitListening(5000) != 1)
            return -1;
        StartReceive();
        StartCleanupThread();
        return m_server.GetPort();
    }

    int OnMessage(CPlayer* c, const char* body, int length, int type) override
    {
        if (type == -1) {
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                ++m_lostReports;
            }
            m_changed.notify_all();
            if (m_disconnectOnLoss)
                DisconnectConnection(c);
            return 0;
        }
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_received.push_back({c->GetId(), type, length, std::vector<char>(body, body + length)});
        }
        m_changed.notify_all();
        return 0;
    }

    int CleanupLoop() override { return RunCleanupSweeps(); }

    // Waits until count messages arrived.
    bool WaitForMessages(size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_received.size() >= count; });
    }

    bool WaitForLostReports(int count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_lostReports >= count; });
    }

    // Waits until the entity lists count connections.
    bool WaitForConnections(int count, int timeoutMs = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            LockConnections();
            int listed = GetConnectionCount();
            UnlockConnections();
            if (listed == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::vector<SReceived> Received()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_received;
    }

    int LostReports()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lostReports;
    }

    CReservedPort m_keptPort;
    CBaseServer m_server;
    bool m_disconnectOnLoss = true;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SReceived> m_received;
    int m_lostReports = 0;
};
