// The table window's model fed with records as the wire brings them: seats, hands, buttons and the slider,
// the checks on hostile input, and the hand rating.
#include "client/table/TableModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

namespace {
// Hands a record to one of the model's handlers as raw bytes, the way the network layer does. The
// length defaults to the full struct, and tests pass less to check that short records are refused.
// The return is the handler's verdict: false means the record was dropped.
template <class T>
bool Feed(CTableModel& model, bool (CTableModel::*handler)(const char*, int), const T& record,
          int length = sizeof(T))
{
    return (model.*handler)(reinterpret_cast<const char*>(&record), length);
}

// Rank 0 is how these tests send the face-down card of an opponent.
WireCard Wire(int rank, int suit)
{
    WireCard card;
    card.rank = rank;
    card.suit = suit;
    return card;
}

// A recipient flag of 1 marks the record as the receiving client's own seat. The default of -1 is
// used for everyone else.
MsgPlayerInfo Player(int seat, const char* name, int chips, int recipient = -1)
{
    MsgPlayerInfo info;
    WriteWireText(info.name, name);
    info.seat = seat;
    info.chips = chips;
    info.recipientFlag = recipient;
    return info;
}

// The high limit is always twice the low one. With low 20, the title test expects blinds of 10 and
// 20.
MsgTableState State(int limitType, int low, int dealer = 0)
{
    MsgTableState state;
    WriteWireText(state.tableName, "Table One");
    state.limitType = limitType;
    state.lowLimit = low;
    state.highLimit = 2 * low;
    state.dealerSeat = dealer;
    return state;
}

// Board cards are sent with seat 0 and hole false. The revealed flag marks a hole card turned face
// up, which replaces the back shown before.
MsgCard Card(int seat, int rank, int suit, bool hole, bool revealed = false)
{
    MsgCard card;
    card.seat = seat;
    card.card = Wire(rank, suit);
    card.holeCard = hole ? 1 : 0;
    card.revealed = revealed ? 1 : 0;
    return card;
}

MsgGameState Game(int code, int value = 0)
{
    MsgGameState state;
    state.code = code;
    state.value = value;
    return state;
}

// All allow flags keep their defaults, so each test sets the moves it offers.
MsgActionRequest Request(int seat, int maxAmount, int call, int minRaise)
{
    MsgActionRequest request;
    request.seatToAct = seat;
    request.maxAmount = maxAmount;
    request.callAmount = call;
    request.minRaise = minRaise;
    return request;
}

// The amount is the seat's total bet in the round, not the increment. The model takes the
// difference from the previous round bet, so repeating the same total adds nothing to the pot.
MsgAction Notice(int seat, int roundBet, int code, int chipsLeft)
{
    MsgAction action;
    action.seat = seat;
    action.amount = roundBet;
    action.code = code;
    action.chipsLeft = chipsLeft;
    return action;
}

// A model seated at seat 3 with 500 chips, an opponent at seat 6, a table of the limit type.
void SeatMe(CTableModel& model, int limitType = LIMIT_NO, int chips = 500)
{
    // The table state comes first, then the opponent, then my own record, then a round start with
    // 20 as its value. The effects are drained at the end so each test sees only the ones it
    // causes.
    ASSERT_TRUE(Feed(model, &CTableModel::OnTableState, State(limitType, 20)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnPlayerInfo, Player(6, "Opponent", 800)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnPlayerInfo, Player(3, "Me", chips, 1)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_ROUND_START, 20)));
    model.TakeEffects();
}

// Drains the effect queue, so a second call right after returns nothing.
std::vector<STableEffect::Kind> Kinds(CTableModel& model)
{
    std::vector<STableEffect::Kind> kinds;
    for (const auto& effect : model.TakeEffects())
        kinds.push_back(effect.kind);
    return kinds;
}

bool Has(const std::vector<STableEffect::Kind>& kinds, STableEffect::Kind kind)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}
} // namespace

TEST(TableModelTest, OwnRecordSeatsMeAndOthersAreNotMine)
{
    CTableModel model;
    SeatMe(model);
    EXPECT_EQ(model.MySeat(), 3);
    EXPECT_TRUE(model.IsSeated());
    EXPECT_EQ(model.MyChips(), 500);
    EXPECT_TRUE(model.Seat(3).isMe);
    EXPECT_FALSE(model.Seat(6).isMe);
    EXPECT_EQ(model.Seat(6).displayName, "Opponent");
    EXPECT_EQ(model.Seat(0).displayName, "not taken");
    EXPECT_EQ(model.SeatButtonCaption(6), "Opponent\n800");
    EXPECT_FALSE(model.SeatButtonsShown());
}

TEST(TableModelTest, ButtonsForMyRequest)
{
    struct Case
    {
        const char* what;
        int chips;
        bool bet, raise, check, call;
        int call_amount;
        const char* checkCall;
        const char* betRaise; // null: hidden
        int checkCallCode;
    };
    // Raise wins over bet and is captioned with the minimum raise of 40. Call wins over check and
    // shows the call amount. A call of all 300 of my chips becomes "All In(300)" and hides bet and
    // raise, even though both are allowed.
    const Case cases[] = {
        {"bet and raise: raise wins", 500, true, true, true, false, 0, "Check", "Raise(40)", ACTION_CHECK},
        {"check and call: call wins", 500, true, false, true, true, 20, "Call(20)", "Bet", ACTION_CALL},
        {"call of all my chips", 300, true, true, false, true, 300, "All In(300)", nullptr, ACTION_CALL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTableModel model;
        SeatMe(model, LIMIT_NO, c.chips);
        auto request = Request(3, 1000, c.call_amount, 40);
        request.allowBet = c.bet;
        request.allowRaise = c.raise;
        request.allowCheck = c.check;
        request.allowCall = c.call;
        ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, request));
        const auto& buttons = model.Buttons();
        EXPECT_EQ(model.Actor(), 3);
        EXPECT_TRUE(buttons.foldShown);
        EXPECT_EQ(buttons.checkCallCaption, c.checkCall);
        EXPECT_EQ(buttons.checkCallCode, c.checkCallCode);
        EXPECT_EQ(buttons.betRaiseShown, c.betRaise != nullptr);
        if (c.betRaise != nullptr) {
            EXPECT_EQ(buttons.betRaiseCaption, c.betRaise);
        }
        MsgAction sent;
        // Pressing sends the button's code and hides it. A second press finds it hidden and sends
        // nothing.
        ASSERT_TRUE(model.PressButton(SActionButtons::CHECK_CALL_ID, sent));
        EXPECT_EQ(sent.code, c.checkCallCode);
        EXPECT_FALSE(model.Buttons().checkCallShown);
        EXPECT_FALSE(model.PressButton(SActionButtons::CHECK_CALL_ID, sent)); // hidden: nothing to send
    }
}

