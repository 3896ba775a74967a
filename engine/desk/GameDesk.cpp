/*
 * Handles everything a table does outside the rules of play. OnMessage runs each client record
 * under the table's connection lock: log-on, chip purchase and bankroll records become requests on
 * the database link, chip returns go back to the bank, and any other type goes to the rule set.
 * The send helpers funnel every outgoing record through SendToConnection. The seat helpers keep
 * the seats, each player's seat fields and the seated count in step. The lifecycle methods start
 * and stop the receive and desk threads, halt the rule set, and let an ended run be settled once,
 * either at once or by the desk thread between hands.
 */
#include "engine/desk/GameDesk.h"

#include <algorithm>
#include <cstring>

#include "engine/hand/GameRule.h"
#include "framework/Player.h"

// The desk thread's whole body: it ends when the table's Run, and so the rule's game loop,
// returns.
int CGameDeskThread::Run()
{
    return m_desk->Run();
}

CGameDesk::CGameDesk()
{
    SetName("GameDesk");
    // The deck exists from the start; every hand shuffles it.
    m_deck.Build();
}

// The rule is halted so that its hand ends and the desk thread can finish; the rule is destroyed
// only after that thread is stopped, because the thread runs the rule's loop.
CGameDesk::~CGameDesk()
{
    StopThreads();
    if (m_rule)
        m_rule->Halt();
    m_thread.Stop();
    m_deskThreadStarted.store(0);
    m_rule.reset();
}

int CGameDesk::AddConnection(CPlayer* connection)
{
    const int result = CComEntityBase::AddConnection(connection);
    NotifyPlayersChanged();
    return result;
}

int CGameDesk::RemoveConnection(CPlayer* connection, int deleteFlag)
{
    const int result = CComEntityBase::RemoveConnection(connection, deleteFlag);
    NotifyPlayersChanged();
    return result;
}

void CGameDesk::NotifyPlayersChanged()
{
    if (m_host)
        m_host->OnDeskPlayersChanged(m_id);
}

void CGameDesk::NotifyStateChanged()
{
    if (m_host)
        m_host->OnDeskStateChanged(m_id);
}

int CGameDesk::GetNoticeMode() const
{
    return m_host ? m_host->GetNoticeMode() : CDeskHost::NOTICE_MODE_QUIET + 1;
}

// Both bounds are checked, so a seat count set above MAX_SEATS still never indexes past the array.
CDeskSeat* CGameDesk::Seat(int seat)
{
    if (seat < 0 || seat >= m_seatCount || seat >= MAX_SEATS)
        return nullptr;
    return &m_seats[seat];
}

void CGameDesk::SetDeskName(const std::string& name)
{
    WriteWireText(m_name, name);
}

// ---------------------------------------------------------------------------------------------------------
// Messages

