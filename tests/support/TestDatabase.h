#pragma once
// A fresh, empty account database "game.ptf" in a temporary folder of its own, made from data/game.sql by
// scripts/make-database.sh (once per test program; every fixture gets its own copy). Making one also
// lowers the cost of password hashes to the library's minimum, so tests that add users stay quick.

#include <string>

#include "tests/support/TempFolder.h"

class CTestDatabase
{
public:
    CTestDatabase();

    // Full path of the database file.
    const std::string& Path() const { return m_path; }
    // A connection text naming the file, in the form the server stores.
    std::string ConnectionString() const { return "Provider=SQLite;Data Source=" + m_path + ";"; }
    CTempFolder& Folder() { return m_folder; }

    // Runs scripts/make-database.sh for a folder; true when game.ptf is there afterwards.
    static bool MakeDatabase(const std::string& folder);

private:
    CTempFolder m_folder;
    std::string m_path;
};
