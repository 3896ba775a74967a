/*
 * Builds the server program's parts, starts them in the order the console needs, and takes them
 * down again. The constructor makes the manager and the game server; LoadTablesFromConfig adds the
 * tables and their predefined computer players; the first start adds the log-on side.
 * CreateLogonSide and StartTables collect ports that did not listen in m_portFailures, which
 * PortFailures turns into text and AbandonStart clears. The database connect and the end of the
 * run block, so each runs on its own thread while a CUiWait keeps the window answering. The
 * destructor repeats the close steps; each checks its part for null, so after a close they find
 * nothing left to stop.
 */
#include "server/ServerStack.h"

#include <filesystem>

#include "engine/desk/GameDesk.h"
#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "engine/server/GameServerConfig.h"
#include "framework/ComEntityBase.h"
#include "framework/Messages.h"
#include "platform/base/IniFile.h"
#include "platform/base/LinkKey.h"
#include "platform/base/Log.h"
#include "platform/base/Path.h"
#include "platform/net/Socket.h"
#include "platform/ui/UiServices.h"
#include "services/HomeLoginServer.h"
#include "services/ServerSettings.h"

namespace {
// Table names are cut to MAX_TABLE_NAME characters and computer-player names to MAX_PLAYER_NAME,
// with substr, before they reach the desk or the player.
const int MAX_TABLE_NAME = 49;
const int MAX_PLAYER_NAME = 39;
} // namespace

CServerStack::CServerStack(const std::string& folder)
    : m_folder(folder), m_manager(std::make_unique<CComputerPlayerManager>()),
      m_gameServer(std::make_unique<CFinalKelvaneGameServer>())
{
}

CServerStack::~CServerStack()
{
    StopAccepting();
    HaltTables();
    StopManager();
    RemoveManagedPlayers();
    StopComputerPlayers();
    StopServerThreads();
    DeleteLogonSide();
    DeleteGameSide();
}

// An empty folder or a path starting with '/' comes back normalized as it is; anything else is
// joined to the folder, so with folder "srv" the name "a.ini" becomes JoinPath("srv", "a.ini").
std::string CServerStack::File(const std::string& name) const
{
    const std::string path = NormalizePath(name);
    if (m_folder.empty() || (!path.empty() && path[0] == '/'))
        return path;
    return JoinPath(m_folder, path);
}

bool CServerStack::LoadSettings(CServerSettings& settings) const
{
    if (settings.Load(File(CServerSettings::FILE_NAME)))
        return true;
    LogLine("cannot read " + File(CServerSettings::FILE_NAME) +
            ": the log-on server gets port 0 and every game setting its default");
    return false;
}

std::string CServerStack::LinkKeyPath(const CServerSettings& settings) const
{
    const std::string& name = settings.m_linkKeyFile;
    return !name.empty() && name[0] == '/' ? name : File(name);
}

// Read from the file on its own rather than through CServerSettings; a missing key, 0, a negative
// value or 70000 all give CServerSettings::DATABASE_PORT.
int CServerStack::ConfiguredDatabasePort() const
{
    CIniFile file(File(CServerSettings::FILE_NAME));
    const int port = file.GetInt("DatabaseServer", "ipport", CServerSettings::DATABASE_PORT);
    return port > 0 && port < 65536 ? port : CServerSettings::DATABASE_PORT;
}

// ---------------------------------------------------------------------------------------------------------
// Start-up

void CServerStack::StartManager(bool start)
{
    // Does nothing once DeleteGameSide has reset either part; without start the manager is
    // configured but its thread is not started.
    if (!m_manager || !m_gameServer)
        return;
    if (m_sleeper)
        m_manager->SetSleeper(m_sleeper);
    m_manager->LoadConfig(File(COMPUTER_NAMES_FILE));
    m_manager->SetCommonPhotoPath(File(COMMON_PHOTO));
    m_manager->SetGameServer(m_gameServer.get());
    if (start)
        m_manager->Start();
}

