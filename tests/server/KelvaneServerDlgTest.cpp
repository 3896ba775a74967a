// The console window over a real server stack on loopback: the automatic start, the table list and the
// counts, the keys that must not start, stop or close anything, the announcement, the overview, a failed
// start (the database link, a port held by another program), the address question, the close and the
// termination signal; and the game server's hooks from worker threads while the window thread waits for a
// table's lock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "engine/desk/GameDesk.h"
#include "outside/ConfigLibrary.h"
#include "outside/Mordex/Dialogs.h"
#include "platform/base/SharedLibrary.h"
#include "platform/sql/ADODatabase.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "server/KelvaneServerDlg.h"
#include "server/SignalPipe.h"
#include "server/TableviewDlg.h"
#include "services/DataOperation.h"
#include "tests/server/ConsoleFolder.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/QtApp.h"
#include "tests/support/TableClient.h"

namespace {

bool WaitUi(const std::function<bool()>& done, int timeoutMs = 10000)
{
    return CUiWait(done, 10).Run(timeoutMs);
}

bool Listens(int port)
{
    CProtocolClient client;
    return client.Connect(port, "127.0.0.1", 500);
}

class KelvaneServerDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        SetUiPauseScale(0.01);
        ASSERT_TRUE(m_folder.MakeDatabase());
        m_folder.WriteSettings();
    }
    void TearDown() override { SetUiPauseScale(1.0); }

    // The console in the test folder, with the button's timers made immediate.
    std::unique_ptr<CKelvaneServerDlg> MakeConsole()
    {
        auto dialog = std::make_unique<CKelvaneServerDlg>(m_folder.Path());
        CKelvaneServerDlg* raw = dialog.get();
        dialog->Controller().SetTimer(
            [raw](int, std::function<void()> fn) { QTimer::singleShot(0, raw, fn); });
        return dialog;
    }

    std::vector<GameDeskRecord> Tables()
    {
        return {CConsoleFolder::Table(
                    1, "Fixed", 1, 10, CGameDesk::MOCK_PREDEFINED_STAY, 4,
                    {CConsoleFolder::Computer("Amber", 1, 1000), CConsoleFolder::Computer("Bruno", 5, 1000)}),
                CConsoleFolder::Table(2, "Quiet", 3, 50, CGameDesk::MOCK_NONE, 0)};
    }

    static std::string Status(CKelvaneServerDlg& dialog, int row)
    {
        const std::vector<std::string> cells = dialog.RowTexts(row);
        return cells.size() == 5 ? cells[4] : "";
    }

    CConsoleFolder m_folder;
    CScriptedMessageBoxes m_boxes;
    CRecordingShell m_shell;
};

} // namespace

