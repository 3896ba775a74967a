#include "engine/server/LobbyServer.h"

#include <gtest/gtest.h>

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

TEST(LobbyServerTest, AFloodOfListRequestsIsAnsweredOnlyAFewTimesASecond)
{
    CRealSleeper sleeper;
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper);
    ASSERT_TRUE(StartServer(*server));
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(server->GetDeskInfoPort()));
    ASSERT_TRUE(WaitUntil([&] { return server->Lobby().GetListedCount() == 1; }));
    MsgRequest request;
    request.code = REQUEST_LIST;
    const auto start = std::chrono::steady_clock::now();
    int lists = 0;
    std::vector<MsgDeskInfo> list;
    // 200 requests as fast as they go, then every list read for 600 ms: the first is answered, the rest
    // fall within the interval (and the port's own repetition comes about once a second).
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(client.SendRecord(request));
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600) &&
           ReadList(client, &list, 200))
        ++lists;
    EXPECT_GE(lists, 1);
    EXPECT_LE(lists, 3);
    // After the interval a request is answered again.
    ASSERT_TRUE(client.SendRecord(request));
    EXPECT_TRUE(ReadList(client, &list, 2000));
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
