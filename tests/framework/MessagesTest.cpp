/*
 * Pins down the binary form of every message record in Messages.h and the helpers that move
 * records and texts between that form and the program. Compile-time asserts fix each record's size
 * and field offsets, so a layout change fails the build. The runtime tests then check that new
 * records start zeroed with only their catalogue type set, that RecordFrom and HasRecord use no
 * more than the body holds, that WireText, ReadWireText and WriteWireText keep texts inside their
 * fixed fields, and that MakePhotoBody and ReadPhoto refuse photo counts the body cannot back.
 */
#include "framework/Messages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Wire layout: every record's size and the offset of every field a peer reads.
#define AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "::" #field)

// Every record's fields begin at offset 4 because its first four bytes hold the int32 type, which
// the zeroing test reads back from bytes 0 to 3.
static_assert(sizeof(WireCard) == 12);
AT(WireCard, rank, 4);
AT(WireCard, suit, 8);

// reserved28 and reserved52 hold places so the fields after them keep their offsets; allowSitOut
// stays at 32 even though no named flag fills bytes 28 to 31.
static_assert(sizeof(MsgActionRequest) == 56);
AT(MsgActionRequest, allowBet, 4);
AT(MsgActionRequest, allowCheck, 8);
AT(MsgActionRequest, allowCall, 12);
AT(MsgActionRequest, allowRaise, 16);
AT(MsgActionRequest, allowBigBlind, 20);
AT(MsgActionRequest, allowSmallBlind, 24);
AT(MsgActionRequest, reserved28, 28);
AT(MsgActionRequest, allowSitOut, 32);
AT(MsgActionRequest, maxAmount, 36);
AT(MsgActionRequest, callAmount, 40);
AT(MsgActionRequest, minRaise, 44);
AT(MsgActionRequest, seatToAct, 48);
AT(MsgActionRequest, reserved52, 52);

static_assert(sizeof(MsgAction) == 20);
AT(MsgAction, seat, 4);
AT(MsgAction, amount, 8);
AT(MsgAction, code, 12);
AT(MsgAction, chipsLeft, 16);

// The offsets give the array sizes: 44 − 4 = 40 for sender and 244 − 44 = 200 for text. The text
// tests rely on these sizes when they expect 39 and 199 characters.
static_assert(sizeof(MsgChat) == 244);
AT(MsgChat, sender, 4);
AT(MsgChat, text, 44);
static_assert(sizeof(MsgChat::sender) == 40 && sizeof(MsgChat::text) == 200);

static_assert(sizeof(MsgLogon) == 88);
AT(MsgLogon, userName, 4);
AT(MsgLogon, password, 44);
AT(MsgLogon, version, 84);

// sessionText1 runs from 28 to 48, so it is 20 bytes; the outgoing-text test relies on that when
// it expects 19 characters and a terminator.
static_assert(sizeof(MsgLogonReply) == 68);
AT(MsgLogonReply, result, 4);
AT(MsgLogonReply, errorCode, 8);
AT(MsgLogonReply, serverMode, 12);
AT(MsgLogonReply, lowestVersion, 16);
AT(MsgLogonReply, highestVersion, 20);
AT(MsgLogonReply, sessionNumber, 24);
AT(MsgLogonReply, sessionText1, 28);
AT(MsgLogonReply, sessionText2, 48);

static_assert(sizeof(MsgPlayerInfo) == 108);
AT(MsgPlayerInfo, name, 4);
AT(MsgPlayerInfo, sex, 44);
AT(MsgPlayerInfo, recipientFlag, 48);
AT(MsgPlayerInfo, seat, 52);
AT(MsgPlayerInfo, pendingAmount, 56);
AT(MsgPlayerInfo, bankroll, 60);
AT(MsgPlayerInfo, chips, 64);
AT(MsgPlayerInfo, betThisRound, 68);
AT(MsgPlayerInfo, committedThisHand, 72);
AT(MsgPlayerInfo, holeCardsHeld, 76);
AT(MsgPlayerInfo, sittingOut, 80);
AT(MsgPlayerInfo, cards, 84);

