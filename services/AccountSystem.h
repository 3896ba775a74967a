#pragma once
// Statements on the money side of the account database: the stored bank (totalChips of [user]), the
// history of chips changes (ChipsChange) and the results of hands (PlayerHandResult), with the statistics
// drawn from them. Every value travels as a bound parameter; a change and its history row are stored
// together or not at all.
//
// Owned by a database worker, which owns the connection too; used by that worker's thread only. Every
// operation first opens the connection again when it is closed; database failures are caught here and
// reported through the result, so the caller can keep a change and try it again.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/ADODatabase.h"

// One hand result as stored or read back. The user name is filled when reading and ignored when storing.
struct CHandResultRecord
{
    std::string m_userName;
    int m_accountId = 0;
    int m_result = 0;      // RESULT_FOLDED 0, RESULT_LOST 1, RESULT_WON_UNCONTESTED 2, RESULT_WON_SHOWDOWN 3
    int m_foldRound = 0;   // betting round 1 to 4 in which the player left the hand (4 at showdown)
    int m_winHandCard = 0; // hand category 1 to 9 at showdown, else 0
    int m_bankrollChange = 0;
};

using CHandResultArray = std::vector<CHandResultRecord>;

// One hand of one table, as the chips queue names it.
struct CHandKey
{
    uint32_t m_gameServer = 0;
    int m_tableId = 0;
    int m_handNumber = 0;
};

// A chips change that was not stored because the account's stored bank would pass the 32-bit column range.
struct CRefusedChange
{
    int m_accountId = 0;
    int m_delta = 0;
};

// A game server's run as the database knows it: its hand key and the name and address it registered with.
struct CGameServerRun
{
    uint32_t m_handKey = 0;
    std::string m_name;
    std::string m_ip;
    int m_mainPort = 0;
    bool m_inProcess = false;   // the game server of the database server's own process
    int64_t m_lastSequence = 0; // the last place of the run stored
};

// A purchase of a run that has not ended, as it was decided: the run's place, the account and the chips
// granted (0 refused).
struct CRunPurchase
{
    uint32_t m_handKey = 0;
    int64_t m_place = 0;
    int m_accountId = 0;
    int m_granted = 0;
};

// A stored total that a loss took below 0 (an edit beside the server lowered it below the chips the account
// had at tables).
struct CBelowZero
{
    int m_accountId = 0;
    int64_t m_total = 0;
};

// The run and place of the record being stored.
struct CStoredPlace
{
    uint32_t gameServer = 0;
    int64_t place = 0;
};

// An ended run's chips at tables for one account, taken off its tables: they are back in the bank.
struct CReleasedChips
{
    int m_accountId = 0;
    int64_t m_chips = 0;
};

// Chips that one account holds at the tables of one run, as its last completed hands left them.
struct CTableChipsRow
{
    uint32_t m_handKey = 0;
    int m_accountId = 0;
    int64_t m_chips = 0;
};

// A chips change held for the end of its hand.
struct CHeldChange
{
    CHandKey m_hand;
    int m_accountId = 0;
    int m_change = 0;
};

// What the database holds of the game servers' runs: the runs that have not ended, the chips at their
// tables and the changes held for their open hands, and the keys of the runs that ended.
struct CRunLedger
{
    std::vector<CGameServerRun> m_runs;
    std::vector<CTableChipsRow> m_tableChips;
    std::vector<CHeldChange> m_held;
    std::vector<std::pair<uint32_t, int64_t>> m_endedRuns; // key and last stored place
    std::vector<CRunPurchase> m_purchases;                 // in order of run and place
};

// A player's statistics over all stored hand results, counted by the database.
struct CHandStatistics
{
    static constexpr int CATEGORY_COUNT = 9;

    int m_hands = 0;
    int m_flopSeen = 0;                    // FoldRound 2, 3 or 4
    int m_turnSeen = 0;                    // FoldRound 3 or 4
    int m_riverSeen = 0;                   // FoldRound 4
    int m_handsWon = 0;                    // Result 2 or 3
    int m_showdownWins = 0;                // Result 3
    int m_categories[CATEGORY_COUNT] = {}; // showdown wins by WinhandCard 1 to 9
    int64_t m_bankrollTotal = 0;           // sum of BankrollChange
};

class CAccountSystem
{
public:
    explicit CAccountSystem(CADODatabase* database = nullptr) : m_database(database) {}
    virtual ~CAccountSystem() = default;

    void SetDatabase(CADODatabase* database) { m_database = database; }
    CADODatabase* GetDatabase() const { return m_database; }

    // The stored totalChips, or -1 when not exactly one row matches or the database failed.
    int GetChipsByAccount(int accountId);
    // The same in 64 bits: a stored bank may lie above what 32 bits hold.
    int64_t GetChipsByAccount64(int accountId);
    int GetChipsByName(const std::string& name);

