// Whole hands on a table with in-process players: the messages of a hand in their order, hidden hole
// cards, the settlement's payments and reports, and the hand's behaviour when players leave, sit out,
// lose their connection or go all in.

#include "engine/desk/GameDesk.h"
#include "engine/hand/BetRound.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Player.h"
#include "tests/support/DeskHarness.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A compact text of a message list: one token per message.
std::string Summary(const std::vector<SDeskMessage>& messages)
{
    std::ostringstream out;
    for (const SDeskMessage& m : messages) {
        if (out.tellp() > 0)
            out << ' ';
        switch (m.type) {
        case MSG_GAME_STATE: {
            const MsgGameState s = m.As<MsgGameState>();
            const char* names[] = {"?", "HandStart", "HandEnd", "RoundStart", "RoundEnd", "Showdown"};
            out << (s.code >= 1 && s.code <= 5 ? names[s.code] : "?");
            if (s.code == GAME_ROUND_START)
                out << ':' << s.value;
            break;
        }
        case MSG_ACTION:
            out << "Act" << m.As<MsgAction>().code;
            break;
        case MSG_ACTION_REQUEST:
            out << "Req";
            break;
        case MSG_CARD: {
            const MsgCard c = m.As<MsgCard>();
            out << (c.holeCard ? (c.revealed ? "Shown" : "Hole") : "Board");
            break;
        }
        case MSG_CHAT:
            out << "Chat";
            break;
        case MSG_TABLE_STATE:
            out << "Table";
            break;
        case MSG_SHOWDOWN:
            out << (m.As<MsgShowdown>().amountWon > 0 ? "Paid" : "Cards");
            break;
        case MSG_PLAYER_INFO:
            out << "Info";
            break;
        case MSG_SEAT:
            out << "Seat" << m.As<MsgSeat>().code;
            break;
        default:
            out << "T" << m.type;
        }
    }
    return out.str();
}

std::vector<MsgHandResult> ResultsOf(CDeskHarness& h, int account)
{
    std::vector<MsgHandResult> results;
    for (const MsgHandResult& r : h.Database().HandResults())
        if (r.accountId == account)
            results.push_back(r);
    return results;
}

// The deck stacked so that the cards come out in this order.
void Stack(CDeskHarness& h, std::vector<CCard> cards)
{
    h.Desk().m_stacked = std::move(cards);
    h.Desk().m_stackedNext = 0;
}

CCard C(int rank, int suit)
{
    return CCard(rank, suit);
}

TEST(GameRule, HeadsUpHandSendsEveryMessageInOrder)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    const uint32_t w = h.AddWatcher("Watcher");
    // Anna's pair of aces beats Bert's king high. First hand: both seats are new, so the button goes two
    // players on from seat 0 (back to seat 0), both post a big blind, and the cards go to seat 1 first.
    Stack(h, {C(13, 1), C(14, 0), C(4, 1), C(14, 1), C(2, 2), C(7, 3), C(9, 0), C(11, 2), C(3, 3)});
    h.ClearMessages();
    h.Database().Clear();
    h.PlayHand();

    const std::string expected =
        "HandStart RoundStart:10 Chat Table Act1 Act1 Hole Hole Hole Hole Req Act3 Req Act3 RoundEnd "
        "RoundStart:10 Board Board Board Req Act3 Req Act3 RoundEnd "
        "RoundStart:20 Board Req Act3 Req Act3 RoundEnd "
        "RoundStart:20 Board Req Act3 Req Act3 RoundEnd "
        "Showdown Cards Chat Paid Chat Info HandEnd";
    for (uint32_t id : {a, b, w})
        EXPECT_EQ(Summary(h.MessagesOf(id)), expected) << "connection " << id;

    const std::vector<std::string> texts = ChatTexts(h.MessagesOf(w));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "The Game will Start in 2 seconds");
    EXPECT_EQ(texts[1], "Anna's Cards:One Pair");
    EXPECT_EQ(texts[2], "Anna  wins with One Pair,gets 20");
    EXPECT_EQ(h.Desk().m_dealerSeat.load(), 0);
    EXPECT_EQ(h.ChipsOf(a), 1010);
    EXPECT_EQ(h.ChipsOf(b), 990);

    // Towards the database: each bet of the blind round, then the pot, then the two results.
    const std::vector<MsgChipsChange> changes = h.Database().ChipsChanges();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].change, -10);
    EXPECT_EQ(changes[1].change, -10);
    EXPECT_EQ(changes[2].accountId, h.AccountOf(a));
    EXPECT_EQ(changes[2].change, 20);
    const std::vector<MsgHandResult> annas = ResultsOf(h, h.AccountOf(a));
    ASSERT_EQ(annas.size(), 1u);
    EXPECT_EQ(annas[0].result, RESULT_WON_SHOWDOWN);
    EXPECT_EQ(annas[0].winhandCard, 2);
    EXPECT_EQ(annas[0].foldRound, 4);
    EXPECT_EQ(annas[0].bankrollChange, 10);
    const std::vector<MsgHandResult> berts = ResultsOf(h, h.AccountOf(b));
    ASSERT_EQ(berts.size(), 1u);
    EXPECT_EQ(berts[0].result, RESULT_LOST);
    EXPECT_EQ(berts[0].bankrollChange, -10);
    EXPECT_EQ(h.CheckLedger(), "");
}

int CountType(const std::vector<SDeskMessage>& messages, int type)
{
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [type](const SDeskMessage& m) { return m.type == type; }));
}

