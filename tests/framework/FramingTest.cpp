// Length-prefixed framing on the receive loop, over real loopback sockets.

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/LoopbackSocket.h"
#include "tests/support/RecordingEntity.h"

namespace {

// Builds the four-byte length prefix by copying the value's bytes as they lie in memory, so the
// prefix is in the host's byte order.
std::vector<char> Prefix(uint32_t length)
{
    std::vector<char> bytes(4);
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

// Builds a body whose first bytes hold the type and whose remaining bytes follow i * 7 cast to
// char; for size 300, byte 4 is 28.
std::vector<char> Body(int type, size_t size)
{
    std::vector<char> body(size, 0);
    for (size_t i = 4; i < size; ++i)
        body[i] = static_cast<char>(i * 7);
    // With a size below 4, only that many bytes of the type fit, so Body(5, 1) holds a single type
    // byte; the copy runs after the fill loop, which starts at 4 and never touches those bytes.
    std::memcpy(body.data(), &type, std::min<size_t>(4, size));
    return body;
}

std::vector<char> Join(std::initializer_list<std::vector<char>> parts)
{
    std::vector<char> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One scenario: a raw byte stream, the boundaries at which it is sent, and the outcome the receive
// loop must produce.
struct SFramingCase
{
    const char* name;
    std::vector<char> bytes;        // what the peer sends
    std::vector<size_t> cuts;       // offsets at which the bytes are split into separate sends
    std::vector<int> expectedSizes; // bodies the handler must see, in order
    // When true, the case must end with loss reports instead of dispatched bodies.
    bool expectLost;
};

// Test names already say which case ran; print only that.
void PrintTo(const SFramingCase& test, std::ostream* out)
{
    *out << test.name;
}

class FramingTest : public ::testing::TestWithParam<SFramingCase>
{
};

TEST_P(FramingTest, DeliversWholeBodiesOrReportsTheConnectionLost)
{
    const SFramingCase& test = GetParam();
    CRecordingEntity entity;
    // Leaves the connection open after a loss, which the lost cases rely on to see a second
    // report.
    entity.m_disconnectOnLoss = false;
    int port = entity.StartOnLoopback();
    ASSERT_GT(port, 0);
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(entity.WaitForConnections(1));

    size_t from = 0;
    // Appending the total size as a last cut makes the loop also send the tail after the final
    // cut; with cuts {1, 2, 3} on 304 bytes, the sends are 1, 1, 1 and 301 bytes.
    std::vector<size_t> cuts = test.cuts;
    cuts.push_back(test.bytes.size());
    for (size_t cut : cuts) {
        ASSERT_TRUE(client.SendRaw(test.bytes.data() + from, cut - from));
        from = cut;
        // The pause gives the receiver time to read each piece before the next one arrives, so the
        // pieces are not merged into one read.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }

    if (test.expectLost) {
        EXPECT_TRUE(entity.WaitForLostReports(2)) << "a lost connection is reported at every pass";
    } else {
        // A marker message after the case proves everything before it was read.
        std::vector<char> marker = Body(77, 8);
        ASSERT_TRUE(client.SendFrame(marker.data(), marker.size()));
        // Waiting for one more message than expected means the marker itself arrived, so every
        // earlier body was already dispatched.
        ASSERT_TRUE(entity.WaitForMessages(test.expectedSizes.size() + 1));
        EXPECT_EQ(entity.LostReports(), 0);
    }
    auto received = entity.Received();
    ASSERT_GE(received.size(), test.expectedSizes.size());
    for (size_t i = 0; i < test.expectedSizes.size(); ++i) {
        EXPECT_EQ(received[i].length, test.expectedSizes[i]);
        // Every case builds its frames with Body(5, ...), so each delivered body must equal a
        // fresh body of that size, byte for byte.
        std::vector<char> expected = Body(5, test.expectedSizes[i]);
        EXPECT_EQ(received[i].type, 5);
        EXPECT_EQ(received[i].body, expected);
    }
    if (!test.expectLost) {
        EXPECT_EQ(received.back().type, 77);
    }
}

std::vector<SFramingCase> FramingCases()
{
    std::vector<char> body300 = Body(5, 300);
    std::vector<char> body10000 = Body(5, 10000);
    // largest_accepted passes a length of 10000 while too_long sends 10001; lengths 1 and 3 must
    // also lose the connection. In prefix_and_body_split the first frame ends at 304, so cut 305
    // puts one byte of the second prefix in a send of its own.
    return {
        {"one_frame", Join({Prefix(300), body300}), {}, {300}, false},
        {"body_in_pieces", Join({Prefix(300), body300}), {4, 10, 150, 299}, {300}, false},
        {"prefix_split", Join({Prefix(300), body300}), {1, 2, 3}, {300}, false},
        {"prefix_and_body_split",
         Join({Prefix(300), body300, Prefix(300), body300}),
         {2, 100, 305, 306},
         {300, 300},
         false},
        {"largest_accepted", Join({Prefix(10000), body10000}), {5000}, {10000}, false},
        {"zero_prefix_dispatches_nothing", Join({Prefix(0), Prefix(300), body300}), {4}, {300}, false},
        {"too_long", Prefix(10001), {}, {}, true},
        {"one_byte_body", Join({Prefix(1), Body(5, 1)}), {}, {}, true},
        {"three_byte_body", Join({Prefix(3), Body(5, 3)}), {}, {}, true},
    };
}

// Names each instance after its case, so a failure shows which stream broke.
INSTANTIATE_TEST_SUITE_P(Cases, FramingTest, ::testing::ValuesIn(FramingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FramingBuffer, ShortBodiesReachHandlersZeroFilled)
{
    // A handler reading a fixed record from a short body must see zeros, never bytes past the body.
    struct CCheckingEntity : CRecordingEntity
    {
        // Stopping the server and threads here, before this subclass's members are destroyed,
        // keeps the receive thread from calling OnMessage on an object that is being torn down.
        ~CCheckingEntity() override
        {
            m_server.Stop();
            StopThreads();
        }
        int OnMessage(CPlayer* c, const char* body, int length, int type) override
        {
            if (type == 9) {
                bool zero = true;
                // Checks every byte from the end of the body up to MIN_BODY_BUFFER; for the 6-byte
                // body, that is indices 6 through MIN_BODY_BUFFER - 1.
                for (int i = length; i < CComEntityBase::MIN_BODY_BUFFER; ++i)
                    zero = zero && body[i] == 0;
                m_tailZero = zero;
            }
            return CRecordingEntity::OnMessage(c, body, length, type);
        }
        std::atomic<bool> m_tailZero{false};
    } entity;
    int port = entity.StartOnLoopback();
    CLoopbackSocket client;
    ASSERT_TRUE(client.Connect(port));
    std::vector<char> shortBody = Body(9, 6);
    ASSERT_TRUE(client.SendFrame(shortBody.data(), shortBody.size()));
    ASSERT_TRUE(entity.WaitForMessages(1));
    EXPECT_TRUE(entity.m_tailZero.load());
}

} // namespace
