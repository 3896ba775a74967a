#include "services/DatabaseServer.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/MessageRelayFile.h"
#include "platform/base/LinkKey.h"
#include "services/LoginServer.h"
#include "services/UserSystem.h"
#include "tests/support/RemoteGame.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

namespace {

MsgIdentityCheck IdentityCheck(const MsgLogonReply& logon, int handle)
{
    MsgIdentityCheck check;
    check.sessionNumber = logon.sessionNumber;
    check.connectionHandle = handle;
    std::memcpy(check.sessionText1, logon.sessionText1, sizeof(check.sessionText1));
    std::memcpy(check.sessionText2, logon.sessionText2, sizeof(check.sessionText2));
    return check;
}

MsgChipsReply BuyChips(CRemoteGame& game, int account, int handle, int amount)
{
    MsgChipsRequest request;
    request.accountId = account;
    request.connectionHandle = handle;
    request.amount = amount;
    MsgChipsReply reply;
    reply.amount = -12345;
    const int64_t place = game.Post(request);
    if (game.WaitAnswer(place) < 0 || !game.ReplyOf(place, reply))
        ADD_FAILURE() << "no chips reply for " << amount;
    return reply;
}

void ReturnChips(CRemoteGame& game, int account, int chips)
{
    MsgReturnChips back;
    back.accountId = account;
    back.chips = chips;
    game.Post(back);
}

int Bank(CProtocolClient& game, int account)
{
    MsgBankrollRequest request;
    request.accountId = account;
    request.connectionHandle = 5;
    MsgBankrollReply reply;
    if (!game.SendRecord(request) || !game.ReadRecord(reply)) {
        ADD_FAILURE() << "no bankroll reply";
        return -1;
    }
    EXPECT_EQ(reply.accountId, account);
    EXPECT_EQ(reply.connectionHandle, 5);
    return reply.bank;
}

} // namespace

class DatabaseServerTest : public ::testing::Test
{
protected:
    void LogOnPlayer(const std::string& name, int chips)
    {
        m_account = m_services.AddUser(name, "pw", chips);
        ASSERT_GT(m_account, 0);
        m_logon = m_services.ConnectAndLogOn(m_player, name, "pw");
        ASSERT_EQ(m_logon.result, LOGON_ACCEPTED);
    }

    CServiceHarness m_services;
    CProtocolClient m_player;
    CProtocolClient m_game;
    MsgLogonReply m_logon;
    int m_account = 0;
};

TEST_F(DatabaseServerTest, TableLogonWithTheRightSessionTextsIsIdentified)
{
    LogOnPlayer("nina", 2500);
    ASSERT_TRUE(m_services.ConnectGameServer(m_game, "Alpha"));

    ASSERT_TRUE(m_game.SendRecord(IdentityCheck(m_logon, 77)));
    MsgIdentityReply reply;
    ASSERT_TRUE(m_game.ReadRecord(reply));
    EXPECT_EQ(reply.accountId, m_account);
    EXPECT_EQ(reply.bank, 2500);
    EXPECT_EQ(reply.connectionHandle, 77);
    EXPECT_EQ(reply.sessionNumber, m_logon.sessionNumber);
    EXPECT_EQ(WireText(reply.userName), "nina");
    EXPECT_EQ(WireText(reply.sessionText1), WireText(m_logon.sessionText1));
    EXPECT_EQ(WireText(reply.sessionText2), WireText(m_logon.sessionText2));
}

TEST_F(DatabaseServerTest, ForgedOrUnknownTableLogonsAreRefused)
{
    LogOnPlayer("oscar", 100);
    ASSERT_TRUE(m_services.ConnectGameServer(m_game, "Alpha"));

    struct Case
    {
        const char* what;
        std::function<void(MsgIdentityCheck&)> change;
    };
    const Case refused[] = {
        {"first text wrong", [](MsgIdentityCheck& c) { c.sessionText1[0] ^= 1; }},
        {"second text wrong", [](MsgIdentityCheck& c) { c.sessionText2[18] ^= 1; }},
        {"texts empty", [](MsgIdentityCheck& c) { std::memset(c.sessionText1, 0, 40); }},
        {"texts swapped", [](MsgIdentityCheck& c) { std::swap(c.sessionText1, c.sessionText2); }},
    };
    for (const Case& test : refused) {
        MsgIdentityCheck check = IdentityCheck(m_logon, 9);
        test.change(check);
        ASSERT_TRUE(m_game.SendRecord(check));
        MsgIdentityReply reply;
        ASSERT_TRUE(m_game.ReadRecord(reply)) << test.what;
        MsgIdentityReply typeOnly;
        EXPECT_EQ(std::memcmp(&reply, &typeOnly, sizeof(reply)), 0) << test.what;
    }

    // A session number no connection carries gets no answer at all.
    MsgIdentityCheck unknown = IdentityCheck(m_logon, 9);
    unknown.sessionNumber = 999;
    ASSERT_TRUE(m_game.SendRecord(unknown));
    EXPECT_TRUE(m_game.ExpectSilence(200));
}

