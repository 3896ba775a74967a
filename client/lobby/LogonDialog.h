#pragma once
// The log-on dialog: server address and port, user name and password, "Save my username and password".
// It connects the lobby socket (the dialog answering meanwhile, "connecting..." on its Login button, and
// Cancel ending the try), sends the log-on, waits up to 10 seconds for the reply (a timer on the window
// thread) and either ends with the session data or reports the refusal and lets the player try
// again. Reads its fields from "clientcfg.ini" and writes them back after an accepted log-on. Lives only
// while the lobby runs it; window thread only.

#include <QDialog>
#include <QTimer>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class CLobbySocket;
class CTarvexDlg;
class CUiWait;

class CLogonDialog : public QDialog
{
public:
    enum
    {
        IDC_CANCEL = 2,
        IDC_USER_NAME = 1006,
        IDC_PASSWORD = 1007,
        IDC_LOGIN = 1008,
        IDC_SERVER_IP = 1009,
        IDC_SERVER_PORT = 1010,
        IDC_SAVE = 1056,
    };
    // The longest user name and password (the message fields hold 40 characters with the terminator).
    static constexpr int MAX_TEXT = 39;
    static constexpr int REPLY_WAIT_MS = 10000;
    static constexpr int CONNECT_TRIES = 5;
    static constexpr int CONNECT_PAUSE_MS = 1000;

    CLogonDialog(int clientVersion, CLobbySocket* socket, CTarvexDlg* lobby, const std::string& settingsPath,
                 QWidget* parent = nullptr);
    ~CLogonDialog() override;

    // Button 1008: takes the fields and sends the log-on.
    void OnLogin();
    // The log-on server's reply (from the lobby socket's dispatcher).
    void OnLogonReply(const char* body, int length);
    // The log-on server closed the connection: a request that waits for its reply is answered at once.
    void OnConnectionClosed();
    // True while a request waits for its reply.
    bool IsWaiting() const { return m_waitTimer.isActive(); }
    // True while the dialog connects (the tries and the pauses between them).
    bool IsConnecting() const { return m_connecting; }

    // The bound of the reply wait (tests shorten it); REPLY_WAIT_MS unless set.
    static void SetReplyWaitMs(int ms);

    // 0 no reply yet, 1 accepted, -1 refused or already logged on.
    int m_logonResult = 0;
    int m_sessionNumber = 0;
    std::string m_sessionText1;
    std::string m_sessionText2;
    int m_requestSent = 0;
    int m_serverMode = 0;
    bool m_versionRefused = false;
    std::string m_userName = "Player1";
    std::string m_password;
    std::string m_serverIp;
    int m_serverPort = 0;
    bool m_firstClick = true;

protected:
    void reject() override;

private:
    void BuildControls();
    void LoadSettings();
    void SendLogonRequest();
    void OnWaitTimeout();
    void PauseBetweenTries();
    void SaveLogonSettings();
    void EndRefusal(const char* loginText);
    void SetButtons(const QString& loginText, bool loginEnabled, bool cancelEnabled);

    int m_clientVersion;
    CLobbySocket* m_socket;
    CTarvexDlg* m_lobby;
    std::string m_settingsPath;
    QTimer m_waitTimer;
    bool m_connecting = false;
    bool m_cancelRequested = false;
    CUiWait* m_pause = nullptr;
    QLineEdit* m_ipEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_save = nullptr;
    QPushButton* m_login = nullptr;
    QPushButton* m_cancel = nullptr;
};
