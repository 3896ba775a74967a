#pragma once
// Round 2 of a hold'em hand: the flop (3 board cards) and its betting, with the low limit as the unit. Owned
// by the rule set.

#include "engine/hand/BetRound.h"

class CFlopRound : public CBetRound
{
public:
    CFlopRound() : CBetRound(2) {}
    ~CFlopRound() override = default;

    void Run() override;
};
