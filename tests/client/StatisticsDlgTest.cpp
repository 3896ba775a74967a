/*
 * Checks the statistics dialog in three ways: how a stats reply is turned into hand lines and win
 * lines, how the dialog waits for a reply and accepts it, and an end-to-end run in which a client
 * plays real hands and the dialog's figures are compared with the stored hand results. HandLines
 * and WinLines are static, so the formatting tests need no dialog instance. A reply is handed over
 * only after BeginRequest. A record one byte short is refused and leaves IsReceived false. A full
 * record makes it true until the next BeginRequest.
 */
#include "client/dialogs/StatisticsDlg.h"

#include <QImage>
#include <gtest/gtest.h>

#include "tests/support/QtApp.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

#include <cstdio>

// EnsureQtApp runs before each test so that a CStatisticsDlg widget can be created and grabbed;
// the fixture holds no state of its own.
class StatisticsDlgTest : public testing::Test
{
protected:
    void SetUp() override { EnsureQtApp(); }
};

TEST_F(StatisticsDlgTest, NoHandsPlayedShowsNotAvailable)
{
    // A default reply reads zero everywhere. With zero hands played the win percentage reads N/A,
    // and the bankroll is still printed with two decimals.
    MsgStatsReply stats;
    std::vector<std::string> lines = CStatisticsDlg::HandLines(stats);
    EXPECT_EQ((std::vector<std::string>{"Hands Played:  0", "Bankroll Gained:  0.00", "Hands Win:  0",
                                        "Win %:  N/A", "Flop Seen:  0", "Turn Seen:  0", "River Seen:  0"}),
              lines);
    // The showdown line has one space after the colon while the hand lines have two, so the exact
    // text is pinned here.
    EXPECT_EQ("Win With ShowDown: 0", CStatisticsDlg::WinLines(stats)[0]);
}

TEST_F(StatisticsDlgTest, FiguresAreFormattedAsTheDialogShowsThem)
{
    MsgStatsReply stats;
    // Worked figures: 1 hand won of 3 played is printed with one decimal as 33.3, and -12.5 is
    // printed as -12.50.
    stats.handsPlayed = 3;
    stats.handsWon = 1;
    stats.bankrollChangeSum = -12.5;
    stats.flopsSeen = 2;
    stats.showdownWins[1] = 1;
    stats.showdownWins[8] = 4;
    std::vector<std::string> hand = CStatisticsDlg::HandLines(stats);
    EXPECT_EQ("Win %:  33.3", hand[3]);
    EXPECT_EQ("Bankroll Gained:  -12.50", hand[1]);
    std::vector<std::string> win = CStatisticsDlg::WinLines(stats);
    // Asserted first so that reading the tenth line below stays in bounds. showdownWins slot 1
    // lands on the third line and slot 8 on the last. An empty category still shows its line with
    // a 0.
    ASSERT_EQ(10u, win.size());
    EXPECT_EQ("Win With ShowDown: 1", win[0]);
    EXPECT_EQ("One Pair:  1", win[2]);
    EXPECT_EQ("Three Of a Kind: 0", win[4]);
    EXPECT_EQ("Straight Flush:  4", win[9]);
}

TEST_F(StatisticsDlgTest, AShortReplyIsDroppedAndTheDialogKeepsWaiting)
{
    CStatisticsDlg dialog;
    dialog.BeginRequest("alice");
    MsgStatsReply stats;
    stats.handsPlayed = 9;
    // One byte short of the record size is refused and the dialog keeps waiting, so a cut record
    // is never taken as the answer.
    EXPECT_FALSE(dialog.SetStatistics(reinterpret_cast<const char*>(&stats), sizeof stats - 1));
    EXPECT_FALSE(dialog.IsReceived());
    EXPECT_TRUE(dialog.SetStatistics(reinterpret_cast<const char*>(&stats), sizeof stats));
    EXPECT_TRUE(dialog.IsReceived());
    // The accepted bytes become the dialog's statistics as they were sent.
    EXPECT_EQ(9, dialog.GetStatistics().handsPlayed);
    // A second request waits again until its reply.
    dialog.BeginRequest("alice");
    EXPECT_FALSE(dialog.IsReceived());
    // A dialog that is waiting again must still render; grabbing it at a fixed size has to give a
    // real image.
    dialog.resize(500, 360);
    QImage shown = dialog.grab().toImage();
    EXPECT_FALSE(shown.isNull());
}

