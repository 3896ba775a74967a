#pragma once
// A database server's end of the game server's link on loopback, for tests: it records what the game server
// sends and answers as the database server would (the challenge, the answer to a registration, the
// acknowledgement of the records of a run's order, and replies the test sends by hand).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Messages.h"
#include "platform/base/LinkKey.h"
#include "tests/support/RecordingEntity.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

// Plays the database server's side of the link on loopback.
// Every accepted link gets a challenge, and the proofs that come back are checked with the peer's key, which
// the game server under test is given (Key). Every registration is answered, as the database server answers
// it (AnswerRegistrations).
// A record with its place in its run's order (MSG_RUN_RECORD) is taken as the database server takes it:
// the run's next place is taken (recorded in Received by the record's own type, as if it had come alone)
// and, while the peer acknowledges (Acknowledge), said stored with MsgRunStored; a place taken already is a
// repeat (acknowledged again, not recorded again); a place beyond the next is a gap, and drops the link.
// RunRecords lists every arrival, repeats included. A game server's word of a gap (MSG_RUN_GAP) is recorded
// and drops its link. After either, the run's registrations are refused as the run's gap
// (REGISTRATION_RUN_GAP), unless AnswerRegistrationsOf says otherwise later.
class CDatabasePeer : public CRecordingEntity
{
public:
    // The answer to the registrations from now on: a GameServerReplyResult, or 0 for none at all. With
    // noiseFirst, an answer for another run and another record come before it.
    void AnswerRegistrations(int result, bool noiseFirst = false)
    {
        m_answer.store(result);
        m_noiseFirst.store(noiseFirst);
    }

    // The answer to the registrations of one run from now on, whatever AnswerRegistrations says.
    void AnswerRegistrationsOf(uint32_t handKey, int result)
    {
        std::lock_guard<std::mutex> guard(m_runMutex);
        m_answerOf[handKey] = result;
    }

    // The run's places up to place are stored already: its registrations are answered with that place, and
    // the next place taken is the one after it. Otherwise the answer names the last place the peer said
    // stored, as the database server's does; a place set here below it stands for a database server that
    // lost what it had said it stored.
    void SetStoredPlaceOf(uint32_t handKey, int64_t place)
    {
        std::lock_guard<std::mutex> guard(m_runMutex);
        m_storedOf[handKey] = place;
        m_nextPlace[handKey] = place + 1;
    }

    // keyFile: the link key file the peer shares with the game server under test (made when missing); its
    // own by default.
    explicit CDatabasePeer(const std::string& keyFile = "")
    {
        if (!m_key.LoadOrCreate(keyFile.empty() ? m_folder.File("linkkey.dat") : keyFile))
            ADD_FAILURE() << "no link key";
    }

    ~CDatabasePeer() override
    {
        m_server.Stop();
        StopThreads();
    }

    const CLinkKey& Key() const { return m_key; }

    struct SRunRecord
    {
        uint32_t connection = 0;
        uint32_t handKey = 0;
        int64_t place = 0;
        int type = 0;
        bool repeat = false;
        bool gap = false;
        std::vector<char> body; // the record without its head
    };

    // Whether places taken are said stored from now on (they are at first).
    void Acknowledge(bool on) { m_acknowledge.store(on); }
    std::vector<SRunRecord> RunRecords()
    {
        std::lock_guard<std::mutex> guard(m_runMutex);
        return m_runRecords;
    }
    std::vector<SRunRecord> RunRecordsOfType(int type)
    {
        std::vector<SRunRecord> found;
        for (SRunRecord& record : RunRecords())
            if (record.type == type)
                found.push_back(std::move(record));
        return found;
    }
    int Repeats()
    {
        int n = 0;
        for (const SRunRecord& record : RunRecords())
            n += record.repeat ? 1 : 0;
        return n;
    }
    int Gaps()
    {
        int n = 0;
        for (const SRunRecord& record : RunRecords())
            n += record.gap ? 1 : 0;
        return n;
    }
    // The places of the run taken so far.
    int64_t TakenUpTo(uint32_t handKey)
    {
        std::lock_guard<std::mutex> guard(m_runMutex);
        auto found = m_nextPlace.find(handKey);
        return found == m_nextPlace.end() ? 0 : found->second - 1;
    }
    // Says by hand that the run's places up to place are stored.
    bool SayStored(uint32_t connectionId, uint32_t handKey, int64_t place)
    {
        {
            std::lock_guard<std::mutex> guard(m_runMutex);
            int64_t& said = m_storedOf[handKey];
            said = std::max(said, place);
        }
        MsgRunStored stored;
        stored.handKey = handKey;
        stored.sequence = place;
        return Reply(connectionId, stored);
    }
    // Answers the purchase of that place with its place, as the database server does.
    bool AnswerPurchase(uint32_t connectionId, int64_t place, const MsgChipsReply& reply)
    {
        MsgRunRecordHead head;
        head.sequence = place;
        char body[sizeof(head) + sizeof(reply)];
        std::memcpy(body, &head, sizeof(head));
        std::memcpy(body + sizeof(head), &reply, sizeof(reply));
        return ReplyBytes(connectionId, body, static_cast<int>(sizeof(body)));
    }
    int GoodProofs() const { return m_goodProofs.load(); }

