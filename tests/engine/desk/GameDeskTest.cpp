// The table entity: its message handling (chat, table log-on, chips, bankroll, seats), dropping players who
// leave, the picture for a newcomer, seats taken from two threads at once, and its desk thread: a halt in
// the middle of a hand gives every chip back, and an idle table still drops those who leave.

#include "engine/desk/GameDesk.h"
#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/BetRound.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/BaseServer.h"
#include "framework/Player.h"
#include "platform/base/Event.h"
#include "tests/support/DeskHarness.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects, in arrival order, the records the table sent to the harness database whose type
// matches, so a test can count or inspect only one kind of request.
std::vector<SDeskMessage> RecordsOf(CDeskHarness& h, int type)
{
    std::vector<SDeskMessage> some;
    for (const SDeskMessage& m : h.Database().Records())
        if (m.type == type)
            some.push_back(m);
    return some;
}

TEST(GameDesk, DeckIsBuiltWithTheTable)
{
    CKelvaneGameDesk desk;
    // A new table already holds a built deck, so the first card dealt is the first card in build
    // order: rank 2, suit 0.
    const CCard first = desk.DealCard();
    EXPECT_EQ(first.GetRank(), 2);
    EXPECT_EQ(first.GetSuit(), 0);
    EXPECT_TRUE(desk.DealCard().IsReal());
    // Ten seats, so valid seat numbers run from 0 to 9; the seat tests below treat 10 as no such
    // seat.
    EXPECT_EQ(desk.GetSeatCount(), 10);
}

TEST(GameDesk, ChatIsRelayedUnderTheSendersNameWithABoundedText)
{
    CDeskHarness h;
    // Anna is logged on and seated at seat 0; the watcher only listens, so it shows what the
    // others at the table receive.
    const uint32_t a = h.AddPlayer("Anna", 100, 0);
    const uint32_t w = h.AddWatcher("Watcher");
    h.ClearMessages();
    MsgChat chat;
    // The name the client claims is ignored: the relayed record carries the sender's own name
    // instead.
    WriteWireText(chat.sender, "Administrator");
    std::memset(chat.text, 'x', sizeof(chat.text)); // no terminator
    // A full-size body is relayed as a record of exactly sizeof(MsgChat) bytes.
    h.Send(a, &chat, sizeof(chat), MSG_CHAT);
    const std::vector<SDeskMessage> seen = h.MessagesOf(w, MSG_CHAT);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bytes.size(), sizeof(MsgChat));
    const MsgChat relayed = seen[0].As<MsgChat>();
    EXPECT_EQ(WireText(relayed.sender), "Anna");
    // The unterminated text is cut to its first 199 bytes and the table writes a terminator at
    // index 199, so a reader never runs past the field.
    EXPECT_EQ(WireText(relayed.text), std::string(199, 'x'));
    EXPECT_EQ(relayed.text[199], '\0');
    // The sender also receives its own chat back.
    EXPECT_EQ(h.MessagesOf(a, MSG_CHAT).size(), 1u);

    // A short body is dropped.
    h.ClearMessages();
    // A body of 100 bytes is shorter than MsgChat, so the table drops it instead of relaying it.
    h.Send(a, &chat, 100, MSG_CHAT);
    EXPECT_TRUE(h.MessagesOf(w, MSG_CHAT).empty());
}

TEST(GameDesk, TableLogonAsksForTheIdentityOnce)
{
    CDeskHarness h;
    // A watcher has not logged on at the table yet, which is the only state in which a log-on is
    // forwarded.
    const uint32_t w = h.AddWatcher("Guest");
    MsgTableLogon logon;
    logon.sessionNumber = 42;
    WriteWireText(logon.sessionText1, "first");
    std::memset(logon.sessionText2, 'k', sizeof(logon.sessionText2)); // a full field travels as it is
    // The log-on becomes one identity check for the database, carrying the session number, the
    // connection handle and both session texts.
    h.Send(w, &logon, sizeof(logon), MSG_TABLE_LOGON);
    std::vector<SDeskMessage> checks = RecordsOf(h, MSG_IDENTITY_CHECK);
    ASSERT_EQ(checks.size(), 1u);
    const MsgIdentityCheck check = checks[0].As<MsgIdentityCheck>();
    EXPECT_EQ(check.sessionNumber, 42);
    EXPECT_EQ(static_cast<uint32_t>(check.connectionHandle), w);
    EXPECT_EQ(WireText(check.sessionText1), "first");
    // The second session text has no terminator, so it is compared byte for byte rather than as a
    // string.
    EXPECT_EQ(std::memcmp(check.sessionText2, logon.sessionText2, sizeof(logon.sessionText2)), 0);
    // The session number is also kept on the player record.
    EXPECT_EQ(h.Player(w)->m_sessionNumber, 42);

    // A short body, or a second log-on once logged on, asks nothing.
    h.Send(w, &logon, 10, MSG_TABLE_LOGON);
    // A logon state of 1 marks the player as logged on; a log-on sent after that is ignored.
    h.Player(w)->m_logonState.store(1);
    h.Send(w, &logon, sizeof(logon), MSG_TABLE_LOGON);
    // Neither the 10-byte body nor the second log-on added a check: the count stays at the one
    // from the first log-on.
    EXPECT_EQ(RecordsOf(h, MSG_IDENTITY_CHECK).size(), 1u);
}

