#pragma once
// The texts the console shows, as pure functions of what a table or the server reports: the table list's
// cells, the table overview's lines, the address and count texts drawn on the window, the announcement as
// it goes on the wire and the invitation mail's address.

#include <string>
#include <vector>

// What the console shows of one table, read from it by the caller.
struct STableView
{
    int id = 0;
    std::string name;
    int limitType = 0;
    int lowLimit = 0;
    int seated = 0;
    int connections = 0;
    // The table's stopped flag, and the rule set's running flag.
    bool stopped = true;
    bool running = false;
    int mockPlayerType = 0;
    int maxMockPlayers = 0;
};

namespace ConsoleFormat {

// Table list columns, their headers and widths in pixels (the table number's column is hidden).
enum
{
    COLUMN_NUMBER,
    COLUMN_NAME,
    COLUMN_LIMIT,
    COLUMN_PLAYERS,
    COLUMN_STATUS,
    COLUMN_COUNT
};
const std::vector<std::string>& ColumnHeaders();
const std::vector<int>& ColumnWidths();

// "Limit", "Pot Limit", "No Limit"; empty for another limit type.
std::string LimitWord(int limitType);
// The limit word, then " high/low" with high = twice the low limit: "No Limit 20/10", " 8/4".
std::string LimitCell(int limitType, int lowLimit);
// "Stopped" when the stopped flag is set, else "Running" when the rule runs, else "Stopping".
std::string StatusText(bool stopped, bool running);
// "seated/connections".
std::string PlayersCell(int seated, int connections);
// The five cells of a table's row, in column order.
std::vector<std::string> RowCells(const STableView& table);

// The overview's seven lines, for the labels 1006 to 1012 in that order.
std::vector<std::string> OverviewLines(const STableView& table);

// "Server Ip:<ip>   Port:<port>".
std::string ServerAddressText(const std::string& ip, const std::string& port);
extern const char* const LOGIN_PLAYERS_LABEL;
extern const char* const COMPUTER_PLAYERS_LABEL;
// A count at least five characters wide, right-aligned ("%5d"); larger counts in full.
std::string CountText(int count);

// The longest announcement a chat record carries (its text field less the terminator).
const size_t ANNOUNCEMENT_MAX_BYTES = 199;
extern const char* const ANNOUNCEMENT_SENDER;
// The announcement cut to ANNOUNCEMENT_MAX_BYTES bytes, never inside a UTF-8 character.
std::string CutAnnouncement(const std::string& text);

// Where the invitation sends a friend for the client.
extern const char* const CLIENT_DOWNLOAD_LINK;
// The invitation mail's address: subject and body with the server's address and port. The "%0d%0a" line
// breaks stay as escapes for the mail program; the address and port are escaped so that no character of
// theirs can end the body or add a field.
std::string InvitationText(const std::string& ip, const std::string& port);

// A port that could not listen at a start: its name ("log-on", "database", "game", "table-information"), its
// number and why.
struct SPortFailure
{
    std::string name;
    int port = 0;
    std::string reason;
};
extern const char* const START_FAILED;
// START_FAILED, then one line per port: "The log-on port 8970 cannot be opened: in use."
std::string PortFailureText(const std::vector<SPortFailure>& failures);
// The start's box when the database server refuses the game server because one of its name and address is
// linked there already: "The server cannot start: a game server named <name> at <ip>:<port> is already
// linked to that database server."
std::string NameInUseText(const std::string& name, const std::string& ip, int mainPort);
// The start button's caption while a start delivers the records a closed run kept.
std::string KeptProgressCaption(int stored, int records);

} // namespace ConsoleFormat
