#pragma once
// Helpers for the game server tests: a game server built from a configuration file the way the console
// builds it (on loopback ports the system chooses), a small database-server peer on loopback that records
// what the game server sends and answers as the database server would, and frame readers for clients.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/desk/GameDesk.h"
#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "engine/server/KelvaneGameServer.h"
#include "framework/Messages.h"
#include "platform/base/LinkKey.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RecordingEntity.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

namespace gameserver_test {

inline std::string FixturePath(const std::string& name)
{
    return std::string(KELVANE_SOURCE_DIR) + "/tests/engine/fixtures/" + name;
}

// A hold'em table as the console makes one from its record.
inline CKelvaneGameDesk* MakeDesk(const GameDeskRecord& record, CSleeper* sleeper)
{
    CKelvaneGameDesk* desk = new CKelvaneGameDesk();
    desk->m_id = record.id;
    desk->SetDeskName(record.name);
    desk->m_mockPlayerType = record.mockPlayerType;
    desk->m_maxMockPlayer = record.maxMockPlayer;
    desk->SetSleeper(sleeper);
    CKelvaneGameRule* rule = new CKelvaneGameRule();
    rule->SetStakes(record.lowLimitNumber, record.limitType);
    desk->SetRule(rule);
    return desk;
}

// The game server of a configuration file, listening on loopback ports chosen by the system, its database
// link aimed at databasePort. Not started.
inline std::unique_ptr<CKelvaneGameServer> MakeServer(const std::string& configFile, CSleeper* sleeper,
                                                      int databasePort = 0)
{
    auto server = std::make_unique<CKelvaneGameServer>();
    server->SetConfigFile(configFile);
    ServerAttributeRecord attributes;
    server->LoadServerAttribute(attributes);
    server->Init(attributes.name, "127.0.0.1", 0, 0, "127.0.0.1", databasePort, 0);
    std::vector<GameDeskRecord> records;
    server->LoadDeskConfigs(records);
    for (const GameDeskRecord& record : records)
        EXPECT_GE(server->AddDesk(MakeDesk(record, sleeper)), 0);
    server->SetNoticeMode(2);
    server->Lobby().SetSleeper(sleeper);
    return server;
}

// Starts the server and the receive loops as the console does; false when a port does not listen.
inline bool StartServer(CGameServer& server)
{
    server.Start();
    server.StartReceive();
    server.Lobby().StartReceive();
    return server.WaitListening(5000) == 1;
}

// The next frame of the given type; frames of other types on the way are skipped. False on time-out.
inline bool ReadUntilType(CLoopbackSocket& socket, int type, std::vector<char>* body, int timeoutMs = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (!socket.ReadFrame(body, left > 0 ? left : 1))
            return false;
        if (FrameType(*body) == type)
            return true;
    }
    return false;
}

// True when no frame of the type arrives within ms (other frames are skipped).
inline bool NoFrameOfType(CLoopbackSocket& socket, int type, int ms)
{
    std::vector<char> body;
    return !ReadUntilType(socket, type, &body, ms);
}

template <class T> T As(const std::vector<char>& body)
{
    return RecordFrom<T>(body.data(), static_cast<int>(body.size()));
}

// Plays the database server's side of the link on loopback.
// Every accepted link gets a challenge, and the proofs that come back are checked with the peer's key, which
// the game server under test is given (Key).
class CDatabasePeer : public CRecordingEntity
{
public:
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
        return CRecordingEntity::OnMessage(c, body, length, type);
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
};

} // namespace gameserver_test