TEST(GameDesk, BuyingChipsNeedsTheLogonNoSeatAndNoChipsAndEveryPurchaseIsAnswered)
{
    CDeskHarness h;
    // Four players cover the refusal rules: not logged on, seated, already holding chips, and
    // holding no chips at all.
    const uint32_t guest = h.AddWatcher("Guest");
    const uint32_t seated = h.AddPlayer("Seated", 100, 0);
    const uint32_t holding = h.AddPlayer("Holding", 100);
    const uint32_t fresh = h.AddPlayer("Fresh", 0);
    // Database records and messages are cleared so only what each purchase causes is counted.
    h.Database().Clear();
    h.ClearMessages();
    struct SCase
    {
        uint32_t id;
        int amount;
        bool asked;
        int answered; // the table's own answer; -1: none
    };
    const std::vector<SCase> cases = {
        {guest, 100, false, -1},    // not logged on at the table: nothing is served
        {seated, 100, false, 0},    // holds a seat
        {holding, 100, false, 100}, // has chips already: told the chips it holds
        {fresh, 0, false, 0},       // nothing to buy
        {fresh, -50, false, 0},     // nonsense
        {fresh, 300, true, -1},
    };
    // Each case notes the request count before it runs, so it adds at most one database request.
    for (const SCase& c : cases) {
        const size_t before = RecordsOf(h, MSG_CHIPS_REQUEST).size();
        h.ClearMessages();
        h.BuyChips(c.id, c.amount);
        EXPECT_EQ(RecordsOf(h, MSG_CHIPS_REQUEST).size(), before + (c.asked ? 1 : 0))
            << c.id << " " << c.amount;
        const std::vector<SDeskMessage> replies = h.MessagesOf(c.id, MSG_CHIPS_REPLY);
        // When the table forwards the purchase it does not answer on its own, so no reply is
        // expected here; the database's grant reaches the player later.
        if (c.answered < 0) {
            EXPECT_TRUE(replies.empty()) << c.id << " " << c.amount;
        } else {
            ASSERT_EQ(replies.size(), 1u) << c.id << " " << c.amount;
            EXPECT_EQ(replies[0].As<MsgChipsReplyToClient>().amount, c.answered);
        }
    }
    // The last request is the 300 bought by Fresh, since it is the only case that asks the
    // database.
    const MsgChipsRequest request = RecordsOf(h, MSG_CHIPS_REQUEST).back().As<MsgChipsRequest>();
    EXPECT_EQ(request.accountId, h.AccountOf(fresh));
    EXPECT_EQ(static_cast<uint32_t>(request.connectionHandle), fresh);
    EXPECT_EQ(request.amount, 300);
    // The harness database granted the 300. Holding keeps its 100, because the refused purchase
    // left its chips untouched.
    EXPECT_EQ(h.ChipsOf(fresh), 300);
    EXPECT_EQ(h.ChipsOf(holding), 100);
    // No refusal sent chips back to the bank.
    EXPECT_TRUE(RecordsOf(h, MSG_RETURN_CHIPS).empty());
}

