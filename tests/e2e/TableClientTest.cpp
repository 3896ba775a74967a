// The order check of the table client finds what is out of order in a hand, so that the end-to-end tests
// that rely on it would notice a broken table: a table of logs, each a sound hand with one fault put in.

#include "tests/support/TableClient.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using SFrame = CTableClient::SFrame;

// The record's raw bytes become the frame body, and the type is read back from those bytes through
// BodyType instead of being set directly.
template <class T> SFrame Frame(const T& record)
{
    SFrame frame;
    frame.body.resize(sizeof(T));
    std::memcpy(frame.body.data(), &record, sizeof(T));
    frame.type = BodyType(frame.body);
    return frame;
}

SFrame State(int code, int value = 0)
{
    MsgGameState state;
    state.code = code;
    state.value = value;
    return Frame(state);
}

SFrame Card(int seat, int rank, int suit, int hole, int revealed = 0)
{
    MsgCard card;
    card.seat = seat;
    card.card.rank = rank;
    card.card.suit = suit;
    card.holeCard = hole;
    card.revealed = revealed;
    return Frame(card);
}

// chipsLeft defaults to 100, so every notice is non-negative unless a case passes its own count.
SFrame Notice(int seat, int code, int amount = 0, int chips = 100)
{
    MsgAction action;
    action.seat = seat;
    action.code = code;
    action.amount = amount;
    action.chipsLeft = chips;
    return Frame(action);
}

SFrame Request(int seat)
{
    MsgActionRequest request;
    request.seatToAct = seat;
    request.allowCall = 1;
    return Frame(request);
}

// recipientFlag 1 marks seat 2 as the client's own seat, so its hole cards may be shown while seat
// 5's come as rank 0, suit 0.
SFrame Own(int seat)
{
    MsgPlayerInfo info;
    info.recipientFlag = 1;
    info.seat = seat;
    return Frame(info);
}

SFrame Showdown(int seat, int amount)
{
    MsgShowdown showdown;
    showdown.seat = seat;
    showdown.amountWon = amount;
    return Frame(showdown);
}

// A whole hand at a 10/20 table seen from seat 2: blinds, hole cards, every round, an uncontested pot.
std::vector<SFrame> SoundHand()
{
    // Index map for the cases below: 6 is seat 5's first hidden hole card, 9 the first request, 13
    // the first round end, 15 to 17 the flop, 18 the first flop request, 23 the turn start; after
    // seat 2 folds, the last two rounds open with the unit 20 and seat 5 wins 40.
    return {Own(2),
            State(GAME_HAND_START),
            State(GAME_ROUND_START, 10),
            Notice(2, ACTION_POST_SMALL_BLIND, 5),
            Notice(5, ACTION_POST_BIG_BLIND, 10),
            Card(2, 14, 0, 1),
            Card(5, 0, 0, 1),
            Card(2, 13, 1, 1),
            Card(5, 0, 0, 1),
            Request(2),
            Notice(2, ACTION_CALL, 10),
            Request(5),
            Notice(5, ACTION_CHECK, 10),
            State(GAME_ROUND_END),
            State(GAME_ROUND_START, 10),
            Card(0, 2, 2, 0),
            Card(0, 3, 2, 0),
            Card(0, 4, 2, 0),
            Request(5),
            Notice(5, ACTION_BET, 10),
            Request(2),
            Notice(2, ACTION_FOLD),
            State(GAME_ROUND_END),
            State(GAME_ROUND_START, 20),
            State(GAME_ROUND_START, 20),
            Showdown(5, 40),
            State(GAME_HAND_END)};
}

} // namespace

TEST(TableClientTest, ASoundHandHasNoFault)
{
    // 10 is the low limit the log is checked against; SoundHand's later rounds open with 20, twice
    // that.
    EXPECT_TRUE(CTableClient::CheckOrder(SoundHand(), 10).empty());
}

TEST(TableClientTest, EveryFaultPutIntoAHandIsFound)
{
    struct SCase
    {
        const char* what;
        std::function<void(std::vector<SFrame>&)> spoil;
    };
    // Each case changes a fresh copy of SoundHand in exactly one place: inserting at 9 lands after
    // the hole cards, at 12 before the first check, at 14 between the round end and the next round
    // start, and at 18 after the three flop cards.
    const SCase cases[] = {
        {"another seat's hole card shown", [](auto& log) { log[6] = Card(5, 9, 3, 1); }},
        {"a board card in the first round", [](auto& log) { log.insert(log.begin() + 9, Card(0, 7, 1, 0)); }},
        {"a hole card on the flop", [](auto& log) { log.insert(log.begin() + 18, Card(2, 7, 1, 1)); }},
        {"four cards on the flop", [](auto& log) { log.insert(log.begin() + 18, Card(0, 7, 1, 0)); }},
        {"a request between rounds", [](auto& log) { log.insert(log.begin() + 14, Request(5)); }},
        {"a blind after the hole cards",
         [](auto& log) { log.insert(log.begin() + 9, Notice(5, ACTION_POST_BIG_BLIND)); }},
        {"a hand start inside a hand",
         [](auto& log) { log.insert(log.begin() + 12, State(GAME_HAND_START)); }},
        {"a round without its end", [](auto& log) { log.erase(log.begin() + 13); }},
        {"the turn with the small unit", [](auto& log) { log[23] = State(GAME_ROUND_START, 10); }},
        {"a showdown before the river", [](auto& log) { log.insert(log.begin() + 23, Showdown(5, 40)); }},
        {"a negative chips count", [](auto& log) { log[10] = Notice(2, ACTION_CALL, 10, -1); }},
        {"a player record with a card",
         [](auto& log) {
             // recipientFlag -1 marks another seat's record, so a card rank of 9 in it reveals a
             // card.
             MsgPlayerInfo info;
             info.recipientFlag = -1;
             info.seat = 5;
             info.cards[0].rank = 9;
             log.push_back(Frame(info));
         }},
    };
    for (const SCase& c : cases) {
        std::vector<SFrame> log = SoundHand();
        c.spoil(log);
        // The case text names which fault went unnoticed.
        EXPECT_FALSE(CTableClient::CheckOrder(log, 10).empty()) << c.what;
    }
}

TEST(TableClientTest, AHandJoinedInTheMiddleIsCheckedForHiddenCardsOnly)
{
    std::vector<SFrame> log = SoundHand();
    // Erasing indices 1 to 8 drops the hand start, first round start, blinds and all four hole
    // cards, so the log starts as a hand joined at the first request.
    log.erase(log.begin() + 1, log.begin() + 9);
    EXPECT_TRUE(CTableClient::CheckOrder(log, 10).empty());
    // A rank-12 hole card for seat 5, not the client's seat, must still be found in the joined
    // hand.
    log.insert(log.begin() + 2, Card(5, 12, 2, 1));
    EXPECT_FALSE(CTableClient::CheckOrder(log, 10).empty());
}
