// The layered payout of a showdown: each pass pays the first of the best hands left everything he can
// claim up to his own commitment; ties share a layer with the odd chips to the last one paid; chips nobody
// can claim go back to the seats that committed them.

#include "engine/hand/PotSettlement.h"

#include <gtest/gtest.h>

#include <ostream>

#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

// Hand values: lower is better.
const int BEST = 100;
const int SECOND = 200;
const int THIRD = 300;
const int FOURTH = 400;

struct SPayCase
{
    std::string name;
    std::vector<int> committed; // per seat
    std::vector<SPotHand> hands;
    std::vector<int> paid;      // per seat
    std::vector<int> unclaimed; // per seat
    // Seats in the order they are paid, and how many hands were left when each was paid.
    std::vector<int> payOrder;
    std::vector<int> handsBefore;
};

// Test names already say which case ran; print only that.
void PrintTo(const SPayCase& test, std::ostream* out)
{
    *out << test.name;
}

class LayeredPayout : public ::testing::TestWithParam<SPayCase>
{
};

TEST_P(LayeredPayout, PaysEveryLayerToItsBestHand)
{
    const SPayCase& c = GetParam();
    const int pot = std::accumulate(c.committed.begin(), c.committed.end(), 0);
    const CPotSettlement::SResult result = CPotSettlement::Settle(c.committed, c.hands, pot);
    EXPECT_EQ(result.paid, c.paid);
    EXPECT_EQ(result.unclaimed, c.unclaimed);
    std::vector<int> order;
    std::vector<int> before;
    std::set<int> lost;
    for (const CPotSettlement::SPass& pass : result.passes) {
        order.push_back(pass.payee);
        before.push_back(pass.handsBefore);
        for (int seat : pass.losers) {
            // A hand that lost in one pass is never reported again.
            EXPECT_TRUE(lost.insert(seat).second) << "seat " << seat << " lost twice";
            EXPECT_EQ(result.paid[seat], 0);
        }
    }
    EXPECT_EQ(order, c.payOrder);
    EXPECT_EQ(before, c.handsBefore);
    // Every chip of the pot is either paid or goes back.
    const int paid = std::accumulate(result.paid.begin(), result.paid.end(), 0);
    const int back = std::accumulate(result.unclaimed.begin(), result.unclaimed.end(), 0);
    EXPECT_EQ(paid + back, pot);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayeredPayout,
    ::testing::Values(
        // Two players tie with 100 each: the second is paid in the next pass, with one hand left.
        SPayCase{"TieOfTwo", {100, 100}, {{0, BEST}, {1, BEST}}, {100, 100}, {0, 0}, {0, 1}, {2, 1}},
        // A all in for 10 with the best hand; B and C with 50, B better than C.
        SPayCase{"ShortAllInWins",
                 {10, 50, 50},
                 {{0, BEST}, {1, SECOND}, {2, THIRD}},
                 {30, 80, 0},
                 {0, 0, 0},
                 {0, 1},
                 {3, 2}},
        // A all in for 50 with the best hand, B with 100: B collects the rest.
        SPayCase{
            "UncalledRestCollected", {50, 100}, {{0, BEST}, {1, SECOND}}, {100, 50}, {0, 0}, {0, 1}, {2, 1}},
        // A three-way tie with commitments 30, 10 and 20: each gets his own commitment.
        SPayCase{"ThreeWayTieDifferentCommitments",
                 {30, 10, 20},
                 {{0, BEST}, {1, BEST}, {2, BEST}},
                 {30, 10, 20},
                 {0, 0, 0},
                 {1, 2, 0},
                 {3, 2, 1}},
        // A tie of two with a folded player's chip: the second gets the odd chip.
        SPayCase{"TieWithFoldedChip",
                 {100, 100, 1},
                 {{0, BEST}, {1, BEST}},
                 {100, 101, 0},
                 {0, 0, 0},
                 {0, 1},
                 {2, 1}},
        // Odd chips of a three-way split go to the one paid last.
        SPayCase{"OddChipsToTheLast",
                 {33, 33, 33, 1},
                 {{0, BEST}, {1, BEST}, {2, BEST}},
                 {33, 33, 34, 0},
                 {0, 0, 0, 0},
                 {0, 1, 2},
                 {3, 2, 1}},
        // Four all-in layers, the shortest stack holding the best hand.
        SPayCase{"FourLayers",
                 {10, 20, 30, 40},
                 {{0, BEST}, {1, SECOND}, {2, THIRD}, {3, FOURTH}},
                 {40, 30, 20, 10},
                 {0, 0, 0, 0},
                 {0, 1, 2, 3},
                 {4, 3, 2, 1}},
        // Three layers where the middle stack wins the side pot over a bigger loser.
        SPayCase{"SidePotToMiddleStack",
                 {20, 50, 100, 100},
                 {{0, BEST}, {1, SECOND}, {2, FOURTH}, {3, THIRD}},
                 {80, 90, 0, 100},
                 {0, 0, 0, 0},
                 {0, 1, 3},
                 {4, 3, 2}},
        // Two all in for 10; a third player's 50 was never called and he folded: 40 go back to him.
        SPayCase{"UncalledBetOfAFoldedSeat",
                 {10, 10, 50},
                 {{0, BEST}, {1, SECOND}},
                 {30, 0, 0},
                 {0, 0, 40},
                 {0},
                 {2}},
        // Nobody left to claim anything: every seat gets its chips back.
        SPayCase{"NoHands", {10, 20}, {}, {0, 0}, {10, 20}, {}, {}}),
    [](const ::testing::TestParamInfo<SPayCase>& info) { return info.param.name; });

TEST(PotSettlement, WinnersAreFoundByValueAndOrderedByCommitment)
{
    EXPECT_EQ(CPotSettlement::PickWinners({300, 100, 200, 100}), (std::vector<int>{1, 3}));
    EXPECT_EQ(CPotSettlement::PickWinners({}), (std::vector<int>{}));
    std::vector<int> seats = {0, 1, 2, 3};
    // Selection by swaps: equal commitments need not keep their order.
    CPotSettlement::OrderByCommitment(seats, {30, 10, 30, 20});
    EXPECT_EQ(seats, (std::vector<int>{1, 3, 2, 0}));
}

TEST(PotSettlement, PassesOneAtATime)
{
    CPotSettlement settlement;
    settlement.Begin({10, 50, 50}, {{0, BEST}, {1, SECOND}, {2, THIRD}}, 110);
    EXPECT_EQ(settlement.CurrentWinners(), (std::vector<int>{0}));
    CPotSettlement::SPass first = settlement.PayNextLayer();
    EXPECT_EQ(first.payee, 0);
    EXPECT_EQ(first.share, 30);
    EXPECT_EQ(first.level, 10);
    EXPECT_TRUE(first.losers.empty());
    EXPECT_FALSE(settlement.Finished());
    EXPECT_EQ(settlement.GetHandsLeft(), 2);
    CPotSettlement::SPass second = settlement.PayNextLayer();
    EXPECT_EQ(second.payee, 1);
    EXPECT_EQ(second.share, 80);
    EXPECT_EQ(second.losers, (std::vector<int>{2}));
    EXPECT_TRUE(settlement.Finished());
    EXPECT_EQ(settlement.GetPotPaid(), 110);
    // Nothing more happens once it is finished.
    EXPECT_EQ(settlement.PayNextLayer().payee, -1);
}

} // namespace
