#include "engine/server/GameToDatabaseServerConnector.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/GameServer.h"
#include "engine/server/KeptRunFile.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/net/Socket.h"
#include "tests/engine/server/GameServerTestSupport.h"
#include "tests/support/TempFolder.h"

using namespace gameserver_test;

namespace {

// A game server with the two fixture tables whose link is connected to a database peer on loopback.
class ConnectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_peerPort = m_peer.StartOnLoopback();
        ASSERT_GT(m_peerPort, 0);
        m_server = MakeServer(FixturePath("Ostrel.dml"), &m_sleeper, m_peerPort);
        m_server->Connector().SetRetryPauseMs(20);
        m_server->Connector().SetConnectTimeoutMs(1000);
        m_server->Connector().SetLinkKey(m_peer.Key());
        ASSERT_EQ(m_server->ConnectToDatabase(), 1);
        ASSERT_TRUE(StartServer(*m_server));
        m_server->StartAllDesks();
        ASSERT_TRUE(m_peer.WaitForType(MSG_GAME_SERVER_INFO, 1, &m_registration));
    }

    void TearDown() override { m_server.reset(); }

    // A client at a table (or at the server when deskId is 0) that logged on as account, with its
    // connection handle as the peer saw it in the identity check.
    struct SClient
    {
        CLoopbackSocket socket;
        uint32_t handle = 0;
    };

    void ConnectClient(SClient& client, int deskId)
    {
        ASSERT_TRUE(client.socket.Connect(m_server->GetMainPort()));
        if (deskId > 0) {
            MsgRequest join;
            join.code = REQUEST_JOIN_DESK;
            join.tableId = deskId;
            ASSERT_TRUE(client.socket.SendRecord(join));
            std::vector<char> body;
            ASSERT_TRUE(ReadUntilType(client.socket, MSG_TABLE_STATE, &body));
        }
    }

    // Sends MSG_TABLE_LOGON and returns the identity check the peer received for it.
    MsgIdentityCheck SendTableLogon(SClient& client, int sessionNumber, const char* text1, const char* text2)
    {
        size_t before = m_peer.OfType(MSG_IDENTITY_CHECK).size();
        MsgTableLogon logon;
        logon.sessionNumber = sessionNumber;
        WriteWireText(logon.sessionText1, text1);
        WriteWireText(logon.sessionText2, text2);
        EXPECT_TRUE(client.socket.SendRecord(logon));
        CRecordingEntity::SReceived check;
        EXPECT_TRUE(m_peer.WaitForType(MSG_IDENTITY_CHECK, before + 1, &check));
        MsgIdentityCheck record = RecordFrom<MsgIdentityCheck>(check.body.data(), check.length);
        client.handle = static_cast<uint32_t>(record.connectionHandle);
        return record;
    }

    MsgIdentityReply IdentityReply(uint32_t handle, int sessionNumber, int account, int bank,
                                   const char* name)
    {
        MsgIdentityReply reply;
        reply.accountId = account;
        reply.bank = bank;
        reply.connectionHandle = static_cast<int32_t>(handle);
        reply.sessionNumber = sessionNumber;
        WriteWireText(reply.userName, name);
        return reply;
    }

    // Logs the client on as the account (identity check and reply); false when the log-on did not come back.
    bool LogOn(SClient& client, int sessionNumber, int account, const char* name)
    {
        SendTableLogon(client, sessionNumber, "key1", "key2");
        m_peer.Reply(m_registration.connection,
                     IdentityReply(client.handle, sessionNumber, account, 5000, name));
        std::vector<char> body;
        return ReadUntilType(client.socket, MSG_TABLE_LOGON_OK, &body) &&
               ReadUntilType(client.socket, MSG_PLAYER_INFO, &body);
    }

    // The answer to a purchase while the link cannot take it: the amount granted, or -1 when none came.
    int RefusedPurchase(SClient& client, int amount)
    {
        MsgBuyChips buy;
        buy.amount = amount;
        std::vector<char> body;
        if (!client.socket.SendRecord(buy) || !ReadUntilType(client.socket, MSG_CHIPS_REPLY, &body))
            return -1;
        return As<MsgChipsReplyToClient>(body).amount;
    }

    // Buys chips from the account's bank (the peer grants them whole) and asks for the seat; false when
    // the grant did not come back.
    bool BuyAndSit(SClient& client, int account, int amount, int seat)
    {
        const size_t before = m_peer.OfType(MSG_CHIPS_REQUEST).size();
        MsgBuyChips buy;
        buy.amount = amount;
        if (!client.socket.SendRecord(buy) || !m_peer.WaitForType(MSG_CHIPS_REQUEST, before + 1))
            return false;
        MsgChipsReply granted;
        granted.accountId = account;
        granted.connectionHandle = static_cast<int32_t>(client.handle);
        granted.amount = amount;
        const CDatabasePeer::SRunRecord purchase = m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST).back();
        m_peer.AnswerPurchase(purchase.connection, purchase.place, granted);
        std::vector<char> body;
        if (!ReadUntilType(client.socket, MSG_CHIPS_REPLY, &body))
            return false;
        MsgSeat take;
        take.seat = seat;
        take.code = SEAT_TAKE;
        return client.socket.SendRecord(take);
    }

    CScaledSleeper m_sleeper{1, 10};
    CDatabasePeer m_peer;
    int m_peerPort = 0;
    std::unique_ptr<CKelvaneGameServer> m_server;
    CRecordingEntity::SReceived m_registration;
};

} // namespace

TEST_F(ConnectorTest, RegistersWithNameAddressKindAndPorts)
{
    ASSERT_EQ(m_registration.length, static_cast<int>(sizeof(MsgGameServerInfo)));
    MsgGameServerInfo info = RecordFrom<MsgGameServerInfo>(m_registration.body.data(), m_registration.length);
    EXPECT_EQ(WireText(info.serverName), "Test & Tables");
    EXPECT_EQ(WireText(info.ipAddress), "127.0.0.1");
    EXPECT_EQ(WireText(info.secondName), "");
    EXPECT_EQ(info.gameKind, 1);
    EXPECT_EQ(info.mainPort, 0);
    EXPECT_EQ(info.deskInfoPort, 0);
    EXPECT_EQ(m_server->IsDatabaseConnected(), 1);
    // The link proved itself first, with the keyed hash of the challenge.
    std::vector<CRecordingEntity::SReceived> received = m_peer.Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].type, MSG_LINK_PROOF);
    EXPECT_EQ(m_peer.GoodProofs(), 1);

    // A second connect while linked opens nothing.
    EXPECT_EQ(m_server->ConnectToDatabase(), 0);
    EXPECT_TRUE(m_peer.WaitForConnections(1));
    EXPECT_EQ(m_peer.OfType(MSG_GAME_SERVER_INFO).size(), 1u);
}

TEST(ConnectorConnectTest, FailedConnectsReportWithoutWaitingLong)
{
    CScaledSleeper sleeper(0, 1);
    CDatabasePeer peer;
    int port = peer.StartOnLoopback();
    ASSERT_GT(port, 0);
    peer.GoAway();
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper, port);
    server->Connector().SetConnectTimeoutMs(300);
    EXPECT_EQ(server->ConnectToDatabase(), -2);
    EXPECT_EQ(server->IsDatabaseConnected(), 0);

    // A listener that takes no more connections (its queue is full and it never accepts): the connect is
    // given up after the time-out.
    int listener = CSocketApi::CreateTcp();
    ASSERT_GE(listener, 0);
    ASSERT_EQ(CSocketApi::Bind(listener, "127.0.0.1", 0, false), 0);
    ASSERT_EQ(CSocketApi::Listen(listener, 0), 0);
    int fullPort = CSocketApi::LocalPort(listener);
    std::vector<int> filling;
    for (int i = 0; i < 16; ++i) {
        int fd = CSocketApi::CreateTcp();
        filling.push_back(fd);
        if (CSocketApi::Connect(fd, "127.0.0.1", fullPort, 200) != 0)
            break;
    }
    server->Init("x", "127.0.0.1", 0, 0, "127.0.0.1", fullPort, 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(server->ConnectToDatabase(), -2);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    for (int fd : filling)
        CSocketApi::Close(fd);
    CSocketApi::Close(listener);
}

TEST_F(ConnectorTest, IdentityReplyReachesTheConnectionItNames)
{
    SClient atTable;
    SClient atServer;
    ConnectClient(atTable, 1);
    ConnectClient(atServer, 0);

    MsgIdentityCheck first = SendTableLogon(atTable, 41, "alpha", "beta");
    EXPECT_EQ(first.sessionNumber, 41);
    EXPECT_EQ(WireText(first.sessionText1), "alpha");
    EXPECT_EQ(WireText(first.sessionText2), "beta");
    MsgIdentityCheck second = SendTableLogon(atServer, 42, "gamma", "delta");
    EXPECT_NE(first.connectionHandle, second.connectionHandle);

    // A reply whose session number is not the one recorded changes nothing and sends nothing.
    m_peer.Reply(m_registration.connection, IdentityReply(atServer.handle, 41, 8, 100, "wrong"));
    // The right replies, the second first.
    m_peer.Reply(m_registration.connection, IdentityReply(atServer.handle, 42, 8, 700, "bob"));
    m_peer.Reply(m_registration.connection, IdentityReply(atTable.handle, 41, 7, 900, "alice"));

    struct
    {
        SClient* client;
        const char* name;
        int bank;
    } expected[] = {{&atTable, "alice", 900}, {&atServer, "bob", 700}};
    for (auto [client, name, bank] : expected) {
        std::vector<char> body;
        ASSERT_TRUE(ReadUntilType(client->socket, MSG_TABLE_LOGON_OK, &body));
        EXPECT_EQ(body.size(), sizeof(MsgTableLogonOk));
        ASSERT_TRUE(client->socket.ReadFrame(&body));
        ASSERT_EQ(FrameType(body), MSG_PLAYER_INFO);
        MsgPlayerInfo info = As<MsgPlayerInfo>(body);
        EXPECT_EQ(WireText(info.name), name);
        EXPECT_EQ(info.recipientFlag, 1);
        EXPECT_EQ(info.seat, -1);
        EXPECT_EQ(info.bankroll, bank) << "the player's own record carries the bank";
        EXPECT_EQ(info.chips, 0);
        // Exactly one log-on each: the reply with the wrong session number was dropped.
        EXPECT_TRUE(NoFrameOfType(client->socket, MSG_TABLE_LOGON_OK, 100));
    }
    CPlayer* alice = CPlayer::Lookup(atTable.handle);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->m_accountId, 7);
    EXPECT_EQ(alice->m_bankroll, 900);
    EXPECT_EQ(alice->m_logonState.load(), 1);
    CPlayer::ReleaseRef(alice);
}