bool HasChat(const std::vector<SDeskMessage>& messages, const std::string& text)
{
    const std::vector<std::string> texts = ChatTexts(messages);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(GameRule, HiddenHoleCardsGoToOthersFaceDown)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 500, 2);
    const uint32_t b = h.AddPlayer("Bert", 500, 5);
    const uint32_t c = h.AddPlayer("Cleo", 500, 8);
    const uint32_t w = h.AddWatcher("Watcher");
    h.ClearMessages();
    h.SetDefaultAnswer(CDeskHarness::Fold());
    h.PlayHand();
    std::map<int, uint32_t> bySeat = {{2, a}, {5, b}, {8, c}};
    int cards = 0;
    for (uint32_t to : {a, b, c, w}) {
        for (const SDeskMessage& m : h.MessagesOf(to, MSG_CARD)) {
            const MsgCard card = m.As<MsgCard>();
            if (!card.holeCard || card.revealed)
                continue;
            ++cards;
            ASSERT_TRUE(bySeat.count(card.seat));
            if (bySeat[card.seat] == to) {
                EXPECT_GE(card.card.rank, 2);
                EXPECT_LE(card.card.rank, 14);
            } else {
                EXPECT_EQ(card.card.rank, 0) << "seat " << card.seat << " shown to " << to;
                EXPECT_EQ(card.card.suit, 0);
            }
        }
    }
    // Two cards for each of three players, to each of four connections.
    EXPECT_EQ(cards, 2 * 3 * 4);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, EverybodyFoldsToOneWinnerUncontested)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    // Bert checks before the flop and folds on the flop.
    h.SetAnswer(b, [](const SRequestView& v, int* code, int* amount) {
        *amount = 0;
        *code = v.roundNumber == 1 ? ACTION_CHECK : ACTION_FOLD;
        return true;
    });
    h.ClearMessages();
    h.PlayHand();
    const std::vector<SDeskMessage> seen = h.MessagesOf(a);
    EXPECT_TRUE(HasChat(seen, "Anna wins,gets 20"));
    EXPECT_EQ(CountType(seen, MSG_SHOWDOWN), 1);
    const MsgShowdown paid = h.MessagesOf(a, MSG_SHOWDOWN)[0].As<MsgShowdown>();
    EXPECT_EQ(paid.amountWon, 20);
    EXPECT_EQ(paid.best[0].rank, 0);
    const std::vector<MsgHandResult> annas = ResultsOf(h, h.AccountOf(a));
    ASSERT_EQ(annas.size(), 1u);
    EXPECT_EQ(annas[0].result, RESULT_WON_UNCONTESTED);
    EXPECT_EQ(annas[0].foldRound, 2);
    EXPECT_EQ(annas[0].bankrollChange, 10);
    const std::vector<MsgHandResult> berts = ResultsOf(h, h.AccountOf(b));
    ASSERT_EQ(berts.size(), 1u);
    EXPECT_EQ(berts[0].result, RESULT_FOLDED);
    EXPECT_EQ(berts[0].foldRound, 2);
    EXPECT_EQ(berts[0].bankrollChange, -10);
    // No showdown when one player is left; the later rounds only announce themselves.
    const std::string summary = Summary(seen);
    EXPECT_EQ(summary.find("Showdown"), std::string::npos);
    EXPECT_NE(summary.find("RoundStart:20 RoundStart:20 Paid"), std::string::npos) << summary;
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, WinnerWhoLeavesAfterTheHandKeepsHisWinInTheReports)
{
    struct Case
    {
        const char* what;
        int limitType;
        int annasChips;
        int annasChange; // what Anna's reports add up to once she has won
    } cases[] = {
        // Bert folds on the flop; the turn and the river only announce themselves.
        {"uncontested", LIMIT_FIXED, 1000, 10},
        // Anna goes all in before the flop and wins the showdown; the later rounds are not played.
        {"all in", LIMIT_NO, 50, 50},
    };
    for (const Case& c : cases) {
        CDeskHarness::SOptions options;
        options.limitType = c.limitType;
        CDeskHarness h(options);
        const uint32_t a = h.AddPlayer("Anna", c.annasChips, 0);
        const uint32_t b = h.AddPlayer("Bert", 1000, 1);
        if (c.limitType == LIMIT_FIXED) {
            h.SetAnswer(b, [](const SRequestView& v, int* code, int* amount) {
                *amount = 0;
                *code = v.roundNumber == 1 ? ACTION_CHECK : ACTION_FOLD;
                return true;
            });
        } else {
            h.SetAnswer(a, CDeskHarness::CheckOrCall());
            h.SetAnswer(b, [](const SRequestView& v, int* code, int* amount) {
                *code = v.request.allowBet && v.highestBet == 10 ? ACTION_BET : ACTION_CHECK;
                *amount = 90;
                return true;
            });
            Stack(h, {C(13, 1), C(14, 0), C(4, 1), C(14, 1), C(2, 2), C(7, 3), C(9, 0), C(11, 2), C(3, 3)});
        }
        h.PlayHand();
        const int account = h.AccountOf(a);
        const int chips = h.ChipsOf(a);
        ASSERT_EQ(h.Database().ChangesOf(account), c.annasChange) << c.what;

        // She leaves before another hand starts (a table stopping after the hand drops her on its idle
        // pass): her chips go back to her bank, and nothing she won is reported as a bet.
        h.SeatCommand(a, SEAT_LEAVE);
        h.Desk().DropLeavingPlayers();
        EXPECT_FALSE(h.IsListed(a)) << c.what;
        EXPECT_EQ(h.Database().ChangesOf(account), c.annasChange) << c.what;
        EXPECT_EQ(h.Database().ReturnedOf(account), chips) << c.what;
        EXPECT_EQ(h.CheckLedger(), "") << c.what;
    }
}

TEST(GameRule, HighLimitOfALargeLowLimitStaysInRange)
{
    CKelvaneGameRule rule;
    rule.SetStakes(1500000000, LIMIT_FIXED);
    EXPECT_EQ(rule.GetLowLimit(), 1500000000);
    EXPECT_EQ(rule.GetHighLimit(), INT32_MAX);
    rule.SetStakes(20, LIMIT_NO);
    EXPECT_EQ(rule.GetHighLimit(), 40);
}

