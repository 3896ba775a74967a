#pragma once
// The connection to a game server's table-information port, one per program, embedded in the lobby: the
// table list. Closed, made again and connected for each game server chosen. A close by the server is
// silent: the table list simply stops changing.

#include "client/net/CommSocket.h"
#include "client/net/MessageProcess.h"

class CTarvexDlg;

class CDeskInfoSocket : public CCommSocket
{
public:
    CDeskInfoSocket() = default;
    ~CDeskInfoSocket() override = default;

    CTarvexDlg* m_owner = nullptr;
    CMessageProcess m_process;

protected:
    void OnMessage(const char* body, int length, int type) override;
};
