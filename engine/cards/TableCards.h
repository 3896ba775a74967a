#pragma once
// The card workspace of one hand as one player sees it: the known cards (own hole cards, then the board),
// the board, the hole cards by seat, and the best five of the known cards. It rates two hole cards before
// the flop by a fixed 13 x 13 table, and from the flop on counts the share of all possible opponent hands
// of unseen cards that the seat's hand beats or ties.
// Each user owns its own workspace (a computer player's strategy, the showdown, the client's table
// window); it has no lock.

#include "engine/cards/Card.h"
#include "engine/cards/HandCards.h"
#include "engine/cards/HandTables.h"

#include <array>

class CTableCards
{
public:
    static constexpr int MAX_KNOWN = 7;
    static constexpr int MAX_BOARD = 5;
    static constexpr int SEAT_COUNT = 10;
    static constexpr int HOLE_PER_SEAT = 2;
    // Answer of GetHoleCardValue when the seat does not hold two hole cards: a neutral value, neither good
    // nor bad.
    static constexpr int NO_HOLE_VALUE = 0;

    CTableCards() = default;
    CTableCards(const CTableCards& other) = default;
    CTableCards& operator=(const CTableCards& other) = default;
    virtual ~CTableCards() = default;

    // Empties the known cards, the board and every seat's hole cards, and clears the best hand.
    void Reset();

    // Each adding operation ignores no card (rank 0) and a card beyond its capacity: 7 known cards, 5 board
    // cards, 2 hole cards for each seat 0 to 9 (another seat is ignored).
    void AddCard(const CCard& card);
    void AddBoardCard(const CCard& card);
    void AddHoleCard(const CCard& card, int seat);

    // Fills the best hand from the known cards (SelectBestFive).
    void FindBestHand();
    // Best five of 5, 6 or 7 known cards; among equally strong choices the first five-card subset in
    // lexicographic order of positions. Another count, or a card known twice, leaves the best hand's cards
    // and category and sets its value to NO_HAND. The value comes from the known cards' running state in one
    // lookup, and the five cards from the rank counts (and suit) that the value stands for.
    void SelectBestFive();

    // Pre-flop value of the seat's two hole cards, higher is stronger; NO_HOLE_VALUE unless the seat holds
    // two different cards.
    int GetHoleCardValue(int seat) const;

    // Share (0 to 1) of all opponent hands of two unseen cards that the seat's hand beats or ties, with the
    // share that beats it in shareLost. Rates only when cardCount is 2 + the board count, the board holds 3
    // to 5 cards, the seat holds two hole cards and no card is known twice; otherwise 0 with shareLost 0.
    double CalcWinProbability(int cardCount, int seat, double& shareLost) const;

    // The counting step: for every pair of cards outside the seat's hole cards and the board, adds one to
    // wins when the seat's best hand with the board beats the pair's, to ties on equal strength and to losses
    // otherwise. Counts nothing unless boardCount is 3 to 5, the seat holds two hole cards and all these
    // cards are different real cards. Pairs are added to the board's running key: without a flush a pair's
    // value depends on its two ranks alone, so each pair of ranks is rated once and counted for all its
    // pairs; the pairs that complete a flush are then rated again by their suit.
    void CountOutcomes(const CCard* board, int boardCount, int seat, int& wins, int& losses, int& ties) const;

    const CHandCards& GetBestHand() const { return m_best; }
    int GetKnownCount() const { return m_knownCount; }
    int GetBoardCount() const { return m_boardCount; }
    // Hole cards held by the seat (0 to 2); 0 for a seat outside 0 to 9.
    int GetHoleCount(int seat) const;
    // The cards by position; no card outside the filled positions.
    const CCard& GetKnownCard(int index) const;
    const CCard& GetBoardCard(int index) const;
    // The seat's first (index 0) or second (index 1) hole card.
    const CCard& GetHoleCard(int seat, int index) const;

private:
    // What FindBestHand reads first, next to the best hand that it writes: the known cards' running state,
    // added to as each card comes, and their compact indexes.
    CHandState m_knownState;
    std::array<uint8_t, MAX_KNOWN> m_knownIndex{};
    int m_knownCount = 0;
    CHandCards m_best;
    // The cards are kept as compact indexes (a card of the 52 by GetCard), so that a workspace stays small.
    std::array<uint8_t, MAX_BOARD> m_boardIndex{};
    int m_boardCount = 0;
    // A seat's first hole card is at slot seat, its second at slot SEAT_COUNT + seat.
    std::array<uint8_t, SEAT_COUNT * HOLE_PER_SEAT> m_holeIndex{};
    std::array<int, SEAT_COUNT> m_holeCount{};

    // The card of a compact index (0 to 51).
    static const CCard& GetCard(unsigned index);
    // CountOutcomes for a board given by its running state.
    void CountOnBoard(const CHandState& boardState, int boardCount, int seat, int& wins, int& losses,
                      int& ties) const;
};
