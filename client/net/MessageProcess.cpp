/*
 * Dispatch checks a message against its type's least length, then hands it to that type's
 * forwarder. Each forwarder passes the body on to one window through the forwarding macro, which
 * returns false when that window is unset. Log-on replies pick their window by m_logonMode, and
 * photos by the dispatch source. The lobby, table-window and log-on-dialog pointers are the only
 * state read here. Nothing is copied, so a handler sees the caller's buffer.
 */
#include "client/net/MessageProcess.h"

#include "client/lobby/LogonDialog.h"
#include "client/lobby/TarvexDlg.h"
#include "client/table/TableWindowDlg.h"
#include "framework/Messages.h"

// A zero return doubles as "not routed", so Dispatch needs no separate list of known types. A
// photo needs only its fixed prefix, since its image data follows that prefix and varies in
// length.
int CMessageProcess::MinimumLength(int type)
{
    switch (type) {
    case MSG_ACTION_REQUEST:
        return sizeof(MsgActionRequest);
    case MSG_ACTION:
        return sizeof(MsgAction);
    case MSG_CHAT:
        return sizeof(MsgChat);
    case MSG_LOGON_REPLY:
        return sizeof(MsgLogonReply);
    case MSG_PLAYER_INFO:
        return sizeof(MsgPlayerInfo);
    case MSG_TABLE_STATE:
        return sizeof(MsgTableState);
    case MSG_CARD:
        return sizeof(MsgCard);
    case MSG_SEAT:
        return sizeof(MsgSeat);
    case MSG_DESK_INFO:
        return sizeof(MsgDeskInfo);
    case MSG_GAME_STATE:
        return sizeof(MsgGameState);
    case MSG_SHOWDOWN:
        return sizeof(MsgShowdown);
    case MSG_GAME_SERVER_INFO:
        return sizeof(MsgGameServerInfo);
    case MSG_CHIPS_REPLY:
        return sizeof(MsgChipsReplyToClient);
    case MSG_BANKROLL_REPLY:
        return sizeof(MsgBankrollReplyToClient);
    case MSG_STATS_REPLY:
        return sizeof(MsgStatsReply);
    case MSG_PHOTO:
        return PHOTO_PREFIX_SIZE;
    case MSG_TABLE_LOGON_OK:
        return sizeof(MsgTableLogonOk);
    default:
        return 0;
    }
}

bool CMessageProcess::Dispatch(const char* body, int length, int type, int source)
{
    // A single test drops unknown types, a null body and short bodies before any handler runs. For
    // example, a MSG_CARD body one byte shorter than sizeof(MsgCard) returns false here, so
    // handlers may read their whole fixed record.
    int minimum = MinimumLength(type);
    if (minimum == 0 || body == nullptr || length < minimum)
        return false;
    // This switch must name the same types as MinimumLength. A type added only there passes the
    // length test, reaches default and is dropped.
    switch (type) {
    case MSG_ACTION_REQUEST:
        return OnActionRequest(body, length);
    case MSG_ACTION:
        return OnAction(body, length);
    case MSG_CHAT:
        return OnChat(body, length);
    case MSG_LOGON_REPLY:
        return OnLogonReply(body, length);
    case MSG_PLAYER_INFO:
        return OnPlayerInfo(body, length);
    case MSG_TABLE_STATE:
        return OnTableState(body, length);
    case MSG_CARD:
        return OnCard(body, length);
    case MSG_SEAT:
        return OnSeat(body, length);
    case MSG_DESK_INFO:
        return OnDeskInfo(body, length);
    case MSG_GAME_STATE:
        return OnGameState(body, length);
    case MSG_SHOWDOWN:
        return OnShowdown(body, length);
    case MSG_GAME_SERVER_INFO:
        return OnGameServerInfo(body, length);
    case MSG_CHIPS_REPLY:
        return OnChipsReply(body, length);
    case MSG_BANKROLL_REPLY:
        return OnBankrollReply(body, length);
    case MSG_STATS_REPLY:
        return OnStatsReply(body, length);
    case MSG_PHOTO:
        return OnPhoto(body, length, source);
    case MSG_TABLE_LOGON_OK:
        return OnTableLogonOk(body, length);
    default:
        return false;
    }
}

// Each forwarder reaches its window only when that window is set on this dispatcher.
#define KELVANE_FORWARD(window, handler)                                                                     \
    if (window == nullptr)                                                                                   \
        return false;                                                                                        \
    window->handler(body, length);                                                                           \
    return true

bool CMessageProcess::OnActionRequest(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnActionRequest);
}

bool CMessageProcess::OnAction(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnAction);
}

bool CMessageProcess::OnChat(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnChat);
}

bool CMessageProcess::OnLogonReply(const char* body, int length)
{
    // In mode 1 the macro returns in both of its branches. An unset log-on dialog therefore gives
    // false, and the reply never falls through to the lobby.
    if (m_logonMode == 1) {
        KELVANE_FORWARD(m_logonDialog, OnLogonReply);
    }
    // Reached for any mode other than 1; the single-player lobby sets 0 for its own log-on.
    KELVANE_FORWARD(m_lobby, OnLogonReply);
}

bool CMessageProcess::OnPlayerInfo(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnPlayerInfo);
}

bool CMessageProcess::OnTableState(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnTableState);
}

bool CMessageProcess::OnCard(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnCard);
}

bool CMessageProcess::OnSeat(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnSeat);
}

bool CMessageProcess::OnDeskInfo(const char* body, int length)
{
    // Table lists go to the lobby whatever the source, so a table window's dispatcher with no
    // lobby set drops them.
    KELVANE_FORWARD(m_lobby, OnDeskInfo);
}

bool CMessageProcess::OnGameState(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnGameState);
}

bool CMessageProcess::OnShowdown(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnShowdown);
}

bool CMessageProcess::OnGameServerInfo(const char* body, int length)
{
    KELVANE_FORWARD(m_lobby, OnGameServerInfo);
}

bool CMessageProcess::OnChipsReply(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnChipsReply);
}

bool CMessageProcess::OnBankrollReply(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnBankrollReply);
}

bool CMessageProcess::OnStatsReply(const char* body, int length)
{
    KELVANE_FORWARD(m_lobby, OnStatsReply);
}

bool CMessageProcess::OnPhoto(const char* body, int length, int source)
{
    // Photos from a table socket are another player's and go to the table window; photos from the
    // lobby socket are the user's own. SOURCE_DESK_INFO, or any other source, ends at the final
    // return false.
    if (source == SOURCE_TABLE) {
        KELVANE_FORWARD(m_tableWindow, OnPlayerPhoto);
    }
    if (source == SOURCE_LOBBY) {
        KELVANE_FORWARD(m_lobby, OnOwnPhoto);
    }
    return false;
}

bool CMessageProcess::OnTableLogonOk(const char* body, int length)
{
    KELVANE_FORWARD(m_tableWindow, OnTableLogonOk);
}

#undef KELVANE_FORWARD
