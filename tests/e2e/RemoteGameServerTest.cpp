// A game server in another folder, linked to this stack's database server with a copy of its key: the
// database server closes (or is killed, as a child process) and starts again while a hand of that game
// server is under way. The game server's
// link comes back with its run's key, the hand ends afterwards and is stored whole: every stored bank is the
// bank before buying plus what the player won at the table, and no chip is made or lost.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/desk/GameDesk.h"
#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/ADORecordset.h"
#include "services/UserSystem.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

namespace {

using SFrame = CTableClient::SFrame;

const int START_BANK = 1000;
const int BOUGHT = 500;
const int PLAYERS = 3;
const int TABLE_ID = 1;
// The hand the restart falls into; the one before it ends normally.
const int CUT_HAND = 2;

SStackOptions Options(const std::string& folder)
{
    SStackOptions options;
    options.folder = folder;
    options.tables = {
        CStackFixture::Table(TABLE_ID, "Fixed limit 10/20", LIMIT_FIXED, 10, CGameDesk::MOCK_NONE, 0)};
    options.comeAndGo.clear();
    options.computerPlayerManager = false;
    // A player who does not answer keeps the table waiting.
    options.remindSeconds = 40000;
    options.timeoutSeconds = 40000;
    return options;
}

// Threads of this process.
int ThreadCount()
{
    std::error_code error;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// The home stack: in this process, or in a child process that the test kills.
class CHomeStack
{
public:
    explicit CHomeStack(const std::string& folder, bool child) : m_folder(folder)
    {
        if (!child) {
            m_stack = std::make_unique<CStackFixture>(Options(folder));
            if (!m_stack->Start())
                m_error = m_stack->Error();
            m_databasePort = m_stack->DatabasePort();
            m_loginPort = m_stack->LoginPort();
            return;
        }
        // Forked before this process starts a thread of its own.
        int fds[2];
        if (pipe(fds) != 0) {
            m_error = "no pipe";
            return;
        }
        m_child = fork();
        if (m_child == 0) {
            close(fds[0]);
            auto* stack = new CStackFixture(Options(folder)); // never deleted: the process ends by the kill
            const std::string line = stack->Start() ? std::to_string(stack->DatabasePort()) + " " +
                                                          std::to_string(stack->LoginPort()) + "\n"
                                                    : "fail " + stack->Error() + "\n";
            if (write(fds[1], line.data(), line.size()) < 0)
                _exit(3);
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        close(fds[1]);
        std::string line;
        char c = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        std::istringstream ports(line);
        if (!(ports >> m_databasePort >> m_loginPort))
            m_error = "the child stack did not start: " + line;
    }
    ~CHomeStack() { End(); }
    const std::string& Error() const { return m_error; }
    int DatabasePort() const { return m_databasePort; }
    int LoginPort() const { return m_loginPort; }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }
    int AddUser(const std::string& name, int chips)
    {
        CADODatabase database;
        if (!database.Open("Provider=SQLite;Data Source=" + File("game.ptf") + ";"))
            return 0;
        CUserSystem users(&database);
        int sex = 0;
        std::string path;
        return users.AddUser(name, "pw", chips) == 1 ? users.CheckLogon(name, "pw", sex, path) : 0;
    }
    int64_t QueryInt(const std::string& sql, int64_t key)
    {
        CADODatabase database;
        if (!database.Open("Provider=SQLite;Data Source=" + File("game.ptf") + ";"))
            return -1;
        try {
            CADOCommand command(&database, sql);
            command.AddParameter(key);
            CADORecordset rows(&database);
            rows.Open(command);
            int64_t value = -1;
            return !rows.IsEOF() && rows.GetFieldValue("value", value) ? value : -1;
        } catch (const CADOException&) {
            return -1;
        }
    }
    // The console's close, or the kill of the child.
    void End()
    {
        if (m_stack)
            m_stack->Stop();
        m_stack.reset();
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            int status = 0;
            waitpid(m_child, &status, 0);
            m_child = -1;
        }
    }

private:
    std::string m_folder;
    std::string m_error;
    std::unique_ptr<CStackFixture> m_stack;
    pid_t m_child = -1;
    int m_databasePort = 0;
    int m_loginPort = 0;
};

} // namespace

class RemoteGameServerTest : public ::testing::TestWithParam<bool>
{
};

INSTANTIATE_TEST_SUITE_P(ClosedOrKilled, RemoteGameServerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Killed" : "Closed";
                         });

