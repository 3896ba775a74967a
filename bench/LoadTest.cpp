// Load run of the whole stack on loopback (a plain program, not a benchmark of the library): N clients log
// on at once and sit at M tables with computer players, and play while every game pause is shortened through
// the sleeper seam. Prints log-ons per second, hands per second, the median and 99th percentile time from a
// client's action to its notice at the other clients of the table, the server's CPU time and the process's
// peak memory.
//
//   LoadTest [--clients 100] [--tables 20] [--computers 2] [--seconds 30] [--pause 1/40] [--real-pauses]
//            [--fast-hash] [--hostile]
//
// --real-pauses plays at the real pauses of the game (the same as --pause 1/1). The log-on rate counts the
// log-ons that succeeded, over the time until the last of them; 1000 clients at 200 tables need about 4000
// descriptors, so the program raises its descriptor limit as far as it may.
//
// --hostile adds, before the normal clients come, 10 stuck readers (logged on, watching a table, never
// reading) and 4 flooders of table-list requests on the table-information port that never log on; the
// figures are those of the normal clients all the same.
//
// The stack and the clients share the process: the server's CPU time is the process's less the clients'
// threads' own (each measured by the thread itself). The peak memory is the whole process's.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/desk/GameDesk.h"
#include "platform/net/Socket.h"
#include "tests/support/HostileClients.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

struct SConfig
{
    int clients = 100;
    int tables = 20;
    int computers = 2;
    int seconds = 30;
    int64_t pauseNumerator = 1;
    int64_t pauseDenominator = 40;
    bool fastHash = false;
    bool hostile = false;
};

const int HOSTILE_STUCK_READERS = 10;
const int HOSTILE_FLOODERS = 4;

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Seconds(int64_t us)
{
    return static_cast<double>(us) / 1e6;
}

// The actions the clients of one table sent, in order: the other clients of the table time the notices of
// those seats against them. The table takes one action at a time, so the notices come in the same order.
struct SActionHistory
{
    struct SSent
    {
        int seat = -1;
        int64_t us = 0;
    };
    std::mutex lock;
    std::vector<SSent> sent; // guarded by lock
};

// The steps of a client, in order.
enum
{
    STEP_LOBBY,
    STEP_LOGON,
    STEP_TABLE_CONNECT,
    STEP_JOIN,
    STEP_TABLE_LOGON,
    STEP_BUY,
    STEP_SEAT,
    STEP_PLAY,
    STEP_COUNT
};
const char* const STEP_NAMES[STEP_COUNT] = {"lobby connect", "log-on",       "table connect", "join",
                                            "table log-on",  "buying chips", "seat",          "play"};

struct SShared
{
    std::vector<std::unique_ptr<SActionHistory>> history; // per table
    std::atomic<bool> play{false};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> loggedOn{0};
    std::atomic<int> failedAt[STEP_COUNT] = {};
    std::atomic<int> orderFaults{0};
    std::mutex samplesLock;
    std::vector<int64_t> latencies; // guarded by samplesLock
    std::atomic<int64_t> logonDoneUs{0};
    std::atomic<int64_t> clientCpuMicros{0};
    std::vector<int> handsInWindow; // per table, written by the table's first client only
};

struct SClientJob
{
    int index = 0;
    int table = 0; // table index (id - 1)
    int seat = 0;
    bool counter = false; // counts the table's hands
};

