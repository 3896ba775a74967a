/*
 * Keeps account chip totals and a per-run ledger in an SQLite database through CADOCommand and
 * CADORecordset. Every write goes through StoreWithMark. Alone, a record gets its own transaction,
 * which also moves the run's stored place forward and rewrites the single ChipsQueueMark row, so a
 * change and its progress mark commit together. Between BeginBatch and CommitBatch, each record
 * gets a savepoint instead, and the places and mark are written once at commit. TableChips counts
 * each account's chips at a run's tables, PendingChips holds hand changes until CloseHand applies
 * them, and ending a run drops its held changes, table chips and purchases while reporting the
 * chips it released.
 */
#include "services/AccountSystem.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADORecordset.h"

namespace {

// The run keys (column gameServer) that a select gives.
std::vector<int64_t> SelectKeys(CADODatabase* database, CADOCommand& select)
{
    // Keys come in the order the recordset gives them, and an empty result gives an empty vector;
    // a database error is left to the caller's handler.
    std::vector<int64_t> keys;
    CADORecordset rows(database);
    rows.Open(select);
    for (; !rows.IsEOF(); rows.MoveNext()) {
        int64_t key = 0;
        rows.GetFieldValue("gameServer", key);
        keys.push_back(key);
    }
    return keys;
}

} // namespace

int64_t CAccountSystem::ReadChips(const std::string& sql, const CADOParameter& key)
{
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        CADOCommand select(m_database, sql);
        select.AddParameter(key);
        CADORecordset rows(m_database);
        rows.Open(select);
        int64_t chips = 0;
        // -1 covers a database that will not open, a thrown error, and any result other than
        // exactly one row.
        if (rows.GetRecordCount() != 1 || !rows.GetFieldValue("totalChips", chips))
            return -1;
        return chips;
    } catch (const CADOException&) {
        return -1;
    }
}

namespace {

// The bank of the account with the one parameter: its stored total less its chips at the tables of runs
// that have not ended.
const char* const BANK_SELECT =
    "select u.totalChips-coalesce((select sum(tc.chips) from TableChips tc join GameServerRun r on "
    "r.gameServer=tc.gameServer and r.ended=0 where tc.accountID=u.accountID),0) as bank from [user] u "
    "where u.accountID=?";

// A stored bank as the 32-bit interface gives it: a bank beyond 32 bits reads as the largest value.
int Clamp32(int64_t chips)
{
    // A value below INT32_MIN maps to -1, the same value a failed read gives; for example,
    // 3000000000 reads as 2147483647 and -5 stays -5.
    if (chips < INT32_MIN)
        return -1;
    return chips > INT32_MAX ? INT32_MAX : static_cast<int>(chips);
}

} // namespace

int CAccountSystem::GetChipsByAccount(int accountId)
{
    // The 64-bit read's failure value of -1 passes through Clamp32 unchanged.
    return Clamp32(GetChipsByAccount64(accountId));
}

int64_t CAccountSystem::GetChipsByAccount64(int accountId)
{
    // This reads the stored total, not the bank of BANK_SELECT, so chips at tables are not taken
    // off here.
    return ReadChips("select totalChips from [user] where accountid=?", CADOParameter(accountId));
}

int CAccountSystem::GetChipsByName(const std::string& name)
{
    return Clamp32(ReadChips("select totalChips from [user] where [username]=?", CADOParameter(name)));
}

int CAccountSystem::SetChipsByName(const std::string& name, int chips)
{
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        CADOCommand update(m_database, "update [user] set totalChips=? where [username]=?");
        update.AddParameter(chips).AddParameter(name);
        // The result is 1 whenever the update runs without error; the number of rows it changed is
        // not checked.
        update.Execute();
        return 1;
    } catch (const CADOException&) {
        return -1;
    }
}

// Returns false only when the account exists and the new total would fall outside
// MIN_BANK..MAX_BANK. ChangeChips and CloseHand call it from their work, so its statements share
// that record's transaction or savepoint, and an exception rolls them back there.
bool CAccountSystem::ApplyChange(int accountId, int delta)
{
    // Stored exactly, never cut at 0: only a total that would leave the column's range is refused. A total
    // below 0 (an edit beside the server lowered it below what the account had at tables) is kept as it is,
    // so the sum of all totals stays, and the operator is told.
    CADOCommand update(m_database, "update [user] set totalChips=totalChips+? where accountID=? and "
                                   "totalChips+?<=? and totalChips+?>=?");
    // Parameters follow the placeholders: delta, account, then delta paired with MAX_BANK, then
    // delta paired with MIN_BANK. For example, a total of 100 with delta -150 becomes -50 whenever
    // MIN_BANK allows it.
    update.AddParameter(delta)
        .AddParameter(accountId)
        .AddParameter(delta)
        .AddParameter(MAX_BANK)
        .AddParameter(delta)
        .AddParameter(MIN_BANK);
    if (update.Execute() == 0) {
        // No row changed: refused when the account is there, else its history row is written all the same.
        CADOCommand select(m_database, "select count(*) as value from [user] where accountID=?");
        select.AddParameter(accountId);
        CADORecordset rows(m_database);
        rows.Open(select);
        int64_t present = 0;
        if (!rows.IsEOF() && rows.GetFieldValue("value", present) && present > 0)
            return false;
    } else if (delta < 0) {
        // Only a lowering can take a total below zero, so only then is the new total read back;
        // each such account is queued in m_belowZero for TakeBelowZero.
        CADOCommand select(m_database, "select totalChips from [user] where accountID=?");
        select.AddParameter(accountId);
        CADORecordset rows(m_database);
        rows.Open(select);
        int64_t total = 0;
        if (!rows.IsEOF() && rows.GetFieldValue("totalChips", total) && total < 0)
            m_belowZero.push_back(CBelowZero{accountId, total});
    }
    // The history row keeps the asked delta with the local time.
    CADOCommand insert(m_database, "insert into ChipsChange (accountID,chipsChange,ChangeData) values "
                                   "(?,?,datetime('now','localtime'))");
    insert.AddParameter(accountId).AddParameter(delta);
    insert.Execute();
    return true;
}

