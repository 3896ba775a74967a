/*
 * Drives the log-on server end to end over real connections. CServiceHarness starts the services
 * over a test database and work folder, and CProtocolClient sends and reads framed records. The
 * tests cover accepting and refusing log-ons, one session per account, and the relay queue file
 * where log-on, photo and statistics jobs wait for a worker. They also cover photo upload and
 * serving, statistics sums, the game server list and the closing of idle connections. Harnesses
 * built with logonWorker false run queued jobs only through RunQueuedLogonWork, so a test can
 * inspect the queue file between steps.
 */
#include "services/LoginServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/image/Image.h"
#include "platform/sql/PasswordHash.h"
#include "services/HomeLoginServer.h"
#include "services/RelayRecords.h"
#include "services/UserSystem.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/Wait.h"

namespace {

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string, so the
// polls below can wait on the size of a queue file that may not exist yet.
std::string ReadWholeFile(const std::string& path)
{
    // Opened in binary mode so the record bytes of the queue file come back unaltered.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Puts the same value in header.size and photoBytes, so the two size fields of an upload always
// agree with each other even when they disagree with the bytes that follow.
MsgPhoto UploadHeader(int n)
{
    MsgPhoto photo;
    photo.header.size = n;
    photo.photoBytes = n;
    return photo;
}

// Builds one upload frame: the photo header record followed directly by the picture bytes.
// sizeField is set apart from jpeg.size(), so a test can claim a wrong size. For example, 900
// picture bytes with sizeField 901 give a body of sizeof(MsgPhoto) + 900 bytes that claims 901.
std::vector<char> UploadBody(const std::vector<uint8_t>& jpeg, int sizeField)
{
    MsgPhoto photo = UploadHeader(sizeField);
    std::vector<char> body(sizeof(photo) + jpeg.size());
    std::memcpy(body.data(), &photo, sizeof(photo));
    std::memcpy(body.data() + sizeof(photo), jpeg.data(), jpeg.size());
    return body;
}

} // namespace

TEST(LoginServerTest, ValidLogonIsAcceptedWithSessionNumberAndRandomSessionTexts)
{
    // The home option is what makes the reply carry serverMode 2 below; the plain server in the
    // next test sends 0.
    CServiceHarness services(CServiceHarness::SOptions{.home = true});
    int account = services.AddUser("alice", "secret", 1500);
    ASSERT_GT(account, 0);

    CProtocolClient client;
    ASSERT_TRUE(client.Connect(services.LoginPort()));
    MsgLogonReply reply;
    std::vector<char> photo;
    // Passing a photo vector makes LogOn keep the photo frame that arrives before the reply.
    ASSERT_TRUE(services.LogOn(client, "alice", "secret", reply, 160, &photo));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    EXPECT_EQ(reply.errorCode, 1);
    EXPECT_EQ(reply.serverMode, 2);
    // The first accepted log-on on a fresh server gets session number 1.
    EXPECT_EQ(reply.sessionNumber, 1);
    EXPECT_EQ(reply.lowestVersion, 0);
    EXPECT_EQ(reply.highestVersion, 0);
    std::string text1 = WireText(reply.sessionText1);
    std::string text2 = WireText(reply.sessionText2);
    // Both session texts are 19 characters long and differ from each other.
    EXPECT_EQ(text1.size(), 19u);
    EXPECT_EQ(text2.size(), 19u);
    EXPECT_NE(text1, text2);
    // No stored photo: an empty photo message comes first.
    ASSERT_EQ(BodyType(photo), MSG_PHOTO);
    // The frame is only the fixed prefix, and its header.size of 0 marks it as empty.
    EXPECT_EQ(photo.size(), static_cast<size_t>(PHOTO_PREFIX_SIZE));
    EXPECT_EQ(RecordFrom<MsgPhoto>(photo.data(), static_cast<int>(photo.size())).header.size, 0);
    EXPECT_EQ(services.Login().GetLoggedOnCount(), 1);

    // Session numbers keep rising, and every accepted log-on gets texts of its own.
    CProtocolClient second;
    services.AddUser("bob", "pw", 10);
    // ConnectAndLogOn connects and logs on in one call and returns the reply.
    MsgLogonReply other = services.ConnectAndLogOn(second, "bob", "pw");
    EXPECT_EQ(other.result, LOGON_ACCEPTED);
    EXPECT_EQ(other.sessionNumber, 2);
    EXPECT_NE(WireText(other.sessionText1), text1);
    EXPECT_EQ(services.Login().GetLoggedOnCount(), 2);
}

TEST(LoginServerTest, PlainLoginServerSendsServerModeZero)
{
    CServiceHarness services;
    services.AddUser("carol", "x", 0);
    CProtocolClient client;
    MsgLogonReply reply = services.ConnectAndLogOn(client, "carol", "x");
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    EXPECT_EQ(reply.serverMode, 0);
}

TEST(LoginServerTest, RefusedLogonsGiveTheirResults)
{
    CServiceHarness services;
    services.AddUser("dave", "right", 100);
    struct Case
    {
        const char* name;
        const char* password;
        int version;
        int result;
        int errorCode;
        int lowest;
        int highest;
    };
    // Each row gives the name, password and version sent, then the result, errorCode and version
    // range expected. A version outside 150..170 gets errorCode 0 and the range, and the last row
    // shows this wins over a wrong password. Passwords are compared case by case ("RIGHT" fails).
    // A name with quote characters is refused like any unknown name.
    const Case cases[] = {
        {"dave", "wrong", 160, LOGON_REFUSED, 1, 0, 0},
        {"dave", "RIGHT", 160, LOGON_REFUSED, 1, 0, 0},
        {"nobody", "right", 160, LOGON_REFUSED, 1, 0, 0},
        {"dave' or '1'='1", "right", 160, LOGON_REFUSED, 1, 0, 0},
        {"dave", "right", 149, LOGON_REFUSED, 0, 150, 170},
        {"dave", "right", 171, LOGON_REFUSED, 0, 150, 170},
        {"dave", "wrong", 171, LOGON_REFUSED, 0, 150, 170},
    };
    for (const Case& test : cases) {
        // The trace names the failing row, since the loop body is shared by all rows.
        SCOPED_TRACE(std::string(test.name) + "/" + test.password + "/" + std::to_string(test.version));
        CProtocolClient client;
        ASSERT_TRUE(client.Connect(services.LoginPort()));
        MsgLogonReply reply;
        // No photo vector is passed, because a refused log-on is not preceded by a photo frame.
        ASSERT_TRUE(services.LogOn(client, test.name, test.password, reply, test.version));
        EXPECT_EQ(reply.result, test.result);
        EXPECT_EQ(reply.errorCode, test.errorCode);
        EXPECT_EQ(reply.lowestVersion, test.lowest);
        EXPECT_EQ(reply.highestVersion, test.highest);
        // A refusal carries no session number, no server mode and no session text.
        EXPECT_EQ(reply.sessionNumber, 0);
        EXPECT_EQ(reply.serverMode, 0);
        EXPECT_EQ(WireText(reply.sessionText1), "");
    }
    // None of the refusals left a session counted.
    EXPECT_EQ(services.Login().GetLoggedOnCount(), 0);

    // Both ends of the version range are accepted.
    for (int version : {150, 170}) {
        CProtocolClient client;
        ASSERT_TRUE(client.Connect(services.LoginPort()));
        MsgLogonReply reply;
        ASSERT_TRUE(services.LogOn(client, "dave", "right", reply, version));
        EXPECT_EQ(reply.result, LOGON_ACCEPTED) << version;
        // Closing ends the session. Waiting for the count to reach zero keeps the next version's
        // log-on from being answered LOGON_ALREADY_ON.
        client.Close();
        ASSERT_TRUE(WaitUntil([&] { return services.Login().GetLoggedOnCount() == 0; }));
    }
}

TEST(LoginServerTest, SecondLogonOfAnAccountWaitsUntilTheFirstIsGone)
{
    CServiceHarness services;
    services.AddUser("erin", "pw", 100);
    CProtocolClient first;
    ASSERT_EQ(services.ConnectAndLogOn(first, "erin", "pw").result, LOGON_ACCEPTED);

    CProtocolClient second;
    ASSERT_TRUE(second.Connect(services.LoginPort()));
    MsgLogonReply reply;
    // The second connection gets LOGON_ALREADY_ON with errorCode 0, and the count stays at one.
    ASSERT_TRUE(services.LogOn(second, "erin", "pw", reply));
    EXPECT_EQ(reply.result, LOGON_ALREADY_ON);
    EXPECT_EQ(reply.errorCode, 0);
    EXPECT_EQ(services.Login().GetLoggedOnCount(), 1);

    // The same account again on the first connection is accepted; the count stays one.
    ASSERT_TRUE(services.LogOn(first, "erin", "pw", reply));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    EXPECT_EQ(services.Login().GetLoggedOnCount(), 1);

    // Only after the first connection is gone does the same request on the second connection
    // succeed.
    first.Close();
    ASSERT_TRUE(WaitUntil([&] { return services.Login().GetLoggedOnCount() == 0; }));
    ASSERT_TRUE(services.LogOn(second, "erin", "pw", reply));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    EXPECT_EQ(services.Login().GetLoggedOnCount(), 1);
}

TEST(LoginServerTest, LogonsCheckedTogetherKeepTheirRulesAndTheirOrder)
{
    // Eight accounts, each logged on from two connections at once with the right password and from a
    // third with a wrong one: all queued together, so their password checks run side by side.
    CServiceHarness services;
    // 24 connections in all: connection c logs on to account c % 8. Connections 16 to 23 send
    // "bad" in place of "pw".
    const int accounts = 8;
    for (int i = 0; i < accounts; ++i)
        ASSERT_GT(services.AddUser("user" + std::to_string(i), "pw" + std::to_string(i), 100 + i), 0);
    std::vector<CProtocolClient> clients(3 * accounts);
    // Every request is sent before any reply is read, so the server has all of them pending at
    // once.
    for (size_t c = 0; c < clients.size(); ++c) {
        ASSERT_TRUE(clients[c].Connect(services.LoginPort()));
        const int account = static_cast<int>(c) % accounts;
        MsgLogon request;
        WriteWireText(request.userName, "user" + std::to_string(account));
        const bool wrong = c >= 2 * static_cast<size_t>(accounts);
        WriteWireText(request.password, (wrong ? "bad" : "pw") + std::to_string(account));
        request.version = 160;
        ASSERT_TRUE(clients[c].SendRecord(request));
    }
    std::vector<int> accepted(accounts, 0);
    for (size_t c = 0; c < clients.size(); ++c) {
        SCOPED_TRACE(c);
        std::vector<char> first;
        // The long timeout allows for 24 password checks queued together.
        ASSERT_TRUE(clients[c].ReadFrame(first, 20000));
        MsgLogonReply reply;
        // Only an accepted log-on sends the account's photo frame, so a photo frame first means
        // the reply must be LOGON_ACCEPTED.
        if (BodyType(first) == MSG_PHOTO) {
            // The own photo comes first, then the reply.
            ASSERT_TRUE(clients[c].ReadRecord(reply));
            ASSERT_EQ(reply.result, LOGON_ACCEPTED);
        } else {
            ASSERT_EQ(BodyType(first), MSG_LOGON_REPLY);
            reply = RecordFrom<MsgLogonReply>(first.data(), static_cast<int>(first.size()));
        }
        const int account = static_cast<int>(c) % accounts;
        if (c >= 2 * static_cast<size_t>(accounts)) {
            EXPECT_EQ(reply.result, LOGON_REFUSED);
            EXPECT_EQ(reply.errorCode, 1);
        } else if (reply.result == LOGON_ACCEPTED) {
            ++accepted[account];
        } else {
            EXPECT_EQ(reply.result, LOGON_ALREADY_ON);
        }
        // After its one reply, each connection receives nothing more.
        EXPECT_TRUE(clients[c].ExpectSilence(0));
    }
    for (int i = 0; i < accounts; ++i)
        EXPECT_EQ(accepted[i], 1) << i;
    // One session per account, eight in all.
    EXPECT_EQ(services.Login().GetLoggedOnCount(), accounts);
}

TEST(LoginServerTest, AnUnknownNameIsRefusedNoFasterThanAWrongPasswordOnTheCheckWorkers)
{
    CServiceHarness services;
    // A cost of its own, neither the lowest nor the interactive one; the stored hash is made at it too.
    CPasswordHash::SetCost(3, 1024 * 1024);
    ASSERT_GT(services.AddUser("known", "right", 100), 0);
    // Each refusal, of a name with a hash or without one, costs the same work: one verification of a hash
    // made at the cost in force (bench/PasswordCheckBench times that work).
    for (const char* name : {"known", "nobody", "nobody", "known"}) {
        SCOPED_TRACE(name);
        CProtocolClient client;
        ASSERT_TRUE(client.Connect(services.LoginPort()));
        // The verification counter is read before each log-on. A difference of 1 after the refusal
        // means one verification happened whether or not the name exists.
        const int64_t before = CPasswordHash::VerifyAtCurrentCostCount();
        MsgLogonReply reply;
        ASSERT_TRUE(services.LogOn(client, name, "wrong", reply));
        EXPECT_EQ(reply.result, LOGON_REFUSED);
        EXPECT_EQ(CPasswordHash::VerifyAtCurrentCostCount() - before, 1);
    }
    // Puts the hash cost back to the lowest for the tests that follow.
    CPasswordHash::SetLowestCost();
}

TEST(LoginServerTest, PasswordNeverReachesTheQueueFile)
{
    // With logonWorker false, a queued log-on stays in the queue file until RunQueuedLogonWork
    // runs it.
    CServiceHarness services(CServiceHarness::SOptions{.logonWorker = false});
    services.AddUser("frank", "TopSecretWord", 100);
    CProtocolClient client;
    ASSERT_TRUE(client.Connect(services.LoginPort()));
    MsgLogon request;
    WriteWireText(request.userName, "frank");
    WriteWireText(request.password, "TopSecretWord");
    request.version = 160;
    ASSERT_TRUE(client.SendRecord(request));

    const std::string queueFile = services.File("RelayFile.DAT");
    // The poll waits until the file holds exactly one RelayLogon record before its bytes are
    // searched.
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(queueFile).size() == sizeof(RelayLogon); }));
    std::string bytes = ReadWholeFile(queueFile);
    // The user name is written to the file, but no part of the password is.
    EXPECT_NE(bytes.find("frank"), std::string::npos);
    EXPECT_EQ(bytes.find("TopSecret"), std::string::npos);
    // Owner-only queue file.
    auto permissions = std::filesystem::status(queueFile).permissions();
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    // The worker still checks the password it holds in memory.
    EXPECT_EQ(services.RunQueuedLogonWork(), 1);
    MsgLogonReply reply;
    ASSERT_TRUE(client.ReadRecord(reply));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    // Taken once: a second look finds nothing.
    EXPECT_EQ(services.Login().TakePassword(1), "");
}

