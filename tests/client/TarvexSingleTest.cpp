#include "client/single/TarvexSingleDlg.h"

#include "client/dialogs/ChipsDialog.h"
#include "client/lobby/ClientSettings.h"
#include "client/table/TableWindowDlg.h"
#include "framework/MessageRelayFile.h"
#include "platform/base/SharedLibrary.h"
#include "platform/base/Sleeper.h"
#include "platform/net/Socket.h"
#include "platform/sql/ADODatabase.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "services/DataOperation.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QTableWidget>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/LoopbackSocket.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingEntity.h"
#include "tests/support/SingleFolder.h"
#include "tests/support/TableClient.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowDriver.h"

namespace {
// Reads the bankroll the chips dialog offers once it shows, then confirms its proposal (or cancels it).
// Polls from a timer, so the window's waits before the dialog run on undisturbed.
std::shared_ptr<QString> ReadChipsOfferSoon(bool confirm)
{
    auto offered = std::make_shared<QString>();
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, offered, confirm] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* ok = dialog != nullptr ? FindControl<QPushButton>(dialog, CQuestChipsDialog::IDC_OK) : nullptr;
        if (ok == nullptr)
            return;
        poll->stop();
        poll->deleteLater();
        *offered = FindControl<QLineEdit>(dialog, CQuestChipsDialog::IDC_BANKROLL)->text();
        QTest::mouseClick(confirm ? ok : FindControl<QPushButton>(dialog, CQuestChipsDialog::IDC_CANCEL),
                          Qt::LeftButton);
    });
    // A poll that never found its dialog goes with the test's last events.
    QTimer::singleShot(30000, poll, [poll] { poll->deleteLater(); });
    poll->start(2);
    return offered;
}

// A second person at the player's table, through the table protocol on a thread of his own. He checks or
// calls, but at his first turn in a hand in which the watched seat has put chips in, he keeps the hand
// waiting (the edition's tables wait for a person without limit) until he is let go; then he folds and plays
// on.
class CHandHolder
{
public:
    CHandHolder(const CSingleFolder& single, int tableId, int seat, int watchedSeat)
        : m_single(single), m_tableId(tableId), m_seat(seat), m_watched(watchedSeat)
    {
    }
    ~CHandHolder()
    {
        m_finish.store(true);
        Release();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Logs on as name, takes chips and the seat (blocking, before Start).
    bool SitDown(const std::string& name, int chips)
    {
        int granted = 0;
        return m_client.ConnectLobby(m_single.loginPort) && m_client.LogOn(name, "") &&
               m_client.IsLoggedOn() && m_client.ConnectTable(m_single.mainPort) &&
               m_client.JoinTable(m_tableId) && m_client.TableLogOn() && m_client.BuyChips(chips, &granted) &&
               granted == chips && m_client.TakeSeat(m_seat);
    }
    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    bool IsHolding() const { return m_holding.load() && !m_released.load(); }
    // Hands ended at the table since he sat down.
    int HandsEnded() const { return m_handsEnded.load(); }
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_released.store(true);
        }
        m_wake.notify_all();
    }

private:
    // The watched seat has put chips in the hand being played.
    bool WatchedSeatBet(const CTableClient& client) const
    {
        const auto& log = client.TableLog();
        for (auto frame = log.rbegin(); frame != log.rend(); ++frame) {
            if (frame->type == MSG_GAME_STATE && frame->Code() == GAME_HAND_START)
                return false;
            if (frame->type == MSG_ACTION && frame->As<MsgAction>().seat == m_watched &&
                frame->As<MsgAction>().amount > 0)
                return true;
        }
        return false;
    }

    void Run()
    {
        auto policy = [this](const MsgActionRequest& request, const CTableClient& client) {
            if (!m_released.load() && WatchedSeatBet(client)) {
                m_holding.store(true);
                CTableClient::SAnswer none;
                none.answer = false;
                return none;
            }
            return CTableClient::CheckOrCall(request, client);
        };
        auto stop = [this](const CTableClient::SFrame&, const CTableClient& client) {
            m_handsEnded.store(client.HandsEnded());
            return m_finish.load() || IsHolding();
        };
        while (!m_finish.load()) {
            if (!m_client.Play(policy, stop, 60000))
                return;
            if (!IsHolding())
                continue;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_released.load(); });
            lock.unlock();
            m_client.SendAction(ACTION_FOLD, 0);
        }
    }

    const CSingleFolder& m_single;
    const int m_tableId;
    const int m_seat;
    const int m_watched;
    CTableClient m_client{"Holder"};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake; // signalled under m_mutex when he is let go
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_finish{false};
    std::atomic<int> m_handsEnded{0};
};

