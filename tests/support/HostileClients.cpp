/*
 * Implements flooders that each loop on their own thread, connecting to the table-information port
 * and writing bursts of list requests until m_stop is set. It also implements stuck readers,
 * logged-on table clients that are kept open with small receive buffers. Stop sets the flag, joins
 * every flooder and closes the stuck clients.
 */
#include "tests/support/HostileClients.h"

#include <chrono>

void CHostileClients::StartFlooders(int count)
{
    m_stop.store(false);
    for (int i = 0; i < count; ++i)
        m_flooders.emplace_back([this] { Flood(); });
}

void CHostileClients::Flood()
{
    MsgRequest request;
    request.code = REQUEST_LIST;
    // Many requests per write, so the flood is limited by the server's reading, not by the system calls.
    std::vector<char> burst;
    // Each entry is a 4-byte length prefix in host byte order followed by the raw request; 64
    // entries make one write, which is why m_requests grows by 64 per successful SendRaw.
    for (int i = 0; i < 64; ++i) {
        const uint32_t length = sizeof(request);
        const char* prefix = reinterpret_cast<const char*>(&length);
        burst.insert(burst.end(), prefix, prefix + 4);
        const char* body = reinterpret_cast<const char*>(&request);
        burst.insert(burst.end(), body, body + sizeof(request));
    }
    while (!m_stop.load()) {
        CProtocolClient peer;
        if (!peer.Connect(m_stack.DeskInfoPort())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        peer.SetReceiveBuffer(4096);
        while (!m_stop.load() && peer.SendRaw(burst.data(), burst.size()))
            m_requests.fetch_add(64);
        // A failed send while not stopping counts as being dropped, and the loop connects again.
        if (!m_stop.load())
            m_reconnects.fetch_add(1);
    }
}

bool CHostileClients::AddStuckReaders(int count, int tables)
{
    bool all = true;
    for (int i = 0; i < count; ++i) {
        // Names continue from the number of stuck clients held, so a later call does not reuse a
        // name.
        const std::string name = "stuck" + std::to_string(m_stuck.size());
        if (m_stack.AddUser(name, "pw-" + name, 100000) <= 0) {
            all = false;
            continue;
        }
        auto client = std::make_unique<CTableClient>(name);
        std::vector<MsgDeskInfo> list;
        // Tables are assigned round robin: with tables 3, readers 0 to 4 join 1, 2, 3, 1, 2;
        // tables of 0 or less puts every reader on table 1.
        const bool ok = client->ConnectLobby(m_stack.LoginPort()) && client->LogOn(name, "pw-" + name) &&
                        client->IsLoggedOn() && client->ConnectTable(m_stack.MainPort()) &&
                        client->JoinTable(1 + i % (tables > 0 ? tables : 1)) && client->TableLogOn() &&
                        client->ConnectTableList(m_stack.DeskInfoPort()) && client->RequestTableList(list);
        if (!ok)
            all = false;
        // From here on nothing is read.
        client->Table().SetReceiveBuffer(4096);
        client->TableList().SetReceiveBuffer(4096);
        // The client is kept even when a step failed, so its sockets stay open until Stop.
        m_stuck.push_back(std::move(client));
    }
    return all;
}

void CHostileClients::Stop()
{
    m_stop.store(true);
    // Joins every flooder before clearing the stuck clients, which closes their sockets.
    for (std::thread& flooder : m_flooders)
        flooder.join();
    m_flooders.clear();
    m_stuck.clear();
}