TEST(LoginServerTest, RepeatedLogonWhileOneIsQueuedIsDropped)
{
    CServiceHarness services(CServiceHarness::SOptions{.logonWorker = false});
    services.AddUser("hugo", "pw", 100);
    CProtocolClient client;
    ASSERT_TRUE(client.Connect(services.LoginPort()));
    MsgLogon request;
    WriteWireText(request.userName, "hugo");
    WriteWireText(request.password, "pw");
    request.version = 160;
    // Twenty identical log-on requests from one connection, all sent before any is answered.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(client.SendRecord(request));

    const std::string queueFile = services.File("RelayFile.DAT");
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(queueFile).size() >= sizeof(RelayLogon); }));
    // The pause gives the later requests time to arrive, so the size check below would see any
    // second record they added.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Only one record was queued; the other 19 requests were dropped while the first was pending.
    EXPECT_EQ(ReadWholeFile(queueFile).size(), sizeof(RelayLogon));

    // The one queued log-on is answered; once it is, the connection may log on again.
    EXPECT_EQ(services.RunQueuedLogonWork(), 1);
    MsgLogonReply reply;
    ASSERT_TRUE(client.ReadRecord(reply));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    // The reply freed the connection, so the same request is queued again.
    ASSERT_TRUE(client.SendRecord(request));
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(queueFile).size() == sizeof(RelayLogon); }));
    EXPECT_EQ(services.RunQueuedLogonWork(), 1);
    ASSERT_TRUE(client.ReadRecord(reply));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
}

