// The records a closed game server kept, delivered by its next start to the real database server, chips
// worker and account database: whatever the database server knows of the run, the start says exactly what
// was stored now, what was stored already and what was not stored because the run had ended, never makes a
// new run of a kept key, never sends records into a gap, and the stored totals come out exact. A delivery
// whose store is slow keeps its link over the database server's silence bound; a database server restarted
// over an earlier copy of its account database under a running game server is met once, not linked again
// and again, and the records the run keeps are set aside at the next start.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/server/GameToDatabaseServerConnector.h"
#include "engine/server/KeptRunFile.h"
#include "platform/base/LinkKey.h"
#include "platform/sql/ADODatabase.h"
#include "services/DataOperation.h"
#include "services/DatabaseServer.h"
#include "tests/engine/server/GameServerTestSupport.h"
#include "tests/support/RemoteGame.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

namespace {

const char* CHIPS_TOTAL = "select totalChips as value from [user] where accountID=?";
const char* RUN_ROWS = "select count(*) as value from GameServerRun where gameServer=?";
const char* LAST_PLACE = "select lastSequence as value from GameServerRun where gameServer=?";

// What the database server knows of the kept run when the records arrive.
enum KeptCase
{
    // The close reached the database server but was stored only after the game server had given up
    // waiting: every kept record is stored already.
    CLOSE_STORED_AFTER_THE_WAIT,
    // The run goes on there with its first places stored: the rest is stored now.
    STORED_IN_PART,
    // The run ended there (its close was stored) before the later kept records: they are not stored.
    RUN_ENDED_BEFORE_THEM,
    // A database server that never knew the run (another one's, or a database restored from a backup).
    KEY_NEVER_KNOWN,
    // Many records: delivered at one start, the database server storing them in batches.
    MANY_RECORDS,
    // The run of this game server stands at its first place here while the records kept from it begin
    // further on: the account database lost the places between (restored from an earlier copy).
    STORE_BEHIND_THE_FILE,
};

template <class T> CKeptRunFile::SRecord Kept(int64_t place, const T& message)
{
    CKeptRunFile::SRecord record;
    record.place = place;
    record.body.assign(reinterpret_cast<const char*>(&message),
                       reinterpret_cast<const char*>(&message) + sizeof(T));
    return record;
}

MsgHandChipsChange Change(int account, int change, int hand)
{
    MsgHandChipsChange message;
    message.accountId = account;
    message.change = change;
    message.tableId = CRemoteGame::TABLE;
    message.handNumber = hand;
    return message;
}

MsgHandEnd End(int hand)
{
    MsgHandEnd message;
    message.tableId = CRemoteGame::TABLE;
    message.handNumber = hand;
    return message;
}

class KeptRunDeliveryTest : public ::testing::TestWithParam<KeptCase>
{
protected:
    KeptRunDeliveryTest() : m_services(Options()) {}
    static CServiceHarness::SOptions Options()
    {
        CServiceHarness::SOptions options;
        options.quickRetries = true;
        return options;
    }
    // The next start of the game server that kept records: its connect delivers them first.
    int Start(const std::vector<CKeptRunFile::SRecord>& records)
    {
        EXPECT_TRUE(CKeptRunFile::Write(m_keptPath, m_key, records));
        m_server = gameserver_test::MakeServer(gameserver_test::FixturePath("Ostrel.dml"), &m_sleeper,
                                               m_services.DatabasePort());
        CGameToDatabaseServerConnector& link = m_server->Connector();
        CLinkKey key;
        EXPECT_TRUE(key.LoadOrCreate(m_services.File(CDatabaseServer::LINK_KEY_FILE)));
        link.SetLinkKey(key);
        link.SetKeptFile(m_keptPath);
        link.SetNoticeHandler([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_noticeMutex);
            m_notices.push_back(text);
        });
        return m_server->ConnectToDatabase();
    }
    std::vector<std::string> Notices()
    {
        std::lock_guard<std::mutex> guard(m_noticeMutex);
        return m_notices;
    }
    int64_t Stored(int account) { return m_services.QueryInt(CHIPS_TOTAL, account); }
    // The name and address the fixture's game server registers with.
    static constexpr const char* SERVER_NAME = "Test & Tables";

    CServiceHarness m_services;
    CScaledSleeper m_sleeper{1, 10};
    const uint32_t m_key = 0x4B3;
    std::string m_keptPath = m_services.File(CKeptRunFile::FILE_NAME);
    std::unique_ptr<CKelvaneGameServer> m_server;
    std::mutex m_noticeMutex;
    std::vector<std::string> m_notices; // guarded by m_noticeMutex
};

} // namespace

