#pragma once
// The models behind the table dialogs of the configuration library, without widgets: one table record
// with its predefined computer players (the single-player edition's table setting), the whole table list
// of "Ostrel.dml", and the groups of computer players that come and go ("ComputerPlayerconfig.dml").
// Saving writes only what was edited: changed texts and attributes in place, removed elements with their
// lines, new elements after their siblings; everything else of the file stays byte for byte.
// Window thread only.

#include "engine/server/GameServerConfig.h"
#include "outside/Mordex/ConfigXml.h"

#include <string>
#include <vector>

// Checks of one table: id 1 or more, a name, limit type 1-3, low limit 1 to 100000000, computer-player
// type 1-4, at most ten computer players, and for each predefined computer player a seat 0-9 of its own, a
// name, chips 0 or more and sex 0 or 1. "" when good, else why not. Texts are cut by Normalise.
std::string ValidateTable(const GameDeskRecord& table);
// One computer player of the groups file: a name, chips 0 or more (0: random), sex 0 or 1.
std::string ValidateComputerPlayer(const MockPlayerRecord& player);
// A record's texts cut to their fields (never inside a character) and terminated.
void CutTableTexts(GameDeskRecord& table);
void SetRecordText(char* field, size_t size, const std::string& text);

// The tables of "Ostrel.dml".
class CTablesModel
{
public:
    struct Entry
    {
        int fileIndex = -1; // position among the file's GameDesk elements; -1 for a table added here
        GameDeskRecord table;
    };

    explicit CTablesModel(std::string folder = "") : m_folder(std::move(folder)) {}

    // False when the file cannot be read or has no GameDesks element.
    bool Load();
    const std::vector<Entry>& Tables() const { return m_tables; }

    // A new table with the next free id and the defaults; its index.
    int AddTable();
    // Replaces a table (texts cut to their fields). False for a bad index.
    bool SetTable(int index, const GameDeskRecord& table);
    bool RemoveTable(int index);

    // Every table valid and the ids unique. "" when good.
    std::string Validate() const;
    // Validates and writes the edits. False with GetError when refused or not written.
    bool Save();

    std::string GetPath() const;
    const std::string& GetError() const { return m_error; }

private:
    bool WriteTable(CConfigXmlDocument& document, const Entry& entry, const GameDeskRecord& before);

    std::string m_folder;
    std::string m_error;
    CConfigXmlDocument m_document;
    std::vector<Entry> m_tables;
    std::vector<GameDeskRecord> m_loaded; // the file's tables as read, by file index
};

// The groups of "ComputerPlayerconfig.dml".
class CComputerPlayersModel
{
public:
    struct Group
    {
        int fileIndex = -1; // position among the file's Group elements; -1 for a group added here
        std::vector<MockPlayerRecord> players;
    };

    explicit CComputerPlayersModel(std::string folder = "") : m_folder(std::move(folder)) {}

    // False when the file cannot be read or has no root element.
    bool Load();
    const std::vector<Group>& Groups() const { return m_groups; }

    int AddGroup();
    bool RemoveGroup(int group);
    // A new computer player in a group; its index there, -1 for a bad group.
    int AddPlayer(int group);
    bool SetPlayer(int group, int index, const MockPlayerRecord& player);
    bool RemovePlayer(int group, int index);

    std::string Validate() const;
    bool Save();

    std::string GetPath() const;
    const std::string& GetError() const { return m_error; }

private:
    std::string m_folder;
    std::string m_error;
    CConfigXmlDocument m_document;
    std::vector<Group> m_groups;
    std::vector<std::vector<MockPlayerRecord>> m_loaded;
};
