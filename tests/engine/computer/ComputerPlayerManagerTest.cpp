/*
 * Tests CComputerPlayerManager: its fixed chip draw table, loading names from group files into one
 * free pool, creating computer players from those names, and the manager thread that seats players
 * at come-and-go tables and reclaims their names. SServer builds a game server that does not
 * listen, holding CWatchedDesk tables whose counters the tests check afterwards. CSeatingGate
 * replaces the manager's sleeper so a test can hold the manager just before it seats a player. The
 * tests follow one order: SetGameServer and SetSleeper, then LoadConfig, then Start, and finally
 * Stop and RemoveAll.
 */
#include "engine/computer/ComputerPlayerManager.h"
#include "engine/computer/ComputerPlayer.h"
#include "engine/desk/GameDesk.h"
#include "engine/server/KelvaneGameServer.h"
#include "framework/Messages.h"
#include "tests/engine/computer/ComputerPlayerTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

using computer_test::CWatchedDesk;
using computer_test::WritePicture;

namespace {

// Upper bound for every WaitUntil here, so a stalled table fails the test instead of hanging it.
const int HANG_GUARD_MS = 120000;

// A name of the group file: name, initial chips, sex and photo path.
struct SName
{
    std::string name;
    // 0 asks the manager to draw random chips, which are always above 0; any other amount is kept,
    // e.g. "Rich" starts with 4321.
    int chips;
    int sex;
    // Empty, missing or undecodable paths make the player fall back to the manager's common photo.
    std::string photo;
};

// Writes one Group element per inner vector and one MockPlayer per name, with SeatNumber always 3.
// Names and paths are inserted as they stand, so they must not contain quotes, '<' or '&'.
void WriteGroups(const std::string& path, const std::vector<std::vector<SName>>& groups)
{
    // Binary mode keeps the explicit \r\n line ends byte for byte.
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MockPlayers>\r\n";
    for (const auto& group : groups) {
        out << "<Group>\r\n";
        for (const SName& n : group)
            out << "<MockPlayer SeatNumber=\"3\" PlayerName=\"" << n.name << "\" InitialChips=\"" << n.chips
                << "\" Sex=\"" << n.sex << "\" PhotoPath=\"" << n.photo << "\"/>\r\n";
        out << "</Group>\r\n";
    }
    out << "</MockPlayers>\r\n";
}

// A game server with watched tables (not listening: the manager needs only its tables).
struct SServer
{
    explicit SServer(CSleeper* sleeper) : m_sleeper(sleeper) {}

    CWatchedDesk* AddDesk(int id, int mockType, int maxMock, int limitType)
    {
        // Every table gets 10 as its low limit and shares the test's sleeper; the pointer is also
        // kept in m_desks for the checks.
        CWatchedDesk* desk = new CWatchedDesk(limitType, 10, mockType, m_sleeper);
        desk->m_id = id;
        desk->m_maxMockPlayer = maxMock;
        // Seeds from the id, e.g. table 2 gets 62, so each table deals differently but the same
        // way on every run.
        desk->SeedRandom(static_cast<uint64_t>(id) * 31);
        // A negative result fails the test, but the desk is still recorded in m_desks.
        EXPECT_GE(m_server.AddDesk(desk), 0);
        m_desks.push_back(desk);
        return desk;
    }

    // Sums listed computer players over all tables; 0 after RemoveAll shows that no player was
    // left behind at any table.
    int ComputerPlayersListed()
    {
        int total = 0;
        for (CWatchedDesk* desk : m_desks)
            total += desk->CountComputerPlayers();
        return total;
    }

    // Total hands finished on all tables, which the tests use to measure progress.
    int HandsEnded()
    {
        int total = 0;
        for (CWatchedDesk* desk : m_desks)
            total += desk->m_handsEnded.load();
        return total;
    }

    CSleeper* m_sleeper;
    CKelvaneGameServer m_server;
    std::vector<CWatchedDesk*> m_desks; // owned by the server
};

// Passes the manager's pause before seating only when the test lets it; every other pause only yields.
class CSeatingGate : public CSleeper
{
public:
    // Holds only the seating pause while m_hold is set, rechecking the stop token every 5 ms. It
    // returns false when a stop arrives or when there is no token, and true once the test releases
    // the hold. Every other pause only yields and returns false once a stop has been requested.
    bool Pause(int64_t ms, CStopToken* stop) override
    {
        if (ms == CComputerPlayerManager::SEAT_PAUSE_MS && m_hold.load()) {
            m_held.fetch_add(1);
            while (m_hold.load()) {
                if (stop == nullptr || stop->WaitFor(5))
                    return false;
            }
            return true;
        }
        std::this_thread::yield();
        return !(stop && stop->StopRequested());
    }

