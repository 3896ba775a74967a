// The table window against the real stack on loopback, driven through its own controls under the
// offscreen platform, and against a small hostile server of the test's own.
#include "client/table/TableWindowDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/net/Socket.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/QtApp.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"
#include "tests/support/TempFolder.h"

namespace {
const int BANK = 5000;
const int BUY = 200;

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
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

template <class T = QPushButton> T* Control(QWidget* window, int id)
{
    T* control = FindControl<T>(window, id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

bool Shown(QWidget* window, int id)
{
    auto* control = FindControl<QWidget>(window, id);
    return control != nullptr && !control->isHidden();
}

void ClickSeat(CTableWindowDlg* window, int seat)
{
    QPoint centre = window->Scene().PanelRect(seat).center();
    QTest::mouseClick(window->Canvas(), Qt::LeftButton, Qt::NoModifier, centre);
}

// Answers the chips dialog when it shows: confirms with its own Ok button. Polls from a timer, so the
// window's waits before the dialog run on undisturbed.
void ConfirmChipsDialogSoon()
{
    auto* poll = new QTimer();
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, started] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* ok = dialog != nullptr ? FindControl<QPushButton>(dialog, 1034) : nullptr;
        if (ok == nullptr && started->elapsed() < 20000)
            return;
        poll->stop();
        poll->deleteLater();
        if (ok != nullptr)
            QTest::mouseClick(ok, Qt::LeftButton);
    });
    poll->start(2);
}

SStackOptions FastStack()
{
    SStackOptions options;
    options.pauseDenominator = 100;
    // A player who does not answer sits out after about a second.
    options.remindSeconds = 40;
    options.timeoutSeconds = 80;
    options.computerPlayerManager = false;
    return options;
}

class TableWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        SetUiPauseScale(0.0);
        CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
        CTableWindowDlg::SetHandLogPath((m_folder.Path() / "ClientLog.txt").string());
    }
    void TearDown() override
    {
        m_windows.clear();
        SetUiPauseScale(1.0);
    }

    // A player of the stack logged on in the lobby: the session the window presents.
    STableSession LogOn(CTableClient& lobby, const std::string& name, int* accountId = nullptr)
    {
        int id = m_stack->AddUser(name, "pw-" + name, BANK);
        EXPECT_GT(id, 0);
        if (accountId != nullptr)
            *accountId = id;
        EXPECT_TRUE(lobby.ConnectLobby(m_stack->LoginPort()));
        EXPECT_TRUE(lobby.LogOn(name, "pw-" + name));
        STableSession session;
        session.name = name;
        session.loggedOn = lobby.IsLoggedOn();
        session.sessionNumber = lobby.LogonReply().sessionNumber;
        session.text1 = WireText(lobby.LogonReply().sessionText1);
        session.text2 = WireText(lobby.LogonReply().sessionText2);
        return session;
    }

    CTableWindowDlg* Open(const STableSession& session, int port, int table)
    {
        auto window = std::make_unique<CTableWindowDlg>(nullptr);
        window->SetSession(session);
        window->m_deskSocket.SetServerAddress("127.0.0.1", port);
        window->m_tableNumber = table;
        EXPECT_TRUE(window->ConnectToDesk());
        window->show();
        m_windows.push_back(std::move(window));
        return m_windows.back().get();
    }

    // Joins, waits for the table log-on that follows the first game-state message, takes the seat.
    void SitDown(CTableWindowDlg* window, int seat)
    {
        ASSERT_TRUE(PumpUntil([&] { return window->Model().LogonState() == 1; }));
        ConfirmChipsDialogSoon();
        ClickSeat(window, seat);
        ASSERT_TRUE(PumpUntil([&] { return window->Model().MySeat() == seat; }));
        EXPECT_EQ(window->Model().MyChips(), BUY);
    }

    // One answer through the window's buttons when it is asked to act; which one cycles with n.
    static bool Act(CTableWindowDlg* window, int n)
    {
        if (!Shown(window, CTableWindowDlg::IDC_FOLD))
            return false;
        if (n % 5 == 3 && Shown(window, CTableWindowDlg::IDC_BET_RAISE)) {
            if (Shown(window, CTableWindowDlg::IDC_SLIDER)) {
                auto* slider = FindControl<QSlider>(window, CTableWindowDlg::IDC_SLIDER);
                slider->setValue(slider->minimum() + (slider->maximum() - slider->minimum()) / 20);
                EXPECT_EQ(window->Model().Buttons().sliderValue, slider->value());
            }
            QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_BET_RAISE),
                              Qt::LeftButton);
        } else if (n % 7 == 6 || !Shown(window, CTableWindowDlg::IDC_CHECK_CALL) ||
                   window->Model().RequestCall() > 60) {
            QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_FOLD), Qt::LeftButton);
        } else {
            QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_CHECK_CALL),
                              Qt::LeftButton);
        }
        EXPECT_FALSE(Shown(window, CTableWindowDlg::IDC_FOLD));
        return true;
    }

    CTempFolder m_folder;
    std::unique_ptr<CStackFixture> m_stack;
    CScriptedMessageBoxes m_boxes;
    std::vector<std::unique_ptr<CTableWindowDlg>> m_windows;
};
} // namespace