TEST(GameRule, DurationsFromTheSettingsKeepThePausesInRange)
{
    CKelvaneGameRule rule;
    rule.SetGameSpeed(INT32_MAX);
    rule.SetActionTimeouts(INT32_MAX, INT32_MIN);
    EXPECT_EQ(rule.GetGameSpeed(), CGameRule::MAX_SETTING_SECONDS);
    EXPECT_EQ(rule.GetRemindSeconds(), CGameRule::MAX_SETTING_SECONDS);
    EXPECT_EQ(rule.GetTimeoutSeconds(), -CGameRule::MAX_SETTING_SECONDS);
    // The longest pause of a hand, and the time-out in tenths of a second, still fit.
    EXPECT_LE((int64_t{rule.GetGameSpeed()} + 2) * 1000 + CKelvaneGameRule::POT_PAUSE_BASE_MS, INT32_MAX);
    EXPECT_LE(int64_t{rule.GetRemindSeconds()} * 10, INT32_MAX);
    // Ordinary values are kept as they are.
    rule.SetGameSpeed(3);
    rule.SetActionTimeouts(10, -1);
    EXPECT_EQ(rule.GetGameSpeed(), 3);
    EXPECT_EQ(rule.GetRemindSeconds(), 10);
    EXPECT_EQ(rule.GetTimeoutSeconds(), -1);
}

TEST(GameRule, AllInShortStackWinsAndTheRestIsCollected)
{
    CDeskHarness::SOptions options;
    options.limitType = LIMIT_NO;
    CDeskHarness h(options);
    const uint32_t a = h.AddPlayer("Anna", 50, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    // Both post a big blind; Anna checks, Bert bets 90 more, Anna calls all in for 40.
    h.SetAnswer(a, CDeskHarness::CheckOrCall());
    h.SetAnswer(b, [](const SRequestView& v, int* code, int* amount) {
        *code = v.request.allowBet && v.highestBet == 10 ? ACTION_BET : ACTION_CHECK;
        *amount = 90;
        return true;
    });
    Stack(h, {C(13, 1), C(14, 0), C(4, 1), C(14, 1), C(2, 2), C(7, 3), C(9, 0), C(11, 2), C(3, 3)});
    h.ClearMessages();
    h.PlayHand();
    const std::vector<SDeskMessage> seen = h.MessagesOf(a);
    EXPECT_TRUE(HasChat(seen, "Anna  wins with One Pair,gets 100")) << Summary(seen);
    EXPECT_TRUE(HasChat(seen, "Bert  collects remain chips,gets 50"));
    // All in: the hole cards are shown after each remaining round, and nobody is asked after the first.
    EXPECT_EQ(CountType(h.MessagesOf(a, MSG_CARD), MSG_CARD), 4 + 5 + 4 * 4);
    EXPECT_EQ(h.ChipsOf(a), 100);
    EXPECT_EQ(h.ChipsOf(b), 950);
    const std::vector<MsgHandResult> berts = ResultsOf(h, h.AccountOf(b));
    ASSERT_EQ(berts.size(), 1u);
    EXPECT_EQ(berts[0].result, RESULT_LOST);
    EXPECT_EQ(berts[0].bankrollChange, -50);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, TwoAllInBlindsEndTheBettingWithoutAskingAnybody)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 5, 0);
    const uint32_t b = h.AddPlayer("Bert", 10, 1);
    h.ClearMessages();
    h.PlayHand();
    const std::vector<SDeskMessage> seen = h.MessagesOf(a);
    EXPECT_EQ(CountType(seen, MSG_ACTION_REQUEST), 0) << Summary(seen);
    EXPECT_EQ(CountType(seen, MSG_GAME_STATE) > 0, true);
    EXPECT_EQ(seen.back().Code(), GAME_HAND_END);
    EXPECT_EQ(h.ChipsOf(a) + h.ChipsOf(b), 15);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, TimeOutSitsThePlayerOutUntilHeComesBack)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    const uint32_t c = h.AddPlayer("Cleo", 1000, 2);
    h.SetAnswer(b, CDeskHarness::NoAnswer());
    h.ClearMessages();
    h.PlayHand();
    const std::vector<SDeskMessage> seen = h.MessagesOf(a);
    EXPECT_TRUE(HasChat(seen, "Bert seems busy,let's wait for another 1 seconds"));
    EXPECT_TRUE(HasChat(seen, "Bert did not respond,we will not wait"));
    EXPECT_EQ(CountType(h.MessagesOf(a, MSG_SEAT), MSG_SEAT), 1);
    EXPECT_EQ(h.MessagesOf(a, MSG_SEAT)[0].Code(), SEAT_SIT_OUT);
    ASSERT_EQ(ResultsOf(h, h.AccountOf(b)).size(), 1u);
    EXPECT_EQ(ResultsOf(h, h.AccountOf(b))[0].result, RESULT_FOLDED);
    EXPECT_TRUE(h.Player(b)->m_sittingOut);
    EXPECT_EQ(h.Player(b)->m_seat, 1);

    // Not dealt in while he sits out; dealt in again once he is back.
    h.ClearMessages();
    h.PlayHand();
    for (const SDeskMessage& m : h.MessagesOf(b, MSG_CARD))
        EXPECT_NE(m.As<MsgCard>().seat, 1);
    h.SeatCommand(b, SEAT_BACK);
    h.SetAnswer(b, CDeskHarness::CheckOrCall());
    h.ClearMessages();
    h.PlayHand();
    int own = 0;
    for (const SDeskMessage& m : h.MessagesOf(b, MSG_CARD))
        if (m.As<MsgCard>().seat == 1 && m.As<MsgCard>().holeCard && m.As<MsgCard>().card.rank > 0)
            ++own;
    EXPECT_EQ(own, 2);
    EXPECT_TRUE(h.IsListed(c));
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, ActionsOutOfTurnAndUnknownCodesAreIgnored)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    bool tried = false;
    // On her first turn, before she answers: Bert folds out of turn, and Anna sends the internal "left"
    // code and a code that does not exist; she answers only when reminded.
    h.SetAnswer(a, [&](const SRequestView& v, int* code, int* amount) {
        if (v.timesAsked == 1 && !tried) {
            tried = true;
            h.Action(b, ACTION_FOLD, 0);
            h.Action(a, CBetRound::PENDING_LEFT, 0);
            h.Action(a, 99, 0);
            h.Action(a, -5, 0);
            return false;
        }
        *amount = 0;
        *code = v.request.allowCheck ? ACTION_CHECK : ACTION_CALL;
        return true;
    });
    h.ClearMessages();
    h.PlayHand();
    EXPECT_TRUE(tried);
    const std::vector<SDeskMessage> seen = h.MessagesOf(a);
    for (const SDeskMessage& m : h.MessagesOf(a, MSG_ACTION))
        EXPECT_NE(m.Code(), ACTION_FOLD) << Summary(seen);
    EXPECT_TRUE(HasChat(seen, "Anna seems busy,let's wait for another 1 seconds"));
    EXPECT_FALSE(HasChat(seen, "Anna did not respond,we will not wait"));
    EXPECT_NE(Summary(seen).find("Showdown"), std::string::npos);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, LostConnectionNeverOverwritesTheLeftMarker)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    h.Player(a)->SetPendingAction(CBetRound::PENDING_LEFT, 0);
    h.Player(b)->SetPendingAction(ACTION_CALL, 0);
    for (int i = 0; i < 9; ++i) {
        h.Send(a, nullptr, -1, MSG_CONNECTION_LOST);
        h.Send(b, nullptr, -1, MSG_CONNECTION_LOST);
    }
    // Nine reports leave both playing.
    EXPECT_FALSE(h.Player(a)->m_leaving);
    EXPECT_FALSE(h.Player(b)->m_leaving);
    h.Send(a, nullptr, -1, MSG_CONNECTION_LOST);
    h.Send(b, nullptr, -1, MSG_CONNECTION_LOST);
    int code = 0;
    h.Player(a)->GetPendingAction(&code, nullptr);
    EXPECT_EQ(code, CBetRound::PENDING_LEFT);
    h.Player(b)->GetPendingAction(&code, nullptr);
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(h.Player(a)->m_leaving);
    EXPECT_TRUE(h.Player(b)->m_leaving);
}

