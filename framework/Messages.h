#pragma once
// The message catalogue: every framed record exchanged between the client, the log-on server, the game
// server and the database server, with the codes that travel in them. Shared by both programs.
//
// A framed message is a 32-bit little-endian body length followed by the body; the body is one of the
// records below and starts with its 32-bit type. Records are packed byte for byte as they travel; every
// record starts zeroed with its type set, so fields that a sender does not name go out as 0.
// Incoming bodies are read only through RecordFrom (never by casting the receive buffer) and texts only
// through WireText / ReadWireText, so a short body or an unterminated text can never be read past its end.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "records are sent as they lie in memory, which is the wire order only on little-endian hosts");

// Message types (first field of every body).
enum MessageType : int32_t
{
    MSG_CONNECTION_LOST = -1, // no record: a lost connection reported to an entity's handler in-process
    MSG_ACTION_REQUEST = 1,
    MSG_ACTION = 2,
    MSG_CHAT = 3,
    MSG_LOGON = 4,
    MSG_LOGON_REPLY = 5,
    MSG_PLAYER_INFO = 6,
    MSG_TABLE_STATE = 7,
    MSG_CARD = 8,
    MSG_REQUEST = 9,
    MSG_SEAT = 10,
    MSG_DESK_INFO = 11,
    MSG_GAME_STATE = 12,
    MSG_SHOWDOWN = 13,
    MSG_GAME_SERVER_INFO = 14,
    MSG_TABLE_LOGON = 15,
    MSG_BUY_CHIPS = 16,
    MSG_CHIPS_REQUEST = 17,
    MSG_CHIPS_REPLY = 18,
    MSG_RETURN_CHIPS = 19,
    MSG_DESK_ADMIN = 21,
    MSG_BANKROLL_REQUEST = 22,
    MSG_BANKROLL_REPLY = 23,
    MSG_HAND_RESULT = 24,
    MSG_STATS_REQUEST = 25,
    MSG_STATS_REPLY = 26,
    MSG_PHOTO = 28,
    MSG_PHOTO_REQUEST = 29,
    MSG_CHIPS_CHANGE = 50,
    MSG_IDENTITY_CHECK = 51,
    MSG_IDENTITY_REPLY = 52,
    MSG_TABLE_LOGON_OK = 53,
    // A chips change made in one hand of one table, and the end of that hand: the hand's changes are stored
    // together at its end, so a hand that never ends (a crash) changes no stored bank.
    MSG_HAND_CHIPS_CHANGE = 54,
    MSG_HAND_END = 55,
    // The game server's proof of the shared link key, before anything else on the database link.
    MSG_LINK_CHALLENGE = 60,
    MSG_LINK_PROOF = 61,
    // The game server's word that its link is alive, sent when it has had nothing else to send for a while.
    MSG_LINK_ALIVE = 62,
    // The database server's answer to a registration: taken, or refused with the reason.
    MSG_GAME_SERVER_REPLY = 63,
    // A record of a game server's run with its place in the run's order (MsgRunRecordHead, then the record).
    MSG_RUN_RECORD = 64,
    // The database server has stored every record of a run up to a place.
    MSG_RUN_STORED = 65,
    // The last record of a run whose game server closes: its players' table chips go back to their banks.
    MSG_RUN_CLOSE = 66,
    // The game server's word that what it holds of a run does not follow on from what the database server
    // has stored of it: nothing more of the run goes over a link.
    MSG_RUN_GAP = 67,
};

// Action codes (MsgAction code, CPlayer pending action code; MsgActionRequest has one flag per action).
enum ActionCode : int32_t
{
    ACTION_POST_SMALL_BLIND = 0,
    ACTION_POST_BIG_BLIND = 1,
    ACTION_FOLD = 2, // always allowed, so it has no flag in the request
    ACTION_CHECK = 3,
    ACTION_CALL = 4,
    ACTION_BET = 5,   // bet or raise by the amount given, within the limit type's bounds
    ACTION_RAISE = 6, // raise by one bet unit
    ACTION_SIT_OUT = 7,
};