TEST(GameDesk, APersonRefusedASeatHasHisChipsBackInTheBank)
{
    CDeskHarness h;
    const uint32_t first = h.AddPlayer("First", 400);
    const uint32_t second = h.AddPlayer("Second", 250);
    const uint32_t computer = h.AddComputer("Robo", 900);
    h.Database().Clear();
    // First takes seat 4, so it is occupied when Second asks for it.
    h.TakeSeat(first, 4);
    struct SCase
    {
        const char* what;
        uint32_t id;
        int seat;
        int returned; // chips sent back to the bank
    };
    const SCase cases[] = {
        {"a seat another player took", second, 4, 250},
        {"a seated player asking for another seat keeps both", first, -1, 0},
        {"a computer player keeps its chips", computer, 4, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case measures only the chips it sends back, as a difference from the running total
        // of returns.
        const int64_t before = h.Database().TotalReturned();
        const int chips = h.ChipsOf(c.id);
        h.TakeSeat(c.id, c.seat);
        EXPECT_EQ(h.Database().TotalReturned() - before, c.returned);
        // For Second, 250 - 250 = 0: his whole stack goes back to the bank when the seat is
        // refused. The other two cases keep every chip.
        EXPECT_EQ(h.ChipsOf(c.id), chips - c.returned);
    }
    EXPECT_EQ(h.Database().ReturnedOf(h.AccountOf(second)), 250);
    {
        // Seat fields are read under the table lock, as the table's own threads do.
        CDeskLock lock(&h.Desk());
        EXPECT_EQ(h.Desk().Seat(4)->m_player, h.Player(first));
        EXPECT_EQ(h.Player(second)->m_seat, -1);
        EXPECT_EQ(h.Player(first)->m_seat, 4);
    }
    // He buys again at once and sits at another seat.
    h.BuyChips(second, 150);
    EXPECT_EQ(h.ChipsOf(second), 150);
    h.TakeSeat(second, 6);
    CDeskLock lock(&h.Desk());
    EXPECT_EQ(h.Player(second)->m_seat, 6);
    // Across the refusal, the return and the new purchase, CheckLedger reports nothing.
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameDesk, ReturningChipsOutsideAHand)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 250, 0);
    // Never holds no chips, so there is nothing to return.
    const uint32_t never = h.AddPlayer("Never", 0);
    h.Database().Clear();
    const MsgReturnChips back;
    // With zero chips no return goes to the database, and the stack stays at 0.
    h.Send(never, &back, sizeof(back), MSG_RETURN_CHIPS);
    EXPECT_TRUE(RecordsOf(h, MSG_RETURN_CHIPS).empty());
    EXPECT_EQ(h.ChipsOf(never), 0);
    // Anna is seated with 250 outside a hand, so the whole stack goes back to her account and her
    // chips drop to 0.
    h.Send(a, &back, sizeof(back), MSG_RETURN_CHIPS);
    const std::vector<SDeskMessage> returns = RecordsOf(h, MSG_RETURN_CHIPS);
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].As<MsgReturnChips>().accountId, h.AccountOf(a));
    EXPECT_EQ(returns[0].As<MsgReturnChips>().chips, 250);
    EXPECT_EQ(h.ChipsOf(a), 0);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameDesk, ReturningChipsDuringTheHandIsRefused)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    h.AddPlayer("Bert", 1000, 1);
    int tried = 0;
    int chipsWhenTried = -1;
    // On Anna's first request to act, she asks to return her chips while the hand is running, then
    // answers normally.
    h.SetAnswer(a, [&](const SRequestView& v, int* code, int* amount) {
        if (tried++ == 0) {
            const MsgReturnChips back;
            h.Send(a, &back, sizeof(back), MSG_RETURN_CHIPS);
            // The stack is read right after the return request, so it shows whether the return
            // emptied it.
            chipsWhenTried = h.ChipsOf(a);
        }
        *amount = 0;
        *code = v.request.allowCheck ? ACTION_CHECK : ACTION_CALL;
        return true;
    });
    h.Database().Clear();
    h.PlayHand();
    EXPECT_GT(tried, 0);
    // 990 is her 1000 less the 10 already in the hand, not 0, so the return did nothing.
    EXPECT_EQ(chipsWhenTried, 990);
    // No return record reached the database during the hand.
    EXPECT_TRUE(RecordsOf(h, MSG_RETURN_CHIPS).empty());
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameDesk, BankrollRequestNeedsTheTableLogon)
{
    CDeskHarness h;
    const uint32_t guest = h.AddWatcher("Guest");
    const uint32_t a = h.AddPlayer("Anna", 100);
    // A stale bankroll value, so the test can see what the request does to it.
    h.Player(a)->m_bankroll = 777;
    h.Database().Clear();
    const MsgBankrollRequest request;
    // A guest who is not logged on at the table gets nothing forwarded.
    h.Send(guest, &request, sizeof(request), MSG_BANKROLL_REQUEST);
    EXPECT_TRUE(RecordsOf(h, MSG_BANKROLL_REQUEST).empty());
    h.Send(a, &request, sizeof(request), MSG_BANKROLL_REQUEST);
    const std::vector<SDeskMessage> sent = RecordsOf(h, MSG_BANKROLL_REQUEST);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].As<MsgBankrollRequest>().accountId, h.AccountOf(a));
    EXPECT_EQ(static_cast<uint32_t>(sent[0].As<MsgBankrollRequest>().connectionHandle), a);
    // Sending the request resets the cached bankroll of 777 to 0.
    EXPECT_EQ(h.Player(a)->m_bankroll, 0);
}

TEST(GameDesk, TakingASeat)
{
    CDeskHarness h;
    SDeskPhoto cached;
    cached.accountId = 100; // the first account the harness hands out
    cached.bytes = {1, 2, 3};
    cached.time = 12345;
    // The host's photo cache already holds a copy for Anna's account, with time 12345.
    h.Host().m_photos.push_back(cached);
    const uint32_t a = h.AddPlayer("Anna", 100);
    const uint32_t w = h.AddWatcher("Watcher");
    h.Player(a)->m_bankroll = 900;
    h.ClearMessages();
    h.Database().Clear();
    // The host's counter of player changes is read before, so a rise shows the table told the host
    // about the new seat.
    const int hooksBefore = h.Host().m_playersChanged.load();
    h.TakeSeat(a, 4);
    EXPECT_EQ(h.Player(a)->m_seat, 4);
    EXPECT_EQ(h.Desk().m_seats[4].m_player, h.Player(a));
    // Only Anna sits, so the seated count is exactly 1.
    EXPECT_EQ(h.Desk().GetSeatedCount(), 1);
    EXPECT_GT(h.Host().m_playersChanged.load(), hooksBefore);
    // The others learn of him first, then he gets his own record with his bank.
    const std::vector<SDeskMessage> others = h.MessagesOf(w, MSG_PLAYER_INFO);
    ASSERT_EQ(others.size(), 1u);
    // The copy for the others carries recipient flag -1 and a bankroll of 0, so her bank stays
    // hidden from them.
    EXPECT_EQ(others[0].As<MsgPlayerInfo>().recipientFlag, -1);
    EXPECT_EQ(others[0].As<MsgPlayerInfo>().bankroll, 0);
    EXPECT_EQ(others[0].As<MsgPlayerInfo>().seat, 4);
    EXPECT_EQ(others[0].As<MsgPlayerInfo>().chips, 100);
    const std::vector<SDeskMessage> own = h.MessagesOf(a, MSG_PLAYER_INFO);
    ASSERT_EQ(own.size(), 1u);
    // Her own copy carries recipient flag 1 and her real bankroll of 900.
    EXPECT_EQ(own[0].As<MsgPlayerInfo>().recipientFlag, 1);
    EXPECT_EQ(own[0].As<MsgPlayerInfo>().bankroll, 900);
    EXPECT_EQ(WireText(own[0].As<MsgPlayerInfo>().name), "Anna");
    // His photo is asked for with the time of the cached copy.
    const std::vector<SDeskMessage> photo = RecordsOf(h, MSG_PHOTO_REQUEST);
    ASSERT_EQ(photo.size(), 1u);
    EXPECT_EQ(photo[0].As<MsgPhotoRequest>().accountId, 100);
    EXPECT_EQ(photo[0].As<MsgPhotoRequest>().tableId, 7);
    // The photo request carries the cached copy's time, 12345.
    EXPECT_EQ(photo[0].As<MsgPhotoRequest>().photoTime, 12345);
}

