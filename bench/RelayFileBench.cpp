// Working off a backlog of the record queue: n records appended, then read and removed one by one as the
// log-on and chips workers do. The time per record should not grow with the backlog.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/MessageRelayFile.h"

namespace {

void DrainBacklog(benchmark::State& state)
{
    const int backlog = static_cast<int>(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kelvane_relay_bench_" + std::to_string(backlog));
    std::filesystem::create_directories(folder);
    CMessageRelayFile queue;
    queue.Open((folder / "RelayFile.DAT").string());
    queue.CreateLock("RelayFileBench");
    std::vector<char> record(104, 'r');
    int32_t length = static_cast<int32_t>(record.size());
    int32_t type = 4;
    std::memcpy(record.data(), &length, 4);
    std::memcpy(record.data() + 4, &type, 4);
    std::vector<char> buffer(RELAY_RECORD_MAX);
    for (auto _ : state) {
        state.PauseTiming();
        queue.Lock();
        queue.Truncate();
        for (int i = 0; i < backlog; ++i)
            queue.Append(record.data(), length);
        queue.Unlock();
        state.ResumeTiming();
        for (;;) {
            int got = 0;
            queue.Lock();
            int read = queue.ReadFirst(buffer.data(), RELAY_RECORD_MAX, got);
            if (read > 0)
                queue.RemoveFront(read);
            queue.Unlock();
            if (read <= 0)
                break;
        }
    }
    state.SetItemsProcessed(state.iterations() * backlog);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(DrainBacklog)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
