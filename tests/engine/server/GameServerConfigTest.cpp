/*
 * Checks the readers and writers of the game server's XML settings against files written into a
 * temporary folder: the server attributes, the list of tables with their computer players, and the
 * separate list of computer player groups. Each test writes its text with WriteFile, calls the
 * static CGameServerConfig functions or a CComputerPlayerConfig on that path, and compares the
 * fixed-size records field by field. The writing tests read the file back through LoadDeskConfigs,
 * LoadServerAttribute or ReadFile, so that every change is checked as it will later be loaded. The
 * last test applies the same loaders to the sample files in the source tree's data folder.
 */
#include "engine/server/GameServerConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

// Binary mode with truncation stores the text byte for byte, with no line-ending conversion, so a
// later ReadFile comparison can demand exact equality.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Takes the whole file as raw bytes through stream-buffer iterators. A file that cannot be opened
// gives an empty string, because the iterator starts at end.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shared sample holding an XML declaration and two comments that a writer must keep,
// entity-escaped text in a server name and a player name, a backslash in a photo path, an empty
// attribute, and a second table with no MockPlayer elements.
const char* const OSTREL = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- settings -->
<GameServer>
	<ServerAttribute>
		<Name>Kelvane &amp; Co &lt;1&gt;</Name>
		<IP>192.168.1.20</IP>
		<MainPort>12165</MainPort>
		<DeskInfoPort>13545</DeskInfoPort>
		<LoginServerIP>127.0.0.1</LoginServerIP>
		<LoginServerPort>8971</LoginServerPort>
	</ServerAttribute>
	<GameDesks>
		<GameDesk>
			<ID>1</ID>
			<Name>Beginners</Name>
			<LimitType>1</LimitType>
			<LowLimitNumber>20</LowLimitNumber>
			<MaxPlayerNumber>10</MaxPlayerNumber>
			<IsTournament>0</IsTournament>
			<MockPlayerType>2</MockPlayerType>
			<MaxMockPlayer>2</MaxMockPlayer>
			<MockPlayer SeatNumber="3" PlayerName="Ann &amp; Bo" InitialChips="1000" Sex="1" PhotoPath="ComputerPhotos\ann.jpg"/>
			<MockPlayer SeatNumber="7" PlayerName="Chen" InitialChips="2000" Sex="0" PhotoPath=""/>
		</GameDesk>
		<!-- a table without computer players -->
		<GameDesk>
			<ID>2</ID>
			<Name>High rollers</Name>
			<LimitType>3</LimitType>
			<LowLimitNumber>400</LowLimitNumber>
			<MaxPlayerNumber>6</MaxPlayerNumber>
			<IsTournament>1</IsTournament>
			<MockPlayerType>1</MockPlayerType>
			<MaxMockPlayer>0</MaxMockPlayer>
		</GameDesk>
	</GameDesks>
</GameServer>
)";

} // namespace

// The &amp;, &lt; and &gt; entities must come back decoded into the char fields, and a successful
// read returns 0.
TEST(GameServerConfigTest, ReadsServerAttributesWithDecodedTexts)
{
    CTempFolder folder;
    WriteFile(folder.File("Ostrel.dml"), OSTREL);
    ServerAttributeRecord record;
    EXPECT_EQ(CGameServerConfig::LoadServerAttribute(folder.File("Ostrel.dml"), record), 0);
    EXPECT_STREQ(record.name, "Kelvane & Co <1>");
    EXPECT_STREQ(record.ip, "192.168.1.20");
    EXPECT_EQ(record.mainPort, 12165);
    EXPECT_EQ(record.deskInfoPort, 13545);
    EXPECT_STREQ(record.loginServerIp, "127.0.0.1");
    EXPECT_EQ(record.loginServerPort, 8971);
}

