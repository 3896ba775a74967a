// The log-on dialog against the real log-on server, driven through its controls the way a player does.

#include "client/lobby/LogonDialog.h"
#include "client/lobby/ClientSettings.h"
#include "client/lobby/TarvexDlg.h"
#include "client/net/CommSocket.h"
#include "framework/Messages.h"
#include "platform/net/Socket.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReservedPort.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Ticker.h"
#include "tests/support/UnansweredPort.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh log-on server holding the user alice with password right, and a new
// lobby. All UI pauses run at a hundredth of their length.
class LogonDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        SetUiPauseScale(0.01);
        CServiceHarness::SOptions options;
        options.home = true;
        m_harness = std::make_unique<CServiceHarness>(options);
        ASSERT_GT(m_harness->AddUser("alice", "right", 1000), 0);
        m_lobby = std::make_unique<CTarvexDlg>();
        // The settings file lives in a per-test temporary folder, so nothing from another run is
        // read and a saved log-on can be read back.
        m_lobby->m_settingsPath = m_folder.File("clientcfg.ini");
    }
    void TearDown() override
    {
        // Torn down in the reverse order of creation. Afterwards the reply wait, the connect
        // timeout and the pause scale that single tests change are set back.
        m_lobby.reset();
        m_harness.reset();
        CLogonDialog::SetReplyWaitMs(0);
        CCommSocket::SetConnectTimeoutMs(0);
        SetUiPauseScale(1.0);
    }

    // Null while no log-on dialog is open; the lobby clears it when the dialog ends, as the first
    // test checks.
    CLogonDialog* Dialog() { return m_lobby->m_logonDialog; }
    // Types into the dialog's fields as a player would. The address is always the loopback one;
    // only the port, the name, the password and the save box vary from test to test.
    void Fill(int port, const std::string& user, const std::string& password, bool save = false)
    {
        CLogonDialog* dialog = Dialog();
        ASSERT_NE(dialog, nullptr);
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_SERVER_IP)->setText("127.0.0.1");
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_SERVER_PORT)->setText(QString::number(port));
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_USER_NAME)->setText(QString::fromStdString(user));
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_PASSWORD)->setText(QString::fromStdString(password));
        FindControl<QCheckBox>(dialog, CLogonDialog::IDC_SAVE)->setChecked(save);
    }
    void Click(int id)
    {
        QPushButton* button = FindControl<QPushButton>(Dialog(), id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Counts the events of one type a watched object gets.
    class CEventCounter : public QObject
    {
    public:
        CEventCounter(QEvent::Type type, int* count) : m_type(type), m_count(count) {}

    protected:
        // Counts a matching event and still returns false, so every event reaches the watched
        // widget and it paints as usual.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == m_type)
                ++*m_count;
            return false;
        }

    private:
        QEvent::Type m_type;
        int* m_count;
    };
    // Runs step once the dialog's loop runs (or, later, the next box has been answered).
    static void Later(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

    CTempFolder m_folder;
    std::unique_ptr<CServiceHarness> m_harness;
    std::unique_ptr<CTarvexDlg> m_lobby;
    // Records every message box the dialog asks for. onShow lets a test act when one appears, and
    // Texts and Shown list the boxes afterwards.
    CScriptedMessageBoxes m_boxes;
};

TEST_F(LogonDialogTest, AcceptedLogOnFillsTheLobbyAndSavesTheSettings)
{
    int port = m_harness->LoginPort();
    // Queued before RunLogonDialog, so it runs once the dialog's own event loop is going and the
    // dialog already exists.
    Later([&] {
        // The dialog's fields start from the settings file; the save box starts unticked.
        EXPECT_FALSE(FindControl<QCheckBox>(Dialog(), CLogonDialog::IDC_SAVE)->isChecked());
        EXPECT_EQ(FindControl<QLineEdit>(Dialog(), CLogonDialog::IDC_USER_NAME)->text(), "Player1");
        // Both the name field and the password field cap input at 39 characters.
        EXPECT_EQ(FindControl<QLineEdit>(Dialog(), CLogonDialog::IDC_USER_NAME)->maxLength(), 39);
        EXPECT_EQ(FindControl<QLineEdit>(Dialog(), CLogonDialog::IDC_PASSWORD)->maxLength(), 39);
        EXPECT_EQ(FindControl<QLineEdit>(Dialog(), CLogonDialog::IDC_PASSWORD)->echoMode(),
                  QLineEdit::Password);
        Fill(port, "alice", "right", true);
        Click(CLogonDialog::IDC_LOGIN);
    });
    // An accepted log-on returns 1, after which the dialog is gone and no box has been shown.
    EXPECT_EQ(m_lobby->RunLogonDialog(), 1);
    EXPECT_EQ(m_lobby->m_logonDialog, nullptr);
    EXPECT_TRUE(m_boxes.Texts().empty());
    const SOwnLogon& logon = m_lobby->GetOwnLogon();
    EXPECT_EQ(logon.logonState, 1);
    EXPECT_EQ(logon.name, "alice");
    EXPECT_GT(logon.sessionNumber, 0);
    // The accepted reply sets server mode 2, and the window title names the address that was typed
    // in.
    EXPECT_EQ(m_lobby->GetServerMode(), 2);
    EXPECT_EQ(m_lobby->windowTitle(), "Texas Hold'em Client--Connect to 127.0.0.1");
    SLogonSettings saved = CClientSettings(m_lobby->m_settingsPath).ReadLogon();
    EXPECT_EQ(saved.port, port);
    EXPECT_EQ(saved.userName, "alice");
    EXPECT_EQ(saved.password, "right");
    // Logged on: a second run changes nothing and shows no dialog.
    EXPECT_EQ(m_lobby->RunLogonDialog(), 1);
}

TEST_F(LogonDialogTest, WrongPasswordThenASecondTryConnectsAgain)
{
    int port = m_harness->LoginPort();
    // When the error box appears, the second try is queued so it runs after the box is answered
    // and the dialog loop resumes. By then the refused log-on has left the lobby socket
    // disconnected and the button reads login again.
    m_boxes.onShow = [&](const MessageBoxRequest& request) {
        if (request.text == "error user name or password")
            Later([&] {
                EXPECT_FALSE(m_lobby->m_lobbySocketConnected);
                EXPECT_EQ(FindControl<QPushButton>(Dialog(), CLogonDialog::IDC_LOGIN)->text(), "login");
                Fill(port, "alice", "right");
                Click(CLogonDialog::IDC_LOGIN);
            });
    };
    Later([&] {
        Fill(port, "alice", "wrong");
        Click(CLogonDialog::IDC_LOGIN);
    });
    // One wrong try and one right try end in a single run that returns 1.
    EXPECT_EQ(m_lobby->RunLogonDialog(), 1);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"error user name or password"});
    EXPECT_EQ(m_lobby->GetOwnLogon().logonState, 1);
    // Not saving: empty name and password in the file.
    SLogonSettings saved = CClientSettings(m_lobby->m_settingsPath).ReadLogon();
    EXPECT_EQ(saved.userName, "");
    EXPECT_EQ(saved.password, "");
}

