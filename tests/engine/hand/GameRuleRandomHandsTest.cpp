// Thousands of seeded random hands under the three limit types, with random answers (valid, invalid,
// refused and missing), sit-outs, returns, leaves, lost connections and new players. After every round and
// every hand the chips are accounted for: what each account holds at the table plus what went back to its
// bank equals what it bought plus the chips changes reported for it, and all players' chips plus the pot
// equal everything bought. Hole cards stay hidden from everybody but their owner, and every player dealt
// in gets exactly one hand result.

#include "engine/desk/GameDesk.h"
#include "engine/hand/BetRound.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Player.h"
#include "tests/support/DeskHarness.h"

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct SRandomCase
{
    int limitType;
    uint64_t seed;
    int hands;
};

// Test names already say which case ran; print only that.
void PrintTo(const SRandomCase& test, std::ostream* out)
{
    *out << "limit " << test.limitType << ", seed " << test.seed;
}

class RandomHands : public ::testing::TestWithParam<SRandomCase>
{
};

// An answer drawn at random: mostly sensible, sometimes invalid, refused or missing.
DeskAnswer RandomAnswer(std::mt19937& random)
{
    return [&random](const SRequestView& v, int* code, int* amount) {
        const MsgActionRequest& r = v.request;
        const int roll = static_cast<int>(random() % 100);
        *amount = 0;
        if (roll < 2)
            return false; // no answer: the player times out and sits out
        if (roll < 4) {
            *code = static_cast<int>(random() % 10) - 1; // anything, allowed or not
            *amount = static_cast<int>(random() % 50);
            return true;
        }
        if (roll < 12) {
            *code = ACTION_FOLD;
            return true;
        }
        std::vector<int> choices;
        if (r.allowCheck)
            choices.insert(choices.end(), 3, ACTION_CHECK);
        if (r.allowCall)
            choices.insert(choices.end(), 3, ACTION_CALL);
        if (r.allowBet)
            choices.push_back(ACTION_BET);
        if (r.allowRaise)
            choices.push_back(ACTION_RAISE);
        if (choices.empty()) {
            *code = ACTION_FOLD;
            return true;
        }
        *code = choices[random() % choices.size()];
        if (*code == ACTION_BET) {
            const int kind = static_cast<int>(random() % 5);
            if (kind == 0)
                *amount = v.chips; // all in
            else if (kind == 1)
                *amount = r.minRaise;
            else if (kind == 2)
                *amount = std::max(0, r.minRaise - 1); // too small unless all in
            else
                *amount =
                    r.minRaise + static_cast<int>(random() % static_cast<unsigned>(std::max(1, v.chips)));
        }
        return true;
    };
}

