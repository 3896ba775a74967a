#pragma once
// Round 4 of a hold'em hand: the river (1 board card) and its betting, with the high limit as the unit. Owned
// by the rule set.

#include "engine/hand/BetRound.h"

class CRiverRound : public CBetRound
{
public:
    CRiverRound() : CBetRound(4) {}
    ~CRiverRound() override = default;

    void Run() override;
};
