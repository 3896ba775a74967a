// mordexcheck [--copy <folder with samples> | <working folder>] [--interactive]
//
// Calls the nine exports of "libMordex.so" through CConfigLibrary, the way the server and client programs
// do, and prints what each gave back. Each dialog closes by itself after a moment (Cancel, so nothing is
// written) unless --interactive is given. With --copy the settings files of the given folder are copied
// into a temporary working folder first, which goes again at the end. Exit status 0 when every export was
// found in the library and the library could be loaded.

#include "outside/ConfigLibrary.h"
#include "platform/base/SharedLibrary.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char* const EXPORTS[] = {"EditGameServer",
                               "EditAllTable",
                               "EditRandomMockPlayer",
                               "SetServerIPPort",
                               "UserSetting",
                               "GameSettings",
                               "CheckLoginServerAndGameServerIp",
                               "ShowAboutDlg",
                               "EditTable"};

// Closes every modal dialog a moment after it appears.
void CloseDialogsByThemselves(QTimer& timer)
{
    timer.setInterval(300);
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            std::printf("  dialog \"%s\" shown, closed\n", dialog->windowTitle().toStdString().c_str());
            dialog->reject();
        }
    });
    timer.start();
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bool interactive = false;
    std::string copyFrom;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--interactive") == 0)
            interactive = true;
        else if (std::strcmp(argv[i], "--copy") == 0 && i + 1 < argc)
            copyFrom = argv[++i];
        else
            folder = argv[i];
    }

    fs::path temporary;
    std::error_code error;
    if (!copyFrom.empty()) {
        std::string pattern = (fs::temp_directory_path() / "mordexcheck-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            std::fprintf(stderr, "mordexcheck: cannot make a temporary folder\n");
            return 2;
        }
        temporary = name.data();
        for (const char* file : {"servercfg.ini", "Ostrel.dml", "ComputerPlayerconfig.dml"})
            fs::copy_file(fs::path(copyFrom) / file, temporary / file, error);
        folder = temporary.string();
    }
    if (!folder.empty())
        fs::current_path(folder, error);
    if (error) {
        std::fprintf(stderr, "mordexcheck: %s: %s\n", folder.c_str(), error.message().c_str());
        return 2;
    }

    int status = 0;
    {
        CSharedLibrary library(CConfigLibrary::FILE_NAME);
        std::printf("library %s: %s\n", library.GetPath().c_str(),
                    library.IsLoaded() ? "loaded" : library.GetError().c_str());
        if (!library.IsLoaded())
            status = 1;
        for (const char* name : EXPORTS) {
            bool found = library.Find(name) != nullptr;
            std::printf("  export %-32s %s\n", name, found ? "found" : "MISSING");
            if (!found)
                status = 1;
        }
    }

    QTimer closer;
    if (!interactive)
        CloseDialogsByThemselves(closer);

    std::printf("EditGameServer\n");
    CConfigLibrary::EditGameServer(nullptr);
    std::printf("EditAllTable\n");
    CConfigLibrary::EditAllTable(nullptr);
    std::printf("EditRandomMockPlayer\n");
    CConfigLibrary::EditRandomMockPlayer(nullptr);
    std::printf("SetServerIPPort\n");
    CConfigLibrary::SetServerIPPort(nullptr);
    std::printf("UserSetting\n");
    CConfigLibrary::UserSetting(nullptr);
    std::printf("GameSettings\n");
    CConfigLibrary::GameSettings(nullptr);
    std::printf("CheckLoginServerAndGameServerIp: %d\n",
                CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr));
    std::printf("ShowAboutDlg\n");
    CConfigLibrary::ShowAboutDlg(nullptr, "mordexcheck", "Doderoduzo home edition v1.80");
    GameDeskRecord table;
    table.id = 1;
    std::snprintf(table.name, sizeof(table.name), "Check table");
    table.lowLimitNumber = 10;
    GameDeskRecord edited;
    std::printf("EditTable: %d\n", CConfigLibrary::EditTable(nullptr, table, nullptr, edited));

    if (!temporary.empty())
        fs::remove_all(temporary, error);
    std::printf(status == 0 ? "mordexcheck: every export answered\n" : "mordexcheck: FAILED\n");
    return status;
}