// A stranger on the database server's port: without the key, with a wrong key, or with an answer replayed
// from another link, it is never listed, gets nothing answered, moves no chips, and is closed. A
// registration under the real game server's address leaves the real entry listed, also after it went.
TEST_F(DatabaseServerTest, StrangersWithoutTheLinkKeyGetNothingAndAreClosed)
{
    LogOnPlayer("paula", 1000);
    m_services.Database().SetProofWaitMs(300);
    // The real game server: its proof is kept for the replay.
    ASSERT_TRUE(m_game.Connect(m_services.DatabasePort()));
    MsgLinkChallenge realChallenge;
    ASSERT_TRUE(m_game.ReadRecord(realChallenge));
    CLinkKey key;
    ASSERT_TRUE(key.LoadOrCreate(m_services.File(CDatabaseServer::LINK_KEY_FILE)));
    MsgLinkProof realProof;
    ASSERT_TRUE(key.Prove(realChallenge.challenge, realProof.proof));
    ASSERT_TRUE(m_game.SendRecord(realProof));
    MsgGameServerInfo real;
    WriteWireText(real.serverName, "Real");
    WriteWireText(real.ipAddress, "127.0.0.1");
    real.gameKind = 1;
    real.mainPort = 1111;
    real.handKey = 0x777;
    ASSERT_TRUE(m_game.SendRecord(real));
    ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 1; }));

    struct Case
    {
        const char* what;
        std::function<bool(CProtocolClient&, const MsgLinkChallenge&)> prove;
    };
    const Case cases[] = {
        {"no proof at all", [](CProtocolClient&, const MsgLinkChallenge&) { return true; }},
        {"a wrong key",
         [&](CProtocolClient& c, const MsgLinkChallenge& challenge) {
             CTempFolder elsewhere;
             CLinkKey wrong;
             MsgLinkProof proof;
             return wrong.LoadOrCreate(elsewhere.File("other.key")) &&
                    wrong.Prove(challenge.challenge, proof.proof) && c.SendRecord(proof);
         }},
        {"a replayed answer",
         [&](CProtocolClient& c, const MsgLinkChallenge&) { return c.SendRecord(realProof); }},
        {"silence", nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        CProtocolClient stranger;
        ASSERT_TRUE(stranger.Connect(m_services.DatabasePort()));
        MsgLinkChallenge challenge;
        ASSERT_TRUE(stranger.ReadRecord(challenge));
        if (test.prove) {
            ASSERT_TRUE(test.prove(stranger, challenge));
            MsgGameServerInfo impostor = real;
            WriteWireText(impostor.serverName, "Impostor");
            stranger.SendRecord(impostor);
            MsgChipsRequest buy;
            buy.accountId = m_account;
            buy.amount = 500;
            stranger.SendRecord(buy);
            stranger.SendRecord(IdentityCheck(m_logon, 1));
            MsgBankrollRequest bank;
            bank.accountId = m_account;
            stranger.SendRecord(bank);
            MsgReturnChips give;
            give.accountId = m_account;
            give.chips = 1000000;
            stranger.SendRecord(give);
            MsgChipsChange change;
            change.accountId = m_account;
            change.change = 1000000;
            stranger.SendRecord(change);
        }
        // Nothing is answered, and the link is closed (at once, or when its time to prove ran out).
        std::vector<char> body;
        EXPECT_FALSE(stranger.ReadFrame(body, 2000));
        EXPECT_TRUE(stranger.WaitClosed());
        ASSERT_EQ(m_services.DirectoryCount(), 1);
        EXPECT_STREQ(m_services.Login().GetDirectory().GetAt(0).m_name, "Real");
    }
    EXPECT_EQ(Bank(m_game, m_account), 1000);
    EXPECT_EQ(m_services.QueryInt("select totalChips as value from [user] where accountID=?", m_account),
              1000);

    // A second proven link registering under the real address is refused while the real one holds it,
    // and is listed only once the real one has gone.
    CProtocolClient second;
    ASSERT_TRUE(second.Connect(m_services.DatabasePort()));
    ASSERT_TRUE(m_services.ProveLink(second));
    MsgGameServerInfo restarted = real;
    WriteWireText(restarted.serverName, "Restarted");
    restarted.handKey = 0x778;
    ASSERT_TRUE(second.SendRecord(restarted));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(m_services.DirectoryCount(), 1);
    EXPECT_STREQ(m_services.Login().GetDirectory().GetAt(0).m_name, "Real");
    m_game.Close();
    ASSERT_TRUE(WaitUntil([&] {
        CGameServerInfoArray directory = m_services.Login().GetDirectory();
        return directory.m_count == 1 && std::string(directory.GetAt(0).m_name) == "Restarted";
    }));
}

