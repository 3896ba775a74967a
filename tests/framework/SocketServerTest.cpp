// Listening servers, receive loop restarts, and a broadcast to many clients.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/BaseSocket.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RecordingEntity.h"

namespace {

TEST(SocketServer, SecondServerOnTheSamePortEndsWithMinusTwo)
{
    CRecordingEntity first;
    int port = first.StartOnLoopback();
    ASSERT_GT(port, 0);
    CRecordingEntity second;
    second.m_server.SetAddress("127.0.0.1", port, 0);
    second.m_server.Start();
    EXPECT_EQ(second.m_server.WaitListening(5000), -2);
    second.m_server.Stop();
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_TRUE(first.WaitForConnections(1));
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
    ASSERT_TRUE(client.SendFrame(&type, 4));
    ASSERT_TRUE(entity.WaitForMessages(1));

    entity.StopReceive();
    EXPECT_TRUE(entity.IsReceiveEnded());
    ASSERT_TRUE(client.SendFrame(&type, 4));
    EXPECT_FALSE(entity.WaitForMessages(2, 100));
    entity.StartReceive();
    EXPECT_TRUE(entity.WaitForMessages(2));
    EXPECT_FALSE(entity.IsReceiveEnded());
}

TEST(SocketServer, ConnectWithTimeOut)
{
    CRecordingEntity entity;
    int port = entity.StartOnLoopback();
    CBaseSocket socket;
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
        std::vector<char> body(12, 0);
        int type = 11;
        std::memcpy(body.data(), &type, 4);
        std::memcpy(body.data() + 4, &m, 4);
        entity.Broadcast(body.data(), 12);
    }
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
