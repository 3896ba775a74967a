/*
 * Exercises the data-operation worker against a scratch account database in a temporary folder,
 * each test building its own worker and opening separate connections to check what was stored.
 * Query and AddUser open a fresh connection per call, Append writes one record into a relay queue
 * file under a named lock, and CNoticeLog gathers operator notices raised from any thread. The
 * tests cover two workers writing at once, the chips queue loop (storing in order, passing over an
 * unknown record, draining when stopped, reporting a damaged queue), refused stores that are
 * retried rather than dropped, a database or relay file that cannot be found, photo records that
 * must be rejected, and entry points reopening a closed connection.
 */
#include "services/DataOperation.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "framework/MessageRelayFile.h"
#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADORecordset.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Wait.h"

namespace {

// Returns -1 when the database will not open, the query yields no row, or the value field cannot
// be read, so any failed read shows up as a mismatch in the caller's expectation.
int64_t Query(const std::string& databasePath, const std::string& sql, int64_t key)
{
    CADODatabase database;
    if (!database.Open(databasePath))
        return -1;
    CADOCommand command(&database, sql);
    command.AddParameter(key);
    CADORecordset rows(&database);
    rows.Open(command);
    int64_t value = -1;
    // Checking IsEOF first keeps an empty result from being read as a value.
    if (rows.IsEOF() || !rows.GetFieldValue("value", value))
        return -1;
    return value;
}

// Returns 0 if the database cannot be opened; otherwise whatever CheckLogon gives for the new name
// and password, which the tests use as the account id after asserting it is above 0.
int AddUser(const std::string& databasePath, const std::string& name, int chips)
{
    CADODatabase database;
    if (!database.Open(databasePath))
        return 0;
    CUserSystem users(&database);
    users.AddUser(name, "pw", chips);
    int sex = 0;
    std::string path;
    return users.CheckLogon(name, "pw", sex, path);
}

// Appends records to a queue file the way the database server does.
void Append(const std::string& file, const std::string& lock, const void* record, int length)
{
    // Each call opens the queue afresh and holds the caller's named lock
    // (CDataOperation::CHIPS_QUEUE_LOCK in every test here) around the append, and checks that all
    // length bytes went in.
    CMessageRelayFile queue;
    queue.CreateLock(lock);
    ASSERT_TRUE(queue.Open(file));
    queue.Lock();
    EXPECT_EQ(queue.Append(record, length), length);
    queue.Unlock();
}

// The mutex guards m_texts because the worker's relay thread may call the handler while a test
// reads the log.
class CNoticeLog
{
public:
    COperatorNotice Handler()
    {
        // The handler captures this, so the log must outlive every worker given it; each test
        // declares its log before its worker, so the log is destroyed later.
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_texts.push_back(text);
        };
    }
    std::vector<std::string> Texts()
    {
        // Returns a copy taken under the lock, so callers can index it while notices keep
        // arriving.
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

} // namespace

TEST(DataOperationTest, TwoWorkersWritingAtOnceLoseNothing)
{
    CTestDatabase database;
    int account = AddUser(database.Path(), "ursula", 0);
    ASSERT_GT(account, 0);
    const int each = 150;
    std::atomic<int> failures{0};
    // Each thread has its own worker and connection; failures counts every call that does not
    // return 1.
    auto work = [&](int sign) {
        CDataOperation worker(database.Path(), database.Folder().Path().string());
        for (int i = 0; i < each; ++i) {
            RelayChipsChange change;
            change.accountId = account;
            // The worker with sign 1 adds 1 through 150 and the one with sign 2 adds 2 through
            // 300.
            change.amount = sign * (i + 1);
            if (worker.ChangeChips(change) != 1)
                ++failures;
            RelayHandResult result;
            result.accountId = account;
            result.result = RESULT_LOST;
            result.foldRound = 2;
            result.bankrollChange = sign;
            if (worker.AddHandResult(result) != 1)
                ++failures;
        }
    };
    std::thread first(work, 1);
    std::thread second(work, 2);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // sum = 150 * 151 / 2 = 11325, so from a start of 0 the total must be 3 * 11325 = 33975, and
    // each table must hold 2 * 150 = 300 rows.
    const int64_t sum = static_cast<int64_t>(each) * (each + 1) / 2;
    EXPECT_EQ(Query(database.Path(), "select totalChips as value from [user] where accountID=?", account),
              3 * sum);
    EXPECT_EQ(Query(database.Path(), "select count(*) as value from ChipsChange where accountID=?", account),
              2 * each);
    EXPECT_EQ(
        Query(database.Path(), "select count(*) as value from PlayerHandResult where AccountID=?", account),
        2 * each);
}

TEST(DataOperationTest, ChipsLoopStoresQueuedRecordsInOrderAndFinishesThemWhenStopped)
{
    CTestDatabase database;
    const std::string folder = database.Folder().Path().string();
    int account = AddUser(database.Path(), "victor", 100);
    const std::string file = folder + "/" + CDataOperation::CHIPS_QUEUE_FILE;
    // A record of an unknown type in between is passed over.
    RelayChipsChange first;
    first.accountId = account;
    first.amount = -30;
    int32_t unknown[3] = {12, 4242, 7};
    RelayHandResult hand;
    hand.accountId = account;
    hand.result = RESULT_WON_UNCONTESTED;
    hand.foldRound = 1;
    hand.bankrollChange = 30;
    Append(file, CDataOperation::CHIPS_QUEUE_LOCK, &first, sizeof(first));
    Append(file, CDataOperation::CHIPS_QUEUE_LOCK, unknown, sizeof(unknown));
    Append(file, CDataOperation::CHIPS_QUEUE_LOCK, &hand, sizeof(hand));
    {
        CDataOperation worker(database.Path(), folder);
        worker.StartChipsRelayThread();
        // The hand result is the last record queued, so once it is stored the change ahead of it
        // must have been applied too: 100 - 30 = 70.
        EXPECT_TRUE(WaitUntil([&] {
            return Query(database.Path(), "select count(*) as value from PlayerHandResult where AccountID=?",
                         account) == 1;
        }));
        EXPECT_EQ(Query(database.Path(), "select totalChips as value from [user] where accountID=?", account),
                  70);

        // Records still queued when the worker is stopped are stored before its thread ends.
        RelayChipsChange late;
        late.accountId = account;
        late.amount = 5;
        for (int i = 0; i < 3; ++i)
            Append(file, CDataOperation::CHIPS_QUEUE_LOCK, &late, sizeof(late));
        // The three late changes may still be queued here; after the worker is stopped and
        // destroyed, 70 + 3 * 5 = 85 and a zero-length queue file show each was stored and
        // removed.
        worker.Stop();
    }
    EXPECT_EQ(Query(database.Path(), "select totalChips as value from [user] where accountID=?", account),
              85);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(DataOperationTest, ARefusedStoreIsNeverGivenUpAndTheOperatorIsToldOnceWhenItStopsAndOnceWhenItGoesOn)
{
    CTestDatabase database;
    const std::string folder = database.Folder().Path().string();
    int account = AddUser(database.Path(), "wendy", 100);
    const std::string file = folder + "/" + CDataOperation::CHIPS_QUEUE_FILE;
    CNoticeLog notices;

    // Another connection holds the write lock, far longer than the worker once tried before giving up; the
    // worker's tables were made at an earlier start.
    CADODatabase blocker;
    ASSERT_TRUE(blocker.Open(database.Path()));
    // The ledger tables are made on the blocking connection before its transaction, so the worker
    // is refused only when it stores, not when it sets up.
    CAccountSystem tables(&blocker);
    ASSERT_EQ(tables.EnsureLedgerTables(), 1);
    blocker.BeginTransaction();

    CDataOperation worker(database.Path(), folder);
    worker.SetNoticeHandler(notices.Handler());
    worker.SetStorePauses(5, 20, 10);
    RelayChipsChange change;
    change.accountId = account;
    change.amount = 40;
    Append(file, CDataOperation::CHIPS_QUEUE_LOCK, &change, sizeof(change));
    Append(file, CDataOperation::CHIPS_QUEUE_LOCK, &change, sizeof(change));
    worker.StartChipsRelayThread();
    // After twelve refused tries both records are still in the file at full size and only one
    // notice, naming the chips change, has been raised.
    ASSERT_TRUE(WaitUntil([&] { return worker.GetRefusedTries() >= 12; }, 10000));
    EXPECT_EQ(std::filesystem::file_size(file), 2 * sizeof(change));
    ASSERT_EQ(notices.Texts().size(), 1u);
    EXPECT_NE(notices.Texts()[0].find(CDataOperation::STORING_STOPPED_TEXT), std::string::npos);
    EXPECT_NE(notices.Texts()[0].find("chips change"), std::string::npos);

    // Releasing the lock lets both +40 changes through: 100 + 80 = 180, the queue empties, exactly
    // one more notice follows holding only the resumed text, and two ChipsChange rows show neither
    // record was stored twice.
    blocker.RollbackTransaction();
    EXPECT_TRUE(WaitUntil([&] {
        return Query(database.Path(), "select totalChips as value from [user] where accountID=?", account) ==
               180;
    }));
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::file_size(file) == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return notices.Texts().size() == 2; }));
    EXPECT_EQ(notices.Texts()[1], CDataOperation::STORING_RESUMED_TEXT);
    EXPECT_EQ(Query(database.Path(), "select count(*) as value from ChipsChange where accountID=?", account),
              2);
}

