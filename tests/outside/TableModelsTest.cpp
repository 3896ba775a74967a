/*
 * Tests the table and computer-player editing models against sample configuration files. Each test
 * loads a model from a fresh sample folder, edits records in memory, saves, and compares the saved
 * text byte for byte with the original after the expected textual replacements. The comparisons
 * check that saving rewrites only what changed, escapes XML characters, and keeps layout, comments
 * and line ends. Independent reads through the server's own loaders confirm that the written files
 * still parse. Invalid edits and read-only files must make Save fail with an error text and leave
 * the file untouched.
 */
#include "outside/Mordex/TableModels.h"

#include "engine/server/GameServerConfig.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#include "tests/outside/MordexTestSupport.h"

namespace {
// Exact text of the sample's second table, tabs and line feeds included, so it can be cut from, or
// expected in, a saved file by plain string replacement.
const char* const DESK_2 = "\t\t<GameDesk>\n"
                           "\t\t\t<ID>2</ID>\n"
                           "\t\t\t<Name>Pot limit 50/100</Name>\n"
                           "\t\t\t<LimitType>2</LimitType>\n"
                           "\t\t\t<LowLimitNumber>50</LowLimitNumber>\n"
                           "\t\t\t<MaxPlayerNumber>10</MaxPlayerNumber>\n"
                           "\t\t\t<IsTournament>0</IsTournament>\n"
                           "\t\t\t<MockPlayerType>1</MockPlayerType>\n"
                           "\t\t\t<MaxMockPlayer>0</MaxMockPlayer>\n"
                           "\t\t</GameDesk>\n";

// Reads the tables back through the server's configuration loader rather than the model, so a
// saved file is checked by the code that consumes it.
std::vector<GameDeskRecord> ReadTables(const CSampleFolder& sample)
{
    std::vector<GameDeskRecord> tables;
    CGameServerConfig::LoadDeskConfigs(sample.File("Ostrel.dml"), tables);
    return tables;
}

// Builds a computer-player record to add to a table; both texts are copied with at most their
// field size minus one bytes, so longer input is cut.
MockPlayerRecord Player(int seat, const char* name, int chips, int sex, const char* photo = "")
{
    MockPlayerRecord player;
    player.seatNumber = seat;
    std::strncpy(player.playerName, name, sizeof(player.playerName) - 1);
    player.initialChips = chips;
    player.sex = sex;
    std::strncpy(player.photoPath, photo, sizeof(player.photoPath) - 1);
    return player;
}
} // namespace

TEST(TablesModelTest, ReadsTheTablesOfTheFile)
{
    CSampleFolder sample;
    CTablesModel model(sample.Folder());
    ASSERT_TRUE(model.Load()) << model.GetError();
    // The sample holds three tables. The first has two computer players, with Felix in seat 6 at
    // index 1, and the third allows four computer players.
    ASSERT_EQ(3u, model.Tables().size());
    const GameDeskRecord& first = model.Tables()[0].table;
    EXPECT_EQ(1, first.id);
    EXPECT_STREQ("Fixed limit 10/20", first.name);
    EXPECT_EQ(2, first.mockPlayerType);
    ASSERT_EQ(2u, first.mockPlayers.size());
    EXPECT_STREQ("Felix", first.mockPlayers[1].playerName);
    EXPECT_EQ(6, first.mockPlayers[1].seatNumber);
    EXPECT_EQ(4, model.Tables()[2].table.maxMockPlayer);
}

