// Screenshots of the client's small dialogs and of the single-player edition's lobby: <out>/game-setting.png,
// <out>/change-photo.png, <out>/statistics.png, <out>/add-user.png and <out>/single-lobby.png. The lobby runs
// its servers in process in a temporary folder, on free ports.

#include "client/dialogs/AddUser.h"
#include "client/dialogs/GameSettingDlg.h"
#include "client/dialogs/ProfileDlg.h"
#include "client/dialogs/StatisticsDlg.h"
#include "client/single/TarvexSingleDlg.h"
#include "platform/base/Sleeper.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/SingleFolder.h"
#include "tools/assetgen/KelvaneAssets.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTableWidget>
#include <cstdio>
#include <string>

namespace {
// Shows the widget and pauses 300, scaled by the current pause scale, so it is laid out and
// painted before the grab; returns whether the file was written.
bool Save(QWidget& widget, const std::string& file)
{
    widget.show();
    UiPause(300);
    return widget.grab().save(QString::fromStdString(file));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: DialogsShot <output folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvex");
    InitKelvaneResources();
    CScaledSleeper sleeper(1, 20);
    // Installed as the default sleeper and reset to nullptr before main returns, so the default
    // never outlives this local object.
    CSleeper::SetDefault(&sleeper);
    CSingleFolder single;
#ifdef KELVANE_RUNTIME_DIR
    // The dialogs load their pictures from "bitmaps/" of the working folder.
    QDir::setCurrent(KELVANE_RUNTIME_DIR);
    CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
#endif
    // As each save comes before the && with saved, every dialog is still shot after a failure.
    bool saved = true;

    CGameSettingDlg setting(2, 3, 2, true);
    saved = Save(setting, out + "/game-setting.png") && saved;
    setting.hide();

    // A relative path, resolved against the working folder set above when the runtime folder is
    // defined.
    QImage photo(QStringLiteral("bitmaps/photo1.jpg"));
    // The callback accepts any bytes by returning true.
    CProfileDlg profile(&photo, [](const std::vector<uint8_t>&) { return true; });
    profile.LoadSelected("ComputerPhotos/commonPhoto.jpg");
    saved = Save(profile, out + "/change-photo.png") && saved;
    profile.hide();

    CStatisticsDlg statistics;
    MsgStatsReply stats;
    stats.handsPlayed = 148;
    stats.bankrollChangeSum = 1265;
    stats.handsWon = 37;
    stats.handsWonWithoutShowdown = 21;
    stats.flopsSeen = 64;
    stats.turnsSeen = 41;
    stats.riversSeen = 33;
    const int wins[9] = {2, 5, 4, 2, 1, 1, 1, 0, 0};
    for (int i = 0; i < 9; ++i)
        stats.showdownWins[i] = wins[i];
    // BeginRequest names the player before the reply arrives, which is fed as the raw bytes of the
    // struct with its size.
    statistics.BeginRequest("Player1");
    statistics.SetStatistics(reinterpret_cast<const char*>(&stats), sizeof stats);
    saved = Save(statistics, out + "/statistics.png") && saved;
    statistics.hide();

    CAddUser addUser(single.File("game.ptf"));
    // The name field is filled so the picture shows a typed name.
    FindControl<QLineEdit>(&addUser, 1006)->setText("Newcomer");
    saved = Save(addUser, out + "/add-user.png") && saved;
    addUser.hide();

    if (single.IsReady()) {
        // Only the lobby runs with its pauses scaled to a tenth.
        SetUiPauseScale(0.1);
        CTarvexSingleDlg lobby(single.Path());
        if (lobby.InitDialog()) {
            lobby.show();
            auto* tables = FindControl<QTableWidget>(&lobby, CTarvexDlg::IDC_TABLE_LIST);
            // Waits up to 10000 for at least two tables and a log-on state of 1, then selects the
            // first row for the shot.
            CUiWait([&] {
                return tables->rowCount() >= 2 && lobby.GetOwnLogon().logonState == 1;
            }).Run(10000);
            tables->selectRow(0);
            saved = Save(lobby, out + "/single-lobby.png") && saved;
            lobby.hide();
        } else {
            // A lobby that fails to start, like a folder that is not ready below, fails the whole
            // run.
            saved = false;
        }
    } else {
        saved = false;
    }
    CSleeper::SetDefault(nullptr);
    return saved ? 0 : 1;
}
