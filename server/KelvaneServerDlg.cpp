/*
 * Builds and runs the operator's console window around a server stack and its controller, both
 * owned here. The constructor wires the controller's timer, animation and button callbacks to the
 * window, and hands the game server a relay so that its hooks and the database workers' notices
 * reach the window thread as posted calls. OnInitDialog must run before the window's loop: it
 * loads pictures, starts the manager, checks the address, loads the tables, starts serving and
 * only then fills the list and plays the animation. Closing goes through OnClose, which drains the
 * relay before ending the dialog. Without a display, each shown change (button, rows, counts,
 * address) is also written to the log, and only when it differs from the last one printed.
 */
#include "server/KelvaneServerDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <set>

#include "engine/desk/GameDesk.h"
#include "outside/ConfigLibrary.h"
#include "platform/base/Log.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Picture.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SocketNotifier.h"
#include "platform/ui/UiServices.h"
#include "server/TableviewDlg.h"
#include "server/WindowRelay.h"

namespace {

// The client area below the menu: everything the console draws is painted here.
class CConsoleClient : public QWidget
{
public:
    CConsoleClient(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), m_paint(paint) {}

protected:
    // Each repaint hands a fresh painter to the dialog's PaintConsole. Qt clips that painter to
    // the update region, so the partial update that InvalidateCounts asks for redraws only the
    // counts' rectangle.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_paint(painter);
    }

private:
    std::function<void(QPainter&)> m_paint;
};

// Spans x 50 to 500 and y 50 to 90, covering both lines DrawPlayerCounts draws, at y 50 and y 70,
// each 16 high.
const QRect COUNTS_RECT(50, 50, 450, 40);
const QColor ADDRESS_COLOUR(200, 100, 123);
const QColor LABEL_COLOUR(150, 100, 223);
const QColor COUNT_COLOUR(250, 100, 123);

// The console's menu pictures are kept apart from the client's pictures of the same numbers.
QIcon MenuIcon(int id)
{
    // A resource picture is looked up by number, so id 137 becomes ":/kelvane/menu/137.png".
    const QString path = QStringLiteral(":/kelvane/menu/%1.png").arg(id);
    QImage image(path);
    if (image.isNull()) {
        // insert reports true only for an id not yet in the set, so each missing picture is logged
        // once however often it is asked for; the caller still gets an empty icon every time.
        static std::set<int> reported;
        if (reported.insert(id).second)
            LogLine("missing resource " + path.toStdString());
        return QIcon();
    }
    return QIcon(QPixmap::fromImage(image));
}

// Joins the cells with " | " between them and none before the first, so {"1","A"} gives "1 | A"
// and an empty vector gives an empty string; the result is both the logged row and the text
// compared for changes.
std::string JoinRow(const std::vector<std::string>& cells)
{
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i)
        text += (i == 0 ? "" : " | ") + cells[i];
    return text;
}

} // namespace

CKelvaneServerDlg::CKelvaneServerDlg(const std::string& folder, QWidget* parent)
    : QDialog(parent), m_stack(std::make_unique<CServerStack>(folder))
{
    m_controller = std::make_unique<CServerController>(*m_stack);
    m_controller->SetOwner(this);
    // The single shot uses the window as its context, so a call still pending when the window is
    // destroyed is dropped rather than run.
    m_controller->SetTimer([this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, fn); });
    m_controller->SetAnimation([this](bool play) { PlayAnimation(play); });
    m_controller->SetChanged([this] { UpdateButton(); });
    m_relay = new CWindowRelay(this);
    // The game server gets the relay and this window as its hooks; the header says its calls
    // arrive here queued through that relay.
    m_stack->GameServer()->SetConsole(m_relay, this);
    // The database workers' notices come from their threads and are shown as boxes on the window thread.
    CWindowRelay* relay = m_relay;
    m_stack->SetNoticeHandler(
        [this, relay](const std::string& text) { relay->Post([this, text] { OnOperatorNotice(text); }); });
    setFont(DialogFont());
    // BuildControls reads the menu bar's height to place the client area, and InitTableListColumns
    // needs the list that BuildControls creates, so the order of these three calls matters.
    BuildMenu();
    BuildControls();
    InitTableListColumns();
}

