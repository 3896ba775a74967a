/*
 * Keeps a cached list of accounts from the account database and changes the database through three
 * writes. The constructor resolves the database path from the settings file in the folder. Open
 * refuses a file that cannot be replaced, then opens it and reads the list. Every write clears
 * m_error, validates its input, writes, and on success calls Refresh so m_accounts matches the
 * table again. Each failure leaves its message in m_error and returns false. Exists consults only
 * the cached list, so names are checked against what the last Refresh read.
 */
#include "outside/Mordex/AccountsModel.h"

#include "outside/Mordex/MordexFiles.h"
#include "platform/base/Text.h"
#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADORecordset.h"
#include "platform/sql/PasswordHash.h"
#include "services/ServerSettings.h"

#include <algorithm>

using namespace Mordex;

CAccountsModel::CAccountsModel(std::string folder) : m_folder(std::move(folder))
{
    CServerSettings settings;
    settings.Load(FileIn(m_folder, SERVER_SETTINGS_FILE));
    std::string file = settings.DatabaseFile();
    // A path from the settings that starts with '/' is used as it is. Any other path, including an
    // empty one, goes through FileIn with the folder.
    m_path = !file.empty() && file[0] == '/' ? file : FileIn(m_folder, file);
}

bool CAccountsModel::Open()
{
    m_error.clear();
    std::string why;
    if (!CanReplace(m_path, why)) {
        m_error = "Cannot change the accounts: " + why + ".";
        return false;
    }
    if (!m_database.Open(m_path)) {
        m_error = "Cannot open the account database " + m_path + ": " + m_database.GetLastError();
        return false;
    }
    return Refresh();
}

bool CAccountsModel::Refresh()
{
    // Rows are collected in a local vector and moved in only after the whole read succeeds, so a
    // failure midway keeps the previous list.
    std::vector<Account> accounts;
    try {
        CADORecordset rows(&m_database);
        rows.Open("select [username],totalChips from [user] order by accountID");
        for (; !rows.IsEOF(); rows.MoveNext()) {
            Account account;
            rows.GetFieldValue("username", account.name);
            rows.GetFieldValue("totalChips", account.bank);
            accounts.push_back(std::move(account));
        }
    } catch (const CADOException& error) {
        m_error = std::string("The accounts cannot be read: ") + error.what();
        return false;
    }
    m_accounts = std::move(accounts);
    return true;
}

bool CAccountsModel::Exists(const std::string& name) const
{
    return std::any_of(m_accounts.begin(), m_accounts.end(),
                       [&](const Account& account) { return account.name == name; });
}

bool CAccountsModel::CheckName(const std::string& name)
{
    // A name that differs from its trimmed form has blanks at an end: " bob" trims to "bob" and is
    // refused. Embedded NUL bytes are refused as well.
    if (name.empty() || name.size() > CUserSystem::MAX_NAME_LENGTH || TrimBlanks(name) != name ||
        name.find('\0') != std::string::npos) {
        m_error = "A user name has 1 to 39 characters and no blanks at its ends.";
        return false;
    }
    return true;
}

bool CAccountsModel::CheckPassword(const std::string& password)
{
    // Emptiness is judged after trimming, so a password of only blanks is refused. The length
    // limit applies to the untrimmed text: 39 characters plus a trailing blank, 40 in all, is
    // refused.
    std::string trimmed = TrimBlanks(password);
    if (trimmed.empty() || password.size() > MAX_PASSWORD_LENGTH ||
        password.find('\0') != std::string::npos) {
        m_error = "A password has 1 to 39 characters.";
        return false;
    }
    return true;
}

bool CAccountsModel::AddUser(const std::string& name, const std::string& password, int bank)
{
    m_error.clear();
    if (!CheckName(name) || !CheckPassword(password))
        return false;
    if (bank < 0) {
        m_error = "The starting bank cannot be negative.";
        return false;
    }
    // The result of m_users.AddUser is read three ways: 0 means the name is taken, 1 means the
    // user was added, and any other value means a database failure, whose text is taken from the
    // database.
    int added = m_users.AddUser(name, password, bank);
    if (added == 0) {
        m_error = "The user " + name + " exists already.";
        return false;
    }
    if (added != 1) {
        m_error = "The user cannot be added: " + m_database.GetLastError();
        return false;
    }
    return Refresh();
}

