/*
 * Keeps the client's picture of one poker table. Incoming table records (action request, action,
 * seat, player info, table state, card, game state, showdown, photo, chat and replies) update the
 * seats, board, pot and action buttons, and queue what the window must do as STableEffect entries.
 * Effect, Sound, Log and Send only append to that queue, so nothing is shown, played or sent until
 * the window drains it with TakeEffects. Hand rating goes through m_cards, which is fed my face-up
 * hole cards and the board and is cleared by ResetHand at each hand start. The Make functions
 * build zeroed outgoing records, and ResetForRebuild replays a leave for each occupied seat.
 */
#include "client/table/TableModel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>

namespace {
const char* const HAND_START_LOG = "******************开始一盘***********************\n";
const char* const HAND_END_LOG = "******************结束一盘***********************\n\n\n";
const char* const ROUND_START_LOG = "--------开始一回合------------\n";
const char* const SIT_OUT_SUFFIX = "(sit out)";
// The chat list keeps this many lines; older ones go.
const size_t MAX_CHAT_LINES = 500;

// A sum of wire amounts that a 32-bit chip field can still hold.
bool FitsChips(int64_t value)
{
    // Taking int64_t lets a sum of two 32-bit wire values be checked before it wraps: a pot of
    // 2,000,000,000 plus an increment of 500,000,000 gives 2,500,000,000 and fails.
    return value >= INT_MIN && value <= INT_MAX;
}

int ClampChips(int64_t value)
{
    // Saturates instead of wrapping: 3,000,000,000 becomes INT_MAX (2,147,483,647) and a large
    // negative value becomes INT_MIN.
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Zeroed record with its type: every byte the window does not fill goes out as 0.
template <class T> T Zeroed()
{
    T record;
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
    // The first four bytes of a default-constructed T are copied over the zeroed record, so
    // whatever that type puts in its leading 32-bit field survives while every other byte, padding
    // included, stays 0.
    T typed;
    std::memcpy(static_cast<void*>(&record), &typed, sizeof(int32_t));
    return record;
}
} // namespace

CTableModel::CTableModel()
{
    // Each slot knows its own index from construction, so At(i).seat is right before any player
    // info arrives.
    for (int i = 0; i < SEAT_COUNT; ++i)
        At(i).seat = i;
}

void CTableModel::Effect(STableEffect::Kind kind, int seat, int amount)
{
    STableEffect effect;
    effect.kind = kind;
    effect.seat = seat;
    effect.amount = amount;
    // Effects keep their arrival order, and the window plays them in that order after TakeEffects.
    m_effects.push_back(std::move(effect));
}

void CTableModel::Sound(const char* path)
{
    STableEffect effect;
    effect.kind = STableEffect::SOUND;
    effect.text = path;
    m_effects.push_back(std::move(effect));
}

void CTableModel::Log(const char* text)
{
    STableEffect effect;
    effect.kind = STableEffect::HAND_LOG;
    effect.text = text;
    m_effects.push_back(std::move(effect));
}

template <class T> void CTableModel::Send(const T& record)
{
    STableEffect effect;
    effect.kind = STableEffect::SEND;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // The record's object bytes go out exactly as they are, sizeof(T) of them, so T must be a
    // plain record; records built with Zeroed send zeros in their padding.
    effect.bytes.assign(bytes, bytes + sizeof(T));
    m_effects.push_back(std::move(effect));
}

std::deque<STableEffect> CTableModel::TakeEffects()
{
    std::deque<STableEffect> taken;
    // Swapping hands over the whole queue and leaves m_effects empty, so each effect is taken only
    // once.
    taken.swap(m_effects);
    return taken;
}

bool CTableModel::ReadCard(const WireCard& wire, CCard& card, bool allowHidden)
{
    // Rank and suit are checked first; RANK_NONE, a face-down card, then passes only with
    // allowHidden, which OnCard grants for unrevealed hole cards and OnShowdown for every slot.
    if (!CCard::IsValidRank(wire.rank) || !CCard::IsValidSuit(wire.suit))
        return false;
    if (wire.rank == CCard::RANK_NONE && !allowHidden)
        return false;
    card = CCard(wire.rank, wire.suit);
    return true;
}

void CTableModel::LobbyBankroll()
{
    // The amount sent is my table chips less the chips granted for the table: 1,500 chips after a
    // grant of 1,000 gives 500, clamped to int.
    Effect(STableEffect::LOBBY_BANKROLL, -1, ClampChips(static_cast<int64_t>(m_myChips) - m_chipsGranted));
}

int CTableModel::Opponents() const
{
    // Counts taken seats other than mine; while m_mySeat is -1, every taken seat counts.
    int count = 0;
    for (int i = 0; i < SEAT_COUNT; ++i)
        if (m_seats[static_cast<size_t>(i)].taken && i != m_mySeat)
            ++count;
    return count;
}

bool CTableModel::OnActionRequest(const char* body, int length)
{
    if (!HasRecord<MsgActionRequest>(length))
        return false;
    auto request = RecordFrom<MsgActionRequest>(body, length);
    // An out-of-range seat keeps the previous actor, but the amounts below are taken anyway.
    if (IsSeat(request.seatToAct))
        m_actor = request.seatToAct;
    m_maximum = request.maxAmount;
    m_callAmount = request.callAmount;
    m_minRaise = request.minRaise;
    // The buttons are set up only when the request is for my seat; with m_mySeat at -1 every
    // request just hides them.
    if (m_mySeat >= 0 && request.seatToAct == m_mySeat) {
        HideActionButtons();
        m_buttons.foldCode = ACTION_FOLD;
        m_buttons.foldShown = true;
        m_buttons.foldCaption = "Fold";
        // Bet and Raise share one button, as Check and Call share another; when both flags are
        // set, the later one (Raise, Call) decides the code and caption.
        if (request.allowBet != 0) {
            m_buttons.betRaiseCode = ACTION_BET;
            m_buttons.betRaiseShown = true;
            m_buttons.betRaiseCaption = "Bet";
        }
        if (request.allowRaise != 0) {
            m_buttons.betRaiseCode = ACTION_RAISE;
            m_buttons.betRaiseShown = true;
            m_buttons.betRaiseCaption = "Raise(" + std::to_string(m_minRaise) + ")";
        }
        if (request.allowCheck != 0) {
            m_buttons.checkCallCode = ACTION_CHECK;
            m_buttons.checkCallShown = true;
            m_buttons.checkCallCaption = "Check";
        }
        if (request.allowCall != 0) {
            m_buttons.checkCallCode = ACTION_CALL;
            m_buttons.checkCallShown = true;
            m_buttons.checkCallCaption = "Call(" + std::to_string(m_callAmount) + ")";
            // When calling takes all my chips, for example a call of 300 with 250 chips, the
            // button reads "All In(250)" and the bet/raise button goes away.
            if (m_myChips <= m_callAmount) {
                m_buttons.checkCallCaption = "All In(" + std::to_string(m_myChips) + ")";
                m_buttons.betRaiseShown = false;
            }
        }
        SetupBetSlider();
    } else {
        HideActionButtons();
    }
    return true;
}

void CTableModel::SetupBetSlider()
{
    // The slider serves only a shown Bet outside fixed limit; otherwise PressButton sends
    // m_maximum.
    if (m_buttons.betRaiseCode != ACTION_BET || m_limitType == LIMIT_FIXED || !m_buttons.betRaiseShown)
        return;
    // This cap on m_maximum persists, so a later bet without the slider also sends at most my
    // chips.
    m_maximum = std::min(m_maximum, m_myChips);
    // Whole numbers throughout: the ends are amounts I can put in, never more than my chips.
    const int64_t unitAndCall = static_cast<int64_t>(m_betUnit) + m_callAmount;
    // Example: unit 20, call 50, maximum 60 gives unitAndCall 70, which is at least 60, so low =
    // high = 60 and the slider offers one amount; with check allowed and nothing to call, low
    // starts at 0.
    int64_t low = unitAndCall;
    if (m_buttons.checkCallShown && m_buttons.checkCallCode == ACTION_CHECK)
        low = m_callAmount;
    int64_t high = std::max(m_maximum, 0);
    if (unitAndCall >= m_maximum)
        low = high;
    if (m_maximum <= m_callAmount)
        low = high;
    // Clamping keeps 0 <= low <= high, and high is at most m_maximum, so both casts to int stay in
    // range.
    low = std::clamp<int64_t>(low, 0, high);
    m_buttons.sliderLow = static_cast<int>(low);
    m_buttons.sliderHigh = static_cast<int>(high);
    m_buttons.sliderValue = m_buttons.sliderLow;
    m_buttons.sliderShown = true;
}

void CTableModel::SetSliderValue(int value)
{
    if (!m_buttons.sliderShown)
        return;
    // Ignored while the slider is hidden; a value outside the ends is pulled to the nearer end.
    m_buttons.sliderValue = std::clamp(value, m_buttons.sliderLow, m_buttons.sliderHigh);
}

void CTableModel::HideActionButtons()
{
    m_buttons.foldShown = false;
    m_buttons.checkCallShown = false;
    m_buttons.betRaiseShown = false;
    m_buttons.sliderShown = false;
}

bool CTableModel::PressButton(int buttonId, MsgAction& action)
{
    // The action starts zeroed, so only code and amount carry values from here.
    action = Zeroed<MsgAction>();
    switch (buttonId) {
    case SActionButtons::FOLD_ID:
        if (!m_buttons.foldShown)
            return false;
        action.code = ACTION_FOLD;
        break;
    case SActionButtons::CHECK_CALL_ID:
        if (!m_buttons.checkCallShown)
            return false;
        action.code = m_buttons.checkCallCode;
        break;
    case SActionButtons::BET_RAISE_ID:
        if (!m_buttons.betRaiseShown)
            return false;
        action.code = m_buttons.betRaiseCode;
        // The slider value is clamped again in case its ends moved after it was set; Raise and
        // fixed-limit bets send m_maximum.
        if (m_buttons.betRaiseCode == ACTION_BET && m_limitType != LIMIT_FIXED && m_buttons.sliderShown)
            action.amount = std::clamp(m_buttons.sliderValue, m_buttons.sliderLow, m_buttons.sliderHigh);
        else
            action.amount = m_maximum;
        break;
    default:
        return false;
    }
    // Hiding the buttons makes a second press return false until the next request for my seat.
    HideActionButtons();
    return true;
}

bool CTableModel::OnAction(const char* body, int length)
{
    if (!HasRecord<MsgAction>(length))
        return false;
    auto action = RecordFrom<MsgAction>(body, length);
    // The record's amount is the seat's total for this round, not what it adds now.
    if (!IsSeat(action.seat) || action.amount < 0 || action.chipsLeft < 0)
        return false;
    STableSeat& seat = At(action.seat);
    // A bet that would take a total past what a table can hold is a bad record like any other.
    const int64_t increment = static_cast<int64_t>(action.amount) - seat.roundBet;
    const int64_t handTotal = seat.handTotal + increment;
    const int64_t pot = m_pot + increment;
    const int64_t betStack = seat.betStack + increment;
    if (!FitsChips(increment) || !FitsChips(handTotal) || !FitsChips(pot) || !FitsChips(betStack))
        return false;
    seat.roundBet = action.amount;
    seat.handTotal = static_cast<int>(handTotal);
    seat.lastIncrement = static_cast<int>(increment);
    m_pot = static_cast<int>(pot);
    seat.chips = action.chipsLeft;
    seat.lastAction = action.code;
    if (action.seat == m_mySeat) {
        m_myChips = action.chipsLeft;
        LobbyBankroll();
    }
    seat.betStack = static_cast<int>(betStack);
    // The effect carries only the increment, so the window adds just the new chips to the seat's
    // pile.
    Effect(STableEffect::SEAT_BET_ADD, action.seat, static_cast<int>(increment));
    // Only the latest actor shows its action; m_pending remembers it so EndShowAction can take it
    // down.
    for (auto& other : m_seats)
        other.showAction = false;
    m_pending = action.seat;
    seat.showAction = true;
    Effect(STableEffect::SHOW_ACTION, action.seat);
    if (action.code == ACTION_FOLD) {
        // My own fold stops the hand rating until the next hand start.
        if (action.seat == m_mySeat)
            ForgetMyHand();
        Effect(STableEffect::CARDS_FOLD, action.seat);
        Sound("bitmaps//fold.wav");
    } else if (action.code == ACTION_CHECK) {
        Sound("bitmaps//check.wav");
    }
    // After an action nobody is to act until the next request, so the blinking panel goes back to
    // its base colour.
    ClearActor();
    return true;
}

bool CTableModel::OnChat(const char* body, int length)
{
    if (!HasRecord<MsgChat>(length))
        return false;
    auto chat = RecordFrom<MsgChat>(body, length);
    STableEffect effect;
    effect.kind = STableEffect::CHAT_LINE;
    effect.text = WireText(chat.sender) + ": " + WireText(chat.text);
    // The chat history keeps at most 500 lines, dropping the oldest.
    m_chat.push_back(effect.text);
    if (m_chat.size() > MAX_CHAT_LINES)
        m_chat.pop_front();
    m_effects.push_back(std::move(effect));
    return true;
}

bool CTableModel::OnPlayerInfo(const char* body, int length)
{
    if (!HasRecord<MsgPlayerInfo>(length))
        return false;
    auto info = RecordFrom<MsgPlayerInfo>(body, length);
    // Negative chips reject the whole record before any seat is touched.
    if (info.chips < 0)
        return false;
    if (IsSeat(info.seat)) {
        STableSeat& seat = At(info.seat);
        seat.seat = info.seat;
        seat.sex = info.sex;
        seat.name = WireText(info.name);
        seat.taken = true;
        // The pending amount becomes both lastIncrement and betStack, and the effect has reset
        // set, so the window replaces the seat's pile instead of adding to it.
        seat.lastIncrement = info.pendingAmount;
        seat.chips = info.chips;
        seat.handTotal = info.committedThisHand;
        seat.roundBet = info.betThisRound;
        seat.holeCount = std::clamp(info.holeCardsHeld, 0, 2);
        seat.sittingOut = info.sittingOut != 0;
        seat.displayName = seat.name;
        seat.betStack = seat.lastIncrement;
        STableEffect effect;
        effect.kind = STableEffect::SEAT_BET_ADD;
        effect.seat = info.seat;
        effect.amount = seat.lastIncrement;
        effect.reset = true;
        m_effects.push_back(std::move(effect));
        // The suffix goes on after displayName was reset to the name, so it appears only once.
        if (seat.sittingOut)
            seat.displayName += SIT_OUT_SUFFIX;
        if (info.seat == m_mySeat) {
            m_myChips = info.chips;
            LobbyBankroll();
        }
    }
    // recipientFlag 1 marks the record as being about me: my chips are taken even for an
    // out-of-range seat, while my seat and bankroll need a valid one.
    if (info.recipientFlag == 1) {
        m_myChips = info.chips;
        if (IsSeat(info.seat)) {
            m_mySeat = info.seat;
            At(info.seat).isMe = true;
            At(info.seat).bankroll = info.bankroll;
            m_seated = true;
        }
    }
    // m_seated may just have changed, so the captions of free seats are refreshed.
    UpdateSeatButtons();
    return true;
}

void CTableModel::UpdateSeatButtons()
{
    for (auto& seat : m_seats)
        if (!seat.taken)
            seat.displayName = m_seated ? "not taken" : "sit on";
}

std::string CTableModel::SeatButtonCaption(int seat) const
{
    if (!IsSeat(seat))
        return {};
    const STableSeat& view = m_seats[static_cast<size_t>(seat)];
    // A taken seat shows its display name over its chip count.
    if (!view.taken)
        return "坐下";
    return view.displayName + "\n" + std::to_string(view.chips);
}

bool CTableModel::OnTableState(const char* body, int length)
{
    if (!HasRecord<MsgTableState>(length))
        return false;
    auto state = RecordFrom<MsgTableState>(body, length);
    // The board count must be 0 to 5, and all cards are read into a local array first, so one bad
    // card leaves the board unchanged.
    if (state.boardCount < 0 || state.boardCount > 5 || state.pot < 0 || state.potShown < 0)
        return false;
    std::array<CCard, 5> board{};
    for (int i = 0; i < state.boardCount; ++i)
        if (!ReadCard(state.board[i], board[static_cast<size_t>(i)], false))
            return false;
    // Slots past boardCount keep old cards, but m_boardCount marks them unused.
    for (int i = 0; i < state.boardCount; ++i)
        m_board[static_cast<size_t>(i)] = board[static_cast<size_t>(i)];
    m_boardCount = state.boardCount;
    m_tableName = WireText(state.tableName);
    m_pot = state.pot;
    STableEffect potEffect;
    potEffect.kind = STableEffect::POT_SET;
    // The shown pot goes to the window while m_pot holds the figure the actions and showdowns work
    // with.
    potEffect.amount = state.potShown;
    potEffect.reset = true;
    m_effects.push_back(std::move(potEffect));
    m_lowLimit = state.lowLimit;
    m_highLimit = state.highLimit;
    m_limitType = state.limitType;
    // A dealer seat out of range becomes -1; the move effect and sound come only when the dealer
    // changes.
    int dealer = IsSeat(state.dealerSeat) ? state.dealerSeat : -1;
    if (dealer != m_dealerSeat) {
        m_dealerSeat = dealer;
        Effect(STableEffect::DEALER_MOVE, dealer);
        Sound("bitmaps//button.wav");
    }
    return true;
}

bool CTableModel::OnCard(const char* body, int length)
{
    if (!HasRecord<MsgCard>(length))
        return false;
    auto record = RecordFrom<MsgCard>(body, length);
    bool revealed = record.revealed != 0;
    CCard card;
    bool mine = false;
    if (record.holeCard != 0) {
        if (!IsSeat(record.seat) || !ReadCard(record.card, card, !revealed))
            return false;
        STableSeat& seat = At(record.seat);
        // A revealed card on a seat whose two cards are backs restarts its count, so shown cards
        // replace the backs: the first goes into slot 0 and the second into slot 1.
        if (revealed && seat.holeCount == 2 && seat.hole[0].GetRank() == CCard::RANK_NONE)
            seat.holeCount = 0;
        // A seat holds two hole cards; a third one dealt to it is a bad record.
        if (!revealed && seat.holeCount >= 2)
            return false;
        // A revealed card on a seat that already holds two real cards is accepted but not stored.
        if (seat.holeCount < 2) {
            seat.highlight[static_cast<size_t>(seat.holeCount)] = false;
            seat.hole[static_cast<size_t>(seat.holeCount)] = card;
            ++seat.holeCount;
        }
        mine = m_mySeat >= 0 && record.seat == m_mySeat;
        // Only my face-up cards enter the evaluator, and at most two of them as hole cards.
        if (mine && !revealed && card.IsReal() && m_cards.GetHoleCount(0) < 2) {
            m_cards.AddCard(card);
            m_cards.AddHoleCard(card, 0);
        }
        if (!revealed)
            Sound("bitmaps//deal.wav");
    } else {
        // A board card needs a real card and a free slot among the five.
        if (!ReadCard(record.card, card, false) || m_boardCount >= 5)
            return false;
        m_boardHighlight[static_cast<size_t>(m_boardCount)] = false;
        m_board[static_cast<size_t>(m_boardCount)] = card;
        ++m_boardCount;
        m_cards.AddCard(card);
        m_cards.AddBoardCard(card);
        Sound("bitmaps//deal.wav");
    }
    // Rating runs after every accepted card, whether hole or board.
    UpdateOdds(record, mine);
    return true;
}

void CTableModel::ForgetMyHand()
{
    m_handText.clear();
    m_oddsText.clear();
    // m_myHandOut stays set until ResetHand clears it at the next hand start.
    m_myHandOut = true;
}

void CTableModel::UpdateOdds(const MsgCard& card, bool mine)
{
    // Folded or gone: this hand is rated no more.
    if (m_myHandOut)
        return;
    bool revealed = card.revealed != 0;
    int known = m_cards.GetKnownCount();
    // From five known cards on, the best hand is rated again after each card that is not a
    // revealed one.
    if (known >= 5 && !revealed) {
        m_cards.FindBestHand();
        m_handText = m_cards.GetBestHand().GetHandName();
        // Only a player holding two hole cards has chances to rate; a spectator sees the category alone.
        if (m_cards.GetHoleCount(0) == 2) {
            double lost = 0;
            double p = m_cards.CalcWinProbability(known, 0, lost);
            m_oddsText = WordForProbability(p);
        } else {
            m_oddsText.clear();
        }
    } else if (known == 2 && !revealed && mine && card.holeCard != 0 && m_cards.GetHoleCount(0) == 2) {
        m_oddsText = WordForHoleValue(m_cards.GetHoleCardValue(0));
    }
}

std::string CTableModel::WordForHoleValue(int v)
{
    // Example: 400 gives "Good", 0 gives "Below Average" and -100 gives "Poor", as the lower
    // bounds past Good are exclusive.
    if (v >= 1100)
        return "Excellent";
    if (v >= 380)
        return "Good";
    if (v > 100)
        return "Above Average";
    if (v > 0)
        return "Average";
    if (v > -100)
        return "Below Average";
    if (v > -300)
        return "Poor";
    return "Very Poor";
}

std::string CTableModel::WordForProbability(double p)
{
    // Example: 0.75 gives "Good", while 0.6 fails "> 0.6" and gives "Average".
    if (p >= 0.9)
        return "Excellent";
    if (p >= 0.75)
        return "Good";
    if (p > 0.6)
        return "Above Average";
    if (p > 0.5)
        return "Average";
    if (p > 0.4)
        return "Below Average";
    if (p > 0.1)
        return "Poor";
    return "Very Poor";
}

bool CTableModel::OnSeat(const char* body, int length)
{
    if (!HasRecord<MsgSeat>(length))
        return false;
    auto record = RecordFrom<MsgSeat>(body, length);
    if (!IsSeat(record.seat))
        return false;
    STableSeat& seat = At(record.seat);
    // Unknown codes change nothing but still count as a readable record.
    switch (record.code) {
    case SEAT_SIT_OUT:
        // The guard keeps the suffix from being added twice by repeated sit-out records.
        if (!seat.sittingOut) {
            seat.sittingOut = true;
            seat.displayName += SIT_OUT_SUFFIX;
        }
        UpdateSeatButtons();
        if (record.seat == m_mySeat) {
            Effect(STableEffect::I_AM_BACK, -1, 1);
            HideActionButtons();
        }
        break;
    case SEAT_LEAVE:
        // The name stays in the slot, but with taken cleared the seat button shows the free-seat
        // caption.
        seat.holeCount = 0;
        seat.isMe = false;
        seat.betStack = 0;
        Effect(STableEffect::SEAT_BETS_AWAY, record.seat);
        seat.taken = false;
        seat.sittingOut = false;
        seat.showAction = false;
        if (seat.hasPhoto) {
            seat.hasPhoto = false;
            Effect(STableEffect::PHOTO_CLEAR, record.seat);
        }
        // My own leave also ends my hand rating and my seated state.
        if (record.seat == m_mySeat) {
            ForgetMyHand();
            m_mySeat = -1;
            m_seated = false;
            HideActionButtons();
            Effect(STableEffect::I_AM_BACK, -1, 0);
        }
        // If the leaving seat was to act, the blinking stops.
        if (m_actor == record.seat)
            ClearActor();
        UpdateSeatButtons();
        break;
    case SEAT_BACK:
        seat.sittingOut = false;
        seat.displayName = seat.name;
        UpdateSeatButtons();
        if (record.seat == m_mySeat)
            Effect(STableEffect::I_AM_BACK, -1, 0);
        break;
    default:
        break;
    }
    return true;
}

bool CTableModel::OnGameState(const char* body, int length)
{
    if (!HasRecord<MsgGameState>(length))
        return false;
    auto state = RecordFrom<MsgGameState>(body, length);
    switch (state.code) {
    case GAME_HAND_START: {
        Log(HAND_START_LOG);
        ResetHand();
        STableEffect effect;
        effect.kind = STableEffect::CHAT_LINE;
        effect.text = "----Start a new hand---";
        m_chat.push_back(effect.text);
        if (m_chat.size() > MAX_CHAT_LINES)
            m_chat.pop_front();
        m_effects.push_back(std::move(effect));
        break;
    }
    case GAME_HAND_END:
        Log(HAND_END_LOG);
        // m_pot is zeroed at hand end; the next round's bets build it anew.
        m_pot = 0;
        break;
    case GAME_ROUND_START:
        for (auto& seat : m_seats) {
            seat.lastIncrement = 0;
            seat.roundBet = 0;
        }
        Log(ROUND_START_LOG);
        // The round's value becomes the bet unit that sets the slider's low end.
        m_betUnit = state.value;
        break;
    case GAME_ROUND_END: {
        for (auto& seat : m_seats) {
            seat.lastIncrement = 0;
            if (seat.taken)
                seat.betStack = 0;
        }
        Effect(STableEffect::BETS_TO_POT);
        STableEffect pot;
        pot.kind = STableEffect::POT_SET;
        pot.amount = m_pot;
        // This pot update carries a 300 ms delay, while BETS_TO_POT has none.
        pot.delayMs = 300;
        pot.reset = true;
        m_effects.push_back(std::move(pot));
        ClearActor();
        break;
    }
    case GAME_SHOWDOWN: {
        // The answer carries the best five cards m_cards last found, in a zeroed record of the
        // showdown type.
        auto answer = Zeroed<MsgShowdown>();
        const CHandCards& best = m_cards.GetBestHand();
        for (int i = 0; i < CHandCards::CARD_COUNT; ++i) {
            answer.best[i].rank = best.GetCard(i).GetRank();
            answer.best[i].suit = best.GetCard(i).GetSuit();
        }
        Send(answer);
        break;
    }
    default:
        break;
    }
    return true;
}

void CTableModel::ResetHand()
{
    m_handText.clear();
    m_oddsText.clear();
    m_myHandOut = false;
    for (auto& seat : m_seats) {
        seat.handTotal = 0;
        seat.lastIncrement = 0;
        seat.holeCount = 0;
        seat.highlight = {};
    }
    m_boardCount = 0;
    m_boardHighlight = {};
    m_cards.Reset();
    Effect(STableEffect::POT_CLEAR);
}

bool CTableModel::OnShowdown(const char* body, int length)
{
    if (!HasRecord<MsgShowdown>(length))
        return false;
    auto record = RecordFrom<MsgShowdown>(body, length);
    if (!IsSeat(record.seat) || record.amountWon < 0)
        return false;
    // All seven cards are read before anything changes, with face-down cards allowed.
    std::array<CCard, 5> best{};
    std::array<CCard, 2> hole{};
    for (int i = 0; i < 5; ++i)
        if (!ReadCard(record.best[i], best[static_cast<size_t>(i)], true))
            return false;
    for (int i = 0; i < 2; ++i)
        if (!ReadCard(record.hole[i], hole[static_cast<size_t>(i)], true))
            return false;
    m_boardHighlight = {};
    for (auto& seat : m_seats)
        seat.highlight = {};
    STableSeat& seat = At(record.seat);
    if (record.seat != m_mySeat)
        seat.hole = hole;
    // Each real card of the best five highlights the first board slot and the first hole slot of
    // this seat holding the same card.
    for (const CCard& card : best) {
        if (!card.IsReal())
            continue;
        for (size_t slot = 0; slot < m_board.size(); ++slot) {
            if (m_board[slot].Compare(card) == CCard::CARD_SAME) {
                m_boardHighlight[slot] = true;
                break;
            }
        }
        for (size_t i = 0; i < seat.hole.size(); ++i) {
            if (seat.hole[i].Compare(card) == CCard::CARD_SAME) {
                seat.highlight[i] = true;
                break;
            }
        }
    }
    if (record.amountWon != 0) {
        // Winning the whole pot moves it to the seat; a share lowers it, for example a pot of 900
        // with 300 won leaves 600, floored at 0.
        if (record.amountWon == m_pot) {
            Effect(STableEffect::POT_TO_SEAT, record.seat);
        } else {
            Effect(STableEffect::POT_SHARE, record.seat);
            Effect(STableEffect::POT_CLEAR);
            m_pot = static_cast<int>(std::max<int64_t>(0, static_cast<int64_t>(m_pot) - record.amountWon));
            STableEffect pot;
            pot.kind = STableEffect::POT_SET;
            pot.amount = m_pot;
            pot.reset = true;
            m_effects.push_back(std::move(pot));
        }
    }
    return true;
}

bool CTableModel::OnPhoto(const char* body, int length)
{
    MsgPhoto photo;
    std::span<const uint8_t> bytes;
    if (!ReadPhoto(body, length, photo, bytes))
        return false;
    // A photo needs image bytes and a valid seat; hasPhoto lets a later leave clear the picture.
    if (bytes.empty() || !IsSeat(photo.header.seat))
        return false;
    At(photo.header.seat).hasPhoto = true;
    STableEffect effect;
    effect.kind = STableEffect::PHOTO;
    effect.seat = photo.header.seat;
    effect.bytes.assign(bytes.begin(), bytes.end());
    m_effects.push_back(std::move(effect));
    return true;
}

bool CTableModel::OnTableLogonOk(const char* /*body*/, int length)
{
    // The body is not read: any record of at least four bytes counts as an accepted table log-on.
    if (length < 4)
        return false;
    m_logonState = 1;
    return true;
}

bool CTableModel::OnChipsReply(const char* body, int length)
{
    if (!HasRecord<MsgChipsReplyToClient>(length) && length < 16)
        return false;
    auto reply = RecordFrom<MsgChipsReplyToClient>(body, length);
    // A positive amount is the grant that LobbyBankroll subtracts later; zero or less marks the
    // request refused with -1.
    if (reply.amount > 0) {
        m_chipsReply = 1;
        m_chipsGranted = reply.amount;
    } else {
        m_chipsReply = -1;
    }
    return true;
}

bool CTableModel::OnBankrollReply(const char* body, int length)
{
    if (!HasRecord<MsgBankrollReplyToClient>(length) && length < 16)
        return false;
    auto reply = RecordFrom<MsgBankrollReplyToClient>(body, length);
    // The answered flag lets a caller tell a fresh reply from the old bank value.
    m_bankroll = reply.bank;
    m_bankrollAnswered = true;
    return true;
}

MsgChat CTableModel::MakeChat(const std::string& text)
{
    auto chat = Zeroed<MsgChat>();
    // Cut before the first byte of a character that would not fit whole.
    size_t end = std::min(text.size(), static_cast<size_t>(MAX_CHAT_TEXT));
    if (end < text.size())
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    WriteWireText(chat.text, std::string_view(text).substr(0, end));
    return chat;
}

MsgSeat CTableModel::MakeSeat(int seat, int code)
{
    auto record = Zeroed<MsgSeat>();
    record.seat = seat;
    record.code = code;
    return record;
}

MsgRequest CTableModel::MakeJoin(int tableId)
{
    auto record = Zeroed<MsgRequest>();
    record.code = REQUEST_JOIN_DESK;
    record.tableId = tableId;
    return record;
}

MsgTableLogon CTableModel::MakeTableLogon(int sessionNumber, const std::string& text1,
                                          const std::string& text2)
{
    auto record = Zeroed<MsgTableLogon>();
    record.sessionNumber = sessionNumber;
    WriteWireText(record.sessionText1, text1);
    WriteWireText(record.sessionText2, text2);
    return record;
}

bool CTableModel::BlinkTick()
{
    // False while nobody valid is to act; otherwise the actor's colour flips between blink and
    // base.
    if (!IsSeat(m_actor))
        return false;
    m_blinkOn = !m_blinkOn;
    m_actorColour = m_blinkOn ? BLINK_COLOUR : BASE_COLOUR;
    return true;
}

void CTableModel::EndShowAction()
{
    // Takes down the action shown by the last actor, if any.
    if (IsSeat(m_pending))
        At(m_pending).showAction = false;
}

void CTableModel::ClearActor()
{
    m_actor = -1;
    m_actorColour = BASE_COLOUR;
}

void CTableModel::ForgetPending()
{
    ClearActor();
    // Dropping m_pending makes a later EndShowAction do nothing.
    m_pending = -1;
}

std::string CTableModel::Title() const
{
    const char* label = "";
    if (m_limitType == LIMIT_FIXED)
        label = "Limit Hold'em ";
    else if (m_limitType == LIMIT_POT)
        label = "Pot Limit ";
    else if (m_limitType == LIMIT_NO)
        label = "No Limit ";
    char text[160];
    // The blinds come from the low limit: L/H 20/40 gives a small blind of 10 and a big blind of
    // 20; an unknown limit type leaves the label empty.
    std::snprintf(text, sizeof(text), "%s  L/H:%d/%d Small blind:%d Big blind:%d", label, m_lowLimit,
                  m_highLimit, m_lowLimit / 2, m_lowLimit);
    return text;
}

std::string CTableModel::PotText() const
{
    return "Pot:" + std::to_string(m_pot);
}

std::string CTableModel::InfoLine(bool showHand, bool showOdds) const
{
    std::string line;
    // Each part appears only when switched on and not empty.
    if (showHand && !m_handText.empty())
        line = "My hands:" + m_handText + "   ";
    if (showOdds && !m_oddsText.empty())
        line += "Odds:" + m_oddsText;
    return line;
}

uint32_t CTableModel::PanelColour(int seat) const
{
    // Only the seat to act takes the blinking colour.
    return seat == m_actor ? m_actorColour : BASE_COLOUR;
}

void CTableModel::ResetForRebuild()
{
    // Every seat leaves as the table would tell it; the rebuilt table then sends its picture anew.
    for (int seat = 0; seat < SEAT_COUNT; ++seat) {
        // My own seat is left even if its slot is not marked taken, and each leave runs through
        // OnSeat, so it queues the same effects a table's leave would.
        if (!At(seat).taken && seat != m_mySeat)
            continue;
        MsgSeat leave = MakeSeat(seat, SEAT_LEAVE);
        OnSeat(reinterpret_cast<const char*>(&leave), static_cast<int>(sizeof(leave)));
    }
    // My chips and seat are then cleared, while the stored bankroll and chips grant are left as
    // they are.
    m_mySeat = -1;
    m_seated = false;
    m_myChips = 0;
    ResetHand();
    HideActionButtons();
    UpdateSeatButtons();
}
