#pragma once
// A playing card: rank 2 to 14 (ace high) and suit 0 spade, 1 club, 2 heart, 3 diamond; rank 0 is no card
// (an empty slot or a face-down card). A plain value shared by the server and the client, with no lock.
// The rank and suit are always in range: out-of-range values are refused where they enter, so every user of
// a card (evaluator tables included) may index by them.

#include <cstdint>

class CCard
{
public:
    static constexpr int RANK_NONE = 0;
    static constexpr int RANK_LOWEST = 2;
    static constexpr int RANK_JACK = 11;
    static constexpr int RANK_QUEEN = 12;
    static constexpr int RANK_KING = 13;
    static constexpr int RANK_ACE = 14;

    static constexpr int SUIT_SPADE = 0;
    static constexpr int SUIT_CLUB = 1;
    static constexpr int SUIT_HEART = 2;
    static constexpr int SUIT_DIAMOND = 3;
    static constexpr int SUIT_COUNT = 4;

    // Answers of Compare.
    static constexpr int CARD_HIGHER = 1;
    static constexpr int CARD_LOWER = 2;
    static constexpr int CARD_SAME = 3;
    static constexpr int CARD_SAME_RANK = 4;

    CCard() = default;
    // A card of that rank and suit; no card (rank 0, suit 0) when either is out of range.
    CCard(int rank, int suit);
    CCard(const CCard& other) = default;
    CCard& operator=(const CCard& other) = default;
    virtual ~CCard() = default;

    // 1 when this rank is higher, 2 when lower, 3 for the same card, 4 for the same rank in another suit.
    int Compare(const CCard& other) const;
    void Copy(const CCard& other);

    // Sets rank and suit; false, with the card unchanged, when rank is not 0 or 2..14 or suit not 0..3.
    bool Set(int rank, int suit);

    int GetRank() const { return m_rank; }
    int GetSuit() const { return m_suit; }
    // A real card (rank 2 to 14), as opposed to no card.
    bool IsReal() const { return m_rank >= RANK_LOWEST; }

    static bool IsValidRank(int rank)
    {
        return rank == RANK_NONE || (rank >= RANK_LOWEST && rank <= RANK_ACE);
    }
    static bool IsValidSuit(int suit) { return suit >= 0 && suit < SUIT_COUNT; }

private:
    int32_t m_rank = RANK_NONE;
    int32_t m_suit = SUIT_SPADE;
};