TEST_P(RemoteGameServerTest, AHandUnderWayWhileTheDatabaseServerRestartsIsStoredWhole)
{
    // A child forked from a process with threads keeps only the forking one: the killed variant runs in a
    // process of its own (as ctest runs every test).
    if (GetParam() && ThreadCount() > 1)
        GTEST_SKIP() << "the killed variant needs a process without other threads";
    CTempFolder homeFolder;
    CTempFolder remoteFolder;
    auto home = std::make_unique<CHomeStack>(homeFolder.Path().string(), GetParam());
    ASSERT_TRUE(home->Error().empty()) << home->Error();
    SStackOptions remoteOptions = Options(remoteFolder.Path().string());
    remoteOptions.linkPort = home->DatabasePort();
    remoteOptions.linkKeyFile = home->File("linkkey.dat");
    CStackFixture remote(remoteOptions);
    ASSERT_TRUE(remote.Start()) << remote.Error();

    std::array<CTableClient, PLAYERS> clients;
    std::array<int, PLAYERS> accounts{};
    for (int i = 0; i < PLAYERS; ++i) {
        const std::string name = "away" + std::to_string(i);
        accounts[i] = home->AddUser(name, START_BANK);
        int granted = 0;
        ASSERT_GT(accounts[i], 0);
        ASSERT_TRUE(clients[i].ConnectLobby(home->LoginPort()) && clients[i].LogOn(name, "pw"));
        ASSERT_TRUE(clients[i].ConnectTable(remote.MainPort()) && clients[i].JoinTable(TABLE_ID) &&
                    clients[i].TableLogOn());
        ASSERT_TRUE(clients[i].BuyChips(BOUGHT, &granted));
        ASSERT_EQ(granted, BOUGHT);
        ASSERT_TRUE(clients[i].TakeSeat(1 + 3 * i));
    }

    // Each player checks or calls; the first holds his answer on the flop of the cut hand until told.
    std::atomic<bool> frozen{false};
    std::atomic<bool> resume{false};
    std::array<std::atomic<int>, PLAYERS> chips;
    std::array<std::atomic<int>, PLAYERS> chipsAtCut;
    std::array<std::atomic<int>, PLAYERS> handsEnded;
    for (int i = 0; i < PLAYERS; ++i) {
        chips[i].store(BOUGHT);
        chipsAtCut[i].store(-1);
        handsEnded[i].store(0);
    }
    std::vector<std::thread> players;
    for (int i = 0; i < PLAYERS; ++i) {
        players.emplace_back([&, i] {
            int rounds = 0;
            auto policy = [&](const MsgActionRequest& request, const CTableClient& client) {
                if (i == 0 && client.HandsStarted() == CUT_HAND && rounds == 2 && !resume.load()) {
                    frozen.store(true);
                    while (!resume.load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return CTableClient::CheckOrCall(request, client);
            };
            auto follow = [&](const SFrame& frame, const CTableClient& client) {
                if (frame.type == MSG_GAME_STATE && frame.Code() == GAME_HAND_START) {
                    rounds = 0;
                    if (client.HandsStarted() == CUT_HAND)
                        chipsAtCut[i].store(client.Chips());
                }
                if (frame.type == MSG_GAME_STATE && frame.Code() == GAME_ROUND_START)
                    ++rounds;
                chips[i].store(client.Chips());
                handsEnded[i].store(client.HandsEnded());
                return false;
            };
            // Plays until the remote stack closes the table connections.
            clients[i].Play(policy, follow, 120000);
        });
    }
    auto heldFor = [&](int i) {
        return home->QueryInt(
            "select coalesce(sum(chipsChange),0) as value from PendingChips where accountID=?", accounts[i]);
    };
    // The first betting round of the cut hand is held at the home database server.
    bool reached = WaitUntil(
        [&] {
            if (!frozen.load())
                return false;
            for (int i = 0; i < PLAYERS; ++i)
                if (chipsAtCut[i].load() < 0 || heldFor(i) != chips[i].load() - chipsAtCut[i].load())
                    return false;
            return true;
        },
        60000);
    EXPECT_TRUE(reached);
    bool bet = false;
    for (int i = 0; i < PLAYERS && reached; ++i)
        bet = bet || heldFor(i) != 0;
    EXPECT_TRUE(bet) << "the cut hand holds no bet";

    // The home stack closes (or is killed) and starts again in its folder; the remote game server links to
    // it again.
    home->End();
    home.reset();
    auto again = std::make_unique<CStackFixture>(Options(homeFolder.Path().string()));
    ASSERT_TRUE(again->Start()) << again->Error();
    CGameToDatabaseServerConnector& link = remote.GameServer().Connector();
    EXPECT_TRUE(WaitUntil(
        [&] {
            link.Connect("127.0.0.1", again->DatabasePort());
            return again->Login().GetDirectory().m_count == 2;
        },
        20000));

    // The hand ends after the restart; then the table stops after its hand.
    resume.store(true);
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (int i = 0; i < PLAYERS; ++i)
                if (handsEnded[i].load() < CUT_HAND)
                    return false;
            return true;
        },
        60000));
    EXPECT_TRUE(remote.StopTablesAfterHand());
    // Every hand the remote game server played is stored, the last one too.
    EXPECT_TRUE(again->SettleReportsOf(remote));
    // Every stored bank: the bank before buying, less what was bought, plus the chips at the table (as the
    // player reads them once he has read the end of the last hand).
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (int i = 0; i < PLAYERS; ++i)
                if (again->StoredChips(accounts[i]) != START_BANK - BOUGHT + chips[i].load())
                    return false;
            return true;
        },
        20000));
    int64_t total = 0;
    for (int i = 0; i < PLAYERS; ++i) {
        EXPECT_EQ(again->StoredChips(accounts[i]), START_BANK - BOUGHT + chips[i].load()) << "player " << i;
        total += again->StoredChips(accounts[i]);
    }
    EXPECT_EQ(total, static_cast<int64_t>(PLAYERS) * START_BANK);
    EXPECT_EQ(again->QueryInt("select count(*) as value from PendingChips where accountID>?", 0), 0);

    remote.Stop();
    for (std::thread& player : players)
        player.join();
    again->Stop();
}
