#pragma once
// A table (desk): a server entity of its own inside the game server. It owns the connections of the people
// and computer players at the table, ten seats, a deck, its rule set and a desk thread that runs the game
// loop. A client arrives by a join on the game server and is read from then on by the table's receive
// thread. The table forwards chips and identity business to the database server through its database
// link, passes game messages to its rule set, drops players who leave, and tells its host (the game
// server, and through it the operator's window) when its players or its state change.
// CGameDesk is the general table; CKelvaneGameDesk the hold'em table with ten seats.
//
// Lock order: the game server's connection lock (join), then this table's connection lock, then the rule
// set's round lock or the database link's lock. Every handler runs with the table's connection lock held:
// the receive thread holds it already, and in-process callers (computer players) take it in OnMessage.
// Seats, per-player hand fields and the chips change only under that lock. The desk thread takes it for
// each step of the hand and never holds it across a pause.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/cards/Deck.h"
#include "engine/desk/DeskDatabaseLink.h"
#include "engine/desk/DeskHost.h"
#include "framework/ComEntityBase.h"
#include "platform/base/BaseThread.h"
#include "platform/base/Random.h"
#include "platform/base/Sleeper.h"

class CGameDesk;
class CGameRule;

// Runs a table's game loop.
class CGameDeskThread : public CBaseThread
{
public:
    explicit CGameDeskThread(CGameDesk* desk) : m_desk(desk) {}
    ~CGameDeskThread() override { Stop(); }

protected:
    int Run() override;

private:
    CGameDesk* m_desk;
};

// One seat of a table. Guarded by the table's connection lock.
class CDeskSeat
{
public:
    virtual ~CDeskSeat() = default;

    uint8_t m_occupied = 0;
    CPlayer* m_player = nullptr;
    // Chips the seat put into the current hand; they stay for the pots when the player leaves.
    int m_committedThisHand = 0;
    // The player of this seat posts a big blind when next dealt in.
    uint8_t m_newPlayer = 1;
    // Set for every seat dealt into a hand; cleared when its player acted.
    uint8_t m_mustAct = 0;
    // Who committed this hand's chips, so that they can go back to him after he left.
    uint32_t m_committerId = 0;
    int m_committerAccount = -1;
    int m_committerComputer = 0;
};

class CGameDesk : public CComEntityBase
{
public:
    static constexpr int MAX_SEATS = 10;
    // Lost-connection reports after which a player is marked as leaving.
    static constexpr int LOST_REPORTS_TO_LEAVE = 10;
    // Computer-player types of a table.
    static constexpr int MOCK_NONE = 1;
    static constexpr int MOCK_PREDEFINED_STAY = 2;
    static constexpr int MOCK_PREDEFINED_LEAVE = 3;
    static constexpr int MOCK_COME_AND_GO = 4;

    CGameDesk();
    ~CGameDesk() override;

    // Base add or remove, then the host hears that the players changed.
    int AddConnection(CPlayer* connection) override;
    int RemoveConnection(CPlayer* connection, int deleteFlag) override;
    int OnMessage(CPlayer* connection, const char* body, int length, int type) override;

    // A connection has joined the table: it gets the table's picture.
    virtual void OnPlayerJoined(CPlayer* connection);
    // Relays a chat message with the sender's name.
    virtual void OnChat(CPlayer* connection, const char* body, int length);
    virtual void OnConnectionLost(CPlayer* connection) = 0;
    // The desk thread's run operation: the rule's game loop.
    virtual int Run();
    // Takes the rule set (owned from now on) and tells it its table.
    virtual void SetRule(CGameRule* rule);
    // A copy of the deck's card at the next-card index; the index then rises by one.
    virtual CCard DealCard();
    virtual void DropLeavingPlayers() {}
    // One player's MSG_PLAYER_INFO to every connection.
    virtual void SendPlayerInfo(CPlayer* connection);
    virtual void StopAfterHand();
    virtual void Resume();
    // Tells the host that the table's state changed.
    virtual void NotifyStateChanged();
    // Every message of the table to one connection goes through here: the entity's ordered sends, which
    // deliver to computer players in-process. A table that watches its traffic overrides it.
    virtual int SendToConnection(CPlayer* connection, const void* data, int length);

    // Every connection, under the connection lock.
    void SendToAll(const void* data, int length);
    // One player's record: name, sex, seat, pending amount, chips, bets, hole cards held, sitting out.
    static MsgPlayerInfo MakePlayerInfo(const CPlayer* player, int recipientFlag, int bankroll);
    void SendToAllExcept(CPlayer* except, const void* data, int length);
    void SendDeskState();
    void SendChat(const std::string& sender, const std::string& text);
    // MSG_PHOTO with the cached photo to one connection; seat -1 stands for the seat of the seated player
    // whose account the photo is.
    void SendPhoto(const SDeskPhoto& photo, CPlayer* connection, int seat);
    // A photo that arrived from the database server, to every connection for each seat of its account.
    void OnPhotoArrived(const SDeskPhoto& photo);
    void BroadcastPhoto(const std::vector<uint8_t>& bytes, int seat);

