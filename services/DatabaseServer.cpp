#include "services/DatabaseServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "framework/GameServerInfo.h"
#include "platform/base/Sleeper.h"
#include "platform/base/Text.h"
#include "platform/net/Socket.h"
#include "services/DataOperation.h"
#include "services/LoginServer.h"
#include "services/RelayRecords.h"

namespace {

// Compares two session texts of 20 bytes as zero-terminated texts, in time that does not depend on where
// they differ.
bool SameSessionText(const char (&a)[20], const char (&b)[20])
{
    char left[20] = {};
    char right[20] = {};
    ReadWireText(left, sizeof(left), a, sizeof(left));
    ReadWireText(right, sizeof(right), b, sizeof(right));
    unsigned char difference = 0;
    for (size_t i = 0; i < sizeof(left); ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}

// Holds the log-on server's connection lock for a scope.
class CLogonConnectionsHeld
{
public:
    explicit CLogonConnectionsHeld(CLoginServer& server) : m_server(server) { m_server.LockConnections(); }
    ~CLogonConnectionsHeld() { m_server.UnlockConnections(); }
    CLogonConnectionsHeld(const CLogonConnectionsHeld&) = delete;
    CLogonConnectionsHeld& operator=(const CLogonConnectionsHeld&) = delete;

private:
    CLoginServer& m_server;
};

// A bank as the 32-bit fields of the protocol carry it.
int32_t WireBank(int64_t bank)
{
    if (bank < 0)
        return 0;
    return bank > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bank);
}

} // namespace

int CIdentityWaitThread::Run()
{
    CStopToken& stop = StopToken();
    while (!stop.StopRequested()) {
        int waiting = m_server->SettleParkedChecks();
        if (stop.WaitFor(waiting > 0 ? CDatabaseServer::IDENTITY_POLL_MS
                                     : 5 * CDatabaseServer::IDENTITY_POLL_MS))
            break;
    }
    return 1;
}

CDatabaseServer::CDatabaseServer(CLoginServer* loginServer, const std::string& workFolder)
    : m_loginServer(loginServer), m_workFolder(workFolder), m_identityThread(this)
{
    m_socketServer.SetEntity(this);
    SetIdleLimitMs(LINK_SILENCE_MS);
    if (!m_workFolder.empty() && m_workFolder.back() != '/')
        m_workFolder += '/';
}

CDatabaseServer::~CDatabaseServer()
{
    m_shuttingDown.store(true);
    m_identityThread.Stop();
    StopThreads();
    m_socketServer.Stop();
}

void CDatabaseServer::Shutdown()
{
    // The running time since the last count, kept for the next start should the chips worker be gone.
    const int64_t last = m_lastTickMs.exchange(0);
    if (last != 0 && IsLedgerLoaded() && !m_shuttingDown.load())
        CountRunningTime(static_cast<int>((CSleeper::Default().NowMs() - last) / 1000));
    m_shuttingDown.store(true);
    m_identityThread.Stop();
    m_socketServer.Stop();
    StopThreads();
}

int CDatabaseServer::Init(const std::string& ip, int port, int any)
{
    SetName("DatabaseServerEntity");
    if (ip.empty())
        m_socketServer.SetAddress(LOOPBACK, port, 0);
    else if (ip == "0.0.0.0")
        m_socketServer.SetAddress("", port, 1);
    else
        m_socketServer.SetAddress(ip, port, 0);
    m_beyondLoopback = !ip.empty() && ip.rfind("127.", 0) != 0;
    return 1;
}

bool CDatabaseServer::LoadLinkKey(const std::string& path)
{
    std::string error;
    if (m_linkKey.LoadOrCreate(path, &error))
        return true;
    m_loginServer->Worker().Notice(error + "; no game server can connect");
    return false;
}

void CDatabaseServer::SetLinkKey(const CLinkKey& key)
{
    m_linkKey = key;
}

std::vector<std::string> CDatabaseServer::ParseAddressList(const std::string& list)
{
    std::vector<std::string> addresses;
    std::string address;
    for (char c : list + " ") {
        if (c == ',' || IsBlank(c)) {
            if (!address.empty())
                addresses.push_back(address);
            address.clear();
        } else {
            address += c;
        }
    }
    return addresses;
}

void CDatabaseServer::SetAllowedAddresses(const std::string& list)
{
    m_allowed = ParseAddressList(list);
}

bool CDatabaseServer::IsAllowedPeer(const std::string& peerIp, bool beyondLoopback,
                                    const std::vector<std::string>& allowed)
{
    if (!beyondLoopback || peerIp.rfind("127.", 0) == 0)
        return true;
    return std::find(allowed.begin(), allowed.end(), peerIp) != allowed.end();
}

int CDatabaseServer::OnAccept(int socket, const std::string& peerIp)
{
    if (!IsAllowedPeer(peerIp, m_beyondLoopback, m_allowed)) {
        CSocketApi::Close(socket);
        return 1;
    }
    CPlayer* connection = new CPlayer(socket);
    LockConnections();
    int added = AddConnection(connection);
    if (added)
        IssueChallenge(connection);
    UnlockConnections();
    if (!added)
        delete connection;
    return 1;
}

void CDatabaseServer::IssueChallenge(CPlayer* connection)
{
    SLinkState& link = m_links[connection->GetId()];
    CLinkKey::NewChallenge(link.challenge);
    link.deadlineMs = CSleeper::Default().NowMs() + m_proofWaitMs.load();
    link.proven = false;
    MsgLinkChallenge challenge;
    std::memcpy(challenge.challenge, link.challenge, sizeof(challenge.challenge));
    Send(connection, &challenge, sizeof(challenge));
}

bool CDatabaseServer::IsProven(const CPlayer* connection) const
{
    auto found = m_links.find(connection->GetId());
    return found != m_links.end() && found->second.proven;
}

bool CDatabaseServer::GetChallenge(const CPlayer* connection, uint8_t* challenge) const
{
    auto found = m_links.find(connection->GetId());
    if (found == m_links.end() || found->second.proven)
        return false;
    std::memcpy(challenge, found->second.challenge, sizeof(found->second.challenge));
    return true;
}

bool CDatabaseServer::CheckProof(CPlayer* connection, const char* body, int length, int type)
{
    auto found = m_links.find(connection->GetId());
    if (found == m_links.end() || type != MSG_LINK_PROOF || !HasRecord<MsgLinkProof>(length))
        return false;
    MsgLinkProof proof = RecordFrom<MsgLinkProof>(body, length);
    if (!m_linkKey.Verify(found->second.challenge, proof.proof))
        return false;
    // A challenge is good for one answer only.
    found->second.proven = true;
    std::memset(found->second.challenge, 0, sizeof(found->second.challenge));
    return true;
}

