// Opens every dialog of the configuration library through the programs' own calls, on copies of the
// sample settings files and a database with two accounts, and saves each as <out>/mordex-<name>.png.

#include "outside/ConfigLibrary.h"
#include "platform/base/SharedLibrary.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/PasswordHash.h"
#include "services/UserSystem.h"

#include <QApplication>
#include <QTableWidget>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/outside/ModalScript.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestDatabase.h"

#ifndef KELVANE_MORDEX_DIR
#error "KELVANE_MORDEX_DIR must name the folder of libMordex.so"
#endif

namespace fs = std::filesystem;

namespace {
// The output folder; set in main before any step that saves into it runs.
std::string g_out;
// Counts saved pictures; main needs nine, one per Grab call.
int g_saved = 0;

CModalScript::Step Grab(const std::string& name, bool close = true)
{
    // The step captures the dialog's own widget pixels. With close false the caller keeps the
    // dialog open for further steps.
    return [name, close](QWidget* dialog) {
        std::string path = g_out + "/mordex-" + name + ".png";
        if (dialog->grab().save(QString::fromStdString(path))) {
            std::printf("saved %s\n", path.c_str());
            ++g_saved;
        } else {
            std::fprintf(stderr, "cannot save %s\n", path.c_str());
        }
        if (close)
            CModalScript::Click(dialog, 2); // Cancel or Close
    };
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_out = argc > 1 ? argv[1] : ".";
    fs::create_directories(g_out);

    // The dialogs work on copies, so the data files of the source tree stay untouched.
    CTempFolder folder;
    for (const char* name : {"servercfg.ini", "Ostrel.dml", "ComputerPlayerconfig.dml"})
        fs::copy_file(std::string(KELVANE_SOURCE_DIR) + "/data/" + name, folder.File(name));
    if (!CTestDatabase::MakeDatabase(folder.Path().string())) {
        std::fprintf(stderr, "cannot make the account database\n");
        return 1;
    }
    {
        // The block ends the database and the user objects before any dialog runs.
        CPasswordHash::SetLowestCost();
        CADODatabase database;
        database.Open(folder.File("game.ptf"));
        CUserSystem users(&database);
        users.AddUser("alice", "secret", 5000);
        users.AddUser("bruno", "secret", 1200);
        users.AddUser("chen", "secret", 87000);
    }
    // Restored at the end; meanwhile relative file names opened during the calls resolve to the
    // copies in the temporary folder.
    fs::path previous = fs::current_path();
    fs::current_path(folder.Path());
    // CSharedLibrary then looks for the library in the folder given at build time.
    CSharedLibrary::SetDefaultFolder(KELVANE_MORDEX_DIR);

    // The script is armed before the call because the call blocks in the modal dialog; AllDone is
    // false when a step's dialog never appeared.
    auto run = [](CModalScript& script, const std::function<void()>& call) {
        script.Start();
        call();
        if (!script.AllDone())
            std::fprintf(stderr, "a dialog did not show\n");
    };

    {
        CModalScript script;
        script.Then("Game Server", Grab("gameserver"));
        run(script, [] { CConfigLibrary::EditGameServer(nullptr); });
    }
    {
        CModalScript script;
        script
            .Then("Tables",
                  [](QWidget* dialog) {
                      // Kept open: the row is selected and control 1043 is clicked later, so this
                      // step returns before the nested Table Setting dialog opens. Its step closes
                      // it, and the third step closes Tables.
                      Grab("tables", false)(dialog);
                      FindControl<QTableWidget>(dialog, 1041)->selectRow(0);
                      CModalScript::ClickLater(dialog, 1043);
                  })
            .Then("Table Setting", Grab("tablesetting"))
            .Then("Tables", [](QWidget* dialog) { CModalScript::Click(dialog, 2); });
        run(script, [] { CConfigLibrary::EditAllTable(nullptr); });
    }
    {
        CModalScript script;
        script.Then("Computer Players", Grab("computerplayers"));
        run(script, [] { CConfigLibrary::EditRandomMockPlayer(nullptr); });
    }
    {
        CModalScript script;
        script.Then("Log-on Server Address", Grab("serveraddress"));
        run(script, [] { CConfigLibrary::SetServerIPPort(nullptr); });
    }
    {
        CModalScript script;
        script.Then("Users", [](QWidget* dialog) {
            // The second row is selected before the capture, so the picture shows a selection.
            FindControl<QTableWidget>(dialog, 1061)->selectRow(1);
            Grab("users")(dialog);
        });
        run(script, [] { CConfigLibrary::UserSetting(nullptr); });
    }
    {
        CModalScript script;
        script.Then("Game Settings", Grab("gamesettings"));
        run(script, [] { CConfigLibrary::GameSettings(nullptr); });
    }
    {
        CModalScript script;
        script.Then("About", [](QWidget* dialog) {
            Grab("about", false)(dialog);
            // The About dialog is closed with control 1, not 2.
            CModalScript::Click(dialog, 1);
        });
        run(script,
            [] { CConfigLibrary::ShowAboutDlg(nullptr, "Kelvane server", "Doderoduzo home edition v1.80"); });
    }
    {
        GameDeskRecord table;
        table.id = 1;
        std::snprintf(table.name, sizeof(table.name), "Home table");
        table.lowLimitNumber = 20;
        table.mockPlayerType = 3;
        table.maxMockPlayer = 3;
        table.mockPlayers.resize(3);
        const char* names[] = {"Elena", "Felix", "Greta"};
        // Three computer players at seats 0, 3 and 6 with 1000, 2000 and 3000 chips; sex
        // alternates 0, 1, 0.
        for (int i = 0; i < 3; ++i) {
            table.mockPlayers[static_cast<size_t>(i)].seatNumber = i * 3;
            std::snprintf(table.mockPlayers[static_cast<size_t>(i)].playerName, 40, "%s", names[i]);
            table.mockPlayers[static_cast<size_t>(i)].initialChips = 1000 * (i + 1);
            table.mockPlayers[static_cast<size_t>(i)].sex = i % 2;
        }
        CModalScript script;
        script.Then("Table Setting", Grab("edittable"));
        GameDeskRecord edited;
        run(script, [&] { CConfigLibrary::EditTable(nullptr, table, nullptr, edited); });
    }
    fs::current_path(previous);
    std::printf("%d pictures\n", g_saved);
    // Nine pictures: game server, tables, table setting, computer players, server address, users,
    // game settings, about and edit table.
    return g_saved == 9 ? 0 : 1;
}