TEST(DataOperationTest, ADamagedChipsQueueIsReportedOnceWithTheBytesCut)
{
    CTestDatabase database;
    const std::string folder = database.Folder().Path().string();
    int account = AddUser(database.Path(), "xena", 100);
    const std::string file = folder + "/" + CDataOperation::CHIPS_QUEUE_FILE;
    CNoticeLog notices;
    // A record whose length field says more than the file holds.
    RelayChipsChange change;
    change.accountId = account;
    change.amount = 5;
    change.length = 40;
    {
        // Written directly with fopen in "wb" mode, so the file holds only the damaged record.
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(&change, sizeof(change), 1, out);
        std::fclose(out);
    }
    CDataOperation worker(database.Path(), folder);
    worker.SetNoticeHandler(notices.Handler());
    worker.StartChipsRelayThread();
    // The first notice is taken as the damage report; it must name the queue file and a byte count
    // equal to sizeof(change), the whole damaged record.
    ASSERT_TRUE(WaitUntil([&] { return !notices.Texts().empty(); }));
    // The queue works on: a good record is stored, and nothing more is told.
    change.length = sizeof(change);
    Append(file, CDataOperation::CHIPS_QUEUE_LOCK, &change, sizeof(change));
    EXPECT_TRUE(WaitUntil([&] {
        return Query(database.Path(), "select totalChips as value from [user] where accountID=?", account) ==
               105;
    }));
    std::vector<std::string> texts = notices.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(CDataOperation::CHIPS_QUEUE_FILE), std::string::npos);
    EXPECT_NE(texts[0].find(std::to_string(sizeof(change)) + " bytes"), std::string::npos) << texts[0];
}

