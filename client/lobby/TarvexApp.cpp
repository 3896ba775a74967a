#include "client/lobby/TarvexApp.h"

#include "client/lobby/TarvexDlg.h"

int CTarvexApp::InitInstance()
{
    CTarvexDlg lobby;
    lobby.m_editionFlag = m_editionFlag;
    lobby.m_clientVersion = m_clientVersion;
    if (lobby.InitDialog())
        lobby.exec();
    return 0;
}
