#include "client/single/LocalServers.h"

#include "platform/base/Sleeper.h"
#include "platform/net/Socket.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/DatabasePeer.h"
#include "tests/support/SingleFolder.h"
#include "tests/support/TableClient.h"
#include "tests/support/Wait.h"

// Game pauses at 1/40 of their time for every part made while the fixture lives.
class LocalServersTest : public testing::Test
{
protected:
    // Installed before any server or client is made, so each one picks up the scaled sleeper.
    // TearDown clears it because the default only points at m_sleeper, which dies with the
    // fixture.
    void SetUp() override { CSleeper::SetDefault(&m_sleeper); }
    void TearDown() override { CSleeper::SetDefault(nullptr); }
    CScaledSleeper m_sleeper{1, 40};
};

TEST_F(LocalServersTest, ALocalUserPlaysAtAnInProcessTableAndATableIsRebuilt)
{
    CSingleFolder single;
    ASSERT_TRUE(single.IsReady());
    CLocalServers servers(single.Path());
    // Two desks and seven computer players in all are expected from the prepared folder; the
    // rebuild below checks the total again after trimming one desk.
    ASSERT_EQ(2, servers.LoadLocalDesks(0));
    EXPECT_EQ(7, servers.ComputerPlayerCount());
    // Only the log-on port is passed here; the table-list and main ports the client uses below
    // come from the same folder object, so they match what the servers read.
    ASSERT_TRUE(servers.StartLocalServers(single.loginPort)) << servers.GetError();

    CTableClient client("Player");
    ASSERT_TRUE(client.ConnectLobby(single.loginPort));
    ASSERT_TRUE(client.LogOn("Player", ""));
    // The log-on reply tells the client it is talking to local servers, using the mode value the
    // servers class publishes.
    EXPECT_EQ(CLocalServers::SERVER_MODE, client.LogonReply().serverMode);
    ASSERT_TRUE(client.ConnectTableList(single.deskInfoPort));
    std::vector<MsgDeskInfo> tables;
    ASSERT_TRUE(client.RequestTableList(tables));
    ASSERT_EQ(2u, tables.size());
    ASSERT_TRUE(client.ConnectTable(single.mainPort));
    // Desk 1 is the desk loaded first, the same one the rebuild below replaces.
    ASSERT_TRUE(client.JoinTable(1));
    ASSERT_TRUE(client.TableLogOn());
    int granted = 0;
    ASSERT_TRUE(client.BuyChips(500, &granted));
    ASSERT_EQ(500, granted);
    ASSERT_TRUE(client.TakeSeat(5));
    // The answer callback checks when it may, else calls, else folds, so the client never raises
    // and every hand runs to its end. The stop callback ends play at a hand-end state frame once
    // at least two hands are counted, and 60000 bounds the whole wait.
    ASSERT_TRUE(client.Play(
        [](const MsgActionRequest& r, const CTableClient&) {
            CTableClient::SAnswer answer;
            answer.code = r.allowCheck ? ACTION_CHECK : r.allowCall ? ACTION_CALL : ACTION_FOLD;
            return answer;
        },
        [](const CTableClient::SFrame& f, const CTableClient& c) {
            return c.HandsEnded() >= 2 && f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END;
        },
        60000))
        << "hands: " << client.HandsEnded();

    // The table is rebuilt with new stakes and one computer player; the old ones are gone.
    GameDeskRecord edited = servers.Tables()[0];
    // Only the low limit and the computer-player list change; every other field is copied from the
    // desk as it was loaded.
    edited.lowLimitNumber = 50;
    edited.mockPlayers.resize(1);
    ASSERT_TRUE(servers.RebuildLocalDesk(1, edited));
    // Seven minus desk 1's players plus the one kept gives 4, so desk 1 held four computer players
    // and the other desk three.
    EXPECT_EQ(4, servers.ComputerPlayerCount());
    EXPECT_EQ(50, servers.Tables()[0].lowLimitNumber);
    // An id that matches no desk is refused rather than added.
    EXPECT_FALSE(servers.RebuildLocalDesk(99, edited));
    CTableClient watcher("watcher");
    ASSERT_TRUE(watcher.ConnectTableList(single.deskInfoPort));
    // The table-list server may report the new stakes only after a delay, so a separate client
    // polls for up to 10000 until the first desk shows a low limit of 50.
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<MsgDeskInfo> now;
            return watcher.RequestTableList(now) && !now.empty() && now[0].lowLimit == 50;
        },
        10000));
    servers.Stop();
    EXPECT_FALSE(servers.IsRunning());
}