// Holds back the log-ons of the in-process log-on server: a thread of its own holds the lock of the log-on
// queue, so that a log-on stays at the log-on server (neither queued nor taken by its worker) until Release.
// Released at the latest when it goes, or after a guard far beyond any test's need.
class CLogonHold
{
public:
    CLogonHold()
    {
        m_thread = std::thread([this] {
            CMessageRelayFile queue;
            queue.CreateLock(CDataOperation::LOGON_QUEUE_LOCK);
            queue.Lock();
            std::unique_lock<std::mutex> lock(m_mutex);
            m_held = true;
            m_wake.notify_all();
            m_wake.wait_for(lock, std::chrono::seconds(120), [this] { return m_released; });
            lock.unlock();
            queue.Unlock();
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_held; });
    }
    ~CLogonHold()
    {
        Release();
        m_thread.join();
    }
    CLogonHold(const CLogonHold&) = delete;
    CLogonHold& operator=(const CLogonHold&) = delete;

    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake; // signalled under m_mutex
    bool m_held = false;            // guarded by m_mutex
    bool m_released = false;        // guarded by m_mutex
};

// Shuts down the log-on server's end of the connection that comes from clientPort, as a dropped link does:
// the client reads the end of the stream. False when no such connection was found.
bool BreakServerEnd(int serverPort, int clientPort)
{
    std::vector<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        descriptors.push_back(std::atoi(entry.path().filename().c_str()));
    bool found = false;
    for (int fd : descriptors) {
        if (CSocketApi::LocalPort(fd) == serverPort && CSocketApi::PeerPort(fd) == clientPort) {
            CSocketApi::Shutdown(fd);
            found = true;
        }
    }
    return found;
}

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

    int AccountOf(const std::string& name)
    {
        CDataOperation worker(m_single.File("game.ptf"));
        int sex = 0;
        std::string photo;
        return worker.CheckLogon(name, "", sex, photo);
    }

    // A lobby started in the fixture's folder, its first user logged on and both tables listed.
    void StartLobby(CTarvexSingleDlg& lobby)
    {
        ASSERT_TRUE(lobby.InitDialog());
        lobby.show();
        auto* tables = FindControl<QTableWidget>(&lobby, CTarvexDlg::IDC_TABLE_LIST);
        ASSERT_TRUE(PumpUntil([&] {
            return lobby.GetOwnLogon().logonState == 1 && tables->rowCount() == 2 &&
                   lobby.LastTableEntrySeen();
        }));
    }

    // The table-list row of a table.
    static int RowOf(CTarvexSingleDlg& lobby, int tableId)
    {
        const auto& tables = lobby.Model().Tables();
        for (size_t row = 0; row < tables.size(); ++row)
            if (tables[row].number == std::to_string(tableId))
                return static_cast<int>(row);
        return -1;
    }

    // Whether a box with this text was shown.
    bool BoxShown(const std::string& text) const
    {
        return std::any_of(m_boxes.Shown().begin(), m_boxes.Shown().end(),
                           [&text](const MessageBoxRequest& box) { return box.text == text; });
    }

    // Double-clicks the table's row once, as soon as ready() holds in one of the event loops that run (the
    // lobby's pauses among them). The list hands a double click on to the lobby as a queued call: it is
    // delivered here, inside the same loop, so that a loaded machine cannot let the pause end before it.
    static void DoubleClickRowWhen(QObject& context, CTarvexSingleDlg& lobby, int row,
                                   std::function<bool()> ready, bool& clicked)
    {
        auto* tables = FindControl<QTableWidget>(&lobby, CTarvexDlg::IDC_TABLE_LIST);
        auto* poll = new QTimer(&context);
        QObject::connect(poll, &QTimer::timeout, [poll, tables, row, ready, &clicked] {
            if (!ready())
                return;
            poll->stop();
            clicked = true;
            const QRect cell = tables->visualRect(tables->model()->index(row, 1));
            QTest::mouseDClick(tables->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        });
        poll->start(2);
    }

    // Opens the table of the row, clicks the seat and reads what the chips dialog offers; the dialog is
    // cancelled and the table left again.
    std::string OfferAtTable(CTarvexSingleDlg& lobby, int row, int seat)
    {
        lobby.OnClickTableList(row);
        lobby.GoToTable();
        return OfferAtOpenedTable(lobby.TableWindow(), seat);
    }

    // The same at the table window the lobby opened last.
    std::string OfferAtOpenedTable(CTableWindowDlg* window, int seat)
    {
        if (window == nullptr)
            return "no table";
        // The seat's click logs on at a table that deals no hand.
        if (!PumpUntil([&] { return !window->Model().TableName().empty(); }))
            return "no table state";
        std::shared_ptr<QString> offered = ReadChipsOfferSoon(false);
        ClickSeat(window, seat);
        PumpUntil([&] { return !offered->isEmpty(); });
        m_boxes.Answer(ID_YES);
        QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
        PumpUntil([&] { return window->IsFinished(); });
        return offered->toStdString();
    }

    // The second person's user, who keeps a hand waiting (CHandHolder).
    void AddHolder()
    {
        CDataOperation worker(m_single.File("game.ptf"));
        ASSERT_EQ(1, worker.AddUser("Holder", "", CSingleFolder::USER_CHIPS, 0));
    }

    // The player (account) sits down at the fixed-limit table of the row; the holder sits there too and
    // keeps a hand waiting in which the player has chips in the pot; the player leaves that hand. bank: the
    // bank the lobby shows then, with his table chips back and those in the pot still out.
    void LeaveAHeldHand(CTarvexSingleDlg& lobby, int row, CHandHolder& holder, int account, int64_t& bank)
    {
        lobby.OnClickTableList(row);
        lobby.GoToTable();
        CTableWindowDlg* window = lobby.TableWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(PumpUntil([&] { return window->Model().LogonState() == 1; }));
        ConfirmChipsDialogSoon();
        ClickSeat(window, 5);
        ASSERT_TRUE(PumpUntil([&] { return window->Model().MySeat() == 5; }));
        ASSERT_TRUE(holder.SitDown("Holder", 500));
        holder.Start();
        ASSERT_TRUE(PumpUntil(
            [&] {
                ActWithButtons(window, 0);
                return holder.IsHolding();
            },
            60000));
        int64_t seatedBank = -1;
        EXPECT_TRUE(lobby.LocalServers()->HasChipsOut(account, &seatedBank));

        m_boxes.Answer(ID_YES);
        QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return window->IsFinished(); }));
        ASSERT_TRUE(PumpUntil([&] {
            return lobby.LocalServers()->HasChipsOut(account, &bank) && bank > seatedBank &&
                   lobby.GetBankrollShown() == bank;
        }));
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
        ASSERT_NE(nullptr, window) << "boxes: " << ::testing::PrintToString(m_boxes.Texts());
        ASSERT_TRUE(PumpUntil([&] { return window->Model().LogonState() == 1; }));
        // The chips dialog is read, then confirmed with its own proposal.
        std::shared_ptr<QString> offered = ReadChipsOfferSoon(true);
        const size_t boxesBefore = m_boxes.Shown().size();
        ClickSeat(window, 5);
        EXPECT_TRUE(PumpUntil([&] { return window->Model().MySeat() == 5; }));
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
    // Hands the computer players dealt before the player sat down do not count.
    auto newHands = [&] {
        const auto& lines = window->Model().ChatLines();
        return std::count(lines.begin(), lines.end(), "----Start a new hand---");
    };
    const auto handsBefore = newHands();
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(start->isHidden());
    int acted = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (ActWithButtons(window, acted))
                ++acted;
            return newHands() >= handsBefore + 3 || !window->Model().IsSeated();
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