TEST(GameRule, PlayerWhoLeavesIsFoldedFirstAndHisUncalledBetComesBack)
{
    CDeskHarness::SOptions options;
    options.limitType = LIMIT_NO;
    CDeskHarness h(options);
    const uint32_t a = h.AddPlayer("Anna", 20, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    const uint32_t c = h.AddPlayer("Cleo", 20, 2);
    const uint32_t w = h.AddWatcher("Watcher");
    // Everybody posts a big blind (first hand). Bert bets 500 on his turn; Anna and Cleo call all in.
    // Bert leaves the table when the flop comes.
    h.SetAnswer(b, [](const SRequestView& v, int* code, int* amount) {
        *code = v.request.allowBet ? ACTION_BET : ACTION_CHECK;
        *amount = 500;
        return true;
    });
    bool left = false;
    h.SetObserver([&](uint32_t id, const SDeskMessage& m) {
        if (id == w && m.type == MSG_CARD && !m.As<MsgCard>().holeCard && !left) {
            left = true;
            h.SeatCommand(b, SEAT_LEAVE);
        }
    });
    // Dealer is seat 2: the cards go to seats 0, 1, 2 in each pass. Anna wins.
    Stack(h, {C(14, 0), C(13, 1), C(12, 2), C(14, 1), C(4, 1), C(3, 3), C(2, 2), C(7, 3), C(9, 0), C(11, 2),
              C(5, 3)});
    const int bertsAccount = h.AccountOf(b);
    h.ClearMessages();
    h.PlayHand();
    EXPECT_TRUE(left);
    EXPECT_FALSE(h.IsListed(b));
    // Folded first: one hand result, the round's bet reported, the chips left at the table returned, and
    // the 490 that nobody called back to his bank.
    const std::vector<MsgHandResult> berts = ResultsOf(h, bertsAccount);
    ASSERT_EQ(berts.size(), 1u);
    EXPECT_EQ(berts[0].result, RESULT_FOLDED);
    EXPECT_EQ(berts[0].foldRound, 2);
    EXPECT_EQ(berts[0].bankrollChange, -510);
    EXPECT_EQ(h.Database().ReturnedOf(bertsAccount), 490 + 490);
    EXPECT_EQ(h.Database().ChangesOf(bertsAccount), -510 + 490);
    EXPECT_TRUE(HasChat(h.MessagesOf(w), "Anna  wins with One Pair,gets 60")) << Summary(h.MessagesOf(w));
    EXPECT_EQ(h.ChipsOf(a), 60);
    EXPECT_EQ(h.CheckLedger(), "");
    // The seat was freed and announced to those who stayed.
    bool freed = false;
    for (const SDeskMessage& m : h.MessagesOf(w, MSG_SEAT))
        freed = freed || (m.Code() == SEAT_LEAVE && m.As<MsgSeat>().seat == 1);
    EXPECT_TRUE(freed);
    EXPECT_EQ(h.Desk().m_seats[1].m_player, nullptr);
    EXPECT_TRUE(h.IsListed(c));
}

TEST(GameRule, LostPlayerBeingWaitedForIsFoldedAndDropped)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    const uint32_t c = h.AddPlayer("Cleo", 1000, 2);
    const int bertsAccount = h.AccountOf(b);
    // Bert's connection dies when he is asked on the flop.
    h.SetAnswer(b, [&](const SRequestView& v, int* code, int* amount) {
        if (v.roundNumber == 2) {
            h.LoseConnection(b);
            return false;
        }
        *amount = 0;
        *code = v.request.allowCheck ? ACTION_CHECK : ACTION_CALL;
        return true;
    });
    h.ClearMessages();
    h.PlayHand();
    EXPECT_FALSE(h.IsListed(b));
    const std::vector<MsgHandResult> berts = ResultsOf(h, bertsAccount);
    ASSERT_EQ(berts.size(), 1u);
    EXPECT_EQ(berts[0].result, RESULT_FOLDED);
    EXPECT_EQ(berts[0].foldRound, 2);
    EXPECT_EQ(h.Database().ReturnedOf(bertsAccount), 990);
    EXPECT_FALSE(HasChat(h.MessagesOf(a), "Bert did not respond,we will not wait"));
    EXPECT_NE(Summary(h.MessagesOf(a)).find("Showdown"), std::string::npos);
    EXPECT_TRUE(h.IsListed(c));
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, SitOutDuringTheHandFoldsThePlayer)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    const uint32_t c = h.AddPlayer("Cleo", 1000, 2);
    // Bert sits out when he is asked on the flop, instead of answering.
    h.SetAnswer(b, [&](const SRequestView& v, int* code, int* amount) {
        if (v.roundNumber == 2) {
            h.SeatCommand(b, SEAT_SIT_OUT);
            return false;
        }
        *amount = 0;
        *code = v.request.allowCheck ? ACTION_CHECK : ACTION_CALL;
        return true;
    });
    h.ClearMessages();
    h.PlayHand();
    const std::vector<MsgHandResult> berts = ResultsOf(h, h.AccountOf(b));
    ASSERT_EQ(berts.size(), 1u);
    EXPECT_EQ(berts[0].result, RESULT_FOLDED);
    EXPECT_EQ(berts[0].foldRound, 2);
    EXPECT_EQ(berts[0].bankrollChange, -10);
    // No reminder and no time-out: his wait ended with the sit-out.
    EXPECT_FALSE(HasChat(h.MessagesOf(a), "Bert seems busy,let's wait for another 1 seconds"));
    EXPECT_EQ(h.Rule().GetInHandCount(), 2);
    EXPECT_TRUE(h.Player(b)->m_sittingOut);
    EXPECT_TRUE(h.IsListed(c));
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, TieSplitsThePotWithTheOddChipToTheLastPaid)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    const uint32_t c = h.AddPlayer("Cleo", 1000, 2);
    // Cleo folds before the flop; Anna and Bert play the board (a straight) and tie.
    h.SetAnswer(c, CDeskHarness::Fold());
    Stack(h, {C(2, 0), C(3, 1), C(4, 2), C(2, 1), C(3, 2), C(4, 3), C(10, 0), C(11, 1), C(12, 2), C(13, 3),
              C(14, 0)});
    h.ClearMessages();
    h.PlayHand();
    const std::vector<SDeskMessage> seen = h.MessagesOf(a);
    EXPECT_TRUE(HasChat(seen, "Anna's Cards:Straight"));
    EXPECT_TRUE(HasChat(seen, "Bert's Cards:Straight"));
    EXPECT_TRUE(HasChat(seen, "Anna  wins with Straight,gets 15")) << Summary(seen);
    EXPECT_TRUE(HasChat(seen, "Bert  collects remain chips,gets 15"));
    EXPECT_EQ(h.ChipsOf(a), 1005);
    EXPECT_EQ(h.ChipsOf(b), 1005);
    EXPECT_EQ(h.ChipsOf(c), 990);
    EXPECT_EQ(ResultsOf(h, h.AccountOf(b))[0].result, RESULT_WON_SHOWDOWN);
    EXPECT_EQ(ResultsOf(h, h.AccountOf(b))[0].bankrollChange, 5);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, ComputerPlayersArePaidButSendNoReports)
{
    CDeskHarness::SOptions options;
    options.mockPlayerType = CGameDesk::MOCK_PREDEFINED_STAY;
    CDeskHarness h(options);
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t robot = h.AddComputer("Robot", 10, 1);
    h.SetAnswer(a, CDeskHarness::CheckOrCall());
    // The computer player holds the aces; it goes all in with its big blind and wins.
    Stack(h, {C(14, 0), C(2, 1), C(14, 1), C(7, 2), C(3, 2), C(8, 3), C(9, 0), C(11, 2), C(5, 3)});
    h.ClearMessages();
    h.PlayHand();
    CPlayer* r = h.Player(robot);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_chips, 20);
    for (const MsgChipsChange& change : h.Database().ChipsChanges())
        EXPECT_EQ(change.accountId, h.AccountOf(a));
    for (const MsgHandResult& result : h.Database().HandResults())
        EXPECT_EQ(result.accountId, h.AccountOf(a));
    EXPECT_EQ(ResultsOf(h, h.AccountOf(a)).size(), 1u);
}