CKelvaneServerDlg::~CKelvaneServerDlg()
{
    // The animation timer stops first so no frame change runs while members are being released.
    if (m_animationTimer)
        m_animationTimer->stop();
    // Dropping the notifier ends signal callbacks before the server is torn down, so no signal can
    // start a close on a half-destroyed window.
    m_signals.reset();
    // Every thread of the server ends before the window goes, so no hook is left to post to it.
    if (CFinalKelvaneGameServer* server = m_stack->GameServer())
        server->SetConsole(nullptr, nullptr);
    // The controller was built on a reference to the stack, so it is released before the stack.
    m_controller.reset();
    m_stack.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Building the window

void CKelvaneServerDlg::BuildMenu()
{
    m_menu = new QMenuBar(this);
    // A non-native bar stays inside the window on every platform, so its height is real and the
    // client area can be placed right below it.
    m_menu->setNativeMenuBar(false);
    // Each item gets a control id, an icon only when bitmap is nonzero (About has none), a handler
    // called through the member pointer, and an entry in m_actions so MenuAction can find it.
    auto add = [this](QMenu* menu, int id, const char* text, int bitmap,
                      void (CKelvaneServerDlg::*handler)()) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        SetControlId(action, id);
        if (bitmap != 0)
            action->setIcon(MenuIcon(bitmap));
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        m_actions[id] = action;
    };
    QMenu* settings = m_menu->addMenu("&Settings");
    // In Qt menu text "&&" shows one literal ampersand, so this item reads "Login Ip&Port..." with
    // L as its mnemonic.
    add(settings, ID_LOGIN_IP_PORT, "&Login Ip&&Port...", 137, &CKelvaneServerDlg::OnLoginIpPort);
    add(settings, ID_GAME_SERVER_SETTING, "&Game Server Setting...", 136,
        &CKelvaneServerDlg::OnGameServerSetting);
    add(settings, ID_TABLE_SETTING, "&Table Setting...", 135, &CKelvaneServerDlg::OnTableSetting);
    settings->addSeparator();
    add(settings, ID_USER_SETTING, "&User Setting...", 140, &CKelvaneServerDlg::OnUserSetting);
    add(settings, ID_RANDOM_COMPUTER, "&Random Computer player...", 147,
        &CKelvaneServerDlg::OnRandomComputerPlayer);
    QMenu* options = m_menu->addMenu("Options");
    add(options, ID_GAME_SETTINGS, "Game Settings...", 135, &CKelvaneServerDlg::OnGameSettings);
    QMenu* help = m_menu->addMenu("&Help");
    add(help, ID_ABOUT, "About...", 0, &CKelvaneServerDlg::OnAbout);
    // Exit sits on the bar itself rather than in a menu, so it is built apart from add, but it is
    // still recorded in m_actions.
    QAction* exit = m_menu->addAction("&Exit");
    SetControlId(exit, ID_EXIT);
    connect(exit, &QAction::triggered, this, [this] { OnExit(); });
    m_actions[ID_EXIT] = exit;
}

