/*
 * Manages the game server's table list, its photo cache, its start and stop sequence, and the
 * messages of connections that have not yet joined a table. Table operations iterate a
 * DeskSnapshot copy taken under the table-list lock, so no call into a table runs while that leaf
 * lock is held. Start runs once, guarded by an atomic flag. Shutdown stops this server's threads,
 * the main socket, the lobby, the tables and finally the database link, and the destructor runs it
 * before deleting the tables. A join moves a connection from this server's list into a table's
 * list under that table's lock.
 */
#include "engine/server/GameServer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/desk/GameDesk.h"

namespace {

// Keeps at most maxLength characters, and a shorter text comes back whole. For example, a
// 120-character name cut to 99 keeps its first 99.
std::string Cut(const std::string& text, size_t maxLength)
{
    return text.substr(0, std::min(text.size(), maxLength));
}

} // namespace

CGameServer::CGameServer() : m_connector(this), m_lobby(this)
{
    m_socketServer.SetEntity(this);
    char name[64];
    // The object's address prefixes the mutex names, so the locks of two servers in one process
    // get different names.
    std::snprintf(name, sizeof(name), "%p", static_cast<void*>(this));
    m_totalsMutex.SetName(std::string(name) + "TotalPlayer");
    m_deskListLock.SetName(std::string(name) + "DeskList");
}

CGameServer::~CGameServer()
{
    // Shutdown comes first, so no thread can call into a table while the tables are deleted below.
    Shutdown();
    // The tables leave the list before they are deleted: a table's last calls into this server may still
    // read the list.
    std::vector<CGameDesk*> desks = DeskSnapshot();
    m_deskListLock.Lock();
    m_desks.Free();
    m_deskListLock.Unlock();
    for (CGameDesk* desk : desks) {
        // Each table is halted before it is deleted.
        desk->StopDesk();
        delete desk;
    }
}

void CGameServer::Shutdown()
{
    // The connector stops last: the tables are halted while the link they were given as their
    // database link is still running.
    StopThreads();
    m_socketServer.Stop();
    m_lobby.Shutdown();
    StopAllDesks(1);
    m_connector.StopThreads();
    m_connector.StopLink();
}

void CGameServer::Init(const std::string& name, const std::string& ip, int mainPort, int deskInfoPort,
                       const std::string& loginServerIp, int loginServerPort, int anyAddress)
{
    // Name and address are cut to 99 characters before going into the fixed wire fields.
    WriteWireText(m_serverInfo.m_name, Cut(name, 99));
    WriteWireText(m_serverInfo.m_ip, Cut(ip, 99));
    m_serverInfo.m_mainPort = mainPort;
    m_serverInfo.m_deskInfoPort = deskInfoPort;
    m_loginServerIp = Cut(loginServerIp, 99);
    m_loginServerPort = loginServerPort;
    SetName("GameServerEntity");
    // Only the addresses are set here; the ports begin accepting in Start.
    m_socketServer.SetAddress(ip, mainPort, anyAddress);
    m_lobby.Init(ip, deskInfoPort, anyAddress);
}

void CGameServer::SetConfigFile(const std::string& path)
{
    // The path is cut to MAX_PATH_LENGTH characters and its backslashes become '/'.
    m_configFile = CGameServerConfig::NormalisePath(path, CGameServerConfig::MAX_PATH_LENGTH);
}

int CGameServer::LoadServerAttribute(ServerAttributeRecord& record) const
{
    // Each configuration call reads the file named by the last SetConfigFile and passes the result
    // back unchanged.
    return CGameServerConfig::LoadServerAttribute(m_configFile, record);
}

int CGameServer::LoadDeskConfigs(std::vector<GameDeskRecord>& desks) const
{
    return CGameServerConfig::LoadDeskConfigs(m_configFile, desks);
}

int CGameServer::AddDeskConfig(const GameDeskRecord& desk) const
{
    return CGameServerConfig::AddDeskConfig(m_configFile, desk);
}

int CGameServer::RemoveAllDeskConfigs() const
{
    return CGameServerConfig::RemoveAllDeskConfigs(m_configFile);
}

CGameServerInfo CGameServer::GetServerInfo() const
{
    // The caller receives a copy of the server information.
    return m_serverInfo;
}