TEST_F(LogonDialogTest, RefusedVersionShowsABoxAndEndsTheDialogEitherWay)
{
    struct SCase
    {
        int version;
        const char* text;
    };
    // Versions 100 and 200 fall on either side of what the server accepts. Each gets its own box,
    // and the dialog returns 0 with the log-on state still at -1.
    for (const SCase& test : {SCase{100, "The server requires a client version 1.50 or later"},
                              SCase{200, "The server requires a client version 1.70 or earlier"}}) {
        SCOPED_TRACE(test.version);
        m_boxes.Clear();
        // A new lobby for each case starts with no dialog and no log-on state, and its version is
        // set before the dialog opens.
        m_lobby = std::make_unique<CTarvexDlg>();
        m_lobby->m_settingsPath = m_folder.File("clientcfg.ini");
        m_lobby->m_clientVersion = test.version;
        int port = m_harness->LoginPort();
        Later([&] {
            Fill(port, "alice", "right");
            Click(CLogonDialog::IDC_LOGIN);
        });
        EXPECT_EQ(m_lobby->RunLogonDialog(), 0);
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{test.text});
        EXPECT_EQ(m_lobby->GetOwnLogon().logonState, -1);
    }
}

TEST_F(LogonDialogTest, EmptyUserNameAndUnreachableServerSendNothing)
{
    // A port where nothing listens, kept so that nothing else can listen there meanwhile.
    CReservedPort dead;
    ASSERT_GT(dead.Port(), 0);
    int deadPort = dead.Port();
    int port = m_harness->LoginPort();
    // The replies are chained: the connect-failure box leads to a try with an empty name, and the
    // empty-name box leads to Cancel. rfind at position 0 matches any text that starts with Cannot
    // connect.
    m_boxes.onShow = [&](const MessageBoxRequest& request) {
        if (request.text.rfind("Cannot connect", 0) == 0)
            Later([&] {
                Fill(port, "", "x");
                Click(CLogonDialog::IDC_LOGIN);
            });
        if (request.text == "Please input user name")
            Later([&] { Click(CLogonDialog::IDC_CANCEL); });
    };
    Later([&] {
        Fill(deadPort, "alice", "right");
        Click(CLogonDialog::IDC_LOGIN);
    });
    // Cancel ends the run with 0. Exactly two boxes show that the empty-name try stopped at the
    // prompt: first the connect error with the caption error, then the name prompt.
    EXPECT_EQ(m_lobby->RunLogonDialog(), 0);
    ASSERT_EQ(m_boxes.Texts().size(), 2u);
    EXPECT_EQ(m_boxes.Shown()[0].caption, "error");
    EXPECT_EQ(m_boxes.Texts()[1], "Please input user name");
}

