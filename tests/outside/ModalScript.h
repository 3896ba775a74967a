#pragma once
// Acts inside modal dialogs that a blocking call opens: each step waits until the active modal dialog has
// the step's window title, then runs on it. A step that opens another modal dialog must click with
// ClickLater, so that it returns before the nested dialog's loop starts. Whatever is still open when the
// time bound passes is rejected, so a failing test never hangs.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>

#include "platform/ui/ControlId.h"

class CModalScript
{
public:
    using Step = std::function<void(QWidget* dialog)>;

    explicit CModalScript(int timeoutMs = 20000) : m_timeoutMs(timeoutMs)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }

    CModalScript& Then(const std::string& title, Step step)
    {
        m_steps.push_back({title, std::move(step)});
        return *this;
    }

    // Call right before the blocking call.
    void Start()
    {
        m_clock.start();
        m_timer.start();
    }

    bool AllDone() const { return m_steps.empty() && !m_timedOut; }
    bool TimedOut() const { return m_timedOut; }

    // Clicks the button with the id once the current event has been handled.
    static void ClickLater(QWidget* dialog, int id)
    {
        QAbstractButton* button = FindControl<QAbstractButton>(dialog, id);
        if (button != nullptr)
            QTimer::singleShot(0, button, &QAbstractButton::click);
    }
    static void Click(QWidget* dialog, int id)
    {
        if (QAbstractButton* button = FindControl<QAbstractButton>(dialog, id))
            button->click();
    }

private:
    void Tick()
    {
        if (m_clock.elapsed() > m_timeoutMs) {
            m_timedOut = true;
            m_timer.stop();
            while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
            return;
        }
        if (m_steps.empty()) {
            m_timer.stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->windowTitle().toStdString() != m_steps.front().first)
            return;
        Step step = std::move(m_steps.front().second);
        m_steps.pop_front();
        step(modal);
    }

    int m_timeoutMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::deque<std::pair<std::string, Step>> m_steps;
    bool m_timedOut = false;
};
