/*
 * Runs one hold'em table window: a canvas that paints the composed table picture, action buttons,
 * a bet slider, seat buttons, a chat list and option boxes, all kept in step with a table model.
 * Each message from the desk socket goes to the model, whose queued effects (sounds, log lines,
 * sends, chip, card and dealer moves, photos, chat) Apply carries out before the controls are
 * synced and the canvas repainted. Joining, sitting and leaving run nested event loops (Wait,
 * message boxes, pauses), so every such step rechecks through a QPointer that the window still
 * exists and through m_finished that it has not ended. Moves run on timers listed in m_timers so
 * that StopMotion can end them all, and pot changes go through a queue so they happen in order.
 * Leaving sends the seat's leave, closes the socket, hides the window and shows the lobby again.
 */
#include "client/table/TableWindowDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "client/dialogs/ChipsDialog.h"
#include "client/drawing/AssetFolder.h"
#include "client/drawing/HandLog.h"
#include "client/drawing/MySliderControl.h"
#include "client/lobby/TarvexDlg.h"
#include "platform/base/Path.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SoundPlayer.h"
#include "platform/ui/UiServices.h"

namespace {
// Asset folder shared by every table window; set through SetAssetFolder and read back by
// AssetFolder.
std::string g_assetFolder;
// Path each new window copies into its own m_handLogPath at construction; an empty path opens no
// hand log.
std::string g_handLogPath = "ClientLog.txt";

const QColor LOWER_AREA(52, 36, 28);
const int ACTION_BUTTON_WIDTH = 90;
const int ACTION_BUTTON_HEIGHT = 28;

// A record that is all zero bytes except its first four, which take the value a
// default-constructed T has there.
template <class T> T ZeroedRecord()
{
    T record;
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
    T typed;
    std::memcpy(static_cast<void*>(&record), &typed, sizeof(int32_t));
    return record;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

void StylePictureButton(QPushButton* button, int resource)
{
    button->setStyleSheet(QStringLiteral("QPushButton { border-image: url(:/kelvane/%1.png); color: #fff8e0;"
                                         " font-weight: bold; }"
                                         "QPushButton:pressed { padding-top: 2px; }")
                              .arg(resource));
}
// Sets an action button's caption, in smaller letters when the caption is wider than the button, so that a
// large amount is always shown whole.
void SetFittedCaption(QPushButton* button, const QString& caption)
{
    // Keeps 4 pixels free on each side. Example: a 90-wide button leaves 82 pixels, and a caption
    // 95 pixels wide at 11 shrinks a pixel at a time until it fits; 7 is the floor, so a caption
    // that is still too wide at 7 keeps that size.
    const int room = button->width() - 8;
    int pixels = 11;
    QFont font = UiFont(pixels, true);
    while (QFontMetrics(font).horizontalAdvance(caption) > room && pixels > 7)
        font = UiFont(--pixels, true);
    button->setFont(font);
    button->setText(caption);
}
} // namespace

// The table picture and the controls over it; paints and clicks go to the window.
class CTableCanvas : public QWidget
{
public:
    // The canvas paints every pixel of its dirty area from the composed frame, so Qt need not
    // clear it first.
    explicit CTableCanvas(CTableWindowDlg* window) : QWidget(window), m_window(window)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        m_window->PaintCanvas(painter, event->rect());
    }
    // The click can sit the player down, which runs nested loops during which the window and this
    // canvas may be destroyed; the base handler runs only while the canvas still exists.
    void mousePressEvent(QMouseEvent* event) override
    {
        QPointer<QWidget> self(this);
        m_window->CanvasClicked(event->position().toPoint());
        if (self)
            QWidget::mousePressEvent(event);
    }

private:
    CTableWindowDlg* m_window;
};

// Replaceable hook that offers chips for a seat; the default runs the chips dialog modally over
// the window. It returns true only when the window outlived the dialog and the dialog reports that
// it sent a request.
std::function<bool(CTableWindowDlg* window, int bankroll)> CTableWindowDlg::s_runChipsDialog =
    [](CTableWindowDlg* window, int bankroll) {
        QPointer<CTableWindowDlg> self(window);
        CQuestChipsDialog dialog(window);
        dialog.SetDeskSocket(&window->m_deskSocket);
        dialog.SetBankroll(bankroll);
        dialog.exec();
        return self && dialog.m_sent != 0;
    };

void CTableWindowDlg::SetAssetFolder(const std::string& folder)
{
    g_assetFolder = folder;
    // Also makes the folder the root that later asset paths (sounds, pictures) are resolved
    // against.
    SetAssetRoot(folder);
}

const std::string& CTableWindowDlg::AssetFolder()
{
    return g_assetFolder;
}

void CTableWindowDlg::SetHandLogPath(const std::string& path)
{
    g_handLogPath = path;
}

// Wires the socket and its message process back to this window so incoming records reach the On...
// handlers.
CTableWindowDlg::CTableWindowDlg(CTarvexDlg* lobby, QWidget* parent)
    : QDialog(parent), m_lobby(lobby), m_handLogPath(g_handLogPath)
{
    m_deskSocket.m_tableWindow = this;
    m_deskSocket.m_process.m_tableWindow = this;
    if (!m_handLogPath.empty())
        m_handLog.Open(m_handLogPath);
    m_deskSocket.m_process.m_lobby = lobby;
    setWindowTitle("Texas hold'em table");
    setWindowIcon(ResourceIcon(137));
    setWindowFlag(Qt::Window, true);
    // The lobby's settings override the default background and card backs before the scene loads.
    if (m_lobby != nullptr) {
        const SGameSettings& settings = m_lobby->GetGameSettings();
        m_backgroundIndex = settings.tableBackgroundIndex;
        m_cardBackIndex = settings.cardBackIndex;
    }
    m_scene.Load(m_backgroundIndex, m_cardBackIndex);
    BuildControls();
    // The canvas only exists once BuildControls has run, so the scene gets its repaint owner after
    // it.
    m_scene.SetOwner(m_canvas);
    m_blinkTimer = new QTimer(this);
    // Once a second the model advances its blinking; only the table part above the lower controls
    // is repainted, and only when something changed.
    connect(m_blinkTimer, &QTimer::timeout, this, [this] {
        if (m_model.BlinkTick())
            m_canvas->update(0, 0, 800, 470);
    });
    m_blinkTimer->start(1000);
    m_chatTimer = new QTimer(this);
    m_chatTimer->setSingleShot(true);
    connect(m_chatTimer, &QTimer::timeout, this, [this] { FlushChat(); });
    // The window opens with no action buttons shown until the table asks for an action.
    m_model.HideActionButtons();
    SyncControls();
}

