#pragma once
// Work from another thread reaches a window only as a queued call: fn runs later on the thread of
// receiver (the window thread), and not at all when receiver is gone by then. Safe from any thread.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

inline void PostToWindow(QObject* receiver, std::function<void()> fn)
{
    if (receiver == nullptr || !fn)
        return;
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}
