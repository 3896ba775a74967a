#pragma once
// The whole server stack in one process, assembled the way the server console assembles it: a working folder
// with a fresh "game.ptf", "servercfg.ini", "Ostrel.dml", "ComputerPlayerconfig.dml", "photos" and
// "ComputerPhotos"; the log-on server with its database server and log-on worker; the chips worker; the
// computer-player manager; and the game server with its tables, predefined computer players,
// table-information port and database link. Every pause of the game goes through the fixture's sleeper, so
// tests and load runs play whole hands in a fraction of their time. Used by the end-to-end tests, the load
// program and the stand-alone stack program.
//
// The database server's port is chosen by the system, so the log-on side comes up first and the game
// server's configuration then names that port; the rest follows the console's order. Stop is the console's
// close: every table halted, the computer players stopped, the chips worker and the log-on server deleted,
// then the game server.
//
// Used from one thread (the test's); the parts run their own threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/computer/ComputerPlayer.h"
#include "engine/computer/ComputerPlayerManager.h"
#include "engine/server/GameServerConfig.h"
#include "engine/server/KelvaneGameServer.h"
#include "platform/base/Sleeper.h"
#include "platform/sql/ADODatabase.h"
#include "services/AccountSystem.h"
#include "services/DataOperation.h"
#include "services/LoginServer.h"
#include "tests/support/ReservedPort.h"
#include "tests/support/TempFolder.h"

struct SStackOptions
{
    // Working folder; empty: a fresh temporary folder that goes with the fixture. A folder that holds a
    // "game.ptf" keeps it; the settings files are written anew.
    std::string folder;
    // The log-on port; 0 lets the system choose one.
    int loginPort = 0;
    // Listen on every address of the host instead of the loopback address only.
    bool anyAddress = false;
    // The tables of "Ostrel.dml" with their predefined computer players, and the names of
    // "ComputerPlayerconfig.dml" for the computer players that come and go.
    std::vector<GameDeskRecord> tables;
    std::vector<MockPlayerRecord> comeAndGo;
    // Every game pause lasts pauseNumerator / pauseDenominator of its time (1 / 1 is real time).
    int64_t pauseNumerator = 1;
    int64_t pauseDenominator = 40;
    // When set, makes the sleeper of the game's pauses instead (the two numbers above are then not used).
    std::function<std::unique_ptr<CSleeper>()> makeSleeper;
    // [GameSettings] of "servercfg.ini". The action waits count in pauses, so they shrink with them.
    int gameSpeed = 0;
    int remindSeconds = 120;
    int timeoutSeconds = 120;
    // Start the computer-player manager (the computer players that come and go).
    bool computerPlayerManager = true;
    // Seeds every random source made afterwards (0: keyed from the operating system).
    uint64_t seed = 0;
    // Hash passwords at the library's lowest cost (quick tests) instead of the production cost.
    bool lowestPasswordCost = true;
    // The game server links to another stack's database server on this port (0: this stack's own), with the
    // link key of that file ([DatabaseServer] linkkeyfile; empty: this folder's own).
    int linkPort = 0;
    std::string linkKeyFile;

    SStackOptions();
};

class CStackFixture
{
public:
    // Table ids of the default configuration.
    enum
    {
        TABLE_FIXED = 1,       // fixed limit 10/20, three computer players that buy again when broke
        TABLE_NO_LIMIT = 2,    // no limit 10/20, three computer players that buy again when broke
        TABLE_POT_LIMIT = 3,   // pot limit 20/40, two computer players that leave when broke
        TABLE_COME_AND_GO = 4, // fixed limit 10/20, computer players that come and go
        TABLE_EMPTY = 5,       // no limit 10/20, no computer players
    };

    static std::vector<GameDeskRecord> DefaultTables();
    static std::vector<MockPlayerRecord> DefaultComeAndGo();
    // A table record; computer players are added to its list by the caller.
    static GameDeskRecord Table(int id, const std::string& name, int limitType, int lowLimit, int mockType,
                                int maxMock);
    static MockPlayerRecord Computer(const std::string& name, int seat, int chips, int sex = 0,
                                     const std::string& photo = "");