TEST(TableModelTest, RequestForAnotherSeatHidesMyButtons)
{
    CTableModel model;
    SeatMe(model);
    auto mine = Request(3, 500, 0, 40);
    mine.allowCheck = 1;
    mine.allowBet = 1;
    ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, mine));
    ASSERT_TRUE(model.Buttons().foldShown);
    // A request for another seat takes the turn away: my fold button and slider disappear, and the
    // actor becomes seat 6.
    ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, Request(6, 500, 0, 40)));
    EXPECT_FALSE(model.Buttons().foldShown);
    EXPECT_FALSE(model.Buttons().sliderShown);
    EXPECT_EQ(model.Actor(), 6);
}

TEST(TableModelTest, SliderInNoLimitIsCappedByMyChipsAndSendsItsValue)
{
    CTableModel model;
    SeatMe(model, LIMIT_NO, 300);
    auto request = Request(3, 1000, 0, 20);
    request.allowBet = 1;
    request.allowCheck = 1;
    ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, request));
    const auto& buttons = model.Buttons();
    ASSERT_TRUE(buttons.sliderShown);
    EXPECT_EQ(buttons.sliderLow, 0); // check offered: the low end is the call amount
    EXPECT_EQ(buttons.sliderHigh, 300);
    // A value past the top is clamped to 300 instead of being refused.
    model.SetSliderValue(5000);
    EXPECT_EQ(model.Buttons().sliderValue, 300);
    model.SetSliderValue(120);
    MsgAction sent;
    ASSERT_TRUE(model.PressButton(SActionButtons::BET_RAISE_ID, sent));
    EXPECT_EQ(sent.code, ACTION_BET);
    EXPECT_EQ(sent.amount, 120);
    // The outgoing action leaves the seat and chips-left fields at zero; only the code and the
    // amount are set.
    EXPECT_EQ(sent.seat, 0);
    EXPECT_EQ(sent.chipsLeft, 0);
    EXPECT_FALSE(model.Buttons().sliderShown);
}

TEST(TableModelTest, LimitBetSendsTheMaximumWithoutSlider)
{
    CTableModel model;
    SeatMe(model, LIMIT_FIXED);
    // In a fixed-limit game there is no slider. The bet button sends the request's maximum, here
    // 20.
    auto request = Request(3, 20, 0, 20);
    request.allowBet = 1;
    request.allowCheck = 1;
    ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, request));
    EXPECT_FALSE(model.Buttons().sliderShown);
    MsgAction sent;
    ASSERT_TRUE(model.PressButton(SActionButtons::BET_RAISE_ID, sent));
    EXPECT_EQ(sent.code, ACTION_BET);
    EXPECT_EQ(sent.amount, 20);
}

TEST(TableModelTest, ActionNoticeMovesChipsToThePotAndShowsTheAction)
{
    CTableModel model;
    SeatMe(model);
    // Worked pot: a blind of 20 from seat 6 plus my bet of 60 gives 80. My chips-left figure of
    // 440 becomes my stack.
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(6, 20, ACTION_POST_BIG_BLIND, 780)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(3, 60, ACTION_BET, 440)));
    EXPECT_EQ(model.Pot(), 80);
    EXPECT_EQ(model.Seat(3).lastIncrement, 60);
    EXPECT_EQ(model.MyChips(), 440);
    EXPECT_TRUE(model.Seat(3).showAction);
    EXPECT_FALSE(model.Seat(6).showAction);
    model.TakeEffects();
    // The same round bet again adds nothing.
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(3, 60, ACTION_CHECK, 440)));
    EXPECT_EQ(model.Pot(), 80);
    EXPECT_EQ(model.Seat(3).lastIncrement, 0);
    auto kinds = Kinds(model);
    EXPECT_TRUE(Has(kinds, STableEffect::SOUND));
    EXPECT_TRUE(Has(kinds, STableEffect::LOBBY_BANKROLL));
    model.EndShowAction();
    EXPECT_FALSE(model.Seat(3).showAction);
    // A fold sends the seat's cards away.
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(6, 20, ACTION_FOLD, 780)));
    EXPECT_TRUE(Has(Kinds(model), STableEffect::CARDS_FOLD));
}

TEST(TableModelTest, HoleCardsAreOwnFacesAndHiddenBacksForOthers)
{
    CTableModel model;
    SeatMe(model);
    ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_HAND_START)));
    // A pair of aces is rated before the flop; no category text exists until board cards arrive.
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(3, 14, 0, true)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(6, 0, 0, true)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(3, 14, 2, true)));
    EXPECT_EQ(model.OddsText(), "Excellent"); // a pair of aces
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(6, 0, 0, true)));
    EXPECT_EQ(model.OddsText(), "Excellent"); // the opponent's backs change nothing
    EXPECT_EQ(model.Seat(3).holeCount, 2);
    EXPECT_EQ(model.Seat(3).hole[1].GetRank(), 14);
    EXPECT_EQ(model.Seat(6).holeCount, 2);
    EXPECT_EQ(model.Seat(6).hole[0].GetRank(), 0);
    EXPECT_TRUE(model.HandText().empty());
    // Revealed cards replace the hidden ones, without a deal sound.
    model.TakeEffects();
    // Revealed cards overwrite the two backs in place, so the hole count stays 2. The workspace
    // still knows only my two cards, so an opponent's shown hand does not change my rating.
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(6, 13, 1, true, true)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(6, 12, 1, true, true)));
    EXPECT_EQ(model.Seat(6).holeCount, 2);
    EXPECT_EQ(model.Seat(6).hole[0].GetRank(), 13);
    EXPECT_EQ(model.Seat(6).hole[1].GetRank(), 12);
    EXPECT_FALSE(Has(Kinds(model), STableEffect::SOUND));
    EXPECT_EQ(model.Workspace().GetKnownCount(), 2);
}

