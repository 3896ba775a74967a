// The chips worker against an account database that refuses to store for a while (another connection
// holds its write lock, as an operator's open transaction in a database shell does; every transaction fails
// at once; the disk fills, or an I/O error strikes, in the middle of a batch and takes its transaction with
// it): no record is given up, nothing behind the refused one is stored or
// said stored, the operator is told once when storing stops and once when it goes on, and then every
// record is stored once, in order. Also: what a registration that delivers a closed run's kept records is
// answered, and the operator's word about totals below 0.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/ADODatabase.h"
#include "platform/sql/ADORecordset.h"
#include "services/DataOperation.h"
#include "services/DatabaseServer.h"
#include "services/LoginServer.h"
#include "tests/support/RemoteGame.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Wait.h"

namespace {

const char* CHIPS_TOTAL = "select totalChips as value from [user] where accountID=?";
const char* LAST_PLACE = "select lastSequence as value from GameServerRun where gameServer=?";
const char* RUN_ROWS = "select count(*) as value from GameServerRun where gameServer=?";
const char* BELOW_ZERO = "stored total is below 0";
const char* TABLE_CHIPS = "select count(*) as value from TableChips where gameServer=?";
const char* HAND_RESULTS = "select count(*) as value from PlayerHandResult where AccountID>?";
// Hand results sent before the refused hand.
const int RESULTS_AHEAD = 300;

CServiceHarness::SOptions QuickRetries()
{
    CServiceHarness::SOptions options;
    options.quickRetries = true;
    return options;
}

// A way the account database refuses to store, started and ended by a test.
enum RefusalKind
{
    // An operator's open write transaction in a database shell.
    HOLD_LOCK,
    // Every transaction fails as it begins.
    REFUSE_AT_BEGIN,
    // The disk fills in the middle of a batch: a write that needs a new page fails, and SQLite rolls the
    // whole transaction back, with the records before it in the batch.
    DISK_FILLS_MIDWAY,
    // An I/O error in the middle of a batch, which ends the transaction.
    IO_ERROR_MIDWAY,
};

class CRefusal
{
public:
    CRefusal(CServiceHarness& services, RefusalKind kind) : m_services(services), m_kind(kind) {}
    ~CRefusal() { End(); }
    // Refuses from now on. A failure in the middle of a batch needs the whole batch queued first: until
    // Strike, the write lock is held for it, so that the worker takes the records as one batch.
    void Begin()
    {
        if (m_kind == REFUSE_AT_BEGIN) {
            m_services.ChipsWorker()->Database().SetRefuseTransactions(true);
            return;
        }
        ASSERT_TRUE(m_holder.Open(m_services.DatabasePath()));
        m_holder.SetBusyTimeout(5000);
        m_holder.BeginTransaction();
    }
    // With every record queued: a failure in the middle of a batch strikes from now on.
    void Strike()
    {
        CADODatabase& worker = m_services.ChipsWorker()->Database();
        if (m_kind == DISK_FILLS_MIDWAY)
            worker.SetGrowthLimit(0);
        else if (m_kind == IO_ERROR_MIDWAY)
            // Late enough in a batch that records before it were stored in its transaction.
            worker.SetTransactionFault(IO_ERROR_EVERY, 10 /* SQLITE_IOERR */);
        if (m_kind != HOLD_LOCK)
            m_holder.RollbackTransaction();
    }
    void End()
    {
        CADODatabase& worker = m_services.ChipsWorker()->Database();
        m_holder.RollbackTransaction();
        if (m_kind == REFUSE_AT_BEGIN)
            worker.SetRefuseTransactions(false);
        else if (m_kind == DISK_FILLS_MIDWAY)
            worker.SetGrowthLimit(-1);
        else if (m_kind == IO_ERROR_MIDWAY)
            worker.SetTransactionFault(0, 0);
    }
    static const int IO_ERROR_EVERY = 40;

private:
    CServiceHarness& m_services;
    RefusalKind m_kind;
    CADODatabase m_holder;
};

struct SRefusalCase
{
    const char* name;
    RefusalKind kind;
};

class ChipsRefusalTest : public ::testing::TestWithParam<SRefusalCase>
{
protected:
    ChipsRefusalTest() : m_services(QuickRetries()) {}
    int LogOn(const std::string& name, int chips) { return m_services.AddLoggedOn(name, chips); }
    int64_t Stored(int account) { return m_services.QueryInt(CHIPS_TOTAL, account); }
    // The worker has found the database refusing more often than it once tried before giving a record up.
    bool RefusedPastTheOldGiveUp(int before)
    {
        return WaitUntil([&] { return m_services.ChipsWorker()->GetRefusedTries() >= before + 6; }, 10000);
    }

