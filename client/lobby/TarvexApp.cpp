#include "client/lobby/TarvexApp.h"

#include "client/lobby/TarvexDlg.h"

#include <QEventLoop>

int CTarvexApp::InitInstance()
{
    CTarvexDlg lobby;
    return RunLobby(lobby);
}

int CTarvexApp::RunLobby(CTarvexDlg& lobby)
{
    lobby.m_editionFlag = m_editionFlag;
    lobby.m_clientVersion = m_clientVersion;
    if (!lobby.InitDialog())
        return 0;
    // Not the dialog's own modal loop: that one ends whenever the dialog is hidden, and the lobby hides
    // while a table window is open. The program ends when the lobby ends.
    QEventLoop loop;
    QObject::connect(&lobby, &QDialog::finished, &loop, &QEventLoop::quit);
    lobby.show();
    loop.exec();
    return 0;
}
