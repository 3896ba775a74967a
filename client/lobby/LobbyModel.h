#pragma once
// The lobby's lists without widgets: the game servers the log-on server announced, the chosen server, the
// tables of that server as the table-information port announces them, and the table number last clicked.
// The lobby dialog mirrors the rows into its two list controls in the same order. Every index from a click
// or the wire is checked. Window thread only.

#include "framework/Messages.h"

#include <string>
#include <vector>

struct SGameServerEntry
{
    std::string name;
    std::string ip;
    int mainPort = 0;
    int deskInfoPort = 0;
    int gameKind = 0; // 1 this client's table window, 2 and 3 the outside table libraries
};

struct STableRow
{
    int tableId = 0;
    std::string number; // "Table No": the id as text
    std::string name;
    std::string limitType;
    std::string limits; // "H/L"
    std::string people; // "ppl"
};

// Where "Go to Table" leads.
struct STableTarget
{
    int tableNumber = 0;
    std::string ip;
    int mainPort = 0;
    int gameKind = 0;
};

class CLobbyModel
{
public:
    // Server modes of the log-on reply that the lobby acts on.
    enum
    {
        MODE_SINGLE_LIST = 2, // the tables of the announced server are listed at once
        MODE_SERVER_LIST = 3, // the player picks a server from the visible server list
    };

    static std::string LimitTypeText(int limitType);
    static STableRow RowFrom(const MsgDeskInfo& info);

    // One announced game server. Returns the index of the entry whose table list should now be fetched
    // (server mode 2: this entry, which becomes the selected one), or -1.
    int AddServer(const MsgGameServerInfo& info, int serverMode);
    // A click on the server list (row -1: no row). Empties the tables; returns the entry to fetch, or -1.
    int ClickServer(int row);
    // One table entry. The row index added or changed, or -1 when nothing changed (a negative id drops
    // the entry). withPeople: the "ppl" cell is kept up to date.
    int AddTable(const MsgDeskInfo& info, bool withPeople = true);
    // A click on the table list (row -1: no row).
    void ClickTable(int row);
    // Empties the table list and forgets the table number.
    void ClearTables();
    void ClearServers();
    // The table "Go to Table" opens: false when no table number is remembered or no server is chosen.
    bool Target(STableTarget& target) const;

    const std::vector<SGameServerEntry>& Servers() const { return m_servers; }
    const std::vector<STableRow>& Tables() const { return m_tables; }
    int SelectedServer() const { return m_selected; }
    void SelectServer(int index)
    {
        m_selected = (index >= 0 && index < static_cast<int>(m_servers.size())) ? index : -1;
    }
    const std::string& TableNumberText() const { return m_tableNumber; }

private:
    std::vector<SGameServerEntry> m_servers;
    std::vector<STableRow> m_tables;
    int m_selected = -1;
    std::string m_tableNumber;
};
