#include "outside/Mordex/AccountsModel.h"

#include "services/UserSystem.h"

#include <gtest/gtest.h>

#include "tests/outside/MordexTestSupport.h"
#include "tests/support/TestDatabase.h"

namespace {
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
    EXPECT_GT(LogOn(database.Path(), "alice", "secret"), 0);
    EXPECT_GT(LogOn(database.Path(), "o'brien", "pa'ss"), 0);

    ASSERT_TRUE(model.SetBank("alice", 700)) << model.GetError();
    EXPECT_EQ(700, model.Accounts()[0].bank);
    EXPECT_EQ(0, model.Accounts()[1].bank);

    ASSERT_TRUE(model.SetPassword("alice", "new one")) << model.GetError();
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
        EXPECT_FALSE(model.GetError().empty());
    }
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
