#pragma once
// A queue of length-prefixed work records kept in a file of the working directory ("RelayFile.DAT",
// "chipsRelayFile.DAT"). Receive threads append records; one queue thread per file reads the oldest, performs
// it and removes it. Owned by the server that writes or reads the queue.
//
// File format: records back to back from offset 0, no header, the oldest first. Each record is its total
// length L (this field included, 8..RELAY_RECORD_MAX), its type, and L - 8 bytes of payload; both integers
// are signed 32-bit little-endian.
//
// Removal is cheap: the head record is not cut out of the file but marked removed in place (its type
// becomes RELAY_RECORD_REMOVED), and the offset of the first live record is remembered for the file by
// every queue object of the process that shares the lock. A queue whose records are all removed is
// emptied; the live rest is moved to the front only when the removed part is large and at least as long
// as the rest, so working off a backlog costs time linear in its size. A reader that has no remembered
// offset (another process, a restart) skips removed records, so none is performed twice.
//
// Moving the live rest never rewrites the queue file in place: the rest is written to a new file beside it
// (REWRITE_SUFFIX), flushed to disk, and renamed over the queue file in one step. A crash at any moment
// leaves the old file whole or the new one, never a record twice or half. Every queue object checks under
// the lock that its file is still the one the name gives, and opens it again when it was replaced.
//
// Locking: callers hold Lock() around Append, ReadFirst and RemoveFront; the operations do not lock by
// themselves. The lock is a process-wide named mutex shared by every queue object created with the same
// name, plus an advisory lock on the file, so writers and the reader never interleave, not even across
// processes working in one folder. It is taken after every entity connection lock and is the last lock
// but a connection record's own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/File.h"

class CNamedMutex;

enum
{
    // Largest record, length field included.
    RELAY_RECORD_MAX = 10000,
    // Length field and type.
    RELAY_RECORD_HEADER = 8,
    // The type of a record that was removed and waits to be cut off the file.
    RELAY_RECORD_REMOVED = -1,
    // Removed bytes at the front that make a queue move its live rest to the front.
    RELAY_COMPACT_BYTES = 64 * 1024
};

// The steps of moving the live rest to the front, as told to a rewrite seam.
enum
{
    // The rest is in the new file, on disk; the queue file is still the old one.
    RELAY_REWRITE_WRITTEN = 1,
    // The new file has replaced the queue file.
    RELAY_REWRITE_REPLACED = 2
};

class CMessageRelayFile
{
public:
    CMessageRelayFile();
    virtual ~CMessageRelayFile();
    CMessageRelayFile(const CMessageRelayFile&) = delete;
    CMessageRelayFile& operator=(const CMessageRelayFile&) = delete;

    // Opens the queue file for reading and writing, creating it (owner-only) when missing and keeping its
    // contents when present. Returns 1, or 0 when it cannot be opened.
    int Open(const std::string& fileName);
    bool IsOpen() const { return m_opened; }

    // Joins the process-wide mutex of that name, creating it on first use.
    void CreateLock(const std::string& mutexName);
    // Waits for the queue lock without time-out; re-entrant for the holding thread.
    void Lock();
    void Unlock();

    // Empties the queue. Returns 1, or 0 on failure.
    int Truncate();
    // Appends one whole record: n bytes whose length field equals n. Returns n, or -1 when the bytes are not
    // one record or could not be written; a failed write leaves the queue as it was.
    int Append(const void* bytes, int n);
    // Copies the oldest record into buffer and sets type from it. Returns its length, 0 when the queue is
    // empty, or -1 on failure. A record with a length outside 8..RELAY_RECORD_MAX, or one that the file holds
    // only in part, is damage: the queue is cut there (emptied) and -1 is returned this once, so the queue
    // never stalls and no damaged record is performed. The bytes cut are counted for TakeBytesCut.
    int ReadFirst(char* buffer, int bufferSize, int& type);
    // Reads the record that starts offset bytes into the queue's live records (the end of the records before
    // it), as ReadFirst reads the first; 0 when the queue ends there. Damage cuts the queue at offset, so the
    // records before it stay; the bytes cut are counted for TakeBytesCut.
    int ReadAt(int64_t offset, char* buffer, int bufferSize, int& type);
    // Removes the first n bytes of live records. Returns n, or -1 when fewer live bytes are queued. Should a
    // removal fail to be written, the queue is emptied (the live bytes behind the n counted as cut) and -1
    // returned, so that no record can be performed twice.
    int RemoveFront(int n);
    // The bytes cut for damage since the last call, so the caller can tell the operator once; 0 when none.
    // Lock held.
    int64_t TakeBytesCut();

    // The new file the live rest is written to before it replaces the queue file: the queue file's name
    // with this suffix. One a crash left behind is written over by the next move.
    static constexpr const char* REWRITE_SUFFIX = ".rewrite";
    // For tests: called with each step of moving the live rest (RELAY_REWRITE_...), lock held, so that a
    // test can see the files as a crash at that moment would leave them.
    void SetRewriteSeam(std::function<void(int step)> seam) { m_rewriteSeam = std::move(seam); }

private:
    struct LockState;
    static std::shared_ptr<LockState> SharedLock(const std::string& name);
    // The remembered offset of the first live record of this file (lock held).
    int64_t& Head();
    // Moves the head past removed records; a queue of removed records only is emptied (size becomes 0).
    int64_t SkipRemoved(int64_t& size);
    // Empties the file (damage or a failed removal) and counts the live bytes it still held as cut.
    void Cut(int64_t liveBytes);
    // Cuts the queue at the file offset at (damage found there): the records before it stay.
    void CutAt(int64_t at, int64_t head, int64_t size);
    // The queue file without its first head + n bytes: the rest goes to a new file that replaces it. For a
    // large removed part, and for a removal that does not end on a record boundary. Returns n, or -1 when
    // the queue file could not be replaced (it is then as it was).
    int RewriteFront(int64_t head, int64_t size, int n);
    // Opens the queue file again when another queue object (of this process or another) replaced it.
    // Lock held.
    void FollowReplacement();
    // Opens the file the queue's name gives now; false when it cannot be opened.
    bool Reopen();
    // The file lock of the first hold, taken on the file the name gives.
    bool LockCurrentFile();

    CFileHandle m_file;
    bool m_opened = false;
    std::string m_path;
    std::string m_identity; // of the open file, the key of its remembered head
    // The lock's count of replaced files when this object last made sure of its file (lock held).
    uint64_t m_replacementsSeen = 0;
    std::function<void(int step)> m_rewriteSeam;
    int64_t m_bytesCut = 0; // guarded by the queue lock
    // The lock shared with every queue object of the same name.
    std::shared_ptr<LockState> m_lock;
};
