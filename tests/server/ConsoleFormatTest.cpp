// The console's texts: the table list's cells, the overview's lines, the counts, the announcement and the
// invitation, as pure functions of what the tables report.

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/net/Socket.h"
#include "server/ConsoleFormat.h"

namespace {

// Builds a view with a fixed id 7, a name and 3 seated of 5 connections, shown as the "3/5" cell,
// so only the limit, status and computer-player fields differ between cases.
STableView Table(int limitType, int lowLimit, bool stopped, bool running, int mockType = 2, int maxMock = 3)
{
    STableView table;
    table.id = 7;
    table.name = "Main room";
    table.limitType = limitType;
    table.lowLimit = lowLimit;
    table.seated = 3;
    table.connections = 5;
    table.stopped = stopped;
    table.running = running;
    table.mockPlayerType = mockType;
    table.maxMockPlayers = maxMock;
    return table;
}

} // namespace

TEST(ConsoleFormatTest, CellsAndLinesOfATable)
{
    struct SCase
    {
        STableView table;
        std::vector<std::string> row;
        std::vector<std::string> overview;
    };
    // The limit cell shows the type word, then twice the low limit over the low limit: 10 gives
    // "20/10". The overview halves the low limit for the small blind with integer division, so 5
    // gives "2/5". Status checks stopped first, so a table both stopped and running reads Stopped,
    // and one with neither flag reads Stopping. Type 1 allows no computer players, so its maximum
    // reads 0 although the view holds 4.
    const SCase cases[] = {
        {Table(1, 10, true, false, 1, 4),
         {"7", "Main room", "Limit 20/10", "3/5", "Stopped"},
         {"Table name:  Main room", "Limit type:  Limit", "Small blind/Big blind:   5/10",
          "Max player number: 10", "Max computer player number: 0",
          "Computer player type:  No computer player allowed", "Table status:  Stopped"}},
        {Table(2, 5, false, true, 2, 3),
         {"7", "Main room", "Pot Limit 10/5", "3/5", "Running"},
         {"Table name:  Main room", "Limit type:  Pot Limit", "Small blind/Big blind:   2/5",
          "Max player number: 10", "Max computer player number: 3",
          "Computer player type:  Computer players are predefined and never leave",
          "Table status:  Running"}},
        {Table(3, 100, false, false, 3, 6),
         {"7", "Main room", "No Limit 200/100", "3/5", "Stopping"},
         {"Table name:  Main room", "Limit type:  No Limit", "Small blind/Big blind:   50/100",
          "Max player number: 10", "Max computer player number: 6",
          "Computer player type:  Computer players are predefined,they will leave when lost",
          "Table status:  Stopping"}},
        // An unknown limit type: no word, the cell starts with the blank.
        {Table(5, 4, true, true, 4, 2),
         {"7", "Main room", " 8/4", "3/5", "Stopped"},
         {"Table name:  Main room", "Limit type:  Unknown (5)", "Small blind/Big blind:   2/4",
          "Max player number: 10", "Max computer player number: 2",
          "Computer player type:  Computer players will come and go,just like real person",
          "Table status:  Stopped"}},
        // A low limit from the settings whose double does not fit in 32 bits.
        {Table(3, 2000000000, false, true, 9, 1),
         {"7", "Main room", "No Limit 4000000000/2000000000", "3/5", "Running"},
         {"Table name:  Main room", "Limit type:  No Limit", "Small blind/Big blind:   1000000000/2000000000",
          "Max player number: 10", "Max computer player number: 1", "Computer player type:  Unknown (9)",
          "Table status:  Running"}},
    };
    for (const SCase& c : cases) {
        // The limit cell differs in every case, so it names the failing one.
        SCOPED_TRACE(c.row[2]);
        EXPECT_EQ(ConsoleFormat::RowCells(c.table), c.row);
        EXPECT_EQ(ConsoleFormat::OverviewLines(c.table), c.overview);
    }
}

