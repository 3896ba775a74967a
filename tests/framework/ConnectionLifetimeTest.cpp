// Connection records stay alive while anything refers to them and are deleted exactly once.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "framework/PointerArray.h"
#include "framework/SendWriter.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RecordingEntity.h"

namespace {

// Each of the twenty rounds repeats a race. The client closes while a second thread sends forty
// 2000-byte broadcasts, so the receive loop's loss and the failing sends can both try to drop the
// same record.
TEST(ConnectionLifetime, LostFromReceiveLoopAndFailingSendsIsDeletedOnce)
{
    // Run under AddressSanitizer: a double delete or a send touching a deleted record fails the test.
    for (int round = 0; round < 20; ++round) {
        CRecordingEntity entity;
        int port = entity.StartOnLoopback();
        ASSERT_GT(port, 0);
        CLoopbackSocket client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(entity.WaitForConnections(1));
        // The lock covers only the fetch. After unlocking, the test keeps the id rather than the
        // pointer, because the record may be deleted from then on.
        entity.LockConnections();
        CPlayer* c = entity.GetConnection(0);
        uint32_t id = c->GetId();
        entity.UnlockConnections();

        std::thread sender([&] {
            std::vector<char> body(2000, 1);
            int type = 7;
            // The first four bytes carry type 7, and the rest of the body stays filled with 1s.
            std::memcpy(body.data(), &type, 4);
            for (int i = 0; i < 40; ++i)
                entity.Broadcast(body.data(), static_cast<int>(body.size()));
        });
        client.Close();
        sender.join();
        ASSERT_TRUE(entity.WaitForConnections(0));
        // Waits up to 10000 ms for queued sends to drain, so that none still holds the record when
        // liveness is polled for up to 200 × 5 ms.
        CSendWriter::Instance().WaitIdle(10000);
        // The cleanup loop deletes the record once nothing refers to it.
        for (int i = 0; i < 200 && CPlayer::IsLive(id); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(CPlayer::IsLive(id));
        EXPECT_EQ(entity.GetPendingDeleteCount(), 0);
    }
}

// Lookup takes a reference of its own. RemoveConnection with deletion still returns 1, but the
// record stays live until ReleaseRef drops that reference, and only after that does Lookup by the
// same id return null.
TEST(ConnectionLifetime, LookupHoldsTheRecordUntilReleased)
{
    CRecordingEntity entity;
    CPlayer* c = new CPlayer();
    uint32_t id = c->GetId();
    entity.AddConnection(c);
    CPlayer* held = CPlayer::Lookup(id);
    ASSERT_EQ(held, c);
    // Dropping the connection with deletion waits for the lookup's reference.
    EXPECT_EQ(entity.RemoveConnection(c, 1), 1);
    EXPECT_TRUE(CPlayer::IsLive(id));
    CPlayer::ReleaseRef(held);
    EXPECT_FALSE(CPlayer::IsLive(id));
    EXPECT_EQ(CPlayer::Lookup(id), nullptr);
}

// A second disconnect of the same record adds no second queue entry, so the first sweep deletes
// one record and the next sweep finds none.
TEST(ConnectionLifetime, DisconnectTwiceQueuesOnceAndSweepDeletesOnce)
{
    CRecordingEntity entity;
    CPlayer* c = new CPlayer();
    uint32_t id = c->GetId();
    entity.AddConnection(c);
    entity.DisconnectConnection(c);
    entity.DisconnectConnection(c);
    EXPECT_EQ(entity.GetPendingDeleteCount(), 1);
    EXPECT_EQ(entity.SweepPendingDelete(), 1);
    EXPECT_FALSE(CPlayer::IsLive(id));
    EXPECT_EQ(entity.SweepPendingDelete(), 0);
}

TEST(ConnectionLifetime, MovingBetweenEntitiesKeepsTheRecord)
{
    CRecordingEntity server, desk;
    CPlayer* c = new CPlayer();
    server.AddConnection(c);
    desk.AddConnection(c);
    // Removing with deletion from the first list must not delete a record another list still holds.
    server.RemoveConnection(c, 1);
    EXPECT_TRUE(CPlayer::IsLive(c->GetId()));
    // The one remaining reference is the second list's, and the final removal drops that list's
    // hold as well.
    EXPECT_EQ(c->GetRefCount(), 1);
    desk.RemoveConnection(c, 1);
}

// Add returns the new index, 0 through 4. RemoveAt shifts later entries down in order: removing
// index 0 leaves 1, 2, 3, 4, and then removing 3 and 1 leaves 1, 3. RemoveAt on an empty array
// leaves the count at 0.
TEST(PointerArray, GrowsByOneAndRemovesInOrder)
{
    int values[5] = {0, 1, 2, 3, 4};
    CPointerArray<int> array;
    for (int& v : values)
        EXPECT_EQ(array.Add(&v), &v - values);
    array.RemoveAt(0);
    ASSERT_EQ(array.m_count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(*array.GetAt(i), i + 1);
    array.RemoveAt(3);
    array.RemoveAt(1);
    ASSERT_EQ(array.m_count, 2);
    EXPECT_EQ(*array.GetAt(1), 3);
    CPointerArray<int> empty;
    empty.RemoveAt(0);
    EXPECT_EQ(empty.m_count, 0);
}

// Each record gets a distinct id, a 60-character name is cut to 39, the pending code reads −1
// before any action is set, and a negative amount is kept unchanged.
TEST(PlayerRecord, NamesAndPendingActionPairs)
{
    CPlayer a, b;
    EXPECT_NE(a.GetId(), b.GetId());
    EXPECT_EQ(a.m_nextToSend, 1);
    EXPECT_EQ(a.m_lastIssued, 0);
    a.SetName(std::string(60, 'x'));
    EXPECT_EQ(a.GetName().size(), 39u);
    int code, amount;
    a.GetPendingAction(&code, &amount);
    EXPECT_EQ(code, -1);
    a.SetPendingAction(5, -20);
    a.GetPendingAction(&code, &amount);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(amount, -20);
}

} // namespace