TEST_P(KeptRunDeliveryTest, TheStartSaysWhatWasStoredAndTheTotalsComeOutExact)
{
    const int ann = m_services.AddLoggedOn("ann", 10000);
    const int bob = m_services.AddLoggedOn("bob", 10000);
    MsgRunClose close;
    close.handKey = m_key;
    std::vector<CKeptRunFile::SRecord> kept;
    int storedNow = 0;
    int storedAlready = 0;
    int notStored = 0;
    int answer = REGISTRATION_TAKEN;
    int64_t annAfter = 10000;
    switch (GetParam()) {
    case CLOSE_STORED_AFTER_THE_WAIT: {
        CRemoteGame game(m_services, m_key);
        ASSERT_EQ(game.Buy(ann, 500), 500);
        ASSERT_TRUE(game.Sync());
        // The database server is busy while the game server closes: the close is taken, not stored, and
        // the game server keeps the records it was not told are stored.
        m_services.ChipsWorker()->Database().SetRefuseTransactions(true);
        game.Change(ann, -20, 1);
        game.Change(bob, 20, 1);
        game.End(1);
        const int64_t closePlace = game.Post(close);
        ASSERT_TRUE(WaitUntil([&] {
            std::error_code error;
            return std::filesystem::file_size(m_services.File(CDataOperation::CHIPS_QUEUE_FILE), error) > 0;
        }));
        game.Close();
        m_services.ChipsWorker()->Database().SetRefuseTransactions(false);
        ASSERT_TRUE(m_services.WaitForValue(RUN_ROWS, m_key, 1));
        ASSERT_TRUE(WaitUntil([&] {
            return m_services.QueryInt("select ended as value from GameServerRun where gameServer=?",
                                       m_key) == 1;
        }));
        ASSERT_EQ(closePlace, 5);
        kept = {Kept(2, Change(ann, -20, 1)), Kept(3, Change(bob, 20, 1)), Kept(4, End(1)), Kept(5, close)};
        answer = REGISTRATION_RUN_ENDED;
        storedAlready = 4;
        annAfter = 9980;
        break;
    }
    case STORED_IN_PART: {
        CRemoteGame game(m_services, m_key);
        ASSERT_EQ(game.Buy(ann, 500), 500);
        ASSERT_EQ(game.Buy(bob, 500), 500);
        ASSERT_TRUE(game.Sync());
        game.Close();
        MsgChipsRequest purchase;
        purchase.accountId = bob;
        purchase.amount = 500;
        // The second purchase was stored before the close; the game server had not heard so.
        kept = {Kept(2, purchase), Kept(3, Change(ann, -30, 1)), Kept(4, Change(bob, 30, 1)), Kept(5, End(1)),
                Kept(6, close)};
        storedNow = 4;
        storedAlready = 1;
        annAfter = 9970;
        break;
    }
    case RUN_ENDED_BEFORE_THEM: {
        CRemoteGame game(m_services, m_key);
        ASSERT_EQ(game.Buy(ann, 500), 500);
        ASSERT_TRUE(game.Sync());
        game.Close();
        ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }));
        // A game server of the same name and address starts with a new key: the run ends, its table chips
        // back in the bank, before the rest of its records arrive.
        {
            CRemoteGame newcomer(m_services, m_key + 1);
            ASSERT_EQ(newcomer.Registration(), REGISTRATION_TAKEN);
        }
        ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }));
        MsgChipsRequest bought;
        bought.accountId = ann;
        bought.amount = 500;
        kept = {Kept(1, bought), Kept(2, Change(ann, -40, 1)), Kept(3, End(1)), Kept(4, close)};
        answer = REGISTRATION_RUN_ENDED;
        storedAlready = 1;
        notStored = 3;
        break;
    }
    case KEY_NEVER_KNOWN:
        kept = {Kept(1, Change(ann, 5000, 1)), Kept(2, End(1)), Kept(3, close)};
        answer = REGISTRATION_RUN_UNKNOWN;
        notStored = 3;
        break;
    case MANY_RECORDS: {
        CRemoteGame game(m_services, m_key);
        ASSERT_EQ(game.Buy(ann, 5000), 5000);
        ASSERT_EQ(game.Buy(bob, 5000), 5000);
        ASSERT_TRUE(game.Sync());
        game.Close();
        int64_t place = 3;
        for (int hand = 1; hand <= 3000; ++hand) {
            kept.push_back(Kept(place++, Change(ann, -1, hand)));
            kept.push_back(Kept(place++, Change(bob, 1, hand)));
            kept.push_back(Kept(place++, End(hand)));
        }
        kept.push_back(Kept(place, close));
        storedNow = static_cast<int>(kept.size());
        annAfter = 7000;
        break;
    }
    case STORE_BEHIND_THE_FILE: {
        CRemoteGame game(m_services, m_key, SERVER_NAME, 0);
        ASSERT_EQ(game.Buy(ann, 500), 500);
        ASSERT_TRUE(game.Sync());
        game.Close();
        kept = {Kept(5, Change(ann, -30, 1)), Kept(6, Change(bob, 30, 1)), Kept(7, End(1)), Kept(8, close)};
        notStored = 4;
        // The new run of the same name and address ends the earlier one: the purchase goes back, and a hand
        // of the new run is stored.
        annAfter = 9995;
        break;
    }
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ASSERT_EQ(Start(kept), 1);
    CGameToDatabaseServerConnector& link = m_server->Connector();
    const CGameToDatabaseServerConnector::SKeptOutcome outcome = link.GetKeptOutcome();
    EXPECT_EQ(outcome.answer, answer);
    EXPECT_EQ(outcome.records, static_cast<int>(kept.size()));
    EXPECT_EQ(outcome.storedNow, storedNow);
    EXPECT_EQ(outcome.storedAlready, storedAlready);
    EXPECT_EQ(outcome.notStored, notStored);
    if (GetParam() == KEY_NEVER_KNOWN) {
        // Set aside and told, with the account it names; nothing of it reached the database.
        EXPECT_FALSE(outcome.asideAs.empty());
        EXPECT_TRUE(std::filesystem::exists(outcome.asideAs));
        const std::vector<std::string> notices = Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(CGameToDatabaseServerConnector::KEPT_RUN_UNKNOWN_TEXT), std::string::npos);
        EXPECT_NE(notices[0].find("of account " + std::to_string(ann)), std::string::npos);
        EXPECT_EQ(m_services.QueryInt(RUN_ROWS, m_key), 0);
    } else if (GetParam() == STORE_BEHIND_THE_FILE) {
        // Set aside under its own name, both operators told what it holds; nothing of it is stored.
        const std::string aside = m_keptPath + CKeptRunFile::DATABASE_BEHIND_SUFFIX;
        EXPECT_EQ(outcome.asideAs, aside);
        uint32_t key = 0;
        std::vector<CKeptRunFile::SRecord> left;
        ASSERT_EQ(CKeptRunFile::Read(aside, key, left), CKeptRunFile::READ_TAKEN);
        EXPECT_EQ(left.size(), kept.size());
        EXPECT_EQ(Notices(), std::vector<std::string>{CGameToDatabaseServerConnector::KeptBehindText(
                                 4, {ann, bob}, m_keptPath, aside, 1)});
        EXPECT_EQ(m_services.CountNotices(CDatabaseServer::RUN_BEHIND_TEXT), 1);
        EXPECT_EQ(m_services.CountNotices(CDatabaseServer::RunBehindText(SERVER_NAME, "127.0.0.1", 0, true, 1,
                                                                         5, 4, {ann, bob}, 2)),
                  1);
        EXPECT_EQ(m_services.QueryInt(LAST_PLACE, m_key), 1);
        // The new run plays: a hand of it is stored.
        ASSERT_TRUE(gameserver_test::StartServer(*m_server));
        link.ReportHandChipsChange(Change(ann, -5, 1));
        link.ReportHandChipsChange(Change(bob, 5, 1));
        link.ReportHandEnd(End(1));
    } else {
        EXPECT_TRUE(outcome.asideAs.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(m_keptPath));
    // The new run serves, and the kept run has ended.
    EXPECT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 1; }));
    CRemoteGame after(m_services, m_key, "Remote", 2222, true);
    EXPECT_EQ(after.Registration(),
              GetParam() == KEY_NEVER_KNOWN ? REGISTRATION_RUN_UNKNOWN : REGISTRATION_RUN_ENDED);
    EXPECT_TRUE(m_services.WaitForValue(CHIPS_TOTAL, ann, annAfter));
    EXPECT_EQ(Stored(ann) + Stored(bob), 20000);
    EXPECT_EQ(m_services.QueryInt("select count(*) as value from TableChips where gameServer=?", m_key), 0);
}

