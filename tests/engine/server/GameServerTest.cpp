/*
 * Tests the game server end to end over loopback sockets. The fixture builds a server from the
 * two-table fixture configuration, starts its ports and every desk, and clients connect to the
 * main port. The server lists a new connection until a join request hands it to the named table,
 * which then reads it and answers with its state. Other tests cover desk administration from the
 * network and in-process, refused desks, seat picks for computer players, the photo cache's copies
 * and bound, teardown with many tables, and the sample configuration.
 */
#include "engine/server/GameServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/hand/GameRule.h"
#include "tests/engine/server/GameServerTestSupport.h"

using namespace gameserver_test;

namespace {

class GameServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = MakeServer(FixturePath("Ostrel.dml"), &m_sleeper);
        // Tests index desks 0 and 1 directly, so a fixture with any other table count must fail
        // here, not later.
        ASSERT_EQ(m_server->GetDeskCount(), 2);
        ASSERT_TRUE(StartServer(*m_server));
        m_server->StartAllDesks();
    }

    // Connects to the main port and waits until the server lists the connection.
    void Connect(CLoopbackSocket& client)
    {
        // The count taken before the connect lets the wait tell this connection apart; a
        // successful client connect alone does not mean the server has listed it yet.
        int before = m_server->GetListedCount();
        ASSERT_TRUE(client.Connect(m_server->GetMainPort()));
        ASSERT_TRUE(WaitUntil([&] { return m_server->GetListedCount() == before + 1; }));
    }

    void Join(CLoopbackSocket& client, int deskId)
    {
        // Only sends the request; each caller then waits for MSG_TABLE_STATE or for the connection
        // to close.
        MsgRequest join;
        join.code = REQUEST_JOIN_DESK;
        join.tableId = deskId;
        ASSERT_TRUE(client.SendRecord(join));
    }

    CScaledSleeper m_sleeper{1, 10};
    std::unique_ptr<CKelvaneGameServer> m_server;
};

} // namespace

TEST_F(GameServerTest, JoinMovesTheConnectionToTheTableWhichSendsItsState)
{
    CLoopbackSocket client;
    Connect(client);
    // Table id 2 is the desk at index 1, so the checks below expect the connection on the second
    // desk and on neither the server's list nor the first desk.
    Join(client, 2);
    std::vector<char> body;
    ASSERT_TRUE(ReadUntilType(client, MSG_TABLE_STATE, &body));
    MsgTableState state = As<MsgTableState>(body);
    EXPECT_EQ(WireText(state.tableName), "No limit 100/200");
    EXPECT_EQ(state.lowLimit, 100);
    EXPECT_EQ(state.highLimit, 200);
    EXPECT_EQ(state.limitType, 3);

    CGameDesk* first = m_server->GetDesk(0);
    CGameDesk* second = m_server->GetDesk(1);
    EXPECT_EQ(m_server->GetListedCount(), 0);
    EXPECT_EQ(first->GetListedCount(), 0);
    EXPECT_EQ(second->GetListedCount(), 1);
    // The total still counts the moved connection, so it covers connections held by desks as well
    // as those the server lists.
    EXPECT_EQ(m_server->GetTotalConnections(), 1);

    // From now on the table reads the connection: a chat comes back relayed by the table.
    MsgChat chat;
    WriteWireText(chat.text, "hello table");
    ASSERT_TRUE(client.SendRecord(chat));
    ASSERT_TRUE(ReadUntilType(client, MSG_CHAT, &body));
    EXPECT_EQ(WireText(As<MsgChat>(body).text), "hello table");
}

TEST_F(GameServerTest, JoinToAnUnknownTableDropsTheConnection)
{
    CLoopbackSocket client;
    Connect(client);
    // A request too short to carry a table id is ignored.
    MsgRequest join;
    join.code = REQUEST_JOIN_DESK;
    join.tableId = 1;
    // Eight bytes is shorter than a whole MsgRequest, so the table id is missing; the connection
    // must survive this, since only the join below is expected to close it.
    ASSERT_TRUE(client.SendFrame(&join, 8));
    // No table has id 99, so the server closes the connection instead of leaving it listed.
    Join(client, 99);
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(m_server->GetListedCount(), 0);
    EXPECT_EQ(m_server->GetDesk(0)->GetListedCount(), 0);
    EXPECT_EQ(m_server->GetDesk(1)->GetListedCount(), 0);
    // Deletion happens after the close, so the test polls until nothing waits to be deleted.
    EXPECT_TRUE(WaitUntil([&] { return m_server->GetPendingDeleteCount() == 0; }));
}

