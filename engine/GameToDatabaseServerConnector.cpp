/*
 * Keeps the game server's link to the database server: a connection that answers a challenge,
 * registers the server and then carries requests and reports. Replies arrive through OnMessage,
 * wait in m_replies and are applied on the link thread by ApplyReplies. That step finds the player
 * connection by its handle at the server or one of its tables and forwards the result to the
 * client. Requests go out only while the link is up, and a failed one may be refused to the
 * client; reports are kept in m_backlog under the connections lock and sent in order by LinkLoop,
 * which also connects again after a lost link.
 */
#include "engine/GameToDatabaseServerConnector.h"

#include <cstring>
#include <span>

#include "engine/GameDesk.h"
#include "engine/GameServer.h"
#include "framework/BaseSocket.h"
#include "framework/GameServerInfo.h"

// Body of the link thread: the whole of LinkLoop, whose result it returns.
int CDatabaseLinkThread::Run()
{
    return m_connector->LinkLoop();
}

CGameToDatabaseServerConnector::CGameToDatabaseServerConnector(CGameServer* server) : m_server(server)
{
    SetName("GameToDatabase");
}

CGameToDatabaseServerConnector::~CGameToDatabaseServerConnector()
{
    StopThreads();
    StopLink();
}

// Returns 1 once the link is proved, registered and listed; 0 when a link is listed already, with
// nothing opened; -1 when the socket cannot be made or listed; -2 when connecting or the challenge
// exchange fails. The address and m_linkWanted are stored first, so the link thread keeps retrying
// even after a failure.
int CGameToDatabaseServerConnector::Connect(const std::string& ip, int port)
{
    std::lock_guard<std::mutex> connecting(m_connectMutex);
    m_ip = ip;
    m_port = port;
    m_linkWanted.store(1);
    LockConnections();
    bool listed = GetConnectionCount() > 0;
    UnlockConnections();
    if (listed)
        return 0;

    CBaseSocket socket;
    if (socket.Create() < 0)
        return -1;
    if (!socket.Connect(ip, port, m_connectTimeoutMs.load()))
        return -2;
    // Proved before anything else is sent: the challenge is answered on the socket itself, so the proof
    // goes out ahead of every record the link queues later.
    MsgLinkChallenge challenge;
    MsgLinkProof proof;
    int32_t prefix = 0;
    // The challenge must come framed by a 4-byte length equal to its own size, carry
    // MSG_LINK_CHALLENGE and be provable with the current key; each read waits at most
    // CHALLENGE_WAIT_MS.
    if (!socket.ReceiveExactly(&prefix, 4, CHALLENGE_WAIT_MS) || prefix != sizeof(challenge) ||
        !socket.ReceiveExactly(&challenge, sizeof(challenge), CHALLENGE_WAIT_MS) ||
        challenge.type != MSG_LINK_CHALLENGE || !m_linkKey.Prove(challenge.challenge, proof.proof))
        return -2;
    // The proof goes back framed the same way: its length as a native 4-byte integer, then the
    // record, in one send.
    char frame[4 + sizeof(proof)];
    const int32_t length = sizeof(proof);
    std::memcpy(frame, &length, 4);
    std::memcpy(frame + 4, &proof, sizeof(proof));
    if (!socket.SendAll(frame, sizeof(frame), m_connectTimeoutMs.load()))
        return -2;
    CPlayer* link = new CPlayer(socket.Detach());

    MsgGameServerInfo registration;
    if (m_server) {
        m_server->GetServerInfo().ToMessage(registration);
        WriteWireText(registration.secondName, "");
    }
    // Registration goes first, and nothing else can be sent before it: the lock is held until the link is
    // listed, and kept reports follow it from the link thread.
    LockConnections();
    SendTo(link, &registration, sizeof(registration));
    if (!AddConnection(link)) {
        UnlockConnections();
        // The registration's send may still hold the record.
        link->Disconnect();
        CPlayer::DeleteWhenUnused(link);
        return -1;
    }
    // Set inside the connections lock, so senders that test m_connected under that lock find the
    // link already listed.
    m_connected.store(1);
    UnlockConnections();
    m_wake.Set();
    return 1;
}

void CGameToDatabaseServerConnector::SetLinkKey(const CLinkKey& key)
{
    std::lock_guard<std::mutex> guard(m_connectMutex);
    m_linkKey = key;
}

int CGameToDatabaseServerConnector::StartLink()
{
    StartReceive();
    m_linkThread.Start();
    return 1;
}

void CGameToDatabaseServerConnector::StopLink()
{
    // The stop is asked before the wake is set, so a LinkLoop waiting on m_wake sees StopRequested
    // at once instead of after its full wait.
    m_linkThread.RequestStop();
    m_wake.Set();
    m_linkThread.Stop();
}