void CKelvaneServerDlg::BuildControls()
{
    // The client area starts below the menu, and the fixed window size is the client's size in
    // dialog units plus the menu's height in pixels.
    const int menuHeight = m_menu->sizeHint().height();
    m_client = new CConsoleClient(this, [this](QPainter& painter) { PaintConsole(painter); });
    m_client->setGeometry(0, menuHeight, DluX(CLIENT_WIDTH_DLU), DluY(CLIENT_HEIGHT_DLU));
    m_menu->setGeometry(0, 0, DluX(CLIENT_WIDTH_DLU), menuHeight);
    setFixedSize(DluX(CLIENT_WIDTH_DLU), DluY(CLIENT_HEIGHT_DLU) + menuHeight);

    // Positions and sizes are in dialog units relative to the client area, so they scale with the
    // dialog font set in the constructor.
    auto button = [this](int id, const char* text, int x, int y, int w, int h) {
        auto* b = new QPushButton(text, m_client);
        SetControlId(b, id);
        PlaceDlu(b, x, y, w, h);
        // Enter never starts, stops or closes the server: only Send is ever a default button.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    m_start = button(IDC_START, "Start", 43, 125, 76, 20);
    m_quit = button(IDC_QUIT, "Quit", 43, 155, 77, 20);
    m_invite = button(IDC_INVITE, "Invite a friend to play", 306, 38, 103, 20);
    m_send = button(IDC_SEND, "Send", 337, 183, 50, 17);
    connect(m_start, &QPushButton::clicked, this, [this] { ToggleServer(); });
    connect(m_quit, &QPushButton::clicked, this, [this] { OnQuit(); });
    connect(m_invite, &QPushButton::clicked, this, [this] { OnInviteFriend(); });
    connect(m_send, &QPushButton::clicked, this, [this] { OnSendAnnouncement(); });

    m_list = new QTreeWidget(m_client);
    SetControlId(m_list, IDC_TABLE_LIST);
    PlaceDlu(m_list, 141, 65, 258, 105);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAllColumnsShowFocus(true);
    // The double-clicked item is turned into its row number, and the row is what selects the
    // table.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnDblclkTableList(m_list->indexOfTopLevelItem(item)); });

    auto* label = new QLabel("Announcement", m_client);
    label->setAlignment(Qt::AlignCenter);
    PlaceDlu(label, 6, 186, 64, 10);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(235, 225, 190));
    label->setPalette(palette);

    m_announcement = new QLineEdit(m_client);
    SetControlId(m_announcement, IDC_ANNOUNCEMENT);
    PlaceDlu(m_announcement, 73, 185, 257, 14);
    // The filter lets eventFilter make Send the default button only while this field has the
    // focus.
    m_announcement->installEventFilter(this);

    m_animation = new QLabel(m_client);
    SetControlId(m_animation, IDC_ANIMATION);
    PlaceDlu(m_animation, 45, 65, 66, 50);
    // Each frame is stretched to the label's size, whatever the picture's own size.
    m_animation->setScaledContents(true);
    m_animationTimer = new QTimer(this);
    // At 120 ms a frame, the animation runs at a little over eight frames a second.
    m_animationTimer->setInterval(ANIMATION_FRAME_MS);
    connect(m_animationTimer, &QTimer::timeout, this, [this] { NextAnimationFrame(); });
}

