#pragma once
// The lobby: the program's main window. Starts the networking, runs the log-on dialog, lists the game
// servers and their tables, opens one table window at a time, and offers settings, statistics, a photo,
// help and an about box. Owns the lobby socket and the table-information socket, the player's own session
// and the lists (CLobbyModel). Window thread only.
//
// The dialogs behind Settings, Statistics and Change photo are reached through CLobbyDialogs, which their
// own code fills in; while a slot is empty its button does nothing.

#include "client/lobby/ClientSettings.h"
#include "client/lobby/LobbyModel.h"
#include "client/lobby/OwnLogon.h"
#include "client/net/DeskInfoSocket.h"
#include "client/net/LobbySocket.h"

#include <QDialog>
#include <QImage>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QMenuBar;
class QPushButton;
class QTableWidget;
class QComboBox;
class QGroupBox;
class CTableWindowDlg;
class CLogonDialog;

// A modeless statistics view as the lobby drives it.
class CStatisticsView
{
public:
    virtual ~CStatisticsView() = default;
    virtual QWidget* Widget() = 0;
    virtual void ClearReceived() = 0;
    virtual void SetUserName(const std::string& name) = 0;
    virtual void SetStatistics(const char* body, int length) = 0;
};

struct CLobbyDialogs
{
    // Runs the game settings dialog; true when the player changed the settings.
    static std::function<bool(QWidget* owner, SGameSettings& settings, int edition)> gameSettings;
    // Runs the photo dialog with the current photo, which it may replace; the dialog uploads a new photo
    // itself.
    static std::function<void(QWidget* owner, QImage& photo, CLobbySocket& socket)> changePhoto;
    // Makes the statistics view (once per lobby) for the lobby socket.
    static std::function<std::unique_ptr<CStatisticsView>(QWidget* owner, CLobbySocket& socket)> statistics;
};

class CTarvexDlg : public QDialog
{
public:
    // Control and command ids.
    enum
    {
        IDC_TABLE_LIST = 1000,
        IDC_GO_TO_TABLE = 1004,
        IDC_SERVER_LIST = 1028,
        IDC_NEW_USER = 1031,
        IDC_GAME_SETTING = 1032,
        IDC_NEW_JOURNEY = 1033,
        IDC_STATUS = 1035,
        IDC_CHANGE_PHOTO = 1037,
        IDC_LOCAL_USERS = 1040,
        IDC_EXIT = 1,       // the OK id
        IDC_STATISTICS = 2, // the cancel id
        ID_HELP_HELP = 32775,
        ID_HELP_ABOUT = 32773,
    };
    // Client-area pixels of the pictures and texts drawn on the background.
    static constexpr int CLIENT_WIDTH = 690;
    static constexpr int CLIENT_HEIGHT = 480;
    static constexpr int SINGLE_PLAYER_PORT = 12165;

    explicit CTarvexDlg(QWidget* parent = nullptr);
    ~CTarvexDlg() override;

    // The start-up: networking, settings and, in the networked edition, the log-on. False when the lobby
    // must end at once (no log-on).
    bool InitDialog();

    // Makes sure the player is logged on: runs the log-on dialog unless already logged on. True only when
    // the player is logged on afterwards.
    int RunLogonDialog();
    // The shown bankroll becomes the base plus change.
    void UpdateBankroll(int change);

    // The lobby's half of "Go to Table": 0, or -1 after "Dll not loaded".
    int GoToTable();
    void OnGoToTable() { GoToTable(); }
    void OnClickServerList(int row);
    void OnClickTableList(int row);
    void OnDblClickTableList(int row);
    // The address is taken by value: a server-list record arriving during the connect may move the list it
    // came from.
    void ConnectDeskInfo(std::string ip, int port);
    void RequestServerList();

    // Messages (from the sockets' dispatchers).
    virtual void OnGameServerInfo(const char* body, int length);
    virtual void OnDeskInfo(const char* body, int length);
    void OnStatsReply(const char* body, int length);
    void OnOwnPhoto(const char* body, int length);
    // Log-on replies while the lobby socket's dispatcher is in log-on mode 0 (the lobby's own log-on).
    virtual void OnLogonReply(const char* body, int length);
    // The log-on server closed the connection: a box, then the lobby ends.
    virtual void OnServerClosed();

