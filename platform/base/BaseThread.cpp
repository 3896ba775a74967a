/*
 * Runs a subclass's Run on a std::thread and stores its result and state. Start joins a finished
 * run before it reuses the handle, and Stop raises the shared stop token before it joins.
 */
#include "platform/base/BaseThread.h"

#include <system_error>

CBaseThread::~CBaseThread()
{
    Stop();
}

int CBaseThread::Start()
{
    if (m_thread.joinable()) {
        if (m_state.load() == STATE_RUNNING)
            return 1;
        // A finished run still holds its thread, so it is joined before the handle takes a new
        // one.
        m_thread.join();
    }
    m_stop.Reset();
    m_state.store(STATE_RUNNING);
    try {
        m_thread = std::thread(&CBaseThread::ThreadProc, this);
    } catch (const std::system_error&) {
        m_state.store(STATE_FAILED);
        return 0;
    }
    return 1;
}

void CBaseThread::Stop()
{
    m_stop.RequestStop();
    Join();
}

void CBaseThread::Join()
{
    // A thread that joins itself makes join throw, so from inside the run Stop only raises the
    // request.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CBaseThread::ThreadProc()
{
    m_result.store(Run());
    m_state.store(STATE_ENDED);
}