TEST_F(KelvaneServerDlgTest, StartsAtOnceShowsTheTablesAndClosesInOrder)
{
    m_folder.WriteTables(Tables());
    auto dialog = MakeConsole();
    dialog->OnInitDialog();
    auto* start = FindControl<QPushButton>(dialog.get(), CKelvaneServerDlg::IDC_START);
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(dialog->Controller().IsRunning());
    EXPECT_TRUE(dialog->IsAnimationPlaying());
    EXPECT_EQ(dialog->windowTitle().toStdString(), CKelvaneServerDlg::TITLE);
    // Without the configuration library its box comes, and nothing else.
    for (const MessageBoxRequest& box : m_boxes.Shown())
        EXPECT_TRUE(box.caption == "Error" || box.caption == "CPicture Error") << box.text;
    ASSERT_TRUE(WaitUi([&] { return start->isEnabled(); }));
    EXPECT_EQ(start->text(), "Stop Server");

    ASSERT_EQ(dialog->TableList()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->RowTexts(0), (std::vector<std::string>{"1", "Fixed", "Limit 20/10", "2/2", "Running"}));
    EXPECT_EQ(dialog->RowTexts(1),
              (std::vector<std::string>{"2", "Quiet", "No Limit 100/50", "0/0", "Running"}));
    EXPECT_EQ(dialog->ComputerPlayerCount(), 2);

    // A client on the table-information port is counted; one at a table shows in its row.
    CTableClient client("watcher");
    ASSERT_TRUE(client.ConnectTableList(m_folder.deskInfoPort));
    ASSERT_TRUE(WaitUi([&] { return dialog->LoginPlayerCount() == 1; }));
    ASSERT_TRUE(client.ConnectTable(m_folder.mainPort));
    ASSERT_TRUE(client.JoinTable(2));
    ASSERT_TRUE(WaitUi([&] { return dialog->RowTexts(1)[3] == "0/1"; }));

    // Enter in the announcement sends it and nothing else; Enter elsewhere and Escape do nothing.
    m_boxes.Clear();
    auto* edit = FindControl<QLineEdit>(dialog.get(), CKelvaneServerDlg::IDC_ANNOUNCEMENT);
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    edit->setFocus();
    edit->setText("Tables close at midnight");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(edit->text().isEmpty());
    ASSERT_TRUE(client.ReadTableUntil([](const CTableClient::SFrame& frame) {
        return frame.type == MSG_CHAT && WireText(frame.As<MsgChat>().text) == "Tables close at midnight";
    }));
    dialog->TableList()->setFocus();
    QTest::keyClick(dialog->TableList(), Qt::Key_Return);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_TRUE(dialog->Controller().IsRunning());
    EXPECT_TRUE(dialog->isVisible());

    // The invitation goes to the shell as one address.
    FindControl<QPushButton>(dialog.get(), CKelvaneServerDlg::IDC_INVITE)->click();
    ASSERT_EQ(m_shell.opened.size(), 1u);
    EXPECT_EQ(m_shell.opened[0].scheme(), "mailto");
    EXPECT_NE(m_shell.opened[0].toString().toStdString().find("The server ip is 127.0.0.1"),
              std::string::npos);

    // A declined close changes nothing; Quit with Yes closes everything.
    m_boxes.Answer(ID_NO);
    FindControl<QPushButton>(dialog.get(), CKelvaneServerDlg::IDC_QUIT)->click();
    EXPECT_FALSE(dialog->Controller().IsClosed());
    EXPECT_TRUE(Listens(m_folder.loginPort));
    m_boxes.Answer(ID_YES);
    FindControl<QPushButton>(dialog.get(), CKelvaneServerDlg::IDC_QUIT)->click();
    EXPECT_TRUE(dialog->Controller().IsClosed());
    EXPECT_FALSE(dialog->IsAnimationPlaying());
    EXPECT_EQ(dialog->Stack().GameServer(), nullptr);
    EXPECT_EQ(dialog->Stack().Login(), nullptr);
    for (int port : {m_folder.loginPort, m_folder.databasePort, m_folder.mainPort, m_folder.deskInfoPort})
        EXPECT_FALSE(Listens(port)) << port;
    EXPECT_TRUE(client.WaitTableClosed());
    // Hooks still queued for the window find nothing to refresh.
    QApplication::processEvents();
}

TEST_F(KelvaneServerDlgTest, AFailedAutomaticStartLeavesItStoppedWithoutTheAnimation)
{
    // The game server is told a database server port where nobody listens (kept so that nobody can).
    CReservedPort nowhere;
    m_folder.WriteTables(Tables(), nowhere.Port());
    auto dialog = MakeConsole();
    dialog->OnInitDialog();
    EXPECT_FALSE(dialog->Controller().IsRunning());
    EXPECT_FALSE(dialog->IsAnimationPlaying());
    auto* start = FindControl<QPushButton>(dialog.get(), CKelvaneServerDlg::IDC_START);
    EXPECT_EQ(start->text(), "Start");
    EXPECT_TRUE(start->isEnabled());
    ASSERT_FALSE(m_boxes.Texts().empty());
    EXPECT_EQ(m_boxes.Texts().back(), CServerController::CONNECT_ERROR);
    EXPECT_EQ(Status(*dialog, 0), "Stopped");
    EXPECT_EQ(Status(*dialog, 1), "Stopped");
    CLoginServer* login = dialog->Stack().Login();
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(Listens(m_folder.loginPort));

    m_boxes.Clear();
    start->click();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{CServerController::CONNECT_ERROR});
    EXPECT_EQ(dialog->Stack().Login(), login);
    EXPECT_FALSE(dialog->Controller().IsRunning());
    // Closing while stopped still takes everything down.
    EXPECT_TRUE(dialog->OnClose(false));
    EXPECT_EQ(dialog->Stack().Login(), nullptr);
    EXPECT_FALSE(Listens(m_folder.loginPort));
}

