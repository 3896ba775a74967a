/*
 * Checks the database layer over SQLite. CADODatabase opens a file named in a connection text and
 * runs statements, CADORecordset reads the rows of a query by column name, and CADOCommand binds
 * '?' parameters in order. CPasswordHash makes and checks salted password hashes. Failures are
 * raised as CADOException carrying SQLite's code and are also kept as the connection's last error.
 * The fixture gives each test an empty file opened as a database with table t, and the transaction
 * tests show that the connection refuses to carry on once SQLite has dropped a transaction, until
 * its owner rolls back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/ADORecordset.h"
#include "platform/sql/PasswordHash.h"
#include "tests/support/TempFolder.h"

namespace {

// Runs a query whose single row has a column "n" and returns that value; the -1 stays when the
// value cannot be read, which fails the caller's comparison.
int64_t CountRows(CADODatabase& db, const std::string& sql)
{
    CADORecordset rows(&db);
    rows.Open(sql);
    int64_t count = -1;
    EXPECT_TRUE(rows.GetFieldValue("n", count));
    return count;
}

// An empty file is an empty database to SQLite; the connection never creates one itself.
std::string MakeEmptyFile(const CTempFolder& folder, const std::string& name)
{
    // Writing nothing still creates the file, which SQLite then treats as an empty database.
    const std::string path = folder.File(name);
    std::ofstream(path, std::ios::binary).flush();
    return path;
}

class SqlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture file already exists, so Open accepts the connection text.
        ASSERT_TRUE(m_db.Open("Provider=SQLite;Data Source=" + m_path + ";")) << m_db.GetLastError();
        // Column B is in upper case so that the later tests can look up columns in another case.
        m_db.Execute("create table t (a INTEGER, B TEXT, c REAL, d TEXT)");
    }

    CTempFolder m_folder;
    // Members are built in declaration order, so m_folder exists before this file is made in it.
    std::string m_path = MakeEmptyFile(m_folder, "test.db");
    CADODatabase m_db;
};

} // namespace

TEST(SqlOpenTest, MissingFileIsRefusedNotCreatedAndReportedOnce)
{
    CTempFolder folder;
    const std::string path = folder.File("game.ptf");
    CADODatabase db;
    // Only the Data Source path in the text counts; since that file is missing, Open fails and
    // does not create it.
    EXPECT_FALSE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";"));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(db.GetLastError().find(path), std::string::npos);

    std::string reason;
    // TakeOpenFailure hands out each open failure once, so the caller can report it a single time.
    EXPECT_TRUE(db.TakeOpenFailure(reason));
    EXPECT_EQ(reason, db.GetLastError());
    EXPECT_FALSE(db.TakeOpenFailure(reason));
    // Retries that keep failing are not reported again.
    EXPECT_FALSE(db.Reopen());
    EXPECT_FALSE(db.TakeOpenFailure(reason));
    EXPECT_FALSE(std::filesystem::exists(path));

    // Once the file is there the connection opens; a later failure is reported afresh.
    MakeEmptyFile(folder, "game.ptf");
    // Reopen uses the connection text that the earlier Open stored.
    EXPECT_TRUE(db.Reopen()) << db.GetLastError();
    EXPECT_FALSE(db.TakeOpenFailure(reason));
    db.Close();
    std::filesystem::remove(path);
    EXPECT_FALSE(db.Reopen());
    // After a success, the next failure is reported afresh.
    EXPECT_TRUE(db.TakeOpenFailure(reason));
}

TEST(SqlOpenTest, FileThatIsNoDatabaseIsRefusedAndLeftAlone)
{
    CTempFolder folder;
    const std::string path = folder.File("game.ptf");
    const std::string garbage(5000, 'x');
    std::ofstream(path, std::ios::binary) << garbage;
    CADODatabase db;
    EXPECT_FALSE(db.Open(path));
    EXPECT_FALSE(db.IsOpen());
    // The file size is unchanged, so the failed open did not write to the file.
    EXPECT_EQ(std::filesystem::file_size(path), garbage.size());
}

TEST(SqlOpenTest, ConnectionTextNamesTheFile)
{
    struct Case
    {
        std::string connection;
        std::string path;
    };
    // PathFromConnection takes the Data Source value, ignoring case and the blanks around '=', and
    // strips quotes. A text without '=' is the path itself, trimmed, and a text with no Data
    // Source gives an empty path.
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=game.ptf;", "game.ptf"},
        {"data source = /srv/poker/game.ptf", "/srv/poker/game.ptf"},
        {"Data Source=\"with blank.ptf\";Mode=Share", "with blank.ptf"},
        {"  game.ptf  ", "game.ptf"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CADODatabase::PathFromConnection(c.connection), c.path) << c.connection;

    CADODatabase db;
    // An empty path fails to open and still leaves a reason.
    EXPECT_FALSE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;"));
    EXPECT_FALSE(db.GetLastError().empty());
}

TEST_F(SqlTest, OpensInWalModeClosesAndReopens)
{
    CADORecordset mode(&m_db);
    mode.Open("PRAGMA journal_mode");
    std::string text;
    ASSERT_TRUE(mode.GetFieldValue("journal_mode", text));
    // Open switches the file to WAL journal mode.
    EXPECT_EQ(text, "wal");

    m_db.Close();
    EXPECT_FALSE(m_db.IsOpen());
    // Statements on a closed connection raise an exception instead of failing quietly.
    EXPECT_THROW(m_db.Execute("insert into t (a) values (1)"), CADOException);
    ASSERT_TRUE(m_db.Reopen()) << m_db.GetLastError();
    m_db.Execute("insert into t (a) values (1)");
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 1);
}

TEST_F(SqlTest, RecordSetReadsColumnsByNameWithoutRegardToCase)
{
    m_db.Execute("insert into t values (1, 'one', 1.0, null)");
    // 4294967296 is 2^32, just beyond what a 32-bit int holds.
    m_db.Execute("insert into t values (4294967296, '12x', 2.5, '')");
    m_db.Execute("insert into t values (-7, ' 42', -3.0, 'z')");

    CADORecordset rows(&m_db);
    rows.Open("select a, B, c, d from t order by rowid");
    EXPECT_TRUE(rows.IsOpen());
    ASSERT_EQ(rows.GetRecordCount(), 3);

    int number = 0;
    int64_t wide = 0;
    std::string text;
    ASSERT_FALSE(rows.IsEOF());
    // Column names match in any case: "A" finds a and "b" finds B.
    EXPECT_TRUE(rows.GetFieldValue("A", number));
    EXPECT_EQ(number, 1);
    EXPECT_TRUE(rows.GetFieldValue("b", text));
    EXPECT_EQ(text, "one");
    // The real 1.0 reads as the int 1 because it is whole, while the 2.5 in the next row is
    // refused.
    EXPECT_TRUE(rows.GetFieldValue("C", number));
    EXPECT_EQ(number, 1);
    EXPECT_FALSE(rows.GetFieldValue("d", text)) << "null reads as nothing";
    EXPECT_FALSE(rows.GetFieldValue("missing", number));

    rows.MoveNext();
    EXPECT_FALSE(rows.GetFieldValue("a", number)) << "beyond 32 bits";
    EXPECT_TRUE(rows.GetFieldValue("a", wide));
    EXPECT_EQ(wide, 4294967296LL);
    // "12x" is refused whole, unlike CIniFile::GetInt, which reads a leading number.
    EXPECT_FALSE(rows.GetFieldValue("b", number)) << "not a whole number";
    EXPECT_FALSE(rows.GetFieldValue("c", number)) << "not a whole number";
    EXPECT_TRUE(rows.GetFieldValue("d", text));
    EXPECT_EQ(text, "");

    rows.MoveNext();
    // An integer column reads as its decimal text.
    EXPECT_TRUE(rows.GetFieldValue("a", text));
    EXPECT_EQ(text, "-7");
    EXPECT_FALSE(rows.GetFieldValue("b", number)) << "blanks are not part of a number";

    rows.MoveNext();
    EXPECT_TRUE(rows.IsEOF());
    // Reads fail past the last row, and MoveNext at the end stays there.
    EXPECT_FALSE(rows.GetFieldValue("a", number));
    rows.MoveNext();
    EXPECT_TRUE(rows.IsEOF());

    CADORecordset none(&m_db);
    none.Open("select a from t where a = 99");
    EXPECT_EQ(none.GetRecordCount(), 0);
    EXPECT_TRUE(none.IsEOF());
}

TEST_F(SqlTest, BoundParametersCarryQuotesAndInjectionAsPlainText)
{
    // Texts that would break a query built by pasting quotes, plus an empty text and one with
    // non-ASCII bytes.
    const std::string texts[] = {
        "O'Brien", "x'); drop table t; --",    "' or '1'='1", "\"double\" and [brackets]", "semi;colon",
        "",        std::string("caf\xc3\xa9"),
    };
    int key = 0;
    for (const std::string& text : texts) {
        CADOCommand insert(&m_db, "insert into t (a, B) values (?, ?)");
        // AddParameter returns the command, so calls chain; the parameters fill the '?' marks in
        // order.
        insert.AddParameter(++key).AddParameter(text);
        // Execute returns the number of rows changed.
        EXPECT_EQ(insert.Execute(), 1);
    }
    key = 0;
    for (const std::string& text : texts) {
        CADOCommand select(&m_db, "select B from t where a = ?");
        select.AddParameter(++key);
        CADORecordset rows(&m_db);
        rows.Open(select);
        std::string read;
        ASSERT_EQ(rows.GetRecordCount(), 1);
        EXPECT_TRUE(rows.GetFieldValue("b", read));
        EXPECT_EQ(read, text);
    }
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), std::size(texts));

    CADOCommand probe(&m_db, "select a from t where B = ?");
    // The parameter is compared as literal text, so the classic "always true" string matches no
    // row.
    probe.AddParameter("' or '1'='1' --");
    CADORecordset rows(&m_db);
    rows.Open(probe);
    EXPECT_EQ(rows.GetRecordCount(), 0);
}

TEST_F(SqlTest, CommandRefusesWrongParameterCountAndSecondStatement)
{
    CADOCommand tooFew(&m_db, "insert into t (a, B) values (?, ?)");
    tooFew.AddParameter(1);
    // The number of parameters must equal the number of '?' marks exactly, whether there are too
    // few or too many.
    EXPECT_THROW(tooFew.Execute(), CADOException);

    CADOCommand tooMany(&m_db, "insert into t (a) values (?)");
    tooMany.AddParameter(1).AddParameter(2);
    EXPECT_THROW(tooMany.Execute(), CADOException);

    // A second statement after ';' is refused, whether run directly or through a command, and the
    // row count of 0 shows that neither first half ran either.
    EXPECT_THROW(m_db.Execute("insert into t (a) values (1); drop table t"), CADOException);
    CADOCommand two(&m_db, "insert into t (a) values (?); insert into t (a) values (2)");
    two.AddParameter(1);
    EXPECT_THROW(two.Execute(), CADOException);
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 0);

    // A closing ';' and comments are not a second statement.
    m_db.Execute("insert into t (a) values (3); -- note");
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 1);
}

TEST_F(SqlTest, FailingStatementRaisesWithReason)
{
    try {
        m_db.Execute("insert into missing values (1)");
        FAIL() << "no exception";
    } catch (const CADOException& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
        // The exception carries SQLite's nonzero result code along with its message.
        EXPECT_NE(e.GetCode(), 0);
    }
    EXPECT_NE(m_db.GetLastError().find("no such table"), std::string::npos);
    CADORecordset rows(&m_db);
    EXPECT_THROW(rows.Open("select nothing from missing"), CADOException);
    // An Open that raises leaves the recordset closed.
    EXPECT_FALSE(rows.IsOpen());
}

TEST_F(SqlTest, TransactionsCommitOrRollBack)
{
    EXPECT_FALSE(m_db.InTransaction());
    // A rollback with no transaction open returns true and does nothing.
    EXPECT_TRUE(m_db.RollbackTransaction()) << "nothing open: nothing to do";

    m_db.BeginTransaction();
    EXPECT_TRUE(m_db.InTransaction());
    m_db.Execute("insert into t (a) values (1)");
    EXPECT_TRUE(m_db.RollbackTransaction());
    EXPECT_FALSE(m_db.InTransaction());
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 0);

    m_db.BeginTransaction();
    m_db.Execute("insert into t (a) values (2)");
    m_db.CommitTransaction();
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 1);

    // Closing with a transaction open discards it.
    m_db.BeginTransaction();
    m_db.Execute("insert into t (a) values (3)");
    // Closing a connection with a transaction open discards that transaction's insert.
    m_db.Close();
    ASSERT_TRUE(m_db.Reopen());
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 1);
    // A commit with no transaction open raises.
    EXPECT_THROW(m_db.CommitTransaction(), CADOException) << "no transaction to commit";
}

// A disk that fills in the middle of a transaction: SQLite rolls the whole transaction back by itself when
// a write cannot get the page it needs. What follows must not run on its own in autocommit mode, and the
// commit must fail, so that nothing the transaction was to hold is stored without the rest of it.
TEST_F(SqlTest, AfterTheDatabaseRolledATransactionBackNothingRunsOnItsOwnUntilItIsRolledBack)
{
    m_db.Execute("insert into t (a) values (1)");
    // A growth limit of 0 makes inserts fail once the file needs to grow, and SetGrowthLimit(-1)
    // below lifts it again.
    m_db.SetGrowthLimit(0);
    m_db.BeginTransaction();
    m_db.Execute("insert into t (a) values (2)");
    int failedAt = 0;
    int code = 0;
    // The 10000 bound ends the loop even if the limit never strikes; each insert adds 500 bytes so
    // that the limit is reached soon.
    for (int i = 0; i < 10000 && failedAt == 0; ++i) {
        try {
            CADOCommand insert(&m_db, "insert into t (a,b) values (?,?)");
            insert.AddParameter(100 + i).AddParameter(std::string(500, 'x'));
            insert.Execute();
        } catch (const CADOException& failure) {
            failedAt = 100 + i;
            code = failure.GetCode();
        }
    }
    ASSERT_NE(failedAt, 0) << "the growth limit never struck";
    // The low byte of an extended SQLite result code is the primary code, and 13 is SQLITE_FULL.
    EXPECT_EQ(code & 0xff, 13) << "a full disk (SQLITE_FULL)";
    // InTransaction follows SQLite's own state, which has already ended the transaction.
    ASSERT_FALSE(m_db.InTransaction()) << "SQLite keeps the transaction after this failure";

    // The rest of the transaction's work is refused, the commit too.
    try {
        m_db.Execute("insert into t (a) values (3)");
        ADD_FAILURE() << "a statement ran after its transaction was gone";
    } catch (const CADOException& failure) {
        // TransactionLostCode marks a refusal made because the transaction was lost, as distinct
        // from a SQLite error.
        EXPECT_EQ(failure.GetCode(), CADODatabase::TransactionLostCode());
    }
    // Even reads are refused until the owner rolls back.
    EXPECT_THROW(CountRows(m_db, "select count(*) as n from t"), CADOException);
    EXPECT_THROW(m_db.CommitTransaction(), CADOException);

    // Once the owner rolls back, the connection serves again, and nothing of the transaction is stored.
    EXPECT_TRUE(m_db.RollbackTransaction());
    m_db.SetGrowthLimit(-1);
    // Only the row inserted before the transaction remains; row 2 went with the transaction that
    // was rolled back.
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 1);
    m_db.BeginTransaction();
    m_db.Execute("insert into t (a) values (4)");
    m_db.CommitTransaction();
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t where a in (1,4)"), 2);
}

// The test fault stands for an I/O error in the middle of a transaction: the statement fails and the
// transaction is gone, every n-th statement, until it is lifted.
TEST_F(SqlTest, TheTransactionFaultEndsTheTransactionAtEveryNthStatement)
{
    // The fault counts statements only inside a transaction, so inserts 2 and 3 run and insert 4,
    // the third, fails with code 10.
    m_db.SetTransactionFault(3, 10 /* SQLITE_IOERR */);
    m_db.Execute("insert into t (a) values (1)"); // outside a transaction: not counted
    m_db.BeginTransaction();
    m_db.Execute("insert into t (a) values (2)");
    m_db.Execute("insert into t (a) values (3)");
    EXPECT_THROW(m_db.Execute("insert into t (a) values (4)"), CADOException);
    EXPECT_EQ(m_db.GetTransactionFaults(), 1);
    EXPECT_FALSE(m_db.InTransaction());
    EXPECT_THROW(m_db.CommitTransaction(), CADOException);
    m_db.RollbackTransaction();
    m_db.SetTransactionFault(0, 0);
    // Only the row inserted outside the transaction is stored.
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 1);
}

