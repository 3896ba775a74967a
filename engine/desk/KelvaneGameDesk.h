#pragma once
// The hold'em table with ten seats, the only kind of table the server builds. Adds to CGameDesk how a lost
// connection is counted and how players who leave are dropped. Owned by the game server.

#include "engine/desk/GameDesk.h"

class CKelvaneGameDesk : public CGameDesk
{
public:
    CKelvaneGameDesk();
    ~CKelvaneGameDesk() override;

    // Counts lost-connection reports; from the tenth on the player is marked as leaving.
    void OnConnectionLost(CPlayer* connection) override;
    // Frees the seats of players marked as leaving and drops their connections (a player still in the
    // hand is folded first, and his table chips go back to his bank).
    void DropLeavingPlayers() override;
};