CTableWindowDlg::~CTableWindowDlg()
{
    // Marking the window finished first keeps nested waits, timers and handlers that may still run
    // from acting on it.
    m_finished = true;
    CancelWaits();
    StopMotion();
    if (m_blinkTimer != nullptr)
        m_blinkTimer->stop();
    // The socket and its process lose their way back to this window before the socket closes, so
    // no message reaches a window being destroyed.
    m_deskSocket.m_tableWindow = nullptr;
    m_deskSocket.m_process.m_tableWindow = nullptr;
    m_deskSocket.Close();
}

void CTableWindowDlg::SetSettings(int backgroundIndex, int cardBackIndex)
{
    m_backgroundIndex = backgroundIndex;
    m_cardBackIndex = cardBackIndex;
    // Reloads the pictures at once and repaints everything with them.
    m_scene.Load(backgroundIndex, cardBackIndex);
    m_canvas->update();
}

QWidget* CTableWindowDlg::Canvas() const
{
    return m_canvas;
}

void CTableWindowDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menuBar = new QMenuBar(this);
    QMenu* settings = m_menuBar->addMenu("Settings");
    QAction* tableSetting = settings->addAction("Table Setting...");
    tableSetting->setObjectName(QString::number(ID_TABLE_SETTING));
    tableSetting->setIcon(ResourceIcon(155));
    tableSetting->setEnabled(false); // the networked edition edits no table
    connect(tableSetting, &QAction::triggered, this, [this] { OnTableSetting(); });
    m_tableSetting = tableSetting;
    layout->setMenuBar(m_menuBar);
    m_canvas = new CTableCanvas(this);
    m_canvas->setFixedSize(CTableScene::TABLE_WIDTH, CANVAS_HEIGHT);
    layout->addWidget(m_canvas);
    setFont(DialogFont());

    // Every canvas button takes no focus and is not auto-default, so Enter presses only the
    // default Send button.
    auto button = [this](int id, const QString& caption, QRect place) {
        auto* b = new QPushButton(caption, m_canvas);
        SetControlId(b, id);
        b->setGeometry(place);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_fold = button(IDC_FOLD, "Fold", QRect(150, 482, ACTION_BUTTON_WIDTH, ACTION_BUTTON_HEIGHT));
    m_checkCall = button(IDC_CHECK_CALL, "Check", QRect(245, 482, ACTION_BUTTON_WIDTH, ACTION_BUTTON_HEIGHT));
    m_betRaise = button(IDC_BET_RAISE, "Bet", QRect(340, 482, ACTION_BUTTON_WIDTH, ACTION_BUTTON_HEIGHT));
    for (QPushButton* b : {m_fold, m_checkCall, m_betRaise}) {
        StylePictureButton(b, 135);
        int id = ControlIdOf(b);
        // The id is captured by value; OnActionButton lets the model decide what each id sends.
        connect(b, &QPushButton::clicked, this, [this, id] { OnActionButton(id); });
    }
    // One hidden sit-down button per seat, placed at the top-left corner of the seat's panel.
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        QRect panel = m_scene.PanelRect(seat);
        auto* b =
            button(SEAT_BUTTON_IDS[seat], QString::fromUtf8("坐下"), QRect(panel.topLeft(), QSize(80, 45)));
        StylePictureButton(b, 134);
        b->hide();
        connect(b, &QPushButton::clicked, this, [this, seat] { SitDown(seat); });
        m_seatButtons[static_cast<size_t>(seat)] = b;
    }
    m_slider = new CMySliderControl(m_canvas);
    m_slider->setOrientation(Qt::Horizontal);
    SetControlId(m_slider, IDC_SLIDER);
    m_slider->setGeometry(540, 484, 100, 24);
    m_slider->hide();
    // SyncControls sets range and value while m_syncing is true; skipping those changes keeps the
    // model's value from being overwritten by its own echo. The repainted strip lies just left of
    // the slider.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (m_syncing)
            return;
        m_model.SetSliderValue(value);
        m_canvas->update(460, 485, 75, 25);
    });

    // Chat, options and window buttons lie below the table picture, from its height downward.
    const int lower = CTableScene::TABLE_HEIGHT;
    m_chatList = new QListWidget(m_canvas);
    SetControlId(m_chatList, IDC_CHAT_LIST);
    m_chatList->setGeometry(10, lower + 8, 520, 108);
    m_chatList->setFocusPolicy(Qt::NoFocus);
    m_chatEdit = new QLineEdit(m_canvas);
    SetControlId(m_chatEdit, IDC_CHAT_EDIT);
    m_chatEdit->setGeometry(10, lower + 120, 440, 26);
    // The edit starts with a prompt text, which is sent as typed if Send is pressed without
    // clearing it.
    m_chatEdit->setMaxLength(CTableModel::MAX_CHAT_TEXT);
    m_chatEdit->setText("enter message to chat");
    m_send = button(IDC_SEND, "Send", QRect(455, lower + 120, 75, 26));
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, [this] { OnSendChat(); });

    m_showHand = new QCheckBox("Display Hand Information", m_canvas);
    SetControlId(m_showHand, IDC_SHOW_HAND);
    m_showHand->setGeometry(548, lower + 8, 240, 22);
    m_showOdds = new QCheckBox("Display Odds Information", m_canvas);
    SetControlId(m_showOdds, IDC_SHOW_ODDS);
    m_showOdds->setGeometry(548, lower + 32, 240, 22);
    for (QCheckBox* box : {m_showHand, m_showOdds}) {
        box->setChecked(true);
        box->setStyleSheet("QCheckBox { color: #f4ead2; }");
        box->setFocusPolicy(Qt::NoFocus);
        // The info line the model builds depends on both boxes, so the controls are synced again
        // and the strip above the action buttons is repainted.
        connect(box, &QCheckBox::toggled, this, [this] {
            SyncControls();
            m_canvas->update(10, 460, 490, 20);
        });
    }
    m_iAmBack = button(IDC_I_AM_BACK, "I am back", QRect(548, lower + 64, 115, 28));
    m_iAmBack->hide();
    connect(m_iAmBack, &QPushButton::clicked, this, [this] { OnIAmBack(); });
    m_exit = button(IDC_EXIT, "Exit", QRect(672, lower + 64, 115, 28));
    connect(m_exit, &QPushButton::clicked, this, [this] { OnExit(); });
    m_start = button(IDC_START, "Start", QRect(548, lower + 100, 115, 28));
    m_start->hide(); // the networked edition starts no table
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });

    // Hidden edits that only hold the pot and info text written by SyncControls.
    m_potText = new QLineEdit(m_canvas);
    SetControlId(m_potText, IDC_POT_TEXT);
    m_potText->hide();
    m_infoLine = new QLineEdit(m_canvas);
    SetControlId(m_infoLine, IDC_INFO_LINE);
    m_infoLine->hide();
    // The window keeps the size its layout asks for and cannot be resized.
    setFixedSize(sizeHint());
}