TEST_F(GameServerTest, LostConnectionBeforeJoiningIsDeleted)
{
    CLoopbackSocket client;
    Connect(client);
    client.Close();
    EXPECT_TRUE(WaitUntil([&] { return m_server->GetListedCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return m_server->GetPendingDeleteCount() == 0; }));
}

TEST_F(GameServerTest, DeskAdminFromTheNetworkChangesNothing)
{
    CLoopbackSocket client;
    Connect(client);
    MsgDeskAdmin stop;
    stop.code = DESK_ADMIN_STOP;
    // Table id -1 stands for every table here, as the in-process call below shows by stopping both
    // desks.
    stop.tableId = -1;
    ASSERT_TRUE(client.SendRecord(stop));
    // Handled in order: once the join is answered, the admin message was read before it.
    Join(client, 1);
    std::vector<char> body;
    ASSERT_TRUE(ReadUntilType(client, MSG_TABLE_STATE, &body));
    for (int i = 0; i < m_server->GetDeskCount(); ++i) {
        CGameDesk* desk = m_server->GetDesk(i);
        EXPECT_TRUE(desk->IsDeskThreadStarted()) << i;
        EXPECT_TRUE(desk->GetRule()->IsRunning()) << i;
        EXPECT_FALSE(desk->GetRule()->IsHalted()) << i;
    }

    // The single-player host reaches the same operations in-process.
    m_server->OnDeskAdmin(stop);
    for (int i = 0; i < m_server->GetDeskCount(); ++i) {
        EXPECT_FALSE(m_server->GetDesk(i)->IsDeskThreadStarted()) << i;
        EXPECT_TRUE(m_server->GetDesk(i)->GetRule()->IsHalted()) << i;
    }
    MsgDeskAdmin resume;
    resume.code = DESK_ADMIN_RESUME;
    // A resume naming table 2 starts only desk index 1; desk 0 stays stopped and halted.
    resume.tableId = 2;
    m_server->OnDeskAdmin(resume);
    EXPECT_FALSE(m_server->GetDesk(0)->IsDeskThreadStarted());
    EXPECT_TRUE(m_server->GetDesk(1)->IsDeskThreadStarted());
    EXPECT_FALSE(m_server->GetDesk(1)->GetRule()->IsHalted());
}

TEST(GameServerAdminTest, InProcessResumeStartsTablesAndServer)
{
    CScaledSleeper sleeper(1, 10);
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper);
    // The server was only made, not started; a resume for every table starts the server and its
    // desks and returns 0.
    EXPECT_EQ(server->IsStarted(), 0);
    MsgDeskAdmin resume;
    resume.code = DESK_ADMIN_RESUME;
    resume.tableId = -1;
    EXPECT_EQ(server->OnDeskAdmin(resume), 0);
    EXPECT_EQ(server->IsStarted(), 1);
    ASSERT_EQ(server->WaitListening(5000), 1);
    for (int i = 0; i < server->GetDeskCount(); ++i)
        EXPECT_TRUE(server->GetDesk(i)->IsDeskThreadStarted()) << i;
    // A second start does nothing.
    EXPECT_EQ(server->Start(), 0);
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(server->GetMainPort()));
    MsgRequest join;
    join.code = REQUEST_JOIN_DESK;
    join.tableId = 1;
    ASSERT_TRUE(client.SendRecord(join));
    std::vector<char> body;
    EXPECT_TRUE(ReadUntilType(client, MSG_TABLE_STATE, &body));
}

TEST(GameServerTablesTest, RepeatedOrMissingTablesAreRefused)
{
    CScaledSleeper sleeper(1, 10);
    CKelvaneGameServer server;
    GameDeskRecord record;
    record.id = 4;
    CKelvaneGameDesk* desk = MakeDesk(record, &sleeper);
    // AddDesk gives back the new desk's index. It returns -1 for the same pointer again, for
    // another desk with an id already present, and for null.
    EXPECT_EQ(server.AddDesk(desk), 0);
    EXPECT_EQ(server.AddDesk(desk), -1);
    CKelvaneGameDesk* copy = MakeDesk(record, &sleeper);
    EXPECT_EQ(server.AddDesk(copy), -1);
    // A refused desk still belongs to the caller and must be deleted here; the accepted one is not
    // deleted by the test.
    delete copy;
    EXPECT_EQ(server.AddDesk(nullptr), -1);
    EXPECT_EQ(server.GetDeskCount(), 1);
    // Index 1 is past the single desk and -1 is negative; both give nullptr.
    EXPECT_EQ(server.GetDesk(1), nullptr);
    EXPECT_EQ(server.GetDesk(-1), nullptr);
    // Adding a desk wires it to this server as host and to the server's database connector.
    EXPECT_EQ(desk->GetHost(), &server);
    EXPECT_EQ(desk->GetDatabaseLink(), &server.Connector());
}

