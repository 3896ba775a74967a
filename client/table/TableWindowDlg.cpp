#include "client/table/TableWindowDlg.h"

#include "framework/Messages.h"

CTableWindowDlg::CTableWindowDlg(CTarvexDlg* lobby, QWidget* parent) : QDialog(parent), m_lobby(lobby)
{
    m_deskSocket.m_tableWindow = this;
}

CTableWindowDlg::~CTableWindowDlg() = default;

bool CTableWindowDlg::ConnectToDesk()
{
    if (!m_deskSocket.ConnectToServer())
        return false;
    MsgRequest request;
    request.code = REQUEST_JOIN_DESK;
    request.tableId = m_tableNumber;
    return m_deskSocket.SendFramed(&request, sizeof(request)) == static_cast<int>(sizeof(request));
}

void CTableWindowDlg::OnActionRequest(const char*, int) {}
void CTableWindowDlg::OnAction(const char*, int) {}
void CTableWindowDlg::OnChat(const char*, int) {}
void CTableWindowDlg::OnPlayerInfo(const char*, int) {}
void CTableWindowDlg::OnTableState(const char*, int) {}
void CTableWindowDlg::OnCard(const char*, int) {}
void CTableWindowDlg::OnSeat(const char*, int) {}
void CTableWindowDlg::OnGameState(const char*, int) {}
void CTableWindowDlg::OnShowdown(const char*, int) {}
void CTableWindowDlg::OnChipsReply(const char*, int) {}
void CTableWindowDlg::OnBankrollReply(const char*, int) {}
void CTableWindowDlg::OnPlayerPhoto(const char*, int) {}
void CTableWindowDlg::OnTableLogonOk(const char*, int) {}
void CTableWindowDlg::OnConnectionLost() {}
