#pragma once
// Statements on the rows of [user] in the account database: the log-on check, the list of user names,
// adding a user and recording a user's photo path. Passwords are kept as salted slow hashes of the
// password stripped of blanks at both ends; every value travels as a bound parameter.
//
// Owned by a database worker, which owns the connection too; used by that worker's thread only. Every
// operation first opens the connection again when it is closed; database failures are caught here and
// reported through the result.

#include <functional>
#include <string>
#include <vector>

#include "platform/sql/ADODatabase.h"

class CUserSystem
{
public:
    // Longest user name the log-on messages can carry (their text fields hold 40 bytes with the zero).
    static constexpr size_t MAX_NAME_LENGTH = 39;

    explicit CUserSystem(CADODatabase* database = nullptr) : m_database(database) {}
    virtual ~CUserSystem() = default;

    void SetDatabase(CADODatabase* database) { m_database = database; }
    CADODatabase* GetDatabase() const { return m_database; }

    // The account id (1 or more) when exactly one row carries this name and the given password, as it
    // stands, matches the stored one; else 0. On success sex is the stored value and photoPath the stored
    // path when hasPhoto is set, else empty.
    int CheckLogon(const std::string& name, const std::string& password, int& sex, std::string& photoPath);
    // The same check with the password comparison done by matches(stored hash, stripped of blanks), so that
    // the slow comparison can run elsewhere beforehand. A name without a stored hash calls matches with an
    // empty hash, which must take the time of a real comparison and fail.
    int CheckLogon(const std::string& name, const std::function<bool(const std::string& stored)>& matches,
                   int& sex, std::string& photoPath);
    // The stored password hash (stripped of blanks) of the one row with this name; empty when there is no
    // such single row or the database failed.
    std::string StoredPasswordHash(const std::string& name);

    // Appends every user name, stripped of blanks at both ends, oldest account first; returns the number
    // appended, or -1 when the database failed (nothing appended).
    int ListUserNames(std::vector<std::string>& names);

    // 1 when added; 0 when the name is taken (it equals a stored name as stored or stripped of blanks);
    // -1 when refused: an empty name, one longer than MAX_NAME_LENGTH, or a database failure.
    // The new row gets its accountID from the database and the table's defaults for sex and photo.
    int AddUser(const std::string& name, const std::string& password, int chips);

    // A non-empty path sets hasPhoto to 1 and stores the path; an empty one sets hasPhoto 0 and photodir
    // ''. 1 when the statement ran, -1 when the database failed.
    int SetPhoto(int accountId, const std::string& path);

private:
    // Reads every stored name as it is stored. Throws CADOException.
    void ReadNames(std::vector<std::string>& names);

    CADODatabase* m_database; // not owned
};
