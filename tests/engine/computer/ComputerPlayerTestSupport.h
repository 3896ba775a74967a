#pragma once
// Helpers of the computer-player tests: a hold'em table that watches its own traffic (hands started and
// ended, chips of the players of each hand, and every action a computer player hands in, checked against
// the round that is waiting), a fast sleeper, and small pictures written to temporary folders.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/BetRound.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Messages.h"
#include "platform/base/Sleeper.h"
#include "platform/image/Image.h"
#include "tests/support/Wait.h"

namespace computer_test {

// A hold'em table that counts its hands, checks that the chips of each hand's players add up the same at
// its start and its end, checks each computer player's action against the round that waits for it, and
// counts the players it sat out and the reminders it sent.
class CWatchedDesk : public CKelvaneGameDesk
{
public:
    CWatchedDesk(int limitType, int lowLimit, int mockType, CSleeper* sleeper)
    {
        m_mockPlayerType = mockType;
        SetSleeper(sleeper);
        CKelvaneGameRule* rule = new CKelvaneGameRule();
        rule->SetStakes(lowLimit, limitType);
        SetRule(rule);
        // Nobody is sat out for thinking too long: a missed turn would stall the table instead.
        SetActionTimeouts(0, 0);
    }
    ~CWatchedDesk() override { StopDesk(); }

    int OnMessage(CPlayer* connection, const char* body, int length, int type) override
    {
        CDeskLock lock(this);
        if (type == MSG_ACTION && connection && connection->m_computerPlayer && body)
            CheckAction(connection, RecordFrom<MsgAction>(body, length));
        return CKelvaneGameDesk::OnMessage(connection, body, length, type);
    }

    int SendToConnection(CPlayer* connection, const void* data, int length) override
    {
        if (length >= static_cast<int>(sizeof(MsgGameState)) && GetConnectionCount() > 0 &&
            connection == GetConnection(0)) {
            const MsgGameState state = RecordFrom<MsgGameState>(data, length);
            const MsgCard card = RecordFrom<MsgCard>(data, length);
            if (state.type == MSG_GAME_STATE && state.code == GAME_HAND_START)
                OnHandStart();
            else if (state.type == MSG_GAME_STATE && state.code == GAME_HAND_END)
                OnHandEnd();
            else if (card.type == MSG_CARD && card.holeCard == 1 && card.revealed == 0 &&
                     m_startChips.empty())
                OnFirstHoleCard();
            else if (state.type == MSG_SEAT && HasRecord<MsgSeat>(length) &&
                     RecordFrom<MsgSeat>(data, length).code == SEAT_SIT_OUT)
                m_sitOuts.fetch_add(1);
            else if (state.type == MSG_CHAT && HasRecord<MsgChat>(length) &&
                     WireText(RecordFrom<MsgChat>(data, length).text).find("seems busy") != std::string::npos)
                m_reminders.fetch_add(1);
        }
        return CKelvaneGameDesk::SendToConnection(connection, data, length);
    }

    // The id of the player the current round waits for, 0 when none (no table lock held).
    uint32_t WaitingFor()
    {
        CKelvaneGameRule* rule = dynamic_cast<CKelvaneGameRule*>(GetRule());
        if (rule == nullptr)
            return 0;
        CNamedMutexGuard roundLock(rule->RoundLock());
        const CBetRound* round = rule->GetCurrentRoundLocked();
        return round != nullptr ? round->GetWaitingFor() : 0;
    }

    std::atomic<int> m_handsStarted{0};
    std::atomic<int> m_handsEnded{0};
    std::atomic<int> m_handsChecked{0};
    std::atomic<int> m_chipMismatches{0};
    std::atomic<int> m_actions{0};
    std::atomic<int> m_bets{0};
    std::atomic<int> m_actionsNotAwaited{0};
    std::atomic<int> m_refusedCodes{0};
    std::atomic<int> m_invalidBets{0};
    // Players the table sat out for not answering in time, and reminders it sent.
    std::atomic<int> m_sitOuts{0};
    std::atomic<int> m_reminders{0};
    // Hands in which a seated player was not dealt in.
    std::atomic<int> m_handsWithoutAll{0};

private:
    void OnHandStart()
    {
        m_startChips.clear();
        m_startSum = 0;
        m_handsStarted.fetch_add(1);
    }

