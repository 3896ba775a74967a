#pragma once
// A 50 ms timer on the window thread that counts its ticks, and those at which a condition holds: a window
// thread that waits in a blocking call while the condition holds (a connect under way) gets no tick then.

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <utility>

// A 50 ms timer of the window thread: its ticks from Start on.
class CTicker
{
public:
    CTicker()
    {
        m_timer.setInterval(50);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ++m_ticks;
            if (m_while && m_while())
                ++m_ticksWhile;
        });
    }
    // Ticks at which condition() holds are counted apart too (set before Start).
    void CountWhile(std::function<bool()> condition) { m_while = std::move(condition); }
    void Start()
    {
        m_clock.start();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    int Ticks() const { return m_ticks; }
    int TicksWhile() const { return m_ticksWhile; }
    qint64 Elapsed() const { return m_clock.elapsed(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::function<bool()> m_while;
    int m_ticks = 0;
    int m_ticksWhile = 0;
};
