/*
 * Loads the tables (GameDesk elements) of the game-server XML file and the computer-player groups
 * of their own XML file into plain records. The dialogs edit these records in memory; the models
 * check them and write back only what differs. Each model keeps the document as loaded plus a
 * snapshot of the records read (m_loaded). Each entry or group keeps its position among the file's
 * elements as fileIndex; a negative one marks an entry added after Load. Save works on a copy of
 * the document in three passes: it edits kept elements in place, removes dropped ones from the
 * last down, and appends new ones. It then writes the file and loads it again, so that the
 * positions and the snapshot match the file. Elements are looked up again after every insert or
 * removal, because node numbers do not survive one.
 */
#include "outside/Mordex/TableModels.h"

#include "outside/Mordex/MordexFiles.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

using namespace Mordex;

namespace {
// The GameDesk field names in the order new tables are written and missing fields are placed. Each
// index matches a case of DeskField.
const char* const DESK_FIELDS[] = {
    "ID",           "Name",           "LimitType",    "LowLimitNumber", "MaxPlayerNumber",
    "IsTournament", "MockPlayerType", "MaxMockPlayer"};
// Must equal the number of names in DESK_FIELDS.
const int DESK_FIELD_COUNT = 8;

// Field 7, and any index outside 0-6, falls to the default case and gives maxMockPlayer.
std::string DeskField(const GameDeskRecord& table, int field)
{
    switch (field) {
    case 0:
        return std::to_string(table.id);
    case 1:
        return table.name;
    case 2:
        return std::to_string(table.limitType);
    case 3:
        return std::to_string(table.lowLimitNumber);
    case 4:
        return std::to_string(table.maxPlayerNumber);
    case 5:
        return std::to_string(table.isTournament);
    case 6:
        return std::to_string(table.mockPlayerType);
    default:
        return std::to_string(table.maxMockPlayer);
    }
}

// Seat, chips and sex go through ParseNumber. Name and photo path are cut to their fixed fields by
// SetRecordText, so an overlong attribute is shortened, not refused.
MockPlayerRecord ReadPlayer(const CConfigXmlDocument& document, int node)
{
    MockPlayerRecord player;
    player.seatNumber = CGameServerConfig::ParseNumber(document.Attribute(node, "SeatNumber"));
    SetRecordText(player.playerName, sizeof(player.playerName), document.Attribute(node, "PlayerName"));
    player.initialChips = CGameServerConfig::ParseNumber(document.Attribute(node, "InitialChips"));
    player.sex = CGameServerConfig::ParseNumber(document.Attribute(node, "Sex"));
    SetRecordText(player.photoPath, sizeof(player.photoPath), document.Attribute(node, "PhotoPath"));
    return player;
}

// This order is the attribute order of new MockPlayer elements. UpdatePlayers pairs old and new
// values by position in it.
std::vector<std::pair<const char*, std::string>> PlayerValues(const MockPlayerRecord& player)
{
    return {{"SeatNumber", std::to_string(player.seatNumber)},
            {"PlayerName", player.playerName},
            {"InitialChips", std::to_string(player.initialChips)},
            {"Sex", std::to_string(player.sex)},
            {"PhotoPath", player.photoPath}};
}

// Builds a self-closed MockPlayer element with each attribute formed by AttributeMarkup.
std::string PlayerMarkup(const MockPlayerRecord& player)
{
    std::string markup = "<MockPlayer";
    for (const auto& [name, value] : PlayerValues(player))
        markup += CConfigXmlDocument::AttributeMarkup(name, value);
    return markup + "/>";
}

// Brings the MockPlayer children of the element that parent() finds from the file's players to the edited
// ones: changed attributes in place, players beyond the new count removed, new players added after the
// last one. parent() is asked again after every insert or removal, which parse the document again.
bool UpdatePlayers(CConfigXmlDocument& document, const std::function<int()>& parent,
                   const std::vector<MockPlayerRecord>& before, const std::vector<MockPlayerRecord>& after)
{
    // Players pair up by position: player i of before, player i of after and the i-th MockPlayer
    // element. With 3 in the file and 5 edited, 3 are updated and 2 appended. With 5 and 3, 3 are
    // updated and the 5th and 4th elements are removed.
    std::vector<int> nodes = document.Children(parent(), "MockPlayer");
    size_t common = std::min({before.size(), after.size(), nodes.size()});
    for (size_t i = 0; i < common; ++i) {
        auto oldValues = PlayerValues(before[i]);
        auto newValues = PlayerValues(after[i]);
        for (size_t a = 0; a < newValues.size(); ++a) {
            // Only attributes whose value changed are written; the others keep their exact text.
            if (oldValues[a].second != newValues[a].second &&
                !document.SetAttribute(nodes[i], newValues[a].first, newValues[a].second))
                return false;
        }
    }
    // Removes the surplus elements from the last one backwards, reading the children afresh each
    // time. The removal fails when fewer elements are left than expected.
    for (size_t i = nodes.size(); i > after.size(); --i) {
        std::vector<int> current = document.Children(parent(), "MockPlayer");
        if (current.size() < i || !document.RemoveElement(current[i - 1]))
            return false;
    }
    // Appending starts where the file's elements end, so entries of after that already had an
    // element are not added twice.
    for (size_t i = std::min(nodes.size(), after.size()); i < after.size(); ++i) {
        int up = parent();
        std::vector<int> current = document.Children(up, "MockPlayer");
        std::vector<int> all = document.Children(up);
        // A new player goes after the last MockPlayer, or after the last child of any kind when
        // there is none, or at 0 when the element is empty.
        int previous = !current.empty() ? current.back() : (!all.empty() ? all.back() : 0);
        if (!document.InsertChild(up, previous, PlayerMarkup(after[i])))
            return false;
    }
    return true;
}

// The indentation one level below an element, taken from its first child when it has one.
std::string InnerIndent(const CConfigXmlDocument& document, int element, const std::string& outer)
{
    int first = element != 0 ? document.Child(element, "") : 0;
    // With no first child, one tab is added to outer. A desk indented by two spaces then gets
    // children indented by two spaces and a tab.
    return first != 0 ? document.ChildIndent(element, first) : outer + "\t";
}

bool SaveDocument(const CConfigXmlDocument& document, const std::string& path, std::string& error)
{
    std::string why;
    if (!CanReplace(path, why)) {
        error = "Cannot save " + path + ": " + why + ". Nothing was changed.";
        return false;
    }
    if (!document.SaveFile(path)) {
        error = "Cannot write " + path + ". Nothing was changed.";
        return false;
    }
    return true;
}
} // namespace