    int OnAccept(int socket, const std::string& peerIp) override
    {
        CPlayer* connection = new CPlayer(socket);
        LockConnections();
        MsgLinkChallenge challenge;
        CLinkKey::NewChallenge(challenge.challenge);
        m_challenges[connection->GetId()] = challenge;
        AddConnection(connection);
        SendTo(connection, &challenge, sizeof(challenge));
        UnlockConnections();
        return 1;
    }

    int OnMessage(CPlayer* c, const char* body, int length, int type) override
    {
        if (type == MSG_LINK_PROOF && HasRecord<MsgLinkProof>(length)) {
            auto found = m_challenges.find(c->GetId());
            if (found != m_challenges.end() &&
                m_key.Verify(found->second.challenge, RecordFrom<MsgLinkProof>(body, length).proof))
                ++m_goodProofs;
        }
        if (type == MSG_RUN_RECORD)
            return TakeRunRecord(c, body, length);
        if (type == MSG_RUN_GAP) {
            CRecordingEntity::OnMessage(c, body, length, type);
            RefuseAfterGap(c);
            return 0;
        }
        if (type == MSG_GAME_SERVER_INFO && HasRecord<MsgGameServerInfo>(length)) {
            std::lock_guard<std::mutex> guard(m_runMutex);
            m_keyOf[c->GetId()] = RecordFrom<MsgGameServerInfo>(body, length).handKey;
        }
        // Recorded before it is answered: whoever got the answer finds the registration recorded.
        const int recorded = CRecordingEntity::OnMessage(c, body, length, type);
        int answer = m_answer.load();
        if (type == MSG_GAME_SERVER_INFO && HasRecord<MsgGameServerInfo>(length)) {
            std::lock_guard<std::mutex> guard(m_runMutex);
            auto own = m_answerOf.find(RecordFrom<MsgGameServerInfo>(body, length).handKey);
            if (own != m_answerOf.end())
                answer = own->second;
        }
        if (type == MSG_GAME_SERVER_INFO && HasRecord<MsgGameServerInfo>(length) && answer != 0) {
            MsgGameServerReply reply;
            reply.handKey = RecordFrom<MsgGameServerInfo>(body, length).handKey;
            {
                std::lock_guard<std::mutex> guard(m_runMutex);
                auto stored = m_storedOf.find(reply.handKey);
                if (stored != m_storedOf.end())
                    reply.storedPlace = stored->second;
            }
            if (m_noiseFirst.load()) {
                MsgGameServerReply otherRun;
                otherRun.result = REGISTRATION_RUN_ENDED;
                otherRun.handKey = reply.handKey + 1;
                SendTo(c, &otherRun, sizeof(otherRun));
                MsgBankrollReply other;
                SendTo(c, &other, sizeof(other));
            }
            reply.result = answer;
            SendTo(c, &reply, sizeof(reply));
        }
        return recorded;
    }

    // The messages of one type received so far, in order.
    std::vector<SReceived> OfType(int type)
    {
        std::vector<SReceived> found;
        for (SReceived& message : Received())
            if (message.type == type)
                found.push_back(std::move(message));
        return found;
    }