TEST(TablesModelTest, AnEditedTableChangesOnlyItsEditedElements)
{
    CSampleFolder sample;
    // Kept to build the expected text: every save must equal this with only the edited parts
    // replaced.
    std::string before = sample.Read("Ostrel.dml");
    CTablesModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    GameDeskRecord table = model.Tables()[1].table;
    table.lowLimitNumber = 75;
    // The angle brackets must be written as entities and read back as the same characters.
    std::strcpy(table.name, "Pot limit <75>");
    ASSERT_TRUE(model.SetTable(1, table));
    ASSERT_TRUE(model.Save()) << model.GetError();

    // Only the Name and LowLimitNumber of the table with ID 2 may change; every other byte stays
    // as it was.
    std::string expected =
        ReplacedOnce(before, "<Name>Pot limit 50/100</Name>", "<Name>Pot limit &lt;75&gt;</Name>");
    expected = ReplacedOnce(expected, "<LowLimitNumber>50</LowLimitNumber>",
                            "<LowLimitNumber>75</LowLimitNumber>", "<ID>2</ID>");
    EXPECT_EQ(expected, sample.Read("Ostrel.dml"));
    // The server loader must decode the escaped name back to the typed text.
    auto tables = ReadTables(sample);
    ASSERT_EQ(3u, tables.size());
    EXPECT_EQ(75, tables[1].lowLimitNumber);
    EXPECT_STREQ("Pot limit <75>", tables[1].name);
}

TEST(TablesModelTest, ComputerPlayersAreEditedRemovedAndAddedInTheirTable)
{
    CSampleFolder sample;
    std::string before = sample.Read("Ostrel.dml");
    CTablesModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    GameDeskRecord table = model.Tables()[0].table;
    // Two edits to the first table: one attribute changed, and Felix, the last player, dropped.
    table.mockPlayers[0].initialChips = 2500;
    table.mockPlayers.pop_back();
    ASSERT_TRUE(model.SetTable(0, table));
    ASSERT_TRUE(model.Save()) << model.GetError();
    std::string expected = ReplacedOnce(before, "PlayerName=\"Elena\" InitialChips=\"1000\"",
                                        "PlayerName=\"Elena\" InitialChips=\"2500\"");
    // Removing a player must take out its whole line, indentation and line feed included, not just
    // the element.
    expected = ReplacedOnce(
        expected,
        "\t\t\t<MockPlayer SeatNumber=\"6\" PlayerName=\"Felix\" InitialChips=\"1000\" Sex=\"0\" "
        "PhotoPath=\"\"/>\n",
        "");
    EXPECT_EQ(expected, sample.Read("Ostrel.dml"));

    // A table without computer players gets its first one after its last element.
    ASSERT_TRUE(model.Load());
    // Reloading picks up the file as just saved, so the next expected text builds on the previous
    // one.
    table = model.Tables()[1].table;
    // The quotes in the name must become &quot; inside the attribute.
    table.mockPlayers.push_back(Player(3, "Nora \"N\"", 800, 1, "ComputerPhotos/Nora.jpg"));
    ASSERT_TRUE(model.SetTable(1, table));
    ASSERT_TRUE(model.Save()) << model.GetError();
    // The new player line gets the same three-tab indent as players in other tables.
    expected = ReplacedOnce(expected, "<MaxMockPlayer>0</MaxMockPlayer>\n",
                            "<MaxMockPlayer>0</MaxMockPlayer>\n\t\t\t<MockPlayer SeatNumber=\"3\" "
                            "PlayerName=\"Nora &quot;N&quot;\" InitialChips=\"800\" Sex=\"1\" "
                            "PhotoPath=\"ComputerPhotos/Nora.jpg\"/>\n",
                            "<ID>2</ID>");
    EXPECT_EQ(expected, sample.Read("Ostrel.dml"));
    auto tables = ReadTables(sample);
    ASSERT_EQ(1u, tables[1].mockPlayers.size());
    EXPECT_STREQ("Nora \"N\"", tables[1].mockPlayers[0].playerName);
}

