// The table window against the real stack on loopback, driven through its own controls under the
// offscreen platform, and against a small hostile server of the test's own.
#include "client/table/TableWindowDlg.h"

#include "client/lobby/LogonDialog.h"
#include "client/lobby/TarvexDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <thread>

#include "platform/net/Socket.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/QtApp.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Ticker.h"
#include "tests/support/UnansweredPort.h"
#include "tests/support/WindowDriver.h"

namespace {
const int BANK = 5000;
// SitDown checks that ChipsGranted equals this amount, so a grant of the dialog's proposed 200
// would fail the test.
const int BUY = 1000; // typed into the chips dialog (it proposes 200)

// Looks a control up by id and records a non-fatal failure that names the id when it is missing.
// It still returns whatever FindControl gave, so callers that click the result rely on the control
// existing.
template <class T = QPushButton> T* Control(QWidget* window, int id)
{
    T* control = FindControl<T>(window, id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

// Builds the options for every test that runs the real stack. Computer players are off in both
// branches, so only the test's own windows and clients sit at the tables. Only the two timeouts
// differ between the branches.
SStackOptions FastStack(bool satOutWhenSilent = false)
{
    SStackOptions options;
    options.pauseDenominator = 100;
    if (satOutWhenSilent) {
        // A player who does not answer sits out after about a second.
        options.remindSeconds = 40;
        options.timeoutSeconds = 80;
    } else {
        // The table waits for an answer however long a busy machine keeps the window's thread from it.
        options.remindSeconds = 40000;
        options.timeoutSeconds = 40000;
    }
    options.computerPlayerManager = false;
    return options;
}

class CHostileServer;

// Each test gets its own temp folder for the hand log and settings, scripted message boxes, and a
// list of owned windows. m_stack is created only by the tests that need the real stack; the others
// talk to a CHostileServer instead.
class TableWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object has to exist before any widget is made.
        EnsureQtApp();
        // Scale 0 lets the window's timed pauses and moves end at once; LeavingDuringMoves puts it
        // back to 1 for its own run.
        SetUiPauseScale(0.0);
        // The asset folder and hand log path are static setters on the window class, so every test
        // sets them again for its own folder.
        CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
        CTableWindowDlg::SetHandLogPath((m_folder.Path() / "ClientLog.txt").string());
    }
    void TearDown() override
    {
        // Windows are destroyed here, before the pause scale goes back to 1 and before the
        // fixture's members are torn down.
        m_windows.clear();
        SetUiPauseScale(1.0);
    }

    // A player of the stack logged on in the lobby: the session the window presents.
    STableSession LogOn(CTableClient& lobby, const std::string& name, int* accountId = nullptr)
    {
        // The password is "pw-" plus the name, the same string the log-on below uses. The id is
        // handed back so a test can later read that account's stored chips.
        int id = m_stack->AddUser(name, "pw-" + name, BANK);
        EXPECT_GT(id, 0);
        if (accountId != nullptr)
            *accountId = id;
        EXPECT_TRUE(lobby.ConnectLobby(m_stack->LoginPort()));
        EXPECT_TRUE(lobby.LogOn(name, "pw-" + name));
        // The session is filled from the lobby's log-on reply, with the wire texts turned into
        // strings.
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
        // The fixture owns the window, so it is destroyed in TearDown unless a test releases it.
        // The raw pointer returned stays valid until then.
        auto window = std::make_unique<CTableWindowDlg>(nullptr);
        window->SetSession(session);
        window->m_deskSocket.SetServerAddress("127.0.0.1", port);
        window->m_tableNumber = table;
        // The window connects before it is shown. EXPECT rather than ASSERT is used because this
        // helper returns a value.
        EXPECT_TRUE(window->ConnectToDesk());
        window->show();
        m_windows.push_back(std::move(window));
        return m_windows.back().get();
    }

    // Eve at seat 3 of a scripted table, with the most chips a table holds.
    void SeatEveWithTheMostChips(CHostileServer& server, CTableWindowDlg*& window);

    // Joins, waits for the table log-on that follows the first game-state message, takes the seat.
    void SitDown(CTableWindowDlg* window, int seat)
    {
        // SitDown can be called again on a window that has already logged on at the table; this
        // wait then passes at once.
        ASSERT_TRUE(PumpUntil([&] { return window->Model().LogonState() == 1; }));
        // The confirmation has to be armed before the click, because ClickSeat only returns once
        // the modal chips dialog has been answered.
        ConfirmChipsDialogSoon(BUY);
        ClickSeat(window, seat);
        ASSERT_TRUE(PumpUntil([&] { return window->Model().MySeat() == seat; }));
        // The grant is the typed BUY, not the 200 the dialog proposes.
        EXPECT_EQ(window->Model().ChipsGranted(), BUY);
    }

    // One answer through the window's buttons when it is asked to act; which one cycles with n.
    static bool Act(CTableWindowDlg* window, int n)
    {
        // Returns false when the window is not asking for an action, so callers count only real
        // answers.
        if (!Shown(window, CTableWindowDlg::IDC_FOLD))
            return false;
        // With n = 3, 8, 13 and so on, the window raises when it can. The n % 5 test runs first,
        // so n = 13 raises even though 13 % 7 == 6.
        if (n % 5 == 3 && Shown(window, CTableWindowDlg::IDC_BET_RAISE)) {
            if (Shown(window, CTableWindowDlg::IDC_SLIDER)) {
                auto* slider = FindControl<QSlider>(window, CTableWindowDlg::IDC_SLIDER);
                // Moves the slider a twentieth of its range above the minimum. With a range of 40
                // to 1040, for example, it lands on 40 + 50 = 90.
                slider->setValue(slider->minimum() + (slider->maximum() - slider->minimum()) / 20);
                // The model must follow the slider at once, because the raise click that follows
                // sends the model's value.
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
        // Each click must hide the action buttons straight away, so a second pass cannot answer
        // the same request twice.
        EXPECT_FALSE(Shown(window, CTableWindowDlg::IDC_FOLD));
        return true;
    }

    // The temp folder receives the hand log from SetUp and the lobby's settings file in the lobby
    // tests.
    CTempFolder m_folder;
    std::unique_ptr<CStackFixture> m_stack;
    // The scripted message boxes: Answer sets the reply for the next box, and Shown and Texts
    // record what each box displayed.
    CScriptedMessageBoxes m_boxes;
    std::vector<std::unique_ptr<CTableWindowDlg>> m_windows;
};
} // namespace

TEST_F(TableWindowTest, PlaysWholeHandsSitsOutComesBackAndLeavesWithItsChipsStored)
{
    // This is the only test that lets a silent player sit out, which its second half relies on.
    m_stack = std::make_unique<CStackFixture>(FastStack(true));
    ASSERT_TRUE(m_stack->Start()) << m_stack->Error();
    CTableClient lobby("alice");
    int account = 0;
    STableSession session = LogOn(lobby, "alice", &account);
    CTableWindowDlg* window = Open(session, m_stack->MainPort(), CStackFixture::TABLE_NO_LIMIT);

    // The table name arrives with the first table state, so this also shows the connection is
    // live.
    ASSERT_TRUE(PumpUntil([&] { return window->Model().TableName() == "No limit 10/20"; }));
    SitDown(window, 0);
    EXPECT_EQ(window->windowTitle().toStdString(), "Texas Hold'em--alice");
    EXPECT_FALSE(Shown(window, 1005)); // seat buttons stay hidden

    // Whole hands through the buttons and the slider (back at once should a busy machine have kept the
    // answer from the table in time).
    int acted = 0;
    int handsPlayed = 0;
    // The loop plays until at least 6 answers have been given and 4 hand banners have appeared. It
    // also stops if the player is no longer seated, a case the assertion below reports together
    // with the chat.
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (Act(window, acted))
                ++acted;
            if (Shown(window, CTableWindowDlg::IDC_I_AM_BACK))
                QTest::mouseClick(Control(window, CTableWindowDlg::IDC_I_AM_BACK), Qt::LeftButton);
            const auto& model = window->Model();
            // The banners are counted again on every pass from the whole chat, so handsPlayed is
            // the total so far, not the number added on that pass.
            handsPlayed = static_cast<int>(
                std::count(model.ChatLines().begin(), model.ChatLines().end(), "----Start a new hand---"));
            return (acted >= 6 && handsPlayed >= 4) || !model.IsSeated();
        },
        60000))
        << "acted " << acted << " hands " << handsPlayed;
    // Builds the chat as text for the failure message only.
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
    // Sending clears the edit before the line comes back from the server.
    EXPECT_TRUE(edit->text().isEmpty());
    ASSERT_TRUE(PumpUntil([&] {
        const auto& lines = window->Model().ChatLines();
        return std::find(lines.begin(), lines.end(), "alice: hello table") != lines.end();
    }));

    // Sitting out again (the text is not repeated), the player leaves: nothing changes the chips now.
    ASSERT_TRUE(PumpUntil([&] { return Shown(window, CTableWindowDlg::IDC_I_AM_BACK); }, 20000));
    EXPECT_EQ(window->Model().Seat(0).displayName, "alice(sit out)");
    // The chips are taken before leaving, because the stored amount below is computed from them.
    int shownChips = window->Model().MyChips();
    // The answer is set before the click, because the leave confirmation is a modal box that the
    // scripted boxes answer on the spot.
    m_boxes.Answer(ID_YES);
    QTest::mouseClick(Control(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
    ASSERT_FALSE(m_boxes.Shown().empty());
    EXPECT_EQ(m_boxes.Shown().back().text, "Are you sure you want to leave the table?");
    // Leaving is synchronous: when the click returns, the window is finished and hidden, and no
    // move is left running.
    EXPECT_TRUE(window->IsFinished());
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->RunningMoves(), 0);
    // Lets the stack finish its work before the stored chips are read.
    ASSERT_TRUE(m_stack->Settle());
    // The hand log holds a banner for each hand start.
    QFile log(QString::fromStdString((m_folder.Path() / "ClientLog.txt").string()));
    // The banner is matched as raw bytes, including its CR LF ending.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(QByteArray("******************开始一盘***********************\r\n")));
    // A blind posted in the hand the player left is stored when that hand ends.
    const int64_t expected = BANK - BUY + shownChips;
    EXPECT_TRUE(PumpUntil([&] { return m_stack->StoredChips(account) == expected; }, 20000))
        << m_stack->StoredChips(account) << " stored, " << expected << " expected";
}