// ---------------------------------------------------------------------------------------------------------
// Tables

int CGameServer::AddDesk(CGameDesk* desk)
{
    // A null table is refused and nothing is taken over.
    if (!desk)
        return -1;
    // The lock is held across both the check and the add, so two concurrent adds cannot both pass
    // with the same id.
    CNamedMutexGuard guard(m_deskListLock);
    // Both the same pointer and a different table with a used id are refused. For example, a
    // second table with id 7 returns -1, is not added to the list, and is therefore not deleted by
    // this server.
    for (int i = 0; i < m_desks.m_count; ++i)
        if (m_desks.GetAt(i) == desk || m_desks.GetAt(i)->GetId() == desk->GetId())
            return -1;
    // Host and database link are set before the table becomes visible in the list.
    desk->SetHost(this);
    desk->SetDatabaseLink(&m_connector);
    return m_desks.Add(desk);
}

int CGameServer::GetDeskCount() const
{
    CNamedMutexGuard guard(m_deskListLock);
    return m_desks.m_count;
}

CGameDesk* CGameServer::GetDesk(int index) const
{
    CNamedMutexGuard guard(m_deskListLock);
    // An index outside 0 to count-1 gives null.
    if (index < 0 || index >= m_desks.m_count)
        return nullptr;
    return m_desks.GetAt(index);
}

std::vector<CGameDesk*> CGameServer::DeskSnapshot() const
{
    // Only the pointers are copied, under the lock. Callers then work on the copy with the lock
    // released, which keeps this lock a leaf.
    CNamedMutexGuard guard(m_deskListLock);
    std::vector<CGameDesk*> desks;
    desks.reserve(static_cast<size_t>(m_desks.m_count));
    for (int i = 0; i < m_desks.m_count; ++i)
        desks.push_back(m_desks.GetAt(i));
    return desks;
}

int CGameServer::ReadDeskConnectionCount(CGameDesk* desk) const
{
    return desk->GetListedCount();
}

void CGameServer::StartAllDesks()
{
    // Each table is resumed before it is started.
    for (CGameDesk* desk : DeskSnapshot()) {
        desk->Resume();
        desk->StartDesk();
    }
}

void CGameServer::ResumeAllDesks()
{
    for (CGameDesk* desk : DeskSnapshot())
        desk->Resume();
}

void CGameServer::StartDesk(int deskId)
{
    // AddDesk keeps ids unique, so at most one table matches.
    for (CGameDesk* desk : DeskSnapshot())
        if (desk->GetId() == deskId) {
            desk->Resume();
            desk->StartDesk();
        }
}

void CGameServer::ResumeDesk(int deskId)
{
    for (CGameDesk* desk : DeskSnapshot())
        if (desk->GetId() == deskId)
            desk->Resume();
}

int CGameServer::StopAllDesks(int halt)
{
    for (CGameDesk* desk : DeskSnapshot()) {
        // Every table stops after its current hand; with halt set, StopDesk also stops it at once.
        desk->StopAfterHand();
        if (halt)
            desk->StopDesk();
    }
    return 0;
}

int CGameServer::GetTotalConnections() const
{
    int total = 0;
    // Each count is read at a different moment, so the sum is only a momentary figure.
    for (CGameDesk* desk : DeskSnapshot())
        total += ReadDeskConnectionCount(desk);
    return total;
}

int CGameServer::GetTotalComputerPlayers() const
{
    int total = 0;
    for (CGameDesk* desk : DeskSnapshot())
        total += desk->CountComputerPlayers();
    return total;
}

