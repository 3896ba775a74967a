#pragma once
// A working folder for the server program or its console in tests: "servercfg.ini" naming kept ports for
// the log-on and database servers, "Ostrel.dml" with the tables given and kept ports for the game server,
// "ComputerPlayerconfig.dml", a fresh account database, "photos" and the computer players' photos.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/server/GameServerConfig.h"
#include "framework/Messages.h"
#include "platform/net/Socket.h"
#include "tests/support/ReservedPort.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestDatabase.h"

// A port held by another program: listening on every address until Release or the end of the object.
class CTakenPort
{
public:
    explicit CTakenPort(int port) : m_fd(CSocketApi::CreateTcp())
    {
        if (m_fd >= 0 && (CSocketApi::Bind(m_fd, "", port, true) != 0 || CSocketApi::Listen(m_fd, 16) != 0))
            Release();
    }
    ~CTakenPort() { Release(); }
    CTakenPort(const CTakenPort&) = delete;
    CTakenPort& operator=(const CTakenPort&) = delete;

    bool IsTaken() const { return m_fd >= 0; }
    void Release()
    {
        if (m_fd >= 0)
            CSocketApi::Close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

class CConsoleFolder
{
public:
    // A loopback port that no server listens on, kept from every other process until this one ends: a
    // server of the test may bind it, and until one does a connect to it is refused.
    static int FreePort() { return CReservedPort::KeepForProcess(); }

    static GameDeskRecord Table(int id, const std::string& name, int limitType, int lowLimit, int mockType,
                                int maxMock, std::vector<MockPlayerRecord> players = {})
    {
        GameDeskRecord record;
        record.id = id;
        WriteWireText(record.name, name);
        record.limitType = limitType;
        record.lowLimitNumber = lowLimit;
        record.maxPlayerNumber = 10;
        record.mockPlayerType = mockType;
        record.maxMockPlayer = maxMock;
        record.mockPlayers = std::move(players);
        return record;
    }

    static MockPlayerRecord Computer(const std::string& name, int seat, int chips,
                                     const std::string& photo = "")
    {
        MockPlayerRecord record;
        record.seatNumber = seat;
        WriteWireText(record.playerName, name);
        record.initialChips = chips;
        WriteWireText(record.photoPath, photo);
        return record;
    }

    CConsoleFolder()
        : m_path(m_temp.Path().string()), loginPort(m_reserved[0].Port()), databasePort(m_reserved[1].Port()),
          mainPort(m_reserved[2].Port()), deskInfoPort(m_reserved[3].Port())
    {
        std::filesystem::create_directories(m_temp.Path() / "photos");
        std::filesystem::create_directories(m_temp.Path() / "ComputerPhotos");
        std::error_code error;
        std::filesystem::copy(std::filesystem::path(KELVANE_SOURCE_DIR) / "data" / "ComputerPhotos",
                              m_temp.Path() / "ComputerPhotos", std::filesystem::copy_options::skip_existing,
                              error);
    }

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

    bool MakeDatabase() { return CTestDatabase::MakeDatabase(m_path); }

    // remindSeconds and timeoutSeconds: [GameSettings].
    void WriteSettings(int remindSeconds = 20, int timeoutSeconds = 30)
    {
        std::ostringstream ini;
        ini << "[LoginServer]\nipaddress=127.0.0.1\nipport=" << loginPort << "\ndatabaseDir=\n\n"
            << "[DatabaseServer]\nipaddress=\nipport=" << databasePort << "\n\n"
            << "[GameSettings]\ngamespeed=0\nremindseconds=" << remindSeconds
            << "\ntimeoutsseconds=" << timeoutSeconds << "\n";
        Write("servercfg.ini", ini.str());
        Write("ComputerPlayerconfig.dml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MockPlayers>\n\t<Group>\n"
              "\t\t<MockPlayer SeatNumber=\"0\" PlayerName=\"Ines\" InitialChips=\"0\" "
              "Sex=\"1\" PhotoPath=\"\"/>\n\t</Group>\n</MockPlayers>\n");
    }

    // linkPort: the database server's port the game server connects to (the configured one by default).
    void WriteTables(const std::vector<GameDeskRecord>& tables, int linkPort = -1)
    {
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GameServer>\n\t<ServerAttribute>\n"
            << "\t\t<Name>Console test</Name>\n\t\t<IP>127.0.0.1</IP>\n"
            << "\t\t<MainPort>" << mainPort << "</MainPort>\n\t\t<DeskInfoPort>" << deskInfoPort
            << "</DeskInfoPort>\n\t\t<LoginServerIP>127.0.0.1</LoginServerIP>\n\t\t<LoginServerPort>"
            << (linkPort < 0 ? databasePort : linkPort) << "</LoginServerPort>\n\t</ServerAttribute>\n"
            << "\t<GameDesks>\n";
        for (const GameDeskRecord& table : tables) {
            xml << "\t\t<GameDesk>\n\t\t\t<ID>" << table.id << "</ID>\n\t\t\t<Name>" << WireText(table.name)
                << "</Name>\n\t\t\t<LimitType>" << table.limitType << "</LimitType>\n\t\t\t<LowLimitNumber>"
                << table.lowLimitNumber << "</LowLimitNumber>\n\t\t\t<MaxPlayerNumber>10</MaxPlayerNumber>\n"
                << "\t\t\t<IsTournament>0</IsTournament>\n\t\t\t<MockPlayerType>" << table.mockPlayerType
                << "</MockPlayerType>\n\t\t\t<MaxMockPlayer>" << table.maxMockPlayer << "</MaxMockPlayer>\n";
            for (const MockPlayerRecord& player : table.mockPlayers)
                xml << "\t\t\t<MockPlayer SeatNumber=\"" << player.seatNumber << "\" PlayerName=\""
                    << WireText(player.playerName) << "\" InitialChips=\"" << player.initialChips
                    << "\" Sex=\"0\" PhotoPath=\"" << WireText(player.photoPath) << "\"/>\n";
            xml << "\t\t</GameDesk>\n";
        }
        xml << "\t</GameDesks>\n</GameServer>\n";
        Write("Ostrel.dml", xml.str());
    }

    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    CTempFolder m_temp;
    std::string m_path;
    // The four ports stay kept while the folder lives, so no other process takes one before or between the
    // starts of the test's servers.
    CReservedPort m_reserved[4];

public:
    const int loginPort;
    const int databasePort;
    const int mainPort;
    const int deskInfoPort;
};
