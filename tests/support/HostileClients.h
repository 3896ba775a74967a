#pragma once
// Clients that try to hold the server up, for the end-to-end tests and the load program's hostile mode:
// flooders that connect to the table-information port without logging on and send table-list requests as
// fast as the socket takes them, never reading a reply (reconnecting when they are dropped); and stuck
// readers that log on, join a table with a tiny receive buffer, ask for the table list once and then never
// read again. Each flooder runs on a thread of its own until Stop; stuck readers only hold their sockets.
// Used from one thread (the test's).

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

class CHostileClients
{
public:
    explicit CHostileClients(CStackFixture& stack) : m_stack(stack) {}
    ~CHostileClients() { Stop(); }
    CHostileClients(const CHostileClients&) = delete;
    CHostileClients& operator=(const CHostileClients&) = delete;

    void StartFlooders(int count);
    // Stuck readers spread over the tables with ids 1..tables, as watchers (no seat). Their accounts are
    // made here. False when one could not get as far as the table.
    bool AddStuckReaders(int count, int tables);
    // Ends the flooders and closes every hostile connection.
    void Stop();

    // Requests the flooders sent, and how often they found themselves dropped.
    int64_t RequestsSent() const { return m_requests.load(); }
    int Reconnects() const { return m_reconnects.load(); }

private:
    void Flood();

    CStackFixture& m_stack;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_requests{0};
    std::atomic<int> m_reconnects{0};
    std::vector<std::thread> m_flooders;
    std::vector<std::unique_ptr<CTableClient>> m_stuck;
};
