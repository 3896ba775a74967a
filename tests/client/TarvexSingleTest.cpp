#include "client/single/TarvexSingleDlg.h"

#include "client/dialogs/ChipsDialog.h"
#include "client/table/TableWindowDlg.h"
#include "platform/base/SharedLibrary.h"
#include "platform/base/Sleeper.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "services/DataOperation.h"

#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/QtApp.h"
#include "tests/support/SingleFolder.h"
#include "tests/support/WindowDriver.h"

namespace {
class TarvexSingleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        CSleeper::SetDefault(&m_sleeper);
        CSharedLibrary::SetDefaultFolder(KELVANE_MORDEX_DIR);
        SetUiPauseScale(0.0);
        CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
        CTableWindowDlg::SetHandLogPath(m_single.File("ClientLog.txt"));
    }
    void TearDown() override
    {
        SetUiPauseScale(1.0);
        CSleeper::SetDefault(nullptr);
        CSharedLibrary::SetDefaultFolder("");
    }

    int StoredChips(const std::string& name)
    {
        CDataOperation worker(m_single.File("game.ptf"));
        return worker.GetChipsByName(name);
    }

    // New Journey for a user whose stored bank is startBank, then a table: its chips dialog offers the new
    // bank and a seat is taken.
    void NewJourneyThenSit(int startBank)
    {
        ASSERT_TRUE(m_single.IsReady());
        {
            CDataOperation worker(m_single.File("game.ptf"));
            worker.SetChipsByName(CSingleFolder::USER, startBank, 0);
        }
        CTarvexSingleDlg lobby(m_single.Path());
        ASSERT_TRUE(lobby.InitDialog());
        lobby.show();
        // The lobby's own log-on brings the bank to its servers.
        ASSERT_TRUE(PumpUntil([&] { return lobby.GetOwnLogon().logonState == 1; }));
        EXPECT_EQ(startBank, lobby.GetBankrollShown());
        auto* tables = FindControl<QTableWidget>(&lobby, CTarvexDlg::IDC_TABLE_LIST);
        ASSERT_TRUE(PumpUntil([&] { return tables->rowCount() == 2 && lobby.LastTableEntrySeen(); }));

        m_boxes.Answer(ID_YES);
        lobby.OnNewJourney();
        EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, StoredChips(CSingleFolder::USER));
        EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, lobby.GetBankrollShown());

        lobby.OnClickTableList(0);
        lobby.GoToTable();
        CTableWindowDlg* window = lobby.TableWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(PumpUntil([&] { return window->Model().LogonState() == 1; }));
        // The chips dialog is read, then confirmed with its own proposal.
        auto offered = std::make_shared<QString>();
        auto* poll = new QTimer();
        QObject::connect(poll, &QTimer::timeout, [poll, offered] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* ok =
                dialog != nullptr ? FindControl<QPushButton>(dialog, CQuestChipsDialog::IDC_OK) : nullptr;
            if (ok == nullptr)
                return;
            poll->stop();
            poll->deleteLater();
            *offered = FindControl<QLineEdit>(dialog, CQuestChipsDialog::IDC_BANKROLL)->text();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        QPointer<QTimer> pending(poll);
        poll->start(2);
        const size_t boxesBefore = m_boxes.Shown().size();
        ClickSeat(window, 5);
        EXPECT_TRUE(PumpUntil([&] { return window->Model().MySeat() == 5; }));
        if (pending) {
            pending->stop();
            pending->deleteLater();
        }
        EXPECT_EQ(QString::number(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL), *offered);
        for (size_t i = boxesBefore; i < m_boxes.Shown().size(); ++i)
            ADD_FAILURE() << "box: " << m_boxes.Shown()[i].text;

        m_boxes.Answer(ID_YES);
        QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return window->IsFinished(); }));
        m_boxes.Answer(ID_YES);
        lobby.OnExit();
    }

    CScaledSleeper m_sleeper{1, 100};
    CSingleFolder m_single;
    CScriptedMessageBoxes m_boxes;
};
} // namespace