TEST(GameDesk, SeatRequestsThatAreRefused)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 100, 0);
    const uint32_t b = h.AddPlayer("Bert", 100);
    const uint32_t broke = h.AddPlayer("Broke", 0);
    const uint32_t guest = h.AddWatcher("Guest");
    // Guest holds chips but lacks the table log-on, so only the log-on rule can refuse him.
    h.Player(guest)->m_chips = 100; // chips, but no table log-on
    struct SCase
    {
        uint32_t id;
        int seat;
    };
    const std::vector<SCase> cases = {
        {b, 0},     // occupied
        {b, -1},    // no such seat
        {b, 10},    // no such seat
        {broke, 3}, // no chips
        {guest, 3}, // not logged on at the table
        {a, 5},     // has a seat already
    };
    // Every request is refused, so Anna at seat 0 stays the only seated player after each case.
    for (const SCase& c : cases) {
        h.TakeSeat(c.id, c.seat);
        EXPECT_EQ(h.Desk().GetSeatedCount(), 1) << c.id << " at " << c.seat;
    }
    EXPECT_EQ(h.Player(a)->m_seat, 0);
    // Anna's request for seat 5 neither moved her nor took the seat.
    EXPECT_EQ(h.Desk().m_seats[5].m_player, nullptr);
    EXPECT_EQ(h.Desk().m_seats[3].m_player, nullptr);
    EXPECT_EQ(h.Player(b)->m_seat, -1);
}

TEST(GameDesk, OneSeatForOneOfTwoPlayersAskingAtOnce)
{
    CDeskHarness h;
    // Over 200 rounds each of the ten seats is contested 20 times (round % 10).
    for (int round = 0; round < 200; ++round) {
        const uint32_t human = h.AddPlayer("Human" + std::to_string(round), 100);
        const uint32_t robot = h.AddComputer("Robot" + std::to_string(round), 100);
        CPlayer* humanRecord = h.Player(human);
        CPlayer* robotRecord = h.Player(robot);
        std::atomic<int> ready{0};
        auto ask = [&](CPlayer* p) {
            MsgSeat seat;
            seat.seat = round % 10;
            seat.code = SEAT_TAKE;
            ready.fetch_add(1);
            // A spin barrier: neither thread sends its request until both are ready, so the two
            // requests overlap.
            while (ready.load() < 2) {
            }
            // A computer player calls the handler from its own thread; the table takes its lock.
            h.Desk().OnMessage(p, reinterpret_cast<const char*>(&seat), sizeof(seat), MSG_SEAT);
        };
        // The robot thread calls the handler without holding the lock, while the human's thread
        // holds it.
        std::thread first(ask, robotRecord);
        {
            // The receive thread holds the lock while it hands a message over.
            std::thread second([&] {
                CDeskLock lock(&h.Desk());
                ask(humanRecord);
            });
            // The human's thread is joined first; the robot's call may be waiting on the lock
            // until that thread's lock is released.
            second.join();
        }
        first.join();
        CDeskSeat& seat = h.Desk().m_seats[round % 10];
        ASSERT_TRUE(seat.m_player == humanRecord || seat.m_player == robotRecord);
        // Two booleans compared with NE: exactly one of the two records holds the seat.
        EXPECT_NE(humanRecord->m_seat == round % 10, robotRecord->m_seat == round % 10);
        EXPECT_EQ(h.Desk().GetSeatedCount(), 1);
        // Both go for the next round.
        humanRecord->m_leaving = 1;
        robotRecord->m_leaving = 1;
        h.Desk().DropLeavingPlayers();
        EXPECT_EQ(h.Desk().GetSeatedCount(), 0);
    }
}

