#pragma once
// The client's settings file "clientcfg.ini": the log-on server's address and port, the saved user name
// and password, and the game settings. Section and key names match without regard to letter case; a
// missing file or key reads as its default. The password is kept scrambled, which only hides it from a
// glance, so the file is always written readable and writable by its owner alone. No widgets.

#include <string>

struct SLogonSettings
{
    std::string ipAddress = "127.0.0.1";
    int port = 0;
    std::string userName; // empty: nothing saved
    std::string password; // in plain text; empty when no user name was saved
};

struct SGameSettings
{
    int gameSpeed = 0;
    int tableBackgroundIndex = 1; // 1..3
    int cardBackIndex = 1;        // 1..3
};

class CClientSettings
{
public:
    static constexpr const char* FILE_NAME = "clientcfg.ini";
    // The longest user name and password the log-on dialog takes; the scrambled password is twice as long.
    static constexpr int MAX_LOGON_TEXT = 39;

    // path empty: "clientcfg.ini" of the working folder.
    explicit CClientSettings(const std::string& path = "");

    const std::string& Path() const { return m_path; }

    SLogonSettings ReadLogon() const;
    // After an accepted log-on: the address and port always; the user name and the scrambled password when
    // save is set, both empty otherwise. False when the file could not be written.
    bool WriteLogon(const std::string& ip, int port, const std::string& userName, const std::string& password,
                    bool save) const;

    SGameSettings ReadGame() const;
    bool WriteGame(const SGameSettings& settings) const;

    // Sets keys in the file's text, keeping every other line; a missing section is appended.
    static std::string SetValue(const std::string& text, const std::string& section, const std::string& key,
                                const std::string& value);

private:
    bool Save(const std::string& text) const;
    std::string Load() const;

    std::string m_path;
};