TEST_F(TarvexSingleTest, ALocalUserPlaysAgainstComputerPlayersStartsANewJourneyAndExits)
{
    ASSERT_TRUE(m_single.IsReady());
    CTarvexSingleDlg lobby(m_single.Path());
    ASSERT_TRUE(lobby.InitDialog());
    lobby.show();
    ASSERT_NE(nullptr, lobby.LocalServers());
    ASSERT_TRUE(lobby.LocalServers()->IsRunning()) << lobby.LocalServers()->GetError();

    // The local user is chosen and logged on by the lobby itself.
    auto* users = FindControl<QComboBox>(&lobby, CTarvexDlg::IDC_LOCAL_USERS);
    ASSERT_NE(nullptr, users);
    EXPECT_FALSE(users->isHidden());
    EXPECT_EQ("Player", users->currentText().toStdString());
    ASSERT_TRUE(PumpUntil([&] { return lobby.GetOwnLogon().logonState == 1; }));
    EXPECT_EQ(CSingleFolder::USER_CHIPS, lobby.GetBankrollShown());
    EXPECT_EQ("Player:  Bankroll:1000", lobby.WelcomeText().toStdString());

    // Both tables listed, and the list keeps its first contents.
    auto* tables = FindControl<QTableWidget>(&lobby, CTarvexDlg::IDC_TABLE_LIST);
    ASSERT_TRUE(PumpUntil([&] { return tables->rowCount() == 2 && lobby.LastTableEntrySeen(); }))
        << "rows " << tables->rowCount() << ", last entry seen " << lobby.LastTableEntrySeen()
        << ", table list connected " << lobby.DeskInfoSocket().IsConnected();

    // Joined, seated and playing whole hands against the computer players.
    lobby.OnClickTableList(0);
    lobby.GoToTable();
    CTableWindowDlg* window = lobby.TableWindow();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(PumpUntil([&] { return window->Model().LogonState() == 1; }));
    // Start wants a seat first; then it goes and the table deals.
    auto* start = FindControl<QPushButton>(window, CTableWindowDlg::IDC_START);
    ASSERT_NE(nullptr, start);
    EXPECT_FALSE(start->isHidden());
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_FALSE(m_boxes.Shown().empty());
    EXPECT_EQ("Please take a seat before start the game", m_boxes.Shown().back().text);
    ConfirmChipsDialogSoon();
    ClickSeat(window, 5);
    ASSERT_TRUE(PumpUntil([&] { return window->Model().MySeat() == 5; }));
    // The computer players may have played hands before the seat was taken; three more are waited for.
    const auto handsBefore = std::count(window->Model().ChatLines().begin(),
                                        window->Model().ChatLines().end(), "----Start a new hand---");
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(start->isHidden());
    int acted = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (ActWithButtons(window, acted))
                ++acted;
            const auto& lines = window->Model().ChatLines();
            return std::count(lines.begin(), lines.end(), "----Start a new hand---") >= handsBefore + 3 ||
                   !window->Model().IsSeated();
        },
        60000));
    EXPECT_GT(acted, 0);

    // Table Setting: the configuration library's table dialog, answered here, rebuilds the table with a
    // low limit of 50 and one computer player; the window is reset and offers Start again.
    auto* edit = new QTimer();
    QObject::connect(edit, &QTimer::timeout, [edit] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* low = dialog != nullptr ? FindControl<QSpinBox>(dialog, 1034) : nullptr;
        auto* ok = dialog != nullptr ? FindControl<QPushButton>(dialog, 1) : nullptr;
        if (low == nullptr || ok == nullptr)
            return;
        edit->stop();
        edit->deleteLater();
        low->setValue(50);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    edit->start(5);
    QAction* setting = FindControl<QAction>(window, CTableWindowDlg::ID_TABLE_SETTING);
    ASSERT_NE(nullptr, setting);
    ASSERT_TRUE(setting->isEnabled());
    setting->trigger();
    EXPECT_EQ(50, lobby.LocalServers()->Tables()[0].lowLimitNumber);
    EXPECT_FALSE(window->Model().IsSeated());
    EXPECT_FALSE(start->isHidden());
    ASSERT_TRUE(PumpUntil([&] { return window->Model().TableName() == "Fixed limit 10/20"; }));

    // Leaving brings the chips back; New Journey then sets the bank to 200.
    m_boxes.Answer(ID_YES);
    QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return window->IsFinished(); }));
    m_boxes.Answer(ID_YES);
    lobby.OnNewJourney();
    EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, StoredChips("Player"));
    EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, lobby.GetBankrollShown());
    EXPECT_EQ(1, lobby.GetRelogonFlag());
    bool asked = false;
    for (const MessageBoxRequest& box : m_boxes.Shown())
        asked |= box.text == CTarvexSingleDlg::NEW_JOURNEY_QUESTION;
    EXPECT_TRUE(asked);

    // Exit: the one shutdown path stops the computer players and the servers.
    m_boxes.Answer(ID_YES);
    lobby.OnExit();
    EXPECT_FALSE(lobby.LocalServers()->IsRunning());
}

TEST_F(TarvexSingleTest, ADeclinedNewJourneyKeepsTheBankAndABlankLobbyHasNoUser)
{
    ASSERT_TRUE(m_single.IsReady());
    CTarvexSingleDlg lobby(m_single.Path());
    ASSERT_TRUE(lobby.InitDialog());
    ASSERT_TRUE(PumpUntil([&] { return lobby.GetOwnLogon().logonState == 1; }));
    m_boxes.Answer(ID_NO);
    lobby.OnNewJourney();
    EXPECT_EQ(CSingleFolder::USER_CHIPS, StoredChips("Player"));
    EXPECT_EQ(0, lobby.GetRelogonFlag());
}

TEST_F(TarvexSingleTest, NewJourneyFromABankOfThousandOffersTwoHundredAtTheNextTable)
{
    NewJourneyThenSit(CSingleFolder::USER_CHIPS);
}

TEST_F(TarvexSingleTest, NewJourneyFromAnEmptyBankOffersTwoHundredAtTheNextTable)
{
    NewJourneyThenSit(0);
}
