#include "engine/computer/ComputerPlayer.h"
#include "engine/desk/GameDesk.h"
#include "engine/hand/BetRound.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Messages.h"
#include "platform/image/Image.h"
#include "tests/engine/computer/ComputerPlayerTestSupport.h"
#include "tests/support/LockstepClock.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using computer_test::CWatchedDesk;
using computer_test::WritePicture;

namespace {

// Generous guard against a stalled table: a healthy run takes a small fraction of it.
const int HANG_GUARD_MS = 120000;

struct SFastSleeper
{
    CScaledSleeper sleeper{0, 1};
};

// Seats n computer players at the table (seats 0, 2, 4, ...) with the given chips, and starts them.
std::vector<std::unique_ptr<CComputerPlayer>> SeatPlayers(CGameDesk& desk, int n, int chips,
                                                          CSleeper* sleeper, uint64_t seed)
{
    std::vector<std::unique_ptr<CComputerPlayer>> players;
    for (int i = 0; i < n; ++i) {
        auto player = std::make_unique<CComputerPlayer>();
        player->SetSleeper(sleeper);
        player->SeedRandom(seed + static_cast<uint64_t>(i));
        player->GetPlayer()->SetName("Bot" + std::to_string(i));
        player->GetPlayer()->m_chips = chips;
        EXPECT_EQ(player->EnterDesk(&desk), 1);
        EXPECT_EQ(player->RequestSeat((2 * i) % CGameDesk::MAX_SEATS), 1);
        EXPECT_EQ(player->Start(), 1);
        players.push_back(std::move(player));
    }
    return players;
}

// The players' chips between hands (the pot of a settled hand has been paid out).
long long TotalChips(CGameDesk& desk, const std::vector<std::unique_ptr<CComputerPlayer>>& players)
{
    CDeskLock lock(&desk);
    long long total = 0;
    for (const auto& player : players)
        total += player->GetPlayer()->m_chips;
    return total;
}

TEST(ComputerPlayerTest, NewPlayerIsALoggedOnComputerRecordWithAStrategy)
{
    CComputerPlayer computer;
    CPlayer* record = computer.GetPlayer();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_chips, CComputerPlayer::START_CHIPS);
    EXPECT_EQ(record->m_computerPlayer, 1);
    EXPECT_EQ(record->m_logonState.load(), 1);
    EXPECT_EQ(record->m_inHand, 0);
    EXPECT_EQ(record->m_accountId, -1);
    EXPECT_EQ(record->m_seat, -1);
    ASSERT_NE(computer.GetStrategy(), nullptr);
    EXPECT_EQ(computer.GetStrategy()->GetOwner(), &computer);
    EXPECT_EQ(computer.GetDesk(), nullptr);
    EXPECT_FALSE(computer.IsRunning());
    EXPECT_TRUE(computer.HasThreadEnded());
    EXPECT_FALSE(computer.IsListed());
}

TEST(ComputerPlayerTest, LoadPhotoFallsBackAndRefusesWhatATableCannotSend)
{
    CTempFolder folder;
    const std::string small = folder.File("small.jpg");
    const std::string other = folder.File("other.jpg");
    const std::string large = folder.File("large.jpg");
    const std::string broken = folder.File("broken.jpg");
    ASSERT_TRUE(WritePicture(small, 48, false));
    ASSERT_TRUE(WritePicture(other, 64, false, 7));
    ASSERT_TRUE(WritePicture(large, 200, true));
    {
        std::ofstream out(broken, std::ios::binary);
        out << "\xFF\xD8\xFF not really a picture";
    }
    const std::string missing = folder.File("missing.jpg");
    struct SCase
    {
        std::string primary;
        std::string fallback;
        int result;
        int width; // of the photo kept, 0 none
    };
    const SCase cases[] = {
        {small, other, 1, 48},  {"", other, 1, 64},    {missing, other, 1, 64},
        {broken, other, 1, 64}, {large, other, 1, 64}, {missing, missing, 0, 0},
        {"", "", 0, 0},         {large, large, 0, 0},  {missing, small, 1, 48},
    };
    for (const SCase& c : cases) {
        CComputerPlayer computer;
        SCOPED_TRACE(c.primary + " | " + c.fallback);
        EXPECT_EQ(computer.LoadPhoto(c.primary, c.fallback), c.result);
        const std::vector<uint8_t> photo = computer.GetPlayer()->GetPhoto();
        EXPECT_EQ(computer.GetPlayer()->HasPhoto(), c.width > 0);
        EXPECT_LE(photo.size(), static_cast<size_t>(PHOTO_MAX_BYTES));
        if (c.width > 0) {
            CImage decoded;
            ASSERT_TRUE(decoded.Decode(photo, CImage::FORMAT_JPEG));
            EXPECT_EQ(decoded.GetWidth(), c.width);
        }
    }
    // The too-large picture really is too large once encoded.
    CImage picture;
    ASSERT_TRUE(picture.Load(large));
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(picture.EncodeJpeg(encoded));
    EXPECT_GT(encoded.size(), static_cast<size_t>(PHOTO_MAX_BYTES));
}

