#include "services/DataOperation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "framework/Messages.h"
#include "framework/Player.h"
#include "platform/base/Text.h"
#include "platform/image/Image.h"
#include "platform/sql/PasswordHash.h"
#include "services/LoginServer.h"

namespace {

const int RECORD_BUFFER = 10000;

// Lets the connection of a handled statistics or photo job queue the next one of its kind.
void ClearPendingJob(uint32_t connectionId, std::atomic<bool> CPlayer::*pending)
{
    CPlayer* connection = CPlayer::Lookup(connectionId);
    if (!connection)
        return;
    (connection->*pending).store(false);
    CPlayer::ReleaseRef(connection);
}

} // namespace

int CChipsRelayThread::Run()
{
    return m_worker->ChipsRelayLoop();
}

CDataOperation::CDataOperation(const std::string& databaseFile, const std::string& workFolder)
    : m_userSystem(&m_database), m_accountSystem(&m_database), m_databaseFile(databaseFile),
      m_workFolder(workFolder), m_chipsThread(this)
{
    if (!m_workFolder.empty() && m_workFolder.back() != '/')
        m_workFolder += '/';
    OpenDatabase();
}

CDataOperation::~CDataOperation()
{
    Stop();
    // The connection is closed only once the loop on this worker has left.
    m_chipsThread.Stop();
    m_database.Close();
}

int CDataOperation::OpenDatabase()
{
    // A failure is reported by the first loop or entry point that runs, once a notice handler is set.
    return m_database.Open("Provider=SQLite;Data Source=" + m_databaseFile + ";") ? 1 : 0;
}

void CDataOperation::ReportOpenFailure()
{
    std::string reason;
    if (m_database.TakeOpenFailure(reason))
        Notice("cannot open the account database " + m_databaseFile + ": " + reason);
}

void CDataOperation::SetNoticeHandler(COperatorNotice notice)
{
    std::lock_guard<std::mutex> guard(m_noticeMutex);
    m_notice = std::move(notice);
}

