#include "engine/server/GameToDatabaseServerConnector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <type_traits>

#include "engine/desk/GameDesk.h"
#include "engine/server/GameServer.h"
#include "framework/BaseSocket.h"
#include "framework/GameServerInfo.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/net/Socket.h"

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

int CGameToDatabaseServerConnector::Connect(const std::string& ip, int port)
{
    if (m_connectStop.StopRequested())
        return -2;
    const int kept = DeliverKeptRun(ip, port);
    if (kept < 0)
        return kept;
    return Link(ip, port, &m_connectStop);
}

void CGameToDatabaseServerConnector::StopConnecting()
{
    m_connectStop.RequestStop();
}

bool CGameToDatabaseServerConnector::OpenRegistered(CBaseSocket& socket, const std::string& ip, int port,
                                                    uint32_t handKey, bool kept, CStopToken* stop,
                                                    int& result, int64_t& storedPlace)
{
    result = -1;
    storedPlace = 0;
    if (socket.Create() < 0)
        return false;
    result = -2;
    if (!socket.Connect(ip, port, m_connectTimeoutMs.load()))
        return false;
    // Proved before anything else is sent: the challenge is answered on the socket itself, so the proof
    // goes out ahead of every record the link queues later.
    MsgLinkChallenge challenge;
    MsgLinkProof proof;
    int32_t prefix = 0;
    if (!socket.ReceiveExactly(&prefix, 4, CHALLENGE_WAIT_MS) || prefix != sizeof(challenge) ||
        !socket.ReceiveExactly(&challenge, sizeof(challenge), CHALLENGE_WAIT_MS) ||
        challenge.type != MSG_LINK_CHALLENGE || !m_linkKey.Prove(challenge.challenge, proof.proof))
        return false;
    MsgGameServerInfo registration;
    if (m_server) {
        m_server->GetServerInfo().ToMessage(registration);
        WriteWireText(registration.secondName, "");
    }
    // The database server keeps a run's held hands for a link that comes back with the same key.
    registration.handKey = handKey;
    // A kept run's delivery never makes a new run there.
    registration.keptRun = kept ? 1 : 0;
    // The proof, then the registration, written before the link is listed: the outbox follows them from
    // the link thread, the only writer of the link once it is listed.
    const int32_t proofLength = sizeof(proof);
    const int32_t registrationLength = sizeof(registration);
    std::vector<char> first(8 + sizeof(proof) + sizeof(registration));
    char* at = first.data();
    std::memcpy(at, &proofLength, 4);
    std::memcpy(at + 4, &proof, sizeof(proof));
    at += 4 + sizeof(proof);
    std::memcpy(at, &registrationLength, 4);
    std::memcpy(at + 4, &registration, sizeof(registration));
    if (!socket.SendAll(first.data(), static_cast<int>(first.size()), m_connectTimeoutMs.load()))
        return false;
    // The answer is read here, before the receive loop sees the link: a refused link is never listed.
    const int answer = AwaitRegistrationReply(socket.GetSocket(), handKey, stop, storedPlace);
    if (answer == 0)
        return false;
    result = answer;
    return true;
}

std::string CGameToDatabaseServerConnector::NotStoredText(const std::string& why)
{
    return "The database server cannot store this game server's run now: its account database refuses to "
           "store (" +
           (why.empty() ? std::string() : why + "; ") +
           "another program may hold its write lock, or the disk is full). Start again once it stores";
}

int CGameToDatabaseServerConnector::Link(const std::string& ip, int port, CStopToken* stop)
{
    if (m_runEnded.load())
        return CONNECT_RUN_ENDED;
    std::lock_guard<std::mutex> connecting(m_connectMutex);
    m_ip = ip;
    m_port = port;
    if (m_runGap.load())
        return CONNECT_RUN_GAP;
    if (m_runClosed.load())
        return -2;
    m_linkWanted.store(1);
    LockConnections();
    bool listed = GetConnectionCount() > 0;
    UnlockConnections();
    if (listed)
        return 0;

    CBaseSocket socket;
    int answer = 0;
    int64_t storedPlace = 0;
    m_linkTries.fetch_add(1);
    if (!OpenRegistered(socket, ip, port, m_handKey, false, stop, answer, storedPlace))
        return answer;
    switch (answer) {
    case REGISTRATION_TAKEN: {
        // Every place up to the one the database server said it stored has left the game server: an answer
        // below it means the database server lost them, and whatever the game server sent would follow a
        // gap.
        const int64_t said = GetStoredPlace();
        if (storedPlace < said) {
            std::vector<CKeptRunFile::SRecord> held;
            {
                std::lock_guard<std::mutex> guard(m_outboxLock);
                held = HeldRecordsLocked();
            }
            ReportGap(socket, m_handKey, storedPlace, said + 1, held, stop);
            MeetGap(storedPlace, said);
            return CONNECT_RUN_GAP;
        }
        break;
    }
    case REGISTRATION_RUN_GAP:
        MeetGap(storedPlace, GetStoredPlace());
        return CONNECT_RUN_GAP;
    case REGISTRATION_NAME_IN_USE:
        return CONNECT_NAME_IN_USE;
    case REGISTRATION_RUN_ENDED:
        // From now on nothing of this run is queued; the link thread ends the rest of it.
        m_runEnded.store(true);
        m_linkWanted.store(0);
        m_runEndDue.store(1);
        m_wake.Set();
        return CONNECT_RUN_ENDED;
    case REGISTRATION_NOT_STORED:
        // Refused for now: the database server cannot store the run (its account database refuses).
        return CONNECT_NOT_STORED;
    default:
        return -2;
    }
    CPlayer* link = new CPlayer(socket.Detach());
    LockConnections();
    if (!AddConnection(link)) {
        UnlockConnections();
        link->Disconnect();
        CPlayer::DeleteWhenUnused(link);
        return -1;
    }
    m_connected.store(1);
    m_everRegistered.store(true);
    UnlockConnections();
    m_lastSendMs.store(m_sleeper->NowMs());
    m_wake.Set();
    return 1;
}

