/*
 * Keeps an entity's list of connection records and runs its traffic on two threads. The receive
 * loop gathers sockets under the connection lock and waits on them without it. It then reads
 * framed messages (a four-byte little-endian length, then a body starting with its type) and hands
 * each to OnMessage with the lock held. Sends build the same frame and queue it on the record for
 * the shared send writer. Records leave the list through RemoveConnection or DisconnectConnection,
 * and the cleanup thread deletes pending records once nothing refers to them and closes
 * connections silent past the idle limit.
 */
#include "framework/ComEntityBase.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "framework/SendWriter.h"
#include "platform/base/LittleEndian.h"
#include "platform/base/Sleeper.h"
#include "platform/net/Socket.h"

namespace {

// Only ever incremented here; SetName puts its current value into lock names.
std::atomic<int> g_entityCount{0};
std::atomic<int> g_defaultMaxConnections{CComEntityBase::DEFAULT_MAX_CONNECTIONS};
// Cleanup sweeps between two looks for silent connections.
const int SWEEPS_PER_SILENCE_CHECK = 10;

// Messages read from one connection in one pass at most, so a busy peer cannot starve the others.
const int MAX_STEPS_PER_PASS = 64;
// Both the poll wait and the idle wait of one receive pass.
const int PASS_PAUSE_MS = 10;

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Receive side

int CComRecvThread::Run()
{
    m_target->ReceiveLoop();
    return 1;
}

CTcpCommunication::CTcpCommunication(CComEntityBase* entity) : m_entity(entity), m_thread(this) {}

CTcpCommunication::~CTcpCommunication()
{
    // Cleared before Stop, so the loop leaves at its next check even while it waits.
    m_running.store(0);
    m_thread.Stop();
}

int CTcpCommunication::ReceiveLoop()
{
    CComEntityBase* entity = m_entity;
    // Ended cleared and started set as the loop begins; ended is set again only when it leaves.
    entity->m_receiveEnded.store(0);
    entity->m_receiveStarted.store(1);
    std::vector<CSocketApi::PollEntry> entries;
    std::vector<uint32_t> ids;
    while (m_running.load() && !m_thread.StopRequested()) {
        // Gather the sockets to wait on without holding the lock during the wait.
        entries.clear();
        ids.clear();
        bool anyLost = false;
        // The clock is read at most once per pass, and only when some connection has a read pause.
        int64_t now = -1; // read only when a connection's reads are paused
        entity->LockConnections();
        for (int i = 0; i < entity->GetConnectionCount(); ++i) {
            CPlayer* c = entity->GetConnection(i);
            if (c->m_computerPlayer || c->m_socket < 0)
                continue;
            // A listed broken connection makes this pass skip the wait, so its loss reaches the
            // handler without delay.
            if (c->IsBroken()) {
                anyLost = true;
                continue;
            }
            // A paused connection is left out of the poll, so its data waits in its socket buffers
            // until the pause time passes.
            if (c->m_readPausedUntilMs != 0) {
                if (now < 0)
                    now = CSleeper::Default().NowMs();
                if (c->m_readPausedUntilMs > now)
                    continue;
            }
            // Entries and ids stay parallel; ids rather than indexes match results back, since the
            // list may change while it is unlocked.
            entries.push_back({c->m_socket, false});
            ids.push_back(c->GetId());
        }
        entity->UnlockConnections();

        int ready = 0;
        if (!entries.empty() && !anyLost)
            ready = CSocketApi::PollReadable(entries, PASS_PAUSE_MS);
        else
            m_thread.StopToken().WaitFor(PASS_PAUSE_MS);
        if (!m_running.load() || m_thread.StopRequested())
            break;
        // Nothing readable and nothing lost: the next pass gathers afresh.
        if (ready == 0 && !anyLost && !entries.empty())
            continue;
        // When the wait was skipped for a lost connection, a zero-time poll still marks which
        // sockets have data, so they are read in this same pass.
        if (!entries.empty() && anyLost)
            CSocketApi::PollReadable(entries, 0);

        entity->LockConnections();
        // The count is read again at every step: handlers may add or remove connections.
        for (int i = 0; i < entity->GetConnectionCount(); ++i) {
            CPlayer* c = entity->GetConnection(i);
            if (c->m_computerPlayer || c->m_socket < 0)
                continue;
            bool readable = false;
            // A connection added after the gather has no id here and stays unread until the next
            // pass.
            for (size_t k = 0; k < ids.size(); ++k)
                if (ids[k] == c->GetId()) {
                    readable = entries[k].readable;
                    break;
                }
            if (c->IsBroken()) {
                entity->OnMessage(c, nullptr, -1, -1);
                continue;
            }
            // A failed read marks the connection broken; it is reported now only if it still sits
            // at index i, otherwise the next pass reports it as broken.
            if (readable && !ReadConnection(c, i)) {
                c->MarkBroken();
                if (i < entity->GetConnectionCount() && entity->GetConnection(i) == c)
                    entity->OnMessage(c, nullptr, -1, -1);
            }
        }
        entity->UnlockConnections();
    }
    entity->m_receiveEnded.store(1);
    m_started.store(0);
    return 1;
}

// A message may arrive over many calls: partial prefix bytes are kept in m_prefix and the partial
// body in m_body with its offset and bytes left.
bool CTcpCommunication::ReadConnection(CPlayer* c, int index)
{
    CComEntityBase* entity = m_entity;
    for (int step = 0; step < MAX_STEPS_PER_PASS; ++step) {
        // No body is pending, so the next bytes belong to a length prefix.
        if (c->m_bodyBytesLeft == 0) {
            int got = CSocketApi::RecvNow(c->m_socket, c->m_prefix + c->m_prefixBytes, 4 - c->m_prefixBytes);
            // No data for now; true keeps the connection and ends this pass for it.
            if (got == -2)
                return true;
            // Zero means the peer closed; a negative result is an error; either way the connection
            // fails.
            if (got <= 0)
                return false;
            c->m_prefixBytes += got;
            if (c->m_prefixBytes < 4)
                continue;
            uint32_t length = ReadLittleEndian32(c->m_prefix);
            c->m_prefixBytes = 0;
            // A zero length is skipped and the next prefix is read.
            if (length == 0)
                continue;
            // Longer than any server accepts, or too short to hold a type: a protocol error.
            if (length > static_cast<uint32_t>(CComEntityBase::MAX_BODY) || length < 4)
                return false;
            // Zero-filled and never smaller than MIN_BODY_BUFFER, so a 6-byte body still gets a
            // buffer of MIN_BODY_BUFFER bytes, and reads past its end see zeros.
            c->m_body.assign(std::max<size_t>(length, CComEntityBase::MIN_BODY_BUFFER), 0);
            c->m_bodyLength = static_cast<int>(length);
            c->m_bodyBytesLeft = static_cast<int>(length);
            c->m_bodyOffset = 0;
            continue;
        }
        int got = CSocketApi::RecvNow(c->m_socket, c->m_body.data() + c->m_bodyOffset, c->m_bodyBytesLeft);
        if (got == -2)
            return true;
        if (got <= 0)
            return false;
        c->m_bodyOffset += got;
        c->m_bodyBytesLeft -= got;
        if (c->m_bodyBytesLeft > 0)
            continue;

        // The body is moved out, so the record is ready for the next prefix and the bytes stay
        // valid while the handler runs.
        std::vector<char> body;
        body.swap(c->m_body);
        int length = c->m_bodyLength;
        c->m_bodyLength = 0;
        c->m_bodyOffset = 0;
        // Hold the record while its handler runs: the handler may drop it.
        c->AddRef();
        entity->OnMessage(c, body.data(), length, ReadLittleEndianInt32(body.data()));
        // These are read before ReleaseRef, because the record may be deleted once its reference
        // is dropped.
        bool stillHere = index < entity->GetConnectionCount() && entity->GetConnection(index) == c;
        bool broken = c->IsBroken();
        // A pause set by the handler, like the lobby's too-soon rule, stops reading at once.
        bool paused = c->m_readPausedUntilMs != 0 && c->m_readPausedUntilMs > CSleeper::Default().NowMs();
        CPlayer::ReleaseRef(c);
        // True: the connection is fine, but this pass stops reading it.
        if (!stillHere || broken || paused)
            return true;
    }
    // After MAX_STEPS_PER_PASS messages the others get their turn; the bytes left make the socket
    // readable again next pass.
    return true;
}

int CCleanupThread::Run()
{
    return m_entity->CleanupLoop();
}

// ---------------------------------------------------------------------------------------------------------
// Entity

CComEntityBase::CComEntityBase() : m_receive(this), m_cleanupThread(this)
{
    g_entityCount.fetch_add(1);
    SetName("EntityBase");
}

CComEntityBase::~CComEntityBase()
{
    // Stops the cleanup loop, whose condition reads this flag.
    m_stop.store(1);
    StopThreads();
    // Records still listed or pending go once nothing refers to them; computer players belong to their
    // manager.
    LockConnections();
    // Emptied from the end, so nothing shifts; each record drops this list's reference and is
    // deleted only when no other list still holds it.
    while (m_connections.m_count > 0) {
        CPlayer* c = m_connections.GetAt(m_connections.m_count - 1);
        m_connections.RemoveAt(m_connections.m_count - 1);
        m_listedCount.store(m_connections.m_count);
        c->ReleaseListRef();
        if (!c->m_computerPlayer && c->GetListCount() <= 0)
            CPlayer::DeleteWhenUnused(c);
    }
    UnlockConnections();
    LockPendingDelete();
    while (m_pendingDelete.m_count > 0) {
        CPlayer* c = m_pendingDelete.GetAt(m_pendingDelete.m_count - 1);
        m_pendingDelete.RemoveAt(m_pendingDelete.m_count - 1);
        if (!c->m_computerPlayer && c->GetListCount() <= 0)
            CPlayer::DeleteWhenUnused(c);
    }
    UnlockPendingDelete();
}

void CComEntityBase::SetName(const std::string& name)
{
    // The count at the time of the call names both locks: with a count of 3, the name
    // "LobbyServerEntity" gives "LobbyServerEntity3" and "LobbyServerEntityErrorArray3".
    std::string n = std::to_string(g_entityCount.load());
    m_connectionLock.Create(name + n);
    m_pendingDeleteLock.Create(name + "ErrorArray" + n);
}

int CComEntityBase::AddConnection(CPlayer* connection)
{
    if (!connection)
        return 0;
    // The list reference is taken before the lock and given back below when the record is not
    // listed.
    connection->AddListRef();
    LockConnections();
    int index = -1;
    // Computer players are listed past the maximum; with a maximum of 2 and 2 listed, a third
    // socket connection is refused but a computer player is still added.
    if (connection->m_computerPlayer || m_connections.m_count < GetMaxConnections())
        index = m_connections.Add(connection);
    // The count is mirrored in an atomic so it can be read without the lock.
    m_listedCount.store(m_connections.m_count);
    UnlockConnections();
    if (index < 0) {
        connection->ReleaseListRef();
        return 0;
    }
    return 1;
}

int CComEntityBase::RemoveConnection(CPlayer* connection, int deleteFlag)
{
    bool found = false;
    LockConnections();
    int index = m_connections.Find(connection);
    if (index >= 0) {
        m_connections.RemoveAt(index);
        m_listedCount.store(m_connections.m_count);
        connection->ReleaseListRef();
        found = true;
    }
    UnlockConnections();
    // Only a record this entity really held, and that no other list holds, is deleted; queued sends or a
    // handler still using it delay the deletion until they let go.
    if (found && deleteFlag && !connection->m_computerPlayer && connection->GetListCount() <= 0)
        CPlayer::DeleteWhenUnused(connection);
    return found ? 1 : 0;
}

// Reads the list without taking the lock, so callers hold the connection lock.
CPlayer* CComEntityBase::FindConnectionById(uint32_t id) const
{
    for (int i = 0; i < m_connections.m_count; ++i)
        if (m_connections.GetAt(i)->GetId() == id)
            return m_connections.GetAt(i);
    return nullptr;
}

int CComEntityBase::OnAccept(int socket, const std::string& peerIp)
{
    CPlayer* connection = new CPlayer(socket);
    LockConnections();
    int result = AddConnection(connection);
    UnlockConnections();
    // A refused record is deleted here; the accept loop is told 1 either way.
    if (!result)
        delete connection;
    return 1;
}

int CComEntityBase::CleanupLoop()
{
    // Does no sweeps and only marks the loop ended; the lobby overrides it with RunCleanupSweeps.
    m_cleanupEnded.store(1);
    return 0;
}

int CComEntityBase::StartReceive()
{
    // Running is set first; a new thread starts only when none was started or the last one no
    // longer runs.
    m_receive.m_running.store(1);
    if (!m_receive.m_started.load() || m_receive.m_thread.GetState() != CBaseThread::STATE_RUNNING) {
        m_receive.m_started.store(1);
        m_receiveEnded.store(0);
        m_receive.m_thread.Start();
    }
    return 1;
}

void CComEntityBase::StopReceive()
{
    m_receive.m_running.store(0);
    m_receive.m_thread.Stop();
}

int CComEntityBase::StartCleanupThread()
{
    // Ended is reset before the start and set again when the start fails, so a caller never waits
    // on a thread that does not exist.
    m_cleanupEnded.store(0);
    if (!m_cleanupThread.Start())
        m_cleanupEnded.store(1);
    return 1;
}

void CComEntityBase::StopThreads()
{
    StopReceive();
    m_cleanupThread.Stop();
    m_cleanupEnded.store(1);
}

int CComEntityBase::DisconnectConnection(CPlayer* connection)
{
    if (!connection)
        return 0;
    LockConnections();
    // Removed without deletion, then queued for the cleanup sweep, which deletes the record once
    // no reference holds it; the pending lock is taken inside the connection lock.
    RemoveConnection(connection, 0);
    connection->Disconnect();
    AddPendingDelete(connection);
    UnlockConnections();
    return 0;
}

void CComEntityBase::AddPendingDelete(CPlayer* connection)
{
    LockPendingDelete();
    // A record is queued at most once.
    if (m_pendingDelete.Find(connection) < 0)
        m_pendingDelete.Add(connection);
    UnlockPendingDelete();
}

int CComEntityBase::GetPendingDeleteCount()
{
    LockPendingDelete();
    int count = m_pendingDelete.m_count;
    UnlockPendingDelete();
    return count;
}

int CComEntityBase::SweepPendingDelete()
{
    int deleted = 0;
    LockPendingDelete();
    // Walks downward, so RemoveAt never skips a record, and a record re-added at the end is not
    // visited again in this sweep.
    for (int i = m_pendingDelete.m_count - 1; i >= 0; --i) {
        CPlayer* c = m_pendingDelete.GetAt(i);
        if (c->GetRefCount() > 0)
            continue;
        m_pendingDelete.RemoveAt(i);
        // Computer players leave the list but are not deleted here.
        if (c->m_computerPlayer)
            continue;
        if (CPlayer::DeleteIfUnused(c))
            ++deleted;
        else
            m_pendingDelete.Add(c);
    }
    UnlockPendingDelete();
    return deleted;
}

int CComEntityBase::RunCleanupSweeps()
{
    int sweeps = 0;
    // A sweep every 50 ms; every tenth one, about every 500 ms, also closes silent connections.
    // WaitFor returning true means a stop was requested.
    while (!m_stop.load() && !m_cleanupThread.StopRequested()) {
        if (m_cleanupThread.StopToken().WaitFor(50))
            break;
        SweepPendingDelete();
        if (++sweeps % SWEEPS_PER_SILENCE_CHECK == 0)
            CloseSilentConnections();
    }
    m_cleanupEnded.store(1);
    return 1;
}

void CComEntityBase::SetDefaultMaxConnections(int count)
{
    // A count of 0 or below restores the built-in default.
    g_defaultMaxConnections.store(count > 0 ? count : DEFAULT_MAX_CONNECTIONS);
}

int CComEntityBase::GetMaxConnections() const
{
    int own = m_maxConnections.load();
    // An entity's own positive maximum wins over the shared default.
    return own > 0 ? own : g_defaultMaxConnections.load();
}

int CComEntityBase::CloseSilentConnections()
{
    const int limit = m_idleLimitMs.load();
    // A limit of 0 or below turns the check off.
    if (limit <= 0)
        return 0;
    const int64_t now = CSleeper::Default().NowMs();
    int closed = 0;
    LockConnections();
    for (int i = 0; i < m_connections.m_count; ++i) {
        CPlayer* c = m_connections.GetAt(i);
        // With a 60000 ms limit, a connection last valid at 10000 ms is closed at 75000 ms (65000
        // ms silent) unless MayStaySilent lets it stay.
        if (c->m_computerPlayer || c->IsBroken() || now - c->m_lastValidMs.load() < limit || MayStaySilent(c))
            continue;
        // Reported lost by the receive loop, like any peer that went away.
        c->Disconnect();
        ++closed;
    }
    UnlockConnections();
    return closed;
}

// ---------------------------------------------------------------------------------------------------------
// Ordered sends

int CComEntityBase::SendTo(CPlayer* c, const void* data, int length)
{
    if (!c || !data)
        return -1;
    if (c->m_computerPlayer) {
        // A computer player gets the message at once, with no frame and no queue.
        c->m_bodyOffset = length;
        c->DeliverToComputer(static_cast<const char*>(data), length);
        return 0;
    }
    if (c->IsBroken() || length <= 0)
        return -1;
    return QueueFrame(c, MakeFrame(data, length));
}

std::shared_ptr<const std::vector<char>> CComEntityBase::MakeFrame(const void* data, int length)
{
    // A 20-byte message becomes a 24-byte frame whose first four bytes hold 20 in little-endian
    // order.
    auto frame = std::make_shared<std::vector<char>>(4 + static_cast<size_t>(length));
    WriteLittleEndian32(frame->data(), static_cast<uint32_t>(length));
    std::memcpy(frame->data() + 4, data, static_cast<size_t>(length));
    return frame;
}

int CComEntityBase::QueueFrame(CPlayer* c, const std::shared_ptr<const std::vector<char>>& frame)
{
    if (c->m_socket < 0) {
        // Nothing can ever be written: counts as a failed send.
        c->Disconnect();
        return -1;
    }
    const int64_t size = static_cast<int64_t>(frame->size());
    bool serve = false;
    {
        // The record's own lock guards its send queue and its counters.
        std::lock_guard<CPlayer> lock(*c);
        if (c->IsBroken())
            return -1;
        if (c->m_queuedSends >= MAX_QUEUED_SENDS || c->m_queuedBytes + size > MAX_QUEUED_BYTES) {
            // A peer that takes far less than it is sent is dropped instead of holding memory for ever.
            c->Disconnect();
            return -1;
        }
        // Sequence numbers run from 1 to SEQUENCE_MAX and then wrap to 1, so 0 is never issued.
        int number = c->m_lastIssued + 1;
        if (number > CPlayer::SEQUENCE_MAX)
            number = 1;
        c->m_lastIssued = number;
        c->m_sendQueue.push_back(frame);
        ++c->m_queuedSends;
        c->m_queuedBytes += size;
        // Only the send that finds no active writer hands the connection to the writer; later
        // frames join the queue that writer already drains.
        if (!c->m_writerActive) {
            c->m_writerActive = true;
            c->m_lastSendProgressMs = CSleeper::Default().NowMs();
            // The writer's reference, dropped when it lets the connection go.
            c->AddRef();
            serve = true;
        }
    }
    // The writer is called after the record's lock has been released.
    if (serve)
        CSendWriter::Instance().Serve(c);
    return 0;
}

int CComEntityBase::SendWithPayload(CPlayer* connection, const void* header, const void* data, int n)
{
    // The message is a 72-byte header, a four-byte payload size and the payload; n is bounded so
    // the whole fits MAX_BODY, so n of 100 gives 176 bytes.
    if (n < 0 || n > MAX_BODY - 76 || !header || (n > 0 && !data))
        return -1;
    std::vector<char> message(76 + static_cast<size_t>(n), 0);
    std::memcpy(message.data(), header, 72);
    WriteLittleEndian32(message.data() + 72, static_cast<uint32_t>(n));
    if (n > 0)
        std::memcpy(message.data() + 76, data, static_cast<size_t>(n));
    return SendTo(connection, message.data(), static_cast<int>(message.size()));
}

void CComEntityBase::Broadcast(const void* data, int length)
{
    BroadcastExcept(nullptr, data, length);
}

void CComEntityBase::BroadcastExcept(CPlayer* except, const void* data, int length)
{
    if (!data || length <= 0)
        return;
    // One copy of the frame serves every connection; queueing never waits for a socket.
    std::shared_ptr<const std::vector<char>> frame;
    LockConnections();
    for (int i = 0; i < m_connections.m_count; ++i) {
        CPlayer* c = m_connections.GetAt(i);
        if (c == except)
            continue;
        // Computer players go through SendTo, which hands them the unframed message.
        if (c->m_computerPlayer) {
            SendTo(c, data, length);
            continue;
        }
        if (c->IsBroken())
            continue;
        if (!frame)
            frame = MakeFrame(data, length);
        QueueFrame(c, frame);
    }
    UnlockConnections();
}
