/*
 * Implements the in-process test harness around a hold'em table. CCapturingDesk passes every
 * outgoing message to CDeskHarness::OnSend, which stores it per connection, answers action
 * requests for seated human players with their script, and then calls the observer.
 * CDatabaseCapture implements the database link by recording each record under its own mutex and
 * keeping per-account sums of chips changes and returns. The harness wires rule, sleeper, database
 * and host into the desk in its constructor and grants chip requests at once. CheckLedger can
 * therefore compare what each account bought with what the table holds and what the capture
 * recorded.
 */
#include "tests/support/DeskHarness.h"

#include <cstring>
#include <sstream>

#include "framework/Player.h"

int SDeskMessage::Code() const
{
    // The code field sits in a different record layout for each of the three types, so the bytes
    // are decoded by type first; any other type yields 0.
    switch (type) {
    case MSG_GAME_STATE:
        return As<MsgGameState>().code;
    case MSG_ACTION:
        return As<MsgAction>().code;
    case MSG_SEAT:
        return As<MsgSeat>().code;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Database capture

void CDatabaseCapture::Record(int type, const void* data, int length)
{
    // Called only while a public method holds m_mutex; it copies the raw bytes so Records keeps
    // them after the caller's struct is gone.
    SDeskMessage message;
    message.type = type;
    message.bytes.assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
    m_records.push_back(std::move(message));
}

void CDatabaseCapture::RequestIdentity(const MsgIdentityCheck& check)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Record(check.type, &check, sizeof(check));
}

void CDatabaseCapture::RequestChips(const MsgChipsRequest& request)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        Record(request.type, &request, sizeof(request));
    }
    // The record is stored under the mutex, and the callback runs after the guard is released, so
    // the callback is free to call back into this capture.
    if (m_onChipsRequest)
        m_onChipsRequest(request);
}

void CDatabaseCapture::ReturnChips(const MsgReturnChips& chips)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Record(chips.type, &chips, sizeof(chips));
    m_returns.push_back(chips);
    // Running total per account for ReturnedOf and TotalReturned: returns of 300 and 200 for
    // account 100 give ReturnedOf(100) == 500.
    m_returnSum[chips.accountId] += chips.chips;
}

void CDatabaseCapture::RequestBankroll(const MsgBankrollRequest& request)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Record(request.type, &request, sizeof(request));
}

void CDatabaseCapture::RequestPhoto(const MsgPhotoRequest& request)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Record(request.type, &request, sizeof(request));
}

void CDatabaseCapture::ReportChipsChange(const MsgChipsChange& change)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Record(change.type, &change, sizeof(change));
    m_changes.push_back(change);
    m_changeSum[change.accountId] += change.change;
}

void CDatabaseCapture::ReportHandResult(const MsgHandResult& result)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Record(result.type, &result, sizeof(result));
    m_handResults.push_back(result);
}

std::vector<SDeskMessage> CDatabaseCapture::Records() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Returns a copy, so the caller can iterate while the table keeps recording on another thread.
    return m_records;
}

std::vector<MsgHandResult> CDatabaseCapture::HandResults() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_handResults;
}

std::vector<MsgChipsChange> CDatabaseCapture::ChipsChanges() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_changes;
}

std::vector<MsgReturnChips> CDatabaseCapture::Returns() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_returns;
}

int64_t CDatabaseCapture::ChangesOf(int accountId) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_changeSum.find(accountId);
    // An account with no reported change reads as 0.
    return found == m_changeSum.end() ? 0 : found->second;
}

int64_t CDatabaseCapture::ReturnedOf(int accountId) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_returnSum.find(accountId);
    return found == m_returnSum.end() ? 0 : found->second;
}

int64_t CDatabaseCapture::TotalReturned() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    int64_t total = 0;
    for (const auto& entry : m_returnSum)
        total += entry.second;
    return total;
}

void CDatabaseCapture::Clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Only the lists are emptied; m_changeSum and m_returnSum survive, so ChangesOf, ReturnedOf
    // and TotalReturned, and with them CheckLedger, still include everything recorded before the
    // clear.
    m_records.clear();
    m_handResults.clear();
    m_changes.clear();
    m_returns.clear();
}

