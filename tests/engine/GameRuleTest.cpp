// Whole hands on a table with in-process players: the messages of a hand in their order, hidden hole
// cards, the settlement's payments and reports, and the hand's behaviour when players leave, sit out,
// lose their connection or go all in.

#include "engine/BetRound.h"
#include "engine/GameDesk.h"
#include "engine/KelvaneGameRule.h"
#include "framework/Player.h"
#include "tests/support/DeskHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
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

std::vector<std::string> ChatTexts(const std::vector<SDeskMessage>& messages)
{
    std::vector<std::string> texts;
    for (const SDeskMessage& m : messages)
        if (m.type == MSG_CHAT)
            texts.push_back(WireText(m.As<MsgChat>().text));
    return texts;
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

} // namespace
