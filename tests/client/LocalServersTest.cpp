#include "client/single/LocalServers.h"

#include "platform/base/Sleeper.h"
#include "platform/net/Socket.h"
#include "services/DataOperation.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

#include "tests/support/TableClient.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Wait.h"

namespace {
int FreePort()
{
    const int fd = CSocketApi::CreateTcp();
    int port = 0;
    if (fd >= 0 && CSocketApi::Bind(fd, "127.0.0.1", 0, false) == 0)
        port = CSocketApi::LocalPort(fd);
    CSocketApi::Close(fd);
    return port;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// The single-player edition's sample folder with its ports moved to free ones, and one local user.
class CSingleFolder
{
public:
    CSingleFolder()
    {
        namespace fs = std::filesystem;
        const fs::path data = fs::path(KELVANE_SOURCE_DIR) / "data";
        fs::create_directories(folder.Path() / "photos");
        fs::copy(data / "ComputerPhotos", folder.Path() / "ComputerPhotos", fs::copy_options::recursive);
        std::string dml = ReadText((data / "single" / "Ostrel.dml").string());
        mainPort = FreePort();
        deskInfoPort = FreePort();
        databasePort = FreePort();
        loginPort = FreePort();
        dml = std::regex_replace(dml, std::regex("<MainPort>\\d+"), "<MainPort>" + std::to_string(mainPort));
        dml = std::regex_replace(dml, std::regex("<DeskInfoPort>\\d+"),
                                 "<DeskInfoPort>" + std::to_string(deskInfoPort));
        dml = std::regex_replace(dml, std::regex("<LoginServerPort>\\d+"),
                                 "<LoginServerPort>" + std::to_string(databasePort));
        std::ofstream(folder.File("Ostrel.dml")) << dml;
        made = CTestDatabase::MakeDatabase(folder.Path().string());
        CDataOperation worker(folder.File("game.ptf"));
        added = worker.AddUser("Player", "", 1000, 0) == 1;
    }

    CTempFolder folder;
    int mainPort = 0;
    int deskInfoPort = 0;
    int databasePort = 0;
    int loginPort = 0;
    bool made = false;
    bool added = false;
};

// Game pauses at 1/40 of their time for every part made while the fixture lives.
class LocalServersTest : public testing::Test
{
protected:
    void SetUp() override { CSleeper::SetDefault(&m_sleeper); }
    void TearDown() override { CSleeper::SetDefault(nullptr); }
    CScaledSleeper m_sleeper{1, 40};
};

TEST_F(LocalServersTest, ALocalUserPlaysAtAnInProcessTableAndATableIsRebuilt)
{
    CSingleFolder single;
    ASSERT_TRUE(single.made && single.added);
    CLocalServers servers(single.folder.Path().string());
    ASSERT_EQ(2, servers.LoadLocalDesks(0));
    EXPECT_EQ(7, servers.ComputerPlayerCount());
    ASSERT_TRUE(servers.StartLocalServers(single.loginPort)) << servers.GetError();

    CTableClient client("Player");
    ASSERT_TRUE(client.ConnectLobby(single.loginPort));
    ASSERT_TRUE(client.LogOn("Player", ""));
    EXPECT_EQ(CLocalServers::SERVER_MODE, client.LogonReply().serverMode);
    ASSERT_TRUE(client.ConnectTableList(single.deskInfoPort));
    std::vector<MsgDeskInfo> tables;
    ASSERT_TRUE(client.RequestTableList(tables));
    ASSERT_EQ(2u, tables.size());
    ASSERT_TRUE(client.ConnectTable(single.mainPort));
    ASSERT_TRUE(client.JoinTable(1));
    ASSERT_TRUE(client.TableLogOn());
    int granted = 0;
    ASSERT_TRUE(client.BuyChips(500, &granted));
    ASSERT_EQ(500, granted);
    ASSERT_TRUE(client.TakeSeat(5));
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
    edited.lowLimitNumber = 50;
    edited.mockPlayers.resize(1);
    ASSERT_TRUE(servers.RebuildLocalDesk(1, edited));
    EXPECT_EQ(4, servers.ComputerPlayerCount());
    EXPECT_EQ(50, servers.Tables()[0].lowLimitNumber);
    EXPECT_FALSE(servers.RebuildLocalDesk(99, edited));
    CTableClient watcher("watcher");
    ASSERT_TRUE(watcher.ConnectTableList(single.deskInfoPort));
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
    ASSERT_TRUE(single.made);
    // Another listener holds the log-on port: the log-on server cannot listen.
    const int fd = CSocketApi::CreateTcp();
    ASSERT_EQ(0, CSocketApi::Bind(fd, "127.0.0.1", single.loginPort, false));
    ASSERT_EQ(0, CSocketApi::Listen(fd, 4));
    CLocalServers servers(single.folder.Path().string());
    servers.LoadLocalDesks(0);
    EXPECT_FALSE(servers.StartLocalServers(single.loginPort));
    EXPECT_NE(std::string::npos, servers.GetError().find("log-on server"));
    CSocketApi::Close(fd);
}