TEST_F(LogonDialogTest, ServerThatNeverAnswersTimesOutOnEveryTry)
{
    // A reply wait of 300 makes each unanswered request time out quickly.
    CLogonDialog::SetReplyWaitMs(300);
    // Listens, so the connect succeeds, but never reads or answers.
    int listener = CSocketApi::CreateTcp();
    // Port 0 lets the system pick a free port, which is read back on the next lines.
    ASSERT_EQ(CSocketApi::Bind(listener, "127.0.0.1", 0, false), 0);
    ASSERT_EQ(CSocketApi::Listen(listener, 4), 0);
    int port = CSocketApi::LocalPort(listener);
    int timeouts = 0;
    m_boxes.onShow = [&](const MessageBoxRequest& request) {
        if (request.text != "The server does not respond")
            return;
        EXPECT_EQ(request.caption, "time out");
        ++timeouts;
        // again is captured by value when the box is shown. After the first timeout Login is
        // clicked once more, and after the second Cancel ends the dialog, so timeouts finishes at
        // 2.
        Later([&, again = timeouts == 1] {
            EXPECT_TRUE(FindControl<QPushButton>(Dialog(), CLogonDialog::IDC_CANCEL)->isEnabled());
            Click(again ? CLogonDialog::IDC_LOGIN : CLogonDialog::IDC_CANCEL);
        });
    };
    Later([&] {
        Fill(port, "alice", "right");
        Click(CLogonDialog::IDC_LOGIN);
        // While the request waits, both buttons are off and Cancel cannot end the dialog.
        EXPECT_FALSE(FindControl<QPushButton>(Dialog(), CLogonDialog::IDC_CANCEL)->isEnabled());
        EXPECT_EQ(FindControl<QPushButton>(Dialog(), CLogonDialog::IDC_LOGIN)->text(), "Verify User...");
        // Closing the dialog directly while the request waits does not end the run either; the
        // checks below still see two timeouts.
        static_cast<QDialog*>(Dialog())->reject();
    });
    EXPECT_EQ(m_lobby->RunLogonDialog(), 0);
    EXPECT_EQ(timeouts, 2);
    EXPECT_EQ(m_lobby->GetOwnLogon().logonState, -1);
    // Both requests went out on the one connection.
    int peer = CSocketApi::Accept(listener, 1000);
    ASSERT_GE(peer, 0);
    // Each request takes 4 bytes plus a MsgLogon, so two requests fill the buffer. Reading stops
    // once it is full, when the peer closes, or when a wait of 1000 finds nothing more.
    std::vector<char> bytes(2 * (4 + sizeof(MsgLogon)));
    size_t got = 0;
    while (got < bytes.size() && CSocketApi::WaitReadable(peer, 1000)) {
        int n = CSocketApi::RecvNow(peer, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // The count is only reached if both requests went over this one accepted connection.
    EXPECT_EQ(got, bytes.size());
    CSocketApi::Close(peer);
    CSocketApi::Close(listener);
}

TEST_F(LogonDialogTest, ConnectingKeepsTheDialogAnsweringAndCancelEndsTheTry)
{
    // A port that never completes a connection, so the connect stays pending until it is cancelled
    // or times out.
    CUnansweredPort port;
    ASSERT_TRUE(port.IsReady());
    CTicker ticker;
    int paints = 0;
    int paintsWhileConnecting = 0;
    bool connecting = false;
    QString loginText;
    CEventCounter paintCounter(QEvent::Paint, &paints);
    Later([&] {
        // The dialog's first paint is behind it before anything is timed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog()));
        QTest::qWait(100);
        Fill(port.Port(), "alice", "right");
        QPushButton* login = FindControl<QPushButton>(Dialog(), CLogonDialog::IDC_LOGIN);
        login->installEventFilter(&paintCounter);
        // Fires 600 after the click while the connect is still pending. It records the state, the
        // button text and the paints so far, then clicks Cancel.
        QTimer::singleShot(600, [&, login] {
            connecting = Dialog()->IsConnecting();
            loginText = login->text();
            paintsWhileConnecting = paints;
            Click(CLogonDialog::IDC_CANCEL);
        });
        // Reset here so only the paints from the click onward are counted.
        paints = 0;
        // The ticker counts its own timer ticks while the dialog reports that it is connecting.
        // The checks below require the login handler to keep the event loop turning, so both this
        // ticker and the cancel timer fire before Click returns.
        ticker.CountWhile([&] { return Dialog()->IsConnecting(); });
        ticker.Start();
        Click(CLogonDialog::IDC_LOGIN);
        ticker.Stop();
    });
    EXPECT_EQ(m_lobby->RunLogonDialog(), 0);
    EXPECT_TRUE(connecting);
    EXPECT_EQ(loginText, "connecting...");
    // Paints reached the login button during the connect, so the window kept drawing.
    EXPECT_GT(paintsWhileConnecting, 0);
    // Cancel ended the try: no box, and long before the connect's own bound.
    EXPECT_TRUE(m_boxes.Texts().empty());
    EXPECT_LT(ticker.Elapsed(), CCommSocket::CONNECT_TIMEOUT_MS - 1000);
    // The dialog's thread handled its timer again and again while it connected.
    EXPECT_GE(ticker.TicksWhile(), 3);
    EXPECT_EQ(m_lobby->GetOwnLogon().logonState, -1);
}

TEST_F(LogonDialogTest, SecondClickTriesFiveTimesAnsweringThroughoutAndCancelStopsTheTries)
{
    CUnansweredPort port;
    ASSERT_TRUE(port.IsReady());
    // Each try now gives up after 150, and pauses run at a fifth of their length. The first
    // click's single try fails quickly, while the second click's series outlasts the cancel at
    // 700.
    SetUiPauseScale(0.2);
    CCommSocket::SetConnectTimeoutMs(150);
    CTicker ticker;
    m_boxes.onShow = [&](const MessageBoxRequest& request) {
        if (request.text.rfind("Cannot connect", 0) != 0)
            return;
        // The first click's single try failed: the second click tries again, several times.
        Later([&] {
            // Armed before the click, because the click does not return until the tries end.
            QTimer::singleShot(700, [&] { Click(CLogonDialog::IDC_CANCEL); });
            ticker.CountWhile([&] { return Dialog()->IsConnecting(); });
            ticker.Start();
            Click(CLogonDialog::IDC_LOGIN);
            ticker.Stop();
        });
    };
    Later([&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog()));
        QTest::qWait(100);
        Fill(port.Port(), "alice", "right");
        Click(CLogonDialog::IDC_LOGIN);
    });
    EXPECT_EQ(m_lobby->RunLogonDialog(), 0);
    CCommSocket::SetConnectTimeoutMs(0);
    // One box for the first click; the second click's tries ended with the cancel, without a box: five tries
    // with their pauses take about 1.5 s of the dialog's timers, the cancel's timer is due at 0.7 s.
    EXPECT_EQ(m_boxes.Texts().size(), 1u);
    // The dialog's thread handled its timer again and again through the tries and their pauses.
    EXPECT_GE(ticker.TicksWhile(), 3);
}