int CDatabaseServer::CleanupLoop()
{
    int sweeps = 0;
    while (!m_stop.load() && !CleanupThread().StopRequested()) {
        if (CleanupThread().StopToken().WaitFor(50))
            break;
        DropUnprovenLinks();
        if (!IsLedgerLoaded() && m_parkedRegistrations.load() > 0)
            RefuseParkedRegistrations();
        if (IsLedgerLoaded()) {
            if (m_parkedRegistrations.load() > 0)
                TakeParkedRegistrations();
            const int64_t now = CSleeper::Default().NowMs();
            int64_t last = m_lastTickMs.load();
            if (last == 0)
                m_lastTickMs.store(now);
            else if (now - last >= RUN_TICK_MS) {
                const int seconds = static_cast<int>((now - last) / 1000);
                if (m_lastTickMs.compare_exchange_strong(last, last + static_cast<int64_t>(seconds) * 1000))
                    CountRunningTime(seconds);
            }
        }
        SweepPendingDelete();
        // As the base sweeps do: silent connections are closed about twice a second (when a limit is set).
        if (++sweeps % 10 == 0)
            CloseSilentConnections();
    }
    m_cleanupEnded.store(1);
    return 1;
}

void CDatabaseServer::DropUnprovenLinks()
{
    const int64_t now = CSleeper::Default().NowMs();
    LockConnections();
    std::vector<CPlayer*> late;
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        auto found = m_links.find(c->GetId());
        if (found == m_links.end() || (!found->second.proven && now >= found->second.deadlineMs))
            late.push_back(c);
    }
    for (CPlayer* c : late)
        DropGameServer(c);
    UnlockConnections();
}

int CDatabaseServer::OpenChipsRelay()
{
    if (m_chipsQueue.IsOpen())
        return 1;
    m_chipsQueue.CreateLock(CDataOperation::CHIPS_QUEUE_LOCK);
    if (!m_chipsQueue.Open(m_workFolder + CDataOperation::CHIPS_QUEUE_FILE)) {
        // Nothing can be stored, nor read back: there are no figures to wait for.
        m_ledgerLoaded.store(true);
        return -1;
    }
    // Ids begin at a point no earlier run used: the clock's nanoseconds mixed with random bits.
    std::random_device device;
    const uint64_t salt = (static_cast<uint64_t>(device()) << 32) ^ device();
    const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
    m_nextRecordId.store(static_cast<int64_t>(((now << 8) ^ salt) & 0x3fffffffffffffffULL) + 1);
    // What the earlier run left is kept for the chips worker; a damaged tail is cut before anything is
    // appended behind it.
    std::vector<char> buffer(RELAY_RECORD_MAX);
    int leftover = 0;
    m_chipsQueue.Lock();
    for (int64_t offset = 0;;) {
        int type = 0;
        const int length = m_chipsQueue.ReadAt(offset, buffer.data(), RELAY_RECORD_MAX, type);
        if (length <= 0)
            break;
        ++leftover;
        offset += length;
    }
    const int64_t cut = m_chipsQueue.TakeBytesCut();
    RelayRunStart start;
    start.recordId = NextRecordId();
    // Log-ons and runs wait until the worker is done with the run-start record behind the leftovers and has
    // handed over the figures it leaves.
    m_runStartId.store(start.recordId);
    if (m_chipsQueue.Append(&start, sizeof(start)) != sizeof(start))
        m_ledgerLoaded.store(true);
    m_chipsQueue.Unlock();
    if (cut > 0)
        m_loginServer->Worker().Notice(std::string("the queue file ") + CDataOperation::CHIPS_QUEUE_FILE +
                                       " was damaged: " + std::to_string(cut) +
                                       " bytes were cut and will not be performed");
    if (leftover > 0)
        m_loginServer->Worker().Notice(std::to_string(leftover) + " record(s) left in " +
                                       CDataOperation::CHIPS_QUEUE_FILE +
                                       " by the earlier run will be stored first");
    return 1;
}

int64_t CDatabaseServer::NextRecordId()
{
    return m_nextRecordId.fetch_add(1);
}

int CDatabaseServer::StartListening()
{
    OpenChipsRelay();
    if (!m_linkKey.IsSet())
        LoadLinkKey(m_workFolder + LINK_KEY_FILE);
    StartCleanupThread();
    m_identityThread.Start();
    m_socketServer.Start();
    return 1;
}

int CDatabaseServer::AppendChipsRecord(const void* record, int length)
{
    int written = -1;
    if (m_chipsQueue.IsOpen() && !m_appendsFail.load()) {
        m_chipsQueue.Lock();
        written = m_chipsQueue.Append(record, length);
        m_chipsQueue.Unlock();
    }
    if (written == length) {
        m_appendFailed.store(false);
        return 1;
    }
    // Told once, until an append succeeds again.
    if (!m_appendFailed.exchange(true))
        m_loginServer->Worker().Notice(std::string("the queue file ") + CDataOperation::CHIPS_QUEUE_FILE +
                                       " cannot be written: purchases, returns, hands and registrations of "
                                       "game servers are refused until it can");
    return -1;
}

int CDatabaseServer::OnMessage(CPlayer* connection, const char* body, int length, int type)
{
    if (!connection)
        return 0;
    if (type == MSG_CONNECTION_LOST) {
        DropGameServer(connection);
        return 1;
    }
    if (!body)
        return 0;
    // Nothing is read from a link before it proved itself; anything but the right proof closes it.
    if (!IsProven(connection)) {
        if (CheckProof(connection, body, length, type))
            connection->MarkValid();
        else
            DropGameServer(connection);
        return 1;
    }
    // Every record of a proven link, its word that it is alive included, counts as heard: the silence
    // bound closes only links that say nothing.
    connection->MarkValid();
    if (type == MSG_GAME_SERVER_INFO) {
        // One registration per link.
        if (HasRecord<MsgGameServerInfo>(length) && !IsRegistered(connection))
            TakeRegistration(connection, RecordFrom<MsgGameServerInfo>(body, length));
        return 1;
    }
    // Everything else only from a registered game server, and only whole records. Records that move chips
    // or store a hand come only with their run's place (MSG_RUN_RECORD); bare ones are dropped.
    if (!IsRegistered(connection))
        return 0;
    switch (type) {
    case MSG_RUN_RECORD:
        TakeRunRecord(connection, body, length);
        break;
    case MSG_RUN_GAP:
        TakeRunGap(connection, body, length);
        break;
    case MSG_BANKROLL_REQUEST:
        if (HasRecord<MsgBankrollRequest>(length))
            QueryBankroll(connection, RecordFrom<MsgBankrollRequest>(body, length));
        break;
    case MSG_PHOTO_REQUEST:
        if (HasRecord<MsgPhotoRequest>(length))
            SendPhoto(RecordFrom<MsgPhotoRequest>(body, length));
        break;
    case MSG_IDENTITY_CHECK:
        if (HasRecord<MsgIdentityCheck>(length))
            CheckIdentity(connection, RecordFrom<MsgIdentityCheck>(body, length));
        break;
    default:
        break;
    }
    return 1;
}

