// Tarvex: the networked client. Shows the log-on dialog, then the lobby; ends with the lobby.

#include "client/lobby/TarvexApp.h"
#include "tools/assetgen/KelvaneAssets.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvex");
    InitKelvaneResources();
    CTarvexApp tarvex;
    return tarvex.InitInstance();
}