// Scales an animation or pause length by the interface's pause factor; with a factor of 0.5, 3000
// ms becomes 1500.
int CTableWindowDlg::Scaled(int ms) const
{
    return static_cast<int>(ms * UiPauseScale());
}

// ---- joining and leaving

bool CTableWindowDlg::ConnectToDesk()
{
    QPointer<CTableWindowDlg> self(this);
    // Connecting may run an event loop, during which the window can be ended or destroyed.
    bool connected = m_deskSocket.ConnectToServer();
    // The window may have ended (the lobby ended) or gone while it connected: nothing more to say.
    if (!self || m_finished)
        return false;
    if (!connected) {
        m_deskSocket.Close();
        ShowMessageBox(this, "Cannot connect to game server,please ask the server administrator for help",
                       "close window", MB_OK, MB_ICON_ERROR);
        return false;
    }
    // A join that cannot be sent whole counts as a failed connection and closes the socket.
    if (!Send(CTableModel::MakeJoin(m_tableNumber))) {
        m_deskSocket.Close();
        ShowMessageBox(this, "cannot connect to server", "close window", MB_OK);
        return false;
    }
    return true;
}

void CTableWindowDlg::LogOnTable()
{
    // Logs on only when the model has no logon yet (state -1), no logon is under way (a nested
    // loop may re-enter here) and the window has not ended.
    if (m_model.LogonState() != -1 || m_loggingOn || m_finished)
        return;
    QPointer<CTableWindowDlg> self(this);
    m_loggingOn = true;
    if (m_lobby != nullptr) {
        // The lobby's logon dialog must succeed (a result above 0); its logon is then copied into
        // this window's session.
        if (m_lobby->RunLogonDialog() <= 0) {
            if (self)
                m_loggingOn = false;
            return;
        }
        if (!self)
            return;
        const SOwnLogon& own = m_lobby->GetOwnLogon();
        m_session.name = own.name;
        m_session.loggedOn = own.logonState == 1;
        m_session.sessionNumber = own.sessionNumber;
        m_session.text1 = own.sessionText1;
        m_session.text2 = own.sessionText2;
    } else if (!m_session.loggedOn) {
        m_loggingOn = false;
        return;
    }
    UiPause(200);
    if (!self)
        return;
    if (m_finished) {
        m_loggingOn = false;
        return;
    }
    // The title is cut to 99 characters.
    setWindowTitle(Text(("Texas Hold'em--" + m_session.name).substr(0, 99)));
    Send(CTableModel::MakeTableLogon(m_session.sessionNumber, m_session.text1, m_session.text2));
    // Waits until the table answers the logon, changing the state from -1.
    Wait([this] { return m_model.LogonState() != -1; });
    if (self)
        m_loggingOn = false;
}