TEST(GameRule, HandEndsOnAComeAndGoTableWithALargeComputerPlayerMaximum)
{
    CDeskHarness::SOptions options;
    options.mockPlayerType = CGameDesk::MOCK_COME_AND_GO;
    CDeskHarness h(options);
    h.Desk().m_maxMockPlayer = INT32_MAX;
    const uint32_t a = h.AddComputer("Anna", 1000, 0);
    const uint32_t b = h.AddComputer("Bert", 1000, 1);
    h.PlayHand();
    EXPECT_EQ(h.ChipsOf(a) + h.ChipsOf(b), 2000);
}

TEST(GameRule, DealerBuysChipsForABrokeComputerPlayerOnTypeTwoTables)
{
    CDeskHarness::SOptions options;
    options.mockPlayerType = CGameDesk::MOCK_PREDEFINED_STAY;
    CDeskHarness h(options);
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t robot = h.AddComputer("Robot", 10, 1);
    h.SetAnswer(a, CDeskHarness::CheckOrCall());
    // Anna wins: the computer player is broke and the dealer sells it 500 to 1500 chips.
    Stack(h, {C(2, 1), C(14, 0), C(7, 2), C(14, 1), C(3, 2), C(8, 3), C(9, 0), C(11, 2), C(5, 3)});
    h.ClearMessages();
    h.PlayHand();
    CPlayer* r = h.Player(robot);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(r->m_chips, 500);
    EXPECT_LE(r->m_chips, 1500);
    EXPECT_EQ(r->m_chips % 100, 0);
    EXPECT_TRUE(HasChat(h.MessagesOf(a), "Robot buys " + std::to_string(r->m_chips) + " chips"));
    EXPECT_EQ(r->m_seat, 1);
}

