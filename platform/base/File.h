#pragma once
// A small file layer over POSIX descriptors for the framework's files: the record queues and the XML
// documents. Positioned reads and writes, length and truncation, an advisory whole-file lock that keeps
// other processes out, and whole-file input and an atomic save for documents.
// One CFileHandle is used by one thread at a time; its owner decides which lock guards it.

#include <cstdint>
#include <string>
#include <string_view>

class CFileHandle
{
public:
    enum
    {
        // Read only; the file must exist.
        OPEN_READ = 0,
        // Read and write; created when missing, its contents kept when present.
        OPEN_READ_WRITE_CREATE = 1
    };

    CFileHandle() = default;
    ~CFileHandle();
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    // Opens path in the given mode; a file that is created gets createMode (owner-only by default).
    // An open handle is closed first. True when the file is open.
    bool Open(const std::string& path, int mode, unsigned createMode = 0600);
    // Closes the file; an advisory lock taken through this handle goes with it.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Length in bytes, or -1 when it cannot be found.
    int64_t Length() const;
    // A text that names the file itself (device and inode), the same for every handle and path of it; empty
    // when the file is not open.
    std::string Identity() const;
    // True when the open file has no name any more: it was removed, or another file was renamed over it.
    bool IsUnlinked() const;
    bool Truncate(int64_t length);
    // Reads up to n bytes at offset, fewer only at the end of the file. Returns the bytes read, or -1.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t n) const;
    // Writes all n bytes at offset. False when they could not all be written.
    bool WriteAt(int64_t offset, const void* data, int64_t n);

    // Advisory exclusive lock on the whole file, waiting without time-out. Other processes and other
    // handles of the same file wait for it; the same handle may take it again.
    bool LockFile();
    bool UnlockFile();
    // Flushes the file's data to disk. False on failure.
    bool Sync();
    // Trades the open files of two handles.
    void Swap(CFileHandle& other);

    // Renames the file from over the file to in one step: to names the old file or the new one, never
    // neither nor a part. False when it could not be renamed.
    static bool Rename(const std::string& from, const std::string& to);
    static void Remove(const std::string& path);

    // Reads the whole file into text. False when it cannot be opened or read, or when it holds more than
    // maxBytes; text is then untouched. A file that shrinks while it is read gives the bytes really read.
    static bool ReadWholeFile(const std::string& path, std::string& text, int64_t maxBytes);
    // Replaces path with data: writes a temporary file beside it, flushes it to disk and renames it over
    // path, so a failed save leaves the old file whole. An existing file keeps its permissions.
    static bool SaveAtomically(const std::string& path, std::string_view data);

private:
    int m_fd = -1;
};