TEST_F(ConnectorTest, RepliesForConnectionsThatAreGoneOrNotOursAreDropped)
{
    SClient leaving;
    SClient staying;
    ConnectClient(leaving, 2);
    ConnectClient(staying, 2);
    SendTableLogon(leaving, 5, "a", "b");
    SendTableLogon(staying, 6, "c", "d");

    leaving.socket.Close();
    ASSERT_TRUE(WaitUntil([&] { return !CPlayer::IsLive(leaving.handle); }));

    // A record that is live in this process but belongs to no entity of this game server: the peer's own
    // connection record.
    CPlayer* notOurs = CPlayer::Lookup(m_registration.connection);
    ASSERT_NE(notOurs, nullptr);
    int notOursSession = notOurs->m_sessionNumber;

    m_peer.Reply(m_registration.connection, IdentityReply(leaving.handle, 5, 3, 100, "gone"));
    m_peer.Reply(m_registration.connection,
                 IdentityReply(m_registration.connection, notOursSession, 3, 100, "x"));
    MsgChipsReply chips;
    chips.accountId = notOurs->m_accountId;
    chips.connectionHandle = static_cast<int32_t>(m_registration.connection);
    chips.amount = 1234;
    // An answer for a place no purchase has, and one that comes alone.
    m_peer.AnswerPurchase(m_registration.connection, 1, chips);
    m_peer.Reply(m_registration.connection, chips);
    MsgIdentityReply zero; // the database server's refusal: every field 0
    m_peer.Reply(m_registration.connection, zero);
    // Then a good one: the link is still served.
    m_peer.Reply(m_registration.connection, IdentityReply(staying.handle, 6, 4, 100, "still"));

    std::vector<char> body;
    ASSERT_TRUE(ReadUntilType(staying.socket, MSG_TABLE_LOGON_OK, &body));
    EXPECT_EQ(notOurs->m_logonState.load(), -1);
    EXPECT_EQ(notOurs->GetName(), "");
    EXPECT_NE(notOurs->m_chips, 1234);
    CPlayer::ReleaseRef(notOurs);
}

TEST_F(ConnectorTest, ChipsAndBankrollRepliesAreCheckedAgainstTheAccount)
{
    SClient client;
    ConnectClient(client, 1);
    ASSERT_TRUE(LogOn(client, 9, 21, "carol"));

    MsgBuyChips buy;
    buy.amount = 300;
    ASSERT_TRUE(client.socket.SendRecord(buy));
    CRecordingEntity::SReceived requestMessage;
    ASSERT_TRUE(m_peer.WaitForType(MSG_CHIPS_REQUEST, 1, &requestMessage));
    MsgChipsRequest request = RecordFrom<MsgChipsRequest>(requestMessage.body.data(), requestMessage.length);
    EXPECT_EQ(request.accountId, 21);
    EXPECT_EQ(static_cast<uint32_t>(request.connectionHandle), client.handle);
    EXPECT_EQ(request.amount, 300);

    // The purchase travels with its place, and the answer comes with it. Another account's answer, and an
    // answer without the place, are dropped; the right one replaces the table chips and is forwarded; the
    // same answer again is not applied again (nor is its grant given back as one nobody took).
    const std::vector<CDatabasePeer::SRunRecord> placed = m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST);
    ASSERT_EQ(placed.size(), 1u);
    const int64_t place = placed[0].place;
    EXPECT_GE(place, 1);
    MsgChipsReply reply;
    reply.accountId = 22;
    reply.connectionHandle = request.connectionHandle;
    reply.amount = 999;
    m_peer.AnswerPurchase(m_registration.connection, place, reply);
    reply.accountId = 21;
    reply.amount = 300;
    m_peer.Reply(m_registration.connection, reply);
    m_peer.AnswerPurchase(m_registration.connection, place, reply);
    m_peer.AnswerPurchase(m_registration.connection, place, reply);
    std::vector<char> body;
    ASSERT_TRUE(ReadUntilType(client.socket, MSG_CHIPS_REPLY, &body));
    ASSERT_EQ(body.size(), 108u);
    EXPECT_EQ(As<MsgChipsReplyToClient>(body).amount, 300);
    EXPECT_TRUE(NoFrameOfType(client.socket, MSG_CHIPS_REPLY, 100));
    EXPECT_TRUE(m_peer.OfType(MSG_RETURN_CHIPS).empty());
    CPlayer* carol = CPlayer::Lookup(client.handle);
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(carol->m_chips, 300);

    MsgBankrollRequest ask;
    ASSERT_TRUE(client.socket.SendRecord(ask));
    ASSERT_TRUE(m_peer.WaitForType(MSG_BANKROLL_REQUEST, 1, &requestMessage));
    MsgBankrollRequest bankRequest =
        RecordFrom<MsgBankrollRequest>(requestMessage.body.data(), requestMessage.length);
    EXPECT_EQ(bankRequest.accountId, 21);
    MsgBankrollReply bank;
    bank.accountId = 21;
    bank.connectionHandle = bankRequest.connectionHandle;
    bank.bank = 4700;
    m_peer.Reply(m_registration.connection, bank);
    ASSERT_TRUE(ReadUntilType(client.socket, MSG_BANKROLL_REPLY, &body));
    ASSERT_EQ(body.size(), 108u);
    EXPECT_EQ(As<MsgBankrollReplyToClient>(body).bank, 4700);
    EXPECT_TRUE(WaitUntil([&] { return carol->m_bankroll == 4700; }));
    CPlayer::ReleaseRef(carol);
    // Identity checks and bank requests travel without a place; only the purchase had one.
    EXPECT_EQ(m_peer.RunRecords().size(), 1u);
    EXPECT_EQ(m_peer.OfType(MSG_IDENTITY_CHECK).size(), 1u);
}

TEST_F(ConnectorTest, PhotosAreCheckedAgainstTheBodyAndCached)
{
    struct Case
    {
        const char* what;
        int headerSize;
        int count;
        int bytesSent;
        bool cached;
    } cases[] = {
        {"a count beyond the bytes sent", 100, 100, 50, false},
        {"a count above 8000", 8001, 8001, 8001, false},
        {"a negative count", -5, -5, 0, false},
        {"counts that disagree", 60, 50, 50, false},
        {"a good photo", 50, 50, 50, true},
    };
    int account = 300;
    for (const Case& c : cases) {
        ++account;
        MsgPhoto photo;
        photo.header.size = c.headerSize;
        photo.header.photoTime = 77;
        photo.header.accountId = account;
        photo.header.tableId = 1;
        photo.photoBytes = c.count;
        std::vector<char> body(sizeof(MsgPhoto) + static_cast<size_t>(c.bytesSent), 'j');
        std::memcpy(body.data(), &photo, sizeof(photo));
        m_peer.ReplyBytes(m_registration.connection, body.data(), static_cast<int>(body.size()));
    }
    SDeskPhoto cached;
    ASSERT_TRUE(WaitUntil([&] { return m_server->FindCachedPhoto(account, &cached); })) << "a good photo";
    EXPECT_EQ(cached.bytes, std::vector<uint8_t>(50, 'j'));
    EXPECT_EQ(cached.time, 77);
    for (int a = 301; a < account; ++a)
        EXPECT_FALSE(m_server->FindCachedPhoto(a, nullptr)) << cases[a - 301].what;

    // A no-bytes answer for an account with no cached photo does nothing; the link stays up.
    MsgPhoto none;
    none.header.accountId = 999;
    m_peer.ReplyBytes(m_registration.connection, &none, sizeof(none));
    EXPECT_EQ(m_server->IsDatabaseConnected(), 1);
    EXPECT_FALSE(m_server->FindCachedPhoto(999, nullptr));
}

TEST_F(ConnectorTest, LostLinkIsConnectedAgainAndKeptReportsFollowInOrder)
{
    SClient client;
    ConnectClient(client, 1);
    ASSERT_TRUE(LogOn(client, 12, 33, "dave"));
    CGameToDatabaseServerConnector& link = m_server->Connector();

    MsgChipsChange change;
    change.accountId = 33;
    change.change = -1;
    link.ReportChipsChange(change);
    ASSERT_TRUE(m_peer.WaitForType(MSG_CHIPS_CHANGE, 1));

    m_peer.GoAway();
    ASSERT_TRUE(WaitUntil([&] { return m_server->IsDatabaseConnected() == 0; }));
    // The dead link is taken out of the list at once, not reported lost on every pass.
    EXPECT_TRUE(WaitUntil([&] { return link.GetListedCount() == 0; }));

    // Meanwhile: more reports than the link may have queued at once, in a known order.
    const int kept = 150;
    for (int i = 0; i < kept; ++i) {
        if (i % 3 == 2) {
            MsgHandResult result;
            result.accountId = 33;
            result.bankrollChange = i;
            link.ReportHandResult(result);
        } else {
            change.change = i;
            link.ReportChipsChange(change);
        }
    }
    MsgReturnChips back;
    back.accountId = 33;
    back.chips = 5;
    link.ReturnChips(back);
    EXPECT_EQ(link.GetBacklogCount(), kept + 1);

    // A chip purchase and a table log-on are refused at once.
    EXPECT_EQ(RefusedPurchase(client, 100), 0);
    std::vector<char> body;
    SClient late;
    ConnectClient(late, 1);
    MsgTableLogon logon;
    logon.sessionNumber = 77;
    ASSERT_TRUE(late.socket.SendRecord(logon));
    ASSERT_TRUE(ReadUntilType(late.socket, MSG_CHAT, &body));
    MsgChat refusal = As<MsgChat>(body);
    EXPECT_EQ(WireText(refusal.sender), "Administrator");
    EXPECT_EQ(WireText(refusal.text), CGameToDatabaseServerConnector::NOT_REACHABLE_TEXT);

    // The database server comes back: registration first, then every kept report in order.
    ASSERT_TRUE(m_peer.ComeBack(m_peerPort));
    ASSERT_TRUE(m_peer.WaitForType(MSG_GAME_SERVER_INFO, 2));
    ASSERT_TRUE(m_peer.WaitForType(MSG_RETURN_CHIPS, 1));
    EXPECT_TRUE(WaitUntil([&] { return m_server->IsDatabaseConnected() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == 0; })) << "said stored, they go";

    std::vector<CRecordingEntity::SReceived> all = m_peer.Received();
    size_t registration = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].type == MSG_GAME_SERVER_INFO)
            registration = i;
    ASSERT_EQ(all.size() - registration - 1, static_cast<size_t>(kept + 1));
    for (int i = 0; i < kept; ++i) {
        const CRecordingEntity::SReceived& message = all[registration + 1 + static_cast<size_t>(i)];
        if (i % 3 == 2) {
            ASSERT_EQ(message.type, MSG_HAND_RESULT) << i;
            EXPECT_EQ(RecordFrom<MsgHandResult>(message.body.data(), message.length).bankrollChange, i);
        } else {
            ASSERT_EQ(message.type, MSG_CHIPS_CHANGE) << i;
            EXPECT_EQ(RecordFrom<MsgChipsChange>(message.body.data(), message.length).change, i);
        }
        EXPECT_NE(message.connection, m_registration.connection) << "sent on the new link";
    }
    EXPECT_EQ(all.back().type, MSG_RETURN_CHIPS);

    // The new link serves requests again.
    SClient again;
    ConnectClient(again, 2);
    SendTableLogon(again, 90, "x", "y");
}