TEST(GameRule, BrokeHumanLosesHisSeatButStays)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 10, 1);
    Stack(h, {C(2, 1), C(14, 0), C(7, 2), C(14, 1), C(3, 2), C(8, 3), C(9, 0), C(11, 2), C(5, 3)});
    h.ClearMessages();
    h.PlayHand();
    ASSERT_TRUE(h.IsListed(b));
    EXPECT_EQ(h.Player(b)->m_seat, -1);
    EXPECT_EQ(h.Desk().m_seats[1].m_player, nullptr);
    EXPECT_EQ(h.Desk().m_seats[1].m_newPlayer, 1);
    EXPECT_EQ(h.Desk().GetSeatedCount(), 1);
    bool announced = false;
    for (const SDeskMessage& m : h.MessagesOf(a, MSG_SEAT))
        announced = announced || (m.Code() == SEAT_LEAVE && m.As<MsgSeat>().seat == 1);
    EXPECT_TRUE(announced);
    EXPECT_TRUE(h.IsListed(a));
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, StopAfterHandPostsTheNoticeOnceAndNewcomersHearIt)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    h.AddPlayer("Bert", 1000, 1);
    h.Desk().StopAfterHand();
    EXPECT_TRUE(HasChat(h.MessagesOf(a), "The table will stop after this hand"));
    EXPECT_GE(h.Host().m_stateChanged.load(), 1);
    h.ClearMessages();
    h.PlayHand();
    std::vector<std::string> texts = ChatTexts(h.MessagesOf(a));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "The table is stopped"), 1);
    EXPECT_EQ(h.Desk().m_stoppedNotice.load(), 1);
    const uint32_t newcomer = h.AddWatcher("Newcomer");
    texts = ChatTexts(h.MessagesOf(newcomer));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "The table is stopped");
    h.Desk().Resume();
    EXPECT_EQ(h.Desk().m_stoppedNotice.load(), 0);
    EXPECT_TRUE(HasChat(h.MessagesOf(a), "Table resumed"));
}

TEST(GameRule, QuietNoticeModeStopsWithoutChat)
{
    CDeskHarness::SOptions options;
    options.noticeMode = CDeskHost::NOTICE_MODE_QUIET;
    CDeskHarness h(options);
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    h.AddPlayer("Bert", 1000, 1);
    h.ClearMessages();
    h.Desk().StopAfterHand();
    h.PlayHand();
    EXPECT_FALSE(h.Rule().IsRunning());
    EXPECT_EQ(h.Desk().m_stoppedNotice.load(), 1);
    for (const std::string& text : ChatTexts(h.MessagesOf(a))) {
        EXPECT_NE(text, "The table is stopped");
        EXPECT_NE(text, "The table will stop after this hand");
    }
}

TEST(GameRule, NewPlayerAtARunningTablePostsABigBlindAndIsNotTheButton)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    const uint32_t c = h.AddPlayer("Cleo", 1000, 2);
    h.PlayHand();
    const int dealerBefore = h.Desk().m_dealerSeat.load();
    // Dan sits down right after the button's next seat.
    const int danSeat = (dealerBefore + 1) % 10 == 3 ? 4 : 3;
    const uint32_t d = h.AddPlayer("Dan", 1000, danSeat);
    h.ClearMessages();
    h.PlayHand();
    EXPECT_NE(h.Desk().m_dealerSeat.load(), danSeat);
    int dansBlinds = 0;
    for (const SDeskMessage& m : h.MessagesOf(d, MSG_ACTION)) {
        const MsgAction act = m.As<MsgAction>();
        if (act.seat == danSeat && act.code == ACTION_POST_BIG_BLIND)
            ++dansBlinds;
        EXPECT_FALSE(act.seat == danSeat && act.code == ACTION_POST_SMALL_BLIND);
    }
    EXPECT_EQ(dansBlinds, 1);
    EXPECT_EQ(h.Desk().m_seats[danSeat].m_newPlayer, 0);
    EXPECT_TRUE(h.IsListed(a) && h.IsListed(b) && h.IsListed(c));
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, HeadsUpDealerPostsTheSmallBlindAndActsFirstBeforeTheFlop)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    h.PlayHand(); // the first hand: both post a big blind
    h.ClearMessages();
    h.PlayHand();
    ASSERT_EQ(h.Desk().m_dealerSeat.load(), 1);
    std::vector<std::string> steps;
    for (const SDeskMessage& m : h.MessagesOf(a)) {
        if (m.type == MSG_ACTION)
            steps.push_back("seat" + std::to_string(m.As<MsgAction>().seat) + ":" + std::to_string(m.Code()));
        if (m.type == MSG_ACTION_REQUEST)
            steps.push_back("ask" + std::to_string(m.As<MsgActionRequest>().seatToAct));
        if (m.type == MSG_GAME_STATE && m.Code() == GAME_ROUND_END)
            steps.push_back("end");
    }
    // Blinds: the dealer (seat 1) the small one; the dealer acts first, calls, and the big blind still gets
    // his option: his check ends the round. After the flop the seat after the dealer starts.
    const std::vector<std::string> expected = {"seat1:0", "seat0:1", "ask1",    "seat1:4",
                                               "ask0",    "seat0:3", "end",     "ask0",
                                               "seat0:3", "ask1",    "seat1:3", "end"};
    ASSERT_GE(steps.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + expected.size()), expected);
    // The option's request offers check and bet.
    for (const SDeskMessage& m : h.MessagesOf(b, MSG_ACTION_REQUEST)) {
        const MsgActionRequest r = m.As<MsgActionRequest>();
        if (r.seatToAct == 0) {
            EXPECT_EQ(r.allowCheck, 1);
            EXPECT_EQ(r.allowBet, 1);
            break;
        }
    }
    EXPECT_EQ(h.CheckLedger(), "");
}