TEST(GameServerConfigTest, ReadsTablesAndTheirComputerPlayers)
{
    CTempFolder folder;
    WriteFile(folder.File("Ostrel.dml"), OSTREL);
    std::vector<GameDeskRecord> desks;
    // The return value is the number of tables read, and it must match the size of the filled
    // vector.
    ASSERT_EQ(CGameServerConfig::LoadDeskConfigs(folder.File("Ostrel.dml"), desks), 2);
    ASSERT_EQ(desks.size(), 2u);

    const GameDeskRecord& first = desks[0];
    EXPECT_EQ(first.id, 1);
    EXPECT_STREQ(first.name, "Beginners");
    EXPECT_EQ(first.limitType, 1);
    EXPECT_EQ(first.lowLimitNumber, 20);
    EXPECT_EQ(first.maxPlayerNumber, 10);
    EXPECT_EQ(first.isTournament, 0);
    EXPECT_EQ(first.mockPlayerType, 2);
    EXPECT_EQ(first.maxMockPlayer, 2);
    ASSERT_EQ(first.mockPlayers.size(), 2u);
    EXPECT_EQ(first.mockPlayers[0].seatNumber, 3);
    EXPECT_STREQ(first.mockPlayers[0].playerName, "Ann & Bo");
    EXPECT_EQ(first.mockPlayers[0].initialChips, 1000);
    EXPECT_EQ(first.mockPlayers[0].sex, 1);
    // The backslash stored in the file's PhotoPath is read back as a forward slash.
    EXPECT_STREQ(first.mockPlayers[0].photoPath, "ComputerPhotos/ann.jpg");
    EXPECT_STREQ(first.mockPlayers[1].playerName, "Chen");
    EXPECT_STREQ(first.mockPlayers[1].photoPath, "");

    const GameDeskRecord& second = desks[1];
    EXPECT_EQ(second.id, 2);
    EXPECT_STREQ(second.name, "High rollers");
    EXPECT_EQ(second.limitType, 3);
    EXPECT_EQ(second.lowLimitNumber, 400);
    EXPECT_EQ(second.isTournament, 1);
    EXPECT_EQ(second.mockPlayerType, 1);
    EXPECT_TRUE(second.mockPlayers.empty());

    // Reading again gives the same list, not a doubled one.
    ASSERT_EQ(CGameServerConfig::LoadDeskConfigs(folder.File("Ostrel.dml"), desks), 2);
    EXPECT_EQ(desks.size(), 2u);
}

// Each value is looked up by its own element name inside its parent. A missing element therefore
// reads as 0 or "", and order does not matter: the second table lists Name before ID and
// MockPlayerType after MaxMockPlayer.
TEST(GameServerConfigTest, MissingElementsReadAsZeroOrEmptyNotAsTheTextBefore)
{
    CTempFolder folder;
    WriteFile(folder.File("Ostrel.dml"), R"(<GameServer>
  <ServerAttribute>
    <Name>Solo</Name>
    <IP>192.168.1.20</IP>
    <DeskInfoPort>13545</DeskInfoPort>
  </ServerAttribute>
  <GameDesks>
    <GameDesk>
      <ID>4</ID>
      <LowLimitNumber>50</LowLimitNumber>
      <MockPlayer SeatNumber="2"/>
    </GameDesk>
    <GameDesk>
      <Name>Out of order</Name>
      <ID>5</ID>
      <MaxMockPlayer>3</MaxMockPlayer>
      <MockPlayerType>4</MockPlayerType>
    </GameDesk>
  </GameDesks>
</GameServer>)");
    ServerAttributeRecord record;
    CGameServerConfig::LoadServerAttribute(folder.File("Ostrel.dml"), record);
    EXPECT_STREQ(record.name, "Solo");
    EXPECT_EQ(record.mainPort, 0) << "a missing MainPort must not take the digits of the IP text";
    EXPECT_EQ(record.deskInfoPort, 13545);
    EXPECT_STREQ(record.loginServerIp, "");
    EXPECT_EQ(record.loginServerPort, 0);

    std::vector<GameDeskRecord> desks;
    ASSERT_EQ(CGameServerConfig::LoadDeskConfigs(folder.File("Ostrel.dml"), desks), 2);
    EXPECT_EQ(desks[0].id, 4);
    EXPECT_STREQ(desks[0].name, "");
    EXPECT_EQ(desks[0].limitType, 0);
    EXPECT_EQ(desks[0].lowLimitNumber, 50);
    EXPECT_EQ(desks[0].maxPlayerNumber, 0);
    EXPECT_EQ(desks[0].mockPlayerType, 0);
    // A MockPlayer carrying only SeatNumber is still kept, and its other attributes read as zero
    // or empty.
    ASSERT_EQ(desks[0].mockPlayers.size(), 1u);
    EXPECT_EQ(desks[0].mockPlayers[0].seatNumber, 2);
    EXPECT_STREQ(desks[0].mockPlayers[0].playerName, "");
    EXPECT_EQ(desks[0].mockPlayers[0].initialChips, 0);
    EXPECT_STREQ(desks[1].name, "Out of order");
    EXPECT_EQ(desks[1].id, 5);
    EXPECT_EQ(desks[1].mockPlayerType, 4);
    EXPECT_EQ(desks[1].maxMockPlayer, 3);
}