TEST_F(TableWindowTest, ASeatTakenWhileTheChipsDialogIsOpenLetsThePlayerSitElsewhereAtOnce)
{
    m_stack = std::make_unique<CStackFixture>(FastStack());
    ASSERT_TRUE(m_stack->Start()) << m_stack->Error();
    CTableClient rival("rival");
    // The rival is a bare protocol client: it joins the empty table, logs on and buys 300 chips,
    // but it does not sit until the dialog is open.
    ASSERT_GT(m_stack->AddUser("rival", "pw-rival", BANK), 0);
    ASSERT_TRUE(rival.ConnectLobby(m_stack->LoginPort()));
    ASSERT_TRUE(rival.LogOn("rival", "pw-rival"));
    ASSERT_TRUE(rival.ConnectTable(m_stack->MainPort()));
    ASSERT_TRUE(rival.JoinTable(CStackFixture::TABLE_EMPTY));
    ASSERT_TRUE(rival.TableLogOn());
    int granted = 0;
    ASSERT_TRUE(rival.BuyChips(300, &granted));
    ASSERT_EQ(granted, 300);

    CTableClient lobby("wendy");
    STableSession session = LogOn(lobby, "wendy");
    CTableWindowDlg* window = Open(session, m_stack->MainPort(), CStackFixture::TABLE_EMPTY);
    ASSERT_TRUE(PumpUntil([&] { return window->Model().TableName() == "Quiet no limit 10/20"; }));

    // The click logs on at the table first. While the chips dialog is open the rival takes seat 5; then the
    // purchase is confirmed.
    bool rivalSeated = false;
    QTimer poll;
    // Polls every 2 ms for a modal widget that holds push button 1034, which is how this test
    // recognises the chips dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* ok = dialog != nullptr ? FindControl<QPushButton>(dialog, 1034) : nullptr;
        if (ok == nullptr)
            return;
        // The timer is stopped first, so the seat is taken and the dialog confirmed only once.
        poll.stop();
        // The rival takes seat 5 after the window asked for it but before the purchase is
        // confirmed.
        rivalSeated = rival.TakeSeat(5);
        // BUY is typed into edit 1033 before the click, just as ConfirmChipsDialogSoon(BUY) does
        // for the other tests.
        FindControl<QLineEdit>(dialog, 1033)->setText(QString::number(BUY));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    poll.start(2);
    // ClickSeat runs the event loop through the whole sit-down, so the polling timer fires inside
    // it.
    ClickSeat(window, 5);
    poll.stop();
    ASSERT_TRUE(rivalSeated);
    // The purchase is granted even though the seat it was meant for is gone.
    EXPECT_EQ(window->Model().ChipsGranted(), BUY);
    ASSERT_TRUE(PumpUntil([&] { return window->Model().IsSeatTaken(5); }));
    EXPECT_FALSE(window->Model().IsSeated());

    // Another seat at once, without leaving: the refused purchase is back in the bank, the new one is
    // answered and the seat taken.
    SitDown(window, 9);
    // The bankroll is back at the full BANK, so the first 1000 returned to the bank.
    EXPECT_EQ(window->Model().Bankroll(), BANK);
    EXPECT_EQ(window->Model().MyChips(), BUY);
    EXPECT_TRUE(m_boxes.Shown().empty());
    int bank = 0;
    ASSERT_TRUE(rival.AskBank(&bank));
    // The rival's bank lost only the 300 it bought.
    EXPECT_EQ(bank, BANK - 300);
}