// ---------------------------------------------------------------------------------------------------------
// Replies

int CGameToDatabaseServerConnector::OnMessage(CPlayer* connection, const char* body, int length, int type)
{
    // Replies are only parsed and queued here; ApplyReplies acts on them on the link thread. A
    // body shorter than its record, an invalid photo or an unknown type is dropped, and 0 is
    // returned in every case.
    SPendingReply reply;
    reply.type = type;
    switch (type) {
    case MSG_CONNECTION_LOST:
        // The link thread connects and registers again; until then reports are kept.
        DisconnectConnection(connection);
        // Cleared so that requests are refused and reports are kept from now on.
        m_connected.store(0);
        m_wake.Set();
        return 0;
    case MSG_CHIPS_REPLY:
        if (!HasRecord<MsgChipsReply>(length))
            return 0;
        reply.chips = RecordFrom<MsgChipsReply>(body, length);
        break;
    case MSG_BANKROLL_REPLY:
        if (!HasRecord<MsgBankrollReply>(length))
            return 0;
        reply.bankroll = RecordFrom<MsgBankrollReply>(body, length);
        break;
    case MSG_IDENTITY_REPLY:
        if (!HasRecord<MsgIdentityReply>(length))
            return 0;
        reply.identity = RecordFrom<MsgIdentityReply>(body, length);
        break;
    case MSG_PHOTO: {
        MsgPhoto photo;
        std::span<const uint8_t> bytes;
        // The count must lie within 0..8000, agree in both places and fit in the body.
        if (!ReadPhoto(body, length, photo, bytes) || photo.header.size != photo.photoBytes)
            return 0;
        reply.photoHeader = photo.header;
        reply.photoBytes.assign(bytes.begin(), bytes.end());
        break;
    }
    default:
        return 0;
    }
    QueueReply(std::move(reply));
    return 0;
}

void CGameToDatabaseServerConnector::QueueReply(SPendingReply&& reply)
{
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        // With MAX_PENDING_REPLIES already queued, a new reply is dropped without any notice.
        if (m_replies.size() >= static_cast<size_t>(MAX_PENDING_REPLIES))
            return;
        m_replies.push_back(std::move(reply));
    }
    m_wake.Set();
}

void CGameToDatabaseServerConnector::ApplyReplies()
{
    for (;;) {
        // Each reply is taken under m_replyLock and applied with it released, so OnMessage can
        // keep queueing while a reply waits for the connection and totals locks.
        SPendingReply reply;
        {
            std::lock_guard<std::mutex> guard(m_replyLock);
            if (m_replies.empty())
                return;
            reply = std::move(m_replies.front());
            m_replies.pop_front();
        }
        switch (reply.type) {
        case MSG_CHIPS_REPLY:
            ApplyChipsReply(reply.chips);
            break;
        case MSG_BANKROLL_REPLY:
            ApplyBankrollReply(reply.bankroll);
            break;
        case MSG_IDENTITY_REPLY:
            ApplyIdentityReply(reply.identity);
            break;
        case MSG_PHOTO:
            ApplyPhoto(reply.photoHeader, reply.photoBytes);
            break;
        default:
            break;
        }
    }
}

// Runs apply on the non-computer connection with this handle, looking at the server first and then
// at each desk of a snapshot; true when one was found. apply runs with that entity's connections
// locked and the server's totals held. A handle of 0 or a missing server finds nothing.
template <class F> bool CGameToDatabaseServerConnector::WithConnection(uint32_t id, F&& apply)
{
    if (id == 0 || !m_server)
        return false;
    auto tryEntity = [&](CComEntityBase* entity) {
        entity->LockConnections();
        CPlayer* connection = entity->FindConnectionById(id);
        bool found = connection != nullptr && !connection->m_computerPlayer;
        if (found) {
            m_server->WaitTotals();
            apply(connection);
            m_server->ReleaseTotals();
        }
        entity->UnlockConnections();
        return found;
    };
    // A join moves a connection from the server to a table under the server's lock, so a connection that
    // is not found at the server when it is looked at is already listed by its table.
    if (tryEntity(m_server))
        return true;
    for (CGameDesk* desk : m_server->DeskSnapshot())
        if (tryEntity(desk))
            return true;
    return false;
}

// Through the server when there is one, else on this connector's own send path.
void CGameToDatabaseServerConnector::SendToClient(CPlayer* connection, const void* data, int length)
{
    if (m_server)
        m_server->Send(connection, data, length);
    else
        SendTo(connection, data, length);
}

