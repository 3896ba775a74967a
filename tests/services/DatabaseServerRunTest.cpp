// A game server's run on the database server: the hands of a game server whose link comes back with its
// run's key are stored whole when they end; a new key of the same name and address ends the earlier run, so
// its open hands are void and the chips its tables held go back to the banks at once; the hands of a game
// server silent for longer than the bound are void at the next start. A change that would take a bank
// beyond its range is refused alone.

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/Text.h"
#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "services/AccountSystem.h"
#include "services/DataOperation.h"
#include "services/DatabaseServer.h"
#include "services/RelayRecords.h"
#include "services/UserSystem.h"
#include "tests/support/RemoteGame.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/Wait.h"

namespace {

const char* CHIPS_TOTAL = "select totalChips as value from [user] where accountID=?";
const char* HELD_OF_RUN = "select count(*) as value from PendingChips where gameServer=?";
const char* CHANGE_ROWS = "select count(*) as value from ChipsChange where accountID=?";
const char* VOID_NOTICE = "left unfinished by the earlier run are void";
const int TABLE = CRemoteGame::TABLE;

bool HasNotice(CServiceHarness& services, const std::string& part)
{
    for (const std::string& text : services.Notices())
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

// Waits until the chips worker holds this many changes of the run.
bool Held(CServiceHarness& services, uint32_t key, int64_t changes)
{
    return services.WaitForValue(HELD_OF_RUN, key, changes);
}

class DatabaseServerRunTest : public ::testing::Test
{
protected:
    int LogOn(const std::string& name, int chips) { return m_services.AddLoggedOn(name, chips); }
    int64_t Stored(int account) { return m_services.QueryInt(CHIPS_TOTAL, account); }
    int64_t AtTables(int account)
    {
        m_services.Login().LockConnections();
        const int64_t chips = m_services.Database().GetChipsAtTables(account);
        m_services.Login().UnlockConnections();
        return chips;
    }

    CServiceHarness m_services;
};

} // namespace

TEST_F(DatabaseServerRunTest, ALinkThatComesBackWithItsKeyEndsItsHandWhole)
{
    const int ann = LogOn("ann", 1000);
    const int bob = LogOn("bob", 1000);
    const uint32_t key = 0x5150;
    CRemoteGame again(m_services, key);
    ASSERT_TRUE(again.IsLinked());
    ASSERT_EQ(again.Buy(ann, 100), 100);
    ASSERT_EQ(again.Buy(bob, 100), 100);
    again.Change(ann, -10, 1);
    again.Change(bob, -10, 1);
    ASSERT_TRUE(Held(m_services, key, 2));
    again.Close();
    ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }, 5000));
    // The same run links again and ends its hand: both halves are stored together.
    ASSERT_EQ(again.Relink(), REGISTRATION_TAKEN);
    again.Change(bob, 20, 1);
    again.End(1);
    EXPECT_TRUE(m_services.WaitForValue(CHIPS_TOTAL, bob, 1010));
    EXPECT_EQ(Stored(ann), 990);
    EXPECT_EQ(m_services.QueryInt(HELD_OF_RUN, key), 0);
    EXPECT_FALSE(HasNotice(m_services, VOID_NOTICE));
    // The chips stay at the table: the banks hold what was not bought.
    EXPECT_EQ(again.Bank(ann), 900);
    EXPECT_EQ(again.Bank(bob), 900);
}

TEST_F(DatabaseServerRunTest, ANewKeyOfTheSameGameServerVoidsItsOpenHandAndReturnsItsTableChips)
{
    const int ann = LogOn("ann", 1000);
    const int bob = LogOn("bob", 1000);
    const int cid = LogOn("cid", 1000);
    CRemoteGame old(m_services, 0x1001);
    CRemoteGame other(m_services, 0x2002, "Other", 3333);
    ASSERT_TRUE(old.IsLinked());
    ASSERT_TRUE(other.IsLinked());
    ASSERT_EQ(old.Buy(ann, 100), 100);
    ASSERT_EQ(old.Buy(bob, 100), 100);
    ASSERT_EQ(other.Buy(cid, 100), 100);
    // A completed hand, then one cut off by the old run's end.
    old.Change(ann, -10, 1);
    old.Change(bob, 10, 1);
    old.End(1);
    old.Change(ann, -20, 2);
    old.Change(bob, -20, 2);
    other.Change(cid, -5, 1);
    // The first hand is stored before the second one's changes are held.
    ASSERT_TRUE(m_services.WaitForValue(CHIPS_TOTAL, bob, 1010));
    EXPECT_EQ(Stored(ann), 990);
    ASSERT_TRUE(Held(m_services, 0x1001, 2));
    ASSERT_TRUE(Held(m_services, 0x2002, 1));

    // The game server went away and started again: same name and address, a new key.
    old.Close();
    ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 1; }, 5000));
    CRemoteGame fresh(m_services, 0x1003);
    ASSERT_TRUE(fresh.IsLinked());
    EXPECT_TRUE(
        WaitUntil([&] { return HasNotice(m_services, "1 hand(s) " + std::string(VOID_NOTICE)); }, 5000));
    EXPECT_TRUE(Held(m_services, 0x1001, 0));
    // The chips at the old run's table as its last completed hand left them are back in the banks.
    EXPECT_EQ(fresh.Bank(ann), 990);
    EXPECT_EQ(fresh.Bank(bob), 1010);
    EXPECT_EQ(AtTables(ann), 0);
    EXPECT_EQ(AtTables(bob), 0);
    EXPECT_EQ(Stored(ann), 990);
    EXPECT_EQ(Stored(bob), 1010);
    // Another game server's hand is not touched.
    EXPECT_EQ(m_services.QueryInt(HELD_OF_RUN, 0x2002), 1);
    EXPECT_EQ(fresh.Bank(cid), 900);
    // The old run has ended for good: its key links no more.
    CRemoteGame back(m_services, 0x1001);
    EXPECT_EQ(back.Registration(), REGISTRATION_RUN_ENDED);
    other.End(1);
    EXPECT_TRUE(m_services.WaitForValue(CHIPS_TOTAL, cid, 995));
    EXPECT_EQ(Stored(ann), 990);
}