TEST(ComputerPlayerTest, ShippedPhotosLoadAndFitAPhotoMessage)
{
    const std::string folder = std::string(KELVANE_SOURCE_DIR) + "/data/ComputerPhotos/";
    for (const char* name : {"commonPhoto.jpg", "Amber.jpg", "Bruno.jpg", "Cleo.jpg", "Dario.jpg"}) {
        CComputerPlayer computer;
        EXPECT_EQ(computer.LoadPhoto(folder + name, ""), 1) << name;
        EXPECT_GT(computer.GetPlayer()->GetPhoto().size(), 0u) << name;
    }
}

TEST(ComputerPlayerTest, SeatRequestIsAnsweredByTheTable)
{
    SFastSleeper fast;
    CWatchedDesk desk(LIMIT_FIXED, 10, CGameDesk::MOCK_PREDEFINED_LEAVE, &fast.sleeper);
    CComputerPlayer first;
    CComputerPlayer second;
    CComputerPlayer broke;
    CComputerPlayer outside;
    broke.GetPlayer()->m_chips = 0;

    EXPECT_EQ(outside.RequestSeat(1), 0) << "not at a table";
    ASSERT_EQ(first.EnterDesk(&desk), 1);
    ASSERT_EQ(second.EnterDesk(&desk), 1);
    ASSERT_EQ(broke.EnterDesk(&desk), 1);
    EXPECT_EQ(first.EnterDesk(&desk), 1) << "a second entry does not list the record twice";
    EXPECT_EQ(first.GetPlayer()->GetListCount(), 1);
    EXPECT_TRUE(first.IsListed());

    struct SCase
    {
        CComputerPlayer* player;
        int seat;
        int result;
    };
    const SCase cases[] = {
        {&first, 3, 1},   // free seat
        {&second, 3, 0},  // taken meanwhile
        {&broke, 5, 0},   // no chips
        {&second, 10, 0}, // beyond the seats
        {&second, -1, 0}, {&second, 4, 1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.player->RequestSeat(c.seat), c.result) << "seat " << c.seat;
    EXPECT_EQ(first.GetPlayer()->m_seat, 3);
    EXPECT_EQ(second.GetPlayer()->m_seat, 4);
    EXPECT_EQ(broke.GetPlayer()->m_seat, -1);
    EXPECT_EQ(desk.GetSeatedCount(), 2);

    // Leaving frees the seat of a seated player and unlists an unseated one.
    first.LeaveDesk();
    broke.LeaveDesk();
    EXPECT_FALSE(first.IsListed());
    EXPECT_FALSE(broke.IsListed());
    EXPECT_EQ(desk.Seat(3)->m_player, nullptr);
    EXPECT_EQ(desk.GetSeatedCount(), 1);
    EXPECT_EQ(desk.CountComputerPlayers(), 1);
}

// Each limit type: four computer players play hundreds of hands by themselves. Every action they hand in
// is one the round allows, no bet of theirs is one the table would fold them for, and the chips of each
// hand's players are the same at its start and its end.
TEST(ComputerPlayerTest, ComputerPlayersPlayHundredsOfHandsAlone)
{
    struct SCase
    {
        int limitType;
        int lowLimit;
        int chips;
    };
    const SCase cases[] = {{LIMIT_FIXED, 10, 400}, {LIMIT_POT, 10, 300}, {LIMIT_NO, 10, 200}};
    const int hands = 120;
    for (const SCase& c : cases) {
        SCOPED_TRACE("limit type " + std::to_string(c.limitType));
        SFastSleeper fast;
        CWatchedDesk desk(c.limitType, c.lowLimit, CGameDesk::MOCK_PREDEFINED_LEAVE, &fast.sleeper);
        desk.SeedRandom(11 + c.limitType);
        auto players = SeatPlayers(desk, 4, c.chips, &fast.sleeper, 100 * c.limitType);
        const long long before = TotalChips(desk, players);
        desk.Resume();
        desk.StartDesk();
        // Players who lose everything leave; with fewer than two seated the table waits.
        const bool played = WaitUntil(
            [&] { return desk.m_handsEnded.load() >= hands || desk.GetSeatedCount() < 2; }, HANG_GUARD_MS);
        desk.StopDesk();
        EXPECT_TRUE(played) << "the table stalled after " << desk.m_handsEnded.load() << " hands";
        EXPECT_GE(desk.m_handsEnded.load(), desk.GetSeatedCount() < 2 ? 1 : hands);
        for (auto& player : players)
            player->Stop();
        EXPECT_EQ(TotalChips(desk, players), before) << "chips are conserved";
        EXPECT_GT(desk.m_handsChecked.load(), 0);
        EXPECT_EQ(desk.m_chipMismatches.load(), 0);
        EXPECT_GT(desk.m_actions.load(), 0);
        EXPECT_GT(desk.m_bets.load(), 0) << "bets were made and checked";
        EXPECT_EQ(desk.m_refusedCodes.load(), 0);
        EXPECT_EQ(desk.m_invalidBets.load(), 0);
        EXPECT_EQ(desk.m_actionsNotAwaited.load(), 0) << "no stale answer reached the table";
        int answers = 0;
        for (auto& player : players) {
            EXPECT_TRUE(player->HasThreadEnded());
            answers += player->GetAnswerCount();
        }
        EXPECT_EQ(answers, desk.m_actions.load());
    }
}

// The single-player setting: no reminder and no time-out, so a turn whose wake-up was lost would stall the
// table for ever. Two players heads-up answer every request of hundreds of hands.
TEST(ComputerPlayerTest, NoTurnIsMissedWithoutReminders)
{
    SFastSleeper fast;
    CWatchedDesk desk(LIMIT_FIXED, 2, CGameDesk::MOCK_PREDEFINED_LEAVE, &fast.sleeper);
    desk.SeedRandom(5);
    auto players = SeatPlayers(desk, 2, 100000, &fast.sleeper, 77);
    desk.Resume();
    desk.StartDesk();
    const int hands = 400;
    const bool played = WaitUntil([&] { return desk.m_handsEnded.load() >= hands; }, HANG_GUARD_MS);
    desk.StopDesk();
    EXPECT_TRUE(played) << "a turn was missed: the table stalled after " << desk.m_handsEnded.load()
                        << " hands";
    EXPECT_EQ(desk.m_refusedCodes.load(), 0);
    EXPECT_EQ(desk.m_actionsNotAwaited.load(), 0);
    for (auto& player : players) {
        player->Stop();
        EXPECT_EQ(player->GetPlayer()->m_sittingOut, 0);
        EXPECT_GT(player->GetAnswerCount(), 0);
    }
}

namespace {

// Counts the players who say they are back.
class CComebackDesk : public CWatchedDesk
{
public:
    using CWatchedDesk::CWatchedDesk;
    int OnMessage(CPlayer* connection, const char* body, int length, int type) override
    {
        if (type == MSG_SEAT && body && RecordFrom<MsgSeat>(body, length).code == SEAT_BACK)
            m_comebacks.fetch_add(1);
        return CWatchedDesk::OnMessage(connection, body, length, type);
    }
    std::atomic<int> m_comebacks{0};
};

} // namespace

// A table whose action wait is far shorter than a player's thinking sits him out at every turn: he comes
// back each time and is dealt in again (only a player dealt in can be sat out again), and the table plays on.
TEST(ComputerPlayerTest, APlayerSatOutForAnsweringLateComesBackForTheNextHand)
{
    CScaledSleeper deskSleeper(1, 100);
    CScaledSleeper slowSleeper(1, 4);
    SFastSleeper fast;
    CComebackDesk desk(LIMIT_FIXED, 10, CGameDesk::MOCK_PREDEFINED_LEAVE, &deskSleeper);
    desk.SetActionTimeouts(1, 1);
    desk.SeedRandom(8);
    // A quick player at seat 0 and a slow one at seat 2.
    auto players = SeatPlayers(desk, 1, 100000, &fast.sleeper, 21);
    auto slow = std::make_unique<CComputerPlayer>();
    slow->SetSleeper(&slowSleeper);
    slow->GetPlayer()->SetName("Slow");
    slow->GetPlayer()->m_chips = 100000;
    ASSERT_EQ(slow->EnterDesk(&desk), 1);
    ASSERT_EQ(slow->RequestSeat(2), 1);
    ASSERT_EQ(slow->Start(), 1);
    players.push_back(std::move(slow));
    desk.Resume();
    desk.StartDesk();
    const bool cameBack = WaitUntil([&] { return desk.m_comebacks.load() >= 3; }, HANG_GUARD_MS);
    desk.StopDesk();
    EXPECT_TRUE(cameBack) << desk.m_comebacks.load() << " comebacks in " << desk.m_handsEnded.load()
                          << " hands";
    EXPECT_EQ(desk.m_refusedCodes.load(), 0);
    EXPECT_EQ(desk.m_chipMismatches.load(), 0);
    for (auto& player : players)
        player->Stop();
}

// The table's wait for an answer as its reminder and time-out settings make it, and the think pause that a
// computer player fits into it.
TEST(ComputerPlayerTest, TheThinkPauseEndsWithinThreeQuartersOfTheTablesWait)
{
    struct SWait
    {
        int remind, timeout;
        int64_t waitMs;
    };
    const SWait waits[] = {
        {20, 30, 50000}, {0, 5, 5000}, {2, 3, 5000}, {-1, 5, 5000}, {10, 2, 13000},
        {0, 1, 3000},    {5, 0, -1},   {0, 0, -1},   {5, -1, -1},
    };
    for (const SWait& w : waits)
        EXPECT_EQ(CBetRound::ActionWaitMs(w.remind, w.timeout), w.waitMs) << w.remind << " " << w.timeout;

    struct SThink
    {
        int steps;
        int64_t waitMs;
        int64_t thinkMs;
    };
    const SThink thinks[] = {
        {101, -1, 10100},    // no time-out: the whole pause, however long
        {115, 50000, 11500}, // fits in the wait
        {101, 5000, 3450},   // three quarters of 5 s, less the loop's pause
        {615, 50000, 37200}, // game speed 60 at the sample settings
        {30, 3000, 1950},    // the shortest wait with a time-out
        {10, 300, 0},        // a wait shorter than the loop's pause: answers at once
        {0, 5000, 0},
    };
    for (const SThink& t : thinks) {
        EXPECT_EQ(CComputerPlayer::ThinkMs(t.steps, t.waitMs), t.thinkMs) << t.steps << " " << t.waitMs;
        if (t.thinkMs > 0 && t.waitMs >= 0) {
            EXPECT_LE(CComputerPlayer::LOOP_PAUSE_MS + t.thinkMs, t.waitMs * 3 / 4);
        }
    }
}

// A table that sits out a player who does not answer within its wait, at a game speed whose think pause is
// longer than that wait: every computer player answers every turn in time, also when the table's reminder
// comes while it thinks, so none is sat out and all are dealt into every hand. The game's time runs on a
// clock of its own, so the outcome does not depend on how fast the machine runs the threads.
TEST(ComputerPlayerTest, APlayerWhosePauseOutlastsTheTablesWaitAnswersInTimeInEveryHand)
{
    struct SCase
    {
        int gameSpeed;
        int remind, timeout;
        bool reminded;
    };
    const SCase cases[] = {
        {10, 0, 5, false},  // a wait of 5 s without a reminder
        {10, 2, 3, true},   // 5 s, with the reminder after 2 s while the player thinks
        {60, 20, 30, true}, // the sample settings' 50 s
    };
    const int hands = 12;
    for (const SCase& c : cases) {
        SCOPED_TRACE("game speed " + std::to_string(c.gameSpeed) + ", remind " + std::to_string(c.remind) +
                     ", time-out " + std::to_string(c.timeout));
        const int64_t wait = CBetRound::ActionWaitMs(c.remind, c.timeout);
        ASSERT_GT(int64_t{CComputerPlayer::THINK_STEPS_PER_SPEED} * c.gameSpeed *
                      CComputerPlayer::THINK_STEP_MS,
                  wait);
        CWatchedDesk* watched = nullptr;
        CLockstepClock clock([&watched] { return watched != nullptr ? watched->WaitingFor() : 0; });
        CWatchedDesk desk(LIMIT_FIXED, 10, CGameDesk::MOCK_PREDEFINED_LEAVE, &clock.Table());
        watched = &desk;
        desk.SetGameSpeed(c.gameSpeed);
        desk.SetActionTimeouts(c.remind, c.timeout);
        desk.SeedRandom(31);
        std::vector<std::unique_ptr<CComputerPlayer>> players;
        for (int i = 0; i < 3; ++i) {
            auto player = std::make_unique<CComputerPlayer>();
            player->SetSleeper(&clock.Player(player->GetPlayer()->GetId()));
            player->SeedRandom(50 + static_cast<uint64_t>(i));
            player->GetPlayer()->SetName("Bot" + std::to_string(i));
            player->GetPlayer()->m_chips = 100000;
            ASSERT_EQ(player->EnterDesk(&desk), 1);
            ASSERT_EQ(player->RequestSeat(2 * i), 1);
            ASSERT_EQ(player->Start(), 1);
            players.push_back(std::move(player));
        }
        desk.Resume();
        desk.StartDesk();
        const bool played = WaitUntil([&] { return desk.m_handsEnded.load() >= hands; }, HANG_GUARD_MS);
        desk.StopDesk();
        for (auto& player : players)
            player->Stop();
        EXPECT_TRUE(played) << "the table stalled after " << desk.m_handsEnded.load() << " hands";
        EXPECT_EQ(desk.m_sitOuts.load(), 0);
        EXPECT_EQ(desk.m_handsWithoutAll.load(), 0);
        EXPECT_EQ(desk.m_reminders.load() > 0, c.reminded) << desk.m_reminders.load() << " reminders";
        EXPECT_EQ(desk.m_refusedCodes.load(), 0);
        EXPECT_EQ(desk.m_actionsNotAwaited.load(), 0);
        EXPECT_EQ(desk.m_chipMismatches.load(), 0);
        int answers = 0;
        for (auto& player : players) {
            EXPECT_GT(player->GetAnswerCount(), 0);
            EXPECT_EQ(player->GetPlayer()->m_sittingOut, 0);
            answers += player->GetAnswerCount();
        }
        EXPECT_EQ(answers, desk.m_actions.load());
        // The hands took their game time: every turn paused at least as long as the shortest cut think.
        const int64_t shortestThink =
            CComputerPlayer::ThinkMs(1 + CComputerPlayer::THINK_STEPS_PER_SPEED * c.gameSpeed, wait);
        EXPECT_GT(shortestThink, 0);
        EXPECT_GE(clock.NowMs(), answers * shortestThink);
    }
}

// A request while no round waits for the player, or for another seat, gets no answer; after Stop nothing
// more is answered.
TEST(ComputerPlayerTest, NoAnswerWithoutAWaitingRoundOrAfterStop)
{
    SFastSleeper fast;
    CWatchedDesk desk(LIMIT_FIXED, 10, CGameDesk::MOCK_PREDEFINED_LEAVE, &fast.sleeper);
    auto players = SeatPlayers(desk, 1, 500, &fast.sleeper, 3);
    CComputerPlayer& computer = *players[0];
    MsgActionRequest request;
    request.allowCall = 1;
    request.callAmount = 10;
    request.maxAmount = 10;
    request.minRaise = 20;
    request.seatToAct = computer.GetPlayer()->m_seat;
    // The table is not running: the request is taken but nobody waits for the answer.
    desk.SendToConnection(computer.GetPlayer(), &request, sizeof(request));
    ASSERT_TRUE(WaitUntil([&] { return computer.GetRequestCount() == 1; }, HANG_GUARD_MS));
    request.seatToAct = computer.GetPlayer()->m_seat + 1;
    desk.SendToConnection(computer.GetPlayer(), &request, sizeof(request));
    EXPECT_FALSE(computer.GetPlayer()->TakeActionRequest(nullptr)) << "a request for another seat is no turn";
    computer.Stop();
    EXPECT_TRUE(computer.HasThreadEnded());
    request.seatToAct = computer.GetPlayer()->m_seat;
    desk.SendToConnection(computer.GetPlayer(), &request, sizeof(request));
    EXPECT_EQ(computer.GetRequestCount(), 1);
    EXPECT_EQ(computer.GetAnswerCount(), 0);
    EXPECT_EQ(desk.m_actions.load(), 0);
}

// Players come and go while the table plays: a player taken off in the middle of a hand is folded and
// dropped, destroyed at once, and the others play on; nothing is left listed or running.
TEST(ComputerPlayerTest, PlayersLeaveAndAreDestroyedWhileTheTablePlays)
{
    SFastSleeper fast;
    CWatchedDesk desk(LIMIT_POT, 10, CGameDesk::MOCK_PREDEFINED_LEAVE, &fast.sleeper);
    desk.SeedRandom(9);
    auto players = SeatPlayers(desk, 3, 20000, &fast.sleeper, 40);
    desk.Resume();
    desk.StartDesk();
    int target = 20;
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(WaitUntil([&] { return desk.m_handsEnded.load() >= target; }, HANG_GUARD_MS));
        // Replace the oldest player by a new one; on odd rounds in the middle of a hand.
        if (round % 2 == 1)
            WaitUntil([&] { return desk.m_handsStarted.load() > desk.m_handsEnded.load(); }, 2000);
        // The oldest player may have lost its seat already (broke): the table dropped it then.
        const int seat = players.front()->GetPlayer()->m_seat;
        players.erase(players.begin());
        int freeSeat = seat;
        {
            CDeskLock lock(&desk);
            if (freeSeat >= 0) {
                EXPECT_EQ(desk.Seat(freeSeat)->m_player, nullptr);
            }
            for (int s = 0; s < CGameDesk::MAX_SEATS && freeSeat < 0; ++s)
                if (!desk.Seat(s)->m_occupied)
                    freeSeat = s;
        }
        auto newcomer = std::make_unique<CComputerPlayer>();
        newcomer->SetSleeper(&fast.sleeper);
        newcomer->GetPlayer()->m_chips = 20000;
        ASSERT_EQ(newcomer->EnterDesk(&desk), 1);
        ASSERT_EQ(newcomer->RequestSeat(freeSeat), 1);
        ASSERT_EQ(newcomer->Start(), 1);
        players.push_back(std::move(newcomer));
        target = desk.m_handsEnded.load() + 10;
    }
    desk.StopDesk();
    EXPECT_EQ(desk.m_refusedCodes.load(), 0);
    EXPECT_EQ(desk.m_invalidBets.load(), 0);
    EXPECT_EQ(desk.m_chipMismatches.load(), 0);
    players.clear();
    EXPECT_EQ(desk.GetListedCount(), 0);
    EXPECT_EQ(desk.GetSeatedCount(), 0);
}

} // namespace