TEST(LoginServerTest, ClientGoneWithLogonQueuedIsDeletedOnlyAfterTheWorkerAndNotCounted)
{
    CServiceHarness services(CServiceHarness::SOptions{.logonWorker = false});
    services.AddUser("gina", "pw", 100);
    CProtocolClient client;
    ASSERT_TRUE(client.Connect(services.LoginPort()));
    MsgLogon request;
    WriteWireText(request.userName, "gina");
    WriteWireText(request.password, "pw");
    request.version = 160;
    ASSERT_TRUE(client.SendRecord(request));

    uint32_t id = 0;
    // Polls under the connection lock until the one connection reports m_logonState 0, then takes
    // its id.
    ASSERT_TRUE(WaitUntil([&] {
        services.Login().LockConnections();
        if (services.Login().GetConnectionCount() == 1 &&
            services.Login().GetConnection(0)->m_logonState.load() == 0)
            id = services.Login().GetConnection(0)->GetId();
        services.Login().UnlockConnections();
        return id != 0;
    }));
    // The client leaves while its log-on is still queued.
    client.Close();
    // The connection drops out of the server's list.
    ASSERT_TRUE(WaitUntil([&] {
        services.Login().LockConnections();
        int count = services.Login().GetConnectionCount();
        services.Login().UnlockConnections();
        return count == 0;
    }));
    // The queued record holds it: the cleanup loop must not delete it yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The object behind the id is still live although it has left the list.
    EXPECT_TRUE(CPlayer::IsLive(id));

    // The worker still runs the job, but the log-on is not counted because the client is gone.
    // Only then is the object released.
    EXPECT_EQ(services.RunQueuedLogonWork(), 1);
    EXPECT_EQ(services.Login().GetLoggedOnCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !CPlayer::IsLive(id); }));
}