TEST(TableModelTest, OddsWordAndCategoryForFixedHands)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> hole;  // rank, suit; empty: a spectator
        std::vector<std::pair<int, int>> board; // rank, suit
        const char* category;                   // empty: none yet
        const char* word;                       // empty: none
    };
    // No hole cards means a spectator, fed only the table state. Before the flop there is no
    // category. A spectator gets no odds word and gets a category only once all five board cards
    // are out, so a board pair after the flop still shows none.
    const Case cases[] = {
        {"royal flush", {{14, 0}, {13, 0}}, {{12, 0}, {11, 0}, {10, 0}}, "Straight Flush", "Excellent"},
        {"seven-deuce on a high board", {{7, 1}, {2, 2}}, {{14, 0}, {13, 3}, {11, 0}}, "High Card", "Poor"},
        {"pocket aces before the flop", {{14, 0}, {14, 1}}, {}, "", "Excellent"},
        {"seven-deuce before the flop", {{7, 1}, {2, 2}}, {}, "", "Very Poor"},
        {"spectator after the flop", {}, {{12, 0}, {12, 1}, {4, 2}}, "", ""},
        {"spectator after the river", {}, {{12, 0}, {12, 1}, {4, 2}, {4, 3}, {9, 0}}, "Two Pair", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTableModel model;
        if (!c.hole.empty())
            SeatMe(model);
        else
            ASSERT_TRUE(Feed(model, &CTableModel::OnTableState, State(LIMIT_NO, 20)));
        ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_HAND_START)));
        for (auto [rank, suit] : c.hole)
            ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(3, rank, suit, true)));
        for (auto [rank, suit] : c.board)
            ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(0, rank, suit, false)));
        EXPECT_EQ(model.HandText(), c.category);
        EXPECT_EQ(model.OddsText(), c.word);
        // The first flag adds the "My hands:" part and the second the "Odds:" part. With neither a
        // category nor a word, the line is empty.
        std::string line = model.InfoLine(true, true);
        if (*c.category != 0) {
            EXPECT_EQ(line.rfind(std::string("My hands:") + c.category + "   ", 0), 0u) << line;
        }
        if (*c.word != 0) {
            EXPECT_NE(line.find(std::string("Odds:") + c.word), std::string::npos) << line;
        }
        if (*c.category == 0 && *c.word == 0) {
            EXPECT_TRUE(line.empty());
        }
        if (*c.category != 0) {
            EXPECT_EQ(model.InfoLine(true, false), std::string("My hands:") + c.category + "   ");
        }
        EXPECT_TRUE(model.InfoLine(false, false).empty());
    }
}

TEST(TableModelTest, RatingWordsAtTheirBounds)
{
    // Fixed inputs for the two scales: hole values before the flop and win probabilities after it.
    // Moving a threshold in the model changes a word here.
    EXPECT_EQ(CTableModel::WordForHoleValue(1100), "Excellent");
    EXPECT_EQ(CTableModel::WordForHoleValue(380), "Good");
    EXPECT_EQ(CTableModel::WordForHoleValue(100), "Average");
    EXPECT_EQ(CTableModel::WordForHoleValue(-100), "Poor");
    EXPECT_EQ(CTableModel::WordForHoleValue(-300), "Very Poor");
    EXPECT_EQ(CTableModel::WordForProbability(0.75), "Good");
    EXPECT_EQ(CTableModel::WordForProbability(0.6), "Average");
    EXPECT_EQ(CTableModel::WordForProbability(0.1), "Very Poor");
    EXPECT_EQ(CTableModel::WordForProbability(0.95), "Excellent");
}

