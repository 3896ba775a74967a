#pragma once
// A database worker: one connection to the account database "game.ptf" with the two statement objects on
// it, and the queue loops that drain the record queues on a thread of their own.
//
// The server runs two workers. The log-on worker lives inside the log-on server and runs LogonRelayLoop on
// the log-on server's relay thread: it checks log-ons, answers statistics requests and stores uploaded
// photos, and answers the client through the log-on server. The chips worker, made by the console, runs
// ChipsRelayLoop on its own thread (StartChipsRelayThread) and stores chips changes and hand results, and
// decides purchases against the stored figures at their turn (CAccountSystem::DecidePurchase). A record of a
// game server's run carries the run and its place: one at or below the run's last stored place
// (GameServerRun.lastSequence) was stored before and only counts as stored; any other is stored with the
// place in the same transaction. After each record the database server is told what was stored (the
// accounts it moved, a purchase's decision, the run's place), on this thread.
// The chips changes of a hand are held in the database until the hand's end record, then stored together.
// Held hands are void only when the game server that plays them can no longer end them: a game server of
// the same name and address linked with a new run's key, or (at a start) it was not heard of for
// CAccountSystem::RUN_SILENCE_LIMIT_S, or it closed (RELAY_RUN_CLOSE). A change that would take a bank beyond
// the column's range is refused alone, and the operator told; one that takes a stored total below 0 is
// stored exactly, and the operator told. Every record this server writes carries an id, and the id of the
// last record stored is kept in the same transaction, so a record left in the queue after it was stored is
// not stored again. No other thread of the server runs SQL. Each worker and its connection are used by one
// thread only.
//
// The log-on loop handles its records one at a time in file order, but starts the slow password checks of
// the log-ons queued behind the one in hand on a small pool of workers (as many as cores), so that
// log-ons use every core while the decisions and replies keep the queue's order. A check runs ahead only
// when the password throttle reserves it; the others wait for their log-on's turn, and every log-on is
// decided by the throttle as it stands at its turn.
//
// No log-on reads a bank before the chips worker has stored what an earlier run left in the chips queue
// (CDatabaseServer::AreLeftoversStored): until then accepted log-ons wait at their turn.
//
// Locks taken by the log-on worker: the log-on server's connection lock (only for the decisions and field
// changes of one record, never while the database or an image is worked on), then a connection's own lock;
// the queue lock is held only around one read or one removal, never while a record is handled. m_checkMutex
// is a last lock, held only to publish or await the end of a password check; so is the throttle's own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/MessageRelayFile.h"
#include "platform/base/BaseThread.h"
#include "platform/base/Random.h"
#include "platform/base/Sleeper.h"
#include "platform/base/TaskPool.h"
#include "platform/sql/ADODatabase.h"
#include "services/AccountSystem.h"
#include "services/LogonThrottle.h"
#include "services/RelayRecords.h"
#include "services/UserSystem.h"

class CLoginServer;
class CDataOperation;

// Shows a text to the operator (the console puts it in a message box). Called from worker threads.
using COperatorNotice = std::function<void(const std::string& text)>;
// What the chips worker did for one account with one record.
struct CChipsDone
{
    enum Kind
    {
        HAND_CHANGE,  // a chips change reached the stored total, with the run's table chips
        REFUSED,      // a chips change was refused: the stored total would pass its range
        TABLE_CHIPS,  // chips bought at or taken back from a run's table were stored
        RELEASED,     // an ended run's table chips were taken off its tables
        PURCHASE,     // a purchase was decided: m_amount granted (0 refused), m_bank the bank it left
        PLACE_STORED, // every record of the run m_run up to m_place is stored
        RUN_ENDED,    // the run m_run has ended in the database: its close was stored
    };
    // Every record of the run up to the place is stored.
    static CChipsDone Place(uint32_t run, int64_t place)
    {
        CChipsDone done;
        done.m_kind = PLACE_STORED;
        done.m_run = run;
        done.m_place = place;
        return done;
    }
    int m_accountId = 0;
    Kind m_kind = HAND_CHANGE;
    int64_t m_amount = 0;
    uint32_t m_run = 0;      // PURCHASE, PLACE_STORED
    int64_t m_place = 0;     // PURCHASE, PLACE_STORED
    int64_t m_bank = 0;      // PURCHASE
    bool m_bankKnown = true; // PURCHASE: false for a purchase that could not be decided against the store
};
// Told, on the chips worker's thread, what each record stored did to the accounts it names.
using ChipsStoredHandler = std::function<void(const std::vector<CChipsDone>& done)>;
// Told, on the chips worker's thread, the runs and table chips that the database holds once the chips
// worker is done with a run-start record (its id) and what came before it.
using LedgerLoadedHandler = std::function<void(int64_t runStartId, const CRunLedger& ledger)>;