    // Sets the stored bank of a name outright (the single-player edition's new start). 1 when the
    // statement ran, -1 when the database failed.
    int SetChipsByName(const std::string& name, int chips);

    // The largest and smallest stored totals: the column holds 32 bits.
    static constexpr int64_t MAX_BANK = 2147483647;
    static constexpr int64_t MIN_BANK = -2147483647 - 1;
    // A run whose game server was not heard of for this long, counting only time in which the database
    // server ran (CountRunTime), has ended at the next start of the chips worker.
    static constexpr int64_t RUN_SILENCE_LIMIT_S = 3600;

    // Adds delta (negative lowers) to the stored bank and writes the ChipsChange row with the local time,
    // in one transaction. Nothing is cut: a loss that takes the total below 0 (possible only after an edit
    // beside the server) is stored exactly and listed for TakeBelowZero; a change that would take it
    // beyond MAX_BANK (or below MIN_BANK) is refused (nothing of it is written). 1 when stored; 0 when
    // refused; -1 when the database failed and nothing was stored. A recordId other than 0 is remembered as
    // the last chips queue record stored (or refused), in the same transaction. A change made at a table of a
    // run (run not 0) moves that run's table chips of the account with it.
    int ChangeChips(int accountId, int delta, int64_t recordId = 0, uint32_t run = 0);

    // Writes one PlayerHandResult row with the local time, in a transaction. 1 when stored; -1 when the
    // database failed and nothing was stored.
    int AddHandResult(const CHandResultRecord& record, int64_t recordId = 0);

    // The chips worker's rows, made when missing (and the columns a database of an earlier version lacks).
    // 1, or -1 when the database failed.
    int EnsureLedgerTables();
    // The id of the last chips queue record stored; 0 when none, -1 when the database failed.
    int64_t GetLastRecordId();

    // Where an account's chips are: in its bank, or at the tables of the runs that have not ended. A
    // purchase moves chips from the bank to a run's table chips, a return moves them back, a hand's end
    // changes the stored total and the run's table chips together, and a run's end (a newcomer of its name,
    // its silence, or its game server's close) gives its table chips back to the bank. So the bank is
    // always the stored total less the table chips of the runs that have not ended, and whenever no hand is
    // open, bank + table chips = stored total. A purchase is decided here, at its turn in the chips queue,
    // against that bank: an edit of the stored total made beside the server holds at the next purchase.
    // Every record of a run carries its place in the run's order; the run's last stored place
    // (GameServerRun.lastSequence) is written in the same transaction as the record's work, so each place
    // is stored once.

    // The run and place the next stored record holds (SetPlace before the call that stores it); its
    // lastSequence is written in the record's transaction. Cleared by that call.
    void SetPlace(uint32_t run, int64_t place) { m_place = CStoredPlace{run, place}; }

    // A batch stores many records in one transaction, each of them whole or not at all: between
    // BeginBatch and CommitBatch every call that stores a record works inside the batch's transaction (a
    // record that fails leaves nothing of itself), and the record mark and the runs' last places are
    // written once, at the commit. BeginBatch: 1, or -1 when the database refused the transaction (busy,
    // full, an I/O error). CommitBatch: 1, or -1 when it failed (then nothing of the batch is stored).
    int BeginBatch();
    int CommitBatch();
    void RollbackBatch();
    bool InBatch() const { return m_inBatch; }
    // The result code of the last failure of a call that stores (0: none yet); a record whose store failed
    // with a lasting one (CADODatabase::IsLastingFailure) can never be stored as it is.
    int GetLastFailure() const { return m_lastFailure; }
    // The stored total of each account (-1 for none or when the database failed).
    int64_t GetStoredTotal(int accountId) { return GetChipsByAccount64(accountId); }
    // The run's last stored place; 0 for none or an unknown run, -1 when the database failed.
    int64_t GetRunSequence(uint32_t run);
    // Only the place (and the record mark) of a record that changes nothing. 1 or -1.
    int StorePlace(int64_t recordId);
    // A purchase of amount for the account at the run's table, decided in one transaction: granted when
    // 1 <= amount <= the bank (GetBankByAccount) and the run has not ended, the chips then at the run's
    // table; the decision is kept in RunPurchase with the place until the run ends. granted and bankAfter
    // (the bank the decision leaves) are set when stored. 1, or -1 (nothing stored).
    int DecidePurchase(uint32_t run, int accountId, int amount, int64_t place, int64_t recordId, int& granted,
                       int64_t& bankAfter);
    // The run's game server closed: the run has ended as LinkGameServerRun ends runs. 1 or -1.
    int CloseRun(uint32_t run, int64_t recordId, int& hands, int& changes,
                 std::vector<CReleasedChips>& released);
    // The totals the last stored call took below 0 (emptied).
    std::vector<CBelowZero> TakeBelowZero();