TEST(TableModelTest, HostileRecordsAreDroppedAndChangeNothing)
{
    CTableModel model;
    SeatMe(model);
    // Five board cards fill the board, so the next board card must be refused and the count must
    // stay at 5.
    for (int rank : {2, 3, 4, 5, 6})
        ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(0, rank, 1, false)));
    model.TakeEffects();

    EXPECT_FALSE(Feed(model, &CTableModel::OnCard, Card(0, 9, 0, false))) << "a sixth board card";
    EXPECT_EQ(model.BoardCount(), 5);
    // Seats 12 and -1 are out of range, as are rank 15 and suit 7. A 20-byte record is short of
    // the struct. Each is refused outright.
    EXPECT_FALSE(Feed(model, &CTableModel::OnCard, Card(12, 9, 0, true))) << "a hole card for seat 12";
    EXPECT_FALSE(Feed(model, &CTableModel::OnCard, Card(-1, 9, 0, true)));
    EXPECT_FALSE(Feed(model, &CTableModel::OnCard, Card(2, 15, 0, true))) << "rank 15";
    EXPECT_FALSE(Feed(model, &CTableModel::OnCard, Card(2, 9, 7, true))) << "suit 7";
    EXPECT_FALSE(Feed(model, &CTableModel::OnCard, Card(2, 9, 0, true), 20)) << "short record";

    auto state = State(LIMIT_NO, 20);
    // A board count of 6 or -1 in a table state refuses the whole record, so nothing else in it is
    // applied either.
    state.boardCount = 6;
    EXPECT_FALSE(Feed(model, &CTableModel::OnTableState, state));
    state.boardCount = -1;
    EXPECT_FALSE(Feed(model, &CTableModel::OnTableState, state));
    EXPECT_EQ(model.BoardCount(), 5);

    MsgShowdown showdown;
    // Seat 10 is refused, as is a showdown card of rank 99 for a valid seat.
    showdown.seat = 10;
    EXPECT_FALSE(Feed(model, &CTableModel::OnShowdown, showdown));
    showdown.seat = 6;
    showdown.hole[0] = Wire(99, 0);
    EXPECT_FALSE(Feed(model, &CTableModel::OnShowdown, showdown));

    EXPECT_FALSE(Feed(model, &CTableModel::OnAction, Notice(10, 20, ACTION_BET, 0)));
    EXPECT_FALSE(Feed(model, &CTableModel::OnAction, Notice(3, 20, ACTION_BET, 0), 19));
    // An info record for seat 9999 is accepted but seats nobody, and my seat stays 3.
    EXPECT_TRUE(Feed(model, &CTableModel::OnPlayerInfo, Player(9999, "Nobody", 1)));
    EXPECT_EQ(model.MySeat(), 3);
    MsgSeat seat;
    seat.seat = 40;
    seat.code = SEAT_LEAVE;
    EXPECT_FALSE(Feed(model, &CTableModel::OnSeat, seat));
    // Eight bytes of a game state and 100 bytes of a chat record are short and are refused. Across
    // every refusal above, no effect is queued and the pot and my chips are unchanged.
    EXPECT_FALSE(Feed(model, &CTableModel::OnGameState, Game(GAME_HAND_START), 8));
    EXPECT_FALSE(Feed(model, &CTableModel::OnChat, MsgChat{}, 100));
    EXPECT_FALSE(model.HasEffects());
    EXPECT_EQ(model.Pot(), 0);
    EXPECT_EQ(model.MyChips(), 500);

    // A table state with a dealer outside the seats means no dealer; the button goes to the middle.
    auto noDealer = State(LIMIT_NO, 20, 77);
    // An out-of-range dealer is not an error. The record is kept and the dealer reads -1.
    ASSERT_TRUE(Feed(model, &CTableModel::OnTableState, noDealer));
    EXPECT_EQ(model.DealerSeat(), -1);

    // Texts without a terminator are read within their field.
    MsgChat chat;
    std::memset(chat.sender, 'S', sizeof(chat.sender));
    std::memset(chat.text, 'T', sizeof(chat.text));
    // Both fields are filled with no terminator. The last byte of each is not read as text, so 39
    // and 199 characters come out, joined by ": ".
    ASSERT_TRUE(Feed(model, &CTableModel::OnChat, chat));
    EXPECT_EQ(model.ChatLines().back(), std::string(39, 'S') + ": " + std::string(199, 'T'));
}

TEST(TableModelTest, PhotoSizesAreChecked)
{
    CTableModel model;
    std::vector<uint8_t> jpeg(100, 0xAB);
    MsgPhotoHeader header;
    header.seat = 4;
    // A photo needs no seated player. A 100-byte body for seat 4 yields exactly one PHOTO effect
    // carrying those 100 bytes.
    auto good = MakePhotoBody(header, jpeg.data(), static_cast<int>(jpeg.size()));
    ASSERT_TRUE(model.OnPhoto(reinterpret_cast<const char*>(good.data()), static_cast<int>(good.size())));
    auto effects = model.TakeEffects();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].kind, STableEffect::PHOTO);
    EXPECT_EQ(effects[0].bytes.size(), 100u);

    auto huge = good;
    int32_t count = 1000000;
    // The four bytes at offset 72 are the photo's byte count. Setting it to a million, far beyond
    // the bytes that follow, must be refused.
    std::memcpy(huge.data() + 72, &count, 4);
    EXPECT_FALSE(model.OnPhoto(reinterpret_cast<const char*>(huge.data()), static_cast<int>(huge.size())));
    auto shortBody = good;
    EXPECT_FALSE(model.OnPhoto(reinterpret_cast<const char*>(shortBody.data()), 120)); // 76 + 100 > 120
    auto empty = MakePhotoBody(header, nullptr, 0);
    // An empty photo and one for seat 10 are refused too, and none of the refused photos leaves an
    // effect.
    EXPECT_FALSE(model.OnPhoto(reinterpret_cast<const char*>(empty.data()), static_cast<int>(empty.size())));
    header.seat = 10;
    auto badSeat = MakePhotoBody(header, jpeg.data(), static_cast<int>(jpeg.size()));
    EXPECT_FALSE(
        model.OnPhoto(reinterpret_cast<const char*>(badSeat.data()), static_cast<int>(badSeat.size())));
    EXPECT_FALSE(model.HasEffects());
}