// Seat sub-codes (MsgSeat code).
enum SeatCode : int32_t
{
    SEAT_SIT_OUT = 7, // announced by the table
    SEAT_LEAVE = 8,   // request to leave; announcement that the seat is free
    SEAT_TAKE = 10,   // request to take the seat given
    SEAT_BACK = 11,   // request to come back from sitting out; announcement
};

// Game-state codes (MsgGameState code).
enum GameStateCode : int32_t
{
    GAME_HAND_START = 1,
    GAME_HAND_END = 2,
    GAME_ROUND_START = 3, // value: the round's bet unit
    GAME_ROUND_END = 4,   // the round's bets go to the pot
    GAME_SHOWDOWN = 5,
};

// Request sub-codes (MsgRequest code).
enum RequestCode : int32_t
{
    REQUEST_LIST = 1,      // the game-server list (log-on server) or the table list (table-information port)
    REQUEST_JOIN_DESK = 2, // move this connection to the table whose id follows
};

// Log-on results (MsgLogonReply result).
enum LogonResult : int32_t
{
    LOGON_REFUSED = -1,
    LOGON_ALREADY_ON = 0, // the user is logged on elsewhere
    LOGON_ACCEPTED = 1,
};

// Hand results (MsgHandResult result).
enum HandResultCode : int32_t
{
    RESULT_FOLDED = 0,
    RESULT_LOST = 1,
    RESULT_WON_UNCONTESTED = 2,
    RESULT_WON_SHOWDOWN = 3,
};

// Limit types of a table.
enum LimitType : int32_t
{
    LIMIT_FIXED = 1,
    LIMIT_POT = 2,
    LIMIT_NO = 3,
};

// MsgDeskAdmin sub-codes (single-player edition).
enum DeskAdminCode : int32_t
{
    DESK_ADMIN_RESUME = 1, // resume the table whose id follows (all tables when it is below 0)
    DESK_ADMIN_STOP = 2,   // stop every table at once
};

// Servers refuse a body longer than this and drop the connection.
constexpr int MAX_BODY_LENGTH = 10000;

// Photo message: a fixed header, the byte count, then the JPEG bytes.
constexpr int PHOTO_HEADER_SIZE = 72;
constexpr int PHOTO_PREFIX_SIZE = 76;
constexpr int PHOTO_MAX_BYTES = 8000;

// The one size check of a photo, wherever one is taken in, stored or served: 1 to PHOTO_MAX_BYTES bytes.
constexpr bool IsPhotoSizeAllowed(int64_t bytes)
{
    return bytes >= 1 && bytes <= PHOTO_MAX_BYTES;
}

#pragma pack(push, 1)

// A card on the wire: rank 2..14 (ace high; 0 for no card or a hidden card), suit 0 spade, 1 club, 2 heart,
// 3 diamond. The first four bytes are not interpreted.
struct WireCard
{
    int32_t reserved = 0;
    int32_t rank = 0;
    int32_t suit = 0;
};

// Desk -> every connection of the table: a seat must act. The flags say which actions are allowed.
struct MsgActionRequest
{
    int32_t type = MSG_ACTION_REQUEST;
    int32_t allowBet = 0;
    int32_t allowCheck = 0;
    int32_t allowCall = 0;
    int32_t allowRaise = 0;
    int32_t allowBigBlind = 0;
    int32_t allowSmallBlind = 0;
    int32_t reserved28 = 0;
    int32_t allowSitOut = 0;
    int32_t maxAmount = 0;  // maximum amount of a bet or raise
    int32_t callAmount = 0; // amount needed to call
    int32_t minRaise = 0;   // the call amount plus one bet unit
    int32_t seatToAct = 0;
    int32_t reserved52 = 0;
};

// Player -> table: an action (only amount and code are read). Table -> all: the action taken, with the
// seat, the seat's bet in this round (in amount) and its chips left.
struct MsgAction
{
    int32_t type = MSG_ACTION;
    int32_t seat = 0;
    int32_t amount = 0;
    int32_t code = 0;
    int32_t chipsLeft = 0;
};

struct MsgChat
{
    int32_t type = MSG_CHAT;
    char sender[40] = {};
    char text[200] = {};
};

struct MsgLogon
{
    int32_t type = MSG_LOGON;
    char userName[40] = {};
    char password[40] = {};
    int32_t version = 0; // client version in hundredths
};