void CKelvaneServerDlg::InitTableListColumns()
{
    const auto& headers = ConsoleFormat::ColumnHeaders();
    const auto& widths = ConsoleFormat::ColumnWidths();
    QStringList labels;
    for (const std::string& header : headers)
        labels << QString::fromStdString(header);
    // The header list sets the column count; widths are applied by position, so a widths list
    // shorter than the headers leaves the remaining columns at Qt's default width.
    m_list->setColumnCount(static_cast<int>(headers.size()));
    m_list->setHeaderLabels(labels);
    for (size_t i = 0; i < widths.size(); ++i)
        m_list->setColumnWidth(static_cast<int>(i), widths[i]);
    // The number column is still filled and still read by RowTexts; it is only hidden from view.
    m_list->setColumnHidden(ConsoleFormat::COLUMN_NUMBER, true);
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------------------------------------
// Start-up

void CKelvaneServerDlg::OnInitDialog()
{
    // Makes the call idempotent, so DoModal after an explicit OnInitDialog does not start
    // everything twice.
    if (m_initialised)
        return;
    m_initialised = true;
    m_background = QImage(BACKGROUND_WIDTH, BACKGROUND_HEIGHT, QImage::Format_RGB32);
    // Black stays wherever the picture does not cover, and the whole area stays black when the
    // file does not load.
    m_background.fill(Qt::black);
    {
        CPicture picture;
        if (picture.LoadFromFile(m_stack->File(BACKGROUND_FILE))) {
            QPainter painter(&m_background);
            picture.Draw(&painter, 0, 0, 0, 0, 1.0, 1.0);
        }
    }
    m_banner = ResourceImage(IDB_BANNER);
    setWindowTitle(TITLE);
    setWindowIcon(ResourceIcon(IDI_ICON));
    // A box runs a nested loop in which a termination signal may close everything: nothing is built after
    // the close.
    if (m_controller->IsClosing() || m_controller->IsClosed())
        return;
    m_stack->StartManager();
    CheckServerAddress();
    if (m_controller->IsClosing() || m_controller->IsClosed())
        return;
    m_stack->LoadTablesFromConfig();
    // With -1 no row is refreshed (the list has no rows yet at this point), but the computer count
    // is read and the counts are repainted and printed.
    OnTableChanged(-1);
    m_stack->GameServer()->SetNoticeMode(2);
    // A start fails for a port that cannot listen or for the database server that cannot be reached.
    const bool failed = ToggleServer() == 1;
    if (m_endOnFailedStart && failed) {
        m_failedToStart = true;
        OnClose(false);
        return;
    }
    FillTableList();
    // The animation callback may already have fired during the start, while no frames were loaded;
    // PlayAnimation then only recorded the wish, so it is called again here once the frames exist.
    m_frames = ResourceFrames(IDR_ANIMATION);
    // The animation plays only while the server runs, not after a failed start.
    PlayAnimation(m_controller->IsRunning());
    PrintAddress();
}

int CKelvaneServerDlg::DoModal()
{
    OnInitDialog();
    // When start-up already closed the window (a failed start or a termination signal), the result
    // set by done is returned without entering the loop.
    if (m_controller->IsClosed())
        return result();
    return exec();
}

void CKelvaneServerDlg::CheckServerAddress()
{
    // Only a zero result from the check leads to the question; any other value leaves the settings
    // as they are.
    if (CConfigLibrary::CheckLoginServerAndGameServerIp(this) != 0)
        return;
    // The address checked is the game server's, which players are told: Yes edits that one.
    if (ShowMessageBox(this, ADDRESS_QUESTION, "set up required", MB_YESNO, MB_ICON_QUESTION, ID_NO) ==
        ID_YES)
        CConfigLibrary::EditGameServer(this);
}

void CKelvaneServerDlg::PrintAddress()
{
    // Only a run without a display prints this. A port is shown as -1 when its server object is
    // missing.
    if (!UiHeadless())
        return;
    LogLine("[console] " + ConsoleFormat::ServerAddressText(m_stack->ServerIpText(), m_stack->PortText()));
    std::string ports = "[console] ports: log-on ";
    CLoginServer* login = m_stack->Login();
    ports += std::to_string(login ? login->GetPort() : -1);
    ports += ", database " + std::to_string(login ? login->DatabaseServer().GetPort() : -1);
    CFinalKelvaneGameServer* server = m_stack->GameServer();
    ports += ", game " + std::to_string(server ? server->GetMainPort() : -1);
    ports += ", table information " + std::to_string(server ? server->GetDeskInfoPort() : -1);
    LogLine(ports);
}

// ---------------------------------------------------------------------------------------------------------
// Start, stop and close

int CKelvaneServerDlg::ToggleServer()
{
    return m_controller->Toggle();
}

void CKelvaneServerDlg::UpdateButton()
{
    const QString caption = QString::fromStdString(m_controller->ButtonCaption());
    const bool enabled = m_controller->ButtonEnabled();
    // Writing only on a change keeps the headless log to one line for each real change of caption
    // or state.
    if (m_start->text() != caption || m_start->isEnabled() != enabled) {
        m_start->setText(caption);
        m_start->setEnabled(enabled);
        if (UiHeadless())
            LogLine("[console] button: " + caption.toStdString() + (enabled ? "" : " (disabled)"));
    }
}

bool CKelvaneServerDlg::OnClose(bool ask)
{
    // When the controller's Close returns false, the window stays open and nothing below runs.
    if (!m_controller->Close(ask))
        return false;
    // What the database workers said while they finished (records left in the chips queue for the next
    // start) is told before the window ends: as a box to the operator who closed it, as a line otherwise.
    m_closeNoticesAnswered = ask && !m_terminating;
    m_relay->Drain();
    // The flag is on only while the drain runs, so notices arriving after the close go to the log.
    m_closeNoticesAnswered = false;
    PlayAnimation(false);
    // reject is a no-op in this class, so done is called directly to end the dialog's loop with
    // Rejected.
    done(QDialog::Rejected);
    return true;
}

void CKelvaneServerDlg::closeEvent(QCloseEvent* event)
{
    // The event is always ignored so Qt does not hide the window itself; the close box takes the
    // same asking path as Quit, and done ends the window.
    event->ignore();
    if (!m_controller->IsClosed())
        OnClose(true);
}

void CKelvaneServerDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape is swallowed here, and reject does nothing, so neither path can close the console.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CKelvaneServerDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Send is the default button only while the announcement has the focus.
    if (watched == m_announcement) {
        if (event->type() == QEvent::FocusIn)
            m_send->setDefault(true);
        else if (event->type() == QEvent::FocusOut)
            m_send->setDefault(false);
    }
    // Events are never consumed: the filter only watches focus and passes everything on.
    return QDialog::eventFilter(watched, event);
}