// The text stops at its first zero byte and is cut to size - 1 bytes on a character boundary. The
// field is zeroed first, so it always ends in a zero and keeps no bytes from its earlier content.
// size must be at least 1.
void SetRecordText(char* field, size_t size, const std::string& text)
{
    std::string cut = CutText(text.substr(0, text.find('\0')), size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, cut.data(), cut.size());
}

// Each text is read up to its first zero or the end of its field. A full field without a
// terminator is read whole and then cut one byte short to make room for one.
void CutTableTexts(GameDeskRecord& table)
{
    SetRecordText(table.name, sizeof(table.name),
                  std::string(table.name, strnlen(table.name, sizeof(table.name))));
    for (MockPlayerRecord& player : table.mockPlayers) {
        SetRecordText(player.playerName, sizeof(player.playerName),
                      std::string(player.playerName, strnlen(player.playerName, sizeof(player.playerName))));
        SetRecordText(player.photoPath, sizeof(player.photoPath),
                      std::string(player.photoPath, strnlen(player.photoPath, sizeof(player.photoPath))));
    }
}

// Shared by both models. Chips may be 0, and sex is only 0 or 1.
std::string ValidateComputerPlayer(const MockPlayerRecord& player)
{
    if (strnlen(player.playerName, sizeof(player.playerName)) == 0)
        return "Every computer player needs a name.";
    if (player.initialChips < 0)
        return "The chips of computer player " + std::string(player.playerName) + " cannot be negative.";
    if (player.sex != 0 && player.sex != 1)
        return "The sex of computer player " + std::string(player.playerName) + " must be 0 or 1.";
    return {};
}

