#pragma once
// Slows down password guessing. It counts the failed log-ons of each user name in a row; after
// FREE_FAILURES of them, further attempts on that name are refused without a password check until a delay
// has passed. The delay starts at FIRST_DELAY_MS and doubles with each failure after it, up to
// MAX_DELAY_MS; a right password clears the name. Attempts refused while the delay runs neither count nor
// lengthen it, so guessing costs the server no password check and other players nothing.
//
// Password checks may run ahead of their log-on's turn, several at once. Each one is reserved first, and a
// name gets no more reserved checks than could fail before its delay begins (one when a delay has ended),
// so concurrent guesses are held to the same count; the log-on at its turn is decided by the throttle as it
// stands then.
//
// It also gathers, for the operator, the names being guessed at and the addresses the guesses come from,
// and hands out a report at most once in REPORT_INTERVAL_MS.
//
// Owned by the log-on worker and used from its loop thread; its own mutex makes it safe from any thread.
// The clock is a seam: tests set one they move by hand.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/Sleeper.h"

class CLogonThrottle
{
public:
    static constexpr int FREE_FAILURES = 5;
    static constexpr int64_t FIRST_DELAY_MS = 1000;
    static constexpr int64_t MAX_DELAY_MS = 256000;
    static constexpr int64_t REPORT_INTERVAL_MS = 60000;
    // Names followed at most; beyond it the one that failed longest ago is forgotten.
    static constexpr size_t MAX_NAMES = 10000;
    // Addresses counted per name at most.
    static constexpr size_t MAX_ADDRESSES = 4096;
    // Names one report lists at most; it counts the others.
    static constexpr int MAX_REPORTED_NAMES = 10;

    // The clock read for every decision (not owned); null: the process's sleeper.
    void SetClock(const CSleeper* clock);

    // True while attempts on this name are refused without a check.
    bool IsThrottled(const std::string& name);
    // Reserves a password check of this name. True when the name is not throttled and, unless the log-on
    // has its turn (atTurn), the checks reserved already could all fail without the name reaching its
    // delay (after a delay: when none is reserved). A reserved check is let go with ReleaseCheck once its
    // log-on is decided or dropped.
    bool ReserveCheck(const std::string& name, bool atTurn);
    void ReleaseCheck(const std::string& name);
    // A log-on whose password was checked and found wrong (or whose name has no account).
    void RecordFailure(const std::string& name, const std::string& address);
    // A log-on refused without a check because the name was throttled.
    void RecordRefused(const std::string& name, const std::string& address);
    // A right password: the name starts afresh.
    void RecordSuccess(const std::string& name);

    // The text for the operator when one is due (names guessed at since the last report, each with the
    // number of addresses the guesses came from); empty when none is due.
    std::string TakeReport();

private:
    struct SName
    {
        int failures = 0;
        int64_t throttledUntilMs = 0;
        int64_t lastFailureMs = 0;
        bool reportDue = false;
        std::set<std::string> addresses;
    };

    int64_t Now() const;
    SName& Entry(const std::string& name, int64_t now);
    // The name's delay runs now (m_mutex held).
    bool ThrottledLocked(const std::string& name, int64_t now) const;
    static void NoteAddress(SName& entry, const std::string& address);

    std::mutex m_mutex;
    const CSleeper* m_clock = nullptr;    // guarded by m_mutex
    std::map<std::string, SName> m_names; // guarded by m_mutex
    // Password checks reserved per name and not yet let go; guarded by m_mutex.
    std::map<std::string, int> m_reserved;
    int64_t m_lastReportMs = 0; // guarded by m_mutex
    bool m_reported = false;    // guarded by m_mutex
};
