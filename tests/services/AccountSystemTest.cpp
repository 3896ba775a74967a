/*
 * Tests account storage against a real test database: each test opens a fresh database file, adds
 * alice with 1000 chips and bob with 500 through the user system, then drives CAccountSystem over
 * that same connection. The tests cover reads by account and by exact name, chip changes with
 * their history rows, refusal of totals beyond 32 bits, rollback when a trigger refuses an insert,
 * failure while another writer holds the lock, hand results read back in order, statistics counted
 * in SQL, reopening a closed connection, and two threads writing at once. Queries in the helpers
 * read back through CADORecordset field names.
 */
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/ADORecordset.h"
#include "services/AccountSystem.h"
#include "services/UserSystem.h"
#include "tests/support/TestDatabase.h"

namespace {

// "YYYY-MM-DD HH:MM:SS"
bool IsTimeStamp(const std::string& text)
{
    // Each 'd' stands for one digit and every other character must match as written, so a text of
    // any other length fails at the size check.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // At a 'd' position a non-digit fails; elsewhere the character must equal the separator in
        // the shape.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

class AccountSystemTest : public ::testing::Test
{
protected:
    // Each id is read with GetLastInsertId straight after its AddUser, so another insert between
    // the two would give the wrong id.
    void SetUp() override
    {
        ASSERT_TRUE(m_db.Open(m_file.ConnectionString())) << m_db.GetLastError();
        CUserSystem users(&m_db);
        ASSERT_EQ(users.AddUser("alice", "pw", 1000), 1);
        m_alice = static_cast<int>(m_db.GetLastInsertId());
        ASSERT_EQ(users.AddUser("bob", "pw", 500), 1);
        m_bob = static_cast<int>(m_db.GetLastInsertId());
    }

    // The query must name its single result column n; if that field cannot be read the helper
    // records a failure and returns -1.
    int64_t Count(const std::string& sql, int key)
    {
        CADOCommand select(&m_db, sql);
        select.AddParameter(key);
        CADORecordset rows(&m_db);
        rows.Open(select);
        int64_t n = -1;
        EXPECT_TRUE(rows.GetFieldValue("n", n)) << sql;
        return n;
    }
    int64_t ChipsChanges(int account)
    {
        return Count("select count(*) as n from ChipsChange where accountID=?", account);
    }
    int64_t HandResults(int account)
    {
        return Count("select count(*) as n from PlayerHandResult where AccountID=?", account);
    }

    // The category goes into m_winHandCard; every field left unset keeps its default.
    static CHandResultRecord Hand(int account, int result, int foldRound, int category, int change)
    {
        CHandResultRecord record;
        record.m_accountId = account;
        record.m_result = result;
        record.m_foldRound = foldRound;
        record.m_winHandCard = category;
        record.m_bankrollChange = change;
        return record;
    }

    CTestDatabase m_file;
    CADODatabase m_db;
    // Built after m_db because members are constructed in declaration order, so the pointer it
    // gets is already a constructed object.
    CAccountSystem m_accounts{&m_db};
    int m_alice = 0;
    int m_bob = 0;
};

} // namespace

TEST_F(AccountSystemTest, ChipsAreReadByAccountOrExactName)
{
    // Account ids 0 and 999 match no row, and both give -1.
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), 1000);
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_bob), 500);
    EXPECT_EQ(m_accounts.GetChipsByAccount(0), -1);
    EXPECT_EQ(m_accounts.GetChipsByAccount(999), -1);

    // Names must match exactly: a different case or a trailing space gives -1, and names with
    // quotes are looked up as plain text, matching nothing.
    const struct
    {
        std::string name;
        int chips;
    } cases[] = {
        {"alice", 1000}, {"bob", 500},        {"Alice", -1},     {"alice ", -1},
        {"", -1},        {"' or '1'='1", -1}, {"alice' --", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_accounts.GetChipsByName(c.name), c.chips) << c.name;

    EXPECT_EQ(m_accounts.SetChipsByName("alice", 200), 1);
    // The result 1 here shows the call reports that the statement ran, not how many rows it
    // changed.
    EXPECT_EQ(m_accounts.SetChipsByName("' or '1'='1", 0), 1) << "a name that matches no row changes nothing";
    EXPECT_EQ(m_accounts.GetChipsByName("alice"), 200);
    EXPECT_EQ(m_accounts.GetChipsByName("bob"), 500);
}