TEST_F(DatabaseServerTest, BuyingAndReturningChipsMovesTheBankInMemory)
{
    LogOnPlayer("quinn", 1000);
    CRemoteGame game(m_services, 0xA1);
    ASSERT_TRUE(game.IsLinked());

    struct Case
    {
        int amount;
        int granted;
        int bankAfter;
    };
    const Case cases[] = {
        {0, 0, 1000}, {-50, 0, 1000}, {400, 400, 600}, {601, 0, 600}, {600, 600, 0}, {1, 0, 0},
    };
    for (const Case& test : cases) {
        MsgChipsReply reply = BuyChips(game, m_account, 31, test.amount);
        EXPECT_EQ(reply.accountId, m_account) << test.amount;
        EXPECT_EQ(reply.connectionHandle, 31) << test.amount;
        EXPECT_EQ(reply.amount, test.granted) << test.amount;
        EXPECT_EQ(game.Bank(m_account), test.bankAfter) << test.amount;
    }

    ReturnChips(game, m_account, 250);
    ReturnChips(game, m_account, -100);
    EXPECT_EQ(game.Bank(m_account), 250);
    ASSERT_TRUE(game.Sync());
    // The stored bank moves only by reported chips changes; the chips bought are at the run's table.
    EXPECT_EQ(m_services.QueryInt("select totalChips as value from [user] where accountID=?", m_account),
              1000);
    EXPECT_EQ(m_services.QueryInt("select chips as value from TableChips where accountID=?", m_account), 750);

    // Purchases for accounts nobody is logged on with are refused; their banks are not answered.
    for (int account : {0, -1, m_account + 100}) {
        EXPECT_EQ(BuyChips(game, account, 4, 1).amount, 0) << account;
        ASSERT_TRUE(game.Sync());
        MsgBankrollRequest bank;
        bank.accountId = account;
        ASSERT_TRUE(game.Link().SendRecord(bank));
    }
    EXPECT_TRUE(game.Link().ExpectSilence(200));
    // Bare records that move chips, without their place in the run, are dropped.
    MsgChipsRequest bare;
    bare.accountId = m_account;
    bare.amount = 100;
    ASSERT_TRUE(game.Link().SendRecord(bare));
    MsgReturnChips bareReturn;
    bareReturn.accountId = m_account;
    bareReturn.chips = 100;
    ASSERT_TRUE(game.Link().SendRecord(bareReturn));
    EXPECT_TRUE(game.Link().ExpectSilence(200));
    EXPECT_EQ(game.Bank(m_account), 250);
}

TEST_F(DatabaseServerTest, ChipsChangesAndHandResultsLandInTheDatabase)
{
    LogOnPlayer("rita", 1000);
    CRemoteGame game(m_services, 0xA2);
    ASSERT_TRUE(game.IsLinked());
    for (int change : {50, -20, -30, 7}) {
        MsgChipsChange message;
        message.accountId = m_account;
        message.change = change;
        game.Post(message);
    }
    MsgHandResult won;
    won.accountId = m_account;
    won.result = RESULT_WON_SHOWDOWN;
    won.winhandCard = 4;
    won.foldRound = 4;
    won.bankrollChange = 50;
    game.Post(won);
    MsgHandResult folded;
    folded.accountId = m_account;
    folded.result = RESULT_FOLDED;
    folded.foldRound = 1;
    folded.bankrollChange = -20;
    game.Post(folded);
    // Account ids below 1 are not stored; their places are.
    MsgChipsChange nobody;
    nobody.accountId = 0;
    nobody.change = 5;
    game.Post(nobody);
    // A bare change, without its place, is dropped.
    MsgChipsChange bare;
    bare.accountId = m_account;
    bare.change = 1000;
    ASSERT_TRUE(game.Link().SendRecord(bare));
    ASSERT_TRUE(game.Sync());

    EXPECT_EQ(m_services.QueryInt("select totalChips as value from [user] where accountID=?", m_account),
              1007);
    EXPECT_EQ(
        m_services.QueryInt("select count(*) as value from PlayerHandResult where AccountID=?", m_account),
        2);
    EXPECT_EQ(m_services.QueryInt("select count(*) as value from ChipsChange where accountID=?", m_account),
              4);
    EXPECT_EQ(
        m_services.QueryInt("select sum(chipsChange) as value from ChipsChange where accountID=?", m_account),
        7);
    EXPECT_EQ(m_services.QueryInt("select count(*) as value from ChipsChange where accountID<?", 1), 0);
    EXPECT_EQ(m_services.QueryInt("select WinhandCard as value from PlayerHandResult where Result=3 and "
                                  "AccountID=?",
                                  m_account),
              4);
    EXPECT_EQ(m_services.QueryInt("select BankrollChange as value from PlayerHandResult where Result=0 and "
                                  "AccountID=?",
                                  m_account),
              -20);
    EXPECT_EQ(m_services.QueryInt("select lastSequence as value from GameServerRun where gameServer=?", 0xA2),
              7);
}

