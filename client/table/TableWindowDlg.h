#pragma once
// The table window: the player's view of one table of a game server, a modeless dialog of which the
// lobby keeps at most one. It owns the desk socket to the game server's main port; the socket's
// dispatcher delivers the table's messages to the handlers below, which hand them to the table model
// and then carry out what the model asks for (sounds, moves, records to send). The scene is composed in
// one image on every paint.
//
// The waits for replies (table log-on, bankroll, chips) run nested event loops, bounded by 4000 handled
// messages and 20 seconds, and end early when the window closes or loses its connection; a wait never
// reads the window after it is gone. Moves and the blink run on the window's own timers, which stop
// before the window is destroyed. Window thread only.

#include "client/drawing/HandLog.h"
#include "client/net/DeskSocket.h"
#include "client/table/TableModel.h"
#include "client/table/TableScene.h"
#include "engine/server/GameServerConfig.h"

#include <QDialog>
#include <QImage>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class CTarvexDlg;
class CUiWait;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class CMySliderControl;
class QTimer;
class CTableCanvas;

// The player's session for a table log-on and the settings the window draws with, as the lobby holds them
// (or a caller sets them for a window without a lobby).
struct STableSession
{
    std::string name;
    bool loggedOn = false;
    int sessionNumber = 0;
    std::string text1;
    std::string text2;
};

// The single-player edition's part of a table window: the lobby that hosts the table in its own process.
// Null in the networked edition.
class CSingleTableHost
{
public:
    virtual ~CSingleTableHost() = default;
    // Start: the table deals.
    virtual void ResumeTable(int tableNumber) = 0;
    // Table Setting: the player edits the table; false when nothing was changed.
    virtual bool EditTable(QWidget* owner, int tableNumber, GameDeskRecord& edited) = 0;
    // The table is rebuilt from the edited record.
    virtual void RebuildTable(int tableNumber, const GameDeskRecord& edited) = 0;
    // The player left the table or lost it: the lobby takes its user up again.
    virtual void OnTableLeft() = 0;
};

class CTableWindowDlg : public QDialog
{
public:
    // Control and command ids.
    enum
    {
        IDC_CHAT_LIST = 1000,
        IDC_FOLD = 1017,
        IDC_CHECK_CALL = 1018,
        IDC_BET_RAISE = 1019,
        IDC_CHAT_EDIT = 1020,
        IDC_POT_TEXT = 1022,
        IDC_INFO_LINE = 1024,
        IDC_SEND = 1025,
        IDC_I_AM_BACK = 1026,
        IDC_EXIT = 1027,
        IDC_START = 1028,
        IDC_SHOW_HAND = 1039,
        IDC_SHOW_ODDS = 1041,
        IDC_SLIDER = 1064,
        ID_TABLE_SETTING = 32771,
    };
    // Seat buttons in seat order.
    static constexpr int SEAT_BUTTON_IDS[10] = {1005, 1007, 1006, 1011, 1010, 1009, 1008, 1013, 1012, 1014};
    // The bounds of a wait for a reply.
    static constexpr int WAIT_MESSAGES = 4000;
    static constexpr int WAIT_MS = 20000;
    static constexpr int CANVAS_HEIGHT = 672;
    // The chat list's lines; the most new ones added at once, and the pause between two such batches.
    static constexpr int CHAT_LIST_LINES = 500;
    static constexpr int CHAT_BATCH = 100;
    static constexpr int CHAT_FLUSH_MS = 100;

    explicit CTableWindowDlg(CTarvexDlg* lobby, QWidget* parent = nullptr);
    ~CTableWindowDlg() override;

    // Connects the desk socket to the address the lobby set and asks to join the table. False on failure
    // (after a box).
    bool ConnectToDesk();

    // The table's messages (from the desk socket's dispatcher).
    void OnActionRequest(const char* body, int length);
    void OnAction(const char* body, int length);
    void OnChat(const char* body, int length);
    void OnPlayerInfo(const char* body, int length);
    void OnTableState(const char* body, int length);
    void OnCard(const char* body, int length);
    void OnSeat(const char* body, int length);
    void OnGameState(const char* body, int length);
    void OnShowdown(const char* body, int length);
    void OnChipsReply(const char* body, int length);
    void OnBankrollReply(const char* body, int length);
    void OnPlayerPhoto(const char* body, int length);
    void OnTableLogonOk(const char* body, int length);
    // The desk socket was closed by the server (queued from the socket's close notice).
    void OnConnectionLost();

    // The single-player edition: Start shows and Table Setting is offered.
    void SetSingleTable(CSingleTableHost* host);
    CSingleTableHost* SingleTable() const { return m_single; }
    // Start (single-player edition): a seat is needed; then the table deals and Start hides.
    void OnStart();
    // Table Setting (single-player edition): the table edited, rebuilt and the window reset.
    void OnTableSetting();
    // After a rebuild: the chips go back, the seat and the hand are cleared, Start shows again.
    void ResetTable();

    // Logs on to the table unless done; waits for the answer.
    void LogOnTable();
    // Takes the seat: log-on, bankroll, chips dialog, chips reply, then the seat.
    void SitDown(int seat);
    // 1 when the bankroll is above 0; else a box and 0.
    int CheckBankroll();
    // Leaves without asking.
    void LeaveTable();
    // The lobby ends: the connection closes (a connect under way ends) and the window ends with every dialog
    // it opened, without a word to the table.
    void EndWithLobby();
    void OnExit();
    void OnIAmBack();
    void OnSendChat();
    void OnActionButton(int id);