void CDataOperation::Notice(const std::string& text)
{
    COperatorNotice notice;
    {
        std::lock_guard<std::mutex> guard(m_noticeMutex);
        notice = m_notice;
    }
    if (notice)
        notice(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

std::string CDataOperation::WorkFile(const std::string& name) const
{
    if (!name.empty() && name[0] == '/')
        return name;
    return m_workFolder + name;
}

std::string CDataOperation::PhotoPath(int accountId)
{
    return std::string(PHOTO_FOLDER) + "/" + std::to_string(accountId) + ".jpg";
}

// ---------------------------------------------------------------------------------------------------------
// Entry points

int CDataOperation::CheckLogon(const std::string& name, const std::string& password, int& sex,
                               std::string& photoPath)
{
    int accountId = m_userSystem.CheckLogon(name, password, sex, photoPath);
    ReportOpenFailure();
    return accountId;
}

int CDataOperation::ListUserNames(std::vector<std::string>& names)
{
    int count = m_userSystem.ListUserNames(names);
    ReportOpenFailure();
    return count;
}

int CDataOperation::AddUser(const std::string& name, const std::string& password, int chips, int closeFlag)
{
    int result = m_userSystem.AddUser(name, password, chips);
    ReportOpenFailure();
    if (closeFlag) {
        m_database.Close();
        PauseMs(1000, &m_stopToken);
    }
    return result;
}

int CDataOperation::GetChipsByAccount(int accountId)
{
    int chips = m_accountSystem.GetChipsByAccount(accountId);
    ReportOpenFailure();
    return chips;
}

int CDataOperation::GetChipsByName(const std::string& name)
{
    int chips = m_accountSystem.GetChipsByName(name);
    ReportOpenFailure();
    return chips;
}

void CDataOperation::SetChipsByName(const std::string& name, int chips, int closeFlag)
{
    m_accountSystem.SetChipsByName(name, chips);
    ReportOpenFailure();
    if (closeFlag)
        m_database.Close();
}

// ---------------------------------------------------------------------------------------------------------
// Queue loops

int CDataOperation::StartChipsRelayThread()
{
    m_chipsThread.Start();
    return 1;
}

void CDataOperation::Abandon()
{
    m_abandoned.store(true);
    Stop();
    m_chipsThread.Stop();
}

void CDataOperation::Stop()
{
    m_stop.store(1);
    m_stopToken.RequestStop();
    {
        std::lock_guard<std::mutex> guard(m_checkMutex);
    }
    m_checkDone.notify_all();
}

int CDataOperation::LogonRelayLoop()
{
    CMessageRelayFile queue;
    queue.CreateLock(LOGON_QUEUE_LOCK);
    const std::string file = WorkFile(LOGON_QUEUE_FILE);
    if (!queue.Open(file)) {
        Notice(std::string("cannot find ") + file);
        return -2;
    }
    return RunLogonQueue(queue);
}

int CDataOperation::ChipsRelayLoop()
{
    CMessageRelayFile queue;
    if (!queue.Open(WorkFile(CHIPS_QUEUE_FILE)))
        return -2;
    queue.CreateLock(CHIPS_QUEUE_LOCK);
    // Another connection's write lock is waited for a short while only: the loop tries again itself, and a
    // stop is not held up for long.
    m_database.SetBusyTimeout(m_storeBusyWaitMs);
    m_tablesMade = false;
    m_markLoaded = false;
    m_runSequences.clear();
    return RunChipsQueue(queue);
}

int CDataOperation::RunChipsQueue(CMessageRelayFile& queue)
{
    ReportOpenFailure();
    std::vector<char> buffer(RECORD_BUFFER);
    std::vector<char> bytes;
    std::vector<int> lengths;
    std::vector<int> types;
    int pauseMs = m_storeRetryMs;
    bool refusing = false; // the operator was told that storing stopped
    // A refusal of the account database, told once. A closing server leaves what is queued for the next
    // start (stays says how much); otherwise a pause that grows, and the loop tries again.
    auto refused = [&](const std::string& why, const std::string& what, bool stopping,
                       const std::string& stays) {
        m_refusedTries.fetch_add(1);
        if (!refusing) {
            refusing = true;
            SetRefusalReason(why.empty() ? "it refuses" : why);
            Notice(std::string(STORING_STOPPED_TEXT) + " (" + why + "): " + what +
                   ", and are tried again until they are stored; nothing after it is said stored meanwhile");
        }
        if (stopping) {
            Notice("the server closes while the account database refuses to store: " + stays + " stay in " +
                   CHIPS_QUEUE_FILE + " and are stored at the next start");
            return;
        }
        PauseMs(pauseMs, &m_stopToken);
        pauseMs = std::min(pauseMs * 2, m_storePauseMaxMs);
    };
    auto works = [&] {
        pauseMs = m_storeRetryMs;
        if (refusing) {
            refusing = false;
            SetRefusalReason(std::string());
            Notice(STORING_RESUMED_TEXT);
        }
    };
    for (;;) {
        // A stopped loop first stores what is queued; while the database refuses, it leaves the rest in
        // the queue file for the next start.
        const bool stopping = m_stop.load() != 0;
        if (m_abandoned.load())
            break;
        // The worker's own tables first, as soon as the database lets them be made (another program may
        // hold its write lock at the first start).
        if (!m_tablesMade) {
            if (m_accountSystem.EnsureLedgerTables() < 0) {
                ReportOpenFailure();
                const std::string why = m_database.GetLastError();
                refused(why.empty() ? "it cannot be opened" : why,
                        "its tables for the game servers' runs cannot be made; the chips records wait",
                        stopping, "the records queued");
                if (stopping)
                    break;
                continue;
            }
            m_tablesMade = true;
            works();
        }
        bytes.clear();
        lengths.clear();
        types.clear();
        queue.Lock();
        for (int64_t offset = 0; static_cast<int>(lengths.size()) < BATCH_RECORDS;) {
            int type = 0;
            const int length = queue.ReadAt(offset, buffer.data(), RECORD_BUFFER, type);
            if (length <= 0)
                break;
            bytes.insert(bytes.end(), buffer.data(), buffer.data() + length);
            lengths.push_back(length);
            types.push_back(type);
            offset += length;
        }
        int64_t cut = queue.TakeBytesCut();
        queue.Unlock();
        if (cut > 0)
            ReportDamage(false, cut);
        if (lengths.empty()) {
            if (stopping)
                break;
            PauseMs(POLL_MS, &m_stopToken);
            continue;
        }
        SChipsBatch batch;
        std::string why;
        const int stored = StoreChipsBatch(bytes, lengths, types, batch, why);
        if (stored <= 0) {
            refused(why,
                    std::string("the ") + ChipsRecordKind(types.front()) +
                        " at the head of the queue and everything behind it wait",
                    stopping,
                    std::to_string(lengths.size()) + (lengths.size() < BATCH_RECORDS ? "" : " or more") +
                        " record(s)");
            if (stopping)
                break;
            continue;
        }
        works();
        int storedBytes = 0;
        for (int i = 0; i < stored; ++i)
            storedBytes += lengths[static_cast<size_t>(i)];
        // Removed only once stored: a record left in the file after its transaction is passed over (its
        // place, or the record mark) when it is read again.
        queue.Lock();
        queue.RemoveFront(storedBytes);
        cut = queue.TakeBytesCut();
        queue.Unlock();
        if (cut > 0)
            ReportDamage(false, cut);
        for (const std::string& text : batch.notices)
            Notice(text);
        TellStored(batch.done);
        if (batch.runStartId != 0) {
            LedgerLoadedHandler loaded;
            {
                std::lock_guard<std::mutex> guard(m_noticeMutex);
                loaded = m_ledgerLoaded;
            }
            if (loaded) {
                // The database now holds every run's table chips as the earlier lives of the server left
                // them.
                CRunLedger ledger;
                int read = m_accountSystem.LoadLedger(ledger);
                while (read < 0 && m_stop.load() == 0) {
                    PauseMs(STORE_RETRY_MS, &m_stopToken);
                    read = m_accountSystem.LoadLedger(ledger);
                }
                if (read > 0)
                    loaded(batch.runStartId, ledger);
            }
        }
    }
    return 1;
}

int CDataOperation::StoreChipsBatch(const std::vector<char>& bytes, const std::vector<int>& lengths,
                                    const std::vector<int>& types, SChipsBatch& batch, std::string& why)
{
    // What this thread remembers of the database moves with the batch: put back when it is not stored.
    const int64_t lastRecordId = m_lastRecordId;
    const bool markLoaded = m_markLoaded;
    const std::unordered_map<uint32_t, int64_t> sequences = m_runSequences;
    const std::unordered_set<int> belowZeroTold = m_belowZeroTold;
    // Nothing of a refused batch is stored or told; why gets the failure that refused it.
    auto refused = [&] {
        if (why.empty())
            why = m_database.GetLastError();
        m_accountSystem.RollbackBatch();
        m_lastRecordId = lastRecordId;
        m_markLoaded = markLoaded;
        m_runSequences = sequences;
        m_belowZeroTold = belowZeroTold;
        batch = SChipsBatch();
        if (why.empty())
            why = "result " + std::to_string(m_accountSystem.GetLastFailure());
        ReportOpenFailure();
        return -1;
    };
    if (m_accountSystem.BeginBatch() < 0)
        return refused();
    int stored = 0;
    size_t offset = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        batch.endsHere = false;
        if (StoreChipsRecord(bytes.data() + offset, lengths[i], types[i], batch) < 0)
            break;
        ++stored;
        offset += static_cast<size_t>(lengths[i]);
        if (batch.endsHere)
            break;
    }
    // A failure that ended the whole transaction (a full disk while pages spill, an I/O error) took the
    // records before it too: the batch is refused whole, and tried again as a refusal is.
    if (stored == 0 || !m_database.InTransaction())
        return refused();
    // A total a loss took below 0 is told again only once it was at or above 0 in between.
    for (auto it = m_belowZeroTold.begin(); it != m_belowZeroTold.end();) {
        const int64_t total = m_accountSystem.GetStoredTotal(*it);
        it = total >= 0 ? m_belowZeroTold.erase(it) : std::next(it);
    }
    if (m_accountSystem.CommitBatch() < 0)
        return refused();
    return stored;
}

const char* CDataOperation::ChipsRecordKind(int type)
{
    switch (type) {
    case RELAY_CHIPS_CHANGE:
        return "chips change";
    case RELAY_PURCHASE:
        return "purchase of table chips";
    case RELAY_RUN_CLOSE:
        return "game server's close";
    case RELAY_RUN_PLACE:
        return "place of a game server's run";
    case RELAY_TABLE_CHIPS:
        return "return of table chips";
    case RELAY_RUN_TICK:
        return "count of the running time";
    case RELAY_HAND_END:
        return "hand's end";
    case RELAY_RUN_START:
        return "void of unfinished hands";
    case RELAY_GAME_SERVER_LINK:
        return "game server's new run";
    case RELAY_HAND_RESULT:
        return "hand result";
    default:
        return "record";
    }
}

void CDataOperation::SetRefusalReason(const std::string& why)
{
    std::lock_guard<std::mutex> guard(m_refusingMutex);
    m_refusalReason = why;
}

std::string CDataOperation::RefusalReason() const
{
    std::lock_guard<std::mutex> guard(m_refusingMutex);
    return m_refusalReason;
}

void CDataOperation::ReportDamage(bool logonQueue, int64_t bytesCut)
{
    Notice(std::string("the queue file ") + (logonQueue ? LOGON_QUEUE_FILE : CHIPS_QUEUE_FILE) +
           " was damaged: " + std::to_string(bytesCut) + " bytes were cut and will not be performed");
}

CDataOperation::SPasswordCheck::~SPasswordCheck()
{
    WipeText(password);
}

int CDataOperation::RunLogonQueue(CMessageRelayFile& queue)
{
    ReportOpenFailure();
    CTaskPool pool;
    pool.Start(m_checkThreads > 0 ? m_checkThreads : CTaskPool::DefaultThreadCount());
    // Enough records ahead to keep every worker busy while the head is handled.
    const size_t window = static_cast<size_t>(2 * pool.GetThreadCount() + 2);
    std::deque<SQueuedRecord> ahead; // the first records of the file, in order
    int64_t readEnd = 0;             // where the file's records after them start
    std::vector<char> buffer(RECORD_BUFFER);
    while (m_stop.load() == 0) {
        while (ahead.size() < window) {
            int type = 0;
            queue.Lock();
            const int length = queue.ReadAt(readEnd, buffer.data(), RECORD_BUFFER, type);
            const int64_t cut = queue.TakeBytesCut();
            queue.Unlock();
            if (cut > 0)
                ReportDamage(true, cut);
            if (length <= 0)
                break;
            SQueuedRecord entry;
            entry.bytes.assign(buffer.data(), buffer.data() + length);
            entry.type = type;
            if (type == RELAY_LOGON && HasRecord<RelayLogon>(length))
                entry.check = StartPasswordCheck(RecordFrom<RelayLogon>(buffer.data(), length), pool, ahead);
            ahead.push_back(std::move(entry));
            readEnd += length;
        }
        if (ahead.empty()) {
            PauseMs(POLL_MS, &m_stopToken);
            continue;
        }
        SQueuedRecord& head = ahead.front();
        // A check held back runs now, at its log-on's turn, unless the name is throttled as things stand.
        if (head.check && head.check->state.load() == CHECK_WAITING &&
            m_throttle.ReserveCheck(head.check->name, true))
            RunPasswordCheck(head.check, pool);
        // While the head's check runs, the loop looks for newly queued records now and then.
        if (head.check && !WaitForCheck(*head.check, POLL_MS))
            continue;
        const int length = static_cast<int>(head.bytes.size());
        if (head.type == RELAY_LOGON && HasRecord<RelayLogon>(length))
            ProcessLogon(RecordFrom<RelayLogon>(head.bytes.data(), length), head.check);
        else
            HandleRecord(head.bytes.data(), length, head.type);
        ReleaseCheck(head);
        ahead.pop_front();
        readEnd -= length;
        queue.Lock();
        const int removed = queue.RemoveFront(length);
        const int64_t cut = queue.TakeBytesCut();
        queue.Unlock();
        if (cut > 0)
            ReportDamage(true, cut);
        if (removed < 0) {
            // The queue was emptied: the records read ahead are gone from it and are let go here.
            for (const SQueuedRecord& entry : ahead) {
                ReleaseCheck(entry);
                DropQueuedRecord(entry);
            }
            ahead.clear();
            readEnd = 0;
        }
    }
    // Running checks finish, queued ones are dropped. The records read ahead are still in the file; the
    // owner lets them go with DropQueuedLogonWork.
    pool.Stop();
    for (const SQueuedRecord& entry : ahead)
        ReleaseCheck(entry);
    return 1;
}

void CDataOperation::ReleaseCheck(const SQueuedRecord& entry)
{
    if (entry.check && entry.check->reserved) {
        entry.check->reserved = false;
        m_throttle.ReleaseCheck(entry.check->name);
    }
}

std::shared_ptr<CDataOperation::SPasswordCheck>
CDataOperation::StartPasswordCheck(const RelayLogon& record, CTaskPool& pool,
                                   const std::deque<SQueuedRecord>& before)
{
    CLoginServer* server = m_replyEntity;
    if (!server || record.version < server->GetLowestVersion() ||
        record.version > server->GetHighestVersion())
        return nullptr;
    auto check = std::make_shared<SPasswordCheck>();
    check->name = WireText(record.userName);
    {
        // Copied into the check, whose own buffer is wiped when it goes, and the taken copy wiped here.
        std::string taken = server->TakePassword(record.passwordTicket);
        check->password = taken;
        WipeText(taken);
    }
    // Guessing at a throttled name costs no check, and concurrent guesses no more checks than the
    // throttle lets through one after another. A log-on of the name held back before this one is checked
    // first, at its turn, and decides whether this one may be: this one waits for its own turn too.
    const bool earlierWaits = std::any_of(before.begin(), before.end(), [&](const SQueuedRecord& entry) {
        return entry.check && entry.check->state.load() == CHECK_WAITING && entry.check->name == check->name;
    });
    if (!earlierWaits && m_throttle.ReserveCheck(check->name, false))
        RunPasswordCheck(check, pool);
    else
        check->state.store(CHECK_WAITING);
    return check;
}

void CDataOperation::RunPasswordCheck(const std::shared_ptr<SPasswordCheck>& check, CTaskPool& pool)
{
    check->reserved = true;
    check->stored = m_userSystem.StoredPasswordHash(check->name);
    ReportOpenFailure();
    check->state.store(0);
    // A name without a hash takes the time of a real comparison too, so the answer's time does not tell
    // which names exist.
    auto run = [this, check] {
        const bool matches = check->stored.empty() ? CPasswordHash::VerifyNothing(check->password)
                                                   : CPasswordHash::Verify(check->stored, check->password);
        check->state.store(matches ? CHECK_MATCHES : CHECK_FAILS);
        {
            std::lock_guard<std::mutex> guard(m_checkMutex);
        }
        m_checkDone.notify_all();
    };
    if (!pool.Submit(run))
        run();
}

bool CDataOperation::WaitForCheck(const SPasswordCheck& check, int ms)
{
    std::unique_lock<std::mutex> lock(m_checkMutex);
    m_checkDone.wait_for(lock, std::chrono::milliseconds(ms),
                         [&] { return check.state.load() != 0 || m_stop.load() != 0; });
    return check.state.load() != 0;
}

void CDataOperation::DropQueuedRecord(const SQueuedRecord& entry)
{
    DropQueuedRecord(entry.bytes.data(), static_cast<int>(entry.bytes.size()), entry.type,
                     entry.check != nullptr);
}

void CDataOperation::DropQueuedRecord(const char* bytes, int length, int type, bool passwordTaken)
{
    if (type == RELAY_LOGON && HasRecord<RelayLogon>(length)) {
        const RelayLogon record = RecordFrom<RelayLogon>(bytes, length);
        if (!passwordTaken && m_replyEntity)
            m_replyEntity->DropPassword(record.passwordTicket);
        DropRecordReference(record.connection);
    } else if (type == RELAY_STATS_REQUEST && HasRecord<RelayStatsRequest>(length)) {
        // The connection may ask again: its one statistics job is gone.
        const uint32_t connection = RecordFrom<RelayStatsRequest>(bytes, length).connection;
        ClearPendingJob(connection, &CPlayer::m_statsPending);
        DropRecordReference(connection);
    } else if (type == RELAY_PHOTO && HasRecord<RelayPhotoHead>(length)) {
        ClearPendingJob(RecordFrom<RelayPhotoHead>(bytes, length).connection, &CPlayer::m_photoPending);
    }
}

void CDataOperation::HandleRecord(const char* record, int length, int type)
{
    switch (type) {
    case RELAY_LOGON:
        if (HasRecord<RelayLogon>(length))
            ProcessLogon(RecordFrom<RelayLogon>(record, length));
        break;
    case RELAY_STATS_REQUEST:
        if (HasRecord<RelayStatsRequest>(length))
            SendPlayerStatistics(RecordFrom<RelayStatsRequest>(record, length));
        break;
    case RELAY_PHOTO:
        SavePhoto(record, length);
        break;
    default:
        break;
    }
}

int CDataOperation::StoreChipsRecord(const char* record, int length, int type, SChipsBatch& batch)
{
    // A record stored just before the last run ended, but not removed, is passed over.
    const int64_t id = ChipsRecordId(record, length, type);
    if (!m_markLoaded) {
        const int64_t last = m_accountSystem.GetLastRecordId();
        if (last < 0)
            return -1;
        m_lastRecordId = last;
        m_markLoaded = true;
    }
    if (id != 0 && id == m_lastRecordId)
        return 1;
    // A place of a run is stored once: one at or below the run's last stored place was stored before (the
    // earlier life stored it and died before removing it) and only counts as stored.
    const RelayRunPlace at = ChipsRecordPlace(record, length, type);
    const uint32_t run = at.gameServer;
    const int64_t place = at.place;
    const bool placed = run != 0 && place > 0;
    if (placed) {
        auto known = m_runSequences.find(run);
        int64_t last = 0;
        if (known != m_runSequences.end()) {
            last = known->second;
        } else {
            last = m_accountSystem.GetRunSequence(run);
            if (last < 0)
                return -1;
            m_runSequences[run] = last;
        }
        if (place <= last) {
            batch.done.push_back(CChipsDone::Place(run, place));
            return 1;
        }
        if (place > last + 1) {
            // A run's places are stored one after the other: one beyond the next means the places between
            // never reached this queue. It is not stored and not said stored.
            batch.notices.push_back("a " + std::string(ChipsRecordKind(type)) +
                                    " of a game server's run at " + "place " + std::to_string(place) +
                                    " follows place " + std::to_string(last) +
                                    " of that run: it is not stored");
            return 1;
        }
    } else {
        // The record mark covers only the batch's last record: a record without a place ends its batch.
        batch.endsHere = true;
    }
    std::vector<int> stored;
    std::vector<CRefusedChange> refused;
    std::vector<CChipsDone> done;
    // A change stored at once: 1 stored, 0 refused (its bank would pass the range), -1 the database failed.
    auto sortOut = [&](int result, int accountId, int amount) {
        if (result > 0)
            stored.push_back(accountId);
        else if (result == 0)
            refused.push_back(CRefusedChange{accountId, amount});
        return result >= 0;
    };
    auto release = [&](const std::vector<CReleasedChips>& released) {
        for (const CReleasedChips& chips : released)
            done.push_back(CChipsDone{chips.m_accountId, CChipsDone::RELEASED, chips.m_chips});
    };
    bool runStart = false;
    bool failed = false;
    if (placed)
        m_accountSystem.SetPlace(run, place);
    switch (type) {
    case RELAY_CHIPS_CHANGE:
        if (HasRecord<RelayHandChipsChange>(length)) {
            const RelayHandChipsChange change = RecordFrom<RelayHandChipsChange>(record, length);
            if (change.handNumber != 0) {
                CHandKey hand{change.gameServer, change.tableId, change.handNumber};
                failed = m_accountSystem.HoldHandChipsChange(hand, change.accountId, change.amount, id) < 0;
            } else {
                failed = !sortOut(
                    m_accountSystem.ChangeChips(change.accountId, change.amount, id, change.gameServer),
                    change.accountId, change.amount);
            }
        } else if (HasRecord<RelayChipsChange>(length)) {
            const RelayChipsChange change = RecordFrom<RelayChipsChange>(record, length);
            failed = !sortOut(ChangeChips(change), change.accountId, change.amount);
        }
        break;
    case RELAY_TABLE_CHIPS:
        if (HasRecord<RelayTableChips>(length)) {
            const RelayTableChips chips = RecordFrom<RelayTableChips>(record, length);
            failed = m_accountSystem.MoveTableChips(chips.gameServer, chips.accountId, chips.amount, id) < 0;
            if (!failed)
                done.push_back(CChipsDone{chips.accountId, CChipsDone::TABLE_CHIPS, chips.amount});
        }
        break;
    case RELAY_RUN_TICK:
        if (HasRecord<RelayRunTick>(length)) {
            const RelayRunTick tick = RecordFrom<RelayRunTick>(record, length);
            if (tick.count < 0 || tick.count > RUN_TICK_MAX_KEYS ||
                length < static_cast<int>(sizeof(tick)) + 4 * tick.count)
                break;
            std::vector<uint32_t> keys(static_cast<size_t>(tick.count));
            if (!keys.empty())
                std::memcpy(keys.data(), record + sizeof(tick), 4 * keys.size());
            failed = m_accountSystem.CountRunTime(tick.seconds, keys, id) < 0;
        }
        break;
    case RELAY_HAND_RESULT:
        if (HasRecord<RelayHandResult>(length)) {
            RelayHandResult result = RecordFrom<RelayHandResult>(record, length);
            failed = AddHandResult(result, id) < 0;
        }
        break;
    case RELAY_HAND_END:
        if (HasRecord<RelayHandEnd>(length)) {
            const RelayHandEnd end = RecordFrom<RelayHandEnd>(record, length);
            CHandKey hand{end.gameServer, end.tableId, end.handNumber};
            failed = m_accountSystem.CloseHand(hand, id, stored, refused) < 0;
        }
        break;
    case RELAY_PURCHASE:
        if (HasRecord<RelayPurchase>(length)) {
            const RelayPurchase purchase = RecordFrom<RelayPurchase>(record, length);
            int granted = 0;
            int64_t bank = 0;
            failed = m_accountSystem.DecidePurchase(purchase.gameServer, purchase.accountId, purchase.amount,
                                                    purchase.place, id, granted, bank) < 0;
            CChipsDone decision = CChipsDone::Place(purchase.gameServer, purchase.place);
            decision.m_kind = CChipsDone::PURCHASE;
            decision.m_accountId = purchase.accountId;
            decision.m_amount = failed ? 0 : granted;
            decision.m_bank = bank;
            decision.m_bankKnown = !failed;
            done.push_back(decision);
        }
        break;
    case RELAY_RUN_CLOSE:
        if (HasRecord<RelayRunMark>(length)) {
            const RelayRunMark close = RecordFrom<RelayRunMark>(record, length);
            int hands = 0;
            int changes = 0;
            std::vector<CReleasedChips> released;
            failed = m_accountSystem.CloseRun(close.gameServer, id, hands, changes, released) < 0;
            if (!failed) {
                ReportVoidHands(batch, hands, changes);
                // The run ends first, then its table chips are taken off its tables.
                CChipsDone ended;
                ended.m_kind = CChipsDone::RUN_ENDED;
                ended.m_run = close.gameServer;
                done.push_back(ended);
                release(released);
            }
        }
        break;
    case RELAY_RUN_PLACE:
        if (HasRecord<RelayRunMark>(length))
            failed = m_accountSystem.StorePlace(id) < 0;
        break;
    case RELAY_RUN_START: {
        int hands = 0;
        int changes = 0;
        std::vector<CReleasedChips> released;
        failed = m_accountSystem.VoidOpenHands(id, hands, changes, released) < 0;
        if (!failed) {
            ReportVoidHands(batch, hands, changes);
            release(released);
            runStart = true;
        }
        break;
    }
    case RELAY_GAME_SERVER_LINK:
        if (HasRecord<RelayGameServerLink>(length)) {
            const RelayGameServerLink link = RecordFrom<RelayGameServerLink>(record, length);
            CGameServerRun linked;
            linked.m_handKey = link.handKey;
            linked.m_name = WireText(link.serverName);
            linked.m_ip = WireText(link.ipAddress);
            linked.m_mainPort = link.mainPort;
            linked.m_inProcess = link.inProcess != 0;
            int hands = 0;
            int changes = 0;
            std::vector<CReleasedChips> released;
            failed = m_accountSystem.LinkGameServerRun(linked, id, hands, changes, released) < 0;
            if (!failed) {
                ReportVoidHands(batch, hands, changes);
                release(released);
            }
        }
        break;
    default:
        break;
    }
    m_accountSystem.SetPlace(0, 0);
    if (failed) {
        ReportOpenFailure();
        // A failure that may pass, or one that took the batch's transaction with it, is tried again.
        const int code = m_accountSystem.GetLastFailure();
        if (!CADODatabase::IsLastingFailure(code) || !m_database.InTransaction())
            return -1;
        // What the record says can never be stored: it is decided once, the same way on every replay, as a
        // record that changed nothing (a purchase is refused), and its place is stored.
        std::vector<CChipsDone> decided;
        for (const CChipsDone& item : done)
            if (item.m_kind == CChipsDone::PURCHASE)
                decided.push_back(item);
        done.swap(decided);
        stored.clear();
        refused.clear();
        runStart = false;
        if (placed)
            m_accountSystem.SetPlace(run, place);
        const int kept = m_accountSystem.StorePlace(id);
        m_accountSystem.SetPlace(0, 0);
        if (kept < 0)
            return -1;
        batch.notices.push_back(
            "a " + std::string(ChipsRecordKind(type)) +
            (placed ? " at place " + std::to_string(place) + " of a game server's run" : "") +
            " cannot be stored as it is (" + m_database.GetLastError() +
            "): it is passed over and changes nothing" +
            (type == RELAY_PURCHASE ? " (the purchase is refused)" : ""));
    }
    if (id != 0)
        m_lastRecordId = id;
    for (const CBelowZero& below : m_accountSystem.TakeBelowZero()) {
        // Told once per account, until its total is at or above 0 again.
        if (!m_belowZeroTold.insert(below.m_accountId).second)
            continue;
        batch.notices.push_back(
            "account " + std::to_string(below.m_accountId) + "'s stored total is below 0 (" +
            std::to_string(below.m_total) +
            "): it was lowered beside the server below the chips it had at tables; the loss is stored as it "
            "is");
    }
    if (placed) {
        m_runSequences[run] = place;
        done.push_back(CChipsDone::Place(run, place));
    }
    for (const CRefusedChange& change : refused) {
        batch.notices.push_back("a chips change of " + std::to_string(change.m_delta) + " for account " +
                                std::to_string(change.m_accountId) + " was not stored: its bank would pass " +
                                std::to_string(CAccountSystem::MAX_BANK) + " chips");
        done.push_back(CChipsDone{change.m_accountId, CChipsDone::REFUSED, change.m_delta});
    }
    for (int account : stored)
        done.push_back(CChipsDone{account, CChipsDone::HAND_CHANGE, 0});
    batch.done.insert(batch.done.end(), done.begin(), done.end());
    if (runStart) {
        // The start's figures are read once this record is stored: it is the batch's last.
        batch.runStartId = id;
        batch.endsHere = true;
    }
    return 1;
}

void CDataOperation::ReportVoidHands(SChipsBatch& batch, int hands, int changes)
{
    if (hands > 0)
        batch.notices.push_back(std::to_string(hands) +
                                " hand(s) left unfinished by the earlier run are void: " +
                                std::to_string(changes) + " chips change(s) of them were not stored");
}

int64_t CDataOperation::ChipsRecordId(const char* record, int length, int type)
{
    switch (type) {
    case RELAY_CHIPS_CHANGE:
        return HasRecord<RelayHandChipsChange>(length)
                   ? RecordFrom<RelayHandChipsChange>(record, length).recordId
                   : 0;
    case RELAY_HAND_RESULT:
        return HasRecord<RelayHandResultId>(length) ? RecordFrom<RelayHandResultId>(record, length).recordId
                                                    : 0;
    case RELAY_HAND_END:
        return HasRecord<RelayHandEnd>(length) ? RecordFrom<RelayHandEnd>(record, length).recordId : 0;
    case RELAY_RUN_START:
        return HasRecord<RelayRunStart>(length) ? RecordFrom<RelayRunStart>(record, length).recordId : 0;
    case RELAY_GAME_SERVER_LINK:
        return HasRecord<RelayGameServerLink>(length)
                   ? RecordFrom<RelayGameServerLink>(record, length).recordId
                   : 0;
    case RELAY_TABLE_CHIPS:
        return HasRecord<RelayTableChips>(length) ? RecordFrom<RelayTableChips>(record, length).recordId : 0;
    case RELAY_RUN_TICK:
        return HasRecord<RelayRunTick>(length) ? RecordFrom<RelayRunTick>(record, length).recordId : 0;
    case RELAY_PURCHASE:
        return HasRecord<RelayPurchase>(length) ? RecordFrom<RelayPurchase>(record, length).recordId : 0;
    case RELAY_RUN_CLOSE:
    case RELAY_RUN_PLACE:
        return HasRecord<RelayRunMark>(length) ? RecordFrom<RelayRunMark>(record, length).recordId : 0;
    default:
        return 0;
    }
}

namespace {

// The run and place behind a record of base bytes, when its length holds them.
template <class T> RelayRunPlace PlaceBehind(const char* record, int length)
{
    if (!HasRecord<RelayPlaced<T>>(length))
        return RelayRunPlace();
    return RecordFrom<RelayPlaced<T>>(record, length).at;
}

} // namespace

RelayRunPlace CDataOperation::ChipsRecordPlace(const char* record, int length, int type)
{
    RelayRunPlace at;
    switch (type) {
    case RELAY_CHIPS_CHANGE:
        return PlaceBehind<RelayHandChipsChange>(record, length);
    case RELAY_HAND_RESULT:
        return PlaceBehind<RelayHandResultId>(record, length);
    case RELAY_HAND_END:
        return PlaceBehind<RelayHandEnd>(record, length);
    case RELAY_TABLE_CHIPS:
        return PlaceBehind<RelayTableChips>(record, length);
    case RELAY_PURCHASE:
        if (HasRecord<RelayPurchase>(length)) {
            const RelayPurchase purchase = RecordFrom<RelayPurchase>(record, length);
            at.gameServer = purchase.gameServer;
            at.place = purchase.place;
        }
        return at;
    case RELAY_RUN_CLOSE:
    case RELAY_RUN_PLACE:
        if (HasRecord<RelayRunMark>(length)) {
            const RelayRunMark mark = RecordFrom<RelayRunMark>(record, length);
            at.gameServer = mark.gameServer;
            at.place = mark.place;
        }
        return at;
    default:
        return at;
    }
}

void CDataOperation::TellStored(const std::vector<CChipsDone>& done)
{
    if (done.empty())
        return;
    ChipsStoredHandler handler;
    {
        std::lock_guard<std::mutex> guard(m_noticeMutex);
        handler = m_chipsStored;
    }
    if (handler)
        handler(done);
}

void CDataOperation::SetChipsStoredHandler(ChipsStoredHandler handler)
{
    std::lock_guard<std::mutex> guard(m_noticeMutex);
    m_chipsStored = std::move(handler);
}

void CDataOperation::SetLedgerLoaded(LedgerLoadedHandler loaded)
{
    std::lock_guard<std::mutex> guard(m_noticeMutex);
    m_ledgerLoaded = std::move(loaded);
}

void CDataOperation::DropRecordReference(uint32_t connectionId)
{
    // Lookup raises the count once more; both that and the writer's reference go.
    CPlayer* connection = CPlayer::Lookup(connectionId);
    if (!connection)
        return;
    CPlayer::ReleaseRef(connection);
    CPlayer::ReleaseRef(connection);
}

int CDataOperation::DropQueuedLogonWork()
{
    CMessageRelayFile queue;
    queue.CreateLock(LOGON_QUEUE_LOCK);
    if (!queue.Open(WorkFile(LOGON_QUEUE_FILE)))
        return 0;
    std::vector<char> buffer(RECORD_BUFFER);
    int dropped = 0;
    queue.Lock();
    for (;;) {
        int type = 0;
        int length = queue.ReadFirst(buffer.data(), RECORD_BUFFER, type);
        if (length <= 0)
            break;
        DropQueuedRecord(buffer.data(), length, type, false);
        ++dropped;
        if (queue.RemoveFront(length) < 0)
            break;
    }
    queue.Truncate();
    queue.Unlock();
    return dropped;
}

// ---------------------------------------------------------------------------------------------------------
// Log-on queue records

std::string CDataOperation::SessionToken()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string token(19, ' ');
    for (char& c : token)
        c = alphabet[m_random.Below(static_cast<int>(sizeof(alphabet) - 1))];
    return token;
}

