/*
 * Keeps one exclusive flock per name on a "<folder>/<name>.lock" file, so that a second process
 * claiming the same names is told they are taken. Claim opens and locks each file in turn without
 * waiting, and keeps every locked descriptor in m_fds; the lock lasts until the destructor closes
 * it or the process ends. On the first failure it records the name and path for GetFailedName and
 * GetFailedPath and stops. The folder comes from the constructor, or from DefaultFolder when that
 * is empty.
 */
#include "platform/base/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const std::vector<std::string>& CSingleInstance::FamilyNames()
{
    static const std::vector<std::string> names = {"PPPPQQQQTTT", "LOGINQQQQTTT", "KELVANEQQQQTTT"};
    return names;
}

std::string CSingleInstance::DefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset.
    if (runtime != nullptr && runtime[0] != '\0')
        return runtime;
    std::string folder = "/tmp/kelvane-" + std::to_string(getuid());
    // Mode 0700 makes the folder owner-only; EEXIST goes on to the ownership check below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder;
    // A folder of that name that someone else made is not ours to trust.
    struct stat st
    {
    };
    // lstat does not follow a symbolic link, so a link at that name counts as not a directory. A
    // folder that is not ours gives the name with "-<pid>" appended, which is not created here.
    if (lstat(folder.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != getuid()))
        return folder + "-" + std::to_string(getpid());
    return folder;
}

// An empty folder argument selects DefaultFolder.
CSingleInstance::CSingleInstance(std::string folder) : m_folder(folder.empty() ? DefaultFolder() : folder) {}

CSingleInstance::~CSingleInstance()
{
    // Closing a descriptor releases its flock.
    for (int fd : m_fds)
        close(fd);
}

std::string CSingleInstance::PathOf(const std::string& name) const
{
    return m_folder + "/" + name + ".lock";
}

int CSingleInstance::Claim(const std::vector<std::string>& names)
{
    // Cleared first, so that a Claim that succeeds reports no failed name or path.
    m_failedName.clear();
    m_failedPath.clear();
    for (const std::string& name : names) {
        std::string path = PathOf(name);
        // O_NOFOLLOW refuses a symbolic link at the lock path, and O_CLOEXEC keeps the descriptor,
        // and so the lock, out of programs started by exec.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_failedName = name;
            m_failedPath = path;
            return LOCK_FAILED;
        }
        // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK instead of
        // waiting. errno is saved before close can change it.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(fd);
            m_failedName = name;
            m_failedPath = path;
            return error == EWOULDBLOCK ? HELD_ELSEWHERE : LOCK_FAILED;
        }
        // The open descriptor is what holds the lock. Names locked before a later failure stay in
        // m_fds and m_heldNames.
        m_fds.push_back(fd);
        m_heldNames.push_back(name);
    }
    // An empty list also gives CLAIMED.
    return CLAIMED;
}
