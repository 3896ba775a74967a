#include "tools/assetgen/KelvaneAssets.h"

#include <QtGlobal>

// Outside any namespace, as the resource compiler's initialiser requires.
static void InitOnce()
{
    Q_INIT_RESOURCE(kelvane_assets);
}

void InitKelvaneResources()
{
    static const bool done = [] {
        InitOnce();
        return true;
    }();
    (void)done;
}
