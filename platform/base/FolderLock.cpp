/*
 * Builds the lock file's path once and takes an exclusive flock on it without waiting. The
 * descriptor stays open until destruction, because closing it gives the lock up.
 */
#include "platform/base/FolderLock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CFolderLock::CFolderLock(const std::string& folder)
{
    const std::string where = folder.empty() ? "." : folder;
    char resolved[PATH_MAX];
    // For a folder that realpath cannot resolve, such as a missing one, the path is used as given.
    const std::string absolute = realpath(where.c_str(), resolved) != nullptr ? resolved : where;
    // The root folder gives "/kelvane-data.lock", not "//kelvane-data.lock".
    m_path = (absolute == "/" ? "" : absolute) + "/" + FILE_NAME;
}

CFolderLock::~CFolderLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

std::string CFolderLock::RefusalText(int result) const
{
    if (result == HELD_ELSEWHERE)
        return HELD_TEXT + m_path;
    return "Cannot lock " + m_path + " (" + m_error +
           "); the program cannot make sure that no other program uses the data of this folder.";
}

int CFolderLock::Take()
{
    if (m_fd >= 0)
        return TAKEN;
    m_error.clear();
    const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = std::strerror(errno);
        return LOCK_FAILED;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        m_error = std::strerror(error);
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which is reported as
        // HELD_ELSEWHERE.
        return error == EWOULDBLOCK ? HELD_ELSEWHERE : LOCK_FAILED;
    }
    m_fd = fd;
    return TAKEN;
}