TEST_F(KelvaneServerDlgTest, APortHeldByAnotherProgramFailsTheStartAsAWholeUntilItIsFree)
{
    m_folder.WriteTables(Tables());
    struct Case
    {
        const char* name;
        int port;
        bool logonSide;
    };
    const std::vector<Case> cases = {{"log-on", m_folder.loginPort, true},
                                     {"database", m_folder.databasePort, true},
                                     {"game", m_folder.mainPort, false},
                                     {"table-information", m_folder.deskInfoPort, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTakenPort taken(c.port);
        ASSERT_TRUE(taken.IsTaken());
        m_boxes.Clear();
        auto dialog = MakeConsole();
        dialog->OnInitDialog();
        const std::string text = std::string("The server cannot start.\nThe ") + c.name + " port " +
                                 std::to_string(c.port) + " cannot be opened: in use.";
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end())
            << (texts.empty() ? "" : texts.back());
        EXPECT_FALSE(dialog->Controller().IsRunning());
        EXPECT_FALSE(dialog->IsAnimationPlaying());
        auto* start = FindControl<QPushButton>(dialog.get(), CKelvaneServerDlg::IDC_START);
        EXPECT_EQ(start->text(), "Start");
        EXPECT_TRUE(start->isEnabled());
        EXPECT_EQ(Status(*dialog, 0), "Stopped");
        EXPECT_EQ(Status(*dialog, 1), "Stopped");
        // Nothing of the failed start serves: the log-on side went with its own failure, the game server's
        // ports are closed.
        EXPECT_EQ(dialog->Stack().Login() != nullptr, !c.logonSide);
        for (int port :
             {m_folder.loginPort, m_folder.databasePort, m_folder.mainPort, m_folder.deskInfoPort}) {
            if (port != c.port &&
                (port == m_folder.mainPort || port == m_folder.deskInfoPort || c.logonSide)) {
                EXPECT_FALSE(Listens(port)) << port;
            }
        }

        // Once the other program let the port go, Start starts everything.
        taken.Release();
        start->click();
        EXPECT_TRUE(dialog->Controller().IsRunning());
        for (int port : {m_folder.loginPort, m_folder.databasePort, m_folder.mainPort, m_folder.deskInfoPort})
            EXPECT_TRUE(Listens(port)) << port;
        EXPECT_TRUE(WaitUi([&] { return Status(*dialog, 1) == "Running"; }));
        EXPECT_TRUE(dialog->OnClose(false));
    }
}

TEST_F(KelvaneServerDlgTest, YesToTheAddressQuestionEditsTheGameServersAddressThatWasChecked)
{
    // The game server's address in "Ostrel.dml" is not one players can reach.
    m_folder.WriteTables(Tables());
    std::string tables;
    {
        std::ifstream in(m_folder.File("Ostrel.dml"));
        std::stringstream text;
        text << in.rdbuf();
        tables = text.str();
    }
    const std::string checked = "<IP>127.0.0.1</IP>";
    ASSERT_NE(tables.find(checked), std::string::npos);
    tables.replace(tables.find(checked), checked.size(), "<IP>0.0.0.0</IP>");
    m_folder.Write("Ostrel.dml", tables);
    // The configuration library works in the working directory.
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(m_folder.Path());
    CSharedLibrary::SetDefaultFolder(KELVANE_MORDEX_DIR);
    ASSERT_EQ(CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr), 0);

    m_boxes.onShow = [this](const MessageBoxRequest& box) {
        if (box.text == CKelvaneServerDlg::ADDRESS_QUESTION)
            m_boxes.Answer(ID_YES);
    };
    std::vector<std::string> opened;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* edit = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (edit == nullptr || !edit->isVisible())
            return;
        opened.push_back(edit->windowTitle().toStdString());
        if (auto* ip = FindControl<QLineEdit>(edit, MordexIds::SERVER_IP)) {
            ip->setText("127.0.0.1");
            edit->accept();
        } else {
            edit->reject();
        }
    });
    poll.start();
    auto dialog = MakeConsole();
    dialog->OnInitDialog();
    poll.stop();
    m_boxes.onShow = nullptr;

    EXPECT_EQ(opened, std::vector<std::string>{"Game Server"});
    // The fix took: the next check passes, and the server tells players the address given.
    EXPECT_EQ(CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr), 1);
    EXPECT_EQ(dialog->Stack().ServerIpText(), "127.0.0.1");
    CSharedLibrary::SetDefaultFolder("");
    EXPECT_TRUE(dialog->OnClose(false));
    std::filesystem::current_path(previous);
}