TEST_F(DatabaseServerTest, PhotoRequestsReachEveryRegisteredGameServer)
{
    LogOnPlayer("sam", 100);
    ASSERT_TRUE(m_services.ConnectGameServer(m_game, "Alpha"));
    CProtocolClient other;
    ASSERT_TRUE(m_services.ConnectGameServer(other, "Beta", 2111));

    // No photo yet, nothing cached: both get an empty answer.
    MsgPhotoRequest request;
    request.accountId = m_account;
    request.tableId = 3;
    ASSERT_TRUE(m_game.SendRecord(request));
    for (CProtocolClient* game : {&m_game, &other}) {
        std::vector<char> body;
        ASSERT_TRUE(game->ReadFrameOfType(MSG_PHOTO, body));
        MsgPhoto photo = RecordFrom<MsgPhoto>(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(photo.header.size, 0);
        EXPECT_EQ(photo.header.photoTime, 0);
        EXPECT_EQ(photo.header.accountId, m_account);
        EXPECT_EQ(photo.header.tableId, 3);
        EXPECT_EQ(photo.header.hasPhoto, 0);
    }

    std::vector<uint8_t> jpeg = CServiceHarness::MakeJpeg(24, 24);
    MsgPhoto upload;
    upload.header.size = static_cast<int>(jpeg.size());
    upload.photoBytes = upload.header.size;
    std::vector<char> body(sizeof(upload) + jpeg.size());
    std::memcpy(body.data(), &upload, sizeof(upload));
    std::memcpy(body.data() + sizeof(upload), jpeg.data(), jpeg.size());
    ASSERT_TRUE(m_player.SendFrame(body.data(), body.size()));

    int64_t time = 0;
    std::vector<char> answer;
    ASSERT_TRUE(WaitUntil([&] {
        if (!m_game.SendRecord(request) || !m_game.ReadFrameOfType(MSG_PHOTO, answer))
            return false;
        std::vector<char> copy;
        other.ReadFrameOfType(MSG_PHOTO, copy);
        MsgPhoto photo = RecordFrom<MsgPhoto>(answer.data(), static_cast<int>(answer.size()));
        time = photo.header.photoTime;
        return photo.header.size > 0;
    }));
    MsgPhoto photo = RecordFrom<MsgPhoto>(answer.data(), static_cast<int>(answer.size()));
    EXPECT_EQ(photo.header.hasPhoto, 1);
    EXPECT_EQ(photo.photoBytes, photo.header.size);
    EXPECT_EQ(answer.size(), static_cast<size_t>(PHOTO_PREFIX_SIZE + photo.header.size));
    EXPECT_GT(time, 0);

    // The cached time is current: no bytes, to every game server.
    request.photoTime = time;
    ASSERT_TRUE(other.SendRecord(request));
    for (CProtocolClient* game : {&m_game, &other}) {
        std::vector<char> empty;
        ASSERT_TRUE(game->ReadFrameOfType(MSG_PHOTO, empty));
        MsgPhoto reply = RecordFrom<MsgPhoto>(empty.data(), static_cast<int>(empty.size()));
        EXPECT_EQ(reply.header.size, 0);
        EXPECT_EQ(reply.header.photoTime, 0);
        EXPECT_EQ(reply.header.hasPhoto, 0);
    }
}

TEST_F(DatabaseServerTest, LostGameServerIsClosedAndLeavesTheDirectory)
{
    ASSERT_TRUE(m_services.ConnectGameServer(m_game, "Alpha"));
    CProtocolClient other;
    ASSERT_TRUE(m_services.ConnectGameServer(other, "Beta", 2111));
    CProtocolClient third;
    ASSERT_TRUE(m_services.ConnectGameServer(third, "Gamma", 3111));
    EXPECT_EQ(m_services.DirectoryCount(), 3);
    m_game.Close();
    ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 2; }));

    // A game server that breaks the protocol is dropped: the server closes its side.
    uint32_t tooLong = 20000;
    ASSERT_TRUE(third.SendRaw(&tooLong, sizeof(tooLong)));
    EXPECT_TRUE(third.WaitClosed());
    ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 1; }));
    EXPECT_STREQ(m_services.Login().GetDirectory().GetAt(0).m_name, "Beta");
    ASSERT_TRUE(WaitUntil([&] {
        m_services.Database().LockConnections();
        int count = m_services.Database().GetConnectionCount();
        m_services.Database().UnlockConnections();
        return count == 1 && m_services.Database().GetPendingDeleteCount() == 0;
    }));
}