// board spans 88 to 148, 60 bytes, which is five 12-byte WireCards; tableName spans 8 to 58, 50
// bytes.
static_assert(sizeof(MsgTableState) == 176);
AT(MsgTableState, dealerSeat, 4);
AT(MsgTableState, tableName, 8);
AT(MsgTableState, reserved58, 58);
AT(MsgTableState, board, 88);
AT(MsgTableState, boardCount, 148);
AT(MsgTableState, pot, 152);
AT(MsgTableState, potShown, 156);
AT(MsgTableState, lowLimit, 160);
AT(MsgTableState, highLimit, 164);
AT(MsgTableState, limitType, 168);
AT(MsgTableState, reserved172, 172);

static_assert(sizeof(MsgCard) == 28);
AT(MsgCard, seat, 4);
AT(MsgCard, card, 8);
AT(MsgCard, holeCard, 20);
AT(MsgCard, revealed, 24);

static_assert(sizeof(MsgRequest) == 12);
AT(MsgRequest, code, 4);
AT(MsgRequest, tableId, 8);

static_assert(sizeof(MsgSeat) == 44);
AT(MsgSeat, seat, 4);
AT(MsgSeat, reserved8, 8);
AT(MsgSeat, code, 40);

static_assert(sizeof(MsgDeskInfo) == 88);
AT(MsgDeskInfo, tableName, 4);
AT(MsgDeskInfo, reserved54, 54);
AT(MsgDeskInfo, tableId, 56);
AT(MsgDeskInfo, connections, 60);
AT(MsgDeskInfo, seatedPlayers, 64);
AT(MsgDeskInfo, lowLimit, 68);
AT(MsgDeskInfo, reserved72, 72);
AT(MsgDeskInfo, limitType, 76);
AT(MsgDeskInfo, firstFlag, 80);
AT(MsgDeskInfo, lastFlag, 84);

static_assert(sizeof(MsgGameState) == 12);
AT(MsgGameState, code, 4);
AT(MsgGameState, value, 8);

// best spans 8 to 80 and hole 80 to 104, so hole takes 24 bytes, the size of two WireCards.
static_assert(sizeof(MsgShowdown) == 108);
AT(MsgShowdown, seat, 4);
AT(MsgShowdown, best, 8);
AT(MsgShowdown, hole, 80);
AT(MsgShowdown, amountWon, 104);

// At 532 bytes this is the largest record asserted here, matching MAX_FIXED_RECORD below.
static_assert(sizeof(MsgGameServerInfo) == 532);
AT(MsgGameServerInfo, serverName, 4);
AT(MsgGameServerInfo, ipAddress, 104);
AT(MsgGameServerInfo, secondName, 204);
AT(MsgGameServerInfo, description, 304);
AT(MsgGameServerInfo, gameKind, 504);
AT(MsgGameServerInfo, mainPort, 508);
AT(MsgGameServerInfo, deskInfoPort, 512);
AT(MsgGameServerInfo, handKey, 516);
AT(MsgGameServerInfo, keptRun, 520);
AT(MsgGameServerInfo, firstFlag, 524);
AT(MsgGameServerInfo, lastFlag, 528);

static_assert(sizeof(MsgTableLogon) == 48);
AT(MsgTableLogon, sessionNumber, 4);
AT(MsgTableLogon, sessionText1, 8);
AT(MsgTableLogon, sessionText2, 28);

static_assert(sizeof(MsgBuyChips) == 8);
AT(MsgBuyChips, amount, 4);

static_assert(sizeof(MsgChipsRequest) == 16);
AT(MsgChipsRequest, accountId, 4);
AT(MsgChipsRequest, connectionHandle, 8);
AT(MsgChipsRequest, amount, 12);

static_assert(sizeof(MsgChipsReply) == 16);
AT(MsgChipsReply, accountId, 4);
AT(MsgChipsReply, connectionHandle, 8);
AT(MsgChipsReply, amount, 12);

// Only amount is pinned; in the catalogue test this record shares type 18 with MsgChipsReply, yet
// it is 108 bytes against 16.
static_assert(sizeof(MsgChipsReplyToClient) == 108);
AT(MsgChipsReplyToClient, amount, 12);

static_assert(sizeof(MsgReturnChips) == 16);
AT(MsgReturnChips, accountId, 4);
AT(MsgReturnChips, chips, 8);
AT(MsgReturnChips, reserved12, 12);

static_assert(sizeof(MsgDeskAdmin) == 12);
AT(MsgDeskAdmin, code, 4);
AT(MsgDeskAdmin, tableId, 8);

