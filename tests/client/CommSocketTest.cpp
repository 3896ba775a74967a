// The client's framing and dispatch over a real socket pair: lengths, pieces, short bodies per type, and a
// message that arrives while the handler of an earlier one waits.

#include "client/net/CommSocket.h"
#include "client/net/MessageProcess.h"
#include "framework/Messages.h"
#include "platform/ui/UiServices.h"
#include "tests/support/QtApp.h"
#include "tests/support/Ticker.h"
#include "tests/support/UnansweredPort.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Records every forwarder call instead of reaching a window.
class CRecordingProcess : public CMessageProcess
{
public:
    // Each entry is the handler name and the body length, such as "Photo1:76" for a 76-byte photo
    // from source 1.
    std::vector<std::string> calls;

protected:
    // Always returns true, so each recorded call counts as handled.
    bool Note(const char* name, int length)
    {
        calls.push_back(std::string(name) + ":" + std::to_string(length));
        return true;
    }
    bool OnActionRequest(const char*, int length) override { return Note("ActionRequest", length); }
    bool OnAction(const char*, int length) override { return Note("Action", length); }
    bool OnChat(const char*, int length) override { return Note("Chat", length); }
    bool OnLogonReply(const char*, int length) override { return Note("LogonReply", length); }
    bool OnPlayerInfo(const char*, int length) override { return Note("PlayerInfo", length); }
    bool OnTableState(const char*, int length) override { return Note("TableState", length); }
    bool OnCard(const char*, int length) override { return Note("Card", length); }
    bool OnSeat(const char*, int length) override { return Note("Seat", length); }
    bool OnDeskInfo(const char*, int length) override { return Note("DeskInfo", length); }
    bool OnGameState(const char*, int length) override { return Note("GameState", length); }
    bool OnShowdown(const char*, int length) override { return Note("Showdown", length); }
    bool OnGameServerInfo(const char*, int length) override { return Note("GameServerInfo", length); }
    bool OnChipsReply(const char*, int length) override { return Note("ChipsReply", length); }
    bool OnBankrollReply(const char*, int length) override { return Note("BankrollReply", length); }
    bool OnStatsReply(const char*, int length) override { return Note("StatsReply", length); }
    // The source is folded into the name, so tests can tell which window a photo was routed to.
    bool OnPhoto(const char*, int length, int source) override
    {
        return Note(("Photo" + std::to_string(source)).c_str(), length);
    }
    bool OnTableLogonOk(const char*, int length) override { return Note("TableLogonOk", length); }
};

// One framed message as the socket delivered it: the reported type and a copy of the body.
struct SReceived
{
    int type = 0;
    std::vector<char> body;
};

class CTestSocket : public CCommSocket
{
public:
    std::vector<SReceived> messages;
    int closes = 0;
    CRecordingProcess process;
    // Runs after dispatch, so a test can act from inside message handling.
    std::function<void(const char*, int, int)> onMessage;

protected:
    // The body is copied first, so the record keeps its bytes after the call returns; dispatch
    // then goes through the recording process as a table message, and the optional hook runs last.
    void OnMessage(const char* body, int length, int type) override
    {
        messages.push_back({type, std::vector<char>(body, body + length)});
        process.Dispatch(body, length, type, CMessageProcess::SOURCE_TABLE);
        if (onMessage)
            onMessage(body, length, type);
    }
    // Counted rather than flagged, so tests can check that the close is reported exactly once.
    void OnClose() override { ++closes; }
};

class CommSocketTest : public ::testing::Test
{
protected:
    // A connected Unix socket pair stands in for the server: the socket under test owns fds[0],
    // and the test writes and reads raw bytes on fds[1].
    void SetUp() override
    {
        EnsureQtApp();
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        m_peer = fds[1];
        m_socket = std::make_unique<CTestSocket>();
        m_socket->Attach(fds[0]);
    }
    void TearDown() override
    {
        // The socket is destroyed before the peer end is closed; m_peer is -1 when a test has
        // already closed it.
        m_socket.reset();
        if (m_peer >= 0)
            close(m_peer);
    }