TEST(DataOperationTest, UnopenableDatabaseIsReportedOnce)
{
    CTempFolder folder;
    CNoticeLog notices;
    // The database path lies in a folder that does not exist, so every attempt to open it fails.
    CDataOperation worker(folder.File("no-such-folder/game.ptf"), folder.Path().string());
    worker.SetNoticeHandler(notices.Handler());
    int sex = 0;
    std::string path;
    // Logon gives 0 and the chips read and change give -1; across all four calls, two of them
    // logons, exactly one notice naming game.ptf is expected.
    EXPECT_EQ(worker.CheckLogon("a", "b", sex, path), 0);
    EXPECT_EQ(worker.GetChipsByAccount(1), -1);
    RelayChipsChange change;
    change.accountId = 1;
    change.amount = 1;
    EXPECT_EQ(worker.ChangeChips(change), -1);
    EXPECT_EQ(worker.CheckLogon("a", "b", sex, path), 0);
    std::vector<std::string> texts = notices.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("game.ptf"), std::string::npos);
}

TEST(DataOperationTest, LogonLoopWithoutItsFileGivesMinusTwoAndANotice)
{
    CTempFolder folder;
    CNoticeLog notices;
    // The relay folder does not exist: both loops return -2 at once, and the notices must include
    // one naming RelayFile.DAT in that folder.
    CDataOperation worker(folder.File("game.ptf"), folder.File("missing"));
    worker.SetNoticeHandler(notices.Handler());
    EXPECT_EQ(worker.LogonRelayLoop(), -2);
    EXPECT_EQ(worker.ChipsRelayLoop(), -2);
    std::vector<std::string> texts = notices.Texts();
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "cannot find " + folder.File("missing") + "/RelayFile.DAT"),
        texts.end());
}

