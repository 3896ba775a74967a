/*
 * Runs the flop: three board cards, then betting in low-limit units.
 */
#include "engine/hand/FlopRound.h"

#include "engine/hand/KelvaneGameRule.h"

void CFlopRound::Run()
{
    RunBoardRound(m_rule->GetLowLimit(), 3);
}
