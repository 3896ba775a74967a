/*
 * Exercises the UI services inside a Qt application. Message boxes are tested with no display,
 * with scripted answers and shown for real; controls are found by id and placed in dialog units.
 * CUiWait is tested ending on its condition, its time bound, a cancel or its owner's deletion, and
 * UiPause is tested too. Each wait runs the event loop on the main thread, while timers or posts
 * from another thread act inside Run.
 */
#include "platform/ui/UiServices.h"

#include "platform/base/Log.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Post.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "tests/support/QtApp.h"

class UiServicesTest : public testing::Test
{
protected:
    // Every test needs the application object before it makes a widget, timer or wait.
    void SetUp() override { EnsureQtApp(); }
};

TEST_F(UiServicesTest, HeadlessBoxesGoToTheLogAndTakeTheirDefaultAnswer)
{
    std::vector<std::string> lines;
    // SetLogSink hands back the sink it replaces; restoring it below keeps this capture out of
    // later tests.
    CLogSink previous = SetLogSink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(ID_NO,
              ShowMessageBox(nullptr, "Do you want to stop?", "Server", MB_YESNO, MB_ICON_QUESTION, ID_NO));
    // With only a text, the default arguments give the answer ID_OK; this box logs a line as well,
    // making two in all.
    EXPECT_EQ(ID_OK, ShowMessageBox(nullptr, "Done"));
    SetLogSink(previous);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("[box] Server: Do you want to stop? -> No", lines[0]);
}

TEST_F(UiServicesTest, ScriptedBoxesAnswerInOrderThenWithTheDefault)
{
    // Queued answers are used once each, in order. The second box finds the queue empty and takes
    // its default, ID_NO, while Texts keeps every box's text.
    CScriptedMessageBoxes boxes;
    boxes.Answer(ID_YES);
    EXPECT_EQ(ID_YES, ShowMessageBox(nullptr, "a", "", MB_YESNO, MB_ICON_NONE, ID_NO));
    EXPECT_EQ(ID_NO, ShowMessageBox(nullptr, "b", "", MB_YESNO, MB_ICON_NONE, ID_NO));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), boxes.Texts());
}

// The box a display shows: its text and its caption as typed, markup and the title's placeholder included,
// and the answer of the button pressed.
TEST_F(UiServicesTest, ABoxShowsItsTextAndCaptionAsTypedAndAnswersWithTheButtonPressed)
{
    struct Case
    {
        const char* text;
        const char* caption;
        int buttons;
        QMessageBox::StandardButton press;
        int answer;
        const char* title; // as the title bar shows it
    };
    // Markup, entities, a newline and the "[*]" placeholder must reach the screen unchanged. A
    // null title stands for an empty caption, where the title bar shows the application name.
    const Case cases[] = {
        {"5 wrong passwords for <h1>Boss</h1> &amp; <b>co</b>", "<i>Guess</i> [*]", MB_YESNO, QMessageBox::No,
         ID_NO, "<i>Guess</i> [*]"},
        {"<img src=x>\nline two", "", MB_OKCANCEL, QMessageBox::Ok, ID_OK, nullptr},
        {"Stop [*]?", "a[*][*]b", MB_YESNOCANCEL, QMessageBox::Yes, ID_YES, "a[*][*]b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MessageBoxRequest request;
        request.text = c.text;
        request.caption = c.caption;
        request.buttons = c.buttons;
        request.icon = MB_ICON_WARNING;
        bool found = false;
        Qt::TextFormat boxFormat = Qt::AutoText;
        Qt::TextFormat labelFormat = Qt::AutoText;
        QString labelText;
        QString title;
        // ExecMessageBox blocks in the box's modal loop, so this timer fires every 5 ms inside
        // that loop. It reads the box once, with found preventing repeats, then presses the case's
        // button, or ends the box with done(0) if that button is absent.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || found)
                return;
            found = true;
            boxFormat = box->textFormat();
            if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
                labelFormat = label->textFormat();
                labelText = label->text();
            }
            if (box->windowHandle() != nullptr)
                title = box->windowHandle()->title();
            if (QAbstractButton* button = box->button(c.press))
                button->click();
            else
                box->done(0);
        });
        poll.start(5);
        EXPECT_EQ(c.answer, ExecMessageBox(request));
        ASSERT_TRUE(found);
        // Plain text on both the box and its label keeps the markup from being rendered.
        EXPECT_EQ(Qt::PlainText, boxFormat);
        EXPECT_EQ(Qt::PlainText, labelFormat);
        EXPECT_EQ(c.text, labelText.toStdString());
        // No caption: the program's name.
        EXPECT_EQ(c.title != nullptr ? c.title : QApplication::applicationName().toStdString(),
                  title.toStdString());
    }
}

