/*
 * Builds one QApplication on the first call, silences sound, registers the resources, and returns
 * the same pointer on every later call.
 */
#include "tests/support/QtApp.h"

#include "platform/ui/SoundPlayer.h"
#include "tools/assetgen/KelvaneAssets.h"

#include <QApplication>
#include <cstdlib>

QApplication* EnsureQtApp()
{
    static QApplication* app = [] {
        // The overwrite flag 0 keeps a platform the caller already set.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "kelvane-test";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        CSoundPlayer::SetSilent(true);
        InitKelvaneResources();
        return created;
    }();
    return app;
}
