/*
 * Runs the account statements on [user] through the ADO wrappers: the log-on check, reading a
 * stored hash, listing names, adding a user and setting a photo path. Each public method first
 * reopens the connection with EnsureOpen and turns a CADOException into its failure result (0, -1
 * or empty). The password form of CheckLogon wraps the comparison in a lambda and passes it to the
 * matcher form, so both run one query. ReadNames throws, so ListUserNames and AddUser call it
 * inside their own try blocks.
 */
#include "services/UserSystem.h"

#include "platform/base/Text.h"
#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADORecordset.h"
#include "platform/sql/PasswordHash.h"

int CUserSystem::CheckLogon(const std::string& name, const std::string& password, int& sex,
                            std::string& photoPath)
{
    return CheckLogon(
        name,
        [&](const std::string& stored) {
            // An empty stored hash goes to VerifyNothing instead of Verify; the matcher contract
            // requires that path to fail.
            return stored.empty() ? CPasswordHash::VerifyNothing(password)
                                  : CPasswordHash::Verify(stored, password);
        },
        sex, photoPath);
}

std::string CUserSystem::StoredPasswordHash(const std::string& name)
{
    if (!CADODatabase::EnsureOpen(m_database))
        return {};
    try {
        CADOCommand select(m_database, "select userpass from [user] where [username]=?");
        select.AddParameter(name);
        CADORecordset rows(m_database);
        rows.Open(select);
        std::string stored;
        // Zero rows, duplicate rows and an unreadable userpass all give the same empty result.
        if (rows.GetRecordCount() != 1 || !rows.GetFieldValue("userpass", stored))
            return {};
        // Stripped the same way as the hash CheckLogon hands to matches.
        return TrimBlanks(stored);
    } catch (const CADOException&) {
        return {};
    }
}

int CUserSystem::CheckLogon(const std::string& name,
                            const std::function<bool(const std::string& stored)>& matches, int& sex,
                            std::string& photoPath)
{
    // Cleared first, so every failure return, including a closed connection, leaves photoPath
    // empty.
    photoPath.clear();
    if (!CADODatabase::EnsureOpen(m_database))
        return 0;
    try {
        CADOCommand select(m_database, "select userpass,accountID,sex,hasphoto,photodir from [user] where "
                                       "[username]=?");
        select.AddParameter(name);
        CADORecordset rows(m_database);
        rows.Open(select);
        std::string stored;
        if (rows.GetRecordCount() != 1 || !rows.GetFieldValue("userpass", stored)) {
            // As slow as a wrong password, so the answer's time does not tell which names exist.
            matches(std::string());
            return 0;
        }
        // The stored hash was made from the password stripped of blanks; the given one is used as it stands.
        if (!matches(TrimBlanks(stored)))
            return 0;

        // Even a matching password fails when accountID is missing or below 1, so any result of 1
        // or more names a real account.
        int accountId = 0;
        if (!rows.GetFieldValue("accountID", accountId) || accountId < 1)
            return 0;
        int storedSex = 0;
        rows.GetFieldValue("sex", storedSex);
        int hasPhoto = 0;
        rows.GetFieldValue("hasphoto", hasPhoto);
        // A set flag with an unreadable photodir reports no photo instead of failing the log-on.
        if (hasPhoto != 0 && !rows.GetFieldValue("photodir", photoPath))
            photoPath.clear();
        // Written only on success, so a failed check leaves the caller's sex untouched.
        sex = storedSex;
        return accountId;
    } catch (const CADOException&) {
        photoPath.clear();
        return 0;
    }
}

void CUserSystem::ReadNames(std::vector<std::string>& names)
{
    // Has no EnsureOpen or catch of its own; its callers open the connection and catch failures.
    CADORecordset rows(m_database);
    rows.Open("select [username],accountID from [user] order by accountID");
    for (; !rows.IsEOF(); rows.MoveNext()) {
        std::string name;
        rows.GetFieldValue("username", name);
        names.push_back(std::move(name));
    }
}

int CUserSystem::ListUserNames(std::vector<std::string>& names)
{
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    std::vector<std::string> stored;
    try {
        ReadNames(stored);
    } catch (const CADOException&) {
        return -1;
    }
    // Every name is read before any is appended, so a failure partway through appends nothing.
    for (const std::string& name : stored)
        names.push_back(TrimBlanks(name));
    return static_cast<int>(stored.size());
}

int CUserSystem::AddUser(const std::string& name, const std::string& password, int chips)
{
    // A name containing a zero byte could not travel whole in the zero-terminated message fields.
    if (name.empty() || name.size() > MAX_NAME_LENGTH || name.find('\0') != std::string::npos)
        return -1;
    // Hashing is slow on purpose: do it before the write lock is taken.
    std::string hash = CPasswordHash::Hash(TrimBlanks(password));
    // An empty hash means hashing failed; the user is refused with -1 instead of being stored
    // without a hash.
    if (hash.empty() || !CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        // The check and the insert share one transaction, so two workers cannot add one name twice.
        m_database->BeginTransaction();
        std::vector<std::string> stored;
        ReadNames(stored);
        for (const std::string& existing : stored) {
            // The new name is not stripped: a stored "bob  " blocks "bob", but a stored "bob" does
            // not block " bob".
            if (existing == name || TrimBlanks(existing) == name) {
                // The transaction is ended before returning, so the connection is not left inside
                // an open transaction.
                m_database->RollbackTransaction();
                return 0;
            }
        }
        CADOCommand insert(m_database, "insert into [user] ([username],userpass,totalchips) values (?,?,?)");
        insert.AddParameter(name).AddParameter(hash).AddParameter(chips);
        insert.Execute();
        m_database->CommitTransaction();
        return 1;
    } catch (const CADOException&) {
        m_database->RollbackTransaction();
        return -1;
    }
}

int CUserSystem::SetPhoto(int accountId, const std::string& path)
{
    if (!CADODatabase::EnsureOpen(m_database))
        return -1;
    try {
        // Success means only that no exception was thrown, so an accountId that matches no row
        // still returns 1.
        if (path.empty()) {
            CADOCommand update(m_database, "update [user] set hasPhoto=0,photodir='' where accountID=?");
            update.AddParameter(accountId);
            update.Execute();
        } else {
            CADOCommand update(m_database, "update [user] set hasPhoto=1,photodir=? where accountID=?");
            update.AddParameter(path).AddParameter(accountId);
            update.Execute();
        }
        return 1;
    } catch (const CADOException&) {
        return -1;
    }
}
