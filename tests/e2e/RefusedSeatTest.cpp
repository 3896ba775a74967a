// A player refused a seat sits down elsewhere at once: two players ask for one free seat together, the one
// refused buys again, is answered at once and takes another seat. Every purchase is answered, and no chip
// is created or lost on the way: bank and table chips of each player always add up to what he had.

#include <gtest/gtest.h>

#include <string>

#include "engine/desk/GameDesk.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

using SFrame = CTableClient::SFrame;

const int BANK = 3000;

class RefusedSeatTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_stack.Start()) << m_stack.Error(); }

    // Logs on at the lobby, joins the table and logs on there.
    void Arrive(CTableClient& client, int table)
    {
        ASSERT_GT(m_stack.AddUser(client.Name(), "pw-" + client.Name(), BANK), 0);
        ASSERT_TRUE(client.ConnectLobby(m_stack.LoginPort()));
        ASSERT_TRUE(client.LogOn(client.Name(), "pw-" + client.Name()));
        ASSERT_TRUE(client.ConnectTable(m_stack.MainPort()));
        ASSERT_TRUE(client.JoinTable(table));
        ASSERT_TRUE(client.TableLogOn());
    }

    // The bank as the table reports it, plus the chips the table holds for the client.
    static int Holdings(CTableClient& client, int tableChips)
    {
        int bank = -1;
        EXPECT_TRUE(client.AskBank(&bank));
        return bank + tableChips;
    }

    CStackFixture m_stack;
};

} // namespace

TEST_F(RefusedSeatTest, TheRefusedPlayerBuysAgainIsAnsweredAtOnceAndSitsElsewhere)
{
    // Seat 5 is free at each of these tables, and so is seat 9.
    const int tables[] = {CStackFixture::TABLE_FIXED, CStackFixture::TABLE_NO_LIMIT,
                          CStackFixture::TABLE_POT_LIMIT};
    for (int table : tables) {
        SCOPED_TRACE("table " + std::to_string(table));
        const std::string tag = std::to_string(table);
        CTableClient first("first" + tag);
        CTableClient second("second" + tag);
        Arrive(first, table);
        Arrive(second, table);
        int granted = 0;
        ASSERT_TRUE(first.BuyChips(600, &granted));
        ASSERT_EQ(granted, 600);
        ASSERT_TRUE(second.BuyChips(500, &granted));
        ASSERT_EQ(granted, 500);

        // Both ask for seat 5 together; each then sees the record of whoever took it.
        ASSERT_TRUE(first.SendSeat(5, SEAT_TAKE));
        ASSERT_TRUE(second.SendSeat(5, SEAT_TAKE));
        auto seatFive = [](const SFrame& f) {
            return f.type == MSG_PLAYER_INFO && f.As<MsgPlayerInfo>().seat == 5;
        };
        ASSERT_TRUE(first.ReadTableUntil(seatFive));
        ASSERT_TRUE(second.ReadTableUntil(seatFive));
        ASSERT_NE(first.Seat() == 5, second.Seat() == 5) << "exactly one of the two sits at seat 5";
        CTableClient& seated = first.Seat() == 5 ? first : second;
        CTableClient& refused = first.Seat() == 5 ? second : first;
        const int seatedChips = &seated == &first ? 600 : 500;
        EXPECT_EQ(refused.Seat(), -1);

        // The refused player keeps no chips without a seat: his bank is whole again.
        EXPECT_EQ(Holdings(refused, 0), BANK);
        EXPECT_EQ(Holdings(seated, seatedChips), BANK);

        // He buys again and is answered at once, then sits at another seat with what he bought.
        ASSERT_TRUE(refused.BuyChips(400, &granted));
        EXPECT_EQ(granted, 400);
        ASSERT_TRUE(refused.TakeSeat(9));
        EXPECT_EQ(refused.Seat(), 9);
        EXPECT_EQ(Holdings(refused, 400), BANK);
        CGameDesk* desk = m_stack.Desk(table);
        ASSERT_NE(desk, nullptr);
        {
            CDeskLock lock(desk);
            ASSERT_NE(desk->Seat(5)->m_player, nullptr);
            ASSERT_NE(desk->Seat(9)->m_player, nullptr);
            EXPECT_EQ(desk->Seat(9)->m_player->GetName(), refused.Name());
            EXPECT_EQ(desk->Seat(5)->m_player->GetName(), seated.Name());
        }
    }
}

TEST_F(RefusedSeatTest, APlayerHoldingChipsWithoutASeatIsAnsweredWithThemAndSitsWithThem)
{
    // A purchase answered after the window stopped waiting leaves the player with chips and no seat; his
    // next purchase is answered with the chips he holds, and the bank is not drawn on again.
    CTableClient player("holder");
    Arrive(player, CStackFixture::TABLE_EMPTY);
    int granted = 0;
    ASSERT_TRUE(player.BuyChips(700, &granted));
    ASSERT_EQ(granted, 700);
    ASSERT_TRUE(player.BuyChips(200, &granted));
    EXPECT_EQ(granted, 700);
    EXPECT_EQ(Holdings(player, 700), BANK);
    ASSERT_TRUE(player.TakeSeat(4));
    EXPECT_EQ(player.Chips(), 700);
    EXPECT_EQ(Holdings(player, 700), BANK);
}