void CAccountSystem::WriteRecordMark(int64_t recordId)
{
    // Zero means the record has no queue id, so the stored mark stays. Otherwise the table is
    // emptied first, so it holds exactly one row, the latest id.
    if (recordId == 0)
        return;
    m_database->Execute("delete from ChipsQueueMark");
    CADOCommand insert(m_database, "insert into ChipsQueueMark (lastRecordId) values (?)");
    insert.AddParameter(recordId);
    insert.Execute();
}

void CAccountSystem::WritePlace()
{
    // Nothing is stored without a run and a positive place.
    if (m_place.gameServer == 0 || m_place.place <= 0)
        return;
    // The lastSequence<? guard lets a place only grow: storing 5 after 7 changes nothing, while
    // storing 9 after 7 writes 9.
    CADOCommand update(m_database,
                       "update GameServerRun set lastSequence=? where gameServer=? and lastSequence<?");
    update.AddParameter(m_place.place)
        .AddParameter(static_cast<int64_t>(m_place.gameServer))
        .AddParameter(m_place.place);
    update.Execute();
}

// Runs one record's work so that it either lands whole or leaves nothing, and returns 1 or -1 with
// the failure code in m_lastFailure.
template <typename Work> int CAccountSystem::StoreWithMark(int64_t recordId, Work&& work)
{
    // The pending place is taken and m_place cleared at once, so it belongs to exactly this record
    // whether the record succeeds or fails.
    const CStoredPlace place = m_place;
    m_place = CStoredPlace();
    if (m_inBatch) {
        // One record of a batch: a savepoint of its own, so that a record that fails leaves nothing behind
        // while the records before it stay in the batch.
        try {
            // If the savepoint cannot open, none of this record has run and the records before it
            // stay in the batch.
            m_database->Execute("SAVEPOINT chipsrecord");
        } catch (const CADOException& failure) {
            m_lastFailure = failure.GetCode();
            return -1;
        }
        try {
            // The below-zero list is emptied before the work so that TakeBelowZero reports only
            // this record's accounts; it is emptied again on failure.
            m_belowZero.clear();
            work();
            m_database->Execute("RELEASE chipsrecord");
        } catch (const CADOException& failure) {
            m_lastFailure = failure.GetCode();
            m_belowZero.clear();
            // A failure that ended the whole transaction leaves no savepoint to go back to.
            if (m_database->InTransaction()) {
                try {
                    m_database->Execute("ROLLBACK TO chipsrecord");
                    m_database->Execute("RELEASE chipsrecord");
                } catch (const CADOException&) {
                }
            }
            return -1;
        }
        // In a batch, the place and mark are only remembered: a later record's place for the same
        // run replaces the earlier one, and CommitBatch writes them once.
        if (place.gameServer != 0 && place.place > 0)
            m_batchPlaces[place.gameServer] = place.place;
        if (recordId != 0)
            m_batchMark = recordId;
        return 1;
    }
    // Outside a batch, one transaction holds the work, the run's place and the queue mark, so they
    // commit or roll back together.
    if (!CADODatabase::EnsureOpen(m_database)) {
        m_lastFailure = CADODatabase::CannotOpenCode();
        return -1;
    }
    try {
        m_database->BeginTransaction();
        m_belowZero.clear();
        work();
        // m_place is set back only for WritePlace, which reads it, and is cleared right after so
        // that a later call cannot reuse it.
        m_place = place;
        WritePlace();
        m_place = CStoredPlace();
        WriteRecordMark(recordId);
        m_database->CommitTransaction();
        return 1;
    } catch (const CADOException& failure) {
        m_lastFailure = failure.GetCode();
        m_place = CStoredPlace();
        m_belowZero.clear();
        // Rolling back drops the work along with the place and mark, so the record can be stored
        // again under the same id.
        m_database->RollbackTransaction();
        return -1;
    }
}

int CAccountSystem::BeginBatch()
{
    // Leftovers of an earlier batch are cleared first, even when the database then fails to open.
    m_batchMark = 0;
    m_batchPlaces.clear();
    if (!CADODatabase::EnsureOpen(m_database)) {
        m_lastFailure = CADODatabase::CannotOpenCode();
        return -1;
    }
    try {
        m_database->BeginTransaction();
    } catch (const CADOException& failure) {
        m_lastFailure = failure.GetCode();
        m_database->RollbackTransaction();
        return -1;
    }
    // From here until CommitBatch or RollbackBatch, every StoreWithMark call uses a savepoint
    // inside this transaction.
    m_inBatch = true;
    return 1;
}

