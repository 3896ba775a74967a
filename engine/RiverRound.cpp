/*
 * Plays its round as a board round at the rule's high limit.
 */
#include "engine/RiverRound.h"

#include "engine/KelvaneGameRule.h"

void CRiverRound::Run()
{
    RunBoardRound(m_rule->GetHighLimit(), 1);
}
