/*
 * Runs a full server stack in one process for a test: the log-on server with its database server
 * and chips worker, a game server loaded from a generated table file, and computer players, all
 * built from SStackOptions. Start() must come first and runs only once; it prepares the folder and
 * its settings files, starts the log-on side, then writes, loads and starts the game server,
 * keeping the first failure in m_error. Stop(), also run by the destructor, tears the parts down
 * in the console's close order. In between, helpers read chips and hand results through m_reader
 * and use a marker account to wait until reports are stored.
 */
#include "tests/support/StackFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/desk/GameDesk.h"
#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "platform/base/LinkKey.h"
#include "platform/base/Random.h"
#include "platform/net/Socket.h"
#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADORecordset.h"
#include "platform/sql/PasswordHash.h"
#include "services/HomeLoginServer.h"
#include "services/ServerSettings.h"
#include "services/UserSystem.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Wait.h"

#ifndef KELVANE_SOURCE_DIR
#error "KELVANE_SOURCE_DIR must name the source folder (tests/CMakeLists.txt sets it)"
#endif

namespace {

// Username of the marker account that Settle uses; a kept database is searched for it by name.
const char* const SENTINEL_NAME = "stack-settle-marker";
// How long each server may take to start listening, in milliseconds.
const int LISTEN_WAIT_MS = 5000;

// Truncates any earlier file; gives false when opening or writing failed.
bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Characters that would end an element's or attribute's text are written as references.
std::string Escape(const std::string& text)
{
    // An apostrophe is left as it is, which suits the double-quoted attributes this is used in.
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

// Default options bring the five default tables and the six come-and-go computer players.
SStackOptions::SStackOptions()
    : tables(CStackFixture::DefaultTables()), comeAndGo(CStackFixture::DefaultComeAndGo())
{
}

GameDeskRecord CStackFixture::Table(int id, const std::string& name, int limitType, int lowLimit,
                                    int mockType, int maxMock)
{
    GameDeskRecord record;
    record.id = id;
    WriteWireText(record.name, name);
    record.limitType = limitType;
    record.lowLimitNumber = lowLimit;
    // Every table made here seats at most 10.
    record.maxPlayerNumber = 10;
    record.mockPlayerType = mockType;
    record.maxMockPlayer = maxMock;
    return record;
}

MockPlayerRecord CStackFixture::Computer(const std::string& name, int seat, int chips, int sex,
                                         const std::string& photo)
{
    MockPlayerRecord record;
    record.seatNumber = seat;
    WriteWireText(record.playerName, name);
    record.initialChips = chips;
    record.sex = sex;
    WriteWireText(record.photoPath, photo);
    return record;
}

// Five tables: two whose predefined computer players stay, one whose predefined players leave, one
// whose players come and go, and an empty one. Elsa, Fitz and the pot-limit pair have no photo
// path.
std::vector<GameDeskRecord> CStackFixture::DefaultTables()
{
    std::vector<GameDeskRecord> tables;
    GameDeskRecord fixed =
        Table(TABLE_FIXED, "Fixed limit 10/20", LIMIT_FIXED, 10, CGameDesk::MOCK_PREDEFINED_STAY, 10);
    fixed.mockPlayers = {Computer("Amber", 0, 1500, 1, "ComputerPhotos\\Amber.jpg"),
                         Computer("Bruno", 3, 1500, 0, "ComputerPhotos\\Bruno.jpg"),
                         Computer("Cleo", 7, 1500, 1, "ComputerPhotos\\Cleo.jpg")};
    tables.push_back(fixed);
    GameDeskRecord noLimit =
        Table(TABLE_NO_LIMIT, "No limit 10/20", LIMIT_NO, 10, CGameDesk::MOCK_PREDEFINED_STAY, 10);
    noLimit.mockPlayers = {Computer("Dario", 1, 1500, 0, "ComputerPhotos\\Dario.jpg"),
                           Computer("Elsa", 4, 1500, 1), Computer("Fitz", 8, 1500, 0)};
    tables.push_back(noLimit);
    GameDeskRecord pot =
        Table(TABLE_POT_LIMIT, "Pot limit 20/40", LIMIT_POT, 20, CGameDesk::MOCK_PREDEFINED_LEAVE, 10);
    pot.mockPlayers = {Computer("Greta", 2, 20000, 1), Computer("Hugo", 6, 20000, 0)};
    tables.push_back(pot);
    tables.push_back(
        Table(TABLE_COME_AND_GO, "Come and go 10/20", LIMIT_FIXED, 10, CGameDesk::MOCK_COME_AND_GO, 4));
    tables.push_back(Table(TABLE_EMPTY, "Quiet no limit 10/20", LIMIT_NO, 10, CGameDesk::MOCK_NONE, 0));
    return tables;
}

// Every come-and-go player has seat 0; PrepareFolder writes this list into
// ComputerPlayerconfig.dml for the manager rather than into a table.
std::vector<MockPlayerRecord> CStackFixture::DefaultComeAndGo()
{
    return {Computer("Ines", 0, 0, 1),    Computer("Jonas", 0, 0, 0), Computer("Kira", 0, 1500, 1),
            Computer("Lenz", 0, 2000, 0), Computer("Mira", 0, 0, 1),  Computer("Nils", 0, 800, 0)};
}

// Only copies the options; nothing runs until Start().
CStackFixture::CStackFixture(const SStackOptions& options) : m_options(options) {}

CStackFixture::~CStackFixture()
{
    Stop();
}

// Keeps only the first reason, so a later failure in the same start does not hide the cause;
// returns false so it can end a return statement.
bool CStackFixture::Fail(const std::string& reason)
{
    if (m_error.empty())
        m_error = reason;
    return false;
}

// -1 until the log-on server exists, and again after Stop().
int CStackFixture::LoginPort() const
{
    return m_login ? m_login->GetPort() : -1;
}

int CStackFixture::DatabasePort() const
{
    return m_login ? m_login->DatabaseServer().GetPort() : -1;
}

int CStackFixture::MainPort() const
{
    return m_gameServer ? m_gameServer->GetMainPort() : -1;
}

int CStackFixture::DeskInfoPort() const
{
    return m_gameServer ? m_gameServer->GetDeskInfoPort() : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Start

bool CStackFixture::Start()
{
    // A Start after Stop is refused too, since m_stopped stays set.
    if (m_started || m_stopped)
        return Fail("a stack starts once");
    // A seed of 0 leaves the random source as it is.
    if (m_options.seed != 0)
        CRandom::SetTestSeed(m_options.seed);
    // Set on every start either way, so the cost chosen by an earlier fixture in the process does
    // not carry over.
    if (m_options.lowestPasswordCost)
        CPasswordHash::SetLowestCost();
    else
        CPasswordHash::ResetCost();
    // makeSleeper wins. Otherwise an equal numerator and denominator, such as 1/1 or 3/3, mean
    // real pauses, and any other pair gives a scaled sleeper.
    if (m_options.makeSleeper)
        m_sleeper = m_options.makeSleeper();
    else if (m_options.pauseNumerator == m_options.pauseDenominator)
        m_sleeper = std::make_unique<CRealSleeper>();
    else
        m_sleeper = std::make_unique<CScaledSleeper>(m_options.pauseNumerator, m_options.pauseDenominator);

    if (!PrepareFolder())
        return false;
    // The console embeds the game server and the computer-player manager, and starts the manager first.
    m_gameServer = std::make_unique<CKelvaneGameServer>();
    m_manager = std::make_unique<CComputerPlayerManager>();
    m_manager->SetSleeper(m_sleeper.get());
    if (m_options.seed != 0)
        m_manager->SeedRandom(m_options.seed);
    m_manager->LoadConfig(File("ComputerPlayerconfig.dml"));
    m_manager->SetCommonPhotoPath(File("ComputerPhotos/commonPhoto.jpg"));
    m_manager->SetGameServer(m_gameServer.get());
    if (m_options.computerPlayerManager)
        m_manager->Start();

    // The order matters: WriteGameServerConfig needs the database server's port from
    // StartLogonSide, LoadTables reads the Ostrel.dml it writes, and StartGameServer needs the
    // loaded tables. A failure leaves m_started false and leaves the parts made so far for Stop().
    if (!StartLogonSide() || !WriteGameServerConfig() || !LoadTables() || !StartGameServer())
        return false;
    m_started = true;
    return true;
}

bool CStackFixture::PrepareFolder()
{
    namespace fs = std::filesystem;
    // With no folder given, the fixture uses a temporary folder it owns; a given folder may hold a
    // database from earlier runs.
    if (m_options.folder.empty()) {
        m_ownFolder = std::make_unique<CTempFolder>();
        m_folder = m_ownFolder->Path().string();
    } else {
        m_folder = m_options.folder;
    }
    std::error_code error;
    fs::create_directories(m_folder, error);
    fs::create_directories(fs::path(m_folder) / "photos", error);
    // Errors of the directory calls are ignored; only the photos folder is checked, since it
    // cannot exist unless its parent was made.
    if (!fs::is_directory(fs::path(m_folder) / "photos"))
        return Fail("cannot make the folder " + m_folder + "/photos");
    const fs::path photos = fs::path(KELVANE_SOURCE_DIR) / "data" / "ComputerPhotos";
    fs::create_directories(fs::path(m_folder) / "ComputerPhotos", error);
    // skip_existing keeps pictures already in a reused folder.
    fs::copy(photos, fs::path(m_folder) / "ComputerPhotos",
             fs::copy_options::skip_existing | fs::copy_options::recursive, error);

    m_databasePath = File(CServerSettings::DATABASE_FILE_NAME);
    if (!CTestDatabase::MakeDatabase(m_folder))
        return Fail("cannot make " + m_databasePath);
    if (!m_reader.Open("Provider=SQLite;Data Source=" + m_databasePath + ";"))
        return Fail("cannot open " + m_databasePath);

    std::ostringstream ini;
    ini << "[LoginServer]\nipaddress=127.0.0.1\nipport=" << m_options.loginPort << "\ndatabaseDir=\n\n"
        << "[DatabaseServer]\nipaddress=" << (m_options.anyAddress ? "0.0.0.0" : "") << "\n"
        << (m_options.linkKeyFile.empty() ? "" : "linkkeyfile=" + m_options.linkKeyFile + "\n") << "\n"
        << "[GameSettings]\ngamespeed=" << m_options.gameSpeed
        << "\nremindseconds=" << m_options.remindSeconds << "\ntimeoutsseconds=" << m_options.timeoutSeconds
        << "\n";
    if (!WriteText(File(CServerSettings::FILE_NAME), ini.str()))
        return Fail("cannot write servercfg.ini");

    std::ostringstream names;
    names << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MockPlayers>\n\t<Group>\n";
    for (const MockPlayerRecord& player : m_options.comeAndGo) {
        // A non-empty photo path is passed through NormalisePath and placed inside the folder; an
        // empty one stays empty.
        std::string photo = WireText(player.photoPath);
        if (!photo.empty())
            photo = File(CGameServerConfig::NormalisePath(photo));
        names << "\t\t<MockPlayer SeatNumber=\"" << player.seatNumber << "\" PlayerName=\""
              << Escape(WireText(player.playerName)) << "\" InitialChips=\"" << player.initialChips
              << "\" Sex=\"" << player.sex << "\" PhotoPath=\"" << Escape(photo) << "\"/>\n";
    }
    names << "\t</Group>\n</MockPlayers>\n";
    if (!WriteText(File("ComputerPlayerconfig.dml"), names.str()))
        return Fail("cannot write ComputerPlayerconfig.dml");
    return true;
}

std::string CStackFixture::SettingsPath(const std::string& name) const
{
    // A leading slash marks an absolute path, kept as given; anything else is taken as relative to
    // the folder, so "keys/link" becomes the folder followed by "/keys/link".
    return !name.empty() && name[0] == '/' ? name : File(name);
}

bool CStackFixture::StartLogonSide()
{
    // The console's first start: the log-on server with its database server, then the chips worker.
    CServerSettings settings;
    // The settings are read back from the file PrepareFolder wrote, so the options reach the
    // servers only through servercfg.ini, as at a real start.
    settings.Load(File(CServerSettings::FILE_NAME));
    CComEntityBase::SetDefaultMaxConnections(settings.m_maxConnections);
    const int any = m_options.anyAddress ? 1 : 0;
    m_login = std::make_unique<CHomeLoginServer>(m_databasePath, m_folder);
    m_login->Init(settings.m_loginIp, settings.m_loginPort, any);
    // Port 0 lets the system choose the database server's port, which WriteGameServerConfig later
    // reads back through DatabasePort().
    m_login->DatabaseServer().Init(settings.m_databaseIp, 0, 1);
    m_login->DatabaseServer().SetAllowedAddresses(settings.m_allowedAddresses);
    // Gives the database server the hand key of the game server that runs in this process.
    m_login->DatabaseServer().SetInProcessRun(m_gameServer->Connector().GetHandKey());
    // The game server of this folder shares the key: it reads the same file.
    if (!m_login->DatabaseServer().LoadLinkKey(SettingsPath(settings.m_linkKeyFile)))
        return Fail("the link key file " + settings.m_linkKeyFile + " cannot be had");
    m_login->DatabaseServer().OpenChipsRelay();
    m_login->Start();
    m_login->StartReceive();
    m_login->DatabaseServer().StartListening();
    m_login->DatabaseServer().StartReceive();
    m_chipsWorker = std::make_unique<CDataOperation>(m_databasePath, m_folder);
    m_login->DatabaseServer().AttachChipsWorker(*m_chipsWorker);
    m_chipsWorker->StartChipsRelayThread();
    if (m_login->SocketServer().WaitListening(LISTEN_WAIT_MS) != 1)
        return Fail("the log-on server does not listen on port " + std::to_string(settings.m_loginPort));
    if (m_login->DatabaseServer().WaitListening(LISTEN_WAIT_MS) != 1)
        return Fail("the database server does not listen");
    // AddUser fails when the account already exists, which is what a kept database leads to.
    m_sentinelAccount = AddUser(SENTINEL_NAME, "marker", 0);
    if (m_sentinelAccount <= 0) {
        // A kept database has the marker account already, with the marks of earlier runs.
        try {
            CADOCommand command(&m_reader, "SELECT accountID, totalChips FROM [user] WHERE username = ?");
            command.AddParameter(std::string(SENTINEL_NAME));
            CADORecordset rows(&m_reader);
            rows.Open(command);
            int id = 0;
            int chips = 0;
            if (!rows.IsEOF() && rows.GetFieldValue("accountID", id) &&
                rows.GetFieldValue("totalChips", chips)) {
                m_sentinelAccount = id;
                // Continuing from the stored total keeps Settle's expected count in step: a stored
                // 3 makes the next Settle wait for 4.
                m_sentinelSent = chips;
            }
        } catch (const CADOException&) {
        }
    }
    // A marker account, new or found, is required; without one Settle cannot work.
    if (m_sentinelAccount <= 0)
        return Fail("cannot add the marker account");
    return true;
}

bool CStackFixture::WriteGameServerConfig()
{
    // The game server registers the ports of its configuration before it listens, so they are chosen here
    // rather than left to the system, and kept for the fixture's life so that no other process takes them.
    m_gamePorts[0] = std::make_unique<CReservedPort>();
    m_gamePorts[1] = std::make_unique<CReservedPort>();
    const int mainPort = m_gamePorts[0]->Port();
    const int deskInfoPort = m_gamePorts[1]->Port();
    if (mainPort == 0 || deskInfoPort == 0)
        return Fail("no free ports for the game server");
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GameServer>\n\t<ServerAttribute>\n"
        << "\t\t<Name>Kelvane test stack</Name>\n\t\t<IP>127.0.0.1</IP>\n"
        << "\t\t<MainPort>" << mainPort << "</MainPort>\n\t\t<DeskInfoPort>" << deskInfoPort
        << "</DeskInfoPort>\n"
        << "\t\t<LoginServerIP>127.0.0.1</LoginServerIP>\n\t\t<LoginServerPort>"
        << (m_options.linkPort != 0 ? m_options.linkPort : DatabasePort())
        << "</LoginServerPort>\n\t</ServerAttribute>\n\t<GameDesks>\n";
    for (const GameDeskRecord& table : m_options.tables) {
        xml << "\t\t<GameDesk>\n\t\t\t<ID>" << table.id << "</ID>\n\t\t\t<Name>"
            << Escape(WireText(table.name)) << "</Name>\n\t\t\t<LimitType>" << table.limitType
            << "</LimitType>\n\t\t\t<LowLimitNumber>" << table.lowLimitNumber
            << "</LowLimitNumber>\n\t\t\t<MaxPlayerNumber>" << table.maxPlayerNumber
            << "</MaxPlayerNumber>\n\t\t\t<IsTournament>0</IsTournament>\n\t\t\t<MockPlayerType>"
            << table.mockPlayerType << "</MockPlayerType>\n\t\t\t<MaxMockPlayer>" << table.maxMockPlayer
            << "</MaxMockPlayer>\n";
        // Photo paths are written as given, relative to the folder; LoadTables joins them to the
        // folder when it loads the players.
        for (const MockPlayerRecord& player : table.mockPlayers)
            xml << "\t\t\t<MockPlayer SeatNumber=\"" << player.seatNumber << "\" PlayerName=\""
                << Escape(WireText(player.playerName)) << "\" InitialChips=\"" << player.initialChips
                << "\" Sex=\"" << player.sex << "\" PhotoPath=\"" << Escape(WireText(player.photoPath))
                << "\"/>\n";
        xml << "\t\t</GameDesk>\n";
    }
    xml << "\t</GameDesks>\n</GameServer>\n";
    if (!WriteText(File("Ostrel.dml"), xml.str()))
        return Fail("cannot write Ostrel.dml");
    return true;
}

bool CStackFixture::LoadTables()
{
    // The console's table loading: the server attributes, then per table a rule set, a table and its
    // predefined computer players, then the game settings for every table.
    CKelvaneGameServer& server = *m_gameServer;
    server.SetConfigFile(File("Ostrel.dml"));
    ServerAttributeRecord attributes;
    server.LoadServerAttribute(attributes);
    // The attributes come from the file just written, so Init gets the reserved ports and the link
    // port chosen there.
    server.Init(WireText(attributes.name), WireText(attributes.ip), attributes.mainPort,
                attributes.deskInfoPort, WireText(attributes.loginServerIp), attributes.loginServerPort,
                m_options.anyAddress ? 1 : 0);
    server.Connector().SetSleeper(m_sleeper.get());
    {
        CServerSettings settings;
        settings.Load(File(CServerSettings::FILE_NAME));
        CLinkKey key;
        // The same key file that the database server loaded in StartLogonSide, resolved the same
        // way, so both ends hold one key.
        if (!key.LoadOrCreate(SettingsPath(settings.m_linkKeyFile)))
            return Fail("the link key file " + settings.m_linkKeyFile + " cannot be read");
        server.Connector().SetLinkKey(key);
    }
    std::vector<GameDeskRecord> records;
    server.LoadDeskConfigs(records);
    // A count other than the options' means the file was not read as it was written; no table is
    // added in that case.
    if (records.size() != m_options.tables.size())
        return Fail("Ostrel.dml gave " + std::to_string(records.size()) + " tables instead of " +
                    std::to_string(m_options.tables.size()));
    const std::string commonPhoto = File("ComputerPhotos/commonPhoto.jpg");
    for (const GameDeskRecord& record : records) {
        // Each table gets a rule of its own, with the stakes from its record.
        CKelvaneGameRule* rule = new CKelvaneGameRule();
        rule->SetStakes(record.lowLimitNumber, record.limitType);
        CKelvaneGameDesk* desk = new CKelvaneGameDesk();
        desk->SetSleeper(m_sleeper.get());
        desk->m_id = record.id;
        desk->m_mockPlayerType = record.mockPlayerType;
        desk->m_maxMockPlayer = record.maxMockPlayer;
        desk->SetRule(rule);
        desk->SetDeskName(WireText(record.name));
        // Only predefined tables get computer players here; come-and-go players come from the
        // manager's configuration.
        if (record.mockPlayerType == CGameDesk::MOCK_PREDEFINED_STAY ||
            record.mockPlayerType == CGameDesk::MOCK_PREDEFINED_LEAVE) {
            for (const MockPlayerRecord& entry : record.mockPlayers) {
                auto computer = std::make_unique<CComputerPlayer>();
                computer->SetSleeper(m_sleeper.get());
                CPlayer* player = computer->GetPlayer();
                player->SetName(WireText(entry.playerName));
                std::string photo = WireText(entry.photoPath);
                computer->LoadPhoto(photo.empty() ? "" : File(photo), commonPhoto);
                // The player enters the table before its chips, sex and seat request are set, and
                // is then started. Its table and starting chips are kept at the same index in
                // m_computerDesks and m_computerStart as the player in m_computers.
                computer->EnterDesk(desk);
                player->m_chips = entry.initialChips;
                player->m_sex = entry.sex;
                computer->RequestSeat(entry.seatNumber);
                computer->Start();
                m_computerDesks.push_back(record.id);
                m_computerStart.push_back(entry.initialChips);
                m_computers.push_back(std::move(computer));
            }
        }
        // Only a refused table is deleted here; an accepted one is left to the server. Its
        // computer players stay in m_computers either way.
        if (server.AddDesk(desk) < 0) {
            delete desk;
            return Fail("the game server refused table " + std::to_string(record.id));
        }
    }
    // Game speed and action timeouts are set on every table once all the tables have been added.
    CServerSettings settings;
    settings.Load(File(CServerSettings::FILE_NAME));
    for (CGameDesk* desk : server.DeskSnapshot()) {
        desk->SetGameSpeed(settings.m_gameSpeed);
        desk->SetActionTimeouts(settings.m_remindSeconds, settings.m_timeoutSeconds);
    }
    return true;
}

bool CStackFixture::StartGameServer()
{
    // The console's start button: the database link, the tables, the server and its receive loops.
    CKelvaneGameServer& server = *m_gameServer;
    server.SetNoticeMode(2);
    // A result below 1 is a failure, and its value goes into the message.
    const int connected = server.ConnectToDatabase();
    if (connected < 1)
        return Fail("the game server cannot reach the database server (" + std::to_string(connected) + ")");
    // The tables are started and resumed before the server begins listening and receiving.
    server.StartAllDesks();
    server.ResumeAllDesks();
    server.Start();
    server.Lobby().StartReceive();
    server.StartReceive();
    if (server.WaitListening(LISTEN_WAIT_MS) != 1)
        return Fail("the game server does not listen");
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Stop

void CStackFixture::Stop()
{
    // Runs only once; the destructor's call after an explicit Stop() does nothing.
    if (m_stopped)
        return;
    m_stopped = true;
    m_started = false;
    // The console's close: every table halted, the computer players stopped, the log-on side deleted.
    if (m_gameServer)
        m_gameServer->StopAllDesks(1);
    if (m_manager) {
        m_manager->Stop();
        m_manager->RemoveAll(1, 1);
    }
    for (auto& computer : m_computers)
        computer->Stop();
    // The chips worker goes before the log-on server, as in the harness's destructor.
    m_chipsWorker.reset();
    m_login.reset();
    // The computer players leave their tables before the game server deletes them.
    m_computers.clear();
    m_manager.reset();
    m_gameServer.reset();
    m_reader.Close();
}

// ---------------------------------------------------------------------------------------------------------
// Database

int CStackFixture::AddUser(const std::string& name, const std::string& password, int chips)
{
    // Opens a connection of its own for each call. The id comes from logging the account on, and
    // any id that is not positive becomes 0.
    CADODatabase database;
    if (!database.Open("Provider=SQLite;Data Source=" + m_databasePath + ";"))
        return 0;
    CUserSystem users(&database);
    if (users.AddUser(name, password, chips) != 1)
        return 0;
    int sex = 0;
    std::string path;
    const int id = users.CheckLogon(name, password, sex, path);
    return id > 0 ? id : 0;
}

// Works like the harness's QueryInt but records no failure: a database error, no row and an
// unreadable field all give -1.
int64_t CStackFixture::QueryInt(const std::string& sql, int64_t key)
{
    try {
        CADOCommand command(&m_reader, sql);
        command.AddParameter(key);
        CADORecordset rows(&m_reader);
        rows.Open(command);
        int64_t value = -1;
        if (rows.IsEOF() || !rows.GetFieldValue("value", value))
            return -1;
        return value;
    } catch (const CADOException&) {
        return -1;
    }
}

int CStackFixture::StoredChips(int accountId)
{
    // Gives -1 when the account has no row.
    return static_cast<int>(
        QueryInt("SELECT totalChips AS value FROM [user] WHERE accountID = ?", accountId));
}

std::vector<int> CStackFixture::ChipsChanges(int accountId)
{
    std::vector<int> changes;
    try {
        // Rows come in rowid order. A value that cannot be read is skipped, and a database error
        // returns the changes read so far.
        CADOCommand command(
            &m_reader, "SELECT chipsChange AS value FROM ChipsChange WHERE accountID = ? ORDER BY rowid");
        command.AddParameter(static_cast<int64_t>(accountId));
        CADORecordset rows(&m_reader);
        rows.Open(command);
        for (; !rows.IsEOF(); rows.MoveNext()) {
            int value = 0;
            if (rows.GetFieldValue("value", value))
                changes.push_back(value);
        }
    } catch (const CADOException&) {
    }
    return changes;
}

std::vector<CHandResultRecord> CStackFixture::HandResults(int accountId)
{
    // Reads on m_reader, the fixture's own connection.
    CAccountSystem accounts(&m_reader);
    CHandResultArray results;
    accounts.GetHandResultsByAccount(results, accountId);
    return results;
}

bool CStackFixture::Settle(int timeoutMs)
{
    return SettleReportsOf(*this, timeoutMs);
}

bool CStackFixture::SettleReportsOf(CStackFixture& linked, int timeoutMs)
{
    // Gives false when linked has no game server or this fixture has no marker account.
    if (!linked.m_gameServer || m_sentinelAccount <= 0)
        return false;
    MsgChipsChange marker;
    marker.accountId = m_sentinelAccount;
    marker.change = 1;
    // The marker account gains 1 per call, so after n calls on a fresh account its stored total is
    // n, and the wait looks for exactly that number.
    ++m_sentinelSent;
    // The marker goes out through linked's game server while the wait reads this fixture's
    // database, so linked may be another fixture whose game server reports here.
    linked.m_gameServer->Connector().ReportChipsChange(marker);
    return WaitUntil([&] { return StoredChips(m_sentinelAccount) == m_sentinelSent; }, timeoutMs);
}

// ---------------------------------------------------------------------------------------------------------
// Tables

CGameDesk* CStackFixture::Desk(int id)
{
    if (!m_gameServer)
        return nullptr;
    // Searches a snapshot of the server's tables; gives nullptr for an unknown id.
    for (CGameDesk* desk : m_gameServer->DeskSnapshot())
        if (desk->GetId() == id)
            return desk;
    return nullptr;
}

bool CStackFixture::StopTablesAfterHand(int timeoutMs)
{
    if (!m_gameServer)
        return false;
    // Passes 0 here where Stop() passes 1, then waits until every table's stopped notice reads 1
    // and its hand is over.
    m_gameServer->StopAllDesks(0);
    return WaitUntil(
        [&] {
            for (CGameDesk* desk : m_gameServer->DeskSnapshot()) {
                // A table whose rule is not a CKelvaneGameRule is judged by its stopped notice
                // alone.
                auto* rule = dynamic_cast<CKelvaneGameRule*>(desk->GetRule());
                if (desk->m_stoppedNotice.load() != 1 || (rule && rule->IsHandLive()))
                    return false;
            }
            return true;
        },
        timeoutMs);
}

void CStackFixture::ResumeTables()
{
    if (m_gameServer)
        m_gameServer->ResumeAllDesks();
}

int64_t CStackFixture::ComputerChips(int deskId)
{
    CGameDesk* desk = Desk(deskId);
    if (!desk)
        return 0;
    // The chips are read while holding the table's lock.
    CDeskLock lock(desk);
    int64_t chips = 0;
    // Only the computer players created for this table count, and a player with 0 or fewer chips
    // adds nothing.
    for (size_t i = 0; i < m_computers.size(); ++i)
        if (m_computerDesks[i] == deskId && m_computers[i]->GetPlayer()->m_chips > 0)
            chips += m_computers[i]->GetPlayer()->m_chips;
    return chips;
}

int64_t CStackFixture::InitialComputerChips(int deskId) const
{
    // Sums the starting chips of the same players: with the default fixed-limit table, three
    // players of 1500 give 4500.
    int64_t chips = 0;
    for (size_t i = 0; i < m_computerStart.size(); ++i)
        if (m_computerDesks[i] == deskId)
            chips += m_computerStart[i];
    return chips;
}