TEST_F(AccountSystemTest, ChipsChangesMoveTheBankAndLeaveAHistory)
{
    // Every change is stored exactly: a loss beyond the total takes it below 0 (and is listed for the
    // operator), never cut at 0, so the sum of all totals stays. The history keeps each change as reported.
    const struct
    {
        int delta;
        int bank;
        bool belowZero;
    } steps[] = {{100, 1100, false}, {-50, 1050, false},  {0, 1050, false},
                 {-1050, 0, false},  {-2000, -2000, true}, {1950, -50, false}};
    int rows = 0;
    for (const auto& step : steps) {
        EXPECT_EQ(m_accounts.ChangeChips(m_alice, step.delta), 1) << step.delta;
        EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), step.bank) << step.delta;
        EXPECT_EQ(ChipsChanges(m_alice), ++rows);
        // TakeBelowZero is called after every step, so each expected list holds only that step's
        // entries.
        const std::vector<CBelowZero> below = m_accounts.TakeBelowZero();
        EXPECT_EQ(below.size(), step.belowZero ? 1u : 0u) << step.delta;
        if (step.belowZero && below.size() == 1) {
            EXPECT_EQ(below[0].m_accountId, m_alice);
            EXPECT_EQ(below[0].m_total, step.bank);
        }
    }
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_bob), 500) << "another account is untouched";

    // Ordering by rowid returns the rows in insert order, so they pair with steps one by one; the
    // fields are later read by lowercase names.
    CADOCommand select(&m_db,
                       "select chipsChange, ChangeData from ChipsChange where accountID=? order by rowid");
    select.AddParameter(m_alice);
    CADORecordset history(&m_db);
    history.Open(select);
    for (const auto& step : steps) {
        int delta = 0;
        std::string when;
        ASSERT_FALSE(history.IsEOF());
        EXPECT_TRUE(history.GetFieldValue("chipschange", delta));
        EXPECT_EQ(delta, step.delta);
        EXPECT_TRUE(history.GetFieldValue("changedata", when));
        EXPECT_TRUE(IsTimeStamp(when)) << when;
        history.MoveNext();
    }

    // An account without a row still gets its history row, as the game server reported it.
    EXPECT_EQ(m_accounts.ChangeChips(999, 25), 1);
    // Account 999 has no user row, yet its history row is counted.
    EXPECT_EQ(ChipsChanges(999), 1);
}

TEST_F(AccountSystemTest, ChangeBeyondThirtyTwoBitsIsRefusedWhole)
{
    // INT_MAX-10 plus 11 would pass 32 bits by one: refused with 0, bank and history unchanged;
    // plus 10 reaches INT_MAX exactly and is accepted.
    ASSERT_EQ(m_accounts.SetChipsByName("alice", INT_MAX - 10), 1);
    EXPECT_EQ(m_accounts.ChangeChips(m_alice, 11), 0);
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), INT_MAX - 10);
    EXPECT_EQ(ChipsChanges(m_alice), 0);
    EXPECT_EQ(m_accounts.ChangeChips(m_alice, 10), 1);
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), INT_MAX);
}

TEST_F(AccountSystemTest, FailedTransactionStoresNothingAndSucceedsWhenRetried)
{
    // The history insert fails after the bank update ran: the update must be rolled back with it.
    m_db.Execute(
        "create trigger refuse_chips before insert on ChipsChange begin select raise(abort, 'refused'); end");
    // Both tables refuse inserts, so chip changes and hand results each fail after any earlier
    // statement in their transaction.
    m_db.Execute(
        "create trigger refuse_hands before insert on PlayerHandResult begin select raise(abort, 'refused'); "
        "end");
    EXPECT_EQ(m_accounts.ChangeChips(m_alice, -300), -1);
    EXPECT_EQ(m_accounts.AddHandResult(Hand(m_alice, 1, 2, 0, -300)), -1);
    // A failed call leaves no transaction open on the shared connection.
    EXPECT_FALSE(m_db.InTransaction());
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), 1000);
    EXPECT_EQ(ChipsChanges(m_alice), 0);
    EXPECT_EQ(HandResults(m_alice), 0);

    // With the triggers gone the same calls succeed: 1000-300=700 and one row in each table.
    m_db.Execute("drop trigger refuse_chips");
    m_db.Execute("drop trigger refuse_hands");
    EXPECT_EQ(m_accounts.ChangeChips(m_alice, -300), 1);
    EXPECT_EQ(m_accounts.AddHandResult(Hand(m_alice, 1, 2, 0, -300)), 1);
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), 700);
    EXPECT_EQ(ChipsChanges(m_alice), 1);
    EXPECT_EQ(HandResults(m_alice), 1);
}