    // Starts true, so each manager blocks before its first seating until the test clears it.
    std::atomic<bool> m_hold{true};
    // Counts how many times the gate was entered. It is shared across passes, so the tests compare
    // it with the value read before Start.
    std::atomic<int> m_held{0};
};

// Names are Robot0, Robot1, ...; sex alternates 0 and 1, and every third name (i = 0, 3, 6, 9)
// gets the photo. For example, count 10 gives 4 names with a photo.
std::vector<SName> SampleNames(const std::string& photo, int count, int chips)
{
    std::vector<SName> names;
    for (int i = 0; i < count; ++i)
        names.push_back({"Robot" + std::to_string(i), chips, i % 2, i % 3 == 0 ? photo : ""});
    return names;
}

// The cases cover each band of the table: 1–20 are multiplied by 100 (19 → 1900), 21–199 by 10 (21
// → 210), and from 200 up the value is kept (200 → 200, 2500 → 2500).
TEST(ComputerPlayerManagerTest, RandomChipsFollowTheDrawTable)
{
    struct SCase
    {
        int v;
        int chips;
    };
    const SCase cases[] = {{0, 0},      {1, 100},   {19, 1900},   {20, 2000},  {21, 210},
                           {199, 1990}, {200, 200}, {1234, 1234}, {2500, 2500}};
    for (const SCase& c : cases)
        EXPECT_EQ(CComputerPlayerManager::ChipsForDraw(c.v), c.chips) << c.v;
}

// LoadConfig returns the total pool size after appending, so a file that cannot be opened leaves
// it at 6. Loading creates no player.
TEST(ComputerPlayerManagerTest, LoadConfigAppendsEveryGroupsNames)
{
    CTempFolder folder;
    const std::string groups = folder.File("ComputerPlayerconfig.dml");
    WriteGroups(groups, {{{"A", 0, 0, ""}, {"B", 10, 1, ""}, {"C", 0, 0, ""}},
                         {{"D", 0, 0, ""}, {"E", 0, 1, ""}, {"F", 5, 0, ""}}});
    CComputerPlayerManager manager;
    EXPECT_EQ(manager.LoadConfig(groups), 6);
    EXPECT_EQ(manager.LoadConfig(folder.File("missing.dml")), 6) << "a missing file adds nothing";
    EXPECT_EQ(manager.GetFreeNameCount(), 6);
    EXPECT_EQ(manager.GetPlayerCount(), 0);
    EXPECT_FALSE(manager.HasPending());
}

TEST(ComputerPlayerManagerTest, CreatedPlayersTakeTheirNameChipsSexAndPhoto)
{
    CTempFolder folder;
    const std::string own = folder.File("own.jpg");
    const std::string common = folder.File("common.jpg");
    ASSERT_TRUE(WritePicture(own, 40, false, 1));
    ASSERT_TRUE(WritePicture(common, 56, false, 2));
    const std::string longName(60, 'x');
    const std::string groups = folder.File("groups.dml");
    WriteGroups(groups,
                {{{"Zero", 0, 1, own}, {"Rich", 4321, 0, ""}, {longName, 0, 1, folder.File("no.jpg")}}});

    CComputerPlayerManager manager;
    manager.SetCommonPhotoPath(common);
    // A fixed seed makes the random chips repeat on every run.
    manager.SeedRandom(3);
    ASSERT_EQ(manager.LoadConfig(groups), 3);
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        CComputerPlayer* computer = manager.CreateComputerPlayer();
        ASSERT_NE(computer, nullptr);
        CPlayer* record = computer->GetPlayer();
        const std::string name = record->GetName();
        seen.insert(name);
        EXPECT_EQ(record->m_computerPlayer, 1);
        EXPECT_GT(record->m_chips, 0) << "random chips are drawn until they are above 0";
        CImage photo;
        ASSERT_TRUE(photo.Decode(record->GetPhoto(), CImage::FORMAT_JPEG)) << name;
        if (name == "Zero") {
            EXPECT_EQ(record->m_sex, 1);
            EXPECT_EQ(photo.GetWidth(), 40) << "its own photo";
        } else if (name == "Rich") {
            EXPECT_EQ(record->m_chips, 4321);
            EXPECT_EQ(photo.GetWidth(), 56) << "no photo path: the common photo";
        } else {
            // A 60-character name is cut to its first 39 characters.
            EXPECT_EQ(name, longName.substr(0, 39));
            EXPECT_EQ(photo.GetWidth(), 56) << "a photo that does not load: the common photo";
        }
        // Each creation moves one name from the free pool to the in-use set.
        EXPECT_EQ(manager.GetFreeNameCount(), 2 - i);
        EXPECT_EQ(manager.GetNamesInUseCount(), i + 1);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(manager.CreateComputerPlayer(), nullptr) << "no free name left";
    EXPECT_FALSE(manager.HasPending());
    // RemoveAll destroys the players and returns all three names to the free pool.
    manager.RemoveAll(1, 1);
    EXPECT_EQ(manager.GetFreeNameCount(), 3);
    EXPECT_EQ(manager.GetPlayerCount(), 0);
}

// Random chips over many draws: never 0, always one of the table's amounts.
TEST(ComputerPlayerManagerTest, RandomChipsAreNeverZero)
{
    CTempFolder folder;
    WriteGroups(folder.File("groups.dml"), {{{"Poor", 0, 0, ""}}});
    CComputerPlayerManager manager;
    manager.SetCommonPhotoPath("");
    manager.SeedRandom(99);
    ASSERT_EQ(manager.LoadConfig(folder.File("groups.dml")), 1);
    // One name suffices: RemoveAll hands it back after each of the 300 creations, so every draw
    // uses the same name.
    for (int i = 0; i < 300; ++i) {
        CComputerPlayer* computer = manager.CreateComputerPlayer();
        ASSERT_NE(computer, nullptr);
        const int chips = computer->GetPlayer()->m_chips;
        EXPECT_GT(chips, 0);
        EXPECT_LE(chips, 2500);
        // The common photo path is empty and the name has none, so no photo is loaded.
        EXPECT_FALSE(computer->GetPlayer()->HasPhoto()) << "no photo anywhere";
        manager.RemoveAll(1, 1);
    }
}

// Without a come-and-go table nothing is seated: the one player created stays pending, one name out.
TEST(ComputerPlayerManagerTest, WithoutComeAndGoTablesTheCreatedPlayerStaysPending)
{
    CScaledSleeper fast(0, 1);
    CScaledSleeper managerPace(1, 1000);
    SServer server(&fast);
    server.AddDesk(1, CGameDesk::MOCK_PREDEFINED_LEAVE, 4, LIMIT_FIXED);
    server.AddDesk(2, CGameDesk::MOCK_NONE, 3, LIMIT_NO);
    CTempFolder folder;
    WriteGroups(folder.File("groups.dml"), {SampleNames("", 5, 0)});
    CComputerPlayerManager manager;
    manager.SetGameServer(&server.m_server);
    manager.SetSleeper(&managerPace);
    ASSERT_EQ(manager.LoadConfig(folder.File("groups.dml")), 5);
    ASSERT_EQ(manager.Start(), 1);
    // Twenty manager turns give the thread ample chances to seat. The expectations below show it
    // created exactly one player and kept it pending, because no table is of the come-and-go type.
    ASSERT_TRUE(WaitUntil([&] { return manager.GetTurnCount() >= 20; }, HANG_GUARD_MS));
    EXPECT_TRUE(manager.HasPending());
    EXPECT_EQ(manager.GetPlayerCount(), 1);
    EXPECT_EQ(manager.GetFreeNameCount(), 4);
    EXPECT_EQ(server.ComputerPlayersListed(), 0);
    manager.Stop();
    manager.RemoveAll(1, 1);
    EXPECT_EQ(manager.GetFreeNameCount(), 5);
}

// Come-and-go tables filled by the manager's own thread: hundreds of hands, players leaving (by the
// dealer's draw or when broke) and their names coming back, chips of every hand conserved, every action
// valid, and at the end everything stopped, joined and freed.
TEST(ComputerPlayerManagerTest, ComputerPlayersComeAndGoWhileTablesPlay)
{
    CScaledSleeper fast(0, 1);
    CScaledSleeper managerPace(1, 1000);
    SServer server(&fast);
    CWatchedDesk* fixed = server.AddDesk(1, CGameDesk::MOCK_COME_AND_GO, 4, LIMIT_FIXED);
    CWatchedDesk* noLimit = server.AddDesk(2, CGameDesk::MOCK_COME_AND_GO, 3, LIMIT_NO);
    server.AddDesk(3, CGameDesk::MOCK_NONE, 0, LIMIT_POT);
    CTempFolder folder;
    const std::string photo = folder.File("photo.jpg");
    ASSERT_TRUE(WritePicture(photo, 32, false));
    std::vector<SName> names = SampleNames(photo, 10, 0);
    // A fixed amount of 3000 next to ten names with random chips.
    names.push_back({"Deep", 3000, 0, ""});
    WriteGroups(folder.File("groups.dml"), {names});
    // Tables run before the manager starts, so seated players are dealt in at once.
    server.m_server.StartAllDesks();
    {
        CComputerPlayerManager manager;
        manager.SetGameServer(&server.m_server);
        manager.SetSleeper(&managerPace);
        manager.SetCommonPhotoPath(photo);
        manager.SeedRandom(21);
        ASSERT_EQ(manager.LoadConfig(folder.File("groups.dml")), 11);
        ASSERT_EQ(manager.Start(), 1);
        // While the thread runs, a second Start returns 0.
        EXPECT_EQ(manager.Start(), 0) << "one manager thread";
        const bool played = WaitUntil(
            [&] { return server.HandsEnded() >= 300 && manager.GetReclaimedCount() >= 5; }, HANG_GUARD_MS);
        EXPECT_TRUE(played) << server.HandsEnded() << " hands, " << manager.GetReclaimedCount()
                            << " reclaimed";
        // Seated computer players stay within each table's maxMock of 4 and 3.
        EXPECT_LE(fixed->CountComputerPlayers(), 4);
        EXPECT_LE(noLimit->CountComputerPlayers(), 3);
        manager.Stop();
        EXPECT_TRUE(manager.HasEnded());
        manager.RemoveAll(1, 1);
        EXPECT_EQ(manager.GetPlayerCount(), 0);
        EXPECT_FALSE(manager.HasPending());
        EXPECT_EQ(manager.GetFreeNameCount(), 11) << "every name came back";
        EXPECT_EQ(server.ComputerPlayersListed(), 0);
    }
    // Runs after the manager's destructor, so these checks also cover what its teardown left at
    // the tables.
    for (CWatchedDesk* desk : server.m_desks) {
        desk->StopDesk();
        EXPECT_EQ(desk->m_chipMismatches.load(), 0);
        EXPECT_EQ(desk->m_refusedCodes.load(), 0);
        EXPECT_EQ(desk->m_invalidBets.load(), 0);
        EXPECT_EQ(desk->GetSeatedCount(), 0);
        EXPECT_EQ(desk->GetListedCount(), 0);
    }
    // Proves the chip checks actually ran on the come-and-go tables.
    EXPECT_GT(fixed->m_handsChecked.load() + noLimit->m_handsChecked.load(), 0);
}

// Stopping the manager while a new player waits to be seated takes that player off its table, gives its
// name back and destroys it once; nothing is left listed.
TEST(ComputerPlayerManagerTest, StopDuringSeatingRemovesThePendingPlayer)
{
    CSeatingGate gate;
    CScaledSleeper fast(0, 1);
    SServer server(&fast);
    CWatchedDesk* desk = server.AddDesk(1, CGameDesk::MOCK_COME_AND_GO, 5, LIMIT_FIXED);
    CTempFolder folder;
    WriteGroups(folder.File("groups.dml"), {SampleNames("", 4, 0)});
    server.m_server.StartAllDesks();
    // Three passes show that stopping during seating works repeatedly with the same table and the
    // same group file.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        CComputerPlayerManager manager;
        manager.SetGameServer(&server.m_server);
        manager.SetSleeper(&gate);
        ASSERT_EQ(manager.LoadConfig(folder.File("groups.dml")), 4);
        // Baseline for this pass, because the gate's counter carries over from earlier passes.
        const int held = gate.m_held.load();
        ASSERT_EQ(manager.Start(), 1);
        // m_held rising means the manager is parked in the seating pause with a player already
        // listed at the table.
        ASSERT_TRUE(WaitUntil([&] { return gate.m_held.load() > held; }, HANG_GUARD_MS));
        EXPECT_TRUE(manager.HasPending());
        EXPECT_EQ(desk->CountComputerPlayers(), 1) << "at the table, not yet seated";
        EXPECT_EQ(desk->GetSeatedCount(), 0);
        // The stop makes the gate return false, and the manager must then unlist and destroy the
        // pending player and return its name.
        manager.Stop();
        EXPECT_TRUE(manager.HasEnded());
        EXPECT_FALSE(manager.HasPending());
        EXPECT_EQ(manager.GetPlayerCount(), 0);
        EXPECT_EQ(manager.GetFreeNameCount(), 4);
        EXPECT_EQ(desk->CountComputerPlayers(), 0);
    }
    // Let seating through: the manager then seats players that play.
    gate.m_hold.store(false);
    CComputerPlayerManager manager;
    manager.SetGameServer(&server.m_server);
    manager.SetSleeper(&gate);
    ASSERT_EQ(manager.LoadConfig(folder.File("groups.dml")), 4);
    ASSERT_EQ(manager.Start(), 1);
    // At least two seated players and three finished hands show that seating works once the gate
    // is open.
    ASSERT_TRUE(WaitUntil([&] { return desk->GetSeatedCount() >= 2 && desk->m_handsEnded.load() >= 3; },
                          HANG_GUARD_MS));
    // The destructor stops the thread and removes everybody while the table plays.
}

} // namespace
