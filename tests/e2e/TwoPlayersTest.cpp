// Two human clients at one fixed-limit table with computer players, each on its own thread: every message
// each of them receives follows the order of a hand, the hole cards of others stay hidden until they are
// shown, both see the same public game in the same order, and the table relays chat under the sender's own
// name.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

using SFrame = CTableClient::SFrame;

// A mixed fixed-limit player: raises now and then, checks when it can, calls mostly, folds sometimes.
CTableClient::SAnswer MixedPlay(const MsgActionRequest& request, int turn)
{
    CTableClient::SAnswer answer;
    if (request.allowRaise && turn % 4 == 1)
        answer.code = ACTION_RAISE;
    else if (request.allowCheck)
        answer.code = ACTION_CHECK;
    else if (request.allowCall && turn % 6 != 5)
        answer.code = ACTION_CALL;
    else
        answer.code = ACTION_FOLD;
    return answer;
}

// What every connection of the table sees alike: the game states, board cards, which seats get hole cards,
// revealed cards, requests, notices, showdowns and seat changes.
std::vector<std::vector<int>> PublicGame(const std::vector<SFrame>& log, size_t from, size_t to)
{
    std::vector<std::vector<int>> game;
    for (size_t i = from; i < to && i < log.size(); ++i) {
        const SFrame& f = log[i];
        switch (f.type) {
        case MSG_GAME_STATE: {
            const MsgGameState s = f.As<MsgGameState>();
            game.push_back({f.type, s.code, s.value});
            break;
        }
        case MSG_CARD: {
            const MsgCard c = f.As<MsgCard>();
            if (c.holeCard == 1 && c.revealed == 0)
                game.push_back({f.type, c.seat, 1});
            else
                game.push_back({f.type, c.seat, c.holeCard, c.revealed, c.card.rank, c.card.suit});
            break;
        }
        case MSG_ACTION_REQUEST: {
            const MsgActionRequest r = f.As<MsgActionRequest>();
            game.push_back({f.type, r.seatToAct, r.allowBet, r.allowCheck, r.allowCall, r.allowRaise,
                            r.maxAmount, r.callAmount, r.minRaise});
            break;
        }
        case MSG_ACTION: {
            const MsgAction a = f.As<MsgAction>();
            game.push_back({f.type, a.seat, a.amount, a.code, a.chipsLeft});
            break;
        }
        case MSG_SHOWDOWN: {
            const MsgShowdown s = f.As<MsgShowdown>();
            game.push_back({f.type, s.seat, s.hole[0].rank, s.hole[0].suit, s.hole[1].rank, s.hole[1].suit,
                            s.amountWon});
            break;
        }
        case MSG_SEAT: {
            const MsgSeat s = f.As<MsgSeat>();
            game.push_back({f.type, s.seat, s.code});
            break;
        }
        default:
            break;
        }
    }
    return game;
}

// Index of the first hand start after the frame at index from; log.size() when there is none.
size_t NextHandStart(const std::vector<SFrame>& log, size_t from)
{
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].type == MSG_GAME_STATE && log[i].Code() == GAME_HAND_START)
            return i;
    return log.size();
}

// Index just after the n-th hand end at or after from; log.size() when there are fewer.
size_t AfterHandEnds(const std::vector<SFrame>& log, size_t from, int n)
{
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].type == MSG_GAME_STATE && log[i].Code() == GAME_HAND_END && --n == 0)
            return i + 1;
    return log.size();
}

// The hole cards a client got for its own seat, per hand (from the hand start at index from on).
std::vector<std::vector<std::pair<int, int>>> OwnHoleCards(const std::vector<SFrame>& log, size_t from,
                                                           int seat)
{
    std::vector<std::vector<std::pair<int, int>>> hands;
    for (size_t i = from; i < log.size(); ++i) {
        const SFrame& f = log[i];
        if (f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_START)
            hands.emplace_back();
        if (f.type == MSG_CARD && !hands.empty()) {
            const MsgCard c = f.As<MsgCard>();
            if (c.holeCard == 1 && c.revealed == 0 && c.seat == seat)
                hands.back().push_back({c.card.rank, c.card.suit});
        }
    }
    return hands;
}

// The cards of a seat that were shown to a client per hand: revealed hole cards and showdown records.
std::vector<std::vector<std::pair<int, int>>> ShownCards(const std::vector<SFrame>& log, size_t from,
                                                         int seat)
{
    std::vector<std::vector<std::pair<int, int>>> hands;
    for (size_t i = from; i < log.size(); ++i) {
        const SFrame& f = log[i];
        if (f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_START)
            hands.emplace_back();
        if (hands.empty())
            continue;
        if (f.type == MSG_CARD) {
            const MsgCard c = f.As<MsgCard>();
            if (c.revealed == 1 && c.seat == seat)
                hands.back().push_back({c.card.rank, c.card.suit});
        } else if (f.type == MSG_SHOWDOWN) {
            const MsgShowdown s = f.As<MsgShowdown>();
            if (s.seat == seat && s.hole[0].rank > 0)
                for (const WireCard& card : s.hole)
                    hands.back().push_back({card.rank, card.suit});
        }
    }
    return hands;
}

class TwoPlayersTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_stack.Start()) << m_stack.Error(); }

    // Logs on, joins the fixed-limit table, buys chips and takes the seat.
    void SitDown(CTableClient& client, const std::string& name, int seat)
    {
        ASSERT_GT(m_stack.AddUser(name, "pw-" + name, 3000), 0);
        ASSERT_TRUE(client.ConnectLobby(m_stack.LoginPort()));
        ASSERT_TRUE(client.LogOn(name, "pw-" + name));
        ASSERT_TRUE(client.IsLoggedOn());
        ASSERT_TRUE(client.ConnectTable(m_stack.MainPort()));
        ASSERT_TRUE(client.JoinTable(CStackFixture::TABLE_FIXED));
        ASSERT_TRUE(client.TableLogOn());
        int granted = 0;
        ASSERT_TRUE(client.BuyChips(600, &granted));
        ASSERT_EQ(granted, 600);
        ASSERT_TRUE(client.TakeSeat(seat));
    }

    CStackFixture m_stack;
};

} // namespace

TEST_F(TwoPlayersTest, BothSeeTheSameGameInOrderAndNeverAnotherPlayersHiddenCards)
{
    CTableClient alice("alice");
    CTableClient bob("bob");
    SitDown(alice, "alice", 2);
    SitDown(bob, "bob", 5);
    // Alice learns of Bob's seat as another player's record, without his bank.
    size_t aliceFrom = 0;
    ASSERT_TRUE(alice.ReadTableUntil(
        [](const SFrame& f) { return f.type == MSG_PLAYER_INFO && f.As<MsgPlayerInfo>().seat == 5; }));
    const MsgPlayerInfo bobSeen = alice.TableLog().back().As<MsgPlayerInfo>();
    EXPECT_EQ(WireText(bobSeen.name), "bob");
    EXPECT_EQ(bobSeen.recipientFlag, -1);
    EXPECT_EQ(bobSeen.bankroll, 0);
    EXPECT_EQ(bobSeen.chips, 600);
    aliceFrom = alice.TableLog().size();
    const size_t bobFrom = bob.TableLog().size();

    // Chat goes to everybody under the sender's own name, whatever sender the client wrote.
    MsgChat forged;
    WriteWireText(forged.sender, "Dealer");
    WriteWireText(forged.text, "hello table");
    ASSERT_TRUE(bob.Table().SendRecord(forged));

    const int hands = 4;
    auto play = [&](CTableClient& client, size_t from) {
        int turn = 0;
        int ended = 0;
        return client.Play(
            [&](const MsgActionRequest& request, const CTableClient&) { return MixedPlay(request, turn++); },
            [&](const SFrame& f, const CTableClient&) {
                return f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END &&
                       client.TableLog().size() > from && ++ended == hands + 1;
            },
            60000);
    };
    bool aliceDone = false;
    bool bobDone = false;
    std::thread bobThread([&] { bobDone = play(bob, bobFrom); });
    aliceDone = play(alice, aliceFrom);
    bobThread.join();
    ASSERT_TRUE(aliceDone);
    ASSERT_TRUE(bobDone);

    for (CTableClient* client : {&alice, &bob}) {
        const std::vector<std::string> faults = CTableClient::CheckOrder(client->TableLog(), 10);
        EXPECT_TRUE(faults.empty()) << client->Name() << ": " << faults.size() << " faults, first "
                                    << (faults.empty() ? "" : faults.front());
        bool chatSeen = false;
        for (const SFrame& f : client->TableLog())
            if (f.type == MSG_CHAT && WireText(f.As<MsgChat>().text) == "hello table") {
                chatSeen = true;
                EXPECT_EQ(WireText(f.As<MsgChat>().sender), "bob");
            }
        EXPECT_TRUE(chatSeen) << client->Name();
    }

    // The same public game from the first hand both were seated for, over the hands both saw to their end.
    const size_t aliceStart = NextHandStart(alice.TableLog(), aliceFrom);
    const size_t bobStart = NextHandStart(bob.TableLog(), bobFrom);
    ASSERT_LT(aliceStart, alice.TableLog().size());
    ASSERT_LT(bobStart, bob.TableLog().size());
    const size_t aliceEnd = AfterHandEnds(alice.TableLog(), aliceStart, hands);
    const size_t bobEnd = AfterHandEnds(bob.TableLog(), bobStart, hands);
    const auto aliceGame = PublicGame(alice.TableLog(), aliceStart, aliceEnd);
    const auto bobGame = PublicGame(bob.TableLog(), bobStart, bobEnd);
    EXPECT_GT(aliceGame.size(), 20u);
    EXPECT_EQ(aliceGame, bobGame);

    // Each one's own cards, and what the other was shown of them only once they were revealed.
    const auto aliceOwn = OwnHoleCards(alice.TableLog(), aliceStart, 2);
    const auto bobOwn = OwnHoleCards(bob.TableLog(), bobStart, 5);
    const auto aliceShownToBob = ShownCards(bob.TableLog(), bobStart, 2);
    const auto bobShownToAlice = ShownCards(alice.TableLog(), aliceStart, 5);
    ASSERT_GE(aliceOwn.size(), static_cast<size_t>(hands));
    ASSERT_GE(bobOwn.size(), static_cast<size_t>(hands));
    int dealt = 0;
    for (int h = 0; h < hands; ++h) {
        for (const auto& card : aliceShownToBob[h])
            EXPECT_NE(std::find(aliceOwn[h].begin(), aliceOwn[h].end(), card), aliceOwn[h].end())
                << "hand " << h << ": bob was shown a card alice did not hold";
        for (const auto& card : bobShownToAlice[h])
            EXPECT_NE(std::find(bobOwn[h].begin(), bobOwn[h].end(), card), bobOwn[h].end())
                << "hand " << h << ": alice was shown a card bob did not hold";
        dealt += static_cast<int>(aliceOwn[h].size() + bobOwn[h].size());
    }
    EXPECT_EQ(dealt, 4 * hands) << "both are dealt two cards in every hand";
}
