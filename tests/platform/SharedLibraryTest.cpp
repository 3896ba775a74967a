/*
 * Checks CSharedLibrary, which loads a shared object by file name from an absolute folder and
 * looks up its exports by name. FindFunction returns a typed lookup and Find an untyped one. The
 * test library in KELVANE_PARTIAL_MORDEX_DIR reports its calls through environment variables and
 * output arguments, which lets the first test see arguments and results pass through. Loading
 * refuses names that are paths or empty and folders that are relative, and a library given no
 * folder uses the settable default folder.
 */
#include "platform/base/SharedLibrary.h"

#include "engine/server/GameServerConfig.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#ifndef KELVANE_PARTIAL_MORDEX_DIR
#error "KELVANE_PARTIAL_MORDEX_DIR must name the folder of the partial test library"
#endif

namespace {
using AboutFunction = void(const char*, const char*);
using CheckFunction = void(int*, int*);
using EditTableFunction = void(const GameDeskRecord*, int, int*, void*, GameDeskRecord*);
} // namespace

TEST(SharedLibraryTest, APresentExportIsCalledWithItsArgumentsAndResults)
{
    CSharedLibrary library("libMordex.so", KELVANE_PARTIAL_MORDEX_DIR);
    ASSERT_TRUE(library.IsLoaded()) << library.GetError();
    // GetPath joins the folder and the file name with a slash.
    EXPECT_EQ(std::string(KELVANE_PARTIAL_MORDEX_DIR) + "/libMordex.so", library.GetPath());

    auto* about = library.FindFunction<AboutFunction>("ShowAboutDlg");
    ASSERT_NE(nullptr, about);
    about("first text", "Product v1");
    // The library records the two texts it received, joined by '|', in PARTIAL_MORDEX_SEEN.
    EXPECT_STREQ("first text|Product v1", getenv("PARTIAL_MORDEX_SEEN"));

    auto* check = library.FindFunction<CheckFunction>("CheckLoginServerAndGameServerIp");
    ASSERT_NE(nullptr, check);
    // PARTIAL_MORDEX_SECOND sets what the library writes through the second pointer, while the
    // first pointer's target stays at 7.
    setenv("PARTIAL_MORDEX_SECOND", "0", 1);
    int first = 7;
    int second = 1;
    check(&first, &second);
    EXPECT_EQ(0, second);
    EXPECT_EQ(7, first);
    unsetenv("PARTIAL_MORDEX_SECOND");

    auto* edit = library.FindFunction<EditTableFunction>("EditTable");
    ASSERT_NE(nullptr, edit);
    GameDeskRecord table;
    table.id = 5;
    int result = 0;
    GameDeskRecord edited;
    edit(&table, 1, &result, nullptr, &edited);
    EXPECT_EQ(1, result);
    // For a table with id 5 the library sets result to 1, writes id 105 and adds one mock player
    // to the edited record.
    EXPECT_EQ(105, edited.id);
    ASSERT_EQ(1u, edited.mockPlayers.size());
}

TEST(SharedLibraryTest, AMissingExportIsNull)
{
    CSharedLibrary library("libMordex.so", KELVANE_PARTIAL_MORDEX_DIR);
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_EQ(nullptr, library.Find("EditGameServer"));
    // A null name is answered with null as well.
    EXPECT_EQ(nullptr, library.Find(nullptr));
}

TEST(SharedLibraryTest, LoadsOnlyByAbsolutePathFromTheChosenFolder)
{
    CTempFolder empty;
    struct Case
    {
        std::string name;
        std::string folder;
    };
    // Each case fails to load, leaves an error text, and makes every lookup return null.
    const Case cases[] = {
        {"libMordex.so", empty.Path().string()},                        // not in that folder
        {"../partial-mordex/libMordex.so", KELVANE_PARTIAL_MORDEX_DIR}, // a path, not a file name
        {"libMordex.so", "relative/folder"},                            // not absolute
        {"", KELVANE_PARTIAL_MORDEX_DIR},
        {"..", KELVANE_PARTIAL_MORDEX_DIR},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name + " in " + test.folder);
        CSharedLibrary library(test.name, test.folder);
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_FALSE(library.GetError().empty());
        EXPECT_EQ(nullptr, library.Find("ShowAboutDlg"));
    }

    // Without a folder of its own a library comes from the default folder, which a test may set.
    CSharedLibrary::SetDefaultFolder(KELVANE_PARTIAL_MORDEX_DIR);
    EXPECT_TRUE(CSharedLibrary("libMordex.so").IsLoaded());
    // Clearing the folder gives back a default that is an absolute path.
    CSharedLibrary::SetDefaultFolder("");
    EXPECT_EQ(CSharedLibrary::DefaultFolder().find('/'), 0u);
}
