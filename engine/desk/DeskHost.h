#pragma once
// What a table needs from the game server that hosts it: the hooks through which the operator's window
// follows the table's players and state, the notice mode, and the cache of player photos. The game server
// implements it; every operation has a harmless default, so a table works without a host (tests, the
// single-player edition before its server is set).
//
// Called on whichever thread changed the table (receive, desk or computer-player threads), often with the
// table's connection lock held (lock order: table, then whatever the host takes inside).

#include <cstdint>
#include <vector>

// A copy of a cached player photo.
struct SDeskPhoto
{
    int accountId = -1;
    std::vector<uint8_t> bytes;
    int64_t time = 0;
};

class CDeskHost
{
public:
    // While the notice mode is this value, tables send no chat notices about stopping and resuming.
    static constexpr int NOTICE_MODE_QUIET = 1;

    virtual ~CDeskHost() = default;

    // The table's connections or seats changed.
    virtual void OnDeskPlayersChanged(int deskId) {}
    // The table was stopped or resumed.
    virtual void OnDeskStateChanged(int deskId) {}
    virtual int GetNoticeMode() const { return NOTICE_MODE_QUIET + 1; }
    // A copy of the cached photo of the account; false when none is cached.
    virtual bool FindCachedPhoto(int accountId, SDeskPhoto* photo) { return false; }
};
