// The lobby against the real server stack on loopback, driven through its controls offscreen.

#include "client/lobby/TarvexDlg.h"
#include "client/lobby/LogonDialog.h"
#include "client/lobby/TarvexApp.h"
#include "client/net/CommSocket.h"
#include "client/table/TableWindowDlg.h"
#include "engine/desk/GameDesk.h"
#include "framework/Messages.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Ticker.h"
#include "tests/support/UnansweredPort.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Returns whether done came to hold within timeoutMs (8000 ms unless given), with CUiWait doing
// the waiting so events keep being delivered meanwhile.
bool Pump(std::function<bool()> done, int timeoutMs = 8000)
{
    return CUiWait(std::move(done), 10).Run(timeoutMs);
}

class TarvexDlgTest : public ::testing::Test
{
protected:
    // The Qt application must exist before any widget, so EnsureQtApp runs first. The pause scale
    // of 0.01 shortens the lobby's UI pauses a hundredfold. The stack must start and hold the user
    // alice, with password "right", before the lobby exists. The settings go to the temporary
    // folder, so no other client configuration is read.
    void SetUp() override
    {
        EnsureQtApp();
        SetUiPauseScale(0.01);
        m_stack = std::make_unique<CStackFixture>();
        ASSERT_TRUE(m_stack->Start()) << m_stack->Error();
        ASSERT_GT(m_stack->AddUser("alice", "right", 5000), 0);
        m_lobby = std::make_unique<CTarvexDlg>();
        m_lobby->m_settingsPath = m_folder.File("clientcfg.ini");
    }
    // The lobby is destroyed before the stack it talks to is stopped. The pause scale is set back
    // to 1.0 last, so that later tests run with normal pauses.
    void TearDown() override
    {
        m_lobby.reset();
        UiPause(10);
        if (m_stack)
            m_stack->Stop();
        m_stack.reset();
        SetUiPauseScale(1.0);
    }