TEST(GameServerTablesTest, SeatForAComputerPlayer)
{
    CScaledSleeper sleeper(1, 10);
    {
        CKelvaneGameServer empty;
        // The 7s are set so the test can see both outputs overwritten with -1 when there is no
        // table at all.
        int desk = 7;
        int seat = 7;
        EXPECT_EQ(empty.PickSeatForComputerPlayer(&desk, &seat), 0);
        EXPECT_EQ(desk, -1);
        EXPECT_EQ(seat, -1);
    }
    // Table 1 takes no computer players; table 2 (index 1) comes and goes with up to three.
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper);
    // The total is the sum of each desk's maximum: three from table 2, none from table 1.
    EXPECT_EQ(server->GetTotalMaxComputerPlayers(), 3);
    EXPECT_EQ(server->GetTotalComputerPlayers(), 0);
    int found = 0;
    // The pick is random, so 200 draws are made; every draw either finds a seat (result 1, desk
    // index 1, seat 0 to 9) or finds none and writes -1 to both.
    for (int i = 0; i < 200; ++i) {
        int desk = 7;
        int seat = 7;
        int result = server->PickSeatForComputerPlayer(&desk, &seat);
        if (result == 1) {
            ++found;
            EXPECT_EQ(desk, 1);
            EXPECT_GE(seat, 0);
            EXPECT_LT(seat, 10);
        } else {
            EXPECT_EQ(desk, -1);
            EXPECT_EQ(seat, -1);
        }
    }
    // Both bounds together prove both outcomes happen across the draws.
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 200) << "a draw of the first table walks down to nothing";
}

TEST(GameServerTablesTest, TotalOfLargeComputerPlayerMaximaStaysInRange)
{
    CScaledSleeper sleeper(1, 10);
    CKelvaneGameServer server;
    for (int id = 1; id <= 3; ++id) {
        GameDeskRecord record;
        record.id = id;
        CKelvaneGameDesk* desk = MakeDesk(record, &sleeper);
        // Three desks at INT32_MAX would overflow an int sum; the total must come out at INT32_MAX
        // instead.
        desk->m_maxMockPlayer = INT32_MAX;
        ASSERT_EQ(server.AddDesk(desk), id - 1);
    }
    EXPECT_EQ(server.GetTotalMaxComputerPlayers(), INT32_MAX);
}

TEST(GameServerPhotoTest, CachedPhotosAreCopiesThatStayWhole)
{
    CKelvaneGameServer server;
    std::vector<uint8_t> first(100, 1);
    std::vector<uint8_t> second(300, 2);
    // The returned record carries the account, a copy of the bytes and the given time.
    SDeskPhoto added = server.CachePhoto(5, first.data(), 100, 10);
    EXPECT_EQ(added.accountId, 5);
    EXPECT_EQ(added.bytes, first);
    SDeskPhoto copy;
    ASSERT_TRUE(server.FindCachedPhoto(5, &copy));
    server.CachePhoto(5, second.data(), 300, 20);
    // A copy taken before a later CachePhoto for the same account keeps the old bytes and time.
    EXPECT_EQ(copy.bytes, first) << "a copy taken earlier never changes";
    EXPECT_EQ(copy.time, 10);
    ASSERT_TRUE(server.FindCachedPhoto(5, &copy));
    EXPECT_EQ(copy.bytes, second);
    EXPECT_EQ(copy.time, 20);
    EXPECT_FALSE(server.FindCachedPhoto(6, &copy));
    server.CachePhoto(6, first.data(), 100, 30);
    EXPECT_TRUE(server.FindCachedPhoto(6, &copy));

    // One thread replaces the photo while others read it: every copy is one whole photo.
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // The writer alternates the 300-byte and 100-byte photos, so a torn read matches
            // neither vector.
            const std::vector<uint8_t>& bytes = i % 2 ? first : second;
            server.CachePhoto(5, bytes.data(), static_cast<int>(bytes.size()), i);
        }
        done = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!done) {
                SDeskPhoto photo;
                if (server.FindCachedPhoto(5, &photo) && photo.bytes != first && photo.bytes != second)
                    ++torn;
            }
        });
    writer.join();
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(GameServerPhotoTest, TheCacheKeepsTheRecentlyUsedPhotosWithinItsBound)
{
    CKelvaneGameServer server;
    const int bound = CGameServer::MAX_CACHED_PHOTOS;
    std::vector<uint8_t> bytes(50, 7);
    for (int account = 1; account <= bound; ++account)
        server.CachePhoto(account, bytes.data(), 50, account);
    // Account 1 is used again, so account 2 is the one used least recently.
    ASSERT_TRUE(server.FindCachedPhoto(1, nullptr));
    for (int account = bound + 1; account <= bound + 3; ++account)
        server.CachePhoto(account, bytes.data(), 50, account);
    EXPECT_TRUE(server.FindCachedPhoto(1, nullptr));
    for (int gone : {2, 3, 4})
        EXPECT_FALSE(server.FindCachedPhoto(gone, nullptr)) << gone;
    int kept = 0;
    for (int account = 1; account <= bound + 3; ++account)
        kept += server.FindCachedPhoto(account, nullptr) ? 1 : 0;
    // After the extra inserts exactly bound photos remain, so the cache never grows past its
    // limit.
    EXPECT_EQ(kept, bound);
}

