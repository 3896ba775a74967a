#pragma once
// Routes each whole message of a client socket by its type to the window that handles it: the lobby, the
// table window, or the log-on dialog. Holds no message state of its own, only the references to the
// windows, set by the lobby. Every routed type has a minimum body length (its record's size); a shorter
// body is dropped, and so is a message whose window is not set on this dispatcher. The body passed on
// stays valid until the handler returns. Owned by its socket; window thread only.
//
// The forwarders are virtual so that a test can stand in for the windows.

class CTarvexDlg;
class CTableWindowDlg;
class CLogonDialog;

class CMessageProcess
{
public:
    // Dispatch sources.
    enum
    {
        SOURCE_DESK_INFO = -1,
        SOURCE_LOBBY = 0,
        SOURCE_TABLE = 1,
    };

    virtual ~CMessageProcess() = default;

    // Routes one message; returns true when a handler was called.
    bool Dispatch(const char* body, int length, int type, int source);
    // The least body length a routed type needs; 0 for a type that is not routed.
    static int MinimumLength(int type);

    CTarvexDlg* m_lobby = nullptr;
    CTableWindowDlg* m_tableWindow = nullptr;
    CLogonDialog* m_logonDialog = nullptr;
    // 1: log-on replies go to the log-on dialog; 0: to the lobby (the single-player edition's own log-on).
    int m_logonMode = 1;

protected:
    virtual bool OnActionRequest(const char* body, int length);
    virtual bool OnAction(const char* body, int length);
    virtual bool OnChat(const char* body, int length);
    virtual bool OnLogonReply(const char* body, int length);
    virtual bool OnPlayerInfo(const char* body, int length);
    virtual bool OnTableState(const char* body, int length);
    virtual bool OnCard(const char* body, int length);
    virtual bool OnSeat(const char* body, int length);
    virtual bool OnDeskInfo(const char* body, int length);
    virtual bool OnGameState(const char* body, int length);
    virtual bool OnShowdown(const char* body, int length);
    virtual bool OnGameServerInfo(const char* body, int length);
    virtual bool OnChipsReply(const char* body, int length);
    virtual bool OnBankrollReply(const char* body, int length);
    virtual bool OnStatsReply(const char* body, int length);
    virtual bool OnPhoto(const char* body, int length, int source);
    virtual bool OnTableLogonOk(const char* body, int length);
};
