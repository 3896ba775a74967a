/*
 * Parses INI text into one map whose key is the lower-case section, a newline and the lower-case
 * key, so lookups ignore case. Since getline splits at newlines, no section or key holds one, and
 * the joined key cannot be mistaken for another. Load reads the file and hands it to Parse. The
 * getters look up the same joined key and fall back when it is missing.
 */
#include "platform/base/IniFile.h"

#include "platform/base/Text.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>

std::string CIniFile::Lower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool CIniFile::Load(const std::string& path)
{
    m_values.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string text;
    char buffer[4096];
    // Reading stops as soon as the text passes MAX_FILE_BYTES and returns false with an empty map,
    // so an oversized file is never read whole.
    while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(file.gcount()));
        if (text.size() > static_cast<size_t>(MAX_FILE_BYTES)) {
            m_values.clear();
            return false;
        }
    }
    Parse(text);
    return true;
}

void CIniFile::Parse(const std::string& text)
{
    m_values.clear();
    std::istringstream lines(text);
    std::string line;
    std::string section;
    bool inSection = false;
    while (std::getline(lines, line)) {
        std::string trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
            continue;
        if (trimmed[0] == '[') {
            size_t close = trimmed.find(']');
            // A header without ']' drops the current section, so the keys after it are skipped
            // until the next proper header.
            inSection = close != std::string::npos;
            if (inSection)
                section = Lower(TrimBlanks(trimmed.substr(1, close - 1)));
            continue;
        }
        size_t equals = trimmed.find('=');
        // Key lines before the first valid header are ignored, and so are lines without '='.
        if (!inSection || equals == std::string::npos)
            continue;
        std::string key = Lower(TrimBlanks(trimmed.substr(0, equals)));
        if (key.empty())
            continue;
        std::string value = TrimBlanks(trimmed.substr(equals + 1));
        // Example: a value written as "a b" in double quotes becomes a b, with its inner blank
        // kept.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The first occurrence of a key counts, as with the profile functions.
        m_values.emplace(section + "\n" + key, value);
    }
}

bool CIniFile::HasKey(const std::string& section, const std::string& key) const
{
    return m_values.count(Lower(section) + "\n" + Lower(key)) != 0;
}

std::string CIniFile::GetString(const std::string& section, const std::string& key,
                                const std::string& fallback, int maxChars) const
{
    auto found = m_values.find(Lower(section) + "\n" + Lower(key));
    std::string value = found == m_values.end() ? fallback : found->second;
    // A negative maxChars means no limit. The cut counts bytes, not characters.
    if (maxChars >= 0 && value.size() > static_cast<size_t>(maxChars))
        value.resize(static_cast<size_t>(maxChars));
    return value;
}

int CIniFile::GetInt(const std::string& section, const std::string& key, int fallback) const
{
    auto found = m_values.find(Lower(section) + "\n" + Lower(key));
    if (found == m_values.end())
        return fallback;
    const std::string& value = found->second;
    size_t i = 0;
    bool negative = false;
    // One sign is taken and parsing stops at the first non-digit, so "12ab" gives 12 and "" or "x"
    // gives 0.
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        negative = value[i++] == '-';
    long long number = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        number = number * 10 + (value[i] - '0');
        // Clamping at INT_MAX + 1 keeps the sum from overflowing and still lets "-2147483648"
        // reach INT_MIN. For example, "99999999999" gives INT_MAX.
        if (number > static_cast<long long>(INT_MAX) + 1)
            number = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        number = -number;
    if (number > INT_MAX)
        number = INT_MAX;
    if (number < INT_MIN)
        number = INT_MIN;
    return static_cast<int>(number);
}