    CServiceHarness m_services;
};

} // namespace

TEST_P(ChipsRefusalTest, RecordsRefusedLongerThanTheOldGiveUpAreStoredWholeOnceItWorks)
{
    const int ann = LogOn("ann", 1000);
    const int bob = LogOn("bob", 1000);
    const uint32_t key = 0x7A11;
    CRemoteGame game(m_services, key);
    ASSERT_TRUE(game.IsLinked());
    ASSERT_EQ(game.Buy(ann, 100), 100);
    ASSERT_EQ(game.Buy(bob, 100), 100);
    ASSERT_TRUE(game.Sync());
    const int64_t storedBefore = m_services.QueryInt(LAST_PLACE, key);

    CRefusal refusal(m_services, GetParam().kind);
    refusal.Begin();
    // Enough records ahead of the hand that the refusal strikes in the middle of their batch.
    for (int i = 0; i < RESULTS_AHEAD; ++i)
        game.Result(i % 2 == 0 ? ann : bob, 0);
    game.Change(ann, -100, 1);
    game.Change(bob, 100, 1);
    game.End(1);
    MsgChipsRequest purchase;
    purchase.accountId = bob;
    purchase.amount = 300;
    purchase.connectionHandle = 77;
    const int64_t purchasePlace = game.Post(purchase);
    // Answered behind every record above: they are all in the chips queue.
    ASSERT_GE(game.Bank(ann), 0);
    const int struck = m_services.ChipsWorker()->GetRefusedTries();
    refusal.Strike();
    ASSERT_TRUE(RefusedPastTheOldGiveUp(struck));
    // The run's stored place says exactly what is stored: the results of batches stored whole before the
    // refusal (a failure in the middle of a batch strikes once a batch needs it), nothing of a refused one.
    // Nothing of the hand, nor the purchase, is stored or said stored meanwhile.
    const int64_t storedPlace = m_services.QueryInt(LAST_PLACE, key);
    const int64_t results = m_services.QueryInt(HAND_RESULTS, 0);
    EXPECT_EQ(storedPlace, storedBefore + results);
    EXPECT_LT(results, RESULTS_AHEAD);
    if (GetParam().kind == HOLD_LOCK || GetParam().kind == REFUSE_AT_BEGIN) {
        EXPECT_EQ(results, 0);
    }
    EXPECT_EQ(Stored(ann), 1000);
    EXPECT_EQ(Stored(bob), 1000);
    EXPECT_FALSE(game.WaitStored(storedPlace + 1, 0));
    EXPECT_EQ(m_services.CountNotices(CDataOperation::STORING_STOPPED_TEXT), 1);

    refusal.End();
    ASSERT_TRUE(game.WaitStored(purchasePlace));
    EXPECT_EQ(game.WaitAnswer(purchasePlace), 300);
    EXPECT_EQ(Stored(ann), 900);
    EXPECT_EQ(Stored(bob), 1100);
    EXPECT_EQ(m_services.QueryInt(LAST_PLACE, key), purchasePlace);
    EXPECT_EQ(m_services.QueryInt(HAND_RESULTS, 0), RESULTS_AHEAD);
    // At the table: 100 bought, 100 won and 300 bought.
    EXPECT_EQ(game.Bank(bob), 1100 - 200 - 300);
    EXPECT_TRUE(
        WaitUntil([&] { return m_services.CountNotices(CDataOperation::STORING_RESUMED_TEXT) == 1; }, 5000));
    EXPECT_EQ(m_services.CountNotices(CDataOperation::STORING_STOPPED_TEXT), 1);
    // The hand's places sent again are said stored, and stored nothing twice.
    ASSERT_EQ(game.Relink(), REGISTRATION_TAKEN);
    game.Change(ann, -1, 2);
    game.Change(bob, 1, 2);
    game.End(2);
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(Stored(ann), 899);
    EXPECT_EQ(Stored(bob), 1101);
}