    // The account's bank: its stored total less its chips at the tables of runs that have not ended (may be
    // below 0 after an operator lowered the total). 1 read, 0 no such account, -1 the database failed.
    int GetBankByAccount(int accountId, int64_t& bank);
    // Chips bought (positive) at a table of the run or taken back from it (negative), with the record's id.
    // Nothing moves for a run that is not known or has ended. 1, or -1 (nothing stored).
    int MoveTableChips(uint32_t run, int accountId, int amount, int64_t recordId);
    // Keeps a chips change of a hand that has not ended, with the record's id, and notes that its game
    // server was heard of now; 1 or -1.
    int HoldHandChipsChange(const CHandKey& hand, int accountId, int delta, int64_t recordId);
    // Stores the held changes of the hand as ChangeChips does (the run's table chips move with each), all in
    // one transaction with the record's id, and appends to accounts the account of each change stored. A
    // change that would take its account beyond MAX_BANK is refused alone and appended to refused; the
    // others are stored. 1, or -1 (nothing stored).
    int CloseHand(const CHandKey& hand, int64_t recordId, std::vector<int>& accounts,
                  std::vector<CRefusedChange>& refused);
    // A game server linked with this run: the runs of the same name and address that have not ended (for
    // the in-process game server also every earlier in-process run) have ended: their held changes are
    // dropped (their hands can never end), their table chips are back in the banks (appended to released),
    // and they are kept as ended. This run is noted as heard of now. Counts the hands and changes dropped;
    // 1 or -1 (nothing changed).
    int LinkGameServerRun(const CGameServerRun& run, int64_t recordId, int& hands, int& changes,
                          std::vector<CReleasedChips>& released);
    // At a start: every run not heard of within RUN_SILENCE_LIMIT_S of the database server's running time
    // has ended (as above), and the held changes of every game server that is not a run that goes on are
    // dropped. Counts the hands and changes dropped; 1 or -1.
    int VoidOpenHands(int64_t recordId, int& hands, int& changes, std::vector<CReleasedChips>& released);
    // The database server ran for seconds more; the runs of keys were heard of meanwhile. 1 or -1.
    int CountRunTime(int seconds, const std::vector<uint32_t>& keys, int64_t recordId);
    // Reads the runs that have not ended with their last stored places, table chips, held changes (in the
    // order they came) and decided purchases, and the ended runs. 1 or -1.
    int LoadLedger(CRunLedger& ledger);

    // Replaces results with the account's hand results in the order they were stored, each with the
    // account's user name. The number read, or -1 when the database failed (results is then empty).
    int GetHandResultsByAccount(CHandResultArray& results, int accountId);

    // Counts the account's hand results in the database (64-bit sum of the bankroll changes). An account
    // without results gives all zeros. 1 when read, -1 when the database failed (stats then all zero).
    int GetHandStatistics(int accountId, CHandStatistics& stats);

private:
    // Inside a transaction: totalChips and the ChipsChange row of one change; false when the change was
    // refused (nothing written). The mark of a record.
    bool ApplyChange(int accountId, int delta);
    // Inside a transaction: counts (adding to hands and changes) and drops the held changes that where
    // selects, with its one parameter.
    void DropHeld(const std::string& where, int64_t parameter, int& hands, int& changes);
    // Inside a transaction: moves the run's table chips of the account, if the run goes on.
    void AddTableChips(uint32_t run, int accountId, int64_t amount);
    // Inside a transaction: the runs have ended (see LinkGameServerRun); their purchases are forgotten.
    void EndRuns(const std::vector<int64_t>& keys, int& hands, int& changes,
                 std::vector<CReleasedChips>& released);
    // Ends the runs whose keys select gives, then runs more, in one transaction with the record mark; the
    // ended runs' table chips are appended to released when it was stored.
    template <typename Select, typename More>
    int EndRunsWithMark(int64_t recordId, int& hands, int& changes, std::vector<CReleasedChips>& released,
                        Select&& select, More&& more);
    // Adds the column to the table when it lacks it.
    void AddColumnIfMissing(const std::string& table, const std::string& column, const std::string& kind);
    void WriteRecordMark(int64_t recordId);
    // Inside a transaction: the run's last stored place (m_place), when one is set.
    void WritePlace();
    // Runs work's statements and the record mark in one transaction: 1 stored, -1 nothing stored.
    template <typename Work> int StoreWithMark(int64_t recordId, Work&& work);

    int64_t ReadChips(const std::string& sql, const CADOParameter& key);

    CADODatabase* m_database; // not owned
    CStoredPlace m_place;
    bool m_inBatch = false;
    int m_lastFailure = 0;
    int64_t m_batchMark = 0;                   // the last record id stored in the batch
    std::map<uint32_t, int64_t> m_batchPlaces; // each run's last place stored in the batch
    std::vector<CBelowZero> m_belowZero;
};