int CAccountSystem::CommitBatch()
{
    if (!m_inBatch)
        return -1;
    // The flag drops before the writes, so after a failed commit the batch is over and a new
    // BeginBatch is needed.
    m_inBatch = false;
    try {
        // Each run's place moves on from the one before it only: the worker stores a run's places in order.
        for (const auto& [run, place] : m_batchPlaces) {
            m_place = CStoredPlace{run, place};
            WritePlace();
        }
        m_place = CStoredPlace();
        // A batch whose records carried no id leaves m_batchMark at 0, and so leaves the stored
        // mark unchanged.
        WriteRecordMark(m_batchMark);
        m_database->CommitTransaction();
    } catch (const CADOException& failure) {
        m_lastFailure = failure.GetCode();
        m_place = CStoredPlace();
        m_database->RollbackTransaction();
        m_batchPlaces.clear();
        return -1;
    }
    m_batchPlaces.clear();
    return 1;
}

void CAccountSystem::RollbackBatch()
{
    // Without an open batch there is nothing to undo, so a second call is ignored.
    if (!m_inBatch)
        return;
    m_inBatch = false;
    m_place = CStoredPlace();
    m_batchPlaces.clear();
    m_belowZero.clear();
    m_database->RollbackTransaction();
}

std::vector<CBelowZero> CAccountSystem::TakeBelowZero()
{
    // Swapping hands the list to the caller and leaves it empty, so each account is reported once.
    std::vector<CBelowZero> taken;
    taken.swap(m_belowZero);
    return taken;
}

int CAccountSystem::StorePlace(int64_t recordId)
{
    // The empty work still runs through StoreWithMark, so the pending place and the record mark
    // are stored on their own.
    return StoreWithMark(recordId, [] {});
}

int64_t CAccountSystem::GetRunSequence(uint32_t run)
{
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        CADOCommand select(m_database, "select lastSequence from GameServerRun where gameServer=?");
        select.AddParameter(static_cast<int64_t>(run));
        CADORecordset rows(m_database);
        rows.Open(select);
        int64_t sequence = 0;
        // A run without a row reads as 0, the same as a run that has stored no place yet.
        if (!rows.IsEOF())
            rows.GetFieldValue("lastSequence", sequence);
        return sequence;
    } catch (const CADOException&) {
        return -1;
    }
}

int CAccountSystem::DecidePurchase(uint32_t run, int accountId, int amount, int64_t place, int64_t recordId,
                                   int& granted, int64_t& bankAfter)
{
    // Outputs are zeroed first, so a failed call leaves granted and bankAfter at 0.
    granted = 0;
    bankAfter = 0;
    int grant = 0;
    int64_t bank = 0;
    // Reading the bank, adding table chips and writing the RunPurchase row all commit or roll back
    // together.
    const int result = StoreWithMark(recordId, [&] {
        grant = 0;
        bank = 0;
        bool live = false;
        {
            CADOCommand select(m_database,
                               "select count(*) as value from GameServerRun where gameServer=? and "
                               "ended=0");
            select.AddParameter(static_cast<int64_t>(run));
            CADORecordset rows(m_database);
            rows.Open(select);
            int64_t count = 0;
            live = !rows.IsEOF() && rows.GetFieldValue("value", count) && count > 0;
        }
        {
            CADOCommand select(m_database, BANK_SELECT);
            select.AddParameter(accountId);
            CADORecordset rows(m_database);
            rows.Open(select);
            // An unknown account leaves bank at 0, so no amount can be granted.
            if (rows.GetRecordCount() == 1)
                rows.GetFieldValue("bank", bank);
        }
        // The amount is granted in full or not at all. With bank 500, asking 300 grants 300 and
        // bankAfter is 200; asking 600 grants 0 and bankAfter is 500. An ended run or an amount
        // below 1 also grants 0.
        if (live && amount >= 1 && amount <= bank) {
            grant = amount;
            AddTableChips(run, accountId, amount);
        }
        // The row is keyed on run and place, so a second record for the same place replaces the
        // earlier decision instead of adding a row.
        CADOCommand insert(m_database, "insert or replace into RunPurchase (gameServer,sequence,accountID,"
                                       "granted) values (?,?,?,?)");
        insert.AddParameter(static_cast<int64_t>(run))
            .AddParameter(place)
            .AddParameter(accountId)
            .AddParameter(grant);
        insert.Execute();
    });
    if (result < 0)
        return -1;
    granted = grant;
    bankAfter = bank - grant;
    return 1;
}

int CAccountSystem::CloseRun(uint32_t run, int64_t recordId, int& hands, int& changes,
                             std::vector<CReleasedChips>& released)
{
    // Only a run that has not ended is selected, so closing a run twice finds no key, ends nothing
    // and releases no chips.
    auto live = [&] {
        CADOCommand select(m_database, "select gameServer from GameServerRun where gameServer=? and ended=0");
        select.AddParameter(static_cast<int64_t>(run));
        return SelectKeys(m_database, select);
    };
    return EndRunsWithMark(recordId, hands, changes, released, live, [] {});
}

