#include "client/single/TarvexSingleDlg.h"

#include "client/dialogs/AddUser.h"
#include "client/lobby/ClientSettings.h"
#include "client/lobby/TarvexApp.h"
#include "client/table/TableWindowDlg.h"
#include "framework/Messages.h"
#include "outside/ConfigLibrary.h"
#include "platform/base/Log.h"
#include "platform/base/Sleeper.h"
#include "platform/ui/UiServices.h"
#include "services/DataOperation.h"
#include "services/ServerSettings.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <climits>

CTarvexSingleDlg::CTarvexSingleDlg(std::string folder, QWidget* parent)
    : CTarvexDlg(parent), m_folder(folder.empty() ? "." : std::move(folder))
{
    m_editionFlag = 1;
    m_settingsPath = File(CClientSettings::FILE_NAME);
    QObject::connect(m_newUser, &QPushButton::clicked, this, [this] { OnAddUser(); });
    QObject::connect(m_newJourney, &QPushButton::clicked, this, [this] { OnNewJourney(); });
    QObject::connect(m_localUsers, &QComboBox::activated, this, [this](int) { OnSelectLocalUser(); });
    m_bankFollow = new QTimer(this);
    m_bankFollow->setInterval(BANK_FOLLOW_MS);
    QObject::connect(m_bankFollow, &QTimer::timeout, this, [this] { FollowBank(); });
}

CTarvexSingleDlg::~CTarvexSingleDlg()
{
    // The servers stop before the sockets and windows that talk to them go.
    if (m_local)
        m_local->Stop();
}

std::string CTarvexSingleDlg::File(const std::string& name) const
{
    return m_folder + "/" + name;
}

bool CTarvexSingleDlg::StartEdition()
{
    m_editionFlag = 1;
    m_localUsers->show();
    setWindowTitle("Tarvex single player");
    LoadLocalDesks();
    StartLocalServers();
    ConnectLocalLobby();
    if (m_local)
        ConnectDeskInfo("127.0.0.1", m_local->Attributes().deskInfoPort);
    m_status->hide();
    m_serverList->hide();
    UiPause(2000);
    FillLocalUsers();
    if (m_localUsers->count() > 0) {
        m_localUsers->setCurrentIndex(0);
        OnSelectLocalUser();
    }
    return true;
}

void CTarvexSingleDlg::LoadLocalDesks()
{
    m_local = std::make_unique<CLocalServers>(m_folder);
    m_local->LoadLocalDesks(m_gameSettings.gameSpeed);
}

bool CTarvexSingleDlg::StartLocalServers()
{
    if (!m_local)
        return false;
    int port = CClientSettings(m_settingsPath).ReadLogon().port;
    if (port <= 0)
        port = CLocalServers::DEFAULT_LOGIN_PORT;
    UiPause(100);
    if (!m_local->StartLocalServers(port)) {
        LogLine("single player: " + m_local->GetError());
        ShowMessageBox(this,
                       m_local->ErrorForThePlayer() ? m_local->GetError() : std::string(SERVER_UNREACHABLE),
                       "error");
        return false;
    }
    return true;
}

bool CTarvexSingleDlg::ConnectLocalLobby()
{
    int port = CClientSettings(m_settingsPath).ReadLogon().port;
    if (port <= 0)
        port = CLocalServers::DEFAULT_LOGIN_PORT;
    if (!m_lobbySocket.IsConnected()) {
        for (int attempt = 0; attempt < CONNECT_TRIES && !m_lobbySocket.IsConnected(); ++attempt) {
            if (attempt > 0)
                UiPause(1000);
            m_lobbySocket.Close();
            m_lobbySocket.Create();
            m_lobbySocket.Connect("127.0.0.1", port);
        }
    }
    if (!m_lobbySocket.IsConnected()) {
        ShowMessageBox(this, SERVER_UNREACHABLE, "error");
        return false;
    }
    m_lobbySocketConnected = true;
    if (m_local)
        m_local->KeepLobbyConnection(m_lobbySocket.LocalPort());
    RequestServerList();
    return true;
}