    void SendRaw(const void* data, size_t size)
    {
        // Every byte must go out in one call; a short write fails the test.
        ASSERT_EQ(write(m_peer, data, size), static_cast<ssize_t>(size));
    }
    // The int32 is copied raw, so the prefix is in the machine's own byte order.
    void SendPrefix(int32_t length) { SendRaw(&length, 4); }
    void SendFrame(const std::vector<char>& body)
    {
        SendPrefix(static_cast<int32_t>(body.size()));
        SendRaw(body.data(), body.size());
    }
    static std::vector<char> Body(int type, int length)
    {
        std::vector<char> body(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            body[static_cast<size_t>(i)] = static_cast<char>(i * 7);
        if (length >= 4)
            std::memcpy(body.data(), &type, 4);
        return body;
    }
    bool Pump(std::function<bool()> done, int timeoutMs = 3000)
    {
        // Runs the UI loop until done returns true or timeoutMs passes; the tests assert on the
        // result.
        return CUiWait(std::move(done), 5).Run(timeoutMs);
    }
    // Lets every waiting notification run.
    void Settle() { UiPause(50); }

    int m_peer = -1;
    std::unique_ptr<CTestSocket> m_socket;
};

TEST_F(CommSocketTest, LengthPrefixesOutsideTheBoundsLoseTheConnection)
{
    struct SCase
    {
        int32_t prefix;
        bool delivered;
        bool lost;
    };
    // The cases put the accepted lengths at 4 through 10000. A prefix of 0 is an empty frame that
    // is skipped while the connection stays open. Lengths 1 to 3 are too short to hold a type, and
    // 10001 and negative values are over the bound; these must close the connection and deliver
    // nothing.
    const SCase cases[] = {{0, false, false}, {1, false, true},        {3, false, true},
                           {4, true, false},  {10000, true, false},    {10001, false, true},
                           {-1, false, true}, {INT32_MIN, false, true}};
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.prefix);
        // Each case needs a fresh socket pair, since a lost case leaves the socket closed.
        TearDown();
        SetUp();
        SendPrefix(test.prefix);
        if (test.delivered)
            SendRaw(Body(MSG_GAME_STATE, test.prefix).data(), static_cast<size_t>(test.prefix));
        if (test.lost) {
            ASSERT_TRUE(Pump([&] { return m_socket->closes > 0; }));
            EXPECT_FALSE(m_socket->IsOpen());
            EXPECT_TRUE(m_socket->messages.empty());
            // Once the close has been seen, later loop runs must not report it a second time.
            Settle();
            EXPECT_EQ(m_socket->closes, 1);
            continue;
        }
        if (test.delivered) {
            ASSERT_TRUE(Pump([&] { return !m_socket->messages.empty(); }));
            EXPECT_EQ(m_socket->messages[0].body, Body(MSG_GAME_STATE, test.prefix));
        }
        // The connection still works: the next frame arrives whole.
        size_t before = m_socket->messages.size();
        // A following frame shows that the reader is back at a frame boundary after the case.
        SendFrame(Body(MSG_CARD, sizeof(MsgCard)));
        ASSERT_TRUE(Pump([&] { return m_socket->messages.size() == before + 1; }));
        EXPECT_EQ(m_socket->messages.back().type, MSG_CARD);
        EXPECT_EQ(m_socket->closes, 0);
    }
}

TEST_F(CommSocketTest, PiecesAreAssembledAndBackToBackMessagesStaySeparate)
{
    std::vector<char> first = Body(MSG_CHAT, sizeof(MsgChat));
    std::vector<char> second = Body(MSG_ACTION, sizeof(MsgAction));
    int32_t length = static_cast<int32_t>(first.size());
    const char* prefix = reinterpret_cast<const char*>(&length);
    // The prefix in single bytes, the body in three pieces, each after the socket has seen the last.
    for (int i = 0; i < 4; ++i) {
        // The pause after each single byte makes the socket read the prefix in four separate
        // calls, so it must keep a partial prefix across them.
        SendRaw(prefix + i, 1);
        Settle();
    }
    SendRaw(first.data(), 10);
    Settle();
    SendRaw(first.data() + 10, 100);
    Settle();
    // With 110 bytes of the body in, nothing may be delivered yet.
    EXPECT_TRUE(m_socket->messages.empty());
    SendRaw(first.data() + 110, first.size() - 110);
    // The next frame straight behind the last byte of the first.
    SendFrame(second);
    ASSERT_TRUE(Pump([&] { return m_socket->messages.size() == 2; }));
    EXPECT_EQ(m_socket->messages[0].type, MSG_CHAT);
    EXPECT_EQ(m_socket->messages[0].body, first);
    EXPECT_EQ(m_socket->messages[1].type, MSG_ACTION);
    EXPECT_EQ(m_socket->messages[1].body, second);
}