static_assert(sizeof(MsgBankrollRequest) == 12);
AT(MsgBankrollRequest, accountId, 4);
AT(MsgBankrollRequest, connectionHandle, 8);

static_assert(sizeof(MsgBankrollReply) == 16);
AT(MsgBankrollReply, accountId, 4);
AT(MsgBankrollReply, connectionHandle, 8);
AT(MsgBankrollReply, bank, 12);

static_assert(sizeof(MsgBankrollReplyToClient) == 108);
AT(MsgBankrollReplyToClient, bank, 12);

static_assert(sizeof(MsgHandResult) == 24);
AT(MsgHandResult, accountId, 4);
AT(MsgHandResult, result, 8);
AT(MsgHandResult, winhandCard, 12);
AT(MsgHandResult, foldRound, 16);
AT(MsgHandResult, bankrollChange, 20);

static_assert(sizeof(MsgStatsRequest) == 4);

// bankrollChangeSum is 8 bytes wide, from 8 to 16, as the size assert after the list states;
// reserved76 fills the last four bytes up to 80.
static_assert(sizeof(MsgStatsReply) == 80);
AT(MsgStatsReply, handsPlayed, 4);
AT(MsgStatsReply, bankrollChangeSum, 8);
AT(MsgStatsReply, handsWon, 16);
AT(MsgStatsReply, handsWonWithoutShowdown, 20);
AT(MsgStatsReply, reserved24, 24);
AT(MsgStatsReply, flopsSeen, 28);
AT(MsgStatsReply, turnsSeen, 32);
AT(MsgStatsReply, riversSeen, 36);
AT(MsgStatsReply, showdownWins, 40);
AT(MsgStatsReply, reserved76, 76);
static_assert(sizeof(MsgStatsReply::bankrollChangeSum) == 8);

// MsgPhoto is the 72-byte header plus the int32 photoBytes count at 72, giving the 76-byte prefix
// the photo tests expect before any image bytes.
static_assert(sizeof(MsgPhotoHeader) == 72);
AT(MsgPhotoHeader, size, 4);
AT(MsgPhotoHeader, photoTime, 8);
AT(MsgPhotoHeader, accountId, 16);
AT(MsgPhotoHeader, tableId, 20);
AT(MsgPhotoHeader, reserved24, 24);
AT(MsgPhotoHeader, seat, 64);
AT(MsgPhotoHeader, hasPhoto, 68);
static_assert(sizeof(MsgPhoto) == 76);
AT(MsgPhoto, photoBytes, 72);

static_assert(sizeof(MsgPhotoRequest) == 24);
AT(MsgPhotoRequest, accountId, 4);
AT(MsgPhotoRequest, tableId, 8);
AT(MsgPhotoRequest, reserved12, 12);
AT(MsgPhotoRequest, photoTime, 16);

static_assert(sizeof(MsgChipsChange) == 12);
AT(MsgChipsChange, accountId, 4);
AT(MsgChipsChange, change, 8);

static_assert(sizeof(MsgIdentityCheck) == 52);
AT(MsgIdentityCheck, sessionNumber, 4);
AT(MsgIdentityCheck, connectionHandle, 8);
AT(MsgIdentityCheck, sessionText1, 12);
AT(MsgIdentityCheck, sessionText2, 32);

static_assert(sizeof(MsgIdentityReply) == 100);
AT(MsgIdentityReply, accountId, 4);
AT(MsgIdentityReply, bank, 8);
AT(MsgIdentityReply, connectionHandle, 12);
AT(MsgIdentityReply, sessionNumber, 16);
AT(MsgIdentityReply, userName, 20);
AT(MsgIdentityReply, sessionText1, 60);
AT(MsgIdentityReply, sessionText2, 80);

static_assert(sizeof(MsgTableLogonOk) == 4);

// MAX_BODY_LENGTH bounds a whole body; the photo test checks that the largest photo body, 8076
// bytes, stays within it.
static_assert(MAX_FIXED_RECORD == 532);
static_assert(MAX_BODY_LENGTH == 10000);

#undef AT

// One catalogue entry: the record's name for the failure trace, the type number it must carry, and
// its raw bytes.
struct RecordCase
{
    const char* name;
    int32_t type;
    std::vector<uint8_t> bytes; // a freshly made record as it would travel
};