TEST(LoginServerTest, QueuedWorkLeftAtCloseReleasesItsConnections)
{
    // The id is declared outside the block so it can be checked after the harness is destroyed.
    uint32_t id = 0;
    {
        CServiceHarness services(CServiceHarness::SOptions{.logonWorker = false});
        CProtocolClient client;
        ASSERT_TRUE(client.Connect(services.LoginPort()));
        MsgLogon request;
        WriteWireText(request.userName, "henry");
        // No password is set; the job only has to be queued.
        request.version = 160;
        ASSERT_TRUE(client.SendRecord(request));
        ASSERT_TRUE(WaitUntil([&] {
            services.Login().LockConnections();
            if (services.Login().GetConnectionCount() == 1 &&
                services.Login().GetConnection(0)->m_logonState.load() == 0)
                id = services.Login().GetConnection(0)->GetId();
            services.Login().UnlockConnections();
            return id != 0;
        }));
    }
    // Destroying the harness with the job never run still releases the connection.
    EXPECT_FALSE(CPlayer::IsLive(id));
}

TEST(LoginServerTest, StatisticsComeFromTheStoredHandResults)
{
    CServiceHarness services;
    int account = services.AddUser("ivy", "pw", 100);
    CProtocolClient client;

    // Not logged on: no answer.
    ASSERT_TRUE(client.Connect(services.LoginPort()));
    // A statistics request before log-on gets no answer within 200 ms.
    ASSERT_TRUE(client.SendRecord(MsgStatsRequest()));
    EXPECT_TRUE(client.ExpectSilence(200));

    MsgLogonReply logon;
    ASSERT_TRUE(services.LogOn(client, "ivy", "pw", logon));
    ASSERT_EQ(logon.result, LOGON_ACCEPTED);
    ASSERT_TRUE(client.SendRecord(MsgStatsRequest()));
    MsgStatsReply empty;
    ASSERT_TRUE(client.ReadRecord(empty));
    EXPECT_EQ(empty.handsPlayed, 0);
    // No stored hands gives zero counts and a zero sum.
    EXPECT_EQ(empty.bankrollChangeSum, 0.0);

    {
        // Hand results are written straight into the database through CAccountSystem while the
        // server runs. The reply below reads them from there.
        CADODatabase database;
        ASSERT_TRUE(database.Open(services.DatabasePath()));
        CAccountSystem accounts(&database);
        struct Hand
        {
            int result, winhandCard, foldRound, change;
        };
        // Expected totals: results WON_SHOWDOWN twice plus WON_UNCONTESTED once give handsWon 3.
        // foldRound values 1,4,4,4,2,3 give flops (round ≥ 2) 5, turns (≥ 3) 4 and rivers (≥ 4) 3.
        // The changes sum to -10 - 2e9 + 2e9 + 2e9 + 30 - 5 = 2000000015.
        const Hand hands[] = {
            {RESULT_FOLDED, 0, 1, -10},
            {RESULT_LOST, 0, 4, -2000000000},
            {RESULT_WON_SHOWDOWN, 5, 4, 2000000000},
            {RESULT_WON_SHOWDOWN, 0, 4, 2000000000},
            {RESULT_WON_UNCONTESTED, 0, 2, 30},
            {RESULT_FOLDED, 0, 3, -5},
        };
        for (const Hand& hand : hands) {
            CHandResultRecord record;
            record.m_accountId = account;
            record.m_result = hand.result;
            record.m_winHandCard = hand.winhandCard;
            record.m_foldRound = hand.foldRound;
            record.m_bankrollChange = hand.change;
            ASSERT_EQ(accounts.AddHandResult(record), 1);
        }
    }
    ASSERT_TRUE(client.SendRecord(MsgStatsRequest()));
    MsgStatsReply stats;
    ASSERT_TRUE(client.ReadRecord(stats));
    EXPECT_EQ(stats.handsPlayed, 6);
    // Summed in 64 bits: two wins of two thousand million do not wrap.
    EXPECT_EQ(stats.bankrollChangeSum, 2000000015.0);
    EXPECT_EQ(stats.handsWon, 3);
    EXPECT_EQ(stats.handsWonWithoutShowdown, 1);
    EXPECT_EQ(stats.flopsSeen, 5);
    EXPECT_EQ(stats.turnsSeen, 4);
    EXPECT_EQ(stats.riversSeen, 3);
    // showdownWins is indexed by winHandCard - 1. Only card 5 counts a win; the showdown win with
    // card 0 lands in no slot.
    for (int category = 1; category <= 9; ++category)
        EXPECT_EQ(stats.showdownWins[category - 1], category == 5 ? 1 : 0) << category;
}