TEST_F(TableWindowTest, TwoClientsAtOneTableSeeTheirOwnHoleCardsOnly)
{
    m_stack = std::make_unique<CStackFixture>(FastStack());
    ASSERT_TRUE(m_stack->Start()) << m_stack->Error();
    CTableClient lobbyA("ann"), lobbyB("bob");
    CTableWindowDlg* a = Open(LogOn(lobbyA, "ann"), m_stack->MainPort(), CStackFixture::TABLE_NO_LIMIT);
    CTableWindowDlg* b = Open(LogOn(lobbyB, "bob"), m_stack->MainPort(), CStackFixture::TABLE_NO_LIMIT);
    SitDown(a, 0);
    SitDown(b, 5);

    // ownSeen counts passes where a window sees its own two real cards. hiddenSeen counts passes
    // where it sees the other's two cards face down. shownSeen counts passes where the other's
    // real cards were compared.
    int ownSeen = 0, hiddenSeen = 0, shownSeen = 0, acted = 0;
    auto check = [&](CTableWindowDlg* self, CTableWindowDlg* other) {
        const CTableModel& mine = self->Model();
        const STableSeat& own = mine.Seat(mine.MySeat());
        if (own.holeCount == 2) {
            EXPECT_TRUE(own.hole[0].IsReal() && own.hole[1].IsReal());
            ++ownSeen;
        }
        // theirs is the other seat as this window sees it; truth is the same seat as its own
        // player sees it.
        const STableSeat& theirs = mine.Seat(other->Model().MySeat());
        const STableSeat& truth = other->Model().Seat(other->Model().MySeat());
        if (theirs.holeCount == 2 && !theirs.hole[0].IsReal())
            ++hiddenSeen;
        // Counts hand banners in a window's chat; equal counts in both windows mean both are on
        // the same hand.
        auto hands = [](const CTableModel& model) {
            return std::count(model.ChatLines().begin(), model.ChatLines().end(), "----Start a new hand---");
        };
        // Compared only within one hand, as both windows see it.
        if (theirs.holeCount > 0 && theirs.hole[0].IsReal() && truth.holeCount == 2 &&
            hands(mine) == hands(other->Model())) {
            // Only cards the table showed, and then the other player's own.
            ++shownSeen;
            // A face-up card seen at another seat must match that player's own card.
            EXPECT_EQ(theirs.hole[0].Compare(truth.hole[0]), CCard::CARD_SAME);
        }
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Both play along: check or call.
            for (CTableWindowDlg* w : {a, b})
                if (Shown(w, CTableWindowDlg::IDC_CHECK_CALL) && w->Model().RequestCall() <= 40) {
                    // A window calls up to 40 and folds otherwise, so both players stay in most
                    // hands long enough to be dealt.
                    QTest::mouseClick(FindControl<QPushButton>(w, CTableWindowDlg::IDC_CHECK_CALL),
                                      Qt::LeftButton);
                    ++acted;
                } else if (Shown(w, CTableWindowDlg::IDC_FOLD)) {
                    QTest::mouseClick(FindControl<QPushButton>(w, CTableWindowDlg::IDC_FOLD), Qt::LeftButton);
                    ++acted;
                }
            check(a, b);
            check(b, a);
            // At least 8 answers are needed, plus at least one pass each of own cards seen and of
            // the other's cards hidden.
            return acted >= 8 && hiddenSeen > 0 && ownSeen > 0;
        },
        30000));
    EXPECT_GT(ownSeen, 0);
    EXPECT_GT(hiddenSeen, 0);
}

