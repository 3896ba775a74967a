// The pure rules of a betting round: the actions offered, the amounts of the action request, the checks of a
// bet per limit type and the movement of chips.

#include "engine/hand/BetRound.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

SBetSituation Situation(int limitType, int b, int h, int u, int chips, int pot = 0, int raises = 0)
{
    SBetSituation s;
    s.limitType = limitType;
    s.betThisRound = b;
    s.highestBet = h;
    s.unit = u;
    s.chips = chips;
    s.pot = pot;
    s.raiseCount = raises;
    return s;
}

struct SRequestCase
{
    std::string name;
    SBetSituation situation;
    // Offered: fold, check, call, bet, raise.
    bool check, call, bet, raise;
    int callAmount, minRaise, maximum;
};

// Test names already say which case ran; print only that.
void PrintTo(const SRequestCase& test, std::ostream* out)
{
    *out << test.name;
}

class RequestAmounts : public ::testing::TestWithParam<SRequestCase>
{
};

TEST_P(RequestAmounts, OffersAndAmountsFollowTheLimitType)
{
    const SRequestCase& c = GetParam();
    int allowed[CBetRound::ACTION_COUNT];
    CBetRound::FindAllowedActions(c.situation, allowed);
    MsgActionRequest request;
    CBetRound::FillActionRequest(c.situation, allowed, 4, request);
    EXPECT_EQ(allowed[ACTION_FOLD], 1);
    EXPECT_EQ(request.allowCheck, c.check ? 1 : 0);
    EXPECT_EQ(request.allowCall, c.call ? 1 : 0);
    EXPECT_EQ(request.allowBet, c.bet ? 1 : 0);
    EXPECT_EQ(request.allowRaise, c.raise ? 1 : 0);
    EXPECT_EQ(request.callAmount, c.callAmount);
    EXPECT_EQ(request.minRaise, c.minRaise);
    EXPECT_EQ(request.maxAmount, c.maximum);
    EXPECT_EQ(request.seatToAct, 4);
    // Blinds and sit out are never offered in the betting; the request's flags are the round's flags.
    EXPECT_EQ(request.allowSmallBlind, 0);
    EXPECT_EQ(request.allowBigBlind, 0);
    EXPECT_EQ(request.allowSitOut, 0);
    EXPECT_EQ(request.reserved28, 0);
    EXPECT_EQ(request.reserved52, 0);
    EXPECT_EQ(request.allowBet, allowed[ACTION_BET]);
    EXPECT_EQ(request.allowRaise, allowed[ACTION_RAISE]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestAmounts,
    ::testing::Values(
        // Fixed limit before the flop, facing the big blind of 10.
        SRequestCase{"FixedFacingBigBlind", Situation(LIMIT_FIXED, 0, 10, 10, 1000, 15), false, true, false,
                     true, 10, 20, 10},
        // No limit, the small blind's 5 facing 20 with 500 chips.
        SRequestCase{"NoLimitSmallBlind", Situation(LIMIT_NO, 5, 20, 10, 500, 25), false, true, true, false,
                     15, 25, 500},
        // Pot limit, pot 30, facing 10 with nothing in.
        SRequestCase{"PotLimitFacingBet", Situation(LIMIT_POT, 0, 10, 10, 1000, 30), false, true, true, false,
                     10, 20, 40},
        // The request's call amount has its own formula: -4, while a call would put in 2.
        SRequestCase{"NegativeCallAmount", Situation(LIMIT_FIXED, 8, 10, 4, 1000), false, true, false, true,
                     -4, 0, 4},
        // Nothing bet yet: check and bet; the call amount shows one unit.
        SRequestCase{"FixedNothingBet", Situation(LIMIT_FIXED, 0, 0, 10, 1000), true, false, true, false, 10,
                     20, 10},
        // The big blind's option: his bet matches the highest.
        SRequestCase{"BigBlindOption", Situation(LIMIT_FIXED, 10, 10, 10, 1000, 20), true, false, true, false,
                     10, 20, 10},
        // Three raises: bet and raise are no longer offered.
        SRequestCase{"FixedAfterThreeRaises", Situation(LIMIT_FIXED, 10, 40, 10, 1000, 100, 3), false, true,
                     false, false, 30, 40, 10},
        // No limit with fewer chips than the call: no bet.
        SRequestCase{"NoLimitShortStack", Situation(LIMIT_NO, 0, 100, 10, 60, 150), false, true, false, false,
                     100, 110, 60},
        // Pot limit with nothing bet: the maximum is the pot.
        SRequestCase{"PotLimitOpening", Situation(LIMIT_POT, 0, 0, 10, 1000, 50), true, false, true, false,
                     10, 20, 50},
        // Pot limit, call at least the maximum (empty pot, facing more than it): no bet.
        SRequestCase{"PotLimitCallAboveMaximum", Situation(LIMIT_POT, 0, 10, 10, 1000, 0), false, true, false,
                     false, 10, 20, 10}),
    [](const ::testing::TestParamInfo<SRequestCase>& info) { return info.param.name; });

struct SActionCase
{
    std::string name;
    SBetSituation situation;
    int code;
    int sent;
    bool folds;
    int amount;
    int noticeCode;
    bool closes;
    bool countsRaise;
};

// Test names already say which case ran; print only that.
void PrintTo(const SActionCase& test, std::ostream* out)
{
    *out << test.name;
}

class ActionResolution : public ::testing::TestWithParam<SActionCase>
{
};

TEST_P(ActionResolution, AmountsAndValidationFollowTheLimitType)
{
    const SActionCase& c = GetParam();
    const SActionOutcome o = CBetRound::ResolveAction(c.situation, c.code, c.sent, false, 10);
    EXPECT_EQ(o.folds, c.folds);
    if (!c.folds) {
        EXPECT_EQ(o.amount, c.amount);
    }
    EXPECT_EQ(o.noticeCode, c.noticeCode);
    EXPECT_EQ(o.closes, c.closes);
    EXPECT_EQ(o.countsRaise, c.countsRaise);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActionResolution,
    ::testing::Values(
        // No limit, highest 20, unit 10, bet 0, 100 chips.
        SActionCase{"NoLimitBelowMinimumFolds", Situation(LIMIT_NO, 0, 20, 10, 100), ACTION_BET, 25, true, 0,
                    ACTION_FOLD, false, false},
        SActionCase{"NoLimitMinimumRaise", Situation(LIMIT_NO, 0, 20, 10, 100), ACTION_BET, 30, false, 30,
                    ACTION_BET, true, true},
        SActionCase{"NoLimitAllIn", Situation(LIMIT_NO, 0, 20, 10, 100), ACTION_BET, 100, false, 100,
                    ACTION_BET, true, true},
        SActionCase{"NoLimitCallSizedBetFolds", Situation(LIMIT_NO, 0, 20, 10, 100), ACTION_BET, 20, true, 0,
                    ACTION_FOLD, false, false},
        SActionCase{"NoLimitAboveChipsFolds", Situation(LIMIT_NO, 0, 20, 10, 100), ACTION_BET, 101, true, 0,
                    ACTION_FOLD, false, false},
        SActionCase{"NoLimitNegativeFolds", Situation(LIMIT_NO, 0, 0, 10, 100), ACTION_BET, -5, true, 0,
                    ACTION_FOLD, false, false},
        SActionCase{"NoLimitOpeningBetIsNoRaise", Situation(LIMIT_NO, 0, 0, 10, 100), ACTION_BET, 10, false,
                    10, ACTION_BET, true, false},
        // Fixed limit: a bet is one unit whatever was sent, and one that only matches is a call.
        SActionCase{"FixedBetIsOneUnit", Situation(LIMIT_FIXED, 0, 0, 10, 100), ACTION_BET, 77, false, 10,
                    ACTION_BET, true, false},
        SActionCase{"FixedBetThatCallsIsACall", Situation(LIMIT_FIXED, 0, 10, 10, 100), ACTION_BET, 77, false,
                    10, ACTION_CALL, false, true},
        // Pot limit: bounded only by the chips.
        SActionCase{"PotLimitLargeBet", Situation(LIMIT_POT, 0, 10, 10, 1000, 30), ACTION_BET, 500, false,
                    500, ACTION_BET, true, true},
        SActionCase{"PotLimitTooSmallFolds", Situation(LIMIT_POT, 0, 10, 10, 1000, 30), ACTION_BET, 15, true,
                    0, ACTION_FOLD, false, false},
        SActionCase{"PotLimitPotSizedIsValid", Situation(LIMIT_POT, 0, 10, 10, 1000, 5), ACTION_BET, 15,
                    false, 15, ACTION_BET, true, true},
        // Calls: what it takes to match, or a whole unit below a short highest bet.
        SActionCase{"CallMatches", Situation(LIMIT_FIXED, 8, 10, 4, 100), ACTION_CALL, 0, false, 2,
                    ACTION_CALL, false, false},
        SActionCase{"CallBelowUnitPutsAUnit", Situation(LIMIT_FIXED, 0, 5, 10, 100), ACTION_CALL, 0, false,
                    10, ACTION_CALL, true, false},
        // One-unit raises.
        SActionCase{"RaiseOverBigBlind", Situation(LIMIT_FIXED, 0, 10, 10, 100), ACTION_RAISE, 0, false, 20,
                    ACTION_RAISE, true, true},
        SActionCase{"RaiseOverARaise", Situation(LIMIT_FIXED, 10, 20, 10, 100), ACTION_RAISE, 0, false, 20,
                    ACTION_RAISE, true, true},
        // Blinds are priced by the low limit.
        SActionCase{"SmallBlind", Situation(LIMIT_FIXED, 0, 0, 10, 100), ACTION_POST_SMALL_BLIND, 0, false, 5,
                    ACTION_POST_SMALL_BLIND, true, false},
        SActionCase{"BigBlind", Situation(LIMIT_FIXED, 0, 5, 10, 100), ACTION_POST_BIG_BLIND, 0, false, 10,
                    ACTION_POST_BIG_BLIND, true, false},
        SActionCase{"Fold", Situation(LIMIT_FIXED, 0, 10, 10, 100), ACTION_FOLD, 0, true, 0, ACTION_FOLD,
                    false, false},
        SActionCase{"UnknownCodeFolds", Situation(LIMIT_FIXED, 0, 10, 10, 100), 9, 0, true, 0, ACTION_FOLD,
                    false, false}),
    [](const ::testing::TestParamInfo<SActionCase>& info) { return info.param.name; });

TEST(BetRound, CheckClosesOnlyWhileTheFlagIsSet)
{
    const SBetSituation s = Situation(LIMIT_FIXED, 10, 10, 10, 100);
    SActionOutcome first = CBetRound::ResolveAction(s, ACTION_CHECK, 0, true, 10);
    EXPECT_TRUE(first.closes);
    EXPECT_EQ(first.checkCloses, 0);
    SActionOutcome later = CBetRound::ResolveAction(s, ACTION_CHECK, 0, false, 10);
    EXPECT_FALSE(later.closes);
    EXPECT_EQ(later.checkCloses, -1);
    // A call clears the flag; a one-unit raise leaves it.
    EXPECT_EQ(CBetRound::ResolveAction(s, ACTION_CALL, 0, true, 10).checkCloses, 0);
    EXPECT_EQ(CBetRound::ResolveAction(s, ACTION_RAISE, 0, true, 10).checkCloses, -1);
}

TEST(BetRound, AllowedActionsWithFewChips)
{
    int allowed[CBetRound::ACTION_COUNT];
    // The highest bet is above the chips: neither bet nor raise.
    CBetRound::FindAllowedActions(Situation(LIMIT_FIXED, 0, 50, 10, 40), allowed);
    EXPECT_EQ(allowed[ACTION_CALL], 1);
    EXPECT_EQ(allowed[ACTION_RAISE], 0);
    EXPECT_EQ(allowed[ACTION_BET], 0);
    // Equal to the chips: raise stays under fixed limit, bet goes.
    CBetRound::FindAllowedActions(Situation(LIMIT_FIXED, 0, 40, 10, 40), allowed);
    EXPECT_EQ(allowed[ACTION_RAISE], 1);
    EXPECT_EQ(allowed[ACTION_BET], 0);
}

TEST(BetRound, MoveChipsCutsToTheChipsAndNeverLowersTheHighestBet)
{
    struct SCase
    {
        int amount, chips, bet, highest;
        int chipsIn, newHighest;
    };
    const std::vector<SCase> cases = {
        {10, 100, 0, 10, 10, 10},  // a call
        {30, 100, 0, 10, 30, 30},  // a raise
        {50, 20, 0, 50, 20, 50},   // a call with fewer chips: all in, highest unchanged
        {60, 20, 10, 50, 20, 70},  // an all-in for less than the action: the highest takes the whole action
        {0, 100, 0, 20, 0, 20},    // a check
        {5, 100, 0, 0, 5, 5},      // a small blind
        {10, 100, 40, 50, 10, 50}, // never lowered
        {-7, 100, 0, 10, 0, 10},   // nonsense amounts move nothing
    };
    for (const SCase& c : cases) {
        const SChipsMove move = CBetRound::MoveChips(c.amount, c.chips, c.bet, c.highest);
        EXPECT_EQ(move.chipsIn, c.chipsIn) << c.amount << " " << c.chips;
        EXPECT_EQ(move.highestBet, c.newHighest) << c.amount << " " << c.chips;
    }
}

} // namespace
