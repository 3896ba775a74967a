/*
 * Keeps one process-wide relay that queues posted calls under a mutex and runs them on the window
 * thread.
 */
#include "platform/ui/Post.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <mutex>
#include <vector>

namespace {
// Made on the window thread as the application starts, and kept for the life of the process.
std::atomic<CPostRelay*> g_relay{nullptr};

void MakeRelay()
{
    if (g_relay.load() == nullptr)
        g_relay.store(new CPostRelay());
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(MakeRelay)

void CPostRelay::Post(QObject* receiver, std::function<void()> fn)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back({QPointer<QObject>(receiver), std::move(fn)});
        wake = !m_wakePending;
        m_wakePending = true;
    }
    // Only the first post since the last drain queues a Drain, so three posts made before the
    // window thread runs are handled by one Drain, in order.
    if (wake)
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void CPostRelay::Drain()
{
    std::vector<SPostedCall> calls;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The list is taken out under the lock and run without it, so a call may post again; the
        // cleared flag makes that post queue a fresh Drain.
        calls.swap(m_calls);
        m_wakePending = false;
    }
    for (SPostedCall& call : calls)
        if (call.receiver)
            call.fn();
}

void PostToWindow(QObject* receiver, std::function<void()> fn)
{
    CPostRelay* relay = g_relay.load();
    // A post with a null receiver, an empty function, or one made before the relay exists is
    // dropped without notice.
    if (receiver == nullptr || !fn || relay == nullptr)
        return;
    relay->Post(receiver, std::move(fn));
}
