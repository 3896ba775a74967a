/*
 * Wraps one POSIX descriptor that the handle owns and closes on Close, on a new Open and on
 * destruction. Each call that a signal interrupts (EINTR) is retried, and positioned reads and
 * writes loop until the whole count is moved. ReadWholeFile and SaveAtomically build on those
 * members: the first limits the read by the file's length, the second writes a temporary beside
 * the target and renames it over it.
 */
#include "platform/base/File.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

CFileHandle::~CFileHandle()
{
    Close();
}

bool CFileHandle::Open(const std::string& path, int mode, unsigned createMode)
{
    Close();
    // Only the create mode adds O_RDWR and O_CREAT, so any other mode value opens read only.
    int flags = O_CLOEXEC;
    if (mode == OPEN_READ_WRITE_CREATE)
        flags |= O_RDWR | O_CREAT;
    else
        flags |= O_RDONLY;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(createMode));
    } while (fd < 0 && errno == EINTR);
    m_fd = fd;
    return m_fd >= 0;
}

void CFileHandle::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int64_t CFileHandle::Length() const
{
    struct stat info;
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

std::string CFileHandle::Identity() const
{
    struct stat info;
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return std::string();
    // Example: device 2049 and inode 131 give "2049:131", the same for two hard links to one file.
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

bool CFileHandle::IsUnlinked() const
{
    struct stat info;
    return m_fd >= 0 && ::fstat(m_fd, &info) == 0 && info.st_nlink == 0;
}

bool CFileHandle::Truncate(int64_t length)
{
    if (m_fd < 0 || length < 0)
        return false;
    int result;
    do {
        result = ::ftruncate(m_fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

int64_t CFileHandle::ReadAt(int64_t offset, void* buffer, int64_t n) const
{
    if (m_fd < 0 || offset < 0 || n < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < n) {
        ssize_t got =
            ::pread(m_fd, out + done, static_cast<size_t>(n - done), static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // pread returns 0 only at the end of the file, so the count read so far is the result,
        // shorter than n.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool CFileHandle::WriteAt(int64_t offset, const void* data, int64_t n)
{
    if (m_fd < 0 || offset < 0 || n < 0)
        return false;
    const auto* in = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < n) {
        ssize_t put =
            ::pwrite(m_fd, in + done, static_cast<size_t>(n - done), static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of zero bytes would repeat forever, so it counts as a failure.
        if (put == 0)
            return false;
        done += put;
    }
    return true;
}

bool CFileHandle::LockFile()
{
    if (m_fd < 0)
        return false;
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool CFileHandle::UnlockFile()
{
    if (m_fd < 0)
        return false;
    return ::flock(m_fd, LOCK_UN) == 0;
}

bool CFileHandle::Sync()
{
    if (m_fd < 0)
        return false;
    int result;
    do {
        result = ::fdatasync(m_fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void CFileHandle::Swap(CFileHandle& other)
{
    std::swap(m_fd, other.m_fd);
}

bool CFileHandle::Rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void CFileHandle::Remove(const std::string& path)
{
    ::unlink(path.c_str());
}

bool CFileHandle::ReadWholeFile(const std::string& path, std::string& text, int64_t maxBytes)
{
    CFileHandle file;
    if (!file.Open(path, OPEN_READ))
        return false;
    int64_t size = file.Length();
    // The length is checked before any memory is taken, so a file larger than maxBytes is refused
    // without reading it.
    if (size < 0 || size > maxBytes)
        return false;
    std::string contents;
    if (size > 0) {
        contents.resize(static_cast<size_t>(size));
        int64_t got = file.ReadAt(0, contents.data(), size);
        if (got < 0)
            return false;
        // The file may have shrunk meanwhile: keep only the bytes really read.
        contents.resize(static_cast<size_t>(got));
    }
    text = std::move(contents);
    return true;
}

bool CFileHandle::SaveAtomically(const std::string& path, std::string_view data)
{
    static std::atomic<unsigned> s_counter{0};

    struct stat target;
    bool exists = ::stat(path.c_str(), &target) == 0;

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The process id and a counter shared by every call give names such as "a.dml.tmp4120_7".
        // A leftover file with that name only costs one more attempt.
        temporary = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(s_counter.fetch_add(1));
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        // With O_EXCL, EEXIST means only that the name is taken. Any other error ends the save at
        // once.
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    CFileHandle file;
    // The descriptor is lent to a handle so that WriteAt can be used. It is taken back before
    // close, so the handle's destructor does not close it a second time.
    file.m_fd = fd;
    bool ok = true;
    // The temporary is created with 0666 less the umask. For an existing target its permission
    // bits are copied, so the rename keeps them.
    if (exists)
        ok = ::fchmod(fd, target.st_mode & 07777) == 0;
    ok = ok && file.WriteAt(0, data.data(), static_cast<int64_t>(data.size()));
    ok = ok && ::fsync(fd) == 0;
    file.m_fd = -1;
    // close runs even after an earlier failure, and its own error also refuses the save.
    ok = (::close(fd) == 0) && ok;
    ok = ok && Rename(temporary, path);
    // On any failure the temporary is removed and path keeps its old file.
    if (!ok)
        Remove(temporary);
    return ok;
}