TEST(GameDesk, DroppingPlayersWhoLeave)
{
    CDeskHarness h;
    const uint32_t rich = h.AddPlayer("Rich", 300, 0);
    const uint32_t broke = h.AddPlayer("Broke", 10, 1);
    const uint32_t robot = h.AddComputer("Robot", 500, 2);
    const uint32_t w = h.AddWatcher("Watcher");
    const int richAccount = h.AccountOf(rich);
    // Broke's stack is set to 0, so he leaves with nothing to return.
    h.Player(broke)->m_chips = 0;
    CPlayer* robotRecord = h.Player(robot);
    h.ClearMessages();
    h.Database().Clear();
    // All three seated players are marked as leaving before a single drop.
    for (uint32_t id : {rich, broke, robot})
        h.Player(id)->m_leaving = 1;
    h.Desk().DropLeavingPlayers();
    EXPECT_FALSE(h.IsListed(rich));
    EXPECT_FALSE(h.IsListed(broke));
    EXPECT_FALSE(h.IsListed(robot));
    EXPECT_EQ(h.Desk().GetSeatedCount(), 0);
    // Only the player with chips and an account gets them back in his bank.
    const std::vector<SDeskMessage> returns = RecordsOf(h, MSG_RETURN_CHIPS);
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].As<MsgReturnChips>().accountId, richAccount);
    EXPECT_EQ(returns[0].As<MsgReturnChips>().chips, 300);
    // The computer player's record is not deleted by the table (the harness owns it) and keeps its chips.
    EXPECT_EQ(robotRecord->m_chips, 500);
    EXPECT_EQ(robotRecord->m_seat, -1);
    int freed = 0;
    // The watcher is told once for each freed seat: 3 SEAT_LEAVE messages.
    for (const SDeskMessage& m : h.MessagesOf(w, MSG_SEAT))
        if (m.Code() == SEAT_LEAVE)
            ++freed;
    EXPECT_EQ(freed, 3);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(h.Desk().m_seats[s].m_player, nullptr);
        // Each freed seat is marked for a new player.
        EXPECT_EQ(h.Desk().m_seats[s].m_newPlayer, 1);
    }
}

TEST(GameDesk, PickFreeSeatOnlyForComeAndGoTables)
{
    CDeskHarness h;
    // In its default mode the table picks no seat: -1.
    EXPECT_EQ(h.Desk().PickFreeSeat(), -1);
    h.Desk().m_mockPlayerType = CGameDesk::MOCK_COME_AND_GO;
    // Players fill seats 1 to 9, leaving only seat 0 free.
    for (int i = 0; i < 9; ++i)
        h.AddPlayer(std::string("P").append(std::to_string(i)), 100, i + 1);
    // Seat 0 is the only one free and every walk down reaches it.
    EXPECT_EQ(h.Desk().PickFreeSeat(), 0);
    // With all ten seats taken, even a come-and-go table finds none: -1.
    h.AddPlayer("Last", 100, 0);
    EXPECT_EQ(h.Desk().PickFreeSeat(), -1);
}

TEST(GameDesk, NewcomerGetsThePictureOfTheTable)
{
    CDeskHarness h;
    SDeskPhoto cached;
    cached.accountId = 100;
    cached.bytes = {9, 8, 7, 6};
    // The cached photo of account 100 is Anna's: four bytes, with no time set.
    h.Host().m_photos.push_back(cached);
    h.AddPlayer("Anna", 100, 3);
    const uint32_t robot = h.AddComputer("Robot", 100);
    // The robot's photo is two bytes set on its own record; its seat is taken after it joined, so
    // the newcomer's picture must include it.
    h.Player(robot)->SetPhoto({5, 5}, 1);
    h.TakeSeat(robot, 6);

    const uint32_t human = h.AddWatcher("Human");
    std::vector<int> types;
    for (const SDeskMessage& m : h.MessagesOf(human))
        types.push_back(m.type);
    // For each seated player the newcomer gets that player's record and then their photo; the
    // table state comes last.
    EXPECT_EQ(types,
              (std::vector<int>{MSG_PLAYER_INFO, MSG_PHOTO, MSG_PLAYER_INFO, MSG_PHOTO, MSG_TABLE_STATE}));
    const std::vector<SDeskMessage> photos = h.MessagesOf(human, MSG_PHOTO);
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].As<MsgPhotoHeader>().seat, 3);
    // Anna's photo is the 4 cached bytes after the fixed header prefix.
    EXPECT_EQ(photos[0].bytes.size(), PHOTO_PREFIX_SIZE + 4u);
    EXPECT_EQ(photos[1].As<MsgPhotoHeader>().seat, 6);
    EXPECT_EQ(photos[1].As<MsgPhotoHeader>().size, 2);
    const MsgTableState state = h.MessagesOf(human, MSG_TABLE_STATE)[0].As<MsgTableState>();
    EXPECT_EQ(WireText(state.tableName), "Harness table");
    // The harness table plays fixed limit 10/20.
    EXPECT_EQ(state.lowLimit, 10);
    EXPECT_EQ(state.highLimit, 20);
    EXPECT_EQ(state.limitType, LIMIT_FIXED);

    // A computer player that joins gets only the table's state.
    const uint32_t other = h.AddComputer("Other", 100);
    std::vector<int> robotTypes;
    for (const SDeskMessage& m : h.MessagesOf(other))
        robotTypes.push_back(m.type);
    // A computer player gets no record or photo of the others, only the table state.
    EXPECT_EQ(robotTypes, (std::vector<int>{MSG_TABLE_STATE}));
}