namespace {
// The fixture's fast pauses, with a clock that a test moves on by hand.
class CMovableClock : public CScaledSleeper
{
public:
    CMovableClock() : CScaledSleeper(1, 100) {}
    int64_t NowMs() const override { return CScaledSleeper::NowMs() + offset.load(); }
    std::atomic<int64_t> offset{0};
};
} // namespace

TEST_F(TarvexSingleTest, TheLobbyWithNoUsersStaysConnectedLongAfterTheSilenceLimit)
{
    ASSERT_TRUE(m_single.IsReady());
    {
        CADODatabase database;
        ASSERT_TRUE(database.Open(m_single.File("game.ptf")));
        database.Execute("DELETE FROM [user]");
    }
    CMovableClock clock;
    CSleeper::SetDefault(&clock);
    {
        CTarvexSingleDlg lobby(m_single.Path());
        ASSERT_TRUE(lobby.InitDialog());
        lobby.show();
        EXPECT_EQ(FindControl<QComboBox>(&lobby, CTarvexDlg::IDC_LOCAL_USERS)->count(), 0);
        EXPECT_EQ(lobby.GetOwnLogon().logonState, -1);
        ASSERT_TRUE(lobby.LobbySocket().IsConnected());
        // Another silent connection to the same log-on server, which is timed out as ever.
        CLoopbackSocket stranger;
        ASSERT_TRUE(stranger.Connect(m_single.loginPort));
        ASSERT_TRUE(PumpUntil([&] { return lobby.LocalServers() != nullptr; }));

        // Ninety seconds pass for the servers (again, should the stranger have been taken in only after the
        // clock moved) until the stranger is closed for its silence.
        bool strangerClosed = false;
        for (int step = 0; step < 5 && !strangerClosed; ++step) {
            clock.offset += 90000;
            strangerClosed = stranger.WaitClosed(3000);
        }
        EXPECT_TRUE(strangerClosed);
        // The lobby's own connection survived the same check: no close notice arrives, the lobby stays.
        EXPECT_FALSE(
            PumpUntil([&] { return !lobby.LobbySocket().IsConnected() || !m_boxes.Shown().empty(); }, 1500));
        EXPECT_TRUE(lobby.LobbySocket().IsConnected());
        EXPECT_TRUE(lobby.isVisible());
        EXPECT_TRUE(m_boxes.Texts().empty());
    }
    CSleeper::SetDefault(&m_sleeper);
}