    // The lobby's start-up with a log-on through the dialog's controls.
    bool StartAndLogOn(const std::string& password = "right")
    {
        int port = m_stack->LoginPort();
        // InitDialog does not return before the log-on dialog has been answered, so the typing and
        // the Log On click are queued. They run from the event loop that turns while the dialog is
        // up. If no dialog exists by then, the lambda types nothing.
        QTimer::singleShot(0, [this, port, password] {
            CLogonDialog* dialog = m_lobby->m_logonDialog;
            if (dialog == nullptr)
                return;
            FindControl<QLineEdit>(dialog, CLogonDialog::IDC_SERVER_PORT)->setText(QString::number(port));
            FindControl<QLineEdit>(dialog, CLogonDialog::IDC_USER_NAME)->setText("alice");
            FindControl<QLineEdit>(dialog, CLogonDialog::IDC_PASSWORD)
                ->setText(QString::fromStdString(password));
            QTest::mouseClick(FindControl<QPushButton>(dialog, CLogonDialog::IDC_LOGIN), Qt::LeftButton);
        });
        // Gives InitDialog's result; the tests that log on as alice expect true.
        return m_lobby->InitDialog();
    }
    QTableWidget* Tables() { return FindControl<QTableWidget>(m_lobby.get(), CTarvexDlg::IDC_TABLE_LIST); }
    // Matches the text of column 0 against the table id and gives -1 when no row holds it; rows
    // whose first cell is missing are skipped.
    int RowOf(int tableId)
    {
        QTableWidget* list = Tables();
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->item(row, 0) != nullptr && list->item(row, 0)->text() == QString::number(tableId))
                return row;
        return -1;
    }
    QString Cell(int tableId, int column)
    {
        // An unlisted table or a missing cell yields an empty QString, so comparisons fail instead
        // of dereferencing null.
        int row = RowOf(tableId);
        QTableWidgetItem* item = row < 0 ? nullptr : Tables()->item(row, column);
        return item == nullptr ? QString() : item->text();
    }
    void ClickRow(QTableWidget* list, int row)
    {
        // Clicks the centre of column 1 on the viewport, as a real mouse click would arrive.
        // processEvents then delivers what the click posted before the test checks the model.
        QRect rect = list->visualRect(list->model()->index(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the folder that holds the settings file outlives
    // the lobby.
    CTempFolder m_folder;
    std::unique_ptr<CStackFixture> m_stack;
    std::unique_ptr<CTarvexDlg> m_lobby;
    // Message boxes are answered with the value last given to Answer, and recorded for Texts and
    // Shown.
    CScriptedMessageBoxes m_boxes;
};

TEST_F(TarvexDlgTest, FailedLogOnAtStartEndsTheLobby)
{
    // Cancel is queued for the same reason as in StartAndLogOn: InitDialog only returns once the
    // log-on dialog ends.
    QTimer::singleShot(0, [this] {
        QTest::mouseClick(FindControl<QPushButton>(m_lobby->m_logonDialog, CLogonDialog::IDC_CANCEL),
                          Qt::LeftButton);
    });
    EXPECT_FALSE(m_lobby->InitDialog());
    // A cancelled log-on ends the lobby with Accepted, yet InitDialog reports false and no table
    // is listed.
    EXPECT_EQ(m_lobby->result(), QDialog::Accepted);
    EXPECT_EQ(Tables()->rowCount(), 0);
}

TEST_F(TarvexDlgTest, ListsTheServerAndItsTablesLiveAndGoesToTheChosenTable)
{
    ASSERT_TRUE(StartAndLogOn());
    m_lobby->show();
    EXPECT_EQ(m_lobby->WelcomeText(), "Welcome, alice");
    // Mode 2: the one game server's tables are listed at once; the server list stays hidden.
    ASSERT_TRUE(Pump([&] { return Tables()->rowCount() == 5; }));
    EXPECT_FALSE(FindControl<QTableWidget>(m_lobby.get(), CTarvexDlg::IDC_SERVER_LIST)->isVisible());
    ASSERT_EQ(m_lobby->Model().Servers().size(), 1u);
    EXPECT_EQ(m_lobby->Model().SelectedServer(), 0);
    // Column 2 holds the limit type's name and column 3 the limits, here 40/20. Column 4 starts at
    // 0/0 for the empty table.
    EXPECT_EQ(Cell(CStackFixture::TABLE_POT_LIMIT, 2), "Pot Limit");
    EXPECT_EQ(Cell(CStackFixture::TABLE_POT_LIMIT, 3), "40/20");
    EXPECT_EQ(Cell(CStackFixture::TABLE_EMPTY, 4), "0/0");

    // A click on no server empties the tables and the remembered number; the server's row brings them back.
    ClickRow(Tables(), RowOf(CStackFixture::TABLE_EMPTY));
    EXPECT_EQ(m_lobby->Model().TableNumberText(), std::to_string(CStackFixture::TABLE_EMPTY));
    // Index -1 stands for a click beside every server row.
    m_lobby->OnClickServerList(-1);
    EXPECT_EQ(Tables()->rowCount(), 0);
    EXPECT_EQ(m_lobby->Model().TableNumberText(), "");
    QTest::mouseClick(FindControl<QPushButton>(m_lobby.get(), CTarvexDlg::IDC_GO_TO_TABLE), Qt::LeftButton);
    // With no table number remembered, Go to Table opens no window.
    EXPECT_EQ(m_lobby->TableWindow(), nullptr);
    m_lobby->OnClickServerList(0);
    ASSERT_TRUE(Pump([&] { return Tables()->rowCount() == 5; }));

    // "Go to Table" joins the listed server's table: the repeated entry counts the new connection.
    ClickRow(Tables(), RowOf(CStackFixture::TABLE_EMPTY));
    QTest::mouseClick(FindControl<QPushButton>(m_lobby.get(), CTarvexDlg::IDC_GO_TO_TABLE), Qt::LeftButton);
    ASSERT_NE(m_lobby->TableWindow(), nullptr);
    EXPECT_EQ(m_lobby->TableWindow()->m_tableNumber, CStackFixture::TABLE_EMPTY);
    // The table window connects to the game server's main port, which the lobby took from the
    // server entry.
    EXPECT_EQ(m_lobby->TableWindow()->m_deskSocket.GetServerPort(), m_stack->MainPort());
    EXPECT_TRUE(m_lobby->isHidden());
    ASSERT_TRUE(Pump([&] { return Cell(CStackFixture::TABLE_EMPTY, 4) == "0/1"; }));
    EXPECT_EQ(m_stack->GameServer().ReadDeskConnectionCount(m_stack->Desk(CStackFixture::TABLE_EMPTY)), 1);

    // Opening another table replaces the window; the old connection goes.
    m_lobby->show();
    // A double click opens the other table directly, without Go to Table.
    m_lobby->OnDblClickTableList(RowOf(CStackFixture::TABLE_POT_LIMIT));
    ASSERT_NE(m_lobby->TableWindow(), nullptr);
    EXPECT_EQ(m_lobby->TableWindow()->m_tableNumber, CStackFixture::TABLE_POT_LIMIT);
    ASSERT_TRUE(Pump([&] {
        return m_stack->GameServer().ReadDeskConnectionCount(m_stack->Desk(CStackFixture::TABLE_EMPTY)) == 0;
    }));
}

TEST_F(TarvexDlgTest, ProgramRunsUntilTheLobbyEndsNotWhileItHidesForATable)
{
    // The same log-on typing as StartAndLogOn. It is repeated here because RunLobby, not the test,
    // drives the lobby's start.
    int port = m_stack->LoginPort();
    QTimer::singleShot(0, [this, port] {
        CLogonDialog* dialog = m_lobby->m_logonDialog;
        // A failed ASSERT inside the lambda only returns from the lambda; the test goes on and
        // fails on the later expectations.
        ASSERT_NE(dialog, nullptr);
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_SERVER_PORT)->setText(QString::number(port));
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_USER_NAME)->setText("alice");
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_PASSWORD)->setText("right");
        QTest::mouseClick(FindControl<QPushButton>(dialog, CLogonDialog::IDC_LOGIN), Qt::LeftButton);
    });
    bool hiddenWhileRunning = false;
    // Once the lobby runs: open a table (the lobby hides), then come back and leave by Exit.
    int polls = 0;
    // step reschedules itself every 20 ms, at most 500 times (about ten seconds), until five
    // tables are listed. The captured references stay valid because RunLobby blocks in this scope
    // until the lobby ends.
    std::function<void()> step = [&] {
        if (Tables()->rowCount() < 5 && ++polls < 500) {
            QTimer::singleShot(20, step);
            return;
        }
        m_lobby->OnDblClickTableList(RowOf(CStackFixture::TABLE_FIXED));
        hiddenWhileRunning = m_lobby->isHidden() && m_lobby->TableWindow() != nullptr;
        // Under the 0.01 scale this pause lasts about 1 ms; it lets the hidden state settle before
        // the lobby is shown again.
        UiPause(100);
        m_lobby->show();
        // Yes is scripted before Exit, so the exit question ends the lobby and RunLobby returns.
        m_boxes.Answer(ID_YES);
        QTest::mouseClick(FindControl<QPushButton>(m_lobby.get(), CTarvexDlg::IDC_EXIT), Qt::LeftButton);
    };
    QTimer::singleShot(50, step);
    CTarvexApp application;
    EXPECT_EQ(application.RunLobby(*m_lobby), 0);
    EXPECT_TRUE(hiddenWhileRunning);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Are you sure you want to exit?"});
}

