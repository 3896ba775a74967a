// Password guessing against the real log-on server: after five failures in a row on one name, attempts
// are refused with the usual wrong-password reply and without a password check until a delay has passed
// (one second, doubling); a right password starts the name afresh; the operator hears of it at most once a
// minute. The throttle's clock is moved by hand, so no test waits for a delay.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sql/PasswordHash.h"
#include "services/LogonThrottle.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/Wait.h"

namespace {

// A clock that stands still until the test moves it.
class CHandClock : public CSleeper
{
public:
    bool Pause(int64_t, CStopToken* stop) override { return !(stop && stop->StopRequested()); }
    int64_t NowMs() const override { return m_now.load(); }
    void Advance(int64_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<int64_t> m_now{5000000};
};

int GuessingNotices(CServiceHarness& services)
{
    int count = 0;
    for (const std::string& text : services.Notices())
        if (text.find("are being guessed") != std::string::npos)
            ++count;
    return count;
}

// One log-on attempt of a case: the clock moves first, then the log-on is sent and its reply read.
struct SAttempt
{
    int64_t advanceMs;
    bool rightPassword;
    int result;  // the reply's result
    int checks;  // password checks it cost
    int notices; // guessing notices the operator has had so far
};

const int64_t NO_MOVE = 0;
const bool WRONG = false;
const bool RIGHT = true;

struct SCase
{
    const char* name;
    std::vector<SAttempt> attempts;
};

std::vector<SAttempt> FiveFailures()
{
    std::vector<SAttempt> attempts;
    for (int i = 0; i < CLogonThrottle::FREE_FAILURES; ++i)
        attempts.push_back(
            {NO_MOVE, WRONG, LOGON_REFUSED, 1, i + 1 == CLogonThrottle::FREE_FAILURES ? 1 : 0});
    return attempts;
}

std::vector<SAttempt> Join(std::vector<SAttempt> first, const std::vector<SAttempt>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Connections that guess one name's password without pause: each round, every connection sends a wrong
// password, then every reply is read.
class CGuessStorm
{
public:
    CGuessStorm(int port, int guessers, std::string name) : m_name(std::move(name))
    {
        for (int i = 0; i < guessers; ++i) {
            m_clients.push_back(std::make_unique<CProtocolClient>());
            if (!m_clients.back()->Connect(port))
                m_faults.fetch_add(1);
        }
    }
    ~CGuessStorm() { Stop(); }

    void Start()
    {
        m_thread = std::thread([this] {
            int guess = 0;
            while (!m_stop.load()) {
                for (auto& client : m_clients) {
                    MsgLogon request;
                    WriteWireText(request.userName, m_name);
                    WriteWireText(request.password, "guess" + std::to_string(guess++));
                    request.version = 160;
                    if (!client->SendRecord(request))
                        m_faults.fetch_add(1);
                }
                for (auto& client : m_clients) {
                    MsgLogonReply reply;
                    if (!client->ReadRecord(reply, 20000) || reply.result != LOGON_REFUSED)
                        m_faults.fetch_add(1);
                }
                m_rounds.fetch_add(1);
            }
        });
    }
    void Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Whole rounds answered.
    int Rounds() const { return m_rounds.load(); }
    // Connections that failed, and guesses not refused.
    int Faults() const { return m_faults.load(); }

private:
    std::string m_name;
    std::vector<std::unique_ptr<CProtocolClient>> m_clients;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_rounds{0};
    std::atomic<int> m_faults{0};
};

} // namespace

TEST(LogonThrottleTest, GuessingIsAnsweredWithoutChecksUntilTheDelayHasPassed)
{
    const SCase cases[] = {
        {"throttled attempts spend no check, and the delay doubles after each failure behind it",
         Join(FiveFailures(), {{NO_MOVE, WRONG, LOGON_REFUSED, 0, 1},
                               {NO_MOVE, WRONG, LOGON_REFUSED, 0, 1},
                               {999, WRONG, LOGON_REFUSED, 0, 1},
                               {1, WRONG, LOGON_REFUSED, 1, 1},
                               {NO_MOVE, WRONG, LOGON_REFUSED, 0, 1},
                               {1999, WRONG, LOGON_REFUSED, 0, 1},
                               {1, WRONG, LOGON_REFUSED, 1, 1},
                               {3999, WRONG, LOGON_REFUSED, 0, 1},
                               {1, WRONG, LOGON_REFUSED, 1, 1}})},
        {"the right password during the delay is refused with the usual reply",
         Join(FiveFailures(), {{NO_MOVE, RIGHT, LOGON_REFUSED, 0, 1},
                               {500, RIGHT, LOGON_REFUSED, 0, 1},
                               {500, RIGHT, LOGON_ACCEPTED, 1, 1}})},
        {"a success after the delay resets the count",
         Join(Join(FiveFailures(), {{1000, RIGHT, LOGON_ACCEPTED, 1, 1},
                                    {NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
                                    {NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
                                    {NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
                                    {NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
                                    {NO_MOVE, RIGHT, LOGON_ACCEPTED, 1, 1}}),
              {{NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
               {NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
               {NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
               {NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
               {NO_MOVE, WRONG, LOGON_REFUSED, 1, 1},
               {NO_MOVE, RIGHT, LOGON_REFUSED, 0, 1}})},
        {"the operator hears of the guessing at most once a minute",
         Join(FiveFailures(), {{59999, WRONG, LOGON_REFUSED, 1, 1},
                               {NO_MOVE, WRONG, LOGON_REFUSED, 0, 1},
                               {1, WRONG, LOGON_REFUSED, 0, 2},
                               {NO_MOVE, WRONG, LOGON_REFUSED, 0, 2},
                               {2000, WRONG, LOGON_REFUSED, 1, 2}})},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CHandClock clock; // outlives the worker that reads it
        CServiceHarness services;
        services.Login().Worker().Throttle().SetClock(&clock);
        ASSERT_GT(services.AddUser("alice", "right", 100), 0);
        CProtocolClient client;
        ASSERT_TRUE(client.Connect(services.LoginPort()));
        std::vector<char> usualRefusal;
        for (size_t i = 0; i < test.attempts.size(); ++i) {
            const SAttempt& attempt = test.attempts[i];
            SCOPED_TRACE("attempt " + std::to_string(i + 1));
            clock.Advance(attempt.advanceMs);
            const int64_t checksBefore = CPasswordHash::VerifyCount();
            MsgLogonReply reply;
            ASSERT_TRUE(services.LogOn(client, "alice", attempt.rightPassword ? "right" : "wrong", reply));
            EXPECT_EQ(CPasswordHash::VerifyCount() - checksBefore, attempt.checks);
            EXPECT_EQ(reply.result, attempt.result);
            if (reply.result == LOGON_REFUSED) {
                // Every refusal reads alike, whatever the password and whether it was checked.
                std::vector<char> bytes(reinterpret_cast<const char*>(&reply),
                                        reinterpret_cast<const char*>(&reply) + sizeof(reply));
                if (usualRefusal.empty()) {
                    usualRefusal = bytes;
                    EXPECT_EQ(reply.errorCode, 1);
                }
                EXPECT_EQ(bytes, usualRefusal);
            }
            // The notice is given after the reply has been sent.
            if (attempt.notices > 0) {
                EXPECT_TRUE(WaitUntil([&] { return GuessingNotices(services) >= attempt.notices; }));
            }
            EXPECT_EQ(GuessingNotices(services), attempt.notices);
        }
        const std::vector<std::string> notices = services.Notices();
        ASSERT_FALSE(notices.empty());
        EXPECT_NE(notices.front().find("\"alice\" from 1 address"), std::string::npos) << notices.front();
    }
}

// Sixty-four connections guess one account's password without pause while another player logs on: the
// other log-on costs as many password checks as it does in calm, because the guesses cost none.
TEST(LogonThrottleTest, GuessingAtOneAccountCostsAnotherPlayersLogonNothing)
{
    CHandClock clock; // outlives the worker that reads it
    CServiceHarness services;
    services.Login().Worker().Throttle().SetClock(&clock);
    ASSERT_GT(services.AddUser("alice", "right", 100), 0);
    ASSERT_GT(services.AddUser("bob", "bobs", 100), 0);

    auto bobLogsOn = [&](int64_t* checks, double* ms) {
        CProtocolClient bob;
        ASSERT_TRUE(bob.Connect(services.LoginPort()));
        const int64_t before = CPasswordHash::VerifyCount();
        const auto start = std::chrono::steady_clock::now();
        MsgLogonReply reply;
        ASSERT_TRUE(services.LogOn(bob, "bob", "bobs", reply, 160));
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        *checks = CPasswordHash::VerifyCount() - before;
        EXPECT_EQ(reply.result, LOGON_ACCEPTED);
        bob.Close();
        ASSERT_TRUE(WaitUntil([&] { return services.Login().GetLoggedOnCount() == 0; }));
    };
    int64_t calmChecks = 0;
    double calmMs = 0;
    bobLogsOn(&calmChecks, &calmMs);
    ASSERT_EQ(calmChecks, 1);

    CGuessStorm storm(services.LoginPort(), 64, "alice");
    ASSERT_EQ(storm.Faults(), 0);
    storm.Start();
    // The first guesses are checked; from the fifth failure on the account is throttled.
    ASSERT_TRUE(WaitUntil([&] { return storm.Rounds() >= 2; }, 60000));
    int64_t stormChecks = 0;
    double stormMs = 0;
    const int64_t stormBefore = CPasswordHash::VerifyCount();
    const int roundsBefore = storm.Rounds();
    bobLogsOn(&stormChecks, &stormMs);
    // Guesses kept coming while bob logged on.
    EXPECT_TRUE(WaitUntil([&] { return storm.Rounds() >= roundsBefore + 2; }, 60000));
    const int64_t spentDuring = CPasswordHash::VerifyCount() - stormBefore;
    storm.Stop();
    EXPECT_EQ(storm.Faults(), 0);
    EXPECT_LE(stormChecks, 2 * calmChecks);
    // Only bob's own log-on was checked while the guesses went on.
    EXPECT_EQ(spentDuring, 1);
    RecordProperty("calm_ms", std::to_string(calmMs));
    RecordProperty("storm_ms", std::to_string(stormMs));
}

// Guesses at one name arrive from many connections at once, so the log-on worker reads many of them ahead
// of their turn, while the clock moves on by hand: five passwords are checked before the first delay, and
// one each time a delay has passed, however many guesses are under way.
TEST(LogonThrottleTest, ConcurrentGuessesGetNoMoreChecksThanOneAfterAnother)
{
    CHandClock clock; // outlives the worker that reads it
    CServiceHarness services;
    services.Login().Worker().Throttle().SetClock(&clock);
    ASSERT_GT(services.AddUser("alice", "right", 100), 0);

    CGuessStorm storm(services.LoginPort(), 32, "alice");
    ASSERT_EQ(storm.Faults(), 0);
    const int64_t checksBefore = CPasswordHash::VerifyCount();
    storm.Start();
    // Whole rounds answered after a point: every guess read ahead before it has been decided.
    auto roundsPass = [&](int count) {
        const int target = storm.Rounds() + count + 1;
        return WaitUntil([&] { return storm.Rounds() >= target; }, 60000);
    };

    EXPECT_TRUE(roundsPass(2));
    EXPECT_EQ(CPasswordHash::VerifyCount() - checksBefore, CLogonThrottle::FREE_FAILURES)
        << "before the first delay";
    int64_t delay = CLogonThrottle::FIRST_DELAY_MS;
    for (int end = 1; end <= 3; ++end) {
        SCOPED_TRACE("delay's end " + std::to_string(end));
        // Just before the end nothing is checked; at the end, one guess is.
        clock.Advance(delay - 1);
        EXPECT_TRUE(roundsPass(1));
        EXPECT_EQ(CPasswordHash::VerifyCount() - checksBefore, CLogonThrottle::FREE_FAILURES + end - 1);
        clock.Advance(1);
        EXPECT_TRUE(roundsPass(2));
        EXPECT_EQ(CPasswordHash::VerifyCount() - checksBefore, CLogonThrottle::FREE_FAILURES + end);
        delay *= 2;
    }
    storm.Stop();
    EXPECT_EQ(storm.Faults(), 0);
}

// The checks a name may have under way ahead of their turn: never more than could fail before its delay
// begins, one after a delay, none during it; a log-on at its turn is checked unless the name is throttled.
TEST(LogonThrottleTest, ChecksAheadAreReservedNoFurtherThanTheDelayAllows)
{
    struct SStep
    {
        const char* what;
        int failures;    // failures recorded first
        int64_t advance; // then the clock moves
        int ahead;       // checks then reserved ahead
        bool atTurn;     // and whether one more is reserved at its turn
    };
    const SStep steps[] = {
        {"a fresh name", 0, 0, CLogonThrottle::FREE_FAILURES, true},
        {"after three failures", 3, 0, CLogonThrottle::FREE_FAILURES - 3, true},
        {"during the delay", CLogonThrottle::FREE_FAILURES, 0, 0, false},
        {"the delay has passed", CLogonThrottle::FREE_FAILURES, CLogonThrottle::FIRST_DELAY_MS, 1, true},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.what);
        CHandClock clock;
        CLogonThrottle throttle;
        throttle.SetClock(&clock);
        for (int i = 0; i < step.failures; ++i)
            throttle.RecordFailure("carol", "10.0.0.1");
        clock.Advance(step.advance);
        int reserved = 0;
        while (reserved < 100 && throttle.ReserveCheck("carol", false))
            ++reserved;
        EXPECT_EQ(reserved, step.ahead);
        EXPECT_EQ(throttle.ReserveCheck("carol", true), step.atTurn);
        // Other names are not held back by this one.
        EXPECT_TRUE(throttle.ReserveCheck("dave", false));
        // Let go, the checks may be reserved again.
        for (int i = 0; i < reserved + (step.atTurn ? 1 : 0); ++i)
            throttle.ReleaseCheck("carol");
        int again = 0;
        while (again < 100 && throttle.ReserveCheck("carol", false))
            ++again;
        EXPECT_EQ(again, step.ahead);
    }
}