// Default-constructs T and copies its raw bytes, padding included, so padding must be zero as well
// as the named fields.
template <class T> RecordCase Case(const char* name, int32_t type)
{
    T record;
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return {name, type, bytes};
}

// Every outgoing record starts zeroed with only its type set, and its type matches the catalogue's number.
TEST(MessagesTest, NewRecordsAreZeroedWithTheirType)
{
    // MsgChipsReplyToClient and MsgBankrollReplyToClient are listed with the same numbers as
    // MsgChipsReply and MsgBankrollReply, 18 and 23, so each pair must carry one type.
    const std::vector<RecordCase> cases = {
        Case<MsgActionRequest>("MsgActionRequest", 1),
        Case<MsgAction>("MsgAction", 2),
        Case<MsgChat>("MsgChat", 3),
        Case<MsgLogon>("MsgLogon", 4),
        Case<MsgLogonReply>("MsgLogonReply", 5),
        Case<MsgPlayerInfo>("MsgPlayerInfo", 6),
        Case<MsgTableState>("MsgTableState", 7),
        Case<MsgCard>("MsgCard", 8),
        Case<MsgRequest>("MsgRequest", 9),
        Case<MsgSeat>("MsgSeat", 10),
        Case<MsgDeskInfo>("MsgDeskInfo", 11),
        Case<MsgGameState>("MsgGameState", 12),
        Case<MsgShowdown>("MsgShowdown", 13),
        Case<MsgGameServerInfo>("MsgGameServerInfo", 14),
        Case<MsgTableLogon>("MsgTableLogon", 15),
        Case<MsgBuyChips>("MsgBuyChips", 16),
        Case<MsgChipsRequest>("MsgChipsRequest", 17),
        Case<MsgChipsReply>("MsgChipsReply", 18),
        Case<MsgChipsReplyToClient>("MsgChipsReplyToClient", 18),
        Case<MsgReturnChips>("MsgReturnChips", 19),
        Case<MsgDeskAdmin>("MsgDeskAdmin", 21),
        Case<MsgBankrollRequest>("MsgBankrollRequest", 22),
        Case<MsgBankrollReply>("MsgBankrollReply", 23),
        Case<MsgBankrollReplyToClient>("MsgBankrollReplyToClient", 23),
        Case<MsgHandResult>("MsgHandResult", 24),
        Case<MsgStatsRequest>("MsgStatsRequest", 25),
        Case<MsgStatsReply>("MsgStatsReply", 26),
        Case<MsgPhoto>("MsgPhoto", 28),
        Case<MsgPhotoRequest>("MsgPhotoRequest", 29),
        Case<MsgChipsChange>("MsgChipsChange", 50),
        Case<MsgIdentityCheck>("MsgIdentityCheck", 51),
        Case<MsgIdentityReply>("MsgIdentityReply", 52),
        Case<MsgTableLogonOk>("MsgTableLogonOk", 53),
    };
    // SCOPED_TRACE tags every failure with the record's name, since the same checks run for all 33
    // entries.
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT rather than EXPECT, because the four-byte memcpy of the type below would read
        // past a shorter vector.
        ASSERT_GE(c.bytes.size(), 4u);
        EXPECT_LE(c.bytes.size(), static_cast<size_t>(MAX_FIXED_RECORD));
        int32_t type = 0;
        std::memcpy(&type, c.bytes.data(), 4);
        EXPECT_EQ(type, c.type);
        // Starts at byte 4, so reserved fields and padding must be zero too; ASSERT stops at the
        // first bad byte instead of reporting every later one.
        for (size_t i = 4; i < c.bytes.size(); ++i)
            ASSERT_EQ(c.bytes[i], 0) << "byte " << i;
    }
}

// A body of exactly `length` bytes on the heap, so reading one byte past it is caught by the sanitizer.
std::unique_ptr<uint8_t[]> ExactBody(const void* source, int length)
{
    // A negative length would turn into a huge size_t here; every caller in this file passes 6,
    // 12, 75 or 176.
    auto body = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    std::memcpy(body.get(), source, static_cast<size_t>(length));
    return body;
}