TEST_F(LocalServersTest, AGameServerThatCannotReachItsDatabaseServerIsReported)
{
    CSingleFolder single;
    ASSERT_TRUE(single.IsReady());
    // Another listener holds the log-on port: the log-on server cannot listen.
    const int fd = CSocketApi::CreateTcp();
    // Binding and listening on the very port the servers will ask for makes their start fail at
    // the log-on server, which the error text must then name.
    ASSERT_EQ(0, CSocketApi::Bind(fd, "127.0.0.1", single.loginPort, false));
    ASSERT_EQ(0, CSocketApi::Listen(fd, 4));
    CLocalServers servers(single.Path());
    servers.LoadLocalDesks(0);
    EXPECT_FALSE(servers.StartLocalServers(single.loginPort));
    EXPECT_NE(std::string::npos, servers.GetError().find("log-on server"));
    CSocketApi::Close(fd);
}

// The game server's database server (named elsewhere in "Ostrel.dml": another loopback address, the same
// port) refuses it because a game server of its name and address is linked there already: the start fails
// and says so, not that the database server cannot be reached.
TEST_F(LocalServersTest, AGameServerRefusedForItsNameAndAddressIsReportedSo)
{
    CSingleFolder single;
    ASSERT_TRUE(single.IsReady());
    // The configuration is read whole and in binary, so the rewrite keeps every other byte as it
    // was.
    std::ifstream in(single.File("Ostrel.dml"), std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    in.close();
    std::string dml = read.str();
    const std::string local = "<LoginServerIP>127.0.0.1<";
    const size_t at = dml.find(local);
    ASSERT_NE(std::string::npos, at);
    dml.replace(at, local.size(), "<LoginServerIP>127.0.0.2<");
    // This is a truncating rewrite by a temporary stream, which is flushed and closed at the end
    // of the statement, before the servers read the file.
    std::ofstream(single.File("Ostrel.dml"), std::ios::binary | std::ios::trunc) << dml;
    CDatabasePeer elsewhere;
    // Every registration gets the name-in-use answer, so the link is refused even though the
    // connection itself works.
    elsewhere.AnswerRegistrations(REGISTRATION_NAME_IN_USE);
    elsewhere.m_server.SetAddress("127.0.0.2", single.databasePort, 0);
    elsewhere.m_server.Start();
    // Listening is confirmed before the servers start, so a failure cannot come from a peer that
    // is not up yet.
    ASSERT_EQ(1, elsewhere.m_server.WaitListening(5000));
    elsewhere.StartReceive();

    CLocalServers servers(single.Path());
    servers.LoadLocalDesks(0);
    EXPECT_FALSE(servers.StartLocalServers(single.loginPort));
    // The expected text is built from the servers' own name and address in wire form plus the main
    // port, so it follows whatever the folder configures.
    const std::string named = "a game server named " + WireText(servers.Attributes().name) + " at " +
                              WireText(servers.Attributes().ip) + ":" + std::to_string(single.mainPort) +
                              " is already linked";
    EXPECT_NE(std::string::npos, servers.GetError().find(named)) << servers.GetError();
    // Exactly one game-server info message reached the peer: the registration went out once and
    // was not sent again after the refusal.
    EXPECT_EQ(1u, elsewhere.OfType(MSG_GAME_SERVER_INFO).size());
    servers.Stop();
}
