#pragma once
// Calls from server threads to the console window: any thread hands a call over, and the window thread
// runs the calls in the order they came, in one queued call for all that arrived meanwhile. The calls wait
// in a list under a mutex of ours, so a thread checker sees every hand-over; the queued call that wakes the
// window carries no data. Lives on the window thread, owned by the console, which ends every server thread
// before it goes.

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

class CWindowRelay : public QObject
{
    Q_OBJECT

public:
    explicit CWindowRelay(QObject* parent = nullptr) : QObject(parent) {}

    // Safe from any thread.
    void Post(std::function<void()> call);

public slots:
    // Window thread: runs what is waiting.
    void Drain();

private:
    std::mutex m_lock;                          // leaf
    std::vector<std::function<void()>> m_calls; // guarded by m_lock
    bool m_wakePending = false;                 // guarded by m_lock
};
