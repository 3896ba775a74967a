// One account holds at most one seat at a table: a second table connection of the same log-on, whether it
// logs on at the table after joining it or on the game server before, never sits down there and is never
// dealt a card, while the first plays on. The same account may still play at another table.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/desk/GameDesk.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

using SFrame = CTableClient::SFrame;

// Frames in which the client was shown a hole card it holds (a face-up card of its own, not a revealed one).
int OwnHoleCards(const CTableClient& client)
{
    int cards = 0;
    for (const SFrame& f : client.TableLog())
        if (f.type == MSG_CARD) {
            const MsgCard card = f.As<MsgCard>();
            if (card.holeCard == 1 && card.revealed == 0 && card.card.rank > 0)
                ++cards;
        }
    return cards;
}

// Records that told the client it sits in a seat.
int OwnSeatRecords(const CTableClient& client)
{
    int records = 0;
    for (const SFrame& f : client.TableLog())
        if (f.type == MSG_PLAYER_INFO && f.As<MsgPlayerInfo>().recipientFlag == 1 &&
            f.As<MsgPlayerInfo>().seat >= 0)
            ++records;
    return records;
}

class OneSeatPerAccountTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_stack.Start()) << m_stack.Error(); }

    // Logs on at the lobby and sits down at the table with 600 chips.
    void SitDown(CTableClient& client, const std::string& name, int table, int seat)
    {
        ASSERT_GT(m_stack.AddUser(name, "pw-" + name, 3000), 0);
        ASSERT_TRUE(client.ConnectLobby(m_stack.LoginPort()));
        ASSERT_TRUE(client.LogOn(name, "pw-" + name));
        ASSERT_TRUE(client.IsLoggedOn());
        ASSERT_TRUE(client.ConnectTable(m_stack.MainPort()));
        ASSERT_TRUE(client.JoinTable(table));
        ASSERT_TRUE(client.TableLogOn());
        int granted = 0;
        ASSERT_TRUE(client.BuyChips(600, &granted));
        ASSERT_EQ(granted, 600);
        ASSERT_TRUE(client.TakeSeat(seat));
    }

    // Sends the table log-on of another client's lobby session.
    static bool SendSessionOf(CTableClient& client, const CTableClient& owner)
    {
        const MsgLogonReply& session = owner.LogonReply();
        return client.SendTableLogOn(session.sessionNumber, WireText(session.sessionText1),
                                     WireText(session.sessionText2));
    }

    // Plays hands at the first client's table until both clients saw that many more hands end.
    void PlayHands(CTableClient& player, CTableClient& watcher, int hands)
    {
        const int playerTarget = player.HandsEnded() + hands;
        const int watcherTarget = watcher.HandsEnded() + hands;
        bool watched = false;
        std::thread watching([&] {
            watched = watcher.ReadTableUntil(
                [&](const SFrame&) { return watcher.HandsEnded() >= watcherTarget; }, 60000);
        });
        const bool played = player.Play(
            CTableClient::CheckOrCall,
            [&](const SFrame&, const CTableClient& c) { return c.HandsEnded() >= playerTarget; }, 60000);
        watching.join();
        EXPECT_TRUE(played);
        EXPECT_TRUE(watched);
    }

    CStackFixture m_stack;
};

} // namespace

