#pragma once
// The table-information port of a game server: clients keep a connection here to learn the list of tables
// (name, id, stakes, player counts). A list request is answered at once, and a thread of its own repeats the
// whole list to every connected client about once a second. Owned by its game server, whose tables it
// reads.
//
// Lock order: the entries are read from the tables (each under its own lock, briefly) before this entity's
// connection lock is taken, so the lobby never holds its lock while it waits for a table. Sends never block
// (ordered, threaded sends).

#include <atomic>
#include <string>
#include <vector>

#include "framework/BaseServer.h"
#include "framework/ComEntityBase.h"
#include "framework/Messages.h"
#include "platform/base/BaseThread.h"
#include "platform/base/Sleeper.h"

class CGameServer;
class CLobbyServer;

// The listening socket of the table-information port.
class CLobbySocketServer : public CBaseServer
{
};

// Runs the lobby's broadcast loop.
class CLobbyBroadcastThread : public CBaseThread
{
public:
    explicit CLobbyBroadcastThread(CLobbyServer* lobby) : m_lobby(lobby) {}
    ~CLobbyBroadcastThread() override { Stop(); }

protected:
    int Run() override;

private:
    CLobbyServer* m_lobby;
};

class CLobbyServer : public CComEntityBase
{
public:
    // Connections served per batch of the broadcast, and the pauses of one cycle.
    static const int BATCH_SIZE = 5;
    static const int CYCLE_MS = 1000;
    static const int AFTER_COUNT_MS = 100;
    static const int BATCH_PAUSE_MS = 20;
    // A connection's list requests are answered at most once in this time; the others are dropped (the
    // list comes about once a second anyway), and the connection is not read again before the time is up.
    static const int LIST_REQUEST_INTERVAL_MS = 250;
    // A connection that has sent no valid list request for this long after it was accepted is closed;
    // one that did may listen silently.
    static const int IDLE_LIMIT_MS = 60000;

    explicit CLobbyServer(CGameServer* server);
    ~CLobbyServer() override;

    // Base add or remove, then the server's hook.
    int AddConnection(CPlayer* connection) override;
    int RemoveConnection(CPlayer* connection, int deleteFlag) override;
    int OnMessage(CPlayer* connection, const char* body, int length, int type) override;
    int CleanupLoop() override { return RunCleanupSweeps(); }

    // Names the entity and sets the listening address.
    void Init(const std::string& ip, int port, int anyAddress);
    // The accept thread, the broadcast thread and the cleanup thread (the receive loop is started apart).
    int Start();
    // Closes the listening port and joins the accept thread; connected clients stay.
    void StopAccepting() { m_socketServer.Stop(); }
    // Stops and joins every thread of the lobby: accept, broadcast, receive and cleanup.
    void Shutdown();
    int IsBroadcastEnded() const { return m_broadcastEnded.load(); }
    int GetPort() const { return m_socketServer.GetPort(); }
    int WaitListening(int ms) { return m_socketServer.WaitListening(ms); }
    // The system's error number when the port could not listen, else 0.
    int GetListenError() const { return m_socketServer.GetListenError(); }
    // Starts the accept thread again when it does not run (the port could not listen, or was closed).
    void ListenAgain() { m_socketServer.Start(); }
    void SetSleeper(CSleeper* sleeper) { m_sleeper = sleeper ? sleeper : &CSleeper::Default(); }

    // The table entries as they are now: one per table with an id above 0, in the server's order, the
    // first flag on the table at index 0 and the last flag on the table at the last index.
    std::vector<MsgDeskInfo> MakeDeskEntries() const;

    // The broadcast thread's loop.
    int BroadcastLoop();

protected:
    bool MayStaySilent(const CPlayer* connection) const override { return connection->m_validSeen.load(); }

private:
    void SendEntries(CPlayer* connection, const std::vector<MsgDeskInfo>& entries);

    CLobbySocketServer m_socketServer;
    CGameServer* m_server;
    std::atomic<int> m_broadcastEnded{0};
    CSleeper* m_sleeper = &CSleeper::Default();
    CLobbyBroadcastThread m_broadcastThread{this};
};
