/*
 * Runs the log-on exchange with the lobby server from a modal dialog. A Login click copies the
 * fields, connects when the lobby socket is not connected, sends one framed MsgLogon and starts a
 * single-shot timer. The outcome then arrives through OnLogonReply, OnConnectionClosed or
 * OnWaitTimeout. While a reply is awaited both buttons are disabled and reject does nothing. On
 * acceptance the session data is kept and the settings file written; on refusal the connection is
 * closed so the next click connects anew.
 */
#include "client/lobby/LogonDialog.h"

#include "client/lobby/ClientSettings.h"
#include "client/lobby/TarvexDlg.h"
#include "client/net/LobbySocket.h"
#include "framework/Messages.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiServices.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <cstdio>

namespace {
// Shared by every dialog; being atomic, reads and writes from different threads do not race.
std::atomic<int> g_replyWaitMs{CLogonDialog::REPLY_WAIT_MS};

const char* const CONNECT_FAILED =
    "Cannot connect to login server.Please check the server ip and port. And make "
    "sure that the server is running";
} // namespace

void CLogonDialog::SetReplyWaitMs(int ms)
{
    // Zero or a negative value restores the default.
    g_replyWaitMs = ms > 0 ? ms : REPLY_WAIT_MS;
}

CLogonDialog::CLogonDialog(int clientVersion, CLobbySocket* socket, CTarvexDlg* lobby,
                           const std::string& settingsPath, QWidget* parent)
    : QDialog(parent), m_clientVersion(clientVersion), m_socket(socket), m_lobby(lobby),
      m_settingsPath(settingsPath)
{
    setWindowTitle("Log on");
    setWindowIcon(ResourceIcon(128));
    // Single-shot, so each request gets one time-out; every send restarts it.
    m_waitTimer.setSingleShot(true);
    QObject::connect(&m_waitTimer, &QTimer::timeout, this, [this] { OnWaitTimeout(); });
    // Controls must exist first, because LoadSettings writes into the edits.
    BuildControls();
    LoadSettings();
}

CLogonDialog::~CLogonDialog()
{
    // The timer is stopped so a pending time-out cannot reach a dialog being destroyed.
    m_waitTimer.stop();
}