// A file that cannot be opened makes both loaders return 0 and clear their output. The vector
// starts with 3 entries to show that old contents are dropped, not left in place.
TEST(GameServerConfigTest, MissingFileReadsAsEmpty)
{
    CTempFolder folder;
    ServerAttributeRecord record;
    EXPECT_EQ(CGameServerConfig::LoadServerAttribute(folder.File("none.dml"), record), 0);
    EXPECT_STREQ(record.name, "");
    EXPECT_EQ(record.mainPort, 0);
    std::vector<GameDeskRecord> desks(3);
    EXPECT_EQ(CGameServerConfig::LoadDeskConfigs(folder.File("none.dml"), desks), 0);
    EXPECT_TRUE(desks.empty());
}

// A table whose ID was already read is skipped and not counted. With IDs 7, 7 and 8 the result is
// 2 tables: "First" and ID 8.
TEST(GameServerConfigTest, RepeatedTableIdIsRefused)
{
    CTempFolder folder;
    WriteFile(folder.File("Ostrel.dml"), R"(<GameServer><GameDesks>
<GameDesk><ID>7</ID><Name>First</Name></GameDesk>
<GameDesk><ID>7</ID><Name>Copy</Name></GameDesk>
<GameDesk><ID>8</ID><Name>Other</Name></GameDesk>
</GameDesks></GameServer>)");
    std::vector<GameDeskRecord> desks;
    ASSERT_EQ(CGameServerConfig::LoadDeskConfigs(folder.File("Ostrel.dml"), desks), 2);
    EXPECT_STREQ(desks[0].name, "First");
    EXPECT_EQ(desks[1].id, 8);
}

// Over-long values are cut, not refused. An 80-character name keeps 49 characters, a 60-character
// player name keeps 39, and a 400-character path keeps 254. InitialChips of 99999999999 saturates
// at 2147483647 instead of wrapping.
TEST(GameServerConfigTest, LongTextsAreCutToTheirFields)
{
    CTempFolder folder;
    std::string longName(80, 'n');
    std::string longPlayer(60, 'p');
    std::string longPhoto(400, 'f');
    WriteFile(folder.File("Ostrel.dml"),
              "<GameServer><GameDesks><GameDesk><ID>1</ID><Name>" + longName +
                  "</Name><MockPlayer PlayerName=\"" + longPlayer + "\" PhotoPath=\"" + longPhoto +
                  "\" InitialChips=\"99999999999\"/>" + "</GameDesk></GameDesks></GameServer>");
    std::vector<GameDeskRecord> desks;
    ASSERT_EQ(CGameServerConfig::LoadDeskConfigs(folder.File("Ostrel.dml"), desks), 1);
    EXPECT_EQ(std::string(desks[0].name), longName.substr(0, 49));
    ASSERT_EQ(desks[0].mockPlayers.size(), 1u);
    EXPECT_EQ(std::string(desks[0].mockPlayers[0].playerName), longPlayer.substr(0, 39));
    EXPECT_EQ(std::string(desks[0].mockPlayers[0].photoPath), longPhoto.substr(0, 254));
    EXPECT_EQ(desks[0].mockPlayers[0].initialChips, 2147483647);
}

