#pragma once
// A scripted hand driver over in-process connections: a hold'em table whose every message to a connection
// is captured, players that answer their action requests through scripts at once (on the thread that sends
// the request), and an in-process capture of what would go to the database server, with the chips ledger
// of every account. Hands are played either directly on the test's thread (PlayHand) or on the table's own
// desk thread. Pauses go through a scaled sleeper that only yields, and the table's generator is seeded.
//
// Players are connection records without a socket (or flagged as computer players). The table owns them
// as it owns any connection: a player dropped by the table may be deleted, so the harness refers to players
// by id only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/desk/DeskDatabaseLink.h"
#include "engine/desk/DeskHost.h"
#include "engine/desk/KelvaneGameDesk.h"
#include "engine/hand/BetRound.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Messages.h"
#include "platform/base/Sleeper.h"

// One captured message.
struct SDeskMessage
{
    int type = 0;
    std::vector<char> bytes;

    template <class T> T As() const { return RecordFrom<T>(bytes.data(), static_cast<int>(bytes.size())); }
    // The code of a game-state, action or seat message; 0 for other types.
    int Code() const;
};

// What the table sent towards the database server, and the chips ledger that follows from it. Thread-safe.
class CDatabaseCapture : public CDeskDatabaseLink
{
public:
    void RequestIdentity(const MsgIdentityCheck& check) override;
    void RequestChips(const MsgChipsRequest& request) override;
    void ReturnChips(const MsgReturnChips& chips) override;
    void RequestBankroll(const MsgBankrollRequest& request) override;
    void RequestPhoto(const MsgPhotoRequest& request) override;
    void ReportChipsChange(const MsgChipsChange& change) override;
    void ReportHandResult(const MsgHandResult& result) override;

    // Called for a chips request, with the table's lock held (the harness grants chips from here).
    std::function<void(const MsgChipsRequest&)> m_onChipsRequest;

    // Every record in the order sent (type and bytes).
    std::vector<SDeskMessage> Records() const;
    std::vector<MsgHandResult> HandResults() const;
    std::vector<MsgChipsChange> ChipsChanges() const;
    std::vector<MsgReturnChips> Returns() const;
    int64_t ChangesOf(int accountId) const;
    int64_t ReturnedOf(int accountId) const;
    int64_t TotalReturned() const;
    void Clear();

private:
    void Record(int type, const void* data, int length);

    mutable std::mutex m_mutex;
    std::vector<SDeskMessage> m_records;
    std::vector<MsgHandResult> m_handResults;
    std::vector<MsgChipsChange> m_changes;
    std::vector<MsgReturnChips> m_returns;
    std::map<int, int64_t> m_changeSum;
    std::map<int, int64_t> m_returnSum;
};

// Host hooks, counted.
class CCountingHost : public CDeskHost
{
public:
    void OnDeskPlayersChanged(int deskId) override { ++m_playersChanged; }
    void OnDeskStateChanged(int deskId) override { ++m_stateChanged; }
    int GetNoticeMode() const override { return m_noticeMode; }
    bool FindCachedPhoto(int accountId, SDeskPhoto* photo) override;

    std::atomic<int> m_playersChanged{0};
    std::atomic<int> m_stateChanged{0};
    int m_noticeMode = 2;
    std::vector<SDeskPhoto> m_photos;
};

// A hold'em table whose traffic is watched: every message to a connection is captured and handed to the
// harness before it is delivered (connections with a socket, and computer players, still get theirs).
class CCapturingDesk : public CKelvaneGameDesk
{
public:
    int SendToConnection(CPlayer* connection, const void* data, int length) override;
    // Deals the stacked cards first, when a test stacked the deck (desk thread).
    CCard DealCard() override;

    std::function<void(CPlayer*, const char*, int)> m_onSend;
    std::vector<CCard> m_stacked;
    size_t m_stackedNext = 0;
};

// The view of an action request that an answering script gets.
struct SRequestView
{
    uint32_t id = 0;
    int seat = -1;
    MsgActionRequest request;
    int chips = 0;
    int betThisRound = 0;
    int highestBet = 0;
    int roundNumber = 0;
    int timesAsked = 0; // 1 for the request, 2 for the reminder's repeat
};

// An answer: false for no answer.
using DeskAnswer = std::function<bool(const SRequestView&, int* code, int* amount)>;