TEST(DataOperationTest, PhotoRecordsThatDoNotHoldAPictureStoreNothing)
{
    CTestDatabase database;
    const std::string folder = database.Folder().Path().string();
    std::filesystem::create_directory(database.Folder().Path() / "photos");
    int account = AddUser(database.Path(), "xena", 100);
    CDataOperation worker(database.Path(), folder);
    std::vector<uint8_t> jpeg = CServiceHarness::MakeJpeg(8, 8);

    // Builds a photo relay record: a head whose length counts the head plus the bytes, followed by
    // the picture bytes.
    auto record = [&](int decodeLength, const std::vector<uint8_t>& bytes, int accountId) {
        RelayPhotoHead head;
        head.length = static_cast<int32_t>(sizeof(head) + bytes.size());
        head.decodeLength = decodeLength;
        head.accountId = accountId;
        std::vector<char> out(sizeof(head) + bytes.size());
        std::memcpy(out.data(), &head, sizeof(head));
        if (!bytes.empty())
            std::memcpy(out.data() + sizeof(head), bytes.data(), bytes.size());
        return out;
    };
    struct Case
    {
        const char* what;
        std::vector<char> bytes;
        int length;
    };
    // The first half of a valid JPEG; its decode length matches the bytes given, yet the picture
    // is incomplete.
    std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    const Case cases[] = {
        {"decode length 0", record(0, jpeg, account), 0},
        {"decode length negative", record(-4, jpeg, account), 0},
        {"decode length beyond the record", record(static_cast<int>(jpeg.size()) + 1, jpeg, account), 0},
        {"truncated picture", record(static_cast<int>(truncated.size()), truncated, account), 0},
        {"no account", record(static_cast<int>(jpeg.size()), jpeg, 0), 0},
        {"head cut short", record(static_cast<int>(jpeg.size()), jpeg, account), 40},
    };
    for (const Case& test : cases) {
        // A case length of 0 passes the whole record; a positive one passes only that many bytes.
        int length = test.length > 0 ? test.length : static_cast<int>(test.bytes.size());
        EXPECT_EQ(worker.SavePhoto(test.bytes.data(), length), 0) << test.what;
    }
    // None of the six cases may set hasPhoto or leave a file in the photos folder.
    EXPECT_EQ(Query(database.Path(), "select hasPhoto as value from [user] where accountID=?", account), 0);
    EXPECT_TRUE(std::filesystem::is_empty(database.Folder().Path() / "photos"));

    // The whole upload is decoded, and the path is derived from the account.
    std::vector<char> good = record(static_cast<int>(jpeg.size()), jpeg, account);
    EXPECT_EQ(worker.SavePhoto(good.data(), static_cast<int>(good.size())), 1);
    EXPECT_TRUE(
        std::filesystem::exists(database.Folder().Path() / "photos" / (std::to_string(account) + ".jpg")));
    EXPECT_EQ(Query(database.Path(), "select hasPhoto as value from [user] where accountID=?", account), 1);

    // Without the photos folder nothing can be saved, and no path is recorded.
    int other = AddUser(database.Path(), "yara", 100);
    // With the folder removed after the good save, a save for another account returns 0 and leaves
    // that account's hasPhoto at 0.
    std::filesystem::remove_all(database.Folder().Path() / "photos");
    std::vector<char> lost = record(static_cast<int>(jpeg.size()), jpeg, other);
    EXPECT_EQ(worker.SavePhoto(lost.data(), static_cast<int>(lost.size())), 0);
    EXPECT_EQ(Query(database.Path(), "select hasPhoto as value from [user] where accountID=?", other), 0);
}

TEST(DataOperationTest, EntryPointsReopenAClosedConnection)
{
    CTestDatabase database;
    CDataOperation worker(database.Path(), database.Folder().Path().string());
    EXPECT_EQ(worker.AddUser("zack", "pw", 300, 0), 1);
    // A second AddUser with a name already taken returns 0, even with another password.
    EXPECT_EQ(worker.AddUser("zack", "other", 300, 0), 0);
    worker.SetChipsByName("zack", 450, 1);
    // The calls below run on a connection that is closed here; reading back 450, listing the one
    // user and logging on all need it opened again.
    EXPECT_FALSE(worker.Database().IsOpen());
    EXPECT_EQ(worker.GetChipsByName("zack"), 450);
    std::vector<std::string> names;
    EXPECT_EQ(worker.ListUserNames(names), 1);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "zack");
    int sex = -1;
    std::string path;
    int account = worker.CheckLogon("zack", "pw", sex, path);
    EXPECT_GT(account, 0);
    // The sex read on logon is the 0 that was passed to AddUser.
    EXPECT_EQ(sex, 0);
    EXPECT_EQ(worker.GetChipsByAccount(account), 450);
}