TEST_F(CommSocketTest, ShortBodiesAreDroppedPerType)
{
    const int types[] = {MSG_ACTION_REQUEST, MSG_ACTION,         MSG_CHAT,        MSG_LOGON_REPLY,
                         MSG_PLAYER_INFO,    MSG_TABLE_STATE,    MSG_CARD,        MSG_SEAT,
                         MSG_DESK_INFO,      MSG_GAME_STATE,     MSG_SHOWDOWN,    MSG_GAME_SERVER_INFO,
                         MSG_CHIPS_REPLY,    MSG_BANKROLL_REPLY, MSG_STATS_REPLY, MSG_PHOTO};
    for (int type : types) {
        SCOPED_TRACE(type);
        // MinimumLength gives the shortest body accepted for that type; every listed type needs
        // more than the 4-byte type field.
        int minimum = CMessageProcess::MinimumLength(type);
        ASSERT_GT(minimum, 4);
        m_socket->process.calls.clear();
        size_t before = m_socket->messages.size();
        // One byte short, then exactly long enough: both reach OnMessage, but only the second may
        // reach a handler, and its recorded length must be the minimum.
        SendFrame(Body(type, minimum - 1));
        SendFrame(Body(type, minimum));
        ASSERT_TRUE(Pump([&] { return m_socket->messages.size() == before + 2; }));
        ASSERT_EQ(m_socket->process.calls.size(), 1u);
        EXPECT_NE(m_socket->process.calls[0].find(std::string(":").append(std::to_string(minimum))),
                  std::string::npos);
    }
    // Types without a row, and the four-byte log-on confirmation which is complete with its type.
    m_socket->process.calls.clear();
    // These types have no minimum-length row, so even 200-byte bodies reach no handler, while the
    // 4-byte log-on confirmation is dispatched.
    for (int type : {0, 4, 9, 54, -1, 25})
        SendFrame(Body(type, 200));
    SendFrame(Body(MSG_TABLE_LOGON_OK, 4));
    // Computed before Pump lets the loop run, so none of the seven frames just sent has been read
    // yet.
    size_t expected = m_socket->messages.size() + 7;
    ASSERT_TRUE(Pump([&] { return m_socket->messages.size() == expected; }));
    ASSERT_EQ(m_socket->process.calls.size(), 1u);
    EXPECT_EQ(m_socket->process.calls[0], "TableLogonOk:4");
}

TEST_F(CommSocketTest, MessageArrivingDuringAHandlerLeavesTheOuterBodyWhole)
{
    std::vector<char> first = Body(MSG_GAME_STATE, sizeof(MsgGameState));
    std::vector<char> second = Body(MSG_TABLE_STATE, sizeof(MsgTableState));
    std::vector<char> seenAfterWait;
    int depth = 0;
    // The handler sends a second frame and spins a nested wait until the socket has delivered it,
    // then copies its own body; the test expects that copy to still equal the first frame.
    m_socket->onMessage = [&](const char* body, int length, int type) {
        if (type != MSG_GAME_STATE)
            return;
        ++depth;
        // The table window's waits dispatch further messages of the same socket from inside a handler.
        SendFrame(second);
        bool arrived = CUiWait([&] { return m_socket->messages.size() == 2; }, 5).Run(3000);
        EXPECT_TRUE(arrived);
        seenAfterWait.assign(body, body + length);
        --depth;
    };
    SendFrame(first);
    ASSERT_TRUE(Pump([&] { return !seenAfterWait.empty(); }));
    // A depth of 0 shows the outer handler finished after its nested wait.
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(seenAfterWait, first);
    ASSERT_EQ(m_socket->messages.size(), 2u);
    EXPECT_EQ(m_socket->messages[1].body, second);
}