int CGameDesk::OnMessage(CPlayer* connection, const char* body, int length, int type)
{
    if (!connection)
        return 0;
    // The receive thread holds the lock already; in-process callers take it here, so that every handler
    // runs under it.
    CDeskLock lock(this);
    // A connection that this table does not hold under its id is ignored, so a pointer to a
    // connection of another table or one already removed does nothing.
    if (FindConnectionById(connection->GetId()) != connection)
        return 0;
    // A lost connection needs no body, so it is handled before the length check that every other
    // record must pass.
    if (type == MSG_CONNECTION_LOST) {
        OnConnectionLost(connection);
        return 1;
    }
    if (!body || length < 4)
        return 0;
    switch (type) {
    case MSG_CHAT:
        OnChat(connection, body, length);
        return 1;
    case MSG_TABLE_LOGON: {
        // A second log-on from a connection already logged on (state 1) is refused. The session
        // data is kept on the connection, and the check carries the connection's id as its handle
        // so that the reply can be matched to this connection.
        if (!HasRecord<MsgTableLogon>(length) || connection->m_logonState.load() == 1)
            return 0;
        const MsgTableLogon logon = RecordFrom<MsgTableLogon>(body, length);
        connection->m_sessionNumber = logon.sessionNumber;
        std::memcpy(connection->m_sessionText1, logon.sessionText1, sizeof(connection->m_sessionText1));
        std::memcpy(connection->m_sessionText2, logon.sessionText2, sizeof(connection->m_sessionText2));
        MsgIdentityCheck check;
        check.sessionNumber = logon.sessionNumber;
        check.connectionHandle = static_cast<int32_t>(connection->GetId());
        std::memcpy(check.sessionText1, logon.sessionText1, sizeof(check.sessionText1));
        std::memcpy(check.sessionText2, logon.sessionText2, sizeof(check.sessionText2));
        ToDatabase([&](CDeskDatabaseLink& link) { link.RequestIdentity(check); });
        return 1;
    }
    case MSG_BUY_CHIPS: {
        // Nothing is served without a table log-on.
        if (!HasRecord<MsgBuyChips>(length) || connection->m_logonState.load() != 1)
            return 0;
        const MsgBuyChips buy = RecordFrom<MsgBuyChips>(body, length);
        // Every purchase of a logged-on player is answered, so that the window waiting for it goes on. One
        // without a seat who holds chips already (bought for a seat another player took first) is told the
        // chips he holds and sits down with them. Granted 0 is a refusal.
        MsgChipsReplyToClient answer;
        if (connection->m_seat < 0 && connection->m_chips > 0)
            answer.amount = connection->m_chips;
        // Only a player without a seat and without chips buys chips; chips that would take the table beyond
        // what 32 bits hold are refused as the database refuses.
        if (connection->m_seat >= 0 || connection->m_chips > 0 || buy.amount < 1 ||
            !RoomForChips(buy.amount)) {
            SendToConnection(connection, &answer, sizeof(answer));
            return 1;
        }
        // Nothing on the connection changes here; only the request goes out, and the chips come
        // with the database server's answer.
        MsgChipsRequest request;
        request.accountId = connection->m_accountId;
        request.connectionHandle = static_cast<int32_t>(connection->GetId());
        request.amount = buy.amount;
        ToDatabase([&](CDeskDatabaseLink& link) { link.RequestChips(request); });
        return 1;
    }
    case MSG_RETURN_CHIPS: {
        // Chips at stake in a running hand stay at the table.
        if (m_rule && m_rule->IsInRunningHand(connection))
            return 0;
        ReturnHeldChips(connection);
        // ReturnHeldChips leaves a computer player's chips alone; this line clears them as well,
        // so every connection that sends this record ends up holding none.
        connection->m_chips = 0;
        return 1;
    }
    case MSG_BANKROLL_REQUEST: {
        if (connection->m_logonState.load() != 1)
            return 0;
        connection->m_bankroll = 0;
        MsgBankrollRequest request;
        request.accountId = connection->m_accountId;
        request.connectionHandle = static_cast<int32_t>(connection->GetId());
        ToDatabase([&](CDeskDatabaseLink& link) { link.RequestBankroll(request); });
        return 1;
    }
    default:
        // Every other type belongs to the rule set; without one the record is not handled and 0 is
        // returned.
        return m_rule ? m_rule->OnMessage(connection, body, length, type) : 0;
    }
}

void CGameDesk::ReturnHeldChips(CPlayer* connection)
{
    if (!connection || connection->m_computerPlayer)
        return;
    // Chips of a connection without an account (id below 0) go nowhere, yet they are still cleared
    // below.
    if (connection->m_chips > 0 && connection->m_accountId >= 0) {
        MsgReturnChips chips;
        chips.accountId = connection->m_accountId;
        chips.chips = connection->m_chips;
        ToDatabase([&](CDeskDatabaseLink& link) { link.ReturnChips(chips); });
    }
    connection->m_chips = 0;
}

CPlayer* CGameDesk::FindSeatedAccount(int accountId, const CPlayer* except)
{
    if (accountId < 1)
        return nullptr;
    for (int s = 0; s < m_seatCount && s < MAX_SEATS; ++s) {
        CPlayer* p = m_seats[s].m_player;
        if (p && p != except && !p->m_computerPlayer && p->m_accountId == accountId)
            return p;
    }
    return nullptr;
}

