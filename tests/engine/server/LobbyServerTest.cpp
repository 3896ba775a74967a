#include "engine/server/LobbyServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/server/GameServer.h"
#include "tests/engine/server/GameServerTestSupport.h"

using namespace gameserver_test;

namespace {

// Reads one full table list (entries up to the one with the last flag); false on time-out.
bool ReadList(CLoopbackSocket& socket, std::vector<MsgDeskInfo>* entries, int timeoutMs = 5000)
{
    entries->clear();
    std::vector<char> body;
    while (ReadUntilType(socket, MSG_DESK_INFO, &body, timeoutMs)) {
        EXPECT_EQ(body.size(), sizeof(MsgDeskInfo));
        entries->push_back(As<MsgDeskInfo>(body));
        if (entries->back().lastFlag)
            return true;
    }
    return false;
}

void SendListRequest(CLoopbackSocket& socket)
{
    MsgRequest request;
    request.code = REQUEST_LIST;
    ASSERT_TRUE(socket.SendRecord(request));
}

} // namespace

TEST(LobbyServerTest, ListAtOnceAndAgainEachCycle)
{
    CScaledSleeper sleeper(1, 10);
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper);
    ASSERT_TRUE(StartServer(*server));

    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(server->GetDeskInfoPort()));
    ASSERT_TRUE(WaitUntil([&] { return server->Lobby().GetListedCount() == 1; }));
    SendListRequest(client);
    std::vector<MsgDeskInfo> list;
    ASSERT_TRUE(ReadList(client, &list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(WireText(list[0].tableName), "Fixed <10/20>");
    EXPECT_EQ(list[0].tableId, 1);
    EXPECT_EQ(list[0].lowLimit, 10);
    EXPECT_EQ(list[0].limitType, 1);
    EXPECT_EQ(list[0].firstFlag, 1);
    EXPECT_EQ(list[0].lastFlag, 0);
    EXPECT_EQ(list[1].tableId, 2);
    EXPECT_EQ(list[1].lowLimit, 100);
    EXPECT_EQ(list[1].limitType, 3);
    EXPECT_EQ(list[1].firstFlag, 0);
    EXPECT_EQ(list[1].lastFlag, 1);
    EXPECT_EQ(list[1].connections, 0);
    EXPECT_EQ(list[1].seatedPlayers, 0);

    // Someone joins table 2: the next lists carry the count, without being asked.
    CLoopbackSocket player;
    ASSERT_TRUE(player.Connect(server->GetMainPort()));
    MsgRequest join;
    join.code = REQUEST_JOIN_DESK;
    join.tableId = 2;
    ASSERT_TRUE(player.SendRecord(join));
    bool counted = false;
    for (int cycle = 0; cycle < 20 && !counted; ++cycle) {
        ASSERT_TRUE(ReadList(client, &list));
        ASSERT_EQ(list.size(), 2u);
        counted = list[1].connections == 1 && list[0].connections == 0;
    }
    EXPECT_TRUE(counted);
}

TEST(LobbyServerTest, TablesWithoutAPositiveIdAreNotListedButKeepTheirFlags)
{
    struct Case
    {
        std::vector<int> ids;
        std::vector<int> listed;
        bool firstFlagSent;
        bool lastFlagSent;
    } cases[] = {
        {{0, 5, 6}, {5, 6}, false, true},
        {{5, -1}, {5}, true, false},
        {{0, -2}, {}, false, false},
        {{3}, {3}, true, true},
    };
    CScaledSleeper sleeper(1, 10);
    for (const Case& c : cases) {
        CKelvaneGameServer server;
        server.Init("lobby", "127.0.0.1", 0, 0, "", 0, 0);
        for (int id : c.ids) {
            GameDeskRecord record;
            record.id = id;
            record.lowLimitNumber = 20;
            ASSERT_GE(server.AddDesk(MakeDesk(record, &sleeper)), 0);
        }
        std::vector<MsgDeskInfo> entries = server.Lobby().MakeDeskEntries();
        ASSERT_EQ(entries.size(), c.listed.size());
        bool first = false;
        bool last = false;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].tableId, c.listed[i]);
            first = first || entries[i].firstFlag;
            last = last || entries[i].lastFlag;
        }
        EXPECT_EQ(first, c.firstFlagSent);
        EXPECT_EQ(last, c.lastFlagSent);
    }
}

TEST(LobbyServerTest, ListRequestWithNoListedTablesSendsNothingAndLostClientsGo)
{
    CScaledSleeper sleeper(1, 10);
    CKelvaneGameServer server;
    server.Init("empty", "127.0.0.1", 0, 0, "", 0, 0);
    server.Lobby().SetSleeper(&sleeper);
    ASSERT_TRUE(StartServer(server));
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(server.GetDeskInfoPort()));
    SendListRequest(client);
    // A short request and other types are ignored; the connection stays.
    MsgGameState other;
    ASSERT_TRUE(client.SendRecord(other));
    ASSERT_TRUE(client.SendFrame(&other, 6));
    EXPECT_TRUE(NoFrameOfType(client, MSG_DESK_INFO, 300));
    EXPECT_EQ(server.Lobby().GetListedCount(), 1);

    client.Close();
    EXPECT_TRUE(WaitUntil([&] { return server.Lobby().GetListedCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return server.Lobby().GetPendingDeleteCount() == 0; }));
}