    // Waits until count messages of the type arrived; the last of them, or an empty record.
    bool WaitForType(int type, size_t count, SReceived* last = nullptr, int timeoutMs = 5000)
    {
        bool arrived = WaitUntil([&] { return OfType(type).size() >= count; }, timeoutMs);
        if (arrived && last)
            *last = OfType(type)[count - 1];
        return arrived;
    }

    // Sends a record to the game server on the connection the given message came on.
    template <class T> bool Reply(uint32_t connectionId, const T& record)
    {
        return ReplyBytes(connectionId, &record, sizeof(T));
    }

    bool ReplyBytes(uint32_t connectionId, const void* data, int length)
    {
        LockConnections();
        CPlayer* connection = FindConnectionById(connectionId);
        bool sent = connection && SendTo(connection, data, length) == 0;
        UnlockConnections();
        return sent;
    }

    // Stops listening and drops every game server: the link is lost.
    void GoAway()
    {
        m_server.Stop();
        LockConnections();
        while (GetConnectionCount() > 0)
            DisconnectConnection(GetConnection(0));
        UnlockConnections();
    }

    // Listens again on the same port.
    bool ComeBack(int port)
    {
        m_server.SetAddress("127.0.0.1", port, 0);
        m_server.Start();
        return m_server.WaitListening(5000) == 1;
    }

private:
    // The link's run met a gap: the link goes, and the run's registrations are refused from now on.
    void RefuseAfterGap(CPlayer* c)
    {
        {
            std::lock_guard<std::mutex> guard(m_runMutex);
            m_answerOf[m_keyOf[c->GetId()]] = REGISTRATION_RUN_GAP;
        }
        LockConnections();
        DisconnectConnection(c);
        UnlockConnections();
    }

    int TakeRunRecord(CPlayer* c, const char* body, int length)
    {
        const int head = static_cast<int>(sizeof(MsgRunRecordHead));
        if (length < head + 4) {
            ADD_FAILURE() << "a record with a place but without a record";
            return 0;
        }
        SRunRecord record;
        record.connection = c->GetId();
        record.place = RecordFrom<MsgRunRecordHead>(body, length).sequence;
        std::memcpy(&record.type, body + head, 4);
        record.body.assign(body + head, body + length);
        int64_t taken = 0;
        {
            std::lock_guard<std::mutex> guard(m_runMutex);
            record.handKey = m_keyOf[c->GetId()];
            int64_t& next = m_nextPlace.emplace(record.handKey, 1).first->second;
            record.repeat = record.place < next;
            record.gap = record.place > next;
            if (record.place == next)
                ++next;
            taken = next - 1;
            m_runRecords.push_back(record);
            if (m_acknowledge.load()) {
                int64_t& said = m_storedOf[record.handKey];
                said = std::max(said, taken);
            }
        }
        if (record.gap) {
            RefuseAfterGap(c);
            return 0;
        }
        if (!record.repeat)
            CRecordingEntity::OnMessage(c, record.body.data(), static_cast<int>(record.body.size()),
                                        record.type);
        if (m_acknowledge.load()) {
            MsgRunStored stored;
            stored.handKey = record.handKey;
            stored.sequence = taken;
            SendTo(c, &stored, sizeof(stored));
        }
        return 0;
    }

    CTempFolder m_folder;
    CLinkKey m_key;
    std::map<uint32_t, MsgLinkChallenge> m_challenges; // guarded by the connection lock
    std::atomic<int> m_goodProofs{0};
    std::atomic<int> m_answer{REGISTRATION_TAKEN};
    std::atomic<bool> m_noiseFirst{false};
    std::atomic<bool> m_acknowledge{true};
    std::mutex m_runMutex;
    std::map<uint32_t, uint32_t> m_keyOf;    // guarded by m_runMutex: the run of each link
    std::map<uint32_t, int> m_answerOf;      // guarded by m_runMutex: the answer for a run's registrations
    std::map<uint32_t, int64_t> m_storedOf;  // guarded by m_runMutex: the stored place a run's answer names
    std::map<uint32_t, int64_t> m_nextPlace; // guarded by m_runMutex: the next place of each run
    std::vector<SRunRecord> m_runRecords;    // guarded by m_runMutex
};
