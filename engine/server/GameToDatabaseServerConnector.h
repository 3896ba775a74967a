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
// Everything for the database server goes through one outbox, in order, and only the link thread writes
// it to the socket. A table only appends to the outbox (its lock is a leaf), so no table waits on the link.
// Chips changes, hand results and returned chips stay in the outbox until they were written whole to the
// socket; a link that breaks keeps what was not, and it goes out whole, in order, on the next link.
// Requests that a broken link did not carry are refused to the connection that asked.
//
// A lost link is connected and registered again by the link thread, with a bounded connect time-out and a
// pause between tries. Table log-ons and chip purchases are refused at once while the link is down, and
// while the reports waiting in the outbox are at their cap (the operator is told when it is reached);
// reports are never dropped while the run lives.
//
// Every registration is answered before the link is listed. A refusal because a game server of the same name
// and address is linked and alive leaves the link down (the link thread tries again: the database server may
// not have seen the old link go yet). A refusal because this run has ended there is final: its hands were
// void and its players' table chips are back in their banks, so nothing of the run is sent any more, the
// operator is told once and the game server stops its tables (CGameServer::OnRunEnded).
//
// A link with nothing to send for LINK_ALIVE_MS says it is alive, so that the database server can tell a
// link whose peer is gone from a quiet one.
//
// Lock order: the connect mutex (held only around one connect), then this entity's connection lock, then a
// connection record's own lock. Tables call in holding their own lock and take only the outbox lock, a
// leaf like the reply queue's lock. The link thread takes an entity's lock only with none of these held.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/desk/DeskDatabaseLink.h"
#include "engine/desk/DeskHost.h"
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
    // Reports waiting for the link at which table log-ons and purchases are refused until half of them
    // went out. Reports themselves are never dropped while the run lives.
    static const int MAX_BACKLOG = 100000;
    static constexpr const char* BACKLOG_FULL_TEXT =
        "The database server does not take the game server's reports: table log-ons and chip purchases "
        "are refused until they went out";
    static constexpr const char* BACKLOG_DRAINED_TEXT =
        "The game server's reports reach the database server again: table log-ons and chip purchases are "
        "taken again";
    // Replies waiting for the link thread; a flood beyond this is dropped.
    static const int MAX_PENDING_REPLIES = 4096;
    static const int LINK_PASS_MS = 50;

    explicit CGameToDatabaseServerConnector(CGameServer* server = nullptr);
    ~CGameToDatabaseServerConnector() override;

    void SetServer(CGameServer* server) { m_server = server; }

    // Connect's refusals by the database server.
    static constexpr int CONNECT_NAME_IN_USE = -3;
    static constexpr int CONNECT_RUN_ENDED = -4;
    // 1 connected and registered, 0 already connected, -1 no socket, -2 connect failed, the link could not
    // be proved or the registration was not answered in time, CONNECT_NAME_IN_USE refused because a game
    // server of the same name and address is linked there, CONNECT_RUN_ENDED refused because this run has
    // ended there (then at once, without connecting, from then on). Remembers the address, so the link
    // thread can connect again after a loss.
    int Connect(const std::string& ip, int port);
    int IsConnected() const { return m_connected.load(); }
    // The database server ended this run: nothing of it is sent any more and the link is not made again.
    bool IsRunEnded() const { return m_runEnded.load(); }
    // The shared key with which the link proves itself; set before Connect.
    void SetLinkKey(const CLinkKey& key);
    // Time the database server gets to send its challenge.
    static const int CHALLENGE_WAIT_MS = 3000;
    // Time the database server gets to answer the registration, and the records that may come before the
    // answer.
    static constexpr int REGISTRATION_WAIT_MS = 15000;
    static constexpr int MAX_RECORDS_BEFORE_ANSWER = 16;
    // A link that has sent nothing for this long sends MsgLinkAlive.
    static constexpr int LINK_ALIVE_MS = 10000;
    static constexpr const char* RUN_ENDED_TEXT =
        "The database server has ended this game server's run: its tables have stopped and their players' "
        "chips are back in their banks. Start the server program again to play on";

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
    void ReportHandChipsChange(const MsgHandChipsChange& change) override;
    void ReportHandEnd(const MsgHandEnd& end) override;

    // Reports waiting for the link, in the order they were made.
    int GetBacklogCount();
    // For tests: a lower cap.
    void SetBacklogCap(int cap) { m_backlogCap.store(cap); }
    bool IsBacklogFull() const { return m_backlogFull.load(); }
    // Shows a text to the operator (stderr when no handler is set); called from the link thread only.
    void SetNoticeHandler(std::function<void(const std::string&)> notice);

    // Set before StartLink.
    void SetSleeper(CSleeper* sleeper) { m_sleeper = sleeper ? sleeper : &CSleeper::Default(); }
    void SetRetryPauseMs(int ms) { m_retryPauseMs.store(ms); }
    void SetConnectTimeoutMs(int ms) { m_connectTimeoutMs.store(ms); }
    void SetRegistrationWaitMs(int ms) { m_registrationWaitMs.store(ms); }
    // The idle time after which the link says it is alive (measured on the sleeper's clock).
    void SetAliveIntervalMs(int ms) { m_aliveIntervalMs.store(ms); }

    // The link thread's loop.
    int LinkLoop();

    // The key that names this game server's hands on the database server, the same over every connection
    // this run makes.
    uint32_t GetHandKey() const { return m_handKey; }

    // The chat text a table log-on or a chip purchase gets while the database server cannot be reached.
    static constexpr const char* NOT_REACHABLE_TEXT =
        "The database server cannot be reached, please try again later";