struct MsgLogonReply
{
    int32_t type = MSG_LOGON_REPLY;
    int32_t result = 0;
    int32_t errorCode = 0;
    int32_t serverMode = 0;
    int32_t lowestVersion = 0; // accepted client versions in hundredths, filled when the version is refused
    int32_t highestVersion = 0;
    int32_t sessionNumber = 0;
    char sessionText1[20] = {};
    char sessionText2[20] = {};
};

struct MsgPlayerInfo
{
    int32_t type = MSG_PLAYER_INFO;
    char name[40] = {};
    int32_t sex = 0;
    int32_t recipientFlag = 0; // 1 the record describes the recipient, -1 another player
    int32_t seat = 0;
    int32_t pendingAmount = 0;
    int32_t bankroll = 0; // the recipient's own record only
    int32_t chips = 0;
    int32_t betThisRound = 0;
    int32_t committedThisHand = 0;
    int32_t holeCardsHeld = 0;
    int32_t sittingOut = 0;
    WireCard cards[2] = {};
};

struct MsgTableState
{
    int32_t type = MSG_TABLE_STATE;
    int32_t dealerSeat = 0;
    char tableName[50] = {};
    uint8_t reserved58[30] = {};
    WireCard board[5] = {};
    int32_t boardCount = 0;
    int32_t pot = 0;
    int32_t potShown = 0; // the pot as drawn in chips, set at the end of each betting round
    int32_t lowLimit = 0; // the big blind
    int32_t highLimit = 0;
    int32_t limitType = 0;
    int32_t reserved172 = 0;
};

struct MsgCard
{
    int32_t type = MSG_CARD;
    int32_t seat = 0; // hole cards only
    WireCard card = {};
    int32_t holeCard = 0; // 1 hole card, 0 board card
    int32_t revealed = 0; // 1 a hole card shown to all at the end of betting
};

struct MsgRequest
{
    int32_t type = MSG_REQUEST;
    int32_t code = 0;
    int32_t tableId = 0; // with REQUEST_JOIN_DESK only
};

struct MsgSeat
{
    int32_t type = MSG_SEAT;
    int32_t seat = 0;
    uint8_t reserved8[32] = {};
    int32_t code = 0;
};

struct MsgDeskInfo
{
    int32_t type = MSG_DESK_INFO;
    char tableName[50] = {};
    uint8_t reserved54[2] = {};
    int32_t tableId = 0;
    int32_t connections = 0;
    int32_t seatedPlayers = 0;
    int32_t lowLimit = 0;
    int32_t reserved72 = 0;
    int32_t limitType = 0;
    int32_t firstFlag = 0;
    int32_t lastFlag = 0;
};

struct MsgGameState
{
    int32_t type = MSG_GAME_STATE;
    int32_t code = 0;
    int32_t value = 0;
};

// Table -> client: a seat's best five cards (then an empty card), its hole cards and the amount won.
// The client answers GAME_SHOWDOWN with its own best five in best; the server ignores that answer.
struct MsgShowdown
{
    int32_t type = MSG_SHOWDOWN;
    int32_t seat = 0;
    WireCard best[6] = {};
    WireCard hole[2] = {};
    int32_t amountWon = 0;
};

// Game server -> database server (registration); log-on server -> client (server list).
struct MsgGameServerInfo
{
    int32_t type = MSG_GAME_SERVER_INFO;
    char serverName[100] = {};
    char ipAddress[100] = {};
    char secondName[100] = {};
    char description[200] = {};
    int32_t gameKind = 0; // 1 this system's table, 2 and 3 the outside table libraries
    int32_t mainPort = 0;
    int32_t deskInfoPort = 0;
    // The game server's hand key for this run (0 from a game server that sends none).
    uint32_t handKey = 0;
    // 1 when the registration delivers the records a closed run kept: the database server never makes a new
    // run for it, and refuses a key it does not know (REGISTRATION_RUN_UNKNOWN).
    int32_t keptRun = 0;
    int32_t firstFlag = 0;
    int32_t lastFlag = 0;
};

