// A table whose connections flood it with records still finishes its hands: its receive loop takes and
// releases the table's lock without pause, and the table's own thread must get it in turn all the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/ProtocolClient.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

using SFrame = CTableClient::SFrame;

const int FLOODERS = 4;
const int HANDS = 8;
// Records in one write of a flooder.
const int BATCH = 64;

} // namespace

TEST(BusyTableTest, ATableFinishesItsHandsWhileItsConnectionsFloodIt)
{
    CStackFixture stack;
    ASSERT_TRUE(stack.Start()) << stack.Error();
    const int table = CStackFixture::TABLE_FIXED;

    CTableClient watcher("watcher");
    ASSERT_TRUE(watcher.ConnectTable(stack.MainPort()));
    ASSERT_TRUE(watcher.JoinTable(table));

    // Each flooder joins the table and sends records it takes and ignores (a bank request of a connection
    // that is not logged on), as fast as the table reads them, and reads what the table sends it.
    std::vector<std::unique_ptr<CProtocolClient>> flooders;
    for (int i = 0; i < FLOODERS; ++i) {
        flooders.push_back(std::make_unique<CProtocolClient>());
        ASSERT_TRUE(flooders.back()->Connect(stack.MainPort()));
        MsgRequest join;
        join.code = REQUEST_JOIN_DESK;
        join.tableId = table;
        ASSERT_TRUE(flooders.back()->SendRecord(join));
        std::vector<char> state;
        ASSERT_TRUE(flooders.back()->ReadFrameOfType(MSG_TABLE_STATE, state));
    }
    std::vector<char> batch;
    for (int i = 0; i < BATCH; ++i) {
        const uint32_t length = 4;
        const int32_t type = MSG_BANKROLL_REQUEST;
        const char* l = reinterpret_cast<const char*>(&length);
        const char* t = reinterpret_cast<const char*>(&type);
        batch.insert(batch.end(), l, l + 4);
        batch.insert(batch.end(), t, t + 4);
    }
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    std::vector<std::thread> threads;
    for (auto& flooder : flooders)
        threads.emplace_back([&, client = flooder.get()] {
            std::vector<char> body;
            while (!stop.load() && client->SendRaw(batch.data(), batch.size())) {
                sent.fetch_add(BATCH);
                while (client->ReadFrame(body, 1)) {
                }
            }
        });

    // The table plays on: hands keep ending while the flood goes on, none of them stalled.
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    std::chrono::steady_clock::duration longestGap{};
    const int target = watcher.HandsEnded() + HANDS;
    const bool played = watcher.ReadTableUntil(
        [&](const SFrame& f) {
            if (f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END) {
                const auto now = std::chrono::steady_clock::now();
                longestGap = std::max(longestGap, now - last);
                last = now;
            }
            return watcher.HandsEnded() >= target;
        },
        120000);
    const int64_t flooded = sent.load();
    stop.store(true);
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(played) << watcher.HandsEnded() << " hands ended";
    EXPECT_GT(flooded, 10000) << "the flood ran";
    // A hand takes a fraction of a second here; a table kept from its lock stalls for far longer.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count(), 20000);
    stack.Stop();
}
