// Ordered sends: order per connection, the sequence wrap, broken peers, slow and stuck readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include "framework/SendWriter.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RecordingEntity.h"
#include "tests/support/Wait.h"

namespace {

// Builds a test frame with the type in bytes 0 to 3, a running number in bytes 4 to 7 and zeros up
// to size, which must be at least 8.
std::vector<char> Numbered(int type, int number, size_t size = 16)
{
    std::vector<char> body(size, 0);
    std::memcpy(body.data(), &type, 4);
    std::memcpy(body.data() + 4, &number, 4);
    return body;
}

// Reads the number that Numbered put at bytes 4 to 7; the body must hold at least 8 bytes.
int NumberOf(const std::vector<char>& body)
{
    int number;
    std::memcpy(&number, body.data() + 4, 4);
    return number;
}

// The server-side record of the only connection.
CPlayer* OnlyConnection(CComEntityBase& entity)
{
    // The count and the lookup happen under one lock, so a connection arriving between them cannot
    // change the answer. The pointer carries no reference, so tests that use it after a break call
    // AddRef first.
    entity.LockConnections();
    CPlayer* c = entity.GetConnectionCount() == 1 ? entity.GetConnection(0) : nullptr;
    entity.UnlockConnections();
    return c;
}

class OrderedSendTest : public ::testing::Test
{
protected:
    // StartOnLoopback returns the listening port; the ASSERT ends the test before any Connect uses
    // a bad port.
    void SetUp() override
    {
        m_port = m_entity.StartOnLoopback();
        ASSERT_GT(m_port, 0);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; callers check
    // the result with ASSERT_NE.
    CPlayer* Connect(CLoopbackSocket& client)
    {
        EXPECT_TRUE(client.Connect(m_port));
        EXPECT_TRUE(m_entity.WaitForConnections(1));
        return OnlyConnection(m_entity);
    }

    CRecordingEntity m_entity;
    int m_port = -1;
};

TEST_F(OrderedSendTest, ManyMessagesArriveInTheOrderTheyWereQueued)
{
    CLoopbackSocket client;
    CPlayer* c = Connect(client);
    ASSERT_NE(c, nullptr);
    // Sizes vary so that threads finish their writes at different speeds.
    const int count = 300;
    std::thread consumer([&] {
        for (int i = 1; i <= count; ++i) {
            std::vector<char> body;
            ASSERT_TRUE(client.ReadFrame(&body)) << "message " << i;
            ASSERT_EQ(NumberOf(body), i);
        }
    });
    for (int i = 1; i <= count; ++i) {
        std::vector<char> body = Numbered(42, i, 16 + (i % 7) * 900);
        EXPECT_EQ(m_entity.Send(c, body.data(), static_cast<int>(body.size())), 0);
    }
    consumer.join();
}

TEST_F(OrderedSendTest, SequenceWrapsFrom100000To1WithoutLoss)
{
    CLoopbackSocket client;
    CPlayer* c = Connect(client);
    ASSERT_NE(c, nullptr);
    // The counters are set under the connection's lock. The eight sends then take MAX − 2, MAX − 1
    // and MAX, wrap to 1 and take 1 to 5, which leaves lastIssued at 5 and nextToSend at 6.
    c->Lock();
    c->m_lastIssued = CPlayer::SEQUENCE_MAX - 3;
    c->m_nextToSend = CPlayer::SEQUENCE_MAX - 2;
    c->Unlock();
    for (int i = 1; i <= 8; ++i) {
        std::vector<char> body = Numbered(42, i);
        m_entity.Send(c, body.data(), static_cast<int>(body.size()));
    }
    for (int i = 1; i <= 8; ++i) {
        std::vector<char> body;
        ASSERT_TRUE(client.ReadFrame(&body));
        EXPECT_EQ(NumberOf(body), i);
    }
    // WaitIdle lets the writer finish advancing m_nextToSend before the counters are read.
    CSendWriter::Instance().WaitIdle(10000);
    c->Lock();
    EXPECT_EQ(c->m_lastIssued, 5);
    EXPECT_EQ(c->m_nextToSend, 6);
    c->Unlock();
}

TEST_F(OrderedSendTest, PeerThatClosesBreaksTheConnectionWithoutSignal)
{
    // A send to a closed peer must not raise SIGPIPE (which would end the process).
    CLoopbackSocket client;
    CPlayer* c = Connect(client);
    ASSERT_NE(c, nullptr);
    // The extra reference keeps the record alive after the entity drops the broken connection, so
    // IsBroken and Send can still be called on it; ReleaseRef at the end balances it.
    c->AddRef();
    client.Close();
    std::vector<char> body = Numbered(42, 1, 4000);
    // A write to a closed peer can succeed while data is still buffered, so sends repeat, at most
    // 200 of them 2 ms apart, until the connection is marked broken.
    for (int i = 0; i < 200 && !c->IsBroken(); ++i) {
        m_entity.Send(c, body.data(), static_cast<int>(body.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(m_entity.WaitForLostReports(1));
    CSendWriter::Instance().WaitIdle(10000);
    EXPECT_TRUE(c->IsBroken());
    // Once the connection is broken, Send returns −1 at once.
    EXPECT_EQ(m_entity.Send(c, body.data(), static_cast<int>(body.size())), -1);
    CPlayer::ReleaseRef(c);
}

TEST_F(OrderedSendTest, ReaderThatStopsIsDroppedWhileBroadcastsGoOnAtOnce)
{
    CLoopbackSocket stuck;
    ASSERT_TRUE(stuck.Connect(m_port));
    // A 4096-byte receive buffer is filled by the first few 8000-byte records, so this peer soon
    // takes nothing more.
    stuck.SetReceiveBuffer(4096);
    ASSERT_TRUE(m_entity.WaitForConnections(1));
    CPlayer* stuckRecord = OnlyConnection(m_entity);
    ASSERT_NE(stuckRecord, nullptr);
    stuckRecord->AddRef();
    CLoopbackSocket reader;
    ASSERT_TRUE(reader.Connect(m_port));
    ASSERT_TRUE(m_entity.WaitForConnections(2));

    // 8000-byte records at 200 a second until the stuck peer is dropped; the other peer gets every one in
    // order meanwhile, then a final marker, and no broadcast waits for the stuck peer.
    std::atomic<int> readCount{0};
    std::thread consumer([&] {
        for (int i = 1;; ++i) {
            std::vector<char> body;
            ASSERT_TRUE(reader.ReadFrame(&body, 10000)) << "message " << i;
            if (FrameType(body) == 43)
                break;
            ASSERT_EQ(NumberOf(body), i);
            readCount.store(i);
        }
    });
    int sent = 0;
    std::vector<int64_t> tookUs;
    // Each pass sleeps until start + 5 ms × sent, an absolute schedule, so time spent in Broadcast
    // does not slow the 200-a-second pace.
    auto start = std::chrono::steady_clock::now();
    while (!stuckRecord->IsBroken() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        ++sent;
        std::vector<char> body = Numbered(42, sent, 8000);
        auto before = std::chrono::steady_clock::now();
        m_entity.Broadcast(body.data(), static_cast<int>(body.size()));
        auto took = std::chrono::steady_clock::now() - before;
        tookUs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
        std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * sent));
    }
    // Type 43 tells the consumer to stop; it goes out after the stuck peer is dropped, so the
    // reader's count can be compared with sent.
    std::vector<char> marker = Numbered(43, 0);
    m_entity.Broadcast(marker.data(), static_cast<int>(marker.size()));
    consumer.join();
    EXPECT_EQ(readCount.load(), sent);
    EXPECT_TRUE(stuckRecord->IsBroken()) << "a peer that takes nothing is dropped";
    // A broadcast only queues: it takes microseconds, and never the seconds a wait for the peer would (the
    // longest allows for a busy machine taking the thread away for a while).
    std::sort(tookUs.begin(), tookUs.end());
    ASSERT_FALSE(tookUs.empty());
    // The median is held to 5 ms so a few descheduled calls cannot fail the check, while the
    // slowest call must still stay under one second.
    EXPECT_LT(tookUs[tookUs.size() / 2], 5000) << "a broadcast never waits for a socket";
    EXPECT_LT(tookUs.back(), 1000000) << "a broadcast never waits for a socket";
    EXPECT_TRUE(m_entity.WaitForLostReports(1, 15000));
    EXPECT_TRUE(CSendWriter::Instance().WaitIdle(10000));
    CPlayer::ReleaseRef(stuckRecord);
}

TEST_F(OrderedSendTest, QueueBeyondItsBoundBreaksOnlyThatConnection)
{
    CLoopbackSocket client;
    CPlayer* c = Connect(client);
    ASSERT_NE(c, nullptr);
    client.SetReceiveBuffer(4096);
    c->AddRef();
    // Queued far faster than any peer reads: the bound is reached, the send is refused and the connection
    // breaks; nothing waited.
    std::vector<char> body = Numbered(42, 1, 9000);
    int refusedAt = 0;
    for (int i = 1; i <= 4000 && !refusedAt; ++i)
        if (m_entity.Send(c, body.data(), static_cast<int>(body.size())) != 0)
            refusedAt = i;
    EXPECT_GT(refusedAt, 0);
    EXPECT_TRUE(c->IsBroken());
    EXPECT_TRUE(m_entity.WaitForLostReports(1));
    EXPECT_TRUE(CSendWriter::Instance().WaitIdle(10000));
    // After the break, and once the writer is idle, both queue counters are back to zero.
    c->Lock();
    EXPECT_EQ(c->m_queuedSends, 0);
    EXPECT_EQ(c->m_queuedBytes, 0);
    c->Unlock();
    CPlayer::ReleaseRef(c);
}

TEST_F(OrderedSendTest, PeerThatTakesNothingForTheStallLimitIsDropped)
{
    // The stall limit is a setting of the one CSendWriter instance that all tests share, so it is
    // set back to 0 before this test ends.
    CSendWriter::Instance().SetStallMs(300);
    CLoopbackSocket client;
    CPlayer* c = Connect(client);
    ASSERT_NE(c, nullptr);
    client.SetReceiveBuffer(4096);
    c->AddRef();
    // The queue is kept well below its bounds, and full enough that frames wait once the socket buffers are
    // full: only the stall can break the connection.
    std::vector<char> body = Numbered(42, 1, 8000);
    auto queued = [&] {
        // std::lock_guard works here because CPlayer meets the BasicLockable requirements.
        std::lock_guard<CPlayer> lock(*c);
        return c->m_queuedBytes;
    };
    auto start = std::chrono::steady_clock::now();
    while (!c->IsBroken() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        if (queued() < 128 * 1024)
            m_entity.Send(c, body.data(), static_cast<int>(body.size()));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(c->IsBroken());
    EXPECT_TRUE(m_entity.WaitForLostReports(1));
    CSendWriter::Instance().SetStallMs(0);
    EXPECT_TRUE(CSendWriter::Instance().WaitIdle(10000));
    CPlayer::ReleaseRef(c);
}

// A computer player gets Send bodies on the caller's thread without a sequence number; only an
// action request for its own seat is kept for TakeActionRequest.
TEST(ComputerDelivery, ComputerPlayerGetsItsMessageInProcessAndUnnumbered)
{
    CRecordingEntity entity;
    CPlayer computer;
    computer.m_computerPlayer = 1;
    computer.m_seat = 3;
    entity.AddConnection(&computer);

    // An action request for its own seat is kept; one for another seat only wakes it.
    struct
    {
        int seat;
        bool pending;
    } cases[] = {{5, false}, {3, true}};
    for (const auto& test : cases) {
        // Offsets 36, 40, 44 and 48 are maxAmount, callAmount, minRaise and seatToAct in the
        // 56-byte MsgActionRequest layout.
        std::vector<char> request(56, 0);
        int type = 1, maximum = 400, call = 20, minRaise = 40;
        std::memcpy(request.data(), &type, 4);
        std::memcpy(request.data() + 36, &maximum, 4);
        std::memcpy(request.data() + 40, &call, 4);
        std::memcpy(request.data() + 44, &minRaise, 4);
        std::memcpy(request.data() + 48, &test.seat, 4);
        EXPECT_EQ(entity.Send(&computer, request.data(), 56), 0);
        EXPECT_TRUE(computer.WaitForDelivery(0)) << "delivered on the caller's thread";
        SActionRequestCopy copy;
        EXPECT_EQ(computer.TakeActionRequest(&copy), test.pending);
        if (test.pending) {
            EXPECT_EQ(copy.callAmount, 20);
            EXPECT_EQ(copy.maximum, 400);
            EXPECT_EQ(copy.minimumRaise, 40);
        }
    }
    // Neither delivery used a sequence number, so m_nextToSend and m_lastIssued stay at 1 and 0,
    // and a zero-length DeliverToComputer is refused with −1.
    EXPECT_EQ(computer.m_bodyOffset, 56);
    EXPECT_EQ(computer.m_nextToSend, 1);
    EXPECT_EQ(computer.m_lastIssued, 0);
    EXPECT_EQ(computer.DeliverToComputer("x", 0), -1);
    // A computer player is never deleted by its entity.
    entity.RemoveConnection(&computer, 1);
    EXPECT_EQ(computer.GetRefCount(), 0);
}

// SendWithPayload sends the 72-byte header, a 4-byte count and the payload as one frame: 72 + 4 +
// 0 = 76 bytes when the payload is empty, and 72 + 4 + 3 = 79 with three bytes.
TEST(SendWithPayload, EmptyPayloadMakesA76ByteMessage)
{
    CRecordingEntity entity;
    int port = entity.StartOnLoopback();
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(entity.WaitForConnections(1));
    CPlayer* c = OnlyConnection(entity);
    char header[72] = {0};
    int type = 28;
    std::memcpy(header, &type, 4);
    const char bytes[3] = {1, 2, 3};
    ASSERT_EQ(entity.SendWithPayload(c, header, nullptr, 0), 0);
    ASSERT_EQ(entity.SendWithPayload(c, header, bytes, 3), 0);
    std::vector<char> body;
    ASSERT_TRUE(client.ReadFrame(&body));
    ASSERT_EQ(body.size(), 76u);
    int n;
    // The count at offset 72 is 0 for the empty payload; in the second frame the payload's last
    // byte, 3, sits at index 78.
    std::memcpy(&n, body.data() + 72, 4);
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(client.ReadFrame(&body));
    ASSERT_EQ(body.size(), 79u);
    EXPECT_EQ(body[78], 3);
}

} // namespace