TEST_F(TarvexSingleTest, NewJourneyFromABankOfThousandOffersTwoHundredAtTheNextTable)
{
    NewJourneyThenSit(CSingleFolder::USER_CHIPS);
}

TEST_F(TarvexSingleTest, NewJourneyFromAnEmptyBankOffersTwoHundredAtTheNextTable)
{
    NewJourneyThenSit(0);
}

TEST_F(TarvexSingleTest, NewJourneyRightAfterLeavingAHandWithChipsInThePotGivesTwoHundredForGood)
{
    ASSERT_TRUE(m_single.IsReady());
    ASSERT_NO_FATAL_FAILURE(AddHolder());
    const int account = AccountOf(CSingleFolder::USER);
    ASSERT_GT(account, 0);
    CTarvexSingleDlg lobby(m_single.Path());
    ASSERT_NO_FATAL_FAILURE(StartLobby(lobby));
    ASSERT_EQ(CSingleFolder::USER, lobby.GetUserName());
    const int row = RowOf(lobby, 1);
    ASSERT_GE(row, 0);

    // The player leaves a hand that a second person keeps waiting, with chips in its pot.
    CHandHolder holder(m_single, 1, 0, 5);
    int64_t bank = -1;
    ASSERT_NO_FATAL_FAILURE(LeaveAHeldHand(lobby, row, holder, account, bank));
    EXPECT_EQ(std::to_string(bank), OfferAtTable(lobby, RowOf(lobby, 2), 5));
    EXPECT_EQ(bank, lobby.GetBankrollShown());
    EXPECT_TRUE(holder.IsHolding());

    // He starts a new journey at once; the hand goes on a moment later.
    QObject context;
    QTimer::singleShot(100, &context, [&holder] { holder.Release(); });
    m_boxes.Answer(ID_YES);
    lobby.OnNewJourney();
    EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, lobby.GetBankrollShown());

    // A table opened at once offers 200.
    EXPECT_EQ(std::to_string(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL), OfferAtTable(lobby, row, 5));

    // Once the hand he left has ended with its changes stored, and a further hand too, the stored bank and
    // the lobby still show 200.
    holder.Release();
    const int ended = holder.HandsEnded();
    ASSERT_TRUE(PumpUntil(
        [&] { return holder.HandsEnded() >= ended + 2 && !lobby.LocalServers()->HasChipsOut(account); },
        60000));
    EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, StoredChips(CSingleFolder::USER));
    EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, lobby.GetBankrollShown());
    lobby.OnSelectLocalUser();
    EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, lobby.GetBankrollShown());
    EXPECT_FALSE(
        std::any_of(m_boxes.Shown().begin(), m_boxes.Shown().end(), [](const MessageBoxRequest& box) {
            return box.text == CTarvexSingleDlg::NEW_JOURNEY_HAND_RUNS;
        }));

    m_boxes.Answer(ID_YES);
    lobby.OnExit();
}