TEST(ConsoleFormatTest, CountsAddressAndColumns)
{
    // Counts are right-aligned in five characters and are never cut when longer.
    EXPECT_EQ(ConsoleFormat::CountText(0), "    0");
    EXPECT_EQ(ConsoleFormat::CountText(42), "   42");
    EXPECT_EQ(ConsoleFormat::CountText(12345), "12345");
    EXPECT_EQ(ConsoleFormat::CountText(1234567), "1234567");
    EXPECT_EQ(ConsoleFormat::ServerAddressText("10.0.0.5", "8970"), "Server Ip:10.0.0.5   Port:8970");
    EXPECT_EQ(ConsoleFormat::ColumnHeaders(),
              (std::vector<std::string>{"Table No", "Table Name", "Limit Type", "PPL", "Status"}));
    EXPECT_EQ(ConsoleFormat::ColumnWidths(), (std::vector<int>{0, 120, 125, 60, 75}));
}

TEST(ConsoleFormatTest, AnnouncementIsCutToWhatAChatRecordHolds)
{
    EXPECT_EQ(ConsoleFormat::CutAnnouncement(""), "");
    // 199 bytes is the longest announcement kept whole; anything past that is cut off.
    const std::string exact(199, 'a');
    EXPECT_EQ(ConsoleFormat::CutAnnouncement(exact), exact);
    EXPECT_EQ(ConsoleFormat::CutAnnouncement(exact + "bcd"), exact);
    // A two-byte character across the limit goes whole.
    const std::string wide = std::string(198, 'a') + "\xC3\xA9" + "tail";
    // Bytes 199 and 200 hold the two-byte character. Keeping only its first byte would leave
    // broken UTF-8, so the cut falls back to 198.
    EXPECT_EQ(ConsoleFormat::CutAnnouncement(wide), std::string(198, 'a'));
}

TEST(ConsoleFormatTest, InvitationText)
{
    // The body lines of this mailto link are broken by %0d%0a pairs, with the address and port
    // filled in and the download link last.
    EXPECT_EQ(ConsoleFormat::InvitationText("10.0.0.5", "8970"),
              "mailto:?subject=Welcome to play texas kelvane game on my server &body=Hello,%0d%0a%0d%0a"
              "I have set up a texas kelvane sever%0d%0a%0d%0a"
              "The server ip is 10.0.0.5%0d%0a%0d%0aThe server port is 8970%0d%0a%0d%0a"
              "If you want to join my server,download the game client at " +
                  std::string(ConsoleFormat::CLIENT_DOWNLOAD_LINK));
    // An address from the settings cannot end the body or add a field of its own.
    const std::string sneaky = ConsoleFormat::InvitationText("1.2.3.4&to=x@y.z#", "80 80");
    // Characters that end or split a mailto field are percent-encoded: & as %26, = as %3D, @ as
    // %40, # as %23 and the blank as %20.
    EXPECT_NE(sneaky.find("The server ip is 1.2.3.4%26to%3Dx%40y.z%23%0d%0a"), std::string::npos);
    EXPECT_NE(sneaky.find("The server port is 80%2080%0d%0a"), std::string::npos);
    EXPECT_EQ(sneaky.find("&to="), std::string::npos);
}

TEST(ConsoleFormatTest, APortFailureNamesThePortAndWhy)
{
    // ListenErrorText turns an errno into a reason. Both permission errors read the same, and
    // other codes only need some text.
    EXPECT_EQ(CSocketApi::ListenErrorText(EADDRINUSE), "in use");
    EXPECT_EQ(CSocketApi::ListenErrorText(EACCES), "no permission");
    EXPECT_EQ(CSocketApi::ListenErrorText(EPERM), "no permission");
    EXPECT_FALSE(CSocketApi::ListenErrorText(EADDRNOTAVAIL).empty());
    // The text is a heading line, then one line per failed port with its name, number and reason.
    // The lines are joined by newlines, with no newline at the end.
    EXPECT_EQ(
        ConsoleFormat::PortFailureText({{"log-on", 8970, CSocketApi::ListenErrorText(EADDRINUSE)},
                                        {"table-information", 80, CSocketApi::ListenErrorText(EACCES)}}),
        "The server cannot start.\nThe log-on port 8970 cannot be opened: in use.\n"
        "The table-information port 80 cannot be opened: no permission.");
}
