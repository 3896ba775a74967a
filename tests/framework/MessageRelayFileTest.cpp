/*
 * Tests a file-backed queue of relay records, each an 8-byte header (a little-endian length that
 * includes the header, then a type) followed by the payload. Callers take Lock before Append,
 * ReadFirst, ReadAt, RemoveFront or Truncate and call Unlock afterwards. ReadFirst only copies the
 * head record; RemoveFront then drops it by marking it removed in place, the file is emptied once
 * no live record is left, and the live rest is moved to the front through a rewrite file. A
 * damaged record cuts the queue from that point, and TakeBytesCut reports the lost bytes once.
 * Concurrency tests run queue objects with shared or separate lock names against one file.
 */
#include "framework/MessageRelayFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/LittleEndian.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own empty directory under the system temp path, named from the object's
// address, the run's random seed and a process-wide counter, so folders made in one run get
// distinct names; the directory and its contents are removed on destruction.
class CTempFolder
{
public:
    CTempFolder()
    {
        static std::atomic<int> s_counter{0};
        m_path = fs::temp_directory_path() /
                 ("kelvane_relay_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  std::to_string(s_counter++));
        fs::create_directories(m_path);
    }
    ~CTempFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

void PutInt32(std::string& bytes, size_t at, int32_t value)
{
    // Writes the value as four little-endian bytes at offset at; the string must already hold at
    // least at + 4 bytes.
    WriteLittleEndian32(&bytes[at], static_cast<uint32_t>(value));
}

// A whole record: length, type, payload.
std::string MakeRecord(int32_t type, const std::string& payload)
{
    std::string bytes(8, '\0');
    // The length field counts the 8-byte header too, so an empty payload gives a record of length
    // 8.
    PutInt32(bytes, 0, static_cast<int32_t>(8 + payload.size()));
    PutInt32(bytes, 4, type);
    return bytes + payload;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Wraps a single Append in Lock and Unlock, since callers of the queue's data operations hold the
// lock around them.
int Append(CMessageRelayFile& queue, const std::string& record)
{
    queue.Lock();
    int result = queue.Append(record.data(), static_cast<int>(record.size()));
    queue.Unlock();
    return result;
}

} // namespace

TEST(MessageRelayFileTest, RecordsComeOutInOrderAndAreRemoved)
{
    CTempFolder folder;
    std::string path = folder.File("RelayFile.DAT");
    CMessageRelayFile queue;
    ASSERT_EQ(queue.Open(path), 1);
    EXPECT_TRUE(queue.IsOpen());
    queue.CreateLock("RelayFileTestOrder");
    // Open leaves the queue file readable and writable by its owner only.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    std::string first = MakeRecord(3, "first payload");
    std::string second = MakeRecord(7, std::string(100, 'x'));
    ASSERT_EQ(Append(queue, first), static_cast<int>(first.size()));
    ASSERT_EQ(Append(queue, second), static_cast<int>(second.size()));
    // Appended records lie back to back in the file, exactly as given.
    EXPECT_EQ(ReadBytes(path), first + second);

    std::vector<char> buffer(RELAY_RECORD_MAX);
    int type = -1;
    queue.Lock();
    // ReadFirst copies the whole record, header included, and returns its length and type without
    // removing it; RemoveFront with that length then drops it.
    int length = queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type);
    ASSERT_EQ(length, static_cast<int>(first.size()));
    EXPECT_EQ(type, 3);
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), first);
    EXPECT_EQ(queue.RemoveFront(length), length);

    length = queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type);
    ASSERT_EQ(length, static_cast<int>(second.size()));
    EXPECT_EQ(type, 7);
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), second);
    EXPECT_EQ(queue.RemoveFront(length), length);
    EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type), 0);
    queue.Unlock();
    // Removing the last live record leaves the file at zero bytes.
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(MessageRelayFileTest, RemoveFrontOfTheWholeFileAndBeyond)
{
    CTempFolder folder;
    CMessageRelayFile queue;
    ASSERT_EQ(queue.Open(folder.File("q.DAT")), 1);
    queue.CreateLock("RelayFileTestRemove");
    std::string a = MakeRecord(1, "aa");
    std::string b = MakeRecord(2, "bbbb");
    ASSERT_GT(Append(queue, a), 0);
    ASSERT_GT(Append(queue, b), 0);

    queue.Lock();
    int total = static_cast<int>(a.size() + b.size());
    // Removing more than the queue holds, or a negative count, fails with -1 and leaves the file
    // unchanged.
    EXPECT_EQ(queue.RemoveFront(total + 1), -1);
    EXPECT_EQ(queue.RemoveFront(-1), -1);
    EXPECT_EQ(ReadBytes(folder.File("q.DAT")), a + b);
    EXPECT_EQ(queue.RemoveFront(total), total);
    EXPECT_EQ(fs::file_size(folder.File("q.DAT")), 0u);
    // Removing zero bytes from an empty queue succeeds and returns 0.
    EXPECT_EQ(queue.RemoveFront(0), 0);
    queue.Unlock();
}

