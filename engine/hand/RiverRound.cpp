/*
 * Runs the river's betting: one board card, high limit as unit.
 */
#include "engine/hand/RiverRound.h"

#include "engine/hand/KelvaneGameRule.h"

void CRiverRound::Run()
{
    RunBoardRound(m_rule->GetHighLimit(), 1);
}