TEST_F(TarvexDlgTest, EscapeIsSwallowedAndExitAsksFirst)
{
    ASSERT_TRUE(StartAndLogOn());
    m_lobby->show();
    // Escape neither closes nor hides the lobby and asks nothing.
    QTest::keyClick(m_lobby.get(), Qt::Key_Escape);
    EXPECT_TRUE(m_lobby->isVisible());
    EXPECT_TRUE(m_boxes.Texts().empty());

    m_boxes.Answer(ID_NO);
    QTest::mouseClick(FindControl<QPushButton>(m_lobby.get(), CTarvexDlg::IDC_EXIT), Qt::LeftButton);
    ASSERT_EQ(m_boxes.Texts(), std::vector<std::string>{"Are you sure you want to exit?"});
    // The exit question has No as its default button, so an accidental Enter keeps the lobby open.
    EXPECT_EQ(m_boxes.Shown()[0].defaultButton, ID_NO);
    EXPECT_TRUE(m_lobby->isVisible());

    m_boxes.Answer(ID_YES);
    QTest::mouseClick(FindControl<QPushButton>(m_lobby.get(), CTarvexDlg::IDC_EXIT), Qt::LeftButton);
    EXPECT_FALSE(m_lobby->isVisible());
    EXPECT_EQ(m_lobby->result(), QDialog::Accepted);
}

TEST_F(TarvexDlgTest, LogOnServerClosingEndsTheLobbyAfterABox)
{
    ASSERT_TRUE(StartAndLogOn());
    m_lobby->show();
    ASSERT_TRUE(Pump([&] { return Tables()->rowCount() == 5; }));
    // Stopping the stack closes the log-on server's connection. The lobby then shows a single box
    // and hides.
    m_stack->Stop();
    ASSERT_TRUE(Pump([&] { return !m_lobby->isVisible(); }));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Server Error,Application will close"});
}