namespace {

std::string RefusalName(const ::testing::TestParamInfo<SRefusalCase>& info)
{
    return info.param.name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Refusals, ChipsRefusalTest,
                         ::testing::Values(SRefusalCase{"AnotherConnectionHoldsTheWriteLock", HOLD_LOCK},
                                           SRefusalCase{"EveryTransactionFailsAtOnce", REFUSE_AT_BEGIN},
                                           SRefusalCase{"TheDiskFillsInTheMiddleOfABatch", DISK_FILLS_MIDWAY},
                                           SRefusalCase{"AnIOErrorEndsTheTransactionMidway",
                                                        IO_ERROR_MIDWAY}),
                         RefusalName);

namespace {

// What a link that delivers a closed run's kept records is answered, by what the database server knows of
// the run.
enum KeptCase
{
    RUN_GOES_ON,
    CLOSE_STORED,
    CLOSE_WAITS_IN_THE_QUEUE,
    KEY_NEVER_KNOWN,
};

class KeptRunRegistrationTest : public ::testing::TestWithParam<KeptCase>
{
protected:
    KeptRunRegistrationTest() : m_services(QuickRetries()) {}
    CServiceHarness m_services;
};

} // namespace

TEST_P(KeptRunRegistrationTest, AKeptRunIsAnsweredWithWhatIsStoredOfItAndNeverMadeANewRun)
{
    const int ann = m_services.AddLoggedOn("ann", 1000);
    const uint32_t key = 0x6E7;
    CRemoteGame game(m_services, key);
    ASSERT_TRUE(game.IsLinked());
    ASSERT_EQ(game.Buy(ann, 100), 100);
    game.Change(ann, -10, 1);
    game.End(1);
    ASSERT_TRUE(game.Sync());
    const int64_t last = game.LastPlace();
    MsgRunClose close;
    close.handKey = key;
    switch (GetParam()) {
    case RUN_GOES_ON: {
        CRemoteGame kept(m_services, key, "Remote", 2222, true);
        EXPECT_EQ(kept.Registration(), REGISTRATION_TAKEN);
        EXPECT_EQ(kept.RegisteredStoredPlace(), last);
        break;
    }
    case CLOSE_STORED: {
        ASSERT_TRUE(game.CloseRun());
        CRemoteGame kept(m_services, key, "Remote", 2222, true);
        EXPECT_EQ(kept.Registration(), REGISTRATION_RUN_ENDED);
        EXPECT_EQ(kept.RegisteredStoredPlace(), last + 1);
        // The table's 90 chips went back to the bank when the close was stored.
        EXPECT_EQ(m_services.QueryInt(TABLE_CHIPS, key), 0);
        EXPECT_EQ(m_services.QueryInt(CHIPS_TOTAL, ann), 990);
        break;
    }
    case CLOSE_WAITS_IN_THE_QUEUE: {
        const std::string queue = m_services.File(CDataOperation::CHIPS_QUEUE_FILE);
        m_services.ChipsWorker()->Database().SetRefuseTransactions(true);
        const int64_t closePlace = game.Post(close);
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::error_code error;
                return std::filesystem::file_size(queue, error) > 0 && !error;
            },
            5000));
        game.Close();
        // Taken, not stored: the run goes on until its close is stored.
        CRemoteGame kept(m_services, key, "Remote", 2222, true);
        EXPECT_EQ(kept.Registration(), REGISTRATION_TAKEN);
        EXPECT_EQ(kept.RegisteredStoredPlace(), last);
        m_services.ChipsWorker()->Database().SetRefuseTransactions(false);
        EXPECT_TRUE(kept.WaitStored(closePlace));
        CRemoteGame after(m_services, key, "Remote", 2222, true);
        EXPECT_EQ(after.Registration(), REGISTRATION_RUN_ENDED);
        EXPECT_EQ(after.RegisteredStoredPlace(), closePlace);
        break;
    }
    case KEY_NEVER_KNOWN: {
        const uint32_t stranger = 0xFACE;
        const int listed = m_services.DirectoryCount();
        CRemoteGame kept(m_services, stranger, "Remote", 2222, true);
        EXPECT_EQ(kept.Registration(), REGISTRATION_RUN_UNKNOWN);
        EXPECT_EQ(kept.RegisteredStoredPlace(), 0);
        // No phantom run: nothing of it is written down or listed, and the run of that name goes on.
        ASSERT_TRUE(game.Sync());
        EXPECT_EQ(m_services.QueryInt(RUN_ROWS, stranger), 0);
        EXPECT_EQ(m_services.DirectoryCount(), listed);
        game.Change(ann, 5, 2);
        game.End(2);
        ASSERT_TRUE(game.Sync());
        EXPECT_TRUE(m_services.WaitForValue(CHIPS_TOTAL, ann, 995));
        break;
    }
    }
}