void CTarvexSingleDlg::FillLocalUsers()
{
    m_localUsers->clear();
    CDataOperation worker(File(CServerSettings::DATABASE_FILE_NAME), m_folder);
    std::vector<std::string> names;
    worker.ListUserNames(names);
    for (const std::string& name : names)
        m_localUsers->addItem(QString::fromStdString(name));
}

void CTarvexSingleDlg::OnSelectLocalUser()
{
    std::string name = m_localUsers->currentText().toStdString();
    if (name.empty())
        return;
    m_ownLogon.logonState = -1;
    LoadLocalBankroll(name);
    LogOnLocalUser(name);
    m_userName = name;
    m_client->update();
}

void CTarvexSingleDlg::LoadLocalBankroll(const std::string& name)
{
    // The bank the next table offers: while chips of the user are out (at a table, or changes of a hand he
    // left that are stored when it ends) the one the database server holds; once nothing is out, the stored
    // one, which the next log-on takes. The lobby looks again until nothing is out.
    int64_t live = -1;
    int chips = 0;
    if (ChipsOut(name, &live)) {
        chips = static_cast<int>(std::clamp<int64_t>(live, 0, INT32_MAX));
        m_bankFollow->start();
    } else {
        CDataOperation worker(File(CServerSettings::DATABASE_FILE_NAME), m_folder);
        chips = worker.GetChipsByName(name);
    }
    m_bankrollBase = chips < 0 ? 0 : chips;
    m_bankrollShown = m_bankrollBase;
    m_client->update();
}

int CTarvexSingleDlg::LogOnLocalUser(const std::string& name)
{
    m_userName = name.substr(0, 39);
    m_lobbySocket.m_process.m_logonMode = 0;
    // The log-on server takes one log-on at a time from a connection and drops a second one sent before the
    // first is answered: this one goes once the answer to the one under way is in.
    if (m_logonUnderWay)
        m_logonAgain = true;
    else
        SendLocalLogon();
    return 1;
}

void CTarvexSingleDlg::SendLocalLogon()
{
    m_logonAgain = false;
    MsgLogon logon;
    WriteWireText(logon.userName, m_userName);
    logon.version = m_clientVersion;
    m_logonUnderWay = m_lobbySocket.SendFramed(&logon, sizeof(logon)) >= 0;
    if (!m_logonUnderWay)
        m_ownLogon.logonState = -1;
}

void CTarvexSingleDlg::OnLogonReply(const char* body, int length)
{
    m_logonUnderWay = false;
    // An answer to a log-on that a later one replaces is not taken: its session is about to go.
    if (m_logonAgain) {
        SendLocalLogon();
        return;
    }
    CTarvexDlg::OnLogonReply(body, length);
}

void CTarvexSingleDlg::OnServerClosed()
{
    m_lobbyLost = true;
    CTarvexDlg::OnServerClosed();
}

bool CTarvexSingleDlg::LobbyLost() const
{
    // The lobby's own end closes the connection too; that is no loss.
    return m_lobbyLost || (!m_ending && !m_lobbySocket.IsConnected());
}

int CTarvexSingleDlg::WaitLoggedOn()
{
    auto over = [this] { return !m_logonUnderWay || m_ending || LobbyLost(); };
    if (!over()) {
        QPointer<QObject> self(this);
        SetBusy(true);
        SetNotice(LOGON_WAITING);
        CUiWait wait(over, 10, this);
        // No time limit: the answer, a lost connection or the lobby's end ends the wait.
        while (!wait.Run(INT_MAX)) {
            if (!self)
                return LOGON_ENDED;
            if (over())
                break;
        }
        if (!self)
            return LOGON_ENDED;
        SetNotice(QString());
        SetBusy(false);
    }
    if (LobbyLost()) {
        // No answer is to come.
        m_logonUnderWay = false;
        m_logonAgain = false;
        return LOGON_FAILED;
    }
    if (m_ending)
        return LOGON_ENDED;
    return m_ownLogon.logonState == 1 ? LOGON_ACCEPTED : LOGON_FAILED;
}

