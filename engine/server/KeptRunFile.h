#pragma once
// The records of a game server's run that the database server had not stored when the game server closed,
// kept in the game server's working folder until the next start delivers them. The file holds the run's
// hand key and each record with its place in the run's order; it is written whole to a temporary name and
// renamed, and every part of it is checked when it is read. Used by the game server's connector only.
//
// Layout (little-endian, packed): the 8-byte magic "KLVRUN01", the hand key (uint32, not 0), the record
// count (uint32, at least 1), then for each record its place (int64, 1 and up, each above the one before),
// its length (int32) and the record itself, whose length is the size of its type (one of the records that
// travel with a place). Nothing follows the last record.

#include <cstdint>
#include <string>
#include <vector>

class CKeptRunFile
{
public:
    static constexpr const char* FILE_NAME = "gameLinkReports.dat";
    // A damaged file is renamed to its name with this added, and left for the operator; so is the file of a
    // run the database server does not know, and the file of a run whose records do not follow on from
    // what the database server has stored of it (its account database is behind the run).
    static constexpr const char* DAMAGED_SUFFIX = ".damaged";
    static constexpr const char* UNKNOWN_RUN_SUFFIX = ".unknown-run";
    static constexpr const char* DATABASE_BEHIND_SUFFIX = ".database-behind";
    // Far more than a run waits with, far less than memory.
    static constexpr int64_t MAX_FILE_BYTES = int64_t{256} << 20;
    // The highest number SetAside tries after a taken name.
    static constexpr int MAX_ASIDE_NUMBER = 1000;

    struct SRecord
    {
        int64_t place = 0;
        std::vector<char> body; // the record, starting with its type
    };

    enum
    {
        READ_NONE = 0,    // no file
        READ_TAKEN = 1,   // read and whole
        READ_DAMAGED = -1 // there, but not a whole file of this kind
    };

    // Replaces the file with the run's key and records. False when it could not be written whole.
    static bool Write(const std::string& path, uint32_t handKey, const std::vector<SRecord>& records);
    // READ_TAKEN with the key and the records, READ_NONE, or READ_DAMAGED (key and records then empty).
    static int Read(const std::string& path, uint32_t& handKey, std::vector<SRecord>& records);
    // The file's bytes, as Write writes them.
    static std::string Encode(uint32_t handKey, const std::vector<SRecord>& records);
    static bool Decode(const std::string& bytes, uint32_t& handKey, std::vector<SRecord>& records);

    // Renames the file to its name with the suffix, or, when that name is taken, with the suffix and the
    // first free number after it (".2", ".3", ...). The name it has now; empty when it could not be renamed.
    static std::string SetAside(const std::string& path, const std::string& suffix);
    // A record's type, and the accounts the records name (each once, in increasing order; a hand end and the
    // run's close name none).
    static int32_t TypeOf(const SRecord& record);
    static std::vector<int32_t> Accounts(const std::vector<SRecord>& records);
};
