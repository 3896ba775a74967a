/*
 * Plays a game server against the database server over one CProtocolClient link. Register runs the
 * handshake and registration. Send numbers each record from m_next, keeps it in m_kept and writes
 * it wrapped with its place. ReadOne files each incoming frame: stored notices advance m_stored
 * and drop kept records, chip answers go into m_answers by place, and the rest queue in m_others.
 * The waiting methods call ReadOne until what they need is filed, and Relink replays m_kept over a
 * new link.
 */
#include "tests/support/RemoteGame.h"

#include <chrono>
#include <cstring>

#include "platform/base/LinkKey.h"
#include "services/DatabaseServer.h"
#include "tests/support/ServiceHarness.h"

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CRemoteGame::CRemoteGame(CServiceHarness& services, uint32_t key, const std::string& name, int port,
                         bool keptRun)
    : m_key(key), m_databasePort(services.DatabasePort()),
      m_keyFile(services.File(CDatabaseServer::LINK_KEY_FILE)), m_name(name), m_port(port), m_keptRun(keptRun)
{
    Register(name, port);
}

CRemoteGame::CRemoteGame(int databasePort, const std::string& keyFile, uint32_t key, const std::string& name,
                         int port, bool keptRun)
    : m_key(key), m_databasePort(databasePort), m_keyFile(keyFile), m_name(name), m_port(port),
      m_keptRun(keptRun)
{
    Register(name, port);
}

void CRemoteGame::Register(const std::string& name, int port)
{
    // Reset first, so a failed handshake or a missing reply leaves 0 and IsLinked false instead of
    // an earlier answer.
    m_registration = 0;
    m_registeredStored = 0;
    MsgLinkChallenge challenge;
    CLinkKey linkKey;
    MsgLinkProof proof;
    // The order is fixed: read the server's challenge, load or create the key file, send the
    // proof, and only then register. Any failed step returns with no registration.
    if (!m_link.Connect(m_databasePort) || !m_link.ReadRecord(challenge) ||
        challenge.type != MSG_LINK_CHALLENGE || !linkKey.LoadOrCreate(m_keyFile) ||
        !linkKey.Prove(challenge.challenge, proof.proof) || !m_link.SendRecord(proof))
        return;
    MsgGameServerInfo registration;
    WriteWireText(registration.serverName, name);
    WriteWireText(registration.ipAddress, "127.0.0.1");
    registration.gameKind = 1;
    registration.mainPort = port;
    // The desk information port is one above the main port, e.g. 2222 and 2223.
    registration.deskInfoPort = port + 1;
    registration.handKey = m_key;
    registration.keptRun = m_keptRun ? 1 : 0;
    MsgGameServerReply reply;
    if (m_link.SendRecord(registration) && m_link.ReadRecord(reply, 10000) &&
        reply.type == MSG_GAME_SERVER_REPLY) {
        m_registration = reply.result;
        m_registeredStored = reply.storedPlace;
    }
}

int CRemoteGame::Relink(int databasePort)
{
    m_link.Close();
    // 0 keeps the previous database port.
    if (databasePort != 0)
        m_databasePort = databasePort;
    // Holding back ends with the relink; records held so far are among those replayed.
    m_holdBack = false;
    Register(m_name, m_port);
    if (IsLinked())
        for (const auto& [place, record] : m_kept)
            Write(place, record);
    return m_registration;
}

bool CRemoteGame::Write(int64_t place, const std::vector<char>& record)
{
    MsgRunRecordHead head;
    head.sequence = place;
    // Head and record travel back to back in one frame, head first.
    std::vector<char> frame(sizeof(head) + record.size());
    std::memcpy(frame.data(), &head, sizeof(head));
    std::memcpy(frame.data() + sizeof(head), record.data(), record.size());
    return m_link.SendFrame(frame.data(), frame.size());
}

int64_t CRemoteGame::Send(const void* record, size_t size)
{
    // Places start at 1 and grow by one. The record is kept before it is written, so one that was
    // held back or lost with a cut link is still there for Relink.
    const int64_t place = m_next++;
    std::vector<char>& kept = m_kept[place];
    kept.assign(static_cast<const char*>(record), static_cast<const char*>(record) + size);
    if (!m_holdBack)
        Write(place, kept);
    return place;
}

bool CRemoteGame::ReadOne(int timeoutMs)
{
    std::vector<char> body;
    if (!m_link.IsOpen() || !m_link.ReadFrame(body, timeoutMs))
        return false;
    const int type = BodyType(body);
    const int length = static_cast<int>(body.size());
    if (type == MSG_RUN_STORED && HasRecord<MsgRunStored>(length)) {
        const MsgRunStored stored = RecordFrom<MsgRunStored>(body.data(), length);
        const int64_t place = stored.sequence;
        // Only a notice for this run's key that moves forward counts. It drops every kept place up
        // to and including it: kept 3, 4, 5 with stored 4 leaves only 5.
        if (stored.handKey == m_key && place > m_stored) {
            m_stored = place;
            m_kept.erase(m_kept.begin(), m_kept.upper_bound(m_stored));
        }
    } else if (type == MSG_RUN_RECORD && length >= static_cast<int>(sizeof(MsgRunRecordHead))) {
        const int64_t place = RecordFrom<MsgRunRecordHead>(body.data(), length).sequence;
        const int innerLength = length - static_cast<int>(sizeof(MsgRunRecordHead));
        const MsgChipsReply reply =
            RecordFrom<MsgChipsReply>(body.data() + sizeof(MsgRunRecordHead), innerLength);
        // The first answer of a place counts; a later one is ignored.
        if (reply.type == MSG_CHIPS_REPLY && HasRecord<MsgChipsReply>(innerLength))
            m_answers.emplace(place, reply);
    } else {
        // Every other frame lands here for IdentityBank, Bank or the test, including a stored
        // notice too short for its record and a wrapped record shorter than its head.
        m_others.push_back(std::move(body));
    }
    return true;
}