void CKelvaneServerDlg::WatchSignals(int fd, std::function<int()> drain)
{
    m_drainSignals = std::move(drain);
    // The notifier fires when the pipe end is readable. drain returns the signal number, and zero
    // means nothing to act on. Calling this again replaces the earlier notifier.
    m_signals = std::make_unique<CUiSocketNotifier>(fd, [this] {
        const int signal = m_drainSignals ? m_drainSignals() : 0;
        if (signal != 0) {
            LogLine("[console] signal " + std::to_string(signal) + ": closing without the question");
            OnTerminationSignal();
        }
    });
}

void CKelvaneServerDlg::OnTerminationSignal()
{
    // Set first, so notices that come from here on go to the log and the close's drain does not
    // show them as boxes.
    m_terminating = true;
    // Boxes and the overview run nested loops: they go first, then the close runs once those loops ended.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != this && widget->isModal() && widget->isVisible())
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->done(QDialog::Rejected);
    // Deferring by zero lets the rejected dialogs' nested loops unwind back to the main loop
    // before the close runs, and false skips the question.
    QTimer::singleShot(0, this, [this] { OnClose(false); });
}

void CKelvaneServerDlg::OnOperatorNotice(const std::string& text)
{
    m_waitingNotices.push_back(text);
    // With the limit of 20, a 21st waiting notice drops the oldest and counts it, so the next box
    // starts with "1 earlier notice(s) left out" followed by the newest 20.
    if (m_waitingNotices.size() > MAX_WAITING_NOTICES) {
        m_waitingNotices.erase(m_waitingNotices.begin());
        ++m_noticesLeftOut;
    }
    // The box already open runs a nested loop in which this call came: its own call shows what waits once it
    // is answered, so boxes never pile up inside one another.
    if (m_noticeOpen)
        return;
    m_noticeOpen = true;
    // The loop repeats because notices posted while a box was open pile up in m_waitingNotices and
    // are shown together in the next pass.
    while (!m_waitingNotices.empty()) {
        std::string shown;
        if (m_noticesLeftOut > 0)
            shown = std::to_string(m_noticesLeftOut) + " earlier notice(s) left out\n";
        for (size_t i = 0; i < m_waitingNotices.size(); ++i)
            shown += (i == 0 ? "" : "\n") + m_waitingNotices[i];
        m_waitingNotices.clear();
        m_noticesLeftOut = 0;
        // Nobody is left to answer a box once the server ends.
        if ((m_terminating || m_controller->IsClosed()) && !m_closeNoticesAnswered)
            LogLine("[notice] " + shown);
        else
            ShowMessageBox(this, shown, NOTICE_CAPTION, MB_OK, MB_ICON_WARNING);
    }
    m_noticeOpen = false;
}

// ---------------------------------------------------------------------------------------------------------
// Table list and counts

void CKelvaneServerDlg::FillTableList()
{
    CFinalKelvaneGameServer* server = m_stack->GameServer();
    // Runs only on an empty list, so a second call never duplicates rows. The row number is the
    // table's position in the snapshot.
    if (!server || m_list->topLevelItemCount() > 0)
        return;
    const std::vector<CGameDesk*> desks = server->DeskSnapshot();
    for (size_t i = 0; i < desks.size(); ++i) {
        // The item is added before FillTableRow, which looks the row up and does nothing when it
        // is missing.
        m_list->addTopLevelItem(new QTreeWidgetItem());
        FillTableRow(static_cast<int>(i), CServerStack::ViewOf(*desks[i]));
    }
}

void CKelvaneServerDlg::RefreshTableRow(int tableId)
{
    CFinalKelvaneGameServer* server = m_stack->GameServer();
    if (!server || m_list->topLevelItemCount() == 0)
        return;
    const std::vector<CGameDesk*> desks = server->DeskSnapshot();
    // The id is mapped to its position in a fresh snapshot, and that position is used as the row;
    // a table past the list's end, or an id no table has, leaves the list unchanged.
    for (size_t i = 0; i < desks.size(); ++i)
        if (desks[i]->GetId() == tableId) {
            if (static_cast<int>(i) < m_list->topLevelItemCount())
                FillTableRow(static_cast<int>(i), CServerStack::ViewOf(*desks[i]));
            return;
        }
}