// Records every pause and only yields.
class CRecordingSleeper : public CSleeper
{
public:
    bool Pause(int64_t ms, CStopToken* stop) override
    {
        m_log->push_back("pause" + std::to_string(ms));
        std::this_thread::yield();
        return !(stop && stop->StopRequested());
    }
    std::vector<std::string>* m_log = nullptr;
};

// Milliseconds of pauses between two log entries.
int64_t PolledBetween(const std::vector<std::string>& log, const std::string& from, const std::string& to)
{
    auto begin = std::find(log.begin(), log.end(), from);
    auto end = std::find(begin, log.end(), to);
    int64_t total = 0;
    for (auto it = begin; it != end; ++it)
        if (it->rfind("pause", 0) == 0)
            total += std::stoll(it->substr(5));
    return end == log.end() ? -1 : total;
}

TEST(GameRule, ReminderAndTimeOutLastTheirSeconds)
{
    struct SCase
    {
        int remind, timeout;
        int64_t firstWait, secondWait;
        std::string busyText;
    };
    const std::vector<SCase> cases = {
        {20, 30, 20000, 30000, "Bert seems busy,let's wait for another 30 seconds"},
        {10, 2, 10000, 3000, "Bert seems busy,let's wait for another 2 seconds"},
        {0, 5, 0, 5000, ""},
    };
    for (const SCase& c : cases) {
        // The whole wait is the one computer players fit their answers into.
        EXPECT_EQ(CBetRound::ActionWaitMs(c.remind, c.timeout), c.firstWait + c.secondWait);
        CDeskHarness::SOptions options;
        options.remindSeconds = c.remind;
        options.timeoutSeconds = c.timeout;
        CDeskHarness h(options);
        std::vector<std::string> log;
        CRecordingSleeper sleeper;
        sleeper.m_log = &log;
        h.Desk().SetSleeper(&sleeper);
        const uint32_t a = h.AddPlayer("Anna", 1000, 0);
        const uint32_t b = h.AddPlayer("Bert", 1000, 1);
        h.SetAnswer(b, CDeskHarness::NoAnswer());
        h.SetObserver([&](uint32_t id, const SDeskMessage& m) {
            if (id != a)
                return;
            if (m.type == MSG_ACTION_REQUEST && m.As<MsgActionRequest>().seatToAct == 1)
                log.push_back("ask");
            if (m.type == MSG_CHAT)
                log.push_back(WireText(m.As<MsgChat>().text));
        });
        h.PlayHand();
        if (!c.busyText.empty()) {
            EXPECT_EQ(PolledBetween(log, "ask", c.busyText), c.firstWait) << c.remind;
            EXPECT_EQ(PolledBetween(log, c.busyText, "Bert did not respond,we will not wait"), c.secondWait)
                << c.remind << " " << c.timeout;
        } else {
            EXPECT_EQ(PolledBetween(log, "ask", "Bert did not respond,we will not wait"), c.secondWait);
            for (const std::string& entry : log)
                EXPECT_EQ(entry.find("seems busy"), std::string::npos);
        }
    }
}

// The pauses of the hand only yield; the wait for an action takes its real time, so that an answer that
// does not wake the table would show as a reminder.
class CRealWaitSleeper : public CSleeper
{
public:
    bool Pause(int64_t ms, CStopToken* stop) override
    {
        std::this_thread::yield();
        return !(stop && stop->StopRequested());
    }
    bool PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done) override
    {
        return !stop->WaitUntil(ms, done);
    }
};

