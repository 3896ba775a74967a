#pragma once
// The single-player edition's servers, hosted in the client's own process: the log-on server with its
// database server and chips worker, and a game server with the tables and predefined computer players of
// "Ostrel.dml". The lobby reaches them over loopback with its ordinary sockets; only the table rebuild and
// the game speed work on the objects directly. Everything lives in the working folder given.
//
// Stop is the one shutdown path: the computer players stop, the tables halt, the game server's run ends at
// the database server, the workers and servers stop and are joined, before anything is destroyed. Window
// thread only; the parts run their own threads.

#include "engine/computer/ComputerPlayer.h"
#include "engine/server/GameServerConfig.h"
#include "engine/server/KelvaneGameServer.h"
#include "platform/base/LinkKey.h"
#include "services/DataOperation.h"
#include "services/LoginServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLocalServers
{
public:
    // The log-on port when "clientcfg.ini" names none.
    static constexpr int DEFAULT_LOGIN_PORT = 8970;
    // The log-on server's mode in its replies: the single-player edition.
    static constexpr int SERVER_MODE = 1;

    // folder: the working folder with "Ostrel.dml", "game.ptf", "photos" and "ComputerPhotos".
    explicit CLocalServers(std::string folder = ".");
    ~CLocalServers();
    CLocalServers(const CLocalServers&) = delete;
    CLocalServers& operator=(const CLocalServers&) = delete;

    // Reads "Ostrel.dml" and builds its tables with their computer players (not yet started). The number
    // of tables built.
    int LoadLocalDesks(int gameSpeed);
    // Starts the log-on server on loginPort, its database server and the chips worker, then the game
    // server with its tables. False, with the reason in GetError, when a part did not come up.
    bool StartLocalServers(int loginPort);
    // Rebuilds one table from an edited record: the table halts, its computer players go, it takes the
    // record's stakes and name and its new computer players, and starts again. False for an unknown table.
    bool RebuildLocalDesk(int tableId, const GameDeskRecord& record);
    void SetGameSpeed(int seconds);
    // The longest a hand at the edition's tables can take at a game speed, with computer players that think
    // as long as they may.
    static int64_t LongestHandMs(int gameSpeed);
    // The lobby's own connection to the log-on server, known by its local port: never timed out for
    // silence.
    void KeepLobbyConnection(int localPort);
    // Whether the account has chips at a table or chips changes on their way to its stored bank (those held
    // for the end of a hand included); bank, when given, gets the bank the database server holds for it (-1
    // when unknown). False, with bank -1, before the servers started.
    bool HasChipsOut(int accountId, int64_t* bank = nullptr);
    void Stop();

    bool IsRunning() const { return m_running; }
    const std::string& GetError() const { return m_error; }
    // The start failed because the records kept from the game server's earlier run are not all stored yet,
    // or because the account database refuses to store the run: GetError says so, for the player.
    bool KeptRecordsLeft() const { return m_keptRecordsLeft; }
    bool ErrorForThePlayer() const { return m_keptRecordsLeft || m_notStored; }
    // After Stop: the game server's run had records the database server did not store that could not be
    // kept for the next start either.
    bool RecordsLost() const { return m_recordsLost; }
    CKelvaneGameServer& GameServer() { return *m_gameServer; }
    const ServerAttributeRecord& Attributes() const { return m_attributes; }
    const std::vector<GameDeskRecord>& Tables() const { return m_tables; }
    int ComputerPlayerCount() const { return static_cast<int>(m_computers.size()); }
    int GetLoginPort() const;
    std::string File(const std::string& name) const;

private:
    struct SComputer
    {
        int tableId = 0;
        std::unique_ptr<CComputerPlayer> player;
    };

    void AddComputers(CGameDesk* desk, const GameDeskRecord& record);
    bool Fail(const std::string& reason);

    std::string m_folder;
    std::string m_error;
    bool m_running = false;
    bool m_stopped = false;
    bool m_keptRecordsLeft = false;
    bool m_notStored = false; // the last start's run could not be stored
    bool m_recordsLost = false;
    ServerAttributeRecord m_attributes;
    CLinkKey m_linkKey;
    std::vector<GameDeskRecord> m_tables;
    std::vector<SComputer> m_computers;
    std::unique_ptr<CKelvaneGameServer> m_gameServer;
    std::unique_ptr<CLoginServer> m_login;
    std::unique_ptr<CDataOperation> m_chipsWorker;
};