int CDataOperation::ProcessLogon(const RelayLogon& record)
{
    return ProcessLogon(record, nullptr);
}

int CDataOperation::ProcessLogon(const RelayLogon& record, const std::shared_ptr<SPasswordCheck>& check)
{
    CLoginServer* server = m_replyEntity;
    if (!server) {
        DropRecordReference(record.connection);
        return 0;
    }
    // A check started ahead took the password already.
    std::string password = check ? std::string() : server->TakePassword(record.passwordTicket);
    MsgLogonReply reply;
    bool answer = false;

    if (record.version < server->GetLowestVersion() || record.version > server->GetHighestVersion()) {
        WipeText(password);
        reply.result = LOGON_REFUSED;
        reply.lowestVersion = server->GetLowestVersion();
        reply.highestVersion = server->GetHighestVersion();
        server->LockConnections();
        CPlayer* connection = server->FindConnectionById(record.connection);
        if (connection) {
            server->SetLogonState(connection, -1);
            connection->m_accountId = -1;
            answer = true;
        }
        server->UnlockConnections();
        if (answer)
            server->Send(connection, &reply, sizeof(reply));
        DropRecordReference(record.connection);
        return 1;
    }

    // The database and the photo are worked on before the log-on server's lock is taken.
    int sex = 0;
    std::string photoPath;
    int accountId = 0;
    const std::string name = WireText(record.userName);
    // A throttled name is refused like a wrong password, whatever a check made ahead found: the throttle is
    // asked at the log-on's turn, when every log-on before it has been counted.
    const bool throttled = m_throttle.IsThrottled(name);
    enum
    {
        NOT_COMPARED,
        COMPARED_WRONG,
        COMPARED_RIGHT
    } compared = NOT_COMPARED;
    if (!throttled) {
        // A check started ahead answers for the hash it compared with; should the stored hash have changed
        // since, the password is compared again here.
        accountId = m_userSystem.CheckLogon(
            name,
            [&](const std::string& stored) {
                const std::string& given = check ? check->password : password;
                bool matches;
                const int state = check ? check->state.load() : 0;
                if ((state == CHECK_MATCHES || state == CHECK_FAILS) && stored == check->stored)
                    matches = state == CHECK_MATCHES;
                else
                    matches = stored.empty() ? CPasswordHash::VerifyNothing(given)
                                             : CPasswordHash::Verify(stored, given);
                compared = matches ? COMPARED_RIGHT : COMPARED_WRONG;
                return matches;
            },
            sex, photoPath);
        ReportOpenFailure();
    }
    WipeText(password);
    enum
    {
        PHOTO_NONE,
        PHOTO_READY,
        PHOTO_FAILED,
        PHOTO_TOO_LARGE
    } photoState = PHOTO_NONE;
    std::vector<uint8_t> photo;
    uint64_t storedSample = 0;
    if (accountId >= 1 && !WaitForLeftovers(*server)) {
        // Stopped before the bank could be read: the log-on is not answered.
        DropRecordReference(record.connection);
        return 0;
    }
    std::optional<int64_t> storedBank;
    if (accountId >= 1) {
        storedBank = ReadBank(*server, accountId, storedSample);
        if (!photoPath.empty()) {
            CImage image;
            if (!image.Load(WorkFile(photoPath), CImage::FORMAT_JPEG) || !image.EncodeJpeg(photo))
                photoState = PHOTO_FAILED;
            else if (!IsPhotoSizeAllowed(static_cast<int64_t>(photo.size())))
                photoState = PHOTO_TOO_LARGE;
            else
                photoState = PHOTO_READY;
        }
    }
    std::string token1 = SessionToken();
    std::string token2 = SessionToken();

    std::string address;
    server->LockConnections();
    CPlayer* connection = server->FindConnectionById(record.connection);
    if (connection) {
        answer = true;
        address = connection->m_peerAddress;
        if (accountId < 1 || record.sessionNumber != connection->m_sessionNumber) {
            reply.result = LOGON_REFUSED;
            reply.errorCode = 1;
            server->SetLogonState(connection, -1);
            connection->m_accountId = -1;
        } else if (server->IsUserLoggedOn(accountId, connection)) {
            reply.result = LOGON_ALREADY_ON;
            server->SetLogonState(connection, -1);
            connection->m_accountId = -1;
        } else {
            // The account's one bank: chips at tables are not in it, whichever connection bought them.
            server->DatabaseServer().OpenAccount(accountId, storedBank, storedSample);
            connection->m_accountId = accountId;
            connection->m_sex = sex;
            WriteWireText(connection->m_sessionText1, token1);
            WriteWireText(connection->m_sessionText2, token2);
            MsgPhotoHeader header;
            switch (photoState) {
            case PHOTO_READY:
                connection->SetPhoto(photo, CLoginServer::NextPhotoTime());
                header.size = static_cast<int32_t>(photo.size());
                server->SendWithPayload(connection, &header, photo.data(), header.size);
                break;
            case PHOTO_TOO_LARGE:
                connection->ClearPhoto();
                break;
            default:
                // No stored photo, or one that cannot be read: an empty photo, and no earlier user's photo
                // stays on the connection.
                connection->ClearPhoto();
                server->SendWithPayload(connection, &header, nullptr, 0);
                break;
            }
            reply.result = LOGON_ACCEPTED;
            reply.errorCode = 1;
            reply.serverMode = server->GetServerMode();
            reply.sessionNumber = record.sessionNumber;
            std::memcpy(reply.sessionText1, connection->m_sessionText1, sizeof(reply.sessionText1));
            std::memcpy(reply.sessionText2, connection->m_sessionText2, sizeof(reply.sessionText2));
            server->SetLogonState(connection, 1);
        }
    }
    server->UnlockConnections();
    // Counted before the client hears the answer, so that its next attempt meets the count.
    if (throttled)
        m_throttle.RecordRefused(name, address);
    else if (compared == COMPARED_RIGHT)
        m_throttle.RecordSuccess(name);
    else if (compared == COMPARED_WRONG)
        m_throttle.RecordFailure(name, address);
    // Sends to one connection keep their order, so the photo arrives before the reply.
    if (answer)
        server->Send(connection, &reply, sizeof(reply));
    DropRecordReference(record.connection);
    const std::string report = m_throttle.TakeReport();
    if (!report.empty())
        Notice(report);
    return 1;
}