TEST(MessageRelayFileTest, LengthLimitsOfARecord)
{
    CTempFolder folder;
    std::string path = folder.File("q.DAT");
    CMessageRelayFile queue;
    ASSERT_EQ(queue.Open(path), 1);
    queue.CreateLock("RelayFileTestLimits");
    std::vector<char> buffer(RELAY_RECORD_MAX);
    int type = 0;

    // A payload of RELAY_RECORD_MAX - 8 makes a record of exactly RELAY_RECORD_MAX bytes, the
    // largest Append takes; the empty payload gives the smallest record, 8 bytes.
    std::string largest = MakeRecord(9, std::string(RELAY_RECORD_MAX - 8, 'L'));
    std::string smallest = MakeRecord(4, "");
    ASSERT_EQ(Append(queue, largest), RELAY_RECORD_MAX);
    ASSERT_EQ(Append(queue, smallest), 8);
    queue.Lock();
    EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type), RELAY_RECORD_MAX);
    EXPECT_EQ(type, 9);
    // A buffer too small for the record is refused and the record stays.
    EXPECT_EQ(queue.ReadFirst(buffer.data(), 100, type), -1);
    EXPECT_EQ(queue.RemoveFront(RELAY_RECORD_MAX), RELAY_RECORD_MAX);
    EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type), 8);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(queue.RemoveFront(8), 8);
    queue.Unlock();

    // Append takes exactly one well-formed record and nothing else.
    std::string tooLong = MakeRecord(1, std::string(RELAY_RECORD_MAX - 7, 'x'));
    std::string lying = MakeRecord(1, "abc");
    PutInt32(lying, 0, 20);
    std::string tooShort("\x04\x00\x00\x00", 4);
    EXPECT_EQ(Append(queue, tooLong), -1);
    EXPECT_EQ(Append(queue, lying), -1);
    EXPECT_EQ(Append(queue, tooShort), -1);
    queue.Lock();
    EXPECT_EQ(queue.Append(nullptr, 8), -1);
    queue.Unlock();
    // The file is still empty, so no refused record left any bytes behind.
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(MessageRelayFileTest, DamagedRecordsCutTheQueueOnce)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Each case below is written raw as the whole file; longer is 28 bytes, so its first 17 leave
    // a header promising more than the file holds, and the last case holds only two bytes of a
    // length field.
    std::string longer = MakeRecord(1, std::string(20, 'p'));
    std::string tooLong = MakeRecord(1, "x");
    PutInt32(tooLong, 0, RELAY_RECORD_MAX + 1);
    std::string tooShort = MakeRecord(1, "x");
    PutInt32(tooShort, 0, 7);
    std::string negative = MakeRecord(1, "x");
    PutInt32(negative, 0, -5);
    const std::vector<Case> cases = {
        {"length field 10001", tooLong + MakeRecord(2, "next")},
        {"length field 7", tooShort + MakeRecord(2, "next")},
        {"negative length", negative},
        {"record cut short", longer.substr(0, 17)},
        {"length field cut short", std::string("\x10\x00", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempFolder folder;
        std::string path = folder.File("q.DAT");
        WriteBytes(path, c.bytes);
        CMessageRelayFile queue;
        ASSERT_EQ(queue.Open(path), 1);
        queue.CreateLock("RelayFileTestDamage");
        std::vector<char> buffer(RELAY_RECORD_MAX);
        int type = 0;
        queue.Lock();
        // TakeBytesCut reports 0 before any damage has been met.
        EXPECT_EQ(queue.TakeBytesCut(), 0);
        // Meeting the damage fails the read with -1 and cuts the queue from that point; with the
        // damage at the head, that is the whole file.
        EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type), -1);
        // Every byte of the file was cut, and that is told once.
        EXPECT_EQ(queue.TakeBytesCut(), static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(queue.TakeBytesCut(), 0);
        // After the cut the queue is empty, so the next read returns 0 and counts no further
        // bytes.
        EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type), 0);
        EXPECT_EQ(queue.TakeBytesCut(), 0);
        queue.Unlock();
        // The queue works again at once.
        std::string record = MakeRecord(5, "after");
        ASSERT_EQ(Append(queue, record), static_cast<int>(record.size()));
        queue.Lock();
        EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type),
                  static_cast<int>(record.size()));
        EXPECT_EQ(type, 5);
        queue.Unlock();
    }
}

