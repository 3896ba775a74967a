#include "engine/computer/KelvaneStrategy.h"
#include "engine/cards/TableCards.h"
#include "framework/Messages.h"
#include "tests/engine/cards/CardTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

using cardtest::Card;
using cardtest::Cards;

namespace {

// A strategy whose draws come from a script, so every branch of the tables can be reached on purpose. An
// exhausted script draws 0; every draw's range is recorded.
class CScriptedStrategy : public CKelvaneStrategy
{
public:
    std::deque<int> m_script;
    std::vector<int> m_ranges;

protected:
    int Draw(int n) override
    {
        m_ranges.push_back(n);
        if (n <= 0)
            return 0;
        int value = 0;
        if (!m_script.empty()) {
            value = m_script.front();
            m_script.pop_front();
        }
        EXPECT_GE(value, 0);
        EXPECT_LT(value, n) << "scripted draw out of range";
        return value;
    }
};

// Allowed-action flags by code.
struct SAllowed
{
    bool fold = true, check = false, call = false, bet = false, raise = false;
};

void Allow(CKelvaneStrategy& strategy, const SAllowed& allowed)
{
    int flags[CKelvaneStrategy::ACTION_COUNT] = {};
    flags[ACTION_FOLD] = allowed.fold;
    flags[ACTION_CHECK] = allowed.check;
    flags[ACTION_CALL] = allowed.call;
    flags[ACTION_BET] = allowed.bet;
    flags[ACTION_RAISE] = allowed.raise;
    strategy.CopyAllowedActions(flags);
}

void Deal(CKelvaneStrategy& strategy, const std::string& hole, const std::string& board)
{
    const std::vector<CCard> holeCards = Cards(hole);
    ASSERT_EQ(holeCards.size(), 2u);
    strategy.SetHoleCards(holeCards[0], holeCards[1]);
    const std::vector<CCard> boardCards = Cards(board);
    strategy.SetBoard(boardCards.data(), static_cast<int>(boardCards.size()));
}

int HoleValue(const std::string& hole)
{
    CTableCards cards;
    for (const CCard& card : Cards(hole)) {
        cards.AddCard(card);
        cards.AddHoleCard(card, 0);
    }
    return cards.GetHoleCardValue(0);
}

double WinShare(const std::string& hole, const std::string& board)
{
    CTableCards cards;
    for (const CCard& card : Cards(hole)) {
        cards.AddCard(card);
        cards.AddHoleCard(card, 0);
    }
    for (const CCard& card : Cards(board)) {
        cards.AddCard(card);
        cards.AddBoardCard(card);
    }
    double lost = 0;
    return cards.CalcWinProbability(cards.GetKnownCount(), 0, lost);
}

// Runs the decision with only fold allowed, so that nothing but the rating draws; the flags and the strength
// are then those of the rating.
void Rate(CKelvaneStrategy& strategy, int callAmount)
{
    Allow(strategy, {});
    int amount = -1;
    EXPECT_EQ(strategy.Decide(100, callAmount, &amount), ACTION_FOLD);
}

// One pre-flop band: sample hole cards, the strength, and which draws raise and call for each row.
struct SBand
{
    const char* hole;
    int lowest;  // the band's value range, to pin the sample hand inside it
    int highest; // exclusive
    double strength;
    int range; // 0: no draw
    bool (*raiseCareful)(int r);
    bool (*callCareful)(int r);
    bool (*raiseBold)(int r);
    bool (*callBold)(int r);
};

const SBand kBands[] = {
    {"As Ah", 1100, 100000, 1.0, 0, [](int) { return true; }, [](int) { return true; },
     [](int) { return true; }, [](int) { return true; }},
    {"Qs Qd", 1100, 100000, 1.0, 0, [](int) { return true; }, [](int) { return true; },
     [](int) { return true; }, [](int) { return true; }},
    {"Ts Th", 380, 1100, 0.8, 7, [](int r) { return r >= 5; }, [](int r) { return r >= 2; },
     [](int r) { return r >= 4; }, [](int) { return true; }},
    {"As 9s", 380, 1100, 0.8, 7, [](int r) { return r >= 5; }, [](int r) { return r >= 2; },
     [](int r) { return r >= 4; }, [](int) { return true; }},
    {"Qs Ts", 100, 380, 0.6, 11, [](int r) { return r >= 9; }, [](int r) { return r >= 4; },
     [](int r) { return r >= 8; }, [](int r) { return r >= 1; }},
    {"2c Ad", 0, 100, 0.4, 11, [](int r) { return r == 10; }, [](int r) { return r >= 5; },
     [](int r) { return r >= 9; }, [](int r) { return r >= 4; }},
    {"8c 9d", 0, 100, 0.4, 11, [](int r) { return r == 10; }, [](int r) { return r >= 5; },
     [](int r) { return r >= 9; }, [](int r) { return r >= 4; }},
    {"8s 6s", -100, 0, 0.2, 11, [](int r) { return r == 10; }, [](int r) { return r >= 7; },
     [](int r) { return r >= 9; }, [](int r) { return r >= 6; }},
    {"2c 2d", -300, -100, 0.15, 11, [](int) { return false; }, [](int r) { return r >= 9; },
     [](int r) { return r == 10; }, [](int r) { return r >= 8; }},
    {"2c 7d", -100000, -300, 0.1, 11, [](int) { return false; }, [](int r) { return r == 10; },
     [](int) { return false; }, [](int r) { return r >= 9; }},
};

TEST(KelvaneStrategyTest, PreFlopBandsFollowTheTableForBothSelectors)
{
    for (const SBand& band : kBands) {
        const int value = HoleValue(band.hole);
        ASSERT_GE(value, band.lowest) << band.hole;
        ASSERT_LT(value, band.highest) << band.hole;
        for (int selector : {0, 1, 2, 5}) {
            const bool careful = selector >= 2;
            const int draws = band.range == 0 ? 1 : band.range;
            for (int r = 0; r < draws; ++r) {
                CScriptedStrategy strategy;
                Deal(strategy, band.hole, "");
                strategy.SetTableSelector(selector);
                strategy.m_script = {r};
                Allow(strategy, {});
                int amount = -1;
                strategy.Decide(100, 10, &amount);
                const bool raise = careful ? band.raiseCareful(r) : band.raiseBold(r);
                const bool call = careful ? band.callCareful(r) : band.callBold(r);
                SCOPED_TRACE(std::string(band.hole) + " selector " + std::to_string(selector) + " r " +
                             std::to_string(r));
                EXPECT_EQ(strategy.GetRaiseFlag(), raise ? 1 : 0);
                EXPECT_EQ(strategy.GetCallFlag(), call ? 1 : 0);
                EXPECT_DOUBLE_EQ(strategy.GetStrength(), band.strength);
                if (band.range == 0) {
                    EXPECT_TRUE(strategy.m_ranges.empty()) << "the top band draws nothing";
                } else {
                    EXPECT_EQ(strategy.m_ranges, std::vector<int>{band.range})
                        << "one draw decides both flags";
                }
            }
        }
    }
}

TEST(KelvaneStrategyTest, TopPairsBetOrRaiseWhenAllowedElseCall)
{
    struct SCase
    {
        SAllowed allowed;
        int code;
    };
    const SCase cases[] = {
        {{true, false, true, true, true}, ACTION_RAISE},   {{true, true, false, true, false}, ACTION_BET},
        {{true, false, true, false, false}, ACTION_CALL},  {{true, true, false, false, false}, ACTION_CHECK},
        {{true, false, false, false, false}, ACTION_FOLD},
    };
    for (const SCase& c : cases) {
        CScriptedStrategy strategy;
        Deal(strategy, "Ks Kh", "");
        strategy.SetChips(1000);
        strategy.SetUnit(10);
        strategy.SetMinimumBet(20);
        Allow(strategy, c.allowed);
        int amount = -1;
        EXPECT_EQ(strategy.Decide(100, 10, &amount), c.code);
        if (c.code == ACTION_CALL) {
            EXPECT_EQ(amount, 10);
        }
        if (c.code == ACTION_CHECK || c.code == ACTION_FOLD || c.code == ACTION_RAISE) {
            EXPECT_EQ(amount, 0);
        }
    }
}

TEST(KelvaneStrategyTest, RaiseFlagWithoutBetOrRaiseFallsBackByTheCallFlag)
{
    // Bold row, 0.8 band: r7 = 4 raises and calls; careful row r7 = 5 raises and calls, r7 = 1 neither.
    struct SCase
    {
        int selector;
        int r7;
        SAllowed allowed;
        int code;
    };
    const SCase cases[] = {
        {0, 4, {true, false, true, false, false}, ACTION_CALL},  // after three raises: call
        {0, 4, {true, true, false, false, false}, ACTION_CHECK}, // nothing to call
        {2, 1, {true, false, true, false, false}, ACTION_FOLD},  // neither flag
        {2, 2, {true, false, true, false, true}, ACTION_CALL},   // call flag only
        {2, 5, {true, false, true, false, true}, ACTION_RAISE},  // both
        {2, 1, {true, true, false, true, false}, ACTION_CHECK},  // check when allowed rather than fold
    };
    for (const SCase& c : cases) {
        CScriptedStrategy strategy;
        Deal(strategy, "Ts Th", "");
        strategy.SetTableSelector(c.selector);
        strategy.SetChips(500);
        strategy.SetUnit(10);
        strategy.m_script = {c.r7};
        Allow(strategy, c.allowed);
        int amount = -1;
        EXPECT_EQ(strategy.Decide(100, 10, &amount), c.code) << "selector " << c.selector << " r7 " << c.r7;
    }
}

TEST(KelvaneStrategyTest, SureWinAfterTheFlopSetsBothFlagsWithoutADraw)
{
    CScriptedStrategy strategy;
    Deal(strategy, "As Ks", "Qs Js Ts 2d 3c"); // royal flush on the river
    strategy.SetChips(1000);
    strategy.SetUnit(20);
    Allow(strategy, {true, false, true, false, true});
    int amount = -1;
    EXPECT_EQ(strategy.Decide(20, 20, &amount), ACTION_RAISE);
    EXPECT_EQ(strategy.GetRaiseFlag(), 1);
    EXPECT_EQ(strategy.GetCallFlag(), 1);
    EXPECT_DOUBLE_EQ(strategy.GetStrength(), 1.0);
    EXPECT_TRUE(strategy.m_ranges.empty()) << "no rating draw and no slow play on the river";

    Allow(strategy, {true, false, true, false, false});
    EXPECT_EQ(strategy.Decide(20, 20, &amount), ACTION_CALL);
    EXPECT_EQ(amount, 20);
}

TEST(KelvaneStrategyTest, FreeCallAlwaysSetsTheCallFlagAfterTheFlop)
{
    for (int r = 0; r < 100; ++r) {
        CScriptedStrategy strategy;
        Deal(strategy, "2c 7d", "As Kh Qd 9s");
        strategy.SetPot(100);
        strategy.SetOpponents(3);
        strategy.m_script = {r};
        Rate(strategy, 0);
        EXPECT_EQ(strategy.GetCallFlag(), 1) << r;
        EXPECT_EQ(strategy.GetRaiseFlag(), 0) << r;
    }
}

// The post-flop thresholds worked out independently for a few hands: the raise score g x f x p against 65,
// the cheap-call test g x b x p against 10, then the pot odds q against w = p to the power of opponents.
TEST(KelvaneStrategyTest, PostFlopThresholdsFollowTheFormula)
{
    struct SHand
    {
        const char* hole;
        const char* board;
    };
    const SHand hands[] = {
        {"Th 9d", "Ks Tc 2h"},       // middle pair on the flop
        {"Ah 3d", "Ks Qc 8h"},       // ace high
        {"9h 9d", "Ks 7c 2h 4d"},    // pocket pair below the king on the turn
        {"5h 6h", "Ks Qc 2h 3d Jc"}, // nothing on the river
    };
    struct SBetting
    {
        int call;
        int pot;
        int opponents;
        int selector;
    };
    const SBetting bettings[] = {{10, 100, 1, 1}, {40, 60, 2, 2}, {80, 50, 1, 0},
                                 {80, 50, 0, 3},  {5, 0, 3, 3},   {1, 200, 4, 0}};
    for (const SHand& hand : hands) {
        const double p = WinShare(hand.hole, hand.board);
        ASSERT_GT(p, 0.0);
        ASSERT_LT(p, 0.9);
        for (const SBetting& bet : bettings) {
            for (int r = 0; r < 100; ++r) {
                CScriptedStrategy strategy;
                Deal(strategy, hand.hole, hand.board);
                strategy.SetPot(bet.pot);
                strategy.SetOpponents(bet.opponents);
                strategy.SetTableSelector(bet.selector);
                strategy.m_script = {r};
                Rate(strategy, bet.call);

                const double g = 100.0 - 2.0 * r / 10.0;
                const double f = bet.selector >= 2 ? 0.9 : 1.0;
                const bool raise = g * f * p > 65;
                bool call = g * bet.call * p < 10;
                if (!call) {
                    const double q = bet.pot >= bet.call ? double(bet.call) / bet.pot
                                                         : 1.0 / (bet.opponents > 0 ? bet.opponents : 1);
                    const double w = std::pow(p, bet.opponents);
                    call = (w / q) * (100 - (6 * r) / 10) > 100;
                }
                SCOPED_TRACE(std::string(hand.hole) + " r " + std::to_string(r) + " call " +
                             std::to_string(bet.call) + " pot " + std::to_string(bet.pot));
                EXPECT_EQ(strategy.GetRaiseFlag(), raise ? 1 : 0);
                EXPECT_EQ(strategy.GetCallFlag(), call ? 1 : 0);
                EXPECT_DOUBLE_EQ(strategy.GetStrength(), p);
                EXPECT_EQ(strategy.m_ranges, std::vector<int>{100});
            }
        }
    }
}

// Worked examples at the edges of the post-flop tests. T9 on K-T-2 beats or ties 82.7 % of the opponent
// hands, A3 on K-Q-8 52.3 %, 99 on K-7-2-4 81.4 %.
TEST(KelvaneStrategyTest, PostFlopWorkedExamples)
{
    ASSERT_NEAR(WinShare("Th 9d", "Ks Tc 2h"), 0.827, 0.001);
    ASSERT_NEAR(WinShare("Ah 3d", "Ks Qc 8h"), 0.523, 0.001);
    ASSERT_NEAR(WinShare("9h 9d", "Ks 7c 2h 4d"), 0.814, 0.001);
    struct SCase
    {
        const char* hole;
        const char* board;
        int selector;
        int opponents;
        int pot;
        int call;
        int r;
        int raise;
        int callFlag;
    };
    const SCase cases[] = {
        // 100 x 1.0 x 0.827 = 82.7 > 65; 20 x 100 x 0.827 >= 10; q = 0.2, w = 0.827: 4.1 x 100 > 100.
        {"Th 9d", "Ks Tc 2h", 1, 1, 100, 20, 0, 1, 1},
        // 90 x 0.827 = 74.4 > 65 on a careful table too.
        {"Th 9d", "Ks Tc 2h", 2, 1, 100, 20, 0, 1, 1},
        // r = 99: g = 80.2; 80.2 x 0.9 x 0.827 = 59.7 does not raise, 80.2 x 0.827 = 66.3 does.
        {"Th 9d", "Ks Tc 2h", 2, 1, 100, 20, 99, 0, 1},
        {"Th 9d", "Ks Tc 2h", 1, 1, 100, 20, 99, 1, 1},
        // A3: q = 0.2, one opponent: w / q = 2.6 calls; three: 0.143 / 0.2 x 100 = 71 does not.
        {"Ah 3d", "Ks Qc 8h", 1, 1, 100, 20, 0, 0, 1},
        {"Ah 3d", "Ks Qc 8h", 1, 3, 100, 20, 0, 0, 0},
        // r = 99 lowers the factor to 100 - 59 = 41: 2.6 x 41 = 107 still calls.
        {"Ah 3d", "Ks Qc 8h", 1, 1, 100, 20, 99, 0, 1},
        // A call larger than the pot with no opponent able to act: q = 1 / 1, w = p^0 = 1, 100 is not > 100.
        {"9h 9d", "Ks 7c 2h 4d", 1, 0, 10, 500, 0, 1, 0},
        // Same call with two opponents: q = 1 / 2, w = 0.663: 1.33 x 100 > 100.
        {"9h 9d", "Ks 7c 2h 4d", 1, 2, 10, 500, 0, 1, 1},
    };
    for (const SCase& c : cases) {
        CScriptedStrategy strategy;
        Deal(strategy, c.hole, c.board);
        strategy.SetTableSelector(c.selector);
        strategy.SetOpponents(c.opponents);
        strategy.SetPot(c.pot);
        strategy.m_script = {c.r};
        Rate(strategy, c.call);
        SCOPED_TRACE(std::string(c.hole) + " r " + std::to_string(c.r) + " opponents " +
                     std::to_string(c.opponents));
        EXPECT_EQ(strategy.GetRaiseFlag(), c.raise);
        EXPECT_EQ(strategy.GetCallFlag(), c.callFlag);
    }
}

TEST(KelvaneStrategyTest, SlowPlayOnTheFlopAndTurnOnly)
{
    struct SCase
    {
        const char* board;
        int r1;
        int r2;
        SAllowed allowed;
        int code;
        int drawsAfterRating; // slow-play draws, plus one for the bet amount
    };
    // A sure win on every board: the rating makes no draw, so the script starts with the slow-play draws.
    const SCase cases[] = {
        {"Qs Js Ts", 0, 9, {true, false, true, false, true}, ACTION_CALL, 2},
        {"Qs Js Ts", 1, 9, {true, true, false, true, false}, ACTION_CHECK, 2},
        {"Qs Js Ts", 2, 9, {true, true, false, true, false}, ACTION_CHECK, 2},
        {"Qs Js Ts", 2, 9, {true, false, true, false, true}, ACTION_RAISE, 2},
        {"Qs Js Ts", 3, 1, {true, true, false, true, false}, ACTION_CHECK, 2},
        {"Qs Js Ts", 3, 1, {true, false, true, false, true}, ACTION_RAISE, 2},
        {"Qs Js Ts", 3, 2, {true, true, false, true, false}, ACTION_BET, 3},
        {"Qs Js Ts 2c", 0, 9, {true, false, true, false, true}, ACTION_CALL, 2},
        {"Qs Js Ts 2c", 9, 0, {true, true, false, true, false}, ACTION_CHECK, 2},
        {"Qs Js Ts 2c", 9, 9, {true, true, false, true, false}, ACTION_BET, 3},
        {"Qs Js Ts 2c 3d", 0, 0, {true, true, false, true, false}, ACTION_BET, 1},
        {"Qs Js Ts 2c 3d", 0, 0, {true, false, true, false, true}, ACTION_RAISE, 0},
    };
    for (const SCase& c : cases) {
        CScriptedStrategy strategy;
        Deal(strategy, "As Ks", c.board);
        strategy.SetChips(1000);
        strategy.SetUnit(10);
        strategy.SetMinimumBet(10);
        Allow(strategy, c.allowed);
        const bool river = std::string(c.board).size() > 12;
        if (river)
            strategy.m_script = {0};
        else
            strategy.m_script = {c.r1, c.r2, 0};
        int amount = -1;
        EXPECT_EQ(strategy.Decide(100, 0, &amount), c.code) << c.board << " r1 " << c.r1 << " r2 " << c.r2;
        EXPECT_EQ(static_cast<int>(strategy.m_ranges.size()), c.drawsAfterRating) << c.board;
    }
}

TEST(KelvaneStrategyTest, BetAmountIsDrawTimesStrengthPowerPlusUnitPlusCall)
{
    struct SCase
    {
        int maximum;
        int call;
        int opponents;
        int x;
        int chips;
        int minimum;
        int expected;
        int range;
    };
    // AA before the flop: strength 1.0, so w = 1 for any opponents.
    const SCase cases[] = {
        {100, 10, 2, 37, 1000, 20, 37 + 10 + 10, 91},
        {100, 10, 0, 0, 1000, 20, 20, 91},   // 0 + 10 + 10
        {100, 10, 3, 90, 1000, 20, 100, 91}, // 110 cut to the maximum
        {100, 10, 3, 90, 55, 20, 55, 91},    // cut to the chips
        {500, -5, 1, 0, 1000, 15, 15, 506},  // 0 + 10 - 5 = 5 raised to the legal minimum
        {500, -20, 1, 3, 1000, 15, 15, 521}, // 3 + 10 - 20 = -7 raised to the legal minimum
        {9, 10, 1, 0, 1000, 10, 9, 0},       // max - call = -1: the draw is 0 .. 0
    };
    for (const SCase& c : cases) {
        CScriptedStrategy strategy;
        Deal(strategy, "Ad Ac", "");
        strategy.SetChips(c.chips);
        strategy.SetUnit(10);
        strategy.SetOpponents(c.opponents);
        strategy.SetMinimumBet(c.minimum);
        strategy.m_script = {c.x};
        Allow(strategy, {true, true, false, true, false});
        int amount = -1;
        const int code = strategy.Decide(c.maximum, c.call, &amount);
        SCOPED_TRACE("max " + std::to_string(c.maximum) + " call " + std::to_string(c.call));
        ASSERT_EQ(strategy.m_ranges.size(), 1u);
        EXPECT_EQ(strategy.m_ranges[0], c.range);
        if (c.expected >= c.minimum || c.expected == c.chips) {
            EXPECT_EQ(code, ACTION_BET);
            EXPECT_EQ(amount, c.expected);
        } else {
            // The maximum is below the legal minimum: no legal bet, so the top pair checks (check allowed).
            EXPECT_EQ(code, ACTION_CHECK);
            EXPECT_EQ(amount, 0);
        }
    }
}

TEST(KelvaneStrategyTest, BetAmountUsesStrengthToThePowerOfOpponents)
{
    // 0.8 band (TT), bold row with r7 = 6: raise flag. x = 100, three opponents: 100 x 0.512 = 51.
    CScriptedStrategy strategy;
    Deal(strategy, "Ts Th", "");
    strategy.SetChips(1000);
    strategy.SetUnit(10);
    strategy.SetOpponents(3);
    strategy.SetMinimumBet(20);
    strategy.m_script = {6, 100};
    Allow(strategy, {true, false, true, true, false});
    int amount = -1;
    EXPECT_EQ(strategy.Decide(200, 10, &amount), ACTION_BET);
    EXPECT_EQ(amount, 51 + 10 + 10);
}

TEST(KelvaneStrategyTest, AllInBelowTheMinimumIsStillABet)
{
    CScriptedStrategy strategy;
    Deal(strategy, "Ad Ac", "");
    strategy.SetChips(12);
    strategy.SetUnit(10);
    strategy.SetMinimumBet(30);
    strategy.m_script = {0};
    Allow(strategy, {true, false, true, true, false});
    int amount = -1;
    EXPECT_EQ(strategy.Decide(12, 20, &amount), ACTION_BET);
    EXPECT_EQ(amount, 12);
}

// Random deals and requests with the real generator: whatever the cards, the answer is an allowed code and
// its amount stays within the chips, the maximum and (for a bet) the legal minimum or all in.
TEST(KelvaneStrategyTest, AnswersStayWithinTheRequestForRandomDeals)
{
    CRandom random(1234);
    for (int round = 0; round < 400; ++round) {
        CKelvaneStrategy strategy(nullptr, 99 + round);
        const int boardCounts[] = {0, 3, 4, 5};
        const int boardCount = boardCounts[random.Below(4)];
        const std::vector<CCard> cards = cardtest::Deal(random, 2 + boardCount);
        strategy.SetHoleCards(cards[0], cards[1]);
        strategy.SetBoard(cards.data() + 2, boardCount);
        const int unit = 2 + random.Below(20);
        const int chips = 1 + random.Below(3000);
        const int call = random.Below(4 * unit) - unit;
        const int maximum = random.Below(2) ? chips : call + unit + random.Below(200);
        const int minimum = std::max(1, call + unit);
        strategy.SetChips(chips);
        strategy.SetUnit(unit);
        strategy.SetPot(random.Below(500));
        strategy.SetOpponents(random.Below(10) - 1);
        strategy.SetTableSelector(random.Below(10));
        strategy.SetMinimumBet(minimum);
        int flags[CKelvaneStrategy::ACTION_COUNT] = {};
        flags[ACTION_FOLD] = 1;
        for (int code = ACTION_CHECK; code <= ACTION_RAISE; ++code)
            flags[code] = random.Below(2);
        strategy.CopyAllowedActions(flags);
        int amount = -1;
        const int code = strategy.Decide(maximum, call, &amount);
        ASSERT_TRUE(code == ACTION_FOLD || flags[code]) << code;
        EXPECT_LE(amount, chips);
        EXPECT_LE(amount, maximum);
        if (code == ACTION_BET) {
            EXPECT_GT(amount, 0);
            EXPECT_TRUE(amount >= minimum || amount == chips) << amount << " below " << minimum;
        }
        if (code == ACTION_FOLD || code == ACTION_CHECK || code == ACTION_RAISE) {
            EXPECT_EQ(amount, 0);
        }
    }
}

TEST(KelvaneStrategyTest, SameSeedGivesTheSameAnswers)
{
    auto play = [](uint64_t seed) {
        CKelvaneStrategy strategy(nullptr, seed);
        std::vector<int> answers;
        CRandom deal(5);
        for (int i = 0; i < 50; ++i) {
            const std::vector<CCard> cards = cardtest::Deal(deal, 2);
            strategy.SetHoleCards(cards[0], cards[1]);
            strategy.SetBoard(nullptr, 0);
            strategy.SetChips(500);
            strategy.SetUnit(10);
            strategy.SetMinimumBet(20);
            int flags[CKelvaneStrategy::ACTION_COUNT] = {0, 0, 1, 0, 1, 1, 0, 0};
            strategy.CopyAllowedActions(flags);
            int amount = 0;
            answers.push_back(strategy.Decide(300, 10, &amount));
            answers.push_back(amount);
        }
        return answers;
    };
    EXPECT_EQ(play(7), play(7));
    EXPECT_NE(play(7), play(8));
}

} // namespace
