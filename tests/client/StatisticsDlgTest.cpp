#include "client/dialogs/StatisticsDlg.h"

#include <QImage>
#include <gtest/gtest.h>

#include "tests/support/QtApp.h"

class StatisticsDlgTest : public testing::Test
{
protected:
    void SetUp() override { EnsureQtApp(); }
};

TEST_F(StatisticsDlgTest, NoHandsPlayedShowsNotAvailable)
{
    MsgStatsReply stats;
    std::vector<std::string> lines = CStatisticsDlg::HandLines(stats);
    EXPECT_EQ((std::vector<std::string>{"Hands Played:  0", "Bankroll Gained:  0.00", "Hands Win:  0",
                                        "Win %:  N/A", "Flop Seen:  0", "Turn Seen:  0", "River Seen:  0"}),
              lines);
    EXPECT_EQ("Win With ShowDown: 0", CStatisticsDlg::WinLines(stats)[0]);
}

TEST_F(StatisticsDlgTest, FiguresAreFormattedAsTheDialogShowsThem)
{
    MsgStatsReply stats;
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
    EXPECT_FALSE(dialog.SetStatistics(reinterpret_cast<const char*>(&stats), sizeof stats - 1));
    EXPECT_FALSE(dialog.IsReceived());
    EXPECT_TRUE(dialog.SetStatistics(reinterpret_cast<const char*>(&stats), sizeof stats));
    EXPECT_TRUE(dialog.IsReceived());
    EXPECT_EQ(9, dialog.GetStatistics().handsPlayed);
    // A second request waits again until its reply.
    dialog.BeginRequest("alice");
    EXPECT_FALSE(dialog.IsReceived());
    dialog.resize(500, 360);
    QImage shown = dialog.grab().toImage();
    EXPECT_FALSE(shown.isNull());
}
