/*
 * Runs each configuration command as one load, lookup and call on a shared library object built on
 * the stack for that command alone. CallVoid serves the six commands that take and return nothing.
 * The about box, the address check and the table editor open the library themselves, because they
 * pass arguments or read results back. ShowMissing turns a MissingBox into its message box, and
 * each command's box kind is fixed where it calls in.
 */
#include "outside/ConfigLibrary.h"

#include "outside/Mordex/MordexApi.h"
#include "platform/base/SharedLibrary.h"
#include "platform/ui/UiServices.h"

namespace {
enum MissingBox
{
    PLAIN_DLL,   // "Dll not loaded"
    ERROR_DLL,   // "dll not loaded", "Error", error icon
    PLAIN_MORDEX // "Mordex.dll not loaded"
};

void ShowMissing(QWidget* owner, MissingBox kind)
{
    switch (kind) {
    case PLAIN_DLL:
        ShowMessageBox(owner, "Dll not loaded");
        break;
    case ERROR_DLL:
        ShowMessageBox(owner, "dll not loaded", "Error", MB_OK, MB_ICON_ERROR);
        break;
    case PLAIN_MORDEX:
        ShowMessageBox(owner, "Mordex.dll not loaded");
        break;
    }
}

// The box appears only when loading fails; a name that FindFunction does not find gets no message
// and no call.
void CallVoid(QWidget* owner, const char* name, MissingBox kind)
{
    CSharedLibrary library(CConfigLibrary::FILE_NAME);
    if (!library.IsLoaded()) {
        ShowMissing(owner, kind);
        return;
    }
    if (auto* fn = library.FindFunction<MordexVoidExport>(name))
        fn();
}
} // namespace

void CConfigLibrary::EditGameServer(QWidget* owner)
{
    CallVoid(owner, "EditGameServer", PLAIN_DLL);
}

void CConfigLibrary::EditAllTable(QWidget* owner)
{
    CallVoid(owner, "EditAllTable", PLAIN_DLL);
}

void CConfigLibrary::EditRandomMockPlayer(QWidget* owner)
{
    CallVoid(owner, "EditRandomMockPlayer", PLAIN_DLL);
}

void CConfigLibrary::SetServerIPPort(QWidget* owner)
{
    CallVoid(owner, "SetServerIPPort", ERROR_DLL);
}

void CConfigLibrary::UserSetting(QWidget* owner)
{
    CallVoid(owner, "UserSetting", ERROR_DLL);
}

void CConfigLibrary::GameSettings(QWidget* owner)
{
    CallVoid(owner, "GameSettings", ERROR_DLL);
}

void CConfigLibrary::ShowAboutDlg(QWidget* owner, const std::string& text, const std::string& product)
{
    CSharedLibrary library(FILE_NAME);
    if (!library.IsLoaded()) {
        ShowMissing(owner, ERROR_DLL);
        return;
    }
    if (auto* fn = library.FindFunction<MordexAboutExport>("ShowAboutDlg"))
        fn(text.c_str(), product.c_str());
}

int CConfigLibrary::CheckLoginServerAndGameServerIp(QWidget* owner)
{
    CSharedLibrary library(FILE_NAME);
    if (!library.IsLoaded()) {
        ShowMissing(owner, ERROR_DLL);
        return 1;
    }
    auto* fn = library.FindFunction<MordexCheckIpExport>("CheckLoginServerAndGameServerIp");
    if (fn == nullptr)
        return 1;
    // Both outputs start at 1, so an export that leaves them untouched gives the same 1 as a
    // missing library. Only the second value is returned.
    int first = 1;
    int second = 1;
    fn(&first, &second);
    return second;
}

int CConfigLibrary::EditTable(QWidget* owner, const GameDeskRecord& table, void* gameServer,
                              GameDeskRecord& edited)
{
    CSharedLibrary library(FILE_NAME);
    if (!library.IsLoaded()) {
        ShowMissing(owner, PLAIN_MORDEX);
        return 0;
    }
    auto* fn = library.FindFunction<MordexEditTableExport>("EditTable");
    if (fn == nullptr)
        return 0;
    int result = 0;
    // The export writes into a local record, and edited is assigned only when result is 1, so a
    // cancelled or failed edit leaves the caller's record as it was.
    GameDeskRecord out;
    fn(&table, 1, &result, gameServer, &out);
    if (result != 1)
        return 0;
    edited = out;
    return 1;
}