int CTarvexSingleDlg::LocalAccount(const std::string& name)
{
    if (name.empty())
        return 0;
    if (name == m_accountName && m_accountId > 0)
        return m_accountId;
    CDataOperation worker(File(CServerSettings::DATABASE_FILE_NAME), m_folder);
    int sex = 0;
    std::string photo;
    const int account = worker.UserSystem().CheckLogon(
        name, [](const std::string&) { return true; }, sex, photo);
    m_accountName = name;
    m_accountId = account > 0 ? account : 0;
    return m_accountId;
}

bool CTarvexSingleDlg::ChipsOut(const std::string& name, int64_t* bank)
{
    if (bank != nullptr)
        *bank = -1;
    if (!m_local)
        return false;
    const int account = LocalAccount(name);
    return account > 0 && m_local->HasChipsOut(account, bank);
}

void CTarvexSingleDlg::FollowBank()
{
    m_bankFollow->stop();
    // At a table its window keeps the figure; leaving the table shows the bank again.
    if (m_ending || m_userName.empty() || (m_tableWindow != nullptr && m_tableWindow->isVisible()))
        return;
    LoadLocalBankroll(m_userName);
}

void CTarvexSingleDlg::SetBusy(bool busy)
{
    m_busy = busy;
    for (QWidget* control : {static_cast<QWidget*>(m_goToTable), static_cast<QWidget*>(m_tableList),
                             static_cast<QWidget*>(m_newJourney), static_cast<QWidget*>(m_newUser),
                             static_cast<QWidget*>(m_localUsers)})
        control->setEnabled(!busy);
}

void CTarvexSingleDlg::OnAddUser()
{
    if (m_busy || m_tableConnecting)
        return;
    CAddUser dialog(File(CServerSettings::DATABASE_FILE_NAME), this);
    dialog.exec();
    if (dialog.GetAdded() != 1 || m_ending)
        return;
    FillLocalUsers();
    m_localUsers->setCurrentIndex(m_localUsers->count() - 1);
    // The list shows the new user already: until he is logged on, no table opens for the one before.
    QPointer<QObject> self(this);
    SetBusy(true);
    UiPause(1000);
    if (!self)
        return;
    SetBusy(false);
    if (!m_ending)
        OnSelectLocalUser();
}

void CTarvexSingleDlg::OnNewJourney()
{
    if (m_busy || m_tableConnecting)
        return;
    if (ShowMessageBox(this, NEW_JOURNEY_QUESTION, "New journey confirm", MB_YESNO, MB_ICON_QUESTION,
                       ID_NO) != ID_YES)
        return;
    const std::string name = m_localUsers->currentText().toStdString();
    QPointer<QObject> self(this);
    // From here no table opens before the user is logged on again with the new bank.
    m_relogon = 1;
    SetBusy(true);
    // A hand the player has just left runs on, and the changes of his bank in it are stored when it ends:
    // the new bank is written once nothing of his is out, so that they no longer apply to it.
    const bool ready = WaitForLeftHand(name);
    if (!self || m_ending)
        return;
    bool confirmed = false;
    if (ready) {
        CDataOperation worker(File(CServerSettings::DATABASE_FILE_NAME), m_folder);
        worker.SetChipsByName(name, NEW_JOURNEY_BANKROLL, 0);
        // The write is read back by the account's number a bounded number of times; a failure is told.
        for (int attempt = 0; attempt < NEW_JOURNEY_TRIES && !confirmed; ++attempt) {
            if (attempt > 0)
                UiPause(200);
            const int account = LocalAccount(name);
            confirmed = account > 0 && worker.GetChipsByAccount(account) == NEW_JOURNEY_BANKROLL;
        }
    }
    if (!self || m_ending)
        return;
    if (!confirmed) {
        SetBusy(false);
        ShowMessageBox(this, ready ? NEW_JOURNEY_NOT_STORED : NEW_JOURNEY_HAND_RUNS, "New journey", MB_OK,
                       MB_ICON_ERROR);
        return;
    }
    UiPause(1000);
    if (!self || m_ending)
        return;
    SetBusy(false);
    OnSelectLocalUser();
}