void CTableWindowDlg::SitDown(int seat)
{
    // Refuses a seat that is not valid or is taken, a player already seated, a sit-down already
    // under way (a second click during its nested loops) and a window that has gone.
    if (!CTableModel::IsSeat(seat) || m_model.IsSeatTaken(seat) || m_model.IsSeated() || m_sitting || Gone())
        return;
    QPointer<CTableWindowDlg> self(this);
    m_sitting = true;
    // Clears the under-way flag on every return, but only while the window still exists.
    auto end = [&] {
        if (self)
            m_sitting = false;
    };
    if (m_model.LogonState() == -1) {
        LogOnTable();
        if (!self)
            return;
    }
    // Only a logged-on player (state 1) is asked for bankroll and chips; the bankroll answer must
    // arrive before the chips dialog is offered.
    if (m_model.LogonState() == 1 && !Gone()) {
        m_model.StartBankrollRequest();
        Send(ZeroedRecord<MsgBankrollRequest>());
        Wait([this] { return m_model.BankrollAnswered(); });
        if (!self)
            return;
        if (Gone() || !CheckBankroll())
            return end();
        if (!self)
            return;
        // One seat buys once: a player seated meanwhile buys nothing more.
        if (m_model.IsSeated())
            return end();
        m_model.ResetChipsReply();
        // Without a hook no chips are requested, which counts as a cancelled dialog.
        bool sent = s_runChipsDialog ? s_runChipsDialog(this, m_model.Bankroll()) : false;
        if (!self)
            return;
        m_chipsDialogShown = true;
        m_chipsDialogCancelled = !sent;
    }
    if (m_model.IsSeated() || m_model.LogonState() != 1 || Gone())
        return end();
    // After a sent request the seat is taken only once the chips reply is 1; a cancelled dialog or
    // any other reply ends here.
    if (!m_chipsDialogCancelled)
        Wait([this] { return m_model.ChipsReply() != 0; });
    if (!self)
        return;
    if (m_chipsDialogCancelled || m_model.ChipsReply() != 1 || Gone())
        return end();
    Send(CTableModel::MakeSeat(seat, SEAT_TAKE));
    end();
}

// Returns 1 when the bankroll is positive; otherwise shows why, with advice that differs for a
// single-table host, and returns 0.
int CTableWindowDlg::CheckBankroll()
{
    if (m_model.Bankroll() > 0)
        return 1;
    ShowMessageBox(this,
                   m_single != nullptr
                       ? "You bankroll is 0,you can choose to start a new journey to get more bankroll"
                       : "You bankroll is 0,please contact server admin for help",
                   "Error:not enough bankroll", MB_OK, MB_ICON_ERROR);
    return 0;
}

// Start and table settings are only available with a single-table host.
void CTableWindowDlg::SetSingleTable(CSingleTableHost* host)
{
    m_single = host;
    m_start->setVisible(host != nullptr);
    m_tableSetting->setEnabled(host != nullptr);
}

void CTableWindowDlg::OnStart()
{
    if (m_single == nullptr || m_finished)
        return;
    // A game starts only with the player seated.
    if (!m_model.IsSeated()) {
        ShowMessageBox(this, "Please take a seat before start the game", "Could not start", MB_OK,
                       MB_ICON_ERROR);
        return;
    }
    m_start->hide();
    m_single->ResumeTable(m_tableNumber);
}

void CTableWindowDlg::OnTableSetting()
{
    if (m_single == nullptr || m_finished)
        return;
    QPointer<CTableWindowDlg> self(this);
    GameDeskRecord edited;
    // The host fills edited; nothing changes unless it reports a change and the window survived
    // its dialog.
    bool changed = m_single->EditTable(this, m_tableNumber, edited);
    if (!self || !changed || m_finished)
        return;
    ResetTable();
    // ResetTable pauses, so the host and window are checked again before the table is rebuilt from
    // the edited record.
    if (self && m_single != nullptr && !m_finished)
        m_single->RebuildTable(m_tableNumber, edited);
}

// Stops every move, returns the chips, waits 300 ms, then resets the model and drains its effects
// so the picture and controls show the empty table.
void CTableWindowDlg::ResetTable()
{
    QPointer<CTableWindowDlg> self(this);
    StopMotion();
    // The chips go back to the bank while the table still reads its connections.
    Send(ZeroedRecord<MsgReturnChips>());
    UiPause(300);
    if (!self)
        return;
    m_model.ResetForRebuild();
    Apply();
    SyncControls();
    m_start->setVisible(m_single != nullptr);
    m_canvas->update();
}

void CTableWindowDlg::OnExit()
{
    QPointer<CTableWindowDlg> self(this);
    // The box defaults to No.
    int answer = ShowMessageBox(this, "Are you sure you want to leave the table?", "Close", MB_YESNO,
                                MB_ICON_QUESTION, ID_NO);
    if (self && answer == ID_YES && !m_finished)
        LeaveTable();
}

// Drops the model's pending work and stops moves before the short pause, so no effect runs while
// leaving.
void CTableWindowDlg::LeaveTable()
{
    QPointer<CTableWindowDlg> self(this);
    m_model.ForgetPending();
    StopMotion();
    UiPause(100);
    if (!self)
        return;
    FinishLeaving();
}

void CTableWindowDlg::closeEvent(QCloseEvent* event)
{
    // The close event is always refused: a confirmed close leaves through FinishLeaving, which
    // only hides the window.
    event->ignore();
    if (m_finished)
        return;
    QPointer<CTableWindowDlg> self(this);
    int answer = ShowMessageBox(this, "Are you sure you want to leave this table?", "Close", MB_YESNO,
                                MB_ICON_QUESTION, ID_NO);
    if (!self || answer != ID_YES || m_finished)
        return;
    m_model.ForgetPending();
    StopMotion();
    // Unlike LeaveTable, closing also sends the chips back before the seat is left.
    Send(ZeroedRecord<MsgReturnChips>());
    UiPause(100);
    if (!self)
        return;
    FinishLeaving();
}

void CTableWindowDlg::reject()
{
    // Escape does not leave the table; closing asks first.
}

// Escape is swallowed here as well as in reject, so neither ends the dialog.
void CTableWindowDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTableWindowDlg::OnConnectionLost()
{
    // Runs once per window; cancelling the waits lets any nested Wait return at once.
    if (m_finished || m_connectionLost)
        return;
    m_connectionLost = true;
    CancelWaits();
    QPointer<CTableWindowDlg> self(this);
    UiPause(1000);
    if (!self || m_finished)
        return;
    ShowMessageBox(this, "Cannot connect to game server", "close game", MB_OK, MB_ICON_ERROR);
    if (!self || m_finished)
        return;
    // After the message the window leaves as LeaveTable does, with the seat's leave sent only
    // while the socket is still open.
    m_model.ForgetPending();
    StopMotion();
    UiPause(100);
    if (!self)
        return;
    FinishLeaving();
}