// The texts of the chat messages among messages, in order.
inline std::vector<std::string> ChatTexts(const std::vector<SDeskMessage>& messages)
{
    std::vector<std::string> texts;
    for (const SDeskMessage& m : messages)
        if (m.type == MSG_CHAT)
            texts.push_back(WireText(m.As<MsgChat>().text));
    return texts;
}

class CDeskHarness
{
public:
    struct SOptions
    {
        int limitType = LIMIT_FIXED;
        int lowLimit = 10;
        int remindSeconds = 1;
        int timeoutSeconds = 1;
        uint64_t seed = 1;
        bool keepMessages = true;
        int mockPlayerType = CGameDesk::MOCK_NONE;
        int noticeMode = 2;
    };

    CDeskHarness();
    explicit CDeskHarness(const SOptions& options);
    ~CDeskHarness();
    CDeskHarness(const CDeskHarness&) = delete;
    CDeskHarness& operator=(const CDeskHarness&) = delete;

    CCapturingDesk& Desk() { return *m_desk; }
    CKelvaneGameRule& Rule() { return *m_rule; }
    CDatabaseCapture& Database() { return m_database; }
    CCountingHost& Host() { return m_host; }

    // A person logged on at the table (a new account), with chips bought from the bank, seated at the seat
    // unless it is -1. Returns the connection's id.
    uint32_t AddPlayer(const std::string& name, int chips, int seat = -1);
    // A computer player (owned by the harness), seated at the seat unless it is -1.
    uint32_t AddComputer(const std::string& name, int chips, int seat = -1);
    // A connection that only watches (not logged on).
    uint32_t AddWatcher(const std::string& name);

    // The listed connection, or null. Use it only while no other thread changes the table.
    CPlayer* Player(uint32_t id);
    int AccountOf(uint32_t id) const;
    int ChipsOf(uint32_t id);
    bool IsListed(uint32_t id);

    // Messages from the connection, as if they came off the wire (the table takes its lock).
    int Send(uint32_t id, const void* record, int length, int type);
    void TakeSeat(uint32_t id, int seat);
    void SeatCommand(uint32_t id, int code);
    void Action(uint32_t id, int code, int amount);
    // Ten lost-connection reports.
    void LoseConnection(uint32_t id);
    // Buys chips through the table (MSG_BUY_CHIPS); the harness grants them at once.
    void BuyChips(uint32_t id, int amount);

    void SetAnswer(uint32_t id, DeskAnswer answer);
    void SetDefaultAnswer(DeskAnswer answer) { m_defaultAnswer = std::move(answer); }
    // Runs for every message after it was captured and answered (on the sending thread, table lock held).
    void SetObserver(std::function<void(uint32_t id, const SDeskMessage&)> observer)
    {
        m_observer = std::move(observer);
    }

    // Plays one hand on this thread.
    void PlayHand();

    std::vector<SDeskMessage> MessagesOf(uint32_t id);
    std::vector<SDeskMessage> MessagesOf(uint32_t id, int type);
    void ClearMessages();

    // The chips ledger: what each account bought, and the check that the table's chips, the pot and the
    // reports agree. Empty when they do, otherwise a description of the first difference.
    int64_t BoughtOf(int accountId) const;
    // potOutstanding: the pot still holds chips (during the betting); false once it was paid out or is empty.
    std::string CheckLedger(bool potOutstanding = false);
    std::vector<int> Accounts() const;

    // Scripts.
    static DeskAnswer CheckOrCall();
    static DeskAnswer Fold();
    static DeskAnswer NoAnswer();

private:
    void OnSend(CPlayer* connection, const char* data, int length);
    uint32_t Add(const std::string& name, int chips, int seat, bool computer, bool loggedOn);

    SOptions m_options;
    CScaledSleeper m_sleeper{0, 1};
    CDatabaseCapture m_database;
    CCountingHost m_host;
    std::unique_ptr<CCapturingDesk> m_desk;
    CKelvaneGameRule* m_rule = nullptr;
    std::vector<std::unique_ptr<CPlayer>> m_computers;

    std::mutex m_mutex; // guards the fields below
    std::map<uint32_t, std::vector<SDeskMessage>> m_messages;
    std::map<uint32_t, DeskAnswer> m_answers;
    std::map<uint32_t, int> m_accounts;
    std::map<uint32_t, int> m_timesAsked;
    std::map<int, int64_t> m_bought;
    DeskAnswer m_defaultAnswer;
    std::function<void(uint32_t, const SDeskMessage&)> m_observer;
    int m_nextAccount = 100;
};
