#pragma once
// The game server's link to the database server: one outgoing connection, the only one this entity lists.
// Over it the game server registers itself, asks for identity checks of table log-ons, draws chips from and
// returns chips to players' banks, asks for bank balances and photos, and reports chips changes and hand
// results. The tables reach it through CDeskDatabaseLink. Owned by its game server.
//
// Replies name the table connection by its id (the connection handle). The receive thread only checks a
// reply and queues it; the link thread applies it to the connection with that id under the lock of the
// entity that lists it (the game server or one of its tables) and the player-totals mutex, and hands photos
// to the tables with no lock of this entity held. A reply whose connection is gone is dropped; chips granted
// for it go back to the bank they came from.
//
// The database server speaks first on a new link: a random challenge, which the connector answers with the
// keyed hash of the shared link key (SetLinkKey) before it sends anything else; without the key it cannot
// connect.
//
// A lost link is connected and registered again by the link thread, with a bounded connect time-out and a
// pause between tries. Chips changes, hand results and returned chips produced meanwhile are kept in order
// and sent once the link is back; table log-ons and chip purchases meanwhile are refused at once.
//
// Lock order: the connect mutex (held only around one connect), then this entity's connection lock, then a
// connection record's own lock. Tables call in holding their own lock (table, then this entity). The reply
// queue's lock is a leaf. The link thread takes an entity's lock only with none of these held.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/DeskDatabaseLink.h"
#include "engine/DeskHost.h"
#include "framework/ComEntityBase.h"
#include "framework/Messages.h"
#include "platform/base/BaseThread.h"
#include "platform/base/Event.h"
#include "platform/base/LinkKey.h"
#include "platform/base/Sleeper.h"

class CGameServer;
class CGameToDatabaseServerConnector;

// Keeps the link: applies queued replies, sends what was kept during an outage, connects again.
class CDatabaseLinkThread : public CBaseThread
{
public:
    explicit CDatabaseLinkThread(CGameToDatabaseServerConnector* connector) : m_connector(connector) {}
    ~CDatabaseLinkThread() override { Stop(); }

protected:
    int Run() override;

private:
    CGameToDatabaseServerConnector* m_connector;
};

class CGameToDatabaseServerConnector : public CComEntityBase, public CDeskDatabaseLink
{
public:
    static const int CONNECT_TIMEOUT_MS = 3000;
    static const int RETRY_PAUSE_MS = 2000;
    // Reports kept while the link is down; beyond this the oldest are kept and new ones refused.
    static const int MAX_BACKLOG = 100000;
    // Sends the link may have queued before the backlog waits for them to go out (the framework drops a
    // connection with too many queued sends).
    static const int MAX_QUEUED_ON_LINK = 32;
    // Replies waiting for the link thread; a flood beyond this is dropped.
    static const int MAX_PENDING_REPLIES = 4096;
    static const int LINK_PASS_MS = 50;

    explicit CGameToDatabaseServerConnector(CGameServer* server = nullptr);
    ~CGameToDatabaseServerConnector() override;

    void SetServer(CGameServer* server) { m_server = server; }

    // 1 connected and registered, 0 already connected, -1 no socket, -2 connect failed or the link could
    // not be proved. Remembers the address, so the link thread can connect again after a loss.
    int Connect(const std::string& ip, int port);
    int IsConnected() const { return m_connected.load(); }
    // The shared key with which the link proves itself; set before Connect.
    void SetLinkKey(const CLinkKey& key);
    // Time the database server gets to send its challenge.
    static const int CHALLENGE_WAIT_MS = 3000;

    int OnMessage(CPlayer* connection, const char* body, int length, int type) override;

    // Starts the receive loop and the link thread; StopLink stops and joins both.
    int StartLink();
    void StopLink();

    // Table requests and reports (called with the table's lock held).
    void RequestIdentity(const MsgIdentityCheck& check) override;
    void RequestChips(const MsgChipsRequest& request) override;
    void ReturnChips(const MsgReturnChips& chips) override;
    void RequestBankroll(const MsgBankrollRequest& request) override;
    void RequestPhoto(const MsgPhotoRequest& request) override;
    void ReportChipsChange(const MsgChipsChange& change) override;
    void ReportHandResult(const MsgHandResult& result) override;

    // Reports kept for the link, in the order they were made.
    int GetBacklogCount();

    // Set before StartLink.
    void SetSleeper(CSleeper* sleeper) { m_sleeper = sleeper ? sleeper : &CSleeper::Default(); }
    void SetRetryPauseMs(int ms) { m_retryPauseMs.store(ms); }
    void SetConnectTimeoutMs(int ms) { m_connectTimeoutMs.store(ms); }

    // The link thread's loop.
    int LinkLoop();

    // The chat text a table log-on or a chip purchase gets while the database server cannot be reached.
    static constexpr const char* NOT_REACHABLE_TEXT =
        "The database server cannot be reached, please try again later";

private:
    // A checked reply waiting for the link thread.
    struct SPendingReply
    {
        int type = 0;
        MsgChipsReply chips;
        MsgBankrollReply bankroll;
        MsgIdentityReply identity;
        MsgPhotoHeader photoHeader;
        std::vector<uint8_t> photoBytes;
    };

    void QueueReply(SPendingReply&& reply);
    void ApplyReplies();
    void ApplyChipsReply(const MsgChipsReply& reply);
    void ApplyBankrollReply(const MsgBankrollReply& reply);
    void ApplyIdentityReply(const MsgIdentityReply& reply);
    void ApplyPhoto(const MsgPhotoHeader& header, const std::vector<uint8_t>& bytes);
    // Runs apply on the connection with that id, under the lock of the entity that lists it and the
    // player-totals mutex. False when no entity of this game server lists it.
    template <class F> bool WithConnection(uint32_t id, F&& apply);

    // Connection lock held: sends on the link when it is up. False when it is down or the send failed.
    bool SendOnLink(const void* data, int length);
    // A request that needs the link now; false when it is down.
    bool SendRequest(const void* data, int length);
    // A report that must reach the database server: kept in order while the link is down.
    void SendReport(const void* data, int length);
    // Connection lock held: sends kept reports while the link takes them.
    void FlushBacklog();
    // Tells a table connection that its request cannot be served now.
    void RefuseTo(uint32_t id, const void* data, int length);
    void SendToClient(CPlayer* connection, const void* data, int length);

    CGameServer* m_server;
    std::atomic<int> m_connected{0};
    std::atomic<int> m_linkWanted{0};
    std::mutex m_connectMutex;
    std::string m_ip;                        // guarded by m_connectMutex
    int m_port = 0;                          // guarded by m_connectMutex
    CLinkKey m_linkKey;                      // guarded by m_connectMutex
    std::deque<std::vector<char>> m_backlog; // guarded by the connection lock
    std::mutex m_replyLock;
    std::deque<SPendingReply> m_replies; // guarded by m_replyLock
    CEvent m_wake;
    CSleeper* m_sleeper = &CSleeper::Default();
    std::atomic<int> m_retryPauseMs{RETRY_PAUSE_MS};
    std::atomic<int> m_connectTimeoutMs{CONNECT_TIMEOUT_MS};
    CDatabaseLinkThread m_linkThread{this};
};