CPlayer* CGameDesk::FindLoggedOnAccount(int accountId, const CPlayer* except)
{
    if (accountId < 1)
        return nullptr;
    CDeskLock lock(this);
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        // Computer players, broken connections and connections not logged on (state other than 1)
        // are passed over, so only a live log-on of the same account counts.
        if (c != except && !c->m_computerPlayer && !c->IsBroken() && c->m_logonState.load() == 1 &&
            c->m_accountId == accountId)
            return c;
    }
    return nullptr;
}

void CGameDesk::OnPlayerJoined(CPlayer* connection)
{
    if (m_rule)
        m_rule->SendTableState(connection);
}

void CGameDesk::OnChat(CPlayer* connection, const char* body, int length)
{
    if (!HasRecord<MsgChat>(length))
        return;
    const MsgChat received = RecordFrom<MsgChat>(body, length);
    MsgChat chat;
    // Only the text is taken from the received record; the sender is always the connection's own
    // name, whatever the record's sender field holds.
    WriteWireText(chat.sender, connection->GetName());
    WriteWireText(chat.text, WireText(received.text));
    SendToAll(&chat, sizeof(chat));
}

// ---------------------------------------------------------------------------------------------------------
// Sending

int CGameDesk::SendToConnection(CPlayer* connection, const void* data, int length)
{
    return SendTo(connection, data, length);
}

void CGameDesk::SendToAll(const void* data, int length)
{
    SendToAllExcept(nullptr, data, length);
}

void CGameDesk::SendToAllExcept(CPlayer* except, const void* data, int length)
{
    CDeskLock lock(this);
    for (int i = 0; i < GetConnectionCount(); ++i) {
        CPlayer* c = GetConnection(i);
        // With except null every connection receives the record, which is how SendToAll works.
        if (c != except)
            SendToConnection(c, data, length);
    }
}

MsgPlayerInfo CGameDesk::MakePlayerInfo(const CPlayer* player, int recipientFlag, int bankroll)
{
    MsgPlayerInfo info;
    WriteWireText(info.name, player->GetName());
    info.sex = player->m_sex;
    info.recipientFlag = recipientFlag;
    info.seat = player->m_seat;
    int code = -1;
    int amount = 0;
    // Only the pending amount is sent; the pending action code is read and dropped.
    player->GetPendingAction(&code, &amount);
    info.pendingAmount = amount;
    info.bankroll = bankroll;
    info.chips = player->m_chips;
    info.betThisRound = player->m_betThisRound;
    info.committedThisHand = player->m_committedThisHand;
    info.holeCardsHeld = player->m_holeCardsHeld;
    info.sittingOut = player->m_sittingOut;
    return info;
}

void CGameDesk::SendPlayerInfo(CPlayer* connection)
{
    if (!connection)
        return;
    CDeskLock lock(this);
    const MsgPlayerInfo info = MakePlayerInfo(connection, -1, 0);
    SendToAll(&info, sizeof(info));
}

void CGameDesk::SendDeskState()
{
    CDeskLock lock(this);
    MsgTableState state;
    state.dealerSeat = m_dealerSeat.load();
    std::memcpy(state.tableName, m_name, sizeof(state.tableName));
    // The name is copied in full and then cut at the record's last byte, so the table name always
    // ends in a terminator.
    state.tableName[sizeof(state.tableName) - 1] = '\0';
    if (m_rule) {
        CCard board[CGameRule::BOARD_SIZE];
        state.boardCount = m_rule->GetBoard(board);
        for (int i = 0; i < CGameRule::BOARD_SIZE; ++i) {
            state.board[i].rank = board[i].GetRank();
            state.board[i].suit = board[i].GetSuit();
        }
        state.lowLimit = m_rule->GetLowLimit();
        // The high limit is always twice the low limit: a low limit of 10 gives 20.
        state.highLimit = m_rule->GetLowLimit() * 2;
        state.limitType = m_rule->GetLimitType();
        state.reserved172 = m_rule->GetStateExtra();
    }
    state.pot = m_pot.load();
    state.potShown = m_potShown.load();
    SendToAll(&state, sizeof(state));
}