void CDatabaseServer::TakeRunRecord(CPlayer* connection, const char* body, int length)
{
    const int headSize = static_cast<int>(sizeof(MsgRunRecordHead));
    if (!HasRecord<MsgRunRecordHead>(length) || length < headSize + 4)
        return;
    const MsgRunRecordHead head = RecordFrom<MsgRunRecordHead>(body, length);
    const char* inner = body + headSize;
    const int innerLength = length - headSize;
    const int innerType = RecordFrom<int32_t>(inner, innerLength);
    const int size = RunRecordSize(innerType);
    const int64_t place = head.sequence;
    if (size == 0 || innerLength < size || place < 1)
        return;
    const uint32_t runKey = RunKeyOf(connection);
    std::vector<MsgChipsReply> answers;
    int64_t stored = 0;
    bool fault = false;
    std::string gapText;
    m_loginServer->LockConnections();
    auto found = m_places.find(runKey);
    if (found == m_places.end()) {
        // The run has ended: nothing more of it is taken.
        fault = true;
    } else if (place <= found->second.taken) {
        // Taken before: a purchase decided is answered again, and what is stored is said again.
        SRunPlaces& places = found->second;
        if (innerType == MSG_CHIPS_REQUEST) {
            auto purchase = places.purchases.find(place);
            if (purchase != places.purchases.end() && purchase->second.decided) {
                MsgChipsReply answer = purchase->second.answer;
                answer.connectionHandle = RecordFrom<MsgChipsRequest>(inner, innerLength).connectionHandle;
                answers.push_back(answer);
            }
        }
        if (place <= places.stored)
            stored = places.stored;
    } else if (found->second.closed) {
        // Nothing of a run follows its close.
        fault = true;
    } else if (place > found->second.taken + 1) {
        // A gap: the records between are missing here, and its game server does not hold them (or it would
        // have sent them first). Nothing more of the run is taken over a link.
        fault = true;
        if (m_gapRuns.insert(runKey).second) {
            const SRunChips none;
            const SRunChips* run = FindRun(runKey);
            if (!run)
                run = &none;
            gapText = GapMetText(run->name, run->ip, run->mainPort, place, found->second.taken);
        }
    } else {
        int queued = -1;
        switch (innerType) {
        case MSG_CHIPS_REQUEST:
            queued = BuyChips(runKey, place, RecordFrom<MsgChipsRequest>(inner, innerLength));
            break;
        case MSG_RETURN_CHIPS:
            queued = ReturnChips(runKey, place, RecordFrom<MsgReturnChips>(inner, innerLength));
            break;
        case MSG_CHIPS_CHANGE:
            queued = QueueChipsChange(runKey, place, RecordFrom<MsgChipsChange>(inner, innerLength));
            break;
        case MSG_HAND_CHIPS_CHANGE:
            queued = QueueHandChipsChange(runKey, place, RecordFrom<MsgHandChipsChange>(inner, innerLength));
            break;
        case MSG_HAND_END:
            queued = QueueHandEnd(runKey, place, RecordFrom<MsgHandEnd>(inner, innerLength));
            break;
        case MSG_HAND_RESULT:
            queued = QueueHandResult(runKey, place, RecordFrom<MsgHandResult>(inner, innerLength));
            break;
        case MSG_RUN_CLOSE:
            if (RecordFrom<MsgRunClose>(inner, innerLength).handKey == runKey)
                queued = CloseRun(runKey, place);
            else
                fault = true;
            break;
        default:
            break;
        }
        if (queued > 0)
            found->second.taken = place;
        else
            // Not written down: not taken. The link goes, and its game server sends the place again.
            fault = true;
    }
    m_loginServer->UnlockConnections();
    if (!gapText.empty())
        m_loginServer->Worker().Notice(gapText);
    if (fault) {
        DropGameServer(connection);
        return;
    }
    for (const MsgChipsReply& answer : answers)
        SendAnswer(connection, place, answer);
    if (stored > 0)
        SendStored(connection, runKey, stored);
}

void CDatabaseServer::TakeRunGap(CPlayer* connection, const char* body, int length)
{
    const MsgRunGap gap = RecordFrom<MsgRunGap>(body, length);
    // Copied out of the packed record before they are used.
    const uint32_t handKey = gap.handKey;
    const int64_t storedPlace = gap.storedPlace;
    const int64_t heldFrom = gap.heldFrom;
    const int records = gap.records;
    const int accountCount = gap.accountCount;
    const uint32_t runKey = RunKeyOf(connection);
    auto link = m_links.find(connection->GetId());
    const bool kept = link != m_links.end() && link->second.kept;
    // Each record names one account at most; the accounts listed rise.
    bool sound = HasRecord<MsgRunGap>(length) && runKey != 0 && handKey == runKey && storedPlace >= 0 &&
                 heldFrom > storedPlace + 1 && records >= 0 && accountCount >= 0 && accountCount <= records;
    std::vector<int32_t> listed;
    for (int i = 0; sound && i < std::min(accountCount, RUN_GAP_ACCOUNTS); ++i) {
        const int32_t account = gap.accounts[i];
        sound = account >= 1 && (listed.empty() || account > listed.back());
        listed.push_back(account);
    }
    std::string text;
    if (sound) {
        m_loginServer->LockConnections();
        auto places = m_places.find(runKey);
        const SRunChips* run = FindRun(runKey);
        // A gap indeed: the game server's records begin beyond the next place this server takes.
        if (places != m_places.end() && run && heldFrom > places->second.taken + 1 &&
            m_gapRuns.insert(runKey).second)
            text = RunBehindText(run->name, run->ip, run->mainPort, kept, places->second.stored, heldFrom,
                                 records, listed, accountCount);
        m_loginServer->UnlockConnections();
    }
    if (!text.empty())
        m_loginServer->Worker().Notice(text);
    // Told or not, the link serves nothing more; its game server waits for it to close.
    DropGameServer(connection);
}

std::string CDatabaseServer::RunBehindText(const std::string& name, const std::string& ip, int mainPort,
                                           bool kept, int64_t storedPlace, int64_t heldFrom, int records,
                                           const std::vector<int32_t>& listed, int accountCount)
{
    std::string text = RUN_BEHIND_TEXT + name + " at " + ip + ":" + std::to_string(mainPort) +
                       " (was it restored from an earlier copy?): it has that run stored up to place " +
                       std::to_string(storedPlace) + ", and the game server holds " +
                       (kept ? "the records it kept from that run" : "the run's records") +
                       " only from place " + std::to_string(heldFrom) + " on. ";
    if (records == 0) {
        text += "No record of the run waits at the game server";
    } else {
        const bool one = records == 1;
        text += "The " + std::to_string(records) + (one ? " record" : " records") + " it holds, " +
                (accountCount == 0 ? std::string("naming no account")
                                   : std::string(accountCount == 1 ? "of account " : "of accounts ") +
                                         ListNumbers(listed, accountCount, listed.size())) +
                ", " + (one ? "is" : "are") + " not stored";
    }
    return text + "; that run is not linked again, and " +
           (kept ? std::string("the game server sets ") + (records == 1 ? "it" : "them") +
                       " aside and starts a new run"
                 : std::string("a restart of the game server starts a new run"));
}

