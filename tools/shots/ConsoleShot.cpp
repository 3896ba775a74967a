// Screenshots of the server console over its own stack on loopback, with sample tables and computer
// players and a few clients connected: <out>/console.png (the running console with its table list) and
// <out>/table-overview.png (the overview of the first table).

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/desk/GameDesk.h"
#include "platform/base/SharedLibrary.h"
#include "platform/ui/UiServices.h"
#include "server/KelvaneServerDlg.h"
#include "server/TableviewDlg.h"
#include "tests/server/ConsoleFolder.h"
#include "tests/support/TableClient.h"
#if __has_include("tools/assetgen/KelvaneAssets.h")
#include "tools/assetgen/KelvaneAssets.h"
// Set only when the asset header is found; the resource setup and the configuration-folder step
// below compile only under it.
#define KELVANE_SHOT_ASSETS 1
#endif

// Returns 2 without an output folder, 1 when the database cannot be made or a picture fails to
// save, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ConsoleShot <output folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    // The last argument 0 keeps any QT_QPA_PLATFORM already in the environment, and the variable
    // must be set before QApplication reads it on construction.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    QApplication application(argc, argv);
    QApplication::setApplicationName("KelvaneServer");
#ifdef KELVANE_SHOT_ASSETS
    InitKelvaneResources();
#ifdef KELVANE_MORDEX_DIR
    // The console asks the configuration library at its start, as the program does from its own folder.
    CSharedLibrary::SetDefaultFolder(KELVANE_MORDEX_DIR);
#endif
#endif

    CConsoleFolder folder;
    if (!folder.MakeDatabase()) {
        std::fprintf(stderr, "ConsoleShot: cannot make the database\n");
        return 1;
    }
    folder.WriteSettings();
    using F = CConsoleFolder;
    folder.WriteTables({
        F::Table(1, "Fixed limit 10/20", 1, 10, CGameDesk::MOCK_PREDEFINED_STAY, 4,
                 {F::Computer("Amber", 0, 1500, "ComputerPhotos\\Amber.jpg"),
                  F::Computer("Bruno", 3, 1500, "ComputerPhotos\\Bruno.jpg"),
                  F::Computer("Cleo", 7, 1500, "ComputerPhotos\\Cleo.jpg")}),
        F::Table(2, "Pot limit 50/100", 2, 50, CGameDesk::MOCK_PREDEFINED_LEAVE, 3,
                 {F::Computer("Dario", 1, 5000, "ComputerPhotos\\Dario.jpg"), F::Computer("Elsa", 5, 5000)}),
        F::Table(3, "No limit 100/200", 3, 100, CGameDesk::MOCK_NONE, 0),
        F::Table(4, "High rollers", 3, 500, CGameDesk::MOCK_COME_AND_GO, 4),
        F::Table(5, "Beginners' corner", 1, 2, CGameDesk::MOCK_PREDEFINED_STAY, 2,
                 {F::Computer("Fitz", 2, 300), F::Computer("Greta", 8, 300)}),
    });
#ifdef KELVANE_RUNTIME_DIR
    std::error_code error;
    // The error_code overload reports a failed copy in error instead of throwing, so a missing
    // runtime bitmaps folder does not stop the shot; skip_existing leaves files already there
    // untouched.
    std::filesystem::copy(
        std::string(KELVANE_RUNTIME_DIR) + "/bitmaps", folder.File("bitmaps"),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing, error);
#endif

    CScriptedMessageBoxes boxes;
    // Message boxes the console raises are only written to stderr, caption and text.
    boxes.onShow = [](const MessageBoxRequest& box) {
        std::fprintf(stderr, "ConsoleShot: box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
    };
    // Shortens the UI pauses while the console runs; the scale is put back to 1.0 once the scope
    // below closes.
    SetUiPauseScale(0.05);
    // Each save is evaluated before the && with saved, so every picture is still attempted after a
    // failure, and one failure keeps the result false.
    bool saved = true;
    {
        // The scope destroys the console and the clients before the pause scale is restored and
        // the exit code chosen.
        CKelvaneServerDlg console(folder.Path());
        console.Controller().SetTimer(
            [&console](int, std::function<void()> fn) { QTimer::singleShot(500, &console, fn); });
        console.OnInitDialog();
        console.show();

        // The watcher only follows the table list; first connects to both the list and the table
        // port and joins table 1; second joins table 3 without the list.
        CTableClient watcher("watcher");
        CTableClient first("first");
        CTableClient second("second");
        watcher.ConnectTableList(folder.deskInfoPort);
        first.ConnectTableList(folder.deskInfoPort);
        first.ConnectTable(folder.mainPort);
        first.JoinTable(1);
        second.ConnectTable(folder.mainPort);
        second.JoinTable(3);
        // Lets the hooks arrive and the button come back (the pauses are scaled).
        UiPause(60);
        // Waits up to 5000 for the console's button to be enabled again before the grab.
        CUiWait([&] { return console.Controller().ButtonEnabled(); }).Run(5000);
        UiPause(40);
        saved = console.grab().save(QString::fromStdString(out + "/console.png")) && saved;

        // Armed before the double-click so that, once the event loop runs it, the overview that
        // call opened is among the top-level widgets; it is grabbed, then closed with accept.
        QTimer::singleShot(300, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* overview = dynamic_cast<CTableviewDlg*>(widget)) {
                    saved =
                        overview->grab().save(QString::fromStdString(out + "/table-overview.png")) && saved;
                    overview->accept();
                }
        });
        // Row 0 is the first table of the list.
        console.OnDblclkTableList(0);
        console.OnClose(false);
    }
    SetUiPauseScale(1.0);
    if (!saved) {
        std::fprintf(stderr, "ConsoleShot: a picture could not be saved\n");
        return 1;
    }
    return 0;
}