TEST(TableModelTest, LeavingPlayerTakesPhotoAlongAndSitOutTextIsNotRepeated)
{
    CTableModel model;
    SeatMe(model);
    std::vector<uint8_t> jpeg(10, 1);
    MsgPhotoHeader header;
    header.seat = 6;
    auto photo = MakePhotoBody(header, jpeg.data(), 10);
    ASSERT_TRUE(model.OnPhoto(reinterpret_cast<const char*>(photo.data()), static_cast<int>(photo.size())));
    MsgSeat sitOut;
    sitOut.seat = 6;
    sitOut.code = SEAT_SIT_OUT;
    ASSERT_TRUE(Feed(model, &CTableModel::OnSeat, sitOut));
    // A second sit-out for the same seat must not append the suffix twice. SEAT_BACK then restores
    // the plain name.
    ASSERT_TRUE(Feed(model, &CTableModel::OnSeat, sitOut));
    EXPECT_EQ(model.Seat(6).displayName, "Opponent(sit out)");
    MsgSeat back = sitOut;
    back.code = SEAT_BACK;
    ASSERT_TRUE(Feed(model, &CTableModel::OnSeat, back));
    EXPECT_EQ(model.Seat(6).displayName, "Opponent");
    model.TakeEffects();
    MsgSeat leave = sitOut;
    leave.code = SEAT_LEAVE;
    // Leaving frees the seat, drops its photo flag and asks the view to clear the picture.
    ASSERT_TRUE(Feed(model, &CTableModel::OnSeat, leave));
    EXPECT_FALSE(model.Seat(6).taken);
    EXPECT_FALSE(model.Seat(6).hasPhoto);
    EXPECT_EQ(model.Seat(6).displayName, "not taken");
    EXPECT_TRUE(Has(Kinds(model), STableEffect::PHOTO_CLEAR));

    // My own sit-out offers "I am back"; my own leave frees my seat.
    sitOut.seat = 3;
    ASSERT_TRUE(Feed(model, &CTableModel::OnSeat, sitOut));
    auto effects = model.TakeEffects();
    ASSERT_FALSE(effects.empty());
    // My own sit-out ends with an I_AM_BACK effect whose amount is 1, offering the way back in.
    EXPECT_EQ(effects.back().kind, STableEffect::I_AM_BACK);
    EXPECT_EQ(effects.back().amount, 1);
    leave.seat = 3;
    ASSERT_TRUE(Feed(model, &CTableModel::OnSeat, leave));
    EXPECT_EQ(model.MySeat(), -1);
    EXPECT_FALSE(model.IsSeated());
    EXPECT_EQ(model.Seat(0).displayName, "sit on");
    EXPECT_TRUE(model.SeatButtonsShown());
}

TEST(TableModelTest, ShowdownHighlightsAndSplitsThePotInOrder)
{
    CTableModel model;
    SeatMe(model);
    ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_HAND_START)));
    // The board is A A 2 7 9. Then 100 from each player makes a pot of 200.
    for (auto [rank, suit] : std::vector<std::pair<int, int>>{{14, 0}, {14, 1}, {2, 2}, {7, 3}, {9, 0}})
        ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(0, rank, suit, false)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(6, 100, ACTION_BET, 700)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(3, 100, ACTION_CALL, 400)));
    ASSERT_EQ(model.Pot(), 200);
    model.TakeEffects();

    MsgShowdown showdown;
    showdown.seat = 6;
    showdown.hole[0] = Wire(14, 2);
    showdown.hole[1] = Wire(5, 1);
    showdown.best[0] = Wire(14, 0);
    showdown.best[1] = Wire(14, 1);
    showdown.best[2] = Wire(14, 2);
    showdown.best[3] = Wire(9, 0);
    showdown.best[4] = Wire(7, 3);
    showdown.amountWon = 150;
    // The best five, A A A 9 7, light up the two board aces but not the 2, and light the shown ace
    // but not the 5. A win of 150 leaves 50 in the pot.
    ASSERT_TRUE(Feed(model, &CTableModel::OnShowdown, showdown));
    EXPECT_TRUE(model.BoardHighlight(0));
    EXPECT_TRUE(model.BoardHighlight(1));
    EXPECT_FALSE(model.BoardHighlight(2));
    EXPECT_TRUE(model.Seat(6).highlight[0]);
    EXPECT_FALSE(model.Seat(6).highlight[1]);
    EXPECT_EQ(model.Seat(6).hole[0].GetRank(), 14);
    EXPECT_EQ(model.Pot(), 50);
    auto effects = model.TakeEffects();
    // A partial share is shown in this order: a share is moved out, the pot is cleared, then it is
    // set again to the 50 left.
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects[0].kind, STableEffect::POT_SHARE);
    EXPECT_EQ(effects[1].kind, STableEffect::POT_CLEAR);
    EXPECT_EQ(effects[2].kind, STableEffect::POT_SET);
    EXPECT_EQ(effects[2].amount, 50);

    showdown.seat = 3;
    showdown.amountWon = 50;
    // A share that takes the whole remaining 50 becomes a single move of the pot to seat 3.
    ASSERT_TRUE(Feed(model, &CTableModel::OnShowdown, showdown));
    effects = model.TakeEffects();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].kind, STableEffect::POT_TO_SEAT);
    EXPECT_EQ(effects[0].seat, 3);
}

TEST(TableModelTest, RoundEndSweepsBetsAndHandStartResets)
{
    CTableModel model;
    SeatMe(model);
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(6, 20, ACTION_POST_BIG_BLIND, 780)));
    auto request = Request(3, 500, 20, 40);
    request.allowCall = 1;
    ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, request));
    // Round end clears the actor and sweeps seat 6's bet stack. The last two effects move the bets
    // and then set the pot to 20 after a delay of 300.
    ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_ROUND_END)));
    EXPECT_EQ(model.Actor(), -1);
    EXPECT_EQ(model.Seat(6).betStack, 0);
    auto effects = model.TakeEffects();
    ASSERT_GE(effects.size(), 2u);
    EXPECT_EQ(effects[effects.size() - 2].kind, STableEffect::BETS_TO_POT);
    EXPECT_EQ(effects.back().kind, STableEffect::POT_SET);
    EXPECT_EQ(effects.back().amount, 20);
    EXPECT_EQ(effects.back().delayMs, 300);

    ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_HAND_END)));
    EXPECT_EQ(model.Pot(), 0);
    // Hand start empties the board, writes a separator to the chat and clears the pot display.
    ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_HAND_START)));
    EXPECT_EQ(model.BoardCount(), 0);
    EXPECT_EQ(model.ChatLines().back(), "----Start a new hand---");
    auto kinds = Kinds(model);
    EXPECT_TRUE(Has(kinds, STableEffect::HAND_LOG));
    EXPECT_TRUE(Has(kinds, STableEffect::POT_CLEAR));

    // The showdown call answers with the best five of the workspace.
    ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_SHOWDOWN)));
    auto sent = model.TakeEffects();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].kind, STableEffect::SEND);
    ASSERT_EQ(sent[0].bytes.size(), sizeof(MsgShowdown));
    EXPECT_EQ(RecordFrom<MsgShowdown>(sent[0].bytes.data(), 108).type, MSG_SHOWDOWN);
}