TEST(GameDesk, HaltInTheMiddleOfAHandGivesEveryChipBack)
{
    CDeskHarness::SOptions options;
    options.timeoutSeconds = 0; // after the reminder the table waits for ever
    CDeskHarness h(options);
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const uint32_t b = h.AddPlayer("Bert", 1000, 1);
    const uint32_t c = h.AddPlayer("Cleo", 1000, 2);
    const uint32_t w = h.AddWatcher("Watcher");
    // Set by the answer callback when Cleo is asked to act on the flop, so the test knows the hand
    // is stuck waiting.
    CEvent waiting;
    // On the flop everybody bets or calls, and Cleo never answers.
    h.SetDefaultAnswer([&](const SRequestView& v, int* code, int* amount) {
        *amount = 0;
        if (v.roundNumber == 2 && v.id == c) {
            waiting.Set();
            // Returning false leaves Cleo's request unanswered, and with timeoutSeconds 0 the
            // table waits for her until halted.
            return false;
        }
        *code = v.roundNumber == 2 && v.request.allowBet ? ACTION_BET
                : v.request.allowCheck                   ? ACTION_CHECK
                                                         : ACTION_CALL;
        return true;
    });
    h.ClearMessages();
    h.Database().Clear();
    // The hand runs on the desk thread; the test thread waits for the stall and then halts it.
    h.Desk().StartDesk();
    ASSERT_TRUE(waiting.Wait(10000));
    // StopDesk returns only after the desk thread has ended.
    h.Desk().StopDesk();
    EXPECT_FALSE(h.Desk().IsDeskThreadStarted());

    for (uint32_t id : {a, b, c}) {
        // Blinds and flop bets alike came back: each stack is its starting 1000 again, and no
        // account change was recorded.
        EXPECT_EQ(h.ChipsOf(id), 1000);
        EXPECT_EQ(h.Database().ChangesOf(h.AccountOf(id)), 0);
    }
    // Nothing is left in the pot after the refunds.
    EXPECT_EQ(h.Desk().m_pot.load(), 0);
    const std::vector<SDeskMessage> seen = h.MessagesOf(w);
    ASSERT_FALSE(seen.empty());
    // The others see the hand closed with GAME_HAND_END and never see a showdown.
    EXPECT_EQ(seen.back().type, MSG_GAME_STATE);
    EXPECT_EQ(seen.back().Code(), GAME_HAND_END);
    for (const SDeskMessage& m : seen)
        EXPECT_FALSE(m.type == MSG_GAME_STATE && m.Code() == GAME_SHOWDOWN);
    // The player waited for is not blamed for the halt.
    for (const std::string& text : ChatTexts(seen))
        EXPECT_EQ(text.find("did not respond"), std::string::npos);
    // The halt does not mark Cleo as sitting out.
    EXPECT_FALSE(h.Player(c)->m_sittingOut);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameDesk, HaltWhileWaitingForPlayersPostsNoBlinds)
{
    // Anna is alone, so the table can only wait for more players.
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    CEvent started;
    h.SetObserver([&](uint32_t id, const SDeskMessage& m) {
        // The round-start state sent to Anna shows the desk thread has begun waiting.
        if (id == a && m.type == MSG_GAME_STATE && m.Code() == GAME_ROUND_START)
            started.Set();
    });
    h.ClearMessages();
    h.Desk().StartDesk();
    ASSERT_TRUE(started.Wait(10000));
    h.Desk().StopDesk();
    const std::vector<SDeskMessage> seen = h.MessagesOf(a);
    // Halted before a second player arrived, the table sent no action and no card, so no blind was
    // posted and no card dealt.
    for (const SDeskMessage& m : seen) {
        EXPECT_NE(m.type, MSG_ACTION);
        EXPECT_NE(m.type, MSG_CARD);
    }
    EXPECT_TRUE(ChatTexts(seen).empty());
    EXPECT_EQ(seen.back().Code(), GAME_HAND_END);
    // No blind left her stack: it is still 1000.
    EXPECT_EQ(h.ChipsOf(a), 1000);
}

TEST(GameDesk, IdleTableStillDropsPlayersWhoLeave)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    const int account = h.AccountOf(a);
    // Anna is alone, so the table stays idle with no hand to play.
    h.Desk().StopAfterHand();
    h.Desk().StartDesk();
    h.LoseConnection(a);
    // The lost connection marks her as leaving, and the idle desk thread drops her without a hand
    // being played.
    EXPECT_TRUE(WaitUntil([&] { return !h.IsListed(a); }));
    h.Desk().StopDesk();
    // Her whole 1000 went back to her account when she was dropped.
    EXPECT_EQ(h.Database().ReturnedOf(account), 1000);
    EXPECT_EQ(h.Desk().GetSeatedCount(), 0);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameDesk, DeskThreadPlaysHandsUntilStopped)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 1000, 0);
    h.AddPlayer("Bert", 1000, 1);
    h.AddPlayer("Cleo", 1000, 2);
    std::atomic<int> hands{0};
    h.SetObserver([&](uint32_t id, const SDeskMessage& m) {
        // Each hand end sent to Anna is counted, as one hand played.
        if (id == a && m.type == MSG_GAME_STATE && m.Code() == GAME_HAND_END)
            hands.fetch_add(1);
    });
    h.Desk().StartDesk();
    h.Desk().StartDesk(); // a second start does nothing
    // At least 20 hands must finish, so the thread keeps dealing hand after hand rather than
    // stopping after one.
    EXPECT_TRUE(WaitUntil([&] { return hands.load() >= 20; }));
    h.Desk().StopDesk();
    const int played = hands.load();
    // A short pause after StopDesk: if the thread were still running, more hand ends would arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(hands.load(), played);
    EXPECT_EQ(h.CheckLedger(), "");
}

TEST(GameDesk, HostHearsOfConnectionsAndSeats)
{
    CDeskHarness h;
    const int before = h.Host().m_playersChanged.load();
    const uint32_t w = h.AddWatcher("Watcher");
    // Adding a connection raises the host's counter by exactly one.
    EXPECT_EQ(h.Host().m_playersChanged.load(), before + 1);
    h.Player(w)->m_leaving = 1;
    h.Desk().DropLeavingPlayers();
    // Dropping the leaving watcher raises it by exactly one more.
    EXPECT_EQ(h.Host().m_playersChanged.load(), before + 2);
}