void CTableWindowDlg::OnIAmBack()
{
    // Asks the table to mark the own seat back and hides the button at once.
    Send(CTableModel::MakeSeat(m_model.MySeat(), SEAT_BACK));
    m_iAmBack->hide();
}

void CTableWindowDlg::OnSendChat()
{
    Send(CTableModel::MakeChat(m_chatEdit->text().toStdString()));
    m_chatEdit->clear();
}

void CTableWindowDlg::OnActionButton(int id)
{
    MsgAction action;
    // The model fills the action and returns false when the button gives nothing to send.
    if (!m_model.PressButton(id, action))
        return;
    Send(action);
    SyncControls();
    m_canvas->update();
}

// Ends the window without destroying it: it stops everything, closes its own dialogs and hides
// with a Rejected result.
void CTableWindowDlg::EndDialog()
{
    m_finished = true;
    CancelWaits();
    StopMotion();
    m_blinkTimer->stop();
    CloseOwnDialogs();
    hide();
    setResult(QDialog::Rejected);
}

void CTableWindowDlg::CloseOwnDialogs()
{
    // A modal dialog of this window (the chips dialog, a box) would otherwise stay over the lobby and keep
    // its own loop, and with it the program, running. Each ends as if cancelled.
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->done(QDialog::Rejected);
}

// For the lobby ending: no leave message is sent, the socket simply closes.
void CTableWindowDlg::EndWithLobby()
{
    if (m_finished)
        return;
    m_model.ForgetPending();
    m_deskSocket.Close();
    EndDialog();
}

void CTableWindowDlg::ShowLobby()
{
    if (m_lobby != nullptr)
        m_lobby->show();
}

// The leave message must go out before the socket closes, since Send refuses a closed socket.
void CTableWindowDlg::FinishLeaving()
{
    Send(CTableModel::MakeSeat(m_model.MySeat(), SEAT_LEAVE));
    m_deskSocket.Close();
    EndDialog();
    ShowLobby();
    TellTableLeft();
    UiPause(200);
}

void CTableWindowDlg::TellTableLeft()
{
    if (m_single != nullptr)
        m_single->OnTableLeft();
}

// ---- sending and waiting

template <class T> bool CTableWindowDlg::Send(const T& record)
{
    if (!m_deskSocket.IsOpen())
        return false;
    return m_deskSocket.SendFramed(&record, static_cast<int>(sizeof(T))) == static_cast<int>(sizeof(T));
}

bool CTableWindowDlg::SendBytes(const std::vector<uint8_t>& bytes)
{
    // An empty byte list is never sent.
    if (!m_deskSocket.IsOpen() || bytes.empty())
        return false;
    int length = static_cast<int>(bytes.size());
    return m_deskSocket.SendFramed(bytes.data(), length) == length;
}

// Runs a nested wait that ends when done holds, when WAIT_MESSAGES more messages have been handled
// since it began, when the window is gone, or when Run's WAIT_MS runs out. It returns true only
// when Run succeeded and done holds; ending by message count returns false. Example: started with
// m_handled at 7 and WAIT_MESSAGES of 50, it gives up once 57 messages have been handled.
bool CTableWindowDlg::Wait(const std::function<bool()>& done)
{
    if (Gone())
        return false;
    const int start = m_handled;
    CUiWait wait([this, start, &done] { return done() || m_handled - start >= WAIT_MESSAGES || Gone(); }, 20,
                 this);
    // Listed so Handled can wake it and CancelWaits can cancel it; it must leave the list before
    // returning, as it lives on this stack.
    m_waits.push_back(&wait);
    QPointer<CTableWindowDlg> self(this);
    bool ok = wait.Run(WAIT_MS);
    if (!self)
        return false;
    std::erase(m_waits, &wait);
    return ok && done();
}

void CTableWindowDlg::CancelWaits()
{
    // Swapping first leaves m_waits empty while each wait is cancelled, so their own removal finds
    // nothing and a re-entered call sees no stale entries.
    std::vector<CUiWait*> waits;
    waits.swap(m_waits);
    for (CUiWait* wait : waits)
        wait->Cancel();
}

// Counts handled messages and wakes every wait so it checks its condition at once.
void CTableWindowDlg::Handled()
{
    ++m_handled;
    for (CUiWait* wait : m_waits)
        wait->Wake();
}

// ---- the table's messages

void CTableWindowDlg::OnActionRequest(const char* body, int length)
{
    // Each table handler gives the record to the model, carries out its effects and only then
    // counts the message, so a waking Wait sees the updated state.
    m_model.OnActionRequest(body, length);
    Apply();
    Handled();
}

void CTableWindowDlg::OnAction(const char* body, int length)
{
    m_model.OnAction(body, length);
    Apply();
    Handled();
}

void CTableWindowDlg::OnChat(const char* body, int length)
{
    m_model.OnChat(body, length);
    // A chat line changes nothing on the table: the line joins the backlog, the picture stays as it is.
    for (STableEffect& effect : m_model.TakeEffects())
        if (effect.kind == STableEffect::CHAT_LINE && !m_finished)
            AddChatLine(std::move(effect.text));
    Handled();
}

void CTableWindowDlg::OnPlayerInfo(const char* body, int length)
{
    m_model.OnPlayerInfo(body, length);
    Apply();
    Handled();
}

