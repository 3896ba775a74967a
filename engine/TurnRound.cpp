/*
 * Runs the turn as one board round at the rule's high limit.
 */
#include "engine/TurnRound.h"

#include "engine/KelvaneGameRule.h"

void CTurnRound::Run()
{
    RunBoardRound(m_rule->GetHighLimit(), 1);
}
