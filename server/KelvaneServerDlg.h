#pragma once
// The operator's window and the owner of the whole server: it builds the server stack from the settings
// files, starts serving at once, shows every table with its limits, players and state, and lets the
// operator start and stop the tables, look at a table, send an announcement, invite a friend, edit the
// settings through the configuration library and close the server. The window's own drawing (the
// background, the banner, the address and the two counts) and the animation while the server runs are
// here too. The start, stop and close logic is the controller's; the game server's hooks arrive here as
// queued calls. Without a display the window prints what it would show. Window thread only.

#include <QDialog>
#include <QImage>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/FinalKelvaneGameServer.h"
#include "server/ServerController.h"
#include "server/ServerStack.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPainter;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class CUiSocketNotifier;
class CWindowRelay;

class CKelvaneServerDlg : public QDialog, public CConsoleHooks
{
public:
    enum
    {
        IDD = 102,
        IDR_MENU = 131,
        IDI_ICON = 128,
        IDB_BANNER = 133,
        IDR_ANIMATION = 150,
        IDC_START = 1000,
        IDC_QUIT = 1001,
        IDC_TABLE_LIST = 1003,
        IDC_INVITE = 1006,
        IDC_ANNOUNCEMENT = 1007,
        IDC_ANIMATION = 1013,
        IDC_SEND = 1037,
        ID_LOGIN_IP_PORT = 32774,
        ID_GAME_SERVER_SETTING = 32771,
        ID_TABLE_SETTING = 32772,
        ID_USER_SETTING = 32781,
        ID_RANDOM_COMPUTER = 32782,
        ID_GAME_SETTINGS = 32778,
        ID_ABOUT = 32779,
        ID_EXIT = 32777
    };
    // The client area: the background bitmap's size, and the window's size in dialog units.
    static constexpr int BACKGROUND_WIDTH = 1000;
    static constexpr int BACKGROUND_HEIGHT = 800;
    static constexpr int CLIENT_WIDTH_DLU = 420;
    static constexpr int CLIENT_HEIGHT_DLU = 255;
    static constexpr int ANIMATION_FRAME_MS = 120;
    static constexpr size_t MAX_WAITING_NOTICES = 20;
    static constexpr const char* NOTICE_CAPTION = "KelvaneServer";
    static constexpr const char* BACKGROUND_FILE = "bitmaps/serverbak.jpg";
    static constexpr const char* TITLE = "DoderOduzo Server (Home Edition)";
    static constexpr const char* ADDRESS_QUESTION =
        "The server ip address is not correctly set.The client will not be able to connect to this computer "
        "if you do not correct it.\n Do you want to change it now?";

    // folder: the working folder of the settings files ("" for the current directory).
    explicit CKelvaneServerDlg(const std::string& folder = "", QWidget* parent = nullptr);
    ~CKelvaneServerDlg() override;

    // Builds and starts everything, in the console's order; then the window shows the tables.
    void OnInitDialog();
    // OnInitDialog, then the window's own loop until the close. The dialog's result.
    int DoModal();

    // The Start button; 1 when the start failed.
    int ToggleServer();
    // The close (Quit, Exit, the window's close box): asks first. ask false: the close of a termination
    // signal. True once everything is closed.
    bool OnClose(bool ask = true);
    void OnQuit() { OnClose(); }
    void OnExit() { OnClose(); }
    // A termination signal: any box or overview still open goes, then the close runs without its question.
    void OnTerminationSignal();
    // The pipe end that carries termination signals; its bytes are read with drain.
    void WatchSignals(int fd, std::function<int()> drain);
    // With end set, an automatic start that fails (a port that cannot listen, or no link to the database
    // server) closes the console at once (a server without a display then ends, for its service manager to
    // see); FailedToStart tells afterwards.
    void SetEndOnFailedStart(bool end) { m_endOnFailedStart = end; }
    bool FailedToStart() const { return m_failedToStart; }
    // The close lost records of the game server's run (neither stored nor kept for the next start).
    bool RecordsLost() const { return m_controller->RecordsLost(); }