void CGameDesk::SendChat(const std::string& sender, const std::string& text)
{
    MsgChat chat;
    WriteWireText(chat.sender, sender);
    WriteWireText(chat.text, text);
    SendToAll(&chat, sizeof(chat));
}

void CGameDesk::SendPhoto(const SDeskPhoto& photo, CPlayer* connection, int seat)
{
    CDeskLock lock(this);
    if (seat == -1) {
        // The search stops at the first seat whose player has the photo's account; when no seat
        // matches, nothing is sent.
        for (int s = 0; s < m_seatCount && seat == -1; ++s)
            if (m_seats[s].m_player && m_seats[s].m_player->m_accountId == photo.accountId)
                seat = s;
        if (seat == -1)
            return;
    }
    MsgPhotoHeader header;
    header.size = static_cast<int32_t>(photo.bytes.size());
    header.seat = seat;
    const std::vector<uint8_t> body =
        MakePhotoBody(header, photo.bytes.data(), static_cast<int>(photo.bytes.size()));
    // When MakePhotoBody gives an empty body, nothing is sent.
    if (body.empty())
        return;
    SendToConnection(connection, body.data(), static_cast<int>(body.size()));
}

void CGameDesk::OnPhotoArrived(const SDeskPhoto& photo)
{
    CDeskLock lock(this);
    if (photo.accountId < 0)
        return;
    // Each seat of the account sends the photo once to every connection: with 3 connections and 1
    // matching seat that makes 3 sends.
    for (int s = 0; s < m_seatCount; ++s) {
        if (!m_seats[s].m_player || m_seats[s].m_player->m_accountId != photo.accountId)
            continue;
        for (int i = 0; i < GetConnectionCount(); ++i)
            SendPhoto(photo, GetConnection(i), s);
    }
}

void CGameDesk::BroadcastPhoto(const std::vector<uint8_t>& bytes, int seat)
{
    CDeskLock lock(this);
    MsgPhotoHeader header;
    header.size = static_cast<int32_t>(bytes.size());
    header.seat = seat;
    const std::vector<uint8_t> body = MakePhotoBody(header, bytes.data(), static_cast<int>(bytes.size()));
    if (body.empty())
        return;
    SendToAll(body.data(), static_cast<int>(body.size()));
}

// ---------------------------------------------------------------------------------------------------------
// Table operations

int CGameDesk::Run()
{
    // Without a rule set the loop ends at once with 1.
    return m_rule ? m_rule->Run() : 1;
}

void CGameDesk::SetRule(CGameRule* rule)
{
    m_rule.reset(rule);
    if (m_rule)
        m_rule->SetDesk(this);
}

CCard CGameDesk::DealCard()
{
    CDeskLock lock(this);
    const CCard card = m_deck.GetCard(m_nextCard);
    ++m_nextCard;
    return card;
}

void CGameDesk::StopAfterHand()
{
    if (m_rule)
        m_rule->StopAfterHand();
    // Any mode other than NOTICE_MODE_QUIET announces it; without a host the mode is QUIET + 1, so
    // the chat is sent.
    if (GetNoticeMode() != CDeskHost::NOTICE_MODE_QUIET)
        SendChat("Administrator", "The table will stop after this hand");
}

void CGameDesk::Resume()
{
    if (IsRunEnded())
        return;
    if (m_rule)
        m_rule->Resume();
    if (GetNoticeMode() != CDeskHost::NOTICE_MODE_QUIET)
        SendChat("Administrator", "Table resumed");
}

