#pragma once
// One connection to one SQLite database file, named after the ADO connection wrapper the services were
// written against. Statements with parameters are CADOCommand, rows of a select are CADORecordset.
//
// A connection and everything made on it belong to one thread. Several connections (one per worker thread)
// may work on the same file at once: each runs in WAL mode with a busy time-out, and transactions take the
// write lock when they begin, so a writer that meets another writer waits instead of losing its write.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sql/ADOException.h"
#include "platform/sql/ADOParameter.h"

struct sqlite3;
struct sqlite3_stmt;

class CADODatabase
{
public:
    // Busy time-out of a new connection: how long a statement waits for another connection's write lock.
    static constexpr int DEFAULT_BUSY_TIMEOUT_MS = 10000;

    CADODatabase() = default;
    ~CADODatabase();
    CADODatabase(const CADODatabase&) = delete;
    CADODatabase& operator=(const CADODatabase&) = delete;

    // Opens an existing database file, never creating one. The connection text is either a path or a list
    // of key=value pairs separated by ';' whose "Data Source" names the file; it is stored for Reopen.
    // False when the file is missing, is not a database, is read-only or cannot be put in WAL mode;
    // GetLastError then says why.
    bool Open(const std::string& connection);
    // Opens again with the stored connection text (closing first when open).
    bool Reopen();
    bool IsOpen() const { return m_db != nullptr; }
    // True when the database is open, or opens again with its stored connection text; false for none.
    static bool EnsureOpen(CADODatabase* database)
    {
        return database && (database->IsOpen() || database->Reopen());
    }
    // Closes the connection; an open transaction is rolled back.
    void Close();

    // The text of the latest failure (open, statement or transaction).
    const std::string& GetLastError() const { return m_lastError; }
    // True, with the reason, the first time it is asked after an open failed; false again until an open
    // succeeds and a later one fails. Lets the owner report an unopenable file once, not at every retry.
    bool TakeOpenFailure(std::string& reason);

    const std::string& GetConnectionString() const { return m_connection; }
    // The file named by the connection text.
    const std::string& GetPath() const { return m_path; }

    // Applies to this connection now and to every later open of it.
    void SetBusyTimeout(int ms);
    int GetBusyTimeout() const { return m_busyTimeoutMs; }

    // Runs one statement that returns no rows and takes no parameters. Throws CADOException.
    void Execute(const std::string& sql);

    // Transactions. Begin takes the write lock at once (waiting up to the busy time-out), so the statements
    // inside never fail for a lock another connection took meanwhile. Begin and Commit throw CADOException;
    // Rollback never throws and does nothing when no transaction is open.
    //
    // Some failures end the whole transaction, not only the statement that met them (a full disk while
    // pages spill, most I/O errors, out of memory): SQLite rolls it back by itself. From then until the
    // owner calls Rollback, every statement on the connection (Commit included) is refused with
    // TransactionLostCode(), so nothing meant for the transaction runs on its own in autocommit mode.
    void BeginTransaction();
    void CommitTransaction();
    bool RollbackTransaction();
    bool InTransaction() const;
    // The result code of a statement refused because its transaction was rolled back under it.
    static int TransactionLostCode();
    // Whether a failure with this result code comes from what the statement asked (a constraint, a type, a
    // size, a parameter), so that the same statement fails the same way on every try. Any other failure
    // (busy, locked, full, an I/O error, a file that cannot be opened) may pass.
    static bool IsLastingFailure(int code);
    // The result code a store reports when the connection cannot be opened.
    static int CannotOpenCode();
    // For tests: every transaction begun on this connection fails at once, as on a full disk, until set back.
    void SetRefuseTransactions(bool refuse) { m_refuseTransactions.store(refuse); }
    // For tests: from now on every n-th statement run inside a transaction on this connection fails with
    // code (a full disk, an I/O error) and takes the whole transaction with it, as SQLite does for such
    // failures in the middle of a transaction. 0 ends it. Any thread.
    void SetTransactionFault(int every, int code)
    {
        m_faultCode.store(code);
        m_faultCountdown.store(every);
        m_faultEvery.store(every);
    }
    // For tests: how many statements the fault above has failed so far.
    int GetTransactionFaults() const { return m_faultsStruck.load(); }
    // For tests: the file may grow by at most pages more pages from its size at the connection's next
    // statement (below 0: no bound), as on a disk that fills: a write that needs more fails with SQLite's
    // own full-disk failure, which may take the whole transaction with it. Any thread; the connection's
    // thread applies it.
    void SetGrowthLimit(int pages) { m_growthLimit.store(pages); }

    // Row id given to the latest insert on this connection.
    int64_t GetLastInsertId() const;

    // The file path a connection text names (empty when it names none).
    static std::string PathFromConnection(const std::string& connection);

    // For CADOCommand and CADORecordset: prepares one statement and binds the parameters to its places in
    // order. Throws CADOException (closed connection, bad text, more than one statement, wrong count). A text
    // prepared before on this connection is taken from the connection's idle statements, so the same
    // statement run again is not compiled again. Give it back with Release (CStatementLease does).
    sqlite3_stmt* Prepare(const std::string& sql, const std::vector<CADOParameter>& parameters);
    // Takes back a statement of that text that Prepare gave: kept for the next run of the text (or
    // finalized when one is kept already, the connection changed, or too many texts are kept).
    void Release(const std::string& sql, sqlite3_stmt* statement);
    // Raises the failure of the latest call on this connection, with the statement text.
    [[noreturn]] void Fail(int code, const std::string& sql);
    sqlite3* Handle() const { return m_db; }

private:
    bool FailOpen(const std::string& reason);
    // Before each statement: throws when the transaction Begin opened has ended without Commit or Rollback;
    // applies a growth limit and strikes a test fault when due.
    void BeforeStatement(const std::string& sql);
    // Finalizes every idle statement.
    void DropIdleStatements();
    // Idle statements kept per text at most.
    static constexpr size_t MAX_IDLE_STATEMENTS = 256;

    sqlite3* m_db = nullptr;
    std::string m_connection;
    std::string m_path;
    std::string m_lastError;
    int m_busyTimeoutMs = DEFAULT_BUSY_TIMEOUT_MS;
    bool m_openFailed = false;
    bool m_openFailureTaken = false;
    // A transaction Begin opened that neither Commit nor Rollback has ended (this connection's thread only).
    bool m_transactionBegun = false;
    std::atomic<bool> m_refuseTransactions{false};
    std::atomic<int> m_faultEvery{0};
    std::atomic<int> m_faultCountdown{0};
    std::atomic<int> m_faultCode{0};
    std::atomic<int> m_faultsStruck{0};
    static constexpr int GROWTH_APPLIED = -2; // no change due
    std::atomic<int> m_growthLimit{GROWTH_APPLIED};
    std::unordered_map<std::string, sqlite3_stmt*> m_idle; // prepared, reset statements by text
};

// A statement prepared on a connection for one run, given back to the connection when it goes.
class CStatementLease
{
public:
    CStatementLease(CADODatabase& database, const std::string& sql,
                    const std::vector<CADOParameter>& parameters)
        : m_database(database), m_sql(sql), m_statement(database.Prepare(sql, parameters))
    {
    }
    ~CStatementLease() { m_database.Release(m_sql, m_statement); }
    CStatementLease(const CStatementLease&) = delete;
    CStatementLease& operator=(const CStatementLease&) = delete;
    sqlite3_stmt* get() const { return m_statement; }

private:
    CADODatabase& m_database;
    const std::string& m_sql; // outlives the lease
    sqlite3_stmt* m_statement;
};