std::string CDatabaseServer::GapMetText(const std::string& name, const std::string& ip, int mainPort,
                                        int64_t place, int64_t taken)
{
    return GAP_MET_TEXT + name + " at " + ip + ":" + std::to_string(mainPort) + ": it sent place " +
           std::to_string(place) + " while the run's places are taken up to place " + std::to_string(taken) +
           ", so the records between are missing (was the account database restored from an earlier copy?). "
           "Nothing more of that run is taken and it is not linked again; a restart of the game server "
           "starts a new run";
}

void CDatabaseServer::SendAnswer(CPlayer* connection, int64_t place, const MsgChipsReply& answer)
{
    MsgRunRecordHead head;
    head.sequence = place;
    char frame[sizeof(MsgRunRecordHead) + sizeof(MsgChipsReply)];
    std::memcpy(frame, &head, sizeof(head));
    std::memcpy(frame + sizeof(head), &answer, sizeof(answer));
    Send(connection, frame, static_cast<int>(sizeof(frame)));
}

void CDatabaseServer::SendStored(CPlayer* connection, uint32_t runKey, int64_t place)
{
    MsgRunStored stored;
    stored.handKey = runKey;
    stored.sequence = place;
    Send(connection, &stored, sizeof(stored));
}

void CDatabaseServer::DropGameServer(CPlayer* connection)
{
    LockConnections();
    m_links.erase(connection->GetId());
    UnlockConnections();
    m_loginServer->OnGameServerLost(connection);
    connection->m_logonState.store(-1);
    DisconnectConnection(connection);
}

uint32_t CDatabaseServer::RunKeyOf(const CPlayer* connection) const
{
    auto found = m_links.find(connection->GetId());
    return found == m_links.end() ? 0 : found->second.runKey;
}

bool CDatabaseServer::HasLiveLink(uint32_t runKey)
{
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        if (IsRegistered(c) && !c->IsBroken() && RunKeyOf(c) == runKey)
            return true;
    }
    return false;
}

void CDatabaseServer::TakeRegistration(CPlayer* connection, const MsgGameServerInfo& info)
{
    auto link = m_links.find(connection->GetId());
    if (link == m_links.end())
        return;
    // Copied out of the packed record before it is used as a key.
    const uint32_t handKey = info.handKey;
    MsgGameServerReply reply;
    reply.handKey = handKey;
    reply.result = REGISTRATION_TAKEN;
    // Every game server names its run: a link without a key is closed.
    if (handKey == 0) {
        DropGameServer(connection);
        return;
    }
    if (!IsLedgerLoaded()) {
        if (!link->second.parked) {
            link->second.parked = true;
            link->second.parkedInfo = info;
            link->second.parkedAtMs = CSleeper::Default().NowMs();
            m_parkedRegistrations.fetch_add(1);
        }
        return;
    }
    const CGameServerInfo entry = CGameServerInfo::FromMessage(info);
    const std::string name = WireText(entry.m_name);
    const std::string ip = WireText(entry.m_ip);
    const uint32_t ownRun = m_inProcessRun.load();
    const bool inProcess = handKey == ownRun;
    const bool kept = info.keptRun != 0;
    std::vector<uint32_t> ended;
    m_loginServer->LockConnections();
    if (auto gone = m_endedRuns.find(handKey); gone != m_endedRuns.end()) {
        reply.result = REGISTRATION_RUN_ENDED;
        reply.storedPlace = gone->second;
    } else if (m_gapRuns.count(handKey) > 0) {
        // Its order met a gap here: nothing more of it is taken.
        reply.result = REGISTRATION_RUN_GAP;
        auto places = m_places.find(handKey);
        reply.storedPlace = places == m_places.end() ? 0 : places->second.stored;
    } else if (m_runs.count(handKey) > 0) {
        // A run that goes on links again.
        auto places = m_places.find(handKey);
        reply.storedPlace = places == m_places.end() ? 0 : places->second.stored;
    } else if (kept) {
        // Records kept from a run this server never knew (another database server's, or an account
        // database restored from a backup) are not stored here: they would land on whatever accounts carry
        // their numbers.
        reply.result = REGISTRATION_RUN_UNKNOWN;
    } else {
        // A new run: the runs of its name and address (and, for this process's own game server, the
        // earlier ones of this process) end, unless one of them goes on.
        for (const auto& [key, run] : m_runs) {
            const bool sameAddress = run.name == name && run.ip == ip && run.mainPort == entry.m_mainPort;
            if (inProcess && run.inProcess) {
                ended.push_back(key);
            } else if (sameAddress) {
                if (key == ownRun || HasLiveLink(key)) {
                    reply.result = REGISTRATION_NAME_IN_USE;
                    break;
                }
                ended.push_back(key);
            }
        }
        if (reply.result == REGISTRATION_TAKEN) {
            RelayGameServerLink record;
            record.handKey = handKey;
            record.mainPort = entry.m_mainPort;
            record.inProcess = inProcess ? 1 : 0;
            WriteWireText(record.serverName, name);
            WriteWireText(record.ipAddress, ip);
            record.recordId = NextRecordId();
            // Queued behind everything the ended runs sent: what they completed is stored before the void.
            // A run that could not be written down is not taken, and nothing ends for it.
            if (AppendChipsRecord(&record, sizeof(record)) < 0) {
                reply.result = REGISTRATION_NOT_STORED;
                ended.clear();
            } else {
                for (uint32_t key : ended)
                    EndRun(key);
                SRunChips& run = m_runs[handKey];
                run.name = name;
                run.ip = ip;
                run.mainPort = entry.m_mainPort;
                run.inProcess = inProcess;
                m_places[handKey] = SRunPlaces();
            }
        }
    }
    m_loginServer->UnlockConnections();
    if (reply.result == REGISTRATION_TAKEN) {
        link->second.runKey = handKey;
        link->second.kept = kept;
        connection->m_logonState.store(1);
        // A delivery of kept records serves no players: it is not listed for the clients.
        if (!kept)
            m_loginServer->RegisterGameServer(connection, info);
    } else if (reply.result == REGISTRATION_NAME_IN_USE && m_refusedNewcomers.insert(handKey).second) {
        m_loginServer->Worker().Notice("a game server named " + name + " at " + ip + ":" +
                                       std::to_string(entry.m_mainPort) +
                                       " was refused: one of that name and address is linked to this "
                                       "database server and goes on");
    }
    // A refused link is answered and serves nothing; its game server closes it.
    Send(connection, &reply, sizeof(reply));
    // The links of the ended runs go with them.
    std::vector<CPlayer*> gone;
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        const uint32_t key = RunKeyOf(c);
        if (key != 0 && std::find(ended.begin(), ended.end(), key) != ended.end())
            gone.push_back(c);
    }
    for (CPlayer* c : gone)
        DropGameServer(c);
}

