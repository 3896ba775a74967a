/*
 * Runs the turn's betting: one board card, high limit as unit.
 */
#include "engine/hand/TurnRound.h"

#include "engine/hand/KelvaneGameRule.h"

void CTurnRound::Run()
{
    RunBoardRound(m_rule->GetHighLimit(), 1);
}
