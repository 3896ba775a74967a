/*
 * Reads servercfg.ini into CServerSettings one key at a time through CIniFile, and builds the path
 * of the database file from the configured folder.
 */
#include "services/ServerSettings.h"

#include "platform/base/IniFile.h"

bool CServerSettings::Load(const std::string& path)
{
    *this = CServerSettings();
    CIniFile file;
    bool loaded = file.Load(path);
    m_loginIp = file.GetString("LoginServer", "ipaddress", "", 29);
    m_loginPort = file.GetInt("LoginServer", "ipport", 0);
    m_databaseDir = file.GetString("LoginServer", "databaseDir", "", 89);
    m_databaseIp = file.GetString("DatabaseServer", "ipaddress", "", 29);
    m_linkKeyFile = file.GetString("DatabaseServer", "linkkeyfile", "linkkey.dat", 259);
    m_allowedAddresses = file.GetString("DatabaseServer", "allowedaddresses", "", 1000);
    m_gameSpeed = file.GetInt("GameSettings", "gamespeed", 0);
    m_remindSeconds = file.GetInt("GameSettings", "remindseconds", 20);
    m_timeoutSeconds = file.GetInt("GameSettings", "timeoutsseconds", 30);
    m_maxConnections = file.GetInt("Connections", "maxconnections", DEFAULT_MAX_CONNECTIONS);
    // A zero or negative count from the file falls back to DEFAULT_MAX_CONNECTIONS (4000).
    if (m_maxConnections < 1)
        m_maxConnections = DEFAULT_MAX_CONNECTIONS;
    return loaded;
}

std::string CServerSettings::DatabaseFile() const
{
    if (m_databaseDir.empty())
        return DATABASE_FILE_NAME;
    std::string folder = m_databaseDir;
    // The empty case is handled above, so back() is safe here; both "data" and "data/" give
    // "data/game.ptf".
    if (folder.back() != '/')
        folder += '/';
    return folder + DATABASE_FILE_NAME;
}