void CTableWindowDlg::OnTableState(const char* body, int length)
{
    m_model.OnTableState(body, length);
    Apply();
    Handled();
}

void CTableWindowDlg::OnCard(const char* body, int length)
{
    m_model.OnCard(body, length);
    Apply();
    Handled();
}

void CTableWindowDlg::OnSeat(const char* body, int length)
{
    m_model.OnSeat(body, length);
    Apply();
    Handled();
}

void CTableWindowDlg::OnGameState(const char* body, int length)
{
    // The hand start is read from the record before the model takes it; only a complete record
    // counts.
    bool handStart =
        HasRecord<MsgGameState>(length) && RecordFrom<MsgGameState>(body, length).code == GAME_HAND_START;
    if (handStart)
        ++m_handSerial;
    bool ok = m_model.OnGameState(body, length);
    // A new hand puts every seat's bet chips back in their place (a share of a pot moved them).
    if (handStart)
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
            m_scene.Player(seat).SetBetChipsPosition();
    Apply();
    Handled();
    // On a single table a new hand may end the game for the player; then the logon below is
    // skipped.
    if (handStart && ok && m_single != nullptr && CheckSingleTableEnd())
        return;
    if (ok)
        LogOnTable();
}

// Returns true when the seated player is out of chips, or when no other taken seat has chips left
// while the model counts opponents; the player then leaves after the message. Example: seat 2 has
// 500 chips, the only other seat has 0 and Opponents is 1, so the table is won.
bool CTableWindowDlg::CheckSingleTableEnd()
{
    if (!m_model.IsSeated() || m_finished)
        return false;
    const char* text = nullptr;
    const char* caption = nullptr;
    if (m_model.MyChips() <= 0) {
        text = "Your are eliminated from the table";
        caption = "chips over";
    } else {
        bool others = false;
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            const STableSeat& view = m_model.Seat(seat);
            others |= view.taken && !view.isMe && view.chips > 0;
        }
        if (!others && m_model.Opponents() > 0) {
            text = "Congratulations,you cleared the table";
            caption = "win";
        }
    }
    if (text == nullptr)
        return false;
    QPointer<CTableWindowDlg> self(this);
    ShowMessageBox(this, text, caption);
    if (self && !m_finished)
        LeaveTable();
    return true;
}

void CTableWindowDlg::OnShowdown(const char* body, int length)
{
    m_model.OnShowdown(body, length);
    Apply();
    Handled();
}

// Chips, bankroll and logon replies only change model state that a Wait looks at; they carry no
// effects and no repaint.
void CTableWindowDlg::OnChipsReply(const char* body, int length)
{
    m_model.OnChipsReply(body, length);
    Handled();
}

void CTableWindowDlg::OnBankrollReply(const char* body, int length)
{
    m_model.OnBankrollReply(body, length);
    Handled();
}

void CTableWindowDlg::OnPlayerPhoto(const char* body, int length)
{
    m_model.OnPhoto(body, length);
    Apply();
    Handled();
}

void CTableWindowDlg::OnTableLogonOk(const char* body, int length)
{
    m_model.OnTableLogonOk(body, length);
    Handled();
}

// ---- effects

void CTableWindowDlg::Apply()
{
    // Effects of an ended window are drained and dropped so they cannot pile up in the model.
    if (m_finished) {
        m_model.TakeEffects();
        return;
    }
    for (STableEffect& effect : m_model.TakeEffects()) {
        switch (effect.kind) {
        case STableEffect::SOUND:
            CSoundPlayer::Play(AssetPath(effect.text));
            break;
        case STableEffect::HAND_LOG:
            WriteHandLog(effect.text);
            break;
        case STableEffect::SEND:
            SendBytes(effect.bytes);
            break;
        case STableEffect::CARDS_FOLD:
            FoldCards(effect.seat);
            break;
        case STableEffect::SEAT_BET_ADD:
            m_scene.Player(effect.seat).SetBetAmount(effect.amount, effect.reset);
            break;
        // Every taken seat's bets fly to the pot together.
        case STableEffect::BETS_TO_POT:
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
                if (m_model.Seat(seat).taken)
                    FlyBets(seat);
            break;
        case STableEffect::SEAT_BETS_AWAY:
            FlyBets(effect.seat);
            break;
        case STableEffect::POT_SET:
        case STableEffect::POT_CLEAR:
        case STableEffect::POT_TO_SEAT:
        case STableEffect::POT_SHARE:
            // Pot changes are queued so each waits until the pot has finished its previous move.
            QueuePot({effect.kind, effect.seat, effect.amount, effect.delayMs});
            break;
        case STableEffect::DEALER_MOVE:
            MoveDealer(effect.seat);
            break;
        case STableEffect::SHOW_ACTION:
            // The shown action ends after three scaled seconds; returning false runs the step
            // once.
            StartTimer(Scaled(3000), 0, [this] {
                m_model.EndShowAction();
                m_canvas->update(0, 0, 800, 470);
                return false;
            });
            break;
        case STableEffect::PHOTO:
            m_scene.SetPhoto(effect.seat, effect.bytes.data(), effect.bytes.size());
            break;
        case STableEffect::PHOTO_CLEAR:
            m_scene.ClearPhoto(effect.seat);
            break;
        case STableEffect::CHAT_LINE:
            AddChatLine(effect.text);
            break;
        case STableEffect::I_AM_BACK:
            m_iAmBack->setVisible(effect.amount != 0);
            break;
        case STableEffect::LOBBY_BANKROLL:
            if (m_lobby != nullptr)
                m_lobby->UpdateBankroll(effect.amount);
            break;
        }
    }
    SyncControls();
    m_canvas->update();
}

