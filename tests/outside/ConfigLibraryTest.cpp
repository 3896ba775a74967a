/*
 * Checks how the configuration library's wrapper calls behave when its shared library cannot be
 * loaded, and when it loads but lacks some exports. Calls() lists each wrapper call with the
 * message box expected when no library is found. The first test points the library search at an
 * empty folder. The second points it at the partial test library, whose exports report what they
 * received through environment variables. TearDown resets the folder and unsets those variables,
 * so later tests load from the default folder and see none of them.
 */
#include "outside/ConfigLibrary.h"

#include "platform/base/SharedLibrary.h"
#include "platform/ui/UiServices.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "tests/support/QtApp.h"
#include "tests/support/TempFolder.h"

#ifndef KELVANE_PARTIAL_MORDEX_DIR
#error "KELVANE_PARTIAL_MORDEX_DIR must name the folder of the partial test library"
#endif

namespace {
// One wrapper call, plus the single box it must show when no library can be loaded.
struct Call
{
    const char* name;
    // Makes the call; calls that return a value also check the value they give when nothing is
    // loaded.
    std::function<void()> run;
    // The box a missing library gives: text, caption, icon.
    const char* text;
    const char* caption;
    int icon;
};

// There are two box styles: the editing calls show text with an empty caption and no icon, and the
// others show lower-case text with an "Error" caption and an error icon.
std::vector<Call> Calls()
{
    // Captured by value in the EditTable lambda, so the copy outlives this function.
    GameDeskRecord table;
    return {
        {"EditGameServer", [] { CConfigLibrary::EditGameServer(nullptr); }, "Dll not loaded", "",
         MB_ICON_NONE},
        {"EditAllTable", [] { CConfigLibrary::EditAllTable(nullptr); }, "Dll not loaded", "", MB_ICON_NONE},
        {"EditRandomMockPlayer", [] { CConfigLibrary::EditRandomMockPlayer(nullptr); }, "Dll not loaded", "",
         MB_ICON_NONE},
        {"SetServerIPPort", [] { CConfigLibrary::SetServerIPPort(nullptr); }, "dll not loaded", "Error",
         MB_ICON_ERROR},
        {"UserSetting", [] { CConfigLibrary::UserSetting(nullptr); }, "dll not loaded", "Error",
         MB_ICON_ERROR},
        {"GameSettings", [] { CConfigLibrary::GameSettings(nullptr); }, "dll not loaded", "Error",
         MB_ICON_ERROR},
        {"ShowAboutDlg", [] { CConfigLibrary::ShowAboutDlg(nullptr, "text", "product"); }, "dll not loaded",
         "Error", MB_ICON_ERROR},
        {"CheckLoginServerAndGameServerIp",
         [] { EXPECT_EQ(1, CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr)); }, "dll not loaded",
         "Error", MB_ICON_ERROR},
        {"EditTable",
         [table] {
             GameDeskRecord edited;
             // 0 means nothing was edited; edited is only the output slot.
             EXPECT_EQ(0, CConfigLibrary::EditTable(nullptr, table, nullptr, edited));
         },
         "Mordex.dll not loaded", "", MB_ICON_NONE},
    };
}

class ConfigLibraryTest : public testing::Test
{
protected:
    // Each test needs the Qt application object before any call can show a box or a dialog.
    void SetUp() override { EnsureQtApp(); }
    void TearDown() override
    {
        // Later tests search the default folder again.
        CSharedLibrary::SetDefaultFolder("");
        unsetenv("PARTIAL_MORDEX_SEEN");
        unsetenv("PARTIAL_MORDEX_SECOND");
        unsetenv("PARTIAL_MORDEX_CANCEL");
    }
};
} // namespace

// For every call, a missing library gives exactly one OK box with that call's text, caption and
// icon.
TEST_F(ConfigLibraryTest, AMissingLibraryGivesItsBoxPerCall)
{
    CTempFolder empty;
    // An empty folder ensures no library can be found.
    CSharedLibrary::SetDefaultFolder(empty.Path().string());
    for (const Call& call : Calls()) {
        SCOPED_TRACE(call.name);
        // Made inside the loop, so each call's record starts empty and the count of one belongs to
        // that call alone.
        CScriptedMessageBoxes boxes;
        call.run();
        ASSERT_EQ(1u, boxes.Shown().size());
        EXPECT_EQ(call.text, boxes.Shown()[0].text);
        EXPECT_EQ(call.caption, boxes.Shown()[0].caption);
        EXPECT_EQ(call.icon, boxes.Shown()[0].icon);
        EXPECT_EQ(MB_OK, boxes.Shown()[0].buttons);
    }
}

TEST_F(ConfigLibraryTest, PresentExportsAreCalledAndMissingOnesSkippedSilently)
{
    // The partial library has only the three exports skipped below.
    CSharedLibrary::SetDefaultFolder(KELVANE_PARTIAL_MORDEX_DIR);
    CScriptedMessageBoxes boxes;
    // The partial library has none of these: nothing happens and nothing is shown.
    for (const Call& call : Calls()) {
        std::string name = call.name;
        // These three exist in the partial library; they are exercised one by one below.
        if (name != "ShowAboutDlg" && name != "CheckLoginServerAndGameServerIp" && name != "EditTable")
            call.run();
    }
    // Unlike a missing library, a missing export shows no box.
    EXPECT_TRUE(boxes.Shown().empty());

    CConfigLibrary::ShowAboutDlg(nullptr, "Kelvane server", "Doderoduzo home edition v1.80");
    // The about export joins its two texts with "|".
    EXPECT_STREQ("Kelvane server|Doderoduzo home edition v1.80", getenv("PARTIAL_MORDEX_SEEN"));

    setenv("PARTIAL_MORDEX_SECOND", "0", 1);
    // The check's result follows PARTIAL_MORDEX_SECOND: "0" gives 0 and "1" gives 1.
    EXPECT_EQ(0, CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr));
    setenv("PARTIAL_MORDEX_SECOND", "1", 1);
    EXPECT_EQ(1, CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr));

    GameDeskRecord table;
    table.id = 7;
    std::snprintf(table.name, sizeof(table.name), "Home");
    table.mockPlayers.resize(2);
    GameDeskRecord edited;
    int server = 0;
    // A non-null server pointer shows up as "server=set" in the reported text.
    ASSERT_EQ(1, CConfigLibrary::EditTable(nullptr, table, &server, edited));
    EXPECT_STREQ("one=1 server=set id=7", getenv("PARTIAL_MORDEX_SEEN"));
    // The export adds 100 to the id (7 becomes 107), appends " (edited)" to the name and appends
    // one player, so 2 players become 3.
    EXPECT_EQ(107, edited.id);
    EXPECT_STREQ("Home (edited)", edited.name);
    ASSERT_EQ(3u, edited.mockPlayers.size());
    EXPECT_STREQ("Added", edited.mockPlayers[2].playerName);

    // A refusal leaves the caller's record as it was.
    setenv("PARTIAL_MORDEX_CANCEL", "1", 1);
    GameDeskRecord untouched;
    untouched.id = 55;
    // The cancelling export returns 0 and leaves the output record alone, so id 55 survives.
    EXPECT_EQ(0, CConfigLibrary::EditTable(nullptr, table, nullptr, untouched));
    EXPECT_EQ(55, untouched.id);
    EXPECT_TRUE(boxes.Shown().empty());
}
