#include "engine/cards/TableCards.h"

#include "engine/cards/HandTables.h"

#include <bit>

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

const CCard& CTableCards::GetCard(unsigned index)
{
    // The 52 cards by compact index, and no card after them.
    static const std::array<CCard, 53> s_cards = [] {
        std::array<CCard, 53> cards;
        for (int i = 0; i < 52; ++i)
            cards[i] = CCard(i % 13 + CCard::RANK_LOWEST, i / 13);
        return cards;
    }();
    return s_cards[index < 52 ? index : 52];
}

void CTableCards::Reset()
{
    m_knownCount = 0;
    m_knownState = CHandState();
    m_boardCount = 0;
    m_holeCount.fill(0);
    m_best = CHandCards();
}

void CTableCards::AddCard(const CCard& card)
{
    if (!card.IsReal() || m_knownCount >= MAX_KNOWN)
        return;
    const unsigned index = CHandState::IndexOf(card);
    m_knownIndex[m_knownCount++] = static_cast<uint8_t>(index);
    m_knownState.Add(index);
}

void CTableCards::AddBoardCard(const CCard& card)
{
    if (!card.IsReal() || m_boardCount >= MAX_BOARD)
        return;
    m_boardIndex[m_boardCount++] = static_cast<uint8_t>(CHandState::IndexOf(card));
}

void CTableCards::AddHoleCard(const CCard& card, int seat)
{
    if (!card.IsReal() || seat < 0 || seat >= SEAT_COUNT || m_holeCount[seat] >= HOLE_PER_SEAT)
        return;
    m_holeIndex[m_holeCount[seat] * SEAT_COUNT + seat] = static_cast<uint8_t>(CHandState::IndexOf(card));
    ++m_holeCount[seat];
}

void CTableCards::FindBestHand()
{
    SelectBestFive();
}

void CTableCards::SelectBestFive()
{
    const int count = m_knownCount;
    if (count < 5 || count > MAX_KNOWN || !m_knownState.IsValid()) {
        m_best.m_value = CHandCards::NO_HAND;
        return;
    }
    const CHandTables& tables = CHandTables::Get();
    const int value = tables.ValueOf(m_knownState.Key(), m_knownState.Set());
    if (count == 5) {
        for (int i = 0; i < 5; ++i)
            m_best.m_cards[i] = GetCard(m_knownIndex[i]);
    } else {
        // The chosen five have the value's rank counts (and its suit for a flush). Every subset with them has
        // the value, so the first subset in position order takes, rank by rank, the earliest cards: one pass
        // in position order taking each card whose rank is still wanted.
        uint64_t wanted = tables.PicksOf(value);
        const bool flush = (wanted & CHandTables::PICK_FLUSH) != 0;
        const int suit =
            flush ? (std::countr_zero(m_knownState.Key() & CHandState::KEY_FLUSH) - 43) >> 2 : -1;
        // Without branches: whether a card is taken is as good as a coin toss to predict. The wanted counts
        // add up to five cards, so nothing is taken after the fifth.
        uint8_t picks[MAX_KNOWN + 1] = {};
        int taken = 0;
        for (int i = 0; i < count; ++i) {
            const unsigned index = m_knownIndex[i];
            const unsigned shift = 3 * (index % 13);
            const bool take =
                ((wanted >> shift) & 7) != 0 && (!flush || static_cast<int>(index / 13) == suit);
            picks[taken] = static_cast<uint8_t>(index);
            taken += take;
            wanted -= static_cast<uint64_t>(take) << shift;
        }
        for (int k = 0; k < 5; ++k)
            m_best.m_cards[k] = GetCard(picks[k]);
    }
    m_best.m_value = value;
    m_best.SetCategory();
}

