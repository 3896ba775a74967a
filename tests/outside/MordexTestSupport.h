#pragma once
// A temporary working folder with copies of the sample settings files for the configuration library's
// tests, and helpers to read files back and to replace one text of a file.

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteWhole(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// text with its first "from" after position "after" replaced by "to"; a failure when there is none.
inline std::string ReplacedOnce(std::string text, const std::string& from, const std::string& to,
                                const std::string& after = "")
{
    size_t start = after.empty() ? 0 : text.find(after);
    EXPECT_NE(std::string::npos, start) << after;
    size_t at = text.find(from, start == std::string::npos ? 0 : start);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class CSampleFolder
{
public:
    CSampleFolder()
    {
        for (const char* name : {"servercfg.ini", "Ostrel.dml", "ComputerPlayerconfig.dml"})
            std::filesystem::copy_file(std::string(KELVANE_SOURCE_DIR) + "/data/" + name,
                                       m_folder.File(name));
    }
    std::string Folder() const { return m_folder.Path().string(); }
    std::string File(const std::string& name) const { return m_folder.File(name); }
    std::string Read(const std::string& name) const { return ReadWhole(File(name)); }
    void Write(const std::string& name, const std::string& text) const { WriteWhole(File(name), text); }
    // Marks a file read-only, as an operator does to keep it as it is.
    void MakeReadOnly(const std::string& name) const { ::chmod(File(name).c_str(), 0444); }
    CTempFolder& Temp() { return m_folder; }

private:
    CTempFolder m_folder;
};