TEST(GameServerLifetimeTest, ClosingWithElevenTablesStopsAndDeletesThemAll)
{
    CScaledSleeper sleeper(1, 10);
    auto server = std::make_unique<CKelvaneGameServer>();
    server->Init("eleven", "127.0.0.1", 0, 0, "", 0, 0);
    for (int id = 1; id <= 11; ++id) {
        GameDeskRecord record;
        record.id = id;
        record.lowLimitNumber = 10 * id;
        // The limit type cycles through 2, 3 and 1 as id goes 1, 2, 3, so the tables differ in
        // stakes and kind.
        record.limitType = 1 + id % 3;
        ASSERT_EQ(server->AddDesk(MakeDesk(record, &sleeper)), id - 1);
    }
    ASSERT_TRUE(StartServer(*server));
    server->StartAllDesks();
    std::vector<std::unique_ptr<CLoopbackSocket>> clients;
    // Ids 1, 6 and 11 put one client on the first, a middle and the last table.
    for (int id = 1; id <= 11; id += 5) {
        clients.push_back(std::make_unique<CLoopbackSocket>());
        ASSERT_TRUE(clients.back()->Connect(server->GetMainPort()));
        MsgRequest join;
        join.code = REQUEST_JOIN_DESK;
        join.tableId = id;
        ASSERT_TRUE(clients.back()->SendRecord(join));
        std::vector<char> body;
        ASSERT_TRUE(ReadUntilType(*clients.back(), MSG_TABLE_STATE, &body));
    }
    CLoopbackSocket lobbyClient;
    ASSERT_TRUE(lobbyClient.Connect(server->GetDeskInfoPort()));
    // Three table clients give 3, so the desk-info port connection is not counted in the total.
    EXPECT_EQ(server->GetTotalConnections(), 3);

    EXPECT_EQ(server->StopAllDesks(0), 0);
    // Destroying the server must close every table connection and the lobby connection; the waits
    // below check each client sees its end.
    server.reset();
    // The tables went with their connections (the leak check of the sanitizer build sees the rest).
    for (auto& client : clients)
        EXPECT_TRUE(client->WaitClosed());
    EXPECT_TRUE(lobbyClient.WaitClosed());
}

TEST(GameServerSampleTest, StartsFromTheSampleConfigurationAndPublishesItsTables)
{
    CScaledSleeper sleeper(1, 10);
    // Reads the configuration shipped in the source tree's data folder rather than the test
    // fixture.
    auto server = MakeServer(std::string(KELVANE_SOURCE_DIR) + "/data/Ostrel.dml", &sleeper);
    ASSERT_GE(server->GetDeskCount(), 2);
    ASSERT_TRUE(StartServer(*server));
    server->StartAllDesks();
    CLoopbackSocket lobby;
    ASSERT_TRUE(lobby.Connect(server->GetDeskInfoPort()));
    MsgRequest request;
    request.code = REQUEST_LIST;
    ASSERT_TRUE(lobby.SendRecord(request));
    std::vector<char> body;
    int entries = 0;
    // Entries are read until one has lastFlag set. The count must equal the desk count, so the
    // list has one entry per desk.
    while (ReadUntilType(lobby, MSG_DESK_INFO, &body)) {
        ++entries;
        if (As<MsgDeskInfo>(body).lastFlag)
            break;
    }
    EXPECT_EQ(entries, server->GetDeskCount());

    CLoopbackSocket player;
    ASSERT_TRUE(player.Connect(server->GetMainPort()));
    MsgRequest join;
    join.code = REQUEST_JOIN_DESK;
    // Joins with the first desk's own id rather than assuming the sample numbers its tables from
    // 1.
    join.tableId = server->GetDesk(0)->GetId();
    ASSERT_TRUE(player.SendRecord(join));
    EXPECT_TRUE(ReadUntilType(player, MSG_TABLE_STATE, &body));
}