TEST_F(OneSeatPerAccountTest, ASecondConnectionOfASeatedAccountNeverSitsNorSeesCards)
{
    struct SCase
    {
        const char* name;
        int table;
        bool logOnBeforeJoin;
    };
    const SCase cases[] = {
        {"table log-on after the join", CStackFixture::TABLE_FIXED, false},
        {"table log-on on the game server before the join", CStackFixture::TABLE_NO_LIMIT, true},
    };
    int index = 0;
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string account = "twin" + std::to_string(index++);
        CTableClient first(account);
        SitDown(first, account, test.table, 2);

        CTableClient second(account + "-again");
        ASSERT_TRUE(second.ConnectTable(m_stack.MainPort()));
        if (test.logOnBeforeJoin) {
            // The game server takes the session of a connection that has not joined a table yet.
            ASSERT_TRUE(SendSessionOf(second, first));
            ASSERT_TRUE(second.ReadTableUntil([](const SFrame& f) { return f.type == MSG_TABLE_LOGON_OK; }));
            ASSERT_TRUE(second.JoinTable(test.table));
        } else {
            ASSERT_TRUE(second.JoinTable(test.table));
            ASSERT_TRUE(SendSessionOf(second, first));
        }
        // Identity checks and chips requests are answered in order: once another player's table log-on is
        // through, the second connection's was decided, and so with the purchases.
        CTableClient marker("marker" + std::to_string(index));
        ASSERT_GT(m_stack.AddUser(marker.Name(), "pw", 100), 0);
        ASSERT_TRUE(marker.ConnectLobby(m_stack.LoginPort()));
        ASSERT_TRUE(marker.LogOn(marker.Name(), "pw"));
        ASSERT_TRUE(marker.ConnectTable(m_stack.MainPort()));
        ASSERT_TRUE(marker.JoinTable(test.table));
        ASSERT_TRUE(marker.TableLogOn());
        MsgBuyChips buy;
        buy.amount = 600;
        ASSERT_TRUE(second.Table().SendRecord(buy));
        int granted = 0;
        ASSERT_TRUE(marker.BuyChips(50, &granted));
        ASSERT_TRUE(second.SendSeat(5, SEAT_TAKE));
        PlayHands(first, second, 3);

        if (!test.logOnBeforeJoin) {
            EXPECT_FALSE(second.IsTableLoggedOn());
            for (const SFrame& f : second.TableLog())
                EXPECT_NE(f.type, MSG_TABLE_LOGON_OK);
        }
        EXPECT_EQ(second.Seat(), -1);
        EXPECT_EQ(OwnSeatRecords(second), 0);
        EXPECT_EQ(OwnHoleCards(second), 0);
        EXPECT_GT(OwnHoleCards(first), 0);
        CGameDesk* desk = m_stack.Desk(test.table);
        ASSERT_NE(desk, nullptr);
        CDeskLock lock(desk);
        EXPECT_EQ(desk->Seat(5)->m_player, nullptr);
    }
}

TEST_F(OneSeatPerAccountTest, TheSameAccountPlaysAtTwoTables)
{
    CTableClient fixed("roamer");
    SitDown(fixed, "roamer", CStackFixture::TABLE_FIXED, 2);

    CTableClient noLimit("roamer-two");
    ASSERT_TRUE(noLimit.ConnectTable(m_stack.MainPort()));
    ASSERT_TRUE(noLimit.JoinTable(CStackFixture::TABLE_NO_LIMIT));
    const MsgLogonReply& session = fixed.LogonReply();
    ASSERT_TRUE(noLimit.SendTableLogOn(session.sessionNumber, WireText(session.sessionText1),
                                       WireText(session.sessionText2)));
    ASSERT_TRUE(noLimit.ReadTableUntil([](const SFrame& f) { return f.type == MSG_TABLE_LOGON_OK; }));
    int granted = 0;
    ASSERT_TRUE(noLimit.BuyChips(600, &granted));
    EXPECT_EQ(granted, 600);
    ASSERT_TRUE(noLimit.TakeSeat(7));

    // Both seats play their hands at once.
    const int fixedTarget = fixed.HandsEnded() + 2;
    bool fixedPlayed = false;
    std::thread other([&] {
        fixedPlayed = fixed.Play(
            CTableClient::CheckOrCall,
            [&](const SFrame&, const CTableClient& c) { return c.HandsEnded() >= fixedTarget; }, 60000);
    });
    const int noLimitTarget = noLimit.HandsEnded() + 2;
    EXPECT_TRUE(noLimit.Play(
        CTableClient::CheckOrCall,
        [&](const SFrame&, const CTableClient& c) { return c.HandsEnded() >= noLimitTarget; }, 60000));
    other.join();
    EXPECT_TRUE(fixedPlayed);
    EXPECT_FALSE(fixed.HandDeltas().empty());
    EXPECT_FALSE(noLimit.HandDeltas().empty());
    EXPECT_GT(OwnHoleCards(fixed), 0);
    EXPECT_GT(OwnHoleCards(noLimit), 0);
}