bool CAccountsModel::SetBank(const std::string& name, int bank)
{
    m_error.clear();
    if (bank < 0) {
        m_error = "A bank cannot be negative.";
        return false;
    }
    // Exists checks only the cached list; a name deleted since the last Refresh passes here and is
    // caught when the update changes no row.
    if (!Exists(name)) {
        m_error = "There is no user " + name + ".";
        return false;
    }
    // The check and the write are one transaction that holds the write lock from its start: chips that a
    // game server's purchase puts at a table cannot be stored between them.
    try {
        // A closed handle is reopened first; a failed reopen is raised as a CADOException so its
        // text reaches m_error through the same handler.
        if (!m_database.IsOpen() && !m_database.Reopen())
            throw CADOException(0, m_database.GetLastError());
        m_database.BeginTransaction();
        // Example: with 300 chips at tables of a run with ended=0, a bank of 250 is refused and
        // 300 is accepted.
        const int64_t atTables = ChipsAtTables(name);
        if (bank < atTables) {
            m_database.RollbackTransaction();
            const std::string chips = std::to_string(atTables);
            m_error = name + " has " + chips +
                      " chips at tables: the bank counts them and cannot be set below " + chips + ".";
            return false;
        }
        CADOCommand update(&m_database, "update [user] set totalChips=? where [username]=?");
        update.AddParameter(bank).AddParameter(name);
        // Exactly one row must change; the transaction is rolled back and nothing is committed
        // otherwise.
        if (update.Execute() != 1) {
            m_database.RollbackTransaction();
            m_error = "There is no user " + name + ".";
            return false;
        }
        m_database.CommitTransaction();
    } catch (const CADOException& error) {
        m_database.RollbackTransaction();
        m_error = std::string("The bank cannot be stored: ") + error.what();
        return false;
    }
    return Refresh();
}

int64_t CAccountsModel::ChipsAtTables(const std::string& name)
{
    // A database that no server has run on yet lacks the ledger's tables: nothing of it is at a table.
    CADORecordset tables(&m_database);
    // Counts how many of the two ledger tables exist. Names are compared in lower case, so any
    // capitalisation of TableChips and GameServerRun matches.
    tables.Open("select count(*) as value from sqlite_master where type='table' and lower(name) in "
                "('tablechips','gameserverrun')");
    int64_t present = 0;
    if (!tables.IsEOF())
        tables.GetFieldValue("value", present);
    if (present != 2)
        return 0;
    // Sums the account's TableChips rows whose game server has a run with ended=0. coalesce turns
    // a sum over no rows into 0 instead of NULL.
    CADOCommand select(&m_database,
                       "select coalesce(sum(tc.chips),0) as chips from TableChips tc join GameServerRun "
                       "r on r.gameServer=tc.gameServer and r.ended=0 join [user] u on "
                       "u.accountID=tc.accountID where u.[username]=?");
    select.AddParameter(name);
    CADORecordset rows(&m_database);
    rows.Open(select);
    int64_t chips = 0;
    if (!rows.IsEOF())
        rows.GetFieldValue("chips", chips);
    return chips;
}

bool CAccountsModel::SetPassword(const std::string& name, const std::string& password)
{
    m_error.clear();
    if (!CheckPassword(password))
        return false;
    if (!Exists(name)) {
        m_error = "There is no user " + name + ".";
        return false;
    }
    // Stored the way new users are: the hash of the password without blanks at its ends.
    std::string hash = CPasswordHash::Hash(TrimBlanks(password));
    if (hash.empty()) {
        m_error = "The password cannot be hashed.";
        return false;
    }
    try {
        if (!m_database.IsOpen() && !m_database.Reopen())
            throw CADOException(0, m_database.GetLastError());
        CADOCommand update(&m_database, "update [user] set userpass=? where [username]=?");
        update.AddParameter(hash).AddParameter(name);
        if (update.Execute() != 1) {
            m_error = "There is no user " + name + ".";
            return false;
        }
    } catch (const CADOException& error) {
        m_error = std::string("The password cannot be stored: ") + error.what();
        return false;
    }
    return Refresh();
}