// At the slowest game speed the rest of a hand can take well over a minute. New Journey waits for the hand
// the player left as long as a hand can last at that speed, and the lobby says what it waits for; only a
// table that does not answer within that time gets the refusal. The clock is moved on by hand.
TEST_F(TarvexSingleTest, NewJourneyAtTheSlowestSpeedWaitsAsLongAsAHandCanLastAndSaysSo)
{
    ASSERT_TRUE(m_single.IsReady());
    ASSERT_NO_FATAL_FAILURE(AddHolder());
    SGameSettings slowest;
    slowest.gameSpeed = 5;
    ASSERT_TRUE(CClientSettings(m_single.File("clientcfg.ini")).WriteGame(slowest));
    const int64_t longest =
        CLocalServers::LongestHandMs(slowest.gameSpeed) + CTarvexSingleDlg::NEW_JOURNEY_STORE_MS;
    // Beyond a minute, and beyond the longest hand at the fastest speed.
    const int64_t beyondFastest =
        std::max<int64_t>(60000, CLocalServers::LongestHandMs(0) + CTarvexSingleDlg::NEW_JOURNEY_STORE_MS) +
        1000;
    ASSERT_LT(beyondFastest, longest);
    const int account = AccountOf(CSingleFolder::USER);
    ASSERT_GT(account, 0);
    CMovableClock clock;
    CSleeper::SetDefault(&clock);
    {
        CTarvexSingleDlg lobby(m_single.Path());
        ASSERT_NO_FATAL_FAILURE(StartLobby(lobby));
        ASSERT_EQ(slowest.gameSpeed, lobby.GetGameSettings().gameSpeed);
        const int row = RowOf(lobby, 1);
        ASSERT_GE(row, 0);
        CHandHolder holder(m_single, 1, 0, 5);
        int64_t bank = -1;
        ASSERT_NO_FATAL_FAILURE(LeaveAHeldHand(lobby, row, holder, account, bank));
        const int storedBefore = StoredChips(CSingleFolder::USER);
        auto* goToTable = FindControl<QPushButton>(&lobby, CTarvexDlg::IDC_GO_TO_TABLE);

        // Each New Journey below: once the lobby says that it waits, step(elapsed) runs every few
        // milliseconds with the real time since then, until it returns true.
        auto newJourney = [&](std::function<bool(int64_t)> step) {
            bool saidSo = false;
            QElapsedTimer since;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!since.isValid()) {
                    if (lobby.NoticeText().isEmpty())
                        return;
                    saidSo = lobby.NoticeText() == CTarvexSingleDlg::NEW_JOURNEY_WAITING && lobby.IsBusy() &&
                             !goToTable->isEnabled();
                    since.start();
                }
                if (step(since.elapsed()))
                    poll.stop();
            });
            poll.start(5);
            m_boxes.Answer(ID_YES);
            lobby.OnNewJourney();
            EXPECT_TRUE(saidSo);
            EXPECT_TRUE(lobby.NoticeText().isEmpty());
            EXPECT_FALSE(lobby.IsBusy());
        };
        auto refused = [&] {
            return std::count_if(m_boxes.Shown().begin(), m_boxes.Shown().end(),
                                 [](const MessageBoxRequest& box) {
                                     return box.text == CTarvexSingleDlg::NEW_JOURNEY_HAND_RUNS;
                                 });
        };

        // The table does not answer: the hand outlasts the longest one at this speed. New Journey gives up
        // then, and the bank stays.
        newJourney([&](int64_t) {
            clock.offset += longest + 1000;
            return true;
        });
        EXPECT_EQ(1, refused());
        EXPECT_TRUE(holder.IsHolding());
        EXPECT_EQ(storedBefore, StoredChips(CSingleFolder::USER));

        // Once more: more than a minute passes, the lobby still waits and says so, then the hand goes on to
        // its end at this speed. New Journey then sets the bank to 200.
        bool moved = false;
        bool stillWaiting = false;
        newJourney([&](int64_t elapsedMs) {
            if (!moved) {
                moved = true;
                clock.offset += beyondFastest;
                return false;
            }
            // A few of the lobby's checks later.
            if (elapsedMs < 300)
                return false;
            stillWaiting = lobby.NoticeText() == CTarvexSingleDlg::NEW_JOURNEY_WAITING && refused() == 1;
            holder.Release();
            return true;
        });
        EXPECT_TRUE(stillWaiting);
        EXPECT_EQ(1, refused());
        EXPECT_FALSE(lobby.LocalServers()->HasChipsOut(account));
        EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, StoredChips(CSingleFolder::USER));
        EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, lobby.GetBankrollShown());

        m_boxes.Answer(ID_YES);
        lobby.OnExit();
    }
    CSleeper::SetDefault(&m_sleeper);
}