TEST_F(DatabaseServerRunTest, AChangeBeyondTheBankRangeIsRefusedAloneAndTheOthersAreStored)
{
    const int rich = LogOn("rich", 2147483000);
    const int poor = LogOn("poor", 1000);
    CRemoteGame game(m_services, 0x7007);
    ASSERT_TRUE(game.IsLinked());
    struct SCase
    {
        const char* name;
        int hand; // 0: a change outside a hand
        int richChange;
        int poorChange;
        int64_t richAfter;
        int64_t poorAfter;
    };
    const SCase cases[] = {
        {"a hand whose win would pass the range", 1, 1000, -1000, 2147483000, 0},
        {"a change outside a hand", 0, 700, 5, 2147483000, 5},
        {"a win that reaches the range exactly", 2, 647, -5, 2147483647, 0},
    };
    int64_t poorRows = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t noticesBefore = m_services.Notices().size();
        game.Change(rich, c.richChange, c.hand);
        game.Change(poor, c.poorChange, c.hand);
        if (c.hand != 0)
            game.End(c.hand);
        ++poorRows;
        EXPECT_TRUE(m_services.WaitForValue(CHANGE_ROWS, poor, poorRows));
        EXPECT_EQ(Stored(poor), c.poorAfter);
        EXPECT_EQ(Stored(rich), c.richAfter);
        const bool refused = c.richAfter == 2147483000;
        EXPECT_EQ(m_services.QueryInt(CHANGE_ROWS, rich), c.richAfter == 2147483647 ? 1 : 0);
        if (refused) {
            EXPECT_TRUE(WaitUntil(
                [&] {
                    const std::vector<std::string> notices = m_services.Notices();
                    for (size_t i = noticesBefore; i < notices.size(); ++i)
                        if (notices[i].find("for account " + std::to_string(rich) + " was not stored") !=
                            std::string::npos)
                            return true;
                    return false;
                },
                5000));
        }
    }
    EXPECT_EQ(m_services.QueryInt("select count(*) as value from PendingChips where accountID>?", 0), 0);
    EXPECT_FALSE(HasNotice(m_services, "could not be stored"));
}

TEST(DatabaseServerRunStartTest, OnlyTheHandsOfAGameServerSilentBeyondTheBoundAreVoidAtAStart)
{
    const uint32_t silent = 77;
    const uint32_t recent = 88;
    int account = 0;
    CServiceHarness services(CServiceHarness::SOptions(), [&](const std::string& folder) {
        CADODatabase database;
        ASSERT_TRUE(database.Open("Provider=SQLite;Data Source=" + folder + "/game.ptf;"));
        CUserSystem users(&database);
        ASSERT_EQ(users.AddUser("ledger", "pw", 1000), 1);
        int sex = 0;
        std::string path;
        account = users.CheckLogon("ledger", "pw", sex, path);
        CAccountSystem accounts(&database);
        ASSERT_EQ(accounts.EnsureLedgerTables(), 1);
        // The earlier run: two game servers each with a hand held; one was last heard of beyond the bound.
        for (uint32_t key : {silent, recent}) {
            CGameServerRun run;
            run.m_handKey = key;
            run.m_name = "Game " + std::to_string(key);
            run.m_ip = "127.0.0.1";
            run.m_mainPort = static_cast<int>(key);
            int hands = 0;
            int changes = 0;
            std::vector<CReleasedChips> released;
            ASSERT_EQ(accounts.LinkGameServerRun(run, 0, hands, changes, released), 1);
            ASSERT_EQ(accounts.HoldHandChipsChange(CHandKey{key, TABLE, 4}, account, -30, 0), 1);
        }
        // The database server then ran beyond the bound, hearing only of the recent one.
        ASSERT_EQ(
            accounts.CountRunTime(static_cast<int>(CAccountSystem::RUN_SILENCE_LIMIT_S) + 60, {recent}, 0),
            1);
    });
    ASSERT_GT(account, 0);
    EXPECT_TRUE(services.WaitForValue(HELD_OF_RUN, silent, 0));
    EXPECT_TRUE(
        WaitUntil([&] { return HasNotice(services, "1 hand(s) " + std::string(VOID_NOTICE)); }, 5000));
    EXPECT_EQ(services.QueryInt(HELD_OF_RUN, recent), 1);
    // The recent one links again with its key and ends its hand: the change held before the start is
    // stored with it.
    CRemoteGame game(services, recent, "Game 88", 88);
    ASSERT_TRUE(game.IsLinked());
    game.End(4);
    EXPECT_TRUE(services.WaitForValue(CHIPS_TOTAL, account, 970));
    EXPECT_EQ(services.QueryInt(HELD_OF_RUN, recent), 0);
}