// The figures the dialog shows after real hands are those of the stored hand results.
TEST_F(StatisticsDlgTest, AfterPlayedHandsTheDialogShowsTheStoredResults)
{
    // The order matters: start the stack, add an account, log on at the lobby, connect and join
    // the table, log on to it, buy chips and take a seat. Each step asserts, so a failure names
    // the step where it stopped.
    CStackFixture stack;
    ASSERT_TRUE(stack.Start()) << stack.Error();
    const int account = stack.AddUser("carol", "pw", 5000);
    ASSERT_GT(account, 0);
    CTableClient client("carol");
    ASSERT_TRUE(client.ConnectLobby(stack.LoginPort()));
    ASSERT_TRUE(client.LogOn("carol", "pw"));
    ASSERT_TRUE(client.ConnectTable(stack.MainPort()));
    ASSERT_TRUE(client.JoinTable(CStackFixture::TABLE_FIXED));
    ASSERT_TRUE(client.TableLogOn());
    int granted = 0;
    ASSERT_TRUE(client.BuyChips(1000, &granted));
    // Exactly the 1000 chips asked for must be granted before sitting down.
    ASSERT_EQ(1000, granted);
    ASSERT_TRUE(client.TakeSeat(5));
    // Call everything for a few hands, so that some are seen to the river.
    ASSERT_TRUE(client.Play(
        [](const MsgActionRequest& r, const CTableClient&) {
            // Never bets or raises: checks when allowed, otherwise calls, otherwise folds, so
            // hands tend to run to later streets.
            CTableClient::SAnswer answer;
            answer.code = r.allowCheck ? ACTION_CHECK : r.allowCall ? ACTION_CALL : ACTION_FOLD;
            return answer;
        },
        [](const CTableClient::SFrame& f, const CTableClient& c) {
            // Stops only on a hand-end game state after at least four hands, so play never breaks
            // off in the middle of a hand.
            return c.HandsEnded() >= 4 && f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END;
        },
        60000));
    // Leaves the seat, waits for the table to close and settles the stack, so the hand results are
    // stored before they are read.
    ASSERT_TRUE(client.SendSeat(client.Seat(), SEAT_LEAVE));
    ASSERT_TRUE(client.WaitTableClosed());
    ASSERT_TRUE(stack.Settle());

    // The stored results are the reference. The server's reply goes through the dialog exactly as
    // a received record would.
    std::vector<CHandResultRecord> results = stack.HandResults(account);
    ASSERT_FALSE(results.empty());
    MsgStatsReply reply;
    ASSERT_TRUE(client.RequestStatistics(reply));

    CStatisticsDlg dialog;
    dialog.BeginRequest("carol");
    ASSERT_TRUE(dialog.SetStatistics(reinterpret_cast<const char*>(&reply), sizeof reply));
    int won = 0;
    int wonUncontested = 0;
    int net = 0;
    int byCategory[9] = {};
    // A result counts as won when it is at or above RESULT_WON_UNCONTESTED. Showdown wins are the
    // won hands minus the uncontested ones. Categories 1 to 9 are counted into slots 0 to 8.
    for (const CHandResultRecord& r : results) {
        won += r.m_result >= RESULT_WON_UNCONTESTED;
        wonUncontested += r.m_result == RESULT_WON_UNCONTESTED;
        net += r.m_bankrollChange;
        if (r.m_result == RESULT_WON_SHOWDOWN && r.m_winHandCard >= 1 && r.m_winHandCard <= 9)
            ++byCategory[r.m_winHandCard - 1];
    }
    std::vector<std::string> hand = CStatisticsDlg::HandLines(dialog.GetStatistics());
    EXPECT_EQ("Hands Played:  " + std::to_string(results.size()), hand[0]);
    char gained[64];
    // The net change is an int in the records, but the dialog prints two decimals, so it is
    // formatted the same way for comparison.
    std::snprintf(gained, sizeof gained, "Bankroll Gained:  %.2f", static_cast<double>(net));
    EXPECT_EQ(gained, hand[1]);
    EXPECT_EQ("Hands Win:  " + std::to_string(won), hand[2]);
    std::vector<std::string> win = CStatisticsDlg::WinLines(dialog.GetStatistics());
    EXPECT_EQ("Win With ShowDown: " + std::to_string(won - wonUncontested), win[0]);
    // find is used instead of an exact match because the spacing after the colon differs from one
    // category line to another.
    for (int c = 0; c < 9; ++c)
        EXPECT_NE(std::string::npos, win[1 + c].find(std::to_string(byCategory[c]))) << win[1 + c];
}