TEST(TableModelTest, TitleBlinkAndOutgoingRecords)
{
    CTableModel model;
    ASSERT_TRUE(Feed(model, &CTableModel::OnTableState, State(LIMIT_POT, 20)));
    EXPECT_EQ(model.Title(), "Pot Limit   L/H:20/40 Small blind:10 Big blind:20");
    // With no actor there is nothing to blink. Once seat 4 is asked to act, every tick reports a
    // change and swaps its panel between the two colours, while other seats keep the base colour.
    EXPECT_FALSE(model.BlinkTick()); // no actor
    ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, Request(4, 0, 0, 0)));
    EXPECT_TRUE(model.BlinkTick());
    EXPECT_EQ(model.PanelColour(4), CTableModel::BLINK_COLOUR);
    EXPECT_EQ(CTableModel::InnerColour(model.PanelColour(4)), 0xE8B10Du); // RGB(13,177,232)
    EXPECT_TRUE(model.BlinkTick());
    EXPECT_EQ(model.PanelColour(4), CTableModel::BASE_COLOUR);
    EXPECT_EQ(CTableModel::InnerColour(CTableModel::BASE_COLOUR), 0xFFDCCEu); // RGB(206,220,255)
    EXPECT_EQ(model.PanelColour(5), CTableModel::BASE_COLOUR);

    // 500 characters are cut to 199 bytes, and the sender field is left empty.
    auto chat = CTableModel::MakeChat(std::string(500, 'x'));
    EXPECT_EQ(WireText(chat.text).size(), 199u);
    EXPECT_EQ(chat.sender[0], 0);
    auto seat = CTableModel::MakeSeat(4, SEAT_TAKE);
    // Every reserved byte of an outgoing seat record is zero, and the type is set.
    for (uint8_t b : seat.reserved8)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(seat.type, MSG_SEAT);
}

TEST(TableModelTest, ChipsAndBankrollReplies)
{
    CTableModel model;
    MsgChipsReplyToClient granted;
    granted.amount = 200;
    // A grant of 200 reads as reply state 1. A grant of 0 reads as -1.
    ASSERT_TRUE(Feed(model, &CTableModel::OnChipsReply, granted));
    EXPECT_EQ(model.ChipsReply(), 1);
    EXPECT_EQ(model.ChipsGranted(), 200);
    granted.amount = 0;
    ASSERT_TRUE(Feed(model, &CTableModel::OnChipsReply, granted));
    EXPECT_EQ(model.ChipsReply(), -1);
    MsgBankrollReplyToClient bank;
    bank.bank = 1234;
    // A 12-byte bankroll reply is short; it is dropped and counts as no answer at all.
    EXPECT_FALSE(Feed(model, &CTableModel::OnBankrollReply, bank, 12));
    EXPECT_FALSE(model.BankrollAnswered());
    ASSERT_TRUE(Feed(model, &CTableModel::OnBankrollReply, bank));
    EXPECT_TRUE(model.BankrollAnswered());
    EXPECT_EQ(model.Bankroll(), 1234);
}

