#pragma once
// Clock and sleeper seam. Every pause of the system goes through a CSleeper so that a stop request cuts it
// short, and so that tests can run the pauses of whole hands in next to no time. Production uses the real
// sleeper; a test installs a scaled one with CSleeper::SetDefault.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// A stop request shared by a thread and whoever stops it. Guarded by its own mutex.
class CStopToken
{
public:
    void RequestStop();
    void Reset();
    bool StopRequested() const { return m_stop.load(); }
    // Waits up to ms milliseconds; true when a stop was requested (at once or meanwhile).
    bool WaitFor(int64_t ms);
    // Waits up to ms milliseconds (no limit when negative) for a stop or for done() to hold; done is
    // tested under the token's mutex at the start and at every Notify. True when a stop was requested.
    bool WaitUntil(int64_t ms, const std::function<bool()>& done);
    // Wakes the waiters of WaitUntil without requesting a stop: whatever their done() tests has changed.
    // The change must be made before the call; the mutex taken here orders it before the waiter's test.
    void Notify();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
};

class CSleeper
{
public:
    virtual ~CSleeper() = default;

    // Pauses ms milliseconds of game time. Returns false at once when stop is (or becomes) requested,
    // true when the pause ran its course. stop may be null.
    virtual bool Pause(int64_t ms, CStopToken* stop) = 0;
    // Pauses like Pause, but ends early once done() holds; done is tested at the start and whenever the
    // stop token is notified (CStopToken::Notify), so a waiter wakes when its event arrives instead of
    // polling for it. A sleeper that does not override this pauses the whole time unless done() already
    // holds.
    virtual bool PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done);

    // Milliseconds of a monotonic clock.
    virtual int64_t NowMs() const;

    // The process-wide sleeper: the real one unless a test installed another (not owned).
    static CSleeper& Default();
    static void SetDefault(CSleeper* sleeper);
};

// Sleeps the given time.
class CRealSleeper : public CSleeper
{
public:
    bool Pause(int64_t ms, CStopToken* stop) override;
    bool PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done) override;
};

// Sleeps ms * numerator / denominator; a result of 0 only yields. For tests and load runs.
class CScaledSleeper : public CSleeper
{
public:
    CScaledSleeper(int64_t numerator, int64_t denominator)
        : m_numerator(numerator), m_denominator(denominator)
    {
    }
    bool Pause(int64_t ms, CStopToken* stop) override;
    bool PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done) override;

private:
    int64_t Scaled(int64_t ms) const { return m_denominator > 0 ? ms * m_numerator / m_denominator : 0; }

    int64_t m_numerator;
    int64_t m_denominator;
};

// Convenience: a pause on the process-wide sleeper.
inline bool PauseMs(int64_t ms, CStopToken* stop = nullptr)
{
    return CSleeper::Default().Pause(ms, stop);
}