int CAccountSystem::ChangeChips(int accountId, int delta, int64_t recordId, uint32_t run)
{
    bool applied = false;
    const int result = StoreWithMark(recordId, [&] {
        applied = ApplyChange(accountId, delta);
        // With a run, the same delta also moves the account's chips at that run's table, even when
        // the stored total refused it.
        if (run != 0)
            AddTableChips(run, accountId, delta);
    });
    // Returns 0 when the account exists but the new total would leave the allowed range; the
    // record still counts as stored.
    return result < 0 ? -1 : (applied ? 1 : 0);
}

int CAccountSystem::AddHandResult(const CHandResultRecord& record, int64_t recordId)
{
    return StoreWithMark(recordId, [&] {
        // Only the result row is inserted; the account's total is not touched here.
        CADOCommand insert(m_database,
                           "insert into PlayerHandResult "
                           "(AccountID,Result,WinhandCard,FoldRound,BankrollChange,HandDate) values "
                           "(?,?,?,?,?,datetime('now','localtime'))");
        insert.AddParameter(record.m_accountId)
            .AddParameter(record.m_result)
            .AddParameter(record.m_winHandCard)
            .AddParameter(record.m_foldRound)
            .AddParameter(record.m_bankrollChange);
        insert.Execute();
    });
}

int CAccountSystem::EnsureLedgerTables()
{
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        // Made once: a later start finds them by reading, which another program's write lock does not stop.
        auto count = [&](const std::string& sql) {
            CADORecordset rows(m_database);
            rows.Open(sql);
            int64_t value = 0;
            if (!rows.IsEOF())
                rows.GetFieldValue("value", value);
            return value;
        };
        // Nine parts are expected: six tables and three GameServerRun columns. Any lower count
        // means a piece is missing, and the creation below runs.
        const int64_t parts = count(
            "select (select count(*) from sqlite_master where type='table' and name in "
            "('ChipsQueueMark','PendingChips','GameServerRun','RunPurchase','TableChips','ServerClock'))+"
            "(select count(*) from pragma_table_info('GameServerRun') where name in "
            "('ended','seenUptime','lastSequence')) as value");
        // ServerClock must also hold its row, since seenUptime updates read the uptime from it.
        if (parts == 9 && count("select count(*) as value from ServerClock") > 0)
            return 1;
    } catch (const CADOException& failure) {
        m_lastFailure = failure.GetCode();
        return -1;
    }
    try {
        // All of them or none: a database that refuses midway is tried again whole.
        m_database->BeginTransaction();
        m_database->Execute("create table if not exists ChipsQueueMark (lastRecordId INTEGER NOT NULL)");
        m_database->Execute("create table if not exists PendingChips (gameServer INTEGER NOT NULL,"
                            "tableId INTEGER NOT NULL,handNumber INTEGER NOT NULL,accountID INTEGER NOT NULL,"
                            "chipsChange INTEGER NOT NULL)");
        m_database->Execute("create table if not exists GameServerRun (gameServer INTEGER PRIMARY KEY,"
                            "serverName TEXT NOT NULL,ipAddress TEXT NOT NULL,mainPort INTEGER NOT NULL,"
                            "seenAt INTEGER NOT NULL,inProcess INTEGER NOT NULL DEFAULT 0)");
        // A GameServerRun that already exists without these columns is not changed by create table
        // if not exists, so each column is added separately.
        AddColumnIfMissing("GameServerRun", "ended", "INTEGER NOT NULL DEFAULT 0");
        AddColumnIfMissing("GameServerRun", "seenUptime", "INTEGER NOT NULL DEFAULT 0");
        AddColumnIfMissing("GameServerRun", "lastSequence", "INTEGER NOT NULL DEFAULT 0");
        m_database->Execute("create table if not exists RunPurchase (gameServer INTEGER NOT NULL,"
                            "sequence INTEGER NOT NULL,accountID INTEGER NOT NULL,granted INTEGER NOT NULL,"
                            "PRIMARY KEY (gameServer,sequence))");
        m_database->Execute("create table if not exists TableChips (gameServer INTEGER NOT NULL,"
                            "accountID INTEGER NOT NULL,chips INTEGER NOT NULL,"
                            "PRIMARY KEY (gameServer,accountID))");
        m_database->Execute("create table if not exists ServerClock (uptime INTEGER NOT NULL)");
        // The single clock row is seeded only when the table is empty, so running this again
        // leaves the uptime as it is.
        m_database->Execute(
            "insert into ServerClock (uptime) select 0 where not exists (select 1 from ServerClock)");
        m_database->CommitTransaction();
        return 1;
    } catch (const CADOException& failure) {
        m_lastFailure = failure.GetCode();
        m_database->RollbackTransaction();
        return -1;
    }
}

void CAccountSystem::AddColumnIfMissing(const std::string& table, const std::string& column,
                                        const std::string& kind)
{
    CADOCommand select(m_database, "select count(*) as value from pragma_table_info(?) where name=?");
    select.AddParameter(table).AddParameter(column);
    CADORecordset rows(m_database);
    rows.Open(select);
    int64_t present = 0;
    if (!rows.IsEOF())
        rows.GetFieldValue("value", present);
    // Table, column and kind are joined into the statement text because a column definition cannot
    // be a bound parameter; the callers here pass fixed strings.
    if (present == 0)
        m_database->Execute("alter table " + table + " add column " + column + " " + kind);
}