TEST(GameServerConfigTest, NumbersAreReadLikeAtoiWithoutOverflow)
{
    struct Case
    {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"12", 12},
        {"  7", 7},
        {"-40", -40},
        {"+5", 5},
        {"192.168.1.1", 192},
        {"abc", 0},
        {"3000000000", 2147483647},
        {"-3000000000", -2147483647 - 1},
        {"12abc", 12},
        {"\n 9\n", 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGameServerConfig::ParseNumber(c.text), c.value) << "text: \"" << c.text << "\"";
}

// AddDeskConfig must add the new table after the two already there, index 2 of 3. Its texts
// contain &, <, >, quotes and an apostrophe, and they must read back exactly as set.
TEST(GameServerConfigTest, AddedTableReadsBackWithEscapedTexts)
{
    CTempFolder folder;
    std::string path = folder.File("Ostrel.dml");
    WriteFile(path, OSTREL);

    GameDeskRecord desk;
    desk.id = 9;
    // snprintf with sizeof keeps each text inside its fixed array and always terminated.
    snprintf(desk.name, sizeof(desk.name), "%s", "Pairs & <Sets> \"quoted\"");
    desk.limitType = 2;
    desk.lowLimitNumber = 50;
    desk.maxPlayerNumber = 10;
    desk.mockPlayerType = 3;
    desk.maxMockPlayer = 4;
    MockPlayerRecord player;
    player.seatNumber = 5;
    snprintf(player.playerName, sizeof(player.playerName), "%s", "O'Neil & \"Kid\"");
    player.initialChips = 1500;
    player.sex = 1;
    snprintf(player.photoPath, sizeof(player.photoPath), "%s", "ComputerPhotos/kid.jpg");
    desk.mockPlayers.push_back(player);
    EXPECT_EQ(CGameServerConfig::AddDeskConfig(path, desk), 0);

    std::vector<GameDeskRecord> desks;
    ASSERT_EQ(CGameServerConfig::LoadDeskConfigs(path, desks), 3);
    const GameDeskRecord& added = desks[2];
    EXPECT_EQ(added.id, 9);
    EXPECT_STREQ(added.name, desk.name);
    EXPECT_EQ(added.limitType, 2);
    EXPECT_EQ(added.lowLimitNumber, 50);
    EXPECT_EQ(added.maxPlayerNumber, 10);
    EXPECT_EQ(added.mockPlayerType, 3);
    EXPECT_EQ(added.maxMockPlayer, 4);
    ASSERT_EQ(added.mockPlayers.size(), 1u);
    EXPECT_EQ(added.mockPlayers[0].seatNumber, 5);
    EXPECT_STREQ(added.mockPlayers[0].playerName, player.playerName);
    EXPECT_EQ(added.mockPlayers[0].initialChips, 1500);
    EXPECT_EQ(added.mockPlayers[0].sex, 1);
    EXPECT_STREQ(added.mockPlayers[0].photoPath, "ComputerPhotos/kid.jpg");
    // The server attributes and the comment are untouched.
    ServerAttributeRecord record;
    CGameServerConfig::LoadServerAttribute(path, record);
    EXPECT_STREQ(record.name, "Kelvane & Co <1>");
    // The file is edited, not rebuilt from the records: the XML comment between the original
    // tables is still in it.
    EXPECT_NE(ReadFile(path).find("<!-- a table without computer players -->"), std::string::npos);
}

