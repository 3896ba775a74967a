#pragma once
// Helpers for the game server tests: a game server built from a configuration file the way the console
// builds it (on loopback ports the system chooses), and frame readers for clients. The database server's
// side of the link is CDatabasePeer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/desk/GameDesk.h"
#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "engine/server/KelvaneGameServer.h"
#include "framework/Messages.h"
#include "tests/support/DatabasePeer.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RecordingEntity.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

namespace gameserver_test {

inline std::string FixturePath(const std::string& name)
{
    return std::string(KELVANE_SOURCE_DIR) + "/tests/engine/fixtures/" + name;
}

// A hold'em table as the console makes one from its record.
inline CKelvaneGameDesk* MakeDesk(const GameDeskRecord& record, CSleeper* sleeper)
{
    CKelvaneGameDesk* desk = new CKelvaneGameDesk();
    desk->m_id = record.id;
    desk->SetDeskName(record.name);
    desk->m_mockPlayerType = record.mockPlayerType;
    desk->m_maxMockPlayer = record.maxMockPlayer;
    desk->SetSleeper(sleeper);
    CKelvaneGameRule* rule = new CKelvaneGameRule();
    rule->SetStakes(record.lowLimitNumber, record.limitType);
    desk->SetRule(rule);
    return desk;
}

// The game server of a configuration file, listening on loopback ports chosen by the system, its database
// link aimed at databasePort. Not started.
inline std::unique_ptr<CKelvaneGameServer> MakeServer(const std::string& configFile, CSleeper* sleeper,
                                                      int databasePort = 0)
{
    auto server = std::make_unique<CKelvaneGameServer>();
    server->SetConfigFile(configFile);
    ServerAttributeRecord attributes;
    server->LoadServerAttribute(attributes);
    server->Init(attributes.name, "127.0.0.1", 0, 0, "127.0.0.1", databasePort, 0);
    std::vector<GameDeskRecord> records;
    server->LoadDeskConfigs(records);
    for (const GameDeskRecord& record : records)
        EXPECT_GE(server->AddDesk(MakeDesk(record, sleeper)), 0);
    server->SetNoticeMode(2);
    server->Lobby().SetSleeper(sleeper);
    return server;
}

// Starts the server and the receive loops as the console does; false when a port does not listen.
inline bool StartServer(CGameServer& server)
{
    server.Start();
    server.StartReceive();
    server.Lobby().StartReceive();
    return server.WaitListening(5000) == 1;
}

// The next frame of the given type; frames of other types on the way are skipped. False on time-out.
inline bool ReadUntilType(CLoopbackSocket& socket, int type, std::vector<char>* body, int timeoutMs = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (!socket.ReadFrame(body, left > 0 ? left : 1))
            return false;
        if (FrameType(*body) == type)
            return true;
    }
    return false;
}

// True when no frame of the type arrives within ms (other frames are skipped).
inline bool NoFrameOfType(CLoopbackSocket& socket, int type, int ms)
{
    std::vector<char> body;
    return !ReadUntilType(socket, type, &body, ms);
}

template <class T> T As(const std::vector<char>& body)
{
    return RecordFrom<T>(body.data(), static_cast<int>(body.size()));
}

// A start's connect on a thread of its own, so that the test can move a clock and look meanwhile. Cut short
// and joined when it goes, so that a failed check never leaves the start running.
class CBackgroundConnect
{
public:
    explicit CBackgroundConnect(CGameServer& server)
        : m_server(server), m_thread([this] {
              m_result.store(m_server.ConnectToDatabase());
              m_done.store(true);
          })
    {
    }
    ~CBackgroundConnect()
    {
        m_server.Connector().StopConnecting();
        m_thread.join();
    }
    CBackgroundConnect(const CBackgroundConnect&) = delete;
    CBackgroundConnect& operator=(const CBackgroundConnect&) = delete;
    bool IsDone() const { return m_done.load(); }
    // What the connect gave, once done.
    int Result() const { return m_result.load(); }

private:
    CGameServer& m_server;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_result{0};
    std::thread m_thread; // last: started once the fields it sets are made
};

} // namespace gameserver_test
