// The exports of "libMordex.so". Each runs on the calling program's window thread, edits its file in the
// working directory through a modal dialog and returns when the dialog is closed. Nothing of the library
// outlives a call: the caller lets the library go at once, so no object, timer or queued call made here
// may remain after return.

#include "outside/Mordex/MordexApi.h"

#include "outside/Mordex/AccountsModel.h"
#include "outside/Mordex/Dialogs.h"
#include "outside/Mordex/SettingsModels.h"
#include "outside/Mordex/TableModels.h"
#include "platform/ui/UiServices.h"

#include <QApplication>

#define MORDEX_EXPORT __attribute__((visibility("default")))

namespace {
// The dialogs need the program's application object; without one there is nothing to show.
bool HaveWindows()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QWidget* Owner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void ReportLoadFailure(const std::string& error, const char* caption)
{
    ShowMessageBox(Owner(), error, caption, MB_OK, MB_ICON_ERROR);
}

template <typename Model, typename Dialog> void Edit(const char* caption)
{
    if (!HaveWindows())
        return;
    Model model;
    if (!model.Load()) {
        ReportLoadFailure(model.GetError(), caption);
        return;
    }
    Dialog dialog(model, Owner());
    dialog.exec();
}
} // namespace

extern "C" {

MORDEX_EXPORT void EditGameServer()
{
    Edit<CGameServerModel, CGameServerDialog>("Game Server");
}

MORDEX_EXPORT void EditAllTable()
{
    Edit<CTablesModel, CTablesDialog>("Tables");
}

MORDEX_EXPORT void EditRandomMockPlayer()
{
    Edit<CComputerPlayersModel, CComputerPlayersDialog>("Computer Players");
}

MORDEX_EXPORT void SetServerIPPort()
{
    Edit<CServerAddressModel, CServerAddressDialog>("Log-on Server Address");
}

MORDEX_EXPORT void GameSettings()
{
    Edit<CGameSettingsModel, CGameSettingsDialog>("Game Settings");
}

MORDEX_EXPORT void UserSetting()
{
    if (!HaveWindows())
        return;
    CAccountsModel model;
    if (!model.Open()) {
        ReportLoadFailure(model.GetError(), "Users");
        return;
    }
    CAccountsDialog dialog(model, Owner());
    dialog.exec();
}

MORDEX_EXPORT void CheckLoginServerAndGameServerIp(int* first, int* second)
{
    int logOn = 1;
    int game = 1;
    CheckServerAddresses("", logOn, game);
    if (first != nullptr)
        *first = logOn;
    if (second != nullptr)
        *second = game;
}

MORDEX_EXPORT void ShowAboutDlg(const char* text, const char* product)
{
    if (!HaveWindows())
        return;
    CAboutDialog dialog(text != nullptr ? text : "", product != nullptr ? product : "", Owner());
    dialog.exec();
}

MORDEX_EXPORT void EditTable(const GameDeskRecord* table, int one, int* result, void* gameServer,
                             GameDeskRecord* edited)
{
    if (result == nullptr)
        return;
    *result = 0;
    if (table == nullptr || edited == nullptr || !HaveWindows())
        return;
    CTableDialog dialog(*table, Owner());
    if (dialog.exec() != QDialog::Accepted)
        return;
    *edited = dialog.GetTable();
    *result = 1;
}
}
