// The server started from the sample settings of the data folder fills its tables with computer players that
// play hands by themselves.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

using SFrame = CTableClient::SFrame;

TEST(SampleSettings, ComputerPlayersFillTheSampleTablesAndPlay)
{
    const std::string data = std::string(KELVANE_SOURCE_DIR) + "/data/";
    SStackOptions options;
    ASSERT_GE(CGameServerConfig::LoadDeskConfigs(data + "Ostrel.dml", options.tables), 2);
    ASSERT_GT(CComputerPlayerConfig(data + "ComputerPlayerconfig.dml").LoadGroups(options.comeAndGo), 0);
    CStackFixture stack(options);
    ASSERT_TRUE(stack.Start()) << stack.Error();

    // Every table whose type brings computer players sees whole hands played by them alone.
    int tablesWithComputers = 0;
    for (const GameDeskRecord& table : options.tables) {
        if (table.mockPlayerType < 2 || table.maxMockPlayer < 2)
            continue;
        ++tablesWithComputers;
        CTableClient watcher("watcher" + std::to_string(table.id));
        ASSERT_GT(stack.AddUser(watcher.Name(), "pw", 100), 0);
        ASSERT_TRUE(watcher.ConnectLobby(stack.LoginPort()));
        ASSERT_TRUE(watcher.LogOn(watcher.Name(), "pw"));
        ASSERT_TRUE(watcher.ConnectTable(stack.MainPort()));
        ASSERT_TRUE(watcher.JoinTable(table.id));
        int ended = 0;
        EXPECT_TRUE(watcher.ReadTableUntil(
            [&](const SFrame& f) {
                return f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END && ++ended == 2;
            },
            30000))
            << "table " << table.id << " played no hands";
        const std::vector<std::string> faults = CTableClient::CheckOrder(watcher.TableLog(), table.lowLimitNumber);
        EXPECT_TRUE(faults.empty()) << faults.front();
    }
    EXPECT_GE(tablesWithComputers, 2) << "the sample settings seat computer players at two tables";
}

} // namespace
