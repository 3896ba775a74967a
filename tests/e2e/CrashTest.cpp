// The server killed in the middle of a hand (SIGKILL of a child process that runs the whole stack with three
// players seated) and started again in the same folder: the interrupted hand is void, so every account's
// stored bank is its bank before buying, less what it bought, plus its chips at the table when that hand
// began. The hand finished before stays stored.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/desk/GameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "platform/base/Sleeper.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"
#include "tests/support/TempFolder.h"

namespace {

using SFrame = CTableClient::SFrame;

const int START_BANK = 1000;
const int BOUGHT = 500;
const int PLAYERS = 3;
const int TABLE_ID = 1;
// The hand that is cut off; the one before it ends normally.
const int CUT_HAND = 2;

enum EMoment
{
    FIRST_BETTING_ROUND,    // a player is asked to act in the first round
    AFTER_A_FINISHED_ROUND, // a player is asked to act on the flop
    SHOWDOWN_BEFORE_AWARD,  // the table holds the pause before it pays the pot
};

// Pauses scaled down; once armed, the pause before a pot is paid is held for good.
class CHoldingSleeper : public CScaledSleeper
{
public:
    CHoldingSleeper(std::atomic<bool>& armed, std::atomic<bool>& held)
        : CScaledSleeper(1, 40), m_armed(armed), m_held(held)
    {
    }
    bool Pause(int64_t ms, CStopToken* stop) override
    {
        if (ms == CKelvaneGameRule::POT_PAUSE_BASE_MS && m_armed.load()) {
            m_held.store(true);
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return CScaledSleeper::Pause(ms, stop);
    }

private:
    std::atomic<bool>& m_armed;
    std::atomic<bool>& m_held;
};

std::vector<GameDeskRecord> OneTable()
{
    return {CStackFixture::Table(TABLE_ID, "Fixed limit 10/20", LIMIT_FIXED, 10, CGameDesk::MOCK_NONE, 0)};
}

void Say(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0)
        _exit(3);
}

// The child: the stack, three players who check or call, and the moment reached; then it reports every
// account's expected stored bank and waits for its end.
[[noreturn]] void RunChild(const std::string& folder, EMoment moment, int fd)
{
    std::atomic<bool> armed{false};
    std::atomic<bool> held{false};
    SStackOptions options;
    options.folder = folder;
    options.tables = OneTable();
    options.comeAndGo.clear();
    options.computerPlayerManager = false;
    options.makeSleeper = [&] { return std::make_unique<CHoldingSleeper>(armed, held); };
    // A player who does not answer keeps the table waiting until the kill.
    options.remindSeconds = 40000;
    options.timeoutSeconds = 40000;
    // Never deleted: the process ends by the kill.
    auto* stack = new CStackFixture(options);
    if (!stack->Start()) {
        Say(fd, "fail " + stack->Error());
        _exit(1);
    }
    std::array<CTableClient, PLAYERS> clients;
    std::array<int, PLAYERS> accounts{};
    for (int i = 0; i < PLAYERS; ++i) {
        const std::string name = "crash" + std::to_string(i);
        accounts[i] = stack->AddUser(name, "pw", START_BANK);
        int granted = 0;
        if (accounts[i] <= 0 || !clients[i].ConnectLobby(stack->LoginPort()) ||
            !clients[i].LogOn(name, "pw") || !clients[i].ConnectTable(stack->MainPort()) ||
            !clients[i].JoinTable(TABLE_ID) || !clients[i].TableLogOn() ||
            !clients[i].BuyChips(BOUGHT, &granted) || granted != BOUGHT || !clients[i].TakeSeat(1 + 3 * i)) {
            Say(fd, "fail seating " + name);
            _exit(1);
        }
    }
    std::array<std::atomic<int>, PLAYERS> chipsAtCut;
    for (auto& chips : chipsAtCut)
        chips.store(-1);
    std::atomic<bool> frozen{false};
    std::vector<std::thread> players;
    for (int i = 0; i < PLAYERS; ++i) {
        players.emplace_back([&, i] {
            int rounds = 0;
            auto policy = [&](const MsgActionRequest& request, const CTableClient& client) {
                const bool cut =
                    client.HandsStarted() == CUT_HAND && ((moment == FIRST_BETTING_ROUND && rounds == 1) ||
                                                          (moment == AFTER_A_FINISHED_ROUND && rounds == 2));
                if (i == 0 && cut) {
                    frozen.store(true);
                    return CTableClient::SAnswer{false, ACTION_FOLD, 0};
                }
                return CTableClient::CheckOrCall(request, client);
            };
            auto stop = [&](const SFrame& frame, const CTableClient& client) {
                if (frame.type == MSG_GAME_STATE && frame.Code() == GAME_HAND_START) {
                    rounds = 0;
                    if (client.HandsStarted() == CUT_HAND) {
                        chipsAtCut[i].store(client.Chips());
                        if (i == 0 && moment == SHOWDOWN_BEFORE_AWARD)
                            armed.store(true);
                    }
                }
                if (frame.type == MSG_GAME_STATE && frame.Code() == GAME_ROUND_START)
                    ++rounds;
                return false;
            };
            clients[i].Play(policy, stop, 120000);
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto ready = [&] {
        for (const auto& chips : chipsAtCut)
            if (chips.load() < 0)
                return false;
        return frozen.load() || held.load();
    };
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            Say(fd, "fail the moment was not reached");
            _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Everything reported so far has reached the chips worker.
    if (!stack->Settle()) {
        Say(fd, "fail settle");
        _exit(1);
    }
    for (int i = 0; i < PLAYERS; ++i)
        Say(fd,
            std::to_string(accounts[i]) + " " + std::to_string(START_BANK - BOUGHT + chipsAtCut[i].load()));
    Say(fd, "ready");
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Reads the child's lines until "ready", a failure, its end or the time-out.
std::vector<std::string> ReadChild(int fd, int timeoutMs)
{
    std::vector<std::string> lines;
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return lines;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return lines;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return lines;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            if (lines.back() == "ready" || lines.back().rfind("fail", 0) == 0)
                return lines;
        }
    }
}

} // namespace

TEST(CrashTest, AHandCutOffByAKillIsVoidAfterTheRestart)
{
    const std::vector<std::pair<EMoment, const char*>> moments = {
        {FIRST_BETTING_ROUND, "during the first betting round"},
        {AFTER_A_FINISHED_ROUND, "after a finished round"},
        {SHOWDOWN_BEFORE_AWARD, "at the showdown before the award"},
    };
    // Every child is forked before this process starts a thread of its own (a process forked from a
    // threaded one keeps only the forking thread).
    std::vector<std::unique_ptr<CTempFolder>> folders;
    std::vector<std::map<int, int>> expected(moments.size());
    for (size_t m = 0; m < moments.size(); ++m) {
        SCOPED_TRACE(moments[m].second);
        folders.push_back(std::make_unique<CTempFolder>());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            RunChild(folders.back()->Path().string(), moments[m].first, fds[1]);
        }
        close(fds[1]);
        const std::vector<std::string> lines = ReadChild(fds[0], 150000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(fds[0]);
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), "ready") << lines.back();
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            std::istringstream line(lines[i]);
            int account = 0;
            int bank = 0;
            line >> account >> bank;
            expected[m][account] = bank;
        }
        ASSERT_EQ(expected[m].size(), static_cast<size_t>(PLAYERS));
    }
    for (size_t m = 0; m < moments.size(); ++m) {
        SCOPED_TRACE(moments[m].second);
        // The restart in the same folder: the chips queue and the database as the kill left them.
        SStackOptions options;
        options.folder = folders[m]->Path().string();
        options.tables = OneTable();
        options.comeAndGo.clear();
        options.computerPlayerManager = false;
        CStackFixture stack(options);
        ASSERT_TRUE(stack.Start()) << stack.Error();
        ASSERT_TRUE(stack.Settle());
        int64_t total = 0;
        for (const auto& [account, bank] : expected[m]) {
            EXPECT_EQ(stack.StoredChips(account), bank) << "account " << account;
            total += stack.StoredChips(account);
        }
        // The first hand moved chips between the players and changed none of their sum.
        EXPECT_EQ(total, static_cast<int64_t>(PLAYERS) * START_BANK);
        // The game server of the new run linked before the marker: the killed run's hand is no longer held.
        EXPECT_EQ(stack.QueryInt("select count(*) as value from PendingChips where accountID>?", 0), 0);
        stack.Stop();
    }
}