    explicit CStackFixture(const SStackOptions& options = SStackOptions());
    ~CStackFixture();
    CStackFixture(const CStackFixture&) = delete;
    CStackFixture& operator=(const CStackFixture&) = delete;

    // Builds the working folder and starts everything. False, with the reason in Error(), when a part did
    // not come up (whatever did come up is stopped by Stop or the destructor).
    bool Start();
    // The console's close; safe to call twice.
    void Stop();
    bool IsStarted() const { return m_started; }
    const std::string& Error() const { return m_error; }

    const std::string& Folder() const { return m_folder; }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }
    int LoginPort() const;
    int DatabasePort() const;
    int MainPort() const;
    int DeskInfoPort() const;
    const SStackOptions& Options() const { return m_options; }

    CLoginServer& Login() { return *m_login; }
    CKelvaneGameServer& GameServer() { return *m_gameServer; }
    CComputerPlayerManager& Manager() { return *m_manager; }
    CSleeper& Sleeper() { return *m_sleeper; }
    // The table with that id, or null.
    CGameDesk* Desk(int id);
    // The predefined computer players, in the order of the configuration.
    const std::vector<std::unique_ptr<CComputerPlayer>>& ComputerPlayers() const { return m_computers; }

    // Adds an account; its id, or 0 when it could not be added.
    int AddUser(const std::string& name, const std::string& password, int chips);
    // A value (column "value") of a select with one parameter, read on the fixture's own connection; -1 when
    // there is no row or the database failed.
    int64_t QueryInt(const std::string& sql, int64_t key);
    // The stored bank of an account (-1 when there is none).
    int StoredChips(int accountId);
    // The ChipsChange amounts and the PlayerHandResult rows of an account, in the order stored.
    std::vector<int> ChipsChanges(int accountId);
    std::vector<CHandResultRecord> HandResults(int accountId);
    // Waits until everything the game server reported to the database server before this call is stored:
    // a marker change for an account of the fixture's own goes the same ordered way and is waited for.
    bool Settle(int timeoutMs = 20000);
    // The same for the game server of another stack whose link goes to this stack's database server: the
    // marker goes the way of that game server's reports.
    bool SettleReportsOf(CStackFixture& linked, int timeoutMs = 20000);

    // Every table stops after its hand; waits until each one is idle. False on time-out.
    bool StopTablesAfterHand(int timeoutMs = 20000);
    // The operator's start after a stop: every table resumed.
    void ResumeTables();
    // The chips of the table's predefined computer players (read under the table's lock), and what they
    // started with.
    int64_t ComputerChips(int deskId);
    int64_t InitialComputerChips(int deskId) const;

private:
    bool Fail(const std::string& reason);
    // A path from the settings: as it stands when absolute, else inside the working folder.
    std::string SettingsPath(const std::string& name) const;
    bool PrepareFolder();
    bool WriteGameServerConfig();
    bool StartLogonSide();
    bool LoadTables();
    bool StartGameServer();

    SStackOptions m_options;
    std::unique_ptr<CTempFolder> m_ownFolder;
    std::string m_folder;
    std::string m_databasePath;
    std::string m_error;
    bool m_started = false;
    bool m_stopped = false;
    std::unique_ptr<CSleeper> m_sleeper;
    std::unique_ptr<CComputerPlayerManager> m_manager;
    std::unique_ptr<CKelvaneGameServer> m_gameServer;
    std::vector<std::unique_ptr<CComputerPlayer>> m_computers;
    std::vector<int> m_computerDesks; // table id of each predefined computer player
    std::vector<int> m_computerStart; // chips each predefined computer player started with
    std::unique_ptr<CLoginServer> m_login;
    std::unique_ptr<CDataOperation> m_chipsWorker;
    CADODatabase m_reader;
    int m_sentinelAccount = 0;
    int64_t m_sentinelSent = 0;
    // The game server's main and table-information ports, kept for the fixture's life.
    std::unique_ptr<CReservedPort> m_gamePorts[2];
};