int CAccountSystem::GetBankByAccount(int accountId, int64_t& bank)
{
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        CADOCommand select(m_database, BANK_SELECT);
        select.AddParameter(accountId);
        CADORecordset rows(m_database);
        rows.Open(select);
        // 0 means no account has this id, and bank is then left as it was. As an example, a total
        // of 1000 with 300 at a live run's table gives a bank of 700.
        if (rows.GetRecordCount() != 1)
            return 0;
        return rows.GetFieldValue("bank", bank) ? 1 : -1;
    } catch (const CADOException&) {
        return -1;
    }
}

void CAccountSystem::AddTableChips(uint32_t run, int accountId, int64_t amount)
{
    // A zero amount would add nothing, so it is skipped.
    if (amount == 0)
        return;
    // The exists clause records nothing for a run that has ended or is unknown; a row the account
    // already has is added to.
    CADOCommand upsert(m_database,
                       "insert into TableChips (gameServer,accountID,chips) select ?,?,? where "
                       "exists (select 1 from GameServerRun where gameServer=? and ended=0) "
                       "on conflict (gameServer,accountID) do update set chips=chips+excluded.chips");
    upsert.AddParameter(static_cast<int64_t>(run))
        .AddParameter(accountId)
        .AddParameter(amount)
        .AddParameter(static_cast<int64_t>(run));
    upsert.Execute();
    // A row brought to 0 is removed, so TableChips lists only accounts that hold chips: holding
    // 200 and moving -200 deletes the row.
    CADOCommand empty(m_database, "delete from TableChips where gameServer=? and accountID=? and chips=0");
    empty.AddParameter(static_cast<int64_t>(run)).AddParameter(accountId);
    empty.Execute();
}

int CAccountSystem::MoveTableChips(uint32_t run, int accountId, int amount, int64_t recordId)
{
    // Moves chips to or from the table without touching the stored total, so the bank of
    // BANK_SELECT falls or rises by the amount.
    return StoreWithMark(recordId, [&] { AddTableChips(run, accountId, amount); });
}

int64_t CAccountSystem::GetLastRecordId()
{
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        CADORecordset rows(m_database);
        rows.Open("select lastRecordId from ChipsQueueMark");
        int64_t id = 0;
        // An empty mark table reads as 0, a value WriteRecordMark never stores.
        if (!rows.IsEOF())
            rows.GetFieldValue("lastRecordId", id);
        return id;
    } catch (const CADOException&) {
        return -1;
    }
}

int CAccountSystem::HoldHandChipsChange(const CHandKey& hand, int accountId, int delta, int64_t recordId)
{
    // The change is held, not applied. It waits in PendingChips until CloseHand for the same run,
    // table and hand number, or until the run ends.
    return StoreWithMark(recordId, [&] {
        CADOCommand insert(m_database, "insert into PendingChips (gameServer,tableId,handNumber,accountID,"
                                       "chipsChange) values (?,?,?,?,?)");
        insert.AddParameter(static_cast<int64_t>(hand.m_gameServer))
            .AddParameter(hand.m_tableId)
            .AddParameter(hand.m_handNumber)
            .AddParameter(accountId)
            .AddParameter(delta);
        insert.Execute();
        // Holding a change also refreshes the run's seenUptime, the value that VoidOpenHands
        // compares against RUN_SILENCE_LIMIT_S.
        CADOCommand seen(m_database, "update GameServerRun set seenAt=cast(strftime('%s','now') as integer),"
                                     "seenUptime=(select uptime from ServerClock) where gameServer=?");
        seen.AddParameter(static_cast<int64_t>(hand.m_gameServer));
        seen.Execute();
    });
}

int CAccountSystem::CloseHand(const CHandKey& hand, int64_t recordId, std::vector<int>& accounts,
                              std::vector<CRefusedChange>& refused)
{
    std::vector<bool> applied;
    std::vector<std::pair<int, int>> changes;
    const int result = StoreWithMark(recordId, [&] {
        {
            // Held changes are read in insertion order, so they are applied in the order they were
            // held.
            CADOCommand select(m_database,
                               "select accountID,chipsChange from PendingChips where gameServer=? "
                               "and tableId=? and handNumber=? order by rowid");
            select.AddParameter(static_cast<int64_t>(hand.m_gameServer))
                .AddParameter(hand.m_tableId)
                .AddParameter(hand.m_handNumber);
            CADORecordset rows(m_database);
            rows.Open(select);
            for (; !rows.IsEOF(); rows.MoveNext()) {
                int account = 0;
                int delta = 0;
                rows.GetFieldValue("accountID", account);
                rows.GetFieldValue("chipsChange", delta);
                changes.emplace_back(account, delta);
            }
        }
        // applied is filled in step with changes, so the loop after the commit can pair the two by
        // index.
        applied.clear();
        for (const auto& change : changes) {
            applied.push_back(ApplyChange(change.first, change.second));
            // The table holds the chips whether or not the stored total could take them.
            AddTableChips(hand.m_gameServer, change.first, change.second);
        }
        // Every held change of the hand is removed, refused ones included, so closing the hand
        // again finds nothing.
        CADOCommand remove(m_database,
                           "delete from PendingChips where gameServer=? and tableId=? and handNumber=?");
        remove.AddParameter(static_cast<int64_t>(hand.m_gameServer))
            .AddParameter(hand.m_tableId)
            .AddParameter(hand.m_handNumber);
        remove.Execute();
    });
    // The output lists are filled only after a commit, so a failed close reports nothing.
    if (result < 0)
        return -1;
    for (size_t i = 0; i < changes.size(); ++i) {
        // An account with several changes in the hand appears once for each change.
        if (applied[i])
            accounts.push_back(changes[i].first);
        else
            refused.push_back(CRefusedChange{changes[i].first, changes[i].second});
    }
    return 1;
}