// RecordFrom acts as a copy of at most sizeof(T) body bytes into an otherwise zero record, and
// HasRecord is true only when the length reaches sizeof(T), traced below with the 20-byte
// MsgAction.
TEST(MessagesTest, RecordFromCopiesOnlyWhatTheBodyHolds)
{
    MsgAction sent;
    sent.seat = 3;
    sent.amount = 250;
    sent.code = ACTION_BET;
    sent.chipsLeft = 900;

    // Cut after the amount: the fields behind the cut read as 0.
    auto shortBody = ExactBody(&sent, 12);
    // 12 bytes cover type, seat and amount at offsets 0, 4 and 8, so code at 12 and chipsLeft at
    // 16 read 0, and HasRecord(12) is false because 12 < 20.
    MsgAction cut = RecordFrom<MsgAction>(shortBody.get(), 12);
    EXPECT_EQ(cut.type, MSG_ACTION);
    EXPECT_EQ(cut.seat, 3);
    EXPECT_EQ(cut.amount, 250);
    EXPECT_EQ(cut.code, 0);
    EXPECT_EQ(cut.chipsLeft, 0);
    EXPECT_FALSE(HasRecord<MsgAction>(12));

    // A cut inside a field keeps only the bytes received.
    auto partBody = ExactBody(&sent, 6);
    // Six bytes hold the type and the first two bytes of seat; the rest of seat reads as zero,
    // which still gives 3 because those bytes of the sent value are zero on a little-endian host.
    EXPECT_EQ(RecordFrom<MsgAction>(partBody.get(), 6).seat, 3);

    // A longer body is read only up to the record's size.
    std::vector<uint8_t> longBody(sizeof(MsgAction) + 40, 0xEE);
    std::memcpy(longBody.data(), &sent, sizeof(MsgAction));
    MsgAction whole = RecordFrom<MsgAction>(longBody.data(), static_cast<int>(longBody.size()));
    EXPECT_EQ(std::memcmp(&whole, &sent, sizeof(MsgAction)), 0);
    EXPECT_TRUE(HasRecord<MsgAction>(static_cast<int>(longBody.size())));
    EXPECT_TRUE(HasRecord<MsgAction>(20));

    // No body at all: an all-zero record, type included.
    for (int length : {0, -1, -100000}) {
        MsgAction none = RecordFrom<MsgAction>(&sent, length);
        EXPECT_EQ(none.type, 0);
        EXPECT_EQ(none.amount, 0);
        EXPECT_FALSE(HasRecord<MsgAction>(length));
    }
    // A null body gives the same all-zero record even when the length claims a full 20 bytes.
    EXPECT_EQ(RecordFrom<MsgAction>(nullptr, 20).seat, 0);
}

// A received char array reads as at most its size − 1 characters and ends early at its first zero
// byte, so an unterminated field never runs into the next one.
TEST(MessagesTest, ReceivedTextsStayInsideTheirField)
{
    // A 40-byte name with no terminator reads as its first 39 characters.
    MsgChat chat;
    std::memset(chat.sender, 'x', sizeof(chat.sender));
    std::memset(chat.text, 'y', sizeof(chat.text));
    EXPECT_EQ(WireText(chat.sender), std::string(39, 'x'));
    EXPECT_EQ(WireText(chat.text), std::string(199, 'y'));

    char name[40];
    std::memset(name, '#', sizeof(name));
    // The destination is pre-filled with '#', so the string comparison shows that ReadWireText
    // wrote the terminator itself at index 39.
    ReadWireText(name, sizeof(name), chat.sender, sizeof(chat.sender));
    EXPECT_EQ(std::string(name), std::string(39, 'x'));

    // Into a smaller buffer the text is cut to fit and still terminated.
    char small[8];
    // An 8-byte destination takes 8 − 1 = 7 characters plus the terminator.
    ReadWireText(small, sizeof(small), chat.sender, sizeof(chat.sender));
    EXPECT_STREQ(small, "xxxxxxx");

    // A terminated text ends at its terminator; bytes after it are ignored.
    WriteWireText(chat.sender, "Dealer");
    // Index 10 lies past the terminator at index 6, so the 'z' must not appear in the result.
    chat.sender[10] = 'z';
    EXPECT_EQ(WireText(chat.sender), "Dealer");

    // An empty destination is left alone.
    char untouched = '#';
    ReadWireText(&untouched, 0, chat.sender, sizeof(chat.sender));
    EXPECT_EQ(untouched, '#');
}