void CKelvaneServerDlg::FillTableRow(int row, const STableView& table)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (item == nullptr)
        return;
    const std::vector<std::string> cells = ConsoleFormat::RowCells(table);
    for (size_t column = 0; column < cells.size(); ++column)
        item->setText(static_cast<int>(column), QString::fromStdString(cells[column]));
    if (UiHeadless()) {
        // The cache grows to cover the row, so a first print of row 3 into an empty cache resizes
        // it to four entries.
        if (m_printedRows.size() <= static_cast<size_t>(row))
            m_printedRows.resize(static_cast<size_t>(row) + 1);
        const std::string text = JoinRow(cells);
        if (m_printedRows[static_cast<size_t>(row)] != text) {
            m_printedRows[static_cast<size_t>(row)] = text;
            LogLine("[table] " + text);
        }
    }
}

std::vector<std::string> CKelvaneServerDlg::RowTexts(int row) const
{
    std::vector<std::string> cells;
    // Reads every column, the hidden one too; a row that is not there gives an empty vector.
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
        for (int column = 0; column < m_list->columnCount(); ++column)
            cells.push_back(item->text(column).toStdString());
    return cells;
}

void CKelvaneServerDlg::UpdateLoginPlayerCount()
{
    if (CFinalKelvaneGameServer* server = m_stack->GameServer())
        m_loginCount.store(server->GetLoginPlayerCount());
    // Only the counts' rectangle is repainted, and the headless line is printed only when the text
    // changed.
    InvalidateCounts();
}

void CKelvaneServerDlg::OnTableChanged(int tableId)
{
    // Unlike OnTableRowChanged, a table change also re-reads the computer-player total and
    // repaints the counts.
    if (CFinalKelvaneGameServer* server = m_stack->GameServer())
        m_computerCount.store(server->GetTotalComputerPlayers());
    RefreshTableRow(tableId);
    InvalidateCounts();
}

void CKelvaneServerDlg::OnTableRowChanged(int tableId)
{
    RefreshTableRow(tableId);
}

void CKelvaneServerDlg::InvalidateCounts()
{
    m_client->update(COUNTS_RECT);
    PrintCounts();
}

void CKelvaneServerDlg::PrintCounts()
{
    if (!UiHeadless())
        return;
    const std::string text =
        std::string(ConsoleFormat::LOGIN_PLAYERS_LABEL) + ConsoleFormat::CountText(m_loginCount.load()) +
        "   " + ConsoleFormat::COMPUTER_PLAYERS_LABEL + ConsoleFormat::CountText(m_computerCount.load());
    if (text != m_printedCounts) {
        m_printedCounts = text;
        LogLine("[counts] " + text);
    }
}

void CKelvaneServerDlg::OnDblclkTableList(int row)
{
    CFinalKelvaneGameServer* server = m_stack->GameServer();
    if (!server || row < 0 || row >= m_list->topLevelItemCount())
        return;
    // The row number is used as the desk's index, matching the order FillTableList used for the
    // rows.
    CGameDesk* desk = server->GetDesk(row);
    if (desk == nullptr)
        return;
    CTableviewDlg overview(CServerStack::ViewOf(*desk), this);
    // The overview runs its own loop; a termination signal ends it through done like any other
    // modal dialog.
    overview.exec();
}

// ---------------------------------------------------------------------------------------------------------
// Announcement, invitation and the configuration library

void CKelvaneServerDlg::OnSendAnnouncement()
{
    const std::string text = m_announcement->text().toStdString();
    // The full text is sent; only the logged copy is cut by CutAnnouncement. The field is cleared
    // after sending.
    m_stack->SendAnnouncement(text);
    if (UiHeadless())
        LogLine("[console] announcement: " + ConsoleFormat::CutAnnouncement(text));
    m_announcement->clear();
}

void CKelvaneServerDlg::OnInviteFriend()
{
    const std::string text = ConsoleFormat::InvitationText(m_stack->ServerIpText(), m_stack->PortText());
    // The invitation text is parsed leniently as a URL and opened by the system.
    ShellOpenUrl(QUrl(QString::fromStdString(text), QUrl::TolerantMode));
}

void CKelvaneServerDlg::OnLoginIpPort()
{
    CConfigLibrary::SetServerIPPort(this);
}

void CKelvaneServerDlg::OnGameServerSetting()
{
    CConfigLibrary::EditGameServer(this);
}

void CKelvaneServerDlg::OnTableSetting()
{
    CConfigLibrary::EditAllTable(this);
}

void CKelvaneServerDlg::OnUserSetting()
{
    CConfigLibrary::UserSetting(this);
}