void CDatabaseServer::TakeParkedRegistrations()
{
    LockConnections();
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        auto link = m_links.find(c->GetId());
        if (link == m_links.end() || !link->second.parked)
            continue;
        link->second.parked = false;
        m_parkedRegistrations.fetch_sub(1);
        if (!c->IsBroken())
            TakeRegistration(c, link->second.parkedInfo);
    }
    m_parkedRegistrations.store(0);
    UnlockConnections();
}

void CDatabaseServer::RefuseParkedRegistrations()
{
    CDataOperation* worker = m_chipsWorker.load();
    if (!worker || worker->RefusalReason().empty())
        return;
    const int64_t now = CSleeper::Default().NowMs();
    LockConnections();
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        auto link = m_links.find(c->GetId());
        if (link == m_links.end() || !link->second.parked ||
            now - link->second.parkedAtMs < m_parkedRefusalMs.load())
            continue;
        link->second.parked = false;
        m_parkedRegistrations.fetch_sub(1);
        // Refused for now: the game server may try again once the account database stores.
        MsgGameServerReply reply;
        reply.handKey = link->second.parkedInfo.handKey;
        reply.result = REGISTRATION_NOT_STORED;
        if (!c->IsBroken())
            Send(c, &reply, sizeof(reply));
    }
    UnlockConnections();
}

void CDatabaseServer::OnLedgerLoaded(int64_t runStartId, const CRunLedger& ledger)
{
    // Only this life's run-start: what an earlier life's start left in the queue is not the whole story.
    if (runStartId != m_runStartId.load() || IsLedgerLoaded())
        return;
    m_loginServer->LockConnections();
    for (const auto& [key, last] : ledger.m_endedRuns)
        m_endedRuns[key] = last;
    for (const CGameServerRun& stored : ledger.m_runs) {
        SRunChips& run = m_runs[stored.m_handKey];
        run.name = stored.m_name;
        run.ip = stored.m_ip;
        run.mainPort = stored.m_mainPort;
        run.inProcess = stored.m_inProcess;
        // Its game server sends again from the first place it was not told is stored.
        SRunPlaces& places = m_places[stored.m_handKey];
        places.taken = stored.m_lastSequence;
        places.stored = stored.m_lastSequence;
    }
    for (const CRunPurchase& decided : ledger.m_purchases) {
        auto places = m_places.find(decided.m_handKey);
        if (places == m_places.end())
            continue;
        SPurchase& purchase = places->second.purchases[decided.m_place];
        purchase.decided = true;
        purchase.answer.accountId = decided.m_accountId;
        purchase.answer.amount = decided.m_granted;
    }
    for (const CTableChipsRow& row : ledger.m_tableChips) {
        SRunChips* run = FindRun(row.m_handKey);
        if (run && row.m_accountId >= 1)
            MoveRunChips(*run, row.m_accountId, row.m_chips);
    }
    // The open hands go on when their game servers link again.
    for (const CHeldChange& change : ledger.m_held) {
        SRunChips* run = FindRun(change.m_hand.m_gameServer);
        if (!run || change.m_accountId < 1)
            continue;
        run->openHands[{change.m_hand.m_tableId, change.m_hand.m_handNumber}].emplace_back(change.m_accountId,
                                                                                           change.m_change);
        ++Account(change.m_accountId).queued;
    }
    m_ledgerLoaded.store(true);
    m_loginServer->UnlockConnections();
}

void CDatabaseServer::CountRunningTime(int seconds)
{
    std::vector<char> record(sizeof(RelayRunTick));
    RelayRunTick tick;
    tick.seconds = std::max(0, seconds);
    LockConnections();
    for (int i = 0; i < GetConnectionCount() && tick.count < RUN_TICK_MAX_KEYS; ++i) {
        CPlayer* c = GetConnection(i);
        const uint32_t key = RunKeyOf(c);
        if (key != 0 && IsRegistered(c) && !c->IsBroken()) {
            record.resize(record.size() + 4);
            std::memcpy(record.data() + sizeof(RelayRunTick) + 4 * tick.count, &key, 4);
            ++tick.count;
        }
    }
    tick.length = static_cast<int32_t>(record.size());
    tick.recordId = NextRecordId();
    std::memcpy(record.data(), &tick, sizeof(tick));
    AppendChipsRecord(record.data(), tick.length);
    UnlockConnections();
}

CDatabaseServer::SRunChips* CDatabaseServer::FindRun(uint32_t runKey)
{
    if (runKey == 0)
        return nullptr;
    auto found = m_runs.find(runKey);
    return found == m_runs.end() ? nullptr : &found->second;
}

void CDatabaseServer::MoveRunChips(SRunChips& run, int accountId, int64_t amount)
{
    if (amount == 0)
        return;
    int64_t& chips = run.atTables[accountId];
    chips += amount;
    if (chips == 0)
        run.atTables.erase(accountId);
    Account(accountId).atTables += amount;
}

void CDatabaseServer::EndRun(uint32_t runKey)
{
    auto places = m_places.find(runKey);
    int64_t& last = m_endedRuns[runKey];
    if (places != m_places.end()) {
        last = std::max(last, places->second.taken);
        m_places.erase(places);
    }
    SRunChips* run = FindRun(runKey);
    if (!run)
        return;
    for (const auto& [hand, changes] : run->openHands) {
        for (const auto& [accountId, change] : changes) {
            // The change is held and will be void: it never reaches the stored total.
            SAccountChips& account = Account(accountId);
            if (account.queued > 0)
                --account.queued;
        }
    }
    for (const auto& [accountId, chips] : run->atTables) {
        SAccountChips& account = Account(accountId);
        account.atTables -= chips;
        if (account.opened)
            account.bank += chips;
        // The database takes them off the run's tables when it comes to the run's end.
        ++account.queued;
        ++account.bankQueued;
    }
    m_runs.erase(runKey);
}

std::unordered_map<int, int64_t> CDatabaseServer::GetRunChips(uint32_t runKey)
{
    SRunChips* run = FindRun(runKey);
    return run ? run->atTables : std::unordered_map<int, int64_t>();
}

CPlayer* CDatabaseServer::FindLogonConnection(int accountId)
{
    if (accountId < 1)
        return nullptr;
    for (int i = 0; i < m_loginServer->GetConnectionCount(); ++i) {
        CPlayer* c = m_loginServer->GetConnection(i);
        if (c->m_accountId == accountId)
            return c;
    }
    return nullptr;
}

CDatabaseServer::SAccountChips* CDatabaseServer::FindAccount(int accountId)
{
    auto found = m_accounts.find(accountId);
    return found == m_accounts.end() ? nullptr : &found->second;
}

CDatabaseServer::SAccountChips& CDatabaseServer::Account(int accountId)
{
    return m_accounts[accountId];
}