// WriteWireText cuts a text to field size − 1 and zero-fills the rest of the field, so no bytes of
// an earlier value stay behind.
TEST(MessagesTest, OutgoingTextsAreCutAndZeroFilled)
{
    MsgLogonReply reply;
    // The '#' fill makes any byte that the write leaves alone show up in the loop below.
    std::memset(reply.sessionText1, '#', sizeof(reply.sessionText1));
    WriteWireText(reply.sessionText1, "abc");
    EXPECT_STREQ(reply.sessionText1, "abc");
    for (size_t i = 3; i < sizeof(reply.sessionText1); ++i)
        EXPECT_EQ(reply.sessionText1[i], 0) << "byte " << i;

    // A text longer than the field keeps 19 characters and the terminator; the next field is untouched.
    WriteWireText(reply.sessionText1, std::string(64, 'q'));
    EXPECT_EQ(WireText(reply.sessionText1), std::string(19, 'q'));
    EXPECT_EQ(reply.sessionText1[19], 0);
    // sessionText2 follows sessionText1 directly and is still zero from construction, so a 'q'
    // here would mean the write ran past its field.
    EXPECT_EQ(reply.sessionText2[0], 0);
}

// MakePhotoBody joins header, count and image bytes into one body and returns empty for counts
// outside 0 to PHOTO_MAX_BYTES; ReadPhoto parses such a body and hands back a span over the image
// bytes.
TEST(MessagesTest, PhotoBodiesAreBoundedByTheirCount)
{
    MsgPhotoHeader header;
    header.seat = 4;
    std::vector<uint8_t> jpeg(PHOTO_MAX_BYTES, 0xAB);

    // An empty photo is the 76-byte prefix alone; the largest one fits a server's limit.
    EXPECT_EQ(MakePhotoBody(header, nullptr, 0).size(), 76u);
    std::vector<uint8_t> largest = MakePhotoBody(header, jpeg.data(), PHOTO_MAX_BYTES);
    // 8076 − 76 leaves 8000 image bytes at PHOTO_MAX_BYTES.
    ASSERT_EQ(largest.size(), 8076u);
    EXPECT_LE(static_cast<int>(largest.size()), MAX_BODY_LENGTH);
    EXPECT_TRUE(MakePhotoBody(header, jpeg.data(), PHOTO_MAX_BYTES + 1).empty());
    EXPECT_TRUE(MakePhotoBody(header, jpeg.data(), -1).empty());

    MsgPhoto photo;
    std::span<const uint8_t> bytes;
    std::vector<uint8_t> body = MakePhotoBody(header, jpeg.data(), 100);
    ASSERT_TRUE(ReadPhoto(body.data(), static_cast<int>(body.size()), photo, bytes));
    EXPECT_EQ(photo.header.type, MSG_PHOTO);
    EXPECT_EQ(photo.header.size, 100);
    EXPECT_EQ(photo.header.seat, 4);
    EXPECT_EQ(photo.photoBytes, 100);
    ASSERT_EQ(bytes.size(), 100u);
    // The span points into body rather than at a copy, so it is valid only while body lives and
    // stays unchanged.
    EXPECT_EQ(bytes.data(), body.data() + PHOTO_PREFIX_SIZE);

    // Counts that the body cannot back are refused rather than read past the body.
    struct Bad
    {
        const char* what;
        int count;
        int length;
    };
    // Each case writes a count at offset 72 of the valid 176-byte body (76 + 100), then limits how
    // much of it ReadPhoto sees; a count of 101 would need 177 bytes, and 75 is one byte short of
    // the prefix.
    const Bad bad[] = {
        {"count beyond the body", 101, 176},
        {"negative count", -1, 176},
        {"count above the limit", PHOTO_MAX_BYTES + 1, 176},
        {"fixed part cut", 0, 75},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> forged = body;
        std::memcpy(forged.data() + offsetof(MsgPhoto, photoBytes), &b.count, 4);
        auto exact = ExactBody(forged.data(), b.length);
        EXPECT_FALSE(ReadPhoto(exact.get(), b.length, photo, bytes));
        // bytes still points into the earlier valid body before this call, so this checks that a
        // refusal also empties the span.
        EXPECT_TRUE(bytes.empty());
    }
}

} // namespace
