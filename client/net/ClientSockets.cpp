#include "client/lobby/TarvexDlg.h"
#include "client/net/DeskInfoSocket.h"
#include "client/net/DeskSocket.h"
#include "client/net/LobbySocket.h"
#include "client/table/TableWindowDlg.h"
#include "platform/ui/Post.h"

#include <cstdio>

void CLobbySocket::OnMessage(const char* body, int length, int type)
{
    m_process.m_lobby = m_owner;
    m_process.Dispatch(body, length, type, CMessageProcess::SOURCE_LOBBY);
}

void CLobbySocket::OnClose()
{
    CTarvexDlg* owner = m_owner;
    if (owner != nullptr)
        PostToWindow(owner, [owner] { owner->OnServerClosed(); });
}

void CDeskInfoSocket::OnMessage(const char* body, int length, int type)
{
    m_process.m_lobby = m_owner;
    m_process.Dispatch(body, length, type, CMessageProcess::SOURCE_DESK_INFO);
}

namespace {
// Dotted-decimal text to an address in network order (the first number in the lowest byte); 0 when the
// text is not four numbers of 0..255.
uint32_t ParseIpv4(const std::string& ip)
{
    unsigned parts[4] = {};
    char tail = 0;
    if (ip.size() > 15 ||
        std::sscanf(ip.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return 0;
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        if (parts[i] > 255)
            return 0;
        address |= static_cast<uint32_t>(parts[i]) << (8 * i);
    }
    return address;
}

uint16_t SwapPort(uint16_t port)
{
    return static_cast<uint16_t>((port >> 8) | (port << 8));
}
} // namespace

void CDeskSocket::SetServerAddress(const std::string& ip, int port)
{
    m_serverAddress.family = 2; // IPv4
    m_serverAddress.port = SwapPort(static_cast<uint16_t>(port));
    m_serverAddress.address = ip.empty() ? 0 : ParseIpv4(ip);
}

std::string CDeskSocket::GetServerIp() const
{
    uint32_t a = m_serverAddress.address;
    return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." +
           std::to_string((a >> 16) & 0xFF) + "." + std::to_string(a >> 24);
}

int CDeskSocket::GetServerPort() const
{
    return SwapPort(m_serverAddress.port);
}

bool CDeskSocket::ConnectToServer()
{
    if (m_serverAddress.family != 2 || m_serverAddress.address == 0)
        return false;
    if (!Create())
        return false;
    return Connect(GetServerIp(), GetServerPort());
}

void CDeskSocket::OnMessage(const char* body, int length, int type)
{
    m_process.Dispatch(body, length, type, CMessageProcess::SOURCE_TABLE);
}

void CDeskSocket::OnClose()
{
    CTableWindowDlg* window = m_tableWindow;
    if (window != nullptr)
        PostToWindow(window, [window] { window->OnConnectionLost(); });
}