// While syncing, slider changes are ignored by its valueChanged handler.
void CTableWindowDlg::SyncControls()
{
    m_syncing = true;
    const SActionButtons& buttons = m_model.Buttons();
    SetFittedCaption(m_fold, Text(buttons.foldCaption));
    m_fold->setVisible(buttons.foldShown);
    SetFittedCaption(m_checkCall, Text(buttons.checkCallCaption));
    m_checkCall->setVisible(buttons.checkCallShown);
    SetFittedCaption(m_betRaise, Text(buttons.betRaiseCaption));
    m_betRaise->setVisible(buttons.betRaiseShown);
    if (buttons.sliderShown) {
        m_slider->setRange(buttons.sliderLow, buttons.sliderHigh);
        m_slider->setValue(buttons.sliderValue);
        // The span is taken in 64 bits, as high minus low can pass the int range. Example: low 0
        // and high 2147483647 give a page step of 214748364; a span under 10 still gives 1.
        const int64_t span = static_cast<int64_t>(buttons.sliderHigh) - buttons.sliderLow;
        m_slider->setPageStep(static_cast<int>(std::max<int64_t>(1, span / 10)));
        // The arrow step is half the bet unit, at least 1: a unit of 20 gives 10, a unit of 1
        // gives 1.
        m_slider->setSingleStep(std::max(1, m_model.BetUnit() > 0 ? m_model.BetUnit() / 2 : 1));
    }
    m_slider->setVisible(buttons.sliderShown);
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
        m_seatButtons[static_cast<size_t>(seat)]->setText(Text(m_model.SeatButtonCaption(seat)));
    m_potText->setText(QString::number(m_model.Pot()));
    m_infoLine->setText(Text(m_model.InfoLine(m_showHand->isChecked(), m_showOdds->isChecked())));
    m_syncing = false;
}

// Lines are only queued here; the chat timer adds them to the list in batches.
void CTableWindowDlg::AddChatLine(std::string line)
{
    m_chatBacklog.push_back(std::move(line));
    // Older lines would leave the list before anyone saw them.
    while (m_chatBacklog.size() > static_cast<size_t>(CHAT_LIST_LINES))
        m_chatBacklog.pop_front();
    // A running timer is left as it is, so a burst of lines is flushed together.
    if (!m_chatTimer->isActive())
        m_chatTimer->start(CHAT_FLUSH_MS);
}

void CTableWindowDlg::FlushChat()
{
    if (m_chatBacklog.empty())
        return;
    // Makes room before adding: excess is the count over CHAT_LIST_LINES after the batch. Example:
    // with a limit of 100, a list of 98 and a batch of 5 drop the 3 oldest lines; when the excess
    // reaches the whole list, it is cleared.
    const int batch = std::min(static_cast<int>(m_chatBacklog.size()), CHAT_BATCH);
    const int excess = m_chatList->count() + batch - CHAT_LIST_LINES;
    if (excess >= m_chatList->count())
        m_chatList->clear();
    else
        for (int i = 0; i < excess; ++i)
            delete m_chatList->takeItem(0);
    const QFontMetrics metrics = m_chatList->fontMetrics();
    if (m_chatLineHeight <= 0) {
        // How the list sizes a line of text, learnt once from a probe line.
        const QString probe = QStringLiteral("Probe");
        auto* item = new QListWidgetItem(probe);
        m_chatList->addItem(item);
        const QSize natural = m_chatList->sizeHintForIndex(m_chatList->indexFromItem(item));
        delete m_chatList->takeItem(m_chatList->row(item));
        // The probe gives the width the list adds around the text and the height of one line; both
        // are kept for every later line.
        m_chatLineExtra = natural.width() - metrics.horizontalAdvance(probe);
        m_chatLineHeight = std::max(1, natural.height());
    }
    for (int i = 0; i < batch; ++i) {
        const QString text = Text(m_chatBacklog.front());
        m_chatBacklog.pop_front();
        auto* item = new QListWidgetItem(text);
        // Each line comes with its size, so that the list does not measure all its lines again on every
        // change; a line that breaks is left for the list to measure.
        if (!text.contains(QLatin1Char('\n')) && !text.contains(QChar::LineSeparator))
            item->setSizeHint(QSize(metrics.horizontalAdvance(text) + m_chatLineExtra, m_chatLineHeight));
        m_chatList->addItem(item);
    }
    // Scrolls the newest line to the top of the list view.
    m_chatList->scrollToItem(m_chatList->item(m_chatList->count() - 1), QAbstractItemView::PositionAtTop);
    // Lines left over beyond one batch are flushed on the next tick.
    if (!m_chatBacklog.empty())
        m_chatTimer->start(CHAT_FLUSH_MS);
}

void CTableWindowDlg::WriteHandLog(const std::string& line)
{
    if (m_handLog.IsOpen())
        m_handLog.WriteLine(line);
}

// ---- moves

void CTableWindowDlg::StartTimer(int firstMs, int everyMs, std::function<bool()> step)
{
    if (m_finished)
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    m_timers.push_back(timer);
    connect(timer, &QTimer::timeout, this, [this, timer, everyMs, step = std::move(step)] {
        if (step()) {
            timer->start(std::max(0, everyMs));
            return;
        }
        std::erase(m_timers, timer);
        timer->deleteLater();
    });
    timer->start(std::max(0, firstMs));
}

void CTableWindowDlg::StopMotion()
{
    // Timers are swapped out before deletion, so the list is empty while they go; the pot queue
    // and its busy flag are cleared so no queued pot change runs afterwards.
    std::vector<QTimer*> timers;
    timers.swap(m_timers);
    for (QTimer* timer : timers) {
        timer->stop();
        delete timer;
    }
    m_potQueue.clear();
    m_potBusy = false;
    m_scene.StopMoves();
}