void CGameDesk::EndRun()
{
    // The exchange lets only the first call act; later calls return at once.
    if (m_runEnded.exchange(1))
        return;
    // The settle flag is raised before the halt, so that the desk thread finds it due once the
    // hand in play has ended.
    m_runSettleDue.store(1);
    if (m_rule) {
        m_rule->StopAfterHand();
        m_rule->Halt();
    }
    // Without a desk thread no hand is in play: the people are let go now.
    if (!IsDeskThreadStarted())
        SettleEndedRun();
}

void CGameDesk::SettleEndedRun()
{
    // The exchange clears the flag, so the settling runs only once, whether EndRun or the desk
    // thread calls it first.
    if (!m_runSettleDue.exchange(0))
        return;
    {
        CDeskLock lock(this);
        MsgChat chat;
        WriteWireText(chat.sender, "Administrator");
        WriteWireText(chat.text, RUN_ENDED_TEXT);
        for (int i = 0; i < GetConnectionCount(); ++i) {
            CPlayer* c = GetConnection(i);
            if (c->m_computerPlayer)
                continue;
            SendToConnection(c, &chat, sizeof(chat));
            // With announce, every connection hears the seat's SEAT_LEAVE, so the table stays in
            // step for those who stay connected.
            FreeSeat(c, true);
            // Back in the bank already: leaving returns nothing.
            c->m_chips = 0;
        }
        m_stoppedNotice.store(1);
    }
    // The host is told only after the lock scope closes, so it is called without the table's lock
    // held.
    NotifyPlayersChanged();
    NotifyStateChanged();
}

void CGameDesk::StartDesk()
{
    StartReceive();
    // The desk thread starts at most once, and only when a rule set exists; without it,
    // IsDeskThreadStarted stays false and EndRun settles at once.
    if (m_rule && !m_deskThreadStarted.exchange(1))
        m_thread.Start();
}

void CGameDesk::StopDesk()
{
    StopReceive();
    // The flag is cleared before the halt, so an EndRun from now on settles on its own thread
    // instead of waiting for the desk thread.
    m_deskThreadStarted.store(0);
    // The halt comes first so that the hand in play ends at once and gives its chips back.
    if (m_rule)
        m_rule->Halt();
    m_thread.Stop();
}

bool CGameDesk::Pause(int64_t ms)
{
    return m_sleeper->Pause(ms, &m_thread.StopToken());
}

bool CGameDesk::PauseUntil(int64_t ms, const std::function<bool()>& done)
{
    return m_sleeper->PauseUntil(ms, &m_thread.StopToken(), done);
}

void CGameDesk::ResetDeck()
{
    CDeskLock lock(this);
    m_deck.Build();
    m_nextCard = 0;
    // The board is cleared together with the deck, so no board card refers to a deck that was
    // rebuilt.
    if (m_rule)
        m_rule->ClearBoard();
}

void CGameDesk::ShuffleDeck()
{
    CDeskLock lock(this);
    m_deck.Shuffle(m_random);
    // Dealing restarts from the top of the shuffled deck.
    m_nextCard = 0;
}

int CGameDesk::CountComputerPlayers()
{
    CDeskLock lock(this);
    int count = 0;
    for (int i = 0; i < GetConnectionCount(); ++i)
        if (GetConnection(i)->m_computerPlayer)
            ++count;
    return count;
}

int CGameDesk::PickFreeSeat()
{
    if (m_mockPlayerType != MOCK_COME_AND_GO || m_seatCount <= 0)
        return -1;
    // Called from the computer-player manager's thread: a generator of its own, not the table's.
    CRandom random;
    CDeskLock lock(this);
    // The search starts at a random seat and goes down to seat 0 only. With 10 seats and a draw of
    // 3 it tries seats 3, 2, 1 and 0, and returns -1 if those are taken.
    for (int s = random.Below(m_seatCount); s >= 0; --s)
        if (!m_seats[s].m_occupied && !m_seats[s].m_player)
            return s;
    return -1;
}

void CGameDesk::SetGameSpeed(int seconds)
{
    if (m_rule)
        m_rule->SetGameSpeed(seconds);
}

void CGameDesk::SetActionTimeouts(int remindSeconds, int timeoutSeconds)
{
    if (m_rule)
        m_rule->SetActionTimeouts(remindSeconds, timeoutSeconds);
}