namespace {

std::string KeptCaseName(const ::testing::TestParamInfo<KeptCase>& info)
{
    static const char* const names[] = {"CloseStoredAfterTheWait", "StoredInPart", "RunEndedBeforeThem",
                                        "KeyNeverKnown",           "ManyRecords",  "StoreBehindTheFile"};
    return names[info.param];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Runs, KeptRunDeliveryTest,
                         ::testing::Values(CLOSE_STORED_AFTER_THE_WAIT, STORED_IN_PART, RUN_ENDED_BEFORE_THEM,
                                           KEY_NEVER_KNOWN, MANY_RECORDS, STORE_BEHIND_THE_FILE),
                         KeptCaseName);

namespace {

// A clock that moves only when the test moves it, the process clock while it lives: the database server
// measures its links' silence on it, and the game server's link (given it as its sleeper) its alive interval
// and its wait for the store. Its pauses are short real ones.
class CProcessHandClock : public CScaledSleeper
{
public:
    CProcessHandClock() : CScaledSleeper(1, 10), m_now(CSleeper::Default().NowMs())
    {
        CSleeper::SetDefault(this);
    }
    ~CProcessHandClock() override { CSleeper::SetDefault(nullptr); }
    int64_t NowMs() const override { return m_now.load(); }
    void Advance(int64_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<int64_t> m_now;
};

class KeptRunAliveTest : public ::testing::Test
{
protected:
    static CServiceHarness::SOptions Options()
    {
        CServiceHarness::SOptions options;
        options.quickRetries = true;
        return options;
    }
    // When the database server last heard from the open link of the run, on its silence clock; -1 when no
    // link of the run is open there.
    int64_t LastHeard(uint32_t key)
    {
        CDatabaseServer& database = m_services.Database();
        int64_t heard = -1;
        database.LockConnections();
        for (int i = 0; i < database.GetConnectionCount(); ++i) {
            CPlayer* connection = database.GetConnection(i);
            if (!connection->IsBroken() && database.RunKeyOf(connection) == key)
                heard = connection->m_lastValidMs.load();
        }
        database.UnlockConnections();
        return heard;
    }