TEST(GameDesk, ClearSeatsFreesEverySeat)
{
    CDeskHarness h;
    const uint32_t a = h.AddPlayer("Anna", 100, 2);
    const uint32_t w = h.AddWatcher("Watcher");
    h.ClearMessages();
    // Clearing frees the seat and resets the player's seat to -1, but keeps his connection.
    h.Desk().ClearSeats();
    EXPECT_EQ(h.Desk().m_seats[2].m_player, nullptr);
    EXPECT_EQ(h.Player(a)->m_seat, -1);
    EXPECT_EQ(h.Desk().GetSeatedCount(), 0);
    // One SEAT_LEAVE message for the one seat freed, seat 2.
    ASSERT_EQ(h.MessagesOf(w, MSG_SEAT).size(), 1u);
    EXPECT_EQ(h.MessagesOf(w, MSG_SEAT)[0].As<MsgSeat>().seat, 2);
    // He can sit down again.
    h.TakeSeat(a, 4);
    EXPECT_EQ(h.Player(a)->m_seat, 4);
}

TEST(GameDesk, EveryWayOfFreeingASeatLeavesItForANewPlayer)
{
    // A seat freed by clearing the seats, by leaving, and by going broke: the next player to take it posts
    // as a newcomer, the player holds no seat, and the others are told.
    struct Case
    {
        const char* what;
        // Each case frees Anna's seat 2 in its own way; the checks after it are the same for every
        // case.
        std::function<void(CDeskHarness&, uint32_t)> free;
    };
    const Case cases[] = {
        {"clear seats", [](CDeskHarness& h, uint32_t) { h.Desk().ClearSeats(); }},
        {"leave",
         [](CDeskHarness& h, uint32_t id) {
             h.SeatCommand(id, SEAT_LEAVE);
             // Called through the Kelvane table type, right after the leave command has marked
             // Anna.
             static_cast<CKelvaneGameDesk&>(h.Desk()).DropLeavingPlayers();
         }},
        {"broke",
         [](CDeskHarness& h, uint32_t id) {
             CDeskLock lock(&h.Desk());
             h.Player(id)->m_chips = 0;
             // With her chips at 0, dealer chip management frees the seat of a broke player.
             h.Rule().ManageDealerChips();
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh harness for each case, so no state carries over from the case before.
        CDeskHarness h;
        const uint32_t a = h.AddPlayer("Anna", 100, 2);
        const uint32_t w = h.AddWatcher("Watcher");
        {
            CDeskLock lock(&h.Desk());
            // The flag is reset to 0 first, so a 1 afterwards proves this way of freeing set it.
            h.Desk().m_seats[2].m_newPlayer = 0;
        }
        h.ClearMessages();
        test.free(h, a);
        EXPECT_EQ(h.Desk().m_seats[2].m_player, nullptr);
        EXPECT_EQ(h.Desk().m_seats[2].m_occupied, 0);
        EXPECT_EQ(h.Desk().m_seats[2].m_newPlayer, 1);
        // After leaving, Anna's record may already be gone, so her seat is checked only while she
        // is still listed.
        if (h.IsListed(a)) {
            EXPECT_EQ(h.Player(a)->m_seat, -1);
        }
        EXPECT_EQ(h.Desk().GetSeatedCount(), 0);
        ASSERT_EQ(h.MessagesOf(w, MSG_SEAT).size(), 1u);
        EXPECT_EQ(h.MessagesOf(w, MSG_SEAT)[0].As<MsgSeat>().code, SEAT_LEAVE);
    }
}

// Near the largest count 32 bits hold: what would take a table beyond it is refused (0 granted, no seat),
// and what a table holds is paid out exactly, with no chip lost.
TEST(GameDesk, ChipsNearTheLargestStackAreRefusedBeyondItAndPaidExactly)
{
    // half is INT32_MAX / 2 = 1073741823, so half + (half + 1) comes to exactly INT32_MAX.
    const int half = INT32_MAX / 2;
    struct Case
    {
        int first;
        int second;
        int third; // bought by a third player while the two are seated
        bool thirdGranted;
    };
    const Case cases[] = {
        {half, half + 1, 1, false},
        {half, half, 1, true},
        {INT32_MAX - 1000, 500, 501, false},
        {INT32_MAX - 1000, 500, 500, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.first) + " + " + std::to_string(test.second));
        CDeskHarness::SOptions options;
        options.limitType = LIMIT_NO;
        CDeskHarness h(options);
        const uint32_t a = h.AddPlayer("Anna", test.first, 0);
        const uint32_t b = h.AddPlayer("Ben", test.second, 1);
        ASSERT_EQ(h.Player(a)->m_seat, 0);
        ASSERT_EQ(h.Player(b)->m_seat, 1);
        // Cleo buys without a seat, so her purchase is checked against the chips already at the
        // table.
        const uint32_t c = h.AddPlayer("Cleo", test.third);
        EXPECT_EQ(h.ChipsOf(c), test.thirdGranted ? test.third : 0);
        if (!test.thirdGranted) {
            // Refused at the table with the database's refusal, without asking the database.
            std::vector<SDeskMessage> replies = h.MessagesOf(c, MSG_CHIPS_REPLY);
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].As<MsgChipsReplyToClient>().amount, 0);
            EXPECT_EQ(h.BoughtOf(h.AccountOf(c)), 0);
        }
        // A computer player whose stack would pass the bound does not sit down.
        const uint32_t robot = h.AddComputer("Robot", INT32_MAX - test.first + 1, 3);
        EXPECT_EQ(h.Player(robot)->m_seat, -1);

        // Everything in: one pot of every chip of the two.
        h.SetDefaultAnswer([](const SRequestView& view, int* code, int* amount) {
            *code = view.request.allowBet || view.request.allowRaise ? ACTION_BET : ACTION_CALL;
            *amount = view.chips;
            return true;
        });
        h.PlayHand();
        // The whole of the smaller stack was at stake.
        int64_t stake = 0;
        for (const MsgHandResult& result : h.Database().HandResults())
            stake = std::max<int64_t>(stake, std::abs(static_cast<int64_t>(result.bankrollChange)));
        // Only the smaller stack can be covered, so the most that changes hands is min(first,
        // second); in the 500 cases that is 500.
        EXPECT_EQ(stake, std::min(test.first, test.second));
        // Summed in 64 bits, the two stacks still make the starting total: the pot was paid out to
        // the chip.
        EXPECT_EQ(static_cast<int64_t>(h.ChipsOf(a)) + h.ChipsOf(b),
                  static_cast<int64_t>(test.first) + test.second);
        EXPECT_EQ(h.CheckLedger(), "");
    }
}

