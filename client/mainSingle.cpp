// TarvexSingle: the single-player edition. Claims the family's single-instance names and the working
// folder's data lock, hosts the servers in its own process with the settings of the working folder, and
// plays against computer players.

#include "client/dialogs/LobbyDialogs.h"
#include "client/lobby/TarvexApp.h"
#include "client/single/TarvexSingleDlg.h"
#include "platform/base/FolderLock.h"
#include "platform/base/SingleInstance.h"
#include "platform/ui/UiServices.h"
#include "tools/assetgen/KelvaneAssets.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvex");
    InitKelvaneResources();
    CSingleInstance instance;
    int claimed = instance.Claim();
    if (claimed != CSingleInstance::CLAIMED) {
        std::string text = "Please make sure you have not run follow application on this computer:\n"
                           "the log-on server of a Kelvane server\n"
                           "another Kelvane server\n"
                           "another single-player Tarvex";
        if (claimed == CSingleInstance::LOCK_FAILED)
            text = "Cannot create the lock file " + instance.GetFailedPath() +
                   "; the program cannot make sure that it runs alone.";
        ShowMessageBox(nullptr, text, "Tarvex");
        return 1;
    }
    // The names follow the environment; the data of this folder is guarded where it lives.
    CFolderLock folderLock;
    const int taken = folderLock.Take();
    if (taken != CFolderLock::TAKEN) {
        ShowMessageBox(nullptr, folderLock.RefusalText(taken), "Tarvex");
        return 1;
    }
    InstallLobbyDialogs();
    CTarvexApp tarvex(1);
    CTarvexSingleDlg lobby(".");
    const int code = tarvex.RunLobby(lobby);
    // Records of the game server's run that were neither stored nor kept fail the program.
    if (CLocalServers* local = lobby.LocalServers()) {
        local->Stop();
        if (local->RecordsLost())
            return 1;
    }
    return code;
}