private:
    // Names this game server's hands on the database server, the same over every connection it makes.
    const uint32_t m_handKey = NewHandKey();
    static uint32_t NewHandKey();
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
    // player-totals mutex; apply may take that entity as a second argument. False when no entity of this
    // game server lists it.
    template <class F> bool WithConnection(uint32_t id, F&& apply);

    // One record for the database server with its length prefix.
    struct SOutgoing
    {
        std::vector<char> frame;
        bool report = false;
        int type = 0;
        uint32_t requester = 0; // the table connection of a request
    };

    // Connect; stop (the link thread's) cuts the waits for the database server short.
    int Link(const std::string& ip, int port, CStopToken* stop);
    // The answer to this run's registration read from the socket before it is listed: a
    // GameServerReplyResult, or 0 when none came in time.
    int AwaitRegistrationReply(int socket, CStopToken* stop);
    // Link thread: the run has ended; drops what the outbox holds, tells the operator and the game server.
    void EndRun();
    // Link thread: a link that has sent nothing for the alive interval says it is alive.
    void KeepAlive();

    // A request that needs the link now: queued, or false when the link is down or the backlog at its cap.
    bool QueueRequest(const void* data, int length, uint32_t requester, bool refusable);
    // A report that must reach the database server: always queued.
    void QueueReport(const void* data, int length);
    // Link thread: writes what the link takes now; true when more waits for the socket.
    bool PumpOutbox();
    // Link thread: refuses the requests that a lost link did not carry.
    void RefuseQueuedRequests();
    void Refuse(int type, uint32_t requester);
    // Outbox lock held: the cap's flag follows the count of waiting reports.
    void UpdateBacklogFlag();
    // Tells a table connection that its request cannot be served now.
    void RefuseTo(uint32_t id, const void* data, int length);
    void Notice(const std::string& text);
    void SendToClient(CPlayer* connection, const void* data, int length);

    CGameServer* m_server;
    std::atomic<int> m_connected{0};
    std::atomic<int> m_linkWanted{0};
    std::atomic<bool> m_runEnded{false};
    std::atomic<int> m_runEndDue{0};      // handled by the link thread
    std::atomic<int64_t> m_lastSendMs{0}; // the sleeper's clock when the link last sent something
    std::mutex m_connectMutex;
    std::string m_ip;   // guarded by m_connectMutex
    int m_port = 0;     // guarded by m_connectMutex
    CLinkKey m_linkKey; // guarded by m_connectMutex
    std::mutex m_outboxLock;
    std::deque<SOutgoing> m_outbox; // guarded by m_outboxLock; only the link thread takes from it
    int m_reportsQueued = 0;        // guarded by m_outboxLock
    int m_requestsQueued = 0;       // guarded by m_outboxLock
    std::atomic<int> m_backlogCap{MAX_BACKLOG};
    std::atomic<bool> m_backlogFull{false};
    std::atomic<int> m_fullNoticeDue{0};    // told by the link thread
    std::atomic<int> m_drainedNoticeDue{0}; // told by the link thread, after a full notice due
    size_t m_frontWritten = 0; // link thread only: bytes of the outbox's first record on m_frontLink
    uint32_t m_frontLink = 0;  // link thread only
    std::mutex m_noticeLock;
    std::function<void(const std::string&)> m_notice; // guarded by m_noticeLock
    std::mutex m_replyLock;
    std::deque<SPendingReply> m_replies; // guarded by m_replyLock
    CEvent m_wake;
    CSleeper* m_sleeper = &CSleeper::Default();
    std::atomic<int> m_retryPauseMs{RETRY_PAUSE_MS};
    std::atomic<int> m_connectTimeoutMs{CONNECT_TIMEOUT_MS};
    std::atomic<int> m_registrationWaitMs{REGISTRATION_WAIT_MS};
    std::atomic<int> m_aliveIntervalMs{LINK_ALIVE_MS};
    CDatabaseLinkThread m_linkThread{this};
};
