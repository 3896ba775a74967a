#pragma once
// Writes what game server runs leave in an account database, the way the server's chips worker stores it:
// the ledger's tables, a run that goes on or has ended, and chips an account holds at a run's tables.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/ADORecordset.h"
#include "services/AccountSystem.h"

class CLedgerRows
{
public:
    explicit CLedgerRows(const std::string& path) { EXPECT_TRUE(m_database.Open(path)) << path; }

    void MakeTables()
    {
        CAccountSystem accounts(&m_database);
        EXPECT_EQ(1, accounts.EnsureLedgerTables());
    }

    void AddRun(uint32_t run, bool ended)
    {
        CADOCommand insert(&m_database, "insert into GameServerRun (gameServer,serverName,ipAddress,mainPort,"
                                        "seenAt,ended) values (?,'remote','10.0.0.9',9000,0,?)");
        insert.AddParameter(static_cast<int64_t>(run)).AddParameter(ended ? 1 : 0);
        insert.Execute();
    }

    void AddTableChips(uint32_t run, const std::string& name, int64_t chips)
    {
        CADOCommand insert(&m_database,
                           "insert into TableChips (gameServer,accountID,chips) select ?,accountID,? "
                           "from [user] where [username]=?");
        insert.AddParameter(static_cast<int64_t>(run)).AddParameter(chips).AddParameter(name);
        EXPECT_EQ(1, insert.Execute()) << name;
    }

    // The stored total of a name; -1 when there is no such user.
    int64_t StoredTotal(const std::string& name)
    {
        CADOCommand select(&m_database, "select totalChips from [user] where [username]=?");
        select.AddParameter(name);
        CADORecordset rows(&m_database);
        rows.Open(select);
        int64_t total = -1;
        if (!rows.IsEOF())
            rows.GetFieldValue("totalChips", total);
        return total;
    }

    CADODatabase& Database() { return m_database; }

private:
    CADODatabase m_database;
};