void CLogonDialog::BuildControls()
{
    SizeDlu(this, 219, 135);
    QFont font = UiFont(12);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(200, 200, 255));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    palette.setColor(QPalette::ButtonText, QColor(0, 0, 255));
    palette.setColor(QPalette::Text, QColor(0, 0, 255));
    setPalette(palette);
    setAutoFillBackground(true);

    auto label = [this](const char* text, int x, int y, int w) {
        auto* control = new QLabel(text, this);
        PlaceDlu(control, x, y, w, 10);
        return control;
    };
    label("Server Ip", 14, 19, 41);
    m_ipEdit = new QLineEdit(this);
    SetControlId(m_ipEdit, IDC_SERVER_IP);
    m_ipEdit->setMaxLength(29);
    PlaceDlu(m_ipEdit, 56, 16, 80, 15);
    label("Port", 140, 19, 23);
    m_portEdit = new QLineEdit(this);
    SetControlId(m_portEdit, IDC_SERVER_PORT);
    // Values outside 0..65535 are refused while typing; an empty field reads as port 0 in OnLogin.
    m_portEdit->setValidator(new QIntValidator(0, 65535, m_portEdit));
    PlaceDlu(m_portEdit, 163, 16, 42, 15);
    label("User name", 23, 40, 50);
    m_userEdit = new QLineEdit(this);
    SetControlId(m_userEdit, IDC_USER_NAME);
    m_userEdit->setMaxLength(MAX_TEXT);
    PlaceDlu(m_userEdit, 74, 38, 74, 15);
    label("Password", 23, 61, 50);
    m_passwordEdit = new QLineEdit(this);
    SetControlId(m_passwordEdit, IDC_PASSWORD);
    m_passwordEdit->setMaxLength(MAX_TEXT);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    PlaceDlu(m_passwordEdit, 74, 58, 73, 14);
    m_save = new QCheckBox("Save my username and password", this);
    SetControlId(m_save, IDC_SAVE);
    m_save->setChecked(false);
    PlaceDlu(m_save, 43, 82, 160, 10);
    m_login = new QPushButton("Login", this);
    SetControlId(m_login, IDC_LOGIN);
    m_login->setDefault(true);
    m_login->setAutoDefault(true);
    PlaceDlu(m_login, 46, 102, 47, 13);
    m_cancel = new QPushButton("Cancel", this);
    SetControlId(m_cancel, IDC_CANCEL);
    m_cancel->setAutoDefault(false);
    PlaceDlu(m_cancel, 110, 101, 50, 14);
    QObject::connect(m_login, &QPushButton::clicked, this, [this] { OnLogin(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CLogonDialog::LoadSettings()
{
    SLogonSettings settings = CClientSettings(m_settingsPath).ReadLogon();
    m_serverIp = settings.ipAddress;
    m_serverPort = settings.port;
    // The password is taken only with a saved user name, and each is cut to MAX_TEXT as the edits
    // would cut it.
    if (!settings.userName.empty()) {
        m_userName = settings.userName.substr(0, MAX_TEXT);
        m_password = settings.password.substr(0, MAX_TEXT);
    }
    m_ipEdit->setText(QString::fromStdString(m_serverIp));
    m_portEdit->setText(QString::number(m_serverPort));
    m_userEdit->setText(QString::fromStdString(m_userName));
    m_passwordEdit->setText(QString::fromStdString(m_password));
}

void CLogonDialog::SetButtons(const QString& loginText, bool loginEnabled, bool cancelEnabled)
{
    m_login->setText(loginText);
    m_login->setEnabled(loginEnabled);
    m_cancel->setEnabled(cancelEnabled);
}

void CLogonDialog::OnLogin()
{
    // A second click while a reply is awaited sends nothing.
    if (IsWaiting())
        return;
    m_serverIp = m_ipEdit->text().trimmed().toStdString();
    m_serverPort = m_portEdit->text().toInt();
    m_userName = m_userEdit->text().left(MAX_TEXT).toStdString();
    m_password = m_passwordEdit->text().left(MAX_TEXT).toStdString();
    SendLogonRequest();
    // Cleared after the first attempt, so only the first Login connects once and later clicks try
    // CONNECT_TRIES times.
    m_firstClick = false;
}

void CLogonDialog::SendLogonRequest()
{
    // Cancel keeps its current state so it can still end the connect.
    SetButtons("connecting...", false, m_cancel->isEnabled());
    m_cancelRequested = false;
    if (!m_lobby->m_lobbySocketConnected) {
        if (!m_socket->IsOpen())
            m_socket->Create();
        int tries = m_firstClick ? 1 : CONNECT_TRIES;
        // The connects and the pauses between them run with the dialog answering; Cancel ends them.
        m_connecting = true;
        for (int attempt = 0; attempt < tries && !m_cancelRequested; ++attempt) {
            if (m_socket->Connect(m_serverIp, m_serverPort)) {
                m_lobby->m_lobbySocketConnected = true;
                break;
            }
            // There is no pause after the last try, nor once Cancel was pressed.
            if (attempt + 1 < tries && !m_cancelRequested)
                PauseBetweenTries();
        }
        m_connecting = false;
        // When cancelled, reject is already closing the dialog, so no box is shown and the buttons
        // are left as they are.
        if (m_cancelRequested)
            return;
    }
    if (!m_lobby->m_lobbySocketConnected) {
        ShowMessageBox(this, CONNECT_FAILED, "error", MB_OK, MB_ICON_ERROR);
        SetButtons("Logon", true, true);
        m_firstClick = false;
        return;
    }
    // The name is checked only after connecting, so an empty name still opens the connection.
    if (m_userName.empty()) {
        ShowMessageBox(this, "Please input user name", "error", MB_OK, MB_ICON_ERROR);
        SetButtons("Logon", true, true);
        return;
    }
    MsgLogon logon;
    WriteWireText(logon.userName, m_userName);
    WriteWireText(logon.password, m_password);
    logon.version = m_clientVersion;
    // Every request waits for its own reply: nothing of an earlier one counts.
    m_logonResult = 0;
    m_versionRefused = false;
    // A short or failed send counts as a lost connection.
    if (m_socket->SendFramed(&logon, sizeof(logon)) != static_cast<int>(sizeof(logon))) {
        // The connection is gone: the next click connects again.
        m_lobby->m_lobbySocketConnected = false;
        m_socket->Close();
        ShowMessageBox(this, CONNECT_FAILED, "error", MB_OK, MB_ICON_ERROR);
        SetButtons("Logon", true, true);
        return;
    }
    // From here a reply may be taken; OnLogonReply ignores records before this point.
    m_requestSent = 1;
    m_waitTimer.start(g_replyWaitMs.load());
    SetButtons("Verify User...", false, false);
}

void CLogonDialog::PauseBetweenTries()
{
    // The pause is scaled, and a result of 0 or less skips it.
    const int ms = static_cast<int>(CONNECT_PAUSE_MS * UiPauseScale());
    if (ms <= 0)
        return;
    CUiWait pause([this] { return m_cancelRequested; }, 20, this);
    // The pause is published so reject can wake it, and cleared before the local goes out of
    // scope.
    m_pause = &pause;
    pause.Run(ms);
    m_pause = nullptr;
}

void CLogonDialog::OnWaitTimeout()
{
    // The connection is left as it is, so the next click sends again on it without reconnecting.
    SetButtons("login", true, true);
    ShowMessageBox(this, "The server does not respond", "time out", MB_OK, MB_ICON_ERROR);
}

void CLogonDialog::OnConnectionClosed()
{
    // Nothing is done unless a reply is awaited.
    if (!IsWaiting())
        return;
    // No reply can come on a closed connection: say so now instead of at the end of the wait.
    m_waitTimer.stop();
    m_lobby->m_lobbySocketConnected = false;
    m_socket->Close();
    SetButtons("login", true, true);
    ShowMessageBox(this, CONNECT_FAILED, "error", MB_OK, MB_ICON_ERROR);
}

void CLogonDialog::OnLogonReply(const char* body, int length)
{
    // Records shorter than MsgLogonReply, and any arriving before a request was sent, are dropped.
    if (!HasRecord<MsgLogonReply>(length) || m_requestSent == 0)
        return;
    MsgLogonReply reply = RecordFrom<MsgLogonReply>(body, length);
    m_waitTimer.stop();
    if (reply.result == LOGON_ACCEPTED) {
        m_logonResult = 1;
        m_sessionNumber = reply.sessionNumber;
        m_sessionText1 = WireText(reply.sessionText1);
        m_sessionText2 = WireText(reply.sessionText2);
        m_serverMode = reply.serverMode;
        // Settings are written only after an accepted log-on.
        SaveLogonSettings();
        accept();
        return;
    }
    m_logonResult = -1;
    if (reply.result == LOGON_ALREADY_ON) {
        ShowMessageBox(this, "this user has already logged on other place", "error", MB_OK, MB_ICON_ERROR);
        EndRefusal("Login");
        return;
    }
    // Code 1 shows its box and falls through, so a version box can follow it.
    if (reply.errorCode == 1)
        ShowMessageBox(this, "error user name or password", "error", MB_OK, MB_ICON_ERROR);
    char text[120] = {};
    // Versions are in hundredths, so 105 shows as 1.05. A highestVersion of 0 sets no upper limit.
    if (reply.lowestVersion > m_clientVersion) {
        std::snprintf(text, sizeof(text), "The server requires a client version %.2f or later",
                      reply.lowestVersion / 100.0);
    } else if (reply.highestVersion > 0 && reply.highestVersion < m_clientVersion) {
        std::snprintf(text, sizeof(text), "The server requires a client version %.2f or earlier",
                      reply.highestVersion / 100.0);
    }
    EndRefusal("login");
    if (text[0] != '\0') {
        m_versionRefused = true;
        ShowMessageBox(this, text, "error", MB_OK, MB_ICON_ERROR);
        // Closes as Accepted although m_logonResult is -1; m_versionRefused tells the caller that
        // the version was refused.
        done(QDialog::Accepted);
    }
}

void CLogonDialog::EndRefusal(const char* loginText)
{
    SetButtons(loginText, true, true);
    // Closing the socket and clearing the flag makes the next Login connect afresh.
    m_lobby->m_lobbySocketConnected = false;
    m_socket->Close();
}

void CLogonDialog::SaveLogonSettings()
{
    CClientSettings(m_settingsPath)
        .WriteLogon(m_serverIp, m_serverPort, m_userName, m_password, m_save->isChecked());
}

void CLogonDialog::reject()
{
    // While a request waits, Cancel is disabled and the dialog stays until the reply or the time-out.
    if (IsWaiting())
        return;
    if (m_connecting) {
        // Cancel while connecting ends the try: the connect or the pause under way stops, no box follows.
        m_cancelRequested = true;
        // CancelConnect stops a connect under way and Wake ends a pause. The loop in
        // SendLogonRequest then sees the flag and stops.
        m_socket->CancelConnect();
        if (m_pause != nullptr)
            m_pause->Wake();
    }
    QDialog::reject();
}