namespace {
// A game server of the test's own that says whatever the test wants.
class CHostileServer
{
public:
    // Listens on loopback with port 0, so the system picks a free port, which Port reads back. The
    // server serves one client at a time.
    CHostileServer()
    {
        m_listen = CSocketApi::CreateTcp();
        CSocketApi::Bind(m_listen, "127.0.0.1", 0, false);
        CSocketApi::Listen(m_listen, 4);
    }
    ~CHostileServer()
    {
        CSocketApi::Close(m_client);
        CSocketApi::Close(m_listen);
    }
    int Port() const { return CSocketApi::LocalPort(m_listen); }
    bool Accept()
    {
        // Waits up to 5 seconds for the window's connection; a negative result means none came.
        m_client = CSocketApi::Accept(m_listen, 5000);
        return m_client >= 0;
    }
    bool SendBody(const void* body, int length)
    {
        // Each frame is a 4-byte length in host byte order followed by the body. A length of 0
        // sends the prefix alone.
        uint8_t prefix[4];
        std::memcpy(prefix, &length, 4);
        return CSocketApi::SendAll(m_client, prefix, 4, 5000) == 0 &&
               (length == 0 || CSocketApi::SendAll(m_client, body, static_cast<size_t>(length), 5000) == 0);
    }
    template <class T> bool Send(const T& record, int length = sizeof(T))
    {
        // A length shorter than the record sends a cut-off record, which is how the tests build
        // short frames.
        return SendBody(&record, length);
    }
    // Types of the frames the window sent so far.
    std::vector<int> Received(int waitMs = 200)
    {
        // Drains whatever is readable into m_bytes and stops on a timeout or when the peer closes.
        // A wait of 0 lets a timer call this without blocking.
        while (CSocketApi::WaitReadable(m_client, waitMs)) {
            char buffer[4096];
            int n = CSocketApi::RecvNow(m_client, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            m_bytes.insert(m_bytes.end(), buffer, buffer + n);
        }
        // Parses again from the first byte on every call, so the result lists every frame type
        // received so far, not just new ones. The sit-down test therefore keeps its own index.
        std::vector<int> types;
        size_t at = 0;
        while (at + 8 <= m_bytes.size()) {
            int32_t length = 0, type = 0;
            std::memcpy(&length, &m_bytes[at], 4);
            std::memcpy(&type, &m_bytes[at + 4], 4);
            types.push_back(type);
            // The length counts the type and what follows it, so the next frame starts 4 + length
            // bytes on.
            at += 4 + static_cast<size_t>(length);
        }
        return types;
    }
    void CloseClient()
    {
        // After this, Received and LastBody read from a closed handle; the tests only call them
        // before closing.
        CSocketApi::Close(m_client);
        m_client = -1;
    }
    // The body of the last frame of a type the window sent (empty when none came).
    std::vector<char> LastBody(int type, int waitMs = 200)
    {
        // Pulls in any pending bytes first, then walks the frames.
        Received(waitMs);
        std::vector<char> body;
        size_t at = 0;
        while (at + 8 <= m_bytes.size()) {
            int32_t length = 0, frameType = 0;
            std::memcpy(&length, &m_bytes[at], 4);
            std::memcpy(&frameType, &m_bytes[at + 4], 4);
            // Parsing stops at a frame whose length is smaller than its type field or whose body
            // has not fully arrived yet.
            if (length < 4 || at + 4 + static_cast<size_t>(length) > m_bytes.size())
                break;
            if (frameType == type)
                body.assign(m_bytes.begin() + static_cast<long>(at) + 4,
                            m_bytes.begin() + static_cast<long>(at) + 4 + length);
            at += 4 + static_cast<size_t>(length);
        }
        return body;
    }

private:
    int m_listen = -1;
    int m_client = -1;
    // Every byte received from the window, kept across calls.
    std::vector<char> m_bytes;
};

MsgTableState HostileState(int dealer)
{
    // A minimal no-limit state for a table named "Hostile"; only the dealer seat varies, and every
    // other field keeps the record's defaults.
    MsgTableState state;
    WriteWireText(state.tableName, "Hostile");
    state.limitType = LIMIT_NO;
    state.lowLimit = 20;
    state.highLimit = 40;
    state.dealerSeat = dealer;
    return state;
}

void TableWindowTest::SeatEveWithTheMostChips(CHostileServer& server, CTableWindowDlg*& window)
{
    STableSession session{"eve", false, 7, "a", "b"};
    // The window is opened on the hostile server at table 3.
    window = Open(session, server.Port(), 3);
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.Send(HostileState(2)));
    // The state comes first, then the table log-on answer, then the player record for seat 3.
    ASSERT_TRUE(server.Send(MsgTableLogonOk{}));
    MsgPlayerInfo me;
    WriteWireText(me.name, "eve");
    me.seat = 3;
    // INT_MAX is the largest chip count an int holds.
    me.chips = INT_MAX;
    me.recipientFlag = 1;
    ASSERT_TRUE(server.Send(me));
}
} // namespace

TEST_F(TableWindowTest, HostileServerRecordsAreDroppedAndTheWindowStays)
{
    CHostileServer server;
    STableSession session{"eve", false, 7, "a", "b"};
    CTableWindowDlg* window = Open(session, server.Port(), 3);
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.Send(HostileState(2)));
    // The table name shows the first valid state arrived before any bad record is sent.
    ASSERT_TRUE(PumpUntil([&] { return window->Model().TableName() == "Hostile"; }));

    MsgCard card;
    card.holeCard = 0;
    // Five board cards of suit 1 with ranks 2, 5, 9, 11 and 13.
    for (int rank : {2, 5, 9, 11, 13}) {
        card.card.rank = rank;
        card.card.suit = 1;
        ASSERT_TRUE(server.Send(card));
    }
    card.card.rank = 14;
    ASSERT_TRUE(server.Send(card)); // a sixth board card
    MsgCard badSeat;
    badSeat.holeCard = 1;
    badSeat.seat = 55;
    badSeat.card.rank = 3;
    ASSERT_TRUE(server.Send(badSeat));
    // The same card record cut to 10 bytes.
    ASSERT_TRUE(server.Send(card, 10)); // short
    MsgPlayerInfo player;
    WriteWireText(player.name, "Ghost");
    player.seat = 12;
    player.chips = 999;
    ASSERT_TRUE(server.Send(player));
    // The Ghost record is sent again, cut to 50 bytes.
    ASSERT_TRUE(server.Send(player, 50));
    MsgTableState sixBoard = HostileState(2);
    sixBoard.boardCount = 6;
    sixBoard.pot = 777;
    // A state claiming six board cards and a pot of 777; both must be dropped, so the pot stays 0.
    ASSERT_TRUE(server.Send(sixBoard));
    MsgShowdown showdown;
    showdown.seat = -3;
    showdown.amountWon = 5;
    ASSERT_TRUE(server.Send(showdown));
    MsgAction action;
    action.seat = 10;
    action.amount = 500;
    ASSERT_TRUE(server.Send(action));
    MsgSeat seat;
    seat.seat = 99;
    seat.code = SEAT_LEAVE;
    ASSERT_TRUE(server.Send(seat));
    // A photo whose count is far beyond its body, and one of an impossible size.
    std::vector<uint8_t> jpeg(100, 0xFF);
    // The value written at offset 72 of the photo body is the count the existing comment
    // describes: first far beyond the body, then a size of 8000.
    MsgPhotoHeader header;
    header.seat = 1;
    auto photo = MakePhotoBody(header, jpeg.data(), 100);
    int32_t huge = 0x7FFFFFF0;
    std::memcpy(photo.data() + 72, &huge, 4);
    ASSERT_TRUE(server.SendBody(photo.data(), static_cast<int>(photo.size())));
    huge = 8000;
    std::memcpy(photo.data() + 72, &huge, 4);
    ASSERT_TRUE(server.SendBody(photo.data(), static_cast<int>(photo.size())));
    MsgChat chat;
    // Sender and text are filled to the end with no terminating zero.
    std::memset(chat.sender, 'S', sizeof(chat.sender));
    std::memset(chat.text, 'T', sizeof(chat.text));
    ASSERT_TRUE(server.Send(chat));
    // A frame of type 77, which the window does not know.
    int32_t unknown[3] = {77, 1, 2};
    ASSERT_TRUE(server.SendBody(unknown, sizeof(unknown)));
    MsgChat last;
    WriteWireText(last.sender, "Dealer");
    WriteWireText(last.text, "still here");
    // Frames are handled in order, so once this line shows, every record before it has been
    // handled or dropped.
    ASSERT_TRUE(server.Send(last));

    ASSERT_TRUE(PumpUntil([&] {
        const auto& lines = window->Model().ChatLines();
        return !lines.empty() && lines.back() == "Dealer: still here";
    }));
    const CTableModel& model = window->Model();
    EXPECT_FALSE(window->IsFinished());
    // Only the five good board cards remain; the sixth and the six-card state were dropped.
    EXPECT_EQ(model.BoardCount(), 5);
    EXPECT_EQ(model.Pot(), 0);
    // No seat was taken, no hole card stuck and no photo was kept by any of the bad records.
    for (int i = 0; i < CTableModel::SEAT_COUNT; ++i) {
        EXPECT_FALSE(model.Seat(i).taken) << i;
        EXPECT_EQ(model.Seat(i).holeCount, 0) << i;
        EXPECT_FALSE(window->Scene().HasPhoto(i)) << i;
    }
    // The unterminated chat line is shown cut to 39 sender characters and 199 text characters.
    EXPECT_EQ(model.ChatLines()[model.ChatLines().size() - 2],
              std::string(39, 'S') + ": " + std::string(199, 'T'));
    // The scene can still draw a frame after all of this.
    QImage frame = window->ComposeFrame();
    EXPECT_FALSE(frame.isNull());

    // The server goes away: a box, then the window ends.
    server.CloseClient();
    // Closing the client makes the window show the connection box and finish.
    ASSERT_TRUE(PumpUntil([&] { return window->IsFinished(); }));
    ASSERT_FALSE(m_boxes.Shown().empty());
    EXPECT_EQ(m_boxes.Shown().back().text, "Cannot connect to game server");
}