void RunClient(const SConfig& config, CStackFixture& stack, SShared& shared, const SClientJob& job,
               std::latch& connected, std::latch& seated)
{
    const double cpuStart = CpuSeconds(RUSAGE_THREAD);
    const std::string name = "load" + std::to_string(job.index);
    CTableClient client(name);
    // The step at which a client failed, for the summary.
    int step = STEP_LOBBY;
    bool ok = client.ConnectLobby(stack.LoginPort());
    connected.arrive_and_wait();
    ok = ok && (++step, client.LogOn(name, "pw-" + name) && client.IsLoggedOn());
    if (ok) {
        shared.loggedOn.fetch_add(1);
        int64_t now = CTableClient::NowUs();
        int64_t seen = shared.logonDoneUs.load();
        while (now > seen && !shared.logonDoneUs.compare_exchange_weak(seen, now)) {
        }
    }
    int granted = 0;
    ok = ok && (++step, client.ConnectTable(stack.MainPort())) && (++step, client.JoinTable(job.table + 1)) &&
         (++step, client.TableLogOn()) && (++step, client.BuyChips(1000, &granted) && granted == 1000) &&
         (++step, client.TakeSeat(job.seat));
    if (!ok) {
        shared.failures.fetch_add(1);
        shared.failedAt[step].fetch_add(1);
    }
    seated.arrive_and_wait();

    if (ok) {
        SActionHistory& history = *shared.history[static_cast<size_t>(job.table)];
        size_t next = 0; // the first action of the history whose notice this client has not seen
        int hands = 0;
        auto policy = [&](const MsgActionRequest& request, const CTableClient& c) {
            CTableClient::SAnswer answer = CTableClient::CheckOrCall(request, c);
            std::lock_guard<std::mutex> guard(history.lock);
            history.sent.push_back({c.Seat(), CTableClient::NowUs()});
            return answer;
        };
        auto follow = [&](const CTableClient::SFrame& f, const CTableClient& c) {
            const MsgAction notice = f.As<MsgAction>();
            if (f.type == MSG_ACTION && notice.seat != c.Seat() && notice.code != ACTION_POST_SMALL_BLIND &&
                notice.code != ACTION_POST_BIG_BLIND) {
                std::lock_guard<std::mutex> guard(history.lock);
                for (size_t i = next; i < history.sent.size(); ++i) {
                    if (history.sent[i].seat != notice.seat)
                        continue;
                    next = i + 1;
                    if (shared.play.load()) {
                        std::lock_guard<std::mutex> samples(shared.samplesLock);
                        shared.latencies.push_back(f.us - history.sent[i].us);
                    }
                    break;
                }
            }
            if (job.counter && f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END && shared.play.load())
                ++hands;
            return shared.stop.load();
        };
        if (!client.Play(policy, follow, (config.seconds + 60) * 1000)) {
            shared.failures.fetch_add(1);
            shared.failedAt[STEP_PLAY].fetch_add(1);
        }
        if (job.counter) {
            shared.handsInWindow[static_cast<size_t>(job.table)] = hands;
            const std::vector<std::string> faults = CTableClient::CheckOrder(client.TableLog(), 10);
            if (!faults.empty())
                std::fprintf(stderr, "table %d: %zu order faults, first: %s\n", job.table + 1, faults.size(),
                             faults.front().c_str());
            shared.orderFaults.fetch_add(static_cast<int>(faults.size()));
        }
    }
    shared.clientCpuMicros.fetch_add(static_cast<int64_t>((CpuSeconds(RUSAGE_THREAD) - cpuStart) * 1e6));
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: LoadTest [--clients N] [--tables M] [--computers K] [--seconds S] [--pause N/D] "
                 "[--real-pauses] [--fast-hash] [--hostile]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    SConfig config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--clients" && hasValue)
            config.clients = std::atoi(argv[++i]);
        else if (arg == "--tables" && hasValue)
            config.tables = std::atoi(argv[++i]);
        else if (arg == "--computers" && hasValue)
            config.computers = std::atoi(argv[++i]);
        else if (arg == "--seconds" && hasValue)
            config.seconds = std::atoi(argv[++i]);
        else if (arg == "--pause" && hasValue) {
            const std::string pause = argv[++i];
            const size_t slash = pause.find('/');
            config.pauseNumerator = std::atoll(pause.c_str());
            config.pauseDenominator = slash == std::string::npos ? 1 : std::atoll(pause.c_str() + slash + 1);
        } else if (arg == "--real-pauses") {
            config.pauseNumerator = 1;
            config.pauseDenominator = 1;
        } else if (arg == "--fast-hash")
            config.fastHash = true;
        else if (arg == "--hostile")
            config.hostile = true;
        else
            return Usage();
    }
    const int perTable = config.tables > 0 ? (config.clients + config.tables - 1) / config.tables : 0;
    if (config.clients < 1 || config.tables < 1 || config.computers < 0 || config.seconds < 1 ||
        config.pauseNumerator < 0 || config.pauseDenominator < 1 || config.computers + perTable > 10)
        return Usage();

    // Two sockets a client, each with two ends in this process, and the server's own.
    const long files = CSocketApi::RaiseDescriptorLimit();
    if (files >= 0 && files < 4L * config.clients + 256)
        std::fprintf(stderr, "LoadTest: only %ld descriptors for %d clients\n", files, config.clients);

    SStackOptions options;
    options.tables.clear();
    options.comeAndGo.clear();
    options.computerPlayerManager = false;
    options.pauseNumerator = config.pauseNumerator;
    options.pauseDenominator = config.pauseDenominator;
    options.lowestPasswordCost = config.fastHash;
    for (int t = 0; t < config.tables; ++t) {
        GameDeskRecord table = CStackFixture::Table(t + 1, "Load " + std::to_string(t + 1), LIMIT_FIXED, 10,
                                                    CGameDesk::MOCK_PREDEFINED_STAY, 10);
        for (int k = 0; k < config.computers; ++k)
            table.mockPlayers.push_back(
                CStackFixture::Computer("Bot" + std::to_string(t) + "_" + std::to_string(k), k, 1500, k % 2));
        options.tables.push_back(table);
    }
    CStackFixture stack(options);
    std::printf("starting the stack: %d tables with %d computer players each, pauses %lld/%lld\n",
                config.tables, config.computers, static_cast<long long>(config.pauseNumerator),
                static_cast<long long>(config.pauseDenominator));
    if (!stack.Start()) {
        std::fprintf(stderr, "LoadTest: %s\n", stack.Error().c_str());
        return 1;
    }
    for (int i = 0; i < config.clients; ++i) {
        const std::string name = "load" + std::to_string(i);
        if (stack.AddUser(name, "pw-" + name, 100000) <= 0) {
            std::fprintf(stderr, "LoadTest: cannot add %s\n", name.c_str());
            return 1;
        }
    }

    CHostileClients hostile(stack);
    if (config.hostile) {
        if (!hostile.AddStuckReaders(HOSTILE_STUCK_READERS, config.tables))
            std::fprintf(stderr, "LoadTest: not every stuck reader reached its table\n");
        hostile.StartFlooders(HOSTILE_FLOODERS);
    }

    SShared shared;
    for (int t = 0; t < config.tables; ++t)
        shared.history.push_back(std::make_unique<SActionHistory>());
    shared.handsInWindow.assign(static_cast<size_t>(config.tables), 0);
    std::latch connected(config.clients + 1);
    std::latch seated(config.clients + 1);
    std::vector<std::thread> threads;
    const double cpuAtStart = CpuSeconds(RUSAGE_SELF);
    const double mainCpuAtStart = CpuSeconds(RUSAGE_THREAD);
    for (int i = 0; i < config.clients; ++i) {
        SClientJob job;
        job.index = i;
        job.table = i % config.tables;
        job.seat = config.computers + i / config.tables;
        job.counter = i < config.tables;
        threads.emplace_back(RunClient, std::cref(config), std::ref(stack), std::ref(shared), job,
                             std::ref(connected), std::ref(seated));
    }
    connected.arrive_and_wait();
    const int64_t logonStart = CTableClient::NowUs();
    seated.arrive_and_wait();
    const double logonSeconds =
        shared.loggedOn.load() > 0 ? Seconds(shared.logonDoneUs.load() - logonStart) : 0.0;

    shared.play = true;
    const int64_t playStart = CTableClient::NowUs();
    std::this_thread::sleep_for(std::chrono::seconds(config.seconds));
    shared.play = false;
    const double playSeconds = Seconds(CTableClient::NowUs() - playStart);
    shared.stop = true;
    for (std::thread& thread : threads)
        thread.join();
    const double serverCpu = CpuSeconds(RUSAGE_SELF) - cpuAtStart -
                             static_cast<double>(shared.clientCpuMicros.load()) / 1e6 -
                             (CpuSeconds(RUSAGE_THREAD) - mainCpuAtStart);
    const long peak = PeakKilobytes();
    const double wall = Seconds(CTableClient::NowUs() - logonStart);

    int hands = 0;
    for (int h : shared.handsInWindow)
        hands += h;
    std::vector<int64_t> latencies = shared.latencies;
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        if (latencies.empty())
            return 0.0;
        size_t index = static_cast<size_t>(p * static_cast<double>(latencies.size() - 1) + 0.5);
        return static_cast<double>(latencies[index]) / 1000.0;
    };

    std::printf("clients %d, tables %d (%d clients and %d computer players a table), %s password hashes\n",
                config.clients, config.tables, perTable, config.computers,
                config.fastHash ? "lowest-cost" : "production");
    const int loggedOn = shared.loggedOn.load();
    std::printf("log-ons: %d of %d succeeded in %.3f s = %.1f per second\n", loggedOn, config.clients,
                logonSeconds, logonSeconds > 0 ? loggedOn / logonSeconds : 0.0);
    std::printf("hands: %d in %.1f s = %.2f per second (%.3f per table and second)\n", hands, playSeconds,
                hands / playSeconds, hands / playSeconds / config.tables);
    std::printf(
        "action to notice at the other clients: median %.2f ms, 99th percentile %.2f ms (%zu samples)\n",
        percentile(0.5), percentile(0.99), latencies.size());
    std::printf("server CPU time: %.2f s over %.1f s (%.0f%% of one core)\n", serverCpu, wall,
                100.0 * serverCpu / wall);
    std::printf("peak memory of the process: %.1f MB\n", static_cast<double>(peak) / 1024.0);
    std::printf("client failures: %d, order faults in the table logs: %d\n", shared.failures.load(),
                shared.orderFaults.load());
    for (int step = 0; step < STEP_COUNT; ++step)
        if (shared.failedAt[step].load() > 0)
            std::printf("  failed at %s: %d\n", STEP_NAMES[step], shared.failedAt[step].load());
    if (config.hostile)
        std::printf(
            "hostile: %d stuck readers; %d flooders sent %lld table-list requests and connected again %d "
            "times\n",
            HOSTILE_STUCK_READERS, HOSTILE_FLOODERS, static_cast<long long>(hostile.RequestsSent()),
            hostile.Reconnects());
    hostile.Stop();
    stack.Stop();
    return shared.failures.load() == 0 && shared.orderFaults.load() == 0 ? 0 : 1;
}