// RemoveAllDeskConfigs returns the number of tables removed and leaves ServerAttribute readable. A
// second call finds nothing and returns 0. The later AddDeskConfig succeeds, so the GameDesks
// element itself must survive, because a file without it makes AddDeskConfig return -1.
TEST(GameServerConfigTest, RemoveAllTablesKeepsTheRest)
{
    CTempFolder folder;
    std::string path = folder.File("Ostrel.dml");
    WriteFile(path, OSTREL);
    EXPECT_EQ(CGameServerConfig::RemoveAllDeskConfigs(path), 2);
    std::vector<GameDeskRecord> desks;
    EXPECT_EQ(CGameServerConfig::LoadDeskConfigs(path, desks), 0);
    ServerAttributeRecord record;
    CGameServerConfig::LoadServerAttribute(path, record);
    EXPECT_EQ(record.mainPort, 12165);
    EXPECT_EQ(CGameServerConfig::RemoveAllDeskConfigs(path), 0);

    GameDeskRecord desk;
    desk.id = 3;
    snprintf(desk.name, sizeof(desk.name), "%s", "Fresh");
    EXPECT_EQ(CGameServerConfig::AddDeskConfig(path, desk), 0);
    ASSERT_EQ(CGameServerConfig::LoadDeskConfigs(path, desks), 1);
    EXPECT_STREQ(desks[0].name, "Fresh");
}

// Both writers return -1 for a missing file, a missing GameDesks element, or a save that fails. In
// each case the file keeps its exact earlier bytes.
TEST(GameServerConfigTest, WritingReportsAMissingFileOrElementAndAFailedSave)
{
    CTempFolder folder;
    GameDeskRecord desk;
    desk.id = 1;

    // No file.
    EXPECT_EQ(CGameServerConfig::AddDeskConfig(folder.File("none.dml"), desk), -1);
    EXPECT_EQ(CGameServerConfig::RemoveAllDeskConfigs(folder.File("none.dml")), -1);

    // A file without GameDesks stays as it was.
    std::string bare = folder.File("bare.dml");
    const std::string bareText = "<GameServer><ServerAttribute><Name>x</Name></ServerAttribute></GameServer>";
    WriteFile(bare, bareText);
    EXPECT_EQ(CGameServerConfig::AddDeskConfig(bare, desk), -1);
    EXPECT_EQ(CGameServerConfig::RemoveAllDeskConfigs(bare), -1);
    EXPECT_EQ(ReadFile(bare), bareText);

    // A file that can be read but not replaced (the save's temporary name is too long for the system).
    std::string longPath = folder.File(std::string(250, 'o') + ".dml");
    WriteFile(longPath, OSTREL);
    // The file is confirmed readable before the writes are tried, so their -1 can only come from
    // the save step, not from loading.
    ASSERT_EQ(ReadFile(longPath), OSTREL);
    EXPECT_EQ(CGameServerConfig::AddDeskConfig(longPath, desk), -1);
    EXPECT_EQ(CGameServerConfig::RemoveAllDeskConfigs(longPath), -1);
    EXPECT_EQ(ReadFile(longPath), OSTREL);
}

