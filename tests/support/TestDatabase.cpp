/*
 * Builds one template database for each test program by running the make-database shell script
 * into a shared temporary folder, and gives each fixture its own copy of that file. Problems are
 * reported with ADD_FAILURE and error codes, so a fixture still gets built, though its path may
 * then name no file.
 */
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/sql/PasswordHash.h"

#ifndef KELVANE_SOURCE_DIR
#error "KELVANE_SOURCE_DIR must name the source folder (tests/CMakeLists.txt sets it)"
#endif

namespace {

// Wraps text in single quotes for the shell. Each quote inside the text becomes '\'' (close the
// quote, an escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The database every fixture copies, made once per test program.
const std::string& TemplateDatabase()
{
    // These function-local statics live until the program exits, so the template outlasts every
    // fixture. call_once runs the script only once, even when several threads ask. path stays
    // empty when the script failed.
    static CTempFolder folder;
    static std::string path;
    static std::once_flag made;
    std::call_once(made, [] {
        if (CTestDatabase::MakeDatabase(folder.Path().string()))
            path = folder.File("game.ptf");
    });
    return path;
}

} // namespace

bool CTestDatabase::MakeDatabase(const std::string& folder)
{
    const std::string script = std::string(KELVANE_SOURCE_DIR) + "/scripts/make-database.sh";
    // The script's output is thrown away. A non-zero exit status counts as failure, and success
    // also needs game.ptf to exist afterwards as a regular file.
    const std::string command = "bash " + Quote(script) + " " + Quote(folder) + " >/dev/null";
    if (std::system(command.c_str()) != 0)
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / "game.ptf", error);
}

CTestDatabase::CTestDatabase()
{
    CPasswordHash::SetLowestCost();
    m_path = m_folder.File("game.ptf");
    const std::string& source = TemplateDatabase();
    // An empty path means the one-time attempt failed. It is never retried, so every later fixture
    // reports its own failure here.
    if (source.empty()) {
        ADD_FAILURE() << "scripts/make-database.sh did not make a database from data/game.sql";
        return;
    }
    std::error_code error;
    if (!std::filesystem::copy_file(source, m_path, error))
        ADD_FAILURE() << "cannot copy the template database: " << error.message();
}