TEST_F(AccountSystemTest, ChangeBlockedByAnotherWriterFailsAndIsRetried)
{
    // The second connection's open update holds the write lock until the commit below.
    CADODatabase other;
    ASSERT_TRUE(other.Open(m_file.Path()));
    other.BeginTransaction();
    other.Execute("update [user] set sex=1");

    // A 20 ms busy timeout makes the blocked calls give up with -1 quickly instead of waiting.
    m_db.SetBusyTimeout(20);
    EXPECT_EQ(m_accounts.ChangeChips(m_alice, 40), -1);
    EXPECT_EQ(m_accounts.AddHandResult(Hand(m_alice, 2, 1, 0, 40)), -1);
    other.CommitTransaction();

    // After the commit the retry succeeds once: 1000+40=1040, one row in each table.
    EXPECT_EQ(m_accounts.ChangeChips(m_alice, 40), 1);
    EXPECT_EQ(m_accounts.AddHandResult(Hand(m_alice, 2, 1, 0, 40)), 1);
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), 1040);
    EXPECT_EQ(ChipsChanges(m_alice), 1);
    EXPECT_EQ(HandResults(m_alice), 1);
}

TEST_F(AccountSystemTest, HandResultsAreReadBackInOrderPerAccount)
{
    // The list starts with three entries, so an empty result also shows the call clears it.
    CHandResultArray results(3);
    EXPECT_EQ(m_accounts.GetHandResultsByAccount(results, m_alice), 0);
    EXPECT_TRUE(results.empty()) << "an account without results gives an empty list";

    const CHandResultRecord stored[] = {Hand(m_alice, 0, 1, 0, -10), Hand(m_alice, 3, 4, 9, 12345),
                                        Hand(m_alice, 1, 4, 0, -600)};
    // Each record is a copy, so setting its name leaves stored untouched; names read back come
    // from the user row.
    for (CHandResultRecord record : stored) {
        record.m_userName = "ignored when storing";
        EXPECT_EQ(m_accounts.AddHandResult(record), 1);
    }
    EXPECT_EQ(m_accounts.AddHandResult(Hand(m_bob, 2, 3, 0, 77)), 1);

    EXPECT_EQ(m_accounts.GetHandResultsByAccount(results, m_alice), 3);
    ASSERT_EQ(results.size(), 3u);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].m_userName, "alice");
        EXPECT_EQ(results[i].m_accountId, m_alice);
        EXPECT_EQ(results[i].m_result, stored[i].m_result);
        EXPECT_EQ(results[i].m_foldRound, stored[i].m_foldRound);
        EXPECT_EQ(results[i].m_winHandCard, stored[i].m_winHandCard);
        EXPECT_EQ(results[i].m_bankrollChange, stored[i].m_bankrollChange);
    }
    EXPECT_EQ(m_accounts.GetHandResultsByAccount(results, m_bob), 1);
    // An account with no user row gives 0 results.
    EXPECT_EQ(m_accounts.GetHandResultsByAccount(results, 999), 0) << "no user row, no results";

    CADORecordset dates(&m_db);
    dates.Open("select HandDate from PlayerHandResult");
    std::string when;
    ASSERT_TRUE(dates.GetFieldValue("handdate", when));
    EXPECT_TRUE(IsTimeStamp(when)) << when;
}

