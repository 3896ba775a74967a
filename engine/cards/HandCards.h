#pragma once
// Five cards rated with one number, the hand value: 1 for the best five-card hand (the ace-high straight
// flush) to 7462 for the worst (seven-five-four-three-two in mixed suits); equal values for equally strong
// hands. The category (1 high card to 9 straight flush) and its English name follow from the value.
// A value owned by its user (a showdown, a strategy, the client's table window); no lock.

#include "engine/cards/Card.h"

#include <array>
#include <string>

class CTableCards;

class CHandCards
{
public:
    static constexpr int CARD_COUNT = 5;
    // Value of no hand: worse than every real hand.
    static constexpr int NO_HAND = 9999;
    static constexpr int BEST_VALUE = 1;
    static constexpr int WORST_VALUE = 7462;

    static constexpr int HIGH_CARD = 1;
    static constexpr int ONE_PAIR = 2;
    static constexpr int TWO_PAIR = 3;
    static constexpr int THREE_OF_A_KIND = 4;
    static constexpr int STRAIGHT = 5;
    static constexpr int FLUSH = 6;
    static constexpr int FULL_HOUSE = 7;
    static constexpr int FOUR_OF_A_KIND = 8;
    static constexpr int STRAIGHT_FLUSH = 9;

    // Answers of Compare.
    static constexpr int HAND_WINS = 1;
    static constexpr int HAND_LOSES = 2;
    static constexpr int HAND_TIES = 3;

    // Five default cards; value NO_HAND and its category until the hand is evaluated.
    CHandCards() = default;
    CHandCards(const CHandCards& other) = default;
    CHandCards& operator=(const CHandCards& other) = default;
    virtual ~CHandCards() = default;

    // Copies the card into position 0 to 4; another position is ignored.
    void SetCard(int index, const CCard& card);
    // The card at position 0 to 4; no card for another position.
    const CCard& GetCard(int index) const;

    // Rates the five cards, stores value and category and returns the value. A hand with no card or with a
    // card twice is not a hand: it gets NO_HAND.
    int Evaluate();
    // Sets the category from the stored value.
    void SetCategory();

    // 1 when this hand's value is lower (it wins), 2 when higher (it loses), 3 on equal values.
    int Compare(const CHandCards& other) const;

    // Category name of the stored value ("High Card" for NO_HAND as for every value above 6185).
    std::string GetHandName() const;

    int GetValue() const { return m_value; }
    int GetCategory() const { return m_category; }

    // Category of a hand value.
    static int CategoryOf(int value);

private:
    friend class CTableCards;

    std::array<CCard, CARD_COUNT> m_cards{};
    int m_category = HIGH_CARD;
    int m_value = NO_HAND;
};