TEST(TarvexDlgPhotoTest, OwnPhotoIsTakenOnlyWhenItsCountFitsTheBody)
{
    EnsureQtApp();
    CTarvexDlg lobby;
    std::vector<uint8_t> jpeg = CServiceHarness::MakeJpeg(40, 40);
    MsgPhotoHeader header;
    // body is the header followed by the JPEG bytes. The header's count describes the full
    // picture.
    std::vector<uint8_t> body = MakePhotoBody(header, jpeg.data(), static_cast<int>(jpeg.size()));
    // A count beyond the body is dropped.
    std::vector<uint8_t> cut(body.begin(), body.end() - 1);
    lobby.OnOwnPhoto(reinterpret_cast<const char*>(cut.data()), static_cast<int>(cut.size()));
    EXPECT_TRUE(lobby.GetOwnPhoto().isNull());
    lobby.OnOwnPhoto(reinterpret_cast<const char*>(body.data()), static_cast<int>(body.size()));
    ASSERT_FALSE(lobby.GetOwnPhoto().isNull());
    // 40 is the width MakeJpeg was given, which shows the JPEG itself was decoded.
    EXPECT_EQ(lobby.GetOwnPhoto().width(), 40);
    // No photo stored: the default picture, and where it is missing the photo stays.
    std::vector<uint8_t> none = MakePhotoBody(header, nullptr, 0);
    lobby.OnOwnPhoto(reinterpret_cast<const char*>(none.data()), static_cast<int>(none.size()));
    EXPECT_FALSE(lobby.GetOwnPhoto().isNull());
}

// A lobby whose bankroll at log-on is set by the test.
class CBankrollLobby : public CTarvexDlg
{
public:
    // m_bankrollBase is set here directly, so the test needs no log-on to fix the bankroll's base.
    explicit CBankrollLobby(int base) { m_bankrollBase = base; }
};

TEST(TarvexDlgBankrollTest, ShownBankrollStaysWithinAChipAmount)
{
    EnsureQtApp();
    CBankrollLobby lobby(INT_MAX);
    // The update is added to the base: INT_MAX + INT_MAX stops at INT_MAX instead of overflowing.
    lobby.UpdateBankroll(INT_MAX);
    EXPECT_EQ(lobby.GetBankrollShown(), INT_MAX);
    lobby.UpdateBankroll(-5);
    // The base stays INT_MAX and is not the previous total: INT_MAX + (-5) gives INT_MAX - 5.
    EXPECT_EQ(lobby.GetBankrollShown(), INT_MAX - 5);
    CBankrollLobby broke(-10);
    // -10 + INT_MIN stops at INT_MIN.
    broke.UpdateBankroll(INT_MIN);
    EXPECT_EQ(broke.GetBankrollShown(), INT_MIN);
    // Without a log-on, no welcome text is built, whatever the bankroll.
    EXPECT_TRUE(broke.WelcomeText().isEmpty());
}

} // namespace

namespace {

// The lobby without servers: commands, the banner and the tables of other kinds.
class TarvexDlgAloneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        SetUiPauseScale(0.01);
        m_lobby.m_settingsPath = m_folder.File("clientcfg.ini");
        // The table library folder is the empty temporary folder, so any lookup of a configuration
        // library there finds nothing.
        m_lobby.m_tableLibraryFolder = m_folder.Path().string();
        m_lobby.show();
    }
    void TearDown() override { SetUiPauseScale(1.0); }

    // A server of the given kind with one table, chosen and clicked as a player would.
    void ChooseTableOfKind(int kind)
    {
        // The entry is passed as the raw wire record, as the socket would deliver it. Ports of 1
        // are only placeholders in the record.
        MsgGameServerInfo server;
        WriteWireText(server.serverName, "Other room");
        WriteWireText(server.ipAddress, "127.0.0.1");
        server.gameKind = kind;
        server.mainPort = 1;
        server.deskInfoPort = 1;
        server.firstFlag = 1;
        m_lobby.OnGameServerInfo(reinterpret_cast<const char*>(&server), sizeof(server));
        m_lobby.OnClickServerList(0);
        MsgDeskInfo desk;
        desk.tableId = 0;
        WriteWireText(desk.tableName, "Zero");
        m_lobby.OnDeskInfo(reinterpret_cast<const char*>(&desk), sizeof(desk));
        // Selecting the one row remembers table number 0 for GoToTable.
        m_lobby.OnClickTableList(0);
    }

    // The application comes before the lobby's widgets.
    struct SQt
    {
        // Members are built in declaration order, which is why m_qt precedes m_lobby.
        SQt() { EnsureQtApp(); }
    } m_qt;
    CTempFolder m_folder;
    CTarvexDlg m_lobby;
    CScriptedMessageBoxes m_boxes;
    // Records the URLs the lobby asks the shell to open, in order.
    CRecordingShell m_shell;
};

