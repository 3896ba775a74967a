#pragma once
// Work from another thread reaches a window only as a queued call: fn runs later on the window thread,
// and not at all when receiver is gone by then. The calls wait in a list under a mutex of ours and the
// call that wakes the window thread carries no data, so a thread checker sees every hand-over. Safe from
// any thread; calls run in the order they were posted.

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>
#include <vector>

void PostToWindow(QObject* receiver, std::function<void()> fn);

// What PostToWindow uses: one relay on the window thread for the life of the process, made as the
// application starts, that runs the posted calls in order.
class CPostRelay : public QObject
{
    Q_OBJECT

public:
    // Safe from any thread.
    void Post(QObject* receiver, std::function<void()> fn);

public slots:
    // Window thread: runs what is waiting, for receivers that are still there.
    void Drain();

private:
    struct SPostedCall
    {
        QPointer<QObject> receiver;
        std::function<void()> fn;
    };

    std::mutex m_lock;                // leaf
    std::vector<SPostedCall> m_calls; // guarded by m_lock
    bool m_wakePending = false;       // guarded by m_lock
};