void CGameToDatabaseServerConnector::ApplyChipsReply(const MsgChipsReply& reply)
{
    // A negative grant is a refusal.
    const int granted = reply.amount > 0 ? reply.amount : 0;
    bool taken = false;
    WithConnection(static_cast<uint32_t>(reply.connectionHandle), [&](CPlayer* connection) {
        if (connection->m_accountId != reply.accountId)
            return;
        // The granted chips replace the table chips. A connection that holds chips already (a second
        // purchase answered after the first) keeps them and takes no grant: replacing would lose chips.
        if (connection->m_chips > 0)
            return;
        taken = true;
        connection->m_chips = granted;
        MsgChipsReplyToClient forward;
        forward.amount = granted;
        SendToClient(connection, &forward, sizeof(forward));
    });
    // The bank has been lowered by the grant: chips that no table connection took go back to it.
    if (!taken && granted > 0 && reply.accountId >= 1) {
        MsgReturnChips back;
        back.accountId = reply.accountId;
        back.chips = granted;
        ReturnChips(back);
    }
}

void CGameToDatabaseServerConnector::ApplyBankrollReply(const MsgBankrollReply& reply)
{
    WithConnection(static_cast<uint32_t>(reply.connectionHandle), [&](CPlayer* connection) {
        // The bankroll is updated and forwarded only when the connection still belongs to the
        // account asked about.
        if (connection->m_accountId != reply.accountId)
            return;
        connection->m_bankroll = reply.bank;
        MsgBankrollReplyToClient forward;
        forward.bank = reply.bank;
        SendToClient(connection, &forward, sizeof(forward));
    });
}

void CGameToDatabaseServerConnector::ApplyIdentityReply(const MsgIdentityReply& reply)
{
    WithConnection(static_cast<uint32_t>(reply.connectionHandle), [&](CPlayer* connection) {
        // Matched by session number, since the account id is only set from this reply.
        if (connection->m_sessionNumber != reply.sessionNumber)
            return;
        connection->m_accountId = reply.accountId;
        connection->m_logonState.store(1);
        connection->m_bankroll = reply.bank;
        connection->SetName(WireText(reply.userName));
        // The client gets the log-on confirmation first, then its own player record: unseated
        // (seat -1), no table chips, and the bank just reported.
        MsgTableLogonOk ok;
        SendToClient(connection, &ok, sizeof(ok));
        MsgPlayerInfo info;
        WriteWireText(info.name, connection->GetName());
        info.sex = connection->m_sex;
        info.recipientFlag = 1;
        info.seat = -1;
        info.bankroll = reply.bank;
        info.chips = 0;
        SendToClient(connection, &info, sizeof(info));
    });
}

void CGameToDatabaseServerConnector::ApplyPhoto(const MsgPhotoHeader& header,
                                                const std::vector<uint8_t>& bytes)
{
    if (!m_server)
        return;
    SDeskPhoto photo;
    // With bytes (size above 0) the photo is cached and the cached result is sent; without bytes
    // the cached copy is sent, and nothing happens when none is cached.
    if (header.size > 0) {
        photo = m_server->CachePhoto(header.accountId, bytes.data(), static_cast<int>(bytes.size()),
                                     header.photoTime);
    } else if (!m_server->FindCachedPhoto(header.accountId, &photo)) {
        return;
    }
    m_server->SendPhotoToDesk(photo, header.tableId);
}

// ---------------------------------------------------------------------------------------------------------
// Requests and reports

bool CGameToDatabaseServerConnector::SendOnLink(const void* data, int length)
{
    // The caller holds the connections lock. The result is false when the link is down, unlisted
    // or broken, and true only when SendTo returned 0.
    if (!m_connected.load() || GetConnectionCount() == 0)
        return false;
    CPlayer* link = GetConnection(0);
    if (link->IsBroken())
        return false;
    return SendTo(link, data, length) == 0;
}

// Requests are never kept: false when the link is down, and each caller decides what the client
// hears.
bool CGameToDatabaseServerConnector::SendRequest(const void* data, int length)
{
    LockConnections();
    bool sent = SendOnLink(data, length);
    UnlockConnections();
    return sent;
}

void CGameToDatabaseServerConnector::SendReport(const void* data, int length)
{
    LockConnections();
    // A report goes straight out only when nothing is kept, so it never overtakes reports already
    // waiting. Otherwise it is copied in, unless MAX_BACKLOG are kept already, in which case it is
    // dropped.
    if (m_backlog.empty() && SendOnLink(data, length)) {
        UnlockConnections();
        return;
    }
    if (m_backlog.size() < static_cast<size_t>(MAX_BACKLOG)) {
        const char* bytes = static_cast<const char*>(data);
        m_backlog.emplace_back(bytes, bytes + length);
    }
    UnlockConnections();
    m_wake.Set();
}

