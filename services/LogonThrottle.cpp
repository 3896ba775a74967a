/*
 * Keeps a per-name record of failures and delays, plus a separate count of reserved checks, all
 * under one mutex. Each public method takes that mutex, reads the clock once through Now, and
 * works through Entry and ThrottledLocked. Because reservations live in m_reserved, RecordSuccess
 * clears a name's failures but leaves its open reservations for ReleaseCheck.
 */
#include "services/LogonThrottle.h"

#include <algorithm>

void CLogonThrottle::SetClock(const CSleeper* clock)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_clock = clock;
}

int64_t CLogonThrottle::Now() const
{
    // Every caller holds m_mutex, so SetClock cannot swap the clock during a decision.
    return m_clock ? m_clock->NowMs() : CSleeper::Default().NowMs();
}

CLogonThrottle::SName& CLogonThrottle::Entry(const std::string& name, int64_t now)
{
    auto found = m_names.find(name);
    if (found != m_names.end())
        return found->second;
    // The linear scan evicts the smallest lastFailureMs; on a tie the first name in map order
    // goes.
    if (m_names.size() >= MAX_NAMES) {
        auto oldest = m_names.begin();
        for (auto it = m_names.begin(); it != m_names.end(); ++it)
            if (it->second.lastFailureMs < oldest->second.lastFailureMs)
                oldest = it;
        m_names.erase(oldest);
    }
    SName& entry = m_names[name];
    // A new entry, including one made by RecordRefused, takes the current time so it is not the
    // next one evicted.
    entry.lastFailureMs = now;
    return entry;
}

void CLogonThrottle::NoteAddress(SName& entry, const std::string& address)
{
    if (!address.empty() && entry.addresses.size() < MAX_ADDRESSES)
        entry.addresses.insert(address);
}

bool CLogonThrottle::ThrottledLocked(const std::string& name, int64_t now) const
{
    auto found = m_names.find(name);
    return found != m_names.end() && found->second.failures >= FREE_FAILURES &&
           now < found->second.throttledUntilMs;
}

bool CLogonThrottle::IsThrottled(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return ThrottledLocked(name, Now());
}

bool CLogonThrottle::ReserveCheck(const std::string& name, bool atTurn)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (ThrottledLocked(name, Now()))
        return false;
    auto found = m_names.find(name);
    const int failures = found == m_names.end() ? 0 : found->second.failures;
    // Every reserved check may fail: together they must not pass the failure that starts the delay.
    const int allowed = failures < FREE_FAILURES ? FREE_FAILURES - failures : 1;
    auto reserved = m_reserved.find(name);
    const int count = reserved == m_reserved.end() ? 0 : reserved->second;
    // A log-on at its turn passes even past the cap, but it is still counted and must be let go
    // with ReleaseCheck.
    if (!atTurn && count >= allowed)
        return false;
    m_reserved[name] = count + 1;
    return true;
}

void CLogonThrottle::ReleaseCheck(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto reserved = m_reserved.find(name);
    if (reserved != m_reserved.end() && --reserved->second <= 0)
        m_reserved.erase(reserved);
}

void CLogonThrottle::RecordFailure(const std::string& name, const std::string& address)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int64_t now = Now();
    SName& entry = Entry(name, now);
    entry.lastFailureMs = now;
    NoteAddress(entry, address);
    // A check that was under way when the delay began does not lengthen it.
    if (entry.failures >= FREE_FAILURES && now < entry.throttledUntilMs)
        return;
    ++entry.failures;
    if (entry.failures < FREE_FAILURES)
        return;
    // For example, the 5th failure gives 1000 ms, the 6th 2000 and the 13th 1000 << 8 = 256000,
    // the cap. The limit of 30 keeps the shift inside int64_t.
    const int doublings = std::min(entry.failures - FREE_FAILURES, 30);
    entry.throttledUntilMs = now + std::min(FIRST_DELAY_MS << doublings, MAX_DELAY_MS);
    entry.reportDue = true;
}

void CLogonThrottle::RecordRefused(const std::string& name, const std::string& address)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    SName& entry = Entry(name, Now());
    NoteAddress(entry, address);
    entry.reportDue = true;
}

void CLogonThrottle::RecordSuccess(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_names.erase(name);
}

std::string CLogonThrottle::TakeReport()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int64_t now = Now();
    // The first report is never held back, since m_reported starts false.
    if (m_reported && now - m_lastReportMs < REPORT_INTERVAL_MS)
        return {};
    std::string text;
    int listed = 0;
    int more = 0;
    for (auto& [name, entry] : m_names) {
        if (!entry.reportDue)
            continue;
        entry.reportDue = false;
        // Names past the tenth have their flag cleared too: they are only counted, never listed
        // later.
        if (listed == MAX_REPORTED_NAMES) {
            ++more;
            continue;
        }
        ++listed;
        const size_t addresses = entry.addresses.size();
        if (!text.empty())
            text += "\n";
        text += "passwords are being guessed for the account \"" + name + "\" from " +
                std::to_string(addresses) + (addresses == 1 ? " address" : " addresses");
    }
    if (more > 0)
        text += "\nand for " + std::to_string(more) + (more == 1 ? " more account" : " more accounts");
    // With nothing to report, the interval does not restart.
    if (text.empty())
        return {};
    m_reported = true;
    m_lastReportMs = now;
    return text;
}