    // Made first and gone last: every part below measures on it.
    CProcessHandClock m_clock;
    CServiceHarness m_services{Options()};
    CScaledSleeper m_sleeper{1, 10};
};

} // namespace

// The account database stores nothing for a while, so the delivery of a kept run waits for its store over
// many of the database server's silence bounds: its link says it is alive once for each alive interval, the
// database server hears it each time and keeps the link, while a silent link of another run is closed on
// the same clock. Once the store goes on, the delivery ends stored and the totals are exact.
TEST_F(KeptRunAliveTest, ADeliveryWhoseStoreIsSlowKeepsItsLinkOverTheSilenceBound)
{
    using Link = CGameToDatabaseServerConnector;
    const int alive = Link::LINK_ALIVE_MS;
    m_services.Database().SetLinkSilenceMs(alive * 3 / 2);
    const int ann = m_services.AddLoggedOn("ann", 10000);
    const int bob = m_services.AddLoggedOn("bob", 10000);
    const uint32_t keptKey = 0x4C1;
    {
        CRemoteGame game(m_services, keptKey);
        ASSERT_EQ(game.Buy(ann, 500), 500);
        ASSERT_TRUE(game.Sync());
        game.Close();
    }
    MsgRunClose close;
    close.handKey = keptKey;
    const std::string keptPath = m_services.File(CKeptRunFile::FILE_NAME);
    ASSERT_TRUE(CKeptRunFile::Write(
        keptPath, keptKey,
        {Kept(2, Change(ann, -30, 1)), Kept(3, Change(bob, 30, 1)), Kept(4, End(1)), Kept(5, close)}));
    CRemoteGame silent(m_services, 0x4C2, "Silent", 2302);
    ASSERT_TRUE(silent.IsLinked());
    m_services.ChipsWorker()->Database().SetRefuseTransactions(true);

    auto server = gameserver_test::MakeServer(gameserver_test::FixturePath("Ostrel.dml"), &m_sleeper,
                                              m_services.DatabasePort());
    Link& link = server->Connector();
    CLinkKey key;
    ASSERT_TRUE(key.LoadOrCreate(m_services.File(CDatabaseServer::LINK_KEY_FILE)));
    link.SetLinkKey(key);
    link.SetKeptFile(keptPath);
    link.SetSleeper(&m_clock);
    // The delivery waits for the store as long as the test moves the clock.
    link.SetCloseWaitMs(100 * alive);
    gameserver_test::CBackgroundConnect start(*server);
    ASSERT_TRUE(WaitUntil([&] { return LastHeard(keptKey) > 0; }));
    // Six alive intervals, four silence bounds: each time the database server hears the link again.
    for (int interval = 1; interval <= 6; ++interval) {
        m_clock.Advance(alive);
        const int64_t now = m_clock.NowMs();
        EXPECT_TRUE(WaitUntil([&] { return LastHeard(keptKey) == now || LastHeard(keptKey) < 0; }));
        ASSERT_EQ(LastHeard(keptKey), now) << "the link was cut after " << interval << " alive intervals";
    }
    EXPECT_TRUE(silent.Link().WaitClosed()) << "the silence bound is measured on this clock";
    EXPECT_FALSE(start.IsDone());
    EXPECT_EQ(m_services.QueryInt(CHIPS_TOTAL, ann), 10000);

    m_services.ChipsWorker()->Database().SetRefuseTransactions(false);
    ASSERT_TRUE(WaitUntil([&] { return start.IsDone(); }));
    EXPECT_EQ(start.Result(), 1);
    const Link::SKeptOutcome outcome = link.GetKeptOutcome();
    EXPECT_EQ(outcome.storedNow, 4);
    EXPECT_EQ(outcome.storedAlready, 0);
    EXPECT_FALSE(std::filesystem::exists(keptPath));
    EXPECT_TRUE(m_services.WaitForValue(CHIPS_TOTAL, ann, 9970));
    EXPECT_EQ(m_services.QueryInt(CHIPS_TOTAL, bob), 10030);
}

// The database server stops and starts again over an earlier copy of its account database while a game
// server runs on: the run stood at its first place in that copy, the database server had said a whole hand
// of it was stored, and the game server holds a hand played meanwhile. Its relink meets the gap: nothing is
// sent into it, both operators are told once, and the link is not tried again however long the game server
// runs. Its close keeps the hand it holds, and its next start sets that file aside and plays a new run.
TEST(KeptRunGapTest, ADatabaseRestoredUnderARunningGameServerIsToldOnceAndItsRunIsSetAsideAtTheNextStart)
{
    using Link = CGameToDatabaseServerConnector;
    CServiceHarness::SOptions options;
    options.quickRetries = true;
    auto first = std::make_unique<CServiceHarness>(options);
    const int ann = first->AddLoggedOn("ann", 10000);
    const int bob = first->AddLoggedOn("bob", 10000);
    CTempFolder gameFolder;
    CTempFolder copies;
    const std::string keptPath = gameFolder.File(CKeptRunFile::FILE_NAME);
    const std::string backup = copies.File("game.ptf");
    const std::string keyCopy = copies.File(CDatabaseServer::LINK_KEY_FILE);
    std::filesystem::copy_file(first->File(CDatabaseServer::LINK_KEY_FILE), keyCopy);
    std::mutex noticeMutex;
    std::vector<std::string> notices;
    auto told = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(noticeMutex);
        return std::count(notices.begin(), notices.end(), text);
    };
    CScaledSleeper sleeper(1, 10);
    auto newRun = [&](int port) {
        auto server = gameserver_test::MakeServer(gameserver_test::FixturePath("Ostrel.dml"), &sleeper, port);
        Link& link = server->Connector();
        CLinkKey key;
        EXPECT_TRUE(key.LoadOrCreate(keyCopy));
        link.SetLinkKey(key);
        link.SetKeptFile(keptPath);
        link.SetRetryPauseMs(20);
        link.SetConnectTimeoutMs(1000);
        link.SetNoticeHandler([&](const std::string& text) {
            std::lock_guard<std::mutex> guard(noticeMutex);
            notices.push_back(text);
        });
        return server;
    };
    auto server = newRun(first->DatabasePort());
    Link& link = server->Connector();
    ASSERT_EQ(server->ConnectToDatabase(), 1);
    ASSERT_TRUE(gameserver_test::StartServer(*server));
    const uint32_t run = link.GetHandKey();