struct MsgTableLogon
{
    int32_t type = MSG_TABLE_LOGON;
    int32_t sessionNumber = 0;
    char sessionText1[20] = {};
    char sessionText2[20] = {};
};

struct MsgBuyChips
{
    int32_t type = MSG_BUY_CHIPS;
    int32_t amount = 0;
};

// The connection handle lets the game server find its connection again; the database server copies it
// back unchanged and never interprets it.
struct MsgChipsRequest
{
    int32_t type = MSG_CHIPS_REQUEST;
    int32_t accountId = 0;
    int32_t connectionHandle = 0;
    int32_t amount = 0;
};

// Database server -> game server.
struct MsgChipsReply
{
    int32_t type = MSG_CHIPS_REPLY;
    int32_t accountId = 0;
    int32_t connectionHandle = 0;
    int32_t amount = 0; // granted; 0 when the bank is short
};

// Game server -> client: the same type in a 108-byte record that carries only the amount.
struct MsgChipsReplyToClient
{
    int32_t type = MSG_CHIPS_REPLY;
    uint8_t reserved4[8] = {};
    int32_t amount = 0;
    uint8_t reserved16[92] = {};
};

// From the client only the type counts; the game server fills the rest for the database server.
struct MsgReturnChips
{
    int32_t type = MSG_RETURN_CHIPS;
    int32_t accountId = 0;
    int32_t chips = 0;
    int32_t reserved12 = 0;
};

struct MsgDeskAdmin
{
    int32_t type = MSG_DESK_ADMIN;
    int32_t code = 0;
    int32_t tableId = 0;
};

// From the client only the type counts; the game server fills the rest for the database server.
struct MsgBankrollRequest
{
    int32_t type = MSG_BANKROLL_REQUEST;
    int32_t accountId = 0;
    int32_t connectionHandle = 0;
};

// Database server -> game server.
struct MsgBankrollReply
{
    int32_t type = MSG_BANKROLL_REPLY;
    int32_t accountId = 0;
    int32_t connectionHandle = 0;
    int32_t bank = 0;
};

// Game server -> client: the same type in a 108-byte record that carries only the bank.
struct MsgBankrollReplyToClient
{
    int32_t type = MSG_BANKROLL_REPLY;
    uint8_t reserved4[8] = {};
    int32_t bank = 0;
    uint8_t reserved16[92] = {};
};

// One human player's outcome of one hand.
struct MsgHandResult
{
    int32_t type = MSG_HAND_RESULT;
    int32_t accountId = 0;
    int32_t result = 0;
    int32_t winhandCard = 0; // category 1..9 of the winning hand, 0 otherwise
    int32_t foldRound = 0;   // betting round 1..4 of the fold; 4 at showdown
    int32_t bankrollChange = 0;
};

struct MsgStatsRequest
{
    int32_t type = MSG_STATS_REQUEST;
};

struct MsgStatsReply
{
    int32_t type = MSG_STATS_REPLY;
    int32_t handsPlayed = 0;
    double bankrollChangeSum = 0.0;
    int32_t handsWon = 0;
    int32_t handsWonWithoutShowdown = 0;
    int32_t reserved24 = 0;
    int32_t flopsSeen = 0;
    int32_t turnsSeen = 0;
    int32_t riversSeen = 0;
    int32_t showdownWins[9] = {}; // by hand category 1..9
    int32_t reserved76 = 0;
};

struct MsgPhotoHeader
{
    int32_t type = MSG_PHOTO;
    int32_t size = 0;      // n, the JPEG byte count
    int64_t photoTime = 0; // time stamp of the stored photo
    int32_t accountId = 0;
    int32_t tableId = 0;
    uint8_t reserved24[40] = {};
    int32_t seat = 0;
    int32_t hasPhoto = 0;
};

// The fixed part of MSG_PHOTO: the header and the byte count; the JPEG bytes follow in the same body.
struct MsgPhoto
{
    MsgPhotoHeader header = {};
    int32_t photoBytes = 0; // n again; this count governs how many bytes follow
};

struct MsgPhotoRequest
{
    int32_t type = MSG_PHOTO_REQUEST;
    int32_t accountId = 0;
    int32_t tableId = 0;
    int32_t reserved12 = 0;
    int64_t photoTime = 0; // time stamp of the game server's cached copy; 0 none
};