// A copy of the server with the same game server name and address links while the run plays: it is
// refused, the operator is told once, and the live run goes on untouched. Once the live link is silent
// beyond the bound, it counts as gone and a newcomer may end that run.
TEST_F(DatabaseServerRunTest, ANewcomerIsRefusedWhileTheRunOfItsNameIsLinkedAndAlive)
{
    const int ann = LogOn("ann", 1000);
    const int bob = LogOn("bob", 1000);
    CRemoteGame live(m_services, 0x4001);
    ASSERT_TRUE(live.IsLinked());
    ASSERT_EQ(live.Buy(ann, 100), 100);
    ASSERT_EQ(live.Buy(bob, 100), 100);
    live.Change(ann, -10, 1);
    live.Change(bob, 10, 1);

    CRemoteGame copy(m_services, 0x4002);
    EXPECT_EQ(copy.Registration(), REGISTRATION_NAME_IN_USE);
    CRemoteGame again(m_services, 0x4002);
    EXPECT_EQ(again.Registration(), REGISTRATION_NAME_IN_USE);
    int told = 0;
    for (const std::string& text : m_services.Notices())
        told += text.find("a game server named Remote at 127.0.0.1:2222 was refused") != std::string::npos;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(m_services.DirectoryCount(), 1);

    // The live run's hand ends whole and its chips stay at its table.
    live.End(1);
    EXPECT_TRUE(m_services.WaitForValue(CHIPS_TOTAL, bob, 1010));
    EXPECT_EQ(live.Bank(ann), 900);
    EXPECT_EQ(AtTables(ann), 90);
    EXPECT_FALSE(HasNotice(m_services, VOID_NOTICE));

    // The live game server's machine goes quiet without closing the link.
    m_services.Database().SetLinkSilenceMs(300);
    EXPECT_TRUE(live.Link().WaitClosed(5000));
    CRemoteGame fresh(m_services, 0x4003);
    EXPECT_EQ(fresh.Registration(), REGISTRATION_TAKEN);
    EXPECT_EQ(fresh.Bank(ann), 990);
    EXPECT_EQ(fresh.Bank(bob), 1010);
}

// The game server of the database server's own process keeps its name and address for its whole life, its
// link up or not.
TEST_F(DatabaseServerRunTest, TheOwnGameServersNameIsNeverTakenByANewcomer)
{
    const int ann = LogOn("ann", 1000);
    m_services.Database().SetInProcessRun(0x5001);
    CRemoteGame own(m_services, 0x5001, "Own", 1111);
    ASSERT_TRUE(own.IsLinked());
    ASSERT_EQ(own.Buy(ann, 300), 300);
    own.Close();
    ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }, 5000));
    CRemoteGame copy(m_services, 0x5002, "Own", 1111);
    EXPECT_EQ(copy.Registration(), REGISTRATION_NAME_IN_USE);
    EXPECT_EQ(own.Relink(), REGISTRATION_TAKEN);
    EXPECT_EQ(own.Bank(ann), 700);
}

// Only silence closes a link: a game server that says it is alive every so often keeps its link over many
// bounds, while one that says nothing loses it.
TEST_F(DatabaseServerRunTest, ALinkThatSaysItIsAliveStaysOverManyBoundsWhileASilentOneIsClosed)
{
    const int ann = LogOn("ann", 1000);
    const int bound = 400;
    m_services.Database().SetLinkSilenceMs(bound);
    CRemoteGame talking(m_services, 0x4101, "Talking", 2301);
    CRemoteGame silent(m_services, 0x4102, "Silent", 2302);
    ASSERT_TRUE(talking.IsLinked());
    ASSERT_TRUE(silent.IsLinked());
    // Five bounds, with a word every quarter of one.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(talking.Link().SendRecord(MsgLinkAlive()));
        ASSERT_FALSE(talking.Link().WaitClosed(bound / 4)) << "closed after " << i * bound / 4 << " ms";
    }
    EXPECT_TRUE(silent.Link().WaitClosed(2000));
    // The talking link is the one it was, and still served.
    EXPECT_EQ(talking.Bank(ann), 1000);
}