TEST_F(ConnectorTest, PhotoOfASeatedPlayerReachesTheTableWithoutTheLinkWaitingOnIt)
{
    SClient client;
    ConnectClient(client, 1);
    ASSERT_TRUE(LogOn(client, 14, 44, "erin"));
    ASSERT_TRUE(BuyAndSit(client, 44, 500, 3));
    CRecordingEntity::SReceived message;
    ASSERT_TRUE(m_peer.WaitForType(MSG_PHOTO_REQUEST, 1, &message));
    MsgPhotoRequest request = RecordFrom<MsgPhotoRequest>(message.body.data(), message.length);
    EXPECT_EQ(request.accountId, 44);
    EXPECT_EQ(request.tableId, 1);
    EXPECT_EQ(request.photoTime, 0);

    // The table is busy (its lock held) when the photo arrives: the link still serves others meanwhile,
    // and the table gets the photo once it is free.
    CGameDesk* desk = m_server->GetDesk(0);
    desk->LockConnections();
    MsgPhotoHeader header;
    header.size = 40;
    header.photoTime = 55;
    header.accountId = 44;
    header.tableId = 1;
    header.hasPhoto = 1;
    std::vector<uint8_t> jpeg(40, 0xD8);
    std::vector<uint8_t> photo = MakePhotoBody(header, jpeg.data(), 40);
    m_peer.ReplyBytes(m_registration.connection, photo.data(), static_cast<int>(photo.size()));
    EXPECT_TRUE(WaitUntil([&] { return m_server->FindCachedPhoto(44, nullptr); }));
    std::atomic<bool> linkFree{false};
    std::thread other([&] {
        m_server->Connector().GetBacklogCount();
        MsgChipsChange change;
        m_server->Connector().ReportChipsChange(change);
        linkFree = true;
    });
    bool served = WaitUntil([&] { return linkFree.load(); });
    desk->UnlockConnections();
    other.join();
    EXPECT_TRUE(served);

    std::vector<char> body;
    ASSERT_TRUE(ReadUntilType(client.socket, MSG_PHOTO, &body));
    MsgPhoto received;
    std::span<const uint8_t> bytes;
    ASSERT_TRUE(ReadPhoto(body.data(), static_cast<int>(body.size()), received, bytes));
    EXPECT_EQ(received.header.seat, 3);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), jpeg);
}

TEST_F(ConnectorTest, GrantsNoTableConnectionTakesGoBackToTheBank)
{
    SClient client;
    ConnectClient(client, 1);
    ASSERT_TRUE(LogOn(client, 15, 45, "fay"));

    // Three purchases before the first answer: all reach the database server, which grants two and
    // refuses the third (the bank is short).
    MsgBuyChips buy;
    buy.amount = 400;
    ASSERT_TRUE(client.socket.SendRecord(buy));
    buy.amount = 700;
    ASSERT_TRUE(client.socket.SendRecord(buy));
    buy.amount = 9000;
    ASSERT_TRUE(client.socket.SendRecord(buy));
    CRecordingEntity::SReceived message;
    ASSERT_TRUE(m_peer.WaitForType(MSG_CHIPS_REQUEST, 3, &message));
    const std::vector<CDatabasePeer::SRunRecord> purchases = m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST);
    ASSERT_EQ(purchases.size(), 3u);
    MsgChipsReply granted;
    granted.accountId = 45;
    granted.connectionHandle = static_cast<int32_t>(client.handle);
    granted.amount = 400;
    m_peer.AnswerPurchase(m_registration.connection, purchases[0].place, granted);
    granted.amount = 700;
    m_peer.AnswerPurchase(m_registration.connection, purchases[1].place, granted);
    granted.amount = 0;
    m_peer.AnswerPurchase(m_registration.connection, purchases[2].place, granted);
    // Replies are applied in order: once this one reaches the client, so have the three before it.
    MsgBankrollReply bank;
    bank.accountId = 45;
    bank.connectionHandle = static_cast<int32_t>(client.handle);
    bank.bank = 3900;
    m_peer.Reply(m_registration.connection, bank);

    // The first grant is the table chips; the second goes back to the bank whole; the refusal leaves the
    // table chips as they are. The client hears of the first only.
    std::vector<int> forwarded;
    std::vector<char> body;
    do {
        ASSERT_TRUE(client.socket.ReadFrame(&body, 5000));
        if (FrameType(body) == MSG_CHIPS_REPLY)
            forwarded.push_back(As<MsgChipsReplyToClient>(body).amount);
    } while (FrameType(body) != MSG_BANKROLL_REPLY);
    EXPECT_EQ(forwarded, std::vector<int>{400});
    ASSERT_TRUE(m_peer.WaitForType(MSG_RETURN_CHIPS, 1, &message));
    MsgReturnChips back = RecordFrom<MsgReturnChips>(message.body.data(), message.length);
    EXPECT_EQ(back.accountId, 45);
    EXPECT_EQ(back.chips, 700);
    CPlayer* fay = CPlayer::Lookup(client.handle);
    ASSERT_NE(fay, nullptr);
    EXPECT_EQ(fay->m_chips, 400);
    CPlayer::ReleaseRef(fay);

    // A grant for a connection that went away before its answer goes back to the bank as well.
    SClient gone;
    ConnectClient(gone, 1);
    ASSERT_TRUE(LogOn(gone, 16, 46, "gus"));
    buy.amount = 250;
    ASSERT_TRUE(gone.socket.SendRecord(buy));
    ASSERT_TRUE(m_peer.WaitForType(MSG_CHIPS_REQUEST, 4));
    gone.socket.Close();
    ASSERT_TRUE(WaitUntil([&] { return !CPlayer::IsLive(gone.handle); }));
    granted.accountId = 46;
    granted.connectionHandle = static_cast<int32_t>(gone.handle);
    granted.amount = 250;
    m_peer.AnswerPurchase(m_registration.connection, m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST).back().place,
                          granted);
    ASSERT_TRUE(m_peer.WaitForType(MSG_RETURN_CHIPS, 2, &message));
    back = RecordFrom<MsgReturnChips>(message.body.data(), message.length);
    EXPECT_EQ(back.accountId, 46);
    EXPECT_EQ(back.chips, 250);
}

TEST(ConnectorConnectTest, WithoutTheLinkKeyNothingIsSent)
{
    CScaledSleeper sleeper(0, 1);
    CDatabasePeer peer;
    int port = peer.StartOnLoopback();
    ASSERT_GT(port, 0);
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper, port);
    server->Connector().SetConnectTimeoutMs(300);
    EXPECT_EQ(server->ConnectToDatabase(), -2);
    EXPECT_EQ(server->IsDatabaseConnected(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(peer.Received().empty());
}

namespace {

// The database server's end of a link, driven by hand: it challenges a link, then reads only when told.
class CManualDatabaseEnd
{
public:
    CManualDatabaseEnd()
    {
        EXPECT_TRUE(m_key.LoadOrCreate(m_folder.File("linkkey.dat")));
        m_listen = CSocketApi::CreateTcp();
        // A small receive buffer, fixed before the links are made, so that a link that is not read fills
        // after a few thousand records whatever the machine's own buffer sizes.
        int bytes = RECEIVE_BUFFER;
        setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
        EXPECT_EQ(CSocketApi::Bind(m_listen, "127.0.0.1", 0, false), 0);
        EXPECT_EQ(CSocketApi::Listen(m_listen, 4), 0);
    }
    ~CManualDatabaseEnd()
    {
        CSocketApi::Close(m_link);
        CSocketApi::Close(m_listen);
    }

    static const int RECEIVE_BUFFER = 16384;

    int Port() const { return CSocketApi::LocalPort(m_listen); }
    const CLinkKey& Key() const { return m_key; }

    // Accepts the next link, sends it a challenge and takes its registration, which the proof and the
    // registration it reads come before.
    bool AcceptLink(int timeoutMs = 10000)
    {
        CSocketApi::Close(m_link);
        m_received.clear();
        m_link = CSocketApi::Accept(m_listen, timeoutMs);
        if (m_link < 0)
            return false;
        MsgLinkChallenge challenge;
        CLinkKey::NewChallenge(challenge.challenge);
        if (!SendFrame(&challenge, sizeof(challenge)))
            return false;
        char proof[4 + sizeof(MsgLinkProof)];
        char registration[4 + sizeof(MsgGameServerInfo)];
        if (!ReadExactly(proof, sizeof(proof)) || !ReadExactly(registration, sizeof(registration)))
            return false;
        MsgGameServerReply reply;
        reply.result = REGISTRATION_TAKEN;
        reply.handKey = RecordFrom<MsgGameServerInfo>(registration + 4, sizeof(MsgGameServerInfo)).handKey;
        m_handKey = reply.handKey;
        return SendFrame(&reply, sizeof(reply));
    }

    // Says that every place of the run up to place is stored.
    bool SayStored(int64_t place)
    {
        MsgRunStored stored;
        stored.handKey = m_handKey;
        stored.sequence = place;
        return SendFrame(&stored, sizeof(stored));
    }

    // The peer closes its side; the game server sees the end of the link.
    void CloseSending() { CSocketApi::ShutdownWrite(m_link); }

    // A chips change as it came: its place and its change.
    struct SChange
    {
        int64_t place;
        int change;
    };

    // Reads until the link ends, or until count whole chips changes arrived; the place and the change of
    // every whole MSG_CHIPS_CHANGE in order. A record cut off by the end is not one.
    bool ReadChanges(std::vector<SChange>& changes, size_t count, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[65536];
        for (;;) {
            size_t at = 0;
            while (m_received.size() - at >= 4) {
                int32_t length = 0;
                std::memcpy(&length, m_received.data() + at, 4);
                if (m_received.size() - at - 4 < static_cast<size_t>(length))
                    break;
                const char* body = m_received.data() + at + 4;
                MsgRunRecordHead head;
                MsgChipsChange change;
                std::memcpy(&head.type, body, 4);
                if (head.type == MSG_RUN_RECORD &&
                    length == static_cast<int32_t>(sizeof(head) + sizeof(change))) {
                    std::memcpy(&head, body, sizeof(head));
                    std::memcpy(&change, body + sizeof(head), sizeof(change));
                    if (change.type == MSG_CHIPS_CHANGE)
                        changes.push_back({head.sequence, change.change});
                }
                at += 4 + static_cast<size_t>(length);
            }
            m_received.erase(m_received.begin(), m_received.begin() + static_cast<long>(at));
            if (changes.size() >= count)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (!CSocketApi::WaitReadable(m_link, 50))
                continue;
            int got = CSocketApi::RecvNow(m_link, buffer, sizeof(buffer));
            if (got == -2)
                continue;
            if (got <= 0)
                return true; // the end of the link
            m_received.insert(m_received.end(), buffer, buffer + got);
        }
    }

private:
    bool SendFrame(const void* record, int length)
    {
        std::vector<char> frame(4 + static_cast<size_t>(length));
        std::memcpy(frame.data(), &length, 4);
        std::memcpy(frame.data() + 4, record, static_cast<size_t>(length));
        return CSocketApi::SendAll(m_link, frame.data(), frame.size(), 5000) == 0;
    }

    bool ReadExactly(char* into, size_t n)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        size_t done = 0;
        while (done < n && std::chrono::steady_clock::now() < deadline) {
            if (!CSocketApi::WaitReadable(m_link, 50))
                continue;
            const int got = CSocketApi::RecvNow(m_link, into + done, n - done);
            if (got == -2)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return done == n;
    }

    CTempFolder m_folder;
    CLinkKey m_key;
    int m_listen = -1;
    int m_link = -1;
    uint32_t m_handKey = 0;
    std::vector<char> m_received;
};

} // namespace

// A database server that stops reading while reports pile up, then closes without having stored anything:
// what the first link carried is not taken as stored, so the next link carries every report again, from the
// first place, in order, each once; the database server's word that it stored them lets them go. The
// backlog's cap meanwhile refuses purchases and tells the operator, and lets them in again once the reports
// are stored.
TEST(ConnectorBacklogTest, ReportsALinkDidNotCarryGoOutOnceOnTheNextLink)
{
    CScaledSleeper sleeper(1, 10);
    CManualDatabaseEnd database;
    auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper, database.Port());
    CGameToDatabaseServerConnector& link = server->Connector();
    link.SetRetryPauseMs(20);
    link.SetConnectTimeoutMs(2000);
    link.SetLinkKey(database.Key());
    std::mutex noticeMutex;
    std::vector<std::string> notices;
    link.SetNoticeHandler([&](const std::string& text) {
        std::lock_guard<std::mutex> guard(noticeMutex);
        notices.push_back(text);
    });
    auto noticeCount = [&] {
        std::lock_guard<std::mutex> guard(noticeMutex);
        return notices.size();
    };
    const int cap = 20000;
    link.SetBacklogCap(cap);

    std::thread accepting([&] { EXPECT_TRUE(database.AcceptLink()); });
    ASSERT_EQ(server->ConnectToDatabase(), 1);
    accepting.join();
    // The game server's send buffer is fixed small as well: with the buffers growing on their own, a link
    // thread that fell behind while the reports were made could later fit every kept report into them, and
    // the break would find nothing kept. Fixed, the two buffers hold far fewer records than are reported.
    link.LockConnections();
    ASSERT_EQ(link.GetConnectionCount(), 1);
    int sendBuffer = CManualDatabaseEnd::RECEIVE_BUFFER;
    ASSERT_EQ(
        setsockopt(link.GetConnection(0)->m_socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer)),
        0);
    link.UnlockConnections();
    ASSERT_TRUE(StartServer(*server));

    // Reports until the link takes no more and far more than the cap waits.
    int reported = 0;
    MsgChipsChange change;
    change.accountId = 1;
    for (int batch = 0; batch < 1000 && link.GetBacklogCount() < 5 * cap; ++batch) {
        for (int i = 0; i < 2000; ++i) {
            change.change = reported++;
            link.ReportChipsChange(change);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(link.IsBacklogFull());
    ASSERT_TRUE(WaitUntil([&] { return noticeCount() >= 1; }));
    // A purchase is refused at once while the reports are at their cap.
    MsgChipsRequest purchase;
    purchase.accountId = 1;
    purchase.amount = 10;
    link.RequestChips(purchase);

    // The peer closes without having read; only once the game server saw the link end does it read what
    // reached it.
    database.CloseSending();
    ASSERT_TRUE(WaitUntil([&] { return server->IsDatabaseConnected() == 0; }));
    std::vector<CManualDatabaseEnd::SChange> first;
    ASSERT_TRUE(database.ReadChanges(first, static_cast<size_t>(reported)));
    ASSERT_LT(first.size(), static_cast<size_t>(reported)) << "the break left nothing unwritten";
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i].place, static_cast<int64_t>(i) + 1);
    EXPECT_EQ(link.GetBacklogCount(), reported) << "nothing was said stored";

    // The next link carries everything again, from the first place.
    ASSERT_TRUE(database.AcceptLink());
    std::vector<CManualDatabaseEnd::SChange> stored;
    ASSERT_TRUE(database.ReadChanges(stored, static_cast<size_t>(reported)));
    ASSERT_EQ(stored.size(), static_cast<size_t>(reported));
    for (int i = 0; i < reported; ++i) {
        ASSERT_EQ(stored[static_cast<size_t>(i)].place, i + 1)
            << "report " << i << " lost, doubled or out of order";
        ASSERT_EQ(stored[static_cast<size_t>(i)].change, i)
            << "report " << i << " lost, doubled or out of order";
    }
    EXPECT_EQ(link.GetBacklogCount(), reported);
    ASSERT_TRUE(database.SayStored(reported));
    EXPECT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == 0 && !link.IsBacklogFull(); }));
    // The operator heard of the cap first and of the drain last (the count may have crossed it before).
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(noticeMutex);
        return notices.size() >= 2 && notices.back() == CGameToDatabaseServerConnector::BACKLOG_DRAINED_TEXT;
    }));
    std::lock_guard<std::mutex> guard(noticeMutex);
    EXPECT_EQ(notices.front(), CGameToDatabaseServerConnector::BACKLOG_FULL_TEXT);
}

