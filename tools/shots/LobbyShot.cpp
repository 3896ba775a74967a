// Screenshots of the client's log-on dialog and lobby against a real server stack on loopback:
// <out>/logon.png (the filled-in dialog before Login) and <out>/lobby.png (the lobby listing the tables).

#include "client/lobby/ClientSettings.h"
#include "client/lobby/LogonDialog.h"
#include "client/lobby/TarvexDlg.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TempFolder.h"
#include "tools/assetgen/KelvaneAssets.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: LobbyShot <output folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvex");
    InitKelvaneResources();
#ifdef KELVANE_RUNTIME_DIR
    // The client runs from the folder that holds the pictures the build drew ("bitmaps/mainbk.jpg", ...).
    QDir::setCurrent(KELVANE_RUNTIME_DIR);
#endif

    CStackFixture stack;
    if (!stack.Start()) {
        std::fprintf(stderr, "LobbyShot: the stack did not start: %s\n", stack.Error().c_str());
        return 1;
    }
    stack.AddUser("Player1", "secret", 5000);
    CTempFolder folder;
    const std::string settings = folder.File("clientcfg.ini");
    CClientSettings(settings).WriteLogon("127.0.0.1", stack.LoginPort(), "Player1", "secret", true);

    CTarvexDlg lobby;
    lobby.m_settingsPath = settings;
    bool saved = true;
    QTimer::singleShot(300, [&] {
        CLogonDialog* dialog = lobby.m_logonDialog;
        if (dialog == nullptr)
            return;
        UiPause(200);
        saved = dialog->grab().save(QString::fromStdString(out + "/logon.png")) && saved;
        FindControl<QPushButton>(dialog, CLogonDialog::IDC_LOGIN)->click();
    });
    if (!lobby.InitDialog()) {
        std::fprintf(stderr, "LobbyShot: the log-on did not succeed\n");
        return 1;
    }
    lobby.show();
    auto* tables = FindControl<QTableWidget>(&lobby, CTarvexDlg::IDC_TABLE_LIST);
    CUiWait([&] { return tables->rowCount() >= 5; }).Run(10000);
    // Let the repeated entries count the computer players, and select a table as a player would.
    UiPause(1500);
    tables->selectRow(1);
    UiPause(200);
    saved = lobby.grab().save(QString::fromStdString(out + "/lobby.png")) && saved;
    lobby.hide();
    stack.Stop();
    return saved ? 0 : 1;
}