TEST_F(UiServicesTest, ControlsAreFoundByTheirId)
{
    QWidget dialog;
    auto* button = new QPushButton("Start", &dialog);
    SetControlId(button, 1000);
    // Dialog units become pixels: the rectangle 43,125,76,20 is expected at 65,203 with a size of
    // 114 by 33.
    PlaceDlu(button, 43, 125, 76, 20);
    EXPECT_EQ(button, FindControl<QPushButton>(&dialog, 1000));
    EXPECT_EQ(nullptr, FindControl<QPushButton>(&dialog, 1001));
    EXPECT_EQ(1000, ControlIdOf(button));
    EXPECT_EQ(QRect(65, 203, 114, 33), button->geometry());
}

TEST_F(UiServicesTest, AWaitEndsWhenAnotherThreadPostsItsCondition)
{
    QObject window;
    bool arrived = false;
    // The posted closure runs on this thread inside Run's event loop; Wake after setting arrived
    // lets Run see the condition true before its 5000 ms bound.
    CUiWait wait([&] { return arrived; });
    std::thread worker([&] {
        PostToWindow(&window, [&] {
            arrived = true;
            wait.Wake();
        });
    });
    EXPECT_TRUE(wait.Run(5000));
    worker.join();
}

TEST_F(UiServicesTest, AWaitEndsAtItsTimeBoundOrWhenCancelled)
{
    // The second argument is the check interval. A condition that never holds makes Run return
    // false at its 20 ms bound, and the same wait can then run again until Cancel ends it early.
    CUiWait wait([] { return false; }, 5);
    EXPECT_FALSE(wait.Run(20));
    QTimer::singleShot(5, [&] { wait.Cancel(); });
    EXPECT_FALSE(wait.Run(10000));
}

// A handler inside the wait deletes the wait's owner and then keeps the loop busy for longer than the
// wait's check interval: the check that follows must not read the deleted owner.
TEST_F(UiServicesTest, AWaitWhoseOwnerIsDeletedInsideItNeverAsksAgain)
{
    struct SOwner : QObject
    {
        bool answered = false;
    };
    for (int round = 0; round < 3; ++round) {
        auto* owner = new SOwner;
        QPointer<QObject> guard(owner);
        // The third argument ties the wait to owner. Run must still return false, and guard must
        // show that the owner really was deleted. Three rounds repeat this because the timing is a
        // race.
        CUiWait wait([owner] { return owner->answered; }, 10, owner);
        QTimer::singleShot(5, [owner] {
            owner->deleteLater();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        });
        EXPECT_FALSE(wait.Run(2000));
        EXPECT_TRUE(guard.isNull());
    }
}

TEST_F(UiServicesTest, ACancelledWaitNeverAsksAgain)
{
    bool cancelled = false;
    int askedAfterCancel = 0;
    CUiWait wait(
        [&] {
            askedAfterCancel += cancelled ? 1 : 0;
            return false;
        },
        10);
    // A pause longer than the 10 ms interval followed by Wake would prompt a check if Cancel did
    // not stop them, so askedAfterCancel must stay 0.
    QTimer::singleShot(5, [&] {
        wait.Cancel();
        cancelled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        wait.Wake();
    });
    EXPECT_FALSE(wait.Run(2000));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(askedAfterCancel, 0);
}

TEST_F(UiServicesTest, PausesRunTheEventLoopAndFollowTheScale)
{
    bool ran = false;
    QTimer::singleShot(1, [&] { ran = true; });
    UiPause(30);
    EXPECT_TRUE(ran);
    // Scale 0 removes the 100-second pause so the call returns without waiting it out; scale 1
    // restores normal pauses for later tests.
    SetUiPauseScale(0);
    UiPause(100000);
    SetUiPauseScale(1);
}
