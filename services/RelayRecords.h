#pragma once
// The work records of the two record queues: "RelayFile.DAT" carries log-ons, statistics requests and
// uploaded photos from the log-on server's receive thread to its worker; "chipsRelayFile.DAT" carries
// purchases, returns, chips changes, hand ends, hand results, game servers' runs and their closes from the
// database server's receive thread to the chips worker. Each record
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
    // The end of one hand: its chips changes are stored now, together.
    RELAY_HAND_END = 1006,
    // Written once when the database server opens the chips queue: the hands held for a game server that
    // was not heard of for a long time are void (a game server that links again with its key ends its
    // hands itself).
    RELAY_RUN_START = 1007,
    // A game server linked with its run's hand key: the hands an earlier run of the same name and address
    // (or, for the in-process game server, an earlier in-process one) left open can never end and are
    // void.
    RELAY_GAME_SERVER_LINK = 1008,
    // Chips a player bought at a table of a game server's run (positive) or took back from it (negative):
    // they move between the bank and the run's table chips.
    RELAY_TABLE_CHIPS = 1009,
    // Time the database server ran, and the runs whose links were alive meanwhile: a run's silence counts
    // only time in which the database server ran without a word from it.
    RELAY_RUN_TICK = 1010,
    // A purchase at a table of a run, decided by the chips worker against the stored figures at its turn:
    // granted when the bank (stored total less the chips at the tables of runs that have not ended) holds
    // it and the run has not ended.
    RELAY_PURCHASE = 1011,
    // A run's game server closed: the run has ended.
    RELAY_RUN_CLOSE = 1012,
    // A place of a run whose record changes nothing (a return of nothing, a record of no account, ...):
    // only the run's last stored place moves on.
    RELAY_RUN_PLACE = 1013,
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

// The chips queue's records as this server writes them: the records above with a hand key (chips
// changes) and a record id. The id is unique to the record; the database remembers the id of the last
// record stored, so a record that was stored but not yet removed when the server died is not stored twice.
// A record that a game server's run sent carries the run and its place in the run's order: inside the
// record (purchases, closes, places) or in a RelayRunPlace behind it (RelayPlaced). The database keeps each
// run's last stored place with the record's work, so a place is stored once whatever the queue or the links
// did. A record of the old length has no place. An earlier version reads the first fields and skips the
// types it does not know.
struct RelayHandChipsChange
{
    int32_t length = 36;
    int32_t type = RELAY_CHIPS_CHANGE;
    int32_t amount = 0;
    int32_t accountId = 0;
    // The hand the change belongs to; handNumber 0: no hand, stored at once.
    uint32_t gameServer = 0; // the game server's key
    int32_t tableId = 0;
    int32_t handNumber = 0;
    int64_t recordId = 0;
};

struct RelayHandResultId
{
    int32_t length = 36;
    int32_t type = RELAY_HAND_RESULT;
    int32_t accountId = 0;
    int32_t result = 0;
    int32_t winhandCard = 0;
    int32_t foldRound = 0;
    int32_t bankrollChange = 0;
    int64_t recordId = 0;
};

struct RelayHandEnd
{
    int32_t length = 28;
    int32_t type = RELAY_HAND_END;
    uint32_t gameServer = 0;
    int32_t tableId = 0;
    int32_t handNumber = 0;
    int64_t recordId = 0;
};

struct RelayRunStart
{
    int32_t length = 16;
    int32_t type = RELAY_RUN_START;
    int64_t recordId = 0;
};

struct RelayGameServerLink
{
    int32_t length = 228;
    int32_t type = RELAY_GAME_SERVER_LINK;
    uint32_t handKey = 0;
    int32_t mainPort = 0;
    int32_t inProcess = 0;     // 1: the game server of the database server's own process
    char serverName[100] = {}; // zero-terminated
    char ipAddress[100] = {};  // zero-terminated
    int64_t recordId = 0;
};

struct RelayTableChips
{
    int32_t length = 28;
    int32_t type = RELAY_TABLE_CHIPS;
    uint32_t gameServer = 0; // the run's hand key
    int32_t accountId = 0;
    int32_t amount = 0; // bought (positive) or taken back (negative)
    int64_t recordId = 0;
};

