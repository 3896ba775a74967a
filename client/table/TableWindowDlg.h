#pragma once
// The table window: the player's view of one table of a game server, a modeless dialog of which the
// lobby keeps at most one. It owns the desk socket to the game server's main port; the socket's
// dispatcher delivers the table's messages to the handlers below.
//
// Outline only: the lobby builds the window, sets the table number and the server address, and connects.

#include "client/net/DeskSocket.h"

#include <QDialog>

class CTarvexDlg;

class CTableWindowDlg : public QDialog
{
public:
    explicit CTableWindowDlg(CTarvexDlg* lobby, QWidget* parent = nullptr);
    ~CTableWindowDlg() override;

    // Connects the desk socket to the address the lobby set and asks to join the table. False on failure.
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

    // Set by the lobby before ConnectToDesk.
    int m_tableNumber = 0;
    CDeskSocket m_deskSocket;

protected:
    CTarvexDlg* m_lobby = nullptr;
};