TEST(LoginServerTest, UploadedPhotoIsStoredUnderTheAccountAndServedAtTheNextLogon)
{
    CServiceHarness services;
    // The name contains path parts, but the photo file is named by account number, as the stored
    // path below shows.
    int account = services.AddUser("../../evil", "pw", 100);
    ASSERT_GT(account, 0);
    CProtocolClient client;
    ASSERT_EQ(services.ConnectAndLogOn(client, "../../evil", "pw").result, LOGON_ACCEPTED);

    std::vector<uint8_t> jpeg = CServiceHarness::MakeJpeg(40, 30);
    ASSERT_GT(jpeg.size(), 0u);
    ASSERT_LE(jpeg.size(), static_cast<size_t>(PHOTO_MAX_BYTES));
    std::vector<char> body = UploadBody(jpeg, static_cast<int>(jpeg.size()));
    ASSERT_TRUE(client.SendFrame(body.data(), body.size()));

    // The stored file is photos/<accountID>.jpg, whatever the user name.
    const std::string stored = services.File("photos/" + std::to_string(account) + ".jpg");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(stored); }));
    // WaitForValue polls the query until the account's hasPhoto column reads 1.
    EXPECT_TRUE(services.WaitForValue("select hasPhoto as value from [user] where accountID=?", account, 1));
    CImage image;
    // The stored file decodes back to the uploaded 40 by 30 size.
    ASSERT_TRUE(image.Load(stored));
    EXPECT_EQ(image.GetWidth(), 40);
    EXPECT_EQ(image.GetHeight(), 30);

    // The held photo is replaced by the server's own encoding, with a fresh time.
    uint32_t id = 0;
    // Waits until the connection holds the photo. The id is kept so the test can wait for the
    // object to be released after the close.
    ASSERT_TRUE(WaitUntil([&] {
        services.Login().LockConnections();
        CPlayer* c = services.Login().GetConnection(0);
        bool has = c->HasPhoto();
        id = c->GetId();
        services.Login().UnlockConnections();
        return has;
    }));
    client.Close();
    // Waiting for release keeps the next log-on from being refused as already on.
    ASSERT_TRUE(WaitUntil([&] { return !CPlayer::IsLive(id); }));

    CProtocolClient again;
    ASSERT_TRUE(again.Connect(services.LoginPort()));
    MsgLogonReply reply;
    std::vector<char> photo;
    ASSERT_TRUE(services.LogOn(again, "../../evil", "pw", reply, 160, &photo));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    ASSERT_EQ(BodyType(photo), MSG_PHOTO);
    MsgPhoto header = RecordFrom<MsgPhoto>(photo.data(), static_cast<int>(photo.size()));
    // The served frame carries a non-empty photo. Its photoBytes equals header.size, and the frame
    // length is the prefix plus that size.
    ASSERT_GT(header.header.size, 0);
    EXPECT_EQ(header.photoBytes, header.header.size);
    EXPECT_EQ(photo.size(), static_cast<size_t>(PHOTO_PREFIX_SIZE + header.header.size));
    // In the served header, tableId and hasPhoto are both 0.
    EXPECT_EQ(header.header.tableId, 0);
    EXPECT_EQ(header.header.hasPhoto, 0);
    CImage served;
    // The picture bytes start right after the fixed prefix.
    ASSERT_TRUE(served.Decode(reinterpret_cast<const uint8_t*>(photo.data()) + PHOTO_PREFIX_SIZE,
                              static_cast<size_t>(header.header.size)));
    EXPECT_EQ(served.GetWidth(), 40);
    // Nothing was written outside the photos folder.
    EXPECT_FALSE(std::filesystem::exists(services.File("photos/../../evil.jpg")));
}

TEST(LoginServerTest, BadPhotoUploadsAreIgnored)
{
    CServiceHarness services;
    int account = services.AddUser("jack", "pw", 100);
    std::vector<uint8_t> jpeg = CServiceHarness::MakeJpeg(16, 16);
    std::vector<uint8_t> garbage(500, 0x5a);
    CProtocolClient notLoggedOn;
    ASSERT_TRUE(notLoggedOn.Connect(services.LoginPort()));
    std::vector<char> body = UploadBody(jpeg, static_cast<int>(jpeg.size()));
    // The upload is sent on a connection that never logged on.
    ASSERT_TRUE(notLoggedOn.SendFrame(body.data(), body.size()));

    CProtocolClient client;
    ASSERT_EQ(services.ConnectAndLogOn(client, "jack", "pw").result, LOGON_ACCEPTED);
    struct Case
    {
        const char* what;
        std::vector<char> body;
    };
    // One byte more than PHOTO_MAX_BYTES.
    std::vector<uint8_t> big(PHOTO_MAX_BYTES + 1, 1);
    // Each case breaks one rule: a claimed size beyond the bytes sent, a size of zero, a negative
    // size, a size over the limit, bytes that do not decode as a picture, or a frame cut short
    // inside the header.
    const Case cases[] = {
        {"size beyond the bytes sent", UploadBody(jpeg, static_cast<int>(jpeg.size()) + 1)},
        {"size zero", UploadBody(jpeg, 0)},
        {"negative size", UploadBody(jpeg, -4)},
        {"above 8000 bytes", UploadBody(big, PHOTO_MAX_BYTES + 1)},
        {"not a picture", UploadBody(garbage, static_cast<int>(garbage.size()))},
        {"header only", std::vector<char>(body.begin(), body.begin() + 40)},
    };
    for (const Case& test : cases)
        ASSERT_TRUE(client.SendFrame(test.body.data(), test.body.size())) << test.what;
    // A statistics request behind them shows the worker went past them all.
    ASSERT_TRUE(client.SendRecord(MsgStatsRequest()));
    MsgStatsReply stats;
    ASSERT_TRUE(client.ReadRecord(stats));
    // None of the uploads, including the one from the connection that never logged on, produced a
    // file or set hasPhoto.
    EXPECT_FALSE(std::filesystem::exists(services.File("photos/" + std::to_string(account) + ".jpg")));
    EXPECT_EQ(services.QueryInt("select hasPhoto as value from [user] where accountID=?", account), 0);
}