    // A notice for the operator (from the database workers and the link, posted to the window thread): shown
    // in a box, one box at a time. Notices that come while it is open wait and are shown together in one box
    // once it is answered (the last MAX_WAITING_NOTICES of them, with the count of those left out). After a
    // termination signal or the close they go to the log.
    void OnOperatorNotice(const std::string& text);

    void OnSendAnnouncement();
    void OnInviteFriend();
    // The overview of the table at that row; nothing for a row that is not there.
    void OnDblclkTableList(int row);
    void OnLoginIpPort();
    void OnGameServerSetting();
    void OnTableSetting();
    void OnUserSetting();
    void OnRandomComputerPlayer();
    void OnGameSettings();
    void OnAbout();

    // The table list.
    void InitTableListColumns();
    // One row per table, in the game server's order; only when the list has no rows yet.
    void FillTableList();
    // The row of the first table with that id, when the list has it.
    void RefreshTableRow(int tableId);
    void FillTableRow(int row, const STableView& table);

    // CConsoleHooks (window thread, posted by the game server).
    void UpdateLoginPlayerCount() override;
    void OnTableChanged(int tableId) override;
    void OnTableRowChanged(int tableId) override;

    // The drawing of the client area.
    void PaintConsole(QPainter& painter);
    void DrawBanner(QPainter& painter);
    void DrawServerAddress(QPainter& painter);
    void DrawPlayerCounts(QPainter& painter);

    CServerStack& Stack() { return *m_stack; }
    CServerController& Controller() { return *m_controller; }
    QWidget* Client() const { return m_client; }
    QTreeWidget* TableList() const { return m_list; }
    int LoginPlayerCount() const { return m_loginCount.load(); }
    int ComputerPlayerCount() const { return m_computerCount.load(); }
    bool IsAnimationPlaying() const;
    // The cells of a row as shown (tests).
    std::vector<std::string> RowTexts(int row) const;
    QAction* MenuAction(int id) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // Escape never closes the console.
    void reject() override {}

private:
    void BuildMenu();
    void BuildControls();
    void UpdateButton();
    void PlayAnimation(bool play);
    void NextAnimationFrame();
    void InvalidateCounts();
    void CheckServerAddress();
    void PrintAddress();
    void PrintCounts();

    // A child of the window, so it outlives the stack, whose threads hand their calls to it until they end.
    CWindowRelay* m_relay = nullptr;
    std::unique_ptr<CServerStack> m_stack;
    std::unique_ptr<CServerController> m_controller;
    QMenuBar* m_menu = nullptr;
    QWidget* m_client = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_quit = nullptr;
    QPushButton* m_invite = nullptr;
    QPushButton* m_send = nullptr;
    QLineEdit* m_announcement = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_animation = nullptr;
    QTimer* m_animationTimer = nullptr;
    std::vector<QImage> m_frames;
    size_t m_frame = 0;
    std::map<int, QAction*> m_actions;
    QImage m_background;
    QImage m_banner;
    std::atomic<int> m_loginCount{0};
    std::atomic<int> m_computerCount{0};
    // What the window printed last without a display, so only changes are printed.
    std::vector<std::string> m_printedRows;
    std::string m_printedCounts;
    std::unique_ptr<CUiSocketNotifier> m_signals;
    std::function<int()> m_drainSignals;
    bool m_initialised = false;
    bool m_endOnFailedStart = false;
    bool m_failedToStart = false;
    bool m_animationPlaying = false;
    // The notices that wait for the open notice box, and how many older ones were left out.
    std::vector<std::string> m_waitingNotices;
    size_t m_noticesLeftOut = 0;
    bool m_noticeOpen = false;
    bool m_terminating = false;
    // The operator who closed the window answers the notices told during the close.
    bool m_closeNoticesAnswered = false;
};