struct MsgChipsChange
{
    int32_t type = MSG_CHIPS_CHANGE;
    int32_t accountId = 0;
    int32_t change = 0; // signed change of the stored chips
};

// A chips change of one hand: stored only once MSG_HAND_END of the same table and hand arrives.
// A hand is named by the game server's key (chosen at random when its link to the database server is made,
// so that it stays the same over a new connection), the table and the table's hand number.
struct MsgHandChipsChange
{
    int32_t type = MSG_HAND_CHIPS_CHANGE;
    int32_t accountId = 0;
    int32_t change = 0;
    uint32_t gameServer = 0;
    int32_t tableId = 0;
    int32_t handNumber = 0; // counted by the table, 1 and up; 0: no hand, stored at once
};

struct MsgHandEnd
{
    int32_t type = MSG_HAND_END;
    uint32_t gameServer = 0;
    int32_t tableId = 0;
    int32_t handNumber = 0;
};

struct MsgIdentityCheck
{
    int32_t type = MSG_IDENTITY_CHECK;
    int32_t sessionNumber = 0;
    int32_t connectionHandle = 0;
    char sessionText1[20] = {};
    char sessionText2[20] = {};
};

struct MsgIdentityReply
{
    int32_t type = MSG_IDENTITY_REPLY;
    int32_t accountId = 0;
    int32_t bank = 0;
    int32_t connectionHandle = 0;
    int32_t sessionNumber = 0;
    char userName[40] = {};
    char sessionText1[20] = {};
    char sessionText2[20] = {};
};

struct MsgTableLogonOk
{
    int32_t type = MSG_TABLE_LOGON_OK;
};

// Database server to game server, first on every accepted link: a fresh random challenge.
struct MsgLinkChallenge
{
    int32_t type = MSG_LINK_CHALLENGE;
    uint8_t challenge[32] = {};
};

// Game server to database server, its first record: the keyed hash of the challenge.
struct MsgLinkProof
{
    int32_t type = MSG_LINK_PROOF;
    uint8_t proof[32] = {};
};

struct MsgLinkAlive
{
    int32_t type = MSG_LINK_ALIVE;
};

// Results of a registration.
enum GameServerReplyResult : int32_t
{
    // Taken: the link serves this run.
    REGISTRATION_TAKEN = 1,
    // Refused: a game server of the same name and address is linked and alive (or is the database server's
    // own); the live one goes on.
    REGISTRATION_NAME_IN_USE = -1,
    // Refused: this run has ended (its hands were void and its players' table chips are back in their
    // banks); the game server must stop its tables and must not return those chips.
    REGISTRATION_RUN_ENDED = -2,
    // Refused for now: the database server could not write the run down (its queue file failed); the game
    // server may try again later.
    REGISTRATION_NOT_STORED = -3,
    // Refused: the registration delivers a kept run (MsgGameServerInfo::keptRun) whose key this database
    // server does not know (another database server's, or one of a database restored from a backup); nothing
    // of it is taken.
    REGISTRATION_RUN_UNKNOWN = -4,
    // Refused: the run's order has a gap at this database server (a record of the run came beyond its next
    // place, or its game server said with MsgRunGap that what it holds does not follow on from what is
    // stored); nothing more of the run is taken over a link.
    REGISTRATION_RUN_GAP = -5,
};

// Database server to game server, once for each registration.
struct MsgGameServerReply
{
    int32_t type = MSG_GAME_SERVER_REPLY;
    int32_t result = 0;   // a GameServerReplyResult
    uint32_t handKey = 0; // the key of the registration answered
    // The last place of the run the database server has stored (REGISTRATION_TAKEN, REGISTRATION_RUN_ENDED,
    // REGISTRATION_RUN_GAP; 0 for a new run and for the other results).
    int64_t storedPlace = 0;
};

