/*
 * Manages one SQLite connection. Open reads the file path from the connection text, opens an
 * existing file read-write and insists on WAL mode, and records any failure for GetLastError and a
 * single TakeOpenFailure report. Each statement passes through Prepare: BeforeStatement checks for
 * a lost transaction, applies a pending growth limit and strikes a test fault, then an idle
 * statement of the same text is reused or a new one is compiled, and parameters are bound. Release
 * resets the statement and keeps it in m_idle for the next run; CStatementLease pairs the two
 * calls. m_transactionBegun lets BeforeStatement refuse statements after SQLite rolls a
 * transaction back by itself, until RollbackTransaction clears it.
 */
#include "platform/sql/ADODatabase.h"

#include "platform/base/Text.h"

#include <sqlite3.h>

#include <climits>
#include <memory>

namespace {

// Lets a unique_ptr finalize a statement on every exit path, including the throws in Prepare after
// compiling.
struct CFinalize
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using CStatementPtr = std::unique_ptr<sqlite3_stmt, CFinalize>;

// True when what follows a prepared statement holds nothing but blanks, ';' and comments.
bool OnlyBlanksFollow(const char* tail)
{
    // A null tail counts as nothing following. "SELECT 1; -- note" passes, but "SELECT 1; SELECT
    // 2" stops at the second 'S' and fails.
    while (tail && *tail) {
        if (IsBlank(*tail) || *tail == ';') {
            ++tail;
        } else if (tail[0] == '-' && tail[1] == '-') {
            while (*tail && *tail != '\n')
                ++tail;
        } else if (tail[0] == '/' && tail[1] == '*') {
            tail += 2;
            while (*tail && !(tail[0] == '*' && tail[1] == '/'))
                ++tail;
            if (*tail)
                tail += 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

CADODatabase::~CADODatabase()
{
    Close();
}

std::string CADODatabase::PathFromConnection(const std::string& connection)
{
    // Text with no '=' is the path itself, trimmed.
    if (connection.find('=') == std::string::npos)
        return TrimBlanks(connection);
    size_t start = 0;
    // The '<=' lets the pair after the last ';' be read. For "Provider=x; Data Source=\"a.db\"",
    // the second pair's key lowercases to "data source" and the quotes are stripped, giving a.db.
    while (start <= connection.size()) {
        size_t end = connection.find(';', start);
        if (end == std::string::npos)
            end = connection.size();
        std::string pair = connection.substr(start, end - start);
        size_t equals = pair.find('=');
        if (equals != std::string::npos && LowerAscii(TrimBlanks(pair.substr(0, equals))) == "data source") {
            std::string value = TrimBlanks(pair.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        start = end + 1;
    }
    // Pairs without a Data Source give an empty path, which Open refuses.
    return {};
}

bool CADODatabase::FailOpen(const std::string& reason)
{
    m_lastError = reason;
    // Only the first failure of a run rearms TakeOpenFailure, so repeated failed retries are
    // reported once while the reason still updates.
    if (!m_openFailed) {
        m_openFailed = true;
        m_openFailureTaken = false;
    }
    return false;
}

bool CADODatabase::TakeOpenFailure(std::string& reason)
{
    if (!m_openFailed || m_openFailureTaken)
        return false;
    m_openFailureTaken = true;
    reason = m_lastError;
    return true;
}

bool CADODatabase::Open(const std::string& connection)
{
    // m_transactionBegun is cleared so the new handle is not taken for one whose transaction was
    // lost.
    Close();
    m_transactionBegun = false;
    m_connection = connection;
    m_path = PathFromConnection(connection);
    if (m_path.empty())
        return FailOpen("the connection text names no database file");

    sqlite3* db = nullptr;
    // Without a create flag, a missing file fails here instead of being made.
    int rc = sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The handle may exist even after a failure; its message is read before it is closed.
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return FailOpen("cannot open " + m_path + ": " + why);
    }
    // Extended codes are on, which is why IsLastingFailure masks codes down to their primary
    // value.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, m_busyTimeoutMs);
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close_v2(db);
        return FailOpen("cannot open " + m_path + ": the file is read-only");
    }

    // The first statement reads the file's header, so a file that is no database fails here.
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &raw, nullptr);
    CStatementPtr pragma(raw);
    std::string mode;
    if (rc == SQLITE_OK)
        rc = sqlite3_step(pragma.get());
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(pragma.get(), 0);
        mode = text ? LowerAscii(reinterpret_cast<const char*>(text)) : "";
    }
    pragma.reset();
    if (rc != SQLITE_ROW || mode != "wal") {
        std::string why = rc == SQLITE_ROW ? "the file cannot be put in WAL mode" : sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return FailOpen("cannot open " + m_path + ": " + why);
    }

    m_db = db;
    // Clearing both flags lets a later failed open be reported again.
    m_openFailed = false;
    m_openFailureTaken = false;
    return true;
}

bool CADODatabase::Reopen()
{
    return Open(m_connection);
}

void CADODatabase::Close()
{
    if (!m_db)
        return;
    RollbackTransaction();
    DropIdleStatements();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void CADODatabase::SetBusyTimeout(int ms)
{
    // A negative value is clamped to 0. It is stored so that every later Open applies it too.
    m_busyTimeoutMs = ms < 0 ? 0 : ms;
    if (m_db)
        sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

void CADODatabase::Fail(int code, const std::string& sql)
{
    // sqlite3_errmsg describes the latest failing call, so Fail must be called right after that
    // call.
    std::string why = m_db ? sqlite3_errmsg(m_db) : "the database is not open";
    m_lastError = why + " (" + sql + ")";
    throw CADOException(code, m_lastError);
}

void CADODatabase::BeforeStatement(const std::string& sql)
{
    // The flag still set while autocommit is back on means SQLite ended the transaction itself;
    // statements stay refused until RollbackTransaction clears the flag.
    if (m_transactionBegun && sqlite3_get_autocommit(m_db) != 0) {
        m_lastError = "the transaction was rolled back after a failure (" + sql + ")";
        throw CADOException(TransactionLostCode(), m_lastError);
    }
    // The plain load avoids a write on every statement when nothing is pending; exchange takes a
    // value set from another thread exactly once. For example, a limit of 10 on a 100-page file
    // gives max_page_count=110, and -1 keeps the default bound.
    const int growth =
        m_growthLimit.load() == GROWTH_APPLIED ? GROWTH_APPLIED : m_growthLimit.exchange(GROWTH_APPLIED);
    if (growth != GROWTH_APPLIED) {
        // SQLite's default bound lifts it; one below the file's size is raised to its size by SQLite.
        std::string pragma = "PRAGMA max_page_count=1073741823";
        if (growth >= 0) {
            sqlite3_stmt* raw = nullptr;
            int64_t pages = 0;
            if (sqlite3_prepare_v2(m_db, "PRAGMA page_count", -1, &raw, nullptr) == SQLITE_OK &&
                sqlite3_step(raw) == SQLITE_ROW)
                pages = sqlite3_column_int64(raw, 0);
            sqlite3_finalize(raw);
            pragma = "PRAGMA max_page_count=" + std::to_string(pages + growth);
        }
        sqlite3_exec(m_db, pragma.c_str(), nullptr, nullptr, nullptr);
    }
    // Faults strike only inside a transaction. With every=3 the countdown reads 3, 2, then 1, so
    // the third statement fails and the countdown goes back to 3.
    if (m_faultEvery.load() <= 0 || sqlite3_get_autocommit(m_db) != 0)
        return;
    if (m_faultCountdown.fetch_sub(1) > 1)
        return;
    m_faultCountdown.store(m_faultEvery.load());
    m_faultsStruck.fetch_add(1);
    const int code = m_faultCode.load();
    // The rollback mirrors SQLite's own. m_transactionBegun stays set, so later statements get
    // TransactionLostCode.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_lastError = std::string(sqlite3_errstr(code)) + " (" + sql + ")";
    throw CADOException(code, m_lastError);
}

int CADODatabase::TransactionLostCode()
{
    return SQLITE_ABORT_ROLLBACK;
}

sqlite3_stmt* CADODatabase::Prepare(const std::string& sql, const std::vector<CADOParameter>& parameters)
{
    if (!m_db)
        Fail(SQLITE_MISUSE, sql);
    BeforeStatement(sql);
    // The size plus its terminator is passed as an int, so the length is checked first.
    if (sql.size() >= static_cast<size_t>(INT_MAX)) {
        m_lastError = "statement text too long";
        throw CADOException(SQLITE_TOOBIG, m_lastError);
    }
    int rc = SQLITE_OK;
    CStatementPtr statement;
    // The idle statement is removed from the map, so a nested use of the same text compiles its
    // own statement instead of sharing one.
    if (auto idle = m_idle.find(sql); idle != m_idle.end()) {
        statement.reset(idle->second);
        m_idle.erase(idle);
    } else {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()) + 1,
                                SQLITE_PREPARE_PERSISTENT, &raw, &tail);
        if (rc != SQLITE_OK)
            Fail(rc, sql);
        statement.reset(raw);
        // Text holding only blanks or comments prepares to a null statement with SQLITE_OK.
        if (!statement) {
            m_lastError = "empty statement";
            throw CADOException(SQLITE_MISUSE, m_lastError);
        }
        if (!OnlyBlanksFollow(tail)) {
            m_lastError = "more than one statement in one text (" + sql + ")";
            throw CADOException(SQLITE_MISUSE, m_lastError);
        }
    }
    int places = sqlite3_bind_parameter_count(statement.get());
    // For example, "VALUES(?,?)" with one parameter fails with "2 parameter places, 1 values
    // given".
    if (places < 0 || static_cast<size_t>(places) != parameters.size()) {
        m_lastError = "statement has " + std::to_string(places) + " parameter places, " +
                      std::to_string(parameters.size()) + " values given (" + sql + ")";
        throw CADOException(SQLITE_RANGE, m_lastError);
    }
    // SQLite numbers places from 1.
    for (int i = 0; i < places; ++i) {
        const CADOParameter& parameter = parameters[static_cast<size_t>(i)];
        switch (parameter.GetType()) {
        case CADOParameter::TYPE_INTEGER:
            rc = sqlite3_bind_int64(statement.get(), i + 1, parameter.GetInteger());
            break;
        case CADOParameter::TYPE_TEXT:
            if (parameter.GetText().size() >= static_cast<size_t>(INT_MAX)) {
                m_lastError = "parameter text too long";
                throw CADOException(SQLITE_TOOBIG, m_lastError);
            }
            rc = sqlite3_bind_text(statement.get(), i + 1, parameter.GetText().data(),
                                   static_cast<int>(parameter.GetText().size()), SQLITE_TRANSIENT);
            break;
        // Every other parameter type binds as NULL.
        default:
            rc = sqlite3_bind_null(statement.get(), i + 1);
            break;
        }
        if (rc != SQLITE_OK)
            Fail(rc, sql);
    }
    // Ownership passes to the caller, which must hand the statement back through Release.
    return statement.release();
}

void CADODatabase::Release(const std::string& sql, sqlite3_stmt* statement)
{
    if (!statement)
        return;
    // The statement is finalized instead of kept when the connection is closed or reopened, when
    // the cap is reached, or when a nested run of the same text left one idle already.
    if (!m_db || sqlite3_db_handle(statement) != m_db || m_idle.size() >= MAX_IDLE_STATEMENTS ||
        m_idle.count(sql) > 0) {
        sqlite3_finalize(statement);
        return;
    }
    // Reset and cleared, so the next Prepare starts at the first row with no earlier values.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    m_idle.emplace(sql, statement);
}

void CADODatabase::DropIdleStatements()
{
    for (auto& [sql, statement] : m_idle)
        sqlite3_finalize(statement);
    m_idle.clear();
}

void CADODatabase::Execute(const std::string& sql)
{
    CStatementLease statement(*this, sql, {});
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        Fail(rc, sql);
}

bool CADODatabase::IsLastingFailure(int code)
{
    // The mask drops extended bits, so SQLITE_CONSTRAINT_UNIQUE counts as SQLITE_CONSTRAINT.
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return true;
    default:
        return false;
    }
}

int CADODatabase::CannotOpenCode()
{
    return SQLITE_CANTOPEN;
}

void CADODatabase::BeginTransaction()
{
    if (m_refuseTransactions.load()) {
        m_lastError = "database or disk is full (BEGIN IMMEDIATE)";
        throw CADOException(SQLITE_FULL, m_lastError);
    }
    // Cleared first so that a failed BEGIN leaves no lost-transaction state; the flag is set only
    // after BEGIN succeeds.
    m_transactionBegun = false;
    Execute("BEGIN IMMEDIATE");
    m_transactionBegun = true;
}

void CADODatabase::CommitTransaction()
{
    Execute("COMMIT");
    // If COMMIT throws, the flag stays set, and the owner must roll back before other statements
    // run.
    m_transactionBegun = false;
}

bool CADODatabase::RollbackTransaction()
{
    // The flag is cleared even when SQLite has already rolled back, which ends the refusal in
    // BeforeStatement; that case returns true.
    m_transactionBegun = false;
    if (!InTransaction())
        return true;
    return sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CADODatabase::InTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

int64_t CADODatabase::GetLastInsertId() const
{
    // Gives 0 while the connection is closed.
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}