namespace {

std::string KeptCaseName(const ::testing::TestParamInfo<KeptCase>& info)
{
    static const char* const names[] = {"RunGoesOn", "CloseStored", "CloseWaitsInTheQueue", "KeyNeverKnown"};
    return names[info.param];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Runs, KeptRunRegistrationTest,
                         ::testing::Values(RUN_GOES_ON, CLOSE_STORED, CLOSE_WAITS_IN_THE_QUEUE,
                                           KEY_NEVER_KNOWN),
                         KeptCaseName);

// A total set below the chips at tables beside the server: every loss below 0 is stored as it is, and the
// operator is told once per account until its total is at or above 0 again.
TEST(ChipsBelowZeroTest, TheOperatorIsToldOncePerAccountUntilItsTotalIsAtOrAbove0Again)
{
    CServiceHarness services;
    const int ann = services.AddLoggedOn("ann", 1000);
    const int bob = services.AddLoggedOn("bob", 1000);
    CRemoteGame game(services, 0xB10);
    ASSERT_EQ(game.Buy(ann, 500), 500);
    ASSERT_EQ(game.Buy(bob, 500), 500);
    ASSERT_TRUE(game.Sync());
    CADODatabase editor;
    ASSERT_TRUE(editor.Open(services.DatabasePath()));
    auto setTotal = [&](int account, int total) {
        editor.Execute("update [user] set totalChips=" + std::to_string(total) +
                       " where accountID=" + std::to_string(account));
    };
    auto hand = [&](int number, int loss) {
        game.Change(ann, -loss, number);
        game.Change(bob, loss, number);
        game.End(number);
        ASSERT_TRUE(game.Sync());
    };
    setTotal(ann, 100);
    hand(1, 200);
    EXPECT_EQ(services.QueryInt(CHIPS_TOTAL, ann), -100);
    hand(2, 50);
    hand(3, 50);
    EXPECT_EQ(services.QueryInt(CHIPS_TOTAL, ann), -200);
    EXPECT_EQ(services.CountNotices(BELOW_ZERO), 1);
    // Above 0 again, then below once more: told again.
    setTotal(ann, 5000);
    hand(4, 10);
    setTotal(ann, 10);
    hand(5, 20);
    EXPECT_EQ(services.QueryInt(CHIPS_TOTAL, ann), -10);
    EXPECT_EQ(services.CountNotices(BELOW_ZERO), 2);
}

// A record that can never be stored as it says (here the database itself refuses every change of one
// account's table chips) is decided once as a record that changes nothing, its place stored, and the
// operator told: a purchase is answered as refused, and nothing behind it waits.
TEST(ChipsUnstorableRecordTest, ARecordThatCanNeverBeStoredIsDecidedOnceAndTheRunGoesOn)
{
    CServiceHarness services(QuickRetries());
    const int ann = services.AddLoggedOn("ann", 1000);
    const int bob = services.AddLoggedOn("bob", 1000);
    const uint32_t key = 0x0DD;
    CRemoteGame game(services, key);
    ASSERT_EQ(game.Buy(ann, 100), 100);
    CADODatabase editor;
    ASSERT_TRUE(editor.Open(services.DatabasePath()));
    editor.Execute("create trigger refuse_bob before insert on TableChips when new.accountID=" +
                   std::to_string(bob) + " begin select raise(abort, 'no chips for bob'); end");
    EXPECT_EQ(game.Buy(bob, 100), 0);
    EXPECT_EQ(services.CountNotices("cannot be stored as it is"), 1);
    // The place is stored: the run goes on, and the purchase sent again is answered the same way.
    const int64_t place = game.LastPlace();
    EXPECT_EQ(services.QueryInt(LAST_PLACE, key), place);
    ASSERT_EQ(game.Relink(), REGISTRATION_TAKEN);
    MsgChipsRequest again;
    again.accountId = bob;
    again.amount = 100;
    EXPECT_TRUE(game.WriteAt(place, again));
    EXPECT_EQ(game.WaitAnswer(place), 0);
    EXPECT_EQ(game.Buy(ann, 200), 200);
    EXPECT_EQ(services.QueryInt(CHIPS_TOTAL, bob), 1000);
    EXPECT_EQ(game.Bank(bob), 1000);
    EXPECT_EQ(game.Bank(ann), 700);
    EXPECT_EQ(services.CountNotices("cannot be stored as it is"), 1);
}

// A first start while another program holds the new account database's write lock: the chips worker cannot
// make its tables yet and says storing stopped, and a game server that registers is told its run cannot be
// stored now; once the lock goes the worker makes them, says storing works again, and the start's figures
// and a game server's records follow.
TEST(ChipsFirstStartTest, TheWorkersTablesAreMadeOnceAnotherProgramsWriteLockGoes)
{
    CTestDatabase database;
    const std::string folder = database.Folder().Path().string();
    auto tables = [&](CADODatabase& reader) {
        CADORecordset rows(&reader);
        rows.Open("select count(*) as value from sqlite_master where type='table' and name in "
                  "('GameServerRun','RunPurchase','TableChips','ServerClock')");
        int64_t count = -1;
        rows.GetFieldValue("value", count);
        return count;
    };
    CADODatabase holder;
    ASSERT_TRUE(holder.Open(database.ConnectionString()));
    holder.SetBusyTimeout(5000);
    holder.BeginTransaction();

    std::mutex toldMutex;
    std::vector<std::string> told;
    auto notice = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(toldMutex);
        told.push_back(text);
    };
    auto countTold = [&](const std::string& part) {
        std::lock_guard<std::mutex> guard(toldMutex);
        return std::count_if(told.begin(), told.end(),
                             [&](const std::string& text) { return text.find(part) != std::string::npos; });
    };
    auto login = std::make_unique<CLoginServer>(database.Path(), folder);
    login->SetNoticeHandler(notice);
    login->Init("127.0.0.1", 0, 0);
    CDatabaseServer& server = login->DatabaseServer();
    server.Init("", 0, 1);
    server.OpenChipsRelay();
    login->Start();
    login->StartReceive();
    server.StartListening();
    server.StartReceive();
    auto worker = std::make_unique<CDataOperation>(database.Path(), folder);
    worker->SetNoticeHandler(notice);
    worker->SetStorePauses(5, 40, 20);
    server.AttachChipsWorker(*worker);
    worker->StartChipsRelayThread();
    ASSERT_EQ(server.WaitListening(5000), 1);

