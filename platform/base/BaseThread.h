#pragma once
// A thread object with a state and a virtual run operation, over std::thread.
// Stop is cooperative: it raises the stop request (which cuts short every pause taken with StopToken()) and
// joins. A subclass whose Run uses its own members must call Stop() in its own destructor, before they go.

#include <atomic>
#include <thread>

#include "platform/base/Sleeper.h"

class CBaseThread
{
public:
    enum
    {
        STATE_CREATED = 0,
        STATE_RUNNING = 1,
        STATE_SUSPENDED = 2,
        STATE_ENDED = 3,
        STATE_FAILED = 4
    };

    CBaseThread() = default;
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;
    virtual ~CBaseThread();

    // Starts a run; an earlier run that ended is joined first. Starting while a run is live does nothing.
    // Returns 1, or 0 when the thread could not be created (state 4).
    int Start();
    // Requests a stop and joins the run. Safe to call from the thread itself (it then only requests).
    virtual void Stop();
    void RequestStop() { m_stop.RequestStop(); }
    // Waits for the run to end.
    void Join();

    int GetState() const { return m_state.load(); }
    bool StopRequested() const { return m_stop.StopRequested(); }
    CStopToken& StopToken() { return m_stop; }
    int GetResult() const { return m_result.load(); }

protected:
    virtual int Run() { return -1; }

private:
    void ThreadProc();

    std::thread m_thread; // started and joined by the owner's thread only
    std::atomic<int> m_state{STATE_CREATED};
    std::atomic<int> m_result{0};
    CStopToken m_stop;
};