TEST(TableModelTest, AmountsPastWhatATableHoldsAreRefused)
{
    constexpr int MAX = INT_MAX;
    constexpr int MIN = INT_MIN;
    // These helpers set the fields that the case lists below push past the int range.
    auto withTotal = [](int committed) {
        auto info = Player(6, "Opponent", 800);
        info.committedThisHand = committed;
        return info;
    };
    auto withPending = [](int pending) {
        auto info = Player(6, "Opponent", 800);
        info.pendingAmount = pending;
        return info;
    };
    auto granted = [](CTableModel& model, int amount) {
        MsgChipsReplyToClient reply;
        reply.amount = amount;
        return Feed(model, &CTableModel::OnChipsReply, reply);
    };
    auto showdown = [](int seat, int won) {
        MsgShowdown record;
        record.seat = seat;
        record.amountWon = won;
        return record;
    };
    struct Case
    {
        const char* what;
        std::function<bool(CTableModel&)> before; // brings the table to its state
        std::function<bool(CTableModel&)> record; // the record that must be refused
    };
    // Each case sets up a state near an int limit. The following record would overflow it, for
    // example a pot at INT_MAX plus a bet of 1. A chips-left of INT_MIN against 1000 granted
    // cannot be expressed as an int difference. Negative round bets and negative pots are refused
    // as well.
    const Case cases[] = {
        {"a bet past 2^31 into the seat's hand total",
         [&](CTableModel& m) { return Feed(m, &CTableModel::OnPlayerInfo, withTotal(MAX)); },
         [](CTableModel& m) { return Feed(m, &CTableModel::OnAction, Notice(6, 1, ACTION_BET, 0)); }},
        {"a bet past 2^31 into the pot",
         [](CTableModel& m) {
             auto state = State(LIMIT_NO, 20);
             state.pot = MAX;
             return Feed(m, &CTableModel::OnTableState, state);
         },
         [](CTableModel& m) { return Feed(m, &CTableModel::OnAction, Notice(6, 1, ACTION_BET, 0)); }},
        {"a bet past 2^31 into the seat's bet chips",
         [&](CTableModel& m) { return Feed(m, &CTableModel::OnPlayerInfo, withPending(MAX)); },
         [](CTableModel& m) { return Feed(m, &CTableModel::OnAction, Notice(6, 1, ACTION_BET, 0)); }},
        {"my chips left far below the chips granted", [&](CTableModel& m) { return granted(m, 1000); },
         [](CTableModel& m) { return Feed(m, &CTableModel::OnAction, Notice(3, 0, ACTION_CHECK, MIN)); }},
        {"my own record with chips far below the chips granted",
         [&](CTableModel& m) { return granted(m, 1000); },
         [](CTableModel& m) { return Feed(m, &CTableModel::OnPlayerInfo, Player(3, "Me", MIN, 1)); }},
        {"a pot share past 2^31 taken from the pot", [](CTableModel&) { return true; },
         [&](CTableModel& m) { return Feed(m, &CTableModel::OnShowdown, showdown(6, MIN)); }},
        {"a negative round bet after a bet",
         [](CTableModel& m) { return Feed(m, &CTableModel::OnAction, Notice(6, 50, ACTION_BET, 750)); },
         [](CTableModel& m) { return Feed(m, &CTableModel::OnAction, Notice(6, MIN, ACTION_BET, 750)); }},
        {"a negative pot", [](CTableModel&) { return true; },
         [](CTableModel& m) {
             auto state = State(LIMIT_NO, 20);
             state.pot = -5;
             return Feed(m, &CTableModel::OnTableState, state);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTableModel model;
        SeatMe(model);
        // After draining the setup's effects, the pot, my chips and seat 6 are snapshotted. The
        // refused record must leave all of them, and the effect queue, unchanged.
        ASSERT_TRUE(c.before(model));
        model.TakeEffects();
        const int pot = model.Pot();
        const int myChips = model.MyChips();
        const STableSeat seat = model.Seat(6);
        EXPECT_FALSE(c.record(model));
        EXPECT_FALSE(model.HasEffects());
        EXPECT_EQ(model.Pot(), pot);
        EXPECT_EQ(model.MyChips(), myChips);
        EXPECT_EQ(model.Seat(6).handTotal, seat.handTotal);
        EXPECT_EQ(model.Seat(6).betStack, seat.betStack);
        EXPECT_EQ(model.Seat(6).roundBet, seat.roundBet);
    }
}

TEST(TableModelTest, AmountsUpToWhatATableHoldsAreKept)
{
    CTableModel model;
    SeatMe(model);
    auto state = State(LIMIT_NO, 20);
    // INT_MAX-10 plus a bet of 10 lands exactly on INT_MAX and is kept, so the limit itself is
    // allowed.
    state.pot = INT_MAX - 10;
    ASSERT_TRUE(Feed(model, &CTableModel::OnTableState, state));
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(6, 10, ACTION_BET, 0)));
    EXPECT_EQ(model.Pot(), INT_MAX);
    EXPECT_EQ(model.Seat(6).handTotal, 10);

    // A share larger than the pot left shown empties it instead of turning it negative.
    MsgShowdown share;
    share.seat = 6;
    share.amountWon = INT_MAX - 5;
    // INT_MAX-5 taken from INT_MAX leaves 5. The next share of 7 exceeds what is left, so the pot
    // stops at 0.
    ASSERT_TRUE(Feed(model, &CTableModel::OnShowdown, share));
    EXPECT_EQ(model.Pot(), 5);
    share.amountWon = 7;
    ASSERT_TRUE(Feed(model, &CTableModel::OnShowdown, share));
    EXPECT_EQ(model.Pot(), 0);

    // The whole of a table's chips in my hand: the lobby is told exactly what they are worth.
    MsgChipsReplyToClient granted;
    granted.amount = 1;
    ASSERT_TRUE(Feed(model, &CTableModel::OnChipsReply, granted));
    model.TakeEffects();
    // With 1 chip granted and INT_MAX left, the lobby is told the difference, INT_MAX-1. The told
    // value starts at -1, so a missing effect fails the check.
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(3, 0, ACTION_CHECK, INT_MAX)));
    int told = -1;
    for (const auto& effect : model.TakeEffects())
        if (effect.kind == STableEffect::LOBBY_BANKROLL)
            told = effect.amount;
    EXPECT_EQ(told, INT_MAX - 1);
}

TEST(TableModelTest, SliderAtTheMostChipsATableHoldsSendsAnAmountWithinTheRound)
{
    struct Case
    {
        const char* what;
        int maxAmount, call, unit;
        bool check;
        int slideTo;
    };
    const Case cases[] = {
        {"the top of the slider", INT_MAX, 0, 20, true, INT_MAX},
        {"past the top", INT_MAX, 0, 20, true, INT_MIN},
        {"a call and a unit near the top", INT_MAX, INT_MAX - 5, 20, false, INT_MAX},
        {"a negative maximum", -100, 0, 20, true, INT_MAX},
        {"the bottom", INT_MAX, 100, INT_MAX, false, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTableModel model;
        // Each case sets the round-start value used in the slider case list. The extremes must
        // always give 0 <= low <= high, with the value starting at low. Sliding to INT_MAX must
        // send high, and sliding to INT_MIN must send low. "A call and a unit near the top" means
        // INT_MAX-5 plus 20, which would overflow if added as ints.
        SeatMe(model, LIMIT_NO, INT_MAX);
        ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_ROUND_START, c.unit)));
        auto request = Request(3, c.maxAmount, c.call, 40);
        request.allowBet = 1;
        request.allowCheck = c.check;
        request.allowCall = !c.check;
        ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, request));
        const auto& buttons = model.Buttons();
        ASSERT_TRUE(buttons.sliderShown);
        EXPECT_LE(0, buttons.sliderLow);
        EXPECT_LE(buttons.sliderLow, buttons.sliderHigh);
        EXPECT_EQ(buttons.sliderValue, buttons.sliderLow);
        const int low = buttons.sliderLow, high = buttons.sliderHigh;
        model.SetSliderValue(c.slideTo);
        MsgAction sent;
        ASSERT_TRUE(model.PressButton(SActionButtons::BET_RAISE_ID, sent));
        EXPECT_EQ(sent.code, ACTION_BET);
        EXPECT_GE(sent.amount, low);
        EXPECT_LE(sent.amount, high);
        EXPECT_GE(sent.amount, 0);
        EXPECT_EQ(sent.amount, c.slideTo == INT_MAX ? high : low);
    }
    // The whole stack: the slider's top is all of my chips.
    CTableModel model;
    // With INT_MAX chips and a check on offer, the slider spans my whole stack, from 0 to INT_MAX.
    SeatMe(model, LIMIT_NO, INT_MAX);
    auto request = Request(3, INT_MAX, 0, 40);
    request.allowBet = 1;
    request.allowCheck = 1;
    ASSERT_TRUE(Feed(model, &CTableModel::OnActionRequest, request));
    EXPECT_EQ(model.Buttons().sliderHigh, INT_MAX);
    EXPECT_EQ(model.Buttons().sliderLow, 0);
}