namespace {

// Reads one record from a socket not yet listed by the deadline, in short waits so that a stop is seen: its
// body, or false when none came whole in time or the link ended.
bool ReadRecordBy(int socket, int64_t deadline, CStopToken* stop, std::vector<char>& body)
{
    CSleeper& clock = CSleeper::Default();
    auto read = [&](void* into, int n) {
        char* at = static_cast<char*>(into);
        int done = 0;
        while (done < n) {
            const int64_t left = deadline - clock.NowMs();
            if (left <= 0 || (stop && stop->StopRequested()))
                return false;
            if (!CSocketApi::WaitReadable(socket, static_cast<int>(std::min<int64_t>(
                                                      left, CGameToDatabaseServerConnector::LINK_PASS_MS))))
                continue;
            const int got = CSocketApi::RecvNow(socket, at + done, static_cast<size_t>(n - done));
            if (got == -2)
                continue;
            if (got <= 0)
                return false;
            done += got;
        }
        return true;
    };
    int32_t length = 0;
    if (!read(&length, 4) || length < 4 || length > CComEntityBase::MAX_BODY)
        return false;
    body.assign(static_cast<size_t>(length), 0);
    return read(body.data(), length);
}

// Reads and passes over whatever comes on a socket not yet listed until its peer closes it, the deadline
// passes or a stop is asked.
void AwaitLinkEnd(int socket, int64_t deadline, CStopToken* stop)
{
    CSleeper& clock = CSleeper::Default();
    char buffer[4096];
    while (clock.NowMs() < deadline && !(stop && stop->StopRequested())) {
        if (!CSocketApi::WaitReadable(socket, CGameToDatabaseServerConnector::LINK_PASS_MS))
            continue;
        const int got = CSocketApi::RecvNow(socket, buffer, sizeof(buffer));
        if (got == -2)
            continue;
        if (got <= 0)
            return;
    }
}

// A record as it travels: the length prefix, then the record.
std::vector<char> Frame(const void* data, int length)
{
    std::vector<char> frame(4 + static_cast<size_t>(length));
    const int32_t prefix = length;
    std::memcpy(frame.data(), &prefix, 4);
    std::memcpy(frame.data() + 4, data, static_cast<size_t>(length));
    return frame;
}

// One record of a run's order as it travels: the length prefix, the head with its place, the record.
std::vector<char> PlacedFrame(int64_t place, const void* data, int length)
{
    MsgRunRecordHead head;
    head.sequence = place;
    const int32_t prefix = static_cast<int32_t>(sizeof(head)) + length;
    std::vector<char> frame(4 + static_cast<size_t>(prefix));
    std::memcpy(frame.data(), &prefix, 4);
    std::memcpy(frame.data() + 4, &head, sizeof(head));
    std::memcpy(frame.data() + 4 + sizeof(head), data, static_cast<size_t>(length));
    return frame;
}

} // namespace

int CGameToDatabaseServerConnector::AwaitRegistrationReply(int socket, uint32_t handKey, CStopToken* stop,
                                                           int64_t& storedPlace)
{
    storedPlace = 0;
    const int64_t deadline = CSleeper::Default().NowMs() + m_registrationWaitMs.load();
    std::vector<char> body;
    for (int record = 0; record <= MAX_RECORDS_BEFORE_ANSWER; ++record) {
        if (!ReadRecordBy(socket, deadline, stop, body))
            return 0;
        const int length = static_cast<int>(body.size());
        const MsgGameServerReply reply = RecordFrom<MsgGameServerReply>(body.data(), length);
        if (reply.type == MSG_GAME_SERVER_REPLY && HasRecord<MsgGameServerReply>(length) &&
            reply.handKey == handKey) {
            // Copied out of the packed record; a place below the first one is no answer.
            const int64_t place = reply.storedPlace;
            if (place < 0)
                return 0;
            storedPlace = place;
            return reply.result;
        }
    }
    return 0;
}

void CGameToDatabaseServerConnector::SetKeptFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_connectMutex);
    m_keptPath = path;
}

int CGameToDatabaseServerConnector::DeliverKeptRun(const std::string& ip, int port)
{
    std::lock_guard<std::mutex> connecting(m_connectMutex);
    if (m_keptSettled || m_keptPath.empty())
        return 0;
    uint32_t keptKey = 0;
    std::vector<CKeptRunFile::SRecord> records;
    const int read = CKeptRunFile::Read(m_keptPath, keptKey, records);
    if (read == CKeptRunFile::READ_NONE) {
        m_keptSettled = true;
        return 0;
    }
    SKeptOutcome outcome;
    auto settle = [&] {
        m_keptSettled = true;
        std::lock_guard<std::mutex> guard(m_keptLock);
        m_keptOutcome = outcome;
    };
    if (read == CKeptRunFile::READ_DAMAGED) {
        // Set aside for the operator; the new run goes on without it.
        outcome.asideAs = CKeptRunFile::SetAside(m_keptPath, CKeptRunFile::DAMAGED_SUFFIX);
        settle();
        Notice(
            outcome.asideAs.empty()
                ? "The file of the records kept from the game server's earlier run is damaged, and it could "
                  "not be set aside: " +
                      m_keptPath
                : std::string(KEPT_DAMAGED_TEXT) + outcome.asideAs);
        return 0;
    }
    const int total = static_cast<int>(records.size());
    outcome.records = total;
    // The records up to a place, in the file's place order.
    auto upTo = [&records](int64_t place) {
        return static_cast<int>(std::upper_bound(records.begin(), records.end(), place,
                                                 [](int64_t at, const CKeptRunFile::SRecord& record) {
                                                     return at < record.place;
                                                 }) -
                                records.begin());
    };
    CBaseSocket socket;
    int answer = 0;
    int64_t storedPlace = 0;
    if (!OpenRegistered(socket, ip, port, keptKey, true, &m_connectStop, answer, storedPlace))
        return answer;
    outcome.answer = answer;
    outcome.storedAlready = upTo(storedPlace);
    // The first place past a gap between the stored place and the records after it (0: they follow on).
    int64_t heldFrom = 0;
    int64_t previous = storedPlace;
    for (const CKeptRunFile::SRecord& record : records) {
        if (record.place <= storedPlace)
            continue;
        if (record.place != previous + 1) {
            heldFrom = record.place;
            break;
        }
        previous = record.place;
    }
    if (answer == REGISTRATION_TAKEN && heldFrom > 0) {
        ReportGap(socket, keptKey, storedPlace, heldFrom, records, &m_connectStop);
        answer = REGISTRATION_RUN_GAP;
    }
    switch (answer) {
    case REGISTRATION_TAKEN:
        break;
    case REGISTRATION_RUN_GAP: {
        // The account database is behind the run: nothing is sent into the gap. Kept for the operator under
        // a name that says why, and the new run goes on.
        outcome.notStored = total - outcome.storedAlready;
        outcome.asideAs = CKeptRunFile::SetAside(m_keptPath, CKeptRunFile::DATABASE_BEHIND_SUFFIX);
        settle();
        Notice(
            KeptBehindText(total, CKeptRunFile::Accounts(records), m_keptPath, outcome.asideAs, storedPlace));
        return 0;
    }
    case REGISTRATION_RUN_ENDED:
        // What it had stored counts; the rest came after the run's end, when its table chips went back.
        outcome.notStored = total - outcome.storedAlready;
        CFileHandle::Remove(m_keptPath);
        settle();
        Notice(KeptEndedText(outcome.storedAlready, outcome.notStored));
        return 0;
    case REGISTRATION_RUN_UNKNOWN:
        // Nothing of it was taken: kept for the operator under a name that says why, and the new run goes on.
        outcome.storedAlready = 0;
        outcome.notStored = total;
        outcome.asideAs = CKeptRunFile::SetAside(m_keptPath, CKeptRunFile::UNKNOWN_RUN_SUFFIX);
        settle();
        Notice(KeptUnknownText(total, CKeptRunFile::Accounts(records), m_keptPath, outcome.asideAs));
        return 0;
    case REGISTRATION_NAME_IN_USE:
        return CONNECT_NAME_IN_USE;
    case REGISTRATION_NOT_STORED:
        // Refused for now: the file stays for the next start.
        return CONNECT_NOT_STORED;
    default:
        return -2;
    }
    int64_t stored = storedPlace;
    bool stalled = false;
    const bool delivered = SendKeptRecords(socket, keptKey, records, stored, stalled);
    outcome.storedNow = upTo(stored) - outcome.storedAlready;
    if (!delivered) {
        outcome.notStored = total - upTo(stored);
        const int why = stalled ? m_closeWaitMs.load() : (m_connectStop.StopRequested() ? -1 : 0);
        std::lock_guard<std::mutex> guard(m_keptLock);
        m_keptOutcome = outcome;
        m_keptFailureText = KeptNotStoredText(m_keptPath, outcome.notStored, why);
        return CONNECT_KEPT_NOT_STORED;
    }
    CFileHandle::Remove(m_keptPath);
    settle();
    LogLine("[link] " + KeptStoredText(outcome.storedNow, outcome.storedAlready));
    return 0;
}