std::optional<int64_t> CDataOperation::ReadBank(CLoginServer& server, int accountId, uint64_t& storedSample)
{
    const int64_t deadline = CSleeper::Default().NowMs() + BANK_WAIT_MS;
    for (;;) {
        // Purchases and returns stored after this sample may be missing from the bank read next.
        server.LockConnections();
        storedSample = server.DatabaseServer().SampleStored(accountId);
        server.UnlockConnections();
        int64_t bank = 0;
        const int read = m_accountSystem.GetBankByAccount(accountId, bank);
        ReportOpenFailure();
        if (read <= 0)
            return std::nullopt;
        server.LockConnections();
        const bool settled = server.DatabaseServer().CanOpenAccount(accountId, storedSample);
        server.UnlockConnections();
        // A bank read while a purchase or return of the account is on its way to the database is read
        // again once it is stored, unless the database server's live figure stands.
        if (settled || m_stop.load() != 0 || CSleeper::Default().NowMs() >= deadline)
            return bank;
        PauseMs(POLL_MS, &m_stopToken);
    }
}

bool CDataOperation::WaitForLeftovers(CLoginServer& server)
{
    while (!server.DatabaseServer().AreLeftoversStored()) {
        if (m_stop.load() != 0)
            return false;
        PauseMs(POLL_MS, &m_stopToken);
    }
    return true;
}

