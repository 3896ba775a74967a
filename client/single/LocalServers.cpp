#include "client/single/LocalServers.h"

#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Messages.h"
#include "platform/base/Log.h"
#include "platform/net/Socket.h"
#include "services/ServerSettings.h"

#include <algorithm>
#include <atomic>

namespace {
// The log-on server of the single-player edition: its replies carry that edition's mode.
class CLocalLoginServer : public CLoginServer
{
public:
    CLocalLoginServer(const std::string& databaseFile, const std::string& workFolder)
        : CLoginServer(databaseFile, workFolder)
    {
        m_serverMode = CLocalServers::SERVER_MODE;
    }
    ~CLocalLoginServer() override { Shutdown(); }

    void KeepConnectionFrom(int port) { m_ownPort.store(port); }

protected:
    // The edition's own lobby stays connected whether or not its user is logged on (no users yet, or a
    // refused local log-on); any other silent connection is timed out as usual.
    bool MayStaySilent(const CPlayer* connection) const override
    {
        const int own = m_ownPort.load();
        if (own > 0 && CSocketApi::PeerPort(connection->m_socket) == own)
            return true;
        return CLoginServer::MayStaySilent(connection);
    }

private:
    std::atomic<int> m_ownPort{0};
};

const int LISTEN_WAIT_MS = 5000;
} // namespace

CLocalServers::CLocalServers(std::string folder) : m_folder(folder.empty() ? "." : std::move(folder))
{
    m_gameServer = std::make_unique<CKelvaneGameServer>();
}

CLocalServers::~CLocalServers()
{
    Stop();
}

std::string CLocalServers::File(const std::string& name) const
{
    return m_folder + "/" + name;
}

bool CLocalServers::Fail(const std::string& reason)
{
    if (m_error.empty())
        m_error = reason;
    return false;
}

int CLocalServers::GetLoginPort() const
{
    return m_login ? m_login->GetPort() : -1;
}

int CLocalServers::LoadLocalDesks(int gameSpeed)
{
    CKelvaneGameServer& server = *m_gameServer;
    server.SetConfigFile(File("Ostrel.dml"));
    server.LoadServerAttribute(m_attributes);
    server.Init(WireText(m_attributes.name), WireText(m_attributes.ip), m_attributes.mainPort,
                m_attributes.deskInfoPort, WireText(m_attributes.loginServerIp), m_attributes.loginServerPort,
                0);
    // The in-process game server proves itself to the in-process database server with the key of this
    // folder, made at the first start.
    CServerSettings settings;
    settings.Load(File(CServerSettings::FILE_NAME));
    const std::string& keyFile = settings.m_linkKeyFile;
    std::string why;
    if (m_linkKey.LoadOrCreate(!keyFile.empty() && keyFile[0] == '/' ? keyFile : File(keyFile), &why))
        server.Connector().SetLinkKey(m_linkKey);
    else
        m_error = "cannot have the link key: " + why;
    // What a close could not have stored waits in this folder for the next start.
    server.Connector().SetKeptFile(File(CKeptRunFile::FILE_NAME));
    server.LoadDeskConfigs(m_tables);
    int built = 0;
    for (const GameDeskRecord& record : m_tables) {
        auto* rule = new CKelvaneGameRule();
        rule->SetStakes(record.lowLimitNumber, record.limitType);
        rule->SetGameSpeed(gameSpeed);
        // The player alone at a table is never timed out.
        rule->SetActionTimeouts(0, 0);
        auto* desk = new CKelvaneGameDesk();
        desk->m_id = record.id;
        desk->m_mockPlayerType = record.mockPlayerType;
        desk->m_maxMockPlayer = record.maxMockPlayer;
        desk->SetRule(rule);
        desk->SetDeskName(WireText(record.name));
        AddComputers(desk, record);
        if (server.AddDesk(desk) < 0) {
            // A table the server refused takes its computer players with it.
            for (auto it = m_computers.begin(); it != m_computers.end();) {
                if (it->player->GetDesk() == desk) {
                    it->player->Stop();
                    it->player->LeaveDesk();
                    it = m_computers.erase(it);
                } else {
                    ++it;
                }
            }
            delete desk;
            continue;
        }
        ++built;
    }
    return built;
}

void CLocalServers::AddComputers(CGameDesk* desk, const GameDeskRecord& record)
{
    const std::string commonPhoto = File("ComputerPhotos/commonPhoto.jpg");
    for (const MockPlayerRecord& entry : record.mockPlayers) {
        auto computer = std::make_unique<CComputerPlayer>();
        CPlayer* player = computer->GetPlayer();
        player->SetName(WireText(entry.playerName));
        std::string photo = CGameServerConfig::NormalisePath(WireText(entry.photoPath));
        computer->LoadPhoto(photo.empty() ? "" : File(photo), commonPhoto);
        computer->EnterDesk(desk);
        player->m_chips = entry.initialChips;
        player->m_sex = entry.sex;
        computer->RequestSeat(entry.seatNumber);
        computer->Start();
        m_computers.push_back({record.id, std::move(computer)});
    }
}

