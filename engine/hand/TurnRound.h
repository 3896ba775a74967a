#pragma once
// Round 3 of a hold'em hand: the turn (1 board card) and its betting, with the high limit as the unit. Owned
// by the rule set.

#include "engine/hand/BetRound.h"

class CTurnRound : public CBetRound
{
public:
    CTurnRound() : CBetRound(3) {}
    ~CTurnRound() override = default;

    void Run() override;
};