TEST_F(SqlTest, WriterWaitsForAnotherConnectionsWriteLock)
{
    CADODatabase other;
    // A bare path is also accepted as a connection text.
    ASSERT_TRUE(other.Open(m_path));
    other.BeginTransaction();
    other.Execute("insert into t (a) values (1)");

    // Without waiting, the second writer is refused and nothing of it is stored.
    m_db.SetBusyTimeout(0);
    // BeginTransaction itself needs the write lock held by other, so it is the call that fails.
    EXPECT_THROW(m_db.BeginTransaction(), CADOException);
    EXPECT_FALSE(m_db.InTransaction());

    // With a time-out it waits until the first writer commits, then goes ahead.
    m_db.SetBusyTimeout(10000);
    std::atomic<bool> done{false};
    // The writer thread uses m_db while this thread only commits through other.
    std::thread writer([&] {
        m_db.BeginTransaction();
        m_db.Execute("insert into t (a) values (2)");
        m_db.CommitTransaction();
        done = true;
    });
    // The pause gives the writer time to block, and done still false shows it is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    other.CommitTransaction();
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 2);
}

TEST_F(SqlTest, TwoConnectionsWritingAtOnceLoseNothing)
{
    m_db.Execute("create table counter (total INTEGER NOT NULL)");
    m_db.Execute("insert into counter values (0)");
    constexpr int kWrites = 150;
    // Each thread opens its own connection, so their writes contend for the lock and must wait for
    // each other; the counter total shows no update was lost.
    auto work = [this](int base) {
        CADODatabase db;
        ASSERT_TRUE(db.Open(m_path));
        for (int i = 0; i < kWrites; ++i) {
            db.BeginTransaction();
            CADOCommand insert(&db, "insert into t (a) values (?)");
            insert.AddParameter(base + i);
            insert.Execute();
            db.Execute("update counter set total = total + 1");
            db.CommitTransaction();
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 100000);
    first.join();
    second.join();
    EXPECT_EQ(CountRows(m_db, "select count(*) as n from t"), 2 * kWrites);
    EXPECT_EQ(CountRows(m_db, "select total as n from counter"), 2 * kWrites);
}

TEST(PasswordHashTest, HashesAreSaltedAndVerifyOnlyTheSamePassword)
{
    // The lowest cost keeps hashing fast in tests.
    CPasswordHash::SetLowestCost();
    const std::string hash = CPasswordHash::Hash("secret");
    ASSERT_FALSE(hash.empty());
    // The hash does not contain the password as plain text.
    EXPECT_EQ(hash.find("secret"), std::string::npos);
    EXPECT_NE(hash, CPasswordHash::Hash("secret")) << "a fresh salt each time";

    struct Case
    {
        std::string stored;
        std::string given;
        bool verifies;
    };
    const std::string empty = CPasswordHash::Hash("");
    ASSERT_FALSE(empty.empty());
    // Only the exact password matches, and a different case, a trailing blank or an empty password
    // does not. A stored plain text, an empty stored value or a truncated hash never verifies.
    const Case cases[] = {
        {hash, "secret", true},
        {hash, "Secret", false},
        {hash, "secret ", false},
        {hash, "", false},
        {empty, "", true},
        {empty, " ", false},
        {"secret", "secret", false},
        {"", "", false},
        {hash.substr(0, hash.size() - 2), "secret", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPasswordHash::Verify(c.stored, c.given), c.verifies) << c.stored << " / " << c.given;
}

TEST(PasswordHashTest, AVerificationWithoutAHashDoesTheWorkOfOneAtTheCurrentCost)
{
    struct Cost
    {
        unsigned long long operations;
        size_t memory;
    };
    // The lowest cost, one above it, and back: the hash checked against follows every change.
    for (const Cost& cost : {Cost{1, 8192}, Cost{3, 1024 * 1024}, Cost{1, 8192}}) {
        SCOPED_TRACE(std::to_string(cost.operations) + "/" + std::to_string(cost.memory));
        CPasswordHash::SetCost(cost.operations, cost.memory);
        const std::string stored = CPasswordHash::Hash("secret");
        int64_t before = CPasswordHash::VerifyAtCurrentCostCount();
        EXPECT_FALSE(CPasswordHash::Verify(stored, "wrong"));
        EXPECT_EQ(CPasswordHash::VerifyAtCurrentCostCount() - before, 1);
        before = CPasswordHash::VerifyAtCurrentCostCount();
        // VerifyNothing always fails, but it counts as one verification at the current cost, like
        // a real wrong password.
        EXPECT_FALSE(CPasswordHash::VerifyNothing("secret"));
        EXPECT_FALSE(CPasswordHash::VerifyNothing(""));
        EXPECT_EQ(CPasswordHash::VerifyAtCurrentCostCount() - before, 2);
    }
    // A hash made at another cost still verifies, but is not the work of the current one.
    const std::string older = CPasswordHash::Hash("secret");
    CPasswordHash::SetCost(3, 1024 * 1024);
    const int64_t before = CPasswordHash::VerifyAtCurrentCostCount();
    EXPECT_TRUE(CPasswordHash::Verify(older, "secret"));
    // A hash made at the older cost still verifies but does not count as work at the current cost.
    EXPECT_EQ(CPasswordHash::VerifyAtCurrentCostCount() - before, 0);
    // Puts the cost back for later tests in the same process.
    CPasswordHash::SetLowestCost();
}
