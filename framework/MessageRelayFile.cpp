#include "framework/MessageRelayFile.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/base/LittleEndian.h"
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
    // Offset of the first live record of each file (by its identity); guarded by mutex.
    std::map<std::string, int64_t> heads;
    // Queue files replaced by a queue object of this lock, or found replaced; guarded by mutex.
    uint64_t replacements = 0;
};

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
    m_path = fileName;
    return Reopen() ? 1 : 0;
}

bool CMessageRelayFile::Reopen()
{
    m_opened = m_file.Open(m_path, CFileHandle::OPEN_READ_WRITE_CREATE, 0600);
    m_identity = m_opened ? m_file.Identity() : std::string();
    return m_opened;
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
        if (m_opened && LockCurrentFile())
            m_lock->fileLockHolder = this;
    }
    FollowReplacement();
}

bool CMessageRelayFile::LockCurrentFile()
{
    // The file may have been replaced while this object waited for its lock: the lock must be on the file
    // the name gives, and is taken again on that one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!m_file.LockFile())
            return false;
        if (!m_file.IsUnlinked())
            return true;
        m_file.UnlockFile();
        ++m_lock->replacements;
        if (!Reopen())
            return false;
    }
    return false;
}

void CMessageRelayFile::FollowReplacement()
{
    if (!m_opened || m_replacementsSeen == m_lock->replacements)
        return;
    m_replacementsSeen = m_lock->replacements;
    if (m_file.IsUnlinked())
        Reopen();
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
    FollowReplacement();
    if (!m_opened || !m_file.Truncate(0))
        return 0;
    Head() = 0;
    return 1;
}

int64_t& CMessageRelayFile::Head()
{
    return m_lock->heads[m_identity];
}

void CMessageRelayFile::Cut(int64_t liveBytes)
{
    m_file.Truncate(0);
    Head() = 0;
    if (liveBytes > 0)
        m_bytesCut += liveBytes;
}

void CMessageRelayFile::CutAt(int64_t at, int64_t head, int64_t size)
{
    if (at <= head) {
        Cut(size - head);
        return;
    }
    m_file.Truncate(at);
    if (size > at)
        m_bytesCut += size - at;
}

int64_t CMessageRelayFile::TakeBytesCut()
{
    int64_t cut = m_bytesCut;
    m_bytesCut = 0;
    return cut;
}

int64_t CMessageRelayFile::SkipRemoved(int64_t& size)
{
    int64_t& head = Head();
    unsigned char header[RELAY_RECORD_HEADER];
    // A remembered head is trusted only while the file still starts with a removed record: anything that
    // emptied or rewrote the file behind this process's back starts it with a live one.
    if (head > size || (head > 0 && (m_file.ReadAt(0, header, RELAY_RECORD_HEADER) != RELAY_RECORD_HEADER ||
                                     ReadLittleEndianInt32(header + 4) != RELAY_RECORD_REMOVED)))
        head = 0;
    while (size - head >= RELAY_RECORD_HEADER) {
        if (m_file.ReadAt(head, header, RELAY_RECORD_HEADER) != RELAY_RECORD_HEADER)
            break;
        int32_t length = ReadLittleEndianInt32(header);
        if (ReadLittleEndianInt32(header + 4) != RELAY_RECORD_REMOVED || length < RELAY_RECORD_HEADER ||
            length > RELAY_RECORD_MAX || size - head < length)
            break;
        head += length;
    }
    if (head > 0 && head == size) {
        // Everything was removed: the file starts afresh.
        if (m_file.Truncate(0)) {
            head = 0;
            size = 0;
        }
    }
    return head;
}

int CMessageRelayFile::Append(const void* bytes, int n)
{
    FollowReplacement();
    if (!m_opened || !bytes || n < RELAY_RECORD_HEADER || n > RELAY_RECORD_MAX)
        return -1;
    if (ReadLittleEndianInt32(bytes) != n)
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
    FollowReplacement();
    if (!m_opened || offset < 0)
        return -1;
    int64_t size = m_file.Length();
    if (size < 0)
        return -1;
    const int64_t head = SkipRemoved(size);
    const int64_t at = head + offset;
    if (size <= at)
        return 0;
    unsigned char prefix[4];
    if (size - at < static_cast<int64_t>(sizeof(prefix))) {
        CutAt(at, head, size);
        return -1;
    }
    if (m_file.ReadAt(at, prefix, sizeof(prefix)) != static_cast<int64_t>(sizeof(prefix)))
        return -1;
    int32_t length = ReadLittleEndianInt32(prefix);
    if (length < RELAY_RECORD_HEADER || length > RELAY_RECORD_MAX || size - at < length) {
        // Records are appended whole under the lock, so this is damage. Nothing behind it can be framed:
        // cut the queue here.
        CutAt(at, head, size);
        return -1;
    }
    if (!buffer || bufferSize < length)
        return -1;
    if (m_file.ReadAt(at, buffer, length) != length)
        return -1;
    type = ReadLittleEndianInt32(buffer + 4);
    return length;
}

