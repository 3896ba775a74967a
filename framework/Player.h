#pragma once
// One connection and the session of the person behind it: a TCP peer of a server entity, or an in-process
// computer player (no socket). Owned by the entity that lists it; reference counted so that it stays alive
// while any list, queued send, relay record or lookup still refers to it.
//
// Every record gets a 32-bit id from a process-wide registry of live records. Ids travel where a connection
// must be found again (connection handles, relay records); an id that is no longer registered is dropped.
//
// Lock order: an entity's connection lock, then the registry lock, then m_lock. m_lock is held only for a few
// field changes.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Event.h"
#include "platform/base/NamedMutex.h"

// A hole card as the record keeps it: rank 2..14 (0 none), suit 0..3.
struct SHoleCard
{
    int rank = 0;
    int suit = 0;
};

// A copy of the action request addressed to a computer player's seat.
struct SActionRequestCopy
{
    int callAmount = 0;
    int maximum = 0;
    int minimumRaise = 0;
};

class CPlayer
{
public:
    static const int SEQUENCE_MAX = 100000;

    CPlayer();
    explicit CPlayer(int socket);
    virtual ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Registry of live records.
    uint32_t GetId() const { return m_id; }
    // The live record with this id with a reference raised, or null. Release it with ReleaseRef.
    static CPlayer* Lookup(uint32_t id);
    static bool IsLive(uint32_t id);

    // Reference count: lists, queued sends, relay records, lookups.
    int AddRef();
    int Release(); // the new count; does not delete
    int GetRefCount() const;
    // A reference held by an entity's connection list (counted in the reference count too).
    int AddListRef();
    int ReleaseListRef();
    int GetListCount() const;
    // Deletes the record now when nothing refers to it; otherwise the last ReleaseRef deletes it.
    // The caller must own the decision (the record is in no pending-delete list). Computer players are never
    // deleted here: their manager owns them.
    static void DeleteWhenUnused(CPlayer* player);
    // Drops a reference taken by AddRef or Lookup; deletes the record when it was marked and this was the
    // last.
    static void ReleaseRef(CPlayer* player);
    // Deletes the record when its count is 0 or less (cleanup sweeps). True when it was deleted.
    static bool DeleteIfUnused(CPlayer* player);

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    // BasicLockable, for lock guards.
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    // Ends both directions of the socket (later reads see the end) and marks the connection broken. The
    // descriptor is closed only when the record is deleted, so it can never be reused under this record.
    void Disconnect();
    bool IsBroken() const { return m_broken.load() != 0; }
    void MarkBroken();

    // The peer sent a message its entity accepts as valid.
    void MarkValid();

    // The receive path of a computer player. -1 for a length of 0 or less, otherwise 1.
    int DeliverToComputer(const char* message, int length);
    // Computer player: takes the pending action request for its seat, if any (clears the pending flag).
    bool TakeActionRequest(SActionRequestCopy* request);
    // Computer player: waits until a message was delivered or ms passed; resets the event. True when woken.
    bool WaitForDelivery(int ms);
    void WakeUp() { m_wakeEvent.Set(); }

    // The action code and amount of the player's last MSG_ACTION, stored and read as one pair.
    void SetPendingAction(int code, int amount);
    void GetPendingAction(int* code, int* amount) const;
    void ClearPendingAction() { SetPendingAction(-1, 0); }

    std::string GetName() const;
    void SetName(const std::string& name);

    // Photo held for this player: shared immutable bytes, swapped under m_lock.
    void SetPhoto(std::vector<uint8_t> bytes, int64_t time);
    std::vector<uint8_t> GetPhoto(int64_t* time = nullptr) const;
    void ClearPhoto() { SetPhoto({}, 0); }
    bool HasPhoto() const;

    // Session fields.
    int m_socket = -1;
    std::atomic<int> m_logonState{-1};
    int m_sex = 0;
    std::atomic<int> m_troubleCounter{0};
    int m_accountId = -1;
    int m_seat = -1;
    uint8_t m_folded = 0;
    uint8_t m_ableToAct = 0;
    uint8_t m_inHand = 0;
    uint8_t m_sittingOut = 0;
    uint8_t m_leaving = 0;
    int m_bankroll = 0;
    int m_chips = -1;
    int m_betThisRound = 0;
    int m_committedThisHand = 0;
    int m_sessionNumber = -1;
    char m_sessionText1[20] = {0};
    char m_sessionText2[20] = {0};
    SHoleCard m_holeCards[2];
    int m_holeCardsHeld = 0;
    int m_computerPlayer = 0;
    // The peer's address as accepted; written before the connection is listed and only read afterwards.
    std::string m_peerAddress;

    // Receive state of the framing (receive thread only).
    int m_bodyBytesLeft = 0;
    int m_bodyOffset = 0;
    int m_bodyLength = 0;
    int m_prefixBytes = 0;
    uint8_t m_prefix[4] = {0};
    std::vector<char> m_body;
    bool m_lostReported = false;
    // When the peer was accepted or last sent a message its entity took as valid, and whether it ever did
    // (atomic: the cleanup thread closes connections that stay silent too long).
    std::atomic<int64_t> m_lastValidMs{0};
    std::atomic<bool> m_validSeen{false};
    // When the last table list was answered on this connection (receive thread only).
    int64_t m_lastListAnswerMs = -1;
    // The receive loop reads nothing more from this connection before this time (receive thread only): a
    // peer that sends faster than it is served waits in its own socket buffers instead of costing reads.
    int64_t m_readPausedUntilMs = 0;
    // A statistics request or photo upload of this log-on connection waits for the log-on worker (atomic):
    // one of each kind at a time.
    std::atomic<bool> m_statsPending{false};
    std::atomic<bool> m_photoPending{false};

    // Send sequence and queue (guarded by m_lock). Frames are numbered when queued (last issued) and leave
    // in queue order; next to send moves when a frame has gone out whole. Only the writer serving the
    // connection (CSendWriter) takes frames off the queue.
    int m_nextToSend = 1;
    int m_lastIssued = 0;
    int m_queuedSends = 0;            // frames queued and not yet written whole
    int64_t m_queuedBytes = 0;        // their bytes
    size_t m_headWritten = 0;         // bytes of the first frame already written
    bool m_writerActive = false;      // a writer serves the connection (and holds a reference on it)
    int64_t m_lastSendProgressMs = 0; // when the peer last took bytes, or the queue last filled from empty
    std::deque<std::shared_ptr<const std::vector<char>>> m_sendQueue;

private:
    void Construct();

    uint32_t m_id = 0;
    mutable std::recursive_mutex m_lock;
    int m_refCount = 0;              // guarded by m_lock
    int m_listCount = 0;             // guarded by m_lock
    bool m_deleteWhenUnused = false; // guarded by the registry lock
    std::atomic<int> m_broken{0};
    std::atomic<uint64_t> m_pendingAction; // code in the high half, amount in the low half
    std::string m_name;                    // guarded by m_lock
    std::vector<uint8_t> m_photo;          // guarded by m_lock
    int64_t m_photoTime = 0;               // guarded by m_lock
    CEvent m_wakeEvent;
    bool m_requestPending = false; // guarded by m_wakeEvent's mutex
    SActionRequestCopy m_request;  // guarded by m_wakeEvent's mutex
};
