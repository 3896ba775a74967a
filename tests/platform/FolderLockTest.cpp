#include "platform/base/FolderLock.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempFolder.h"

namespace {
// Takes the lock of the folder in a child process (with another working directory) and returns its result.
int TakeInChild(const std::string& folder)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir("/") != 0)
            _exit(100);
        CFolderLock lock(folder);
        _exit(lock.Take() + 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) - 1 : -100;
}
} // namespace

TEST(FolderLockTest, OneHolderPerFolderWhileItHoldsAndOtherFoldersAreFree)
{
    CTempFolder one;
    CTempFolder two;
    {
        CFolderLock first(one.Path().string());
        ASSERT_EQ(CFolderLock::TAKEN, first.Take());
        EXPECT_TRUE(first.IsTaken());
        EXPECT_EQ((std::filesystem::canonical(one.Path()) / CFolderLock::FILE_NAME).string(),
                  first.GetPath());
        // Another process, and another holder in this one, are refused; the same folder under another name
        // is the same folder.
        EXPECT_EQ(CFolderLock::HELD_ELSEWHERE, TakeInChild(one.Path().string()));
        CFolderLock again(one.File("."));
        EXPECT_EQ(CFolderLock::HELD_ELSEWHERE, again.Take());
        EXPECT_EQ(first.GetPath(), again.GetPath());
        EXPECT_EQ(CFolderLock::HELD_TEXT + first.GetPath(), again.RefusalText(CFolderLock::HELD_ELSEWHERE));
        EXPECT_EQ(CFolderLock::TAKEN, TakeInChild(two.Path().string()));
    }
    // Gone with its holder.
    EXPECT_EQ(CFolderLock::TAKEN, TakeInChild(one.Path().string()));
}

TEST(FolderLockTest, AFolderWhereNoLockFileCanBeMadeIsAFailureWithItsReason)
{
    CTempFolder folder;
    CFolderLock lock(folder.File("no/such/folder"));
    EXPECT_EQ(CFolderLock::LOCK_FAILED, lock.Take());
    EXPECT_FALSE(lock.IsTaken());
    EXPECT_EQ(folder.File("no/such/folder") + "/" + CFolderLock::FILE_NAME, lock.GetPath());
    EXPECT_FALSE(lock.GetError().empty());
    EXPECT_NE(lock.RefusalText(CFolderLock::LOCK_FAILED).find(lock.GetPath() + " (" + lock.GetError() + ")"),
              std::string::npos);
}