TEST_F(TableWindowTest, LeavingDuringAWaitEndsTheWaitAndSendsTheLeave)
{
    CHostileServer server;
    // This session has true in the position where the other hostile tests use false.
    STableSession session{"eve", true, 7, "a", "b"};
    CTableWindowDlg* window = Open(session, server.Port(), 3);
    ASSERT_TRUE(server.Accept());
    // Answers the leave box that the timer's exit click opens.
    m_boxes.Answer(ID_YES);
    bool waited = false;
    // Fires 50 ms into the sit-down, which is still waiting because the table log-on is never
    // answered.
    QTimer::singleShot(50, window, [&] {
        waited = window->IsWaiting();
        QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
    });
    // ClickSeat returns only when the wait ends, here because the exit click ended it.
    ClickSeat(window, 2); // the table log-on is never answered
    EXPECT_TRUE(waited);
    EXPECT_TRUE(window->IsFinished());
    EXPECT_FALSE(window->IsWaiting());
    EXPECT_EQ(window->RunningMoves(), 0);
    auto types = server.Received();
    // Exactly the join, the table log-on and the leave reach the server; nothing after the log-on
    // is sent.
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], MSG_REQUEST);
    EXPECT_EQ(types[1], MSG_TABLE_LOGON);
    EXPECT_EQ(types[2], MSG_SEAT);

    // A window deleted inside its own wait (as the lobby does when it opens another table).
    CHostileServer second;
    // This time the window is deleted from inside the wait rather than left through the exit
    // button.
    CTableWindowDlg* doomed = Open(session, second.Port(), 3);
    ASSERT_TRUE(second.Accept());
    // The window is released from the fixture, because deleteLater will delete it and TearDown
    // must not delete it again.
    m_windows.back().release();
    QTimer::singleShot(50, [doomed] { doomed->deleteLater(); });
    QPointer<CTableWindowDlg> guard(doomed);
    doomed->SitDown(2);
    QTest::qWait(50);
    // A null guard shows the window was deleted during the 50 ms wait.
    EXPECT_TRUE(guard.isNull());
}

TEST_F(TableWindowTest, AWindowDeletedInsideItsLogOnWaitBySlowHandlerIsNeverReadAgain)
{
    STableSession session{"eve", true, 7, "a", "b"};
    // Three rounds, each with its own server and window.
    for (int round = 0; round < 3; ++round) {
        CHostileServer server;
        CTableWindowDlg* doomed = Open(session, server.Port(), 3);
        ASSERT_TRUE(server.Accept());
        m_windows.back().release();
        QPointer<CTableWindowDlg> guard(doomed);
        bool inWait = false;
        // Inside the table log-on wait (never answered), a handler deletes the window and then keeps the loop
        // busy for longer than the wait's check interval.
        QTimer::singleShot(30, [&inWait, doomed] {
            // Records that the handler really ran inside the table log-on wait.
            inWait = doomed->IsWaiting();
            doomed->deleteLater();
            // Blocks the event loop for 60 ms while the deleted window's wait is still on the
            // stack.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        });
        doomed->LogOnTable();
        EXPECT_TRUE(inWait);
        // The window must be deleted within 2 seconds.
        ASSERT_TRUE(PumpUntil([&] { return guard.isNull(); }, 2000));
    }
}

TEST_F(TableWindowTest, AConnectToAGameServerThatNeverAnswersKeepsTheWindowThreadRunning)
{
    CUnansweredPort port;
    ASSERT_TRUE(port.IsReady());
    // The 700 ms connect timeout is set here and set back to 0 below, so later tests run with 0
    // again.
    CCommSocket::SetConnectTimeoutMs(700);
    auto window = std::make_unique<CTableWindowDlg>(nullptr);
    window->m_deskSocket.SetServerAddress("127.0.0.1", port.Port());
    window->m_tableNumber = 3;
    CTicker ticker;
    // The ticker counts only the ticks that happen while the socket is still connecting.
    ticker.CountWhile([&] { return window->m_deskSocket.IsConnecting(); });
    ticker.Start();
    bool connected = window->ConnectToDesk();
    ticker.Stop();
    CCommSocket::SetConnectTimeoutMs(0);
    EXPECT_FALSE(connected);
    // The window's thread handled its timer again and again while it connected.
    EXPECT_GE(ticker.TicksWhile(), 3);
    // The failed connect shows exactly one box.
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0],
              "Cannot connect to game server,please ask the server administrator for help");
}