TEST_F(TarvexDlgAloneTest, OtherKindsOfTableAreNotProvided)
{
    ChooseTableOfKind(2);
    EXPECT_EQ(m_lobby.Model().TableNumberText(), "0");
    // Kind 2 needs a library that the empty folder lacks: GoToTable gives -1 after the box.
    EXPECT_EQ(m_lobby.GoToTable(), -1);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Dll not loaded"});
    ChooseTableOfKind(3);
    EXPECT_EQ(m_lobby.GoToTable(), -1);
    m_boxes.Clear();
    ChooseTableOfKind(4);
    // Kind 4 gives 0 with no box and no table window.
    EXPECT_EQ(m_lobby.GoToTable(), 0);
    EXPECT_TRUE(m_boxes.Texts().empty());
    EXPECT_EQ(m_lobby.TableWindow(), nullptr);
}

TEST_F(TarvexDlgAloneTest, TheTableListAndGoToTableConnectWhileTheLobbyAnswersAndEachTryCanBeEnded)
{
    // A port that never answers, so each connect neither succeeds nor fails by itself.
    CUnansweredPort port;
    ASSERT_TRUE(port.IsReady());
    MsgGameServerInfo server;
    WriteWireText(server.serverName, "Silent room");
    WriteWireText(server.ipAddress, "127.0.0.1");
    server.gameKind = 1;
    server.mainPort = port.Port();
    server.deskInfoPort = port.Port();
    server.firstFlag = 1;
    m_lobby.OnGameServerInfo(reinterpret_cast<const char*>(&server), sizeof(server));

    // The lobby's first paint is behind it before anything is timed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_lobby));
    QTest::qWait(100);

    // The table list's connect: the lobby answers throughout; a click beside the servers ends the try.
    CTicker ticker;
    // The ticker counts its ticks while the desk-info socket connects. Ticks during the blocking
    // call show that the event loop keeps turning.
    ticker.CountWhile([&] { return m_lobby.DeskInfoSocket().IsConnecting(); });
    // After 400 ms, clicking beside the servers ends the pending connect.
    QTimer::singleShot(400, [&] { m_lobby.OnClickServerList(-1); });
    ticker.Start();
    m_lobby.OnClickServerList(0);
    ticker.Stop();
    // The connect ended far sooner than its own timeout would allow, so the click ended it.
    EXPECT_LT(ticker.Elapsed(), CCommSocket::CONNECT_TIMEOUT_MS - 1000);
    EXPECT_GE(ticker.TicksWhile(), 2);
    EXPECT_FALSE(m_lobby.DeskInfoSocket().IsConnecting());

    // With a 100 ms timeout, this connect to the silent port gives up quickly. The table entry is
    // then fed by hand.
    CCommSocket::SetConnectTimeoutMs(100);
    m_lobby.OnClickServerList(0);
    CCommSocket::SetConnectTimeoutMs(0);
    MsgDeskInfo desk;
    desk.tableId = 4;
    WriteWireText(desk.tableName, "Quiet");
    m_lobby.OnDeskInfo(reinterpret_cast<const char*>(&desk), sizeof(desk));
    m_lobby.OnClickTableList(0);

    // Go to Table: the button says that the table connects, the lobby answers throughout the connect (timed
    // from when the button says so, after the new window was built), and leaving the lobby ends the try.
    auto* goToTable = FindControl<QPushButton>(&m_lobby, CTarvexDlg::IDC_GO_TO_TABLE);
    QString textWhileConnecting;
    bool enabledWhileConnecting = true;
    CTicker tableTicker;
    tableTicker.CountWhile([&] { return goToTable->text() == "connecting..."; });
    QElapsedTimer sinceExit;
    // This runs inside GoToTable's connect, one millisecond in. It records the button's state,
    // then after 400 ms stops the ticker, tries a second Go to Table and confirms Exit.
    QTimer::singleShot(1, [&] {
        textWhileConnecting = goToTable->text();
        enabledWhileConnecting = goToTable->isEnabled();
        tableTicker.Start();
        QTimer::singleShot(400, [&] {
            tableTicker.Stop();
            // A second Go to Table meanwhile does nothing.
            EXPECT_EQ(m_lobby.GoToTable(), 0);
            m_boxes.Answer(ID_YES);
            sinceExit.start();
            m_lobby.OnExit();
        });
    });
    // GoToTable returns 0 once the exit has ended its connect.
    EXPECT_EQ(m_lobby.GoToTable(), 0);
    EXPECT_TRUE(sinceExit.isValid());
    // Ended by the exit, well before the connect's own bound.
    EXPECT_LT(sinceExit.elapsed(), CCommSocket::CONNECT_TIMEOUT_MS / 2);
    EXPECT_EQ(textWhileConnecting, "connecting...");
    EXPECT_FALSE(enabledWhileConnecting);
    EXPECT_GE(tableTicker.TicksWhile(), 2);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Are you sure you want to exit?"});
    // The window built for the try remains, finished and hidden.
    ASSERT_NE(m_lobby.TableWindow(), nullptr);
    EXPECT_TRUE(m_lobby.TableWindow()->IsFinished());
    EXPECT_FALSE(m_lobby.TableWindow()->isVisible());
}