TEST(DatabaseServerStartTest, AChipsRecordOfAnEarlierRunIsStoredOnce)
{
    CTestDatabase database;
    const std::string folder = database.Folder().Path().string();
    int account = 0;
    {
        CADODatabase connection;
        ASSERT_TRUE(connection.Open(database.Path()));
        CUserSystem users(&connection);
        ASSERT_EQ(users.AddUser("uma", "pw", 100), 1);
        int sex = 0;
        std::string path;
        account = users.CheckLogon("uma", "pw", sex, path);
    }
    {
        CMessageRelayFile stale;
        stale.CreateLock(CDataOperation::CHIPS_QUEUE_LOCK);
        ASSERT_TRUE(stale.Open(folder + "/" + CDataOperation::CHIPS_QUEUE_FILE));
        RelayChipsChange change;
        change.accountId = account;
        change.amount = 1000;
        stale.Lock();
        ASSERT_EQ(stale.Append(&change, sizeof(change)), static_cast<int>(sizeof(change)));
        stale.Unlock();
    }
    CLoginServer server(database.Path(), folder);
    server.DatabaseServer().Init("", 0, 1);
    ASSERT_EQ(server.DatabaseServer().OpenChipsRelay(), 1);
    CDataOperation chips(database.Path(), folder);
    chips.StartChipsRelayThread();
    CADODatabase reader;
    ASSERT_TRUE(reader.Open(database.Path()));
    CAccountSystem accounts(&reader);
    EXPECT_TRUE(WaitUntil([&] { return accounts.GetChipsByAccount(account) == 1100; }));
    chips.Stop();
    // A second start over the same folder finds nothing left to store.
    CDataOperation again(database.Path(), folder);
    again.StartChipsRelayThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    again.Stop();
    EXPECT_EQ(accounts.GetChipsByAccount(account), 1100);
}

TEST(DatabaseServerListenTest, BeyondLoopbackOnlyListedAddressesMayConnect)
{
    const std::vector<std::string> listed =
        CDatabaseServer::ParseAddressList(" 10.0.0.5,10.0.0.6  192.168.1.9,");
    ASSERT_EQ(listed, (std::vector<std::string>{"10.0.0.5", "10.0.0.6", "192.168.1.9"}));
    struct Case
    {
        const char* peer;
        bool beyondLoopback;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true, true},     {"127.0.0.2", true, true}, {"10.0.0.5", true, true},
        {"192.168.1.9", true, true},   {"10.0.0.7", true, false}, {"10.0.0.50", true, false},
        {"192.168.1.90", true, false}, {"10.0.0.7", false, true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CDatabaseServer::IsAllowedPeer(test.peer, test.beyondLoopback, listed), test.allowed)
            << test.peer << (test.beyondLoopback ? " beyond loopback" : " on loopback");
    EXPECT_FALSE(CDatabaseServer::IsAllowedPeer("10.0.0.5", true, {}));
}

TEST(DatabaseServerListenTest, ListensOnLoopbackUnlessToldOtherwise)
{
    CServiceHarness services;
    // The database server of the harness was set up with an empty address and the any flag.
    CProtocolClient client;
    EXPECT_TRUE(client.Connect(services.DatabasePort(), "127.0.0.1"));
    // 127.0.0.2 reaches this host too, but is not the address bound.
    CProtocolClient elsewhere;
    EXPECT_FALSE(elsewhere.Connect(services.DatabasePort(), "127.0.0.2", 500));
}

class DatabaseServerQueuedLogonTest : public ::testing::Test
{
protected:
    DatabaseServerQueuedLogonTest() : m_services(CServiceHarness::SOptions{.logonWorker = false}) {}

    CServiceHarness m_services;
};

