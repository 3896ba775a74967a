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
// Every record that moves chips or stores a hand (purchases, returned chips, chips changes, hand changes and
// ends, hand results, and the run's close) gets the run's next place when it is queued and travels with it
// (MsgRunRecordHead). Once written it waits until the database server says with MsgRunStored that every place
// up to it is stored; on every new link of the run, whatever it has not said so of goes out again first, in
// order, before anything newer. The database server takes each place once, so nothing is stored twice. A
// purchase is answered with its place: the first answer for a place is applied, any later one is not, and a
// purchase whose answer a broken link lost is sent again until its answer comes. Identity checks, bank and
// photo requests and the alive word travel without a place and go with a link that breaks; the table
// connections that asked for an identity check are told so.
//
// A lost link is connected and registered again by the link thread, with a bounded connect time-out and a
// pause between tries. Table log-ons and chip purchases are refused at once while the link is down, and
// while the records waiting to be stored are at their cap (the operator is told when it is reached);
// records are never dropped while the run lives.
//
// Every registration is answered before the link is listed. A refusal because a game server of the same name
// and address is linked and alive leaves the link down (the link thread tries again: the database server may
// not have seen the old link go yet); so does a refusal because the database server could not write the run
// down. A refusal because this run has ended there is final: its hands were void and its players' table
// chips are back in their banks, so nothing of the run is sent any more, the operator is told once and the
// game server stops its tables (CGameServer::OnRunEnded).
//
// A closing game server ends its run (CloseRun): MsgRunClose goes out as the run's last place and the close
// waits, for at most CLOSE_WAIT_MS, until the database server stored every place; the players' table chips
// are then back in their banks. What is still not stored then is kept in CKeptRunFile's file of the working
// folder, and the next Connect delivers it under the kept run's key (a registration marked as a kept run),
// ending with its close, before the new run registers. The answer says up to which place the database server
// has that run stored: only the records after it are sent, and the delivery waits as long as the database
// server keeps saying it stored more of them, failing only after CLOSE_WAIT_MS without progress; its link
// says it is alive meanwhile as a running link does. A run the database server had ended takes nothing more;
// a run it does not know is set aside for the operator.
//
// Places go on without a gap, so records are never sent into one. When the answer to a registration names a
// stored place from which what the game server holds does not follow on (the records kept from a closed run
// begin further on, or a running link's answer is below the place the database server had said it stored:
// its account database is behind the run, as after a restore from an earlier copy), the game server says
// so with MsgRunGap and sends nothing of the run. A kept file is then set aside for the operator and the
// start goes on with its new run; a running link is not made again (CONNECT_RUN_GAP), its records stay
// with the run until its close keeps them, and the operator is told once. A database server that met a gap
// itself refuses the run's registrations (REGISTRATION_RUN_GAP) with the same outcome.
//
// Records are written in place order, so the records a link has written and that wait for the database
// server's word are in place order too: its word lets them go from the front, and a catch-up costs the same
// for each record however long it is. A purchase that is stored but not yet answered waits on its own until
// its answer comes.
//
// A link with nothing to send for LINK_ALIVE_MS says it is alive, so that the database server can tell a
// link whose peer is gone from a quiet one.
//
// Lock order: the connect mutex (held only around one connect), then this entity's connection lock, then a
// connection record's own lock. Tables call in holding their own lock and take only the outbox lock, a
// leaf like the reply queue's lock and the kept lock. The link thread takes an entity's lock only with none
// of these held.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/desk/DeskDatabaseLink.h"
#include "engine/desk/DeskHost.h"
#include "engine/server/KeptRunFile.h"
#include "framework/ComEntityBase.h"
#include "framework/Messages.h"
#include "platform/base/BaseThread.h"
#include "platform/base/Event.h"
#include "platform/base/LinkKey.h"
#include "platform/base/Sleeper.h"

