#include "engine/desk/KelvaneGameDesk.h"

#include "engine/hand/BetRound.h"
#include "engine/hand/GameRule.h"
#include "framework/Player.h"

CKelvaneGameDesk::CKelvaneGameDesk()
{
    SetName("KelvaneGameDesk");
    m_seatCount = MAX_SEATS;
}

CKelvaneGameDesk::~CKelvaneGameDesk()
{
    // The desk thread calls this class's operations: it must end before this part of the object goes.
    StopThreads();
    if (m_rule)
        m_rule->Halt();
    m_thread.Stop();
}

void CKelvaneGameDesk::OnConnectionLost(CPlayer* connection)
{
    if (!connection)
        return;
    const int reports = connection->m_troubleCounter.fetch_add(1) + 1;
    if (reports < LOST_REPORTS_TO_LEAVE)
        return;
    // A player who left the hand already keeps his marker; the others are no longer waited for.
    int code = -1;
    connection->GetPendingAction(&code, nullptr);
    if (code != CBetRound::PENDING_LEFT)
        connection->ClearPendingAction();
    connection->m_leaving = 1;
}

void CKelvaneGameDesk::DropLeavingPlayers()
{
    CDeskLock lock(this);
    for (;;) {
        CPlayer* leaving = nullptr;
        for (int i = 0; i < GetConnectionCount() && !leaving; ++i)
            if (GetConnection(i)->m_leaving)
                leaving = GetConnection(i);
        if (!leaving)
            return;
        // A player still in the hand is folded first, so that his chips stay in the pot and are accounted.
        if (m_rule)
            m_rule->ReleaseLeavingPlayer(leaving);
        // Everyone else is told; the leaver's own connection goes below.
        FreeSeat(leaving, true, leaving);
        if (!leaving->m_computerPlayer) {
            ReturnHeldChips(leaving);
            leaving->Disconnect();
        }
        RemoveConnection(leaving, 1);
    }
}
