// Fuzzes the database server's message handler and the chips worker behind it: each input is one game-server
// connection that sends a list of messages while a player of the fuzz account is logged on at the log-on
// server, with the queued chips changes and hand results stored in between; the connection is lost at the
// end. Each input's registrations name a run key of their own. The player's bank only ever moves by what is
// returned and by a run's end.
//
// The connection proves itself with the shared key first, unless the input's first byte has its top bit set:
// then everything it sends must be dropped unread.
//
// Selector of a message: 0 the body as it is; 1 a registration as a game server with the input's run key (the
// body is not used); 2 the body with its type set to a handled type (chosen by the selector's upper bits)
// and its account or session field set to the logged-on player's, a record that travels with its place
// wrapped with the run's next place (or, when the body's last byte is odd, a place near it: one sent again or
// beyond a gap); 3 the queued chips work now.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/Messages.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/LinkKey.h"
#include "services/LoginServer.h"
#include "services/RelayRecords.h"

namespace {

const int BANK = 5000;

struct SDatabaseWorld
{
    std::string folder;
    int account = 0;
    std::unique_ptr<CLoginServer> login;
    std::unique_ptr<CDataOperation> chipsWorker;
    std::unique_ptr<CFuzzPeer> player;
    CLinkKey key;
    uint32_t nextKey = 1;

    SDatabaseWorld()
    {
        folder = MakeFuzzFolder("database");
        const std::string database = folder + "/game.ptf";
        account = AddFuzzUser(database, "fuzz", "pw", BANK);
        login = std::make_unique<CLoginServer>(database, folder);
        login->SetNoticeHandler([](const std::string&) {});
        login->Init("127.0.0.1", 0, 0);
        CDatabaseServer& server = login->DatabaseServer();
        server.Init("", 0, 1);
        server.OpenChipsRelay();
        // No chips worker runs here: the start's figures are an empty database's.
        server.OnLedgerLoaded(server.GetRunStartId(), CRunLedger());
        server.SetIdentityWaitMs(0);
        if (!key.LoadOrCreate(folder + "/" + CDatabaseServer::LINK_KEY_FILE))
            std::abort();
        server.SetLinkKey(key);
        chipsWorker = std::make_unique<CDataOperation>(database, folder);
        chipsWorker->SetNoticeHandler([](const std::string&) {});

        // The player's log-on connection, logged on with a photo.
        player = std::make_unique<CFuzzPeer>();
        CPlayer* record = player->Record();
        if (!record)
            std::abort();
        login->LockConnections();
        record->m_sessionNumber = login->m_nextConnectionSerial++;
        record->m_accountId = account;
        record->m_logonState.store(1);
        WriteWireText(record->m_sessionText1, "first");
        WriteWireText(record->m_sessionText2, "second");
        record->SetName("fuzz");
        record->SetPhoto(std::vector<uint8_t>(300, 0x5a), 1000);
        login->AddConnection(record);
        login->UnlockConnections();
    }

