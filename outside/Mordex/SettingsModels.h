#pragma once
// The models behind the settings dialogs of the configuration library, without widgets: each loads its
// file, holds the values the dialog edits, checks them and writes them back, changing nothing else of the
// file. Errors come back as a text for the operator (GetError). Window thread only.

#include "engine/server/GameServerConfig.h"
#include "outside/Mordex/ConfigXml.h"
#include "platform/base/IniWriter.h"

#include <string>

// [LoginServer] ipaddress and ipport of "servercfg.ini": where the log-on server listens.
class CServerAddressModel
{
public:
    explicit CServerAddressModel(std::string folder = "") : m_folder(std::move(folder)) {}

    // Reads the file; a missing file reads as defaults and is created by Save. False when it cannot be read.
    bool Load();
    // "" when the values can be written, else why not. The address may be empty (every address of the
    // host) or an IPv4 address; the port is 1-65535.
    std::string Validate() const;
    // Validates and writes. False with GetError when refused or not written (the file is then unchanged).
    bool Save();

    std::string GetPath() const;
    const std::string& GetError() const { return m_error; }

    std::string m_address;
    int m_port = 0;

private:
    std::string m_folder;
    std::string m_error;
    CIniWriter m_file;
};

// [GameSettings] gamespeed, remindseconds and timeoutsseconds of "servercfg.ini".
class CGameSettingsModel
{
public:
    static const int MAX_GAME_SPEED = 30;
    static const int MAX_SECONDS = 3600;

    explicit CGameSettingsModel(std::string folder = "") : m_folder(std::move(folder)) {}

    bool Load();
    // Game speed 0-30 seconds; reminder 1-3600 seconds; time-out 0 (waits without end) to 3600 seconds.
    std::string Validate() const;
    bool Save();

    std::string GetPath() const;
    const std::string& GetError() const { return m_error; }

    int m_gameSpeed = 0;
    int m_remindSeconds = 20;
    int m_timeoutSeconds = 30;

private:
    std::string m_folder;
    std::string m_error;
    CIniWriter m_file;
};

// The server attributes of "Ostrel.dml": name, address, the two ports, where the log-on server is.
class CGameServerModel
{
public:
    explicit CGameServerModel(std::string folder = "") : m_folder(std::move(folder)) {}

    // False when the file cannot be read or has no GameServer/ServerAttribute element.
    bool Load();
    // Name not empty; both addresses IPv4 and not 0.0.0.0; ports 1-65535, the two of this server distinct.
    // Texts longer than their fields are cut by Save.
    std::string Validate() const;
    bool Save();

    std::string GetPath() const;
    const std::string& GetError() const { return m_error; }

    std::string m_name;
    std::string m_ip;
    int m_mainPort = 0;
    int m_deskInfoPort = 0;
    std::string m_loginServerIp;
    int m_loginServerPort = 0;

private:
    std::string m_folder;
    std::string m_error;
    CConfigXmlDocument m_document;
};

// The check the console makes at start-up. first: the log-on address of "servercfg.ini" is empty or an
// IPv4 address and its port is 1-65535; second: the game server's address in "Ostrel.dml" is an IPv4
// address other than 0.0.0.0. 1 for good, 0 for not set correctly.
void CheckServerAddresses(const std::string& folder, int& first, int& second);