TEST_F(TableWindowTest, ConnectionLostWhileTheChipsDialogIsOpenClosesItAndTheProgramEndsWithTheLobby)
{
    m_stack = std::make_unique<CStackFixture>(FastStack());
    ASSERT_TRUE(m_stack->Start()) << m_stack->Error();
    ASSERT_GT(m_stack->AddUser("dora", "right", BANK), 0);
    CTarvexDlg lobby;
    lobby.m_settingsPath = (m_folder.Path() / "clientcfg.ini").string();
    int port = m_stack->LoginPort();
    // Queued with a zero delay so it runs inside InitDialog, where the log-on dialog is open; it
    // fills in the port, name and password and logs on.
    QTimer::singleShot(0, [&] {
        CLogonDialog* dialog = lobby.m_logonDialog;
        ASSERT_NE(dialog, nullptr);
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_SERVER_PORT)->setText(QString::number(port));
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_USER_NAME)->setText("dora");
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_PASSWORD)->setText("right");
        QTest::mouseClick(FindControl<QPushButton>(dialog, CLogonDialog::IDC_LOGIN), Qt::LeftButton);
    });
    ASSERT_TRUE(lobby.InitDialog());
    lobby.show();
    // Waits for the table list from the lobby server.
    ASSERT_TRUE(PumpUntil([&] { return !lobby.Model().Tables().empty(); }));

    QPointer<QWidget> chipsDialog;
    bool chipsSeen = false;
    bool chipsClosed = false;
    bool rescued = false;
    // Once the chips dialog shows, the servers go away: the table's connection and the log-on connection
    // are both lost while the dialog waits for the player.
    auto* watch = new QTimer();
    // The timer is made on the heap and deleted after exec. When the chips dialog first appears,
    // the whole stack is stopped while the dialog is still open.
    QObject::connect(watch, &QTimer::timeout, [&, watch] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!chipsSeen && modal != nullptr && FindControl<QPushButton>(modal, 1034) != nullptr) {
            chipsSeen = true;
            chipsDialog = modal;
            m_stack->Stop();
        }
    });
    watch->start(5);
    // Should the dialog stay, the test ends it after a while rather than hang (a timer that goes with the
    // test, so that it never fires into a later one).
    QTimer rescue;
    // Lives on the stack of the test, so it cannot fire into a later test. It closes the dialog
    // with Rejected only if it is still visible after 60 seconds.
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        if (!chipsDialog.isNull() && chipsDialog->isVisible()) {
            rescued = true;
            static_cast<QDialog*>(chipsDialog.data())->done(QDialog::Rejected);
        }
    });
    rescue.start(60000);
    // The program's own loop: the lobby runs until it ends.
    QTimer::singleShot(0, [&] {
        // Runs inside lobby.exec: picks the first table, opens it and waits for the table log-on
        // before the seat click opens the chips dialog.
        lobby.OnClickTableList(0);
        lobby.GoToTable();
        CTableWindowDlg* window = lobby.TableWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return window->isVisible() && window->Model().LogonState() == 1; }));
        ClickSeat(window, 1);
        // ClickSeat has returned, so the dialog must already be gone or hidden by now.
        chipsClosed = chipsDialog.isNull() || !chipsDialog->isVisible();
    });
    // Returns only when the program ends, which the server error box is expected to cause.
    lobby.exec();
    watch->stop();
    delete watch;
    EXPECT_TRUE(chipsSeen);
    EXPECT_TRUE(chipsClosed);
    EXPECT_FALSE(rescued) << "the chips dialog stayed open";
    CTableWindowDlg* window = lobby.TableWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsFinished());
    const std::vector<std::string> texts = m_boxes.Texts();
    // The box that ends the program must be among those shown.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Server Error,Application will close"), texts.end());
}

TEST_F(TableWindowTest, LeavingDuringMovesStopsThemAndNothingRunsAfterwards)
{
    SetUiPauseScale(1.0); // moves at their real pace
    // Two passes: the first leaves through the exit button, the second destroys the window
    // outright.
    for (bool deleteAtOnce : {false, true}) {
        SCOPED_TRACE(deleteAtOnce ? "deleted while moving" : "left while moving");
        CHostileServer server;
        STableSession session{"eve", false, 7, "a", "b"}; // a spectator who never logs on
        CTableWindowDlg* window = Open(session, server.Port(), 3);
        ASSERT_TRUE(server.Accept());
        ASSERT_TRUE(server.Send(HostileState(1)));
        MsgPlayerInfo player;
        WriteWireText(player.name, "Mover");
        player.seat = 3;
        player.recipientFlag = -1;
        player.chips = 500;
        // The player holds two cards and has 60 pending, so the raise and the later fold have bets
        // and cards to move.
        player.holeCardsHeld = 2;
        player.pendingAmount = 60;
        ASSERT_TRUE(server.Send(player));
        MsgAction raise;
        raise.seat = 3;
        raise.amount = 120;
        raise.code = ACTION_BET;
        raise.chipsLeft = 380;
        ASSERT_TRUE(server.Send(raise));
        // A pot of 120 shows the raise was handled.
        ASSERT_TRUE(PumpUntil([&] { return window->Model().Pot() == 120; }));
        ASSERT_TRUE(server.Send(HostileState(6))); // the dealer button slides
        MsgGameState roundEnd;
        roundEnd.code = GAME_ROUND_END;
        ASSERT_TRUE(server.Send(roundEnd)); // the bets fly, the pot follows later
        MsgAction fold = raise;
        fold.code = ACTION_FOLD;
        ASSERT_TRUE(server.Send(fold)); // the cards fly
        // Waits until the window reports moves running and the scene reports motion; the dealer
        // button, bets and cards were all sent to move.
        ASSERT_TRUE(
            PumpUntil([&] { return window->RunningMoves() > 0 && window->Scene().IsMoving(); }, 5000));
        if (deleteAtOnce) {
            // Destroys the window in the middle of its moves.
            m_windows.pop_back();
        } else {
            m_boxes.Answer(ID_YES);
            QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
            EXPECT_TRUE(window->IsFinished());
            // Leaving has stopped every move before the click returns.
            EXPECT_EQ(window->RunningMoves(), 0);
        }
        // Gives any move timer left behind 600 ms to fire after the window has finished or been
        // destroyed.
        QTest::qWait(600);
        m_windows.clear();
    }
}

