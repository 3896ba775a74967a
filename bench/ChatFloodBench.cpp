// The table window under a flood of chat from its server (tests/support/ChatFlood.h: 5000 chat lines a second
// for 2.5 s, a record of the hand every 250 ms among them): how long each record of the hand takes from the
// moment before it was sent to the moment its effect shows. The goal is under 100 ms for every record; a
// window that handled the chat before the hand's records would take seconds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/ui/SoundPlayer.h"
#include "platform/ui/UiServices.h"
#include "tests/support/ChatFlood.h"
#include "tools/assetgen/KelvaneAssets.h"

namespace {

void ChatFlood(benchmark::State& state)
{
    CChatFlood flood;
    std::vector<int> waits;
    int missed = 0;
    for (auto _ : state) {
        const CChatFlood::SResult result = flood.Run();
        for (int wait : result.waits) {
            if (wait < 0)
                ++missed;
            else
                waits.push_back(wait);
        }
    }
    flood.Close();
    std::sort(waits.begin(), waits.end());
    state.counters["median_wait_ms"] = waits.empty() ? -1 : waits[waits.size() / 2];
    state.counters["longest_wait_ms"] = waits.empty() ? -1 : waits.back();
    state.counters["within_100_ms"] =
        static_cast<double>(std::count_if(waits.begin(), waits.end(), [](int wait) { return wait < 100; }));
    state.counters["never_handled"] = missed;
}
BENCHMARK(ChatFlood)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    InitKelvaneResources();
    CSoundPlayer::SetSilent(true);
    SetUiPauseScale(0.0);
    CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
    const std::filesystem::path log = std::filesystem::temp_directory_path() / "kelvane_chat_flood_bench.txt";
    CTableWindowDlg::SetHandLogPath(log.string());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return 0;
}