TEST(LobbyServerTest, ManyClientsAllGetTheList)
{
    CScaledSleeper sleeper(1, 10);
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper);
    ASSERT_TRUE(StartServer(*server));
    const int count = 12;
    std::vector<std::unique_ptr<CLoopbackSocket>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<CLoopbackSocket>());
        ASSERT_TRUE(clients.back()->Connect(server->GetDeskInfoPort()));
    }
    ASSERT_TRUE(WaitUntil([&] { return server->Lobby().GetListedCount() == count; }));
    // Without asking, every client gets whole lists from the broadcast, batch by batch.
    for (auto& client : clients) {
        std::vector<MsgDeskInfo> list;
        ASSERT_TRUE(ReadList(*client, &list));
        EXPECT_EQ(list.size(), 2u);
    }
    server.reset();
    EXPECT_TRUE(clients[0]->WaitClosed());
}

TEST(LobbyServerTest, ShutdownEndsTheBroadcastLoop)
{
    CScaledSleeper sleeper(1, 1);
    CKelvaneGameServer server;
    server.Init("stop", "127.0.0.1", 0, 0, "", 0, 0);
    server.Lobby().SetSleeper(&sleeper);
    ASSERT_TRUE(StartServer(server));
    EXPECT_EQ(server.Lobby().IsBroadcastEnded(), 0);
    // The loop is in a pause of a third of a second; the stop cuts it short and the thread is joined.
    server.Lobby().Shutdown();
    EXPECT_EQ(server.Lobby().IsBroadcastEnded(), 1);
    CLoopbackSocket client;
    EXPECT_FALSE(client.Connect(server.GetDeskInfoPort())) << "the port is closed";
}

namespace {

// A clock that stands still until the test moves it; its pauses are short real ones.
class CHandClock : public CScaledSleeper
{
public:
    CHandClock() : CScaledSleeper(1, 10) {}
    int64_t NowMs() const override { return m_now.load(); }
    // Stops the clock where the real one is now.
    void Stop() { m_now.store(CSleeper::Default().NowMs()); }
    void Advance(int64_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<int64_t> m_now{0};
};

// The process clock for the scope's life.
class CProcessClock
{
public:
    explicit CProcessClock(CHandClock& clock)
    {
        clock.Stop();
        CSleeper::SetDefault(&clock);
    }
    ~CProcessClock() { CSleeper::SetDefault(nullptr); }
};

// Pauses that last until they are stopped: a broadcast loop that never sends.
class CEndlessPauses : public CSleeper
{
public:
    bool Pause(int64_t, CStopToken* stop) override
    {
        while (stop && !stop->WaitFor(60000)) {
        }
        return false;
    }
};

} // namespace

TEST(LobbyServerTest, AFloodOfListRequestsIsAnsweredOnlyAFewTimesASecond)
{
    CHandClock clock;
    CScaledSleeper sleeper(1, 10);
    CEndlessPauses silent;
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper);
    server->Lobby().SetSleeper(&silent);
    ASSERT_TRUE(StartServer(*server));
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(server->GetDeskInfoPort()));
    ASSERT_TRUE(WaitUntil([&] { return server->Lobby().GetListedCount() == 1; }));
    // From here on time moves only when the test moves it (until the server is about to go).
    CProcessClock installed(clock);
    // 200 requests at once: the first is answered, the rest come while the clock stands still and are not.
    for (int i = 0; i < 200; ++i)
        SendListRequest(client);
    std::vector<MsgDeskInfo> list;
    ASSERT_TRUE(ReadList(client, &list));
    EXPECT_TRUE(NoFrameOfType(client, MSG_DESK_INFO, 300));
    // Each time the interval has passed since the last answer, one more request of the flood is answered;
    // before it has, none is.
    const int interval = CLobbyServer::LIST_REQUEST_INTERVAL_MS;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        clock.Advance(interval - 1);
        EXPECT_TRUE(NoFrameOfType(client, MSG_DESK_INFO, 100));
        clock.Advance(1);
        ASSERT_TRUE(ReadList(client, &list, 20000));
        EXPECT_TRUE(NoFrameOfType(client, MSG_DESK_INFO, 100));
    }
}

TEST(LobbyServerTest, AConnectionThatNeverAsksForTheListIsClosed)
{
    CScaledSleeper sleeper(1, 10);
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper);
    server->Lobby().SetIdleLimitMs(300);
    ASSERT_TRUE(StartServer(*server));
    CLoopbackSocket listener;
    ASSERT_TRUE(listener.Connect(server->GetDeskInfoPort()));
    SendListRequest(listener);
    CLoopbackSocket silent;
    ASSERT_TRUE(silent.Connect(server->GetDeskInfoPort()));
    EXPECT_TRUE(silent.WaitClosed(5000));
    // The client that asked keeps listening, however long it stays silent.
    std::vector<MsgDeskInfo> list;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(ReadList(listener, &list));
    EXPECT_EQ(server->Lobby().GetListedCount(), 1);
}