TEST_F(TableWindowTest, EscapeDoesNotLeaveAndASpectatorSeesNoOdds)
{
    CHostileServer server;
    STableSession session{"eve", false, 7, "a", "b"}; // a spectator who never logs on
    CTableWindowDlg* window = Open(session, server.Port(), 3);
    ASSERT_TRUE(server.Accept());
    // Escape neither finishes nor hides the window.
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_FALSE(window->IsFinished());
    EXPECT_FALSE(window->isHidden());
    // Enter in the chat edit sends the text once.
    auto* edit = FindControl<QLineEdit>(window, CTableWindowDlg::IDC_CHAT_EDIT);
    edit->setText("hi");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(edit->text().isEmpty());
    auto sent = server.Received();
    // Return in the edit must produce exactly one chat frame.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), MSG_CHAT), 1);

    ASSERT_TRUE(server.Send(HostileState(2)));
    MsgGameState start;
    start.code = GAME_HAND_START;
    ASSERT_TRUE(server.Send(start));
    MsgCard card;
    // The board is rank 12 twice, rank 4 twice and rank 9, which the window reads as two pair.
    for (auto [rank, suit] : std::vector<std::pair<int, int>>{{12, 0}, {12, 1}, {4, 2}, {4, 3}, {9, 0}}) {
        card.card.rank = rank;
        card.card.suit = suit;
        ASSERT_TRUE(server.Send(card));
    }
    ASSERT_TRUE(PumpUntil([&] { return window->Model().BoardCount() == 5; }));
    EXPECT_EQ(window->Model().HandText(), "Two Pair");
    // A spectator gets a hand text but no odds.
    EXPECT_TRUE(window->Model().OddsText().empty());
    auto* info = FindControl<QLineEdit>(window, CTableWindowDlg::IDC_INFO_LINE);
    ASSERT_NE(info, nullptr);
    // The info line keeps its trailing spaces.
    EXPECT_EQ(info->text().toStdString(), "My hands:Two Pair   ");
    // After the show-hand box is clicked, the model's InfoLine with these arguments is empty.
    QTest::mouseClick(FindControl<QCheckBox>(window, CTableWindowDlg::IDC_SHOW_HAND), Qt::LeftButton);
    EXPECT_EQ(window->Model().InfoLine(false, true), "");
}

TEST_F(TableWindowTest, SitDownBuysOnceAndStopsOnNoBankrollOrRefusal)
{
    struct Case
    {
        const char* what;
        int bank;
        int granted;
        // A bank of -1 makes the server close the connection instead of answering the bankroll
        // request.
        std::vector<int> sent; // after the join and the table log-on
        const char* box;       // empty: none
    };
    const Case cases[] = {
        {"granted", 1000, 200, {MSG_BANKROLL_REQUEST, MSG_BUY_CHIPS, MSG_SEAT}, ""},
        {"refused", 1000, 0, {MSG_BANKROLL_REQUEST, MSG_BUY_CHIPS}, ""},
        {"no bankroll",
         0,
         0,
         {MSG_BANKROLL_REQUEST},
         "You bankroll is 0,please contact server admin for help"},
        {"connection lost while waiting", -1, 0, {MSG_BANKROLL_REQUEST}, "Cannot connect to game server"},
        {"chips dialog cancelled", 1000, 200, {MSG_BANKROLL_REQUEST}, ""},
    };
    // Each case starts from cleared boxes, a fresh server and a new window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.Clear();
        CHostileServer server;
        STableSession session{"eve", true, 7, "a", "b"};
        CTableWindowDlg* window = Open(session, server.Port(), 3);
        ASSERT_TRUE(server.Accept());
        // The server's side, answering from a timer while the window waits.
        size_t answered = 1; // the join
        // answered starts at 1 because the join frame needs no reply, and Received always returns
        // every frame from the first.
        bool clickedAgain = false;
        bool closed = false;
        QTimer server_side;
        QObject::connect(&server_side, &QTimer::timeout, [&] {
            if (closed)
                return;
            // Reads without waiting and answers only the frames not answered before.
            auto types = server.Received(0);
            for (; answered < types.size(); ++answered) {
                if (types[answered] == MSG_TABLE_LOGON) {
                    server.Send(MsgTableLogonOk{});
                } else if (types[answered] == MSG_BANKROLL_REQUEST) {
                    if (!clickedAgain) {
                        clickedAgain = true;
                        // A second seat click nested inside the first sit-down's wait. The frame
                        // lists below allow only one bankroll request, so this click must send
                        // nothing.
                        ClickSeat(window, 3); // a second click while the first sit-down waits
                    }
                    if (c.bank < 0) {
                        // Losing the connection while the window waits for the bankroll.
                        server.CloseClient();
                        closed = true;
                        return;
                    }
                    MsgBankrollReplyToClient reply;
                    reply.bank = c.bank;
                    server.Send(reply);
                } else if (types[answered] == MSG_BUY_CHIPS) {
                    MsgChipsReplyToClient reply;
                    reply.amount = c.granted;
                    server.Send(reply);
                }
            }
        });
        server_side.start(2);
        bool cancel = std::string(c.what) == "chips dialog cancelled";
        // Only cases with a bankroll reach the chips dialog: -1 cancels it, 0 confirms it. A bank
        // of 0 arms nothing, since no dialog may open.
        if (c.bank > 0)
            ConfirmChipsDialogSoon(cancel ? -1 : 0);
        ClickSeat(window, 2);
        server_side.stop();
        EXPECT_TRUE(clickedAgain);
        std::vector<int> expected = {MSG_REQUEST, MSG_TABLE_LOGON};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        // Frames are compared in full, so the refused case must stop after the purchase and never
        // send a seat frame. The lost-connection case is checked only by the window finishing.
        if (c.bank >= 0)
            EXPECT_EQ(server.Received(), expected);
        else
            EXPECT_TRUE(PumpUntil([&] { return window->IsFinished(); }));
        if (*c.box != 0) {
            ASSERT_EQ(m_boxes.Shown().size(), 1u);
            EXPECT_EQ(m_boxes.Shown()[0].text, c.box);
            // A bank of 0 gets the bankroll caption; the lost connection gets "close game".
            EXPECT_EQ(m_boxes.Shown()[0].caption, c.bank == 0 ? "Error:not enough bankroll" : "close game");
        } else {
            EXPECT_TRUE(m_boxes.Shown().empty());
        }
        // The window goes before the next case's server is created.
        m_windows.clear();
    }
}