// Every record that moves chips or stores a hand (MsgChipsRequest, MsgReturnChips, MsgChipsChange,
// MsgHandChipsChange, MsgHandEnd, MsgHandResult, MsgRunClose) travels from a registered game server with its
// place in its run's order: this head, then the whole record. Places count from 1 without a gap over every
// link the run makes. The database server takes each place of a run once (a place it took already is not
// taken again) and says with MsgRunStored what it has stored; the game server keeps each record until then
// and sends the ones not yet stored again, in order, on its next link. The answer to a purchase comes back
// the same way: this head with the purchase's place, then the MsgChipsReply.
struct MsgRunRecordHead
{
    int32_t type = MSG_RUN_RECORD;
    int64_t sequence = 0; // the record's place in its run's order, from 1
};

// Database server to game server: every record of the run up to this place is stored.
struct MsgRunStored
{
    int32_t type = MSG_RUN_STORED;
    uint32_t handKey = 0;
    int64_t sequence = 0;
};

// A run's last record: its game server closes. Once it is stored the run has ended: the chips its tables
// held at the end of their last completed hands are back in their players' banks, and its key links no more.
struct MsgRunClose
{
    int32_t type = MSG_RUN_CLOSE;
    uint32_t handKey = 0;
};

// The accounts a MsgRunGap names at most.
constexpr int RUN_GAP_ACCOUNTS = 8;

// Game server to database server, on a registered link instead of the run's records: the database server's
// answer named storedPlace as the last place of the run it has stored, while the game server holds the run's
// records only from heldFrom on (the records kept from a closed run begin there, or the database server had
// said that every place before it was stored): the places between are lost, so nothing of the run is sent.
// The database server tells its operator, takes nothing more of the run over a link, and closes this one.
struct MsgRunGap
{
    int32_t type = MSG_RUN_GAP;
    uint32_t handKey = 0;
    int64_t storedPlace = 0;
    int64_t heldFrom = 0; // above storedPlace + 1
    // The records the game server holds that are not stored, and how many accounts they name in all (each
    // record names one account at most).
    int32_t records = 0;
    int32_t accountCount = 0;
    // The first accounts of them in increasing order, min(accountCount, RUN_GAP_ACCOUNTS) of them; 0 after.
    int32_t accounts[RUN_GAP_ACCOUNTS] = {};
};

#pragma pack(pop)

static_assert(sizeof(MsgRunRecordHead) == 12 && offsetof(MsgRunRecordHead, sequence) == 4);
static_assert(sizeof(MsgRunStored) == 16 && offsetof(MsgRunStored, sequence) == 8);
static_assert(sizeof(MsgRunClose) == 8);
static_assert(sizeof(MsgRunGap) == 64 && offsetof(MsgRunGap, storedPlace) == 8 &&
              offsetof(MsgRunGap, heldFrom) == 16 && offsetof(MsgRunGap, records) == 24 &&
              offsetof(MsgRunGap, accountCount) == 28 && offsetof(MsgRunGap, accounts) == 32);
static_assert(sizeof(MsgLinkChallenge) == 36 && sizeof(MsgLinkProof) == 36);
static_assert(sizeof(MsgLinkAlive) == 4 && sizeof(MsgGameServerReply) == 20 &&
              offsetof(MsgGameServerReply, handKey) == 8 && offsetof(MsgGameServerReply, storedPlace) == 12);

// Size of the largest fixed record (MsgGameServerInfo).
constexpr int MAX_FIXED_RECORD = static_cast<int>(sizeof(MsgGameServerInfo));

static_assert(sizeof(MsgPhotoHeader) == PHOTO_HEADER_SIZE && sizeof(MsgPhoto) == PHOTO_PREFIX_SIZE);
static_assert(PHOTO_PREFIX_SIZE + PHOTO_MAX_BYTES <= MAX_BODY_LENGTH,
              "the largest photo must reach a server");

// A record of type T read from a received body: zeroed, then min(length, sizeof(T)) bytes copied in.
// Never reads past length; a missing or empty body gives an all-zero record.
template <class T> T RecordFrom(const void* body, int length)
{
    static_assert(std::is_trivially_copyable_v<T>, "records are plain data");
    T record;
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
    if (body != nullptr && length > 0)
        std::memcpy(static_cast<void*>(&record), body, std::min(static_cast<size_t>(length), sizeof(T)));
    return record;
}

