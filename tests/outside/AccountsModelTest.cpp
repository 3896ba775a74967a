/*
 * Tests the accounts model against a fresh account database: added users and changed passwords are
 * checked by logging on through the server's user system on a separate connection, and refused
 * values must leave an error and no change. It also checks that the model finds the database the
 * way the server's settings name it and will not open a read-only file. The last test runs a bank
 * edit on its own thread while another connection holds a write transaction, using a counting
 * SQLite file system layer to know when the edit is waiting.
 */
#include "outside/Mordex/AccountsModel.h"

#include "services/UserSystem.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

#include "tests/outside/LedgerRows.h"
#include "tests/outside/MordexTestSupport.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Wait.h"

namespace {
// Each call opens its own connection, so it sees only what the model has committed; the tests read
// a result above zero as an accepted logon and zero as a refused one.
int LogOn(const std::string& path, const std::string& name, const std::string& password)
{
    CADODatabase database;
    EXPECT_TRUE(database.Open(path));
    CUserSystem users(&database);
    int sex = 0;
    std::string photo;
    return users.CheckLogon(name, password, sex, photo);
}
} // namespace

TEST(AccountsModelTest, AddsUsersSetsBanksAndPasswords)
{
    CTestDatabase database;
    CAccountsModel model(database.Folder().Path().string());
    // The model is given only the folder and must work out the database file inside it.
    EXPECT_EQ(database.Path(), model.GetPath());
    ASSERT_TRUE(model.Open()) << model.GetError();
    EXPECT_TRUE(model.Accounts().empty());

    ASSERT_TRUE(model.AddUser("alice", "secret", 5000)) << model.GetError();
    // A quote travels as a value, never as part of a statement.
    ASSERT_TRUE(model.AddUser("o'brien", "pa'ss", 0)) << model.GetError();
    ASSERT_EQ(2u, model.Accounts().size());
    EXPECT_EQ("alice", model.Accounts()[0].name);
    EXPECT_EQ(5000, model.Accounts()[0].bank);
    EXPECT_EQ("o'brien", model.Accounts()[1].name);
    // A name and password with quotes must still log on, so they were stored as the exact values
    // given.
    EXPECT_GT(LogOn(database.Path(), "alice", "secret"), 0);
    EXPECT_GT(LogOn(database.Path(), "o'brien", "pa'ss"), 0);

    ASSERT_TRUE(model.SetBank("alice", 700)) << model.GetError();
    EXPECT_EQ(700, model.Accounts()[0].bank);
    EXPECT_EQ(0, model.Accounts()[1].bank);

    ASSERT_TRUE(model.SetPassword("alice", "new one")) << model.GetError();
    // The old password must now fail, and the other account's password must be untouched.
    EXPECT_EQ(0, LogOn(database.Path(), "alice", "secret"));
    EXPECT_GT(LogOn(database.Path(), "alice", "new one"), 0);
    EXPECT_GT(LogOn(database.Path(), "o'brien", "pa'ss"), 0);
}