void CGameToDatabaseServerConnector::FlushBacklog()
{
    if (m_backlog.empty() || !m_connected.load() || GetConnectionCount() == 0)
        return;
    CPlayer* link = GetConnection(0);
    while (!m_backlog.empty()) {
        link->Lock();
        int queued = link->m_queuedSends;
        link->Unlock();
        // Stops while the link already has MAX_QUEUED_ON_LINK sends queued, leaving the rest for a
        // later pass; a record leaves the backlog only after its send succeeded.
        if (queued >= MAX_QUEUED_ON_LINK)
            break;
        const std::vector<char>& record = m_backlog.front();
        if (!SendOnLink(record.data(), static_cast<int>(record.size())))
            break;
        m_backlog.pop_front();
    }
}

int CGameToDatabaseServerConnector::GetBacklogCount()
{
    LockConnections();
    int count = static_cast<int>(m_backlog.size());
    UnlockConnections();
    return count;
}

void CGameToDatabaseServerConnector::RefuseTo(uint32_t id, const void* data, int length)
{
    // Found by handle with a reference that is released after the send; computer players are sent
    // nothing.
    CPlayer* connection = CPlayer::Lookup(id);
    if (!connection)
        return;
    if (!connection->m_computerPlayer)
        SendToClient(connection, data, length);
    CPlayer::ReleaseRef(connection);
}

void CGameToDatabaseServerConnector::RequestIdentity(const MsgIdentityCheck& check)
{
    if (SendRequest(&check, sizeof(check)))
        return;
    // An identity check that could not be sent is answered with a chat line from Administrator
    // carrying NOT_REACHABLE_TEXT.
    MsgChat refusal;
    WriteWireText(refusal.sender, "Administrator");
    WriteWireText(refusal.text, NOT_REACHABLE_TEXT);
    RefuseTo(static_cast<uint32_t>(check.connectionHandle), &refusal, sizeof(refusal));
}

void CGameToDatabaseServerConnector::RequestChips(const MsgChipsRequest& request)
{
    if (SendRequest(&request, sizeof(request)))
        return;
    // Granted 0: the client takes it as refused and the table chips stay as they are.
    MsgChipsReplyToClient refusal;
    refusal.amount = 0;
    RefuseTo(static_cast<uint32_t>(request.connectionHandle), &refusal, sizeof(refusal));
}

void CGameToDatabaseServerConnector::ReturnChips(const MsgReturnChips& chips)
{
    // Kept as a report, so the chips reach the bank once the link is back.
    SendReport(&chips, sizeof(chips));
}

void CGameToDatabaseServerConnector::RequestBankroll(const MsgBankrollRequest& request)
{
    // Bankroll and photo requests that cannot be sent are dropped without telling the client.
    SendRequest(&request, sizeof(request));
}

void CGameToDatabaseServerConnector::RequestPhoto(const MsgPhotoRequest& request)
{
    SendRequest(&request, sizeof(request));
}

void CGameToDatabaseServerConnector::ReportChipsChange(const MsgChipsChange& change)
{
    SendReport(&change, sizeof(change));
}

void CGameToDatabaseServerConnector::ReportHandResult(const MsgHandResult& result)
{
    SendReport(&result, sizeof(result));
}

// ---------------------------------------------------------------------------------------------------------
// Link thread

int CGameToDatabaseServerConnector::LinkLoop()
{
    CStopToken& stop = m_linkThread.StopToken();
    int wait = LINK_PASS_MS;
    while (!stop.StopRequested()) {
        // Sleeps until woken or for wait ms. The reset comes right after, so a wake set during the
        // pass that follows starts the next pass at once.
        m_wake.Wait(wait);
        m_wake.Reset();
        if (stop.StopRequested())
            break;
        ApplyReplies();
        SweepPendingDelete();
        LockConnections();
        FlushBacklog();
        bool moreToSend = !m_backlog.empty() && m_connected.load();
        UnlockConnections();
        // Kept reports go out as fast as the link takes them.
        wait = moreToSend ? 2 : LINK_PASS_MS;

        // Connects again only while a link is wanted and none is up. The address is copied under
        // m_connectMutex and the lock is released before Connect, which takes it itself.
        if (m_linkWanted.load() && !m_connected.load()) {
            std::string ip;
            int port;
            {
                std::lock_guard<std::mutex> guard(m_connectMutex);
                ip = m_ip;
                port = m_port;
            }
            // A failed try pauses for m_retryPauseMs, with the stop token handed to the pause.
            if (Connect(ip, port) < 0)
                m_sleeper->Pause(m_retryPauseMs.load(), &stop);
        }
    }
    return 1;
}