TEST_F(TableWindowTest, PlaysWholeHandsSitsOutComesBackAndLeavesWithItsChipsStored)
{
    m_stack = std::make_unique<CStackFixture>(FastStack());
    ASSERT_TRUE(m_stack->Start()) << m_stack->Error();
    CTableClient lobby("alice");
    int account = 0;
    STableSession session = LogOn(lobby, "alice", &account);
    CTableWindowDlg* window = Open(session, m_stack->MainPort(), CStackFixture::TABLE_NO_LIMIT);

    ASSERT_TRUE(PumpUntil([&] { return window->Model().TableName() == "No limit 10/20"; }));
    SitDown(window, 0);
    EXPECT_EQ(window->windowTitle().toStdString(), "Texas Hold'em--alice");
    EXPECT_FALSE(Shown(window, 1005)); // seat buttons stay hidden

    // Whole hands through the buttons and the slider.
    int acted = 0;
    int handsPlayed = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (Act(window, acted))
                ++acted;
            const auto& model = window->Model();
            handsPlayed = static_cast<int>(
                std::count(model.ChatLines().begin(), model.ChatLines().end(), "----Start a new hand---"));
            return (acted >= 6 && handsPlayed >= 4) || !model.IsSeated();
        },
        30000));
    auto chat = [&] {
        std::string all;
        for (const auto& line : window->Model().ChatLines())
            all += line + "\n";
        return all;
    };
    ASSERT_TRUE(window->Model().IsSeated()) << "left while playing, acted " << acted << " hands "
                                            << handsPlayed << " chips " << window->Model().MyChips() << "\n"
                                            << chat();
    EXPECT_GE(acted, 6);

    // Not answering sits the player out; "I am back" brings the seat back.
    ASSERT_TRUE(PumpUntil([&] { return Shown(window, CTableWindowDlg::IDC_I_AM_BACK); }, 20000));
    EXPECT_NE(window->Model().Seat(0).displayName.find("(sit out)"), std::string::npos);
    QTest::mouseClick(Control(window, CTableWindowDlg::IDC_I_AM_BACK), Qt::LeftButton);
    EXPECT_FALSE(Shown(window, CTableWindowDlg::IDC_I_AM_BACK));
    ASSERT_TRUE(PumpUntil([&] { return window->Model().Seat(0).displayName == "alice"; }));

    // Chat goes out and comes back.
    auto* edit = Control<QLineEdit>(window, CTableWindowDlg::IDC_CHAT_EDIT);
    edit->setText("hello table");
    QTest::mouseClick(Control(window, CTableWindowDlg::IDC_SEND), Qt::LeftButton);
    EXPECT_TRUE(edit->text().isEmpty());
    ASSERT_TRUE(PumpUntil([&] {
        const auto& lines = window->Model().ChatLines();
        return std::find(lines.begin(), lines.end(), "alice: hello table") != lines.end();
    }));

    // Sitting out again (the text is not repeated), the player leaves: nothing changes the chips now.
    ASSERT_TRUE(PumpUntil([&] { return Shown(window, CTableWindowDlg::IDC_I_AM_BACK); }, 20000));
    EXPECT_EQ(window->Model().Seat(0).displayName, "alice(sit out)");
    int shownChips = window->Model().MyChips();
    m_boxes.Answer(ID_YES);
    QTest::mouseClick(Control(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
    ASSERT_FALSE(m_boxes.Shown().empty());
    EXPECT_EQ(m_boxes.Shown().back().text, "Are you sure you want to leave the table?");
    EXPECT_TRUE(window->IsFinished());
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->RunningMoves(), 0);
    ASSERT_TRUE(m_stack->Settle());
    EXPECT_EQ(m_stack->StoredChips(account), BANK - BUY + shownChips);
}