TEST_F(TarvexDlgAloneTest, BannerHelpAndAbout)
{
    // The banner is drawn on the parent of the Go to Table button, so clicks go there.
    QWidget* canvas = FindControl<QPushButton>(&m_lobby, CTarvexDlg::IDC_GO_TO_TABLE)->parentWidget();
    // A point away from the banner's link opens nothing.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(m_shell.opened.empty());
    // A click at (300, 420) hits the link and opens PRODUCT_URL.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(300, 420));
    ASSERT_EQ(m_shell.opened.size(), 1u);
    EXPECT_EQ(m_shell.opened[0], QUrl(CTarvexDlg::PRODUCT_URL));

    FindControl<QAction>(&m_lobby, CTarvexDlg::ID_HELP_HELP)->trigger();
    ASSERT_EQ(m_shell.opened.size(), 2u);
    // Help opens client.chm as a local file.
    EXPECT_TRUE(m_shell.opened[1].toLocalFile().endsWith("client.chm"));
    // No configuration library beside the program: its own box.
    FindControl<QAction>(&m_lobby, CTarvexDlg::ID_HELP_ABOUT)->trigger();
    // About needs the configuration library, which the empty folder lacks, so an Error box shows
    // this text.
    ASSERT_EQ(m_boxes.Texts(), std::vector<std::string>{"dll not loaded"});
    EXPECT_EQ(m_boxes.Shown()[0].caption, "Error");
}

TEST_F(TarvexDlgAloneTest, LogOnRepliesGoToTheDialogInModeOneAndLateOnesAreDropped)
{
    MsgLogonReply reply;
    reply.result = LOGON_ACCEPTED;
    reply.sessionNumber = 42;
    CMessageProcess& process = m_lobby.LobbySocket().m_process;
    // Attaching the lobby makes it the process's target for replies meant for the lobby.
    process.m_lobby = &m_lobby;
    process.m_logonMode = 1;
    // No log-on dialog any more: the reply reaches nobody, and never the lobby.
    EXPECT_FALSE(process.Dispatch(reinterpret_cast<const char*>(&reply), sizeof(reply), MSG_LOGON_REPLY, 0));
    EXPECT_EQ(m_lobby.GetOwnLogon().logonState, -1);
    // The lobby's own log-on (mode 0) takes it.
    process.m_logonMode = 0;
    EXPECT_TRUE(process.Dispatch(reinterpret_cast<const char*>(&reply), sizeof(reply), MSG_LOGON_REPLY, 0));
    EXPECT_EQ(m_lobby.GetOwnLogon().logonState, 1);
    EXPECT_EQ(m_lobby.GetOwnLogon().sessionNumber, 42);
    // A statistics reply without a statistics dialog is dropped.
    MsgStatsReply stats;
    // The reply is accepted as handled, although nothing is open to take it.
    EXPECT_TRUE(process.Dispatch(reinterpret_cast<const char*>(&stats), sizeof(stats), MSG_STATS_REPLY, 0));
}

} // namespace
