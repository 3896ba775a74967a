/*
 * Tests that a kept-run file survives being written and read back, and that every kind of damage
 * makes it yield nothing. Each record is a place number plus the raw bytes of a message struct.
 * SomeRecords gives four such records at places 5, 6, 7 and 9, encoded under key 0x77. Read and
 * Decode report success or failure, and on failure they leave the key at 0 and the record list
 * empty, even if both held values beforehand.
 */
#include "engine/server/KeptRunFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/Messages.h"
#include "platform/base/File.h"
#include "tests/support/TempFolder.h"

namespace {

// Copies the struct byte for byte, so body.size() always equals sizeof(T); the place is stored
// next to the body rather than inside it.
template <class T> CKeptRunFile::SRecord Kept(int64_t place, const T& record)
{
    CKeptRunFile::SRecord kept;
    kept.place = place;
    kept.body.assign(reinterpret_cast<const char*>(&record),
                     reinterpret_cast<const char*>(&record) + sizeof(T));
    return kept;
}

std::vector<CKeptRunFile::SRecord> SomeRecords()
{
    MsgChipsRequest purchase;
    purchase.accountId = 3;
    purchase.amount = 500;
    MsgHandChipsChange change;
    change.accountId = 3;
    change.change = -40;
    change.handNumber = 7;
    MsgHandEnd end;
    end.handNumber = 7;
    MsgRunClose close;
    close.handKey = 0x77;
    // The places rise strictly and have a gap after 7, so a rising order is needed but consecutive
    // places are not.
    return {Kept(5, purchase), Kept(6, change), Kept(7, end), Kept(9, close)};
}

} // namespace

TEST(KeptRunFileTest, WhatIsWrittenIsReadBackWholeAndNoFileIsNoneKept)
{
    CTempFolder folder;
    const std::string path = folder.File(CKeptRunFile::FILE_NAME);
    uint32_t key = 1;
    std::vector<CKeptRunFile::SRecord> records = SomeRecords();
    // No file has been written yet, so Read must give READ_NONE and also clear the preloaded key
    // of 1 and the four preloaded records.
    EXPECT_EQ(CKeptRunFile::Read(path, key, records), CKeptRunFile::READ_NONE);
    EXPECT_EQ(key, 0u);
    EXPECT_TRUE(records.empty());

    ASSERT_TRUE(CKeptRunFile::Write(path, 0x77, SomeRecords()));
    ASSERT_EQ(CKeptRunFile::Read(path, key, records), CKeptRunFile::READ_TAKEN);
    EXPECT_EQ(key, 0x77u);
    // The vector given to Write was a temporary, so a fresh SomeRecords is built to compare
    // against; each call builds the same bytes.
    const std::vector<CKeptRunFile::SRecord> written = SomeRecords();
    ASSERT_EQ(records.size(), written.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].place, written[i].place);
        EXPECT_EQ(records[i].body, written[i].body);
    }
}

// Every part of the file is checked: a file that is not whole, or not one of these, is damaged, and nothing
// of it is taken.
TEST(KeptRunFileTest, ADamagedFileGivesNothing)
{
    const std::string good = CKeptRunFile::Encode(0x77, SomeRecords());
    // Offsets: magic 0, key 8, count 12, first record's place 16, length 24, record 28 (16 bytes).
    auto with = [&](std::function<void(std::string&)> change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    // Overwrites four bytes in host byte order at a layout offset. For example, writing 5 at
    // offset 12 claims five records where only four were encoded.
    auto putInt = [](std::string& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); };
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"another magic", with([](std::string& b) { b[0] = 'X'; })},
        {"no key", with([&](std::string& b) { putInt(b, 8, 0); })},
        {"no records", CKeptRunFile::Encode(0x77, {})},
        {"more records counted than there are", with([&](std::string& b) { putInt(b, 12, 5); })},
        {"a count beyond any file", with([&](std::string& b) { putInt(b, 12, -1); })},
        {"cut in a record", good.substr(0, good.size() - 3)},
        {"a byte after the last record", good + "x"},
        {"a length that is not its record's", with([&](std::string& b) { putInt(b, 24, 12); })},
        {"a negative length", with([&](std::string& b) { putInt(b, 24, -16); })},
        {"a record that travels without a place", with([&](std::string& b) { putInt(b, 28, MSG_CHAT); })},
        {"places not rising", with([&](std::string& b) { putInt(b, 16, 6); })},
        {"a place below 1", with([&](std::string& b) { putInt(b, 16, 0); })},
    };
    uint32_t key = 0;
    std::vector<CKeptRunFile::SRecord> records;
    // The untouched encoding must decode first, so that each later failure comes only from its own
    // change; this also fills key and records, and the loop then checks that they are cleared.
    ASSERT_TRUE(CKeptRunFile::Decode(good, key, records));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(CKeptRunFile::Decode(c.bytes, key, records));
        EXPECT_EQ(key, 0u);
        EXPECT_TRUE(records.empty());
    }
    CTempFolder folder;
    const std::string path = folder.File(CKeptRunFile::FILE_NAME);
    // Twenty bytes keep the magic, key and count but cut the first place in half, so Read must
    // report READ_DAMAGED, which is distinct from READ_NONE for a file that is absent.
    ASSERT_TRUE(CFileHandle::SaveAtomically(path, good.substr(0, 20)));
    EXPECT_EQ(CKeptRunFile::Read(path, key, records), CKeptRunFile::READ_DAMAGED);
}
