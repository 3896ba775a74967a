// KelvaneServer: the server program. Runs the operator's console in the working directory, which holds
// "servercfg.ini", "Ostrel.dml", "ComputerPlayerconfig.dml", the account database and the pictures.
// Without a display it runs on the offscreen platform and prints what the console shows.

#include <QApplication>
#include <cstdlib>

#include "server/KelvaneServerApp.h"
#ifdef KELVANE_HAVE_ASSETS
#include "tools/assetgen/KelvaneAssets.h"
#endif

int main(int argc, char** argv)
{
    // A machine without a display still serves: the console then prints what it would show.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setApplicationName("KelvaneServer");
#ifdef KELVANE_HAVE_ASSETS
    InitKelvaneResources();
#endif
    CKelvaneServerApp app;
    app.InitInstance();
    return app.ExitCode();
}