int CGameServer::GetTotalMaxComputerPlayers() const
{
    // The maxima come from the settings file: their sum is kept within 32 bits.
    int64_t total = 0;
    // For example, two tables with a maximum of 2,000,000,000 each sum to 4,000,000,000 in 64
    // bits, which clamps to 2,147,483,647.
    for (CGameDesk* desk : DeskSnapshot())
        total += desk->m_maxMockPlayer;
    return static_cast<int>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

int CGameServer::PickSeatForComputerPlayer(int* deskIndex, int* seat)
{
    int index = -1;
    int chosenSeat = -1;
    std::vector<CGameDesk*> desks = DeskSnapshot();
    if (!desks.empty()) {
        int n;
        {
            std::lock_guard<std::mutex> guard(m_randomLock);
            // Only the draw is taken under the random lock; the tables are checked after it is
            // released.
            n = m_random.Below(static_cast<int>(desks.size()));
        }
        // Down from the drawn table to the first one with room for another computer player; the walk ends
        // there even when that table has no free seat.
        for (int i = n; i >= 0; --i) {
            CGameDesk* desk = desks[static_cast<size_t>(i)];
            if (desk->CountComputerPlayers() < desk->m_maxMockPlayer) {
                chosenSeat = desk->PickFreeSeat();
                index = i;
                break;
            }
        }
    }
    // Either output pointer may be null; the return value alone then reports the result.
    if (deskIndex)
        *deskIndex = index;
    if (seat)
        *seat = chosenSeat;
    // The result is 1 only when both a table and a seat were found.
    return index >= 0 && chosenSeat >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Photos

SDeskPhoto CGameServer::CachePhoto(int accountId, const uint8_t* bytes, int size, int64_t time)
{
    // The lookup, the possible eviction and the copy all happen under one hold of the photo lock.
    std::lock_guard<std::mutex> guard(m_photoLock);
    SDeskPhoto* found = TouchPhoto(accountId);
    if (!found) {
        // Bounded: the photo used least recently makes room.
        if (m_photos.size() >= static_cast<size_t>(MAX_CACHED_PHOTOS))
            m_photos.erase(m_photos.begin());
        // A new entry goes to the back, so it counts as the most recently used.
        m_photos.emplace_back();
        found = &m_photos.back();
        found->accountId = accountId;
    }
    // Null bytes or a size of 0 or less clear the image, but the entry and its time stay.
    if (bytes && size > 0)
        found->bytes.assign(bytes, bytes + size);
    else
        found->bytes.clear();
    found->time = time;
    // A copy is returned because the vector entry can move or be erased by later calls once the
    // lock is released.
    return *found;
}

bool CGameServer::FindCachedPhoto(int accountId, SDeskPhoto* photo)
{
    std::lock_guard<std::mutex> guard(m_photoLock);
    SDeskPhoto* found = TouchPhoto(accountId);
    // A null photo pointer just tests presence, though the lookup still counts as a use.
    if (found && photo)
        *photo = *found;
    return found != nullptr;
}

SDeskPhoto* CGameServer::TouchPhoto(int accountId)
{
    // The search is linear over at most 512 entries.
    auto found = std::find_if(m_photos.begin(), m_photos.end(),
                              [&](const SDeskPhoto& photo) { return photo.accountId == accountId; });
    if (found == m_photos.end())
        return nullptr;
    // The list runs from the least recently used to the most recently used.
    std::rotate(found, found + 1, m_photos.end());
    // The pointer is valid only while the vector is unchanged, which is why callers keep the photo
    // lock.
    return &m_photos.back();
}

void CGameServer::SendPhotoToDesk(const SDeskPhoto& photo, int deskId)
{
    for (CGameDesk* desk : DeskSnapshot())
        if (desk->GetId() == deskId)
            desk->OnPhotoArrived(photo);
}

// ---------------------------------------------------------------------------------------------------------
// Database link, start and messages

int CGameServer::ConnectToDatabase()
{
    // The connection uses the database server address stored by Init.
    return m_connector.Connect(m_loginServerIp, m_loginServerPort);
}

void CGameServer::OnRunEnded()
{
    // Each table ends the run from a snapshot, without the table-list lock.
    for (CGameDesk* desk : DeskSnapshot())
        desk->EndRun();
}

int CGameServer::Start()
{
    int expected = 0;
    // Only the caller that turns the flag from 0 to 1 starts the threads; concurrent and later
    // callers get 0.
    if (!m_started.compare_exchange_strong(expected, 1))
        return 0;
    m_socketServer.Start();
    m_lobby.Start();
    m_connector.StartLink();
    StartCleanupThread();
    return 1;
}

void CGameServer::ListenAgain()
{
    // Before the first Start there is nothing to listen again for. StopAccepting leaves the flag
    // set, so this works after a stop.
    if (m_started.load() == 0)
        return;
    m_socketServer.Start();
    m_lobby.ListenAgain();
}

void CGameServer::StopAccepting()
{
    m_socketServer.Stop();
    m_lobby.StopAccepting();
}

int CGameServer::WaitListening(int ms)
{
    // The main port is checked first; if it fails, the lobby is not waited for.
    int main = m_socketServer.WaitListening(ms);
    if (main != 1)
        return main;
    return m_lobby.WaitListening(ms);
}

int CGameServer::OnDeskAdmin(const MsgDeskAdmin& message)
{
    if (message.code == DESK_ADMIN_RESUME) {
        // A table id below 0 selects every table.
        if (message.tableId < 0)
            StartAllDesks();
        else
            StartDesk(message.tableId);
        // Start's result is ignored: after the first start it returns 0 and starts nothing.
        Start();
        // Start leaves the receive loops to its caller, so both are started here.
        m_lobby.StartReceive();
        StartReceive();
    } else if (message.code == DESK_ADMIN_STOP) {
        StopAllDesks(1);
    }
    return 0;
}

int CGameServer::OnMessage(CPlayer* connection, const char* body, int length, int type)
{
    switch (type) {
    case MSG_CONNECTION_LOST:
        DisconnectClient(connection);
        break;
    case MSG_REQUEST:
        // HasRecord checks the length before RecordFrom reads; shorter bodies are ignored.
        if (HasRecord<MsgRequest>(length)) {
            MsgRequest request = RecordFrom<MsgRequest>(body, length);
            // A join request is the only request code acted on here.
            if (request.code == REQUEST_JOIN_DESK)
                JoinDesk(connection, request.tableId);
        }
        break;
    case MSG_TABLE_LOGON:
        if (HasRecord<MsgTableLogon>(length))
            OnTableLogon(connection, RecordFrom<MsgTableLogon>(body, length));
        break;
    default:
        // MSG_DESK_ADMIN included: table administration is never taken from the network.
        break;
    }
    return 0;
}

void CGameServer::JoinDesk(CPlayer* connection, int deskId)
{
    CGameDesk* target = nullptr;
    // The table is looked up by id in a snapshot, not under the list lock.
    for (CGameDesk* desk : DeskSnapshot())
        if (desk->GetId() == deskId) {
            target = desk;
            break;
        }
    if (!target) {
        // No table reads it: closed and deleted like a lost connection.
        DisconnectConnection(connection);
        return;
    }
    // Out of this server's list first, so that no two entities ever read the connection at once; the
    // receive thread holds a reference while this handler runs.
    RemoveConnection(connection, 0);
    int added;
    {
        // The table's lock covers only the add and is released before OnPlayerJoined.
        CDeskLock lock(target);
        added = target->AddConnection(connection);
    }
    // A refused connection has already left this server's list, so it is disconnected here rather
    // than left in neither list.
    if (!added) {
        DisconnectConnection(connection);
        return;
    }
    target->OnPlayerJoined(connection);
}

void CGameServer::OnTableLogon(CPlayer* connection, const MsgTableLogon& logon)
{
    // The session is recorded as a table records it, so that the identity reply is accepted for a
    // connection that logs on before it joins; a connection logged on already keeps its log-on.
    if (connection->m_logonState.load() == 1)
        return;
    MsgIdentityCheck check;
    // The session fields are written under the totals mutex, as the database link does when it
    // changes them.
    WaitTotals();
    connection->m_sessionNumber = logon.sessionNumber;
    // The copy is bounded by both the destination and the source field sizes.
    ReadWireText(connection->m_sessionText1, sizeof(connection->m_sessionText1), logon.sessionText1,
                 sizeof(logon.sessionText1));
    ReadWireText(connection->m_sessionText2, sizeof(connection->m_sessionText2), logon.sessionText2,
                 sizeof(logon.sessionText2));
    ReleaseTotals();
    check.sessionNumber = logon.sessionNumber;
    // The connection's id goes into the 32-bit wire field.
    check.connectionHandle = static_cast<int32_t>(connection->GetId());
    // The check is built from the connection's stored, bounded copies, not straight from the
    // message.
    std::memcpy(check.sessionText1, connection->m_sessionText1, sizeof(check.sessionText1));
    std::memcpy(check.sessionText2, connection->m_sessionText2, sizeof(check.sessionText2));
    // The identity request is sent after the totals mutex is released.
    m_connector.RequestIdentity(check);
}
