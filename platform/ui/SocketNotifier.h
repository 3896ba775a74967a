#pragma once
// Readiness of one of our POSIX sockets delivered on the window thread. The notifications keep arriving
// inside nested event loops (modal dialogs, waits), so a handler that waits for a reply still gets it.
// Owned by the socket object that created it; lives on the window thread.

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class CUiSocketNotifier : public QObject
{
public:
    using CHandler = std::function<void()>;

    CUiSocketNotifier(int fd, CHandler onReadable, QObject* parent = nullptr);
    ~CUiSocketNotifier() override;

    // Asks for one notice when the socket can be written (a connect completing, a send buffer freed).
    void WatchWritable(CHandler onWritable);
    void StopWritable();
    void SetEnabled(bool enabled);
    int Socket() const { return m_fd; }

private:
    int m_fd;
    CHandler m_onReadable;
    CHandler m_onWritable;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
};