TEST_F(DatabaseServerQueuedLogonTest, IdentityCheckWaitsForAQueuedLogonButNotForEver)
{
    m_services.AddUser("tom", "pw", 100);
    m_services.Database().SetIdentityWaitMs(300);
    CProtocolClient player;
    ASSERT_TRUE(player.Connect(m_services.LoginPort()));
    MsgLogon logon;
    WriteWireText(logon.userName, "tom");
    WriteWireText(logon.password, "pw");
    logon.version = 160;
    ASSERT_TRUE(player.SendRecord(logon));
    ASSERT_TRUE(WaitUntil([&] {
        m_services.Login().LockConnections();
        bool queued = m_services.Login().GetConnectionCount() == 1 &&
                      m_services.Login().GetConnection(0)->m_logonState.load() == 0;
        m_services.Login().UnlockConnections();
        return queued;
    }));

    CProtocolClient game;
    ASSERT_TRUE(m_services.ConnectGameServer(game, "Alpha"));
    MsgIdentityCheck check;
    check.sessionNumber = 1;
    check.connectionHandle = 4;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(game.SendRecord(check));
    MsgIdentityReply reply;
    ASSERT_TRUE(game.ReadRecord(reply));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(reply.accountId, 0);
    EXPECT_EQ(reply.connectionHandle, 0);

    // A check that waits while the worker then settles the log-on is answered once it is settled.
    m_services.Database().SetIdentityWaitMs(120000);
    ASSERT_TRUE(game.SendRecord(check));
    ASSERT_TRUE(WaitUntil([&] { return m_services.Database().GetParkedCount() == 1; }));
    EXPECT_EQ(m_services.RunQueuedLogonWork(), 1);
    MsgLogonReply accepted;
    ASSERT_TRUE(player.ReadRecord(accepted));
    ASSERT_EQ(accepted.result, LOGON_ACCEPTED);
    ASSERT_TRUE(game.ReadRecord(reply));
    // The check carried no session texts, so it is refused even though the log-on went through.
    EXPECT_EQ(reply.accountId, 0);
    ASSERT_TRUE(game.SendRecord(IdentityCheck(accepted, 4)));
    ASSERT_TRUE(game.ReadRecord(reply));
    EXPECT_GT(reply.accountId, 0);
}

TEST_F(DatabaseServerQueuedLogonTest, AnIdentityCheckWaitingForALogonHoldsUpNoOtherRequest)
{
    int ann = m_services.AddUser("ann", "pw", 700);
    m_services.AddUser("tom", "pw", 100);
    auto sendLogon = [](CProtocolClient& client, const char* name) {
        MsgLogon logon;
        WriteWireText(logon.userName, name);
        WriteWireText(logon.password, "pw");
        logon.version = 160;
        return client.SendRecord(logon);
    };
    CProtocolClient annClient;
    ASSERT_TRUE(annClient.Connect(m_services.LoginPort()));
    ASSERT_TRUE(sendLogon(annClient, "ann"));
    ASSERT_TRUE(WaitUntil([&] { return m_services.RunQueuedLogonWork() == 1; }));
    MsgLogonReply annReply;
    ASSERT_TRUE(annClient.ReadRecord(annReply));
    ASSERT_EQ(annReply.result, LOGON_ACCEPTED);

    CProtocolClient tomClient;
    ASSERT_TRUE(tomClient.Connect(m_services.LoginPort()));
    ASSERT_TRUE(sendLogon(tomClient, "tom"));
    ASSERT_TRUE(WaitUntil([&] {
        m_services.Login().LockConnections();
        bool queued = m_services.Login().GetConnectionCount() == 2 &&
                      m_services.Login().GetConnection(1)->m_logonState.load() == 0;
        m_services.Login().UnlockConnections();
        return queued;
    }));

    // The check may wait far longer than any machine's delay: whatever is answered meanwhile did not wait
    // for it.
    m_services.Database().SetIdentityWaitMs(120000);
    CProtocolClient game;
    ASSERT_TRUE(m_services.ConnectGameServer(game, "Alpha"));
    MsgIdentityCheck check;
    check.sessionNumber = annReply.sessionNumber + 1;
    check.connectionHandle = 8;
    ASSERT_TRUE(game.SendRecord(check));
    ASSERT_TRUE(WaitUntil([&] { return m_services.Database().GetParkedCount() == 1; }));
    // The bank of another player is answered while the check waits.
    EXPECT_EQ(Bank(game, ann), 700);
    EXPECT_EQ(m_services.Database().GetParkedCount(), 1);

    // Once the log-on settles, the parked check is answered.
    EXPECT_EQ(m_services.RunQueuedLogonWork(), 1);
    MsgIdentityReply reply;
    reply.connectionHandle = -1;
    ASSERT_TRUE(game.ReadRecord(reply));
    EXPECT_EQ(reply.accountId, 0) << "the check carried no session texts";
    EXPECT_EQ(m_services.Database().GetParkedCount(), 0);
}

