/*
 * Loads, checks and writes the values behind three dialogs: the log-on address and the game
 * timings in the ini file, and the server attributes in the game-server XML file. Each model's
 * Load reads the whole file and keeps it, in m_file or m_document, so that Save can change only
 * its own keys in a copy. Each Save first runs Validate, then writes the copy, and the kept file
 * takes the copy only once it is written. A failed save therefore leaves both the disk and the
 * kept text as they were. CheckServerAddresses reads both files again by itself, without a model.
 */
#include "outside/Mordex/SettingsModels.h"

#include "outside/Mordex/MordexFiles.h"
#include "platform/base/IniFile.h"

#include <utility>
#include <vector>

using namespace Mordex;

namespace {
const char* const LOGIN_SECTION = "LoginServer";
const char* const GAME_SECTION = "GameSettings";

bool IsPort(int port)
{
    // A key missing from the file reads as port 0, which this refuses.
    return port >= 1 && port <= MAX_PORT;
}

// Writes the ini text through the writer's temporary file; on failure the file stays as it was.
bool SaveIni(const CIniWriter& file, const std::string& path, std::string& error)
{
    std::string why;
    // CanReplace is asked first, so that a read-only file or an unwritable folder is reported with
    // its own reason before any write is tried.
    if (!CanReplace(path, why)) {
        error = "Cannot save " + path + ": " + why + ". Nothing was changed.";
        return false;
    }
    if (!file.Save(path)) {
        error = "Cannot write " + path + ". Nothing was changed.";
        return false;
    }
    return true;
}

// Sets the keys of one section in a copy of the file and saves it; the file takes the copy only once saved.
bool SaveIniValues(CIniWriter& file, const std::string& path, const char* section,
                   const std::vector<std::pair<const char*, std::string>>& values, std::string& error)
{
    // The keys are set in a copy. When one of them cannot be set, the function returns with file
    // untouched, so the next Save starts again from the text last loaded or saved.
    CIniWriter edited = file;
    for (const auto& [key, value] : values) {
        if (!edited.SetValue(section, key, value)) {
            error = "The values cannot be written to " + path + ".";
            return false;
        }
    }
    if (!SaveIni(edited, path, error))
        return false;
    file = edited;
    return true;
}

std::string UnreadableText(const std::string& path)
{
    return "Cannot read " + path + ".";
}

// The text of GameServer/ServerAttribute/<name>.
int ServerAttribute(const CConfigXmlDocument& document)
{
    int root = document.Root();
    // 0 means there is no such element; Child is not asked when there is no root.
    return root != 0 ? document.Child(root, "ServerAttribute") : 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------

std::string CServerAddressModel::GetPath() const
{
    return FileIn(m_folder, SERVER_SETTINGS_FILE);
}

bool CServerAddressModel::Load()
{
    m_error.clear();
    if (!m_file.Load(GetPath())) {
        m_error = UnreadableText(GetPath());
        return false;
    }
    CIniFile values;
    values.Parse(m_file.GetText());
    // The address is cut to LOGIN_ADDRESS_LENGTH (29) bytes. A missing port reads as 0, which
    // Validate refuses, so the operator must enter one before saving.
    m_address = values.GetString(LOGIN_SECTION, "ipaddress", "", LOGIN_ADDRESS_LENGTH);
    m_port = values.GetInt(LOGIN_SECTION, "ipport", 0);
    return true;
}

std::string CServerAddressModel::Validate() const
{
    // An empty address passes here and is written as an empty value.
    if (!m_address.empty() && !IsIPv4Address(m_address))
        return "The log-on server address must be empty or an IPv4 address such as 192.168.1.10.";
    if (!IsPort(m_port))
        return "The log-on server port must be a number from 1 to 65535.";
    return {};
}

bool CServerAddressModel::Save()
{
    m_error = Validate();
    if (!m_error.empty())
        return false;
    return SaveIniValues(m_file, GetPath(), LOGIN_SECTION,
                         {{"ipaddress", m_address}, {"ipport", std::to_string(m_port)}}, m_error);
}

// ---------------------------------------------------------------------------------------------------------

std::string CGameSettingsModel::GetPath() const
{
    return FileIn(m_folder, SERVER_SETTINGS_FILE);
}

bool CGameSettingsModel::Load()
{
    m_error.clear();
    if (!m_file.Load(GetPath())) {
        m_error = UnreadableText(GetPath());
        return false;
    }
    CIniFile values;
    values.Parse(m_file.GetText());
    m_gameSpeed = values.GetInt(GAME_SECTION, "gamespeed", 0);
    // Missing keys take the same values the members start with: speed 0, reminder 20 seconds,
    // time-out 30 seconds.
    m_remindSeconds = values.GetInt(GAME_SECTION, "remindseconds", 20);
    m_timeoutSeconds = values.GetInt(GAME_SECTION, "timeoutsseconds", 30);
    return true;
}

std::string CGameSettingsModel::Validate() const
{
    if (m_gameSpeed < 0 || m_gameSpeed > MAX_GAME_SPEED)
        return "The game speed must be from 0 to 30 seconds.";
    if (m_remindSeconds < 1 || m_remindSeconds > MAX_SECONDS)
        return "The reminder must come after 1 to 3600 seconds.";
    if (m_timeoutSeconds < 0 || m_timeoutSeconds > MAX_SECONDS)
        return "The time-out must be from 0 (no time-out) to 3600 seconds.";
    return {};
}

bool CGameSettingsModel::Save()
{
    m_error = Validate();
    if (!m_error.empty())
        return false;
    return SaveIniValues(m_file, GetPath(), GAME_SECTION,
                         {{"gamespeed", std::to_string(m_gameSpeed)},
                          {"remindseconds", std::to_string(m_remindSeconds)},
                          {"timeoutsseconds", std::to_string(m_timeoutSeconds)}},
                         m_error);
}

// ---------------------------------------------------------------------------------------------------------

std::string CGameServerModel::GetPath() const
{
    return FileIn(m_folder, GAME_SERVER_FILE);
}

bool CGameServerModel::Load()
{
    m_error.clear();
    if (!m_document.Load(GetPath())) {
        m_error = UnreadableText(GetPath());
        return false;
    }
    int attributes = ServerAttribute(m_document);
    if (attributes == 0) {
        m_error = GetPath() + " has no GameServer/ServerAttribute element.";
        return false;
    }
    // Each field is read by element name under ServerAttribute, and the ports are parsed by
    // CGameServerConfig::ParseNumber.
    auto text = [&](const char* name) { return m_document.Text(m_document.Child(attributes, name)); };
    m_name = text("Name");
    m_ip = text("IP");
    m_mainPort = CGameServerConfig::ParseNumber(text("MainPort"));
    m_deskInfoPort = CGameServerConfig::ParseNumber(text("DeskInfoPort"));
    m_loginServerIp = text("LoginServerIP");
    m_loginServerPort = CGameServerConfig::ParseNumber(text("LoginServerPort"));
    return true;
}

std::string CGameServerModel::Validate() const
{
    if (m_name.empty())
        return "The game server needs a name.";
    if (!IsIPv4Address(m_ip) || m_ip == "0.0.0.0")
        return "The game server address must be an IPv4 address such as 192.168.1.10 (not 0.0.0.0).";
    if (!IsPort(m_mainPort) || !IsPort(m_deskInfoPort) || !IsPort(m_loginServerPort))
        return "Every port must be a number from 1 to 65535.";
    // Only the main and the table information port are compared; the log-on port may equal either
    // of them.
    if (m_mainPort == m_deskInfoPort)
        return "The main port and the table information port must differ.";
    if (!IsIPv4Address(m_loginServerIp) || m_loginServerIp == "0.0.0.0")
        return "The log-on server address must be an IPv4 address such as 192.168.1.10 (not 0.0.0.0).";
    return {};
}

bool CGameServerModel::Save()
{
    m_error = Validate();
    if (!m_error.empty())
        return false;
    // The edits go into a fresh document parsed from the kept text, so m_document stays as loaded
    // until the file has been written.
    CConfigXmlDocument edited;
    edited.SetDocumentText(m_document.GetText());
    const std::pair<const char*, std::string> values[] = {
        {"Name", CutText(m_name, SERVER_TEXT_LENGTH)},
        {"IP", CutText(m_ip, SERVER_TEXT_LENGTH)},
        {"MainPort", std::to_string(m_mainPort)},
        {"DeskInfoPort", std::to_string(m_deskInfoPort)},
        {"LoginServerIP", CutText(m_loginServerIp, SERVER_TEXT_LENGTH)},
        {"LoginServerPort", std::to_string(m_loginServerPort)},
    };
    // previous is the node of the field handled just before. For Name it is 0.
    int previous = 0;
    for (const auto& [name, value] : values) {
        // ServerAttribute is looked up again on each pass, because an insert parses the document
        // again and node numbers from before it need not hold.
        int attributes = ServerAttribute(edited);
        int node = edited.Child(attributes, name);
        bool done;
        if (node != 0) {
            // An equal text is left alone, so unchanged fields keep their exact form in the file.
            done = edited.Text(node) == value || edited.SetText(node, value);
        } else {
            // A missing element goes after the one before it, so the file keeps the order readers need.
            done = edited.InsertChild(attributes, previous, CConfigXmlDocument::ElementMarkup(name, value));
            // The inserted element is found again by name under a freshly looked-up
            // ServerAttribute; it then serves as previous for the next field.
            node = edited.Child(ServerAttribute(edited), name);
        }
        if (!done || node == 0) {
            m_error = "The server attributes cannot be written to " + GetPath() + ".";
            return false;
        }
        previous = node;
    }
    std::string why;
    // The same replace check as SaveIni, made only after every edit has succeeded in the copy.
    if (!CanReplace(GetPath(), why)) {
        m_error = "Cannot save " + GetPath() + ": " + why + ". Nothing was changed.";
        return false;
    }
    if (!edited.SaveFile(GetPath())) {
        m_error = "Cannot write " + GetPath() + ". Nothing was changed.";
        return false;
    }
    // Only after a successful write does the kept document take the edited text, which the next
    // Save then starts from.
    m_document.SetDocumentText(edited.GetText());
    return true;
}

// ---------------------------------------------------------------------------------------------------------

void CheckServerAddresses(const std::string& folder, int& first, int& second)
{
    CIniFile settings(FileIn(folder, SERVER_SETTINGS_FILE));
    std::string loginIp = settings.GetString(LOGIN_SECTION, "ipaddress", "", LOGIN_ADDRESS_LENGTH);
    // When the keys are absent, the defaults "" and 0 give first 0, since port 0 fails IsPort.
    first = (loginIp.empty() || IsIPv4Address(loginIp)) && IsPort(settings.GetInt(LOGIN_SECTION, "ipport", 0))
                ? 1
                : 0;
    ServerAttributeRecord record;
    // second depends only on the ip the record holds after this call.
    CGameServerConfig::LoadServerAttribute(FileIn(folder, GAME_SERVER_FILE), record);
    std::string ip = record.ip;
    second = IsIPv4Address(ip) && ip != "0.0.0.0" ? 1 : 0;
}