bool CTarvexSingleDlg::WaitForLeftHand(const std::string& name)
{
    if (!ChipsOut(name, nullptr))
        return true;
    QPointer<QObject> self(this);
    SetNotice(NEW_JOURNEY_WAITING);
    // The bound follows the game speed the tables run at, which may change while the lobby waits.
    const int64_t start = CSleeper::Default().NowMs();
    bool late = false;
    CUiWait settled(
        [this, &name, &late, start] {
            if (m_ending || !ChipsOut(name, nullptr))
                return true;
            late = CSleeper::Default().NowMs() - start >
                   CLocalServers::LongestHandMs(m_gameSettings.gameSpeed) + NEW_JOURNEY_STORE_MS;
            return late;
        },
        50, this);
    const bool settledInTime = settled.Run(INT_MAX) && !late;
    if (!self)
        return false;
    SetNotice(QString());
    return settledInTime && !m_ending;
}

bool CTarvexSingleDlg::ChooseTable(STableTarget& target)
{
    if (m_busy)
        return false;
    if (m_relogon != 0 || m_ownLogon.logonState != 1) {
        m_relogon = 0;
        LogOnLocalUser(m_userName);
        QPointer<QObject> self(this);
        const int logon = WaitLoggedOn();
        if (!self || logon == LOGON_ENDED)
            return false;
        if (logon != LOGON_ACCEPTED) {
            ShowMessageBox(this, WRONG_USER, "Error");
            return false;
        }
    }
    if (!m_local || m_model.TableNumberText().empty())
        return false;
    target.tableNumber = std::atoi(m_model.TableNumberText().c_str());
    target.ip = "127.0.0.1";
    target.mainPort = m_local->Attributes().mainPort;
    target.gameKind = 1;
    return true;
}

void CTarvexSingleDlg::OnDeskInfo(const char* body, int length)
{
    // The list keeps what it first received, up to the entry that says it is the last.
    if (m_lastEntrySeen || !HasRecord<MsgDeskInfo>(length))
        return;
    CTarvexDlg::OnDeskInfo(body, length);
    if (RecordFrom<MsgDeskInfo>(body, length).lastFlag == 0)
        return;
    m_lastEntrySeen = true;
    // The log-on server ignores it.
    MsgDeskAdmin admin;
    admin.code = 2;
    admin.tableId = -1;
    m_lobbySocket.SendFramed(&admin, sizeof(admin));
}

void CTarvexSingleDlg::OnGameServerInfo(const char* body, int length)
{
    (void)body;
    (void)length;
}

void CTarvexSingleDlg::OnTableJoined(CTableWindowDlg* window)
{
    m_bankFollow->stop();
    window->SetSingleTable(this);
}

void CTarvexSingleDlg::ResumeTable(int tableNumber)
{
    if (m_local && m_local->IsRunning())
        m_local->GameServer().ResumeDesk(tableNumber);
}

bool CTarvexSingleDlg::EditTable(QWidget* owner, int tableNumber, GameDeskRecord& edited)
{
    if (!m_local)
        return false;
    for (const GameDeskRecord& table : m_local->Tables())
        if (table.id == tableNumber)
            return CConfigLibrary::EditTable(owner, table, &m_local->GameServer(), edited) == 1;
    return false;
}

void CTarvexSingleDlg::RebuildTable(int tableNumber, const GameDeskRecord& edited)
{
    RebuildLocalDesk(tableNumber, edited);
}

void CTarvexSingleDlg::OnTableLeft()
{
    OnSelectLocalUser();
}

bool CTarvexSingleDlg::RebuildLocalDesk(int tableId, const GameDeskRecord& record)
{
    return m_local && m_local->RebuildLocalDesk(tableId, record);
}

void CTarvexSingleDlg::OnGameSettingsChanged()
{
    if (m_local)
        m_local->SetGameSpeed(m_gameSettings.gameSpeed);
}

void CTarvexSingleDlg::OnPhotoDialogDone()
{
    OnSelectLocalUser();
}

void CTarvexSingleDlg::OnLobbyEnding()
{
    // One shutdown path for Exit and the close box: the connections go, then the computer players and the
    // servers stop and are joined.
    m_bankFollow->stop();
    m_lobbySocket.Close();
    m_deskInfoSocket.Close();
    if (m_local)
        m_local->Stop();
}