TEST(TablesModelTest, TablesAreRemovedWithTheirLinesAndAddedAtTheEnd)
{
    CSampleFolder sample;
    std::string before = sample.Read("Ostrel.dml");
    CTablesModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    // Index 1 is the table with ID 2, whose text DESK_2 holds; its lines must go entirely.
    ASSERT_TRUE(model.RemoveTable(1));
    ASSERT_TRUE(model.Save()) << model.GetError();
    EXPECT_EQ(ReplacedOnce(before, DESK_2, ""), sample.Read("Ostrel.dml"));

    ASSERT_TRUE(model.Load());
    // AddTable returns the new table's index in Tables(). With IDs 1 and 3 left, the proposed ID
    // is 4, one past the largest, not the freed 2.
    int added = model.AddTable();
    GameDeskRecord table = model.Tables()[static_cast<size_t>(added)].table;
    EXPECT_EQ(4, table.id); // the next free id
    // Only ID, name, limit type and low limit are set, so the comparison below also requires the
    // new table's other defaults to be written as DESK_2 has them.
    table.id = 2;
    std::strcpy(table.name, "Pot limit 50/100");
    table.limitType = 2;
    table.lowLimitNumber = 50;
    ASSERT_TRUE(model.SetTable(added, table));
    ASSERT_TRUE(model.Save()) << model.GetError();
    // The table comes back at the end, laid out as its neighbours.
    std::string desk3 = before.substr(before.find("\t\t<GameDesk>\n\t\t\t<ID>3</ID>"));
    // 12 is the length of "</GameDesk>\n", so desk3 ends with table 3's closing line.
    desk3 = desk3.substr(0, desk3.find("</GameDesk>\n") + 12);
    // Expected: table 2 gone from its old place and its text appended after table 3.
    EXPECT_EQ(ReplacedOnce(ReplacedOnce(before, DESK_2, ""), desk3, desk3 + DESK_2),
              sample.Read("Ostrel.dml"));
    auto tables = ReadTables(sample);
    ASSERT_EQ(3u, tables.size());
    EXPECT_EQ(2, tables[2].id);
}

TEST(TablesModelTest, RefusesBadTablesAndLeavesTheFileAsItWas)
{
    CSampleFolder sample;
    std::string before = sample.Read("Ostrel.dml");
    // Each case breaks one rule on the first table, which has ID 1 and two computer players; ID 2
    // is taken by the second table.
    const std::pair<const char*, std::function<void(GameDeskRecord&)>> cases[] = {
        {"id taken", [](GameDeskRecord& t) { t.id = 2; }},
        {"id 0", [](GameDeskRecord& t) { t.id = 0; }},
        {"no name", [](GameDeskRecord& t) { t.name[0] = '\0'; }},
        {"limit type 4", [](GameDeskRecord& t) { t.limitType = 4; }},
        {"low limit 0", [](GameDeskRecord& t) { t.lowLimitNumber = 0; }},
        {"low limit too large", [](GameDeskRecord& t) { t.lowLimitNumber = 2000000000; }},
        {"computer-player type 5", [](GameDeskRecord& t) { t.mockPlayerType = 5; }},
        {"eleven computer players", [](GameDeskRecord& t) { t.maxMockPlayer = 11; }},
        {"seat 10", [](GameDeskRecord& t) { t.mockPlayers[0].seatNumber = 10; }},
        {"seat -1", [](GameDeskRecord& t) { t.mockPlayers[0].seatNumber = -1; }},
        {"one seat twice",
         [](GameDeskRecord& t) { t.mockPlayers[1].seatNumber = t.mockPlayers[0].seatNumber; }},
        {"player without name", [](GameDeskRecord& t) { t.mockPlayers[0].playerName[0] = '\0'; }},
        {"negative chips", [](GameDeskRecord& t) { t.mockPlayers[0].initialChips = -1; }},
        {"sex 2", [](GameDeskRecord& t) { t.mockPlayers[0].sex = 2; }},
    };
    // A fresh model per case keeps one invalid edit from carrying into the next.
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        CTablesModel model(sample.Folder());
        ASSERT_TRUE(model.Load());
        GameDeskRecord table = model.Tables()[0].table;
        edit(table);
        // SetTable accepts the record; the refusal must come from Validate and Save.
        ASSERT_TRUE(model.SetTable(0, table));
        EXPECT_FALSE(model.Validate().empty());
        EXPECT_FALSE(model.Save());
        EXPECT_FALSE(model.GetError().empty());
        // A refused save must not touch the file.
        EXPECT_EQ(before, sample.Read("Ostrel.dml"));
    }
}

