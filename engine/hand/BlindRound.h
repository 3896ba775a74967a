#pragma once
// Round 1 of a hold'em hand: waits for two players, moves the button, posts the blinds (and the big blinds
// of new players), deals the hole cards and runs the betting before the flop. Owned by the rule set.

#include "engine/hand/BetRound.h"

class CBlindRound : public CBetRound
{
public:
    static constexpr int ANNOUNCE_PAUSE_MS = 2000;
    static constexpr int BUTTON_PAUSE_MS = 500;
    static constexpr int HOLE_CARD_PAUSE_MS = 200;
    static constexpr int WAIT_PLAYERS_PAUSE_MS = 200;

    CBlindRound() : CBetRound(1) {}
    ~CBlindRound() override = default;

    void Run() override;
    // Deals two hole cards to every player in the hand, one pass per card, starting after the dealer seat.
    virtual void DealHoleCards();

    // While set, the round announces the start of play and waits 2 s. Desk thread.
    int m_announce = 1;

protected:
    void PostBlindsAndDeal();
    void PostBlind(CPlayer* player, bool small);
};
