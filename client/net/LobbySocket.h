#pragma once
// The connection to the log-on server, one per program, embedded in the lobby: the log-on, the game-server
// list, statistics and photos. A close by the server is reported to the lobby as a queued call, which then
// ends the program.

#include "client/net/CommSocket.h"
#include "client/net/MessageProcess.h"

class CTarvexDlg;

class CLobbySocket : public CCommSocket
{
public:
    CLobbySocket() = default;
    ~CLobbySocket() override = default;

    CTarvexDlg* m_owner = nullptr;
    CMessageProcess m_process;

protected:
    void OnMessage(const char* body, int length, int type) override;
    void OnClose() override;
};
