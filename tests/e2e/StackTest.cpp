// The stack as the console assembles it: the working folder it prepares, the computer players that come and
// go filling their table, and the operator's stop after the hand and start again as the players see them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

using SFrame = CTableClient::SFrame;

// True only for a chat frame whose sender and text both match exactly after WireText; the type is
// tested first, so As<MsgChat> reads only chat bodies.
bool IsChat(const SFrame& f, const std::string& sender, const std::string& text)
{
    return f.type == MSG_CHAT && WireText(f.As<MsgChat>().sender) == sender &&
           WireText(f.As<MsgChat>().text) == text;
}

class StackTest : public ::testing::Test
{
protected:
    // Every test starts its own stack, and a failed Start ends the test here with the fixture's
    // error text.
    void SetUp() override { ASSERT_TRUE(m_stack.Start()) << m_stack.Error(); }

    // A client that watches a table without a seat.
    void Watch(CTableClient& watcher, int table)
    {
        // The watcher logs on with the "pw" it was created with, then joins the table on the main
        // port but never buys chips or takes a seat, so it only observes.
        ASSERT_GT(m_stack.AddUser(watcher.Name(), "pw", 100), 0);
        ASSERT_TRUE(watcher.ConnectLobby(m_stack.LoginPort()));
        ASSERT_TRUE(watcher.LogOn(watcher.Name(), "pw"));
        ASSERT_TRUE(watcher.ConnectTable(m_stack.MainPort()));
        ASSERT_TRUE(watcher.JoinTable(table));
    }

    CStackFixture m_stack;
};

} // namespace

TEST_F(StackTest, TheWorkingFolderHoldsWhatTheServerReads)
{
    namespace fs = std::filesystem;
    // Each path is looked up under the fixture's working folder, and the name is streamed so that
    // a failure says which file is missing.
    for (const char* file : {"servercfg.ini", "Ostrel.dml", "ComputerPlayerconfig.dml", "game.ptf",
                             "ComputerPhotos/commonPhoto.jpg", "RelayFile.DAT", "chipsRelayFile.DAT"})
        EXPECT_TRUE(fs::is_regular_file(m_stack.File(file))) << file;
    EXPECT_TRUE(fs::is_directory(m_stack.File("photos")));
    // The game server has one desk for each configured table.
    EXPECT_EQ(m_stack.GameServer().GetDeskCount(), static_cast<int>(m_stack.Options().tables.size()));
    EXPECT_EQ(m_stack.ComputerPlayers().size(), 8u);
    EXPECT_EQ(m_stack.InitialComputerChips(CStackFixture::TABLE_POT_LIMIT), 40000);
    EXPECT_TRUE(m_stack.GameServer().IsDatabaseConnected());
}

TEST_F(StackTest, ComputerPlayersThatComeAndGoFillTheirTableAndPlay)
{
    CTableClient watcher("watcher");
    Watch(watcher, CStackFixture::TABLE_COME_AND_GO);
    int ended = 0;
    ASSERT_TRUE(watcher.ReadTableUntil(
        [&](const SFrame& f) {
            // The first hand end may belong to a hand already under way when the watcher joined,
            // so waiting for the second makes sure at least one whole hand was seen, within 30
            // seconds.
            return f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END && ++ended == 2;
        },
        30000));
    EXPECT_GE(m_stack.Manager().GetPlayerCount(), 2);
    const std::vector<std::string> faults = CTableClient::CheckOrder(watcher.TableLog(), 10);
    // The streamed message is evaluated only when the expectation fails, so front() is read only
    // when the vector holds a fault.
    EXPECT_TRUE(faults.empty()) << faults.front();

    // The table list counts them as seated.
    ASSERT_TRUE(watcher.ConnectTableList(m_stack.DeskInfoPort()));
    std::vector<MsgDeskInfo> tables;
    ASSERT_TRUE(watcher.RequestTableList(tables));
    ASSERT_EQ(tables.size(), m_stack.Options().tables.size());
    // The list is indexed from zero while the table id is used as a position from one; three
    // connections cover at least two seated players plus the watcher.
    EXPECT_GE(tables[CStackFixture::TABLE_COME_AND_GO - 1].seatedPlayers, 2);
    EXPECT_GE(tables[CStackFixture::TABLE_COME_AND_GO - 1].connections, 3);
}

TEST_F(StackTest, TheOperatorsStopEndsPlayAfterTheHandAndStartResumesIt)
{
    CTableClient watcher("watcher");
    Watch(watcher, CStackFixture::TABLE_FIXED);
    ASSERT_TRUE(watcher.ReadTableUntil(
        [](const SFrame& f) { return f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_START; }));

    ASSERT_TRUE(m_stack.StopTablesAfterHand());
    ASSERT_TRUE(watcher.ReadTableUntil(
        [](const SFrame& f) { return IsChat(f, "Administrator", "The table will stop after this hand"); }));
    // The log length at the warning marks where the search for the hand end below begins, so only
    // a hand end that follows the warning counts.
    const size_t warned = watcher.TableLog().size();
    ASSERT_TRUE(watcher.ReadTableUntil(
        [](const SFrame& f) { return IsChat(f, "Administrator", "The table is stopped"); }));
    bool endedBefore = false;
    for (size_t i = warned; i < watcher.TableLog().size(); ++i)
        if (watcher.TableLog()[i].type == MSG_GAME_STATE && watcher.TableLog()[i].Code() == GAME_HAND_END)
            endedBefore = true;
    EXPECT_TRUE(endedBefore) << "the hand is played to its end first";
    // Here the timeout is the expected outcome: no hand start may arrive within 500 ms of the
    // stop.
    EXPECT_FALSE(watcher.ReadTableUntil(
        [](const SFrame& f) { return f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_START; }, 500))
        << "a stopped table deals no hand";

    // Resuming must bring the administrator's chat and then a new hand start.
    m_stack.ResumeTables();
    ASSERT_TRUE(
        watcher.ReadTableUntil([](const SFrame& f) { return IsChat(f, "Administrator", "Table resumed"); }));
    ASSERT_TRUE(watcher.ReadTableUntil(
        [](const SFrame& f) { return f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_START; }));
}
