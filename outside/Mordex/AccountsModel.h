#pragma once
// The model behind the accounts dialog, without widgets: the accounts of the account database (found
// the way the server finds it: "game.ptf" in the databaseDir of "servercfg.ini", else in the working
// directory), listed with their banks, a user added with a password and a starting bank, a bank set, a
// password set. Passwords are stored as the system's salted slow hashes; every value travels as a bound
// parameter. The database is never created here. Window thread only.

#include "platform/sql/ADODatabase.h"
#include "services/UserSystem.h"

#include <cstdint>
#include <string>
#include <vector>

class CAccountsModel
{
public:
    struct Account
    {
        std::string name; // as stored
        int bank = 0;
    };
    // Longest password the log-on messages carry.
    static constexpr size_t MAX_PASSWORD_LENGTH = 39;

    explicit CAccountsModel(std::string folder = "");

    // Opens the database. False with GetError when it is missing, cannot be opened or is marked read-only.
    bool Open();
    const std::string& GetPath() const { return m_path; }
    const std::string& GetError() const { return m_error; }

    // Reads the accounts, oldest first. False with GetError when the database failed.
    bool Refresh();
    const std::vector<Account>& Accounts() const { return m_accounts; }

    // Each checks its values first (a name of 1 to 39 bytes without blanks at its ends, a password of 1 to 39
    // bytes, a bank from 0) and gives false with GetError when refused or not stored.
    bool AddUser(const std::string& name, const std::string& password, int bank);
    // A bank (the stored total) is never set below the chips the account has at the tables of game
    // server runs that have not ended: those chips are counted in it.
    bool SetBank(const std::string& name, int bank);
    bool SetPassword(const std::string& name, const std::string& password);

private:
    bool CheckName(const std::string& name);
    bool CheckPassword(const std::string& password);
    bool Exists(const std::string& name) const;
    // Inside a transaction: the chips of the account at the tables of runs that have not ended. Throws
    // CADOException.
    int64_t ChipsAtTables(const std::string& name);

    std::string m_folder;
    std::string m_path;
    std::string m_error;
    CADODatabase m_database;
    CUserSystem m_users{&m_database};
    std::vector<Account> m_accounts;
};
