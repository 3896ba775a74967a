/*
 * Chooses a computer player's action from its hole cards, the board, the allowed actions and table
 * figures that its caller sets on the object beforehand. Decide rebuilds the card workspace, then
 * sets raise and call flags from the hole-card value bands before the flop, or from a win
 * probability after it. Raise or bet is taken when allowed and flagged; otherwise FallBack picks
 * call, check or fold. A raise or bet may then be swapped for a slow play on the flop or turn, and
 * a bet is sized from strength and a random draw, then capped at the chips and the maximum.
 */
#include "engine/computer/KelvaneStrategy.h"

#include "framework/Messages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Pre-flop bands by the value of the hole cards, strongest first.
const int BAND_TOP = 1100;
const int BAND_GOOD = 380;
const int BAND_FAIR = 100;
const int BAND_LOW = 0;
const int BAND_WEAK = -100;
const int BAND_POOR = -300;

// Rows of the decision tables: a selector of this and more picks the careful row.
const int CAREFUL_SELECTOR = 2;

int ClampToInt(double value)
{
    // A NaN is the only value that is not equal to itself, and it gives 0; 2.9 gives 2 and -2.9
    // gives -2.
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value); // truncates toward zero
}

int SaturatingAdd(int a, int b)
{
    // The sum is taken in long long and clamped, so INT_MAX plus 5 gives INT_MAX.
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(
        std::clamp<long long>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

CKelvaneStrategy::CKelvaneStrategy(CComputerPlayer* owner) : m_owner(owner) {}

CKelvaneStrategy::CKelvaneStrategy(CComputerPlayer* owner, uint64_t seed) : m_owner(owner), m_random(seed) {}

void CKelvaneStrategy::SetHoleCards(const CCard& first, const CCard& second)
{
    m_holeCards[0] = first;
    m_holeCards[1] = second;
}

void CKelvaneStrategy::SetBoard(const CCard* cards, int count)
{
    // A null card array means an empty board; the unused slots are reset so cards from an earlier
    // board do not linger.
    m_boardCount = cards == nullptr ? 0 : std::clamp(count, 0, CTableCards::MAX_BOARD);
    for (int i = 0; i < CTableCards::MAX_BOARD; ++i)
        m_board[i] = i < m_boardCount ? cards[i] : CCard();
}

void CKelvaneStrategy::CopyAllowedActions(const int* flags)
{
    for (int i = 0; i < ACTION_COUNT; ++i)
        m_allowed[i] = flags == nullptr ? 0 : flags[i];
}

void CKelvaneStrategy::FillWorkspace()
{
    m_cards.Reset();
    for (const CCard& card : m_holeCards) {
        m_cards.AddCard(card);
        m_cards.AddHoleCard(card, 0);
    }
    for (int i = 0; i < m_boardCount; ++i) {
        m_cards.AddCard(m_board[i]);
        m_cards.AddBoardCard(m_board[i]);
    }
}

double CKelvaneStrategy::Power(double base, int exponent)
{
    double result = 1.0;
    // An exponent of 0 or below gives 1; Power(0.8, 3) is 0.512.
    for (int i = 0; i < exponent; ++i)
        result *= base;
    return result;
}

int CKelvaneStrategy::FallBack(int callAmount, int* amount) const
{
    if (IsAllowed(ACTION_CALL) && m_callFlag) {
        *amount = callAmount;
        return ACTION_CALL;
    }
    *amount = 0;
    return IsAllowed(ACTION_CHECK) ? ACTION_CHECK : ACTION_FOLD;
}

int CKelvaneStrategy::Decide(int maximum, int callAmount, int* amount)
{
    m_callFlag = 0;
    m_raiseFlag = 0;
    FillWorkspace();
    if (m_boardCount == 0)
        DecidePreFlop();
    else
        DecidePostFlop(callAmount);

    int value = 0;
    int code;
    if (IsAllowed(ACTION_RAISE) && m_raiseFlag)
        code = ACTION_RAISE;
    else if (IsAllowed(ACTION_BET) && m_raiseFlag)
        code = ACTION_BET;
    else
        code = FallBack(callAmount, &value);

    // With r1 = 1 and both call and check allowed, check wins because it is assigned last; when
    // neither is allowed, the raise or bet stays.
    if ((code == ACTION_RAISE || code == ACTION_BET) && (m_boardCount == 3 || m_boardCount == 4)) {
        // Slow play: a strong hand sometimes only calls or checks on the flop and the turn.
        const int r1 = Draw(10);
        if (r1 < 2 && IsAllowed(ACTION_CALL))
            code = ACTION_CALL;
        if (r1 < 3 && IsAllowed(ACTION_CHECK))
            code = ACTION_CHECK;
        const int r2 = Draw(10);
        if (r2 < 2 && IsAllowed(ACTION_CHECK))
            code = ACTION_CHECK;
    }

    if (code == ACTION_CALL) {
        value = callAmount;
    } else if (code == ACTION_BET) {
        const double w = Power(m_strength, m_opponents);
        const long long span = static_cast<long long>(maximum) - callAmount + 1;
        const int x = Draw(static_cast<int>(std::min<long long>(span, std::numeric_limits<int>::max())));
        // Example: strength 0.8 and 2 opponents give w = 0.64; with x = 100 and m_unit 10, the bet
        // is 64 + 10 + callAmount, and never less than m_minimumBet.
        value = SaturatingAdd(SaturatingAdd(ClampToInt(x * w), m_unit), callAmount);
        // The table folds a bet below its minimum unless it puts every chip in.
        value = std::max(value, m_minimumBet);
    } else {
        value = 0; // a raise is worked out by the table; check and fold carry no amount
    }

    value = Limit(value, maximum);
    // Example: minimum 20, chips 15, value capped to 15: equal to the chips, so it stands as an
    // all-in bet. With chips 50 and maximum 15, the value 15 is below 20 and not all-in, so
    // FallBack decides.
    if (code == ACTION_BET && (value <= 0 || (value < m_minimumBet && value != m_chips))) {
        code = FallBack(callAmount, &value);
        value = Limit(value, maximum);
    }
    *amount = value;
    return code;
}

int CKelvaneStrategy::Limit(int value, int maximum) const
{
    if (value > m_chips)
        value = m_chips;
    if (value > maximum)
        value = maximum;
    return value;
}

void CKelvaneStrategy::DecidePreFlop()
{
    const int v = m_cards.GetHoleCardValue(0);
    const bool careful = m_tableSelector >= CAREFUL_SELECTOR;
    bool raise = false;
    bool call = false;
    if (v >= BAND_TOP) {
        m_strength = 1.0;
        raise = true;
        call = true;
    } else if (v >= BAND_GOOD) {
        m_strength = 0.8;
        const int r7 = Draw(7);
        raise = careful ? r7 >= 5 : r7 >= 4;
        call = careful ? r7 >= 2 : true;
    } else {
        const int r11 = Draw(11);
        if (v >= BAND_FAIR) {
            m_strength = 0.6;
            raise = careful ? r11 >= 9 : r11 >= 8;
            call = careful ? r11 >= 4 : r11 >= 1;
        } else if (v >= BAND_LOW) {
            m_strength = 0.4;
            raise = careful ? r11 == 10 : r11 >= 9;
            call = careful ? r11 >= 5 : r11 >= 4;
        } else if (v >= BAND_WEAK) {
            m_strength = 0.2;
            raise = careful ? r11 == 10 : r11 >= 9;
            call = careful ? r11 >= 7 : r11 >= 6;
        } else if (v >= BAND_POOR) {
            m_strength = 0.15;
            raise = careful ? false : r11 == 10;
            call = careful ? r11 >= 9 : r11 >= 8;
        } else {
            m_strength = 0.1;
            raise = false;
            call = careful ? r11 == 10 : r11 >= 9;
        }
    }
    // In every band a raise draw also meets the call threshold, so a player that would raise still
    // calls when raising and betting are not allowed.
    if (raise)
        m_raiseFlag = 1;
    if (call)
        m_callFlag = 1;
}

void CKelvaneStrategy::DecidePostFlop(int callAmount)
{
    double lost = 0;
    const double p = m_cards.CalcWinProbability(m_boardCount + 2, 0, lost);
    m_strength = p;
    if (p >= SURE_WIN) {
        m_raiseFlag = 1;
        m_callFlag = 1;
        m_strength = 1.0;
        return;
    }
    const int r = Draw(100);
    // g runs from 100 at r = 0 down to 80.2 at r = 99. With r = 50, g is 90, and the normal row
    // raises when p exceeds 65/90, about 0.722; the careful row needs more than 65/81, about
    // 0.802.
    const double g = 100.0 - 2.0 * r / 10.0;
    const double f = m_tableSelector >= CAREFUL_SELECTOR ? 0.9 : 1.0;
    if (g * f * p > 65.0)
        m_raiseFlag = 1;
    const double b = callAmount;
    // A call of 0 makes the product 0, so a free call is always flagged and the pot-odds test is
    // skipped.
    if (g * b * p < 10.0) {
        m_callFlag = 1;
        return;
    }
    // Pot odds against the chance of beating every opponent who can still act.
    const double q = m_pot >= callAmount ? b / m_pot : 1.0 / std::max(m_opponents, 1);
    const double w = Power(p, m_opponents);
    if (q > 0 && (w / q) * (100 - (6 * r) / 10) > 100.0)
        m_callFlag = 1;
}
