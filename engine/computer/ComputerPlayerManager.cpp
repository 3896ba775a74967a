/*
 * The manager's thread pauses CYCLE_MS between turns; each turn may create one player from a
 * random free name, tries to seat the pending player at a table and seat the game server picks,
 * and reclaims players that no table lists any more. A name moves from m_freeNames into m_players
 * when a player is made, and goes back when that player is destroyed. Destroying a player stops
 * its thread, takes it off its table and deletes it, in that order.
 */
#include "engine/computer/ComputerPlayerManager.h"

#include "engine/computer/ComputerPlayer.h"
#include "engine/desk/GameDesk.h"
#include "engine/server/GameServer.h"
#include "framework/Messages.h"

#include <algorithm>
#include <cstring>

int CComputerPlayerManagerThread::Run()
{
    return m_owner->ManagerThread();
}

CComputerPlayerManager::CComputerPlayerManager() = default;

CComputerPlayerManager::~CComputerPlayerManager()
{
    Stop();
    // Joins and deletes every remaining player, so none is left to run after the manager.
    RemoveAll(1, 1);
}

int CComputerPlayerManager::LoadConfig(const std::string& path)
{
    std::vector<MockPlayerRecord> names;
    CComputerPlayerConfig(path).LoadGroups(names);
    // The file is read before the lock is taken, so no file reading happens under the manager's
    // lock.
    CNamedMutexGuard lock(m_lock);
    for (MockPlayerRecord& name : names) {
        // Texts of a record are kept terminated whatever the reader left in them.
        name.playerName[sizeof(name.playerName) - 1] = '\0';
        name.photoPath[sizeof(name.photoPath) - 1] = '\0';
        m_freeNames.push_back(name);
    }
    // The count covers names that were free before this call as well, since the loaded ones are
    // appended.
    return static_cast<int>(m_freeNames.size());
}

void CComputerPlayerManager::SetCommonPhotoPath(const std::string& path)
{
    CNamedMutexGuard lock(m_lock);
    m_commonPhoto = path;
}

void CComputerPlayerManager::SeedRandom(uint64_t seed)
{
    CNamedMutexGuard lock(m_lock);
    m_random.Seed(seed);
}

int CComputerPlayerManager::Start()
{
    if (m_running.load())
        return 0;
    // Set before the thread starts so its first ShouldStop check sees it running; on failure both
    // flags go back so IsRunning and HasEnded report no thread.
    m_running.store(1);
    m_ended.store(0);
    if (m_thread.Start() != 1) {
        m_running.store(0);
        m_ended.store(1);
        return 0;
    }
    return 1;
}

void CComputerPlayerManager::Stop()
{
    m_running.store(0);
    m_thread.Stop();
}

bool CComputerPlayerManager::ShouldStop() const
{
    return !m_running.load() || m_thread.StopRequested();
}

int CComputerPlayerManager::ManagerThread()
{
    m_ended.store(0);
    while (!ShouldStop()) {
        // A turn runs only when Pause reports a completed pause and no stop is seen after it, so
        // no turn starts after Stop.
        if (!m_sleeper->Pause(CYCLE_MS, &m_thread.StopToken()) || ShouldStop())
            break;
        RunTurn();
        m_turns.fetch_add(1);
    }
    m_ended.store(1);
    return 0;
}

// Worked values: 7 gives 700, 19 gives 1900, 20 gives 2000, 21 gives 210, 150 gives 1500, 2500
// gives 2500, and 0 gives 0.
int CComputerPlayerManager::ChipsForDraw(int v)
{
    if (v < 20)
        return v * 100;
    if (v == 20)
        return 2000;
    if (v < 200)
        return v * 10;
    return v;
}

CComputerPlayer* CComputerPlayerManager::CreateComputerPlayer()
{
    CNamedMutexGuard lock(m_lock);
    if (m_freeNames.empty())
        return nullptr;
    const int index = m_random.Below(static_cast<int>(m_freeNames.size()));
    SManaged managed;
    managed.name = m_freeNames[static_cast<size_t>(index)];
    // Removing the name keeps two live players from sharing it until it is given back.
    m_freeNames.erase(m_freeNames.begin() + index);

    CComputerPlayer* computer = new CComputerPlayer();
    computer->SetSleeper(m_sleeper);
    CPlayer* record = computer->GetPlayer();
    record->SetName(WireText(managed.name.playerName));
    record->m_sex = managed.name.sex;
    record->m_chips = managed.name.initialChips;
    // The return value is not checked, so a player whose pictures do not load still joins without
    // a photo.
    computer->LoadPhoto(WireText(managed.name.photoPath), m_commonPhoto);
    if (managed.name.initialChips <= 0) {
        // A player without chips would be refused its seat: draw until the amount is above 0.
        int chips = 0;
        while (chips <= 0)
            chips = ChipsForDraw(m_random.Below(CHIPS_DRAW_TOP + 1));
        record->m_chips = chips;
    }
    managed.player = computer;
    m_players.push_back(managed);
    return computer;
}