// Runs the chips worker's queue loop.
class CChipsRelayThread : public CBaseThread
{
public:
    explicit CChipsRelayThread(CDataOperation* worker) : m_worker(worker) {}
    ~CChipsRelayThread() override { Stop(); }

protected:
    int Run() override;

private:
    CDataOperation* m_worker;
};

class CDataOperation
{
public:
    static constexpr const char* DATABASE_FILE = "game.ptf";
    static constexpr const char* LOGON_QUEUE_FILE = "RelayFile.DAT";
    static constexpr const char* LOGON_QUEUE_LOCK = "RelayFile";
    static constexpr const char* CHIPS_QUEUE_FILE = "chipsRelayFile.DAT";
    static constexpr const char* CHIPS_QUEUE_LOCK = "ChipsRelayFile";
    static constexpr const char* PHOTO_FOLDER = "photos";
    // Pause between two looks at an empty queue.
    static const int POLL_MS = 20;
    // Records of the chips queue stored in one transaction at most.
    static const int BATCH_RECORDS = 500;
    // While the account database refuses to store (another connection holds its write lock, the disk is
    // full, an I/O error), the record at the head is tried again after a pause that starts here and doubles
    // up to STORE_PAUSE_MAX_MS. Nothing behind it is stored meanwhile; the operator is told once when
    // storing stops and once when it goes on.
    static const int STORE_RETRY_MS = 200;
    static const int STORE_PAUSE_MAX_MS = 3200;
    // How long the chips worker waits for another connection's write lock before it counts as a refusal.
    static const int STORE_BUSY_WAIT_MS = 1000;
    static constexpr const char* STORING_STOPPED_TEXT =
        "The account database refuses to store the game servers' chips records";
    static constexpr const char* STORING_RESUMED_TEXT =
        "The account database stores the game servers' chips records again";
    // Longest a log-on waits for its account's purchases and returns to be stored.
    static const int BANK_WAIT_MS = 5000;

    // databaseFile: the account database; workFolder: where the queue files and the photos folder lie
    // (empty: the working directory). Opens the database at once.
    explicit CDataOperation(const std::string& databaseFile = DATABASE_FILE,
                            const std::string& workFolder = "");
    virtual ~CDataOperation();
    CDataOperation(const CDataOperation&) = delete;
    CDataOperation& operator=(const CDataOperation&) = delete;

    // Opens the connection; 1 when open. A failure is reported once through the notice by the next loop or
    // entry point.
    int OpenDatabase();

    // Entry points that forward to the statement objects (each opens the connection again when closed).
    int CheckLogon(const std::string& name, const std::string& password, int& sex, std::string& photoPath);
    int ListUserNames(std::vector<std::string>& names);
    // closeFlag: close the connection afterwards and wait a second (the single-player edition's commands).
    int AddUser(const std::string& name, const std::string& password, int chips, int closeFlag);
    int GetChipsByAccount(int accountId);
    int GetChipsByName(const std::string& name);
    void SetChipsByName(const std::string& name, int chips, int closeFlag);

    // The queue loops. 1 when stopped; the log-on loop gives -2 (and a notice) when its file cannot be
    // opened, the chips loop -2 silently. The log-on queue is emptied by its writer before any writer starts
    // (CLoginServer::Start); the chips loop stores what an earlier run left in its queue first.
    int LogonRelayLoop();
    int ChipsRelayLoop();
    // Starts ChipsRelayLoop on this worker's own thread; 1.
    int StartChipsRelayThread();
    void SetReplyEntity(CLoginServer* server) { m_replyEntity = server; }
    // Workers of the log-on loop's password checks; 0 (the default) for as many as cores. Set before the
    // loop starts.
    void SetCheckThreads(int threads) { m_checkThreads = threads; }
    // Ends the loop within one poll, or after the record in hand; the chips loop first handles what is
    // still queued, so no chips change is left behind.
    void Stop();
    bool IsStopped() const { return m_stop.load() != 0; }
    // For tests: shorter pauses while the account database refuses to store (set before the loop starts).
    void SetStorePauses(int firstMs, int maxMs, int busyWaitMs)
    {
        m_storeRetryMs = firstMs;
        m_storePauseMaxMs = maxMs;
        m_storeBusyWaitMs = busyWaitMs;
    }
    // How many times the chips loop found the account database refusing to store, in this worker's life.
    int GetRefusedTries() const { return m_refusedTries.load(); }
    // What the account database said when the chips loop found it refusing to store; empty while it
    // stores (from the first refusal until it stores again). Any thread.
    std::string RefusalReason() const;
    // For tests: ends the chips loop after the record in hand and leaves the rest in the queue, as a
    // killed process leaves it; returns once the loop has left.
    void Abandon();
    // After the log-on loop ended: drops the connection references and passwords of log-on and statistics
    // records still queued, and empties the queue. Returns the number of records dropped.
    int DropQueuedLogonWork();