int CMessageRelayFile::RemoveFront(int n)
{
    FollowReplacement();
    if (!m_opened || n < 0)
        return -1;
    int64_t size = m_file.Length();
    if (size < 0)
        return -1;
    int64_t head = SkipRemoved(size);
    if (size - head < n)
        return -1;
    if (n == 0)
        return 0;
    if (size - head == n) {
        // The whole queue: it starts afresh.
        if (!m_file.Truncate(0)) {
            Cut(0);
            return -1;
        }
        Head() = 0;
        return n;
    }
    // Find the records that make up the n bytes; a removal that ends inside a record falls back to copying.
    std::vector<int64_t> marks;
    for (int64_t at = head; at < head + n;) {
        unsigned char prefix[4];
        int32_t length = 0;
        if (m_file.ReadAt(at, prefix, sizeof(prefix)) == static_cast<int64_t>(sizeof(prefix)))
            length = ReadLittleEndianInt32(prefix);
        if (length < RELAY_RECORD_HEADER || length > RELAY_RECORD_MAX || at + length > head + n) {
            if (RewriteFront(head, size, n) < 0) {
                // The removal could not be written: nothing behind it may be performed twice.
                Cut(size - head - n);
                return -1;
            }
            return n;
        }
        marks.push_back(at);
        at += length;
    }
    unsigned char removed[4];
    WriteLittleEndian32(removed, static_cast<uint32_t>(RELAY_RECORD_REMOVED));
    for (int64_t at : marks)
        if (!m_file.WriteAt(at + 4, removed, sizeof(removed))) {
            Cut(size - head - n);
            return -1;
        }
    head += n;
    Head() = head;
    if (head >= RELAY_COMPACT_BYTES && head >= size - head) {
        // The removed part is large: the live rest moves to the front. Each byte moves at most as often as
        // the removed bytes before it outnumber it, so the cost stays linear in all. Should it fail, the
        // removed records stay marked and the move is tried again at a later removal.
        RewriteFront(0, size, static_cast<int>(head));
    }
    return n;
}

int CMessageRelayFile::RewriteFront(int64_t head, int64_t size, int n)
{
    const int64_t from = head + n;
    const int64_t rest = size - from;
    std::vector<char> tail(static_cast<size_t>(rest));
    if (rest > 0 && m_file.ReadAt(from, tail.data(), rest) != rest)
        return -1;
    const std::string newPath = m_path + REWRITE_SUFFIX;
    CFileHandle fresh;
    bool ready = fresh.Open(newPath, CFileHandle::OPEN_READ_WRITE_CREATE, 0600) && fresh.Truncate(0);
    ready = ready && (rest == 0 || fresh.WriteAt(0, tail.data(), rest)) && fresh.Sync();
    // The file lock moves to the new file before it can be found under the queue's name.
    CMessageRelayFile* holder = m_lock->fileLockHolder;
    ready = ready && (!holder || fresh.LockFile());
    if (ready && m_rewriteSeam)
        m_rewriteSeam(RELAY_REWRITE_WRITTEN);
    if (!ready || !CFileHandle::Rename(newPath, m_path)) {
        fresh.Close();
        CFileHandle::Remove(newPath);
        return -1;
    }
    if (holder)
        holder->m_file.UnlockFile();
    m_lock->heads.erase(m_identity);
    m_file.Swap(fresh);
    fresh.Close();
    m_identity = m_file.Identity();
    Head() = 0;
    m_replacementsSeen = ++m_lock->replacements;
    if (holder)
        m_lock->fileLockHolder = this;
    if (m_rewriteSeam)
        m_rewriteSeam(RELAY_REWRITE_REPLACED);
    return n;
}
