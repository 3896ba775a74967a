/*
 * Tests CUserSystem against a fresh test database that each fixture opens in SetUp. The tests
 * cover exact name and password matching, salted hashing, which names AddUser accepts, and the
 * defaults it stores. They also cover the photo path returned with a log-on, reopening a closed
 * connection, two connections adding names at once, and equal hash work for unknown names. Most
 * tests use the Logon and UserCount helpers, which check the outcome through plain SQL on the same
 * connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/ADORecordset.h"
#include "platform/sql/PasswordHash.h"
#include "services/UserSystem.h"
#include "tests/support/TestDatabase.h"

namespace {

class UserSystemTest : public ::testing::Test
{
protected:
    // A test stops here if the database cannot be opened, and the message carries the connection's
    // last error.
    void SetUp() override { ASSERT_TRUE(m_db.Open(m_file.ConnectionString())) << m_db.GetLastError(); }

    int Logon(const std::string& name, const std::string& password)
    {
        // The outputs start with junk values, so a refused log-on that fails to clear the path
        // shows up in the check below.
        int sex = -5;
        std::string path = "left over";
        int account = m_users.CheckLogon(name, password, sex, path);
        if (account == 0) {
            EXPECT_EQ(path, "");
        }
        return account;
    }

    int UserCount()
    {
        CADORecordset rows(&m_db);
        // Counts rows directly, so the check does not depend on CUserSystem's own listing.
        rows.Open("select count(*) as n from [user]");
        int count = -1;
        rows.GetFieldValue("n", count);
        return count;
    }

    CTestDatabase m_file;
    CADODatabase m_db;
    // m_db is declared before m_users, so it exists when m_users takes its address, even though it
    // is only opened later in SetUp.
    CUserSystem m_users{&m_db};
};

} // namespace

TEST_F(UserSystemTest, LogOnMatchesNameExactlyAndPasswordAsGiven)
{
    struct User
    {
        std::string name;
        std::string password;
    };
    // The quoted and SQL-like names and passwords must be stored and matched literally, as plain
    // text.
    const User users[] = {
        {"alice", "pw"},     {"bob", "pass "},        {" carol ", "x"},      {"single", ""},
        {"O'Brien", "it's"}, {"x' or '1'='1", "pw2"}, {"tab", "\tsecret\t"},
    };
    std::map<std::string, int> accounts;
    for (const User& user : users) {
        ASSERT_EQ(m_users.AddUser(user.name, user.password, 1000), 1) << user.name;
        // The real account ids are kept so the expected log-on results are those ids, not guesses.
        accounts[user.name] = static_cast<int>(m_db.GetLastInsertId());
    }

    struct Case
    {
        std::string name;
        std::string password;
        std::string account; // the user the log-on should find; empty: refused
    };
    const Case cases[] = {
        {"alice", "pw", "alice"},
        {"alice", "pw ", ""}, // the given password is not stripped
        {"alice", " pw", ""},
        {"alice", "PW", ""}, // letter case of the password counts
        {"Alice", "pw", ""}, // and of the name
        {"alice", "", ""},
        {"nobody", "pw", ""},
        {"", "", ""},
        {"bob", "pass", "bob"}, // stored with a trailing blank: accepted without it
        {"bob", "pass ", ""},
        {" carol ", "x", " carol "},
        {"carol", "x", ""},
        {"single", "", "single"}, // the single-player edition's empty password
        {"single", " ", ""},
        {"tab", "secret", "tab"},
        {"O'Brien", "it's", "O'Brien"},
        {"O'Brien", "its", ""},
        {"x' or '1'='1", "pw2", "x' or '1'='1"},
        {"x' or '1'='1", "pw", ""},
        {"' or '1'='1", "", ""},
        {"' or 1=1 --", "pw", ""},
        {"alice' --", "", ""},
        {"alice'; drop table [user]; --", "pw", ""},
    };
    for (const Case& c : cases) {
        // An empty account means the log-on must be refused, which CheckLogon reports as 0.
        const int expected = c.account.empty() ? 0 : accounts[c.account];
        EXPECT_EQ(Logon(c.name, c.password), expected) << "'" << c.name << "' / '" << c.password << "'";
    }
    // None of the SQL-like log-ons added or removed a row, so the count is still the seven users
    // added.
    EXPECT_EQ(UserCount(), static_cast<int>(std::size(users)));
}

TEST_F(UserSystemTest, PasswordsAreStoredAsSaltedHashes)
{
    ASSERT_EQ(m_users.AddUser("alice", "hunter2", 10), 1);
    ASSERT_EQ(m_users.AddUser("bob", "hunter2", 10), 1);
    CADORecordset rows(&m_db);
    rows.Open("select userpass from [user] order by accountID");
    ASSERT_EQ(rows.GetRecordCount(), 2);
    std::string first, second;
    ASSERT_TRUE(rows.GetFieldValue("userpass", first));
    rows.MoveNext();
    ASSERT_TRUE(rows.GetFieldValue("userpass", second));
    EXPECT_EQ(first.find("hunter2"), std::string::npos);
    // rfind at position 0 tests for a prefix: the stored value must start with the argon2 marker.
    EXPECT_EQ(first.rfind("$argon2", 0), 0u) << first;
    EXPECT_NE(first, second) << "each hash has its own salt";

    // A password written in clear by hand never logs on.
    m_db.Execute("update [user] set userpass='hunter2' where username='bob'");
    // A stored value that is not a hash never matches, even when it equals the typed password.
    EXPECT_EQ(Logon("bob", "hunter2"), 0);
}

TEST_F(UserSystemTest, AddUserRefusesTakenNamesAndKeepsTheDefaults)
{
    struct Case
    {
        std::string name;
        int result;
    };
    // AddUser returns 1 when it adds a name, 0 for a taken name, and -1 for an empty name or one
    // over MAX_NAME_LENGTH. The exact-length name shows the limit includes its last character.
    const Case cases[] = {
        {"alice", 1},
        {"alice", 0},  // duplicate
        {"ALICE", 1},  // differs in letter case only
        {"alice ", 1}, // compared with the stored names as they are
        {"alice ", 0}, // now stored as it is
        {" dave", 1},
        {"dave", 0}, // equals a stored name stripped of blanks
        {"x'); delete from [user]; --", 1},
        {"x'); delete from [user]; --", 0},
        {"", -1}, // no name
        {std::string(CUserSystem::MAX_NAME_LENGTH, 'n'), 1},
        {std::string(CUserSystem::MAX_NAME_LENGTH + 1, 'n'), -1}, // longer than a log-on can carry
    };
    // Six cases return 1: alice, ALICE, "alice ", " dave", the quoted name and the long name. So 6
    // rows are expected.
    int added = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(m_users.AddUser(c.name, "pw", 1000), c.result) << "'" << c.name << "'";
        if (c.result == 1)
            ++added;
    }
    EXPECT_EQ(UserCount(), added);

    std::vector<std::string> names{"kept"};
    // ListUserNames returns the number of names and appends them after "kept", in account order.
    // Entry 2 is ALICE, entry 3 is "alice " stripped to alice, and entry 4 is " dave" stripped to
    // dave.
    EXPECT_EQ(m_users.ListUserNames(names), added);
    ASSERT_EQ(names.size(), static_cast<size_t>(added + 1));
    EXPECT_EQ(names[0], "kept") << "names are appended";
    EXPECT_EQ(names[1], "alice");
    EXPECT_EQ(names[3], "alice") << "listed names are stripped of blanks";
    EXPECT_EQ(names[4], "dave");
    EXPECT_EQ(names[5], "x'); delete from [user]; --");

    CADORecordset rows(&m_db);
    rows.Open("select accountID,totalChips,sex,hasPhoto,photodir from [user] order by accountID");
    int expectedId = 1;
    // Accounts are numbered 1 to 6 with no holes. Every row carries the given 1000 chips, sex 0,
    // no photo flag and an empty photo path.
    for (; !rows.IsEOF(); rows.MoveNext(), ++expectedId) {
        int id = 0, chips = 0, sex = -1, hasPhoto = -1;
        std::string path = "?";
        ASSERT_TRUE(rows.GetFieldValue("accountid", id));
        ASSERT_TRUE(rows.GetFieldValue("totalchips", chips));
        ASSERT_TRUE(rows.GetFieldValue("sex", sex));
        ASSERT_TRUE(rows.GetFieldValue("hasphoto", hasPhoto));
        ASSERT_TRUE(rows.GetFieldValue("photodir", path));
        EXPECT_EQ(id, expectedId) << "the database numbers accounts from 1";
        EXPECT_EQ(chips, 1000);
        EXPECT_EQ(sex, 0);
        EXPECT_EQ(hasPhoto, 0);
        EXPECT_EQ(path, "");
    }
}

TEST_F(UserSystemTest, PhotoPathAndSexComeWithTheLogOn)
{
    ASSERT_EQ(m_users.AddUser("alice", "pw", 0), 1);
    const int account = static_cast<int>(m_db.GetLastInsertId());
    // Sex is set by hand to 1, so the log-on must return the stored value, not a default of 0.
    m_db.Execute("update [user] set sex=1");

    struct Case
    {
        const char* what;
        std::string setPhoto; // through SetPhoto; "raw" cases write the row directly
        std::string rawSql;
        std::string expectedPath;
        int expectedHasPhoto;
    };
    // The cases run in order and build on each other. "photo cleared" empties the path stored
    // before it. The last case shows that a path in the row is not returned while hasPhoto is 0.
    const Case cases[] = {
        {"no photo yet", "", "", "", 0},
        {"photo stored", "photos/1.jpg", "", "photos/1.jpg", 1},
        {"path with a quote", "photos/it's.jpg", "", "photos/it's.jpg", 1},
        {"photo cleared", "", "", "", 0},
        {"hasPhoto 0 with a path", "", "update [user] set hasPhoto=0,photodir='photos/old.jpg'", "", 0},
    };
    for (const Case& c : cases) {
        if (c.rawSql.empty())
            EXPECT_EQ(m_users.SetPhoto(account, c.setPhoto), 1) << c.what;
        else
            m_db.Execute(c.rawSql);
        int sex = -1;
        std::string path = "left over";
        EXPECT_EQ(m_users.CheckLogon("alice", "pw", sex, path), account) << c.what;
        EXPECT_EQ(sex, 1) << c.what;
        EXPECT_EQ(path, c.expectedPath) << c.what;

        CADORecordset rows(&m_db);
        rows.Open("select hasPhoto from [user]");
        int hasPhoto = -1;
        rows.GetFieldValue("hasPhoto", hasPhoto);
        EXPECT_EQ(hasPhoto, c.expectedHasPhoto) << c.what;
    }
}

TEST_F(UserSystemTest, ClosedConnectionIsOpenedAgainAndMissingFileReported)
{
    ASSERT_EQ(m_users.AddUser("alice", "pw", 0), 1);
    // After a Close, the next log-on opens the connection again by itself.
    m_db.Close();
    EXPECT_EQ(Logon("alice", "pw"), 1);
    EXPECT_TRUE(m_db.IsOpen());

    m_db.Close();
    // The database file and its -wal and -shm side files are removed, so reopening finds nothing.
    // Every call must then fail without creating a new file.
    std::filesystem::remove(m_file.Path());
    std::filesystem::remove(m_file.Path() + "-wal");
    std::filesystem::remove(m_file.Path() + "-shm");
    std::vector<std::string> names;
    EXPECT_EQ(Logon("alice", "pw"), 0);
    EXPECT_EQ(m_users.ListUserNames(names), -1);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(m_users.AddUser("bob", "pw", 0), -1);
    EXPECT_EQ(m_users.SetPhoto(1, "photos/1.jpg"), -1);
    EXPECT_FALSE(std::filesystem::exists(m_file.Path())) << "the database is never created";
    std::string reason;
    // TakeOpenFailure hands over the open failure once and then clears it.
    EXPECT_TRUE(m_db.TakeOpenFailure(reason));
    EXPECT_FALSE(m_db.TakeOpenFailure(reason)) << "reported once";

    // A CUserSystem with no database refuses log-ons with 0 and refuses additions with -1.
    CUserSystem unconnected;
    int sex = 0;
    EXPECT_EQ(unconnected.CheckLogon("alice", "pw", sex, reason), 0);
    EXPECT_EQ(unconnected.AddUser("alice", "pw", 0), -1);
}

TEST_F(UserSystemTest, TwoConnectionsAddingAtOnceNeverAddOneNameTwice)
{
    constexpr int kNames = 20;
    int addedBy[2] = {0, 0};
    // Each thread opens its own connection to the same file. An ASSERT inside the lambda returns
    // only from the lambda.
    auto work = [&](int which) {
        CADODatabase db;
        ASSERT_TRUE(db.Open(m_file.Path()));
        CUserSystem users(&db);
        for (int i = 0; i < kNames; ++i) {
            // Both add every shared name, and each adds names of its own.
            if (users.AddUser("shared" + std::to_string(i), "pw", 100) == 1)
                ++addedBy[which];
            EXPECT_EQ(users.AddUser("own" + std::to_string(which) + "_" + std::to_string(i), "pw", 100), 1);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    // Each shared name is added by exactly one of the two threads, so together they add 20. Each
    // thread writes only its own slot of addedBy, and the slots are read after both joins.
    EXPECT_EQ(addedBy[0] + addedBy[1], kNames);
    // The table holds 20 shared names plus 20 own names from each thread, 60 rows in all.
    EXPECT_EQ(UserCount(), 3 * kNames);
}

TEST_F(UserSystemTest, AnUnknownNameTakesAsLongAsAWrongPassword)
{
    // A cost of its own, neither the lowest nor the interactive one; the stored hash is made at it too.
    CPasswordHash::SetCost(3, 1024 * 1024);
    ASSERT_EQ(m_users.AddUser("known", "right", 100), 1);
    // The same hash work for both: one verification of a hash made at the cost in force (bench/
    // PasswordCheckBench times that work).
    for (const char* name : {"known", "nobody"}) {
        SCOPED_TRACE(name);
        const int64_t before = CPasswordHash::VerifyAtCurrentCostCount();
        EXPECT_EQ(Logon(name, "wrong"), 0);
        // Each log-on, known name or not, does exactly one verification at the cost in force. This
        // way the time taken does not tell a missing name from a wrong password.
        EXPECT_EQ(CPasswordHash::VerifyAtCurrentCostCount() - before, 1);
    }
    // Puts the cheapest cost back for the tests that follow.
    CPasswordHash::SetLowestCost();
}