int64_t CDatabaseServer::OpenAccount(int accountId, std::optional<int64_t> storedBank, uint64_t storedSample)
{
    if (accountId < 1)
        return 0;
    SAccountChips& account = Account(accountId);
    if (!storedBank) {
        // The database failed: the bank stays as it stands (0 for an account new to this server).
        account.opened = true;
        return account.bank;
    }
    if (!account.opened || IsBankSettled(accountId, storedSample))
        account.bank = *storedBank;
    account.opened = true;
    return account.bank;
}

bool CDatabaseServer::IsBankSettled(int accountId, uint64_t storedSample)
{
    SAccountChips* account = FindAccount(accountId);
    if (account == nullptr)
        return true;
    return account->bankQueued == 0 && account->bankStored == storedSample;
}

bool CDatabaseServer::CanOpenAccount(int accountId, uint64_t storedSample)
{
    const SAccountChips* account = FindAccount(accountId);
    return account == nullptr || account->opened || IsBankSettled(accountId, storedSample);
}

uint64_t CDatabaseServer::SampleStored(int accountId)
{
    SAccountChips* account = FindAccount(accountId);
    return account ? account->bankStored : 0;
}

void CDatabaseServer::OnChipsDone(const std::vector<CChipsDone>& done)
{
    // What each run's links are told: purchases decided, then the last place stored.
    struct SRunNews
    {
        std::vector<std::pair<int64_t, MsgChipsReply>> answers;
        int64_t stored = 0;
    };
    std::map<uint32_t, SRunNews> news;
    m_loginServer->LockConnections();
    for (const CChipsDone& item : done) {
        if (item.m_kind == CChipsDone::RUN_ENDED) {
            // The run's close is stored: it has ended. Its table chips are back in the banks, and the
            // database takes them off its tables in the records told after this one.
            if (IsLedgerLoaded() && FindRun(item.m_run))
                EndRun(item.m_run);
            continue;
        }
        if (item.m_kind == CChipsDone::PLACE_STORED) {
            // Places of an earlier life, stored before this life's figures came, are told once the runs'
            // links send them again.
            if (!IsLedgerLoaded())
                continue;
            auto places = m_places.find(item.m_run);
            if (places != m_places.end()) {
                places->second.stored = std::max(places->second.stored, item.m_place);
                news[item.m_run].stored = places->second.stored;
            } else if (m_endedRuns.count(item.m_run) > 0) {
                // The close of a run that ended with it: its links are told that it is stored.
                news[item.m_run].stored = std::max(news[item.m_run].stored, item.m_place);
            }
            continue;
        }
        if (item.m_kind == CChipsDone::PURCHASE) {
            if (!IsLedgerLoaded())
                continue;
            if (SAccountChips* account = FindAccount(item.m_accountId)) {
                if (account->queued > 0)
                    --account->queued;
                if (account->bankQueued > 0)
                    --account->bankQueued;
                ++account->bankStored;
                // A run that ended meanwhile gives back at its end what the store gave it now.
                SRunChips* run = FindRun(item.m_run);
                if (run && item.m_amount > 0) {
                    if (account->opened)
                        account->bank -= item.m_amount;
                    MoveRunChips(*run, item.m_accountId, item.m_amount);
                }
                // With nothing else of the bank on its way, the store's figure is the bank (an edit made
                // beside the server shows here).
                if (account->opened && account->bankQueued == 0 && item.m_bankKnown)
                    account->bank = item.m_bank;
            }
            auto places = m_places.find(item.m_run);
            if (places == m_places.end())
                continue;
            SPurchase& purchase = places->second.purchases[item.m_place];
            purchase.decided = true;
            purchase.answer.accountId = item.m_accountId;
            purchase.answer.amount = static_cast<int32_t>(item.m_amount);
            news[item.m_run].answers.emplace_back(item.m_place, purchase.answer);
            continue;
        }
        SAccountChips* account = FindAccount(item.m_accountId);
        if (!account)
            continue;
        if (account->queued > 0)
            --account->queued;
        switch (item.m_kind) {
        case CChipsDone::REFUSED:
            // The table holds the win, the stored total does not: the bank gives it back when the chips
            // come back from the table.
            ++account->bankStored;
            if (account->opened && item.m_amount > 0)
                account->bank -= item.m_amount;
            break;
        case CChipsDone::TABLE_CHIPS:
        case CChipsDone::RELEASED:
            if (account->bankQueued > 0)
                --account->bankQueued;
            ++account->bankStored;
            break;
        default:
            break;
        }
    }
    m_loginServer->UnlockConnections();
    if (news.empty())
        return;
    // Sent under this entity's lock alone: the log-on server's lock is never held while it is taken.
    LockConnections();
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        if (!IsRegistered(c) || c->IsBroken())
            continue;
        auto told = news.find(RunKeyOf(c));
        if (told == news.end())
            continue;
        for (const auto& [place, answer] : told->second.answers)
            SendAnswer(c, place, answer);
        if (told->second.stored > 0)
            SendStored(c, told->first, told->second.stored);
    }
    UnlockConnections();
}

void CDatabaseServer::AttachChipsWorker(CDataOperation& worker)
{
    {
        std::lock_guard<std::mutex> guard(m_storeMutex);
        m_storeFile = worker.DatabaseFile();
        m_store.Close();
    }
    m_chipsWorker.store(&worker);
    worker.SetChipsStoredHandler([this](const std::vector<CChipsDone>& done) { OnChipsDone(done); });
    worker.SetLedgerLoaded(
        [this](int64_t runStartId, const CRunLedger& ledger) { OnLedgerLoaded(runStartId, ledger); });
}

int64_t CDatabaseServer::GetBank(int accountId)
{
    SAccountChips* account = FindAccount(accountId);
    return account && account->opened ? account->bank : -1;
}

std::optional<int64_t> CDatabaseServer::ReadStoredBank(int accountId)
{
    std::lock_guard<std::mutex> guard(m_storeMutex);
    if (m_storeFile.empty())
        return std::nullopt;
    if (!m_store.IsOpen() && !m_store.Open("Provider=SQLite;Data Source=" + m_storeFile + ";"))
        return std::nullopt;
    int64_t bank = 0;
    if (m_storeAccounts.GetBankByAccount(accountId, bank) <= 0)
        return std::nullopt;
    return bank;
}

int64_t CDatabaseServer::OfferBank(int accountId, const SStoredBank& stored)
{
    SAccountChips* account = FindAccount(accountId);
    if (account == nullptr || !account->opened)
        return -1;
    // While a purchase, return or run's end of the account is on its way, the records in flight carry the
    // live figure, and the bank read may lack them.
    if (stored.accountId == accountId && stored.bank && IsBankSettled(accountId, stored.sample))
        account->bank = *stored.bank;
    return account->bank;
}

int64_t CDatabaseServer::GetChipsAtTables(int accountId)
{
    SAccountChips* account = FindAccount(accountId);
    return account ? account->atTables : -1;
}

