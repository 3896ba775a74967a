/*
 * Collects the known cards, the board and each seat's hole cards of one hand, picks the best five
 * of the known cards, rates a seat's two starting cards from a fixed table, and counts the seat's
 * wins, ties and losses against every pair of unseen cards. Cards go in through the Add methods,
 * each of which bounds its own count. FindBestHand and CalcWinProbability then read those cards
 * through the shared CHandTables, whose key sums and card bits both catch missing and repeated
 * cards. Out-of-range getters return a static empty card.
 */
#include "engine/TableCards.h"

#include "engine/HandTables.h"

namespace {

// Pre-flop values by first and second rank (two to ace). A pair sits on the diagonal; one suit below it
// (higher rank first); different suits above it (lower rank first).
constexpr int kHoleValues[13][13] = {
    {-121, -440, -409, -382, -411, -432, -394, -357, -301, -259, -194, -116, 16},
    {-271, -42, -345, -312, -340, -358, -371, -328, -277, -231, -165, -87, 54},
    {-245, -183, 52, -246, -269, -287, -300, -308, -252, -204, -135, -55, 84},
    {-219, -151, -91, 152, -200, -211, -227, -236, -227, -169, -104, -24, 118},
    {-247, -177, -113, -52, 256, -145, -152, -158, -152, -145, -74, 9, 99},
    {-261, -201, -129, -65, 3, 376, -76, -79, -68, -66, -44, 48, 148},
    {-226, -204, -140, -73, -2, 66, 503, 0, 15, 24, 45, 84, 194},
    {-191, -166, -147, -79, -5, 68, 138, 647, 104, 113, 136, 177, 241},
    {-141, -116, -91, -69, -4, 75, 150, 235, 806, 226, 255, 295, 354},
    {-89, -67, -41, -12, 7, 82, 163, 248, 349, 965, 301, 348, 410},
    {-29, -3, 22, 51, 80, 108, 185, 274, 379, 423, 1141, 403, 473},
    {47, 76, 101, 128, 161, 199, 230, 318, 425, 473, 529, 1325, 541},
    {175, 211, 237, 266, 249, 295, 338, 381, 491, 539, 594, 655, 1554},
};

// The five-card subsets of seven and of six positions, each list in lexicographic order: the order decides
// which of several equally strong choices is shown.
constexpr int kSubsetsOfSeven[21][5] = {
    {0, 1, 2, 3, 4}, {0, 1, 2, 3, 5}, {0, 1, 2, 3, 6}, {0, 1, 2, 4, 5}, {0, 1, 2, 4, 6}, {0, 1, 2, 5, 6},
    {0, 1, 3, 4, 5}, {0, 1, 3, 4, 6}, {0, 1, 3, 5, 6}, {0, 1, 4, 5, 6}, {0, 2, 3, 4, 5}, {0, 2, 3, 4, 6},
    {0, 2, 3, 5, 6}, {0, 2, 4, 5, 6}, {0, 3, 4, 5, 6}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}, {1, 2, 3, 5, 6},
    {1, 2, 4, 5, 6}, {1, 3, 4, 5, 6}, {2, 3, 4, 5, 6},
};
constexpr int kSubsetsOfSix[6][5] = {
    {0, 1, 2, 3, 4}, {0, 1, 2, 3, 5}, {0, 1, 2, 4, 5}, {0, 1, 3, 4, 5}, {0, 2, 3, 4, 5}, {1, 2, 3, 4, 5},
};

} // namespace

// Only the counts are cleared, not the arrays, and the getters read no further than the counts
// allow.
void CTableCards::Reset()
{
    m_knownCount = 0;
    m_boardCount = 0;
    m_holeCount.fill(0);
    m_best = CHandCards();
}

void CTableCards::AddCard(const CCard& card)
{
    // Cards that are not real and cards past the capacity are dropped without notice.
    if (!card.IsReal() || m_knownCount >= MAX_KNOWN)
        return;
    m_known[m_knownCount++] = card;
}

void CTableCards::AddBoardCard(const CCard& card)
{
    if (!card.IsReal() || m_boardCount >= MAX_BOARD)
        return;
    m_board[m_boardCount++] = card;
}