TEST(MessageRelayFileTest, ReadAtLooksBehindTheFirstAndCutsDamageThereOnly)
{
    CTempFolder folder;
    std::string path = folder.File("q.DAT");
    std::string first = MakeRecord(3, "one");
    std::string second = MakeRecord(4, std::string(50, 'y'));
    std::string damaged = MakeRecord(1, "x");
    PutInt32(damaged, 0, RELAY_RECORD_MAX + 1);
    WriteBytes(path, first + second + damaged + MakeRecord(2, "lost"));
    CMessageRelayFile queue;
    ASSERT_EQ(queue.Open(path), 1);
    queue.CreateLock("RelayFileTestReadAt");
    std::vector<char> buffer(RELAY_RECORD_MAX);
    int type = 0;
    queue.Lock();
    // ReadAt offsets are measured from the live head, so first.size() points at the second record.
    const int64_t afterFirst = static_cast<int64_t>(first.size());
    ASSERT_EQ(queue.ReadAt(afterFirst, buffer.data(), static_cast<int>(buffer.size()), type),
              static_cast<int>(second.size()));
    EXPECT_EQ(type, 4);
    EXPECT_EQ(std::string(buffer.data(), second.size()), second);
    const int64_t afterSecond = afterFirst + static_cast<int64_t>(second.size());
    // The damaged record behind the second one fails the read with -1 and cuts the file there; a
    // second read at the same offset finds the end and returns 0.
    EXPECT_EQ(queue.ReadAt(afterSecond, buffer.data(), static_cast<int>(buffer.size()), type), -1);
    EXPECT_EQ(queue.ReadAt(afterSecond, buffer.data(), static_cast<int>(buffer.size()), type), 0);
    // A negative offset is refused without touching the file.
    EXPECT_EQ(queue.ReadAt(-1, buffer.data(), static_cast<int>(buffer.size()), type), -1);
    queue.Unlock();
    // The records before the damage stay, in order.
    EXPECT_EQ(ReadBytes(path), first + second);
}

