// Listening servers, receive loop restarts, and a broadcast to many clients.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "framework/BaseSocket.h"
#include "platform/net/Socket.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RecordingEntity.h"
#include "tests/support/Wait.h"

namespace {

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lowers the process's descriptor limit for one test and restores it.
class CDescriptorLimit
{
public:
    // The current limits are saved before anything changes, so the destructor can put them back.
    // Only the soft limit is lowered and the hard limit is kept. m_ok is false when setrlimit
    // refuses the lowered value, and the test asserts on it.
    explicit CDescriptorLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    // This runs when the scope ends, including when a failed ASSERT leaves the test early, so
    // later tests get the full descriptor limit back.
    ~CDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool Ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

TEST(SocketServer, SecondServerOnTheSamePortEndsWithMinusTwo)
{
    CRecordingEntity first;
    int port = first.StartOnLoopback();
    ASSERT_GT(port, 0);
    CRecordingEntity second;
    second.m_server.SetAddress("127.0.0.1", port, 0);
    second.m_server.Start();
    // A second bind to a port that is already in use makes WaitListening report -2. A normal
    // listen reports 1, as the restart test shows.
    EXPECT_EQ(second.m_server.WaitListening(5000), -2);
    second.m_server.Stop();
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_TRUE(first.WaitForConnections(1));
    // The client reaches only the first server, so the one that failed to bind holds no
    // connection.
    EXPECT_EQ(second.GetConnectionCount(), 0);
}

TEST(SocketServer, StoppedServerCanListenAgain)
{
    CRecordingEntity entity;
    int port = entity.StartOnLoopback();
    ASSERT_GT(port, 0);
    entity.m_server.Stop();
    CLoopbackSocket refused;
    EXPECT_FALSE(refused.Connect(port));
    // The server restarts on the same port with an empty host and a different third argument. It
    // must listen again once Stop has released the port.
    entity.m_server.SetAddress("", port, 1);
    entity.m_server.Start();
    ASSERT_EQ(entity.m_server.WaitListening(5000), 1);
    CLoopbackSocket client;
    EXPECT_TRUE(client.Connect(port));
}

TEST(SocketServer, ReceiveLoopStopsAndRestarts)
{
    CRecordingEntity entity;
    int port = entity.StartOnLoopback();
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(entity.WaitForConnections(1));
    int type = 3;
    // The frame body is only the 4-byte type value 3.
    ASSERT_TRUE(client.SendFrame(&type, 4));
    ASSERT_TRUE(entity.WaitForMessages(1));

    entity.StopReceive();
    EXPECT_TRUE(entity.IsReceiveEnded());
    ASSERT_TRUE(client.SendFrame(&type, 4));
    // While reception is stopped, the second frame waits unread; 100 ms without it counts as
    // success here.
    EXPECT_FALSE(entity.WaitForMessages(2, 100));
    entity.StartReceive();
    // Restarting reception delivers the frame that arrived while stopped, so no data is lost over
    // the pause.
    EXPECT_TRUE(entity.WaitForMessages(2));
    EXPECT_FALSE(entity.IsReceiveEnded());
}

TEST(SocketServer, ConnectWithTimeOut)
{
    CRecordingEntity entity;
    int port = entity.StartOnLoopback();
    CBaseSocket socket;
    // Connect returns 1 on success and 0 on failure. It fails for a port whose server has stopped
    // and for a host string that cannot be parsed.
    EXPECT_EQ(socket.Connect("127.0.0.1", port, 2000), 1);
    CBaseSocket nowhere;
    entity.m_server.Stop();
    EXPECT_EQ(nowhere.Connect("127.0.0.1", port, 2000), 0);
    CBaseSocket bad;
    EXPECT_EQ(bad.Connect("not an address", 80, 100), 0);
}

TEST(SocketServer, AcceptsTwoHundredClientsAndBroadcastsInOrder)
{
    CRecordingEntity entity;
    int port = entity.StartOnLoopback();
    ASSERT_GT(port, 0);
    const int clients = 200;
    std::vector<std::unique_ptr<CLoopbackSocket>> sockets;
    for (int i = 0; i < clients; ++i) {
        sockets.push_back(std::make_unique<CLoopbackSocket>());
        ASSERT_TRUE(sockets.back()->Connect(port));
    }
    ASSERT_TRUE(entity.WaitForConnections(clients, 10000));
    const int messages = 5;
    for (int m = 1; m <= messages; ++m) {
        // Each message is 12 bytes: the type 11 in bytes 0 to 3, the sequence number m in bytes 4
        // to 7, and zeros in the rest.
        std::vector<char> body(12, 0);
        int type = 11;
        std::memcpy(body.data(), &type, 4);
        std::memcpy(body.data() + 4, &m, 4);
        entity.Broadcast(body.data(), 12);
    }
    // All five broadcasts are sent before any reads, so each client's frames wait in its own
    // buffer. Each client must read them as 1 to 5 in order.
    for (auto& socket : sockets) {
        for (int m = 1; m <= messages; ++m) {
            std::vector<char> body;
            ASSERT_TRUE(socket->ReadFrame(&body, 10000));
            int number;
            std::memcpy(&number, body.data() + 4, 4);
            ASSERT_EQ(number, m);
        }
    }
}

} // namespace

namespace {

TEST(SocketServer, ConnectionsBeyondTheEntitysMaximumAreClosedAtOnce)
{
    CRecordingEntity entity;
    entity.SetMaxConnections(2);
    int port = entity.StartOnLoopback();
    ASSERT_GT(port, 0);
    CLoopbackSocket first, second, third;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(second.Connect(port));
    ASSERT_TRUE(entity.WaitForConnections(2));
    ASSERT_TRUE(third.Connect(port));
    // The operating system completes the third handshake, and the entity, already at its maximum
    // of 2, closes the connection at once without listing it.
    EXPECT_TRUE(third.WaitClosed(5000));
    EXPECT_EQ(entity.GetListedCount(), 2);
    // A place that frees up takes a new connection again.
    first.Close();
    // This waits until the entity's count drops back to one after the first client leaves, which
    // frees a place for the fourth.
    ASSERT_TRUE(entity.WaitForConnections(1));
    CLoopbackSocket fourth;
    ASSERT_TRUE(fourth.Connect(port));
    EXPECT_TRUE(entity.WaitForConnections(2));
}

TEST(SocketServer, AcceptLoopPausesWhileDescriptorsRunOutAndServesOnceTheyAreFree)
{
    CRecordingEntity entity;
    int port = entity.StartOnLoopback();
    ASSERT_GT(port, 0);
    // The client's socket is made before the descriptors run out; only the server's accept lacks one.
    int client = CSocketApi::CreateTcp();
    ASSERT_GE(client, 0);
    // The descriptors currently open are counted by listing /proc/self/fd, which sets the baseline
    // for the lowered limit.
    int open = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++open;
    }
    std::vector<int> fillers;
    double used = 0;
    int failedAccepts = 0;
    int listedMeanwhile = 0;
    {
        // A soft limit of open + 16 leaves a few free slots. The dup loop below then takes all of
        // them, so any new descriptor fails.
        CDescriptorLimit limit(static_cast<rlim_t>(open + 16));
        ASSERT_TRUE(limit.Ok());
        // Each dup takes one more slot until dup fails, and all of the copies are kept so they can
        // be closed later.
        for (;;) {
            int fd = dup(client);
            if (fd < 0)
                break;
            fillers.push_back(fd);
        }
        // Connect uses the client's existing descriptor and needs no new one. The connection waits
        // in the backlog, and the server's accept fails for lack of a descriptor.
        ASSERT_EQ(CSocketApi::Connect(client, "127.0.0.1", port, 2000), 0);
        ASSERT_TRUE(WaitUntil([&] { return entity.m_server.GetOutOfDescriptorCount() > 0; }, 5000));
        // A loop that retried at once would burn a whole core here.
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        used = ProcessCpuSeconds() - before;
        failedAccepts = entity.m_server.GetOutOfDescriptorCount();
        listedMeanwhile = entity.GetListedCount();
        // Released before anything is reported: reporting may need a descriptor of its own.
        for (int fd : fillers)
            close(fd);
    }
    EXPECT_LT(used, 0.3) << "the accept loop spins while descriptors are out";
    // At most 20 failed accepts in a 600 ms window means the loop waits between retries.
    EXPECT_LE(failedAccepts, 20);
    EXPECT_EQ(listedMeanwhile, 0);
    // Once the fillers are closed and the limit is restored, the pending connection is accepted.
    EXPECT_TRUE(entity.WaitForConnections(1));
    int type = 5;
    // The frame is built by hand as a 4-byte length of 4 followed by the 4-byte type 5, and it
    // arrives as one message.
    uint32_t length = 4;
    char frame[8];
    std::memcpy(frame, &length, 4);
    std::memcpy(frame + 4, &type, 4);
    EXPECT_EQ(CSocketApi::SendAll(client, frame, sizeof(frame), 2000), 0);
    EXPECT_TRUE(entity.WaitForMessages(1));
    CSocketApi::Close(client);
}

} // namespace