// A table hands its reports over without waiting for the link: not while the link's own lock is held
// (the link thread writing, a reply being applied), and in the order they were handed over.
TEST_F(ConnectorTest, ReportsAreHandedOverWithoutTheLinksLockAndKeepTheirOrder)
{
    CGameToDatabaseServerConnector& link = m_server->Connector();
    link.LockConnections();
    std::atomic<bool> handed{false};
    std::thread table([&] {
        for (int i = 0; i < 100; ++i) {
            MsgChipsChange change;
            change.accountId = 5;
            change.change = i;
            link.ReportChipsChange(change);
        }
        handed = true;
    });
    // Held back by the lock, the reports would never be handed over: the bound only ends such a wait.
    const bool withoutWaiting = WaitUntil([&] { return handed.load(); }, 60000);
    link.UnlockConnections();
    table.join();
    EXPECT_TRUE(withoutWaiting);
    ASSERT_TRUE(m_peer.WaitForType(MSG_CHIPS_CHANGE, 100));
    std::vector<CRecordingEntity::SReceived> changes = m_peer.OfType(MSG_CHIPS_CHANGE);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(RecordFrom<MsgChipsChange>(changes[static_cast<size_t>(i)].body.data(),
                                             changes[static_cast<size_t>(i)].length)
                      .change,
                  i);
}

// Connect lists the link only once the database server took the registration of this run; a refusal, or no
// answer within the bound, leaves it down. Records before the answer (and an answer for another run) are
// passed over. An unanswered registration is given up once its bound has run out and well before the
// default wait, on the clock the link measures it on.
TEST(ConnectorRegistrationTest, ConnectGivesTheDatabaseServersAnswerToTheRegistration)
{
    using Link = CGameToDatabaseServerConnector;
    struct Case
    {
        const char* what;
        int answer; // 0: none
        bool noiseFirst;
        int result;
    } cases[] = {
        {"taken", REGISTRATION_TAKEN, false, 1},
        {"taken after other records", REGISTRATION_TAKEN, true, 1},
        {"a name and address in use", REGISTRATION_NAME_IN_USE, false, Link::CONNECT_NAME_IN_USE},
        {"an ended run", REGISTRATION_RUN_ENDED, false, Link::CONNECT_RUN_ENDED},
        {"a run whose order met a gap", REGISTRATION_RUN_GAP, false, Link::CONNECT_RUN_GAP},
        {"no answer", 0, false, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An answer is taken as it comes: a bound far beyond any machine's delay tells it from a bound
        // that ran out (-2).
        const int wait = c.answer == 0 ? 400 : 120000;
        CScaledSleeper sleeper(0, 1);
        CDatabasePeer peer;
        const int port = peer.StartOnLoopback();
        ASSERT_GT(port, 0);
        peer.AnswerRegistrations(c.answer, c.noiseFirst);
        auto server = MakeServer(FixturePath("Ostrel.dml"), &sleeper, port);
        Link& link = server->Connector();
        link.SetLinkKey(peer.Key());
        link.SetRegistrationWaitMs(wait);
        // Read on the clock the link measures its bound on.
        const int64_t started = CSleeper::Default().NowMs();
        EXPECT_EQ(server->ConnectToDatabase(), c.result);
        if (c.answer == 0) {
            const int64_t took = CSleeper::Default().NowMs() - started;
            EXPECT_GE(took, wait) << "given up before the bound";
            // A connector that waited out the default wait instead of its own bound fails here.
            EXPECT_LT(took, Link::REGISTRATION_WAIT_MS) << "the bound was not kept";
        }
        EXPECT_EQ(server->IsDatabaseConnected(), c.result == 1 ? 1 : 0);
        EXPECT_EQ(link.IsRunEnded(), c.result == Link::CONNECT_RUN_ENDED);
        EXPECT_EQ(link.IsRunGap(), c.result == Link::CONNECT_RUN_GAP);
        ASSERT_TRUE(peer.WaitForType(MSG_GAME_SERVER_INFO, 1));
        if (c.result == 1)
            continue;
        // A link that was not taken is closed; asking again registers again, except for a run that ended or
        // met a gap, which never links again.
        EXPECT_TRUE(peer.WaitForConnections(0));
        EXPECT_EQ(server->ConnectToDatabase(), c.result);
        const bool final = c.result == Link::CONNECT_RUN_ENDED || c.result == Link::CONNECT_RUN_GAP;
        EXPECT_EQ(peer.OfType(MSG_GAME_SERVER_INFO).size(), final ? 1u : 2u);
    }
}

namespace {

// A sleeper whose clock moves only when the test moves it; its pauses are short real ones.
class CManualClock : public CScaledSleeper
{
public:
    CManualClock() : CScaledSleeper(1, 10) {}
    int64_t NowMs() const override { return m_now.load(); }
    void Advance(int64_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<int64_t> m_now{1000000};
};

} // namespace

// The link says it is alive once it has sent nothing for the alive interval, and only then; a link that is
// down keeps no alive word for the next one.
TEST(ConnectorAliveTest, ALinkThatHasSentNothingForAWhileSaysItIsAlive)
{
    CManualClock clock;
    CDatabasePeer peer;
    const int port = peer.StartOnLoopback();
    ASSERT_GT(port, 0);
    auto server = MakeServer(FixturePath("Ostrel.dml"), &clock, port);
    CGameToDatabaseServerConnector& link = server->Connector();
    link.SetSleeper(&clock);
    link.SetRetryPauseMs(20);
    link.SetLinkKey(peer.Key());
    ASSERT_EQ(server->ConnectToDatabase(), 1);
    ASSERT_TRUE(StartServer(*server));
    auto alive = [&] { return peer.OfType(MSG_LINK_ALIVE).size(); };
    // Long enough for many passes of the link thread.
    auto passes = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    const int idle = CGameToDatabaseServerConnector::LINK_ALIVE_MS;

    // A report a second before the interval ends starts it again.
    clock.Advance(idle - 1000);
    MsgChipsChange change;
    change.accountId = 1;
    link.ReportChipsChange(change);
    ASSERT_TRUE(peer.WaitForType(MSG_CHIPS_CHANGE, 1));
    ASSERT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == 0; }));
    clock.Advance(idle - 1000);
    passes();
    EXPECT_EQ(alive(), 0u);
    clock.Advance(1000);
    ASSERT_TRUE(peer.WaitForType(MSG_LINK_ALIVE, 1));
    EXPECT_EQ(peer.OfType(MSG_LINK_ALIVE)[0].length, static_cast<int>(sizeof(MsgLinkAlive)));
    passes();
    EXPECT_EQ(alive(), 1u) << "once for each quiet interval";
    clock.Advance(idle);
    ASSERT_TRUE(peer.WaitForType(MSG_LINK_ALIVE, 2));

    peer.GoAway();
    ASSERT_TRUE(WaitUntil([&] { return server->IsDatabaseConnected() == 0; }));
    clock.Advance(3 * idle);
    passes();
    ASSERT_TRUE(peer.ComeBack(port));
    ASSERT_TRUE(peer.WaitForType(MSG_GAME_SERVER_INFO, 2));
    passes();
    EXPECT_EQ(alive(), 2u);
    clock.Advance(idle);
    EXPECT_TRUE(peer.WaitForType(MSG_LINK_ALIVE, 3)) << "the new link says it too";
}

namespace {

// Reads chats until one with the text; false when none came in time.
bool ReadChat(CLoopbackSocket& socket, const std::string& text)
{
    std::vector<char> body;
    while (ReadUntilType(socket, MSG_CHAT, &body))
        if (WireText(As<MsgChat>(body).text) == text)
            return true;
    return false;
}

} // namespace

