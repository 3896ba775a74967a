#pragma once
// The game server: the entity a client reaches on the main port. It owns its tables, the table-information
// port (the lobby), the link to the database server and the listening socket of the main port, and keeps a
// cache of player photos for its tables. Its own connection list holds only connections that have not
// joined a table yet: a join moves the connection to the table, whose receive thread reads it from then on.
// The operator's console derives from it to follow player counts and table states through the hooks.
// Owned by the console (or the single-player host), which builds it from the configuration file.
//
// Lock order: this server's connection lock, then a table's connection lock, then the connector's
// connection lock, then the player-totals mutex. The table-list lock, the photo lock and the random lock
// are leaves: nothing else is taken while one is held.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/desk/DeskHost.h"
#include "engine/server/GameServerConfig.h"
#include "engine/server/GameToDatabaseServerConnector.h"
#include "engine/server/LobbyServer.h"
#include "framework/BaseServer.h"
#include "framework/ComEntityBase.h"
#include "framework/GameServerInfo.h"
#include "framework/Messages.h"
#include "framework/PointerArray.h"
#include "platform/base/NamedMutex.h"
#include "platform/base/Random.h"

class CGameDesk;

// The listening socket of the game server's main port.
class CGameSocketServer : public CBaseServer
{
};

class CGameServer : public CComEntityBase, public CDeskHost
{
public:
    CGameServer();
    // Shuts down, then deletes the tables.
    ~CGameServer() override;

    // Stops and joins every thread of the server, its lobby, its link and its tables, so that nothing runs
    // a handler or a hook any more. Every subclass calls it first in its destructor.
    void Shutdown();

    int OnMessage(CPlayer* connection, const char* body, int length, int type) override;
    int CleanupLoop() override { return RunCleanupSweeps(); }

    // Hooks for the console; they do nothing here. Called from the lobby's and the tables' threads, often
    // with a table's connection lock held.
    virtual void OnLobbyConnectionsChanged() {}
    void OnDeskPlayersChanged(int deskId) override {}
    void OnDeskStateChanged(int deskId) override {}

    // Name and address as the clients are told them (each cut to 99 characters), the two ports, and the
    // address of the database server; names the entity and sets the listening addresses.
    void Init(const std::string& name, const std::string& ip, int mainPort, int deskInfoPort,
              const std::string& loginServerIp, int loginServerPort, int anyAddress);
    // The path of "Ostrel.dml" (at most 299 characters, '\\' as '/').
    void SetConfigFile(const std::string& path);
    const std::string& GetConfigFile() const { return m_configFile; }

    // The configuration file's operations on the path set above (see CGameServerConfig).
    int LoadServerAttribute(ServerAttributeRecord& record) const;
    int LoadDeskConfigs(std::vector<GameDeskRecord>& desks) const;
    int AddDeskConfig(const GameDeskRecord& desk) const;
    int RemoveAllDeskConfigs() const;

    // Takes over a table (deleted with the server) and makes this server its host and database link.
    // Tables are added before the server starts. Returns its index; -1 for a null table or one whose id
    // another table has already, since one connection must never be joined to two tables.
    int AddDesk(CGameDesk* desk);
    int GetDeskCount() const;
    // The table at that index, or null.
    CGameDesk* GetDesk(int index) const;

    // 1 connected and registered, 0 already connected, -1 no socket, -2 connect failed; refused by the
    // database server: CGameToDatabaseServerConnector::CONNECT_NAME_IN_USE (a game server of this name and
    // address is linked there), CONNECT_RUN_ENDED (this run has ended there) or CONNECT_RUN_GAP (this run
    // met a gap there: its account database is behind it); CONNECT_KEPT_NOT_STORED when
    // the records kept from the earlier run were taken but not all stored (the connector says what is left).
    int ConnectToDatabase();
    int IsDatabaseConnected() const { return m_connector.IsConnected(); }

    // The database server has ended this run: its hands were void and its players' table chips are back in
    // their banks. Every table stops at once and lets its people go without returning those chips. Called
    // once, on the database link's thread, with no lock held.
    virtual void OnRunEnded();