void CGameToDatabaseServerConnector::ReportGap(CBaseSocket& socket, uint32_t handKey, int64_t storedPlace,
                                               int64_t heldFrom,
                                               const std::vector<CKeptRunFile::SRecord>& held,
                                               CStopToken* stop)
{
    MsgRunGap gap;
    gap.handKey = handKey;
    gap.storedPlace = storedPlace;
    gap.heldFrom = heldFrom;
    gap.records = static_cast<int32_t>(held.size());
    const std::vector<int32_t> accounts = CKeptRunFile::Accounts(held);
    gap.accountCount = static_cast<int32_t>(accounts.size());
    for (size_t i = 0; i < accounts.size() && i < static_cast<size_t>(RUN_GAP_ACCOUNTS); ++i)
        gap.accounts[i] = accounts[i];
    const std::vector<char> frame = Frame(&gap, sizeof(gap));
    if (!socket.SendAll(frame.data(), static_cast<int>(frame.size()), m_connectTimeoutMs.load()))
        return;
    // The database server closes the link once it took the word: by then nothing of this link holds the
    // run's name any more.
    AwaitLinkEnd(socket.GetSocket(), CSleeper::Default().NowMs() + m_registrationWaitMs.load(), stop);
}

void CGameToDatabaseServerConnector::MeetGap(int64_t storedPlace, int64_t saidStored)
{
    m_gapStoredPlace.store(storedPlace);
    m_gapSaidStored.store(saidStored);
    m_runGap.store(true);
    m_linkWanted.store(0);
    m_runGapDue.store(1);
    {
        // A close waiting for the run's records to be stored waits no more.
        std::lock_guard<std::mutex> guard(m_outboxLock);
    }
    m_storedChanged.notify_all();
    m_wake.Set();
}

std::vector<CKeptRunFile::SRecord> CGameToDatabaseServerConnector::HeldRecordsLocked() const
{
    std::vector<CKeptRunFile::SRecord> held;
    for (const std::deque<SOutgoing>* list : {&m_unstored, &m_outbox})
        for (const SOutgoing& record : *list)
            if (record.place > m_storedPlace) {
                CKeptRunFile::SRecord copy;
                copy.place = record.place;
                copy.body.assign(record.frame.begin() + 4 + sizeof(MsgRunRecordHead), record.frame.end());
                held.push_back(std::move(copy));
            }
    std::sort(held.begin(), held.end(), [](const CKeptRunFile::SRecord& a, const CKeptRunFile::SRecord& b) {
        return a.place < b.place;
    });
    return held;
}

