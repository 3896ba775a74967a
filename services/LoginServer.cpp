#include "services/LoginServer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/base/Text.h"
#include "services/RelayRecords.h"

int CLoginSocketServer::HandleAccepted(int socket, const std::string& peerIp)
{
    CPlayer* connection = new CPlayer(socket);
    connection->m_peerAddress = peerIp;
    m_entity->LockConnections();
    connection->m_sessionNumber = m_entity->m_nextConnectionSerial++;
    int added = m_entity->AddConnection(connection);
    m_entity->UnlockConnections();
    if (!added)
        delete connection;
    return 1;
}

int CLogonRelayThread::Run()
{
    return m_server->RunLogonRelay();
}

CLoginServer::CLoginServer(const std::string& databaseFile, const std::string& workFolder)
    : m_databaseServer(this, workFolder), m_worker(databaseFile, workFolder), m_workFolder(workFolder),
      m_relayThread(this)
{
    m_nextConnectionSerial = 1;
    SetIdleLimitMs(IDLE_LIMIT_MS);
    m_socketServer.SetEntity(this);
    m_directoryLock.Create("GameServerArray");
    if (!m_workFolder.empty() && m_workFolder.back() != '/')
        m_workFolder += '/';
}

CLoginServer::~CLoginServer()
{
    Shutdown();
    m_directoryLock.Close();
}

void CLoginServer::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    StopThreads();
    m_socketServer.Stop();
    // The database server's threads read this entity's connections and directory.
    m_databaseServer.Shutdown();
    m_worker.Stop();
    m_relayThread.Stop();
    // Work still queued holds connection references; let them go so the connections can be deleted.
    if (m_started) {
        m_worker.SetReplyEntity(this);
        m_worker.DropQueuedLogonWork();
    }
    DropPasswords();
}

int CLoginServer::Init(const std::string& ip, int port, int any)
{
    SetName("LoginServerEntity");
    m_socketServer.SetAddress(ip, port, any);
    return 1;
}

void CLoginServer::SetNoticeHandler(COperatorNotice notice)
{
    m_worker.SetNoticeHandler(std::move(notice));
}

int CLoginServer::Start()
{
    if (m_started)
        return 1;
    m_started = 1;
    // The queue is opened once, and emptied before any writer or the worker runs: records of an earlier
    // run are dropped, since the connections they answer are gone. The operator is told how many.
    m_logonQueue.CreateLock(CDataOperation::LOGON_QUEUE_LOCK);
    if (m_logonQueue.Open(m_worker.WorkFile(CDataOperation::LOGON_QUEUE_FILE))) {
        std::vector<char> buffer(RELAY_RECORD_MAX);
        int dropped = 0;
        m_logonQueue.Lock();
        for (int64_t offset = 0;;) {
            int type = 0;
            const int length = m_logonQueue.ReadAt(offset, buffer.data(), RELAY_RECORD_MAX, type);
            if (length <= 0)
                break;
            ++dropped;
            offset += length;
        }
        const int64_t cut = m_logonQueue.TakeBytesCut();
        m_logonQueue.Truncate();
        m_logonQueue.Unlock();
        if (cut > 0)
            m_worker.Notice(std::string("the queue file ") + CDataOperation::LOGON_QUEUE_FILE +
                            " was damaged: " + std::to_string(cut) + " bytes were cut");
        if (dropped > 0)
            m_worker.Notice(std::to_string(dropped) + " log-on record(s) left in " +
                            CDataOperation::LOGON_QUEUE_FILE + " by the earlier run were dropped");
        m_queueOpen.store(true);
    } else {
        m_worker.Notice(QUEUE_OPEN_FAILED);
    }
    StartLogonRelayThread();
    StartCleanupThread();
    m_socketServer.Start();
    return 1;
}

int CLoginServer::StartLogonRelayThread()
{
    m_relayThread.Start();
    return 1;
}

int CLoginServer::RunLogonRelay()
{
    m_worker.SetReplyEntity(this);
    m_worker.LogonRelayLoop();
    return 1;
}

int64_t CLoginServer::NextPhotoTime()
{
    static std::atomic<int64_t> s_last{0};
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    int64_t last = s_last.load();
    int64_t next;
    do {
        next = std::max(now, last + 1);
    } while (!s_last.compare_exchange_weak(last, next));
    return next;
}

void CLoginServer::SetLogonState(CPlayer* connection, int state)
{
    int old = connection->m_logonState.exchange(state);
    if (old == 1 && state != 1)
        m_loggedOnCount.fetch_sub(1);
    else if (old != 1 && state == 1)
        m_loggedOnCount.fetch_add(1);
}

