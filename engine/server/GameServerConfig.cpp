/*
 * Reads and writes the server's XML settings through CXmlDocument: the ServerAttribute block under
 * GameServer, the GameDesk entries under GameDesks with their MockPlayer children, and a separate
 * file of MockPlayer groups. The readers move a cursor that FindChildElement advances among
 * children and that EnterElement and LeaveElement move down and up, so each enter is paired with a
 * leave and each named read first rewinds to the first child. Numbers are parsed leniently and
 * clamped, and texts are cut into fixed fields. The writers add elements and then save the whole
 * file.
 */
#include "engine/server/GameServerConfig.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

#include "framework/XmlDocument.h"

namespace {

// Copies a text into a fixed field: cut to the field, always terminated, the rest zero.
template <size_t N> void CopyField(char (&field)[N], const std::string& text)
{
    // For example, with N = 8 and "abcdefghij", 7 characters are copied and field[7] is 0. With
    // "ab", 2 are copied and 6 zero bytes follow.
    size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

// Makes the current element's first child the place where the next child search starts.
void RewindChildren(CXmlDocument& document)
{
    // When the leave fails, nothing is re-entered and the position stays where it was.
    if (document.LeaveElement())
        document.EnterElement();
}

// The text of the current element's child of that name; empty when there is none. Every search starts
// at the first child, so a missing element never reads as the text of the one read before it.
std::string ReadChildText(CXmlDocument& document, std::string_view name)
{
    RewindChildren(document);
    if (!document.FindChildElement(name))
        return {};
    // An element that is found but cannot be entered also reads as empty.
    if (!document.EnterElement())
        return {};
    std::string text = document.GetElementContent();
    // Leaving returns to the parent's children, so the caller's next read searches among the same
    // siblings.
    document.LeaveElement();
    return text;
}

int ReadChildNumber(CXmlDocument& document, std::string_view name)
{
    // A missing child reads as 0, since ParseNumber finds no digits.
    return CGameServerConfig::ParseNumber(ReadChildText(document, name));
}

// The five attributes of the current MockPlayer element.
MockPlayerRecord ReadMockPlayer(const CXmlDocument& document)
{
    MockPlayerRecord player;
    player.seatNumber = CGameServerConfig::ParseNumber(document.GetAttribute("SeatNumber"));
    CopyField(player.playerName, document.GetAttribute("PlayerName"));
    player.initialChips = CGameServerConfig::ParseNumber(document.GetAttribute("InitialChips"));
    player.sex = CGameServerConfig::ParseNumber(document.GetAttribute("Sex"));
    // The photo path is cut to one less than the field size, leaving room for the terminator.
    CopyField(player.photoPath, CGameServerConfig::NormalisePath(document.GetAttribute("PhotoPath"),
                                                                 sizeof(player.photoPath) - 1));
    return player;
}

// Loads the file and enters the root's GameDesks element. False when there is none.
bool EnterGameDesks(CXmlDocument& document, const std::string& path)
{
    document.LoadFile(path);
    if (!document.FindChildElement("GameDesks"))
        return false;
    // This also returns false when GameDesks cannot be entered. On true, the cursor sits among
    // GameDesks' children.
    return document.EnterElement();
}

} // namespace

std::string CGameServerConfig::NormalisePath(const std::string& path, size_t maxLength)
{
    // Cutting counts characters before the replacement. For example, "C:\a\b" with a maximum of 5
    // becomes "C:\a\" and then "C:/a/".
    std::string result = path.substr(0, std::min(path.size(), maxLength));
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

int CGameServerConfig::ParseNumber(const std::string& text)
{
    // Leading whitespace, one optional sign, then digits up to the first non-digit are read. "
    // 12abc" gives 12, and text with no digits gives 0.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping the magnitude at INT_MAX+1 keeps the long long from overflowing and still lets
        // "-2147483648" come through exactly. "99999999999" clamps to INT_MAX, and "-99999999999"
        // clamps to INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int CGameServerConfig::LoadServerAttribute(const std::string& path, ServerAttributeRecord& record)
{
    // The record is reset first, so a missing block leaves every field at its default.
    record = ServerAttributeRecord();
    CXmlDocument document;
    document.LoadFile(path);
    if (!document.FindElement("GameServer") || !document.FindChildElement("ServerAttribute") ||
        !document.EnterElement())
        return 0;
    CopyField(record.name, ReadChildText(document, "Name"));
    CopyField(record.ip, ReadChildText(document, "IP"));
    record.mainPort = ReadChildNumber(document, "MainPort");
    record.deskInfoPort = ReadChildNumber(document, "DeskInfoPort");
    CopyField(record.loginServerIp, ReadChildText(document, "LoginServerIP"));
    record.loginServerPort = ReadChildNumber(document, "LoginServerPort");
    // This returns 0 whether or not the block was found; only the record shows what was read.
    return 0;
}

int CGameServerConfig::LoadDeskConfigs(const std::string& path, std::vector<GameDeskRecord>& desks)
{
    // The vector is emptied first, so a file without GameDesks yields an empty list and 0.
    desks.clear();
    CXmlDocument document;
    if (!EnterGameDesks(document, path))
        return 0;
    // The search goes on after the GameDesk last read, so each one is read once.
    while (document.FindChildElement("GameDesk")) {
        if (!document.EnterElement())
            break;
        GameDeskRecord desk;
        desk.id = ReadChildNumber(document, "ID");
        CopyField(desk.name, ReadChildText(document, "Name"));
        desk.limitType = ReadChildNumber(document, "LimitType");
        desk.lowLimitNumber = ReadChildNumber(document, "LowLimitNumber");
        desk.maxPlayerNumber = ReadChildNumber(document, "MaxPlayerNumber");
        desk.isTournament = ReadChildNumber(document, "IsTournament");
        desk.mockPlayerType = ReadChildNumber(document, "MockPlayerType");
        desk.maxMockPlayer = ReadChildNumber(document, "MaxMockPlayer");
        // The field reads moved the child cursor, so the search for MockPlayer children starts
        // again from the first child.
        RewindChildren(document);
        while (document.FindChildElement("MockPlayer")) {
            if (!document.EnterElement())
                break;
            desk.mockPlayers.push_back(ReadMockPlayer(document));
            document.LeaveElement();
        }
        document.LeaveElement();
        // When ids repeat, the first GameDesk in the file wins. For example, of two desks with ID
        // 3, only the earlier is kept, which matches AddDesk's refusal of repeated ids.
        bool duplicate = std::any_of(desks.begin(), desks.end(),
                                     [&](const GameDeskRecord& other) { return other.id == desk.id; });
        if (!duplicate)
            desks.push_back(std::move(desk));
    }
    // The count is of desks kept, after duplicates are dropped.
    return static_cast<int>(desks.size());
}

int CGameServerConfig::AddDeskConfig(const std::string& path, const GameDeskRecord& desk)
{
    CXmlDocument document;
    // Every failure returns -1 before SaveFile, so the file on disk changes only through the save
    // at the end.
    if (!EnterGameDesks(document, path))
        return -1;
    if (!document.AddChildElement("GameDesk") || !document.EnterElement())
        return -1;
    const std::pair<const char*, std::string> values[] = {
        {"ID", std::to_string(desk.id)},
        {"Name", std::string(desk.name, strnlen(desk.name, sizeof(desk.name)))},
        {"LimitType", std::to_string(desk.limitType)},
        {"LowLimitNumber", std::to_string(desk.lowLimitNumber)},
        {"MaxPlayerNumber", std::to_string(desk.maxPlayerNumber)},
        {"IsTournament", std::to_string(desk.isTournament)},
        {"MockPlayerType", std::to_string(desk.mockPlayerType)},
        {"MaxMockPlayer", std::to_string(desk.maxMockPlayer)},
    };
    for (const auto& [name, text] : values)
        if (!document.AddChildElement(name, text))
            return -1;
    for (const MockPlayerRecord& player : desk.mockPlayers) {
        if (!document.AddChildElement("MockPlayer") || !document.EnterElement())
            return -1;
        // The attributes are set on the new MockPlayer node by its position.
        int node = document.GetCurrentPosition();
        std::string name(player.playerName, strnlen(player.playerName, sizeof(player.playerName)));
        std::string photo(player.photoPath, strnlen(player.photoPath, sizeof(player.photoPath)));
        // The chain stops at the first attribute that cannot be set.
        bool ok = document.SetNodeAttributeInt(node, "SeatNumber", player.seatNumber) &&
                  document.SetNodeAttribute(node, "PlayerName", name) &&
                  document.SetNodeAttributeInt(node, "InitialChips", player.initialChips) &&
                  document.SetNodeAttributeInt(node, "Sex", player.sex) &&
                  document.SetNodeAttribute(node, "PhotoPath", photo);
        if (!ok || !document.LeaveElement())
            return -1;
    }
    document.LeaveElement();
    // This gives 0 when the save succeeds and -1 when it fails.
    return document.SaveFile(path) ? 0 : -1;
}

int CGameServerConfig::RemoveAllDeskConfigs(const std::string& path)
{
    CXmlDocument document;
    if (!EnterGameDesks(document, path))
        return -1;
    int removed = 0;
    while (document.FindChildElement("GameDesk")) {
        // Removal stops at the first GameDesk that cannot be removed.
        if (!document.RemoveChildElement())
            break;
        ++removed;
    }
    // The count is returned only when the save succeeds. With no GameDesk elements the file is
    // still saved and the result is 0.
    return document.SaveFile(path) ? removed : -1;
}

void CComputerPlayerConfig::SetPath(const std::string& path)
{
    // This path is cut to 300 characters, not to MAX_PATH_LENGTH.
    m_path = CGameServerConfig::NormalisePath(path, 300);
}

int CComputerPlayerConfig::LoadGroups(std::vector<MockPlayerRecord>& players) const
{
    // Players are appended without clearing the vector, and the return value counts only those
    // added by this call.
    CXmlDocument document;
    document.LoadFile(m_path);
    if (!document.FindElement())
        return 0;
    int read = 0;
    // Each Group's MockPlayer children are appended in file order, group after group.
    while (document.FindChildElement("Group")) {
        if (!document.EnterElement())
            break;
        while (document.FindChildElement("MockPlayer")) {
            if (!document.EnterElement())
                break;
            players.push_back(ReadMockPlayer(document));
            ++read;
            document.LeaveElement();
        }
        document.LeaveElement();
    }
    return read;
}