TEST(LoginServerTest, LogonWithoutStoredPhotoClearsThePhotoHeldOnTheConnection)
{
    CServiceHarness services;
    // kate is given a photo through an upload; liam has no stored photo.
    int withPhoto = services.AddUser("kate", "pw", 100);
    services.AddUser("liam", "pw", 100);
    CProtocolClient client;
    ASSERT_EQ(services.ConnectAndLogOn(client, "kate", "pw").result, LOGON_ACCEPTED);
    std::vector<uint8_t> jpeg = CServiceHarness::MakeJpeg(20, 20);
    std::vector<char> body = UploadBody(jpeg, static_cast<int>(jpeg.size()));
    ASSERT_TRUE(client.SendFrame(body.data(), body.size()));
    ASSERT_TRUE(
        services.WaitForValue("select hasPhoto as value from [user] where accountID=?", withPhoto, 1));
    ASSERT_TRUE(WaitUntil([&] {
        services.Login().LockConnections();
        bool has = services.Login().GetConnection(0)->HasPhoto();
        services.Login().UnlockConnections();
        return has;
    }));

    MsgLogonReply reply;
    // The same connection logs on as liam, replacing kate's session.
    ASSERT_TRUE(services.LogOn(client, "liam", "pw", reply));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    services.Login().LockConnections();
    // The photo held for kate's session is cleared, since liam has none stored.
    EXPECT_FALSE(services.Login().GetConnection(0)->HasPhoto());
    services.Login().UnlockConnections();
}

TEST(LoginServerTest, GameServerListFollowsRegistrations)
{
    CServiceHarness services;
    services.AddUser("mia", "pw", 100);
    CProtocolClient client;
    ASSERT_EQ(services.ConnectAndLogOn(client, "mia", "pw").result, LOGON_ACCEPTED);

    MsgRequest list;
    list.code = REQUEST_LIST;
    ASSERT_TRUE(client.SendRecord(list));
    // With no game server registered, a list request gets no answer at all, not even an empty
    // entry.
    EXPECT_TRUE(client.ExpectSilence(200));

    CProtocolClient gameA;
    // ConnectGameServer registers a game server under a name and main port.
    ASSERT_TRUE(services.ConnectGameServer(gameA, "Alpha", 5000));
    ASSERT_TRUE(client.SendRecord(list));
    MsgGameServerInfo only;
    ASSERT_TRUE(client.ReadRecord(only));
    EXPECT_EQ(WireText(only.serverName), "Alpha");
    EXPECT_EQ(WireText(only.ipAddress), "127.0.0.1");
    EXPECT_EQ(only.mainPort, 5000);
    // Here the desk info port is the main port plus one: 5000 gives 5001.
    EXPECT_EQ(only.deskInfoPort, 5001);
    EXPECT_EQ(only.gameKind, 1);
    // A single entry is both the first and the last.
    EXPECT_EQ(only.firstFlag, 1);
    EXPECT_EQ(only.lastFlag, 1);

    CProtocolClient gameB;
    CProtocolClient gameC;
    ASSERT_TRUE(services.ConnectGameServer(gameB, "Beta", 6000));
    ASSERT_TRUE(services.ConnectGameServer(gameC, "Gamma", 7000));
    ASSERT_TRUE(client.SendRecord(list));
    // Entries come back in registration order; only the first has firstFlag set and only the last
    // has lastFlag set.
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) {
        MsgGameServerInfo entry;
        ASSERT_TRUE(client.ReadRecord(entry));
        EXPECT_EQ(WireText(entry.serverName), names[i]);
        EXPECT_EQ(entry.firstFlag, i == 0 ? 1 : 0);
        EXPECT_EQ(entry.lastFlag, i == 2 ? 1 : 0);
    }

    // Another sub-code sends nothing.
    MsgRequest join;
    join.code = REQUEST_JOIN_DESK;
    ASSERT_TRUE(client.SendRecord(join));
    EXPECT_TRUE(client.ExpectSilence(100));

    // A game server that goes away leaves the list.
    gameB.Close();
    // DirectoryCount drops to 2 once Beta's connection is seen closed.
    ASSERT_TRUE(WaitUntil([&] { return services.DirectoryCount() == 2; }));
    ASSERT_TRUE(client.SendRecord(list));
    for (const char* name : {"Alpha", "Gamma"}) {
        MsgGameServerInfo entry;
        ASSERT_TRUE(client.ReadRecord(entry));
        EXPECT_EQ(WireText(entry.serverName), name);
    }
}

TEST(LoginServerTest, UnopenableQueueIsReportedOnceAndLogonsAreDropped)
{
    CTestDatabase database;
    std::vector<std::string> notices;
    std::mutex noticeMutex;
    // A work folder that does not exist: neither queue file can be opened.
    const std::string missing = database.Folder().File("missing");
    // Built directly, without the harness, so the failing work folder can be passed in.
    CLoginServer server(database.Path(), missing);
    // Notices come from server threads, so the list is guarded by a mutex.
    server.SetNoticeHandler([&](const std::string& text) {
        std::lock_guard<std::mutex> guard(noticeMutex);
        notices.push_back(text);
    });
    server.Init("127.0.0.1", 0, 0);
    // Start is called twice; the counts below still expect each notice exactly once.
    server.Start();
    server.Start();
    server.StartReceive();
    // A listening result of 1 means the server accepted connections within 5 seconds.
    ASSERT_EQ(server.SocketServer().WaitListening(5000), 1);
    CProtocolClient client;
    ASSERT_TRUE(client.Connect(server.GetPort()));
    MsgLogon request;
    WriteWireText(request.userName, "x");
    request.version = 160;
    // Three log-ons, none of which can be queued: the client gets no reply.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.SendRecord(request));
    EXPECT_TRUE(client.ExpectSilence(200));
    // The relay thread tells its failure on its own time.
    auto told = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(noticeMutex);
        return std::count(notices.begin(), notices.end(), text);
    };
    // The relay thread's notice names the full path of the queue file it could not find.
    const std::string cannotFind = "cannot find " + missing + "/RelayFile.DAT";
    EXPECT_TRUE(WaitUntil([&] { return told(cannotFind) > 0; }));
    // Despite three dropped log-ons and two Start calls, each notice appears exactly once.
    EXPECT_EQ(told(CLoginServer::QUEUE_OPEN_FAILED), 1);
    EXPECT_EQ(told(cannotFind), 1);
}

