#pragma once
// The log-on server: the entity that clients reach first. It numbers every accepted connection (the number
// is the session number), queues log-ons, statistics requests and photo uploads for its worker, answers the
// list of game servers from its directory and keeps the count of logged-on players. It owns the database
// server that game servers talk to and the log-on worker; its logged-on connections are the only record of
// who is online, and the database server looks players up among them.
//
// Lock order: the database server's connection lock, then this entity's connection lock, then the
// directory lock "GameServerArray" or the queue lock "RelayFile", then the password lock, then a
// connection's own lock. The logged-on count and every log-on state change under the connection lock.
//
// Threads: accept (socket server), receive (OnMessage), cleanup, log-on relay (worker), plus the database
// server's threads, which read and change this entity's connections under its connection lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/BaseServer.h"
#include "framework/ComEntityBase.h"
#include "framework/GameServerInfo.h"
#include "framework/MessageRelayFile.h"
#include "framework/Messages.h"
#include "framework/NamedMutexPair.h"
#include "services/DataOperation.h"
#include "services/DatabaseServer.h"

class CLoginServer;

// The log-on port: every accepted connection gets the entity's next serial as its session number.
class CLoginSocketServer : public CBaseServer
{
protected:
    int HandleAccepted(int socket, const std::string& peerIp) override;
};

// Runs the log-on worker's queue loop for the log-on server.
class CLogonRelayThread : public CBaseThread
{
public:
    explicit CLogonRelayThread(CLoginServer* server) : m_server(server) {}
    ~CLogonRelayThread() override { Stop(); }

protected:
    int Run() override;

private:
    CLoginServer* m_server;
};

class CLoginServer : public CComEntityBase
{
public:
    static const int LOWEST_VERSION = 150;
    static const int HIGHEST_VERSION = 170;
    // Game servers the directory lists at most.
    static const int MAX_GAME_SERVERS = 256;
    static constexpr const char* QUEUE_OPEN_FAILED = "create file relayfile.dat failed";
    // A connection that is not logged on (nor has a log-on queued) and has sent nothing valid for this long
    // is closed.
    static const int IDLE_LIMIT_MS = 60000;

    // databaseFile: the account database; workFolder: where the queue files and photos lie (empty: the
    // working directory).
    explicit CLoginServer(const std::string& databaseFile = CDataOperation::DATABASE_FILE,
                          const std::string& workFolder = "");
    ~CLoginServer() override;

    // Stops every thread that can reach this object: accept, receive and cleanup, the database server's
    // threads and the relay thread, then lets go of work still queued. Safe to call again; a subclass's
    // destructor calls it first.
    void Shutdown();

    // Names the entity and sets the listening address of the log-on port.
    int Init(const std::string& ip, int port, int any);
    // First call: opens and empties the log-on queue, then starts the relay, cleanup and accept threads.
    // Later calls do nothing. Returns 1.
    int Start();
    int StartLogonRelayThread();
    // Body of the relay thread.
    int RunLogonRelay();

    int OnMessage(CPlayer* connection, const char* body, int length, int type) override;
    int CleanupLoop() override { return RunCleanupSweeps(); }

    // A lost client: out of the list, logged off, socket shut, deleted once nothing refers to it.
    int DisconnectClient(CPlayer* connection);
    // 1 when a connection other than except is logged on with this account. Connection lock held.
    int IsUserLoggedOn(int accountId, const CPlayer* except = nullptr);

    // Called by the database server for a registration; 0.
    virtual int RegisterGameServer(CPlayer* connection, const MsgGameServerInfo& message);
    // Called by the database server when a game server's connection is lost: drops its entries.
    virtual int OnGameServerLost(CPlayer* connection);

    // Sets a connection's log-on state and keeps the logged-on count in step. Connection lock held.
    void SetLogonState(CPlayer* connection, int state);
    int GetLoggedOnCount() const { return m_loggedOnCount.load(); }
    // The password queued under this ticket, removed from memory as it is taken (empty when none).
    std::string TakePassword(uint32_t ticket);
    // Wipes the password queued under this ticket, or every one.
    void DropPassword(uint32_t ticket);
    void DropPasswords();

    int GetServerMode() const { return m_serverMode; }
    // The single-player edition marks its in-process log-on server with mode 1.
    void SetServerMode(int mode) { m_serverMode = mode; }
    int GetLowestVersion() const { return m_lowestVersion; }
    int GetHighestVersion() const { return m_highestVersion; }
    // A copy of the directory, taken under its lock.
    CGameServerInfoArray GetDirectory();

    CDatabaseServer& DatabaseServer() { return m_databaseServer; }
    CDataOperation& Worker() { return m_worker; }
    CLoginSocketServer& SocketServer() { return m_socketServer; }
    // The port really listened on, or -1.
    int GetPort() const { return m_socketServer.GetPort(); }

    // The notice goes to this server's worker too.
    void SetNoticeHandler(COperatorNotice notice);

    // A photo time stamp: seconds since 1970, but always above every stamp given before in this process,
    // so a changed photo never carries the time of a copy a game server already holds.
    static int64_t NextPhotoTime();

protected:
    // Logged-on connections and those with a log-on queued may stay silent.
    bool MayStaySilent(const CPlayer* connection) const override;

    int m_serverMode = 0;

private:
    void QueueLogon(CPlayer* connection, const char* body, int length);
    void QueueStatsRequest(CPlayer* connection);
    void QueuePhoto(CPlayer* connection, const char* body, int length);
    void SendDirectory(CPlayer* connection);
    // Appends one record under the queue lock; false when it was not written.
    bool AppendRecord(const void* record, int length);

    CGameServerInfoArray m_directory; // guarded by m_directoryLock
    // Registrations refused because another live link holds their address; guarded by m_directoryLock.
    std::vector<CGameServerInfo> m_waiting;
    CLoginSocketServer m_socketServer;
    CDatabaseServer m_databaseServer;
    CNamedMutexPair m_directoryLock;
    std::atomic<int> m_loggedOnCount{0}; // changed under the connection lock
    int m_started = 0;                   // console thread only
    bool m_shutDown = false;             // console thread only
    int m_lowestVersion = LOWEST_VERSION;
    int m_highestVersion = HIGHEST_VERSION;
    CDataOperation m_worker;
    CMessageRelayFile m_logonQueue; // the writer's handle; opened by Start
    std::atomic<bool> m_queueOpen{false};
    std::string m_workFolder;
    std::mutex m_passwordMutex;
    std::map<uint32_t, std::string> m_passwords; // guarded by m_passwordMutex
    uint32_t m_nextTicket = 0;                   // guarded by m_passwordMutex
    CLogonRelayThread m_relayThread;
};