int CDataOperation::SendPlayerStatistics(const RelayStatsRequest& record)
{
    CLoginServer* server = m_replyEntity;
    bool wanted = false;
    if (server) {
        server->LockConnections();
        CPlayer* connection = server->FindConnectionById(record.connection);
        wanted =
            connection && connection->m_logonState.load() == 1 && connection->m_accountId == record.accountId;
        server->UnlockConnections();
    }
    if (wanted) {
        CHandStatistics stats;
        m_accountSystem.GetHandStatistics(record.accountId, stats);
        ReportOpenFailure();
        MsgStatsReply reply;
        reply.handsPlayed = stats.m_hands;
        reply.bankrollChangeSum = static_cast<double>(stats.m_bankrollTotal);
        reply.handsWon = stats.m_handsWon;
        reply.handsWonWithoutShowdown = stats.m_handsWon - stats.m_showdownWins;
        reply.flopsSeen = stats.m_flopSeen;
        reply.turnsSeen = stats.m_turnSeen;
        reply.riversSeen = stats.m_riverSeen;
        for (int i = 0; i < CHandStatistics::CATEGORY_COUNT; ++i)
            reply.showdownWins[i] = stats.m_categories[i];
        ClearPendingJob(record.connection, &CPlayer::m_statsPending);
        server->LockConnections();
        CPlayer* connection = server->FindConnectionById(record.connection);
        if (connection && connection->m_logonState.load() == 1 && connection->m_accountId == record.accountId)
            server->Send(connection, &reply, sizeof(reply));
        server->UnlockConnections();
    }
    ClearPendingJob(record.connection, &CPlayer::m_statsPending);
    DropRecordReference(record.connection);
    return 1;
}