// where is joined into both statements and takes exactly one bound parameter. Counts are added
// onto hands and changes rather than replacing them, so several calls total up.
void CAccountSystem::DropHeld(const std::string& where, int64_t parameter, int& hands, int& changes)
{
    {
        // A hand is counted by its run, table and number joined with '/'.
        CADOCommand count(
            m_database,
            "select count(*) as changes,count(distinct gameServer||'/'||tableId||'/'||handNumber) "
            "as hands from PendingChips where " +
                where);
        count.AddParameter(parameter);
        CADORecordset rows(m_database);
        rows.Open(count);
        int handsHere = 0;
        int changesHere = 0;
        if (!rows.IsEOF()) {
            rows.GetFieldValue("changes", changesHere);
            rows.GetFieldValue("hands", handsHere);
        }
        hands += handsHere;
        changes += changesHere;
    }
    CADOCommand remove(m_database, "delete from PendingChips where " + where);
    remove.AddParameter(parameter);
    remove.Execute();
}

void CAccountSystem::EndRuns(const std::vector<int64_t>& keys, int& hands, int& changes,
                             std::vector<CReleasedChips>& released)
{
    // For each run in turn: drop its held changes, report and delete its table chips, delete its
    // purchases, then mark it ended. Deleting the TableChips rows raises each account's bank by
    // those chips.
    for (int64_t key : keys) {
        DropHeld("gameServer=?", key, hands, changes);
        {
            CADOCommand select(m_database, "select accountID,chips from TableChips where gameServer=?");
            select.AddParameter(key);
            CADORecordset rows(m_database);
            rows.Open(select);
            for (; !rows.IsEOF(); rows.MoveNext()) {
                CReleasedChips chips;
                rows.GetFieldValue("accountID", chips.m_accountId);
                rows.GetFieldValue("chips", chips.m_chips);
                released.push_back(chips);
            }
        }
        CADOCommand remove(m_database, "delete from TableChips where gameServer=?");
        remove.AddParameter(key);
        remove.Execute();
        CADOCommand purchases(m_database, "delete from RunPurchase where gameServer=?");
        purchases.AddParameter(key);
        purchases.Execute();
        CADOCommand end(m_database, "update GameServerRun set ended=1 where gameServer=?");
        end.AddParameter(key);
        end.Execute();
    }
}

template <typename Select, typename More>
int CAccountSystem::EndRunsWithMark(int64_t recordId, int& hands, int& changes,
                                    std::vector<CReleasedChips>& released, Select&& select, More&& more)
{
    // Counts start from zero here, while DropHeld only adds to them; a failure resets them to zero
    // again.
    hands = 0;
    changes = 0;
    std::vector<CReleasedChips> ended;
    const int result = StoreWithMark(recordId, [&] {
        ended.clear();
        EndRuns(select(), hands, changes, ended);
        more();
    });
    if (result < 0) {
        hands = 0;
        changes = 0;
        return result;
    }
    // released grows only after a commit, through the local ended list, so a failure leaves the
    // caller's vector untouched.
    released.insert(released.end(), ended.begin(), ended.end());
    return result;
}

int CAccountSystem::LinkGameServerRun(const CGameServerRun& run, int64_t recordId, int& hands, int& changes,
                                      std::vector<CReleasedChips>& released)
{
    // These runs are ended before this run is noted: any other live run at the same name, address
    // and port, and any other live in-process run when this one is in process.
    auto sameAddress = [&] {
        CADOCommand select(m_database, "select gameServer from GameServerRun where ((serverName=? and "
                                       "ipAddress=? and mainPort=?) or (inProcess=1 and ?=1)) and "
                                       "gameServer<>? and ended=0");
        select.AddParameter(run.m_name)
            .AddParameter(run.m_ip)
            .AddParameter(run.m_mainPort)
            .AddParameter(run.m_inProcess ? 1 : 0)
            .AddParameter(static_cast<int64_t>(run.m_handKey));
        return SelectKeys(m_database, select);
    };
    auto note = [&] {
        // A known run only has its seen time and uptime refreshed, and only while it has not
        // ended; an ended run is not revived.
        CADOCommand upsert(
            m_database, "insert into GameServerRun (gameServer,serverName,ipAddress,mainPort,seenAt,"
                        "inProcess,ended,seenUptime) values (?,?,?,?,cast(strftime('%s','now') as integer),"
                        "?,0,(select uptime from ServerClock)) on conflict (gameServer) do update set "
                        "seenAt=excluded.seenAt,seenUptime=excluded.seenUptime where ended=0");
        upsert.AddParameter(static_cast<int64_t>(run.m_handKey))
            .AddParameter(run.m_name)
            .AddParameter(run.m_ip)
            .AddParameter(run.m_mainPort)
            .AddParameter(run.m_inProcess ? 1 : 0);
        upsert.Execute();
    };
    return EndRunsWithMark(recordId, hands, changes, released, sameAddress, note);
}