    // Once the hole cards go out nobody joins the hand any more; what each player had before it is his
    // chips plus what he committed (the blinds).
    void OnFirstHoleCard()
    {
        m_startChips.clear();
        m_startSum = 0;
        bool allDealt = true;
        for (int i = 0; i < GetConnectionCount(); ++i) {
            CPlayer* p = GetConnection(i);
            m_startChips[p->GetId()] = p->m_chips + p->m_committedThisHand;
            m_startSum += p->m_chips + p->m_committedThisHand;
            allDealt = allDealt && (p->m_seat < 0 || p->m_inHand);
        }
        if (!allDealt)
            m_handsWithoutAll.fetch_add(1);
    }

    // The pot is paid out by the hand's end; only players listed when the cards went out had chips in it.
    void OnHandEnd()
    {
        m_handsEnded.fetch_add(1);
        std::map<uint32_t, int> start;
        start.swap(m_startChips);
        if (start.empty())
            return;
        long long sum = 0;
        for (const auto& [id, chips] : start) {
            CPlayer* p = FindConnectionById(id);
            if (p == nullptr)
                return; // left during the hand: his chips cannot be read any more
            sum += p->m_chips;
        }
        m_handsChecked.fetch_add(1);
        if (sum != m_startSum) {
            m_chipMismatches.fetch_add(1);
            ADD_FAILURE() << "chips of the hand's players went from " << m_startSum << " to " << sum;
        }
    }

    void CheckAction(CPlayer* player, const MsgAction& action)
    {
        m_actions.fetch_add(1);
        CKelvaneGameRule* rule = dynamic_cast<CKelvaneGameRule*>(GetRule());
        ASSERT_NE(rule, nullptr);
        CNamedMutexGuard roundLock(rule->RoundLock());
        CBetRound* round = rule->GetCurrentRoundLocked();
        if (round == nullptr || round->GetWaitingFor() != player->GetId()) {
            m_actionsNotAwaited.fetch_add(1);
            return;
        }
        int allowed[CBetRound::ACTION_COUNT] = {};
        round->CopyAllowedActions(allowed);
        if (action.code != ACTION_FOLD &&
            (action.code < 0 || action.code >= CBetRound::ACTION_COUNT || !allowed[action.code])) {
            m_refusedCodes.fetch_add(1);
            ADD_FAILURE() << "code " << action.code << " is not allowed";
            return;
        }
        if (action.code != ACTION_BET)
            return;
        m_bets.fetch_add(1);
        SBetSituation s;
        s.betThisRound = player->m_betThisRound;
        s.highestBet = round->GetHighestBet();
        s.unit = round->GetUnit();
        s.chips = player->m_chips;
        s.pot = m_pot.load();
        s.limitType = rule->GetLimitType();
        const SActionOutcome outcome =
            CBetRound::ResolveAction(s, ACTION_BET, action.amount, false, rule->GetLowLimit());
        if (outcome.folds) {
            m_invalidBets.fetch_add(1);
            ADD_FAILURE() << "bet of " << action.amount << " with bet " << s.betThisRound << ", highest "
                          << s.highestBet << ", unit " << s.unit << ", chips " << s.chips << ", pot " << s.pot
                          << ", limit " << s.limitType << " folds the player";
        }
    }

    std::map<uint32_t, int> m_startChips; // desk thread, connection lock held
    long long m_startSum = 0;             // desk thread, connection lock held
};

// A side x side picture; noise makes it compress badly (a large JPEG), a flat colour makes it small.
inline bool WritePicture(const std::string& path, int side, bool noise, uint32_t seed = 1)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
    uint32_t x = seed;
    for (size_t i = 0; i < rgb.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        rgb[i] = noise ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(60 + (i % 3) * 50);
    }
    CImage picture;
    return picture.CreateFromRgb(side, side, rgb.data(), rgb.size()) && picture.SaveJpeg(path, 90);
}

} // namespace computer_test