int CTableCards::GetHoleCardValue(int seat) const
{
    if (seat < 0 || seat >= SEAT_COUNT || m_holeCount[seat] < HOLE_PER_SEAT)
        return NO_HOLE_VALUE;
    const CCard& a = GetCard(m_holeIndex[seat]);
    const CCard& b = GetCard(m_holeIndex[SEAT_COUNT + seat]);
    if (a.Compare(b) == CCard::CARD_SAME)
        return NO_HOLE_VALUE;
    const int high = a.GetRank() > b.GetRank() ? a.GetRank() : b.GetRank();
    const int low = a.GetRank() > b.GetRank() ? b.GetRank() : a.GetRank();
    if (a.GetSuit() == b.GetSuit())
        return kHoleValues[high - CCard::RANK_LOWEST][low - CCard::RANK_LOWEST];
    return kHoleValues[low - CCard::RANK_LOWEST][high - CCard::RANK_LOWEST];
}

double CTableCards::CalcWinProbability(int cardCount, int seat, double& shareLost) const
{
    shareLost = 0;
    if (cardCount != HOLE_PER_SEAT + m_boardCount)
        return 0;
    int wins = 0;
    int losses = 0;
    int ties = 0;
    CHandState boardState;
    for (int i = 0; i < m_boardCount; ++i)
        boardState.Add(m_boardIndex[i]);
    CountOnBoard(boardState, m_boardCount, seat, wins, losses, ties);
    const int total = wins + losses + ties;
    if (total == 0)
        return 0;
    shareLost = static_cast<double>(losses) / total;
    return static_cast<double>(wins + ties) / total;
}

void CTableCards::CountOutcomes(const CCard* board, int boardCount, int seat, int& wins, int& losses,
                                int& ties) const
{
    if (board == nullptr || boardCount < 3 || boardCount > MAX_BOARD)
        return;
    CHandState boardState;
    for (int i = 0; i < boardCount; ++i)
        boardState.Add(board[i]);
    CountOnBoard(boardState, boardCount, seat, wins, losses, ties);
}