TEST_F(KelvaneServerDlgTest, StopAndStartAgainShowTheTablesStates)
{
    m_folder.WriteTables({CConsoleFolder::Table(3, "Empty", 2, 20, CGameDesk::MOCK_NONE, 0)});
    auto dialog = MakeConsole();
    dialog->OnInitDialog();
    auto* start = FindControl<QPushButton>(dialog.get(), CKelvaneServerDlg::IDC_START);
    ASSERT_TRUE(WaitUi([&] { return start->isEnabled(); }));
    EXPECT_EQ(Status(*dialog, 0), "Running");
    m_boxes.Answer(ID_YES);
    start->click();
    // A table without a hand in play is stopped as soon as its desk thread looks.
    ASSERT_TRUE(WaitUi([&] { return Status(*dialog, 0) == "Stopped"; })) << Status(*dialog, 0);
    EXPECT_FALSE(dialog->IsAnimationPlaying());
    ASSERT_TRUE(WaitUi([&] { return start->isEnabled(); }));
    EXPECT_EQ(start->text(), "Start Server");
    start->click();
    ASSERT_TRUE(WaitUi([&] { return Status(*dialog, 0) == "Running"; }));
    EXPECT_TRUE(dialog->IsAnimationPlaying());
}

TEST_F(KelvaneServerDlgTest, ADoubleClickOpensTheOverviewOfThatRowOnly)
{
    m_folder.WriteTables(Tables());
    auto dialog = MakeConsole();
    dialog->Stack().LoadTablesFromConfig();
    dialog->FillTableList();
    std::vector<std::string> seen;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* overview = dynamic_cast<CTableviewDlg*>(widget)) {
                for (int id = CTableviewDlg::IDC_NAME; id <= CTableviewDlg::IDC_STATUS; ++id)
                    seen.push_back(FindControl<QLabel>(overview, id)->text().toStdString());
                FindControl<QPushButton>(overview, CTableviewDlg::IDC_OK)->click();
            }
    });
    dialog->OnDblclkTableList(1);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Table name:  Quiet", "Limit type:  No Limit", "Small blind/Big blind:   25/50",
                        "Max player number: 10", "Max computer player number: 0",
                        "Computer player type:  No computer player allowed", "Table status:  Stopped"}));
    // Rows that are not there open nothing (a modal overview would hang the test here).
    dialog->OnDblclkTableList(2);
    dialog->OnDblclkTableList(-1);
}

TEST(TableviewDlgTest, ATableNameWithMarkupShowsAsTyped)
{
    EnsureQtApp();
    STableView table;
    table.name = "<h1>Quiet</h1> &amp; <img src=x>";
    table.limitType = 3;
    table.lowLimit = 50;
    ASSERT_TRUE(Qt::mightBeRichText(QString::fromStdString(table.name)));
    CTableviewDlg overview(table);
    auto* name = FindControl<QLabel>(&overview, CTableviewDlg::IDC_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), "Table name:  " + table.name);
    for (QLabel* label : overview.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(KelvaneServerDlgTest, HooksFromWorkerThreadsWhileTheWindowWaitsForATableNeverDeadlock)
{
    // A table configured with id -1 refreshes its own row and never fills the list again.
    m_folder.WriteTables({CConsoleFolder::Table(-1, "Odd", 1, 10, CGameDesk::MOCK_PREDEFINED_STAY, 2,
                                                {CConsoleFolder::Computer("Cleo", 3, 500)}),
                          CConsoleFolder::Table(2, "Quiet", 3, 50, CGameDesk::MOCK_NONE, 0)});
    auto dialog = MakeConsole();
    dialog->Stack().LoadTablesFromConfig();
    dialog->FillTableList();
    CFinalKelvaneGameServer& server = *dialog->Stack().GameServer();
    CGameDesk* desk = server.GetDesk(0);
    ASSERT_NE(desk, nullptr);

    const int rounds = 200;
    std::atomic<int> done{0};
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            // As the tables do: the hooks run with the table's lock held.
            CDeskLock lock(desk);
            server.OnDeskPlayersChanged(-1);
            server.OnDeskStateChanged(-1);
            server.OnLobbyConnectionsChanged();
        }
        done.store(1);
    });
    // The window thread meanwhile takes the same table's lock again and again, and handles what was posted.
    while (done.load() == 0) {
        {
            CDeskLock lock(desk);
        }
        QApplication::processEvents();
    }
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(dialog->TableList()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->RowTexts(0)[1], "Odd");
    EXPECT_EQ(dialog->RowTexts(0)[3], "1/1");
    EXPECT_EQ(dialog->ComputerPlayerCount(), 1);
    EXPECT_EQ(dialog->LoginPlayerCount(), 0);
}