// The database server ended the run while its link was down (it voided the run's hands and put the table
// chips back in the banks): when the link comes back and is refused for that, nothing of the run is sent any
// more, the link is not made again, the operator hears of it once, and the tables stop at once and let their
// people go without returning a chip.
TEST_F(ConnectorTest, ARunEndedWhileItsLinkWasDownStopsItsTablesAndSendsNothingMore)
{
    CGameToDatabaseServerConnector& link = m_server->Connector();
    std::mutex noticeMutex;
    std::vector<std::string> notices;
    link.SetNoticeHandler([&](const std::string& text) {
        std::lock_guard<std::mutex> guard(noticeMutex);
        notices.push_back(text);
    });
    CGameDesk* desk = m_server->GetDesk(0);
    ASSERT_EQ(desk->GetId(), 1);
    // Nobody is timed out: the hand waits for its players.
    desk->SetActionTimeouts(0, 0);

    // Two players with chips from their banks in a hand, and one who watches.
    SClient players[2];
    SClient watcher;
    for (int i = 0; i < 2; ++i) {
        ConnectClient(players[i], 1);
        ASSERT_TRUE(LogOn(players[i], 30 + i, 61 + i, i == 0 ? "pia" : "quin"));
        ASSERT_TRUE(BuyAndSit(players[i], 61 + i, 400, 2 + 3 * i));
    }
    ConnectClient(watcher, 1);
    ASSERT_TRUE(LogOn(watcher, 40, 63, "wes"));
    ASSERT_TRUE(WaitUntil([&] { return desk->GetRule()->GetInHandCount() == 2; }));

    // The link breaks; the reports made meanwhile wait for it.
    m_peer.AnswerRegistrations(REGISTRATION_RUN_ENDED);
    m_peer.GoAway();
    ASSERT_TRUE(WaitUntil([&] { return m_server->IsDatabaseConnected() == 0; }));
    MsgChipsChange change;
    change.accountId = 61;
    change.change = -10;
    link.ReportChipsChange(change);
    EXPECT_GE(link.GetBacklogCount(), 1);

    ASSERT_TRUE(m_peer.ComeBack(m_peerPort));
    ASSERT_TRUE(m_peer.WaitForType(MSG_GAME_SERVER_INFO, 2));
    for (SClient* person : {&players[0], &players[1], &watcher})
        EXPECT_TRUE(ReadChat(person->socket, CGameDesk::RUN_ENDED_TEXT));
    EXPECT_TRUE(WaitUntil([&] { return desk->GetSeatedCount() == 0; }));
    EXPECT_TRUE(desk->IsRunEnded());
    EXPECT_TRUE(link.IsRunEnded());
    EXPECT_EQ(link.GetBacklogCount(), 0);
    for (SClient& player : players) {
        CPlayer* connection = CPlayer::Lookup(player.handle);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->m_seat, -1);
        EXPECT_EQ(connection->m_chips, 0) << "the chips the hand gave back are in the bank already";
        CPlayer::ReleaseRef(connection);
    }

    // The players go, one asking for his chips back, one closing his window; a purchase is refused; the
    // operator resumes the tables.
    MsgReturnChips back;
    ASSERT_TRUE(players[0].socket.SendRecord(back));
    players[1].socket.Close();
    EXPECT_TRUE(WaitUntil([&] { return !CPlayer::IsLive(players[1].handle); }));
    EXPECT_EQ(RefusedPurchase(watcher, 100), 0);
    m_server->ResumeAllDesks();
    EXPECT_FALSE(desk->GetRule()->IsRunning());
    link.ReportChipsChange(change);
    EXPECT_EQ(link.GetBacklogCount(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Nothing came after the refused registration, and no link was tried again.
    std::vector<CRecordingEntity::SReceived> all = m_peer.Received();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().type, MSG_GAME_SERVER_INFO);
    EXPECT_EQ(m_peer.OfType(MSG_GAME_SERVER_INFO).size(), 2u);
    EXPECT_EQ(m_server->IsDatabaseConnected(), 0);
    EXPECT_EQ(m_server->ConnectToDatabase(), CGameToDatabaseServerConnector::CONNECT_RUN_ENDED);
    std::lock_guard<std::mutex> guard(noticeMutex);
    EXPECT_EQ(notices, std::vector<std::string>{CGameToDatabaseServerConnector::RUN_ENDED_TEXT});
}

// Records a link wrote but the database server did not say it stored go again on the next link, in order and
// before anything newer; what it said it stored does not. Its word lets them go from the backlog.
TEST_F(ConnectorTest, RecordsNotSaidStoredGoAgainOnTheNextLinkAndNothingTwice)
{
    CGameToDatabaseServerConnector& link = m_server->Connector();
    const uint32_t key = link.GetHandKey();
    m_peer.Acknowledge(false);
    const int64_t first = link.GetNextPlace();
    MsgChipsChange change;
    change.accountId = 7;
    for (int i = 0; i < 10; ++i) {
        change.change = i;
        link.ReportChipsChange(change);
    }
    const int64_t last = first + 9;
    ASSERT_TRUE(WaitUntil([&] { return m_peer.TakenUpTo(key) == last; }));
    EXPECT_EQ(link.GetBacklogCount(), 10) << "written is not stored";

    // The database server says it stored the first four.
    ASSERT_TRUE(m_peer.SayStored(m_registration.connection, key, first + 3));
    ASSERT_TRUE(WaitUntil([&] { return link.GetStoredPlace() == first + 3; }));
    EXPECT_EQ(link.GetBacklogCount(), 6);

    // The link is cut with six unsaid; a report is made while it is down.
    m_peer.GoAway();
    ASSERT_TRUE(WaitUntil([&] { return m_server->IsDatabaseConnected() == 0; }));
    change.change = 10;
    link.ReportChipsChange(change);
    EXPECT_EQ(link.GetBacklogCount(), 7);
    m_peer.Acknowledge(true);
    ASSERT_TRUE(m_peer.ComeBack(m_peerPort));
    ASSERT_TRUE(WaitUntil([&] { return m_peer.TakenUpTo(key) == last + 1; }));
    EXPECT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == 0; }));

    std::vector<int64_t> again;
    for (const CDatabasePeer::SRunRecord& record : m_peer.RunRecords())
        if (record.connection != m_registration.connection) {
            again.push_back(record.place);
            EXPECT_EQ(record.repeat, record.place <= last) << record.place;
        }
    std::vector<int64_t> expected;
    for (int64_t place = first + 4; place <= last + 1; ++place)
        expected.push_back(place);
    EXPECT_EQ(again, expected);
    EXPECT_EQ(m_peer.Gaps(), 0);
    // Stored once each, in order.
    std::vector<CRecordingEntity::SReceived> stored = m_peer.OfType(MSG_CHIPS_CHANGE);
    ASSERT_EQ(stored.size(), 11u);
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(RecordFrom<MsgChipsChange>(stored[i].body.data(), stored[i].length).change,
                  static_cast<int>(i));
}

// A purchase whose answer a broken link lost is not refused: it goes again on the next link with its place,
// and the answer that comes there is applied, once.
TEST_F(ConnectorTest, APurchaseWhoseAnswerTheLinkLostIsAnsweredOnTheNextLink)
{
    SClient client;
    ConnectClient(client, 1);
    ASSERT_TRUE(LogOn(client, 17, 51, "hal"));
    MsgBuyChips buy;
    buy.amount = 600;
    ASSERT_TRUE(client.socket.SendRecord(buy));
    ASSERT_TRUE(m_peer.WaitForType(MSG_CHIPS_REQUEST, 1));
    const CDatabasePeer::SRunRecord purchase = m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST).back();

    m_peer.GoAway();
    ASSERT_TRUE(WaitUntil([&] { return m_server->IsDatabaseConnected() == 0; }));
    ASSERT_TRUE(m_peer.ComeBack(m_peerPort));
    ASSERT_TRUE(WaitUntil([&] { return m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST).size() == 2; }));
    const CDatabasePeer::SRunRecord again = m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST).back();
    EXPECT_EQ(again.place, purchase.place);
    EXPECT_TRUE(again.repeat);
    EXPECT_NE(again.connection, purchase.connection);
    EXPECT_EQ(again.body, purchase.body);

    MsgChipsReply granted;
    granted.accountId = 51;
    granted.connectionHandle = static_cast<int32_t>(client.handle);
    granted.amount = 600;
    ASSERT_TRUE(m_peer.AnswerPurchase(again.connection, again.place, granted));
    ASSERT_TRUE(m_peer.AnswerPurchase(again.connection, again.place, granted));
    std::vector<char> body;
    ASSERT_TRUE(ReadUntilType(client.socket, MSG_CHIPS_REPLY, &body));
    EXPECT_EQ(As<MsgChipsReplyToClient>(body).amount, 600)
        << "the first answer the client hears is the grant";
    EXPECT_TRUE(NoFrameOfType(client.socket, MSG_CHIPS_REPLY, 100));
    CPlayer* hal = CPlayer::Lookup(client.handle);
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(hal->m_chips, 600);
    CPlayer::ReleaseRef(hal);
    EXPECT_TRUE(WaitUntil([&] { return m_server->Connector().GetBacklogCount() == 0; }));
    EXPECT_TRUE(m_peer.OfType(MSG_RETURN_CHIPS).empty());
    EXPECT_EQ(m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST).size(), 2u);
}

// A clean close ends the run: its close goes out as the run's last place, and the close waits until the
// database server says it stored it. Nothing of the run is sent after it.
TEST_F(ConnectorTest, ACleanCloseSendsTheRunsCloseLastAndWaitsUntilItIsStored)
{
    CGameToDatabaseServerConnector& link = m_server->Connector();
    const uint32_t key = link.GetHandKey();
    m_peer.Acknowledge(false);
    MsgChipsChange change;
    change.accountId = 8;
    for (int i = 0; i < 3; ++i)
        link.ReportChipsChange(change);
    const int64_t closePlace = link.GetNextPlace();

    std::atomic<bool> closed{false};
    int notStored = -1;
    std::string text = "unset";
    std::thread closing([&] {
        notStored = link.CloseRun(&text);
        closed = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return m_peer.RunRecordsOfType(MSG_RUN_CLOSE).size() == 1; }));
    const bool waited = !closed.load();
    // Made after the close: not part of the run any more.
    link.ReportChipsChange(change);
    ASSERT_TRUE(m_peer.SayStored(m_registration.connection, key, closePlace));
    closing.join();
    EXPECT_TRUE(waited) << "the close did not wait for its record to be stored";
    EXPECT_EQ(notStored, 0);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(link.IsRunClosed());

    const std::vector<CDatabasePeer::SRunRecord> records = m_peer.RunRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.back().type, MSG_RUN_CLOSE);
    EXPECT_EQ(records.back().place, closePlace);
    const MsgRunClose close =
        RecordFrom<MsgRunClose>(records.back().body.data(), static_cast<int>(records.back().body.size()));
    EXPECT_EQ(close.handKey, key);
    EXPECT_EQ(records.back().body.size(), sizeof(MsgRunClose));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_peer.RunRecords().size(), 4u);
}

