/*
 * The lobby window of the client. It builds a fixed-size canvas that paints the background, the
 * player's photo, the welcome line and the notice, with the buttons and the two lists on top. At
 * start-up it runs the log-on dialog and asks the lobby socket for the server list. Each
 * game-server record goes into the model and the server list, and a desk-info socket opened to the
 * chosen server fills the table rows. Going to a table opens a table window for game kind 1, or
 * calls into a shared library for kinds 2 and 3. EndLobby is the only way out: it closes the
 * sockets, ends the table window and any open child dialogs, and finishes the dialog, which quits
 * the loop RunLobby waits in.
 */
#include "client/lobby/TarvexDlg.h"

#include "client/lobby/LogonDialog.h"
#include "client/table/TableWindowDlg.h"
#include "framework/Messages.h"
#include "outside/ConfigLibrary.h"
#include "platform/base/Log.h"
#include "platform/base/Path.h"
#include "platform/base/SharedLibrary.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiServices.h"

#include <QAction>
#include <QBitmap>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

// Hooks for the dialogs the lobby opens. Each starts empty, and the handler that uses it logs a
// line and returns while it is unset.
std::function<bool(QWidget*, SGameSettings&, int)> CLobbyDialogs::gameSettings;
std::function<void(QWidget*, QImage&, CLobbySocket&)> CLobbyDialogs::changePhoto;
std::function<std::unique_ptr<CStatisticsView>(QWidget*, CLobbySocket&)> CLobbyDialogs::statistics;

