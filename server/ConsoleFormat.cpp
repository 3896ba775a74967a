/*
 * Builds the console's display strings from plain values. Each function is pure, with no shared
 * state besides function-local constant tables, and RowCells and OverviewLines compose the smaller
 * cell and word helpers so that the list and the overview agree on limit words and status text.
 */
#include "server/ConsoleFormat.h"

#include <cstdint>
#include <cstdio>

namespace ConsoleFormat {

const char* const LOGIN_PLAYERS_LABEL = "Total login Players:";
const char* const COMPUTER_PLAYERS_LABEL = "Computer Players:";
const char* const START_FAILED = "The server cannot start.";

std::string PortFailureText(const std::vector<SPortFailure>& failures)
{
    // With no failures, the text is START_FAILED alone.
    std::string text = START_FAILED;
    for (const SPortFailure& failure : failures)
        text += "\nThe " + failure.name + " port " + std::to_string(failure.port) +
                " cannot be opened: " + failure.reason + ".";
    return text;
}

std::string NameInUseText(const std::string& name, const std::string& ip, int mainPort)
{
    return "The server cannot start: a game server named " + name + " at " + ip + ":" +
           std::to_string(mainPort) + " is already linked to that database server.";
}

const char* const ANNOUNCEMENT_SENDER = "Administrator";
const char* const CLIENT_DOWNLOAD_LINK = "https://kelvane.example.org/download/TarvexSetup.tar.gz";

namespace {

// Characters a mailto body may hold as they are; everything else is written as %XX.
bool IsPlainInUrl(unsigned char c)
{
    // Letters, digits and . - _ ~ are the unreserved URL characters; ':' is also kept so an
    // address and port stay readable.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '~';
}

std::string EscapeForUrl(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string escaped;
    // Each byte is escaped on its own, so a multi-byte UTF-8 character becomes several %XX groups.
    // For example, a space becomes "%20" and '&' becomes "%26".
    for (unsigned char c : text) {
        if (IsPlainInUrl(c)) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return escaped;
}

} // namespace

const std::vector<std::string>& ColumnHeaders()
{
    static const std::vector<std::string> headers = {"Table No", "Table Name", "Limit Type", "PPL", "Status"};
    return headers;
}

const std::vector<int>& ColumnWidths()
{
    // Indexed by the COLUMN_ enum, so the order must match ColumnHeaders. The zero width hides the
    // number column.
    static const std::vector<int> widths = {0, 120, 125, 60, 75};
    return widths;
}

std::string LimitWord(int limitType)
{
    switch (limitType) {
    case 1:
        return "Limit";
    case 2:
        return "Pot Limit";
    case 3:
        return "No Limit";
    default:
        return "";
    }
}

// An unknown limit type gives an empty word, so the cell starts with the space.
std::string LimitCell(int limitType, int lowLimit)
{
    // The low limit comes from the settings file: twice it is worked out in 64 bits.
    return LimitWord(limitType) + " " + std::to_string(int64_t{lowLimit} * 2) + "/" +
           std::to_string(lowLimit);
}

std::string StatusText(bool stopped, bool running)
{
    if (stopped)
        return "Stopped";
    return running ? "Running" : "Stopping";
}

std::string PlayersCell(int seated, int connections)
{
    return std::to_string(seated) + "/" + std::to_string(connections);
}

std::vector<std::string> RowCells(const STableView& table)
{
    return {std::to_string(table.id), table.name, LimitCell(table.limitType, table.lowLimit),
            PlayersCell(table.seated, table.connections), StatusText(table.stopped, table.running)};
}

std::vector<std::string> OverviewLines(const STableView& table)
{
    std::vector<std::string> lines;
    lines.push_back("Table name:  " + table.name);
    const std::string word = LimitWord(table.limitType);
    lines.push_back("Limit type:  " +
                    (word.empty() ? "Unknown (" + std::to_string(table.limitType) + ")" : word));
    // Integer division: a low limit of 15 shows "7/15".
    lines.push_back("Small blind/Big blind:   " + std::to_string(table.lowLimit / 2) + "/" +
                    std::to_string(table.lowLimit));
    lines.push_back("Max player number: 10");
    // A table of type 1 allows no computer players, so it shows 0 whatever its maximum says.
    lines.push_back("Max computer player number: " +
                    std::to_string(table.mockPlayerType == 1 ? 0 : table.maxMockPlayers));
    std::string type;
    switch (table.mockPlayerType) {
    case 1:
        type = "No computer player allowed";
        break;
    case 2:
        type = "Computer players are predefined and never leave";
        break;
    case 3:
        type = "Computer players are predefined,they will leave when lost";
        break;
    case 4:
        type = "Computer players will come and go,just like real person";
        break;
    default:
        type = "Unknown (" + std::to_string(table.mockPlayerType) + ")";
        break;
    }
    lines.push_back("Computer player type:  " + type);
    lines.push_back("Table status:  " + StatusText(table.stopped, table.running));
    return lines;
}

std::string ServerAddressText(const std::string& ip, const std::string& port)
{
    return "Server Ip:" + ip + "   Port:" + port;
}

std::string CountText(int count)
{
    // Sixteen bytes hold any int under %5d, even INT_MIN (11 characters plus the terminator), so
    // nothing is truncated. For example, 42 gives "   42".
    char text[16];
    std::snprintf(text, sizeof(text), "%5d", count);
    return text;
}

std::string CutAnnouncement(const std::string& text)
{
    if (text.size() <= ANNOUNCEMENT_MAX_BYTES)
        return text;
    // text[end] is the first byte that would be dropped; it exists because size exceeds the limit.
    // If a two-byte character sits at 198–199, text[199] is a continuation byte, end backs to 198,
    // and the whole character is dropped.
    size_t end = ANNOUNCEMENT_MAX_BYTES;
    // Back to the first byte of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string InvitationText(const std::string& ip, const std::string& port)
{
    std::string text =
        "mailto:?subject=Welcome to play texas kelvane game on my server &body=Hello,%0d%0a%0d%0a"
        "I have set up a texas kelvane sever%0d%0a%0d%0a";
    // Only the caller's values are escaped; the fixed text already holds its own escapes and is
    // appended as written.
    text += "The server ip is " + EscapeForUrl(ip);
    text += "%0d%0a%0d%0a";
    text += "The server port is " + EscapeForUrl(port);
    text += "%0d%0a%0d%0a";
    text += "If you want to join my server,download the game client at ";
    text += CLIENT_DOWNLOAD_LINK;
    return text;
}

std::string KeptProgressCaption(int stored, int records)
{
    // For example, 3 of 10 gives "Stored 3/10".
    return "Stored " + std::to_string(stored) + "/" + std::to_string(records);
}

} // namespace ConsoleFormat
