/*
 * Turns caught signals into bytes on a non-blocking pipe. Install makes the pipe, publishes its
 * write end in a process-wide atomic and points each signal at OnSignal, which writes the signal
 * number as one byte. Drain reads every waiting byte and returns the last one. The destructor
 * restores the saved handlers before closing either end.
 */
#include "server/SignalPipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::atomic<int> g_writeEnd{-1};

void OnSignal(int signal)
{
    // The handler's write can change errno, which the interrupted code may be about to read, so
    // the value is put back.
    const int saved = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a wake-up; the byte may go.
        [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
    }
    errno = saved;
}
} // namespace

CSignalPipe::CSignalPipe() = default;

CSignalPipe::~CSignalPipe()
{
    // Handlers go back first, so no later signal runs OnSignal against a descriptor that is being
    // closed.
    for (size_t i = 0; i < m_signals.size(); ++i) {
        sigaction(m_signals[i], &m_previous[i], nullptr);
    }
    int expected = m_write;
    if (m_write >= 0)
        g_writeEnd.compare_exchange_strong(expected, -1);
    if (m_read >= 0)
        close(m_read);
    if (m_write >= 0)
        close(m_write);
}

bool CSignalPipe::Install(const std::vector<int>& caught)
{
    if (m_read >= 0 || g_writeEnd.load() >= 0)
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_read = fds[0];
    m_write = fds[1];
    g_writeEnd.store(m_write);
    for (int signal : caught) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous = {};
        if (sigaction(signal, &action, &previous) != 0)
            return false;
        m_signals.push_back(signal);
        m_previous.push_back(previous);
    }
    return true;
}

int CSignalPipe::Drain()
{
    int last = 0;
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = read(m_read, bytes, sizeof(bytes));
        if (n <= 0)
            break;
        last = bytes[n - 1];
    }
    return last;
}