TEST_F(AccountSystemTest, StatisticsAreCountedByTheDatabase)
{
    CHandStatistics stats;
    EXPECT_EQ(m_accounts.GetHandStatistics(m_alice, stats), 1);
    EXPECT_EQ(stats.m_hands, 0) << "no results: all zeros";
    EXPECT_EQ(stats.m_bankrollTotal, 0);

    const CHandResultRecord hands[] = {
        Hand(m_alice, 0, 1, 0, -10),        // folded before the flop: counts in hands only
        Hand(m_alice, 0, 2, 0, -20),        // saw the flop
        Hand(m_alice, 1, 3, 0, -30),        // saw the turn, lost
        Hand(m_alice, 2, 3, 0, 40),         // won without showdown
        Hand(m_alice, 3, 4, 5, 2000000000), // showdown win with a straight
        Hand(m_alice, 3, 4, 5, 2000000000), // again: the sum passes 32 bits
        Hand(m_alice, 3, 4, 0, 2000000000), // showdown win without a category
        Hand(m_alice, 3, 4, 9, 1),          // straight flush
        Hand(m_alice, 1, 4, 3, -5),         // lost at showdown: no category
    };
    for (const CHandResultRecord& hand : hands)
        ASSERT_EQ(m_accounts.AddHandResult(hand), 1);
    ASSERT_EQ(m_accounts.AddHandResult(Hand(m_bob, 3, 4, 1, 999)), 1);

    // Traced over alice's nine rows only: flopSeen counts foldRound 2 or more (8), turnSeen 3 or
    // more (7), riverSeen 4 (5), handsWon result 2 or 3 (5), showdownWins result 3 (4).
    ASSERT_EQ(m_accounts.GetHandStatistics(m_alice, stats), 1);
    EXPECT_EQ(stats.m_hands, 9);
    EXPECT_EQ(stats.m_flopSeen, 8);
    EXPECT_EQ(stats.m_turnSeen, 7);
    EXPECT_EQ(stats.m_riverSeen, 5);
    EXPECT_EQ(stats.m_handsWon, 5);
    EXPECT_EQ(stats.m_showdownWins, 4);
    // Index k counts category k+1: category 5 twice at index 4, category 9 once at index 8; the
    // category-0 win and the category on a lost showdown count nowhere.
    const int categories[CHandStatistics::CATEGORY_COUNT] = {0, 0, 0, 0, 2, 0, 0, 0, 1};
    for (int k = 0; k < CHandStatistics::CATEGORY_COUNT; ++k)
        EXPECT_EQ(stats.m_categories[k], categories[k]) << "category " << k + 1;
    // Three wins of 2000000000 pass 32 bits, so the total is checked as a 64-bit sum.
    EXPECT_EQ(stats.m_bankrollTotal, -10LL - 20 - 30 + 40 + 3LL * 2000000000 + 1 - 5);
}

TEST_F(AccountSystemTest, ClosedConnectionIsOpenedAgain)
{
    // Each Close is followed by a different call, so each must open the connection again itself.
    m_db.Close();
    EXPECT_EQ(m_accounts.ChangeChips(m_alice, 5), 1);
    m_db.Close();
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), 1005);
    m_db.Close();
    CHandStatistics stats;
    EXPECT_EQ(m_accounts.GetHandStatistics(m_alice, stats), 1);

    // Built without a database, both calls give -1.
    CAccountSystem unconnected;
    EXPECT_EQ(unconnected.ChangeChips(m_alice, 5), -1);
    EXPECT_EQ(unconnected.GetChipsByAccount(m_alice), -1);
}

TEST_F(AccountSystemTest, TwoWorkersWritingAtOnceLoseNothing)
{
    // Each thread opens its own connection; the expected bank is 1000+300-100=1200 and every write
    // leaves one row in each table.
    constexpr int kWrites = 100;
    auto work = [this](int delta) {
        CADODatabase db;
        ASSERT_TRUE(db.Open(m_file.ConnectionString()));
        CAccountSystem accounts(&db);
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(accounts.ChangeChips(m_alice, delta), 1);
            EXPECT_EQ(accounts.AddHandResult(Hand(m_alice, delta > 0 ? 2 : 1, 4, 0, delta)), 1);
        }
    };
    std::thread winner(work, 3);
    std::thread loser(work, -1);
    winner.join();
    loser.join();
    EXPECT_EQ(m_accounts.GetChipsByAccount(m_alice), 1000 + kWrites * 3 - kWrites);
    EXPECT_EQ(ChipsChanges(m_alice), 2 * kWrites);
    EXPECT_EQ(HandResults(m_alice), 2 * kWrites);
    CHandStatistics stats;
    ASSERT_EQ(m_accounts.GetHandStatistics(m_alice, stats), 1);
    // The statistics total only the hand results written here: 100×3 - 100×1 = 200.
    EXPECT_EQ(stats.m_bankrollTotal, kWrites * 3 - kWrites);
}