TEST(TableModelTest, ASeatHoldsTwoHoleCardsAndFurtherOnesAreRefused)
{
    CTableModel model;
    SeatMe(model);
    ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_HAND_START)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(3, 14, 0, true)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(3, 13, 0, true)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(6, 0, 0, true)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(6, 0, 0, true)));
    for (auto [rank, suit] : std::vector<std::pair<int, int>>{{2, 1}, {7, 3}, {9, 0}})
        ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(0, rank, suit, false)));
    // Ace-king on a 2 7 9 board is high card, with two hole cards for each seat.
    ASSERT_EQ(model.HandText(), "High Card");
    model.TakeEffects();

    // Three more cards for my seat would make a straight; the hand stays what the two cards make.
    for (int rank : {10, 11, 12})
        EXPECT_FALSE(Feed(model, &CTableModel::OnCard, Card(3, rank, 2, true))) << rank;
    EXPECT_FALSE(Feed(model, &CTableModel::OnCard, Card(6, 0, 0, true))) << "a third back";
    EXPECT_FALSE(model.HasEffects());
    EXPECT_EQ(model.HandText(), "High Card");
    EXPECT_EQ(model.Workspace().GetKnownCount(), 5);
    EXPECT_EQ(model.Workspace().GetHoleCount(0), 2);
    EXPECT_EQ(model.Seat(3).holeCount, 2);
    EXPECT_EQ(model.Seat(3).hole[0].GetRank(), 14);
    EXPECT_EQ(model.Seat(3).hole[1].GetRank(), 13);
    EXPECT_EQ(model.Seat(6).holeCount, 2);

    // My own cards shown at the showdown change nothing and are no bad record.
    EXPECT_TRUE(Feed(model, &CTableModel::OnCard, Card(3, 14, 0, true, true)));
    EXPECT_EQ(model.Seat(3).holeCount, 2);
    EXPECT_EQ(model.HandText(), "High Card");
}

TEST(TableModelTest, OutgoingChatIsCutOnACharacterBoundary)
{
    const std::string x198(198, 'x');
    struct Case
    {
        const char* what;
        std::string text;
        std::string sent;
    };
    // The cut keeps at most 199 bytes and never ends inside a multi-byte UTF-8 letter. A letter
    // that would end past byte 199 is dropped whole, along with anything after it. A three-byte
    // letter starting at byte 196 ends exactly at 199 and is kept.
    const Case cases[] = {
        {"fits", "hello", "hello"},
        {"199 bytes exactly", std::string(199, 'y'), std::string(199, 'y')},
        {"a two-byte letter across the end", x198 + "\xC3\xA9" + "z", x198},
        {"a three-byte letter across the end", std::string(197, 'x') + "\xE4\xB8\xAD\xE4\xB8\xAD",
         std::string(197, 'x')},
        {"a three-byte letter ending at the end", std::string(196, 'x') + "\xE4\xB8\xAD" + "zz",
         std::string(196, 'x') + "\xE4\xB8\xAD"},
        {"a four-byte letter across the end", x198 + "\xF0\x9F\x82\xA1", x198},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MsgChat chat = CTableModel::MakeChat(c.text);
        EXPECT_EQ(WireText(chat.text), c.sent);
    }
}

TEST(TableModelTest, TheInfoLineClearsWhenIFoldOrLeave)
{
    auto dealMeIn = [](CTableModel& model) {
        ASSERT_TRUE(Feed(model, &CTableModel::OnGameState, Game(GAME_HAND_START)));
        ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(3, 14, 0, true)));
        ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(3, 14, 1, true)));
        for (auto [rank, suit] : std::vector<std::pair<int, int>>{{2, 1}, {7, 3}, {9, 0}})
            ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(0, rank, suit, false)));
        ASSERT_EQ(model.HandText(), "One Pair");
        ASSERT_FALSE(model.InfoLine(true, true).empty());
    };
    CTableModel model;
    SeatMe(model);
    dealMeIn(model);
    // My own fold clears the info line. Board cards that arrive later do not rate the folded hand
    // again.
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(3, 0, ACTION_FOLD, 500)));
    EXPECT_TRUE(model.InfoLine(true, true).empty());
    // The turn and the river no longer rate the folded hand.
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(0, 14, 2, false)));
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(0, 5, 2, false)));
    EXPECT_TRUE(model.InfoLine(true, true).empty());
    // An opponent's fold changes nothing of mine; the next hand is rated again.
    dealMeIn(model);
    // A fold by seat 6 leaves my rating alone.
    ASSERT_TRUE(Feed(model, &CTableModel::OnAction, Notice(6, 0, ACTION_FOLD, 800)));
    EXPECT_EQ(model.HandText(), "One Pair");

    // MakeSeat builds the same record the server sends, so it can be fed back in as my own leave.
    // After it the line is empty and stays empty as board cards arrive.
    MsgSeat leave = CTableModel::MakeSeat(3, SEAT_LEAVE);
    ASSERT_TRUE(Feed(model, &CTableModel::OnSeat, leave));
    EXPECT_TRUE(model.InfoLine(true, true).empty());
    ASSERT_TRUE(Feed(model, &CTableModel::OnCard, Card(0, 14, 2, false)));
    EXPECT_TRUE(model.InfoLine(true, true).empty());
}
