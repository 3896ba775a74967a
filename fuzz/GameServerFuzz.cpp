// Fuzzes the game server's message handler, the tables it moves connections to (with their threads not
// running, so no hand is played; the table fuzz program plays hands) and its database link's handler for
// replies: each input is one client connection that sends a list of messages, mixed with replies of the
// database server aimed at that connection, and is lost at the end.
//
// Selector of a message: 0 the body to the entity that reads the connection now (the game server or its
// table); 1 a join to table 1, 2 or 3 (there is no table 3); 2 the body as a database reply to the link, its
// type set to a reply type and its connection handle, account and session fields set to the connection's;
// 3 the body with its type set to a table message (chosen by the selector's upper bits).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "engine/server/KelvaneGameServer.h"
#include "framework/Messages.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/Sleeper.h"

namespace {

struct SGameWorld
{
    CScaledSleeper sleeper{0, 1};
    std::unique_ptr<CKelvaneGameServer> server;
    // Stands for the database server's end of the link; never listed anywhere.
    std::unique_ptr<CFuzzPeer> database;

    SGameWorld()
    {
        server = std::make_unique<CKelvaneGameServer>();
        server->Init("fuzz", "127.0.0.1", 0, 0, "127.0.0.1", 1, 0);
        const int limits[] = {LIMIT_FIXED, LIMIT_NO};
        for (int id = 1; id <= 2; ++id) {
            CKelvaneGameRule* rule = new CKelvaneGameRule();
            rule->SetStakes(10, limits[id - 1]);
            CKelvaneGameDesk* desk = new CKelvaneGameDesk();
            desk->m_id = id;
            desk->SetDeskName("fuzz table " + std::to_string(id));
            desk->m_mockPlayerType = CGameDesk::MOCK_NONE;
            desk->SetSleeper(&sleeper);
            desk->SetRule(rule);
            server->AddDesk(desk);
        }
        server->SetNoticeMode(2);
        server->Connector().SetSleeper(&sleeper);
        server->Connector().StartLink();
        database = std::make_unique<CFuzzPeer>();
    }

    // The entity that lists the connection now, or null.
    CComEntityBase* Holder(uint32_t id)
    {
        std::vector<CComEntityBase*> entities = {server.get()};
        for (CGameDesk* desk : server->DeskSnapshot())
            entities.push_back(desk);
        for (CComEntityBase* entity : entities) {
            entity->LockConnections();
            const bool listed = entity->FindConnectionById(id) != nullptr;
            entity->UnlockConnections();
            if (listed)
                return entity;
        }
        return nullptr;
    }
};

const int32_t REPLIES[] = {MSG_CHIPS_REPLY, MSG_BANKROLL_REPLY, MSG_IDENTITY_REPLY, MSG_PHOTO};
const int32_t TABLE_TYPES[] = {MSG_ACTION,        MSG_CHAT,           MSG_TABLE_LOGON,   MSG_BUY_CHIPS,
                               MSG_RETURN_CHIPS,  MSG_SEAT,           MSG_DESK_ADMIN,    MSG_BANKROLL_REQUEST,
                               MSG_SHOWDOWN,      MSG_PHOTO,          MSG_REQUEST,       MSG_LOGON,
                               MSG_CHIPS_REQUEST, MSG_IDENTITY_REPLY, MSG_STATS_REQUEST, 77};

void Put(std::vector<char>& body, size_t offset, int32_t value)
{
    if (body.size() < offset + 4)
        body.resize(offset + 4);
    std::memcpy(body.data() + offset, &value, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SGameWorld world;
    CGameServer& server = *world.server;
    CFuzzPeer peer;
    CPlayer* connection = peer.Record();
    if (!connection)
        return 0;
    const uint32_t id = connection->GetId();
    server.LockConnections();
    server.AddConnection(connection);
    server.UnlockConnections();

    CFuzzInput input(data, size);
    CFuzzInput::SMessage message;
    while (input.Next(message)) {
        CComEntityBase* holder = world.Holder(id);
        if (!holder)
            break;
        switch (message.selector & 3) {
        case 0:
            Deliver(*holder, connection, message.body);
            break;
        case 1: {
            MsgRequest join;
            join.code = REQUEST_JOIN_DESK;
            join.tableId = 1 + (message.selector >> 2) % 3;
            std::vector<char> body(sizeof(join));
            std::memcpy(body.data(), &join, sizeof(join));
            Deliver(*holder, connection, body);
            break;
        }
        case 2: {
            const int32_t type = REPLIES[(message.selector >> 2) % 4];
            Put(message.body, 0, type);
            holder->LockConnections();
            const int32_t account = connection->m_accountId;
            const int32_t session = connection->m_sessionNumber;
            holder->UnlockConnections();
            if (type == MSG_IDENTITY_REPLY) {
                Put(message.body, 12, static_cast<int32_t>(id));
                Put(message.body, 16, session);
            } else if (type == MSG_PHOTO) {
                Put(message.body, 16, account);
            } else {
                Put(message.body, 4, account);
                Put(message.body, 8, static_cast<int32_t>(id));
            }
            Deliver(server.Connector(), world.database->Record(), message.body);
            break;
        }
        default:
            Put(message.body, 0, TABLE_TYPES[(message.selector >> 2) % 16]);
            Deliver(*holder, connection, message.body);
            break;
        }
        peer.Drain();
    }

    // The connection goes: lost before a join, or dropped by its table as its desk thread would.
    if (CComEntityBase* holder = world.Holder(id)) {
        if (holder == &server) {
            DeliverLost(server, connection);
        } else {
            CGameDesk* desk = static_cast<CGameDesk*>(holder);
            desk->LockConnections();
            if (CPlayer* listed = desk->FindConnectionById(id))
                listed->m_leaving = 1;
            desk->UnlockConnections();
            desk->DropLeavingPlayers();
        }
    }
    server.SweepPendingDelete();
    return 0;
}
