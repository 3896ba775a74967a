#pragma once
// A 50 ms timer on the window thread that notes the longest gap between its ticks: a window thread that
// stops handling events (a blocking call) shows as a gap far above the interval.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

// A 50 ms timer of the window thread: the longest gap between its ticks, from Start on.
class CTicker
{
public:
    CTicker()
    {
        m_timer.setInterval(50);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            qint64 now = m_clock.elapsed();
            m_longestGap = std::max(m_longestGap, now - m_last);
            m_last = now;
            ++m_ticks;
        });
    }
    void Start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void Stop()
    {
        m_timer.stop();
        qint64 now = m_clock.elapsed();
        m_longestGap = std::max(m_longestGap, now - m_last);
    }
    qint64 LongestGap() const { return m_longestGap; }
    int Ticks() const { return m_ticks; }
    qint64 Elapsed() const { return m_clock.elapsed(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    int m_ticks = 0;
};