    // The copy: the run is known, none of its places stored.
    ASSERT_TRUE(first->WaitForValue(RUN_ROWS, run, 1));
    {
        CADODatabase database;
        ASSERT_TRUE(database.Open("Provider=SQLite;Data Source=" + first->DatabasePath() + ";"));
        database.Execute("vacuum into '" + backup + "'");
    }
    // A hand after the copy, stored.
    link.ReportHandChipsChange(Change(ann, -30, 1));
    link.ReportHandChipsChange(Change(bob, 30, 1));
    link.ReportHandEnd(End(1));
    ASSERT_TRUE(WaitUntil([&] { return link.GetStoredPlace() == 3; }));
    ASSERT_TRUE(first->WaitForValue(CHIPS_TOTAL, ann, 9970));

    // The database server stops; a hand is played while it is away.
    first.reset();
    ASSERT_TRUE(WaitUntil([&] { return server->IsDatabaseConnected() == 0; }));
    link.ReportHandChipsChange(Change(ann, -20, 2));
    link.ReportHandChipsChange(Change(bob, 20, 2));
    link.ReportHandEnd(End(2));
    // It starts again over the copy, with the same link key, on a port of its own the game server is told.
    CServiceHarness again(options, [&](const std::string& folder) {
        const std::string database = folder + "/game.ptf";
        for (const char* part : {"-wal", "-shm"})
            std::filesystem::remove(database + part);
        std::filesystem::copy_file(backup, database, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(keyCopy, folder + "/" + CDatabaseServer::LINK_KEY_FILE,
                                   std::filesystem::copy_options::overwrite_existing);
    });
    ASSERT_EQ(again.QueryInt(CHIPS_TOTAL, ann), 10000);
    EXPECT_EQ(link.Connect("127.0.0.1", again.DatabasePort()), Link::CONNECT_RUN_GAP);

    const std::string gameText = Link::RunGapText(3, {ann, bob}, 0, 3);
    const std::string databaseText =
        CDatabaseServer::RunBehindText("Test & Tables", "127.0.0.1", 0, false, 0, 4, 3, {ann, bob}, 2);
    ASSERT_TRUE(WaitUntil([&] { return told(gameText) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return again.CountNotices(databaseText) == 1; }));
    // However many passes the link thread makes, it does not try again.
    const int tries = link.GetLinkTries();
    const uint64_t passes = link.GetLinkPasses();
    ASSERT_TRUE(WaitUntil([&] { return link.GetLinkPasses() >= passes + 40; }));
    EXPECT_EQ(link.GetLinkTries(), tries);
    EXPECT_EQ(server->IsDatabaseConnected(), 0);
    EXPECT_EQ(told(gameText), 1);
    EXPECT_EQ(again.CountNotices(CDatabaseServer::RUN_BEHIND_TEXT), 1);
    EXPECT_EQ(again.DirectoryCount(), 0);
    EXPECT_EQ(again.QueryInt(LAST_PLACE, run), 0);

    // The close keeps what the run holds; the next start sets it aside and plays a new run.
    std::string text;
    EXPECT_EQ(link.CloseRun(&text), 4);
    EXPECT_EQ(text, Link::GapKeptText(4, keptPath));
    server.reset();
    auto next = newRun(again.DatabasePort());
    ASSERT_EQ(next->ConnectToDatabase(), 1);
    const Link::SKeptOutcome outcome = next->Connector().GetKeptOutcome();
    const std::string aside = keptPath + CKeptRunFile::DATABASE_BEHIND_SUFFIX;
    EXPECT_EQ(outcome.answer, REGISTRATION_RUN_GAP);
    EXPECT_EQ(outcome.notStored, 4);
    EXPECT_EQ(outcome.asideAs, aside);
    EXPECT_TRUE(std::filesystem::exists(aside));
    EXPECT_FALSE(std::filesystem::exists(keptPath));
    EXPECT_EQ(told(Link::KeptBehindText(4, {ann, bob}, keptPath, aside, 0)), 1);
    EXPECT_EQ(again.CountNotices(CDatabaseServer::RUN_BEHIND_TEXT), 1) << "told once for the run";
    EXPECT_TRUE(WaitUntil([&] { return again.DirectoryCount() == 1; }));
    ASSERT_TRUE(gameserver_test::StartServer(*next));
    next->Connector().ReportHandChipsChange(Change(ann, -5, 1));
    next->Connector().ReportHandChipsChange(Change(bob, 5, 1));
    next->Connector().ReportHandEnd(End(1));
    EXPECT_TRUE(again.WaitForValue(CHIPS_TOTAL, ann, 9995));
    EXPECT_EQ(again.QueryInt(CHIPS_TOTAL, bob), 10005);
    EXPECT_EQ(again.QueryInt(LAST_PLACE, run), 0);
    next.reset();
}