    void StoreQueuedChips()
    {
        DrainQueue(folder + "/" + CDataOperation::CHIPS_QUEUE_FILE, CDataOperation::CHIPS_QUEUE_LOCK,
                   [&](const char* record, int length, int type) {
                       if (type == RELAY_CHIPS_CHANGE)
                           chipsWorker->ChangeChips(RecordFrom<RelayChipsChange>(record, length));
                       else if (type == RELAY_HAND_RESULT)
                           chipsWorker->AddHandResult(RecordFrom<RelayHandResult>(record, length));
                   });
    }
};

const int32_t HANDLED[] = {
    MSG_CHIPS_REQUEST, MSG_RETURN_CHIPS,   MSG_BANKROLL_REQUEST, MSG_HAND_RESULT,       MSG_PHOTO_REQUEST,
    MSG_CHIPS_CHANGE,  MSG_IDENTITY_CHECK, MSG_GAME_SERVER_INFO, MSG_HAND_CHIPS_CHANGE, MSG_HAND_END,
    MSG_RUN_CLOSE,     MSG_CHIPS_REQUEST,  MSG_RUN_GAP};
const size_t HANDLED_COUNT = sizeof(HANDLED) / sizeof(HANDLED[0]);

// Whether a record of the type travels with its run's place.
bool TravelsWithPlace(int32_t type)
{
    return type == MSG_CHIPS_REQUEST || type == MSG_RETURN_CHIPS || type == MSG_CHIPS_CHANGE ||
           type == MSG_HAND_CHIPS_CHANGE || type == MSG_HAND_END || type == MSG_HAND_RESULT ||
           type == MSG_RUN_CLOSE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SDatabaseWorld world;
    CDatabaseServer& server = world.login->DatabaseServer();
    CPlayer* player = world.player->Record();
    world.login->LockConnections();
    server.ResetAccount(player->m_accountId, BANK);
    world.login->UnlockConnections();

    CFuzzPeer peer;
    CPlayer* connection = peer.Record();
    if (!connection)
        return 0;
    const bool prove = size == 0 || (data[0] & 0x80) == 0;
    server.LockConnections();
    server.AddConnection(connection);
    server.IssueChallenge(connection);
    MsgLinkProof proof;
    uint8_t challenge[CLinkKey::CHALLENGE_BYTES];
    if (!server.GetChallenge(connection, challenge) || !world.key.Prove(challenge, proof.proof))
        std::abort();
    server.UnlockConnections();
    if (prove) {
        std::vector<char> body(sizeof(proof));
        std::memcpy(body.data(), &proof, sizeof(proof));
        Deliver(server, connection, body);
    }

    // Purchases are decided by the chips worker, which does not report here: the player's bank moves only
    // by a return (up) and by a run's end, at a registration that ends an earlier run of the name or at a
    // close, which gives back what the run's tables held as its records left them (below 0 when a game
    // server reported losses of chips nobody brought to it).
    const uint32_t runKey = world.nextKey++;
    int64_t nextPlace = 1;
    auto deliverWatched = [&](const std::vector<char>& body) {
        world.login->LockConnections();
        const int64_t before = server.GetBank(player->m_accountId);
        world.login->UnlockConnections();
        Deliver(server, connection, body);
        world.login->LockConnections();
        const int64_t after = server.GetBank(player->m_accountId);
        world.login->UnlockConnections();
        const int type = body.size() >= 4 ? CFuzzInput::SMessage{0, body}.Type() : -1;
        int inner = -1;
        if (type == MSG_RUN_RECORD && body.size() >= sizeof(MsgRunRecordHead) + 4)
            std::memcpy(&inner, body.data() + sizeof(MsgRunRecordHead), 4);
        const bool runEnd = type == MSG_GAME_SERVER_INFO || inner == MSG_RUN_CLOSE;
        if (!runEnd && (after < before || (after > before && inner != MSG_RETURN_CHIPS)))
            std::abort();
    };
    CFuzzInput input(data, size);
    CFuzzInput::SMessage message;
    while (input.Next(message)) {
        switch (message.selector & 3) {
        case 0:
            deliverWatched(message.body);
            break;
        case 1: {
            MsgGameServerInfo registration;
            WriteWireText(registration.serverName, "fuzz server");
            WriteWireText(registration.ipAddress, "127.0.0.1");
            registration.gameKind = 1;
            registration.mainPort = 1;
            registration.deskInfoPort = 2;
            registration.handKey = runKey;
            std::vector<char> body(sizeof(registration));
            std::memcpy(body.data(), &registration, sizeof(registration));
            deliverWatched(body);
            break;
        }
        case 2: {
            const int32_t type = HANDLED[(message.selector >> 2) % HANDLED_COUNT];
            if (message.body.size() < 8)
                message.body.resize(8);
            std::memcpy(message.body.data(), &type, 4);
            const int32_t key = type == MSG_IDENTITY_CHECK                     ? player->m_sessionNumber
                                : type == MSG_RUN_CLOSE || type == MSG_RUN_GAP ? static_cast<int32_t>(runKey)
                                                                               : world.account;
            std::memcpy(message.body.data() + 4, &key, 4);
            if (TravelsWithPlace(type)) {
                const uint8_t last = static_cast<uint8_t>(message.body.back());
                MsgRunRecordHead head;
                head.sequence = (last & 1) != 0 ? nextPlace - 2 + (last >> 1) % 5 : nextPlace;
                if (head.sequence == nextPlace)
                    ++nextPlace;
                std::vector<char> wrapped(sizeof(head) + message.body.size());
                std::memcpy(wrapped.data(), &head, sizeof(head));
                std::memcpy(wrapped.data() + sizeof(head), message.body.data(), message.body.size());
                message.body.swap(wrapped);
            }
            deliverWatched(message.body);
            break;
        }
        default:
            world.StoreQueuedChips();
            break;
        }
        peer.Drain();
    }
    world.StoreQueuedChips();
    DeliverLost(server, connection);
    server.SweepPendingDelete();
    return 0;
}