int CServerStack::LoadTablesFromConfig()
{
    if (!m_gameServer)
        return 0;
    CFinalKelvaneGameServer& server = *m_gameServer;
    server.SetConfigFile(File(TABLES_FILE));
    ServerAttributeRecord attributes;
    std::error_code error;
    // A missing tables file is only logged; the attributes and desk configs are still loaded.
    if (!std::filesystem::is_regular_file(File(TABLES_FILE), error))
        LogLine("cannot find " + File(TABLES_FILE) + ": no tables, and no database server to connect to");
    server.LoadServerAttribute(attributes);
    m_serverIp = WireText(attributes.ip);
    server.Init(WireText(attributes.name), m_serverIp, attributes.mainPort, attributes.deskInfoPort,
                WireText(attributes.loginServerIp), attributes.loginServerPort, 1);
    // The sleeper, notice handler, kept file and link key all go to the connector here, before any
    // start can call ConnectToDatabase.
    if (m_sleeper)
        server.Connector().SetSleeper(m_sleeper);
    if (m_notice)
        server.Connector().SetNoticeHandler(m_notice);
    // What a close could not have stored waits here for the next start.
    server.Connector().SetKeptFile(File(CKeptRunFile::FILE_NAME));
    {
        // The game server proves itself to the database server with the key of this folder's settings; the
        // database server reads the same file.
        CServerSettings settings;
        // The load result is ignored here; LoadSettings elsewhere already logs an unreadable file.
        // The default connection limit is set before the tables below are built.
        settings.Load(File(CServerSettings::FILE_NAME));
        CComEntityBase::SetDefaultMaxConnections(settings.m_maxConnections);
        CLinkKey key;
        std::string why;
        // When the key can neither be loaded nor made, SetLinkKey is skipped and only the reason
        // is logged.
        if (key.LoadOrCreate(LinkKeyPath(settings), &why))
            server.Connector().SetLinkKey(key);
        else
            LogLine("cannot have the link key " + LinkKeyPath(settings) + ": " + why);
    }

    std::vector<GameDeskRecord> records;
    server.LoadDeskConfigs(records);
    const std::string commonPhoto = File(COMMON_PHOTO);
    for (const GameDeskRecord& record : records) {
        auto* rule = new CKelvaneGameRule();
        rule->SetStakes(record.lowLimitNumber, record.limitType);
        auto* desk = new CKelvaneGameDesk();
        if (m_sleeper)
            desk->SetSleeper(m_sleeper);
        desk->m_id = record.id;
        desk->m_mockPlayerType = record.mockPlayerType;
        desk->m_maxMockPlayer = record.maxMockPlayer;
        desk->SetRule(rule);
        desk->SetDeskName(WireText(record.name).substr(0, MAX_TABLE_NAME));
        // A table whose id another table has already is left out: one connection could otherwise be
        // joined to two tables.
        if (server.AddDesk(desk) < 0) {
            LogLine("table " + std::to_string(record.id) + " of " + TABLES_FILE +
                    " is left out: another table has its id");
            delete desk;
            continue;
        }
        // Only the two predefined kinds of table get computer players from this loop; every other
        // table gets none here.
        if (record.mockPlayerType != CGameDesk::MOCK_PREDEFINED_STAY &&
            record.mockPlayerType != CGameDesk::MOCK_PREDEFINED_LEAVE)
            continue;
        for (const MockPlayerRecord& entry : record.mockPlayers) {
            auto computer = std::make_unique<CComputerPlayer>();
            if (m_sleeper)
                computer->SetSleeper(m_sleeper);
            CPlayer* player = computer->GetPlayer();
            player->SetName(WireText(entry.playerName).substr(0, MAX_PLAYER_NAME));
            const std::string photo = WireText(entry.photoPath);
            // An empty photo path stays empty instead of becoming the folder itself; the common
            // photo is passed as the other argument either way.
            computer->LoadPhoto(photo.empty() ? std::string() : File(photo), commonPhoto);
            computer->EnterDesk(desk);
            // Chips and sex are set after EnterDesk and before the seat request and the player's
            // thread start.
            player->m_chips = entry.initialChips;
            player->m_sex = entry.sex;
            computer->RequestSeat(entry.seatNumber);
            computer->Start();
            // Kept in m_computers so the close can stop each player and delete them before the
            // tables go.
            m_computers.push_back(std::move(computer));
        }
    }
    ApplyGameSettings();
    // Counts the desks the server accepted: five records with one repeated id give 4.
    return server.GetDeskCount();
}