TEST_F(CommSocketTest, HandlerMayDestroyItsSocket)
{
    // Destroying the socket inside its own message callback must end delivery: the second frame,
    // already written, must not reach the destroyed object, and Settle lets any waiting
    // notifications run with the socket gone.
    m_socket->onMessage = [&](const char*, int, int) { m_socket.reset(); };
    SendFrame(Body(MSG_CARD, sizeof(MsgCard)));
    SendFrame(Body(MSG_CARD, sizeof(MsgCard)));
    ASSERT_TRUE(Pump([&] { return m_socket == nullptr; }));
    Settle();
}

TEST_F(CommSocketTest, PeerCloseIsReportedOnceAndSendFramedWritesLengthThenBody)
{
    MsgRequest request;
    request.code = REQUEST_LIST;
    // SendFramed reports the body length, without the 4-byte prefix.
    EXPECT_EQ(m_socket->SendFramed(&request, sizeof(request)), static_cast<int>(sizeof(request)));
    char bytes[16] = {};
    // 16 bytes: a 4-byte length of 12 followed by the 12-byte request.
    ASSERT_EQ(read(m_peer, bytes, sizeof(bytes)), 16);
    int32_t length = 0;
    std::memcpy(&length, bytes, 4);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(std::memcmp(bytes + 4, &request, 12), 0);

    // A partial body, then the end of the stream: nothing dispatched, one close notice.
    SendPrefix(sizeof(MsgCard));
    SendRaw(Body(MSG_CARD, 10).data(), 10);
    close(m_peer);
    // Marked so that TearDown does not close it again.
    m_peer = -1;
    ASSERT_TRUE(Pump([&] { return m_socket->closes > 0; }));
    Settle();
    EXPECT_EQ(m_socket->closes, 1);
    EXPECT_TRUE(m_socket->messages.empty());
    // After the close, sending fails with -1.
    EXPECT_EQ(m_socket->SendFramed(&request, sizeof(request)), -1);
}

TEST_F(CommSocketTest, SendsThatWouldBlockAreQueuedAndGoOutInOrderOnceThePeerReads)
{
    // The peer reads nothing yet: far more than the socket buffers hold is handed over without waiting.
    const int records = 60;
    // Sixty full-size frames are more than the socket pair buffers, so sends that cannot go out at
    // once must be queued instead of blocking the caller.
    const int bodyLength = CCommSocket::MAX_BODY_LENGTH;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < records; ++i) {
        std::vector<char> body = Body(100 + i, bodyLength);
        ASSERT_EQ(m_socket->SendFramed(body.data(), bodyLength), bodyLength) << i;
    }
    // Two seconds rules out a blocking wait, and a non-zero queue shows that some data was held
    // back.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_GT(m_socket->QueuedBytes(), 0u);

    // Now the peer reads while the loop runs: every frame arrives whole and in order.
    std::vector<char> received;
    const size_t expected = static_cast<size_t>(records) * (4 + static_cast<size_t>(bodyLength));
    ASSERT_TRUE(Pump(
        [&] {
            char buffer[65536];
            for (;;) {
                ssize_t n = recv(m_peer, buffer, sizeof(buffer), MSG_DONTWAIT);
                if (n <= 0)
                    break;
                received.insert(received.end(), buffer, buffer + n);
            }
            return received.size() >= expected;
        },
        10000));
    ASSERT_EQ(received.size(), expected);
    EXPECT_EQ(m_socket->QueuedBytes(), 0u);
    // Frame i starts at i * (4 + body length); its length and the type written by Body must match,
    // showing that the frames came out whole and in send order.
    for (int i = 0; i < records; ++i) {
        size_t at = static_cast<size_t>(i) * (4 + static_cast<size_t>(bodyLength));
        int32_t length = 0;
        int32_t type = 0;
        std::memcpy(&length, &received[at], 4);
        std::memcpy(&type, &received[at + 4], 4);
        EXPECT_EQ(length, bodyLength) << i;
        EXPECT_EQ(type, 100 + i) << i;
    }
}