int CAccountSystem::VoidOpenHands(int64_t recordId, int& hands, int& changes,
                                  std::vector<CReleasedChips>& released)
{
    auto silent = [&] {
        // A run is silent once the server clock is at least RUN_SILENCE_LIMIT_S past its
        // seenUptime. With clock 500 and seenUptime 430 the gap is 70, so any limit up to 70 ends
        // that run.
        CADOCommand select(m_database, "select gameServer from GameServerRun where ended=0 and "
                                       "(select uptime from ServerClock)-seenUptime>=?");
        select.AddParameter(RUN_SILENCE_LIMIT_S);
        return SelectKeys(m_database, select);
    };
    // The held changes of every game server that is not a run that goes on can never be stored.
    auto strays = [&] {
        // The 0 bound to ended=? selects the live runs; held changes outside them are counted into
        // hands and changes too.
        DropHeld("gameServer not in (select gameServer from GameServerRun where ended=?)", 0, hands, changes);
    };
    return EndRunsWithMark(recordId, hands, changes, released, silent, strays);
}

int CAccountSystem::CountRunTime(int seconds, const std::vector<uint32_t>& keys, int64_t recordId)
{
    // The clock moves only through this call, not with wall time, so time with no counting does
    // not make a run look silent. Negative seconds count as 0.
    return StoreWithMark(recordId, [&] {
        CADOCommand clock(m_database, "update ServerClock set uptime=uptime+?");
        clock.AddParameter(std::max(0, seconds));
        clock.Execute();
        // Each listed run is stamped with the new uptime; an ended run is left as it is.
        for (uint32_t key : keys) {
            CADOCommand seen(m_database,
                             "update GameServerRun set seenUptime=(select uptime from ServerClock) "
                             "where gameServer=? and ended=0");
            seen.AddParameter(static_cast<int64_t>(key));
            seen.Execute();
        }
    });
}

int CAccountSystem::LoadLedger(CRunLedger& ledger)
{
    // The ledger is reset first and again on any failure, so a caller never gets a partly filled
    // one.
    ledger = CRunLedger();
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        {
            CADORecordset rows(m_database);
            rows.Open("select gameServer,serverName,ipAddress,mainPort,inProcess,ended,lastSequence from "
                      "GameServerRun");
            for (; !rows.IsEOF(); rows.MoveNext()) {
                int64_t key = 0;
                int ended = 0;
                rows.GetFieldValue("gameServer", key);
                rows.GetFieldValue("ended", ended);
                // EndRuns deleted an ended run's table chips, held changes and purchases, so only
                // its key and last place are kept.
                if (ended != 0) {
                    int64_t last = 0;
                    rows.GetFieldValue("lastSequence", last);
                    ledger.m_endedRuns.emplace_back(static_cast<uint32_t>(key), last);
                    continue;
                }
                CGameServerRun run;
                int inProcess = 0;
                run.m_handKey = static_cast<uint32_t>(key);
                rows.GetFieldValue("serverName", run.m_name);
                rows.GetFieldValue("ipAddress", run.m_ip);
                rows.GetFieldValue("mainPort", run.m_mainPort);
                rows.GetFieldValue("inProcess", inProcess);
                rows.GetFieldValue("lastSequence", run.m_lastSequence);
                run.m_inProcess = inProcess != 0;
                ledger.m_runs.push_back(run);
            }
        }
        // This read and the ones after it join on live runs only.
        CADORecordset rows(m_database);
        rows.Open("select tc.gameServer as gameServer,tc.accountID as accountID,tc.chips as chips from "
                  "TableChips tc join GameServerRun r on r.gameServer=tc.gameServer and r.ended=0");
        for (; !rows.IsEOF(); rows.MoveNext()) {
            CTableChipsRow row;
            int64_t key = 0;
            rows.GetFieldValue("gameServer", key);
            rows.GetFieldValue("accountID", row.m_accountId);
            rows.GetFieldValue("chips", row.m_chips);
            row.m_handKey = static_cast<uint32_t>(key);
            ledger.m_tableChips.push_back(row);
        }
        CADORecordset held(m_database);
        // Held changes come in the order they were held, the same order CloseHand applies them in.
        held.Open("select p.gameServer as gameServer,p.tableId as tableId,p.handNumber as handNumber,"
                  "p.accountID as accountID,p.chipsChange as chipsChange from PendingChips p join "
                  "GameServerRun r on r.gameServer=p.gameServer and r.ended=0 order by p.rowid");
        for (; !held.IsEOF(); held.MoveNext()) {
            CHeldChange change;
            int64_t key = 0;
            held.GetFieldValue("gameServer", key);
            held.GetFieldValue("tableId", change.m_hand.m_tableId);
            held.GetFieldValue("handNumber", change.m_hand.m_handNumber);
            held.GetFieldValue("accountID", change.m_accountId);
            held.GetFieldValue("chipsChange", change.m_change);
            change.m_hand.m_gameServer = static_cast<uint32_t>(key);
            ledger.m_held.push_back(change);
        }
        CADORecordset purchases(m_database);
        // Purchases come sorted by run, then by place.
        purchases.Open("select p.gameServer as gameServer,p.sequence as sequence,p.accountID as accountID,"
                       "p.granted as granted from RunPurchase p join GameServerRun r on "
                       "r.gameServer=p.gameServer and r.ended=0 order by p.gameServer,p.sequence");
        for (; !purchases.IsEOF(); purchases.MoveNext()) {
            CRunPurchase purchase;
            int64_t key = 0;
            purchases.GetFieldValue("gameServer", key);
            purchases.GetFieldValue("sequence", purchase.m_place);
            purchases.GetFieldValue("accountID", purchase.m_accountId);
            purchases.GetFieldValue("granted", purchase.m_granted);
            purchase.m_handKey = static_cast<uint32_t>(key);
            ledger.m_purchases.push_back(purchase);
        }
        return 1;
    } catch (const CADOException&) {
        ledger = CRunLedger();
        return -1;
    }
}