void CServerStack::ApplyGameSettings()
{
    if (!m_gameServer)
        return;
    CServerSettings settings;
    settings.Load(File(CServerSettings::FILE_NAME));
    for (CGameDesk* desk : m_gameServer->DeskSnapshot()) {
        desk->SetGameSpeed(settings.m_gameSpeed);
        desk->SetActionTimeouts(settings.m_remindSeconds, settings.m_timeoutSeconds);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Start and stop

void CServerStack::CreateLogonSide()
{
    // A later start finds the log-on side already made and keeps it; only AbandonStart after a
    // log-on port failure or the close deletes it.
    if (m_login)
        return;
    CServerSettings settings;
    LoadSettings(settings);
    m_portText = std::to_string(settings.m_loginPort);
    const std::string databaseFile = File(settings.DatabaseFile());
    m_login = std::make_unique<CHomeLoginServer>(databaseFile, m_folder);
    if (m_notice)
        m_login->SetNoticeHandler(m_notice);
    m_login->Init(settings.m_loginIp, settings.m_loginPort, 1);
    const int databasePort = ConfiguredDatabasePort();
    m_login->DatabaseServer().Init(settings.m_databaseIp, databasePort, 1);
    m_login->DatabaseServer().SetAllowedAddresses(settings.m_allowedAddresses);
    // The database server gets the in-process game server's hand key before it listens.
    if (m_gameServer)
        m_login->DatabaseServer().SetInProcessRun(m_gameServer->Connector().GetHandKey());
    if (!m_login->DatabaseServer().LoadLinkKey(LinkKeyPath(settings)))
        LogLine("cannot have the link key " + LinkKeyPath(settings) + ": no game server can link");
    if (m_login->DatabaseServer().OpenChipsRelay() < 1)
        LogLine("cannot open the chips queue in " + (m_folder.empty() ? std::string(".") : m_folder));
    m_login->Start();
    m_login->StartReceive();
    m_login->DatabaseServer().StartListening();
    m_login->DatabaseServer().StartReceive();
    // The chips worker is made after the database server started, attached to it, and its relay
    // thread started.
    m_chipsWorker = std::make_unique<CDataOperation>(databaseFile, m_folder);
    if (m_notice)
        m_chipsWorker->SetNoticeHandler(m_notice);
    m_login->DatabaseServer().AttachChipsWorker(*m_chipsWorker);
    m_chipsWorker->StartChipsRelayThread();
    // Both waits run even when the first fails, so one start can report both ports; either failure
    // marks the whole log-on side for AbandonStart.
    if (m_login->SocketServer().WaitListening(LISTEN_WAIT_MS) != 1) {
        NotePortFailure("log-on", settings.m_loginPort, m_login->SocketServer().GetListenError());
        m_logonSideFailed = true;
    }
    if (m_login->DatabaseServer().WaitListening(LISTEN_WAIT_MS) != 1) {
        NotePortFailure("database", databasePort, m_login->DatabaseServer().GetListenError());
        m_logonSideFailed = true;
    }
}

void CServerStack::NotePortFailure(const char* name, int port, int error)
{
    ConsoleFormat::SPortFailure failure;
    failure.name = name;
    failure.port = port;
    // An error of 0 means the wait ended without a listen error, so the reason given is the
    // time-out.
    failure.reason = error != 0 ? CSocketApi::ListenErrorText(error) : "no answer in time";
    m_portFailures.push_back(failure);
}

std::string CServerStack::PortFailures() const
{
    return m_portFailures.empty() ? std::string() : ConsoleFormat::PortFailureText(m_portFailures);
}

void CServerStack::AbandonStart()
{
    // The log-on side goes whole and is made again at the next start; the game server closes its ports and
    // tries them again then. Tables that never started stay stopped.
    if (m_logonSideFailed) {
        if (m_login)
            m_login->Shutdown();
        DeleteLogonSide();
    }
    if (m_gameServer)
        m_gameServer->StopAccepting();
    // Cleared so the failures of this start never show up in the next one; when only game ports
    // failed, the log-on side is kept for that start.
    m_portFailures.clear();
    m_logonSideFailed = false;
}

bool CServerStack::IsDatabaseLinked() const
{
    return m_gameServer && m_gameServer->IsDatabaseConnected() != 0;
}

int CServerStack::ConnectToDatabase()
{
    if (!m_gameServer)
        return -1;
    // A finished earlier connect thread is joined first, since assigning to a joinable std::thread
    // terminates the program.
    if (m_connectThread.joinable())
        m_connectThread.join();
    // Reset before the thread starts so the wait below cannot see the previous connect's true.
    m_connectDone.store(false);
    CFinalKelvaneGameServer* server = m_gameServer.get();
    m_connectThread = std::thread([this, server] {
        m_connectResult.store(server->ConnectToDatabase());
        m_connectDone.store(true);
    });
    // Each step of the connect has its own time-out, but the delivery of what a closed run kept goes on as
    // long as the database server stores it; a close meanwhile cuts it short (JoinConnect).
    CUiWait wait([this] { return m_connectDone.load(); }, 20);
    // Each round lets the window answer for up to CONNECT_PASS_MS and then calls ConnectPass,
    // which lets the controller refresh its stored-records caption; the loop ends once the thread
    // reports done.
    while (!wait.Run(CONNECT_PASS_MS) && !m_connectDone.load())
        ConnectPass();
    if (m_connectThread.joinable())
        m_connectThread.join();
    return m_connectResult.load();
}

void CServerStack::JoinConnect()
{
    if (!m_connectThread.joinable())
        return;
    // StopConnecting comes before the join so a delivery of kept records that is still going does
    // not hold the join.
    if (m_gameServer)
        m_gameServer->Connector().StopConnecting();
    m_connectThread.join();
}

bool CServerStack::GetKeptProgress(int& stored, int& records) const
{
    return m_gameServer && m_gameServer->Connector().GetKeptProgress(stored, records);
}

std::string CServerStack::LinkFailureText(int result) const
{
    if (!m_gameServer)
        return std::string();
    // Only three results get their own text; any other result, or a deleted game server, gives an
    // empty string, and the controller then shows its CONNECT_ERROR.
    if (result == CGameToDatabaseServerConnector::CONNECT_KEPT_NOT_STORED)
        return m_gameServer->Connector().KeptFailureText();
    if (result == CGameToDatabaseServerConnector::CONNECT_NOT_STORED) {
        // This program's own account database says why, when it is the one that refuses.
        return CGameToDatabaseServerConnector::NotStoredText(m_chipsWorker ? m_chipsWorker->RefusalReason()
                                                                           : std::string());
    }
    if (result != CGameToDatabaseServerConnector::CONNECT_NAME_IN_USE)
        return std::string();
    const CGameServerInfo info = m_gameServer->GetServerInfo();
    return ConsoleFormat::NameInUseText(WireText(info.m_name), WireText(info.m_ip), info.m_mainPort);
}

void CServerStack::StartTables()
{
    if (!m_gameServer)
        return;
    CFinalKelvaneGameServer& server = *m_gameServer;
    // The ports first: when one cannot listen, no table starts.
    if (server.Start() == 0)
        server.ListenAgain();
    server.WaitListening(LISTEN_WAIT_MS);
    server.Lobby().WaitListening(LISTEN_WAIT_MS);
    if (server.GetMainPort() < 0)
        NotePortFailure("game", server.GetServerInfo().m_mainPort, server.GetMainListenError());
    if (server.GetDeskInfoPort() < 0)
        NotePortFailure("table-information", server.GetServerInfo().m_deskInfoPort,
                        server.GetDeskInfoListenError());
    // The list also holds the log-on side's failures from CreateLogonSide, so a failed log-on or
    // database port keeps every table stopped too.
    if (!m_portFailures.empty())
        return;
    // Desks are started and resumed before the lobby and the server begin receiving.
    server.StartAllDesks();
    server.ResumeAllDesks();
    server.Lobby().StartReceive();
    server.StartReceive();
}

void CServerStack::StopTablesAfterHand()
{
    // The argument 0 is all that separates this from HaltTables, which passes 1.
    if (m_gameServer)
        m_gameServer->StopAllDesks(0);
}

// ---------------------------------------------------------------------------------------------------------
// Close

void CServerStack::StopAccepting()
{
    // The database server still takes its own game server's link until that run has ended.
    if (m_login)
        m_login->SocketServer().Stop();
    // The game server's listeners close after the log-on socket server; the database server goes
    // on listening until StopServerThreads.
    if (m_gameServer)
        m_gameServer->StopAccepting();
}

void CServerStack::HaltTables()
{
    if (m_gameServer)
        m_gameServer->StopAllDesks(1);
}

void CServerStack::StopManager()
{
    if (m_manager)
        m_manager->Stop();
}

bool CServerStack::HasManagerEnded() const
{
    // No manager counts as ended, so the controller's wait loop stops at once.
    return !m_manager || m_manager->HasEnded();
}

void CServerStack::RemoveManagedPlayers()
{
    if (m_manager)
        m_manager->RemoveAll(1, 1);
}

void CServerStack::StopComputerPlayers()
{
    for (auto& computer : m_computers)
        computer->Stop();
}

std::string CServerStack::EndGameRun()
{
    // Any connect still running is cut short and joined before the run is closed.
    JoinConnect();
    if (!m_gameServer)
        return std::string();
    // The wait runs on its own thread while the window keeps answering.
    CFinalKelvaneGameServer* server = m_gameServer.get();
    std::string text;
    std::atomic<bool> done{false};
    bool lost = false;
    std::thread closing([server, &text, &lost, &done] {
        server->Connector().CloseRun(&text, &lost);
        done.store(true);
    });
    CUiWait wait([&done] { return done.load(); }, 20);
    wait.Run(CONNECT_WAIT_MS);
    // wait.Run returns after at most CONNECT_WAIT_MS, but the join still waits for CloseRun, so
    // text, lost and done stay alive while the thread uses them.
    closing.join();
    m_recordsLost = lost;
    return text;
}

void CServerStack::StopServerThreads()
{
    // Called again here for the destructor path, where EndGameRun has not run.
    JoinConnect();
    if (m_login)
        m_login->DatabaseServer().StopAccepting();
    if (m_gameServer)
        m_gameServer->StopThreadsOfServer();
    if (m_login)
        m_login->Shutdown();
}

void CServerStack::DeleteLogonSide()
{
    // The database server has stopped queueing: the chips worker works off the queue, then goes.
    m_chipsWorker.reset();
    // The chips worker is reset before the log-on server that holds the database server it was
    // attached to.
    m_login.reset();
}

void CServerStack::DeleteGameSide()
{
    // The computer players leave their tables before the game server deletes the tables.
    m_computers.clear();
    // The manager goes before the game server it was handed in StartManager.
    m_manager.reset();
    m_gameServer.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Announcement and views

int CServerStack::SendAnnouncement(const std::string& text)
{
    return m_gameServer ? SendAnnouncement(*m_gameServer, text) : 0;
}

int CServerStack::SendAnnouncement(CGameServer& server, const std::string& text)
{
    MsgChat chat;
    WriteWireText(chat.sender, ConsoleFormat::ANNOUNCEMENT_SENDER);
    WriteWireText(chat.text, ConsoleFormat::CutAnnouncement(text));
    int tables = 0;
    for (CGameDesk* desk : server.DeskSnapshot()) {
        // The whole chat record is sent whatever the text length; the count is of tables, not of
        // connections reached.
        desk->Broadcast(&chat, static_cast<int>(sizeof(chat)));
        ++tables;
    }
    return tables;
}

STableView CServerStack::ViewOf(CGameDesk& desk)
{
    STableView view;
    view.id = desk.GetId();
    view.name = desk.GetDeskName();
    // A desk without a rule leaves the limit and running fields at their STableView defaults.
    if (CGameRule* rule = desk.GetRule()) {
        view.limitType = rule->GetLimitType();
        view.lowLimit = rule->GetLowLimit();
        view.running = rule->IsRunning();
    }
    view.seated = desk.GetSeatedCount();
    view.connections = desk.GetListedCount();
    view.stopped = desk.m_stoppedNotice.load() != 0;
    view.mockPlayerType = desk.m_mockPlayerType;
    view.maxMockPlayers = desk.m_maxMockPlayer;
    return view;
}
