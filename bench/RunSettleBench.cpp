// The game server's cost to settle a catch-up: its link to the database server has written n records of its
// run, and the database server then says, a batch at a time, that they are stored. Each word lets the stored
// records go from the game server's backlog, under the lock that every table report takes. The time per
// record should not grow with the backlog.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/GameToDatabaseServerConnector.h"
#include "framework/Messages.h"
#include "platform/base/LinkKey.h"
#include "platform/net/Socket.h"

namespace {

// A database server's end of one link on loopback: proves nothing itself, takes the game server's proof and
// registration, answers it taken, then reads and counts the records of the run and says nothing more.
class CSilentDatabaseEnd
{
public:
    explicit CSilentDatabaseEnd(const std::string& keyPath)
    {
        m_key.LoadOrCreate(keyPath);
        m_listen = CSocketApi::CreateTcp();
        if (m_listen >= 0 && CSocketApi::Bind(m_listen, "127.0.0.1", 0, false) == 0 &&
            CSocketApi::Listen(m_listen, 4) == 0)
            m_port = CSocketApi::LocalPort(m_listen);
    }
    ~CSilentDatabaseEnd()
    {
        Join();
        if (m_listen >= 0)
            CSocketApi::Close(m_listen);
    }

    int Port() const { return m_port; }
    const CLinkKey& Key() const { return m_key; }
    int64_t Records() const { return m_records.load(); }

    // Serves the next link on a thread of its own until Join.
    void Serve()
    {
        m_records.store(0);
        m_stop.store(false);
        m_thread = std::thread([this] { Run(); });
    }
    void Join()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    bool ReadExactly(int fd, void* into, size_t n)
    {
        char* at = static_cast<char*>(into);
        size_t done = 0;
        while (done < n && !m_stop.load()) {
            if (!CSocketApi::WaitReadable(fd, 50))
                continue;
            const int got = CSocketApi::RecvNow(fd, at + done, n - done);
            if (got == -2)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return done == n;
    }

    void Run()
    {
        int fd = -1;
        while (fd < 0 && !m_stop.load())
            fd = CSocketApi::Accept(m_listen, 50);
        if (fd < 0)
            return;
        MsgLinkChallenge challenge;
        CLinkKey::NewChallenge(challenge.challenge);
        const int32_t challengeLength = sizeof(challenge);
        CSocketApi::SendAll(fd, &challengeLength, 4, 1000);
        CSocketApi::SendAll(fd, &challenge, sizeof(challenge), 1000);
        std::vector<char> body;
        uint32_t handKey = 0;
        for (;;) {
            int32_t length = 0;
            if (!ReadExactly(fd, &length, 4) || length < 4 || length > (1 << 20))
                break;
            body.resize(static_cast<size_t>(length));
            if (!ReadExactly(fd, body.data(), body.size()))
                break;
            int32_t type = 0;
            std::memcpy(&type, body.data(), 4);
            if (type == MSG_GAME_SERVER_INFO) {
                handKey = RecordFrom<MsgGameServerInfo>(body.data(), length).handKey;
                MsgGameServerReply reply;
                reply.result = REGISTRATION_TAKEN;
                reply.handKey = handKey;
                const int32_t replyLength = sizeof(reply);
                CSocketApi::SendAll(fd, &replyLength, 4, 1000);
                CSocketApi::SendAll(fd, &reply, sizeof(reply), 1000);
            } else if (type == MSG_RUN_RECORD) {
                m_records.fetch_add(1);
            }
        }
        CSocketApi::Close(fd);
    }

    CLinkKey m_key;
    int m_listen = -1;
    int m_port = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_records{0};
};

// range(0) records written, then said stored range(1) places at a time.
void SettleCatchUp(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    const int batch = static_cast<int>(state.range(1));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelvane_run_settle_bench";
    std::filesystem::create_directories(folder);
    CSilentDatabaseEnd end((folder / "linkkey.dat").string());
    if (end.Port() <= 0) {
        state.SkipWithError("no loopback port");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto link = std::make_unique<CGameToDatabaseServerConnector>();
        link->SetNoticeHandler([](const std::string&) {});
        link->SetBacklogCap(records + 1);
        link->SetLinkKey(end.Key());
        end.Serve();
        if (link->Connect("127.0.0.1", end.Port()) != 1) {
            state.SkipWithError("the link was not made");
            break;
        }
        link->StartLink();
        const int64_t first = link->GetNextPlace();
        MsgChipsChange change;
        change.accountId = 1;
        change.change = 1;
        for (int i = 0; i < records; ++i)
            link->ReportChipsChange(change);
        // Every record written: each waits for the database server's word.
        while (end.Records() < records)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t last = first + records - 1;
        MsgRunStored stored;
        stored.handKey = link->GetHandKey();
        state.ResumeTiming();

        for (int64_t place = first + batch - 1;; place += batch) {
            stored.sequence = place < last ? place : last;
            link->OnMessage(nullptr, reinterpret_cast<const char*>(&stored), sizeof(stored), MSG_RUN_STORED);
            if (place >= last)
                break;
        }

        state.PauseTiming();
        if (link->GetBacklogCount() != 0)
            state.SkipWithError("records left in the backlog");
        link.reset();
        end.Join();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
// Each run first writes its records over loopback, which takes far longer than what is measured: a fixed
// count of runs keeps the program short.
BENCHMARK(SettleCatchUp)
    ->Args({100000, 32})
    ->Args({100000, 1})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