TEST_P(RandomHands, ChipsAreConservedAndCardsStayHidden)
{
    const SRandomCase& c = GetParam();
    CDeskHarness::SOptions options;
    options.limitType = c.limitType;
    options.lowLimit = 10;
    options.seed = c.seed;
    options.keepMessages = false;
    options.remindSeconds = 1;
    options.timeoutSeconds = 1;
    CDeskHarness h(options);
    std::mt19937 random(static_cast<uint32_t>(c.seed * 7919 + c.limitType));
    h.SetDefaultAnswer(RandomAnswer(random));

    const uint32_t watcher = h.AddWatcher("Watcher");
    std::vector<uint32_t> players;
    int nextName = 0;
    auto addPlayer = [&] {
        // The lowest free seat.
        int seat = -1;
        for (int s = 0; s < CGameDesk::MAX_SEATS && seat < 0; ++s)
            if (!h.Desk().m_seats[s].m_player)
                seat = s;
        const int chips = 20 + static_cast<int>(random() % 400);
        players.push_back(h.AddPlayer(std::string("P").append(std::to_string(nextName++)), chips, seat));
    };
    for (int i = 0; i < 6; ++i)
        addPlayer();

    std::string problem;
    std::map<int, int> resultsThisHand;
    std::set<int> dealtThisHand;
    int handsWithShowdown = 0;
    int foldsByLeaving = 0;
    h.SetObserver([&](uint32_t id, const SDeskMessage& m) {
        // Hole cards: only the owner sees a face.
        if (m.type == MSG_CARD) {
            const MsgCard card = m.As<MsgCard>();
            CPlayer* to = h.Player(id);
            if (card.holeCard && !card.revealed) {
                const bool own = to && to->m_seat == card.seat;
                if (!own && card.card.rank != 0 && problem.empty())
                    problem = "a hidden hole card was shown to another connection";
                if (own && card.card.rank < 2 && problem.empty())
                    problem = "a player did not see his own hole card";
                if (own && to->m_accountId >= 0)
                    dealtThisHand.insert(to->m_accountId);
            }
        }
        if (id != watcher)
            return;
        if (m.type == MSG_GAME_STATE) {
            const int code = m.Code();
            if (code == GAME_ROUND_END && problem.empty())
                problem = h.CheckLedger(true);
            if (code == GAME_HAND_END && problem.empty())
                problem = h.CheckLedger(false);
            if (code == GAME_SHOWDOWN)
                ++handsWithShowdown;
        }
        // Things players do while the hand goes on (not before the blind round has counted the players: a
        // table with fewer than two waits for more, and nobody comes during a test's hand).
        if (!h.Rule().IsHandLive() ||
            (m.type == MSG_GAME_STATE && (m.Code() == GAME_HAND_START || m.Code() == GAME_ROUND_START)))
            return;
        const int roll = static_cast<int>(random() % 1000);
        if (players.empty())
            return;
        const uint32_t someone = players[random() % players.size()];
        if (!h.IsListed(someone))
            return;
        if (roll < 8) {
            h.SeatCommand(someone, SEAT_SIT_OUT);
        } else if (roll < 40) {
            h.SeatCommand(someone, SEAT_BACK);
        } else if (roll < 44) {
            ++foldsByLeaving;
            h.SeatCommand(someone, SEAT_LEAVE);
        } else if (roll < 48) {
            ++foldsByLeaving;
            h.LoseConnection(someone);
        } else if (roll < 56) {
            const MsgReturnChips back;
            h.Send(someone, &back, sizeof(back), MSG_RETURN_CHIPS);
        } else if (roll < 66) {
            // An action out of turn is ignored.
            h.Action(someone, ACTION_FOLD, 0);
        }
    });

    for (int hand = 0; hand < c.hands && problem.empty(); ++hand) {
        // Between hands: replace the players who left, let broke or emptied players buy in again.
        std::vector<uint32_t> still;
        for (uint32_t id : players)
            if (h.IsListed(id))
                still.push_back(id);
        players = still;
        for (uint32_t id : players) {
            CPlayer* p = h.Player(id);
            if (p && p->m_chips <= 0 && p->m_seat < 0 && random() % 2 == 0) {
                h.BuyChips(id, 20 + static_cast<int>(random() % 300));
                int seat = -1;
                for (int s = 0; s < CGameDesk::MAX_SEATS && seat < 0; ++s)
                    if (!h.Desk().m_seats[s].m_player)
                        seat = s;
                h.TakeSeat(id, seat);
            }
        }
        while (players.size() < 6)
            addPlayer();
        // Players who sat out come back now and then; a hand needs two who play, or the table waits.
        int ready = 0;
        for (uint32_t id : players) {
            CPlayer* p = h.Player(id);
            if (p && p->m_seat >= 0 && p->m_sittingOut && random() % 3 == 0)
                h.SeatCommand(id, SEAT_BACK);
            p = h.Player(id);
            if (p && p->m_seat >= 0 && !p->m_sittingOut && !p->m_leaving && p->m_chips > 0)
                ++ready;
        }
        if (ready < 2) {
            for (uint32_t id : players) {
                CPlayer* p = h.Player(id);
                if (p && p->m_seat < 0 && p->m_chips <= 0) {
                    h.BuyChips(id, 100);
                    int seat = -1;
                    for (int s = 0; s < CGameDesk::MAX_SEATS && seat < 0; ++s)
                        if (!h.Desk().m_seats[s].m_player)
                            seat = s;
                    h.TakeSeat(id, seat);
                }
                h.SeatCommand(id, SEAT_BACK);
            }
        }
        {
            int able = 0;
            std::string state;
            for (uint32_t id : players) {
                CPlayer* p = h.Player(id);
                if (!p)
                    continue;
                state += " [seat " + std::to_string(p->m_seat) + " chips " + std::to_string(p->m_chips) +
                         " out " + std::to_string(p->m_sittingOut) + " leaving " +
                         std::to_string(p->m_leaving) + "]";
                if (p->m_seat >= 0 && !p->m_sittingOut && !p->m_leaving && p->m_chips > 0)
                    ++able;
            }
            ASSERT_GE(able, 2) << "hand " << hand << state;
        }
        resultsThisHand.clear();
        dealtThisHand.clear();
        const size_t before = h.Database().HandResults().size();
        h.PlayHand();
        const std::vector<MsgHandResult> results = h.Database().HandResults();
        for (size_t i = before; i < results.size(); ++i)
            ++resultsThisHand[results[i].accountId];
        for (const auto& entry : resultsThisHand)
            if (entry.second != 1 && problem.empty())
                problem = "account " + std::to_string(entry.first) + " got " + std::to_string(entry.second) +
                          " hand results in one hand";
        for (int account : dealtThisHand)
            if (resultsThisHand[account] != 1 && problem.empty())
                problem = "account " + std::to_string(account) + " was dealt in but got no hand result";
        if (problem.empty())
            problem = h.CheckLedger(false);
        if (!problem.empty())
            problem = "hand " + std::to_string(hand) + ": " + problem;
        // The counters and seats agree with the players.
        CDeskLock lock(&h.Desk());
        int seated = 0;
        for (int s = 0; s < CGameDesk::MAX_SEATS; ++s) {
            CPlayer* p = h.Desk().m_seats[s].m_player;
            if (p) {
                ++seated;
                if (p->m_seat != s && problem.empty())
                    problem = "seat " + std::to_string(s) + " holds a player who thinks he sits elsewhere";
            }
        }
        if (seated != h.Desk().GetSeatedCount() && problem.empty())
            problem = "seated count " + std::to_string(h.Desk().GetSeatedCount()) + " for " +
                      std::to_string(seated);
    }
    EXPECT_EQ(problem, "");
    EXPECT_GT(handsWithShowdown, c.hands / 20);
    EXPECT_GT(foldsByLeaving, 0);
}

std::string CaseName(const ::testing::TestParamInfo<SRandomCase>& info)
{
    static const char* const names[] = {"", "Fixed", "Pot", "No"};
    return std::string(names[info.param.limitType]) + "Limit" + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomHands,
                         ::testing::Values(SRandomCase{LIMIT_FIXED, 1, 400}, SRandomCase{LIMIT_FIXED, 2, 400},
                                           SRandomCase{LIMIT_POT, 3, 400}, SRandomCase{LIMIT_POT, 4, 400},
                                           SRandomCase{LIMIT_NO, 5, 400}, SRandomCase{LIMIT_NO, 6, 400}),
                         CaseName);

} // namespace