void CTableCards::AddHoleCard(const CCard& card, int seat)
{
    if (!card.IsReal() || seat < 0 || seat >= SEAT_COUNT || m_holeCount[seat] >= HOLE_PER_SEAT)
        return;
    // Hole cards are stored by dealing round: first all seats' first cards, then all seats' second
    // cards, so card i of seat s sits at i x SEAT_COUNT + s.
    m_hole[m_holeCount[seat] * SEAT_COUNT + seat] = card;
    ++m_holeCount[seat];
}

void CTableCards::FindBestHand()
{
    SelectBestFive();
}

void CTableCards::SelectBestFive()
{
    const int count = m_knownCount;
    uint64_t keySum = 0;
    uint64_t bitSum = 0;
    uint64_t set = 0;
    for (int i = 0; i < count; ++i) {
        keySum += CHandTables::CardKey(m_known[i]);
        bitSum += CHandTables::CardBit(m_known[i]);
        set |= CHandTables::CardBit(m_known[i]);
    }
    // A repeated card makes the sum of bits exceed their union. In that case, or for a count
    // outside 5 to MAX_KNOWN, only m_best's value is set to NO_HAND and its cards are left as they
    // were.
    if (count < 5 || count > MAX_KNOWN || !CHandTables::AllDifferent(keySum, bitSum, set)) {
        m_best.m_value = CHandCards::NO_HAND;
        return;
    }
    // Five cards leave no choice, so they are rated as they stand.
    if (count == 5) {
        for (int i = 0; i < 5; ++i)
            m_best.m_cards[i] = m_known[i];
        m_best.Evaluate();
        return;
    }

    // The lowest value is known at once; the subsets are rated in order only up to the first that reaches
    // it, which is the one that the strictly-lower rule keeps.
    const int lowest = CHandTables::Get().BestValue(m_known.data(), count);
    // Seven positions have 21 five-card subsets; six positions have 6.
    const int(*subsets)[5] = count == 7 ? kSubsetsOfSeven : kSubsetsOfSix;
    const int subsetCount = count == 7 ? 21 : 6;
    int bestValue = CHandCards::NO_HAND;
    CHandCards work;
    for (int s = 0; s < subsetCount; ++s) {
        for (int k = 0; k < 5; ++k)
            work.m_cards[k] = m_known[subsets[s][k]];
        const int value = work.Evaluate();
        if (value < bestValue) {
            bestValue = value;
            m_best = work;
            if (value == lowest)
                break;
        }
    }
}

int CTableCards::GetHoleCardValue(int seat) const
{
    if (seat < 0 || seat >= SEAT_COUNT || m_holeCount[seat] < HOLE_PER_SEAT)
        return NO_HOLE_VALUE;
    // The seat's two hole cards sit SEAT_COUNT apart.
    const CCard& a = m_hole[seat];
    const CCard& b = m_hole[SEAT_COUNT + seat];
    // The same card given twice has no entry in the table.
    if (a.Compare(b) == CCard::CARD_SAME)
        return NO_HOLE_VALUE;
    const int high = a.GetRank() > b.GetRank() ? a.GetRank() : b.GetRank();
    const int low = a.GetRank() > b.GetRank() ? b.GetRank() : a.GetRank();
    // Suited cards read below the diagonal and offsuit cards above it: ace and king suited give
    // [12][11] = 655, offsuit [11][12] = 541; a pair falls on the diagonal.
    if (a.GetSuit() == b.GetSuit())
        return kHoleValues[high - CCard::RANK_LOWEST][low - CCard::RANK_LOWEST];
    return kHoleValues[low - CCard::RANK_LOWEST][high - CCard::RANK_LOWEST];
}

double CTableCards::CalcWinProbability(int cardCount, int seat, double& shareLost) const
{
    shareLost = 0;
    // The card count must equal the seat's hole cards plus the board dealt so far; otherwise 0 is
    // returned with shareLost 0.
    if (cardCount != HOLE_PER_SEAT + m_boardCount)
        return 0;
    int wins = 0;
    int losses = 0;
    int ties = 0;
    CountOutcomes(m_board.data(), m_boardCount, seat, wins, losses, ties);
    const int total = wins + losses + ties;
    // No counted outcome means CountOutcomes refused the board or the seat.
    if (total == 0)
        return 0;
    shareLost = static_cast<double>(losses) / total;
    // Ties count for the seat, so the returned value and shareLost add up to 1.
    return static_cast<double>(wins + ties) / total;
}

