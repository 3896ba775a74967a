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
    if (name.empty() || name.size() > CUserSystem::MAX_NAME_LENGTH || TrimBlanks(name) != name ||
        name.find('\0') != std::string::npos) {
        m_error = "A user name has 1 to 39 characters and no blanks at its ends.";
        return false;
    }
    return true;
}

bool CAccountsModel::CheckPassword(const std::string& password)
{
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
    if (!Exists(name)) {
        m_error = "There is no user " + name + ".";
        return false;
    }
    if (m_banks.SetChipsByName(name, bank) != 1) {
        m_error = "The bank cannot be stored: " + m_database.GetLastError();
        return false;
    }
    return Refresh();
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
