#pragma once
// The work records of the two record queues: "RelayFile.DAT" carries log-ons, statistics requests and
// uploaded photos from the log-on server's receive thread to its worker; "chipsRelayFile.DAT" carries chips
// changes and hand results from the database server's receive thread to the chips worker. Each record
// starts with its total length and its type (the queue's own header), little-endian, packed.
//
// A requesting connection is named by its id (CPlayer::GetId), never by its address. For log-on and
// statistics records the writer raises the connection's reference count before it appends the record, and
// the worker drops it once the record is handled, so the connection outlives its queued work.
// No record ever carries a password: the log-on server keeps it in memory under the record's ticket.

#include <cstddef>
#include <cstdint>

enum RelayType : int32_t
{
    RELAY_LOGON = 4,
    RELAY_CHIPS_CHANGE = 1002,
    RELAY_HAND_RESULT = 1003,
    RELAY_STATS_REQUEST = 1004,
    RELAY_PHOTO = 1005,
};

#pragma pack(push, 1)

struct RelayLogon
{
    int32_t length = 104;
    int32_t type = RELAY_LOGON;
    int32_t version = 0;     // client version in hundredths
    uint32_t connection = 0; // id of the requesting connection
    char userName[40] = {};  // zero-terminated, at most 39 characters
    char password[40] = {};  // always empty: see the log-on server's password tickets
    uint32_t passwordTicket = 0;
    int32_t sessionNumber = 0; // of the requesting connection when the request arrived
};

struct RelayStatsRequest
{
    int32_t length = 16;
    int32_t type = RELAY_STATS_REQUEST;
    int32_t accountId = 0;
    uint32_t connection = 0;
};

// Head of an uploaded photo; the n JPEG bytes follow at offset 72 and the length is 72 + n.
struct RelayPhotoHead
{
    int32_t length = 72;
    int32_t type = RELAY_PHOTO;
    int32_t decodeLength = 0; // n: every byte of the upload is decoded
    uint8_t reserved12[12] = {};
    uint32_t connection = 0;
    int32_t accountId = 0;
    char userName[40] = {};
};

struct RelayChipsChange
{
    int32_t length = 16;
    int32_t type = RELAY_CHIPS_CHANGE;
    int32_t amount = 0; // amount before account, the reverse of MSG_CHIPS_CHANGE
    int32_t accountId = 0;
};

struct RelayHandResult
{
    int32_t length = 28;
    int32_t type = RELAY_HAND_RESULT;
    int32_t accountId = 0;
    int32_t result = 0;
    int32_t winhandCard = 0;
    int32_t foldRound = 0;
    int32_t bankrollChange = 0;
};

#pragma pack(pop)

static_assert(sizeof(RelayLogon) == 104 && offsetof(RelayLogon, userName) == 16 &&
              offsetof(RelayLogon, password) == 56 && offsetof(RelayLogon, sessionNumber) == 100);
static_assert(sizeof(RelayStatsRequest) == 16 && offsetof(RelayStatsRequest, connection) == 12);
static_assert(sizeof(RelayPhotoHead) == 72 && offsetof(RelayPhotoHead, connection) == 24 &&
              offsetof(RelayPhotoHead, accountId) == 28 && offsetof(RelayPhotoHead, userName) == 32);
static_assert(sizeof(RelayChipsChange) == 16 && offsetof(RelayChipsChange, accountId) == 12);
static_assert(sizeof(RelayHandResult) == 28 && offsetof(RelayHandResult, bankrollChange) == 24);
