// Fuzzes a hold'em table: four players sit at a fresh table and play hands on the fuzzing thread, and every
// time the table asks one of them to act, the input decides what arrives: an action with any code and
// amount, a seat command, or any message at all from that player or another one. The table's requests to
// the database server are answered at once (chips granted, returns taken) and every account's chips are
// followed: after each hand, what each player holds at the table must equal what he started with, plus what
// he bought, less what he returned, plus the chips changes reported for him; and the changes of a hand must
// add up to nothing. A table that breaks this aborts the run.
//
// Selector of a message: 0 the body to the table as it is, from the player asked; 1 an action (code and
// amount from the body); 2 a seat command (code and seat from the body); 3 the body from another player.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/desk/DeskDatabaseLink.h"
#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/BetRound.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Messages.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/Sleeper.h"

namespace {

const int PLAYERS = 4;

// The database server's side for one table: grants every purchase at once and keeps the ledger per account.
class CFuzzLink : public CDeskDatabaseLink
{
public:
    void RequestIdentity(const MsgIdentityCheck&) override {}
    void RequestChips(const MsgChipsRequest& request) override
    {
        CPlayer* buyer =
            m_desk ? m_desk->FindConnectionById(static_cast<uint32_t>(request.connectionHandle)) : nullptr;
        if (!buyer || buyer->m_accountId != request.accountId)
            return;
        m_bought[request.accountId] += request.amount - (buyer->m_chips > 0 ? buyer->m_chips : 0);
        buyer->m_chips = request.amount;
    }
    void ReturnChips(const MsgReturnChips& chips) override { m_returned[chips.accountId] += chips.chips; }
    void RequestBankroll(const MsgBankrollRequest&) override {}
    void RequestPhoto(const MsgPhotoRequest&) override {}
    void ReportChipsChange(const MsgChipsChange& change) override
    {
        m_changes[change.accountId] += change.change;
        m_handChanges += change.change;
    }
    void ReportHandResult(const MsgHandResult&) override {}

    CGameDesk* m_desk = nullptr;
    std::map<int, int64_t> m_bought;
    std::map<int, int64_t> m_returned;
    std::map<int, int64_t> m_changes;
    int64_t m_handChanges = 0;
};

class CFuzzDesk;

// What the players send when the table asks one of them to act.
struct SScript
{
    CFuzzInput* input = nullptr;
    std::vector<uint32_t> players;
};

// A table whose players are answered by the input, on the thread that asks them.
class CFuzzDesk : public CKelvaneGameDesk
{
public:
    int SendToConnection(CPlayer* connection, const void* data, int length) override
    {
        if (m_script && length >= static_cast<int>(sizeof(MsgActionRequest)) &&
            RecordFrom<MsgActionRequest>(data, length).type == MSG_ACTION_REQUEST &&
            RecordFrom<MsgActionRequest>(data, length).seatToAct == connection->m_seat && !m_answering) {
            m_answering = true;
            Answer(connection, RecordFrom<MsgActionRequest>(data, length));
            m_answering = false;
        }
        return 0;
    }

    void Answer(CPlayer* asked, const MsgActionRequest& request)
    {
        CFuzzInput::SMessage message;
        if (!m_script->input->Next(message)) {
            // The input is used up: the hand is played out quietly.
            Send(asked, MakeAction(request.allowCheck ? ACTION_CHECK : ACTION_FOLD, 0));
            return;
        }
        std::vector<char>& body = message.body;
        body.resize(std::max<size_t>(body.size(), 8));
        int32_t first;
        int32_t second;
        std::memcpy(&first, body.data(), 4);
        std::memcpy(&second, body.data() + 4, 4);
        switch (message.selector & 3) {
        case 0:
            Send(asked, body);
            break;
        case 1: {
            // Amounts around the ones that matter, or any at all.
            const int32_t amounts[] = {request.minRaise,
                                       request.callAmount,
                                       request.maxAmount,
                                       asked->m_chips,
                                       asked->m_chips + 1,
                                       0,
                                       -1,
                                       second};
            Send(asked, MakeAction(static_cast<int>(static_cast<uint8_t>(first) % 10) - 1,
                                   amounts[static_cast<uint8_t>(first >> 8) % 8]));
            break;
        }
        case 2: {
            MsgSeat seat;
            const int32_t codes[] = {SEAT_SIT_OUT, SEAT_LEAVE, SEAT_TAKE, SEAT_BACK, first};
            seat.code = codes[static_cast<uint8_t>(first) % 5];
            seat.seat = static_cast<int8_t>(second) % 12;
            std::vector<char> bytes(sizeof(seat));
            std::memcpy(bytes.data(), &seat, sizeof(seat));
            Send(asked, bytes);
            break;
        }
        default: {
            const uint32_t other = m_script->players[static_cast<uint8_t>(message.selector >> 2) % PLAYERS];
            if (CPlayer* sender = FindConnectionById(other))
                Send(sender, body);
            break;
        }
        }
    }