int CDataOperation::SavePhoto(const char* record, int length)
{
    if (!HasRecord<RelayPhotoHead>(length))
        return 0;
    RelayPhotoHead head = RecordFrom<RelayPhotoHead>(record, length);
    // However it ends, the connection may upload again afterwards.
    struct SDone
    {
        uint32_t id;
        ~SDone() { ClearPendingJob(id, &CPlayer::m_photoPending); }
    } done{head.connection};
    int n = head.decodeLength;
    if (!IsPhotoSizeAllowed(n) || n > length - static_cast<int>(sizeof(RelayPhotoHead)) || head.accountId < 1)
        return 0;
    // Only a photo that decodes is kept, and only as this server encodes it again.
    CImage image;
    std::vector<uint8_t> encoded;
    if (!image.Decode(reinterpret_cast<const uint8_t*>(record) + sizeof(RelayPhotoHead),
                      static_cast<size_t>(n), CImage::FORMAT_JPEG) ||
        !image.EncodeJpeg(encoded))
        return 0;
    const std::string path = PhotoPath(head.accountId);
    if (!image.SaveJpeg(WorkFile(path)))
        return 0;
    m_userSystem.SetPhoto(head.accountId, path);
    ReportOpenFailure();

    CLoginServer* server = m_replyEntity;
    if (server && IsPhotoSizeAllowed(static_cast<int64_t>(encoded.size()))) {
        server->LockConnections();
        CPlayer* connection = server->FindConnectionById(head.connection);
        if (connection && connection->m_logonState.load() == 1 && connection->m_accountId == head.accountId)
            connection->SetPhoto(encoded, CLoginServer::NextPhotoTime());
        server->UnlockConnections();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Chips queue records

int CDataOperation::ChangeChips(const RelayChipsChange& record)
{
    int result = m_accountSystem.ChangeChips(record.accountId, record.amount);
    ReportOpenFailure();
    return result;
}

int CDataOperation::AddHandResult(const RelayHandResult& record, int64_t recordId)
{
    CHandResultRecord result;
    result.m_accountId = record.accountId;
    result.m_result = record.result;
    result.m_foldRound = record.foldRound;
    result.m_winHandCard = record.winhandCard;
    result.m_bankrollChange = record.bankrollChange;
    int stored = m_accountSystem.AddHandResult(result, recordId);
    ReportOpenFailure();
    return stored;
}