TEST(AccountsModelTest, RefusesBadValuesAndChangesNothing)
{
    CTestDatabase database;
    CAccountsModel model(database.Folder().Path().string());
    ASSERT_TRUE(model.Open());
    ASSERT_TRUE(model.AddUser("alice", "secret", 5000));

    // Forty characters is past what the model accepts for both names and passwords.
    const std::string tooLong(40, 'x');
    struct Case
    {
        const char* what;
        std::function<bool()> act;
    };
    const Case cases[] = {
        {"name taken", [&] { return model.AddUser("alice", "other", 1); }},
        {"empty name", [&] { return model.AddUser("", "pw", 1); }},
        {"name too long", [&] { return model.AddUser(tooLong, "pw", 1); }},
        {"blank at the start", [&] { return model.AddUser(" bob", "pw", 1); }},
        {"empty password", [&] { return model.AddUser("bob", "  ", 1); }},
        {"password too long", [&] { return model.AddUser("bob", tooLong, 1); }},
        {"negative bank", [&] { return model.AddUser("bob", "pw", -1); }},
        {"bank of nobody", [&] { return model.SetBank("nobody", 5); }},
        {"negative bank set", [&] { return model.SetBank("alice", -5); }},
        {"password of nobody", [&] { return model.SetPassword("nobody", "pw"); }},
        {"empty password set", [&] { return model.SetPassword("alice", ""); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_FALSE(test.act());
        // Every refusal must also leave a message behind.
        EXPECT_FALSE(model.GetError().empty());
    }
    // Refresh re-reads the database, so the checks below see what was stored rather than a kept
    // list.
    ASSERT_TRUE(model.Refresh());
    ASSERT_EQ(1u, model.Accounts().size());
    EXPECT_EQ(5000, model.Accounts()[0].bank);
    EXPECT_GT(LogOn(database.Path(), "alice", "secret"), 0);
}

TEST(AccountsModelTest, FindsTheDatabaseLikeTheServerAndReportsOneItCannotChange)
{
    CSampleFolder sample;
    // databaseDir of the settings names the database's folder.
    std::filesystem::create_directory(sample.File("accounts"));
    ASSERT_TRUE(CTestDatabase::MakeDatabase(sample.File("accounts")));
    sample.Write("servercfg.ini", "[LoginServer]\nipport=8970\ndatabaseDir=accounts\n");
    CAccountsModel model(sample.Folder());
    // databaseDir is taken relative to the settings' folder, and the file inside it is game.ptf.
    EXPECT_EQ(sample.File("accounts/game.ptf"), model.GetPath());
    ASSERT_TRUE(model.Open()) << model.GetError();

    std::string before = ReadWhole(model.GetPath());
    ::chmod(model.GetPath().c_str(), 0444);
    CAccountsModel readOnly(sample.Folder());
    EXPECT_FALSE(readOnly.Open());
    EXPECT_NE(std::string::npos, readOnly.GetError().find("read-only")) << readOnly.GetError();
    EXPECT_EQ(before, ReadWhole(model.GetPath()));

    sample.Write("servercfg.ini", "[LoginServer]\ndatabaseDir=missing\n");
    CAccountsModel missing(sample.Folder());
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.GetError().empty());
}

namespace {
// Counts the waits of connections that find the database's write lock taken: SQLite's busy handler sleeps
// through the file system layer of the connection, and connections opened while this watch is installed
// use a copy of the default layer whose sleep is counted.
class CBusyWaitWatch
{
public:
    CBusyWaitWatch() : m_base(sqlite3_vfs_find(nullptr))
    {
        // The copy keeps every base operation but the sleep, and registering it as the default
        // makes connections opened later use it.
        m_watched = *m_base;
        m_watched.zName = "busy-wait-watch";
        m_watched.xSleep = &CBusyWaitWatch::Sleep;
        s_watch = this;
        sqlite3_vfs_register(&m_watched, 1);
    }
    ~CBusyWaitWatch()
    {
        // The base is made the default again before the copy is unregistered, so no new connection
        // picks up a layer that is going away.
        sqlite3_vfs_register(m_base, 1);
        sqlite3_vfs_unregister(&m_watched);
        s_watch = nullptr;
    }
    int Waits() const { return m_waits.load(); }

private:
    // SQLite calls a plain function, so the instance is reached through s_watch; the wait itself
    // is left to the base layer, so its length is unchanged.
    static int Sleep(sqlite3_vfs*, int microseconds)
    {
        ++s_watch->m_waits;
        return s_watch->m_base->xSleep(s_watch->m_base, microseconds);
    }

    static inline CBusyWaitWatch* s_watch = nullptr;
    sqlite3_vfs* m_base;
    sqlite3_vfs m_watched{};
    std::atomic<int> m_waits{0};
};
} // namespace

TEST(AccountsModelTest, ABankSetWhileAPurchaseIsBeingStoredCountsThePurchasedChips)
{
    CTestDatabase database;
    // The watch must exist before the model opens, or the model's connection would not use the
    // counted layer.
    CBusyWaitWatch watch;
    CAccountsModel model(database.Folder().Path().string());
    ASSERT_TRUE(model.Open()) << model.GetError();
    ASSERT_TRUE(model.AddUser("alice", "secret", 5000)) << model.GetError();
    CLedgerRows purchase(database.Path());
    purchase.MakeTables();
    purchase.AddRun(7, false);

    // The chips worker stores a purchase of 1000 at run 7 and holds its transaction open.
    purchase.Database().BeginTransaction();
    // After this insert the open transaction holds the write lock, so the edit cannot write until
    // the commit.
    purchase.AddTableChips(7, "alice", 1000);
    // Starting at true makes the check below fail unless SetBank returned false.
    bool set = true;
    std::thread operatorEdit([&] { set = model.SetBank("alice", 0); });
    // The purchase is stored only once the edit waits for the write lock.
    const bool waited = WaitUntil([&] { return watch.Waits() > 0; }, 10000);
    // The commit runs even if the wait timed out, so the edit thread can finish and join does not
    // hang.
    purchase.Database().CommitTransaction();
    operatorEdit.join();
    ASSERT_TRUE(waited);

    EXPECT_FALSE(set);
    EXPECT_EQ("alice has 1000 chips at tables: the bank counts them and cannot be set below 1000.",
              model.GetError());
    // The bank stays at 5000 because the 1000 chips committed at run 7 were counted once the lock
    // was free.
    EXPECT_EQ(5000, purchase.StoredTotal("alice"));
}
