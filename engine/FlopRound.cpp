/*
 * Runs the flop: a board round of three cards at the rule's low limit.
 */
#include "engine/FlopRound.h"

#include "engine/KelvaneGameRule.h"

void CFlopRound::Run()
{
    RunBoardRound(m_rule->GetLowLimit(), 3);
}