    // Record handlers, called by the loops.
    int ProcessLogon(const RelayLogon& record);
    int SendPlayerStatistics(const RelayStatsRequest& record);
    // An uploaded photo record of length bytes (the 72-byte head, then the photo bytes).
    int SavePhoto(const char* record, int length);
    // 1 stored, 0 refused (the bank would pass its range), -1 the database failed.
    int ChangeChips(const RelayChipsChange& record);
    int AddHandResult(const RelayHandResult& record, int64_t recordId = 0);
    // Set before the chips loop starts (the database server's OnChipsStored).
    void SetChipsStoredHandler(ChipsStoredHandler handler);
    // Set before the chips loop starts (the database server's OnLedgerLoaded).
    void SetLedgerLoaded(LedgerLoadedHandler loaded);

    void SetNoticeHandler(COperatorNotice notice);
    // Shows a text to the operator (stderr when no handler was set).
    void Notice(const std::string& text);

    // A path inside the work folder.
    std::string WorkFile(const std::string& name) const;
    // The stored path of an account's photo, relative to the work folder.
    static std::string PhotoPath(int accountId);

    // The count of failed log-ons per name that holds back password guessing.
    CLogonThrottle& Throttle() { return m_throttle; }
    CUserSystem& UserSystem() { return m_userSystem; }
    CAccountSystem& AccountSystem() { return m_accountSystem; }
    CADODatabase& Database() { return m_database; }
    // The account database's file, as given.
    const std::string& DatabaseFile() const { return m_databaseFile; }

private:
    // The password check of a log-on read ahead of its turn.
    struct SPasswordCheck
    {
        ~SPasswordCheck();
        std::string name;          // the user name
        std::string stored;        // the stored hash compared with
        std::string password;      // wiped when the check goes
        bool reserved = false;     // the throttle reserved the check (log-on loop thread only)
        std::atomic<int> state{0}; // 0 not finished, CHECK_MATCHES, CHECK_FAILS or CHECK_WAITING
    };
    static constexpr int CHECK_MATCHES = 1;
    static constexpr int CHECK_FAILS = 2;
    // Not started: the throttle held it back until the log-on's turn.
    static constexpr int CHECK_WAITING = 3;
    // A record at the head of the log-on queue, read but not yet handled.
    struct SQueuedRecord
    {
        std::vector<char> bytes;
        int type = 0;
        std::shared_ptr<SPasswordCheck> check; // a log-on whose password is being checked
    };

