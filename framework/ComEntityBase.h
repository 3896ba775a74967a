#pragma once
// Base of every server-side entity (game server, desks, lobby, database link, log-on server, database
// server): a list of connections, a receive thread that reassembles length-prefixed messages and hands each
// to OnMessage, a pending-delete list swept by a cleanup thread, and ordered sends queued per connection and
// written by the process's writers (CSendWriter).
//
// Lock order: this entity's connection lock, then its pending-delete lock, then a connection record's own
// lock. Between entities: game server before desk; desk before its rule set or the database link; database
// server before log-on server. Writers never take an entity's lock, and no send waits for a socket.
//
// A subclass must call StopThreads() first thing in its destructor, so no thread runs its handlers while it
// is being torn down.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/NamedMutexPair.h"
#include "framework/Player.h"
#include "framework/PointerArray.h"
#include "platform/base/BaseThread.h"

class CComEntityBase;

// Runs the receive loop of one entity.
class CTcpCommunication;
class CComRecvThread : public CBaseThread
{
public:
    explicit CComRecvThread(CTcpCommunication* target) : m_target(target) {}
    ~CComRecvThread() override { Stop(); }

protected:
    int Run() override;

private:
    CTcpCommunication* m_target;
};

// The receive side of an entity: reads every listed connection and dispatches whole messages.
class CTcpCommunication
{
public:
    explicit CTcpCommunication(CComEntityBase* entity);
    virtual ~CTcpCommunication();

    int ReceiveLoop();

    CComEntityBase* m_entity;
    CComRecvThread m_thread;
    std::atomic<int> m_started{0};
    std::atomic<int> m_running{0};

private:
    // Reads what one connection has; false when it was lost.
    bool ReadConnection(CPlayer* connection, int index);
};

// Runs an entity's cleanup loop.
class CCleanupThread : public CBaseThread
{
public:
    explicit CCleanupThread(CComEntityBase* entity) : m_entity(entity) {}
    ~CCleanupThread() override { Stop(); }

protected:
    int Run() override;

private:
    CComEntityBase* m_entity;
};

class CComEntityBase
{
public:
    // Longest body a server accepts.
    static const int MAX_BODY = 10000;
    // Bodies are handed to handlers in zero-filled buffers at least this long, so a handler reading a fixed
    // record from a short body never reads past the end.
    static const int MIN_BODY_BUFFER = 1024;
    // Bounds of one connection's send queue: a send beyond either breaks the connection, which is then
    // reported lost like any dropped peer. A peer that takes no byte for CSendWriter::STALL_MS while frames
    // wait is dropped the same way.
    static const int MAX_QUEUED_SENDS = 4096;
    static const int MAX_QUEUED_BYTES = 1024 * 1024;
    // Connections one entity holds at most, unless set otherwise for the process or the entity.
    static const int DEFAULT_MAX_CONNECTIONS = 4000;

    CComEntityBase();
    virtual ~CComEntityBase();
    CComEntityBase(const CComEntityBase&) = delete;
    CComEntityBase& operator=(const CComEntityBase&) = delete;

    virtual int AddConnection(CPlayer* connection);
    virtual int RemoveConnection(CPlayer* connection, int deleteFlag);
    // Runs on the receive thread with the connection lock held (or on another in-process caller's thread
    // that took the lock). body is zero-filled beyond length up to at least MIN_BODY_BUFFER bytes. A lost
    // connection arrives with a null body, length -1 and type -1 (MSG_CONNECTION_LOST).
    virtual int OnMessage(CPlayer* connection, const char* body, int length, int type) = 0;
    virtual int OnAccept(int socket, const std::string& peerIp);
    virtual int CleanupLoop();

    void SetName(const std::string& name);
    const std::string& GetName() const { return m_connectionLock.GetName(); }

    void LockConnections() { m_connectionLock.LockEntity(); }
    void UnlockConnections() { m_connectionLock.UnlockEntity(); }
    void LockPendingDelete() { m_pendingDeleteLock.LockEntity(); }
    void UnlockPendingDelete() { m_pendingDeleteLock.UnlockEntity(); }
    CNamedMutex& ConnectionMutex() { return m_connectionLock.EntityMutex(); }

