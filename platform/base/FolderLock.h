#pragma once
// The lock that guards a working folder's data (the account database and the queue files): a lock file in
// that folder, held with flock for the life of the process, so that two programs never run over one folder
// whatever their environment. Goes with the process, however it ends. Owned by the program's start-up; not
// shared between threads.

#include <string>

class CFolderLock
{
public:
    static constexpr const char* FILE_NAME = "kelvane-data.lock";
    // The refusal when another holder has the lock; the lock file's path follows.
    static constexpr const char* HELD_TEXT =
        "Another program uses the account database and the queue files of this folder. Its lock: ";

    enum
    {
        TAKEN = 1,          // the folder is ours
        HELD_ELSEWHERE = 0, // another holder has the lock file GetPath
        LOCK_FAILED = -1    // the lock file could not be created or locked at all (GetError says why)
    };

    // folder: the working folder; empty for the current directory.
    explicit CFolderLock(const std::string& folder = "");
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    int Take();
    bool IsTaken() const { return m_fd >= 0; }
    // The lock file, with the folder's absolute path when it can be found.
    const std::string& GetPath() const { return m_path; }
    const std::string& GetError() const { return m_error; }
    // What a program that did not get the lock tells its user: HELD_TEXT and the path, or for a failure the
    // path and why.
    std::string RefusalText(int result) const;

private:
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
};