namespace {
// Pixel rectangles on the canvas. Only WELCOME_RECT is repainted when the bankroll changes, and
// BANNER_RECT is both where the fallback banner is drawn and the area that takes the click and
// shows the hand cursor.
const QRect WELCOME_RECT(QPoint(205, 40), QPoint(530, 70));
const QRect BANNER_RECT(QPoint(210, 395), QPoint(570, 460));
const QRect PHOTO_RECT(QPoint(520, 30), QPoint(570, 80));
// The notice's line, between the welcome text and the tables.
const QRect NOTICE_RECT(QPoint(205, 70), QPoint(515, 88));

// The canvas under the controls: the background, the photo and the texts are drawn here, and the banner
// answers the mouse.
class CLobbyCanvas : public QWidget
{
public:
    // The three callbacks live as long as the canvas. They capture the lobby, which owns the
    // canvas as a child widget.
    CLobbyCanvas(QWidget* parent, std::function<void(QPainter&)> paint, std::function<void(QPoint)> press,
                 std::function<void(QPoint)> move)
        : QWidget(parent), m_paint(std::move(paint)), m_press(std::move(press)), m_move(std::move(move))
    {
        // With tracking on, move events arrive without a pressed button, so the cursor changes as
        // soon as the pointer passes over the banner.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_paint(painter);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_press(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* event) override { m_move(event->position().toPoint()); }

private:
    std::function<void(QPainter&)> m_paint;
    std::function<void(QPoint)> m_press;
    std::function<void(QPoint)> m_move;
};

// A list control's clicks, including those on no row (-1).
class CListClicks : public QObject
{
public:
    CListClicks(QTableWidget* list, std::function<void(int)> click, std::function<void(int)> doubleClick)
        : QObject(list), m_list(list), m_viewport(list->viewport()), m_click(std::move(click)),
          m_doubleClick(std::move(doubleClick))
    {
        m_viewport->installEventFilter(this);
    }

protected:
    // The filter is on the viewport rather than the table, so it also sees presses on the empty
    // space below the last row, where indexAt gives row -1. It always returns false, so the list
    // still handles every event itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        if (watched != m_viewport)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        int row = m_list->indexAt(mouse->position().toPoint()).row();
        // A press on no row clears the selection, so the list shows nothing chosen when the
        // handler is told -1.
        if (row < 0)
            m_list->clearSelection();
        // Let the list select the row first, then act.
        std::function<void(int)> handler =
            event->type() == QEvent::MouseButtonPress ? m_click : m_doubleClick;
        // The handler is copied into the queued lambda. It runs only after the list has processed
        // the same press and moved its selection.
        if (handler)
            QMetaObject::invokeMethod(
                this, [handler, row] { handler(row); }, Qt::QueuedConnection);
        return false;
    }

private:
    QTableWidget* m_list;
    QWidget* m_viewport;
    std::function<void(int)> m_click;
    std::function<void(int)> m_doubleClick;
};

// Every lobby list is read-only and selects one whole row at a time, with no row header or
// horizontal scroll bar.
QTableWidget* MakeList(QWidget* parent, int id)
{
    auto* list = new QTableWidget(parent);
    SetControlId(list, id);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->setVisible(false);
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setStretchLastSection(false);
    list->setShowGrid(false);
    list->setAlternatingRowColors(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

// When the resource picture is missing, the button shows the text instead; otherwise the text
// becomes the tooltip. Auto-default stays off so that focus never takes the Enter key from Go to
// Table.
QPushButton* MakeBitmapButton(QWidget* parent, int id, int bitmap, const char* text)
{
    auto* button = new QPushButton(parent);
    SetControlId(button, id);
    QPixmap picture = ResourcePixmap(bitmap);
    if (picture.isNull()) {
        button->setText(text);
    } else {
        // The pictures carry red as their transparent colour.
        picture.setMask(picture.createMaskFromColor(QColor(255, 0, 0), Qt::MaskInColor));
        button->setIcon(QIcon(picture));
        button->setIconSize(picture.size());
        button->setFlat(true);
        button->setToolTip(text);
    }
    button->setAutoDefault(false);
    return button;
}
} // namespace

// The sockets get their owner before anything can dispatch on them. Running InitListColumns here
// gives the lists headers before RunLobby copies the edition flag in.
CTarvexDlg::CTarvexDlg(QWidget* parent) : QDialog(parent)
{
    m_lobbySocket.m_owner = this;
    m_deskInfoSocket.m_owner = this;
    setWindowTitle("Tarvex");
    BuildControls();
    // Again at start-up, once the edition is known.
    InitListColumns();
}

// The log-on dialog pointer is cleared before the sockets close, so the socket's processor holds
// no pointer to a dialog that may be gone. The table window is deleted directly here, not
// deferred.
CTarvexDlg::~CTarvexDlg()
{
    m_lobbySocket.m_process.m_logonDialog = nullptr;
    m_lobbySocket.Close();
    m_deskInfoSocket.Close();
    delete m_tableWindow;
    m_tableWindow = nullptr;
}

// All controls are children of the canvas and placed in dialog units. The menu bar sits above the
// canvas in the layout.
void CTarvexDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menuBar = new QMenuBar(this);
    QMenu* help = m_menuBar->addMenu("&Help");
    QAction* helpItem = help->addAction("Help");
    SetControlId(helpItem, ID_HELP_HELP);
    helpItem->setIcon(ResourceIcon(156));
    QAction* aboutItem = help->addAction("About...");
    SetControlId(aboutItem, ID_HELP_ABOUT);
    QObject::connect(helpItem, &QAction::triggered, this, [this] { OnHelp(); });
    QObject::connect(aboutItem, &QAction::triggered, this, [this] { OnAbout(); });
    layout->setMenuBar(m_menuBar);

    m_client = new CLobbyCanvas(
        this,
        [this](QPainter& painter) {
            // m_background is loaded only by InitDialog, and only when the file exists. If it is
            // missing or fails to load, the gradient and the text banner are drawn instead.
            if (!m_background.isNull()) {
                painter.drawImage(0, 0, m_background);
            } else {
                QLinearGradient felt(0, 0, 0, CLIENT_HEIGHT);
                felt.setColorAt(0, QColor(12, 70, 40));
                felt.setColorAt(1, QColor(4, 36, 20));
                painter.fillRect(rect(), felt);
                // Without the background picture the banner is a plain line of text.
                painter.setFont(UiFont(20, true));
                painter.setPen(QColor(230, 190, 90));
                painter.drawText(BANNER_RECT, Qt::AlignCenter, "Kelvane Texas Hold'em");
            }
            // Until a photo arrives, a translucent square marks its place.
            if (!m_ownPhoto.isNull())
                painter.drawImage(PHOTO_RECT, m_ownPhoto);
            else
                painter.fillRect(PHOTO_RECT, QColor(255, 255, 255, 40));
            painter.setFont(UiFont(16, true));
            painter.setPen(QColor(255, 118, 88));
            painter.drawText(QPoint(210, 44 + 14), WelcomeText());
            if (!m_notice.isEmpty()) {
                painter.setFont(UiFont(13, true));
                painter.drawText(NOTICE_RECT.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                 m_notice);
            }
        },
        [this](QPoint point) {
            if (BANNER_RECT.contains(point))
                ShellOpenUrl(QUrl(PRODUCT_URL));
        },
        [this](QPoint point) {
            m_client->setCursor(BANNER_RECT.contains(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        });
    m_client->setFixedSize(CLIENT_WIDTH, CLIENT_HEIGHT);
    layout->addWidget(m_client);
    setFont(DialogFont());

    // As the default button, Go to Table receives Enter pressed anywhere in the lobby.
    m_goToTable = new QPushButton("Go to Table", m_client);
    SetControlId(m_goToTable, IDC_GO_TO_TABLE);
    m_goToTable->setDefault(true);
    m_goToTable->setAutoDefault(true);
    PlaceDlu(m_goToTable, 174, 212, 82, 20);
    QObject::connect(m_goToTable, &QPushButton::clicked, this, [this] { OnGoToTable(); });

    // These are the first positions; StartEdition hides New Journey and New User and moves the
    // other three up.
    m_newJourney = MakeBitmapButton(m_client, IDC_NEW_JOURNEY, 143, "New Journey");
    PlaceDlu(m_newJourney, 380, 75, 61, 21);
    m_newUser = MakeBitmapButton(m_client, IDC_NEW_USER, 144, "New User");
    PlaceDlu(m_newUser, 380, 113, 61, 21);
    m_gameSetting = MakeBitmapButton(m_client, IDC_GAME_SETTING, 145, "Settings");
    PlaceDlu(m_gameSetting, 380, 152, 61, 21);
    m_statistics = MakeBitmapButton(m_client, IDC_STATISTICS, 148, "Statistics");
    PlaceDlu(m_statistics, 380, 189, 61, 19);
    m_exit = MakeBitmapButton(m_client, IDC_EXIT, 146, "Exit");
    PlaceDlu(m_exit, 380, 223, 61, 19);
    QObject::connect(m_gameSetting, &QPushButton::clicked, this, [this] { OnGameSetting(); });
    QObject::connect(m_statistics, &QPushButton::clicked, this, [this] { OnStatistics(); });
    QObject::connect(m_exit, &QPushButton::clicked, this, [this] { OnExit(); });

    m_changePhoto = new QPushButton("Change photo", m_client);
    SetControlId(m_changePhoto, IDC_CHANGE_PHOTO);
    m_changePhoto->setAutoDefault(false);
    PlaceDlu(m_changePhoto, 387, 35, 53, 16);
    QObject::connect(m_changePhoto, &QPushButton::clicked, this, [this] { OnChangePhoto(); });

    m_tablesGroup = new QGroupBox("Tables", m_client);
    PlaceDlu(m_tablesGroup, 98, 57, 259, 186);
    // Lowering the group box keeps it behind the table list, which is placed inside its frame but
    // is a sibling on the canvas.
    m_tablesGroup->lower();
    QPalette groupPalette = m_tablesGroup->palette();
    groupPalette.setColor(QPalette::WindowText, QColor(240, 220, 160));
    m_tablesGroup->setPalette(groupPalette);
    m_tableList = MakeList(m_client, IDC_TABLE_LIST);
    PlaceDlu(m_tableList, 108, 72, 236, 129);
    m_serverList = MakeList(m_client, IDC_SERVER_LIST);
    PlaceDlu(m_serverList, 19, 53, 78, 190);
    // The server list stays hidden unless the log-on reply reports MODE_SERVER_LIST.
    m_serverList->hide();
    // The click helpers are parented to their lists and are deleted with them. The server list
    // gets no double-click handler.
    new CListClicks(
        m_tableList, [this](int row) { OnClickTableList(row); },
        [this](int row) { OnDblClickTableList(row); });
    new CListClicks(
        m_serverList, [this](int row) { OnClickServerList(row); }, nullptr);

    m_localUsers = new QComboBox(m_client);
    SetControlId(m_localUsers, IDC_LOCAL_USERS);
    PlaceDlu(m_localUsers, 277, 28, 56, 14);
    m_localUsers->hide();
    m_status = new QLabel(m_client);
    SetControlId(m_status, IDC_STATUS);
    // It shows the user's name, which is drawn as typed.
    m_status->setTextFormat(Qt::PlainText);
    PlaceDlu(m_status, 59, 17, 136, 15);
    m_status->hide();
}

// Column 0 holds the table number and is hidden. "ppl" exists only in edition 0, so that edition
// has 5 columns and the others have 4. RefreshTableRow writes at most columnCount cells, so with 4
// columns the people text is never shown.
void CTarvexDlg::InitListColumns()
{
    m_serverList->setColumnCount(1);
    m_serverList->setHorizontalHeaderLabels({"Server Name"});
    m_serverList->setColumnWidth(0, 120);
    QStringList columns = {"Table No", "Table Name", "Limit Type", "H/L"};
    if (m_editionFlag == 0)
        columns << "ppl";
    m_tableList->setColumnCount(static_cast<int>(columns.size()));
    m_tableList->setHorizontalHeaderLabels(columns);
    m_tableList->setColumnHidden(0, true);
    m_tableList->setColumnWidth(1, 120);
    for (int column = 2; column < columns.size(); ++column)
        m_tableList->setColumnWidth(column, 80);
    m_tableList->horizontalHeader()->setStretchLastSection(true);
}

// The program folder is tried first; otherwise the normalized name is returned. The error_code
// overload makes an unreadable path count as absent instead of throwing.
std::string CTarvexDlg::AssetPath(const std::string& name) const
{
    std::string own = JoinPath(ProgramFolder(), name);
    std::error_code error;
    if (std::filesystem::exists(own, error))
        return own;
    return NormalizePath(name);
}

// RunLobby calls this after copying the edition and version in. A false result means the log-on
// failed or the lobby is already ending, and RunLobby then returns without showing the window.
bool CTarvexDlg::InitDialog()
{
    setWindowIcon(ResourceIcon(128));
    m_status->setText(QString::fromUtf8("没有登陆"));
    std::string background = AssetPath("bitmaps/mainbk.jpg");
    std::error_code error;
    if (std::filesystem::exists(background, error))
        m_background.load(QString::fromStdString(background));
    m_lobbySocketConnected = false;
    InitListColumns();
    m_lobbySocket.Create();
    m_deskInfoSocket.Create();
    // Game settings are read before StartEdition, so they are in place when the lobby first
    // answers.
    m_gameSettings = CClientSettings(m_settingsPath).ReadGame();
    return StartEdition();
}

// In this edition the log-on runs here, and a failed log-on ends the lobby before it is ever
// shown.
bool CTarvexDlg::StartEdition()
{
    // The three buttons of the networked edition close up at the top of the column.
    m_newJourney->hide();
    m_newUser->hide();
    PlaceDlu(m_exit, 380, 152, 61, 19);
    PlaceDlu(m_gameSetting, 380, 75, 61, 21);
    PlaceDlu(m_statistics, 380, 113, 61, 19);
    RunLogonDialog();
    UiPause(1000);
    // EndLobby calls done before RunLobby's loop exists. Its finished signal therefore reaches no
    // loop, and the false result is what stops RunLobby.
    if (m_ownLogon.logonState == -1) {
        EndLobby();
        return false;
    }
    // The log-on server may have closed the connection during the pause.
    return !m_ending;
}

// Returns 1 at once when already logged on. The dialog lives on this stack frame, so the socket
// processor and m_logonDialog point at it only while exec runs. That lets replies and closed
// connections reach it.
int CTarvexDlg::RunLogonDialog()
{
    if (m_ownLogon.logonState != -1)
        return 1;
    CLogonDialog dialog(m_clientVersion, &m_lobbySocket, this, m_settingsPath, this);
    m_lobbySocket.m_process.m_logonMode = 1;
    m_lobbySocket.m_process.m_logonDialog = &dialog;
    m_logonDialog = &dialog;
    dialog.exec();
    // A reply after this point finds no dialog and is dropped.
    m_lobbySocket.m_process.m_logonDialog = nullptr;
    m_logonDialog = nullptr;
    int result = 0;
    // Success needs both a sent request and an accepted result. Anything else leaves logonState at
    // -1, which makes StartEdition end the lobby.
    if (dialog.m_requestSent != 0 && dialog.m_logonResult == 1) {
        m_ownLogon.logonState = 1;
        m_serverMode = dialog.m_serverMode;
        // In single-list mode the first server is chosen at once. With a server list, the list is
        // shown for the player to choose.
        if (m_serverMode == CLobbyModel::MODE_SINGLE_LIST)
            m_model.SelectServer(0);
        else if (m_serverMode == CLobbyModel::MODE_SERVER_LIST)
            m_serverList->show();
        // The name is cut to MAX_TEXT (39) characters to match the message field. The session
        // texts are cut to 19.
        m_userName = dialog.m_userName.substr(0, CLogonDialog::MAX_TEXT);
        m_ownLogon.name = m_userName;
        setWindowTitle(QString::fromStdString("Texas Hold'em Client--Connect to " + dialog.m_serverIp));
        m_ownLogon.sessionNumber = dialog.m_sessionNumber;
        m_ownLogon.sessionText1 = dialog.m_sessionText1.substr(0, 19);
        m_ownLogon.sessionText2 = dialog.m_sessionText2.substr(0, 19);
        m_status->setText(QString::fromStdString("Welcome," + m_userName + ",have a nice day"));
        // The server list is asked for only after an accepted log-on, on the same lobby socket.
        RequestServerList();
        result = 1;
    } else {
        m_ownLogon.logonState = -1;
    }
    update();
    m_client->update();
    return result;
}

// The sum is formed in 64 bits and clamped. For example, a base of INT_MAX with a change of 1
// shows INT_MAX instead of wrapping to a negative value, which WelcomeText would show as no text.
void CTarvexDlg::UpdateBankroll(int change)
{
    const int64_t shown = static_cast<int64_t>(m_bankrollBase) + change;
    m_bankrollShown = static_cast<int>(std::clamp<int64_t>(shown, INT_MIN, INT_MAX));
    m_client->update(WELCOME_RECT);
}

void CTarvexDlg::SetNotice(const QString& text)
{
    m_notice = text;
    m_client->update(NOTICE_RECT);
}

// Edition 0 with a known name shows only the greeting. Otherwise a negative shown bankroll draws
// nothing, and any other value draws the name with the bankroll.
QString CTarvexDlg::WelcomeText() const
{
    if (m_editionFlag == 0 && !m_ownLogon.name.empty())
        return QString::fromStdString("Welcome, " + m_ownLogon.name);
    if (m_bankrollShown < 0)
        return QString();
    return QString::fromStdString(m_userName + ":  Bankroll:" + std::to_string(m_bankrollShown));
}

// Sent on the lobby socket with tableId set to 3. The desk-info request in ConnectDeskInfo leaves
// tableId at its default.
void CTarvexDlg::RequestServerList()
{
    MsgRequest request;
    request.code = REQUEST_LIST;
    request.tableId = 3;
    m_lobbySocket.SendFramed(&request, sizeof(request));
}

// The socket is closed and created again for each server, so at most one desk-info connection is
// open. A failed connect sends nothing and leaves the table rows as they were.
void CTarvexDlg::ConnectDeskInfo(std::string ip, int port)
{
    m_deskInfoSocket.Close();
    m_deskInfoSocket.Create();
    if (!m_deskInfoSocket.Connect(ip, port))
        return;
    MsgRequest request;
    request.code = REQUEST_LIST;
    m_deskInfoSocket.SendFramed(&request, sizeof(request));
}

// Every row is rebuilt from the model. Each item keeps its model index under Qt::UserRole.
void CTarvexDlg::RefreshServerList()
{
    const auto& servers = m_model.Servers();
    m_serverList->setRowCount(static_cast<int>(servers.size()));
    for (size_t i = 0; i < servers.size(); ++i) {
        auto* item = new QTableWidgetItem(QString::fromStdString(servers[i].name));
        item->setData(Qt::UserRole, static_cast<int>(i));
        m_serverList->setItem(static_cast<int>(i), 0, item);
    }
}

// Rows outside the model, such as -1, are ignored. The row count only grows here. A cell's text is
// set only when it differs, so an unchanged row keeps its selection and does not repaint.
void CTarvexDlg::RefreshTableRow(int row)
{
    const auto& tables = m_model.Tables();
    if (row < 0 || row >= static_cast<int>(tables.size()))
        return;
    if (m_tableList->rowCount() < static_cast<int>(tables.size()))
        m_tableList->setRowCount(static_cast<int>(tables.size()));
    const STableRow& table = tables[static_cast<size_t>(row)];
    const std::string cells[] = {table.number, table.name, table.limitType, table.limits, table.people};
    for (int column = 0; column < m_tableList->columnCount() && column < 5; ++column) {
        QTableWidgetItem* item = m_tableList->item(row, column);
        QString text = QString::fromStdString(cells[column]);
        if (item == nullptr)
            m_tableList->setItem(row, column, new QTableWidgetItem(text));
        else if (item->text() != text)
            item->setText(text);
    }
}

// A full rebuild: the selection is cleared and the rows are recreated from the model in order.
void CTarvexDlg::RefreshTableList()
{
    m_tableList->clearSelection();
    m_tableList->setRowCount(0);
    for (int row = 0; row < static_cast<int>(m_model.Tables().size()); ++row)
        RefreshTableRow(row);
}

// Records shorter than MsgGameServerInfo are dropped. AddServer returns the index of the server
// whose tables should be fetched, or a negative value. The table list is rebuilt only when adding
// the server changed the number of tables.
void CTarvexDlg::OnGameServerInfo(const char* body, int length)
{
    if (!HasRecord<MsgGameServerInfo>(length))
        return;
    MsgGameServerInfo info = RecordFrom<MsgGameServerInfo>(body, length);
    size_t before = m_model.Tables().size();
    int fetch = m_model.AddServer(info, m_serverMode);
    RefreshServerList();
    if (m_model.Tables().size() != before)
        RefreshTableList();
    if (fetch >= 0) {
        const SGameServerEntry& entry = m_model.Servers()[static_cast<size_t>(fetch)];
        ConnectDeskInfo(entry.ip, entry.deskInfoPort);
    }
}

// A negative fetch closes the desk-info socket, so no rows from the previously chosen server
// arrive afterwards.
void CTarvexDlg::OnClickServerList(int row)
{
    int fetch = m_model.ClickServer(row);
    RefreshTableList();
    if (fetch < 0) {
        m_deskInfoSocket.Close();
        return;
    }
    const SGameServerEntry& entry = m_model.Servers()[static_cast<size_t>(fetch)];
    ConnectDeskInfo(entry.ip, entry.deskInfoPort);
}

// AddTable returns the row it filled. RefreshTableRow ignores a row outside the model.
void CTarvexDlg::OnDeskInfo(const char* body, int length)
{
    if (!HasRecord<MsgDeskInfo>(length))
        return;
    MsgDeskInfo info = RecordFrom<MsgDeskInfo>(body, length);
    RefreshTableRow(m_model.AddTable(info, m_editionFlag == 0));
}

void CTarvexDlg::OnClickTableList(int row)
{
    m_model.ClickTable(row);
}

// The double-clicked row is selected in the model first, so GoToTable picks that table.
void CTarvexDlg::OnDblClickTableList(int row)
{
    m_model.ClickTable(row);
    GoToTable();
}

// ConnectToDesk keeps the event loop running, so m_tableConnecting blocks a second entry from the
// button or a double click. Kinds 2 and 3 go to a library, kind 1 opens a window, and any other
// kind does nothing.
int CTarvexDlg::GoToTable()
{
    if (m_tableConnecting || m_ending)
        return 0;
    STableTarget target;
    if (!ChooseTable(target))
        return 0;
    if (target.gameKind == 2 || target.gameKind == 3)
        return StartOutsideTable(target);
    if (target.gameKind != 1)
        return 0;
    // Only one table window exists at a time. Its socket closes at once, while the object itself
    // is deleted later.
    if (m_tableWindow != nullptr) {
        // The old window may be inside one of its own waits: it goes once control is back in the loop.
        CTableWindowDlg* old = m_tableWindow;
        m_tableWindow = nullptr;
        old->m_deskSocket.Close();
        old->hide();
        old->deleteLater();
    }
    auto* window = new CTableWindowDlg(this);
    window->m_deskSocket.m_process.m_lobby = this;
    window->m_deskSocket.m_process.m_tableWindow = window;
    window->m_deskSocket.SetServerAddress(target.ip, target.mainPort);
    window->m_tableNumber = target.tableNumber;
    m_tableWindow = window;
    // The lobby keeps answering while the table connects; meanwhile the button says so and a second
    // "Go to Table" waits for this one.
    m_tableConnecting = true;
    m_goToTable->setText("connecting...");
    m_goToTable->setEnabled(false);
    // The QPointer notices if the window is deleted while it connects. Comparing with
    // m_tableWindow catches a window that was replaced or dropped meanwhile, for example by
    // closeEvent.
    QPointer<CTableWindowDlg> joined(window);
    bool connected = window->ConnectToDesk();
    m_tableConnecting = false;
    m_goToTable->setText("Go to Table");
    m_goToTable->setEnabled(true);
    if (!connected || joined.isNull() || m_tableWindow != window || m_ending)
        return 0;
    // The lobby hides first. After the pause, the table window is shown only if it is still the
    // current one.
    OnTableJoined(window);
    hide();
    UiPause(500);
    if (m_tableWindow == window)
        window->show();
    return 0;
}

// Returns -1 when the library is missing and 0 in every other case, including a library without
// StartDesk. The address is copied into a NUL-terminated buffer because StartDesk takes char*. The
// lobby is passed to it as void*.
int CTarvexDlg::StartOutsideTable(const STableTarget& target)
{
    // The outside table libraries are looked for in the program's own folder only.
    CSharedLibrary library(target.gameKind == 2 ? "libPellin.so" : "libGorvel.so", m_tableLibraryFolder);
    if (!library.IsLoaded()) {
        // The box is titled with the application name, or "Tarvex" when that name is empty.
        ShowMessageBox(this, "Dll not loaded",
                       QCoreApplication::applicationName().toStdString().empty()
                           ? "Tarvex"
                           : QCoreApplication::applicationName().toStdString());
        return -1;
    }
    using StartDeskFunction = int(int, char*, int, void*);
    StartDeskFunction* start = library.FindFunction<StartDeskFunction>("StartDesk");
    if (start == nullptr)
        return 0;
    std::vector<char> ip(target.ip.begin(), target.ip.end());
    ip.push_back('\0');
    start(target.tableNumber, ip.data(), target.mainPort, this);
    return 0;
}

// Statistics replies are used only while a statistics view exists; otherwise they are dropped.
void CTarvexDlg::OnStatsReply(const char* body, int length)
{
    if (m_statisticsView)
        m_statisticsView->SetStatistics(body, length);
}

// A size of zero or less loads the default photo file. A positive size must be within
// PHOTO_MAX_BYTES and fit in the bytes after the prefix: for a 1000-byte body, size may be at most
// 1000 - PHOTO_PREFIX_SIZE. Any other size returns without a repaint.
void CTarvexDlg::OnOwnPhoto(const char* body, int length)
{
    if (!HasRecord<MsgPhoto>(length))
        return;
    MsgPhotoHeader header = RecordFrom<MsgPhotoHeader>(body, length);
    int size = header.size;
    if (size <= 0) {
        std::string path = AssetPath("bitmaps/photo1.jpg");
        std::error_code error;
        QImage photo;
        if (std::filesystem::exists(path, error) && photo.load(QString::fromStdString(path)))
            m_ownPhoto = photo;
    } else if (size <= PHOTO_MAX_BYTES && size <= length - PHOTO_PREFIX_SIZE) {
        QImage photo =
            QImage::fromData(reinterpret_cast<const uchar*>(body) + PHOTO_PREFIX_SIZE, size, "JPG");
        if (!photo.isNull())
            m_ownPhoto = photo;
    } else {
        return;
    }
    m_client->update();
}

// A refusal only marks the player as not logged on and keeps the old session fields. On
// acceptance, the name comes from m_userName, cut to MAX_TEXT, not from the reply.
void CTarvexDlg::OnLogonReply(const char* body, int length)
{
    if (!HasRecord<MsgLogonReply>(length))
        return;
    MsgLogonReply reply = RecordFrom<MsgLogonReply>(body, length);
    if (reply.result != LOGON_ACCEPTED) {
        m_ownLogon.logonState = -1;
        return;
    }
    m_ownLogon.sessionNumber = reply.sessionNumber;
    m_ownLogon.sessionText1 = WireText(reply.sessionText1);
    m_ownLogon.sessionText2 = WireText(reply.sessionText2);
    m_ownLogon.logonState = 1;
    m_ownLogon.name = m_userName.substr(0, CLogonDialog::MAX_TEXT);
    m_status->setText(QString::fromStdString("Welcome," + m_userName + ",have a nice day"));
}

// With a log-on dialog open, the close goes to that dialog and the lobby stays. Once ending,
// nothing is done. Otherwise, after a pause, the player is told and the lobby ends.
void CTarvexDlg::OnServerClosed()
{
    if (m_logonDialog != nullptr) {
        // Still logging on: the dialog connects again at its next try, and a request that waits for its
        // reply learns at once that none will come.
        m_lobbySocketConnected = false;
        m_logonDialog->OnConnectionClosed();
        return;
    }
    if (m_ending)
        return;
    UiPause(1000);
    ShowMessageBox(this, "Server Error,Application will close", "Close", MB_OK, MB_ICON_ERROR);
    EndLobby();
}

// The question defaults to No; only Yes ends the lobby.
void CTarvexDlg::OnExit()
{
    if (ShowMessageBox(this, "Are you sure you want to exit?", "Close", MB_YESNO, MB_ICON_QUESTION, ID_NO) ==
        ID_YES)
        EndLobby();
}

// The close is always ignored: the window goes only through EndLobby's done. On Yes, the table
// window is dropped as in GoToTable, and the lobby pauses before ending.
void CTarvexDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_ending)
        return;
    if (ShowMessageBox(this, "Are you sure you want to exit?", "Close", MB_YESNO, MB_ICON_QUESTION, ID_NO) !=
        ID_YES)
        return;
    if (m_tableWindow != nullptr) {
        CTableWindowDlg* old = m_tableWindow;
        m_tableWindow = nullptr;
        old->m_deskSocket.Close();
        old->hide();
        old->deleteLater();
    }
    UiPause(2000);
    EndLobby();
}

void CTarvexDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape never reaches the dialog's cancel (the Statistics button).
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTarvexDlg::reject()
{
    // Only EndLobby ends the lobby; Escape and the cancel path do nothing.
}

// Any accept path asks the exit question instead of closing the dialog.
void CTarvexDlg::accept()
{
    OnExit();
}

// OnLobbyEnding runs only on the first call. Every call still closes the desk-info socket and
// finishes the dialog. The finished signal quits the loop in RunLobby.
void CTarvexDlg::EndLobby()
{
    const bool first = !m_ending;
    m_ending = true;
    if (first)
        OnLobbyEnding();
    m_deskInfoSocket.Close();
    // The program ends with the lobby: the table window and every dialog opened over the lobby end too,
    // so no nested loop of theirs keeps the lobby's own loop from returning.
    if (m_tableWindow != nullptr)
        m_tableWindow->EndWithLobby();
    // Only visible child dialogs are ended, each with Rejected, so their own exec loops return
    // before the lobby's loop.
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->done(QDialog::Rejected);
    QDialog::done(QDialog::Accepted);
}

// The dialog edits a copy. Only a true result stores it, saves it to the settings file and reports
// the change.
void CTarvexDlg::OnGameSetting()
{
    if (!CLobbyDialogs::gameSettings) {
        LogLine("client: no game settings dialog");
        return;
    }
    SGameSettings settings = m_gameSettings;
    if (CLobbyDialogs::gameSettings(this, settings, m_editionFlag)) {
        m_gameSettings = settings;
        SaveGameSettings();
        OnGameSettingsChanged();
    }
}

void CTarvexDlg::SaveGameSettings()
{
    CClientSettings(m_settingsPath).WriteGame(m_gameSettings);
}

// The view is made once and reused. Each opening clears what it received, sets the user name and
// sends a new request before showing it.
void CTarvexDlg::OnStatistics()
{
    if (!m_statisticsView) {
        if (!CLobbyDialogs::statistics) {
            LogLine("client: no statistics dialog");
            return;
        }
        m_statisticsView = CLobbyDialogs::statistics(this, m_lobbySocket);
        if (!m_statisticsView)
            return;
    }
    m_statisticsView->ClearReceived();
    m_statisticsView->SetUserName(m_userName);
    MsgStatsRequest request;
    m_lobbySocket.SendFramed(&request, sizeof(request));
    if (QWidget* widget = m_statisticsView->Widget())
        widget->show();
}

// The hook receives the photo by reference and may replace it, so the canvas is repainted
// afterwards.
void CTarvexDlg::OnChangePhoto()
{
    if (!CLobbyDialogs::changePhoto) {
        LogLine("client: no photo dialog");
        return;
    }
    CLobbyDialogs::changePhoto(this, m_ownPhoto, m_lobbySocket);
    m_client->update();
    OnPhotoDialogDone();
}

// Each edition opens its own help file.
void CTarvexDlg::OnHelp()
{
    ShellOpenFile(m_editionFlag == 0 ? "client.chm" : "personal.chm");
}

void CTarvexDlg::OnAbout()
{
    CConfigLibrary::ShowAboutDlg(this, m_editionFlag == 0 ? "Networked edition" : "Single-player edition",
                                 "Tarvex Texas Hold'em client 1.80");
}