    // Callers hold the connection lock while they walk the list.
    int GetConnectionCount() const { return m_connections.m_count; }
    // The number of listed connections as of the last change, readable without the lock.
    int GetListedCount() const { return m_listedCount.load(); }
    CPlayer* GetConnection(int index) const { return m_connections.GetAt(index); }
    // The listed connection with this id, or null (connection lock held by the caller).
    CPlayer* FindConnectionById(uint32_t id) const;

    int StartReceive();
    // Ends the receive loop and waits for it (from the receive thread itself it only asks it to end).
    void StopReceive();
    bool IsReceiveEnded() const { return m_receiveEnded.load() != 0; }
    int StartCleanupThread();
    // Stops and joins the receive and cleanup threads.
    void StopThreads();

    // Drops a connection through the pending-delete list: out of the list, socket shut down, queued for
    // deletion once nothing refers to it. Safe to call twice for one connection.
    int DisconnectConnection(CPlayer* connection);
    // Appends to the pending-delete list unless it is there already.
    void AddPendingDelete(CPlayer* connection);
    int GetPendingDeleteCount();
    // One sweep: deletes every pending record that nothing refers to. Returns how many were deleted.
    int SweepPendingDelete();
    // Sweeps every 50 ms until the cleanup thread is stopped, and closes silent connections about twice a
    // second; subclasses that own a cleanup loop call it.
    int RunCleanupSweeps();

    // The most connections this entity holds: its own setting, else the process's. A connection beyond it
    // is closed as soon as it is accepted.
    static void SetDefaultMaxConnections(int count);
    void SetMaxConnections(int count) { m_maxConnections.store(count); }
    int GetMaxConnections() const;
    // A connection that has sent nothing valid for this long, and that MayStaySilent does not excuse, is
    // broken and so reported lost by the receive loop. 0 (the default) never closes one.
    void SetIdleLimitMs(int ms) { m_idleLimitMs.store(ms); }
    int GetIdleLimitMs() const { return m_idleLimitMs.load(); }
    // Breaks the connections silent beyond the idle limit. Returns how many. Connection lock taken inside.
    int CloseSilentConnections();

    // Ordered sends: each message is copied, numbered in its connection's sequence and queued on the
    // connection; the connection's writer sends the queue in order. Computer players get theirs in-process at
    // once. Never waits for the socket. 0 when queued or delivered, -1 when refused (broken connection, or a
    // queue beyond its bounds, which breaks the connection).
    int SendTo(CPlayer* connection, const void* data, int length);
    int Send(CPlayer* connection, const void* data, int length) { return SendTo(connection, data, length); }
    // One message of 76 + n bytes: the 72-byte header, n, then the n bytes.
    int SendWithPayload(CPlayer* connection, const void* header, const void* data, int n);
    void Broadcast(const void* data, int length);
    void BroadcastExcept(CPlayer* except, const void* data, int length);

    std::atomic<int> m_stop{0};
    std::atomic<int> m_receiveEnded{0};
    std::atomic<int> m_receiveStarted{0};
    std::atomic<int> m_cleanupEnded{1};
    int m_nextConnectionSerial = 0; // guarded by the connection lock

protected:
    CCleanupThread& CleanupThread() { return m_cleanupThread; }
    // True for a connection that may stay silent however long (connection lock held).
    virtual bool MayStaySilent(const CPlayer* connection) const { return true; }

private:
    friend class CTcpCommunication;
    static std::shared_ptr<const std::vector<char>> MakeFrame(const void* data, int length);
    static int QueueFrame(CPlayer* connection, const std::shared_ptr<const std::vector<char>>& frame);

    CTcpCommunication m_receive;
    CPointerArray<CPlayer> m_connections;   // guarded by m_connectionLock
    std::atomic<int> m_listedCount{0};      // written under m_connectionLock
    CPointerArray<CPlayer> m_pendingDelete; // guarded by m_pendingDeleteLock
    CNamedMutexPair m_connectionLock;
    CNamedMutexPair m_pendingDeleteLock;
    CCleanupThread m_cleanupThread;
    std::atomic<int> m_maxConnections{0}; // 0: the process's setting
    std::atomic<int> m_idleLimitMs{0};
};