TEST_F(TarvexSingleTest, ATableDoubleClickedDuringNewJourneysPauseDoesNotOpenWithTheBankBeforeIt)
{
    ASSERT_TRUE(m_single.IsReady());
    CTarvexSingleDlg lobby(m_single.Path());
    ASSERT_NO_FATAL_FAILURE(StartLobby(lobby));
    ASSERT_EQ(CSingleFolder::USER_CHIPS, lobby.GetBankrollShown());
    const int row = RowOf(lobby, 1);
    ASSERT_GE(row, 0);

    // New Journey's second lasts long enough now for a double click on a table inside it, once the question
    // is answered.
    SetUiPauseScale(0.1);
    bool clicked = false;
    QObject context;
    const size_t boxesBefore = m_boxes.Shown().size();
    DoubleClickRowWhen(
        context, lobby, row, [&] { return m_boxes.Shown().size() > boxesBefore; }, clicked);
    m_boxes.Answer(ID_YES);
    lobby.OnNewJourney();
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(lobby.IsBusy());
    SetUiPauseScale(0.0);
    // No table opened during the pause with the bank from before it ...
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, lobby.TableWindow());
    // ... and the next one opens with the new bank.
    EXPECT_EQ(std::to_string(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL), OfferAtTable(lobby, row, 5));
    EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, lobby.GetBankrollShown());
    m_boxes.Answer(ID_YES);
    lobby.OnExit();
}