int CLoginServer::IsUserLoggedOn(int accountId, const CPlayer* except)
{
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        if (c != except && c->m_logonState.load() == 1 && c->m_accountId == accountId)
            return 1;
    }
    return 0;
}

std::string CLoginServer::TakePassword(uint32_t ticket)
{
    std::lock_guard<std::mutex> guard(m_passwordMutex);
    auto found = m_passwords.find(ticket);
    if (found == m_passwords.end())
        return {};
    // A copy, then the whole buffer that held it is wiped: a move would leave a short password in the
    // small-string buffer of the entry.
    std::string password(found->second);
    WipeText(found->second);
    m_passwords.erase(found);
    return password;
}

void CLoginServer::DropPassword(uint32_t ticket)
{
    std::lock_guard<std::mutex> guard(m_passwordMutex);
    auto found = m_passwords.find(ticket);
    if (found == m_passwords.end())
        return;
    WipeText(found->second);
    m_passwords.erase(found);
}

void CLoginServer::DropPasswords()
{
    std::lock_guard<std::mutex> guard(m_passwordMutex);
    for (auto& entry : m_passwords)
        WipeText(entry.second);
    m_passwords.clear();
}

bool CLoginServer::AppendRecord(const void* record, int length)
{
    if (!m_queueOpen.load())
        return false;
    m_logonQueue.Lock();
    int written = m_logonQueue.Append(record, length);
    m_logonQueue.Unlock();
    return written == length;
}

bool CLoginServer::MayStaySilent(const CPlayer* connection) const
{
    return connection->m_logonState.load() != -1;
}

int CLoginServer::OnMessage(CPlayer* connection, const char* body, int length, int type)
{
    if (!connection)
        return 0;
    switch (type) {
    case MSG_LOGON:
        if (body && HasRecord<MsgLogon>(length))
            connection->MarkValid();
        QueueLogon(connection, body, length);
        break;
    case MSG_REQUEST:
        if (body && length >= 8 && RecordFrom<MsgRequest>(body, length).code == REQUEST_LIST) {
            connection->MarkValid();
            SendDirectory(connection);
        }
        break;
    case MSG_STATS_REQUEST:
        QueueStatsRequest(connection);
        break;
    case MSG_PHOTO:
        QueuePhoto(connection, body, length);
        break;
    case MSG_CONNECTION_LOST:
        DisconnectClient(connection);
        break;
    default:
        break;
    }
    return 1;
}

void CLoginServer::QueueLogon(CPlayer* connection, const char* body, int length)
{
    // A queue that could not be opened drops the log-on (reported once at start); so does a short record.
    if (!m_queueOpen.load() || !body || !HasRecord<MsgLogon>(length))
        return;
    MsgLogon request = RecordFrom<MsgLogon>(body, length);
    LockConnections();
    // One queued log-on per connection: a client that repeats its request before the answer would
    // otherwise fill the queue and keep the worker busy with password checks for everybody else.
    if (connection->m_logonState.load() == 0) {
        UnlockConnections();
        return;
    }
    SetLogonState(connection, 0);
    connection->SetName(WireText(request.userName));

    RelayLogon record;
    record.version = request.version;
    record.connection = connection->GetId();
    WriteWireText(record.userName, WireText(request.userName));
    record.sessionNumber = connection->m_sessionNumber;
    {
        std::lock_guard<std::mutex> guard(m_passwordMutex);
        do {
            record.passwordTicket = ++m_nextTicket;
        } while (record.passwordTicket == 0 || m_passwords.count(record.passwordTicket) != 0);
        // Straight into its entry: a temporary text would leave a copy behind.
        std::string& slot = m_passwords[record.passwordTicket];
        slot.reserve(sizeof(request.password));
        slot.assign(request.password, strnlen(request.password, sizeof(request.password)));
    }
    WipeBytes(request.password, sizeof(request.password));
    // The receive buffer is the receive loop's own and is not read again: the password goes from it too.
    WipeBytes(const_cast<char*>(body) + offsetof(MsgLogon, password), sizeof(request.password));
    // The reference is raised before the record exists, so the worker can never drop it first.
    connection->AddRef();
    if (!AppendRecord(&record, sizeof(record))) {
        DropPassword(record.passwordTicket);
        SetLogonState(connection, -1);
        CPlayer::ReleaseRef(connection);
    }
    UnlockConnections();
}