    void StartDesk();
    // Halts the table at once: the receive loop and the desk thread stop (joined), the current hand ends.
    void StopDesk();
    void ResetDeck();
    void ShuffleDeck();
    int CountComputerPlayers();
    // A free seat for a computer player that comes and goes (type 4 tables only), or -1.
    int PickFreeSeat();
    int GetSeatedCount() const { return m_seated.load(); }
    void SetGameSpeed(int seconds);
    void SetActionTimeouts(int remindSeconds, int timeoutSeconds);
    // Sends the table's picture to every connection that has a socket.
    void RefreshAllPlayers();
    void ClearSeats();
    // Frees the seat the player holds: the seat is empty and its next player counts as new, the player holds
    // no seat and is out of the hand, and the seated count drops. With announce, everyone but except is sent
    // the seat's SEAT_LEAVE. Returns the seat, or -1 when the player held none. Table lock held.
    int FreeSeat(CPlayer* player, bool announce, CPlayer* except = nullptr);
    // The most chips one table may hold: every stack, bet and pot fits the protocol's 32-bit fields.
    static constexpr int64_t MAX_TABLE_CHIPS = INT32_MAX;
    // The chips of the seated players and the pot (table lock held), and whether chips more still fit.
    int64_t ChipsInPlay();
    // One seat per account: another person's connection of this account that holds a seat, or that is
    // logged on at the table (seated or not), other than except. Computer players have no account here.
    // Table lock held.
    CPlayer* FindSeatedAccount(int accountId, const CPlayer* except);
    CPlayer* FindLoggedOnAccount(int accountId, const CPlayer* except);
    // A person's table chips go back to his bank and he holds none; computer players keep theirs. Table
    // lock held.
    void ReturnHeldChips(CPlayer* connection);
    bool RoomForChips(int64_t chips) { return chips >= 0 && ChipsInPlay() + chips <= MAX_TABLE_CHIPS; }
    // Single-player edition: empties the seats and keeps only the first human connection.
    void ResetDesk();

    // What each person at a table hears when the run it belongs to has ended.
    static constexpr const char* RUN_ENDED_TEXT =
        "The table has stopped, your chips at this table are back in your bank";
    // The database server has ended the run this table belongs to and put its players' table chips back in
    // their banks. The hand in play ends at once, the table deals no more and is never resumed, and between
    // hands (SettleEndedRun) its people are told, lose their seats and hold no table chips, so that nothing
    // they held is returned to a bank a second time. The table keeps reading them: they leave when they like.
    void EndRun();
    bool IsRunEnded() const { return m_runEnded.load() != 0; }
    // Desk thread, between hands: once after EndRun, the people at the table are told and let go.
    void SettleEndedRun();

    // Pauses on the table's sleeper with the desk thread's stop token; false once the thread is stopping.
    bool Pause(int64_t ms);
    // Pauses like Pause, but ends as soon as done() holds: the desk thread waits for an event (a player's
    // action) instead of polling. Whoever makes done() hold calls WakeDesk afterwards.
    bool PauseUntil(int64_t ms, const std::function<bool()>& done);
    // Wakes a PauseUntil of the desk thread so that it tests its condition again (any thread, any lock).
    void WakeDesk() { m_thread.StopToken().Notify(); }
    bool IsStopping() const { return m_thread.StopRequested(); }
    void SetSleeper(CSleeper* sleeper) { m_sleeper = sleeper ? sleeper : &CSleeper::Default(); }
    CRandom& Random() { return m_random; }
    void SeedRandom(uint64_t seed) { m_random.Seed(seed); }

    CGameRule* GetRule() const { return m_rule.get(); }
    void SetHost(CDeskHost* host) { m_host = host; }
    CDeskHost* GetHost() const { return m_host; }
    void SetDatabaseLink(CDeskDatabaseLink* link) { m_link = link; }
    CDeskDatabaseLink* GetDatabaseLink() const { return m_link; }
    int GetNoticeMode() const;
    // The seat within the table's seats, or null.
    CDeskSeat* Seat(int seat);
    int GetSeatCount() const { return m_seatCount; }
    int GetId() const { return m_id; }
    std::string GetDeskName() const { return m_name; }
    void SetDeskName(const std::string& name);
    bool IsDeskThreadStarted() const { return m_deskThreadStarted.load() != 0; }

    // Configuration (set before the table starts).
    int m_id = 0;
    int m_mockPlayerType = MOCK_PREDEFINED_LEAVE;
    int m_maxMockPlayer = 10;

    // Guarded by the connection lock; atomic where other threads read them.
    int m_nextCard = 0;
    std::atomic<int> m_stoppedNotice{1};
    CDeskSeat m_seats[MAX_SEATS];
    std::atomic<int> m_dealerSeat{-1};
    std::atomic<int> m_seated{0};
    std::atomic<int> m_potShown{0};
    std::atomic<int> m_pot{0};

protected:
    // Sends a record to the database server through the link, when there is one.
    template <class F> void ToDatabase(F&& send)
    {
        if (m_link)
            send(*m_link);
    }
    void NotifyPlayersChanged();

    CDeck m_deck;     // desk thread
    CRandom m_random; // desk thread
    CGameDeskThread m_thread{this};
    std::atomic<int> m_deskThreadStarted{0};
    std::atomic<int> m_runEnded{0};
    std::atomic<int> m_runSettleDue{0};
    std::unique_ptr<CGameRule> m_rule;
    char m_name[50] = {};
    int m_seatCount = MAX_SEATS;
    CDeskHost* m_host = nullptr;
    CDeskDatabaseLink* m_link = nullptr;
    CSleeper* m_sleeper = &CSleeper::Default();
};

// Holds a table's connection lock for a scope.
class CDeskLock
{
public:
    explicit CDeskLock(CComEntityBase* desk) : m_desk(desk) { m_desk->LockConnections(); }
    ~CDeskLock() { m_desk->UnlockConnections(); }
    CDeskLock(const CDeskLock&) = delete;
    CDeskLock& operator=(const CDeskLock&) = delete;

private:
    CComEntityBase* m_desk;
};