// A long catch-up: the database server says, a few places at a time, that thousands of records are stored.
// Each word lets exactly the records it names go, so the backlog counts down to what still waits; a purchase
// that is stored but not answered still waits (and goes again, alone, on the next link) until its answer
// comes, while one answered before it was said stored goes with that word.
TEST_F(ConnectorTest, ACatchUpSettlesEveryStoredRecordAndAStoredPurchaseWaitsForItsAnswer)
{
    CGameToDatabaseServerConnector& link = m_server->Connector();
    const uint32_t key = link.GetHandKey();
    m_peer.Acknowledge(false);
    const int64_t first = link.GetNextPlace();
    const int records = 3000;
    MsgChipsChange change;
    change.accountId = 9;
    auto purchase = [&](int account, int handle) {
        MsgChipsRequest request;
        request.accountId = account;
        request.connectionHandle = handle;
        request.amount = 50;
        const int64_t place = link.GetNextPlace();
        link.RequestChips(request);
        return place;
    };
    int64_t waiting = -1;
    int64_t answeredEarly = -1;
    for (int i = 0; i < records; ++i) {
        if (i == 1000)
            waiting = purchase(61, 0x7001);
        else if (i == 2000)
            answeredEarly = purchase(62, 0x7002);
        else
            link.ReportChipsChange(change);
    }
    const int64_t last = first + records - 1;
    ASSERT_EQ(link.GetNextPlace(), last + 1);
    ASSERT_TRUE(WaitUntil([&] { return m_peer.TakenUpTo(key) == last; }));
    EXPECT_EQ(link.GetBacklogCount(), records);

    // Granted nothing, so no chips go anywhere; answered before the database server said it stored it.
    MsgChipsReply none;
    none.accountId = 62;
    none.connectionHandle = 0x7002;
    ASSERT_TRUE(m_peer.AnswerPurchase(m_registration.connection, answeredEarly, none));
    ASSERT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == records; }));

    // Said stored seven places at a time; halfway the count is exact.
    const int64_t half = first + 1499;
    for (int64_t place = first + 6;; place += 7) {
        ASSERT_TRUE(m_peer.SayStored(m_registration.connection, key, std::min(place, last)));
        if (place >= half && place < half + 7) {
            const int64_t said = place;
            ASSERT_TRUE(WaitUntil([&] { return link.GetStoredPlace() == said; }));
            EXPECT_EQ(link.GetBacklogCount(), static_cast<int>(last - said) + 1)
                << "the purchase still waits";
        }
        if (place >= last)
            break;
    }
    ASSERT_TRUE(WaitUntil([&] { return link.GetStoredPlace() == last; }));
    EXPECT_EQ(link.GetBacklogCount(), 1) << "only the purchase without its answer";

    // On the next link that purchase alone goes again.
    m_peer.GoAway();
    ASSERT_TRUE(WaitUntil([&] { return m_server->IsDatabaseConnected() == 0; }));
    m_peer.Acknowledge(true);
    ASSERT_TRUE(m_peer.ComeBack(m_peerPort));
    ASSERT_TRUE(WaitUntil([&] { return m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST).size() == 3; }));
    const CDatabasePeer::SRunRecord again = m_peer.RunRecordsOfType(MSG_CHIPS_REQUEST).back();
    EXPECT_EQ(again.place, waiting);
    EXPECT_TRUE(again.repeat);
    none.accountId = 61;
    none.connectionHandle = 0x7001;
    ASSERT_TRUE(m_peer.AnswerPurchase(again.connection, waiting, none));
    EXPECT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == 0; }));

    // What follows takes the next place and settles as ever.
    link.ReportChipsChange(change);
    ASSERT_TRUE(WaitUntil([&] { return m_peer.TakenUpTo(key) == last + 1; }));
    EXPECT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == 0; }));
    std::vector<int64_t> secondLink;
    for (const CDatabasePeer::SRunRecord& record : m_peer.RunRecords())
        if (record.connection == again.connection)
            secondLink.push_back(record.place);
    EXPECT_EQ(secondLink, (std::vector<int64_t>{waiting, last + 1}));
    EXPECT_EQ(m_peer.Gaps(), 0);
    EXPECT_EQ(m_peer.Repeats(), 1);
}

namespace {

// Two runs of a game server in one working folder: the one that closes and the next start.
class ConnectorKeptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = m_peer.StartOnLoopback();
        ASSERT_GT(m_port, 0);
        m_previousSink = SetLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(m_noticeMutex);
            m_log.push_back(line);
        });
    }

    void TearDown() override { SetLogSink(m_previousSink); }

    // A run of the game server linked to that database peer.
    std::unique_ptr<CKelvaneGameServer> NewRun(CDatabasePeer& peer, int port)
    {
        auto server = MakeServer(FixturePath("Ostrel.dml"), &m_sleeper, port);
        CGameToDatabaseServerConnector& link = server->Connector();
        link.SetRetryPauseMs(20);
        link.SetConnectTimeoutMs(1000);
        link.SetLinkKey(peer.Key());
        link.SetKeptFile(KeptPath());
        link.SetCloseWaitMs(300);
        link.SetNoticeHandler([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_noticeMutex);
            m_notices.push_back(text);
        });
        return server;
    }
    std::unique_ptr<CKelvaneGameServer> NewRun() { return NewRun(m_peer, m_port); }

    std::string KeptPath() const { return m_folder.File(CKeptRunFile::FILE_NAME); }
    bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
    std::vector<std::string> Notices()
    {
        std::lock_guard<std::mutex> guard(m_noticeMutex);
        return m_notices;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> guard(m_noticeMutex);
        m_log.clear();
    }
    bool Logged(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_noticeMutex);
        return std::find(m_log.begin(), m_log.end(), line) != m_log.end();
    }
    // The hand keys of the registrations the peer saw, in order.
    std::vector<uint32_t> Registrations(CDatabasePeer& peer)
    {
        std::vector<uint32_t> keys;
        for (const CRecordingEntity::SReceived& message : peer.OfType(MSG_GAME_SERVER_INFO))
            keys.push_back(RecordFrom<MsgGameServerInfo>(message.body.data(), message.length).handKey);
        return keys;
    }
    std::vector<uint32_t> Registrations() { return Registrations(m_peer); }

    CScaledSleeper m_sleeper{1, 10};
    CTempFolder m_folder;
    CDatabasePeer m_peer;
    int m_port = 0;
    std::mutex m_noticeMutex;
    std::vector<std::string> m_notices; // guarded by m_noticeMutex
    std::vector<std::string> m_log;     // guarded by m_noticeMutex
    CLogSink m_previousSink;
};

CKeptRunFile::SRecord KeptRecord(int64_t place, const void* record, size_t size)
{
    CKeptRunFile::SRecord kept;
    kept.place = place;
    kept.body.assign(static_cast<const char*>(record), static_cast<const char*>(record) + size);
    return kept;
}

} // namespace

// A close while the link is down keeps what the database server did not store, its close included, in the
// working folder and says so. The next start cannot store it while the database server is away (its start
// fails and the file stays); once it is back, the kept run links under its own key, its records and its close
// are stored, the file goes, and only then does the new run register.
TEST_F(ConnectorKeptTest, ACloseWithTheLinkDownKeepsTheRestAndTheNextStartDeliversItFirst)
{
    auto closing = NewRun();
    CGameToDatabaseServerConnector& link = closing->Connector();
    ASSERT_EQ(closing->ConnectToDatabase(), 1);
    ASSERT_TRUE(StartServer(*closing));
    const uint32_t keptKey = link.GetHandKey();
    MsgChipsChange change;
    change.accountId = 9;
    for (int i = 0; i < 3; ++i) {
        change.change = i;
        link.ReportChipsChange(change);
    }
    ASSERT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == 0; }));
    m_peer.GoAway();
    ASSERT_TRUE(WaitUntil([&] { return closing->IsDatabaseConnected() == 0; }));
    for (int i = 3; i < 5; ++i) {
        change.change = i;
        link.ReportChipsChange(change);
    }
    std::string text;
    EXPECT_EQ(link.CloseRun(&text), 3);
    EXPECT_EQ(text, CGameToDatabaseServerConnector::NotStoredText(3, KeptPath()));
    closing.reset();

    uint32_t key = 0;
    std::vector<CKeptRunFile::SRecord> kept;
    ASSERT_EQ(CKeptRunFile::Read(KeptPath(), key, kept), CKeptRunFile::READ_TAKEN);
    EXPECT_EQ(key, keptKey);
    ASSERT_EQ(kept.size(), 3u);
    const int types[] = {MSG_CHIPS_CHANGE, MSG_CHIPS_CHANGE, MSG_RUN_CLOSE};
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].place, static_cast<int64_t>(i) + 4);
        int32_t type = 0;
        std::memcpy(&type, kept[i].body.data(), 4);
        EXPECT_EQ(type, types[i]);
    }

    auto next = NewRun();
    EXPECT_EQ(next->ConnectToDatabase(), -2);
    EXPECT_TRUE(Exists(KeptPath()));
    EXPECT_EQ(Registrations(), std::vector<uint32_t>{keptKey});

    ASSERT_TRUE(m_peer.ComeBack(m_port));
    ASSERT_EQ(next->ConnectToDatabase(), 1);
    EXPECT_FALSE(Exists(KeptPath()));
    const uint32_t newKey = next->Connector().GetHandKey();
    EXPECT_EQ(Registrations(), (std::vector<uint32_t>{keptKey, keptKey, newKey}));
    // In order: the kept run's registration, its records, its close, then the new run's registration.
    std::vector<CRecordingEntity::SReceived> all = m_peer.Received();
    std::vector<int> after;
    size_t registrations = 0;
    for (const CRecordingEntity::SReceived& message : all) {
        if (message.type == MSG_GAME_SERVER_INFO)
            ++registrations;
        if (registrations >= 2 && message.type != MSG_LINK_PROOF && message.type != MSG_LINK_ALIVE)
            after.push_back(message.type);
    }
    EXPECT_EQ(after, (std::vector<int>{MSG_GAME_SERVER_INFO, MSG_CHIPS_CHANGE, MSG_CHIPS_CHANGE,
                                       MSG_RUN_CLOSE, MSG_GAME_SERVER_INFO}));
    std::vector<int64_t> places;
    for (const CDatabasePeer::SRunRecord& record : m_peer.RunRecords())
        if (record.handKey == keptKey)
            places.push_back(record.place);
    EXPECT_EQ(places, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m_peer.Repeats(), 0);
    EXPECT_EQ(m_peer.Gaps(), 0);
    EXPECT_TRUE(Notices().empty());
    // Only the delivery says it brings a kept run: not the closed run's own registration, nor the new one's.
    std::vector<int> keptFlags;
    for (const CRecordingEntity::SReceived& message : m_peer.OfType(MSG_GAME_SERVER_INFO))
        keptFlags.push_back(RecordFrom<MsgGameServerInfo>(message.body.data(), message.length).keptRun);
    EXPECT_EQ(keptFlags, (std::vector<int>{0, 1, 0}));
}