TEST(GameRule, AnAnswerFromAnotherThreadEndsTheWaitAtOnce)
{
    CDeskHarness::SOptions options;
    options.remindSeconds = 20;
    options.timeoutSeconds = 30;
    CDeskHarness h(options);
    CRealWaitSleeper sleeper;
    h.Desk().SetSleeper(&sleeper);
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    h.SetAnswer(b, CDeskHarness::NoAnswer());
    std::atomic<bool> asked{false};
    h.SetObserver([&](uint32_t id, const SDeskMessage& m) {
        if (id == a && m.type == MSG_ACTION_REQUEST && m.As<MsgActionRequest>().seatToAct == 1)
            asked.store(true);
    });
    std::thread answer([&] {
        ASSERT_TRUE(WaitUntil([&] { return asked.load(); }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        h.Action(b, ACTION_FOLD, 0);
    });
    h.PlayHand();
    answer.join();
    bool folded = false;
    for (const SDeskMessage& m : h.MessagesOf(a)) {
        if (m.type == MSG_ACTION && m.As<MsgAction>().seat == 1 && m.As<MsgAction>().code == ACTION_FOLD)
            folded = true;
        if (m.type == MSG_CHAT) {
            EXPECT_EQ(WireText(m.As<MsgChat>().text).find("seems busy"), std::string::npos);
        }
    }
    EXPECT_TRUE(folded);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameRule, AHaltFromAnotherThreadEndsTheWaitAtOnce)
{
    CDeskHarness::SOptions options;
    options.remindSeconds = 20;
    options.timeoutSeconds = 30;
    CDeskHarness h(options);
    CRealWaitSleeper sleeper;
    h.Desk().SetSleeper(&sleeper);
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    h.SetAnswer(b, CDeskHarness::NoAnswer());
    std::atomic<bool> asked{false};
    h.SetObserver([&](uint32_t id, const SDeskMessage& m) {
        if (id == a && m.type == MSG_ACTION_REQUEST && m.As<MsgActionRequest>().seatToAct == 1)
            asked.store(true);
    });
    std::thread halt([&] {
        ASSERT_TRUE(WaitUntil([&] { return asked.load(); }, 10000));
        h.Rule().Halt();
    });
    h.PlayHand();
    halt.join();
    // The player waited for is not to blame for a halt: no reminder, no sitting out.
    for (const std::string& text : ChatTexts(h.MessagesOf(a))) {
        EXPECT_EQ(text.find("seems busy"), std::string::npos);
        EXPECT_EQ(text.find("did not respond"), std::string::npos);
    }
}

// Adds up the game time that the table pauses; a wait ends at once when its event has come.
class CTimingSleeper : public CSleeper
{
public:
    bool Pause(int64_t ms, CStopToken* stop) override
    {
        m_pausedMs += std::max<int64_t>(ms, 0);
        return !(stop && stop->StopRequested());
    }
    bool PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done) override
    {
        return done() ? !(stop && stop->StopRequested()) : Pause(ms, stop);
    }
    int64_t m_pausedMs = 0;
};

// Ten players who keep the betting going as long as the raises allow play hands to a showdown: with every
// answer taking answerMs, no hand lasts longer than the longest hand at its game speed.
TEST(GameRule, TenPlayersRaisingAllTheWayFinishWithinTheLongestHand)
{
    struct SCase
    {
        int limitType;
        int speed;
    };
    const SCase cases[] = {{LIMIT_FIXED, 0}, {LIMIT_FIXED, 5}, {LIMIT_POT, 5}, {LIMIT_NO, 5}, {LIMIT_NO, 2}};
    const int64_t answerMs = 1000;
    for (const SCase& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limitType) + ", speed " + std::to_string(c.speed));
        CDeskHarness::SOptions options;
        options.limitType = c.limitType;
        options.keepMessages = false;
        CDeskHarness h(options);
        CTimingSleeper sleeper;
        h.Desk().SetSleeper(&sleeper);
        h.Rule().SetGameSpeed(c.speed);
        uint32_t first = 0;
        for (int seat = 0; seat < CGameDesk::MAX_SEATS; ++seat) {
            const uint32_t id = h.AddPlayer(std::string("P").append(std::to_string(seat)), 100000, seat);
            first = seat == 0 ? id : first;
        }
        int answers = 0;
        // A player raises (or bets) when he acts last before the seat that closes the round, and calls or
        // checks otherwise, so that every raise sends the action round the whole table again. Nobody opens a
        // round but the dealer, who acts last in it.
        CGameDesk& desk = h.Desk();
        h.SetDefaultAnswer([&](const SRequestView& view, int* code, int* amount) {
            const MsgActionRequest& r = view.request;
            ++answers;
            const CPlayer* next = desk.m_seats[(view.seat + 1) % CGameDesk::MAX_SEATS].m_player;
            const bool last = next != nullptr && next->m_betThisRound == view.highestBet &&
                              (view.highestBet > 0 || view.seat == desk.m_dealerSeat.load());
            *amount = std::min(r.minRaise, view.chips);
            if (last && (r.allowRaise || r.allowBet))
                *code = r.allowRaise ? ACTION_RAISE : ACTION_BET;
            else
                *code = r.allowCall ? ACTION_CALL : ACTION_CHECK;
            return true;
        });
        for (int hand = 0; hand < 3; ++hand) {
            sleeper.m_pausedMs = 0;
            answers = 0;
            int raises = 0;
            int showdowns = 0;
            h.SetObserver([&](uint32_t id, const SDeskMessage& m) {
                if (id != first)
                    return;
                if (m.type == MSG_ACTION && (m.Code() == ACTION_RAISE || m.Code() == ACTION_BET))
                    ++raises;
                if (m.type == MSG_GAME_STATE && m.Code() == GAME_SHOWDOWN)
                    ++showdowns;
            });
            h.PlayHand();
            // Every raise sent the action round the table again, and the hand ended at a showdown.
            EXPECT_EQ(raises, 4 * (CBetRound::MAX_RAISES + 1) - 1);
            EXPECT_GE(answers, 4 * CBetRound::MAX_RAISES * (CGameDesk::MAX_SEATS - 1));
            EXPECT_EQ(showdowns, 1);
            EXPECT_LE(sleeper.m_pausedMs + answers * answerMs,
                      CKelvaneGameRule::LongestHandMs(c.speed, answerMs));
        }
        EXPECT_EQ(h.CheckLedger(), "");
    }
}

TEST(GameRule, NewcomerToATableStoppingAfterTheHandHearsSo)
{
    CDeskHarness h;
    h.AddPlayer("Anna", 1000, 0);
    h.Desk().StopAfterHand();
    const uint32_t newcomer = h.AddWatcher("Newcomer");
    const std::vector<std::string> texts = ChatTexts(h.MessagesOf(newcomer));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "The table will stop after this hand");
    EXPECT_EQ(h.MessagesOf(newcomer).back().type, MSG_CHAT);
}

} // namespace
