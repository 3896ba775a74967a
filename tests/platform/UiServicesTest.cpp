#include "platform/ui/UiServices.h"

#include "platform/base/Log.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Post.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "tests/support/QtApp.h"

class UiServicesTest : public testing::Test
{
protected:
    void SetUp() override { EnsureQtApp(); }
};

TEST_F(UiServicesTest, HeadlessBoxesGoToTheLogAndTakeTheirDefaultAnswer)
{
    std::vector<std::string> lines;
    CLogSink previous = SetLogSink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(ID_NO,
              ShowMessageBox(nullptr, "Do you want to stop?", "Server", MB_YESNO, MB_ICON_QUESTION, ID_NO));
    EXPECT_EQ(ID_OK, ShowMessageBox(nullptr, "Done"));
    SetLogSink(previous);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("[box] Server: Do you want to stop? -> No", lines[0]);
}

TEST_F(UiServicesTest, ScriptedBoxesAnswerInOrderThenWithTheDefault)
{
    CScriptedMessageBoxes boxes;
    boxes.Answer(ID_YES);
    EXPECT_EQ(ID_YES, ShowMessageBox(nullptr, "a", "", MB_YESNO, MB_ICON_NONE, ID_NO));
    EXPECT_EQ(ID_NO, ShowMessageBox(nullptr, "b", "", MB_YESNO, MB_ICON_NONE, ID_NO));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), boxes.Texts());
}

TEST_F(UiServicesTest, ControlsAreFoundByTheirId)
{
    QWidget dialog;
    auto* button = new QPushButton("Start", &dialog);
    SetControlId(button, 1000);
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
    SetUiPauseScale(0);
    UiPause(100000);
    SetUiPauseScale(1);
}