int CRemoteGame::AnswerOf(int64_t place) const
{
    auto found = m_answers.find(place);
    return found == m_answers.end() ? -1 : found->second.amount;
}

bool CRemoteGame::ReplyOf(int64_t place, MsgChipsReply& reply) const
{
    auto found = m_answers.find(place);
    if (found == m_answers.end())
        return false;
    reply = found->second;
    return true;
}

int CRemoteGame::WaitAnswer(int64_t place, int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    while (AnswerOf(place) < 0) {
        const int64_t left = deadline - NowMs();
        // Stops at the deadline or when no frame comes; the result is then -1 unless the answer
        // was filed.
        if (left <= 0 || !ReadOne(static_cast<int>(left)))
            break;
    }
    return AnswerOf(place);
}

bool CRemoteGame::WaitStored(int64_t place, int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    while (m_stored < place) {
        const int64_t left = deadline - NowMs();
        if (left <= 0 || !ReadOne(static_cast<int>(left)))
            break;
    }
    return m_stored >= place;
}

int CRemoteGame::Buy(int account, int amount)
{
    MsgChipsRequest request;
    request.accountId = account;
    request.connectionHandle = 9;
    request.amount = amount;
    return WaitAnswer(Send(&request, sizeof(request)));
}

int64_t CRemoteGame::BuyAndCut(int account, int amount)
{
    MsgChipsRequest request;
    request.accountId = account;
    request.connectionHandle = 9;
    request.amount = amount;
    // The request is written unless held back, and it stays kept. Closing right away leaves its
    // answer unread, and Relink sends it again under the same place.
    const int64_t place = Send(&request, sizeof(request));
    m_link.Close();
    return place;
}

void CRemoteGame::Return(int account, int chips)
{
    MsgReturnChips message;
    message.accountId = account;
    message.chips = chips;
    Send(&message, sizeof(message));
}

void CRemoteGame::Change(int account, int change, int hand)
{
    MsgHandChipsChange message;
    message.accountId = account;
    message.change = change;
    message.tableId = TABLE;
    message.handNumber = hand;
    Send(&message, sizeof(message));
}

void CRemoteGame::End(int hand)
{
    MsgHandEnd message;
    message.tableId = TABLE;
    message.handNumber = hand;
    Send(&message, sizeof(message));
}

void CRemoteGame::Result(int account, int bankrollChange)
{
    MsgHandResult message;
    message.accountId = account;
    // A positive change gives result 2; zero or a negative change gives 1.
    message.result = bankrollChange > 0 ? 2 : 1;
    message.foldRound = 4;
    message.bankrollChange = bankrollChange;
    Send(&message, sizeof(message));
}

bool CRemoteGame::CloseRun()
{
    MsgRunClose close;
    close.handKey = m_key;
    // The close record is numbered like the others, so this waits until the server reports it
    // stored.
    return WaitStored(Send(&close, sizeof(close)));
}

bool CRemoteGame::Sync(int)
{
    // With nothing sent, LastPlace is 0 and m_stored starts at 0, so this returns true at once.
    // The argument is unused.
    return WaitStored(LastPlace());
}

int CRemoteGame::IdentityBank(const MsgLogonReply& logon)
{
    MsgIdentityCheck check;
    check.sessionNumber = logon.sessionNumber;
    check.connectionHandle = 6;
    std::memcpy(check.sessionText1, logon.sessionText1, sizeof(check.sessionText1));
    std::memcpy(check.sessionText2, logon.sessionText2, sizeof(check.sessionText2));
    if (!m_link.SendRecord(check))
        return -1;
    // A reply may already have been read while waiting for something else, so m_others is searched
    // before each further read; all reads share one 5-second deadline.
    const int64_t deadline = NowMs() + CProtocolClient::DEFAULT_TIMEOUT_MS;
    for (;;) {
        for (auto it = m_others.begin(); it != m_others.end(); ++it) {
            if (BodyType(*it) == MSG_IDENTITY_REPLY &&
                HasRecord<MsgIdentityReply>(static_cast<int>(it->size()))) {
                const MsgIdentityReply reply =
                    RecordFrom<MsgIdentityReply>(it->data(), static_cast<int>(it->size()));
                m_others.erase(it);
                // A reply whose account id is below 1 counts as refused.
                return reply.accountId >= 1 ? reply.bank : -1;
            }
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0 || !ReadOne(static_cast<int>(left)))
            return -1;
    }
}

int CRemoteGame::Bank(int account)
{
    MsgBankrollRequest request;
    request.accountId = account;
    request.connectionHandle = 5;
    if (!m_link.SendRecord(request))
        return -1;
    const int64_t deadline = NowMs() + CProtocolClient::DEFAULT_TIMEOUT_MS;
    for (;;) {
        // The same search as in IdentityBank: the first queued bankroll reply is taken.
        for (auto it = m_others.begin(); it != m_others.end(); ++it) {
            if (BodyType(*it) == MSG_BANKROLL_REPLY) {
                const MsgBankrollReply reply =
                    RecordFrom<MsgBankrollReply>(it->data(), static_cast<int>(it->size()));
                m_others.erase(it);
                return reply.bank;
            }
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0 || !ReadOne(static_cast<int>(left)))
            return -1;
    }
}