class CBaseSocket;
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
    // Records waiting to be stored at which table log-ons and purchases are refused until half of them
    // are stored. The records themselves are never dropped while the run lives.
    static const int MAX_BACKLOG = 100000;
    static constexpr const char* BACKLOG_FULL_TEXT =
        "The database server does not store the game server's reports: table log-ons and chip purchases "
        "are refused until they are stored";
    static constexpr const char* BACKLOG_DRAINED_TEXT =
        "The game server's reports are stored by the database server again: table log-ons and chip "
        "purchases are taken again";
    // Replies waiting for the link thread; a flood beyond this is dropped.
    static const int MAX_PENDING_REPLIES = 4096;
    static const int LINK_PASS_MS = 50;

    explicit CGameToDatabaseServerConnector(CGameServer* server = nullptr);
    ~CGameToDatabaseServerConnector() override;

    void SetServer(CGameServer* server) { m_server = server; }

    // Connect's refusals by the database server.
    static constexpr int CONNECT_NAME_IN_USE = -3;
    static constexpr int CONNECT_RUN_ENDED = -4;
    // The database server took the records kept from an earlier run but did not store them all: it said it
    // stored nothing more of them for CLOSE_WAIT_MS, or the link broke meanwhile. The file stays for the
    // next start; KeptFailureText says what is left.
    static constexpr int CONNECT_KEPT_NOT_STORED = -5;
    // The run's order has a gap at the database server (see above): the link is not made again.
    static constexpr int CONNECT_RUN_GAP = -6;
    // The database server cannot store the run now: it could not write it down, or its account database
    // refuses to store (another program holds its write lock). The link thread tries again later.
    static constexpr int CONNECT_NOT_STORED = -7;
    // The operator's text for CONNECT_NOT_STORED; why, when known, says what the account database said.
    static std::string NotStoredText(const std::string& why);
    // 1 connected and registered, 0 already connected, -1 no socket, -2 connect failed, the link could not
    // be proved or the registration was not answered in time, CONNECT_NOT_STORED refused for now because the
    // database server cannot store the run, CONNECT_NAME_IN_USE refused because a game
    // server of the same name and address is linked there, CONNECT_RUN_ENDED refused because this run has
    // ended there (then at once, without connecting, from then on), CONNECT_RUN_GAP when the run met a gap
    // there (likewise from then on). Remembers the address, so the link
    // thread can connect again after a loss. Before this run registers the first time, the records kept
    // from an earlier run (SetKeptFile) are delivered and stored; when the database server cannot be reached
    // for them, -2, and when it took them but did not store them all, CONNECT_KEPT_NOT_STORED (the file
    // stays in both).
    int Connect(const std::string& ip, int port);
    // Cuts a Connect under way short (from another thread): a delivery of kept records ends as not stored,
    // and no registration is waited for any more. For a close that comes during the start.
    void StopConnecting();
    int IsConnected() const { return m_connected.load(); }
    // The database server ended this run: nothing of it is sent any more and the link is not made again.
    bool IsRunEnded() const { return m_runEnded.load(); }
    // The run met a gap at the database server: its link is not made again.
    bool IsRunGap() const { return m_runGap.load(); }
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

    // Longest a close waits for the database server to store the run's records, and longest a start waits,
    // while it delivers the records kept from an earlier run, for the database server to say it stored more
    // of them (the delivery itself has no bound while it does).
    static constexpr int CLOSE_WAIT_MS = 10000;
    // The file, in the working folder, that keeps what a close could not have stored; empty keeps nothing.
    // Set before Connect.
    void SetKeptFile(const std::string& path);
    void SetCloseWaitMs(int ms) { m_closeWaitMs.store(ms); }
    // Ends the run, with the link thread still running and the tables halted: MsgRunClose as the run's last
    // place, then a wait (CLOSE_WAIT_MS) until every place is stored. Then nothing more is sent and the link
    // thread has ended. The number of records not stored, which are kept in the kept file when one is set
    // (0 for a run that never registered or has ended); text, when given, gets what the operator is told
    // of them (empty when every record is stored); lost, when given, whether they could not be kept either.
    int CloseRun(std::string* text = nullptr, bool* lost = nullptr);
    bool IsRunClosed() const { return m_runClosed.load(); }
    // The highest place the database server said it stored, and the next place to give.
    int64_t GetStoredPlace();
    int64_t GetNextPlace();

    // What the delivery of the records kept from an earlier run came to, once Connect has tried it.
    struct SKeptOutcome
    {
        int answer = 0;        // the GameServerReplyResult to the kept run's registration; 0 when none came
        int records = 0;       // in the file
        int storedNow = 0;     // delivered by this start and said stored
        int storedAlready = 0; // stored before this start
        int notStored = 0;     // after the run had ended there, or left when the delivery failed
        std::string asideAs;   // where the file was set aside (a damaged file, or a run not known)
    };
    SKeptOutcome GetKeptOutcome();
    // The operator's text of the last CONNECT_KEPT_NOT_STORED.
    std::string KeptFailureText();
    static constexpr const char* KEPT_RUN_ENDED_TEXT =
        "The database server had ended the game server's earlier run already";
    static constexpr const char* KEPT_DAMAGED_TEXT =
        "The file of the records kept from the game server's earlier run is damaged: it was set aside as ";
    static constexpr const char* KEPT_RUN_UNKNOWN_TEXT =
        "The database server does not know the game server's earlier run";
    static constexpr const char* KEPT_BEHIND_TEXT =
        "The account database is behind the game server's earlier run";
    static constexpr const char* RUN_GAP_TEXT = "The account database is behind this game server's run";
    static constexpr const char* RUN_GAP_MET_TEXT = "The database server met a gap in this game server's run";
    // The operator's texts of a kept delivery: stored (now or before this start); the run had ended (those
    // not stored went back to the banks with the table chips then); the run is not known (set aside as
    // asideAs, empty when the file could not be moved); not all stored (waitMs: the pause in the database
    // server's word after which it gave up; 0 when the link broke, below 0 when the start was stopped).
    static std::string KeptStoredText(int storedNow, int storedAlready);
    static std::string KeptEndedText(int storedAlready, int notStored);
    static std::string KeptUnknownText(int records, const std::vector<int32_t>& accounts,
                                       const std::string& path, const std::string& asideAs);
    // The records kept do not follow on from storedPlace, the last place of the run the database server has
    // stored: the file's records (of accounts) are set aside as asideAs (empty when the file could not be
    // moved).
    static std::string KeptBehindText(int records, const std::vector<int32_t>& accounts,
                                      const std::string& path, const std::string& asideAs,
                                      int64_t storedPlace);
    // A running link met a gap: the database server has the run stored up to storedPlace, and had said that
    // it stored every place up to saidStored (below storedPlace: it met the gap itself); records of the run,
    // of accounts, wait to be stored.
    static std::string RunGapText(int records, const std::vector<int32_t>& accounts, int64_t storedPlace,
                                  int64_t saidStored);
    // The close of a run that met a gap: count records kept in path.
    static std::string GapKeptText(int count, const std::string& path);
    static std::string KeptNotStoredText(const std::string& path, int left, int waitMs);
    // The console's line while kept records are delivered: how many of them are stored so far. Printed when
    // the count grows, at most once every KEPT_PROGRESS_MS.
    static std::string KeptProgressText(int stored, int records);
    // While a start delivers kept records: how many of how many are stored so far (true); false otherwise.
    // Any thread.
    bool GetKeptProgress(int& stored, int& records) const
    {
        records = m_keptProgressTotal.load();
        stored = m_keptProgressStored.load();
        return records > 0;
    }
    static constexpr int KEPT_PROGRESS_MS = 1000;
    // The operator's text for records a close could not have stored and kept in path.
    static std::string NotStoredText(int count, const std::string& path);
    // The operator's text for records a close could neither have stored nor keep (path: the file that could
    // not be written, empty when none is set), named by kind from their types.
    static std::string LostText(const std::vector<int32_t>& types, const std::string& path);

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

    // Records of the run waiting to be stored (queued, or written and not yet said stored).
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
    // How many passes the link thread has made, and how many times a link of this run was tried (a connect
    // with its registration, the delivery of kept records not counted).
    uint64_t GetLinkPasses() const { return m_linkPasses.load(); }
    int GetLinkTries() const { return m_linkTries.load(); }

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

    // One record for the database server with its length prefix (and its place, for a record of the run's
    // order).
    struct SOutgoing
    {
        std::vector<char> frame;
        int64_t place = 0; // 0: travels without a place
        int type = 0;
        uint32_t requester = 0; // the table connection of a request
    };

    // Connect; stop (the link thread's) cuts the waits for the database server short.
    int Link(const std::string& ip, int port, CStopToken* stop);
    // Connect mutex held: connects the socket, proves the link and registers the run of handKey (as a kept
    // run's delivery with kept). True with the database server's GameServerReplyResult in result and its
    // last stored place of the run in storedPlace; false with -1 (no socket) or -2 (the connect, the proof
    // or the answer failed).
    bool OpenRegistered(CBaseSocket& socket, const std::string& ip, int port, uint32_t handKey, bool kept,
                        CStopToken* stop, int& result, int64_t& storedPlace);
    // The answer to the registration of handKey read from the socket before it is listed: a
    // GameServerReplyResult with the stored place it names, or 0 when none (or a bad one) came in time.
    int AwaitRegistrationReply(int socket, uint32_t handKey, CStopToken* stop, int64_t& storedPlace);
    // Delivers the records kept from an earlier run: 0 when there were none or they are settled, -2 when
    // the database server could not be reached for them, CONNECT_KEPT_NOT_STORED when it took them and did
    // not store them all (the file stays in both), CONNECT_NAME_IN_USE when that run's name is in use.
    int DeliverKeptRun(const std::string& ip, int port);
    // Connect mutex held: says on the registered socket that what the game server holds of the run of
    // handKey (held: a kept file's records, or a running link's records not stored) does not follow on from
    // storedPlace, heldFrom being the first place past the gap, and waits until the database server closes
    // the link, or for the registration wait at most.
    void ReportGap(CBaseSocket& socket, uint32_t handKey, int64_t storedPlace, int64_t heldFrom,
                   const std::vector<CKeptRunFile::SRecord>& held, CStopToken* stop);
    // The run met a gap: its link is not made again, and the link thread tells the operator.
    void MeetGap(int64_t storedPlace, int64_t saidStored);
    // Outbox lock held: the records of the run not yet stored (the records a close keeps), in place order.
    std::vector<CKeptRunFile::SRecord> HeldRecordsLocked() const;
    // Connect mutex held: sends the records after stored (the place the answer named) on the kept run's
    // registered socket and waits while the database server says it stores them; stored gets the last place
    // it said stored. False when it did not store the last record (it stalled, the link broke, or the start
    // was stopped), with stalled telling the first.
    bool SendKeptRecords(CBaseSocket& socket, uint32_t keptKey,
                         const std::vector<CKeptRunFile::SRecord>& records, int64_t& stored, bool& stalled);
    // Outbox lock held: appends a record of the run's order; its place.
    int64_t AppendRunRecordLocked(const void* data, int length, int type, uint32_t requester);
    // Outbox lock held: a record written or queued that needs no more sending.
    bool IsSettledLocked(const SOutgoing& record) const;
    // Receive thread: the database server stored every place up to sequence.
    void OnRunStored(int64_t sequence);
    // Link thread: the run has ended; drops what the outbox holds, tells the operator and the game server.
    void EndRun();
    // Link thread: a link that has sent nothing for the alive interval says it is alive.
    void KeepAlive();

    // A request that needs the link now: queued, or false when the link is down or the backlog at its cap.
    // With placed, it travels in the run's order (a purchase).
    bool QueueRequest(const void* data, int length, uint32_t requester, bool refusable, bool placed = false);
    // A report that must be stored: always queued in the run's order while the run lives.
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
    std::atomic<bool> m_runGap{false};
    std::atomic<int> m_runGapDue{0};          // told by the link thread
    std::atomic<int64_t> m_gapStoredPlace{0}; // the answer's stored place when the gap was met
    std::atomic<int64_t> m_gapSaidStored{0};  // the place the database server had said it stored then
    std::atomic<uint64_t> m_linkPasses{0};
    std::atomic<int> m_linkTries{0};
    std::atomic<int> m_keptProgressStored{0}; // of the kept records a start delivers
    std::atomic<int> m_keptProgressTotal{0};  // 0 while no start delivers any
    std::atomic<bool> m_everRegistered{false};
    std::atomic<bool> m_runClosed{false}; // CloseRun has ended the run's sending
    std::atomic<int> m_closeWaitMs{CLOSE_WAIT_MS};
    std::atomic<int> m_runEndDue{0};      // handled by the link thread
    std::atomic<int64_t> m_lastSendMs{0}; // the sleeper's clock when the link last sent something
    std::mutex m_connectMutex;
    std::string m_ip;           // guarded by m_connectMutex
    int m_port = 0;             // guarded by m_connectMutex
    CLinkKey m_linkKey;         // guarded by m_connectMutex
    std::string m_keptPath;     // guarded by m_connectMutex
    bool m_keptSettled = false; // guarded by m_connectMutex
    std::mutex m_keptLock;
    SKeptOutcome m_keptOutcome;    // guarded by m_keptLock
    std::string m_keptFailureText; // guarded by m_keptLock
    CStopToken m_connectStop;      // cuts the waits of a Connect short
    std::mutex m_outboxLock;
    std::deque<SOutgoing> m_outbox; // guarded by m_outboxLock; only the link thread takes from it
    // Records of the run's order written on a link and not yet said stored, in place order: every place in
    // it is above m_storedPlace.
    std::deque<SOutgoing> m_unstored; // guarded by m_outboxLock
    // Purchases written and said stored whose answer has not come, by place: they go again on a new link.
    std::map<int64_t, SOutgoing> m_storedOpen; // guarded by m_outboxLock
    // Purchases not yet answered, by place: the account and the connection handle their answer must name.
    std::map<int64_t, std::pair<int32_t, int32_t>> m_openPurchases; // guarded by m_outboxLock
    int64_t m_nextPlace = 1;                                        // guarded by m_outboxLock
    int64_t m_storedPlace = 0;                                      // guarded by m_outboxLock
    bool m_closeQueued = false; // guarded by m_outboxLock: nothing of the run follows its close
    int64_t m_closePlace = 0;   // guarded by m_outboxLock
    // Records of the run in m_outbox, m_unstored and m_storedOpen: those not yet settled.
    int m_runWaiting = 0;                    // guarded by m_outboxLock
    int m_requestsQueued = 0;                // guarded by m_outboxLock
    std::condition_variable m_storedChanged; // with m_outboxLock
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