// LoadGroups collects every MockPlayer inside each Group child of the root and skips other
// elements such as Other. It appends to the vector and returns the number added, 6, not the
// vector's size. Backslashes and entities are handled as in table players.
TEST(GameServerConfigTest, ComputerPlayerGroupsAreAppended)
{
    CTempFolder folder;
    std::string path = folder.File("ComputerPlayerconfig.dml");
    WriteFile(path, R"(<?xml version="1.0"?>
<MockPlayers>
  <Group>
    <MockPlayer SeatNumber="1" PlayerName="A1" InitialChips="100" Sex="0" PhotoPath="ComputerPhotos\a1.jpg"/>
    <MockPlayer SeatNumber="2" PlayerName="A2 &amp; co" InitialChips="0" Sex="1" PhotoPath=""/>
    <MockPlayer PlayerName="A3"/>
  </Group>
  <Other/>
  <Group>
    <MockPlayer PlayerName="B1" InitialChips="2500"/>
    <MockPlayer PlayerName="B2"/>
    <MockPlayer PlayerName="B3" Sex="1"/>
  </Group>
</MockPlayers>)");
    CComputerPlayerConfig config(path);
    // One entry is already present, so a size of 7 afterwards tells appending apart from
    // replacing.
    std::vector<MockPlayerRecord> players(1);
    EXPECT_EQ(config.LoadGroups(players), 6);
    ASSERT_EQ(players.size(), 7u) << "the list is appended to, not emptied";
    EXPECT_STREQ(players[1].playerName, "A1");
    EXPECT_EQ(players[1].initialChips, 100);
    EXPECT_STREQ(players[1].photoPath, "ComputerPhotos/a1.jpg");
    EXPECT_STREQ(players[2].playerName, "A2 & co");
    EXPECT_EQ(players[2].sex, 1);
    EXPECT_STREQ(players[3].playerName, "A3");
    EXPECT_EQ(players[3].initialChips, 0);
    EXPECT_STREQ(players[4].playerName, "B1");
    EXPECT_EQ(players[4].initialChips, 2500);
    EXPECT_EQ(players[6].sex, 1);

    // A missing file adds nothing and returns 0.
    CComputerPlayerConfig missing(folder.File("none.dml"));
    std::vector<MockPlayerRecord> none;
    EXPECT_EQ(missing.LoadGroups(none), 0);
    EXPECT_TRUE(none.empty());
}

// Runs against the data folder's sample files under the source root. It checks their rules rather
// than exact values: positive ports, login port 8971, at least two tables, positive IDs and low
// limits, and computer player types between 1 and 4.
TEST(GameServerConfigTest, SampleFilesOfTheDataFolderRead)
{
    std::string dataFolder = std::string(KELVANE_SOURCE_DIR) + "/data/";
    ServerAttributeRecord record;
    CGameServerConfig::LoadServerAttribute(dataFolder + "Ostrel.dml", record);
    EXPECT_GT(record.mainPort, 0);
    EXPECT_GT(record.deskInfoPort, 0);
    EXPECT_EQ(record.loginServerPort, 8971);
    std::vector<GameDeskRecord> desks;
    ASSERT_GE(CGameServerConfig::LoadDeskConfigs(dataFolder + "Ostrel.dml", desks), 2);
    std::vector<int> limitTypes;
    for (const GameDeskRecord& desk : desks) {
        EXPECT_GT(desk.id, 0);
        EXPECT_GT(desk.lowLimitNumber, 0);
        EXPECT_GE(desk.mockPlayerType, 1);
        EXPECT_LE(desk.mockPlayerType, 4);
        // Predefined computer players come with the types that use them, within the table's maximum.
        if (desk.mockPlayerType == 2 || desk.mockPlayerType == 3) {
            EXPECT_FALSE(desk.mockPlayers.empty());
            EXPECT_LE(static_cast<int>(desk.mockPlayers.size()), desk.maxMockPlayer);
        } else {
            EXPECT_TRUE(desk.mockPlayers.empty());
        }
        limitTypes.push_back(desk.limitType);
    }
    // After sorting, std::unique returns end only when no two values are equal, so every sample
    // table must have a different limit type.
    std::sort(limitTypes.begin(), limitTypes.end());
    EXPECT_EQ(std::unique(limitTypes.begin(), limitTypes.end()), limitTypes.end())
        << "the sample tables have different limit types";
    std::vector<MockPlayerRecord> players;
    // A temporary CComputerPlayerConfig is enough here: the sample group file only has to yield at
    // least one player.
    EXPECT_GT(CComputerPlayerConfig(dataFolder + "ComputerPlayerconfig.dml").LoadGroups(players), 0);
}
