/*
 * Wraps two Qt socket notifiers on one descriptor: reading is watched from construction, and
 * writing only on request, one notice at a time.
 */
#include "platform/ui/SocketNotifier.h"

#include <QSocketNotifier>

CUiSocketNotifier::CUiSocketNotifier(int fd, CHandler onReadable, QObject* parent)
    : QObject(parent), m_fd(fd), m_onReadable(std::move(onReadable))
{
    m_read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_read.get(), &QSocketNotifier::activated, this, [this] {
        if (m_onReadable)
            m_onReadable();
    });
}

// The destructor is defined here, where QSocketNotifier is a complete type, so that the unique_ptr
// members can destroy the notifiers.
CUiSocketNotifier::~CUiSocketNotifier() = default;

void CUiSocketNotifier::WatchWritable(CHandler onWritable)
{
    m_onWritable = std::move(onWritable);
    if (!m_write) {
        m_write = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_write.get(), &QSocketNotifier::activated, this, [this] {
            // Switching off before the handler runs gives one notice per WatchWritable. The
            // handler is copied so that it can call WatchWritable, replacing m_onWritable, while
            // it runs.
            m_write->setEnabled(false);
            CHandler handler = m_onWritable;
            if (handler)
                handler();
        });
    }
    m_write->setEnabled(true);
}

void CUiSocketNotifier::StopWritable()
{
    if (m_write)
        m_write->setEnabled(false);
}

void CUiSocketNotifier::SetEnabled(bool enabled)
{
    m_read->setEnabled(enabled);
}
