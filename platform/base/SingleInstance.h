#pragma once
// The family's single-instance names ("PPPPQQQQTTT", "LOGINQQQQTTT", "KELVANEQQQQTTT") as lock files held
// with flock for the life of the process, in $XDG_RUNTIME_DIR or, when it is unset, in a folder of the
// user's own under /tmp. A lock goes with the process, however it ends. Owned by the program's start-up;
// not shared between threads.

#include <string>
#include <vector>

class CSingleInstance
{
public:
    enum
    {
        CLAIMED = 1,        // every name is ours
        HELD_ELSEWHERE = 0, // another process holds the name in GetFailedName
        LOCK_FAILED = -1    // the lock file GetFailedPath could not be created or locked at all
    };

    // The three names, in the order in which they are claimed.
    static const std::vector<std::string>& FamilyNames();

    // folder: where the lock files live; empty for the default folder above.
    explicit CSingleInstance(std::string folder = "");
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Claims the names in order and stops at the first that another process holds. The names claimed
    // before it stay claimed until this object goes, as the system has always done.
    int Claim(const std::vector<std::string>& names = FamilyNames());

    const std::string& GetFailedName() const { return m_failedName; }
    const std::string& GetFailedPath() const { return m_failedPath; }
    // The lock file of a name.
    std::string PathOf(const std::string& name) const;
    // The names this object holds, in the order claimed.
    const std::vector<std::string>& GetHeld() const { return m_heldNames; }

    // $XDG_RUNTIME_DIR, or /tmp/kelvane-<uid> (created owner-only).
    static std::string DefaultFolder();

private:
    std::string m_folder;
    std::vector<int> m_fds;
    std::vector<std::string> m_heldNames;
    std::string m_failedName;
    std::string m_failedPath;
};
