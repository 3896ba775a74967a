/*
 * Keeps the lobby's server and table lists and turns wire records into rows. Servers arrive one by
 * one, and a firstFlag of 1 starts a fresh list. The selected index decides whose tables are
 * listed, and changing it empties the tables. Target joins the selected server with the clicked
 * table number.
 */
#include "client/lobby/LobbyModel.h"

#include <cstdlib>

std::string CLobbyModel::LimitTypeText(int limitType)
{
    switch (limitType) {
    case LIMIT_FIXED:
        return "Limit";
    case LIMIT_POT:
        return "Pot Limit";
    case LIMIT_NO:
        return "No Limit";
    default:
        return "";
    }
}

STableRow CLobbyModel::RowFrom(const MsgDeskInfo& info)
{
    STableRow row;
    row.tableId = info.tableId;
    row.number = std::to_string(info.tableId);
    row.name = WireText(info.tableName);
    row.limitType = LimitTypeText(info.limitType);
    // The value is widened before doubling so a large lowLimit cannot overflow int. For example,
    // lowLimit 5 gives "10/5", with the high limit first.
    long long low = info.lowLimit;
    row.limits = std::to_string(low * 2) + "/" + std::to_string(low);
    row.people = std::to_string(info.seatedPlayers) + "/" + std::to_string(info.connections);
    return row;
}

int CLobbyModel::AddServer(const MsgGameServerInfo& info, int serverMode)
{
    // A first entry discards the old servers, the selection and the tables.
    if (info.firstFlag == 1)
        ClearServers();
    SGameServerEntry entry;
    entry.name = WireText(info.serverName);
    entry.ip = WireText(info.ipAddress);
    entry.mainPort = info.mainPort;
    entry.deskInfoPort = info.deskInfoPort;
    entry.gameKind = info.gameKind;
    m_servers.push_back(entry);
    int index = static_cast<int>(m_servers.size()) - 1;
    // In other modes the entry is only listed; a click on the server list picks one.
    if (serverMode != MODE_SINGLE_LIST)
        return -1;
    // The tables listed are this entry's from now on, so it is the one "Go to Table" joins.
    if (m_selected != index)
        ClearTables();
    m_selected = index;
    return index;
}

int CLobbyModel::ClickServer(int row)
{
    // Tables and selection are emptied even for an invalid row, so a click off the rows leaves no
    // server and no table chosen.
    ClearTables();
    m_selected = -1;
    if (row < 0 || row >= static_cast<int>(m_servers.size()))
        return -1;
    m_selected = row;
    return row;
}

int CLobbyModel::AddTable(const MsgDeskInfo& info, bool withPeople)
{
    if (info.tableId < 0)
        return -1;
    STableRow row = RowFrom(info);
    if (!withPeople)
        row.people.clear();
    for (size_t i = 0; i < m_tables.size(); ++i) {
        STableRow& known = m_tables[i];
        // Rows are matched by their number text parsed back, not by tableId. Only name and people
        // are updated; limit type and limits stay as first seen.
        if (std::atoi(known.number.c_str()) != info.tableId)
            continue;
        bool changed = false;
        if (known.name != row.name) {
            known.name = row.name;
            changed = true;
        }
        if (withPeople && known.people != row.people) {
            known.people = row.people;
            changed = true;
        }
        return changed ? static_cast<int>(i) : -1;
    }
    m_tables.push_back(row);
    return static_cast<int>(m_tables.size()) - 1;
}

void CLobbyModel::ClickTable(int row)
{
    m_tableNumber.clear();
    if (row >= 0 && row < static_cast<int>(m_tables.size()))
        m_tableNumber = m_tables[static_cast<size_t>(row)].number;
}

void CLobbyModel::ClearTables()
{
    m_tables.clear();
    m_tableNumber.clear();
}

void CLobbyModel::ClearServers()
{
    m_servers.clear();
    m_selected = -1;
    ClearTables();
}

bool CLobbyModel::Target(STableTarget& target) const
{
    if (m_tableNumber.empty())
        return false;
    if (m_selected < 0 || m_selected >= static_cast<int>(m_servers.size()))
        return false;
    const SGameServerEntry& server = m_servers[static_cast<size_t>(m_selected)];
    // atoi turns the remembered text back into the table id.
    target.tableNumber = std::atoi(m_tableNumber.c_str());
    target.ip = server.ip;
    target.mainPort = server.mainPort;
    target.gameKind = server.gameKind;
    return true;
}