// Every way the delivery of a kept run can end, against a database server that answers its registration
// with the place up to which it has that run stored, and then says (by itself, or step by step while the
// clock moves) what it stores. Only the records after that place are sent; the operator learns how many were
// stored now, how many already, and how many were not stored because the run had ended before them. A run it
// does not know is set aside and told with its records' accounts; a damaged file is set aside. The start
// waits as long as the word that more is stored keeps coming, however long in all, and fails after a pause
// longer than the bound, naming the file and what is left in it. Every case but the failure goes on to the
// new run.
TEST_F(ConnectorKeptTest, EveryOutcomeOfTheDeliveryOfAKeptRun)
{
    using Link = CGameToDatabaseServerConnector;
    const uint32_t keptKey = 0x5151;
    const int bound = 2000;
    MsgChipsRequest purchase;
    purchase.accountId = 3;
    purchase.connectionHandle = 99;
    purchase.amount = 100;
    MsgChipsChange change;
    change.accountId = 7;
    change.change = 25;
    MsgHandChipsChange handChange;
    handChange.accountId = 12;
    handChange.change = -10;
    handChange.gameServer = keptKey;
    handChange.tableId = 1;
    handChange.handNumber = 4;
    MsgHandEnd handEnd;
    handEnd.gameServer = keptKey;
    handEnd.tableId = 1;
    handEnd.handNumber = 4;
    MsgHandResult result;
    result.accountId = 7;
    result.bankrollChange = -10;
    MsgRunClose close;
    close.handKey = keptKey;
    const std::vector<CKeptRunFile::SRecord> records = {
        KeptRecord(1, &purchase, sizeof(purchase)),     KeptRecord(2, &change, sizeof(change)),
        KeptRecord(3, &handChange, sizeof(handChange)), KeptRecord(4, &handEnd, sizeof(handEnd)),
        KeptRecord(5, &result, sizeof(result)),         KeptRecord(6, &close, sizeof(close))};
    const std::string unknownAside = KeptPath() + CKeptRunFile::UNKNOWN_RUN_SUFFIX;

    enum Words
    {
        AT_ONCE, // each record said stored as it is taken
        PACED,   // each said stored by hand, the clock moved 0.6 of the bound before each word
        STALLED  // the first one said stored by hand, then nothing while the clock passes the bound
    };
    struct Case
    {
        const char* what;
        bool damaged;
        int answer; // to the kept run's registration
        int64_t storedPlace;
        Words words;
        int result;
        std::vector<int64_t> sent; // the kept run's places delivered
        int storedNow;
        int storedAlready;
        int notStored;
        std::string asideAs; // empty: not set aside
        std::string notice;  // empty: none
    } cases[] = {
        {"taken, nothing stored yet",
         false,
         REGISTRATION_TAKEN,
         0,
         AT_ONCE,
         1,
         {1, 2, 3, 4, 5, 6},
         6,
         0,
         0,
         "",
         ""},
        {"taken, stored halfway", false, REGISTRATION_TAKEN, 3, AT_ONCE, 1, {4, 5, 6}, 3, 3, 0, "", ""},
        {"taken, stored to the last", false, REGISTRATION_TAKEN, 6, AT_ONCE, 1, {}, 0, 6, 0, "", ""},
        {"ended, stored to the last",
         false,
         REGISTRATION_RUN_ENDED,
         6,
         AT_ONCE,
         1,
         {},
         0,
         6,
         0,
         "",
         Link::KeptEndedText(6, 0)},
        {"ended, stored halfway",
         false,
         REGISTRATION_RUN_ENDED,
         2,
         AT_ONCE,
         1,
         {},
         0,
         2,
         4,
         "",
         Link::KeptEndedText(2, 4)},
        {"not known",
         false,
         REGISTRATION_RUN_UNKNOWN,
         0,
         AT_ONCE,
         1,
         {},
         0,
         0,
         6,
         unknownAside + ".2",
         Link::KeptUnknownText(6, {3, 7, 12}, KeptPath(), unknownAside + ".2")},
        {"no word for longer than the bound",
         false,
         REGISTRATION_TAKEN,
         2,
         STALLED,
         Link::CONNECT_KEPT_NOT_STORED,
         {3, 4, 5, 6},
         1,
         2,
         3,
         "",
         ""},
        {"words over more than the bound in all",
         false,
         REGISTRATION_TAKEN,
         0,
         PACED,
         1,
         {1, 2, 3, 4, 5, 6},
         6,
         0,
         0,
         "",
         ""},
        {"a damaged file",
         true,
         REGISTRATION_TAKEN,
         0,
         AT_ONCE,
         1,
         {},
         0,
         0,
         0,
         KeptPath() + CKeptRunFile::DAMAGED_SUFFIX,
         std::string(Link::KEPT_DAMAGED_TEXT) + KeptPath() + CKeptRunFile::DAMAGED_SUFFIX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name :
             {KeptPath(), KeptPath() + CKeptRunFile::DAMAGED_SUFFIX, unknownAside, unknownAside + ".2"})
            CFileHandle::Remove(name);
        if (c.damaged)
            ASSERT_TRUE(CFileHandle::SaveAtomically(KeptPath(), "KLVRUN01 cut short"));
        else
            ASSERT_TRUE(CKeptRunFile::Write(KeptPath(), keptKey, records));
        // The first name for a run not known is taken: the next free one is used.
        ASSERT_TRUE(CFileHandle::SaveAtomically(unknownAside, "the operator's"));
        CDatabasePeer peer;
        const int port = peer.StartOnLoopback();
        ASSERT_GT(port, 0);
        peer.AnswerRegistrationsOf(keptKey, c.answer);
        peer.SetStoredPlaceOf(keptKey, c.storedPlace);
        peer.Acknowledge(c.words == AT_ONCE);
        CManualClock clock;
        auto next = NewRun(peer, port);
        Link& link = next->Connector();
        link.SetSleeper(&clock);
        link.SetCloseWaitMs(bound);
        const size_t noticed = Notices().size();
        ClearLog();

        std::atomic<bool> done{false};
        int linked = 0;
        std::thread start([&] {
            linked = next->ConnectToDatabase();
            done = true;
        });
        auto keptLink = [&] {
            const std::vector<CDatabasePeer::SRunRecord> taken = peer.RunRecords();
            return taken.empty() ? 0u : taken.front().connection;
        };
        auto sayStored = [&](int64_t place, int64_t stored) {
            clock.Advance(bound * 6 / 10);
            EXPECT_TRUE(peer.SayStored(keptLink(), keptKey, place));
            if (place < records.back().place) {
                EXPECT_TRUE(WaitUntil([&] { return Logged("[link] " + Link::KeptProgressText(stored, 6)); }));
            }
        };
        if (c.words == PACED) {
            for (int64_t place : c.sent) {
                ASSERT_TRUE(WaitUntil([&] { return peer.TakenUpTo(keptKey) >= place; }));
                sayStored(place, place);
            }
        } else if (c.words == STALLED) {
            ASSERT_TRUE(WaitUntil([&] { return peer.TakenUpTo(keptKey) == records.back().place; }));
            sayStored(c.storedPlace + 1, c.storedPlace + 1);
            clock.Advance(bound + 1);
        }
        const bool ended = WaitUntil([&] { return done.load(); }, 15000);
        if (!ended)
            clock.Advance(100 * bound);
        start.join();
        ASSERT_TRUE(ended);

        EXPECT_EQ(linked, c.result);
        std::vector<int64_t> sent;
        for (const CDatabasePeer::SRunRecord& record : peer.RunRecords())
            if (record.handKey == keptKey) {
                sent.push_back(record.place);
                EXPECT_EQ(record.body, records[static_cast<size_t>(record.place - 1)].body);
            }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(peer.Gaps(), 0);
        const Link::SKeptOutcome outcome = link.GetKeptOutcome();
        if (!c.damaged) {
            EXPECT_EQ(outcome.answer, c.answer);
            EXPECT_EQ(outcome.records, 6);
        }
        EXPECT_EQ(outcome.storedNow, c.storedNow);
        EXPECT_EQ(outcome.storedAlready, c.storedAlready);
        EXPECT_EQ(outcome.notStored, c.notStored);
        EXPECT_EQ(outcome.asideAs, c.asideAs);
        if (!c.asideAs.empty()) {
            EXPECT_TRUE(Exists(c.asideAs));
        }
        std::string operatorFile;
        ASSERT_TRUE(CFileHandle::ReadWholeFile(unknownAside, operatorFile, 100));
        EXPECT_EQ(operatorFile, "the operator's");

        const std::vector<std::string> notices = Notices();
        ASSERT_EQ(notices.size(), noticed + (c.notice.empty() ? 0 : 1));
        if (!c.notice.empty()) {
            EXPECT_EQ(notices.back(), c.notice);
        }
        const bool failed = c.result == Link::CONNECT_KEPT_NOT_STORED;
        EXPECT_EQ(Exists(KeptPath()), failed);
        if (failed) {
            EXPECT_EQ(link.KeptFailureText(), Link::KeptNotStoredText(KeptPath(), c.notStored, bound));
            uint32_t key = 0;
            std::vector<CKeptRunFile::SRecord> left;
            ASSERT_EQ(CKeptRunFile::Read(KeptPath(), key, left), CKeptRunFile::READ_TAKEN);
            EXPECT_EQ(left.size(), records.size());
        } else if (c.answer == REGISTRATION_TAKEN && !c.damaged) {
            EXPECT_TRUE(Logged("[link] " + Link::KeptStoredText(c.storedNow, c.storedAlready)));
        }

        std::vector<uint32_t> expected;
        if (!c.damaged)
            expected.push_back(keptKey);
        if (c.result == 1)
            expected.push_back(link.GetHandKey());
        EXPECT_EQ(Registrations(peer), expected);
        for (const CRecordingEntity::SReceived& message : peer.OfType(MSG_GAME_SERVER_INFO)) {
            const MsgGameServerInfo info = RecordFrom<MsgGameServerInfo>(message.body.data(), message.length);
            EXPECT_EQ(info.keptRun, info.handKey == keptKey ? 1 : 0);
        }
        next.reset();
    }
}

// A close that can neither have its records stored nor keep them (the kept file's name is taken by a
// folder) says what is lost, by kind, and that it is lost.
TEST_F(ConnectorKeptTest, ACloseThatCannotKeepItsRecordsNamesWhatIsLostByKind)
{
    auto closing = NewRun();
    CGameToDatabaseServerConnector& link = closing->Connector();
    ASSERT_EQ(closing->ConnectToDatabase(), 1);
    ASSERT_TRUE(StartServer(*closing));
    ASSERT_TRUE(std::filesystem::create_directory(KeptPath()));
    m_peer.Acknowledge(false);
    MsgChipsRequest purchase;
    purchase.accountId = 3;
    purchase.connectionHandle = 99;
    purchase.amount = 100;
    link.RequestChips(purchase);
    link.RequestChips(purchase);
    MsgReturnChips back;
    back.accountId = 3;
    back.chips = 100;
    link.ReturnChips(back);
    MsgHandChipsChange handChange;
    handChange.accountId = 3;
    for (int i = 0; i < 3; ++i)
        link.ReportHandChipsChange(handChange);
    link.ReportHandEnd(MsgHandEnd());
    link.ReportHandResult(MsgHandResult());

    std::string text;
    bool lost = false;
    EXPECT_EQ(link.CloseRun(&text, &lost), 9);
    EXPECT_TRUE(lost);
    EXPECT_EQ(text, "The database server did not store 9 records of this game server's run in time, and " +
                        KeptPath() +
                        " could not be written: they are lost (2 purchases, 1 return, 3 hand changes, 1 hand "
                        "end, 1 hand result and the run's close)");
    const std::vector<int32_t> types = {MSG_CHIPS_REQUEST,     MSG_CHIPS_REQUEST,     MSG_RETURN_CHIPS,
                                        MSG_HAND_CHIPS_CHANGE, MSG_HAND_CHIPS_CHANGE, MSG_HAND_CHIPS_CHANGE,
                                        MSG_HAND_END,          MSG_HAND_RESULT,       MSG_RUN_CLOSE};
    EXPECT_EQ(text, CGameToDatabaseServerConnector::LostText(types, KeptPath()));
    EXPECT_EQ(CGameToDatabaseServerConnector::LostText({MSG_RUN_CLOSE}, ""),
              "The database server did not store 1 record of this game server's run in time, and no file is "
              "set to keep it: it is lost (the run's close)");
    EXPECT_TRUE(std::filesystem::is_directory(KeptPath()));
}