bool CGameToDatabaseServerConnector::SendKeptRecords(CBaseSocket& socket, uint32_t keptKey,
                                                     const std::vector<CKeptRunFile::SRecord>& records,
                                                     int64_t& stored, bool& stalled)
{
    stalled = false;
    const int64_t last = records.back().place;
    if (stored >= last)
        return true;
    std::vector<char> out;
    int sending = 0;
    for (const CKeptRunFile::SRecord& record : records)
        if (record.place > stored) {
            const std::vector<char> frame =
                PlacedFrame(record.place, record.body.data(), static_cast<int>(record.body.size()));
            out.insert(out.end(), frame.begin(), frame.end());
            ++sending;
        }
    const int total = static_cast<int>(records.size());
    const int fd = socket.GetSocket();
    const int64_t bound = m_closeWaitMs.load();
    // The bound runs from the last word that the database server stored more, not from the start.
    int64_t lastWord = m_sleeper->NowMs();
    int64_t lastLine = lastWord;
    // As on a running link, a delivery that has sent nothing for the alive interval says it is alive, so
    // that a store that takes long does not get the link cut for its silence.
    int64_t lastSent = lastWord;
    LogLine("[link] " + KeptProgressText(total - sending, total));
    m_keptProgressStored.store(total - sending);
    m_keptProgressTotal.store(total);
    // Whatever ends the delivery, no start delivers any more.
    struct SDone
    {
        std::atomic<int>& total;
        ~SDone() { total.store(0); }
    } done{m_keptProgressTotal};
    size_t sent = 0;
    std::vector<char> in;
    char buffer[4096];
    while (stored < last) {
        if (m_connectStop.StopRequested())
            return false;
        if (sent < out.size()) {
            // The time the bytes left, read before the database server can have heard them.
            const int64_t sending = m_sleeper->NowMs();
            const int wrote = CSocketApi::SendNow(fd, out.data() + sent, out.size() - sent);
            if (wrote == -1)
                return false;
            if (wrote > 0) {
                sent += static_cast<size_t>(wrote);
                lastSent = sending;
            }
        }
        // At most two of the largest records at a time, whatever the database server sends.
        while (in.size() < 2 * (4 + static_cast<size_t>(CComEntityBase::MAX_BODY))) {
            const int got = CSocketApi::RecvNow(fd, buffer, sizeof(buffer));
            if (got == -2)
                break;
            if (got <= 0)
                return false;
            in.insert(in.end(), buffer, buffer + got);
        }
        // Whole records only; anything else than the word about this run (the answer to a kept purchase,
        // which belongs to a run that ends with this delivery) is passed over.
        const int64_t before = stored;
        size_t at = 0;
        while (in.size() - at >= 4) {
            int32_t length = 0;
            std::memcpy(&length, in.data() + at, 4);
            if (length < 4 || length > CComEntityBase::MAX_BODY)
                return false;
            if (in.size() - at - 4 < static_cast<size_t>(length))
                break;
            const MsgRunStored word = RecordFrom<MsgRunStored>(in.data() + at + 4, length);
            const int64_t sequence = word.sequence;
            if (word.type == MSG_RUN_STORED && HasRecord<MsgRunStored>(length) && word.handKey == keptKey &&
                sequence > stored)
                stored = std::min(sequence, last);
            at += 4 + static_cast<size_t>(length);
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
        const int64_t now = m_sleeper->NowMs();
        if (sent == out.size() && now - lastSent >= m_aliveIntervalMs.load()) {
            MsgLinkAlive alive;
            const std::vector<char> frame = Frame(&alive, sizeof(alive));
            out.insert(out.end(), frame.begin(), frame.end());
            lastSent = now;
        }
        if (stored > before) {
            lastWord = now;
            m_keptProgressStored.store(
                static_cast<int>(std::upper_bound(records.begin(), records.end(), stored,
                                                  [](int64_t place, const CKeptRunFile::SRecord& record) {
                                                      return place < record.place;
                                                  }) -
                                 records.begin()));
            if (stored < last && now - lastLine >= KEPT_PROGRESS_MS) {
                lastLine = now;
                LogLine("[link] " + KeptProgressText(m_keptProgressStored.load(), total));
            }
            continue;
        }
        if (now - lastWord > bound) {
            stalled = true;
            return false;
        }
        // Until the socket takes more or brings a word, in short waits so that the clock and a stop are
        // seen: the socket itself stands for the readable side beside its writable one.
        if (sent < out.size()) {
            std::vector<CSocketApi::PollEntry> writable(1);
            writable[0].fd = fd;
            CSocketApi::PollWritable(writable, fd, nullptr, LINK_PASS_MS);
        } else {
            CSocketApi::WaitReadable(fd, LINK_PASS_MS);
        }
    }
    return true;
}

CGameToDatabaseServerConnector::SKeptOutcome CGameToDatabaseServerConnector::GetKeptOutcome()
{
    std::lock_guard<std::mutex> guard(m_keptLock);
    return m_keptOutcome;
}

std::string CGameToDatabaseServerConnector::KeptFailureText()
{
    std::lock_guard<std::mutex> guard(m_keptLock);
    return m_keptFailureText;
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
    m_linkThread.RequestStop();
    m_wake.Set();
    m_linkThread.Stop();
}

// ---------------------------------------------------------------------------------------------------------
// Replies

int CGameToDatabaseServerConnector::OnMessage(CPlayer* connection, const char* body, int length, int type)
{
    SPendingReply reply;
    reply.type = type;
    switch (type) {
    case MSG_CONNECTION_LOST:
        // The link thread connects and registers again; until then reports are kept.
        DisconnectConnection(connection);
        m_connected.store(0);
        m_wake.Set();
        return 0;
    case MSG_RUN_STORED: {
        if (!HasRecord<MsgRunStored>(length))
            return 0;
        const MsgRunStored stored = RecordFrom<MsgRunStored>(body, length);
        const int64_t sequence = stored.sequence;
        if (stored.handKey == m_handKey)
            OnRunStored(sequence);
        return 0;
    }
    case MSG_RUN_RECORD: {
        // Only a purchase is answered with its place: the first answer for an open purchase is applied.
        const int inner = length - static_cast<int>(sizeof(MsgRunRecordHead));
        if (!HasRecord<MsgRunRecordHead>(length) || !HasRecord<MsgChipsReply>(inner))
            return 0;
        const MsgRunRecordHead head = RecordFrom<MsgRunRecordHead>(body, length);
        const MsgChipsReply chips = RecordFrom<MsgChipsReply>(body + sizeof(MsgRunRecordHead), inner);
        // Copied out of the packed record before it is used as a key.
        const int64_t place = head.sequence;
        if (chips.type != MSG_CHIPS_REPLY)
            return 0;
        {
            std::lock_guard<std::mutex> guard(m_outboxLock);
            // An answer must name the account and the connection of the purchase of its place.
            auto open = m_openPurchases.find(place);
            if (open == m_openPurchases.end() || open->second.first != chips.accountId ||
                open->second.second != chips.connectionHandle)
                return 0;
            m_openPurchases.erase(open);
            // Answered and stored: the purchase is not sent again. Answered before it was said stored, it
            // goes with the word that it is.
            auto held = m_storedOpen.find(place);
            if (held != m_storedOpen.end()) {
                m_storedOpen.erase(held);
                --m_runWaiting;
                UpdateBacklogFlag();
            }
        }
        m_storedChanged.notify_all();
        reply.type = MSG_CHIPS_REPLY;
        reply.chips = chips;
        break;
    }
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
        if (m_replies.size() >= static_cast<size_t>(MAX_PENDING_REPLIES))
            return;
        m_replies.push_back(std::move(reply));
    }
    m_wake.Set();
}

void CGameToDatabaseServerConnector::ApplyReplies()
{
    for (;;) {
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
            if constexpr (std::is_invocable_v<F, CPlayer*, CComEntityBase*>)
                apply(connection, entity);
            else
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
    auto apply = [&](CPlayer* connection, CComEntityBase* entity) {
        if (connection->m_sessionNumber != reply.sessionNumber)
            return;
        // One seat per account at a table: a second table log-on of an account that a connection at this
        // table holds already is refused, as a refused identity is (no answer).
        if (entity != m_server &&
            static_cast<CGameDesk*>(entity)->FindLoggedOnAccount(reply.accountId, connection))
            return;
        connection->m_accountId = reply.accountId;
        connection->m_logonState.store(1);
        connection->m_bankroll = reply.bank;
        connection->SetName(WireText(reply.userName));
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
    };
    WithConnection(static_cast<uint32_t>(reply.connectionHandle), apply);
}

void CGameToDatabaseServerConnector::ApplyPhoto(const MsgPhotoHeader& header,
                                                const std::vector<uint8_t>& bytes)
{
    if (!m_server)
        return;
    SDeskPhoto photo;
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

void CGameToDatabaseServerConnector::SetNoticeHandler(std::function<void(const std::string&)> notice)
{
    std::lock_guard<std::mutex> guard(m_noticeLock);
    m_notice = std::move(notice);
}

void CGameToDatabaseServerConnector::Notice(const std::string& text)
{
    std::function<void(const std::string&)> notice;
    {
        std::lock_guard<std::mutex> guard(m_noticeLock);
        notice = m_notice;
    }
    if (notice)
        notice(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void CGameToDatabaseServerConnector::UpdateBacklogFlag()
{
    const int cap = m_backlogCap.load();
    if (!m_backlogFull.load() && m_runWaiting >= cap) {
        m_backlogFull.store(true);
        m_fullNoticeDue.store(1);
    } else if (m_backlogFull.load() && m_runWaiting <= cap / 2) {
        m_backlogFull.store(false);
        m_drainedNoticeDue.store(1);
    }
}

int64_t CGameToDatabaseServerConnector::AppendRunRecordLocked(const void* data, int length, int type,
                                                              uint32_t requester)
{
    SOutgoing record;
    record.place = m_nextPlace++;
    record.frame = PlacedFrame(record.place, data, length);
    record.type = type;
    record.requester = requester;
    if (type == MSG_CHIPS_REQUEST) {
        const MsgChipsRequest request = RecordFrom<MsgChipsRequest>(data, length);
        m_openPurchases[record.place] = {request.accountId, request.connectionHandle};
    }
    m_outbox.push_back(std::move(record));
    ++m_runWaiting;
    UpdateBacklogFlag();
    return m_outbox.back().place;
}

bool CGameToDatabaseServerConnector::IsSettledLocked(const SOutgoing& record) const
{
    // A purchase goes again until its answer came, even once stored: it brings back its first answer.
    return record.place > 0 && record.place <= m_storedPlace && m_openPurchases.count(record.place) == 0;
}

void CGameToDatabaseServerConnector::OnRunStored(int64_t sequence)
{
    {
        std::lock_guard<std::mutex> guard(m_outboxLock);
        // A place never given cannot have been stored.
        if (sequence <= m_storedPlace || sequence >= m_nextPlace)
            return;
        m_storedPlace = sequence;
        // The run's close is stored: the run has ended there, and its link is not made again.
        if (m_closeQueued && m_storedPlace >= m_closePlace) {
            m_runClosed.store(true);
            m_linkWanted.store(0);
        }
        // In place order: what is stored now is at the front. A purchase still waiting for its answer
        // waits on its own.
        while (!m_unstored.empty() && m_unstored.front().place <= m_storedPlace) {
            SOutgoing& front = m_unstored.front();
            if (IsSettledLocked(front)) {
                --m_runWaiting;
            } else {
                const int64_t place = front.place;
                m_storedOpen.emplace(place, std::move(front));
            }
            m_unstored.pop_front();
        }
        UpdateBacklogFlag();
    }
    m_storedChanged.notify_all();
    m_wake.Set();
}

int64_t CGameToDatabaseServerConnector::GetStoredPlace()
{
    std::lock_guard<std::mutex> guard(m_outboxLock);
    return m_storedPlace;
}

int64_t CGameToDatabaseServerConnector::GetNextPlace()
{
    std::lock_guard<std::mutex> guard(m_outboxLock);
    return m_nextPlace;
}

bool CGameToDatabaseServerConnector::QueueRequest(const void* data, int length, uint32_t requester,
                                                  bool refusable, bool placed)
{
    if (!m_connected.load() || m_runEnded.load() || (refusable && m_backlogFull.load()))
        return false;
    int32_t type = 0;
    if (length >= 4)
        std::memcpy(&type, data, 4);
    {
        std::lock_guard<std::mutex> guard(m_outboxLock);
        if (m_closeQueued)
            return false;
        if (placed) {
            AppendRunRecordLocked(data, length, type, requester);
        } else {
            SOutgoing request;
            request.frame = Frame(data, length);
            request.type = type;
            request.requester = requester;
            m_outbox.push_back(std::move(request));
            ++m_requestsQueued;
        }
    }
    m_wake.Set();
    return true;
}

void CGameToDatabaseServerConnector::QueueReport(const void* data, int length)
{
    int32_t type = 0;
    std::memcpy(&type, data, 4);
    {
        std::lock_guard<std::mutex> guard(m_outboxLock);
        // The database server settled an ended run on its own, and a closed run's close settles everything
        // after it: what its tables report now is not sent. Looked at under the lock, so that nothing is
        // left behind the outbox EndRun empties.
        if (m_runEnded.load() || m_closeQueued)
            return;
        AppendRunRecordLocked(data, length, type, 0);
    }
    m_wake.Set();
}

bool CGameToDatabaseServerConnector::PumpOutbox()
{
    LockConnections();
    CPlayer* link = m_connected.load() && GetConnectionCount() > 0 ? GetConnection(0) : nullptr;
    if (!link || link->IsBroken() || link->m_socket < 0) {
        UnlockConnections();
        return false;
    }
    // A new link of the run: what no link carried to storage goes out first, in order; a record begun on
    // an earlier link is written whole again.
    if (link->GetId() != m_frontLink) {
        m_frontLink = link->GetId();
        m_frontWritten = 0;
        std::lock_guard<std::mutex> guard(m_outboxLock);
        while (!m_unstored.empty()) {
            m_outbox.push_front(std::move(m_unstored.back()));
            m_unstored.pop_back();
        }
        // Stored purchases whose answer did not come lie before every record not yet stored.
        for (auto it = m_storedOpen.rbegin(); it != m_storedOpen.rend(); ++it)
            m_outbox.push_front(std::move(it->second));
        m_storedOpen.clear();
    }
    bool more = false;
    for (;;) {
        SOutgoing* front = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_outboxLock);
            // Stored meanwhile (said of on the link before): not sent again.
            while (!m_outbox.empty() && m_frontWritten == 0 && IsSettledLocked(m_outbox.front())) {
                m_outbox.pop_front();
                --m_runWaiting;
                UpdateBacklogFlag();
            }
            if (!m_outbox.empty())
                front = &m_outbox.front();
        }
        // Only this thread takes records out, so the first one stays where it is while it is written.
        if (!front)
            break;
        const size_t size = front->frame.size();
        const int sent =
            CSocketApi::SendNow(link->m_socket, front->frame.data() + m_frontWritten, size - m_frontWritten);
        if (sent == -2) {
            more = true;
            break;
        }
        if (sent < 0) {
            // The link broke: what was not written whole stays in the outbox for the next link.
            m_frontWritten = 0;
            m_connected.store(0);
            DisconnectConnection(link);
            break;
        }
        m_frontWritten += static_cast<size_t>(sent);
        if (sent > 0)
            m_lastSendMs.store(m_sleeper->NowMs());
        if (m_frontWritten < size)
            continue;
        m_frontWritten = 0;
        std::lock_guard<std::mutex> guard(m_outboxLock);
        if (front->place == 0) {
            --m_requestsQueued;
        } else if (IsSettledLocked(*front)) {
            --m_runWaiting;
            UpdateBacklogFlag();
        } else if (front->place <= m_storedPlace) {
            // A stored purchase sent again for its answer.
            const int64_t place = front->place;
            m_storedOpen.emplace(place, std::move(*front));
        } else {
            // Kept until the database server says it stored it.
            m_unstored.push_back(std::move(*front));
        }
        m_outbox.pop_front();
    }
    UnlockConnections();
    return more;
}

void CGameToDatabaseServerConnector::RefuseQueuedRequests()
{
    std::vector<SOutgoing> refused;
    {
        std::lock_guard<std::mutex> guard(m_outboxLock);
        if (m_requestsQueued == 0)
            return;
        for (auto it = m_outbox.begin(); it != m_outbox.end();) {
            if (it->place != 0) {
                ++it;
                continue;
            }
            // A request begun on the lost link is gone with it; nothing of it is written again.
            if (it == m_outbox.begin())
                m_frontWritten = 0;
            refused.push_back(std::move(*it));
            it = m_outbox.erase(it);
            --m_requestsQueued;
        }
    }
    for (const SOutgoing& request : refused)
        Refuse(request.type, request.requester);
}

void CGameToDatabaseServerConnector::Refuse(int type, uint32_t requester)
{
    if (type == MSG_IDENTITY_CHECK) {
        MsgChat refusal;
        WriteWireText(refusal.sender, "Administrator");
        WriteWireText(refusal.text, NOT_REACHABLE_TEXT);
        RefuseTo(requester, &refusal, sizeof(refusal));
    } else if (type == MSG_CHIPS_REQUEST) {
        // Granted 0: the client takes it as refused and the table chips stay as they are.
        MsgChipsReplyToClient refusal;
        refusal.amount = 0;
        RefuseTo(requester, &refusal, sizeof(refusal));
    }
}

int CGameToDatabaseServerConnector::GetBacklogCount()
{
    std::lock_guard<std::mutex> guard(m_outboxLock);
    return m_runWaiting;
}

void CGameToDatabaseServerConnector::RefuseTo(uint32_t id, const void* data, int length)
{
    CPlayer* connection = CPlayer::Lookup(id);
    if (!connection)
        return;
    if (!connection->m_computerPlayer)
        SendToClient(connection, data, length);
    CPlayer::ReleaseRef(connection);
}

void CGameToDatabaseServerConnector::RequestIdentity(const MsgIdentityCheck& check)
{
    const uint32_t requester = static_cast<uint32_t>(check.connectionHandle);
    if (!QueueRequest(&check, sizeof(check), requester, true))
        Refuse(MSG_IDENTITY_CHECK, requester);
}

void CGameToDatabaseServerConnector::RequestChips(const MsgChipsRequest& request)
{
    const uint32_t requester = static_cast<uint32_t>(request.connectionHandle);
    if (!QueueRequest(&request, sizeof(request), requester, true, true))
        Refuse(MSG_CHIPS_REQUEST, requester);
}

void CGameToDatabaseServerConnector::ReturnChips(const MsgReturnChips& chips)
{
    QueueReport(&chips, sizeof(chips));
}

void CGameToDatabaseServerConnector::RequestBankroll(const MsgBankrollRequest& request)
{
    QueueRequest(&request, sizeof(request), static_cast<uint32_t>(request.connectionHandle), false);
}

void CGameToDatabaseServerConnector::RequestPhoto(const MsgPhotoRequest& request)
{
    QueueRequest(&request, sizeof(request), 0, false);
}

void CGameToDatabaseServerConnector::ReportChipsChange(const MsgChipsChange& change)
{
    QueueReport(&change, sizeof(change));
}

void CGameToDatabaseServerConnector::ReportHandResult(const MsgHandResult& result)
{
    QueueReport(&result, sizeof(result));
}

uint32_t CGameToDatabaseServerConnector::NewHandKey()
{
    std::random_device device;
    uint32_t key = 0;
    while (key == 0)
        key = device();
    return key;
}

void CGameToDatabaseServerConnector::ReportHandChipsChange(const MsgHandChipsChange& change)
{
    MsgHandChipsChange keyed = change;
    keyed.gameServer = m_handKey;
    QueueReport(&keyed, sizeof(keyed));
}

void CGameToDatabaseServerConnector::ReportHandEnd(const MsgHandEnd& end)
{
    MsgHandEnd keyed = end;
    keyed.gameServer = m_handKey;
    QueueReport(&keyed, sizeof(keyed));
}

// ---------------------------------------------------------------------------------------------------------
// Link thread

int CGameToDatabaseServerConnector::LinkLoop()
{
    CStopToken& stop = m_linkThread.StopToken();
    int wait = LINK_PASS_MS;
    while (!stop.StopRequested()) {
        m_wake.Wait(wait);
        m_wake.Reset();
        if (stop.StopRequested())
            break;
        m_linkPasses.fetch_add(1);
        ApplyReplies();
        if (m_runEndDue.exchange(0))
            EndRun();
        if (m_runGapDue.exchange(0)) {
            std::vector<CKeptRunFile::SRecord> held;
            {
                std::lock_guard<std::mutex> guard(m_outboxLock);
                held = HeldRecordsLocked();
            }
            Notice(RunGapText(static_cast<int>(held.size()), CKeptRunFile::Accounts(held),
                              m_gapStoredPlace.load(), m_gapSaidStored.load()));
        }
        SweepPendingDelete();
        if (m_fullNoticeDue.exchange(0))
            Notice(BACKLOG_FULL_TEXT);
        if (m_drainedNoticeDue.exchange(0))
            Notice(BACKLOG_DRAINED_TEXT);
        const bool moreToSend = PumpOutbox();
        if (!m_connected.load())
            RefuseQueuedRequests();
        else if (!moreToSend)
            KeepAlive();
        // A link that takes nothing now is tried again soon, without spinning.
        wait = moreToSend ? 5 : LINK_PASS_MS;

        if (m_linkWanted.load() && !m_connected.load()) {
            std::string ip;
            int port;
            {
                std::lock_guard<std::mutex> guard(m_connectMutex);
                ip = m_ip;
                port = m_port;
            }
            // Refused for a name in use, it tries again after the pause like any failed link; refused for
            // an ended run, the next pass ends the rest of it; after a gap, it tries no more.
            const int linked = Link(ip, port, &stop);
            if (linked < 0 && linked != CONNECT_RUN_ENDED && linked != CONNECT_RUN_GAP)
                m_sleeper->Pause(m_retryPauseMs.load(), &stop);
        }
    }
    return 1;
}

void CGameToDatabaseServerConnector::KeepAlive()
{
    const int64_t now = m_sleeper->NowMs();
    if (now - m_lastSendMs.load() < m_aliveIntervalMs.load())
        return;
    m_lastSendMs.store(now);
    // Not a report: a link that breaks before it went out simply drops it.
    MsgLinkAlive alive;
    if (QueueRequest(&alive, sizeof(alive), 0, false))
        PumpOutbox();
}

void CGameToDatabaseServerConnector::EndRun()
{
    // Everything waiting belongs to the ended run: records the database server has settled without them,
    // and requests it will not answer.
    std::deque<SOutgoing> dropped;
    std::map<int64_t, std::pair<int32_t, int32_t>> openPurchases;
    {
        std::lock_guard<std::mutex> guard(m_outboxLock);
        dropped.swap(m_outbox);
        for (SOutgoing& record : m_unstored)
            dropped.push_back(std::move(record));
        m_unstored.clear();
        for (auto& [place, record] : m_storedOpen)
            dropped.push_back(std::move(record));
        m_storedOpen.clear();
        openPurchases.swap(m_openPurchases);
        m_runWaiting = 0;
        m_requestsQueued = 0;
        m_backlogFull.store(false);
        m_fullNoticeDue.store(0);
        m_drainedNoticeDue.store(0);
    }
    m_storedChanged.notify_all();
    m_frontWritten = 0;
    for (const SOutgoing& record : dropped)
        if (record.place == 0 || openPurchases.count(record.place) > 0)
            Refuse(record.type, record.requester);
    Notice(RUN_ENDED_TEXT);
    if (m_server)
        m_server->OnRunEnded();
}

namespace {

// "1 record", "2 records".
std::string Count(int64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Duration(int ms)
{
    if (ms % 1000 != 0)
        return std::to_string(ms) + " ms";
    return Count(ms / 1000, "second", "seconds");
}

// "of account 7", "of accounts 3, 7 and 12", with up to a screenful named.
std::string Whose(const std::vector<int32_t>& accounts)
{
    if (accounts.empty())
        return "naming no account";
    return std::string(accounts.size() == 1 ? "of account " : "of accounts ") +
           ListNumbers(accounts, static_cast<int64_t>(accounts.size()), 20);
}

// "..., was not delivered and is set aside as X", or the path that could not be moved.
std::string NotDelivered(int records, const std::string& path, const std::string& asideAs)
{
    const bool one = records == 1;
    const std::string where = asideAs.empty()
                                  ? ", and " + path + " could not be set aside"
                                  : std::string(" and ") + (one ? "is" : "are") + " set aside as " + asideAs;
    return std::string(one ? "was" : "were") + " not delivered" + where;
}

} // namespace

std::string CGameToDatabaseServerConnector::KeptStoredText(int storedNow, int storedAlready)
{
    return "The records kept from the game server's earlier run are stored: " + std::to_string(storedNow) +
           " stored now, " + std::to_string(storedAlready) + " stored already";
}

std::string CGameToDatabaseServerConnector::KeptEndedText(int storedAlready, int notStored)
{
    auto were = [](int n) { return std::to_string(n) + (n == 1 ? " was" : " were"); };
    const std::string records = Count(storedAlready + notStored, "record", "records");
    // Every kept record stored before this start: nothing was lost, and the text says only that.
    if (notStored == 0)
        return std::string(KEPT_RUN_ENDED_TEXT) +
               (storedAlready == 1
                    ? ", and the record kept from it was stored already"
                    : ", and every one of the " + records + " kept from it was stored already") +
               "; its players' table chips went back to their banks when it ended. The file is dropped";
    return std::string(KEPT_RUN_ENDED_TEXT) + ": of the " + records + " kept from it, " +
           were(storedAlready) + " stored already and " + were(notStored) +
           " not stored, because the run had ended before them (their chips went back to the players' banks "
           "when it ended); the file is dropped";
}

std::string CGameToDatabaseServerConnector::KeptUnknownText(int records, const std::vector<int32_t>& accounts,
                                                            const std::string& path,
                                                            const std::string& asideAs)
{
    return std::string(KEPT_RUN_UNKNOWN_TEXT) +
           " (another database server's run, or the account database was restored from a backup): the " +
           Count(records, "record", "records") + " kept from it, " + Whose(accounts) + ", " +
           NotDelivered(records, path, asideAs);
}

std::string CGameToDatabaseServerConnector::KeptBehindText(int records, const std::vector<int32_t>& accounts,
                                                           const std::string& path,
                                                           const std::string& asideAs, int64_t storedPlace)
{
    return std::string(KEPT_BEHIND_TEXT) +
           " (was it restored from an earlier copy?): the records kept from that run do not follow on from "
           "what the database server has stored of it (up to place " +
           std::to_string(storedPlace) + "). The " + Count(records, "record", "records") + " kept from it, " +
           Whose(accounts) + ", " + NotDelivered(records, path, asideAs) +
           "; the game server starts a new run";
}

std::string CGameToDatabaseServerConnector::RunGapText(int records, const std::vector<int32_t>& accounts,
                                                       int64_t storedPlace, int64_t saidStored)
{
    std::string text;
    if (storedPlace < saidStored)
        text =
            std::string(RUN_GAP_TEXT) +
            " (was it restored from an earlier copy?): the database server has the run stored up to place " +
            std::to_string(storedPlace) + ", but had said that every record up to place " +
            std::to_string(saidStored) + " was stored, and those between have left the game server.";
    else
        text = std::string(RUN_GAP_MET_TEXT) +
               ": a record of it came there beyond the next place, after place " +
               std::to_string(storedPlace) + " (was the account database restored from an earlier copy?).";
    text += " The run's link is not made again, so table log-ons and chip purchases are refused; ";
    if (records == 0)
        text += "no record of the run waits to be stored.";
    else
        text += "the run's " + Count(records, "record", "records") + " not stored, " + Whose(accounts) +
                (records == 1 ? ", stays with it and is kept" : ", stay with it and are kept") +
                " when the game server closes.";
    return text + " A restart of the game server starts a new run";
}

std::string CGameToDatabaseServerConnector::GapKeptText(int count, const std::string& path)
{
    const bool one = count == 1;
    return "The database server did not store " + Count(count, "record", "records") +
           " of this game server's run, because the account database is behind that run: " +
           (one ? "it is" : "they are") + " kept in " + path + ", and the next start delivers " +
           (one ? "it" : "them") +
           " only if the database server has every earlier record of the run again, and " +
           "otherwise sets " + (one ? "it" : "them") + " aside";
}

std::string CGameToDatabaseServerConnector::KeptNotStoredText(const std::string& path, int left, int waitMs)
{
    std::string why;
    if (waitMs > 0)
        why = "the database server stored no more of them for " + Duration(waitMs);
    else if (waitMs == 0)
        why = "the link to the database server broke";
    else
        why = "the start was stopped";
    const bool one = left == 1;
    return "The records kept from the game server's earlier run in " + path + " are not all stored: " + why +
           ". " + Count(left, "record is", "records are") + " left in that file; the next start delivers " +
           (one ? "it" : "them") + " first";
}

std::string CGameToDatabaseServerConnector::KeptProgressText(int stored, int records)
{
    return std::to_string(stored) + " of the " + Count(records, "record", "records") +
           " kept from the game server's earlier run stored";
}

std::string CGameToDatabaseServerConnector::NotStoredText(int count, const std::string& path)
{
    const bool one = count == 1;
    return "The database server did not store " + Count(count, "record", "records") +
           " of this game server's run in time: " + (one ? "it is" : "they are") + " kept in " + path +
           " and stored at the next start, before the tables run";
}

std::string CGameToDatabaseServerConnector::LostText(const std::vector<int32_t>& types,
                                                     const std::string& path)
{
    struct SKind
    {
        int32_t type;
        const char* one;
        const char* many;
    };
    static const SKind kinds[] = {
        {MSG_CHIPS_REQUEST, "purchase", "purchases"},
        {MSG_RETURN_CHIPS, "return", "returns"},
        {MSG_CHIPS_CHANGE, "chips change", "chips changes"},
        {MSG_HAND_CHIPS_CHANGE, "hand change", "hand changes"},
        {MSG_HAND_END, "hand end", "hand ends"},
        {MSG_HAND_RESULT, "hand result", "hand results"},
    };
    std::vector<std::string> parts;
    int64_t named = 0;
    for (const SKind& kind : kinds) {
        const int64_t n = std::count(types.begin(), types.end(), kind.type);
        named += n;
        if (n > 0)
            parts.push_back(Count(n, kind.one, kind.many));
    }
    const int64_t closes = std::count(types.begin(), types.end(), static_cast<int32_t>(MSG_RUN_CLOSE));
    named += closes;
    if (closes > 0)
        parts.push_back("the run's close");
    const int64_t others = static_cast<int64_t>(types.size()) - named;
    if (others > 0)
        parts.push_back(Count(others, "other record", "other records"));
    const bool one = types.size() == 1;
    return "The database server did not store " +
           Count(static_cast<int64_t>(types.size()), "record", "records") +
           " of this game server's run in time, and " +
           (path.empty() ? std::string("no file is set to keep ") + (one ? "it" : "them")
                         : path + " could not be written") +
           ": " + (one ? "it is" : "they are") + " lost (" + JoinAnd(parts) + ")";
}

int CGameToDatabaseServerConnector::CloseRun(std::string* text, bool* lost)
{
    if (text)
        text->clear();
    if (lost)
        *lost = false;
    if (!m_everRegistered.load() || m_runEnded.load() || m_runClosed.load())
        return 0;
    int64_t closePlace = 0;
    {
        std::lock_guard<std::mutex> guard(m_outboxLock);
        MsgRunClose close;
        close.handKey = m_handKey;
        closePlace = AppendRunRecordLocked(&close, sizeof(close), MSG_RUN_CLOSE, 0);
        m_closePlace = closePlace;
        m_closeQueued = true;
    }
    m_wake.Set();
    bool stored = false;
    {
        // A run that met a gap has nothing stored any more: it waits for nothing.
        std::unique_lock<std::mutex> lock(m_outboxLock);
        m_storedChanged.wait_for(lock, std::chrono::milliseconds(m_closeWaitMs.load()), [&] {
            return m_storedPlace >= closePlace || m_runEnded.load() || m_runGap.load();
        });
        stored = m_storedPlace >= closePlace || m_runEnded.load();
    }
    // The run has ended at the database server, or what it did not store is kept: nothing more is sent.
    m_runClosed.store(true);
    m_linkWanted.store(0);
    StopLink();
    if (stored)
        return 0;
    std::vector<CKeptRunFile::SRecord> kept;
    {
        std::lock_guard<std::mutex> guard(m_outboxLock);
        kept = HeldRecordsLocked();
    }
    if (kept.empty())
        return 0;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_connectMutex);
        path = m_keptPath;
    }
    const bool written = !path.empty() && CKeptRunFile::Write(path, m_handKey, kept);
    const int count = static_cast<int>(kept.size());
    if (lost)
        *lost = !written;
    if (text) {
        if (written) {
            *text = m_runGap.load() ? GapKeptText(count, path) : NotStoredText(count, path);
        } else {
            std::vector<int32_t> types;
            for (const CKeptRunFile::SRecord& record : kept)
                types.push_back(CKeptRunFile::TypeOf(record));
            *text = LostText(types, path);
        }
    }
    return count;
}
