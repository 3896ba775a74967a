#include "framework/MessageRelayFile.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/base/NamedMutex.h"

// The lock of one queue name, shared by every queue object of that name in the process.
struct CMessageRelayFile::LockState
{
    explicit LockState(const std::string& name) : mutex(name) {}

    CNamedMutex mutex;
    // Holds of the mutex by its owning thread; guarded by mutex.
    int depth = 0;
    // The queue object whose file carries the advisory lock while depth > 0; guarded by mutex.
    CMessageRelayFile* fileLockHolder = nullptr;
};

namespace {

int32_t ReadInt32(const unsigned char* bytes)
{
    uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                     (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return static_cast<int32_t>(value);
}

} // namespace

std::shared_ptr<CMessageRelayFile::LockState> CMessageRelayFile::SharedLock(const std::string& name)
{
    // Process-wide registry of queue locks by name; entries live as long as the process.
    static std::mutex s_registryMutex;
    static std::map<std::string, std::shared_ptr<LockState>> s_registry; // guarded by s_registryMutex
    std::lock_guard<std::mutex> guard(s_registryMutex);
    auto& entry = s_registry[name];
    if (!entry)
        entry = std::make_shared<LockState>(name);
    return entry;
}

CMessageRelayFile::CMessageRelayFile() : m_lock(std::make_shared<LockState>(std::string())) {}

CMessageRelayFile::~CMessageRelayFile()
{
    // A file lock held through this object goes away with its descriptor; make sure the last Unlock does
    // not reach for this object afterwards.
    m_lock->mutex.Lock();
    if (m_lock->fileLockHolder == this)
        m_lock->fileLockHolder = nullptr;
    m_lock->mutex.Unlock();
    m_file.Close();
}

int CMessageRelayFile::Open(const std::string& fileName)
{
    m_opened = m_file.Open(fileName, CFileHandle::OPEN_READ_WRITE_CREATE, 0600);
    return m_opened ? 1 : 0;
}

void CMessageRelayFile::CreateLock(const std::string& mutexName)
{
    m_lock = SharedLock(mutexName);
}

void CMessageRelayFile::Lock()
{
    m_lock->mutex.Lock();
    if (m_lock->depth++ == 0) {
        // The first hold in this process also keeps other processes out of the file.
        if (m_opened && m_file.LockFile())
            m_lock->fileLockHolder = this;
    }
}

void CMessageRelayFile::Unlock()
{
    if (!m_lock->mutex.HeldByMe())
        return;
    if (--m_lock->depth == 0 && m_lock->fileLockHolder) {
        m_lock->fileLockHolder->m_file.UnlockFile();
        m_lock->fileLockHolder = nullptr;
    }
    m_lock->mutex.Unlock();
}

int CMessageRelayFile::Truncate()
{
    return m_opened && m_file.Truncate(0) ? 1 : 0;
}

int CMessageRelayFile::Append(const void* bytes, int n)
{
    if (!m_opened || !bytes || n < RELAY_RECORD_HEADER || n > RELAY_RECORD_MAX)
        return -1;
    if (ReadInt32(static_cast<const unsigned char*>(bytes)) != n)
        return -1;
    int64_t end = m_file.Length();
    if (end < 0)
        return -1;
    if (!m_file.WriteAt(end, bytes, n)) {
        // Take back whatever part of the record reached the file, so the next record is framed right.
        m_file.Truncate(end);
        return -1;
    }
    return n;
}

int CMessageRelayFile::ReadFirst(char* buffer, int bufferSize, int& type)
{
    return ReadAt(0, buffer, bufferSize, type);
}

int CMessageRelayFile::ReadAt(int64_t offset, char* buffer, int bufferSize, int& type)
{
    if (!m_opened || offset < 0)
        return -1;
    int64_t size = m_file.Length();
    if (size < 0)
        return -1;
    if (size <= offset)
        return 0;
    unsigned char prefix[4];
    if (size - offset < static_cast<int64_t>(sizeof(prefix))) {
        m_file.Truncate(offset);
        return -1;
    }
    if (m_file.ReadAt(offset, prefix, sizeof(prefix)) != static_cast<int64_t>(sizeof(prefix)))
        return -1;
    int32_t length = ReadInt32(prefix);
    if (length < RELAY_RECORD_HEADER || length > RELAY_RECORD_MAX || size - offset < length) {
        // Records are appended whole under the lock, so this is damage. Nothing behind it can be framed:
        // cut the queue here.
        m_file.Truncate(offset);
        return -1;
    }
    if (!buffer || bufferSize < length)
        return -1;
    if (m_file.ReadAt(offset, buffer, length) != length)
        return -1;
    type = ReadInt32(reinterpret_cast<const unsigned char*>(buffer) + 4);
    return length;
}

int CMessageRelayFile::RemoveFront(int n)
{
    if (!m_opened || n < 0)
        return -1;
    int64_t size = m_file.Length();
    if (size < 0 || size < n)
        return -1;
    int64_t rest = size - n;
    std::vector<char> tail(static_cast<size_t>(rest));
    bool moved = rest == 0 || m_file.ReadAt(n, tail.data(), rest) == rest;
    moved = moved && (rest == 0 || m_file.WriteAt(0, tail.data(), rest));
    moved = moved && m_file.Truncate(rest);
    if (!moved) {
        m_file.Truncate(0);
        return -1;
    }
    return n;
}