    void OnExit();
    void OnGameSetting();
    void OnStatistics();
    void OnChangePhoto();
    void OnHelp();
    void OnAbout();
    void SaveGameSettings();

    // What the table window and the tests read.
    const SOwnLogon& GetOwnLogon() const { return m_ownLogon; }
    const std::string& GetUserName() const { return m_userName; }
    const SGameSettings& GetGameSettings() const { return m_gameSettings; }
    int GetEditionFlag() const { return m_editionFlag; }
    int GetClientVersion() const { return m_clientVersion; }
    int GetServerMode() const { return m_serverMode; }
    int GetBankrollShown() const { return m_bankrollShown; }
    const QImage& GetOwnPhoto() const { return m_ownPhoto; }
    CLobbySocket& LobbySocket() { return m_lobbySocket; }
    CDeskInfoSocket& DeskInfoSocket() { return m_deskInfoSocket; }
    CLobbyModel& Model() { return m_model; }
    CTableWindowDlg* TableWindow() const { return m_tableWindow; }
    QString WelcomeText() const;
    // The line under the welcome text that says what the lobby waits for; empty while it waits for nothing.
    const QString& NoticeText() const { return m_notice; }

    // Set by the application before the start-up.
    int m_editionFlag = 0;
    int m_clientVersion = 150;
    // The settings file; "clientcfg.ini" of the working folder unless a caller names another.
    std::string m_settingsPath = CClientSettings::FILE_NAME;
    // Lobby-socket connected: set by the log-on dialog when it connects, cleared on a refusal.
    bool m_lobbySocketConnected = false;
    // The log-on dialog while it runs (tests act on it).
    CLogonDialog* m_logonDialog = nullptr;
    // The product page the banner opens.
    static constexpr const char* PRODUCT_URL = "https://kelvane.example.org/";
    // Folder of the outside table libraries (empty: the program's own folder).
    std::string m_tableLibraryFolder;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void accept() override;

    // The edition's step of the start-up (the networked edition logs on here).
    virtual bool StartEdition();
    // Where "Go to Table" leads: the remembered table of the selected server. False: nothing happens.
    virtual bool ChooseTable(STableTarget& target) { return m_model.Target(target); }
    // A table window has joined its table, before the lobby hides and shows it (the single-player edition
    // sets its table up here).
    virtual void OnTableJoined(CTableWindowDlg* window) { (void)window; }
    // After the game settings changed, and after the photo dialog.
    virtual void OnGameSettingsChanged() {}
    virtual void OnPhotoDialogDone() {}
    // The lobby is about to end: the edition stops what it runs.
    virtual void OnLobbyEnding() {}

    void BuildControls();
    void InitListColumns();
    void RefreshServerList();
    void RefreshTableRow(int row);
    void RefreshTableList();
    int StartOutsideTable(const STableTarget& target);
    void EndLobby();
    std::string AssetPath(const std::string& name) const;
    void SetNotice(const QString& text);

    QWidget* m_client = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QTableWidget* m_serverList = nullptr;
    QTableWidget* m_tableList = nullptr;
    QGroupBox* m_tablesGroup = nullptr;
    QPushButton* m_goToTable = nullptr;
    QPushButton* m_newJourney = nullptr;
    QPushButton* m_newUser = nullptr;
    QPushButton* m_gameSetting = nullptr;
    QPushButton* m_statistics = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_changePhoto = nullptr;
    QComboBox* m_localUsers = nullptr;
    QLabel* m_status = nullptr;

    CLobbySocket m_lobbySocket;
    CDeskInfoSocket m_deskInfoSocket;
    CLobbyModel m_model;
    SOwnLogon m_ownLogon;
    SGameSettings m_gameSettings;
    CTableWindowDlg* m_tableWindow = nullptr;
    std::unique_ptr<CStatisticsView> m_statisticsView;
    QImage m_background;
    QImage m_ownPhoto;
    int m_bankrollShown = -1;
    int m_bankrollBase = 0;
    std::string m_userName;
    QString m_notice;
    int m_serverMode = 0;
    bool m_ending = false;
    // A table window connects to its game server (Go to Table under way).
    bool m_tableConnecting = false;
};