void CGameDesk::RefreshAllPlayers()
{
    CDeskLock lock(this);
    for (int i = 0; i < GetConnectionCount(); ++i)
        if (GetConnection(i)->m_socket >= 0)
            OnPlayerJoined(GetConnection(i));
}

int CGameDesk::FreeSeat(CPlayer* player, bool announce, CPlayer* except)
{
    if (!player)
        return -1;
    const int seat = player->m_seat;
    CDeskSeat* held = Seat(seat);
    // The player's seat fields are cleared even when the seat record does not name him, so he ends
    // up seatless either way; the seat and the count change only for a matching seat.
    player->m_seat = -1;
    player->m_inHand = 0;
    player->m_ableToAct = 0;
    if (!held || held->m_player != player)
        return -1;
    held->m_player = nullptr;
    held->m_occupied = 0;
    held->m_newPlayer = 1;
    m_seated.fetch_sub(1);
    if (announce) {
        MsgSeat leave;
        leave.seat = seat;
        leave.code = SEAT_LEAVE;
        if (except)
            SendToAllExcept(except, &leave, sizeof(leave));
        else
            SendToAll(&leave, sizeof(leave));
    }
    return seat;
}

int64_t CGameDesk::ChipsInPlay()
{
    // Negative pots and stacks count as 0, and the sum is 64-bit so that ten stacks near INT32_MAX
    // cannot overflow. For example, 2,000,000,000 in play plus a 200,000,000 purchase gives
    // 2,200,000,000, which is above MAX_TABLE_CHIPS, so RoomForChips refuses it.
    int64_t chips = std::max(m_pot.load(), 0);
    for (int s = 0; s < m_seatCount; ++s)
        if (m_seats[s].m_player)
            chips += std::max(m_seats[s].m_player->m_chips, 0);
    return chips;
}

void CGameDesk::ClearSeats()
{
    CDeskLock lock(this);
    // The player no longer holds the seat either, so that he can take one again.
    for (int s = 0; s < m_seatCount; ++s)
        if (m_seats[s].m_player)
            FreeSeat(m_seats[s].m_player, true);
    // This second pass also clears seats that are marked occupied but have no player.
    for (int s = 0; s < m_seatCount; ++s)
        m_seats[s].m_occupied = 0;
    m_seated.store(0);
}

void CGameDesk::ResetDesk()
{
    {
        CDeskLock lock(this);
        // Every array slot is reset, not only those within the seat count.
        for (int s = 0; s < MAX_SEATS; ++s) {
            if (m_seats[s].m_player)
                FreeSeat(m_seats[s].m_player, false);
            m_seats[s].m_occupied = 0;
            m_seats[s].m_player = nullptr;
            m_seats[s].m_newPlayer = 1;
        }
        bool keptHuman = false;
        // Computer players are removed back to front, so a removal never shifts a connection that
        // is still to be checked.
        for (int i = GetConnectionCount() - 1; i >= 0; --i) {
            CPlayer* c = GetConnection(i);
            if (c->m_computerPlayer) {
                c->m_seat = -1;
                RemoveConnection(c, 0);
            }
        }
        // The index moves on only past the kept connection: each removal shifts the next
        // connection into the same index. The first human connection therefore stays, and every
        // later one is disconnected and removed with the delete flag.
        for (int i = 0; i < GetConnectionCount();) {
            CPlayer* c = GetConnection(i);
            if (!keptHuman) {
                keptHuman = true;
                c->m_seat = -1;
                c->m_inHand = 0;
                c->m_ableToAct = 0;
                ++i;
                continue;
            }
            c->m_seat = -1;
            c->Disconnect();
            RemoveConnection(c, 1);
        }
        m_nextCard = 0;
        m_pot.store(0);
        m_potShown.store(0);
        m_seated.store(0);
        m_dealerSeat.store(-1);
    }
    // ResetDeck takes the lock itself, so it runs after the scope above closes.
    ResetDeck();
}
