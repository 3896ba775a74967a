/*
 * Runs a statement with bound parameters through a lease from its connection, steps past any rows,
 * and returns the changes counted on the connection.
 */
#include "platform/sql/ADOCommand.h"

#include <sqlite3.h>

#include <memory>

int CADOCommand::Execute()
{
    if (!m_database)
        throw CADOException(SQLITE_MISUSE, "command without a database");
    CStatementLease statement(*m_database, m_sql, m_parameters);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        m_database->Fail(rc, m_sql);
    return sqlite3_changes(m_database->Handle());
}
