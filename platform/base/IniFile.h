#pragma once
// Reads settings files of the "[section]" and "key=value" kind ("servercfg.ini", "clientcfg.ini") the way
// the system has always read them: section and key names match without regard to letter case, blanks
// around names and values are dropped, a value between a pair of double quotes loses them, lines starting
// with ';' or '#' are comments, and a missing file, section or key reads as the caller's default.
// Read-only; one object per reader, not shared between threads.

#include <map>
#include <string>

class CIniFile
{
public:
    // Longest file read; a larger file reads as missing.
    static const int MAX_FILE_BYTES = 1 << 20;

    CIniFile() = default;
    explicit CIniFile(const std::string& path) { Load(path); }

    // Reads the file. False when it cannot be read (every value then reads as its default).
    bool Load(const std::string& path);
    // Takes the settings from text instead of a file.
    void Parse(const std::string& text);

    bool HasKey(const std::string& section, const std::string& key) const;
    // The value, cut to maxChars characters when maxChars is 0 or more; the default when the key is
    // missing.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback = "", int maxChars = -1) const;
    // The leading whole number of the value (optional sign, then digits; anything after them is ignored);
    // 0 for a value that does not start with one; the default when the key is missing. Values beyond the
    // 32-bit range are clamped to it.
    int GetInt(const std::string& section, const std::string& key, int fallback = 0) const;

private:
    static std::string Lower(const std::string& text);

    // Keys "section\nkey" in lower case.
    std::map<std::string, std::string> m_values;
};
