#pragma once
// The game server's two XML configuration files and the records they are read into:
// "Ostrel.dml" (the server's own attributes and its tables with their predefined computer players) and
// "ComputerPlayerconfig.dml" (the computer players that come and go, in groups).
//
// Every value is the text of an element or an attribute; numbers are decimal. A missing file reads as an
// empty document, a missing element or attribute as empty text (0 for numbers), and a text longer than its
// record field is cut to fit. Windows path separators in configured paths become '/'.
// The routines build their document on the stack and share nothing between threads.

#include <string>
#include <vector>

// The game server's own attributes (element ServerAttribute of "Ostrel.dml").
struct ServerAttributeRecord
{
    char ip[200] = {};
    char name[200] = {};
    int mainPort = 0;
    int deskInfoPort = 0;
    char loginServerIp[200] = {};
    int loginServerPort = 0;
};

// One computer player: predefined at a table (seat number used) or one of the names that come and go (seat
// number read and ignored).
struct MockPlayerRecord
{
    int seatNumber = 0;
    char playerName[40] = {};
    int initialChips = 0;
    int sex = 0;
    char photoPath[255] = {};
};

// One table of "Ostrel.dml" with its predefined computer players.
struct GameDeskRecord
{
    int id = 0;
    char name[50] = {};
    int limitType = 1;
    int lowLimitNumber = 0;
    int maxPlayerNumber = 0; // read and kept, used nowhere
    int isTournament = 0;    // read and kept, used nowhere
    int maxMockPlayer = 0;
    int mockPlayerType = 1;
    std::vector<MockPlayerRecord> mockPlayers;
};

// Reading and writing "Ostrel.dml". The game server's operations of the same names call these with the
// path it was given (CGameServer::SetConfigFile); the single-player edition may call them directly.
class CGameServerConfig
{
public:
    // Longest configuration path kept.
    static const int MAX_PATH_LENGTH = 299;

    // Fills the record from GameServer/ServerAttribute (an empty record when there is none). Returns 0.
    static int LoadServerAttribute(const std::string& path, ServerAttributeRecord& record);
    // Empties the list, then reads every GameDesk of the root's GameDesks in document order. A table whose
    // id repeats an earlier table's id is skipped, so one connection can never be joined to two tables.
    // Returns the number of tables read.
    static int LoadDeskConfigs(const std::string& path, std::vector<GameDeskRecord>& desks);
    // Appends one GameDesk element (with its MockPlayer elements) to GameDesks and saves the file.
    // 0 on success; -1 when the file or its GameDesks element is missing or the file cannot be written.
    static int AddDeskConfig(const std::string& path, const GameDeskRecord& desk);
    // Removes every GameDesk element and saves the file. The number removed; -1 when the file or its
    // GameDesks element is missing or the file cannot be written.
    static int RemoveAllDeskConfigs(const std::string& path);

    // A configured path as this system uses it: '\\' becomes '/', cut to maxLength characters.
    static std::string NormalisePath(const std::string& path, size_t maxLength = MAX_PATH_LENGTH);
    // Decimal number at the start of a text as atoi reads it (blanks, a sign, digits), 0 when there is
    // none; values beyond the int range are clamped instead of overflowing.
    static int ParseNumber(const std::string& text);
};

// The list of computer players that come and go ("ComputerPlayerconfig.dml"): a root element of any name
// holding Group elements, each holding MockPlayer elements.
class CComputerPlayerConfig
{
public:
    CComputerPlayerConfig() = default;
    explicit CComputerPlayerConfig(const std::string& path) { SetPath(path); }

    // Keeps the path (at most 300 characters, '\\' as '/').
    void SetPath(const std::string& path);
    const std::string& GetPath() const { return m_path; }

    // Appends every MockPlayer of every Group to the list (which is not emptied first). Returns the number
    // of MockPlayer elements read.
    int LoadGroups(std::vector<MockPlayerRecord>& players) const;

private:
    std::string m_path = "ComputerPlayerconfig.dml";
};