int CAccountSystem::GetHandResultsByAccount(CHandResultArray& results, int accountId)
{
    results.clear();
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        CADOCommand select(m_database,
                           "select ur.username as username,ur.accountID as accountID,Result,FoldRound,"
                           "WinhandCard,BankrollChange from [user] ur,PlayerHandResult phr "
                           "where ur.accountID=phr.AccountID and ur.accountID=? order by phr.rowid");
        select.AddParameter(accountId);
        CADORecordset rows(m_database);
        rows.Open(select);
        results.reserve(static_cast<size_t>(rows.GetRecordCount()));
        for (; !rows.IsEOF(); rows.MoveNext()) {
            CHandResultRecord record;
            rows.GetFieldValue("username", record.m_userName);
            rows.GetFieldValue("accountID", record.m_accountId);
            rows.GetFieldValue("result", record.m_result);
            rows.GetFieldValue("FoldRound", record.m_foldRound);
            rows.GetFieldValue("Bankrollchange", record.m_bankrollChange);
            rows.GetFieldValue("WinHandCard", record.m_winHandCard);
            results.push_back(std::move(record));
        }
        // Returns the number of rows: 0 for an account with no results, or -1 on failure with the
        // list emptied.
        return static_cast<int>(results.size());
    } catch (const CADOException&) {
        results.clear();
        return -1;
    }
}

int CAccountSystem::GetHandStatistics(int accountId, CHandStatistics& stats)
{
    stats = CHandStatistics();
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        // The query gives one aggregate row; each sum counts the matching hands, and coalesce
        // turns an account with no hands into zeros rather than nulls.
        CADOCommand select(m_database, "select count(*) as hands,"
                                       "coalesce(sum(FoldRound in (2,3,4)),0) as flopSeen,"
                                       "coalesce(sum(FoldRound in (3,4)),0) as turnSeen,"
                                       "coalesce(sum(FoldRound=4),0) as riverSeen,"
                                       "coalesce(sum(Result in (2,3)),0) as handsWon,"
                                       "coalesce(sum(Result=3),0) as showdownWins,"
                                       "coalesce(sum(Result=3 and WinhandCard=1),0) as category1,"
                                       "coalesce(sum(Result=3 and WinhandCard=2),0) as category2,"
                                       "coalesce(sum(Result=3 and WinhandCard=3),0) as category3,"
                                       "coalesce(sum(Result=3 and WinhandCard=4),0) as category4,"
                                       "coalesce(sum(Result=3 and WinhandCard=5),0) as category5,"
                                       "coalesce(sum(Result=3 and WinhandCard=6),0) as category6,"
                                       "coalesce(sum(Result=3 and WinhandCard=7),0) as category7,"
                                       "coalesce(sum(Result=3 and WinhandCard=8),0) as category8,"
                                       "coalesce(sum(Result=3 and WinhandCard=9),0) as category9,"
                                       "coalesce(sum(BankrollChange),0) as bankrollTotal "
                                       "from [user] ur,PlayerHandResult phr "
                                       "where ur.accountID=phr.AccountID and ur.accountID=?");
        select.AddParameter(accountId);
        CADORecordset rows(m_database);
        rows.Open(select);
        CHandStatistics read;
        // complete stops at the first field that cannot be read; the category columns are then
        // read as category1 onward, one for each CATEGORY_COUNT entry.
        bool complete = rows.GetRecordCount() == 1 && rows.GetFieldValue("hands", read.m_hands) &&
                        rows.GetFieldValue("flopSeen", read.m_flopSeen) &&
                        rows.GetFieldValue("turnSeen", read.m_turnSeen) &&
                        rows.GetFieldValue("riverSeen", read.m_riverSeen) &&
                        rows.GetFieldValue("handsWon", read.m_handsWon) &&
                        rows.GetFieldValue("showdownWins", read.m_showdownWins) &&
                        rows.GetFieldValue("bankrollTotal", read.m_bankrollTotal);
        for (int k = 0; complete && k < CHandStatistics::CATEGORY_COUNT; ++k)
            complete = rows.GetFieldValue("category" + std::to_string(k + 1), read.m_categories[k]);
        // stats is overwritten only when every field was read, so a failed read leaves it at its
        // defaults.
        if (!complete)
            return -1;
        stats = read;
        return 1;
    } catch (const CADOException&) {
        return -1;
    }
}