void CLoginServer::QueueStatsRequest(CPlayer* connection)
{
    LockConnections();
    // One statistics job per connection at a time: later requests are dropped until it is answered.
    if (connection->m_logonState.load() == 1 && m_queueOpen.load() && !connection->m_statsPending.load()) {
        RelayStatsRequest record;
        record.accountId = connection->m_accountId;
        record.connection = connection->GetId();
        connection->AddRef();
        connection->m_statsPending.store(true);
        if (!AppendRecord(&record, sizeof(record))) {
            connection->m_statsPending.store(false);
            CPlayer::ReleaseRef(connection);
        }
    }
    UnlockConnections();
}

void CLoginServer::QueuePhoto(CPlayer* connection, const char* body, int length)
{
    if (!body || !HasRecord<MsgPhoto>(length))
        return;
    MsgPhoto photo = RecordFrom<MsgPhoto>(body, length);
    int n = photo.header.size;
    // Only a photo whose bytes are all in the message, and no larger than a photo may be.
    if (!IsPhotoSizeAllowed(n) || n > length - PHOTO_PREFIX_SIZE)
        return;
    LockConnections();
    // One photo job per connection at a time: each costs the worker a decode and an encode, and log-ons
    // wait behind it. Later uploads are dropped until it is done.
    if (connection->m_logonState.load() == 1 && !connection->m_photoPending.load()) {
        std::vector<char> record(sizeof(RelayPhotoHead) + static_cast<size_t>(n));
        RelayPhotoHead head;
        head.length = static_cast<int32_t>(record.size());
        head.decodeLength = n;
        head.connection = connection->GetId();
        head.accountId = connection->m_accountId;
        WriteWireText(head.userName, connection->GetName());
        std::memcpy(record.data(), &head, sizeof(head));
        std::memcpy(record.data() + sizeof(head), body + PHOTO_PREFIX_SIZE, static_cast<size_t>(n));
        connection->m_photoPending.store(true);
        if (!AppendRecord(record.data(), static_cast<int>(record.size())))
            connection->m_photoPending.store(false);
    }
    UnlockConnections();
}

void CLoginServer::SendDirectory(CPlayer* connection)
{
    LockConnections();
    m_directoryLock.LockEntity();
    for (int i = 0; i < m_directory.m_count; ++i) {
        MsgGameServerInfo message;
        m_directory.GetAt(i).ToMessage(message);
        message.firstFlag = i == 0 ? 1 : 0;
        message.lastFlag = i == m_directory.m_count - 1 ? 1 : 0;
        Send(connection, &message, sizeof(message));
    }
    m_directoryLock.UnlockEntity();
    UnlockConnections();
}

int CLoginServer::DisconnectClient(CPlayer* connection)
{
    LockConnections();
    if (connection->m_logonState.load() == 1 && FindConnectionById(connection->GetId()))
        SetLogonState(connection, 0);
    DisconnectConnection(connection);
    UnlockConnections();
    return 1;
}

int CLoginServer::RegisterGameServer(CPlayer* connection, const MsgGameServerInfo& message)
{
    CGameServerInfo entry = CGameServerInfo::FromMessage(message);
    entry.m_socket = connection->m_socket;
    entry.m_connectionId = connection->GetId();
    m_directoryLock.LockEntity();
    int index = m_directory.AddOrReplace(entry, MAX_GAME_SERVERS);
    if (index < 0) {
        // Another live link holds the address (a game server whose old link has not been seen to go yet):
        // the registration waits until that link goes, and never replaces it.
        auto same = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const CGameServerInfo& waiting) {
            return waiting.m_connectionId == entry.m_connectionId;
        });
        if (same != m_waiting.end())
            *same = entry;
        else if (m_waiting.size() < static_cast<size_t>(MAX_GAME_SERVERS))
            m_waiting.push_back(entry);
    }
    m_directoryLock.UnlockEntity();
    return index >= 0 ? 0 : -1;
}

int CLoginServer::OnGameServerLost(CPlayer* connection)
{
    m_directoryLock.LockEntity();
    const uint32_t id = connection->GetId();
    m_directory.RemoveByConnection(id);
    m_waiting.erase(
        std::remove_if(m_waiting.begin(), m_waiting.end(),
                       [&](const CGameServerInfo& waiting) { return waiting.m_connectionId == id; }),
        m_waiting.end());
    // Registrations that waited for a place another link held take it now, oldest first.
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (m_directory.AddOrReplace(*it, MAX_GAME_SERVERS) >= 0)
            it = m_waiting.erase(it);
        else
            ++it;
    }
    m_directoryLock.UnlockEntity();
    return 0;
}

CGameServerInfoArray CLoginServer::GetDirectory()
{
    m_directoryLock.LockEntity();
    CGameServerInfoArray copy(m_directory);
    m_directoryLock.UnlockEntity();
    return copy;
}
