#pragma once
// Driving the client's windows in tests as a person would: pumping the event loop until something shows,
// clicking a seat panel, confirming the chips dialog when it opens, and answering the table with the
// window's own buttons and slider.

#include "client/table/TableWindowDlg.h"
#include "platform/ui/ControlId.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// Runs the event loop until condition() holds; false after timeoutMs.
inline bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(1);
    }
    return true;
}

// True when the control with the id exists and is not hidden.
inline bool Shown(QWidget* window, int id)
{
    auto* control = FindControl<QWidget>(window, id);
    return control != nullptr && !control->isHidden();
}

inline void ClickSeat(CTableWindowDlg* window, int seat)
{
    QPoint centre = window->Scene().PanelRect(seat).center();
    QTest::mouseClick(window->Canvas(), Qt::LeftButton, Qt::NoModifier, centre);
}

// Answers the chips dialog when it shows: amount 0 confirms its proposal with its own Ok button, an amount
// above 0 is typed first, and -1 cancels. Polls from a timer, so the window's waits before the dialog run on
// undisturbed.
inline void ConfirmChipsDialogSoon(int amount = 0)
{
    auto* poll = new QTimer();
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, started, amount] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* ok = dialog != nullptr ? FindControl<QPushButton>(dialog, 1034) : nullptr;
        if (ok == nullptr && started->elapsed() < 20000)
            return;
        poll->stop();
        poll->deleteLater();
        if (ok == nullptr)
            return;
        if (amount < 0) {
            QTest::mouseClick(FindControl<QPushButton>(dialog, 1035), Qt::LeftButton);
            return;
        }
        if (amount > 0)
            FindControl<QLineEdit>(dialog, 1033)->setText(QString::number(amount));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    poll->start(2);
}

// One answer through the window's buttons when it is asked to act: check or call, now and then a bet or a
// raise with the slider, a fold when the call is dear. False when the window is not asking.
inline bool ActWithButtons(CTableWindowDlg* window, int n, int dearCall = 60)
{
    if (!Shown(window, CTableWindowDlg::IDC_FOLD))
        return false;
    if (n % 5 == 3 && Shown(window, CTableWindowDlg::IDC_BET_RAISE)) {
        if (Shown(window, CTableWindowDlg::IDC_SLIDER)) {
            auto* slider = FindControl<QSlider>(window, CTableWindowDlg::IDC_SLIDER);
            slider->setValue(slider->minimum() + (slider->maximum() - slider->minimum()) / 20);
        }
        QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_BET_RAISE), Qt::LeftButton);
    } else if (n % 7 == 6 || !Shown(window, CTableWindowDlg::IDC_CHECK_CALL) ||
               window->Model().RequestCall() > dearCall) {
        QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_FOLD), Qt::LeftButton);
    } else {
        QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_CHECK_CALL), Qt::LeftButton);
    }
    return true;
}