    static std::vector<char> MakeAction(int code, int amount)
    {
        MsgAction action;
        action.code = code;
        action.amount = amount;
        std::vector<char> bytes(sizeof(action));
        std::memcpy(bytes.data(), &action, sizeof(action));
        return bytes;
    }

    // As the receive loop hands a body over: zero-filled beyond its length, never a lost connection.
    void Send(CPlayer* sender, const std::vector<char>& body)
    {
        if (body.size() < 4)
            return;
        std::vector<char> buffer(std::max(body.size(), static_cast<size_t>(MIN_BODY_BUFFER)), 0);
        std::memcpy(buffer.data(), body.data(), body.size());
        int32_t type;
        std::memcpy(&type, body.data(), 4);
        if (type != MSG_CONNECTION_LOST)
            OnMessage(sender, buffer.data(), static_cast<int>(body.size()), type);
    }

    SScript* m_script = nullptr;
    bool m_answering = false;
};

// Players that can still be dealt in: seated, not sitting out, not leaving, with chips.
int Playable(CGameDesk& desk)
{
    int count = 0;
    for (int s = 0; s < desk.GetSeatCount(); ++s) {
        const CPlayer* p = desk.Seat(s)->m_player;
        if (p && !p->m_sittingOut && !p->m_leaving && p->m_chips > 0)
            ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CScaledSleeper sleeper(0, 1);
    if (size < 1)
        return 0;
    CFuzzInput input(data + 1, size - 1);
    SScript script;
    script.input = &input;
    CFuzzLink link;
    std::map<int, int64_t> start;
    {
        CFuzzDesk desk;
        link.m_desk = &desk;
        CKelvaneGameRule* rule = new CKelvaneGameRule();
        rule->SetStakes(10, LIMIT_FIXED + data[0] % 3);
        desk.SetRule(rule);
        desk.SetSleeper(&sleeper);
        desk.SetDatabaseLink(&link);
        desk.SetActionTimeouts(1, 1);
        desk.m_id = 1;
        desk.m_mockPlayerType = CGameDesk::MOCK_NONE;
        desk.SeedRandom(data[0]);
        desk.m_script = &script;
        for (int k = 0; k < PLAYERS; ++k) {
            CPlayer* player = new CPlayer();
            player->SetName("player" + std::to_string(k));
            player->m_accountId = 100 + k;
            player->m_logonState.store(1);
            player->m_chips = 200 + 150 * k;
            start[player->m_accountId] = player->m_chips;
            CDeskLock lock(&desk);
            desk.AddConnection(player);
            script.players.push_back(player->GetId());
            std::vector<char> take = CFuzzDesk::MakeAction(0, 0);
            MsgSeat seat;
            seat.seat = 2 * k + 1;
            seat.code = SEAT_TAKE;
            take.assign(reinterpret_cast<char*>(&seat), reinterpret_cast<char*>(&seat) + sizeof(seat));
            desk.Send(player, take);
        }

        for (int hand = 0; hand < 6; ++hand) {
            {
                CDeskLock lock(&desk);
                if (Playable(desk) < 2)
                    break;
            }
            link.m_handChanges = 0;
            rule->PlayHand();
            CDeskLock lock(&desk);
            // The pot is paid out to the last chip, and every player's chips follow his ledger.
            if (link.m_handChanges != 0)
                std::abort();
            for (const auto& [account, chips] : start) {
                int64_t held = 0;
                for (int i = 0; i < desk.GetConnectionCount(); ++i)
                    if (desk.GetConnection(i)->m_accountId == account && desk.GetConnection(i)->m_chips > 0)
                        held += desk.GetConnection(i)->m_chips;
                if (held !=
                    chips + link.m_bought[account] - link.m_returned[account] + link.m_changes[account])
                    std::abort();
            }
        }
        desk.m_script = nullptr;
    }
    return 0;
}
