/*
 * Checks CSingleInstance, which claims named locks as files in a folder so that each name has one
 * holder at a time. Claim takes names in order and stops at the first one held elsewhere, keeping
 * the names it already got. A lock lasts as long as the object holding it. ClaimInChild runs a
 * claim in a forked process, because the tests are about holders in other processes.
 */
#include "platform/base/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempFolder.h"

namespace {
// Runs Claim in a child process and returns its result (as the child's exit code + 1).
int ClaimInChild(const std::string& folder, const std::vector<std::string>& names)
{
    // The child builds its own CSingleInstance and never returns into the test.
    pid_t pid = fork();
    if (pid == 0) {
        CSingleInstance instance(folder);
        // _exit skips the atexit handlers and static destructors the child copied from the test
        // process.
        _exit(instance.Claim(names) + 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that did not exit normally gives -100, which matches no result.
    return WIFEXITED(status) ? WEXITSTATUS(status) - 1 : -100;
}
} // namespace

TEST(SingleInstanceTest, ASecondHolderInAnotherProcessIsRefusedWhileTheFirstHolds)
{
    CTempFolder folder;
    {
        CSingleInstance first(folder.Path().string());
        ASSERT_EQ(CSingleInstance::CLAIMED, first.Claim());
        // The first holder is still alive in this scope, so the child is refused.
        EXPECT_EQ(CSingleInstance::HELD_ELSEWHERE,
                  ClaimInChild(folder.Path().string(), CSingleInstance::FamilyNames()));
    }
    // Gone with its holder.
    EXPECT_EQ(CSingleInstance::CLAIMED, ClaimInChild(folder.Path().string(), CSingleInstance::FamilyNames()));
}

TEST(SingleInstanceTest, NamesAreClaimedInOrderAndThoseBeforeAHeldOneStayClaimed)
{
    EXPECT_EQ((std::vector<std::string>{"PPPPQQQQTTT", "LOGINQQQQTTT", "KELVANEQQQQTTT"}),
              CSingleInstance::FamilyNames());
    CTempFolder folder;
    CSingleInstance other(folder.Path().string());
    // Claims only the last family name, so mine takes the first two names before stopping at this
    // one.
    ASSERT_EQ(CSingleInstance::CLAIMED, other.Claim({"KELVANEQQQQTTT"}));

    CSingleInstance mine(folder.Path().string());
    EXPECT_EQ(CSingleInstance::HELD_ELSEWHERE, mine.Claim());
    EXPECT_EQ("KELVANEQQQQTTT", mine.GetFailedName());
    EXPECT_EQ((std::vector<std::string>{"PPPPQQQQTTT", "LOGINQQQQTTT"}), mine.GetHeld());
    // Still held by the refused one until it goes.
    EXPECT_EQ(CSingleInstance::HELD_ELSEWHERE, ClaimInChild(folder.Path().string(), {"LOGINQQQQTTT"}));
}

TEST(SingleInstanceTest, ALockFileThatCannotBeCreatedIsAFailureNamingTheFile)
{
    CTempFolder folder;
    std::string missing = folder.File("no/such/folder");
    CSingleInstance instance(missing);
    EXPECT_EQ(CSingleInstance::LOCK_FAILED, instance.Claim());
    // The failed path is the folder, a slash, the first family name and ".lock", which shows the
    // claim stopped at its first name.
    EXPECT_EQ(missing + "/PPPPQQQQTTT.lock", instance.GetFailedPath());
}
