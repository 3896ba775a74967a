#pragma once
// Termination signals (SIGINT, SIGTERM, SIGHUP) turned into readable bytes on a pipe, so that the window
// thread hears them through a socket notifier and runs the console's close there; the handler itself only
// writes one byte. One per process; installed on the window thread before the console runs.

#include <csignal>
#include <vector>

class CSignalPipe
{
public:
    CSignalPipe();
    // Puts the previous handlers back and closes the pipe.
    ~CSignalPipe();
    CSignalPipe(const CSignalPipe&) = delete;
    CSignalPipe& operator=(const CSignalPipe&) = delete;

    // Catches the signals. False when the pipe or a handler could not be set up (or another pipe is
    // installed).
    bool Install(const std::vector<int>& caught);
    // The end the window thread watches; -1 when not installed.
    int ReadEnd() const { return m_read; }
    // Reads what is waiting; the last signal caught, or 0 when none was.
    int Drain();

private:
    int m_read = -1;
    int m_write = -1;
    std::vector<int> m_signals;
    std::vector<struct sigaction> m_previous;
};