TEST_F(KelvaneServerDlgTest, ATerminationSignalClosesWithoutTheQuestion)
{
    m_folder.WriteTables(Tables());
    auto dialog = MakeConsole();
    CSignalPipe pipe;
    ASSERT_TRUE(pipe.Install({SIGTERM}));
    dialog->WatchSignals(pipe.ReadEnd(), [&pipe] { return pipe.Drain(); });
    dialog->OnInitDialog();
    ASSERT_TRUE(dialog->Controller().IsRunning());
    m_boxes.Clear();
    std::raise(SIGTERM);
    ASSERT_TRUE(WaitUi([&] { return dialog->Controller().IsClosed(); }));
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_EQ(dialog->Stack().GameServer(), nullptr);
}

// A close while another program holds the account database's write lock: the chips worker cannot store the
// game server's last records, and the operator who closed the window is told, before it ends, that they stay
// in the chips queue for the next start.
TEST_F(KelvaneServerDlgTest, AtACloseTheOperatorIsToldOfRecordsLeftInTheChipsQueue)
{
    m_folder.WriteTables(Tables());
    auto dialog = MakeConsole();
    dialog->OnInitDialog();
    ASSERT_TRUE(dialog->Controller().IsRunning());
    dialog->Stack().GameServer()->Connector().SetCloseWaitMs(100);
    CADODatabase holder;
    ASSERT_TRUE(holder.Open(m_folder.Path() + "/game.ptf"));
    holder.SetBusyTimeout(5000);
    holder.BeginTransaction();
    m_boxes.Clear();
    m_boxes.Answer(ID_YES);
    FindControl<QPushButton>(dialog.get(), CKelvaneServerDlg::IDC_QUIT)->click();
    ASSERT_TRUE(dialog->Controller().IsClosed());
    holder.RollbackTransaction();
    bool told = false;
    for (const MessageBoxRequest& box : m_boxes.Shown())
        told = told || (box.caption == CKelvaneServerDlg::NOTICE_CAPTION &&
                        box.text.find(std::string("stay in ") + CDataOperation::CHIPS_QUEUE_FILE) !=
                            std::string::npos);
    EXPECT_TRUE(told);
}

// The operator's notices come one at a time: a guesser's name tried at log-on reaches the first box as it was
// typed; notices that come while a box is open (its nested loop runs their calls) never open a box inside
// it, but wait and are shown together in one box once it is answered, the oldest left out beyond the bound.
TEST_F(KelvaneServerDlgTest, NoticesThatComeWhileANoticeBoxIsOpenWaitForItAndShowInOneBox)
{
    m_folder.WriteTables(Tables());
    auto dialog = MakeConsole();
    dialog->OnInitDialog();
    ASSERT_TRUE(dialog->Controller().IsRunning());
    m_boxes.Clear();
    const size_t bound = CKelvaneServerDlg::MAX_WAITING_NOTICES;
    std::vector<std::string> shown;
    int open = 0;
    int deepest = 0;
    m_boxes.onShow = [&](const MessageBoxRequest& box) {
        if (box.caption != CKelvaneServerDlg::NOTICE_CAPTION)
            return;
        EXPECT_EQ(box.owner, dialog.get());
        shown.push_back(box.text);
        deepest = std::max(deepest, ++open);
        if (shown.size() == 1) {
            dialog->OnOperatorNotice("the queue file <b>chips</b> is full");
            dialog->OnOperatorNotice("second & last");
        } else if (shown.size() == 3) {
            for (size_t i = 0; i < bound + 3; ++i)
                dialog->OnOperatorNotice("n" + std::to_string(i));
        }
        --open;
    };

    const std::string name = "<h1>Boss</h1><img src=x>";
    CTableClient guesser("guesser");
    ASSERT_TRUE(guesser.ConnectLobby(m_folder.loginPort));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(guesser.LogOn(name, "guess-" + std::to_string(i)));
        EXPECT_FALSE(guesser.IsLoggedOn());
    }
    ASSERT_TRUE(WaitUi([&] { return shown.size() >= 2; }));
    EXPECT_NE(shown[0].find("\"" + name + "\""), std::string::npos) << shown[0];
    EXPECT_EQ(shown[1], "the queue file <b>chips</b> is full\nsecond & last");
    EXPECT_EQ(deepest, 1);

    // Nothing waits any more: the next notice has a box of its own; what comes while it is open is bounded.
    dialog->OnOperatorNotice("third");
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2], "third");
    std::string expected = "3 earlier notice(s) left out";
    for (size_t i = 3; i < bound + 3; ++i)
        expected += "\nn" + std::to_string(i);
    EXPECT_EQ(shown[3], expected);
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(dialog->OnClose(false));
}