TEST_F(DatabaseServerTest, ABankAtTheLargestValueBuysAllOfItAndReturnsAreNeverCut)
{
    LogOnPlayer("rich", INT32_MAX);
    CRemoteGame game(m_services, 0xA3);
    ASSERT_TRUE(game.IsLinked());
    EXPECT_EQ(game.Bank(m_account), INT32_MAX);
    EXPECT_EQ(BuyChips(game, m_account, 3, INT32_MAX - 1000).amount, INT32_MAX - 1000);
    EXPECT_EQ(BuyChips(game, m_account, 3, 1000).amount, 1000);
    EXPECT_EQ(BuyChips(game, m_account, 3, 1).amount, 0);
    EXPECT_EQ(game.Bank(m_account), 0);
    // Returned chips are never cut: the bank goes back to where it was.
    ReturnChips(game, m_account, INT32_MAX);
    EXPECT_EQ(game.Bank(m_account), INT32_MAX);
    // A bank beyond 32 bits (as memory may hold one while a purchase is on its way to the database, which
    // holds the chips worker back here) is reported at the largest value.
    ASSERT_TRUE(game.Sync());
    m_services.Login().LockConnections();
    m_services.Database().ResetAccount(m_account, 3000000000LL);
    m_services.Login().UnlockConnections();
    CADODatabase editor;
    ASSERT_TRUE(editor.Open("Provider=SQLite;Data Source=" + m_services.DatabasePath() + ";"));
    editor.BeginTransaction();
    MsgChipsRequest request;
    request.accountId = m_account;
    request.amount = 1;
    request.connectionHandle = 3;
    const int64_t place = game.Post(request);
    ASSERT_TRUE(WaitUntil([&] { return m_services.Database().HasChipsOut(m_account); }));
    EXPECT_EQ(game.Bank(m_account), INT32_MAX);
    editor.RollbackTransaction();
    EXPECT_EQ(game.WaitAnswer(place), 1);
    editor.Close();
}