// A delivery whose records the database server is slow to store says it is alive on its link once for each
// alive interval of the sleeper's clock in which it sent nothing, whether the store moves meanwhile or not,
// as a running link does; the delivery then ends as stored.
TEST_F(ConnectorKeptTest, ADeliveryWhoseStoreIsSlowSaysItIsAlive)
{
    using Link = CGameToDatabaseServerConnector;
    const uint32_t keptKey = 0x6161;
    MsgChipsChange change;
    change.accountId = 7;
    change.change = 15;
    MsgRunClose close;
    close.handKey = keptKey;
    ASSERT_TRUE(
        CKeptRunFile::Write(KeptPath(), keptKey,
                            {KeptRecord(1, &change, sizeof(change)), KeptRecord(2, &change, sizeof(change)),
                             KeptRecord(3, &close, sizeof(close))}));
    m_peer.Acknowledge(false);
    CManualClock clock;
    auto next = NewRun();
    Link& link = next->Connector();
    link.SetSleeper(&clock);
    const int alive = Link::LINK_ALIVE_MS;
    // Longer than any quiet stretch below: only the alive words are looked at, not the bound.
    link.SetCloseWaitMs(3 * alive);

    gameserver_test::CBackgroundConnect start(*next);
    ASSERT_TRUE(WaitUntil([&] { return m_peer.TakenUpTo(keptKey) == 3; }));
    const uint32_t keptLink = m_peer.RunRecords().front().connection;
    auto aliveWords = [&] {
        size_t words = 0;
        for (const CRecordingEntity::SReceived& message : m_peer.OfType(MSG_LINK_ALIVE)) {
            EXPECT_EQ(message.connection, keptLink);
            EXPECT_EQ(message.length, static_cast<int>(sizeof(MsgLinkAlive)));
            ++words;
        }
        return words;
    };
    // Two quiet intervals, then a word that one record is stored, then two more.
    for (size_t word = 1; word <= 4; ++word) {
        if (word == 3) {
            ASSERT_TRUE(m_peer.SayStored(keptLink, keptKey, 1));
        }
        clock.Advance(alive);
        ASSERT_TRUE(WaitUntil([&] { return aliveWords() >= word; })) << "alive word " << word;
    }
    EXPECT_FALSE(start.IsDone());
    ASSERT_TRUE(m_peer.SayStored(keptLink, keptKey, 3));
    ASSERT_TRUE(WaitUntil([&] { return start.IsDone(); }));
    EXPECT_EQ(start.Result(), 1);
    EXPECT_EQ(link.GetKeptOutcome().storedNow, 3);
    EXPECT_FALSE(Exists(KeptPath()));
    EXPECT_EQ(aliveWords(), 4u) << "one for each quiet interval";
}

// A running link whose relink meets a gap: the database server's answer names a stored place below the one
// it had said it stored (its account database restored from an earlier copy), or it refuses the run for a
// gap it met itself. Nothing of the run is sent; in the first case the game server says what it holds
// (MsgRunGap); the operator is told once, and the link is not tried again however long the link thread runs.
// The close keeps what the run holds without waiting, and the next start sets that file aside and starts its
// new run.
TEST_F(ConnectorKeptTest, ARunThatMeetsAGapIsNotLinkedAgainAndTheNextStartSetsItsRecordsAside)
{
    using Link = CGameToDatabaseServerConnector;
    struct Case
    {
        const char* what;
        bool refused;        // for a gap the database server met itself
        int64_t answerPlace; // the stored place the relink's answer names
    } cases[] = {
        {"an answer below the place said stored", false, 1},
        {"refused for a gap the database server met", true, 3},
    };
    const std::string aside = KeptPath() + CKeptRunFile::DATABASE_BEHIND_SUFFIX;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFileHandle::Remove(KeptPath());
        CFileHandle::Remove(aside);
        CDatabasePeer peer;
        const int port = peer.StartOnLoopback();
        ASSERT_GT(port, 0);
        auto run = NewRun(peer, port);
        Link& link = run->Connector();
        // A close that waited for the run's records would outlast the wait for it below.
        link.SetCloseWaitMs(120000);
        ASSERT_EQ(run->ConnectToDatabase(), 1);
        ASSERT_TRUE(StartServer(*run));
        const uint32_t key = link.GetHandKey();
        const size_t noticed = Notices().size();
        MsgChipsChange change;
        for (int account : {5, 9, 5}) {
            change.accountId = account;
            link.ReportChipsChange(change);
        }
        ASSERT_TRUE(WaitUntil([&] { return link.GetStoredPlace() == 3; }));
        peer.Acknowledge(false);
        for (int account : {12, 9}) {
            change.accountId = account;
            link.ReportChipsChange(change);
        }
        ASSERT_TRUE(WaitUntil([&] { return peer.TakenUpTo(key) == 5; }));

        // The database server comes back knowing less of the run, or refusing it.
        peer.GoAway();
        ASSERT_TRUE(WaitUntil([&] { return run->IsDatabaseConnected() == 0; }));
        peer.SetStoredPlaceOf(key, c.answerPlace);
        if (c.refused)
            peer.AnswerRegistrationsOf(key, REGISTRATION_RUN_GAP);
        ASSERT_TRUE(peer.ComeBack(port));
        ASSERT_TRUE(WaitUntil([&] { return Notices().size() > noticed; }));
        EXPECT_EQ(Notices().back(), Link::RunGapText(2, {9, 12}, c.answerPlace, 3));
        EXPECT_TRUE(link.IsRunGap());
        EXPECT_EQ(run->IsDatabaseConnected(), 0);
        const std::vector<CRecordingEntity::SReceived> gaps = peer.OfType(MSG_RUN_GAP);
        if (c.refused) {
            EXPECT_TRUE(gaps.empty());
        } else {
            ASSERT_EQ(gaps.size(), 1u);
            ASSERT_EQ(gaps[0].length, static_cast<int>(sizeof(MsgRunGap)));
            const MsgRunGap gap = RecordFrom<MsgRunGap>(gaps[0].body.data(), gaps[0].length);
            EXPECT_EQ(gap.handKey, key);
            EXPECT_EQ(gap.storedPlace, 1);
            EXPECT_EQ(gap.heldFrom, 4);
            EXPECT_EQ(gap.records, 2);
            EXPECT_EQ(gap.accountCount, 2);
            EXPECT_EQ(gap.accounts[0], 9);
            EXPECT_EQ(gap.accounts[1], 12);
            EXPECT_EQ(gap.accounts[2], 0);
        }
        // However many passes the link thread makes, it tries no more, and the operator is told once.
        const int tries = link.GetLinkTries();
        const uint64_t passes = link.GetLinkPasses();
        ASSERT_TRUE(WaitUntil([&] { return link.GetLinkPasses() >= passes + 40; }));
        EXPECT_EQ(link.GetLinkTries(), tries);
        EXPECT_EQ(run->ConnectToDatabase(), Link::CONNECT_RUN_GAP);
        EXPECT_EQ(link.GetLinkTries(), tries);
        EXPECT_EQ(Registrations(peer), (std::vector<uint32_t>{key, key}));
        EXPECT_EQ(Notices().size(), noticed + 1);
        std::vector<int64_t> places;
        for (const CDatabasePeer::SRunRecord& record : peer.RunRecords())
            places.push_back(record.place);
        EXPECT_EQ(places, (std::vector<int64_t>{1, 2, 3, 4, 5})) << "nothing sent into the gap";

        // The close keeps what the run holds at once.
        std::atomic<bool> closed{false};
        int kept = 0;
        std::string text;
        std::thread closing([&] {
            kept = link.CloseRun(&text);
            closed = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return closed.load(); }))
            << "the close waited for a store that cannot come";
        closing.join();
        EXPECT_EQ(kept, 3);
        EXPECT_EQ(text, Link::GapKeptText(3, KeptPath()));
        uint32_t keptKey = 0;
        std::vector<CKeptRunFile::SRecord> records;
        ASSERT_EQ(CKeptRunFile::Read(KeptPath(), keptKey, records), CKeptRunFile::READ_TAKEN);
        EXPECT_EQ(keptKey, key);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records.front().place, 4);
        EXPECT_EQ(CKeptRunFile::TypeOf(records.back()), MSG_RUN_CLOSE);
        run.reset();

        // The next start: the database server refuses the kept run for its gap; the file is set aside and the
        // new run registers.
        auto next = NewRun(peer, port);
        ASSERT_EQ(next->ConnectToDatabase(), 1);
        const Link::SKeptOutcome outcome = next->Connector().GetKeptOutcome();
        EXPECT_EQ(outcome.answer, REGISTRATION_RUN_GAP);
        EXPECT_EQ(outcome.records, 3);
        EXPECT_EQ(outcome.storedNow, 0);
        EXPECT_EQ(outcome.storedAlready, 0);
        EXPECT_EQ(outcome.notStored, 3);
        EXPECT_EQ(outcome.asideAs, aside);
        EXPECT_FALSE(Exists(KeptPath()));
        EXPECT_TRUE(Exists(aside));
        EXPECT_EQ(Notices().size(), noticed + 2);
        EXPECT_EQ(Notices().back(), Link::KeptBehindText(3, {9, 12}, KeptPath(), aside, c.answerPlace));
        EXPECT_EQ(Registrations(peer),
                  (std::vector<uint32_t>{key, key, key, next->Connector().GetHandKey()}));
        EXPECT_EQ(peer.RunRecords().size(), 5u);
        next.reset();
    }
}

// The operator's texts of a gap, in full.
TEST(ConnectorGapTextTest, TheTextsNameThePlacesTheRecordsAndTheirAccounts)
{
    using Link = CGameToDatabaseServerConnector;
    EXPECT_EQ(
        Link::RunGapText(2, {9, 12}, 0, 29),
        "The account database is behind this game server's run (was it restored from an earlier copy?): "
        "the database server has the run stored up to place 0, but had said that every record up to "
        "place 29 was stored, and those between have left the game server. The run's link is not made "
        "again, so table log-ons and chip purchases are refused; the run's 2 records not stored, of "
        "accounts 9 and 12, stay with it and are kept when the game server closes. A restart of the game "
        "server starts a new run");
    EXPECT_EQ(
        Link::RunGapText(0, {}, 5, 5),
        "The database server met a gap in this game server's run: a record of it came there beyond the "
        "next place, after place 5 (was the account database restored from an earlier copy?). The run's "
        "link is not made again, so table log-ons and chip purchases are refused; no record of the run "
        "waits to be stored. A restart of the game server starts a new run");
    EXPECT_EQ(
        Link::KeptBehindText(1, {7}, "/w/gameLinkReports.dat", "/w/gameLinkReports.dat.database-behind", 0),
        "The account database is behind the game server's earlier run (was it restored from an earlier "
        "copy?): the records kept from that run do not follow on from what the database server has "
        "stored of it (up to place 0). The 1 record kept from it, of account 7, was not delivered and is "
        "set aside as /w/gameLinkReports.dat.database-behind; the game server starts a new run");
    EXPECT_NE(
        Link::KeptBehindText(2, {3, 4}, "/w/gameLinkReports.dat", "", 0)
            .find(
                "of accounts 3 and 4, were not delivered, and /w/gameLinkReports.dat could not be set aside"),
        std::string::npos);
    EXPECT_EQ(
        Link::GapKeptText(1, "/w/gameLinkReports.dat"),
        "The database server did not store 1 record of this game server's run, because the account "
        "database is behind that run: it is kept in /w/gameLinkReports.dat, and the next start delivers "
        "it only if the database server has every earlier record of the run again, and otherwise sets it "
        "aside");
}