TEST_F(LogonDialogTest, AConnectionClosedByTheServerIsReportedAtOnce)
{
    // Accepts, takes the request, and closes without a reply.
    int listener = CSocketApi::CreateTcp();
    ASSERT_EQ(CSocketApi::Bind(listener, "127.0.0.1", 0, false), 0);
    ASSERT_EQ(CSocketApi::Listen(listener, 4), 0);
    int port = CSocketApi::LocalPort(listener);
    // Started only when the peer closes, so reportedAfter measures the time from the close to the
    // box; -1 means the box came before any close.
    QElapsedTimer sinceClose;
    qint64 reportedAfter = -1;
    m_boxes.onShow = [&](const MessageBoxRequest& request) {
        reportedAfter = sinceClose.isValid() ? sinceClose.elapsed() : -1;
        EXPECT_EQ(request.caption, "error");
        EXPECT_EQ(request.icon, MB_ICON_ERROR);
        Later([&] {
            EXPECT_TRUE(FindControl<QPushButton>(Dialog(), CLogonDialog::IDC_LOGIN)->isEnabled());
            Click(CLogonDialog::IDC_CANCEL);
        });
    };
    Later([&] {
        Fill(port, "alice", "right");
        Click(CLogonDialog::IDC_LOGIN);
        // Click returns while the reply is still awaited, so the close below happens during the
        // wait.
        EXPECT_TRUE(Dialog()->IsWaiting());
        int peer = CSocketApi::Accept(listener, 1000);
        ASSERT_GE(peer, 0);
        sinceClose.start();
        CSocketApi::Close(peer);
    });
    EXPECT_EQ(m_lobby->RunLogonDialog(), 0);
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0],
              "Cannot connect to login server.Please check the server ip and port. And make "
              "sure that the server is running");
    EXPECT_GE(reportedAfter, 0);
    // Under half the reply wait shows that the close itself was noticed, not the timeout.
    EXPECT_LT(reportedAfter, CLogonDialog::REPLY_WAIT_MS / 2);
    CSocketApi::Close(listener);
}

} // namespace