// After New Journey the next table waits for the user's log-on at the edition's own log-on server, however
// long that takes, while the lobby keeps answering. Here the log-on is held back at the log-on server until
// the lobby has been seen waiting (and refusing a second Go to Table meanwhile); then it is answered and the
// table opens with the new bank; or the user is gone and the log-on refused, or the connection breaks, and
// the box says the user is not right with no table opened; or the lobby is closed, which ends the wait
// without a box.
TEST_F(TarvexSingleTest, GoToTableWaitsForALogOnHeldBackAtTheLogOnServer)
{
    enum class EStep
    {
        Answer,
        RemoveUser,
        BreakConnection,
        CloseLobby,
    };
    struct SCase
    {
        const char* name;
        EStep step;
        bool opens;
        bool wrongUser;
        bool lobbyEnds;
    };
    const SCase cases[] = {
        {"answered late", EStep::Answer, true, false, false},
        {"refused", EStep::RemoveUser, false, true, false},
        {"connection broken", EStep::BreakConnection, false, true, true},
        {"lobby closed", EStep::CloseLobby, false, false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.Clear();
        CSingleFolder single;
        ASSERT_TRUE(single.IsReady());
        CTarvexSingleDlg lobby(single.Path());
        ASSERT_NO_FATAL_FAILURE(StartLobby(lobby));
        const int row = RowOf(lobby, 1);
        ASSERT_GE(row, 0);
        auto* goToTable = FindControl<QPushButton>(&lobby, CTarvexDlg::IDC_GO_TO_TABLE);

        // From here the log-on server takes no log-on: New Journey's own stays unanswered.
        CLogonHold hold;
        m_boxes.Answer(ID_YES);
        lobby.OnNewJourney();
        EXPECT_EQ(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL, lobby.GetBankrollShown());
        EXPECT_EQ(-1, lobby.GetOwnLogon().logonState);

        // Once the lobby says that it waits, a timer (so the window's loop runs) checks it and takes the
        // case's step.
        bool stepped = false;
        bool waiting = false;
        bool secondRefused = false;
        bool broken = false;
        QObject context;
        auto* poll = new QTimer(&context);
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (stepped || lobby.NoticeText() != CTarvexSingleDlg::LOGON_WAITING)
                return;
            stepped = true;
            waiting = lobby.IsBusy() && !goToTable->isEnabled() && lobby.TableWindow() == nullptr &&
                      lobby.GetOwnLogon().logonState == -1 && m_boxes.Shown().size() == 1;
            // A second Go to Table meanwhile neither opens a table nor waits again.
            lobby.OnDblClickTableList(row);
            secondRefused = lobby.TableWindow() == nullptr && lobby.IsBusy();
            switch (c.step) {
            case EStep::Answer:
                break;
            case EStep::RemoveUser: {
                CADODatabase database;
                if (database.Open(single.File("game.ptf")))
                    database.Execute("DELETE FROM [user]");
                break;
            }
            case EStep::BreakConnection:
                broken = BreakServerEnd(single.loginPort, lobby.LobbySocket().LocalPort());
                break;
            case EStep::CloseLobby:
                m_boxes.Answer(ID_YES);
                hold.Release();
                lobby.close();
                break;
            }
            hold.Release();
        });
        poll->start(2);
        lobby.OnClickTableList(row);
        lobby.GoToTable();
        poll->stop();
        ASSERT_TRUE(stepped);
        EXPECT_TRUE(waiting);
        EXPECT_TRUE(secondRefused);
        if (c.step == EStep::BreakConnection) {
            EXPECT_TRUE(broken);
        }
        if (c.step == EStep::RemoveUser) {
            CDataOperation worker(single.File("game.ptf"));
            int sex = 0;
            std::string photo;
            EXPECT_LE(worker.CheckLogon(CSingleFolder::USER, "", sex, photo), 0);
        }
        EXPECT_EQ(c.opens, lobby.TableWindow() != nullptr);
        EXPECT_EQ(c.wrongUser, BoxShown(CTarvexSingleDlg::WRONG_USER))
            << ::testing::PrintToString(m_boxes.Texts());
        EXPECT_FALSE(lobby.IsBusy());
        EXPECT_TRUE(lobby.NoticeText().isEmpty());
        // A broken connection ends the lobby too, once its notice has come through the window's loop.
        if (c.lobbyEnds) {
            EXPECT_TRUE(PumpUntil([&] { return !lobby.LocalServers()->IsRunning(); }));
        } else {
            EXPECT_TRUE(lobby.LocalServers()->IsRunning());
        }
        EXPECT_EQ(c.step == EStep::BreakConnection, BoxShown("Server Error,Application will close"));
        if (c.opens) {
            EXPECT_EQ(1, lobby.GetOwnLogon().logonState);
            EXPECT_EQ(std::to_string(CTarvexSingleDlg::NEW_JOURNEY_BANKROLL),
                      OfferAtOpenedTable(lobby.TableWindow(), 5));
        }
        if (!c.lobbyEnds) {
            m_boxes.Answer(ID_YES);
            lobby.OnExit();
        }
    }
}

TEST_F(TarvexSingleTest, ATableDoubleClickedDuringNewUsersPauseDoesNotOpenForTheUserBeforeIt)
{
    ASSERT_TRUE(m_single.IsReady());
    CTarvexSingleDlg lobby(m_single.Path());
    ASSERT_NO_FATAL_FAILURE(StartLobby(lobby));
    const int row = RowOf(lobby, 1);
    ASSERT_GE(row, 0);
    auto* users = FindControl<QComboBox>(&lobby, CTarvexDlg::IDC_LOCAL_USERS);

    // New User adds "Newbie"; the list shows him at once, and a table is double-clicked in the second before
    // he is logged on.
    SetUiPauseScale(0.1);
    QObject context;
    QTimer::singleShot(0, &context, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(nullptr, dialog);
        FindControl<QLineEdit>(dialog, 1006)->setText("Newbie");
        QTest::mouseClick(FindControl<QPushButton>(dialog, 1), Qt::LeftButton);
    });
    bool clicked = false;
    DoubleClickRowWhen(
        context, lobby, row,
        [&] { return users->currentText() == "Newbie" && QApplication::activeModalWidget() == nullptr; },
        clicked);
    lobby.OnAddUser();
    EXPECT_TRUE(clicked);
    SetUiPauseScale(0.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, lobby.TableWindow());
    ASSERT_TRUE(PumpUntil([&] { return lobby.GetOwnLogon().logonState == 1; }));
    EXPECT_EQ("Newbie", lobby.GetUserName());
    m_boxes.Answer(ID_YES);
    lobby.OnExit();
}