TEST_F(TableWindowTest, FromTheLobbyAHandIsPlayedAndExitShowsTheLobbyAgain)
{
    m_stack = std::make_unique<CStackFixture>(FastStack());
    ASSERT_TRUE(m_stack->Start()) << m_stack->Error();
    ASSERT_GT(m_stack->AddUser("carol", "right", BANK), 0);
    CTarvexDlg lobby;
    lobby.m_settingsPath = (m_folder.Path() / "clientcfg.ini").string();
    int port = m_stack->LoginPort();
    // As in the other lobby test, this fills the log-on dialog from inside InitDialog.
    QTimer::singleShot(0, [&] {
        CLogonDialog* dialog = lobby.m_logonDialog;
        ASSERT_NE(dialog, nullptr);
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_SERVER_PORT)->setText(QString::number(port));
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_USER_NAME)->setText("carol");
        FindControl<QLineEdit>(dialog, CLogonDialog::IDC_PASSWORD)->setText("right");
        QTest::mouseClick(FindControl<QPushButton>(dialog, CLogonDialog::IDC_LOGIN), Qt::LeftButton);
    });
    ASSERT_TRUE(lobby.InitDialog());
    lobby.show();
    // Waits for at least five tables, then finds the row of TABLE_FIXED by its id rather than by
    // its position.
    ASSERT_TRUE(PumpUntil([&] { return lobby.Model().Tables().size() >= 5; }));
    int row = -1;
    for (size_t i = 0; i < lobby.Model().Tables().size(); ++i)
        if (lobby.Model().Tables()[i].tableId == CStackFixture::TABLE_FIXED)
            row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    // A double click opens the table and its window.
    lobby.OnDblClickTableList(row);
    CTableWindowDlg* window = lobby.TableWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return window->isVisible() && window->Model().LogonState() == 1; }));
    EXPECT_EQ(window->windowTitle().toStdString(), "Texas Hold'em--carol");
    ConfirmChipsDialogSoon();
    ClickSeat(window, 1);
    ASSERT_TRUE(PumpUntil([&] { return window->Model().MySeat() == 1; }));
    // Play along until one hand in which the player was dealt ended.
    bool dealt = false;
    // Plays until a hand in which seat 1 held two cards has ended, meaning the pot is back to 0
    // and the cards are gone.
    ASSERT_TRUE(PumpUntil([&] {
        Act(window, 0);
        const CTableModel& model = window->Model();
        dealt = dealt || model.Seat(1).holeCount == 2;
        return dealt && model.Pot() == 0 && model.Seat(1).holeCount == 0;
    }));
    m_boxes.Answer(ID_YES);
    QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_EXIT), Qt::LeftButton);
    EXPECT_TRUE(window->IsFinished());
    // After the exit, the lobby is visible again.
    EXPECT_FALSE(lobby.isHidden());
}

TEST_F(TableWindowTest, ClosingTheWindowReturnsTheChipsThenLeaves)
{
    CHostileServer server;
    STableSession session{"eve", false, 7, "a", "b"};
    CTableWindowDlg* window = Open(session, server.Port(), 3);
    ASSERT_TRUE(server.Accept());
    // The first close is refused, and the window stays open.
    m_boxes.Answer(ID_NO);
    window->close();
    EXPECT_FALSE(window->IsFinished());
    m_boxes.Answer(ID_YES);
    window->close();
    EXPECT_TRUE(window->IsFinished());
    ASSERT_EQ(m_boxes.Shown().size(), 2u);
    // Closing uses "this table", while the exit button uses "the table", and the default answer is
    // No.
    EXPECT_EQ(m_boxes.Shown()[1].text, "Are you sure you want to leave this table?");
    EXPECT_EQ(m_boxes.Shown()[1].defaultButton, ID_NO);
    // Closing returns the chips before the leave frame; the first close, which was refused, sent
    // neither.
    EXPECT_EQ(server.Received(), (std::vector<int>{MSG_REQUEST, MSG_RETURN_CHIPS, MSG_SEAT}));
}

TEST_F(TableWindowTest, TheSliderAtTheMostChipsATableHoldsSendsAllOfThem)
{
    CHostileServer server;
    CTableWindowDlg* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(SeatEveWithTheMostChips(server, window));
    MsgGameState round;
    round.code = GAME_ROUND_START;
    // The round starts with a value of 20 before the action request arrives.
    round.value = 20;
    ASSERT_TRUE(server.Send(round));
    MsgActionRequest request;
    request.seatToAct = 3;
    request.allowBet = 1;
    request.allowCheck = 1;
    // The request allows a bet or a check with a top amount of INT_MAX.
    request.maxAmount = INT_MAX;
    ASSERT_TRUE(server.Send(request));
    ASSERT_TRUE(PumpUntil([&] { return Shown(window, CTableWindowDlg::IDC_SLIDER); }));

    auto* slider = FindControl<QSlider>(window, CTableWindowDlg::IDC_SLIDER);
    EXPECT_EQ(slider->minimum(), 0);
    // The slider covers the whole range up to INT_MAX.
    EXPECT_EQ(slider->maximum(), INT_MAX);
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    QTest::mouseClick(FindControl<QPushButton>(window, CTableWindowDlg::IDC_BET_RAISE), Qt::LeftButton);
    std::vector<char> body;
    ASSERT_TRUE(PumpUntil([&] {
        // Polls with 10 ms waits until an action frame has arrived.
        body = server.LastBody(MSG_ACTION, 10);
        return !body.empty();
    }));
    // The body begins at the type field, which RecordFrom is given along with the rest.
    const MsgAction sent = RecordFrom<MsgAction>(body.data(), static_cast<int>(body.size()));
    EXPECT_EQ(sent.code, ACTION_BET);
    // Sliding to the maximum must send INT_MAX itself, with nothing lost on the way from slider to
    // frame.
    EXPECT_EQ(sent.amount, INT_MAX);
}

TEST_F(TableWindowTest, ActionCaptionsWithTheLargestAmountsStayWithinTheirButtons)
{
    CHostileServer server;
    CTableWindowDlg* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(SeatEveWithTheMostChips(server, window));
    MsgActionRequest request;
    request.seatToAct = 3;
    request.allowCall = 1;
    request.allowRaise = 1;
    // Both the call and the minimum raise are INT_MAX - 1, the longest figures a caption can carry
    // here.
    request.callAmount = INT_MAX - 1;
    request.minRaise = INT_MAX - 1;
    request.maxAmount = INT_MAX;
    ASSERT_TRUE(server.Send(request));
    ASSERT_TRUE(PumpUntil([&] { return Shown(window, CTableWindowDlg::IDC_BET_RAISE); }));

    for (int id : {CTableWindowDlg::IDC_CHECK_CALL, CTableWindowDlg::IDC_BET_RAISE}) {
        auto* button = FindControl<QPushButton>(window, id);
        ASSERT_TRUE(button->text().contains(QString::number(INT_MAX - 1))) << button->text().toStdString();
        // The width is measured with the button's font made bold, and must not exceed the button's
        // width.
        QFont drawn = button->font();
        drawn.setBold(true);
        EXPECT_LE(QFontMetrics(drawn).horizontalAdvance(button->text()), button->width())
            << button->text().toStdString();
    }
}
