#include "engine/server/LobbyServer.h"

#include <algorithm>

#include "engine/desk/GameDesk.h"
#include "engine/hand/GameRule.h"
#include "engine/server/GameServer.h"

int CLobbyBroadcastThread::Run()
{
    return m_lobby->BroadcastLoop();
}

CLobbyServer::CLobbyServer(CGameServer* server) : m_server(server)
{
    SetIdleLimitMs(IDLE_LIMIT_MS);
    m_socketServer.SetEntity(this);
}

CLobbyServer::~CLobbyServer()
{
    StopThreads();
    Shutdown();
}

int CLobbyServer::AddConnection(CPlayer* connection)
{
    int result = CComEntityBase::AddConnection(connection);
    if (m_server)
        m_server->OnLobbyConnectionsChanged();
    return result;
}

int CLobbyServer::RemoveConnection(CPlayer* connection, int deleteFlag)
{
    int result = CComEntityBase::RemoveConnection(connection, deleteFlag);
    if (m_server)
        m_server->OnLobbyConnectionsChanged();
    return result;
}

void CLobbyServer::Init(const std::string& ip, int port, int anyAddress)
{
    SetName("LobbyServerEntity");
    m_socketServer.SetAddress(ip, port, anyAddress);
}

int CLobbyServer::Start()
{
    m_socketServer.Start();
    m_broadcastEnded.store(0);
    if (!m_broadcastThread.Start())
        m_broadcastEnded.store(1);
    StartCleanupThread();
    return 1;
}

void CLobbyServer::Shutdown()
{
    m_socketServer.Stop();
    m_broadcastThread.Stop();
    m_broadcastEnded.store(1);
    StopThreads();
}

int CLobbyServer::OnMessage(CPlayer* connection, const char* body, int length, int type)
{
    if (type == MSG_CONNECTION_LOST) {
        DisconnectConnection(connection);
        return 0;
    }
    if (type != MSG_REQUEST || !HasRecord<MsgRequest>(length))
        return 0;
    MsgRequest request = RecordFrom<MsgRequest>(body, length);
    if (request.code != REQUEST_LIST)
        return 0;
    connection->MarkValid();
    // The receive loop checks the read pause on the process clock, so the interval is measured on it too.
    const int64_t now = CSleeper::Default().NowMs();
    if (connection->m_lastListAnswerMs >= 0 &&
        now - connection->m_lastListAnswerMs < LIST_REQUEST_INTERVAL_MS) {
        // Too soon: dropped, and nothing more is read from this peer until the next answer is due, so a
        // flood waits in its own socket buffers instead of keeping the receive thread busy.
        connection->m_readPausedUntilMs = connection->m_lastListAnswerMs + LIST_REQUEST_INTERVAL_MS;
        return 0;
    }
    connection->m_lastListAnswerMs = now;
    // The entries are read from the tables without this lock's help: the receive thread holds it here,
    // and each table is read under its own lock, within a short wait.
    SendEntries(connection, MakeDeskEntries());
    return 0;
}

std::vector<MsgDeskInfo> CLobbyServer::MakeDeskEntries() const
{
    std::vector<MsgDeskInfo> entries;
    if (!m_server)
        return entries;
    std::vector<CGameDesk*> desks = m_server->DeskSnapshot();
    for (size_t i = 0; i < desks.size(); ++i) {
        CGameDesk* desk = desks[i];
        if (desk->GetId() <= 0)
            continue;
        MsgDeskInfo entry;
        WriteWireText(entry.tableName, desk->GetDeskName());
        entry.tableId = desk->GetId();
        entry.connections = m_server->ReadDeskConnectionCount(desk);
        entry.seatedPlayers = desk->GetSeatedCount();
        if (CGameRule* rule = desk->GetRule()) {
            entry.lowLimit = rule->GetLowLimit();
            entry.limitType = rule->GetLimitType();
        }
        entry.firstFlag = i == 0 ? 1 : 0;
        entry.lastFlag = i + 1 == desks.size() ? 1 : 0;
        entries.push_back(entry);
    }
    return entries;
}

void CLobbyServer::SendEntries(CPlayer* connection, const std::vector<MsgDeskInfo>& entries)
{
    for (const MsgDeskInfo& entry : entries)
        SendTo(connection, &entry, sizeof(entry));
}

int CLobbyServer::BroadcastLoop()
{
    CStopToken& stop = m_broadcastThread.StopToken();
    while (!stop.StopRequested()) {
        LockConnections();
        int listed = GetConnectionCount();
        UnlockConnections();
        int n = listed > 0 ? listed : 3;
        if (!m_sleeper->Pause(CYCLE_MS / n, &stop))
            break;

        LockConnections();
        int count = GetConnectionCount();
        UnlockConnections();
        if (!m_sleeper->Pause(AFTER_COUNT_MS, &stop))
            break;

        // Small batches with pauses between them, so the receive thread is never shut out for long.
        bool stopping = false;
        for (int first = 0; first < count; first += BATCH_SIZE) {
            if (!m_sleeper->Pause(BATCH_PAUSE_MS, &stop)) {
                stopping = true;
                break;
            }
            std::vector<MsgDeskInfo> entries = MakeDeskEntries();
            LockConnections();
            int now = GetConnectionCount();
            if (now < first) {
                UnlockConnections();
                break;
            }
            int end = std::min({first + BATCH_SIZE, count, now});
            for (int i = first; i < end; ++i)
                SendEntries(GetConnection(i), entries);
            UnlockConnections();
        }
        if (stopping)
            break;
    }
    m_broadcastEnded.store(1);
    return 1;
}