TEST(LoginServerTest, OwnPhotoAtLogonDependsOnWhatIsStored)
{
    CServiceHarness services;
    CImage big;
    {
        // This picture is saved through CImage, and its JPEG encoding is checked below to exceed
        // PHOTO_MAX_BYTES.
        std::vector<uint8_t> noise = CServiceHarness::MakeJpeg(160, 160, 7);
        ASSERT_TRUE(big.Decode(noise));
        ASSERT_TRUE(big.SaveJpeg(services.File("photos/big.jpg")));
    }
    std::vector<uint8_t> smallJpeg = CServiceHarness::MakeJpeg(12, 10, 3);
    {
        CImage small;
        ASSERT_TRUE(small.Decode(smallJpeg));
        ASSERT_TRUE(small.SaveJpeg(services.File("photos/small.jpg")));
    }
    std::vector<uint8_t> encodedBig;
    ASSERT_TRUE(big.EncodeJpeg(encodedBig));
    // Confirms that the big case really is over the limit.
    ASSERT_GT(encodedBig.size(), static_cast<size_t>(PHOTO_MAX_BYTES));

    struct Case
    {
        const char* name;
        const char* path;
        bool photoMessage;
        int width; // of the photo sent; 0 for an empty one
    };
    // A small stored picture is served at its own width. A path to a missing file, or no path at
    // all, gives an empty photo frame. An oversized picture sends no photo frame at all.
    const Case cases[] = {
        {"small", "photos/small.jpg", true, 12},
        {"missing", "photos/none.jpg", true, 0},
        {"big", "photos/big.jpg", false, 0},
        {"nophoto", "", true, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        int account = services.AddUser(test.name, "pw", 10);
        ASSERT_GT(account, 0);
        {
            CADODatabase database;
            ASSERT_TRUE(database.Open(services.DatabasePath()));
            CUserSystem users(&database);
            // Writes the case's path as the account's stored photo before it logs on.
            ASSERT_EQ(users.SetPhoto(account, test.path), 1);
        }
        CProtocolClient client;
        ASSERT_TRUE(client.Connect(services.LoginPort()));
        MsgLogonReply reply;
        std::vector<char> photo;
        ASSERT_TRUE(services.LogOn(client, test.name, "pw", reply, 160, &photo));
        EXPECT_EQ(reply.result, LOGON_ACCEPTED);
        // A photo frame is present exactly when the case expects one.
        EXPECT_EQ(!photo.empty(), test.photoMessage);
        if (photo.empty())
            continue;
        MsgPhoto header = RecordFrom<MsgPhoto>(photo.data(), static_cast<int>(photo.size()));
        // The frame length is always the prefix plus header.size, including for an empty photo.
        ASSERT_EQ(photo.size(), static_cast<size_t>(PHOTO_PREFIX_SIZE + header.header.size));
        if (test.width == 0) {
            EXPECT_EQ(header.header.size, 0);
            continue;
        }
        CImage served;
        ASSERT_TRUE(served.Decode(reinterpret_cast<const uint8_t*>(photo.data()) + PHOTO_PREFIX_SIZE,
                                  static_cast<size_t>(header.header.size)));
        EXPECT_EQ(served.GetWidth(), test.width);
    }
}

namespace {

// The records waiting in the log-on queue, by type, read from the file as it lies.
std::map<int, int> QueuedRecordTypes(CServiceHarness& services)
{
    std::map<int, int> types;
    const std::string bytes = ReadWholeFile(services.File(CDataOperation::LOGON_QUEUE_FILE));
    // Each record starts with a 32-bit length and a 32-bit type in host byte order, and the walk
    // steps by that length. For example, records of 40 and 60 bytes are read at offsets 0 and 40,
    // and the walk stops at 100.
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        int32_t length, type;
        std::memcpy(&length, bytes.data() + at, 4);
        std::memcpy(&type, bytes.data() + at + 4, 4);
        // A length under 8 ends the walk; a length of zero would otherwise loop forever.
        if (length < 8)
            break;
        ++types[type];
        at += static_cast<size_t>(length);
    }
    return types;
}

} // namespace