// Offsets count from the first live record once the head was removed in place, and only live bytes count as
// cut: the removed record before them is no loss.
TEST(MessageRelayFileTest, ReadAtCountsFromTheLiveHeadAndCountsOnlyLiveBytesAsCut)
{
    CTempFolder folder;
    std::string path = folder.File("q.DAT");
    std::string first = MakeRecord(3, "one");
    std::string second = MakeRecord(4, std::string(50, 'y'));
    std::string third = MakeRecord(5, "three");
    std::string damaged = MakeRecord(1, "x");
    // A length field of 3 is below the 8-byte header, which makes this record damaged.
    PutInt32(damaged, 0, 3);
    std::string tail = MakeRecord(2, "lost");
    WriteBytes(path, first + second + third + damaged + tail);
    CMessageRelayFile queue;
    ASSERT_EQ(queue.Open(path), 1);
    queue.CreateLock("RelayFileTestReadAtHead");
    std::vector<char> buffer(RELAY_RECORD_MAX);
    const int size = static_cast<int>(buffer.size());
    int type = 0;
    queue.Lock();
    // The head is removed in place, so its bytes stay in the file while offset 0 now means the
    // second record.
    ASSERT_EQ(queue.RemoveFront(static_cast<int>(first.size())), static_cast<int>(first.size()));
    ASSERT_EQ(queue.ReadAt(0, buffer.data(), size, type), static_cast<int>(second.size()));
    EXPECT_EQ(type, 4);
    const int64_t afterSecond = static_cast<int64_t>(second.size());
    ASSERT_EQ(queue.ReadAt(afterSecond, buffer.data(), size, type), static_cast<int>(third.size()));
    EXPECT_EQ(type, 5);
    const int64_t afterThird = afterSecond + static_cast<int64_t>(third.size());
    EXPECT_EQ(queue.ReadAt(afterThird, buffer.data(), size, type), -1);
    // Only the damaged record and the one behind it count as cut, 9 + 12 = 21 bytes; the records
    // in front of the damage are kept.
    EXPECT_EQ(queue.TakeBytesCut(), static_cast<int64_t>(damaged.size() + tail.size()));
    EXPECT_EQ(queue.ReadAt(afterThird, buffer.data(), size, type), 0);
    // The live records before the damage are still read first, in order.
    ASSERT_EQ(queue.ReadFirst(buffer.data(), size, type), static_cast<int>(second.size()));
    EXPECT_EQ(type, 4);
    // Damage at the live head empties the queue; the removed record in front of it is not counted.
    queue.Unlock();
    std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), first.size() + second.size() + third.size());
    // Overwrites the live head's length field, which starts right after the removed first record,
    // with 2, below the header size.
    PutInt32(bytes, first.size(), 2);
    WriteBytes(path, bytes);
    queue.Lock();
    EXPECT_EQ(queue.ReadFirst(buffer.data(), size, type), -1);
    // With second at 58 bytes and third at 13, the count is 71; the 11 bytes of the removed first
    // record are left out.
    EXPECT_EQ(queue.TakeBytesCut(), static_cast<int64_t>(second.size() + third.size()));
    EXPECT_EQ(queue.ReadFirst(buffer.data(), size, type), 0);
    queue.Unlock();
    EXPECT_EQ(ReadBytes(path), "");
}

TEST(MessageRelayFileTest, OpeningKeepsRecordsUntilTheReaderTruncates)
{
    CTempFolder folder;
    std::string path = folder.File("chipsRelayFile.DAT");
    std::string left = MakeRecord(11, "left over");
    WriteBytes(path, left);

    CMessageRelayFile queue;
    ASSERT_EQ(queue.Open(path), 1);
    queue.CreateLock("RelayFileTestKeep");
    std::vector<char> buffer(RELAY_RECORD_MAX);
    int type = 0;
    queue.Lock();
    EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type),
              static_cast<int>(left.size()));
    // Open kept the leftover record; Truncate returns 1 and empties the queue in one step.
    EXPECT_EQ(queue.Truncate(), 1);
    EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type), 0);
    queue.Unlock();
}

TEST(MessageRelayFileTest, AQueueThatCannotBeOpenedFails)
{
    CTempFolder folder;
    CMessageRelayFile queue;
    // The parent directory does not exist, so Open returns 0 and the queue stays closed.
    EXPECT_EQ(queue.Open(folder.File("missing/RelayFile.DAT")), 0);
    EXPECT_FALSE(queue.IsOpen());
    queue.CreateLock("RelayFileTestClosed");
    std::vector<char> buffer(RELAY_RECORD_MAX);
    int type = 0;
    std::string record = MakeRecord(1, "x");
    queue.Lock();
    // On a closed queue, each data operation here returns -1 and Truncate returns 0, while Lock
    // and Unlock still work.
    EXPECT_EQ(queue.Append(record.data(), static_cast<int>(record.size())), -1);
    EXPECT_EQ(queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type), -1);
    EXPECT_EQ(queue.RemoveFront(0), -1);
    EXPECT_EQ(queue.Truncate(), 0);
    queue.Unlock();
}