// Head of a run tick; count hand keys (uint32) follow, so the length is 24 + 4 * count.
struct RelayRunTick
{
    int32_t length = 24;
    int32_t type = RELAY_RUN_TICK;
    int32_t seconds = 0; // the time the database server ran since the last tick
    int32_t count = 0;   // runs whose links were alive
    int64_t recordId = 0;
};
const int RUN_TICK_MAX_KEYS = 256;

// The run and place of a record, behind the record's own fields.
struct RelayRunPlace
{
    uint32_t gameServer = 0; // the run's hand key
    int64_t place = 0;       // from 1
};

// A record of a run's place: the record, then its run and place; its length counts both.
template <class T> struct RelayPlaced
{
    RelayPlaced() { record.length = static_cast<int32_t>(sizeof(RelayPlaced<T>)); }
    T record;
    RelayRunPlace at;
};

struct RelayPurchase
{
    int32_t length = 40;
    int32_t type = RELAY_PURCHASE;
    uint32_t gameServer = 0; // the run's hand key
    int32_t accountId = 0;
    int32_t amount = 0;           // asked; 0 or less is never granted
    int32_t connectionHandle = 0; // the game server's, copied back in the answer
    int64_t place = 0;
    int64_t recordId = 0;
};

// RELAY_RUN_CLOSE and RELAY_RUN_PLACE.
struct RelayRunMark
{
    int32_t length = 28;
    int32_t type = RELAY_RUN_PLACE;
    uint32_t gameServer = 0;
    int64_t place = 0;
    int64_t recordId = 0;
};

#pragma pack(pop)

static_assert(sizeof(RelayLogon) == 104 && offsetof(RelayLogon, userName) == 16 &&
              offsetof(RelayLogon, password) == 56 && offsetof(RelayLogon, sessionNumber) == 100);
static_assert(sizeof(RelayStatsRequest) == 16 && offsetof(RelayStatsRequest, connection) == 12);
static_assert(sizeof(RelayPhotoHead) == 72 && offsetof(RelayPhotoHead, connection) == 24 &&
              offsetof(RelayPhotoHead, accountId) == 28 && offsetof(RelayPhotoHead, userName) == 32);
static_assert(sizeof(RelayChipsChange) == 16 && offsetof(RelayChipsChange, accountId) == 12);
static_assert(sizeof(RelayHandResult) == 28 && offsetof(RelayHandResult, bankrollChange) == 24);
static_assert(sizeof(RelayHandChipsChange) == 36 && offsetof(RelayHandChipsChange, accountId) == 12 &&
              offsetof(RelayHandChipsChange, recordId) == 28);
static_assert(sizeof(RelayHandResultId) == 36 && offsetof(RelayHandResultId, recordId) == 28);
static_assert(sizeof(RelayHandEnd) == 28 && offsetof(RelayHandEnd, recordId) == 20);
static_assert(sizeof(RelayRunStart) == 16);
static_assert(sizeof(RelayGameServerLink) == 228 && offsetof(RelayGameServerLink, serverName) == 20 &&
              offsetof(RelayGameServerLink, recordId) == 220);
static_assert(sizeof(RelayTableChips) == 28 && offsetof(RelayTableChips, recordId) == 20);
static_assert(sizeof(RelayRunTick) == 24 && offsetof(RelayRunTick, recordId) == 16);
static_assert(sizeof(RelayRunPlace) == 12);
static_assert(sizeof(RelayPlaced<RelayHandChipsChange>) == 48 &&
              sizeof(RelayPlaced<RelayHandResultId>) == 48 && sizeof(RelayPlaced<RelayHandEnd>) == 40 &&
              sizeof(RelayPlaced<RelayTableChips>) == 40);
static_assert(sizeof(RelayPurchase) == 40 && offsetof(RelayPurchase, place) == 24 &&
              offsetof(RelayPurchase, recordId) == 32);
static_assert(sizeof(RelayRunMark) == 28 && offsetof(RelayRunMark, place) == 12 &&
              offsetof(RelayRunMark, recordId) == 20);