// Thousands of random steps of a game server against the real database server: purchases, hands that move
// chips between players at tables, chips brought back, log-on connections that go and log on again, and
// database links that break and are proved and registered again with the run's key. At every quiet point the
// stored banks add up to what the players started with, and each account's bank and chips at tables add up
// to its stored bank.
TEST_F(DatabaseServerTest, RandomPlayWithBrokenLinksAndNewLogOnsCreatesAndLosesNoChips)
{
    const int players = 4;
    const int start = 10000;
    const int storedWaitMs = 60000;
    std::vector<int> accounts;
    std::vector<std::unique_ptr<CProtocolClient>> lobbies;
    std::vector<int64_t> bank(players, start);
    std::vector<int64_t> atTables(players, 0);
    for (int i = 0; i < players; ++i) {
        const std::string name = std::string("p").append(std::to_string(i));
        accounts.push_back(m_services.AddUser(name, "pw", start));
        ASSERT_GT(accounts.back(), 0);
        lobbies.push_back(std::make_unique<CProtocolClient>());
        ASSERT_EQ(m_services.ConnectAndLogOn(*lobbies.back(), name, "pw").result, LOGON_ACCEPTED);
    }
    CRemoteGame game(m_services, 0x5151, "Sim", 1111);
    ASSERT_TRUE(game.IsLinked());

    auto report = [&](int player, int change, int result) {
        MsgChipsChange record;
        record.accountId = accounts[static_cast<size_t>(player)];
        record.change = change;
        game.Post(record);
        MsgHandResult hand;
        hand.accountId = record.accountId;
        hand.result = result;
        hand.foldRound = 4;
        hand.bankrollChange = change;
        game.Post(hand);
    };
    auto quietPoint = [&] {
        int64_t sum = 0;
        for (int i = 0; i < players; ++i) {
            const size_t p = static_cast<size_t>(i);
            // Everything sent before was taken in order: the bank answer comes after it.
            EXPECT_EQ(game.Bank(accounts[p]), bank[p]);
            // The chips worker stores the records one transaction each, behind the link: on a loaded
            // machine hundreds of them may still wait here, so the stored total is given a long time to
            // come out exactly right (the wait ends as soon as it does).
            ASSERT_TRUE(m_services.WaitForValue("select totalChips as value from [user] where accountID=?",
                                                accounts[p], bank[p] + atTables[p], storedWaitMs));
            m_services.Login().LockConnections();
            EXPECT_EQ(m_services.Database().GetBank(accounts[p]), bank[p]);
            EXPECT_EQ(m_services.Database().GetChipsAtTables(accounts[p]), atTables[p]);
            m_services.Login().UnlockConnections();
            sum += bank[p] + atTables[p];
        }
        EXPECT_EQ(sum, static_cast<int64_t>(players) * start);
    };

    std::mt19937 random(20261212);
    const int steps = 2000;
    for (int step = 1; step <= steps && !HasFatalFailure(); ++step) {
        const int p = static_cast<int>(random() % players);
        const size_t i = static_cast<size_t>(p);
        const int what = static_cast<int>(random() % 100);
        if (what < 25) {
            // A purchase, sometimes beyond the bank.
            const int amount = 1 + static_cast<int>(random() % static_cast<unsigned>(bank[i] + 200));
            MsgChipsReply reply = BuyChips(game, accounts[i], 7, amount);
            const int granted = amount <= bank[i] ? amount : 0;
            ASSERT_EQ(reply.amount, granted) << "step " << step;
            bank[i] -= granted;
            atTables[i] += granted;
        } else if (what < 70) {
            // A hand: chips move from one player at a table to another.
            const int q = static_cast<int>(random() % players);
            const size_t j = static_cast<size_t>(q);
            if (q == p || atTables[i] == 0)
                continue;
            const int moved = 1 + static_cast<int>(random() % static_cast<unsigned>(atTables[i]));
            report(p, -moved, 1);
            report(q, moved, 3);
            atTables[i] -= moved;
            atTables[j] += moved;
        } else if (what < 85) {
            // A player leaves a table with his chips.
            if (atTables[i] == 0)
                continue;
            ReturnChips(game, accounts[i], static_cast<int32_t>(atTables[i]));
            bank[i] += atTables[i];
            atTables[i] = 0;
        } else if (what < 95) {
            // The log-on connection goes, and the player logs on again.
            lobbies[i]->Close();
            auto again = std::make_unique<CProtocolClient>();
            bool accepted = false;
            for (int attempt = 0; attempt < 200 && !accepted; ++attempt) {
                again->Close();
                accepted =
                    m_services.ConnectAndLogOn(*again, std::string("p").append(std::to_string(p)), "pw")
                        .result == LOGON_ACCEPTED;
                if (!accepted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_TRUE(accepted) << "step " << step;
            lobbies[i] = std::move(again);
        } else {
            // The link breaks, whatever it had in flight; a new one proves itself, registers with the run's
            // key and sends again what was not stored.
            game.Close();
            ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; })) << "step " << step;
            ASSERT_EQ(game.Relink(), REGISTRATION_TAKEN) << "step " << step;
            EXPECT_EQ(game.Bank(accounts[i]), bank[i]);
        }
        if (step % 500 == 0)
            quietPoint();
    }
    quietPoint();
}

// What a host in the same process reads: the account's chips are out while some are at a table or a change
// of them waits to be stored, those of a hand until the hand's end.
TEST_F(DatabaseServerTest, ChipsAreOutWhileAtATableOrHeldForTheEndOfTheirHand)
{
    LogOnPlayer("walker", 1000);
    CRemoteGame game(m_services, 0xA4);
    ASSERT_TRUE(game.IsLinked());
    CDatabaseServer& database = m_services.Database();
    int64_t bank = 0;
    EXPECT_FALSE(database.HasChipsOut(m_account, &bank));
    EXPECT_EQ(bank, 1000);
    EXPECT_EQ(BuyChips(game, m_account, 3, 300).amount, 300);
    EXPECT_TRUE(database.HasChipsOut(m_account, &bank));
    EXPECT_EQ(bank, 700);

    // A bet in a hand; the rest of his chips come back while the hand goes on.
    game.Change(m_account, -20, 7);
    ReturnChips(game, m_account, 280);
    // Taken in order: the bank's answer comes after both.
    EXPECT_EQ(game.Bank(m_account), 980);
    EXPECT_TRUE(database.HasChipsOut(m_account, &bank));
    EXPECT_EQ(bank, 980);
    EXPECT_EQ(m_services.QueryInt("select totalChips as value from [user] where accountID=?", m_account),
              1000);

    game.End(7);
    EXPECT_TRUE(WaitUntil([&] { return !database.HasChipsOut(m_account, nullptr); }, 20000));
    EXPECT_EQ(m_services.QueryInt("select totalChips as value from [user] where accountID=?", m_account),
              980);

    // An account no log-on opened.
    EXPECT_FALSE(database.HasChipsOut(m_account + 100, &bank));
    EXPECT_EQ(bank, -1);
}
