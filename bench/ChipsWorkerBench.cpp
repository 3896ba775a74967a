// The chips worker working off a backlog of a game server's records: hands of two players (a loss, a win
// and the hand's end, each with its place in the run's order) queued in the chips queue, then stored by
// the worker's own loop into a real account database. Items are records stored; a purchase queued behind
// such a backlog waits about backlog / rate.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/MessageRelayFile.h"
#include "framework/Messages.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/PasswordHash.h"
#include "services/DataOperation.h"
#include "services/RelayRecords.h"
#include "services/UserSystem.h"

#ifndef KELVANE_SOURCE_DIR
#error "KELVANE_SOURCE_DIR must name the source folder"
#endif

namespace {

const uint32_t RUN_KEY = 0x5EED;
const int ACCOUNTS = 10;

// A fresh work folder with the account database, the accounts and a queue holding the run's
// registration and then records stored in hands of two players; the number of records queued.
int MakeBacklog(const std::filesystem::path& folder, int records)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    const std::string make = "bash '" + std::string(KELVANE_SOURCE_DIR) + "/scripts/make-database.sh' '" +
                             folder.string() + "' >/dev/null";
    if (std::system(make.c_str()) != 0)
        return -1;
    std::vector<int> accounts;
    {
        CADODatabase database;
        if (!database.Open((folder / "game.ptf").string()))
            return -1;
        CUserSystem users(&database);
        for (int a = 0; a < ACCOUNTS; ++a) {
            const std::string name = "p" + std::to_string(a);
            users.AddUser(name, "pw", 1000000);
            int sex = 0;
            std::string photo;
            accounts.push_back(users.CheckLogon(name, "pw", sex, photo));
        }
    }
    CMessageRelayFile queue;
    if (!queue.Open((folder / CDataOperation::CHIPS_QUEUE_FILE).string()))
        return -1;
    queue.CreateLock(CDataOperation::CHIPS_QUEUE_LOCK);
    int64_t id = 1;
    RelayGameServerLink link;
    link.handKey = RUN_KEY;
    link.mainPort = 2222;
    WriteWireText(link.serverName, "Bench");
    WriteWireText(link.ipAddress, "127.0.0.1");
    link.recordId = id++;
    queue.Lock();
    queue.Append(&link, sizeof(link));
    int64_t place = 0;
    for (int hand = 1; place < records; ++hand) {
        const int loser = accounts[static_cast<size_t>(hand % ACCOUNTS)];
        const int winner = accounts[static_cast<size_t>((hand + 1) % ACCOUNTS)];
        for (int side = 0; side < 2 && place < records; ++side) {
            RelayPlaced<RelayHandChipsChange> change;
            change.record.amount = side == 0 ? -10 : 10;
            change.record.accountId = side == 0 ? loser : winner;
            change.record.gameServer = RUN_KEY;
            change.record.tableId = 1;
            change.record.handNumber = hand;
            change.record.recordId = id++;
            change.at.gameServer = RUN_KEY;
            change.at.place = ++place;
            queue.Append(&change, sizeof(change));
        }
        if (place < records) {
            RelayPlaced<RelayHandEnd> end;
            end.record.gameServer = RUN_KEY;
            end.record.tableId = 1;
            end.record.handNumber = hand;
            end.record.recordId = id++;
            end.at.gameServer = RUN_KEY;
            end.at.place = ++place;
            queue.Append(&end, sizeof(end));
        }
    }
    queue.Unlock();
    return static_cast<int>(place) + 1;
}

void StoreBacklog(benchmark::State& state)
{
    CPasswordHash::SetLowestCost();
    const int backlog = static_cast<int>(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kelvane_chips_bench_" + std::to_string(backlog));
    const std::filesystem::path queueFile = folder / CDataOperation::CHIPS_QUEUE_FILE;
    int64_t stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int queued = MakeBacklog(folder, backlog);
        if (queued < 0) {
            state.SkipWithError("the account database could not be made");
            break;
        }
        state.ResumeTiming();
        CDataOperation worker((folder / "game.ptf").string(), folder.string());
        worker.SetNoticeHandler([](const std::string&) {});
        worker.StartChipsRelayThread();
        for (;;) {
            std::error_code error;
            if (std::filesystem::file_size(queueFile, error) == 0 && !error)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        worker.Stop();
        stored += queued;
    }
    state.SetItemsProcessed(stored);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(StoreBacklog)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