void CTableWindowDlg::MoveDealer(int seat)
{
    // A seat that is not valid sends the button to the table's middle.
    QPoint target = CTableModel::IsSeat(seat) ? m_scene.DealerSpot(seat) : CTableScene::DEALER_MIDDLE;
    CTableButton& dealer = m_scene.Dealer();
    // An x of -1 means the button has no place yet, so it is placed at once rather than moved.
    if (dealer.GetX() == -1) {
        dealer.SetPosition(target.x(), target.y());
        m_canvas->update();
        return;
    }
    dealer.MoveTo(target.x(), target.y(), CTableModel::IsSeat(seat) ? 10 : 1, Scaled(30));
}

void CTableWindowDlg::FoldCards(int seat)
{
    if (!CTableModel::IsSeat(seat))
        return;
    // The hole count is copied into the seat view before the model's count is zeroed, so the view
    // still has cards to fly away.
    CTablePlayer& player = m_scene.Player(seat);
    // The seat view flies the cards it shows now and drops them; the model holds none from here on.
    player.m_holeCardsHeld = m_model.Seat(seat).holeCount;
    player.StartCardAnimation(CTableScene::FOLD_TARGET.x(), CTableScene::FOLD_TARGET.y(), 5, Scaled(30),
                              true);
    m_model.MutableSeat(seat).holeCount = 0;
}

void CTableWindowDlg::FlyBets(int seat)
{
    CTablePlayer& player = m_scene.Player(seat);
    // Only a stack with chips flies to the pot corner.
    if (player.m_betStack.GetChipCount() > 0)
        player.m_betStack.StartMoveAnimation(CTableScene::POT_CORNER.x(), CTableScene::POT_CORNER.y(), 10,
                                             Scaled(30), 0);
}

void CTableWindowDlg::QueuePot(const SPotOp& op)
{
    // Runs at once unless an earlier run is waiting on a timer, which goes on with the queue when
    // it fires.
    m_potQueue.push_back(op);
    if (!m_potBusy)
        RunPotQueue();
}

void CTableWindowDlg::RunPotQueue()
{
    CKelvaneChipsManager& pot = m_scene.Pot();
    while (!m_potQueue.empty() && !m_finished) {
        // The pot is rebuilt in order: nothing is done to it while it flies to a winner.
        if (!pot.IsIdle()) {
            m_potBusy = true;
            StartTimer(Scaled(10), 0, [this] {
                m_potBusy = false;
                RunPotQueue();
                return false;
            });
            return;
        }
        SPotOp op = m_potQueue.front();
        m_potQueue.pop_front();
        switch (op.kind) {
        case STableEffect::POT_SET:
            // A delayed set adds its amount only when its timer fires and then goes on with the
            // queue; until then m_potBusy holds back further runs.
            if (op.delayMs > 0) {
                m_potBusy = true;
                StartTimer(Scaled(op.delayMs), 0, [this, op] {
                    m_scene.Pot().AddAmount(op.amount, true);
                    m_potBusy = false;
                    m_canvas->update(0, 0, 800, 470);
                    RunPotQueue();
                    return false;
                });
                return;
            }
            pot.AddAmount(op.amount, true);
            break;
        case STableEffect::POT_CLEAR:
            pot.Clear();
            break;
        case STableEffect::POT_TO_SEAT:
            // The pot flies to the winning seat's bet chip place, and only when it holds chips.
            if (CTableModel::IsSeat(op.seat) && pot.GetChipCount() > 0) {
                const CTablePlayer& player = m_scene.Player(op.seat);
                pot.StartMoveAnimation(player.m_betChipX, player.m_betChipY, 20, Scaled(10), 0);
            }
            break;
        // A share moves the seat's bet stack to just above the pot's box, where the pot's chips
        // are handed over; a hand start puts the stack back at its own place.
        case STableEffect::POT_SHARE:
            if (CTableModel::IsSeat(op.seat)) {
                CTablePlayer& player = m_scene.Player(op.seat);
                player.m_betChipX = pot.GetBox().left() + 2;
                player.m_betChipY = pot.GetBox().top() - 10;
                player.m_betStack.SetPosition(player.m_betChipX, player.m_betChipY);
            }
            break;
        default:
            break;
        }
        // Each step repaints only the table area above the lower controls.
        m_canvas->update(0, 0, 800, 470);
    }
}

// ---- painting and clicks

QImage CTableWindowDlg::ComposeFrame()
{
    QSize size(CTableScene::TABLE_WIDTH, CANVAS_HEIGHT);
    // The frame image is reused and only reallocated when its size changes.
    if (m_frame.size() != size)
        m_frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&m_frame);
    // The strip below the table picture is filled with the lower area's colour before the scene
    // draws the table over the rest.
    painter.fillRect(0, CTableScene::TABLE_HEIGHT, size.width(), size.height() - CTableScene::TABLE_HEIGHT,
                     LOWER_AREA);
    CTableScene::SOverlay overlay;
    overlay.showHand = m_showHand->isChecked();
    overlay.showOdds = m_showOdds->isChecked();
    m_scene.Compose(painter, m_model, overlay);
    return m_frame;
}

// The whole frame is composed on every paint, but only the dirty area is copied to the screen.
void CTableWindowDlg::PaintCanvas(QPainter& painter, const QRect& area)
{
    ComposeFrame();
    painter.drawImage(area, m_frame, area);
}

// A click inside a seat's panel tries to sit there; SitDown runs nested loops, so the window's end
// and existence are checked on each pass.
void CTableWindowDlg::CanvasClicked(QPoint point)
{
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        if (m_finished)
            return;
        if (m_scene.PanelRect(seat).contains(point)) {
            QPointer<CTableWindowDlg> self(this);
            SitDown(seat);
            if (!self)
                return;
        }
    }
}