void CComputerPlayerManager::RunTurn()
{
    if (ShouldStop() || m_gameServer == nullptr)
        return;
    const int most = m_gameServer->GetTotalMaxComputerPlayers();
    if (most > 0) {
        const long long seated = m_gameServer->GetTotalComputerPlayers();
        // Example: 3 seated of 20 gives 15, and every draw below 15 is under 20, so a player is
        // made; 12 of 20 gives 60, and a draw below 20 has a 20 in 60 chance. With none seated, 0
        // is raised to 1 and Below(1) yields 0, so a player is made.
        int occupancy = static_cast<int>(100 * seated / most);
        if (occupancy <= 0)
            occupancy = 1;
        {
            CNamedMutexGuard lock(m_lock);
            // At most one player waits to be seated; a new one is made only after the last was
            // seated or destroyed.
            if (m_pending == nullptr && m_random.Below(occupancy) < CREATE_BELOW_PERCENT)
                m_pending = CreateComputerPlayer();
        }
        // Also runs in turns that made no player, so a pending player that got no seat earlier is
        // tried again.
        SeatPending();
    }
    ReclaimLeftPlayers();
}

void CComputerPlayerManager::SeatPending()
{
    CComputerPlayer* pending;
    {
        CNamedMutexGuard lock(m_lock);
        // Copied out so the seat pause and the table's locks happen without the manager's lock.
        pending = m_pending;
    }
    if (pending == nullptr || ShouldStop())
        return;
    int deskIndex = -1;
    int seat = -1;
    if (m_gameServer->PickSeatForComputerPlayer(&deskIndex, &seat) != 1)
        return; // no table below its maximum or no free seat: try again next turn
    CGameDesk* desk = m_gameServer->GetDesk(deskIndex);
    if (desk == nullptr || ShouldStop())
        return;
    pending->EnterDesk(desk);
    // The table shows the newcomer before it sits down.
    if (!m_sleeper->Pause(SEAT_PAUSE_MS, &m_thread.StopToken()) || ShouldStop() || !pending->IsListed()) {
        RemoveAndDestroy(pending);
        return;
    }
    if (pending->RequestSeat(seat) != 1) {
        // Seat taken meanwhile: a player without a seat would only fill a place at the table.
        RemoveAndDestroy(pending);
        return;
    }
    // The answering thread starts only once the seat is granted; if it cannot start, the seated
    // player is destroyed, and LeaveDesk takes it off the table.
    if (pending->Start() != 1) {
        RemoveAndDestroy(pending);
        return;
    }
    CNamedMutexGuard lock(m_lock);
    m_pending = nullptr;
}

void CComputerPlayerManager::RemoveAndDestroy(CComputerPlayer* player)
{
    {
        CNamedMutexGuard lock(m_lock);
        if (m_pending == player)
            m_pending = nullptr;
        auto found = std::find_if(m_players.begin(), m_players.end(),
                                  [player](const SManaged& managed) { return managed.player == player; });
        // A player already taken out of the list is left alone, so it is never deleted twice.
        if (found == m_players.end())
            return;
        m_freeNames.push_back(found->name);
        m_players.erase(found);
    }
    // Deleted outside the lock, so joining the thread and leaving the table do not hold the
    // manager's lock.
    DestroyComputerPlayer(player);
}

void CComputerPlayerManager::DestroyComputerPlayer(CComputerPlayer* player)
{
    if (player == nullptr)
        return;
    player->Stop();
    player->LeaveDesk();
    delete player;
}

void CComputerPlayerManager::ReclaimLeftPlayers()
{
    CNamedMutexGuard lock(m_lock);
    // The index counts down, so an erase does not skip the next entry.
    for (size_t i = m_players.size(); i-- > 0;) {
        CComputerPlayer* player = m_players[i].player;
        // The pending player is not listed between its creation and EnterDesk, and would otherwise
        // be reclaimed before it reaches a table.
        if (player == m_pending || player->IsListed())
            continue;
        // Dropped by its table (it left, or lost its seat): the name is free again.
        player->Stop();
        m_freeNames.push_back(m_players[i].name);
        m_players.erase(m_players.begin() + static_cast<std::ptrdiff_t>(i));
        DestroyComputerPlayer(player);
        m_reclaimed.fetch_add(1);
    }
}

void CComputerPlayerManager::RemoveAll(int wake, int deleteFlag)
{
    {
        CNamedMutexGuard lock(m_lock);
        for (const SManaged& managed : m_players)
            managed.player->RequestStop();
    }
    if (!wake)
        return;
    // Nothing may be deleted under the manager's thread while it seats a player.
    if (deleteFlag)
        Stop();
    CNamedMutexGuard lock(m_lock);
    for (size_t i = m_players.size(); i-- > 0;) {
        CComputerPlayer* player = m_players[i].player;
        player->Stop();
        // Without deleteFlag the players are joined but stay in the list and at their tables.
        if (!deleteFlag)
            continue;
        if (player == m_pending)
            m_pending = nullptr;
        m_freeNames.push_back(m_players[i].name);
        m_players.erase(m_players.begin() + static_cast<std::ptrdiff_t>(i));
        DestroyComputerPlayer(player);
    }
}

int CComputerPlayerManager::GetPlayerCount()
{
    CNamedMutexGuard lock(m_lock);
    return static_cast<int>(m_players.size());
}

int CComputerPlayerManager::GetFreeNameCount()
{
    CNamedMutexGuard lock(m_lock);
    return static_cast<int>(m_freeNames.size());
}

int CComputerPlayerManager::GetNamesInUseCount()
{
    return GetPlayerCount();
}

bool CComputerPlayerManager::HasPending()
{
    CNamedMutexGuard lock(m_lock);
    return m_pending != nullptr;
}

std::vector<std::string> CComputerPlayerManager::GetPlayerNames()
{
    CNamedMutexGuard lock(m_lock);
    std::vector<std::string> names;
    for (const SManaged& managed : m_players)
        names.push_back(managed.player->GetPlayer()->GetName());
    return names;
}