    // For a window without a lobby (tests, the screenshot program): the session and settings to use.
    void SetSession(const STableSession& session) { m_session = session; }
    void SetSettings(int backgroundIndex, int cardBackIndex);
    // The runtime folder that holds "bitmaps" (empty: the working folder); for every window made later.
    static void SetAssetFolder(const std::string& folder);
    static const std::string& AssetFolder();
    // Where the hand log goes ("ClientLog.txt" of the working folder unless set); for windows made later.
    static void SetHandLogPath(const std::string& path);
    // The chips dialog: runs modally and sends the purchase itself; true when it was sent. Replaceable.
    static std::function<bool(CTableWindowDlg* window, int bankroll)> s_runChipsDialog;

    // What tests and the lobby read.
    const CTableModel& Model() const { return m_model; }
    CTableScene& Scene() { return m_scene; }
    QWidget* Canvas() const;
    bool IsFinished() const { return m_finished; }
    // Ended, or its connection is lost or closed: nothing more is asked of the table.
    bool Gone() const { return m_finished || m_connectionLost || !m_deskSocket.IsOpen(); }
    bool IsWaiting() const { return !m_waits.empty(); }
    // The window's own timers still running (the chip stacks' moves end by themselves and stop with them).
    int RunningMoves() const { return static_cast<int>(m_timers.size()); }
    // Composes the table picture as the window shows it.
    QImage ComposeFrame();
    // Paints the scene into the canvas painter (the canvas calls it).
    void PaintCanvas(class QPainter& painter, const QRect& area);
    void CanvasClicked(QPoint point);

    // Set by the lobby before ConnectToDesk.
    int m_tableNumber = 0;
    CDeskSocket m_deskSocket;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    // Counts a handled message and wakes the waits.
    void Handled();
    // Carries out the model's effects, then brings the controls up to date and repaints.
    void Apply();
    void SyncControls();
    // Chat lines join the chat list in batches of at most CHAT_BATCH lines, one batch every CHAT_FLUSH_MS,
    // so that a flood of chat costs the window little more than reading it and the hand's records behind
    // it are handled at once. During a flood the backlog keeps no more lines than the list shows, the
    // oldest going first; once the flood ends the list holds the latest lines, all of them, in order.
    void AddChatLine(std::string line);
    void FlushChat();
    template <class T> bool Send(const T& record);
    bool SendBytes(const std::vector<uint8_t>& bytes);
    // Runs a nested wait until done() holds, the bounds pass, or the window closes. False unless done()
    // held. The caller checks that the window still exists before touching it.
    bool Wait(const std::function<bool()>& done);
    void CancelWaits();
    // Ends the dialog: timers and moves stop, waits end, the window hides, the lobby shows again.
    void EndDialog();
    // Ends every dialog this window opened that is still shown.
    void CloseOwnDialogs();
    void ShowLobby();
    void TellTableLeft();
    // The last steps of every way out: the seat goes, the connection closes, the window ends, the lobby
    // shows.
    void FinishLeaving();
    // Single-player edition, at a hand start: leaves when the player is broke or alone with chips.
    bool CheckSingleTableEnd();
    void WriteHandLog(const std::string& line);
    int Scaled(int ms) const;

    // Moves: a timer that calls step until it returns false.
    void StartTimer(int firstMs, int everyMs, std::function<bool()> step);
    void StopMotion();
    void FlyBets(int seat);
    void MoveDealer(int seat);
    void FoldCards(int seat);
    // Pot picture operations, carried out in order.
    struct SPotOp
    {
        STableEffect::Kind kind;
        int seat;
        int amount;
        int delayMs;
    };
    void QueuePot(const SPotOp& op);
    void RunPotQueue();

    CTarvexDlg* m_lobby = nullptr;
    STableSession m_session;
    int m_backgroundIndex = 1;
    int m_cardBackIndex = 1;
    CTableModel m_model;
    CTableScene m_scene;
    std::string m_handLogPath;
    CHandLog m_handLog;

    QMenuBar* m_menuBar = nullptr;
    CTableCanvas* m_canvas = nullptr;
    QPushButton* m_fold = nullptr;
    QPushButton* m_checkCall = nullptr;
    QPushButton* m_betRaise = nullptr;
    QPushButton* m_start = nullptr;
    class QAction* m_tableSetting = nullptr;
    CSingleTableHost* m_single = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_iAmBack = nullptr;
    QPushButton* m_send = nullptr;
    std::array<QPushButton*, 10> m_seatButtons{};
    QLineEdit* m_chatEdit = nullptr;
    QListWidget* m_chatList = nullptr;
    QLineEdit* m_potText = nullptr;
    QLineEdit* m_infoLine = nullptr;
    QCheckBox* m_showHand = nullptr;
    QCheckBox* m_showOdds = nullptr;
    CMySliderControl* m_slider = nullptr;
    QTimer* m_blinkTimer = nullptr;
    QTimer* m_chatTimer = nullptr;
    std::deque<std::string> m_chatBacklog;
    // The size the list gives a line of text: its width beyond the text's, and its height.
    int m_chatLineExtra = 0;
    int m_chatLineHeight = 0;
    QImage m_frame;

    std::vector<QTimer*> m_timers;
    std::deque<SPotOp> m_potQueue;
    bool m_potBusy = false;
    std::vector<CUiWait*> m_waits;
    int m_handled = 0;
    int m_handSerial = 0;
    bool m_loggingOn = false;
    bool m_sitting = false;
    bool m_chipsDialogShown = false;
    bool m_chipsDialogCancelled = false;
    bool m_finished = false;
    bool m_connectionLost = false;
    bool m_syncing = false;
};