void CKelvaneServerDlg::OnRandomComputerPlayer()
{
    CConfigLibrary::EditRandomMockPlayer(this);
}

void CKelvaneServerDlg::OnGameSettings()
{
    CConfigLibrary::GameSettings(this);
    // The settings are applied after the dialog returns, so the edits take effect without a
    // restart.
    m_stack->ApplyGameSettings();
}

void CKelvaneServerDlg::OnAbout()
{
    CConfigLibrary::ShowAboutDlg(this, "KelvaneServer 1.5", "Doderoduzo home edition v1.80");
}

QAction* CKelvaneServerDlg::MenuAction(int id) const
{
    auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing and the animation

void CKelvaneServerDlg::PaintConsole(QPainter& painter)
{
    // The background goes first and the banner, address and counts are drawn over it, in that
    // order.
    painter.drawImage(0, 0, m_background);
    DrawBanner(painter);
    DrawServerAddress(painter);
    DrawPlayerCounts(painter);
}

void CKelvaneServerDlg::DrawBanner(QPainter& painter)
{
    // Draws only the 626 by 96 top-left part of the banner, with its top edge at y 313; a banner
    // that did not load is skipped.
    if (!m_banner.isNull())
        painter.drawImage(QPoint(0, 313), m_banner, QRect(0, 0, 626, 96));
}

void CKelvaneServerDlg::DrawServerAddress(QPainter& painter)
{
    // save and restore keep this font and pen from leaking into the next drawing step.
    painter.save();
    painter.setFont(UiFont(15));
    painter.setPen(ADDRESS_COLOUR);
    const QString text = QString::fromStdString(
        ConsoleFormat::ServerAddressText(m_stack->ServerIpText(), m_stack->PortText()));
    painter.drawText(QRect(50, 20, 900, 20), Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
}

void CKelvaneServerDlg::DrawPlayerCounts(QPainter& painter)
{
    painter.save();
    painter.setFont(UiFont(12));
    const QString loginLabel = ConsoleFormat::LOGIN_PLAYERS_LABEL;
    const QString computerLabel = ConsoleFormat::COMPUTER_PLAYERS_LABEL;
    painter.setPen(LABEL_COLOUR);
    painter.drawText(QRect(50, 50, 400, 16), Qt::AlignLeft | Qt::AlignTop, loginLabel);
    painter.drawText(QRect(50, 70, 400, 16), Qt::AlignLeft | Qt::AlignTop, computerLabel);
    painter.setPen(COUNT_COLOUR);
    const QFontMetrics metrics(painter.font());
    const QString login = QString::fromStdString(ConsoleFormat::CountText(m_loginCount.load()));
    const QString computers = QString::fromStdString(ConsoleFormat::CountText(m_computerCount.load()));
    // Each value starts right after its label, measured in the same font: a label 120 pixels wide
    // puts its value at x 170.
    painter.drawText(QRect(50 + metrics.horizontalAdvance(loginLabel), 50, 300, 16),
                     Qt::AlignLeft | Qt::AlignTop, login);
    painter.drawText(QRect(50 + metrics.horizontalAdvance(computerLabel), 70, 300, 16),
                     Qt::AlignLeft | Qt::AlignTop, computers);
    painter.restore();
}

void CKelvaneServerDlg::PlayAnimation(bool play)
{
    // The wish is recorded even when there are no frames, so IsAnimationPlaying reflects the
    // request rather than the timer.
    m_animationPlaying = play;
    if (play && !m_frames.empty()) {
        if (!m_animationTimer->isActive()) {
            // The current frame is shown at once instead of a blank label for the first interval,
            // and m_frame is kept across stops, so a restart resumes where it left off.
            m_animation->setPixmap(QPixmap::fromImage(m_frames[m_frame % m_frames.size()]));
            m_animationTimer->start();
        }
    } else {
        m_animationTimer->stop();
    }
}

void CKelvaneServerDlg::NextAnimationFrame()
{
    if (m_frames.empty())
        return;
    // Wraps around: with 5 frames, frame 4 is followed by frame 0.
    m_frame = (m_frame + 1) % m_frames.size();
    m_animation->setPixmap(QPixmap::fromImage(m_frames[m_frame]));
}

bool CKelvaneServerDlg::IsAnimationPlaying() const
{
    return m_animationPlaying;
}