bool CCountingHost::FindCachedPhoto(int accountId, SDeskPhoto* photo)
{
    // Linear search; the first entry with the account wins, and it is copied out only when photo
    // is non-null.
    for (const SDeskPhoto& cached : m_photos) {
        if (cached.accountId == accountId) {
            if (photo)
                *photo = cached;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Capturing table

int CCapturingDesk::SendToConnection(CPlayer* connection, const void* data, int length)
{
    // The harness sees every message first, including those for connections that have no socket.
    if (m_onSend)
        m_onSend(connection, static_cast<const char*>(data), length);
    // Harness players have neither a socket nor the computer flag, so for them nothing is
    // delivered and the send reports 0 bytes.
    if (connection->m_socket >= 0 || connection->m_computerPlayer)
        return CKelvaneGameDesk::SendToConnection(connection, data, length);
    return 0;
}

CCard CCapturingDesk::DealCard()
{
    // The base deal always runs, even when a stacked card is returned, so the seeded generator
    // advances the same way whether or not a test stacked the deck; stacked cards are used in
    // order until m_stackedNext reaches the end.
    const CCard dealt = CKelvaneGameDesk::DealCard();
    if (m_stackedNext < m_stacked.size())
        return m_stacked[m_stackedNext++];
    return dealt;
}

// ---------------------------------------------------------------------------------------------------------
// Harness

CDeskHarness::CDeskHarness() : CDeskHarness(SOptions()) {}

CDeskHarness::CDeskHarness(const SOptions& options) : m_options(options)
{
    // The rule and every dependency are attached before Resume starts the table.
    m_desk = std::make_unique<CCapturingDesk>();
    m_rule = new CKelvaneGameRule();
    m_desk->SetRule(m_rule);
    m_rule->SetStakes(options.lowLimit, options.limitType);
    m_rule->SetActionTimeouts(options.remindSeconds, options.timeoutSeconds);
    m_desk->SetSleeper(&m_sleeper);
    m_desk->SeedRandom(options.seed);
    m_desk->SetDatabaseLink(&m_database);
    m_host.m_noticeMode = options.noticeMode;
    m_desk->SetHost(&m_host);
    m_desk->m_id = 7;
    m_desk->m_mockPlayerType = options.mockPlayerType;
    m_desk->SetDeskName("Harness table");
    // As the game server starts a table.
    m_desk->Resume();
    // Set after Resume, so anything sent while resuming is delivered without being captured.
    m_desk->m_onSend = [this](CPlayer* c, const char* data, int length) { OnSend(c, data, length); };
    m_defaultAnswer = CheckOrCall();
    // The connector grants what is asked, at once.
    m_database.m_onChipsRequest = [this](const MsgChipsRequest& request) {
        // Runs from RequestChips on the thread that sent the request; the connection is looked up
        // again by handle, and the grant is dropped when the connection has gone or belongs to
        // another account.
        CDeskLock lock(m_desk.get());
        CPlayer* c = m_desk->FindConnectionById(static_cast<uint32_t>(request.connectionHandle));
        if (!c || c->m_accountId != request.accountId)
            return;
        // Sets rather than adds: the connection ends with exactly the requested amount, while
        // m_bought accumulates every grant for the ledger.
        c->m_chips = request.amount;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bought[request.accountId] += request.amount;
    };
}

CDeskHarness::~CDeskHarness()
{
    // The table is stopped and destroyed before the computer players are freed, because the table
    // still lists them as connections.
    m_desk->StopDesk();
    m_desk.reset();
    m_computers.clear();
}

uint32_t CDeskHarness::Add(const std::string& name, int chips, int seat, bool computer, bool loggedOn)
{
    CPlayer* p = new CPlayer();
    p->SetName(name);
    // Every player starts with 0 chips. A logged-on person gets chips only through BuyChips, so
    // they are booked in m_bought when the grant arrives; a computer is given its chips directly.
    p->m_chips = 0;
    if (loggedOn)
        p->m_logonState.store(1);
    p->m_computerPlayer = computer ? 1 : 0;
    int account = -1;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Only a logged-on person gets an account, numbered from 100 up; computers and watchers
        // map to -1, which the ledger skips.
        if (!computer && loggedOn)
            account = m_nextAccount++;
        m_accounts[p->GetId()] = account;
        // Creates an empty message list, so MessagesOf finds the id before anything was sent to
        // it.
        m_messages[p->GetId()];
    }
    p->m_accountId = account;
    const uint32_t id = p->GetId();
    if (computer) {
        p->m_chips = chips;
        m_computers.emplace_back(p);
        std::lock_guard<std::mutex> guard(m_mutex);
        // Computers are booked under their negated connection id, so id 5 with 1000 chips gives
        // m_bought[-5] == 1000.
        m_bought[-static_cast<int>(id)] += chips;
    }
    // The connection is added and joined before buying and seating, since both go through Send,
    // which looks it up on the table.
    m_desk->AddConnection(p);
    m_desk->OnPlayerJoined(p);
    if (!computer && loggedOn && chips > 0)
        BuyChips(id, chips);
    if (seat >= 0)
        TakeSeat(id, seat);
    return id;
}

uint32_t CDeskHarness::AddPlayer(const std::string& name, int chips, int seat)
{
    return Add(name, chips, seat, false, true);
}

uint32_t CDeskHarness::AddComputer(const std::string& name, int chips, int seat)
{
    return Add(name, chips, seat, true, true);
}

uint32_t CDeskHarness::AddWatcher(const std::string& name)
{
    return Add(name, 0, -1, false, false);
}

CPlayer* CDeskHarness::Player(uint32_t id)
{
    CDeskLock lock(m_desk.get());
    // The pointer outlives the lock taken here.
    return m_desk->FindConnectionById(id);
}

int CDeskHarness::AccountOf(uint32_t id) const
{
    auto found = m_accounts.find(id);
    // Ids never added map to -1, like watchers and computers.
    return found == m_accounts.end() ? -1 : found->second;
}

int CDeskHarness::ChipsOf(uint32_t id)
{
    CDeskLock lock(m_desk.get());
    CPlayer* p = m_desk->FindConnectionById(id);
    return p ? p->m_chips : 0;
}

bool CDeskHarness::IsListed(uint32_t id)
{
    return Player(id) != nullptr;
}

int CDeskHarness::Send(uint32_t id, const void* record, int length, int type)
{
    // As the receive thread hands it over: in a zero-filled buffer of at least the minimum size.
    std::vector<char> body(
        std::max<size_t>(static_cast<size_t>(std::max(length, 0)), CComEntityBase::MIN_BODY_BUFFER), 0);
    // Takes the larger of length and MIN_BODY_BUFFER as the buffer size, with the record copied to
    // the front. A negative length copies nothing.
    if (length > 0)
        std::memcpy(body.data(), record, static_cast<size_t>(length));
    CDeskLock lock(m_desk.get());
    CPlayer* p = m_desk->FindConnectionById(id);
    if (!p)
        return 0;
    // OnMessage gets the caller's length, not the padded buffer's size.
    return m_desk->OnMessage(p, body.data(), length, type);
}

void CDeskHarness::TakeSeat(uint32_t id, int seat)
{
    MsgSeat message;
    message.seat = seat;
    message.code = SEAT_TAKE;
    Send(id, &message, sizeof(message), MSG_SEAT);
}

void CDeskHarness::SeatCommand(uint32_t id, int code)
{
    MsgSeat message;
    CPlayer* p = Player(id);
    // Uses the player's current seat, or -1 when the id is not listed.
    message.seat = p ? p->m_seat : -1;
    message.code = code;
    Send(id, &message, sizeof(message), MSG_SEAT);
}

void CDeskHarness::Action(uint32_t id, int code, int amount)
{
    MsgAction action;
    action.code = code;
    action.amount = amount;
    Send(id, &action, sizeof(action), MSG_ACTION);
}

void CDeskHarness::LoseConnection(uint32_t id)
{
    // Takes the lock for each report and stops early once the table has dropped the connection,
    // since it may then be deleted.
    for (int i = 0; i < CGameDesk::LOST_REPORTS_TO_LEAVE; ++i) {
        CDeskLock lock(m_desk.get());
        CPlayer* p = m_desk->FindConnectionById(id);
        if (!p)
            return;
        m_desk->OnMessage(p, nullptr, -1, MSG_CONNECTION_LOST);
    }
}

void CDeskHarness::BuyChips(uint32_t id, int amount)
{
    MsgBuyChips buy;
    buy.amount = amount;
    Send(id, &buy, sizeof(buy), MSG_BUY_CHIPS);
}

void CDeskHarness::SetAnswer(uint32_t id, DeskAnswer answer)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_answers[id] = std::move(answer);
}

void CDeskHarness::PlayHand()
{
    m_rule->PlayHand();
}

void CDeskHarness::OnSend(CPlayer* connection, const char* data, int length)
{
    SDeskMessage message;
    // The first four bytes hold the type; a message shorter than that gets type 0.
    message.type = length >= 4 ? RecordFrom<int32_t>(data, length) : 0;
    message.bytes.assign(data, data + length);
    const uint32_t id = connection->GetId();
    DeskAnswer answer;
    std::function<void(uint32_t, const SDeskMessage&)> observer;
    SRequestView view;
    {
        // Everything shared is read in this block, and the answer and observer run after it is
        // released. An answer's Action sends into the table on this same thread, which can call
        // OnSend again, and std::mutex is not recursive.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_options.keepMessages)
            m_messages[id].push_back(message);
        observer = m_observer;
        if (message.type == MSG_ACTION)
            m_timesAsked.clear();
        if (message.type == MSG_ACTION_REQUEST && HasRecord<MsgActionRequest>(length)) {
            view.request = message.As<MsgActionRequest>();
            // Only the connection in the seat to act answers, and only when seated and not a
            // computer; the copies of the request that other players get are just captured.
            if (view.request.seatToAct == connection->m_seat && connection->m_seat >= 0 &&
                !connection->m_computerPlayer) {
                auto found = m_answers.find(id);
                answer = found != m_answers.end() ? found->second : m_defaultAnswer;
                view.timesAsked = ++m_timesAsked[id];
            }
        }
    }
    if (answer) {
        view.id = id;
        view.seat = connection->m_seat;
        view.chips = connection->m_chips;
        view.betThisRound = connection->m_betThisRound;
        // The highest bet and round number are read under the rule's round lock; with no current
        // round both are 0.
        CNamedMutexGuard round(m_rule->RoundLock());
        CBetRound* current = m_rule->GetCurrentRoundLocked();
        view.highestBet = current ? current->GetHighestBet() : 0;
        view.roundNumber = current ? current->GetRoundNumber() : 0;
    }
    int code = -1;
    int amount = 0;
    // A script returning false leaves the request unanswered, so the table's reminder and timeout
    // take their course.
    if (answer && answer(view, &code, &amount))
        Action(id, code, amount);
    if (observer)
        observer(id, message);
}

std::vector<SDeskMessage> CDeskHarness::MessagesOf(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // operator[] creates an empty list for an unknown id.
    return m_messages[id];
}

std::vector<SDeskMessage> CDeskHarness::MessagesOf(uint32_t id, int type)
{
    // Filters a copy, moving matching messages out of it.
    std::vector<SDeskMessage> all = MessagesOf(id);
    std::vector<SDeskMessage> some;
    for (SDeskMessage& m : all)
        if (m.type == type)
            some.push_back(std::move(m));
    return some;
}

void CDeskHarness::ClearMessages()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Empties each list but keeps the ids.
    for (auto& entry : m_messages)
        entry.second.clear();
}

