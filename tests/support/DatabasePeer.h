#pragma once
// A database server's end of the game server's link on loopback, for tests: it records what the game server
// sends and answers as the database server would (the challenge, the answer to a registration, and replies
// the test sends by hand).

#include <gtest/gtest.h>

#include <atomic>
#include <map>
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

    CDatabasePeer()
    {
        if (!m_key.LoadOrCreate(m_folder.File("linkkey.dat")))
            ADD_FAILURE() << "no link key";
    }

    ~CDatabasePeer() override
    {
        m_server.Stop();
        StopThreads();
    }

    const CLinkKey& Key() const { return m_key; }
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
        // Recorded before it is answered: whoever got the answer finds the registration recorded.
        const int recorded = CRecordingEntity::OnMessage(c, body, length, type);
        const int answer = m_answer.load();
        if (type == MSG_GAME_SERVER_INFO && HasRecord<MsgGameServerInfo>(length) && answer != 0) {
            MsgGameServerReply reply;
            reply.handKey = RecordFrom<MsgGameServerInfo>(body, length).handKey;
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
    CTempFolder m_folder;
    CLinkKey m_key;
    std::map<uint32_t, MsgLinkChallenge> m_challenges; // guarded by the connection lock
    std::atomic<int> m_goodProofs{0};
    std::atomic<int> m_answer{REGISTRATION_TAKEN};
    std::atomic<bool> m_noiseFirst{false};
};