    ASSERT_TRUE(WaitUntil([&] { return worker->GetRefusedTries() >= 3; }));
    EXPECT_EQ(countTold(CDataOperation::STORING_STOPPED_TEXT), 1);
    EXPECT_FALSE(worker->RefusalReason().empty());
    EXPECT_EQ(tables(holder), 0);
    EXPECT_FALSE(server.AreLeftoversStored());
    // A game server that registers meanwhile is kept waiting for the start's figures, then told that its
    // run cannot be stored now, not left to give up on an unanswered registration.
    server.SetParkedRefusalMs(100);
    {
        CRemoteGame early(server.GetPort(), folder + "/" + CDatabaseServer::LINK_KEY_FILE, 0x51A6, "Early",
                          2220);
        EXPECT_EQ(early.Registration(), REGISTRATION_NOT_STORED);
    }

    holder.RollbackTransaction();
    ASSERT_TRUE(WaitUntil([&] { return countTold(CDataOperation::STORING_RESUMED_TEXT) == 1; }));
    EXPECT_TRUE(worker->RefusalReason().empty());
    EXPECT_EQ(tables(holder), 4);
    ASSERT_TRUE(WaitUntil([&] { return server.AreLeftoversStored(); }));
    EXPECT_EQ(countTold(CDataOperation::STORING_STOPPED_TEXT), 1);

    CRemoteGame game(server.GetPort(), folder + "/" + CDatabaseServer::LINK_KEY_FILE, 0x51A7, "Remote", 2222);
    ASSERT_TRUE(game.IsLinked());
    game.Result(1, 25);
    ASSERT_TRUE(game.Sync());
    CADORecordset rows(&holder);
    rows.Open("select count(*) as value from PlayerHandResult");
    int64_t results = 0;
    rows.GetFieldValue("value", results);
    EXPECT_EQ(results, 1);
    game.Close();
    worker.reset();
    login.reset();
}