bool CLocalServers::StartLocalServers(int loginPort)
{
    if (m_running)
        return true;
    if (!m_login) {
        const std::string database = File(CServerSettings::DATABASE_FILE_NAME);
        m_login = std::make_unique<CLocalLoginServer>(database, m_folder);
        m_login->Init("127.0.0.1", loginPort, 0);
        m_login->DatabaseServer().Init("127.0.0.1", m_attributes.loginServerPort, 0);
        m_login->DatabaseServer().SetLinkKey(m_linkKey);
        m_login->DatabaseServer().SetInProcessRun(m_gameServer->Connector().GetHandKey());
        m_login->DatabaseServer().OpenChipsRelay();
        m_login->Start();
        m_login->StartReceive();
        m_login->DatabaseServer().StartListening();
        m_login->DatabaseServer().StartReceive();
        m_chipsWorker = std::make_unique<CDataOperation>(database, m_folder);
        m_login->DatabaseServer().AttachChipsWorker(*m_chipsWorker);
        m_chipsWorker->StartChipsRelayThread();
        if (m_login->SocketServer().WaitListening(LISTEN_WAIT_MS) != 1)
            return Fail("the log-on server cannot listen on port " + std::to_string(loginPort));
        if (m_login->DatabaseServer().WaitListening(LISTEN_WAIT_MS) != 1)
            return Fail("the database server cannot listen on port " +
                        std::to_string(m_attributes.loginServerPort));
    }
    CKelvaneGameServer& server = *m_gameServer;
    const int linked = server.IsDatabaseConnected() ? 1 : server.ConnectToDatabase();
    if (linked == CGameToDatabaseServerConnector::CONNECT_NAME_IN_USE)
        return Fail("the database server refuses the game server: a game server named " +
                    WireText(m_attributes.name) + " at " + WireText(m_attributes.ip) + ":" +
                    std::to_string(m_attributes.mainPort) + " is already linked to it");
    if (linked == CGameToDatabaseServerConnector::CONNECT_RUN_ENDED)
        return Fail("the database server has ended the game server's run");
    m_keptRecordsLeft = linked == CGameToDatabaseServerConnector::CONNECT_KEPT_NOT_STORED;
    if (m_keptRecordsLeft) {
        m_error = server.Connector().KeptFailureText();
        return false;
    }
    m_notStored = linked == CGameToDatabaseServerConnector::CONNECT_NOT_STORED;
    if (m_notStored) {
        m_error = CGameToDatabaseServerConnector::NotStoredText(m_chipsWorker ? m_chipsWorker->RefusalReason()
                                                                              : std::string());
        return false;
    }
    if (linked < 1)
        return Fail("the game server cannot reach the database server");
    server.StartAllDesks();
    server.ResumeAllDesks();
    server.Start();
    server.Lobby().StartReceive();
    server.StartReceive();
    if (server.WaitListening(LISTEN_WAIT_MS) != 1)
        return Fail("the game server cannot listen on port " + std::to_string(m_attributes.mainPort));
    m_running = true;
    return true;
}

void CLocalServers::KeepLobbyConnection(int localPort)
{
    if (m_login)
        static_cast<CLocalLoginServer*>(m_login.get())->KeepConnectionFrom(localPort);
}

bool CLocalServers::HasChipsOut(int accountId, int64_t* bank)
{
    if (!m_login) {
        if (bank != nullptr)
            *bank = -1;
        return false;
    }
    return m_login->DatabaseServer().HasChipsOut(accountId, bank);
}

bool CLocalServers::RebuildLocalDesk(int tableId, const GameDeskRecord& record)
{
    CKelvaneGameServer& server = *m_gameServer;
    CGameDesk* desk = nullptr;
    for (CGameDesk* candidate : server.DeskSnapshot())
        if (candidate->GetId() == tableId)
            desk = candidate;
    if (desk == nullptr)
        return false;
    // The table's computer players stop answering and the table halts (its desk thread joined, the hand in
    // play ended with its chips given back) before anything is taken apart; no lock is held meanwhile.
    for (SComputer& computer : m_computers)
        if (computer.tableId == tableId)
            computer.player->Stop();
    desk->StopAfterHand();
    desk->StopDesk();
    desk->ResetDesk();
    desk->ClearSeats();
    for (auto it = m_computers.begin(); it != m_computers.end();) {
        if (it->tableId == tableId) {
            it->player->LeaveDesk();
            it = m_computers.erase(it);
        } else {
            ++it;
        }
    }
    // The table keeps its id: another table may hold the edited one.
    GameDeskRecord kept = record;
    kept.id = tableId;
    if (CGameRule* rule = desk->GetRule())
        rule->SetStakes(kept.lowLimitNumber, kept.limitType);
    desk->m_mockPlayerType = kept.mockPlayerType;
    desk->m_maxMockPlayer = kept.maxMockPlayer;
    desk->SetDeskName(WireText(kept.name));
    AddComputers(desk, kept);
    for (GameDeskRecord& table : m_tables)
        if (table.id == tableId)
            table = kept;
    desk->StartDesk();
    desk->Resume();
    desk->RefreshAllPlayers();
    return true;
}

void CLocalServers::SetGameSpeed(int seconds)
{
    for (CGameDesk* desk : m_gameServer->DeskSnapshot())
        desk->SetGameSpeed(seconds);
}

int64_t CLocalServers::LongestHandMs(int gameSpeed)
{
    return CKelvaneGameRule::LongestHandMs(gameSpeed, CComputerPlayer::LongestAnswerMs(gameSpeed));
}

void CLocalServers::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_running = false;
    // The computer players stop answering first, then every table halts, then the log-on side goes; the
    // computer players leave their tables before the game server deletes them.
    for (SComputer& computer : m_computers)
        computer.player->RequestStop();
    for (SComputer& computer : m_computers)
        computer.player->Stop();
    m_gameServer->StopAllDesks(1);
    // The run ends while the database server and the chips worker still store: the players' table chips
    // are then back in their banks.
    std::string notStored;
    m_gameServer->Connector().CloseRun(&notStored, &m_recordsLost);
    if (!notStored.empty())
        LogLine(notStored);
    m_chipsWorker.reset();
    m_login.reset();
    m_computers.clear();
    m_gameServer.reset();
}