bool CDatabaseServer::HasChipsOut(int accountId, int64_t* bank)
{
    m_loginServer->LockConnections();
    const SAccountChips* account = FindAccount(accountId);
    const bool out = account != nullptr && (account->atTables != 0 || account->queued > 0);
    if (bank != nullptr)
        *bank = account != nullptr && account->opened ? account->bank : -1;
    m_loginServer->UnlockConnections();
    return out;
}

int CDatabaseServer::QueuePlace(uint32_t runKey, int64_t place)
{
    RelayRunMark record;
    record.type = RELAY_RUN_PLACE;
    record.gameServer = runKey;
    record.place = place;
    record.recordId = NextRecordId();
    return AppendChipsRecord(&record, sizeof(record));
}

int CDatabaseServer::BuyChips(uint32_t runKey, int64_t place, const MsgChipsRequest& request)
{
    CLogonConnectionsHeld locked(*m_loginServer);
    // Decided by the chips worker against the stored figures at its turn. Only an account logged on now
    // may buy: anything else is asked as nothing and refused.
    CPlayer* player = FindLogonConnection(request.accountId);
    RelayPurchase record;
    record.gameServer = runKey;
    record.accountId = request.accountId;
    record.amount = player && player->m_logonState.load() != -1 && request.amount >= 1 ? request.amount : 0;
    record.connectionHandle = request.connectionHandle;
    record.place = place;
    record.recordId = NextRecordId();
    if (AppendChipsRecord(&record, sizeof(record)) < 0)
        return -1;
    SPurchase& purchase = m_places[runKey].purchases[place];
    purchase.decided = false;
    purchase.answer.accountId = request.accountId;
    purchase.answer.connectionHandle = request.connectionHandle;
    purchase.answer.amount = 0;
    if (request.accountId >= 1) {
        // Log-ons take the live bank until the decision is stored.
        SAccountChips& account = Account(request.accountId);
        ++account.queued;
        ++account.bankQueued;
    }
    return 1;
}

int CDatabaseServer::ReturnChips(uint32_t runKey, int64_t place, const MsgReturnChips& request)
{
    CLogonConnectionsHeld locked(*m_loginServer);
    // The account, not a log-on connection: chips come back after the player's log-on went too. A run
    // gives back at most what its tables hold for the account, its open hands included.
    SRunChips* run = FindRun(runKey);
    int64_t held = 0;
    if (run && request.accountId >= 1) {
        auto found = run->atTables.find(request.accountId);
        held = found == run->atTables.end() ? 0 : found->second;
        for (const auto& [hand, changes] : run->openHands)
            for (const auto& [accountId, change] : changes)
                if (accountId == request.accountId)
                    held += change;
    }
    const int32_t chips = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(request.chips, held)));
    if (chips <= 0)
        return QueuePlace(runKey, place);
    RelayPlaced<RelayTableChips> record;
    record.record.gameServer = runKey;
    record.record.accountId = request.accountId;
    record.record.amount = -chips;
    record.record.recordId = NextRecordId();
    record.at.gameServer = runKey;
    record.at.place = place;
    if (AppendChipsRecord(&record, sizeof(record)) < 0)
        return -1;
    SAccountChips& account = Account(request.accountId);
    if (account.opened)
        account.bank += chips;
    MoveRunChips(*run, request.accountId, -static_cast<int64_t>(chips));
    ++account.queued;
    ++account.bankQueued;
    return 1;
}

int CDatabaseServer::QueryBankroll(CPlayer* connection, const MsgBankrollRequest& request)
{
    SStoredBank stored;
    stored.accountId = request.accountId;
    {
        CLogonConnectionsHeld locked(*m_loginServer);
        CPlayer* player = FindLogonConnection(request.accountId);
        if (!player || player->m_logonState.load() == -1)
            return 0;
        stored.sample = SampleStored(request.accountId);
    }
    stored.bank = ReadStoredBank(request.accountId);
    CLogonConnectionsHeld locked(*m_loginServer);
    CPlayer* player = FindLogonConnection(request.accountId);
    if (!player || player->m_logonState.load() == -1)
        return 0;
    MsgBankrollReply reply;
    reply.accountId = player->m_accountId;
    reply.connectionHandle = request.connectionHandle;
    reply.bank = WireBank(OfferBank(request.accountId, stored));
    Send(connection, &reply, sizeof(reply));
    return 1;
}

int CDatabaseServer::QueueChipsChange(uint32_t runKey, int64_t place, const MsgChipsChange& message)
{
    // Stored at once; the run's table chips move with it, the bank stays.
    RelayHandChipsChange record;
    record.amount = message.change;
    record.accountId = message.accountId;
    record.gameServer = runKey;
    return QueueChipsRecord(record, runKey, place);
}

int CDatabaseServer::QueueHandChipsChange(uint32_t runKey, int64_t place, const MsgHandChipsChange& message)
{
    RelayHandChipsChange record;
    record.amount = message.change;
    record.accountId = message.accountId;
    // A run's hands carry its registered key, whatever the record says.
    record.gameServer = runKey;
    record.tableId = message.tableId;
    record.handNumber = message.handNumber;
    return QueueChipsRecord(record, runKey, place);
}

int CDatabaseServer::QueueChipsRecord(RelayHandChipsChange& record, uint32_t runKey, int64_t place)
{
    CLogonConnectionsHeld locked(*m_loginServer);
    SRunChips* run = FindRun(runKey);
    // A change of no account, or of a run that ended, changes nothing.
    if (!run || record.accountId < 1)
        return QueuePlace(runKey, place);
    RelayPlaced<RelayHandChipsChange> placed;
    const int32_t length = placed.record.length;
    placed.record = record;
    placed.record.length = length;
    placed.record.recordId = NextRecordId();
    placed.at.gameServer = runKey;
    placed.at.place = place;
    if (AppendChipsRecord(&placed, sizeof(placed)) < 0)
        return -1;
    if (record.handNumber != 0)
        run->openHands[{record.tableId, record.handNumber}].emplace_back(record.accountId, record.amount);
    else
        MoveRunChips(*run, record.accountId, record.amount);
    ++Account(record.accountId).queued;
    return 1;
}

int CDatabaseServer::QueueHandEnd(uint32_t runKey, int64_t place, const MsgHandEnd& message)
{
    CLogonConnectionsHeld locked(*m_loginServer);
    SRunChips* run = FindRun(runKey);
    if (!run || message.handNumber == 0)
        return QueuePlace(runKey, place);
    RelayPlaced<RelayHandEnd> record;
    record.record.gameServer = runKey;
    record.record.tableId = message.tableId;
    record.record.handNumber = message.handNumber;
    record.record.recordId = NextRecordId();
    record.at.gameServer = runKey;
    record.at.place = place;
    if (AppendChipsRecord(&record, sizeof(record)) < 0)
        return -1;
    // The hand's changes reach the run's table chips together with the stored totals.
    auto hand = run->openHands.find({message.tableId, message.handNumber});
    if (hand != run->openHands.end()) {
        for (const auto& [accountId, change] : hand->second)
            MoveRunChips(*run, accountId, change);
        run->openHands.erase(hand);
    }
    return 1;
}