int64_t CDeskHarness::BoughtOf(int accountId) const
{
    auto found = m_bought.find(accountId);
    // A negative id reads a computer's buy-in.
    return found == m_bought.end() ? 0 : found->second;
}

std::vector<int> CDeskHarness::Accounts() const
{
    std::vector<int> accounts;
    for (const auto& entry : m_accounts)
        if (entry.second >= 0)
            accounts.push_back(entry.second);
    return accounts;
}

// Per account, table chips plus chips returned must equal chips bought plus reported changes. For
// example, 1000 bought, -200 in changes, then 800 returned on leaving gives 0 + 800 == 1000 - 200.
// Afterwards everyone's chips plus any outstanding pot must equal all buy-ins.
std::string CDeskHarness::CheckLedger(bool potOutstanding)
{
    CDeskLock lock(m_desk.get());
    std::map<int, int64_t> tableChips;
    int64_t total = 0;
    for (int i = 0; i < m_desk->GetConnectionCount(); ++i) {
        const CPlayer* c = m_desk->GetConnection(i);
        if (c->m_accountId >= 0)
            tableChips[c->m_accountId] += std::max(c->m_chips, 0);
    }
    int64_t bought = 0;
    std::map<uint32_t, int> accounts;
    std::map<int, int64_t> boughtCopy;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Copied under the mutex, so the later operator[] lookups only touch local maps.
        accounts = m_accounts;
        boughtCopy = m_bought;
    }
    std::ostringstream problem;
    for (const auto& entry : accounts) {
        const int account = entry.second;
        if (account < 0)
            continue;
        const int64_t t = tableChips[account];
        const int64_t r = m_database.ReturnedOf(account);
        const int64_t b = boughtCopy[account];
        const int64_t c = m_database.ChangesOf(account);
        if (t + r != b + c) {
            problem << "account " << account << ": table " << t << " + returned " << r << " != bought " << b
                    << " + changes " << c;
            return problem.str();
        }
        total += t + r;
        bought += b;
    }
    // Computers have no reported changes, so they count only in the grand total, against their
    // buy-in under the negated id.
    for (const auto& computer : m_computers) {
        total += computer->m_chips;
        bought += boughtCopy[-static_cast<int>(computer->GetId())];
    }
    // What the players hold or got back, plus the pot not yet paid out, is what they brought.
    const int64_t pot = potOutstanding ? m_desk->m_pot.load() : 0;
    if (total + pot != bought) {
        problem << "players " << total << " + pot " << pot << " != bought " << bought;
        return problem.str();
    }
    return {};
}

DeskAnswer CDeskHarness::CheckOrCall()
{
    return [](const SRequestView& view, int* code, int* amount) {
        *amount = 0;
        *code = view.request.allowCheck ? ACTION_CHECK : ACTION_CALL;
        return true;
    };
}

DeskAnswer CDeskHarness::Fold()
{
    return [](const SRequestView&, int* code, int* amount) {
        *code = ACTION_FOLD;
        *amount = 0;
        return true;
    };
}

DeskAnswer CDeskHarness::NoAnswer()
{
    return [](const SRequestView&, int*, int*) { return false; };
}
