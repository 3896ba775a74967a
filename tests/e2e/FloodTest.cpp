// Hostile clients against the whole stack while 50 clients log on and play: one that floods the
// table-information port with table-list requests without ever logging on, and stuck readers that watch
// tables and never read. Every normal client still logs on, sits down and plays, as in the same run without
// them. The times (log-on reply, action to its notice at the other players of the table) of both runs are
// printed; how they compare is a speed figure of the load program (bench/LoadTest --hostile).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/desk/GameDesk.h"
#include "tests/support/HostileClients.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

const int CLIENTS = 50;
const int PER_TABLE = 5;
const int TABLES_PER_RUN = CLIENTS / PER_TABLE;
const int PLAY_MS = 2500;

struct SFigures
{
    double logonMs = 0;
    double noticeMs = 0;
    size_t notices = 0;
    int failures = 0;
};

double MedianMs(std::vector<int64_t> us)
{
    if (us.empty())
        return 0;
    std::sort(us.begin(), us.end());
    return static_cast<double>(us[us.size() / 2]) / 1000.0;
}

// The actions sent at one table, in order, for the other clients of the table to time their notices.
struct STable
{
    std::mutex lock;
    std::vector<std::pair<int, int64_t>> sent; // seat, time; guarded by lock
};

// CLIENTS clients log on at once, sit at the tables firstTable.. (PER_TABLE a table) and play for PLAY_MS.
SFigures PlayRun(CStackFixture& stack, const std::string& prefix, int firstTable)
{
    std::vector<STable> tables(TABLES_PER_RUN);
    std::mutex samplesLock;
    std::vector<int64_t> logons, notices; // guarded by samplesLock
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::barrier seated(CLIENTS + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < CLIENTS; ++i) {
        threads.emplace_back([&, i] {
            const std::string name = prefix + std::to_string(i);
            CTableClient client(name);
            bool ok = client.ConnectLobby(stack.LoginPort());
            const int64_t asked = CTableClient::NowUs();
            ok = ok && client.LogOn(name, "pw") && client.IsLoggedOn();
            if (ok) {
                std::lock_guard<std::mutex> guard(samplesLock);
                logons.push_back(CTableClient::NowUs() - asked);
            }
            const int table = i % TABLES_PER_RUN;
            int granted = 0;
            ok = ok && client.ConnectTable(stack.MainPort()) && client.JoinTable(firstTable + table) &&
                 client.TableLogOn() && client.BuyChips(1000, &granted) && granted == 1000 &&
                 client.TakeSeat(i / TABLES_PER_RUN);
            if (!ok)
                failures.fetch_add(1);
            seated.arrive_and_wait();
            if (!ok)
                return;
            STable& history = tables[static_cast<size_t>(table)];
            size_t next = 0;
            auto policy = [&](const MsgActionRequest& request, const CTableClient& c) {
                CTableClient::SAnswer answer = CTableClient::CheckOrCall(request, c);
                std::lock_guard<std::mutex> guard(history.lock);
                history.sent.emplace_back(c.Seat(), CTableClient::NowUs());
                return answer;
            };
            auto follow = [&](const CTableClient::SFrame& f, const CTableClient& c) {
                const MsgAction notice = f.As<MsgAction>();
                if (f.type == MSG_ACTION && notice.seat != c.Seat() &&
                    notice.code != ACTION_POST_SMALL_BLIND && notice.code != ACTION_POST_BIG_BLIND) {
                    std::lock_guard<std::mutex> guard(history.lock);
                    for (size_t k = next; k < history.sent.size(); ++k) {
                        if (history.sent[k].first != notice.seat)
                            continue;
                        next = k + 1;
                        std::lock_guard<std::mutex> samples(samplesLock);
                        notices.push_back(f.us - history.sent[k].second);
                        break;
                    }
                }
                return stop.load();
            };
            if (!client.Play(policy, follow, PLAY_MS + 30000))
                failures.fetch_add(1);
        });
    }
    seated.arrive_and_wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(PLAY_MS));
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    SFigures figures;
    figures.logonMs = MedianMs(logons);
    figures.noticeMs = MedianMs(notices);
    figures.notices = notices.size();
    figures.failures = failures.load();
    return figures;
}

} // namespace

TEST(FloodTest, AFloodOfTableListRequestsAndStuckReadersHoldUpNeitherLogOnsNorPlay)
{
    SStackOptions options;
    options.tables.clear();
    options.comeAndGo.clear();
    options.computerPlayerManager = false;
    for (int t = 1; t <= 2 * TABLES_PER_RUN; ++t)
        options.tables.push_back(CStackFixture::Table(t, "Flood " + std::to_string(t), LIMIT_FIXED, 10,
                                                      CGameDesk::MOCK_PREDEFINED_STAY, 10));
    CStackFixture stack(options);
    ASSERT_TRUE(stack.Start()) << stack.Error();
    for (const char* prefix : {"calm", "flooded"})
        for (int i = 0; i < CLIENTS; ++i)
            ASSERT_GT(stack.AddUser(prefix + std::to_string(i), "pw", 100000), 0);

    const SFigures calm = PlayRun(stack, "calm", 1);
    ASSERT_EQ(calm.failures, 0);
    ASSERT_GT(calm.notices, 0u);

    CHostileClients hostile(stack);
    hostile.StartFlooders(1);
    ASSERT_TRUE(hostile.AddStuckReaders(5, 2 * TABLES_PER_RUN));
    const SFigures flooded = PlayRun(stack, "flooded", 1 + TABLES_PER_RUN);
    const int64_t requests = hostile.RequestsSent();
    hostile.Stop();

    // Every client logged on, sat down and played to the end of the run, and the tables played on.
    EXPECT_EQ(flooded.failures, 0);
    EXPECT_GT(flooded.notices, 0u);
    EXPECT_GT(requests, 1000) << "the flood ran";
    std::printf("log-on reply median: %.2f ms calm, %.2f ms flooded; action to notice median: %.2f ms calm, "
                "%.2f ms flooded\n",
                calm.logonMs, flooded.logonMs, calm.noticeMs, flooded.noticeMs);
    stack.Stop();
}