TEST(CommSocketConnectTest, AConnectThatNeverCompletesKeepsTheWindowThreadRunningUntilCancelled)
{
    EnsureQtApp();
    // A port that answers no connection, so the connect stays pending.
    CUnansweredPort port;
    ASSERT_TRUE(port.IsReady());
    CTestSocket socket;
    CTicker ticker;
    bool connectingSeen = false;
    // At 600 ms, from inside the loop that keeps running during Connect, the socket must still
    // report connecting and is then cancelled.
    QTimer::singleShot(600, [&] {
        connectingSeen = socket.IsConnecting();
        socket.CancelConnect();
    });
    // The ticker counts its timer ticks only while the socket is connecting, which shows the event
    // loop kept running inside Connect.
    ticker.CountWhile([&] { return socket.IsConnecting(); });
    ticker.Start();
    bool connected = socket.Connect("127.0.0.1", port.Port());
    ticker.Stop();
    EXPECT_FALSE(connected);
    EXPECT_TRUE(connectingSeen);
    EXPECT_FALSE(socket.IsConnecting());
    EXPECT_FALSE(socket.IsConnected());
    // Ended by the cancel, well before the connect's own bound, and the timer ran again and again meanwhile.
    EXPECT_LT(ticker.Elapsed(), CCommSocket::CONNECT_TIMEOUT_MS - 1000);
    EXPECT_GE(ticker.TicksWhile(), 3);
}

TEST(CommSocketConnectTest, AConnectEndsAtItsBoundAndASocketDestroyedWhileConnectingIsLeftAlone)
{
    EnsureQtApp();
    CUnansweredPort port;
    ASSERT_TRUE(port.IsReady());
    // Shortens the connect bound to 200 ms, so the failing connect returns quickly.
    CCommSocket::SetConnectTimeoutMs(200);
    CTestSocket socket;
    EXPECT_FALSE(socket.Connect("127.0.0.1", port.Port()));
    EXPECT_FALSE(socket.IsConnecting());
    EXPECT_TRUE(socket.IsOpen()); // made afresh for the next try
    CCommSocket::SetConnectTimeoutMs(0);

    auto doomed = std::make_unique<CTestSocket>();
    CTestSocket* raw = doomed.get();
    // The socket is destroyed 50 ms into its own connect; Connect must still return false, and the
    // test does not use raw again.
    QTimer::singleShot(50, [&] { doomed.reset(); });
    EXPECT_FALSE(raw->Connect("127.0.0.1", port.Port()));
    EXPECT_EQ(doomed, nullptr);

    // A second connect while one is under way is refused at once; closing ends the first.
    CTestSocket busy;
    bool second = true;
    // From inside the first connect's wait, a second Connect on the same socket must fail at once;
    // Close then ends the first, which also returns false and leaves the socket closed.
    QTimer::singleShot(50, [&] {
        second = busy.Connect("127.0.0.1", port.Port());
        busy.Close();
    });
    EXPECT_FALSE(busy.Connect("127.0.0.1", port.Port()));
    EXPECT_FALSE(second);
    EXPECT_FALSE(busy.IsOpen());
}

TEST(MessageProcessTest, RoutesOnlyToWindowsThatAreSetAndPhotosBySource)
{
    EnsureQtApp();
    // No window set: every routed type is dropped without touching anything.
    CMessageProcess bare;
    std::vector<char> body(600, 0);
    for (int type : {1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 18, 23, 26, 28, 53}) {
        std::memcpy(body.data(), &type, 4);
        EXPECT_FALSE(bare.Dispatch(body.data(), static_cast<int>(body.size()), type, 1)) << type;
    }
    CRecordingProcess process;
    int type = MSG_PHOTO;
    std::memcpy(body.data(), &type, 4);
    // Sources -1, 0 and 1 each reach OnPhoto with the source passed through unchanged; a body that
    // is only the photo prefix is accepted and recorded as length 76.
    for (int source : {-1, 0, 1})
        process.Dispatch(body.data(), PHOTO_PREFIX_SIZE, MSG_PHOTO, source);
    ASSERT_EQ(process.calls.size(), 3u);
    EXPECT_EQ(process.calls[0], "Photo-1:76");
    EXPECT_EQ(process.calls[2], "Photo1:76");
}

} // namespace
