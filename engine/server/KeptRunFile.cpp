/*
 * Turns a run's hand key and its kept records into the bytes of one file and back, and handles
 * that file on disk. Encode and Decode only work on bytes. Write saves Encode's bytes atomically,
 * and Read maps a file to one of the three READ results through Decode. SetAside moves a file out
 * of the way under a free name. Decode fills its outputs only when every check passes, so a caller
 * never sees half a file, and TypeOf and Accounts then read records Decode has already checked.
 */
#include "engine/server/KeptRunFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "framework/Messages.h"
#include "platform/base/File.h"

namespace {
const char MAGIC[8] = {'K', 'L', 'V', 'R', 'U', 'N', '0', '1'};

// Copies the value's bytes as they lie in memory, with no padding between one value and the next.
template <class T> void Put(std::string& bytes, T value)
{
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

// Reads one value at at and moves at past it; when fewer than sizeof(T) bytes remain it returns
// false and leaves both at and value unchanged.
template <class T> bool Take(const std::string& bytes, size_t& at, T& value)
{
    if (bytes.size() - at < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}
} // namespace

std::string CKeptRunFile::Encode(uint32_t handKey, const std::vector<SRecord>& records)
{
    std::string bytes(MAGIC, sizeof(MAGIC));
    Put<uint32_t>(bytes, handKey);
    Put<uint32_t>(bytes, static_cast<uint32_t>(records.size()));
    for (const SRecord& record : records) {
        Put<int64_t>(bytes, record.place);
        Put<int32_t>(bytes, static_cast<int32_t>(record.body.size()));
        bytes.append(record.body.data(), record.body.size());
    }
    return bytes;
}

bool CKeptRunFile::Decode(const std::string& bytes, uint32_t& handKey, std::vector<SRecord>& records)
{
    // Cleared first, so every false return below leaves the key at 0 and the records empty.
    handKey = 0;
    records.clear();
    size_t at = 0;
    uint32_t key = 0;
    uint32_t count = 0;
    if (bytes.size() < sizeof(MAGIC) || std::memcmp(bytes.data(), MAGIC, sizeof(MAGIC)) != 0)
        return false;
    at = sizeof(MAGIC);
    // A key of 0 or a count of 0 marks the file as not whole.
    if (!Take(bytes, at, key) || !Take(bytes, at, count) || key == 0 || count == 0)
        return false;
    // Each record takes at least its place, its length and its type.
    if (count > (bytes.size() - at) / 16)
        return false;
    // The reserve is bounded by the check above: with 100 bytes left after the count, at most 6
    // records can fit, so a count of 7 is refused before any memory is taken.
    std::vector<SRecord> read;
    read.reserve(count);
    // Starting at 0 makes the first place at least 1 and each later place strictly above the one
    // before; a repeated place fails the read.
    int64_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SRecord record;
        int32_t length = 0;
        int32_t type = 0;
        if (!Take(bytes, at, record.place) || !Take(bytes, at, length) || record.place <= last ||
            length < 4 || bytes.size() - at < static_cast<size_t>(length))
            return false;
        // The type is the record's first four bytes, which exist because length is at least 4.
        std::memcpy(&type, bytes.data() + at, 4);
        // The stored length must equal the size RunRecordSize gives for that type, so an unknown
        // type or a wrong length both fail.
        if (RunRecordSize(type) != length)
            return false;
        record.body.assign(bytes.data() + at, bytes.data() + at + length);
        at += static_cast<size_t>(length);
        last = record.place;
        read.push_back(std::move(record));
    }
    // Bytes left over after the last record also make the file damaged.
    if (at != bytes.size())
        return false;
    // Outputs are set only here, after the whole file has passed.
    handKey = key;
    records = std::move(read);
    return true;
}

bool CKeptRunFile::Write(const std::string& path, uint32_t handKey, const std::vector<SRecord>& records)
{
    return CFileHandle::SaveAtomically(path, Encode(handKey, records));
}

int CKeptRunFile::Read(const std::string& path, uint32_t& handKey, std::vector<SRecord>& records)
{
    handKey = 0;
    records.clear();
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined is treated as no
    // file.
    if (!std::filesystem::exists(path, error))
        return READ_NONE;
    std::string bytes;
    // A read that fails counts as damaged, just as bytes that fail to decode do.
    if (!CFileHandle::ReadWholeFile(path, bytes, MAX_FILE_BYTES))
        return READ_DAMAGED;
    return Decode(bytes, handKey, records) ? READ_TAKEN : READ_DAMAGED;
}

std::string CKeptRunFile::SetAside(const std::string& path, const std::string& suffix)
{
    // A name counts as taken by anything there, a link that leads nowhere included.
    auto taken = [](const std::string& name) {
        std::error_code error;
        // symlink_status does not follow a link; when the name cannot be examined the type is
        // none, not not_found, so that also counts as taken.
        const std::filesystem::file_status status = std::filesystem::symlink_status(name, error);
        return status.type() != std::filesystem::file_type::not_found;
    };
    const std::string base = path + suffix;
    std::string aside = base;
    // Tries the plain suffixed name, then .2 up to .1000; when the name ending in .1000 is taken
    // too, number reaches 1001 and it gives up with an empty name.
    for (int number = 2; taken(aside); ++number) {
        if (number > MAX_ASIDE_NUMBER)
            return std::string();
        aside = base + "." + std::to_string(number);
    }
    // An empty name also when the rename itself fails; the file then keeps its old name.
    return CFileHandle::Rename(path, aside) ? aside : std::string();
}

int32_t CKeptRunFile::TypeOf(const SRecord& record)
{
    int32_t type = 0;
    // A body shorter than four bytes reads as type 0.
    if (record.body.size() >= 4)
        std::memcpy(&type, record.body.data(), 4);
    return type;
}

std::vector<int32_t> CKeptRunFile::Accounts(const std::vector<SRecord>& records)
{
    std::vector<int32_t> accounts;
    for (const SRecord& record : records) {
        const int length = static_cast<int>(record.body.size());
        int32_t account = 0;
        // Records of any other type name no account; continue skips the push below for them.
        switch (TypeOf(record)) {
        case MSG_CHIPS_REQUEST:
            account = RecordFrom<MsgChipsRequest>(record.body.data(), length).accountId;
            break;
        case MSG_RETURN_CHIPS:
            account = RecordFrom<MsgReturnChips>(record.body.data(), length).accountId;
            break;
        case MSG_CHIPS_CHANGE:
            account = RecordFrom<MsgChipsChange>(record.body.data(), length).accountId;
            break;
        case MSG_HAND_CHIPS_CHANGE:
            account = RecordFrom<MsgHandChipsChange>(record.body.data(), length).accountId;
            break;
        case MSG_HAND_RESULT:
            account = RecordFrom<MsgHandResult>(record.body.data(), length).accountId;
            break;
        default:
            continue;
        }
        accounts.push_back(account);
    }
    // Sorting and then unique leaves each account once, so accounts 7, 3, 7 become 3, 7.
    std::sort(accounts.begin(), accounts.end());
    accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
    return accounts;
}