    // What one batch of chips queue records did, told once the batch is stored.
    struct SChipsBatch
    {
        std::vector<CChipsDone> done;
        std::vector<std::string> notices;
        int64_t runStartId = 0; // a run-start record was stored
        bool endsHere = false;  // the record just stored must be the batch's last
    };
    // The chips loop: stores the records at the head of the queue in batches, in order, each once; a record
    // is never given up while the database refuses it.
    int RunChipsQueue(CMessageRelayFile& queue);
    // Stores the records (bytes at offsets, lengths, types) in one transaction: the number of records stored
    // from the first on, or -1 when the database refused (nothing stored; told what it said in why).
    int StoreChipsBatch(const std::vector<char>& bytes, const std::vector<int>& lengths,
                        const std::vector<int>& types, SChipsBatch& batch, std::string& why);
    // Stores one chips queue record inside the batch's transaction: 1 stored (or passed over, as one
    // stored before), -1 the database refused it.
    int StoreChipsRecord(const char* record, int length, int type, SChipsBatch& batch);
    // What the operator calls a chips queue record of this type.
    static const char* ChipsRecordKind(int type);
    // The log-on loop: records handled in file order, password checks started ahead on the pool.
    int RunLogonQueue(CMessageRelayFile& queue);
    // Takes the log-on's password and starts its check on the pool when the throttle reserves one and no
    // log-on of the name read before it (before) waits for its turn, else leaves it waiting; null when the
    // log-on is refused before any check (its version).
    std::shared_ptr<SPasswordCheck> StartPasswordCheck(const RelayLogon& record, CTaskPool& pool,
                                                       const std::deque<SQueuedRecord>& before);
    // Starts a reserved check on the pool.
    void RunPasswordCheck(const std::shared_ptr<SPasswordCheck>& check, CTaskPool& pool);
    // Lets go of the throttle's reservation of the record's check, if it has one.
    void ReleaseCheck(const SQueuedRecord& entry);
    // Waits until the chips worker has stored the earlier run's leftovers and the database server knows
    // the runs' table chips; false when stopped first.
    bool WaitForLeftovers(CLoginServer& server);
    // Reads the account's bank (stored total less chips at tables), again (for up to BANK_WAIT_MS) while
    // the database server has purchases or returns of the account on their way to the database and no
    // live figure of its own; none when the database failed. storedSample: see
    // CDatabaseServer::OpenAccount.
    std::optional<int64_t> ReadBank(CLoginServer& server, int accountId, uint64_t& storedSample);
    // Waits up to ms for the check to end (or a stop); true when it ended.
    bool WaitForCheck(const SPasswordCheck& check, int ms);
    // Lets go of a record that will not be handled: its password (unless a check took it already), its
    // connection reference, and the connection's pending statistics or photo job.
    void DropQueuedRecord(const SQueuedRecord& entry);
    void DropQueuedRecord(const char* bytes, int length, int type, bool passwordTaken);
    // ProcessLogon with the password check done ahead, or (check null) done here.
    int ProcessLogon(const RelayLogon& record, const std::shared_ptr<SPasswordCheck>& check);
    // Handles one record of the log-on queue.
    void HandleRecord(const char* record, int length, int type);
    // The id a chips queue record carries; 0 for a record without one.
    static int64_t ChipsRecordId(const char* record, int length, int type);
    // The run and place a chips queue record carries; none (0) for a record without them.
    static RelayRunPlace ChipsRecordPlace(const char* record, int length, int type);
    // Hands what was stored to the chips-stored handler, if any.
    void TellStored(const std::vector<CChipsDone>& done);
    // Tells the operator, once the batch is stored, of held hands that were void, if any.
    void ReportVoidHands(SChipsBatch& batch, int hands, int changes);
    // Tells the operator that a queue file was damaged and how many bytes were cut from it.
    void ReportDamage(bool logonQueue, int64_t bytesCut);
    // Reports the database's open failure once.
    void ReportOpenFailure();
    // The chips loop: what the account database said when it refused to store (empty: it stores).
    void SetRefusalReason(const std::string& why);
    // A random text of 19 letters and digits for a session text.
    std::string SessionToken();
    // Drops the reference a writer took for a record.
    static void DropRecordReference(uint32_t connectionId);

    CUserSystem m_userSystem;
    CAccountSystem m_accountSystem;
    CADODatabase m_database;
    std::string m_databaseFile;
    std::string m_workFolder;
    CLoginServer* m_replyEntity = nullptr; // set before the log-on loop starts
    std::atomic<int> m_stop{0};
    std::atomic<bool> m_abandoned{false};
    CStopToken m_stopToken;
    CRandom m_random; // log-on loop thread only
    CLogonThrottle m_throttle;
    int m_checkThreads = 0;
    std::mutex m_checkMutex;
    std::condition_variable m_checkDone; // signalled under m_checkMutex when a check ends or on Stop
    std::mutex m_noticeMutex;
    COperatorNotice m_notice;           // guarded by m_noticeMutex
    ChipsStoredHandler m_chipsStored;   // guarded by m_noticeMutex
    LedgerLoadedHandler m_ledgerLoaded; // guarded by m_noticeMutex
    // The id of the last chips queue record stored, as the database remembers it (chips loop thread only).
    int64_t m_lastRecordId = 0;
    bool m_markLoaded = false;
    // The last stored place of each run met, as the database keeps it (chips loop thread only).
    std::unordered_map<uint32_t, int64_t> m_runSequences;
    // Accounts whose stored total a loss took below 0, told once until it is at or above 0 again (chips
    // loop thread only).
    std::unordered_set<int> m_belowZeroTold;
    int m_storeRetryMs = STORE_RETRY_MS;        // set before the chips loop starts
    int m_storePauseMaxMs = STORE_PAUSE_MAX_MS; // set before the chips loop starts
    int m_storeBusyWaitMs = STORE_BUSY_WAIT_MS; // set before the chips loop starts
    std::atomic<int> m_refusedTries{0};
    // The chips worker's tables are made (chips loop thread only).
    bool m_tablesMade = false;
    mutable std::mutex m_refusingMutex; // a last lock
    std::string m_refusalReason;        // guarded by m_refusingMutex
    CChipsRelayThread m_chipsThread;
};
