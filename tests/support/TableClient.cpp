/*
 * A test client that talks to the server stack over three connections: the lobby (log-on, server
 * list, statistics, photo upload), the table list, and a table. Every table frame is read through
 * ReadTable, which stamps its time and type, passes it to Follow to track the own seat, chips,
 * bank, sitting-out state and the chip result of each hand, and appends it to a log.
 * ReadTableUntil and Play loop over ReadTable against one deadline, and Play answers the own
 * seat's action requests through a policy. TableLogOn sends the session from the stored log-on
 * reply, so LogOn must come first. CheckOrder walks a logged run of frames afterwards and lists
 * every frame that breaks the order of a hand.
 */
#include "tests/support/TableClient.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace {

// Milliseconds on the steady clock, so deadlines do not move when the wall clock is changed.
int64_t NowMs()
{
    return CTableClient::NowUs() / 1000;
}

// The time left until a deadline, never negative: a deadline of 5000 read at 4200 gives 800, and
// read at 5300 gives 0.
int Left(int64_t deadlineMs)
{
    int64_t left = deadlineMs - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// Microseconds since the steady clock's own origin, which is unspecified; only differences between
// two readings mean anything.
int64_t CTableClient::NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A policy that never bets: check when that is allowed, else call, else fold. The amount is left
// at its default.
CTableClient::SAnswer CTableClient::CheckOrCall(const MsgActionRequest& request, const CTableClient&)
{
    SAnswer answer;
    if (request.allowCheck)
        answer.code = ACTION_CHECK;
    else if (request.allowCall)
        answer.code = ACTION_CALL;
    else
        answer.code = ACTION_FOLD;
    return answer;
}

// One number for tests to compare: the code of a game state, action or seat frame, the seat to act
// for an action request, and -1 for any other type.
int CTableClient::SFrame::Code() const
{
    switch (type) {
    case MSG_GAME_STATE:
        return As<MsgGameState>().code;
    case MSG_ACTION:
        return As<MsgAction>().code;
    case MSG_SEAT:
        return As<MsgSeat>().code;
    case MSG_ACTION_REQUEST:
        return As<MsgActionRequest>().seatToAct;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Lobby

bool CTableClient::ConnectLobby(int port, const std::string& ip)
{
    return m_lobby.Connect(port, ip);
}

bool CTableClient::ReadLobbyType(int type, std::vector<char>& body, int timeoutMs)
{
    // A single deadline covers every frame read, so unwanted frames cannot stretch the wait beyond
    // timeoutMs.
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        if (!m_lobby.ReadFrame(body, Left(deadline)))
            return false;
        // A photo frame that passes by is kept as the log-on photo, even while another type is
        // awaited.
        if (BodyType(body) == MSG_PHOTO)
            m_logonPhoto = body;
        if (BodyType(body) == type)
            return true;
    }
}

bool CTableClient::LogOn(const std::string& name, const std::string& password, int version)
{
    MsgLogon request;
    WriteWireText(request.userName, name);
    WriteWireText(request.password, password);
    request.version = version;
    // Only the first name is kept; a later log-on under another name does not replace it.
    if (m_name.empty())
        m_name = name;
    if (!m_lobby.SendRecord(request))
        return false;
    std::vector<char> body;
    if (!ReadLobbyType(MSG_LOGON_REPLY, body, WAIT_MS))
        return false;
    // TableLogOn later takes its session number and texts from this stored reply.
    m_logonReply = RecordFrom<MsgLogonReply>(body.data(), static_cast<int>(body.size()));
    // The own photo follows an accepted reply at once when one is stored; it is taken when it is there.
    if (IsLoggedOn() && m_lobby.ReadFrame(body, 50) && BodyType(body) == MSG_PHOTO)
        m_logonPhoto = body;
    return true;
}

bool CTableClient::UploadPhoto(const std::vector<uint8_t>& jpeg)
{
    MsgPhotoHeader header;
    const std::vector<uint8_t> body = MakePhotoBody(header, jpeg.data(), static_cast<int>(jpeg.size()));
    // An empty body from MakePhotoBody means nothing is sent, and false is returned.
    return !body.empty() && m_lobby.SendFrame(body.data(), body.size());
}

// True only when the record with the last flag arrives. On a time-out, false is returned and the
// servers read so far stay in the list.
bool CTableClient::RequestServerList(std::vector<MsgGameServerInfo>& servers, int timeoutMs)
{
    servers.clear();
    MsgRequest request;
    request.code = REQUEST_LIST;
    if (!m_lobby.SendRecord(request))
        return false;
    const int64_t deadline = NowMs() + timeoutMs;
    std::vector<char> body;
    while (ReadLobbyType(MSG_GAME_SERVER_INFO, body, Left(deadline))) {
        MsgGameServerInfo info = RecordFrom<MsgGameServerInfo>(body.data(), static_cast<int>(body.size()));
        // A first flag starts the list again, so records from an earlier, unfinished run are
        // dropped.
        if (info.firstFlag)
            servers.clear();
        servers.push_back(info);
        if (info.lastFlag)
            return true;
    }
    return false;
}

bool CTableClient::RequestStatistics(MsgStatsReply& reply, int timeoutMs)
{
    MsgStatsRequest request;
    if (!m_lobby.SendRecord(request))
        return false;
    std::vector<char> body;
    if (!ReadLobbyType(MSG_STATS_REPLY, body, timeoutMs))
        return false;
    reply = RecordFrom<MsgStatsReply>(body.data(), static_cast<int>(body.size()));
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Table list

bool CTableClient::ConnectTableList(int port, const std::string& ip)
{
    return m_tableList.Connect(port, ip);
}

// Unlike the server list, records read before the first flagged one are skipped rather than
// collected, so leftovers of an earlier answer are never counted.
bool CTableClient::RequestTableList(std::vector<MsgDeskInfo>& tables, int timeoutMs)
{
    tables.clear();
    MsgRequest request;
    request.code = REQUEST_LIST;
    if (!m_tableList.SendRecord(request))
        return false;
    const int64_t deadline = NowMs() + timeoutMs;
    std::vector<char> body;
    bool started = false;
    while (m_tableList.ReadFrameOfType(MSG_DESK_INFO, body, Left(deadline))) {
        MsgDeskInfo info = RecordFrom<MsgDeskInfo>(body.data(), static_cast<int>(body.size()));
        if (info.firstFlag) {
            tables.clear();
            started = true;
        }
        if (!started)
            continue;
        tables.push_back(info);
        if (info.lastFlag)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Table

bool CTableClient::ConnectTable(int port, const std::string& ip)
{
    return m_table.Connect(port, ip);
}

bool CTableClient::JoinTable(int tableId, int timeoutMs)
{
    MsgRequest join;
    join.code = REQUEST_JOIN_DESK;
    join.tableId = tableId;
    if (!m_table.SendRecord(join))
        return false;
    // Frames read before the table state still go through Follow and into the log.
    return ReadTableUntil([](const SFrame& f) { return f.type == MSG_TABLE_STATE; }, timeoutMs);
}

bool CTableClient::SendTableLogOn(int sessionNumber, const std::string& text1, const std::string& text2)
{
    MsgTableLogon logon;
    logon.sessionNumber = sessionNumber;
    WriteWireText(logon.sessionText1, text1);
    WriteWireText(logon.sessionText2, text2);
    return m_table.SendRecord(logon);
}

// Succeeds only when the log-on OK has arrived and the own player record follows it. An own record
// read before the OK does not count, and once ok is set it stays set for the later frames.
bool CTableClient::TableLogOn(int timeoutMs)
{
    if (!SendTableLogOn(m_logonReply.sessionNumber, WireText(m_logonReply.sessionText1),
                        WireText(m_logonReply.sessionText2)))
        return false;
    bool ok = false;
    return ReadTableUntil(
        [&](const SFrame& f) {
            if (f.type == MSG_TABLE_LOGON_OK)
                ok = true;
            return ok && f.type == MSG_PLAYER_INFO && f.As<MsgPlayerInfo>().recipientFlag == 1;
        },
        timeoutMs);
}

bool CTableClient::AskBank(int* bank, int timeoutMs)
{
    MsgBankrollRequest request;
    if (!m_table.SendFrame(&request, 4))
        return false;
    SFrame found;
    if (!ReadTableUntil([](const SFrame& f) { return f.type == MSG_BANKROLL_REPLY; }, timeoutMs, &found))
        return false;
    // The bank is also stored by Follow when the reply is read, so passing a null pointer still
    // updates it.
    if (bank)
        *bank = found.As<MsgBankrollReplyToClient>().bank;
    return true;
}

// A granted amount of 0 is a refused purchase. Follow has already applied the reply to the tracked
// chips before this returns.
bool CTableClient::BuyChips(int amount, int* granted, int timeoutMs)
{
    MsgBuyChips buy;
    buy.amount = amount;
    if (!m_table.SendRecord(buy))
        return false;
    SFrame found;
    if (!ReadTableUntil([](const SFrame& f) { return f.type == MSG_CHIPS_REPLY; }, timeoutMs, &found))
        return false;
    if (granted)
        *granted = found.As<MsgChipsReplyToClient>().amount;
    return true;
}

bool CTableClient::SendSeat(int seat, int code)
{
    MsgSeat message;
    message.seat = seat;
    message.code = code;
    return m_table.SendRecord(message);
}

// Success is the own player record naming that seat. Follow takes the seat, chips and bank from
// that record.
bool CTableClient::TakeSeat(int seat, int timeoutMs)
{
    if (!SendSeat(seat, SEAT_TAKE))
        return false;
    return ReadTableUntil(
        [&](const SFrame& f) {
            return f.type == MSG_PLAYER_INFO && f.As<MsgPlayerInfo>().recipientFlag == 1 &&
                   f.As<MsgPlayerInfo>().seat == seat;
        },
        timeoutMs);
}

bool CTableClient::SendAction(int code, int amount)
{
    MsgAction action;
    action.code = code;
    action.amount = amount;
    if (!m_table.SendRecord(action))
        return false;
    // Only actions that were actually sent are kept in the answers, in the order they were sent.
    m_answers.push_back(action);
    return true;
}

bool CTableClient::SendChat(const std::string& text)
{
    MsgChat chat;
    WriteWireText(chat.text, text);
    return m_table.SendRecord(chat);
}

bool CTableClient::ReturnChips()
{
    MsgReturnChips chips;
    if (!m_table.SendFrame(&chips, 4))
        return false;
    // The tracked chips are set to 0 at once, without waiting for any reply from the server.
    m_chips = 0;
    return true;
}

// Every frame read, wanted or not, passes through Follow before it is logged. This keeps the
// tracked state and the log in step with everything the server sent.
bool CTableClient::ReadTable(SFrame* frame, int timeoutMs)
{
    SFrame read;
    if (!m_table.ReadFrame(read.body, timeoutMs))
        return false;
    read.us = NowUs();
    read.type = BodyType(read.body);
    Follow(read);
    m_log.push_back(read);
    if (frame)
        *frame = std::move(read);
    return true;
}

// False when a read fails or the one deadline runs out; the frames read until then stay in the
// log.
bool CTableClient::ReadTableUntil(const std::function<bool(const SFrame&)>& test, int timeoutMs,
                                  SFrame* found)
{
    const int64_t deadline = NowMs() + timeoutMs;
    SFrame frame;
    while (ReadTable(&frame, Left(deadline))) {
        if (test(frame)) {
            if (found)
                *found = std::move(frame);
            return true;
        }
    }
    return false;
}

// Requests are answered only for the own seat while seated. A policy declines by leaving answer
// unset. The stop test runs after the answer, so the frame that ends play has still been answered.
// False on a failed send, a failed read or a time-out.
bool CTableClient::Play(const CPolicy& policy, const CStop& stop, int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    SFrame frame;
    while (ReadTable(&frame, Left(deadline))) {
        if (frame.type == MSG_ACTION_REQUEST && m_seat >= 0) {
            const MsgActionRequest request = frame.As<MsgActionRequest>();
            if (request.seatToAct == m_seat) {
                SAnswer answer = policy(request, *this);
                if (answer.answer && !SendAction(answer.code, answer.amount))
                    return false;
            }
        }
        if (stop(frame, *this))
            return true;
    }
    return false;
}

bool CTableClient::WaitTableClosed(int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    // Reads are done in slices of at most 100 ms, so the closed state is checked again at least
    // that often. Frames read in the meantime are followed and logged.
    while (!m_table.IsClosedByPeer()) {
        if (Left(deadline) == 0)
            return false;
        ReadTable(nullptr, std::min(Left(deadline), 100));
    }
    return true;
}

// Mirrors the own seat's state from each frame. The own record (recipient flag 1) sets seat, chips
// and bank together; records and notices for the own seat from other players' views change only
// the chips.
void CTableClient::Follow(const SFrame& frame)
{
    switch (frame.type) {
    case MSG_TABLE_LOGON_OK:
        m_tableLoggedOn = true;
        break;
    case MSG_PLAYER_INFO: {
        const MsgPlayerInfo info = frame.As<MsgPlayerInfo>();
        if (info.recipientFlag == 1) {
            m_seat = info.seat;
            m_chips = info.chips;
            m_bank = info.bankroll;
        } else if (m_seat >= 0 && info.seat == m_seat) {
            m_chips = info.chips;
        }
        break;
    }
    case MSG_ACTION: {
        const MsgAction notice = frame.As<MsgAction>();
        if (m_seat >= 0 && notice.seat == m_seat) {
            m_chips = notice.chipsLeft;
            // A posted blind, or a hidden own hole card with a real rank, marks the hand as dealt
            // in; only such hands get a chip result.
            if (notice.code == ACTION_POST_SMALL_BLIND || notice.code == ACTION_POST_BIG_BLIND)
                m_dealtIn = true;
        }
        break;
    }
    case MSG_CARD: {
        const MsgCard card = frame.As<MsgCard>();
        if (card.holeCard == 1 && card.revealed == 0 && m_seat >= 0 && card.seat == m_seat &&
            card.card.rank > 0)
            m_dealtIn = true;
        break;
    }
    case MSG_CHIPS_REPLY: {
        // A refused purchase (0) leaves the chips a seat holds as they are.
        const int amount = frame.As<MsgChipsReplyToClient>().amount;
        // Without a seat, every reply is taken as it stands, 0 included.
        if (amount > 0 || m_seat < 0)
            m_chips = amount;
        break;
    }
    case MSG_BANKROLL_REPLY:
        m_bank = frame.As<MsgBankrollReplyToClient>().bank;
        break;
    case MSG_SEAT: {
        const MsgSeat seat = frame.As<MsgSeat>();
        if (m_seat < 0 || seat.seat != m_seat)
            break;
        // Leaving sets the seat back to -1, so Play stops answering requests and later notices no
        // longer match the old seat.
        if (seat.code == SEAT_LEAVE)
            m_seat = -1;
        else if (seat.code == SEAT_SIT_OUT)
            m_sittingOut = true;
        else if (seat.code == SEAT_BACK)
            m_sittingOut = false;
        break;
    }
    case MSG_GAME_STATE: {
        const MsgGameState state = frame.As<MsgGameState>();
        // Chips are noted at hand start and the difference is stored at hand end. For example, 500
        // at start and 460 at end gives -40. A hand whose start was not seen, or that the seat was
        // not dealt into, adds nothing.
        if (state.code == GAME_HAND_START) {
            m_handRunning = true;
            m_dealtIn = false;
            m_handStartChips = m_chips;
            ++m_handsStarted;
        } else if (state.code == GAME_HAND_END) {
            if (m_handRunning && m_dealtIn)
                m_handDeltas.push_back(m_chips - m_handStartChips);
            m_handRunning = false;
            m_dealtIn = false;
            ++m_handsEnded;
        }
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Order of a hand

std::vector<std::string> CTableClient::CheckOrder(const std::vector<SFrame>& log, int lowLimit)
{
    std::vector<std::string> faults;
    int ownSeat = -1;
    bool seenStart = false;
    bool handOpen = false;
    int round = 0;
    bool roundOpen = false;
    // The open round has sent nothing but its start (a round of a hand whose betting is over).
    bool quiet = true;
    bool holeDealt = false;
    bool settled = false;
    int boardInRound = 0;
    int boardTotal = 0;
    std::map<int, int> holeCards;
    for (size_t i = 0; i < log.size(); ++i) {
        const SFrame& f = log[i];
        auto fault = [&](const std::string& text) {
            faults.push_back("frame " + std::to_string(i) + " (type " + std::to_string(f.type) +
                             "): " + text);
        };
        switch (f.type) {
        case MSG_PLAYER_INFO: {
            const MsgPlayerInfo info = f.As<MsgPlayerInfo>();
            if (info.recipientFlag == 1)
                ownSeat = info.seat;
            for (const WireCard& card : info.cards)
                if (card.rank != 0 || card.suit != 0)
                    fault("a player record carries a card");
            break;
        }
        case MSG_SEAT: {
            const MsgSeat seat = f.As<MsgSeat>();
            if (seat.code == SEAT_LEAVE && seat.seat == ownSeat)
                ownSeat = -1;
            break;
        }
        case MSG_CARD: {
            const MsgCard card = f.As<MsgCard>();
            if (card.holeCard == 1 && card.revealed == 0) {
                // Other seats' hidden hole cards must be all zeros. The own ones must have rank 2
                // to 14 and suit 0 to 3.
                if (card.seat != ownSeat && (card.card.rank != 0 || card.card.suit != 0))
                    fault("the hole card of seat " + std::to_string(card.seat) + " is not hidden");
                if (card.seat == ownSeat &&
                    (card.card.rank < 2 || card.card.rank > 14 || card.card.suit < 0 || card.card.suit > 3))
                    fault("the own hole card is no card");
                if (!seenStart)
                    break;
                if (!roundOpen || round != 1)
                    fault("a hole card outside the first round");
                // Counted per seat and cleared at each hand start, so three hole cards to one seat
                // in a hand is a fault.
                if (++holeCards[card.seat] > 2)
                    fault("more than two hole cards for seat " + std::to_string(card.seat));
                holeDealt = true;
                quiet = false;
            } else if (card.holeCard == 1) {
                if (card.card.rank < 2 || card.card.rank > 14)
                    fault("a revealed hole card is no card");
                if (seenStart && !handOpen)
                    fault("a revealed hole card outside a hand");
            } else {
                if (card.card.rank < 2 || card.card.rank > 14)
                    fault("a board card is no card");
                if (!seenStart)
                    break;
                if (!roundOpen || round < 2)
                    fault("a board card outside the board rounds");
                ++boardInRound;
                ++boardTotal;
                // Round 2 may carry up to three board cards and rounds 3 and 4 one each, so a full
                // hand holds 3+1+1=5. A board card in round 1 already fails the check above.
                if (boardInRound > (round == 2 ? 3 : 1) || boardTotal > 5)
                    fault("too many board cards");
                quiet = false;
            }
            break;
        }
        case MSG_GAME_STATE: {
            const MsgGameState state = f.As<MsgGameState>();
            if (state.code == GAME_HAND_START) {
                if (handOpen)
                    fault("a hand starts inside a hand");
                seenStart = true;
                handOpen = true;
                round = 0;
                roundOpen = false;
                quiet = true;
                holeDealt = false;
                settled = false;
                boardTotal = 0;
                holeCards.clear();
                break;
            }
            if (!seenStart)
                break;
            if (!handOpen) {
                fault("a game state outside a hand");
                break;
            }
            if (state.code == GAME_ROUND_START) {
                if (settled)
                    fault("a round starts after the showdown");
                if (roundOpen && !quiet)
                    fault("round " + std::to_string(round + 1) + " starts before round " +
                          std::to_string(round) + " ended");
                ++round;
                if (round > 4)
                    fault("a fifth round");
                // Rounds 1 and 2 bet in the low limit and rounds 3 and 4 in twice that; with a low
                // limit of 10 the units are 10, 10, 20, 20.
                const int unit = round <= 2 ? lowLimit : 2 * lowLimit;
                if (state.value != unit)
                    fault("round " + std::to_string(round) + " with unit " + std::to_string(state.value));
                roundOpen = true;
                quiet = true;
                boardInRound = 0;
            } else if (state.code == GAME_ROUND_END) {
                if (!roundOpen)
                    fault("a round ends that did not start");
                roundOpen = false;
            } else if (state.code == GAME_SHOWDOWN) {
                // A showdown needs the fourth round, either ended or quiet.
                if (round != 4 || (roundOpen && !quiet))
                    fault("the showdown before the last round ended");
                settled = true;
            } else if (state.code == GAME_HAND_END) {
                handOpen = false;
                roundOpen = false;
            }
            break;
        }
        case MSG_ACTION_REQUEST: {
            const MsgActionRequest request = f.As<MsgActionRequest>();
            // Seats run from 0 to 9; any other value is a fault.
            if (request.seatToAct < 0 || request.seatToAct > 9)
                fault("a request for seat " + std::to_string(request.seatToAct));
            if (seenStart && !roundOpen)
                fault("a request outside a round");
            quiet = false;
            break;
        }
        case MSG_ACTION: {
            const MsgAction notice = f.As<MsgAction>();
            if (notice.seat < 0 || notice.seat > 9 || notice.chipsLeft < 0 || notice.amount < 0)
                fault("a notice with seat " + std::to_string(notice.seat) + ", bet " +
                      std::to_string(notice.amount) + ", chips " + std::to_string(notice.chipsLeft));
            if (!seenStart)
                break;
            if (notice.code == ACTION_POST_SMALL_BLIND || notice.code == ACTION_POST_BIG_BLIND) {
                // Blinds belong to the first round before any hole card is dealt.
                if (!roundOpen || round != 1 || holeDealt)
                    fault("a blind outside the start of the first round");
            } else if (notice.code == ACTION_FOLD) {
                // A fold is accepted anywhere inside the hand, even between rounds.
                if (!handOpen)
                    fault("a fold outside a hand");
            } else if (!roundOpen) {
                fault("action " + std::to_string(notice.code) + " outside a round");
            }
            quiet = false;
            break;
        }
        case MSG_SHOWDOWN:
            // A showdown record follows the same rule as the showdown game state, and it marks the
            // hand as settled, so any later round start is a fault.
            if (seenStart && (!handOpen || round != 4 || (roundOpen && !quiet)))
                fault("a showdown record before the last round ended");
            if (seenStart)
                settled = true;
            break;
        default:
            break;
        }
    }
    return faults;
}