TEST(MessageRelayFileTest, LockIsReentrantAcrossQueueObjectsOfOneName)
{
    CTempFolder folder;
    std::string path = folder.File("q.DAT");
    CMessageRelayFile writer;
    CMessageRelayFile reader;
    ASSERT_EQ(writer.Open(path), 1);
    ASSERT_EQ(reader.Open(path), 1);
    writer.CreateLock("RelayFileTestNested");
    reader.CreateLock("RelayFileTestNested");

    // The same thread may hold the lock through both objects without waiting for itself.
    writer.Lock();
    reader.Lock();
    std::string record = MakeRecord(1, "nested");
    EXPECT_EQ(writer.Append(record.data(), static_cast<int>(record.size())), static_cast<int>(record.size()));
    reader.Unlock();
    writer.Unlock();

    // Released for good: another thread gets it.
    std::atomic<bool> got{false};
    // join returns only if the two Unlocks released the lock completely, letting this thread
    // acquire it.
    std::thread other([&] {
        reader.Lock();
        got = true;
        reader.Unlock();
    });
    other.join();
    EXPECT_TRUE(got);
}

namespace {

// Two writers append numbered records of varied sizes while a reader works the queue off. Every record must
// arrive once, whole and in its writer's order.
void RunWritersAndReader(const std::string& path, const std::string& writerLockA,
                         const std::string& writerLockB, const std::string& readerLock)
{
    const int perWriter = 300;
    auto writer = [&](int id, const std::string& lockName) {
        CMessageRelayFile queue;
        ASSERT_EQ(queue.Open(path), 1);
        queue.CreateLock(lockName);
        for (int i = 0; i < perWriter; ++i) {
            // Payload sizes range from 4 to 1503 bytes; writer 1's first payload is 4 + 101 = 105
            // bytes. The first four payload bytes carry the sequence number, and the rest carry a
            // letter chosen from the sequence and the writer id.
            size_t size = static_cast<size_t>(4 + (i * 37 + id * 101) % 1500);
            std::string payload(size, static_cast<char>('a' + (i + id) % 26));
            PutInt32(payload, 0, i);
            std::string record = MakeRecord(id, payload);
            ASSERT_EQ(Append(queue, record), static_cast<int>(record.size()));
        }
    };

    // Indexed by record type, which is the writer id 1 or 2; slot 0 stays unused.
    std::vector<std::vector<int>> received(3);
    std::atomic<bool> damaged{false};
    std::thread reading([&] {
        CMessageRelayFile queue;
        ASSERT_EQ(queue.Open(path), 1);
        queue.CreateLock(readerLock);
        std::vector<char> buffer(RELAY_RECORD_MAX);
        // The deadline ends the reader if records go missing, so the checks below fail instead of
        // the test hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int total = 0;
        while (total < 2 * perWriter && std::chrono::steady_clock::now() < deadline) {
            int type = 0;
            queue.Lock();
            int length = queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type);
            // Writers may append while the lock is dropped, but only this thread removes, so the
            // head is still the record just read when RemoveFront runs.
            queue.Unlock();
            // A negative length means damage was met and fails the run; zero only means nothing is
            // queued yet.
            if (length < 0)
                damaged = true;
            if (length <= 0) {
                std::this_thread::yield();
                continue;
            }
            int sequence = 0;
            // The sequence sits right after the 8-byte header; the fill check starts behind it at
            // 12 and recomputes the letter the writer used.
            std::memcpy(&sequence, buffer.data() + 8, 4);
            char fill = static_cast<char>('a' + (sequence + type) % 26);
            for (int i = 12; i < length; ++i) {
                if (buffer[static_cast<size_t>(i)] != fill) {
                    damaged = true;
                    break;
                }
            }
            if (type == 1 || type == 2)
                received[static_cast<size_t>(type)].push_back(sequence);
            else
                damaged = true;
            ++total;
            queue.Lock();
            EXPECT_EQ(queue.RemoveFront(length), length);
            queue.Unlock();
        }
    });
    std::thread first(writer, 1, writerLockA);
    std::thread second(writer, 2, writerLockB);
    first.join();
    second.join();
    reading.join();