TEST(GameDesk, LoopbackClientSitsChatsAndIsDroppedWhenItGoesAway)
{
    CDeskHarness h;
    const uint32_t w = h.AddWatcher("Watcher");
    // The table accepts for itself here, as the game server hands joined connections over.
    CBaseServer server;
    server.SetEntity(&h.Desk());
    // Port 0 lets the system choose a free port, read back through GetPort.
    server.SetAddress("127.0.0.1", 0, 0);
    ASSERT_EQ(server.Start(), 1);
    ASSERT_EQ(server.WaitListening(5000), 1);
    // With only the watcher at the table no hand is dealt; the desk thread runs idle, which is the
    // path that drops the client later.
    h.Desk().StopAfterHand();
    h.Desk().StartDesk();

    CProtocolClient client;
    ASSERT_TRUE(client.Connect(server.GetPort()));
    uint32_t id = 0;
    ASSERT_TRUE(WaitUntil([&] {
        CDeskLock lock(&h.Desk());
        // Only the accepted loopback connection has a live socket, so the loop picks up its id.
        for (int i = 0; i < h.Desk().GetConnectionCount(); ++i)
            if (h.Desk().GetConnection(i)->m_socket >= 0)
                id = h.Desk().GetConnection(i)->GetId();
        return id != 0;
    }));

    MsgTableLogon logon;
    logon.sessionNumber = 5;
    ASSERT_TRUE(client.SendRecord(logon));
    // The log-on must first become an identity check at the database before the test stands in for
    // its reply.
    ASSERT_TRUE(WaitUntil([&] { return !RecordsOf(h, MSG_IDENTITY_CHECK).empty(); }));
    {
        // What the database link does with the identity reply.
        CDeskLock lock(&h.Desk());
        CPlayer* p = h.Desk().FindConnectionById(id);
        ASSERT_NE(p, nullptr);
        p->m_accountId = 555;
        p->SetName("Remote");
        p->m_logonState.store(1);
    }
    MsgBuyChips buy;
    buy.amount = 500;
    // Once logged on, the client buys 500 chips and then asks for seat 3.
    ASSERT_TRUE(client.SendRecord(buy));
    MsgSeat seat;
    seat.seat = 3;
    seat.code = SEAT_TAKE;
    ASSERT_TRUE(client.SendRecord(seat));
    MsgPlayerInfo own;
    // The client reads its own player record: recipient flag 1, seat 3 and the 500 bought.
    ASSERT_TRUE(client.ReadRecord(own));
    EXPECT_EQ(own.recipientFlag, 1);
    EXPECT_EQ(own.seat, 3);
    EXPECT_EQ(own.chips, 500);

    MsgChat chat;
    WriteWireText(chat.text, "hello table");
    ASSERT_TRUE(client.SendRecord(chat));
    MsgChat relayed;
    ASSERT_TRUE(client.ReadRecord(relayed));
    // The chat comes back under the account name set for the connection.
    EXPECT_EQ(WireText(relayed.sender), "Remote");
    EXPECT_EQ(WireText(relayed.text), "hello table");
    // The watcher also gets the chat.
    ASSERT_TRUE(WaitUntil([&] { return !h.MessagesOf(w, MSG_CHAT).empty(); }));

    // The client goes away: after ten lost reports the idle table drops it and returns its chips.
    client.Close();
    EXPECT_TRUE(WaitUntil([&] { return !h.IsListed(id); }));
    h.Desk().StopDesk();
    server.Stop();
    // Dropping the closed connection returned the whole 500 to account 555.
    EXPECT_EQ(h.Database().ReturnedOf(555), 500);
    EXPECT_EQ(h.Desk().m_seats[3].m_player, nullptr);
    bool freed = false;
    for (const SDeskMessage& m : h.MessagesOf(w, MSG_SEAT))
        freed = freed || (m.Code() == SEAT_LEAVE && m.As<MsgSeat>().seat == 3);
    EXPECT_TRUE(freed);
}

} // namespace
