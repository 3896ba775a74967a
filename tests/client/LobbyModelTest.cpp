// The lobby's server and table lists without widgets.

#include "client/lobby/LobbyModel.h"

#include <gtest/gtest.h>

namespace {

// Builds a server entry whose desk-info port is one above its main port.
MsgGameServerInfo Server(const char* name, const char* ip, int port, int kind, int first)
{
    MsgGameServerInfo info;
    WriteWireText(info.serverName, name);
    WriteWireText(info.ipAddress, ip);
    info.mainPort = port;
    info.deskInfoPort = port + 1;
    info.gameKind = kind;
    info.firstFlag = first;
    return info;
}

// Every table made here is pot-limit with a low limit of 20, which the row shows as "40/20".
MsgDeskInfo Desk(int id, const char* name, int seated, int connections)
{
    MsgDeskInfo info;
    info.tableId = id;
    WriteWireText(info.tableName, name);
    info.limitType = LIMIT_POT;
    info.lowLimit = 20;
    info.seatedPlayers = seated;
    info.connections = connections;
    return info;
}

TEST(LobbyModelTest, ModeTwoSelectsTheServerWhoseTablesAreListed)
{
    CLobbyModel model;
    EXPECT_EQ(model.AddServer(Server("A", "10.0.0.1", 100, 1, 1), CLobbyModel::MODE_SINGLE_LIST), 0);
    model.AddTable(Desk(1, "one", 0, 0));
    model.ClickTable(0);
    // With its first-entry flag at 0, B is appended in single-list mode, and AddServer returns its
    // index, 1.
    EXPECT_EQ(model.AddServer(Server("B", "10.0.0.2", 200, 1, 0), CLobbyModel::MODE_SINGLE_LIST), 1);
    // The tables of A are gone with the remembered number; B is the server "Go to Table" joins.
    EXPECT_TRUE(model.Tables().empty());
    EXPECT_EQ(model.TableNumberText(), "");
    model.AddTable(Desk(7, "seven", 2, 3));
    model.ClickTable(0);
    STableTarget target;
    // Target combines the selected server's address and main port with the clicked table's number.
    ASSERT_TRUE(model.Target(target));
    EXPECT_EQ(target.ip, "10.0.0.2");
    EXPECT_EQ(target.mainPort, 200);
    EXPECT_EQ(target.tableNumber, 7);

    // A new list (first-entry flag) replaces the old one entirely.
    model.AddServer(Server("C", "10.0.0.3", 300, 1, 1), CLobbyModel::MODE_SERVER_LIST);
    ASSERT_EQ(model.Servers().size(), 1u);
    EXPECT_EQ(model.Servers()[0].name, "C");
    EXPECT_EQ(model.SelectedServer(), -1);
    // After a replacing list nothing is selected, so Target has nothing to fill in and returns
    // false.
    EXPECT_FALSE(model.Target(target));
}

TEST(LobbyModelTest, TableRowsUpdateOnlyNameAndPeopleAndNegativeIdsAreDropped)
{
    CLobbyModel model;
    // A negative table id is refused with -1; id 0 is valid and lands in row 0.
    EXPECT_EQ(model.AddTable(Desk(-1, "bad", 0, 0)), -1);
    EXPECT_EQ(model.AddTable(Desk(0, "zero", 1, 2)), 0);
    const STableRow& row = model.Tables()[0];
    EXPECT_EQ(row.number, "0");
    EXPECT_EQ(row.limitType, "Pot Limit");
    EXPECT_EQ(row.limits, "40/20");
    EXPECT_EQ(row.people, "1/2");
    MsgDeskInfo again = Desk(0, "renamed", 3, 4);
    again.limitType = LIMIT_NO;
    again.lowLimit = 50;
    // A repeated id updates its row and returns the row index, but the limit type and limits keep
    // their first values.
    EXPECT_EQ(model.AddTable(again), 0);
    EXPECT_EQ(model.Tables()[0].name, "renamed");
    EXPECT_EQ(model.Tables()[0].people, "3/4");
    EXPECT_EQ(model.Tables()[0].limitType, "Pot Limit");
    EXPECT_EQ(model.Tables()[0].limits, "40/20");
    // Sending the identical message again returns -1 and adds no row.
    EXPECT_EQ(model.AddTable(again), -1);
    EXPECT_EQ(model.Tables().size(), 1u);
}

TEST(LobbyModelTest, ClicksAreBoundsChecked)
{
    CLobbyModel model;
    model.AddServer(Server("A", "10.0.0.1", 100, 1, 1), CLobbyModel::MODE_SERVER_LIST);
    EXPECT_EQ(model.SelectedServer(), -1);
    // With one server listed, index 5 is out of range and returns -1 without selecting anything.
    EXPECT_EQ(model.ClickServer(5), -1);
    EXPECT_EQ(model.ClickServer(0), 0);
    model.AddTable(Desk(3, "three", 0, 0));
    // Clicking a table row that doesn't exist leaves the table number empty.
    model.ClickTable(9);
    EXPECT_EQ(model.TableNumberText(), "");
    model.ClickTable(0);
    EXPECT_EQ(model.TableNumberText(), "3");
    // A click on no server row empties the tables and deselects: "Go to Table" does nothing.
    EXPECT_EQ(model.ClickServer(-1), -1);
    STableTarget target;
    EXPECT_FALSE(model.Target(target));
    EXPECT_TRUE(model.Tables().empty());
}

} // namespace