// Adds to the counters rather than setting them, so the caller starts them at zero.
void CTableCards::CountOutcomes(const CCard* board, int boardCount, int seat, int& wins, int& losses,
                                int& ties) const
{
    // A board of fewer than three cards, or a seat short of hole cards, leaves the counters as
    // they were.
    if (board == nullptr || boardCount < 3 || boardCount > MAX_BOARD)
        return;
    if (seat < 0 || seat >= SEAT_COUNT || m_holeCount[seat] < HOLE_PER_SEAT)
        return;

    const CHandTables& tables = CHandTables::Get();
    // The sum starts at KEY_START so that a fifth card of one suit sets that suit's flush bit.
    uint64_t boardSum = CHandTables::KEY_START;
    uint64_t boardBits = 0;
    uint64_t boardSet = 0;
    for (int i = 0; i < boardCount; ++i) {
        boardSum += CHandTables::CardKey(board[i]);
        boardBits += CHandTables::CardBit(board[i]);
        boardSet |= CHandTables::CardBit(board[i]);
    }
    const CCard& first = m_hole[seat];
    const CCard& second = m_hole[SEAT_COUNT + seat];
    const uint64_t seatSum = boardSum + CHandTables::CardKey(first) + CHandTables::CardKey(second);
    const uint64_t seen = boardSet | CHandTables::CardBit(first) | CHandTables::CardBit(second);
    const uint64_t seenBits = boardBits + CHandTables::CardBit(first) + CHandTables::CardBit(second);
    // A missing or repeated card among the board and hole cards leaves the counters unchanged.
    if (!CHandTables::AllDifferent(seatSum, seenBits, seen))
        return;
    const int handSize = boardCount + HOLE_PER_SEAT;
    // The seat's value is computed once, and every opponent pair is compared against it.
    const int seatValue = tables.ValueOf(seatSum, seen, handSize);

    // The unseen cards, in the standard order of a fresh deck.
    uint64_t keys[52];
    uint64_t bits[52];
    int unseen = 0;
    for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit)
        for (int rank = CCard::RANK_LOWEST; rank <= CCard::RANK_ACE; ++rank) {
            const CCard card(rank, suit);
            const uint64_t bit = CHandTables::CardBit(card);
            if ((seen & bit) != 0)
                continue;
            keys[unseen] = CHandTables::CardKey(card);
            bits[unseen] = bit;
            ++unseen;
        }

    int won = 0;
    int tied = 0;
    int pairs = 0;
    // Each unordered pair of unseen cards is one opponent hand; only the pair's keys and bits are
    // added to the board's sum and set. On the flop 47 cards are unseen, giving 47 x 46 / 2 = 1081
    // pairs.
    for (int i = 0; i < unseen; ++i) {
        const uint64_t sum = boardSum + keys[i];
        const uint64_t set = boardSet | bits[i];
        for (int j = i + 1; j < unseen; ++j) {
            const int value = tables.ValueOf(sum + keys[j], set | bits[j], handSize);
            // A higher value is a weaker hand, so the seat wins that pair.
            won += value > seatValue;
            tied += value == seatValue;
        }
        // Adds the number of j iterations, so losses follow by subtraction.
        pairs += unseen - 1 - i;
    }
    wins += won;
    ties += tied;
    losses += pairs - won - tied;
}

int CTableCards::GetHoleCount(int seat) const
{
    if (seat < 0 || seat >= SEAT_COUNT)
        return 0;
    return m_holeCount[seat];
}

const CCard& CTableCards::GetKnownCard(int index) const
{
    // An out-of-range index gets a static empty card, so the returned reference stays valid.
    static const CCard s_noCard;
    if (index < 0 || index >= m_knownCount)
        return s_noCard;
    return m_known[index];
}

const CCard& CTableCards::GetBoardCard(int index) const
{
    static const CCard s_noCard;
    if (index < 0 || index >= m_boardCount)
        return s_noCard;
    return m_board[index];
}

const CCard& CTableCards::GetHoleCard(int seat, int index) const
{
    static const CCard s_noCard;
    if (seat < 0 || seat >= SEAT_COUNT || index < 0 || index >= m_holeCount[seat])
        return s_noCard;
    return m_hole[index * SEAT_COUNT + seat];
}