TEST(LoginServerJobsTest, OnePhotoAndOneStatisticsJobPerConnectionWaitForTheWorker)
{
    CServiceHarness services(CServiceHarness::SOptions{.logonWorker = false});
    services.AddUser("flo", "pw", 100);
    services.AddUser("gus", "pw", 100);
    CProtocolClient flo;
    ASSERT_TRUE(flo.Connect(services.LoginPort()));
    MsgLogon logon;
    WriteWireText(logon.userName, "flo");
    WriteWireText(logon.password, "pw");
    logon.version = 160;
    ASSERT_TRUE(flo.SendRecord(logon));
    // Polls until exactly one job (flo's log-on) has been run.
    ASSERT_TRUE(WaitUntil([&] { return services.RunQueuedLogonWork() == 1; }));
    MsgLogonReply reply;
    ASSERT_TRUE(flo.ReadRecord(reply));
    ASSERT_EQ(reply.result, LOGON_ACCEPTED);

    // 100 uploads and 100 statistics requests in a burst; a registered game server lets a list request
    // after them show that the log-on server has read them all.
    CProtocolClient game;
    // Without a registered game server, the list request would get no answer to wait on.
    ASSERT_TRUE(services.ConnectGameServer(game, "Alpha"));
    std::vector<uint8_t> jpeg = CServiceHarness::MakeJpeg(40, 30);
    std::vector<char> upload = UploadBody(jpeg, static_cast<int>(jpeg.size()));
    MsgStatsRequest stats;
    // Each round sends one photo upload and one statistics request.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(flo.SendFrame(upload.data(), upload.size()));
        ASSERT_TRUE(flo.SendRecord(stats));
    }
    MsgRequest list;
    list.code = REQUEST_LIST;
    ASSERT_TRUE(flo.SendRecord(list));
    MsgGameServerInfo entry;
    // The list entry arrives only after the server has read every frame sent before it, so the
    // queue is settled when it is inspected.
    ASSERT_TRUE(flo.ReadRecord(entry));
    std::map<int, int> queued = QueuedRecordTypes(services);
    // Of 100 uploads and 100 statistics requests, one of each is queued. The rest were dropped
    // while that one was waiting.
    EXPECT_EQ(queued[RELAY_PHOTO], 1);
    EXPECT_EQ(queued[RELAY_STATS_REQUEST], 1);

    // Another client's log-on waits behind one job of each kind, not behind a hundred.
    CProtocolClient gus;
    ASSERT_TRUE(gus.Connect(services.LoginPort()));
    WriteWireText(logon.userName, "gus");
    ASSERT_TRUE(gus.SendRecord(logon));
    ASSERT_TRUE(WaitUntil([&] { return QueuedRecordTypes(services)[RELAY_LOGON] == 1; }));
    // Three jobs run: flo's photo, flo's statistics request and gus's log-on.
    EXPECT_EQ(services.RunQueuedLogonWork(), 3);
    ASSERT_TRUE(gus.ReadRecord(reply));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    MsgStatsReply statsReply;
    EXPECT_TRUE(flo.ReadRecord(statsReply));

    // Answered: the next job of each kind is taken again.
    ASSERT_TRUE(flo.SendFrame(upload.data(), upload.size()));
    ASSERT_TRUE(flo.SendRecord(stats));
    ASSERT_TRUE(WaitUntil([&] {
        std::map<int, int> now = QueuedRecordTypes(services);
        return now[RELAY_PHOTO] == 1 && now[RELAY_STATS_REQUEST] == 1;
    }));
}

TEST(LoginServerJobsTest, AJobDroppedUnansweredLetsItsConnectionAskAgain)
{
    CServiceHarness services(CServiceHarness::SOptions{.logonWorker = false});
    services.AddUser("ida", "pw", 100);
    CProtocolClient ida;
    ASSERT_TRUE(ida.Connect(services.LoginPort()));
    MsgLogon logon;
    WriteWireText(logon.userName, "ida");
    WriteWireText(logon.password, "pw");
    logon.version = 160;
    ASSERT_TRUE(ida.SendRecord(logon));
    // Polls until exactly one job, ida's log-on, has been run.
    ASSERT_TRUE(WaitUntil([&] { return services.RunQueuedLogonWork() == 1; }));
    MsgLogonReply reply;
    ASSERT_TRUE(ida.ReadRecord(reply));
    ASSERT_EQ(reply.result, LOGON_ACCEPTED);

    std::vector<uint8_t> jpeg = CServiceHarness::MakeJpeg(40, 30);
    std::vector<char> upload = UploadBody(jpeg, static_cast<int>(jpeg.size()));
    MsgStatsRequest stats;
    // Sends one upload and one statistics request, then waits until one record of each kind is in
    // the queue.
    auto queueBoth = [&] {
        return ida.SendFrame(upload.data(), upload.size()) && ida.SendRecord(stats) && WaitUntil([&] {
                   std::map<int, int> queued = QueuedRecordTypes(services);
                   return queued[RELAY_PHOTO] == 1 && queued[RELAY_STATS_REQUEST] == 1;
               });
    };
    ASSERT_TRUE(queueBoth());
    // The queued jobs are let go unanswered (as when the queue had to be emptied): the connection's one
    // job of each kind is free again, so its next requests are queued instead of dropped for ever.
    EXPECT_EQ(services.Login().Worker().DropQueuedLogonWork(), 2);
    // After the drop, the same pair is queued again rather than dropped.
    EXPECT_TRUE(queueBoth());
}

TEST(LoginServerJobsTest, SilentConnectionsThatAreNotLoggedOnAreClosed)
{
    CServiceHarness services;
    services.AddUser("ida", "pw", 100);
    // Connections that are not logged on are closed after 300 ms without traffic.
    services.Login().SetIdleLimitMs(300);
    CProtocolClient loggedOn;
    ASSERT_EQ(services.ConnectAndLogOn(loggedOn, "ida", "pw").result, LOGON_ACCEPTED);
    CProtocolClient silent;
    ASSERT_TRUE(silent.Connect(services.LoginPort()));
    // A connection that never logs on is closed by the server within the wait.
    EXPECT_TRUE(silent.WaitClosed(5000));
    // The logged-on client may stay silent; it is still served.
    EXPECT_TRUE(loggedOn.ExpectSilence(800));
    MsgRequest list;
    list.code = REQUEST_LIST;
    CProtocolClient game;
    // A registered game server makes the list request produce an entry the test can read.
    ASSERT_TRUE(services.ConnectGameServer(game, "Alpha"));
    ASSERT_TRUE(loggedOn.SendRecord(list));
    MsgGameServerInfo entry;
    EXPECT_TRUE(loggedOn.ReadRecord(entry));
    // The silent logged-on session was kept, and the count still shows it.
    EXPECT_EQ(services.Login().GetLoggedOnCount(), 1);
}