TEST(TablesModelTest, LongTextsAreCutAndAReadOnlyFileIsReportedAndKept)
{
    CSampleFolder sample;
    CTablesModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    GameDeskRecord table = model.Tables()[0].table;
    // A name typed longer than the field: the last character would be split, so it goes whole.
    std::string longName = std::string(48, 'a') + "\xC3\xA9" + "bbbb";
    // Zeroing first and copying one byte less than the field leaves a terminated name cut at the
    // field size.
    std::memset(table.name, 0, sizeof(table.name));
    std::memcpy(table.name, longName.data(), sizeof(table.name) - 1);
    ASSERT_TRUE(model.SetTable(0, table));
    // SetTable must drop trailing bytes that form no whole character, keeping only the 48 letters.
    EXPECT_EQ(std::string(48, 'a'), model.Tables()[0].table.name);

    std::string before = sample.Read("Ostrel.dml");
    // The model still holds the edit, so Save has something to write and must fail on the
    // permissions alone.
    sample.MakeReadOnly("Ostrel.dml");
    EXPECT_FALSE(model.Save());
    EXPECT_NE(std::string::npos, model.GetError().find("read-only"));
    EXPECT_EQ(before, sample.Read("Ostrel.dml"));

    // A folder that does not exist makes Load fail.
    CTablesModel missing(sample.Temp().File("nowhere"));
    EXPECT_FALSE(missing.Load());
    // Write permission is given back so the sample can be overwritten with a file lacking the
    // GameDesks element.
    std::filesystem::permissions(sample.File("Ostrel.dml"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    sample.Write("Ostrel.dml", "<GameServer><ServerAttribute/></GameServer>");
    CTablesModel noTables(sample.Folder());
    EXPECT_FALSE(noTables.Load());
    // The error must name the missing element.
    EXPECT_NE(std::string::npos, noTables.GetError().find("GameDesks"));
}

TEST(ComputerPlayersModelTest, EditsPlayersAndGroupsInPlace)
{
    CSampleFolder sample;
    // The expected text is again the original with only the edited attribute and the removed line
    // changed.
    std::string before = sample.Read("ComputerPlayerconfig.dml");
    CComputerPlayersModel model(sample.Folder());
    ASSERT_TRUE(model.Load()) << model.GetError();
    ASSERT_EQ(1u, model.Groups().size());
    ASSERT_EQ(4u, model.Groups()[0].players.size());
    EXPECT_STREQ("Cleo", model.Groups()[0].players[2].playerName);

    MockPlayerRecord cleo = model.Groups()[0].players[2];
    cleo.initialChips = 2500;
    // Players are addressed by group and index: group 0, player 2.
    ASSERT_TRUE(model.SetPlayer(0, 2, cleo));
    // Player 3 is Dario, whose line must be removed whole.
    ASSERT_TRUE(model.RemovePlayer(0, 3));
    ASSERT_TRUE(model.Save()) << model.GetError();
    std::string expected = ReplacedOnce(before, "InitialChips=\"1500\"", "InitialChips=\"2500\"");
    expected =
        ReplacedOnce(expected,
                     "\t\t<MockPlayer SeatNumber=\"0\" PlayerName=\"Dario\" InitialChips=\"2000\" Sex=\"0\" "
                     "PhotoPath=\"ComputerPhotos/Dario.jpg\"/>\n",
                     "");
    EXPECT_EQ(expected, sample.Read("ComputerPlayerconfig.dml"));

    // AddGroup appends an empty group; AddPlayer returns the new player's index in it, 0 for the
    // first.
    int group = model.AddGroup();
    int index = model.AddPlayer(group);
    ASSERT_EQ(0, index);
    ASSERT_TRUE(model.SetPlayer(group, index, Player(0, "Zoe", 0, 1, "ComputerPhotos/Zoe.jpg")));
    ASSERT_TRUE(model.Save()) << model.GetError();
    // The new group must be written after the existing group's closing tag, with the same tab
    // layout.
    expected =
        ReplacedOnce(expected, "\t</Group>\n",
                     "\t</Group>\n\t<Group>\n\t\t<MockPlayer SeatNumber=\"0\" PlayerName=\"Zoe\" "
                     "InitialChips=\"0\" Sex=\"1\" PhotoPath=\"ComputerPhotos/Zoe.jpg\"/>\n\t</Group>\n");
    EXPECT_EQ(expected, sample.Read("ComputerPlayerconfig.dml"));
    std::vector<MockPlayerRecord> players;
    // The count over both groups is 4: the three players left in the first group plus Zoe.
    EXPECT_EQ(4, CComputerPlayerConfig(sample.File("ComputerPlayerconfig.dml")).LoadGroups(players));

    ASSERT_TRUE(model.RemoveGroup(0));
    ASSERT_TRUE(model.Save());
    players.clear();
    // Once the first group is removed, only Zoe remains.
    EXPECT_EQ(1, CComputerPlayerConfig(sample.File("ComputerPlayerconfig.dml")).LoadGroups(players));
    EXPECT_STREQ("Zoe", players[0].playerName);
}

TEST(ComputerPlayersModelTest, RefusesBadPlayersAndKeepsAReadOnlyFile)
{
    CSampleFolder sample;
    std::string before = sample.Read("ComputerPlayerconfig.dml");
    // Each case breaks one rule on the second player of the only group.
    const std::pair<const char*, std::function<void(MockPlayerRecord&)>> cases[] = {
        {"no name", [](MockPlayerRecord& p) { p.playerName[0] = '\0'; }},
        {"negative chips", [](MockPlayerRecord& p) { p.initialChips = -5; }},
        {"sex 3", [](MockPlayerRecord& p) { p.sex = 3; }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        CComputerPlayersModel model(sample.Folder());
        ASSERT_TRUE(model.Load());
        MockPlayerRecord player = model.Groups()[0].players[1];
        edit(player);
        ASSERT_TRUE(model.SetPlayer(0, 1, player));
        EXPECT_FALSE(model.Save());
        EXPECT_FALSE(model.GetError().empty());
        EXPECT_EQ(before, sample.Read("ComputerPlayerconfig.dml"));
    }
    // Any change, here an added player, must fail to save to a read-only file and leave the file
    // as it was read.
    sample.MakeReadOnly("ComputerPlayerconfig.dml");
    CComputerPlayersModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    model.AddPlayer(0);
    EXPECT_FALSE(model.Save());
    EXPECT_EQ(before, sample.Read("ComputerPlayerconfig.dml"));
}

TEST(TablesModelTest, AHandEditedFileKeepsItsCommentsAndLineEnds)
{
    CSampleFolder sample;
    std::string text = sample.Read("Ostrel.dml");
    std::string crlf;
    // Turns every line feed of the sample into CR LF.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A comment inside GameDesks must survive the save.
    crlf = ReplacedOnce(crlf, "\t</GameDesks>", "\t\t<!-- more tables here -->\r\n\t</GameDesks>");
    sample.Write("Ostrel.dml", crlf);

    CTablesModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    int added = model.AddTable();
    GameDeskRecord table = model.Tables()[static_cast<size_t>(added)].table;
    table.mockPlayerType = 2;
    table.mockPlayers.push_back(Player(1, "Ivo", 500, 0));
    ASSERT_TRUE(model.SetTable(added, table));
    // Adding a table with a player and removing table 1 both inserts and deletes text in a CRLF
    // file.
    ASSERT_TRUE(model.RemoveTable(0));
    ASSERT_TRUE(model.Save()) << model.GetError();

    std::string saved = sample.Read("Ostrel.dml");
    EXPECT_NE(std::string::npos, saved.find("<!-- more tables here -->"));
    // Every line feed, including those of inserted lines, must follow a carriage return.
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\n') {
            ASSERT_TRUE(i > 0 && saved[i - 1] == '\r') << "a bare line feed at " << i;
        }
    }
    auto tables = ReadTables(sample);
    ASSERT_EQ(3u, tables.size());
    // The tables left are 2 and 3, followed by the new one with ID 4.
    EXPECT_EQ(2, tables[0].id);
    EXPECT_EQ(4, tables[2].id);
    ASSERT_EQ(1u, tables[2].mockPlayers.size());
    EXPECT_STREQ("Ivo", tables[2].mockPlayers[0].playerName);
    EXPECT_EQ(std::string::npos, saved.find("<ID>1</ID>"));
}
