/*
 * Reads and writes the client's settings file. Reads go through CIniFile with a default for each
 * key. Writes load the whole text, patch each key in turn with SetValue, and save the result in
 * one atomic replace, so one write call changes the file once. Only the password is stored
 * scrambled, through CCommUtil with its fixed key, and it is unscrambled again on reading.
 */
#include "client/lobby/ClientSettings.h"

#include "framework/CommUtil.h"
#include "platform/base/File.h"
#include "platform/base/IniFile.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {
// A value goes on one line: line breaks would start new keys.
std::string OneLine(const std::string& value)
{
    // Both CR and LF become spaces, so a value "a\r\nb" is stored as "a  b" on a single line.
    std::string line = value;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

// This is not a clamp: any value outside low..high gives the fallback, so with range 1..3 and
// fallback 1 both 0 and 5 read as 1.
int Clamp(int value, int low, int high, int fallback)
{
    return (value < low || value > high) ? fallback : value;
}
} // namespace

// An empty path falls back to FILE_NAME, a relative name resolved against the working folder.
CClientSettings::CClientSettings(const std::string& path) : m_path(path.empty() ? FILE_NAME : path) {}

SLogonSettings CClientSettings::ReadLogon() const
{
    CIniFile ini(m_path);
    SLogonSettings settings;
    settings.ipAddress = ini.GetString("LoginServer", "ipaddress", "127.0.0.1", 29);
    settings.port = ini.GetInt("LoginServer", "ipport", 0);
    settings.userName = ini.GetString("UserInfo", "username", "", 49);
    // The password is read only when a user name was saved, so a stored password without a name
    // reads as empty.
    if (!settings.userName.empty()) {
        std::string scrambled = ini.GetString("UserInfo", "password", "", 2 * MAX_LOGON_TEXT);
        if (!scrambled.empty())
            settings.password = CCommUtil().UnscrambleText(scrambled, CCommUtil::SCRAMBLE_KEY);
    }
    return settings;
}

bool CClientSettings::WriteLogon(const std::string& ip, int port, const std::string& userName,
                                 const std::string& password, bool save) const
{
    // Load gives empty text when the file is missing or unreadable, and SetValue then builds the
    // sections from nothing.
    std::string text = Load();
    text = SetValue(text, "LoginServer", "ipaddress", ip);
    text = SetValue(text, "LoginServer", "ipport", std::to_string(port));
    // Not saving writes empty values rather than removing the keys. The spelling "Username"
    // differs from ReadLogon's "username", which matters not since names match without regard to
    // case.
    text = SetValue(text, "UserInfo", "Username", save ? userName : "");
    text = SetValue(text, "UserInfo", "Password",
                    save && !password.empty() ? CCommUtil().ScrambleText(password, CCommUtil::SCRAMBLE_KEY)
                                              : "");
    return Save(text);
}

SGameSettings CClientSettings::ReadGame() const
{
    CIniFile ini(m_path);
    SGameSettings settings;
    settings.gameSpeed = ini.GetInt("Gamesetting", "gamespeed", 0);
    settings.tableBackgroundIndex = Clamp(ini.GetInt("Gamesetting", "tablebackgroundindex", 1), 1, 3, 1);
    settings.cardBackIndex = Clamp(ini.GetInt("Gamesetting", "cardbackgroundindex", 1), 1, 3, 1);
    return settings;
}

bool CClientSettings::WriteGame(const SGameSettings& settings) const
{
    std::string text = Load();
    text = SetValue(text, "GameSetting", "gamespeed", std::to_string(settings.gameSpeed));
    text =
        SetValue(text, "GameSetting", "tablebackgroundindex", std::to_string(settings.tableBackgroundIndex));
    text = SetValue(text, "GameSetting", "cardbackgroundindex", std::to_string(settings.cardBackIndex));
    return Save(text);
}

std::string CClientSettings::SetValue(const std::string& text, const std::string& section,
                                      const std::string& key, const std::string& value)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Trailing CRs are dropped so CRLF files match the same way; the rebuilt text is joined with
    // LF only.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    const std::string wantedSection = LowerAscii(section);
    const std::string wantedKey = LowerAscii(key);
    const std::string newLine = key + "=" + OneLine(value);
    // sectionAt is -1 while the section is unseen, the header's index once found, and -2 once the
    // key's line has been replaced.
    int sectionAt = -1;
    int sectionEnd = static_cast<int>(lines.size());
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        std::string trimmed = TrimBlanks(lines[i]);
        // The next header ends the wanted section, so only the first section of that name is
        // searched.
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            if (sectionAt >= 0) {
                sectionEnd = i;
                break;
            }
            if (LowerAscii(TrimBlanks(trimmed.substr(1, trimmed.size() - 2))) == wantedSection)
                sectionAt = i;
            continue;
        }
        if (sectionAt < 0 || trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
            continue;
        // Only the first matching key in the section is replaced, and the whole line, spacing and
        // old key spelling included, becomes key=value.
        size_t equals = trimmed.find('=');
        if (equals != std::string::npos && LowerAscii(TrimBlanks(trimmed.substr(0, equals))) == wantedKey) {
            lines[i] = newLine;
            sectionAt = -2; // done
            break;
        }
    }
    if (sectionAt >= 0) {
        // Insert after the section's last non-blank line.
        int at = sectionEnd;
        while (at - 1 > sectionAt && TrimBlanks(lines[at - 1]).empty())
            --at;
        lines.insert(lines.begin() + at, newLine);
    } else if (sectionAt == -1) {
        // A blank line separates the new section from a non-blank last line.
        if (!lines.empty() && !TrimBlanks(lines.back()).empty())
            lines.push_back("");
        lines.push_back("[" + section + "]");
        lines.push_back(newLine);
    }
    std::string result;
    for (const std::string& line : lines)
        result += line + "\n";
    return result;
}

std::string CClientSettings::Load() const
{
    std::string text;
    if (!CFileHandle::ReadWholeFile(m_path, text, CIniFile::MAX_FILE_BYTES))
        text.clear();
    return text;
}

bool CClientSettings::Save(const std::string& text) const
{
    // If setting the permissions fails after the atomic save, the new text is already on disk yet
    // false is returned.
    if (!CFileHandle::SaveAtomically(m_path, text))
        return false;
    std::error_code error;
    std::filesystem::permissions(m_path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, error);
    return !error;
}