    EXPECT_FALSE(damaged);
    std::vector<int> expected(perWriter);
    for (int i = 0; i < perWriter; ++i)
        expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(received[1], expected);
    EXPECT_EQ(received[2], expected);
    EXPECT_EQ(fs::file_size(path), 0u);
}

} // namespace

TEST(MessageRelayFileTest, TwoWritersAndAReaderLoseAndDoubleNothing)
{
    CTempFolder folder;
    // The writers and the reader share one lock name here; the next test gives each of them its
    // own.
    RunWritersAndReader(folder.File("RelayFile.DAT"), "RelayFileTestShared", "RelayFileTestShared",
                        "RelayFileTestShared");
}

TEST(MessageRelayFileTest, TheFileLockAloneKeepsSeparateLockersApart)
{
    // Different lock names stand for different processes: only the advisory file lock orders them.
    CTempFolder folder;
    RunWritersAndReader(folder.File("RelayFile.DAT"), "RelayFileTestProcessA", "RelayFileTestProcessB",
                        "RelayFileTestProcessC");
}

TEST(MessageRelayFileTest, RemovalMarksTheHeadInPlaceAndAnotherReaderSkipsIt)
{
    CTempFolder folder;
    std::string path = folder.File("q.DAT");
    CMessageRelayFile queue;
    ASSERT_EQ(queue.Open(path), 1);
    queue.CreateLock("RelayFileTestMark");
    std::string a = MakeRecord(1, "first");
    std::string b = MakeRecord(2, "second");
    std::string c = MakeRecord(3, "third");
    for (const std::string* r : {&a, &b, &c})
        ASSERT_GT(Append(queue, *r), 0);
    std::vector<char> buffer(RELAY_RECORD_MAX);
    int type = 0;
    queue.Lock();
    ASSERT_EQ(queue.ReadFirst(buffer.data(), RELAY_RECORD_MAX, type), static_cast<int>(a.size()));
    ASSERT_EQ(queue.RemoveFront(static_cast<int>(a.size())), static_cast<int>(a.size()));
    queue.Unlock();

    // Nothing was copied: the file still holds every record back to back, the first one marked removed.
    std::string removed = a;
    // RemoveFront only overwrote the head's type field with RELAY_RECORD_REMOVED, so the expected
    // file is the original with that one field changed.
    PutInt32(removed, 4, RELAY_RECORD_REMOVED);
    EXPECT_EQ(ReadBytes(path), removed + b + c);

    // A reader that does not share this queue's memory (another process, a restart) skips the removed one.
    CMessageRelayFile other;
    ASSERT_EQ(other.Open(path), 1);
    other.CreateLock("RelayFileTestMarkOther");
    other.Lock();
    ASSERT_EQ(other.ReadFirst(buffer.data(), RELAY_RECORD_MAX, type), static_cast<int>(b.size()));
    EXPECT_EQ(type, 2);
    ASSERT_EQ(other.RemoveFront(static_cast<int>(b.size())), static_cast<int>(b.size()));
    other.Unlock();
    queue.Lock();
    // This object finds c at the head although the other object removed b, so it follows the marks
    // in the file.
    ASSERT_EQ(queue.ReadFirst(buffer.data(), RELAY_RECORD_MAX, type), static_cast<int>(c.size()));
    EXPECT_EQ(type, 3);
    // The last live record removed: the file starts afresh.
    ASSERT_EQ(queue.RemoveFront(static_cast<int>(c.size())), static_cast<int>(c.size()));
    queue.Unlock();
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(MessageRelayFileTest, ABacklogDrainsInOrderWhileWritersAppendAndTheFileStaysSmall)
{
    CTempFolder folder;
    std::string path = folder.File("q.DAT");
    CMessageRelayFile writer, reader;
    ASSERT_EQ(writer.Open(path), 1);
    ASSERT_EQ(reader.Open(path), 1);
    writer.CreateLock("RelayFileTestBacklog");
    reader.CreateLock("RelayFileTestBacklog");
    // Each record is 208 bytes, with its number in the first four payload bytes.
    auto record = [](int n) {
        std::string payload(200, 'p');
        std::memcpy(payload.data(), &n, 4);
        return MakeRecord(1, payload);
    };
    const int backlog = 3000;
    const size_t recordSize = record(0).size();
    int appended = 0;
    for (; appended < backlog; ++appended)
        ASSERT_GT(Append(writer, record(appended)), 0);

    // Every record comes out once, in order; one more is appended for every ten taken.
    std::vector<char> buffer(RELAY_RECORD_MAX);
    int expected = 0;
    int64_t largest = 0;
    for (;;) {
        int type = 0;
        reader.Lock();
        int length = reader.ReadFirst(buffer.data(), RELAY_RECORD_MAX, type);
        if (length > 0) {
            EXPECT_EQ(reader.RemoveFront(length), length);
        }
        reader.Unlock();
        if (length <= 0)
            break;
        int n;
        std::memcpy(&n, buffer.data() + 8, 4);
        ASSERT_EQ(n, expected++);
        // One new record for every ten taken, at most 200, so 3200 records come out in all.
        if (expected % 10 == 0 && appended < backlog + 200) {
            ASSERT_GT(Append(writer, record(appended++)), 0);
        }
        largest = std::max<int64_t>(largest, static_cast<int64_t>(fs::file_size(path)));
        // After 2000 of the 3000 records are taken, the file must be under 3000 * 208 * 2 / 3 =
        // 416000 bytes, which holds only if the removed front was cut away.
        if (expected == 2 * backlog / 3) {
            EXPECT_LT(fs::file_size(path), backlog * recordSize * 2 / 3) << "the removed part was cut off";
        }
    }
    EXPECT_EQ(expected, appended);
    EXPECT_EQ(fs::file_size(path), 0u);
    // The removed part is cut off once it is large, so the file never grows far beyond the backlog.
    EXPECT_LE(largest, static_cast<int64_t>((backlog + 200) * recordSize));
}

namespace {

// A numbered record of 208 bytes.
std::string NumberedRecord(int n)
{
    std::string payload(200, 'n');
    PutInt32(payload, 0, n);
    return MakeRecord(1, payload);
}

// Reads the queue off as a worker does: each record is performed, then removed. A record whose number
// equals the last performed one is passed over, as the chips worker passes over the record it stored last.
// Returns the numbers performed.
std::vector<int> WorkOff(CMessageRelayFile& queue, int last, const std::function<void(int)>& performed = {})
{
    std::vector<int> numbers;
    std::vector<char> buffer(RELAY_RECORD_MAX);
    for (;;) {
        int type = 0;
        queue.Lock();
        const int length = queue.ReadFirst(buffer.data(), RELAY_RECORD_MAX, type);
        if (length > 0) {
            int n = 0;
            std::memcpy(&n, buffer.data() + 8, 4);
            // The check compares with the last number performed, which a restart passes in, so a
            // record that was performed but not yet removed at a kill is removed without being
            // performed again.
            if (n != last) {
                numbers.push_back(n);
                last = n;
                if (performed)
                    performed(n);
            }
            EXPECT_EQ(queue.RemoveFront(length), length);
        }
        queue.Unlock();
        if (length <= 0)
            return numbers;
    }
}

} // namespace

// A backlog is worked off past the point where its live rest moves to the front. At each step of the move,
// the files are copied as a kill at that moment leaves them; a restart on each copy performs exactly the
// records not yet performed, each once.
TEST(MessageRelayFileTest, AMoveOfTheLiveRestCutAtAnyStepLeavesEveryRecordOnce)
{
    CTempFolder folder;
    const std::string path = folder.File("q.DAT");
    CMessageRelayFile queue;
    ASSERT_EQ(queue.Open(path), 1);
    queue.CreateLock("RelayFileTestCut");
    const int backlog = 600;
    for (int i = 0; i < backlog; ++i)
        ASSERT_GT(Append(queue, NumberedRecord(i)), 0);

    struct SCut
    {
        int step;
        int performed; // records performed before the kill
        std::string queueFile;
        std::string rewriteFile;
        bool rewriteExists;
    };
    std::vector<SCut> cuts;
    int performed = 0;
    // The seam runs at each step of a move of the live rest; here it snapshots both files, whether
    // the rewrite file exists, and how many records had been performed at that moment.
    queue.SetRewriteSeam([&](int step) {
        const std::string rewrite = path + CMessageRelayFile::REWRITE_SUFFIX;
        cuts.push_back({step, performed, ReadBytes(path), ReadBytes(rewrite), fs::exists(rewrite)});
    });
    // performed is counted before RemoveFront runs, so a snapshot taken during a removal already
    // counts the record being removed.
    const std::vector<int> first = WorkOff(queue, -1, [&](int) { ++performed; });
    ASSERT_EQ(static_cast<int>(first.size()), backlog);
    ASSERT_GE(cuts.size(), 2u);
    // The first two steps are the rewrite file being written and then replacing the queue file; no
    // rewrite file remains once the backlog is worked off.
    EXPECT_EQ(cuts[0].step, RELAY_REWRITE_WRITTEN);
    EXPECT_EQ(cuts[1].step, RELAY_REWRITE_REPLACED);
    EXPECT_FALSE(fs::exists(path + CMessageRelayFile::REWRITE_SUFFIX));

    for (size_t i = 0; i < cuts.size(); ++i) {
        const SCut& cut = cuts[i];
        SCOPED_TRACE("cut " + std::to_string(i) + " at step " + std::to_string(cut.step) + " after " +
                     std::to_string(cut.performed) + " records");
        CTempFolder restart;
        const std::string copy = restart.File("q.DAT");
        WriteBytes(copy, cut.queueFile);
        // The rewrite file is recreated only if it existed at the kill, since ReadBytes returns an
        // empty string for a missing file as well.
        if (cut.rewriteExists)
            WriteBytes(copy + CMessageRelayFile::REWRITE_SUFFIX, cut.rewriteFile);
        CMessageRelayFile again;
        ASSERT_EQ(again.Open(copy), 1);
        again.CreateLock("RelayFileTestCutRestart");
        std::vector<int> expected;
        for (int n = cut.performed; n < backlog; ++n)
            expected.push_back(n);
        // Passing performed - 1 as the last number lets the restart pass over the record that was
        // being removed; a snapshot after 300 performed expects records 300 through 599, each
        // once.
        EXPECT_EQ(WorkOff(again, cut.performed - 1), expected);
    }
}

// Queue objects that share the file but not the lock's memory (other processes) go on with the new file
// once one of them has moved the live rest to the front.
TEST(MessageRelayFileTest, AnotherProcessFollowsTheMovedQueueFile)
{
    CTempFolder folder;
    const std::string path = folder.File("q.DAT");
    CMessageRelayFile reader, writer;
    ASSERT_EQ(reader.Open(path), 1);
    ASSERT_EQ(writer.Open(path), 1);
    reader.CreateLock("RelayFileTestMoveReader");
    writer.CreateLock("RelayFileTestMoveWriter");
    const int backlog = 600;
    for (int i = 0; i < backlog; ++i)
        ASSERT_GT(Append(writer, NumberedRecord(i)), 0);
    int moves = 0;
    // Counts completed moves; the loop below keeps reading until the reader has replaced the queue
    // file once.
    reader.SetRewriteSeam([&](int step) { moves += step == RELAY_REWRITE_REPLACED ? 1 : 0; });
    std::vector<char> buffer(RELAY_RECORD_MAX);
    int next = 0;
    int appended = backlog;
    while (moves == 0) {
        int type = 0;
        reader.Lock();
        const int length = reader.ReadFirst(buffer.data(), RELAY_RECORD_MAX, type);
        // The backlog must last until the move happens; otherwise the test stops here.
        ASSERT_GT(length, 0);
        ASSERT_EQ(reader.RemoveFront(length), length);
        reader.Unlock();
        ++next;
    }
    // The writer's next record goes to the file the queue's name gives now.
    ASSERT_GT(Append(writer, NumberedRecord(appended++)), 0);
    std::vector<int> expected;
    for (int n = next; n < appended; ++n)
        expected.push_back(n);
    // Record 600 comes out after the rest of the backlog, so the writer appended it to the moved
    // file, which ends empty.
    EXPECT_EQ(WorkOff(reader, -1), expected);
    EXPECT_EQ(fs::file_size(path), 0u);
}