std::string ValidateTable(const GameDeskRecord& table)
{
    std::string name(table.name, strnlen(table.name, sizeof(table.name)));
    // Names the table in each message, for example "Table 3 (Main)", or "Table 3" when the name is
    // empty.
    std::string which = "Table " + std::to_string(table.id) + (name.empty() ? "" : " (" + name + ")");
    if (table.id < 1)
        return which + ": the id must be 1 or more.";
    if (name.empty())
        return which + ": the table needs a name.";
    if (table.limitType < 1 || table.limitType > 3)
        return which + ": the limit type must be 1 (fixed), 2 (pot limit) or 3 (no limit).";
    if (table.lowLimitNumber < 1 || table.lowLimitNumber > MAX_LOW_LIMIT)
        return which + ": the low limit must be from 1 to " + std::to_string(MAX_LOW_LIMIT) + ".";
    if (table.mockPlayerType < 1 || table.mockPlayerType > 4)
        return which + ": the computer-player type must be from 1 to 4.";
    if (table.maxMockPlayer < 0 || table.maxMockPlayer > SEATS)
        return which + ": the most computer players must be from 0 to 10.";
    // The count and the seats are both checked: at most 10 players, seats 0-9 and no seat twice.
    // With 10 players, each seat is therefore taken exactly once.
    if (table.mockPlayers.size() > static_cast<size_t>(SEATS))
        return which + ": a table seats at most 10 computer players.";
    std::set<int> seats;
    for (const MockPlayerRecord& player : table.mockPlayers) {
        std::string error = ValidateComputerPlayer(player);
        if (!error.empty())
            return which + ": " + error;
        if (player.seatNumber < 0 || player.seatNumber >= SEATS)
            return which + ": the seat of " + player.playerName + " must be from 0 to 9.";
        // insert reports false when the seat is already in the set.
        if (!seats.insert(player.seatNumber).second)
            return which + ": two computer players ask for seat " + std::to_string(player.seatNumber) + ".";
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------

std::string CTablesModel::GetPath() const
{
    return FileIn(m_folder, GAME_SERVER_FILE);
}

// Records and snapshot are cleared before reading, so a failed load leaves the model empty, not
// holding tables from an earlier load.
bool CTablesModel::Load()
{
    m_error.clear();
    m_tables.clear();
    m_loaded.clear();
    if (!m_document.Load(GetPath())) {
        m_error = "Cannot read " + GetPath() + ".";
        return false;
    }
    // GameDesks must exist, even if it is empty; a file without it is refused.
    int desks = m_document.Child(m_document.Root(), "GameDesks");
    if (m_document.Root() == 0 || desks == 0) {
        m_error = GetPath() + " has no GameDesks element.";
        return false;
    }
    for (int node : m_document.Children(desks, "GameDesk")) {
        GameDeskRecord table;
        // A missing field element takes the fallback, while a present one goes through ParseNumber
        // even when its text is empty.
        auto number = [&](const char* name, int fallback) {
            int field = m_document.Child(node, name);
            return field != 0 ? CGameServerConfig::ParseNumber(m_document.Text(field)) : fallback;
        };
        table.id = number("ID", 0);
        SetRecordText(table.name, sizeof(table.name), m_document.Text(m_document.Child(node, "Name")));
        table.limitType = number("LimitType", 1);
        table.lowLimitNumber = number("LowLimitNumber", 0);
        table.maxPlayerNumber = number("MaxPlayerNumber", 0);
        table.isTournament = number("IsTournament", 0);
        table.mockPlayerType = number("MockPlayerType", 1);
        table.maxMockPlayer = number("MaxMockPlayer", 0);
        for (int player : m_document.Children(node, "MockPlayer"))
            table.mockPlayers.push_back(ReadPlayer(m_document, player));
        // fileIndex is the table's position among the GameDesk elements, which equals the size of
        // m_loaded before the push.
        m_tables.push_back({static_cast<int>(m_loaded.size()), table});
        m_loaded.push_back(table);
    }
    return true;
}

int CTablesModel::AddTable()
{
    // The new id is one above the highest in the model, for example 7 after ids 3, 6 and 5. It is
    // 1 when the list is empty or the highest id is INT32_MAX; a clash is then caught by Validate.
    int id = 0;
    for (const Entry& entry : m_tables)
        id = std::max(id, entry.table.id);
    Entry entry;
    entry.table.id = id < INT32_MAX ? id + 1 : 1;
    SetRecordText(entry.table.name, sizeof(entry.table.name), "Table " + std::to_string(entry.table.id));
    entry.table.limitType = 1;
    entry.table.lowLimitNumber = 10;
    entry.table.maxPlayerNumber = SEATS;
    entry.table.mockPlayerType = 1;
    m_tables.push_back(entry);
    // Returns the index of the new last entry. Save appends it as a new table only when Entry's
    // default fileIndex is negative.
    return static_cast<int>(m_tables.size()) - 1;
}

bool CTablesModel::SetTable(int index, const GameDeskRecord& table)
{
    if (index < 0 || index >= static_cast<int>(m_tables.size()))
        return false;
    m_tables[static_cast<size_t>(index)].table = table;
    // The texts are cut after the copy, so the stored record always holds terminated texts within
    // their fields.
    CutTableTexts(m_tables[static_cast<size_t>(index)].table);
    return true;
}

bool CTablesModel::RemoveTable(int index)
{
    if (index < 0 || index >= static_cast<int>(m_tables.size()))
        return false;
    // Only the entry is dropped here. Its file element is removed by Save, because no remaining
    // entry then marks its fileIndex as kept.
    m_tables.erase(m_tables.begin() + index);
    return true;
}

std::string CTablesModel::Validate() const
{
    std::set<int> ids;
    for (const Entry& entry : m_tables) {
        std::string error = ValidateTable(entry.table);
        if (!error.empty())
            return error;
        // Each table's own checks run before the id check, so a table with a bad field is reported
        // before a duplicate id.
        if (!ids.insert(entry.table.id).second)
            return "Two tables have the id " + std::to_string(entry.table.id) +
                   "; every table needs an id of its own.";
    }
    return {};
}

bool CTablesModel::WriteTable(CConfigXmlDocument& document, const Entry& entry, const GameDeskRecord& before)
{
    // desk() finds the entry's GameDesk by position each time it is asked, since inserts and
    // removals parse the document again. It returns 0 when the position lies past the end.
    // Positions still hold here because desks are removed only after all edits.
    auto desk = [&]() {
        std::vector<int> desks = document.Children(document.Child(document.Root(), "GameDesks"), "GameDesk");
        return entry.fileIndex < static_cast<int>(desks.size()) ? desks[static_cast<size_t>(entry.fileIndex)]
                                                                : 0;
    };
    for (int field = 0; field < DESK_FIELD_COUNT; ++field) {
        std::string value = DeskField(entry.table, field);
        // Fields equal to the snapshot are skipped, so unchanged elements keep their text and
        // layout.
        if (value == DeskField(before, field))
            continue;
        int node = document.Child(desk(), DESK_FIELDS[field]);
        if (node != 0) {
            if (!document.SetText(node, value))
                return false;
            continue;
        }
        // A missing element goes after the nearest field before it, in the order the readers need.
        int previous = 0;
        // A missing LowLimitNumber, for example, goes after LimitType, or after Name when
        // LimitType is missing too. When no earlier field exists, previous stays 0.
        for (int earlier = field - 1; earlier >= 0 && previous == 0; --earlier)
            previous = document.Child(desk(), DESK_FIELDS[earlier]);
        if (desk() == 0 ||
            !document.InsertChild(desk(), previous,
                                  CConfigXmlDocument::ElementMarkup(DESK_FIELDS[field], value)))
            return false;
    }
    // The players are compared with the snapshot's players of this same table.
    return UpdatePlayers(document, desk, before.mockPlayers, entry.table.mockPlayers);
}

bool CTablesModel::Save()
{
    m_error = Validate();
    if (!m_error.empty())
        return false;
    CConfigXmlDocument document;
    // All edits go into a copy parsed from the kept text; m_document changes only through the Load
    // after a successful write.
    document.SetDocumentText(m_document.GetText());
    auto fail = [&] {
        m_error = "The tables cannot be written to " + GetPath() + ".";
        return false;
    };

    // Edits of the file's tables first, while their positions still hold; then removals from the last;
    // then the new tables at the end.
    std::vector<bool> kept(m_loaded.size(), false);
    for (const Entry& entry : m_tables) {
        if (entry.fileIndex < 0)
            continue;
        // Marks the file position as kept. A position that no entry marks is removed in the next
        // pass.
        kept[static_cast<size_t>(entry.fileIndex)] = true;
        if (!WriteTable(document, entry, m_loaded[static_cast<size_t>(entry.fileIndex)]))
            return fail();
    }
    // Removing from the last position down leaves the positions below unchanged. Dropping
    // positions 1 and 3 of 0-4 removes 3 first, then 1.
    for (size_t i = m_loaded.size(); i > 0; --i) {
        if (kept[i - 1])
            continue;
        std::vector<int> desks = document.Children(document.Child(document.Root(), "GameDesks"), "GameDesk");
        if (desks.size() < i || !document.RemoveElement(desks[i - 1]))
            return fail();
    }
    for (const Entry& entry : m_tables) {
        if (entry.fileIndex >= 0)
            continue;
        int parent = document.Child(document.Root(), "GameDesks");
        std::vector<int> desks = document.Children(parent, "GameDesk");
        std::vector<int> all = document.Children(parent);
        // A new table goes after the last GameDesk, or after the last child of any kind, or at 0
        // when GameDesks is empty.
        int previous = !desks.empty() ? desks.back() : (!all.empty() ? all.back() : 0);
        std::string eol = document.LineEnd();
        // outer is the indentation of the element before it and inner is one level deeper. The new
        // desk lines up with its neighbours, with one field per line joined by the document's own
        // line end.
        std::string outer = document.ChildIndent(parent, previous);
        std::string inner = InnerIndent(document, previous, outer);
        std::string markup = "<GameDesk>";
        for (int field = 0; field < DESK_FIELD_COUNT; ++field)
            markup += eol + inner +
                      CConfigXmlDocument::ElementMarkup(DESK_FIELDS[field], DeskField(entry.table, field));
        for (const MockPlayerRecord& player : entry.table.mockPlayers)
            markup += eol + inner + PlayerMarkup(player);
        markup += eol + outer + "</GameDesk>";
        // A missing GameDesks fails the save only here, so a model without new tables never asks
        // for it at this point.
        if (parent == 0 || !document.InsertChild(parent, previous, markup))
            return fail();
    }
    if (!SaveDocument(document, GetPath(), m_error))
        return false;
    // Loading the written file again gives new tables their fileIndex and makes the snapshot match
    // the file for the next Save. A failed reload returns false with the load error, although the
    // file has been written.
    return Load();
}

// ---------------------------------------------------------------------------------------------------------

std::string CComputerPlayersModel::GetPath() const
{
    return FileIn(m_folder, COMPUTER_PLAYERS_FILE);
}

bool CComputerPlayersModel::Load()
{
    m_error.clear();
    // Records and snapshot are cleared first, so a failed load leaves no groups from an earlier
    // load.
    m_groups.clear();
    m_loaded.clear();
    if (!m_document.Load(GetPath())) {
        m_error = "Cannot read " + GetPath() + ".";
        return false;
    }
    if (m_document.Root() == 0) {
        m_error = GetPath() + " has no root element.";
        return false;
    }
    for (int node : m_document.Children(m_document.Root(), "Group")) {
        Group group;
        // The group's position among the root's Group elements, used by Save to find it again.
        group.fileIndex = static_cast<int>(m_loaded.size());
        for (int player : m_document.Children(node, "MockPlayer"))
            group.players.push_back(ReadPlayer(m_document, player));
        m_loaded.push_back(group.players);
        m_groups.push_back(std::move(group));
    }
    return true;
}

int CComputerPlayersModel::AddGroup()
{
    // A new group is empty. Save appends it only when Group's default fileIndex is negative.
    m_groups.push_back(Group{});
    return static_cast<int>(m_groups.size()) - 1;
}

bool CComputerPlayersModel::RemoveGroup(int group)
{
    if (group < 0 || group >= static_cast<int>(m_groups.size()))
        return false;
    m_groups.erase(m_groups.begin() + group);
    return true;
}

int CComputerPlayersModel::AddPlayer(int group)
{
    if (group < 0 || group >= static_cast<int>(m_groups.size()))
        return -1;
    auto& players = m_groups[static_cast<size_t>(group)].players;
    MockPlayerRecord player;
    // The default name counts from the group's size, for example "Player 3" for a group of two.
    // Names may repeat after a removal, which Validate allows.
    SetRecordText(player.playerName, sizeof(player.playerName),
                  "Player " + std::to_string(players.size() + 1));
    players.push_back(player);
    return static_cast<int>(players.size()) - 1;
}

bool CComputerPlayersModel::SetPlayer(int group, int index, const MockPlayerRecord& player)
{
    if (group < 0 || group >= static_cast<int>(m_groups.size()))
        return false;
    auto& players = m_groups[static_cast<size_t>(group)].players;
    if (index < 0 || index >= static_cast<int>(players.size()))
        return false;
    MockPlayerRecord& target = players[static_cast<size_t>(index)];
    // The whole record is copied first. Both texts are then read only up to their field size and
    // cut, so an unterminated input field stays within bounds.
    target = player;
    SetRecordText(target.playerName, sizeof(target.playerName),
                  std::string(player.playerName, strnlen(player.playerName, sizeof(player.playerName))));
    SetRecordText(target.photoPath, sizeof(target.photoPath),
                  std::string(player.photoPath, strnlen(player.photoPath, sizeof(player.photoPath))));
    return true;
}

bool CComputerPlayersModel::RemovePlayer(int group, int index)
{
    if (group < 0 || group >= static_cast<int>(m_groups.size()))
        return false;
    auto& players = m_groups[static_cast<size_t>(group)].players;
    if (index < 0 || index >= static_cast<int>(players.size()))
        return false;
    // Only the record is dropped here. Save removes the surplus MockPlayer elements from the end
    // of the group, so the players later in the group shift up a position.
    players.erase(players.begin() + index);
    return true;
}

std::string CComputerPlayersModel::Validate() const
{
    for (size_t g = 0; g < m_groups.size(); ++g) {
        for (const MockPlayerRecord& player : m_groups[g].players) {
            std::string error = ValidateComputerPlayer(player);
            if (!error.empty())
                return "Group " + std::to_string(g + 1) + ": " + error;
        }
    }
    return {};
}

bool CComputerPlayersModel::Save()
{
    m_error = Validate();
    if (!m_error.empty())
        return false;
    CConfigXmlDocument document;
    document.SetDocumentText(m_document.GetText());
    auto fail = [&] {
        m_error = "The computer players cannot be written to " + GetPath() + ".";
        return false;
    };
    // The same three passes as the tables' Save: edit kept groups, remove dropped ones from the
    // last down, append new ones.
    std::vector<bool> kept(m_loaded.size(), false);
    for (const Group& group : m_groups) {
        if (group.fileIndex < 0)
            continue;
        kept[static_cast<size_t>(group.fileIndex)] = true;
        // node finds the group by file position each time UpdatePlayers asks, since its inserts
        // and removals parse the document again.
        auto node = [&]() {
            std::vector<int> groups = document.Children(document.Root(), "Group");
            return group.fileIndex < static_cast<int>(groups.size())
                       ? groups[static_cast<size_t>(group.fileIndex)]
                       : 0;
        };
        if (!UpdatePlayers(document, node, m_loaded[static_cast<size_t>(group.fileIndex)], group.players))
            return fail();
    }
    // Removing from the last position down keeps the positions of groups still to be removed
    // valid.
    for (size_t i = m_loaded.size(); i > 0; --i) {
        if (kept[i - 1])
            continue;
        std::vector<int> groups = document.Children(document.Root(), "Group");
        if (groups.size() < i || !document.RemoveElement(groups[i - 1]))
            return fail();
    }
    for (const Group& group : m_groups) {
        if (group.fileIndex >= 0)
            continue;
        int root = document.Root();
        std::vector<int> groups = document.Children(root, "Group");
        std::vector<int> all = document.Children(root);
        // A new group goes after the last Group, or after the last child of the root, or at 0 when
        // the root is empty.
        int previous = !groups.empty() ? groups.back() : (!all.empty() ? all.back() : 0);
        std::string eol = document.LineEnd();
        std::string outer = document.ChildIndent(root, previous);
        // Players of a new group are indented one level below the group, taken from the element
        // before it when that has children.
        std::string inner = InnerIndent(document, previous, outer);
        std::string markup = "<Group>";
        for (const MockPlayerRecord& player : group.players)
            markup += eol + inner + PlayerMarkup(player);
        markup += eol + outer + "</Group>";
        if (root == 0 || !document.InsertChild(root, previous, markup))
            return fail();
    }
    if (!SaveDocument(document, GetPath(), m_error))
        return false;
    // Loading again gives new groups their fileIndex and resets the snapshot to what was written.
    return Load();
}