void CTableCards::CountOnBoard(const CHandState& boardState, int boardCount, int seat, int& wins, int& losses,
                               int& ties) const
{
    if (boardCount < 3 || boardCount > MAX_BOARD || seat < 0 || seat >= SEAT_COUNT ||
        m_holeCount[seat] < HOLE_PER_SEAT)
        return;
    const CHandTables& tables = CHandTables::Get();
    CHandState seatState = boardState;
    seatState.Add(m_holeIndex[seat]);
    seatState.Add(m_holeIndex[SEAT_COUNT + seat]);
    if (!seatState.IsValid())
        return;
    const int handSize = boardCount + HOLE_PER_SEAT;
    const int seatValue = tables.ValueOf(seatState.Key(), seatState.Set());
    enum
    {
        WIN,
        TIE,
        LOSS
    };
    auto outcome = [seatValue](int value) {
        return value > seatValue ? WIN : value == seatValue ? TIE : LOSS;
    };

    // The unseen cards by rank.
    const uint64_t seen = seatState.Set();
    int unseenOfRank[13] = {};
    for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit) {
        const unsigned unseenRanks = ~static_cast<unsigned>(seen >> (16 * suit)) & 0x1FFF;
        for (int r = 0; r < 13; ++r)
            unseenOfRank[r] += (unseenRanks >> r) & 1;
    }

    // Every pair rated by its ranks, as if it made no flush.
    int counts[3] = {0, 0, 0};
    uint8_t byRanks[13][13] = {};
    const uint64_t boardKey = boardState.Key();
    for (int r1 = 0; r1 < 13; ++r1) {
        const int n1 = unseenOfRank[r1];
        if (n1 == 0)
            continue;
        const uint64_t key1 = boardKey + (uint64_t{1} << (3 * r1));
        for (int r2 = r1; r2 < 13; ++r2) {
            const int n2 = unseenOfRank[r2];
            const int pairs = r1 == r2 ? n1 * (n1 - 1) / 2 : n1 * n2;
            if (pairs == 0)
                continue;
            const int o = outcome(tables.RankValue(key1 + (uint64_t{1} << (3 * r2)), handSize));
            byRanks[r1][r2] = byRanks[r2][r1] = static_cast<uint8_t>(o);
            counts[o] += pairs;
        }
    }

    // A suit with three or more board cards: the pairs that bring it to five are flushes and are rated
    // again by the suit's ranks.
    for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit) {
        const int onBoard = boardState.SuitCount(suit);
        if (onBoard < 3)
            continue;
        const int needed = 5 - onBoard;
        const unsigned boardRanks = boardState.SuitRanks(suit);
        const unsigned suited = ~static_cast<unsigned>(seen >> (16 * suit)) & 0x1FFF;
        auto rerate = [&](int r1, int r2, unsigned pairRanks) {
            --counts[byRanks[r1][r2]];
            ++counts[outcome(tables.FlushValue(boardRanks | pairRanks))];
        };
        // Both cards of the suit.
        for (unsigned a = suited; a != 0; a &= a - 1) {
            const int r1 = std::countr_zero(a);
            for (unsigned b = a & (a - 1); b != 0; b &= b - 1) {
                const int r2 = std::countr_zero(b);
                rerate(r1, r2, (1u << r1) | (1u << r2));
            }
        }
        if (needed > 1)
            continue;
        // One card of the suit with one of another suit.
        for (unsigned a = suited; a != 0; a &= a - 1) {
            const int r1 = std::countr_zero(a);
            for (int other = 0; other < CCard::SUIT_COUNT; ++other) {
                if (other == suit)
                    continue;
                for (unsigned b = ~static_cast<unsigned>(seen >> (16 * other)) & 0x1FFF; b != 0; b &= b - 1)
                    rerate(r1, std::countr_zero(b), 1u << r1);
            }
        }
        if (needed > 0)
            continue;
        // The board alone is a flush: pairs of no card of the suit as well.
        for (int s1 = 0; s1 < CCard::SUIT_COUNT; ++s1) {
            if (s1 == suit)
                continue;
            const unsigned first = ~static_cast<unsigned>(seen >> (16 * s1)) & 0x1FFF;
            for (unsigned a = first; a != 0; a &= a - 1) {
                const int r1 = std::countr_zero(a);
                // Later cards of the same suit, then every card of the later suits.
                for (unsigned b = a & (a - 1); b != 0; b &= b - 1)
                    rerate(r1, std::countr_zero(b), 0);
                for (int s2 = s1 + 1; s2 < CCard::SUIT_COUNT; ++s2) {
                    if (s2 == suit)
                        continue;
                    for (unsigned b = ~static_cast<unsigned>(seen >> (16 * s2)) & 0x1FFF; b != 0; b &= b - 1)
                        rerate(r1, std::countr_zero(b), 0);
                }
            }
        }
    }
    wins += counts[WIN];
    ties += counts[TIE];
    losses += counts[LOSS];
}

int CTableCards::GetHoleCount(int seat) const
{
    if (seat < 0 || seat >= SEAT_COUNT)
        return 0;
    return m_holeCount[seat];
}

const CCard& CTableCards::GetKnownCard(int index) const
{
    static const CCard s_noCard;
    if (index < 0 || index >= m_knownCount)
        return s_noCard;
    return GetCard(m_knownIndex[index]);
}

const CCard& CTableCards::GetBoardCard(int index) const
{
    static const CCard s_noCard;
    if (index < 0 || index >= m_boardCount)
        return s_noCard;
    return GetCard(m_boardIndex[index]);
}

const CCard& CTableCards::GetHoleCard(int seat, int index) const
{
    static const CCard s_noCard;
    if (seat < 0 || seat >= SEAT_COUNT || index < 0 || index >= m_holeCount[seat])
        return s_noCard;
    return GetCard(m_holeIndex[index * SEAT_COUNT + seat]);
}