// True when a body of this length holds the whole record T.
template <class T> bool HasRecord(int length)
{
    return length >= 0 && static_cast<size_t>(length) >= sizeof(T);
}

// Length of a text in a field, looking at no more than max bytes (a bounded strlen in standard C++).
inline size_t WireTextLength(const char* text, size_t max)
{
    const void* end = std::memchr(text, '\0', max);
    return end == nullptr ? max : static_cast<size_t>(static_cast<const char*>(end) - text);
}

// Copies a received text field of srcSize bytes into dst: at most srcSize - 1 characters (a field holds one
// terminator), cut to dstSize - 1, always terminated. Nothing is read past the field.
inline void ReadWireText(char* dst, size_t dstSize, const char* src, size_t srcSize)
{
    if (dst == nullptr || dstSize == 0)
        return;
    size_t length = (src == nullptr || srcSize == 0) ? 0 : WireTextLength(src, srcSize - 1);
    length = std::min(length, dstSize - 1);
    if (length > 0)
        std::memcpy(dst, src, length);
    dst[length] = '\0';
}

// The text of a received field, bounded by the field even when its terminator is missing.
template <size_t N> std::string WireText(const char (&field)[N])
{
    static_assert(N > 0);
    return std::string(field, WireTextLength(field, N - 1));
}

// Fills an outgoing text field: the text cut to N - 1 bytes, the rest of the field zero.
template <size_t N> void WriteWireText(char (&field)[N], std::string_view text)
{
    static_assert(N > 0);
    size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

// Builds a whole MSG_PHOTO body from a header and the photo bytes, with the count set in both places.
// Returns an empty body when the size is negative, above PHOTO_MAX_BYTES, or the bytes are missing.
// The size of a record that travels behind a MsgRunRecordHead, by its type; 0 for a type that never does.
inline int RunRecordSize(int32_t type)
{
    switch (type) {
    case MSG_CHIPS_REQUEST:
        return static_cast<int>(sizeof(MsgChipsRequest));
    case MSG_RETURN_CHIPS:
        return static_cast<int>(sizeof(MsgReturnChips));
    case MSG_CHIPS_CHANGE:
        return static_cast<int>(sizeof(MsgChipsChange));
    case MSG_HAND_CHIPS_CHANGE:
        return static_cast<int>(sizeof(MsgHandChipsChange));
    case MSG_HAND_END:
        return static_cast<int>(sizeof(MsgHandEnd));
    case MSG_HAND_RESULT:
        return static_cast<int>(sizeof(MsgHandResult));
    case MSG_RUN_CLOSE:
        return static_cast<int>(sizeof(MsgRunClose));
    default:
        return 0;
    }
}

inline std::vector<uint8_t> MakePhotoBody(const MsgPhotoHeader& header, const void* bytes, int size)
{
    if (size < 0 || size > PHOTO_MAX_BYTES || (size > 0 && bytes == nullptr))
        return {};
    MsgPhoto photo;
    photo.header = header;
    photo.header.type = MSG_PHOTO;
    photo.header.size = size;
    photo.photoBytes = size;
    std::vector<uint8_t> body(PHOTO_PREFIX_SIZE + static_cast<size_t>(size));
    std::memcpy(body.data(), &photo, PHOTO_PREFIX_SIZE);
    if (size > 0)
        std::memcpy(body.data() + PHOTO_PREFIX_SIZE, bytes, static_cast<size_t>(size));
    return body;
}

// Reads a received MSG_PHOTO body. Accepts it only when the fixed part is complete, the count at +72 lies
// within 0..PHOTO_MAX_BYTES and the body holds that many bytes; bytes then points into the body.
inline bool ReadPhoto(const void* body, int length, MsgPhoto& photo, std::span<const uint8_t>& bytes)
{
    bytes = {};
    if (body == nullptr || !HasRecord<MsgPhoto>(length))
        return false;
    photo = RecordFrom<MsgPhoto>(body, length);
    int size = photo.photoBytes;
    if (size < 0 || size > PHOTO_MAX_BYTES || size > length - PHOTO_PREFIX_SIZE)
        return false;
    bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(body) + PHOTO_PREFIX_SIZE,
                                     static_cast<size_t>(size));
    return true;
}