TEST_F(TarvexSingleTest, ANameWithMarkupShowsAsTyped)
{
    ASSERT_TRUE(m_single.IsReady());
    const std::string name = "<h1>x</h1>";
    ASSERT_TRUE(Qt::mightBeRichText(QString::fromStdString(name)));
    {
        CDataOperation worker(m_single.File("game.ptf"));
        ASSERT_EQ(1, worker.AddUser(name, "", 300, 0));
    }
    CTarvexSingleDlg lobby(m_single.Path());
    ASSERT_NO_FATAL_FAILURE(StartLobby(lobby));
    auto* users = FindControl<QComboBox>(&lobby, CTarvexDlg::IDC_LOCAL_USERS);
    const int index = users->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0);
    users->setCurrentIndex(index);
    lobby.OnSelectLocalUser();
    auto* status = FindControl<QLabel>(&lobby, CTarvexDlg::IDC_STATUS);
    ASSERT_NE(nullptr, status);
    ASSERT_TRUE(
        PumpUntil([&] { return lobby.GetOwnLogon().logonState == 1 && status->text().contains("<h1>"); }));
    EXPECT_EQ(Qt::PlainText, status->textFormat());
    EXPECT_EQ("Welcome," + name + ",have a nice day", status->text().toStdString());
    EXPECT_EQ(name + ":  Bankroll:300", lobby.WelcomeText().toStdString());
    m_boxes.Answer(ID_YES);
    lobby.OnExit();
}

TEST(TarvexSingleTableListTest, TheLastTableEntrySendsTheNoOpTableAdminOnceAndTheListStays)
{
    EnsureQtApp();
    CRecordingEntity logonServer;
    const int port = logonServer.StartOnLoopback();
    ASSERT_GT(port, 0);
    CTempFolder folder;
    CTarvexSingleDlg lobby(folder.Path().string());
    ASSERT_TRUE(lobby.LobbySocket().Create());
    ASSERT_TRUE(lobby.LobbySocket().Connect("127.0.0.1", port));

    auto entry = [](int id, int first, int last) {
        MsgDeskInfo info;
        WriteWireText(info.tableName, "Table " + std::to_string(id));
        info.tableId = id;
        info.lowLimit = 10;
        info.limitType = 1;
        info.firstFlag = first;
        info.lastFlag = last;
        return info;
    };
    const MsgDeskInfo entries[] = {entry(1, 1, 0), entry(2, 0, 1), entry(3, 1, 1)};
    for (const MsgDeskInfo& info : entries)
        lobby.OnDeskInfo(reinterpret_cast<const char*>(&info), static_cast<int>(sizeof(info)));
    EXPECT_TRUE(lobby.LastTableEntrySeen());
    EXPECT_EQ(2u, lobby.Model().Tables().size());
    // A request after it shows that nothing else went out in between.
    lobby.RequestServerList();
    ASSERT_TRUE(logonServer.WaitForMessages(2));
    const auto received = logonServer.Received();
    ASSERT_EQ(2u, received.size());
    ASSERT_EQ(MSG_DESK_ADMIN, received[0].type);
    ASSERT_TRUE(HasRecord<MsgDeskAdmin>(received[0].length));
    const MsgDeskAdmin admin = RecordFrom<MsgDeskAdmin>(received[0].body.data(), received[0].length);
    EXPECT_EQ(2, admin.code);
    EXPECT_EQ(-1, admin.tableId);
    EXPECT_EQ(MSG_REQUEST, received[1].type);
}
