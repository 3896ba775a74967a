#pragma once
// The computer-player manager: lets computer players come and go at the tables whose computer-player type
// is 4. Every 10 s its thread may create one from the free names of "ComputerPlayerconfig.dml" (the fewer
// computer players sit at the tables, the likelier), seats the waiting one at a table and seat that the
// game server offers, and reclaims the players that their tables have dropped, giving their names back.
// One per server console (or single-player host), which sets the game server, loads the names and starts
// it; it must be stopped and emptied (RemoveAll) before the game server deletes its tables.
//
// Lock order: the manager's lock, then a table's connection lock (through its computer players), then the
// records' own locks. The manager's thread pauses without holding its lock. Computer players' threads never
// take the manager's lock, so the manager may join them while holding it.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/GameServerConfig.h"
#include "platform/base/BaseThread.h"
#include "platform/base/NamedMutex.h"
#include "platform/base/Random.h"
#include "platform/base/Sleeper.h"

class CComputerPlayer;
class CComputerPlayerManager;
class CGameServer;

// Runs the manager's cycle.
class CComputerPlayerManagerThread : public CBaseThread
{
public:
    explicit CComputerPlayerManagerThread(CComputerPlayerManager* owner) : m_owner(owner) {}
    ~CComputerPlayerManagerThread() override { Stop(); }

protected:
    int Run() override;

private:
    CComputerPlayerManager* m_owner;
};

class CComputerPlayerManager
{
public:
    // The pause between two turns, and the pause between bringing a player to a table and seating it.
    static constexpr int CYCLE_MS = 10000;
    static constexpr int SEAT_PAUSE_MS = 2000;
    // Below this occupancy in percent a computer player is created every turn.
    static constexpr int CREATE_BELOW_PERCENT = 20;
    // Random chips are drawn from 0 to this value.
    static constexpr int CHIPS_DRAW_TOP = 2500;

    CComputerPlayerManager();
    ~CComputerPlayerManager();
    CComputerPlayerManager(const CComputerPlayerManager&) = delete;
    CComputerPlayerManager& operator=(const CComputerPlayerManager&) = delete;

    // The game server whose tables the players visit; set before Start.
    void SetGameServer(CGameServer* server) { m_gameServer = server; }
    CGameServer* GetGameServer() const { return m_gameServer; }
    // Appends the names of the group file to the free names. Returns the number of free names.
    int LoadConfig(const std::string& path = "ComputerPlayerconfig.dml");
    // The default photo for players whose own photo does not load.
    void SetCommonPhotoPath(const std::string& path);

    // Starts the manager's thread. 1 started, 0 when it was running already or could not be created.
    int Start();
    // Ends the manager's thread and joins it; a player being seated is taken off its table and destroyed.
    void Stop();
    bool IsRunning() const { return m_running.load() != 0; }
    bool HasEnded() const { return m_ended.load() != 0; }

    // Asks every computer player of the manager to stop. Without wake that is all; with wake they are also
    // woken and joined, and with deleteFlag each leaves the manager's list, is taken off its table, gets its
    // name back into the free names and is destroyed. Stops the manager's thread first when it deletes.
    void RemoveAll(int wake, int deleteFlag);

    // A new computer player from a random free name, in the manager's list (not yet at a table); null
    // without free names. The manager's turn makes it the pending player.
    CComputerPlayer* CreateComputerPlayer();

    int GetPlayerCount();
    int GetFreeNameCount();
    int GetNamesInUseCount();
    bool HasPending();
    // Players reclaimed after their tables dropped them, and turns taken, since construction.
    int GetReclaimedCount() const { return m_reclaimed.load(); }
    int GetTurnCount() const { return m_turns.load(); }
    // Copies of the computer players' records' names, for checks.
    std::vector<std::string> GetPlayerNames();

    // Test seams: the pauses' sleeper (also handed to the players) and fixed seeds.
    void SetSleeper(CSleeper* sleeper) { m_sleeper = sleeper ? sleeper : &CSleeper::Default(); }
    void SeedRandom(uint64_t seed);

    // The random chips of a draw from 0 to CHIPS_DRAW_TOP: v x 100 below 20, 2000 at 20, v x 10 up to 199,
    // v from 200 up.
    static int ChipsForDraw(int v);

private:
    friend class CComputerPlayerManagerThread;
    // A player and the name record it was made from.
    struct SManaged
    {
        CComputerPlayer* player = nullptr;
        MockPlayerRecord name;
    };

    int ManagerThread();
    // One turn of the manager's thread after its pause: create, seat, reclaim.
    void RunTurn();
    bool ShouldStop() const;
    // Brings the pending player to a table and seats it; a refused seat or a stop destroys it.
    void SeatPending();
    // Destroys every player of the manager that no table lists any more, giving its name back.
    void ReclaimLeftPlayers();
    // Takes the player out of the list (lock held), gives its name back and destroys it.
    void RemoveAndDestroy(CComputerPlayer* player);
    // Stops and joins the player's thread, takes it off its table and deletes it with its record.
    static void DestroyComputerPlayer(CComputerPlayer* player);

    CNamedMutex m_lock{"ComputerPlayerManager"};
    std::vector<SManaged> m_players;           // guarded by m_lock
    CComputerPlayer* m_pending = nullptr;      // guarded by m_lock
    std::vector<MockPlayerRecord> m_freeNames; // guarded by m_lock
    CGameServer* m_gameServer = nullptr;
    std::string m_commonPhoto = "ComputerPhotos/commonPhoto.jpg"; // guarded by m_lock
    CRandom m_random;                                             // guarded by m_lock
    CSleeper* m_sleeper = &CSleeper::Default();
    std::atomic<int> m_running{0};
    std::atomic<int> m_ended{1};
    std::atomic<int> m_reclaimed{0};
    std::atomic<int> m_turns{0};
    CComputerPlayerManagerThread m_thread{this};
};