    // Once: the accept threads of both ports, the lobby's broadcast and cleanup threads, the database link's
    // receive loop and reconnection thread, and this server's cleanup thread. The receive loops of this
    // server and of the lobby are started by the caller. 1 when started now, 0 when started already.
    int Start();
    int IsStarted() const { return m_started.load(); }
    // Closes both listening ports and joins their accept threads; connections already accepted stay.
    void StopAccepting();
    // Waits until both ports listen: 1, or the failing port's Listen result (0 when it did not try yet).
    int WaitListening(int ms);
    // The ports really listened on (the ones the system chose for port 0), or -1.
    int GetMainPort() const { return m_socketServer.GetPort(); }
    int GetDeskInfoPort() const { return m_lobby.GetPort(); }
    // The system's error number when that port could not listen, else 0.
    int GetMainListenError() const { return m_socketServer.GetListenError(); }
    int GetDeskInfoListenError() const { return m_lobby.GetListenError(); }
    // After the first start: starts again the accept thread of each port that does not listen (it could
    // not, or it was closed); a port that listens stays as it is.
    void ListenAgain();

    void StartAllDesks();
    void ResumeAllDesks();
    void StartDesk(int deskId);
    void ResumeDesk(int deskId);
    // Every table stops after its hand; with the flag also halts it at once. Returns 0.
    int StopAllDesks(int halt);

    int GetTotalConnections() const;
    int GetTotalComputerPlayers() const;
    int GetTotalMaxComputerPlayers() const;
    // A table index and a free seat for a computer player that comes and goes; both -1 when there is none.
    // 1 when both were found.
    int PickSeatForComputerPlayer(int* deskIndex, int* seat);

    // Photos the cache keeps at most; beyond that the one used least recently goes.
    static const int MAX_CACHED_PHOTOS = 512;
    // Replaces the cached photo of the account or adds one; returns a copy of the record.
    SDeskPhoto CachePhoto(int accountId, const uint8_t* bytes, int size, int64_t time);
    bool FindCachedPhoto(int accountId, SDeskPhoto* photo) override;
    // Hands a photo to the tables with that id. Called without any lock held.
    void SendPhotoToDesk(const SDeskPhoto& photo, int deskId);

    // The player-totals mutex: held while the database link changes a connection's session fields.
    void WaitTotals() { m_totalsMutex.Lock(); }
    void ReleaseTotals() { m_totalsMutex.Unlock(); }

    int GetNoticeMode() const override { return m_noticeMode.load(); }
    void SetNoticeMode(int mode) { m_noticeMode.store(mode); }

    // The single-player edition's table administration, reached in-process only: the networked server
    // ignores MSG_DESK_ADMIN from its connections, since any peer could otherwise stop every table.
    // DESK_ADMIN_RESUME starts and resumes one table (all when the id is below 0) and the server;
    // DESK_ADMIN_STOP halts every table. Returns 0.
    int OnDeskAdmin(const MsgDeskAdmin& message);

    CGameServerInfo GetServerInfo() const;
    const std::string& GetLoginServerIp() const { return m_loginServerIp; }
    int GetLoginServerPort() const { return m_loginServerPort; }
    CGameToDatabaseServerConnector& Connector() { return m_connector; }
    CLobbyServer& Lobby() { return m_lobby; }
    // The connections a table holds, read without its lock, so that a caller holding another table's lock
    // never waits for this one.
    int ReadDeskConnectionCount(CGameDesk* desk) const;

    // The tables as they are now (the list itself is guarded by a leaf lock).
    std::vector<CGameDesk*> DeskSnapshot() const;

protected:
    // A connection lost before it joined a table: out of the list, deleted by the cleanup loop.
    void DisconnectClient(CPlayer* connection) { DisconnectConnection(connection); }
    // Moves the connection to the table with that id; a table id that no table has drops the connection.
    void JoinDesk(CPlayer* connection, int deskId);
    void OnTableLogon(CPlayer* connection, const MsgTableLogon& logon);

    CGameServerInfo m_serverInfo; // set by Init before the threads start

private:
    CGameToDatabaseServerConnector m_connector;
    CLobbyServer m_lobby;
    CGameSocketServer m_socketServer;
    mutable CNamedMutex m_deskListLock;
    CPointerArray<CGameDesk> m_desks; // guarded by m_deskListLock
    // The cached photo of the account, made the most recently used; null when none. Photo lock held.
    SDeskPhoto* TouchPhoto(int accountId);

    mutable std::mutex m_photoLock;
    std::vector<SDeskPhoto> m_photos; // guarded by m_photoLock
    CNamedMutex m_totalsMutex;
    std::mutex m_randomLock;
    CRandom m_random; // guarded by m_randomLock
    std::string m_configFile;
    std::string m_loginServerIp;
    int m_loginServerPort = 0;
    std::atomic<int> m_started{0};
    std::atomic<int> m_noticeMode{NOTICE_MODE_QUIET};
};
