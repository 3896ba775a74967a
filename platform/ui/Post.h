#pragma once
// Work from another thread reaches a window only as a queued call: fn runs later on the window thread,
// and not at all when receiver is gone by then. The calls wait in a list under a mutex of ours and the
// call that wakes the window thread carries no data, so a thread checker sees every hand-over. Safe from
// any thread; calls run in the order they were posted.

#include <QObject>
#include <functional>

void PostToWindow(QObject* receiver, std::function<void()> fn);