int CDatabaseServer::QueueHandResult(uint32_t runKey, int64_t place, const MsgHandResult& message)
{
    if (message.accountId < 1)
        return QueuePlace(runKey, place);
    RelayPlaced<RelayHandResultId> record;
    record.record.accountId = message.accountId;
    record.record.result = message.result;
    record.record.winhandCard = message.winhandCard;
    record.record.foldRound = message.foldRound;
    record.record.bankrollChange = message.bankrollChange;
    record.record.recordId = NextRecordId();
    record.at.gameServer = runKey;
    record.at.place = place;
    return AppendChipsRecord(&record, sizeof(record));
}

int CDatabaseServer::CloseRun(uint32_t runKey, int64_t place)
{
    CLogonConnectionsHeld locked(*m_loginServer);
    RelayRunMark record;
    record.type = RELAY_RUN_CLOSE;
    record.gameServer = runKey;
    record.place = place;
    record.recordId = NextRecordId();
    if (AppendChipsRecord(&record, sizeof(record)) < 0)
        return -1;
    // Nothing of the run follows; it ends, and its table chips are back in the banks, once the close is
    // stored (OnChipsDone).
    auto places = m_places.find(runKey);
    if (places != m_places.end())
        places->second.closed = true;
    return 1;
}

int CDatabaseServer::SendPhoto(const MsgPhotoRequest& request)
{
    int result = 0;
    m_loginServer->LockConnections();
    CPlayer* player = FindLogonConnection(request.accountId);
    if (player) {
        int64_t time = 0;
        std::vector<uint8_t> photo = player->GetPhoto(&time);
        MsgPhotoHeader header;
        header.accountId = request.accountId;
        header.tableId = request.tableId;
        int n = 0;
        if (time != request.photoTime) {
            const int64_t size = static_cast<int64_t>(photo.size());
            n = IsPhotoSizeAllowed(size) ? static_cast<int>(size) : 0;
            header.photoTime = time;
            header.hasPhoto = 1;
        }
        header.size = n;
        // Every registered game server gets it, whichever asked.
        LockConnections();
        for (int i = 0; i < GetConnectionCount(); ++i) {
            CPlayer* c = GetConnection(i);
            if (IsRegistered(c))
                SendWithPayload(c, &header, n > 0 ? photo.data() : nullptr, n);
        }
        UnlockConnections();
        result = 1;
    }
    m_loginServer->UnlockConnections();
    return result;
}

int CDatabaseServer::EvaluateIdentity(const MsgIdentityCheck& request, MsgIdentityReply& reply)
{
    SStoredBank stored;
    const int settled = FillIdentityReply(request, reply, stored);
    if (settled != 1 || reply.accountId < 1)
        return settled;
    stored.bank = ReadStoredBank(stored.accountId);
    if (!stored.bank)
        return settled;
    return FillIdentityReply(request, reply, stored);
}

int CDatabaseServer::FillIdentityReply(const MsgIdentityCheck& request, MsgIdentityReply& reply,
                                       SStoredBank& stored)
{
    reply = MsgIdentityReply();
    m_loginServer->LockConnections();
    CPlayer* player = nullptr;
    for (int i = 0; i < m_loginServer->GetConnectionCount(); ++i) {
        CPlayer* c = m_loginServer->GetConnection(i);
        if (c->m_sessionNumber == request.sessionNumber) {
            player = c;
            break;
        }
    }
    if (!player) {
        m_loginServer->UnlockConnections();
        return -1;
    }
    int state = player->m_logonState.load();
    if (state == 0) {
        m_loginServer->UnlockConnections();
        return 0;
    }
    // The texts are compared once the log-on is settled, since they are made when it is accepted.
    bool same = SameSessionText(request.sessionText1, player->m_sessionText1) &&
                SameSessionText(request.sessionText2, player->m_sessionText2);
    if (state == 1 && same) {
        if (stored.accountId != player->m_accountId) {
            stored = SStoredBank();
            stored.accountId = player->m_accountId;
            stored.sample = SampleStored(player->m_accountId);
        }
        reply.accountId = player->m_accountId;
        reply.bank = WireBank(OfferBank(player->m_accountId, stored));
        reply.connectionHandle = request.connectionHandle;
        reply.sessionNumber = request.sessionNumber;
        WriteWireText(reply.userName, player->GetName());
        std::memcpy(reply.sessionText1, request.sessionText1, sizeof(reply.sessionText1));
        std::memcpy(reply.sessionText2, request.sessionText2, sizeof(reply.sessionText2));
    }
    m_loginServer->UnlockConnections();
    return 1;
}

int CDatabaseServer::CheckIdentity(CPlayer* connection, const MsgIdentityCheck& request)
{
    MsgIdentityReply reply;
    int settled = EvaluateIdentity(request, reply);
    if (settled < 0)
        return 0;
    if (settled == 0) {
        // The log-on is still queued: the check waits for the worker, without this thread or any lock.
        std::lock_guard<std::mutex> guard(m_parkedMutex);
        if (!m_shuttingDown.load() && m_parked.size() < static_cast<size_t>(MAX_PARKED_CHECKS)) {
            SParkedCheck parked;
            parked.gameServer = connection->GetId();
            parked.request = request;
            parked.deadline = CSleeper::Default().NowMs() + m_identityWaitMs.load();
            m_parked.push_back(parked);
            return 1;
        }
    }
    Send(connection, &reply, sizeof(reply));
    return 1;
}

int CDatabaseServer::SettleParkedChecks()
{
    std::vector<SParkedCheck> parked;
    {
        std::lock_guard<std::mutex> guard(m_parkedMutex);
        parked.swap(m_parked);
    }
    if (parked.empty())
        return 0;
    const int64_t now = CSleeper::Default().NowMs();
    std::vector<SParkedCheck> waiting;
    for (const SParkedCheck& check : parked) {
        MsgIdentityReply reply;
        int settled = EvaluateIdentity(check.request, reply);
        if (settled < 0)
            continue;
        if (settled == 0 && now < check.deadline && !m_shuttingDown.load()) {
            waiting.push_back(check);
            continue;
        }
        // Settled, or waited long enough: a check still queued at its deadline is refused.
        AnswerGameServer(check.gameServer, reply);
    }
    std::lock_guard<std::mutex> guard(m_parkedMutex);
    m_parked.insert(m_parked.begin(), waiting.begin(), waiting.end());
    return static_cast<int>(m_parked.size());
}

int CDatabaseServer::GetParkedCount()
{
    std::lock_guard<std::mutex> guard(m_parkedMutex);
    return static_cast<int>(m_parked.size());
}

void CDatabaseServer::AnswerGameServer(uint32_t connectionId, const MsgIdentityReply& reply)
{
    CPlayer* gameServer = CPlayer::Lookup(connectionId);
    if (!gameServer)
        return;
    if (IsRegistered(gameServer))
        Send(gameServer, &reply, sizeof(reply));
    CPlayer::ReleaseRef(gameServer);
}
