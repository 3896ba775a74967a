#pragma once
// The database server: the entity that game servers connect to. A game server registers in the log-on
// server's directory, checks that a player sitting down holds a valid log-on, buys chips from the player's
// bank and returns them, asks for the bank and for a player's photo, and reports chips changes and hand
// results, which go to the chips worker through the queue "chipsRelayFile.DAT".
//
// The bank of an account is one, whatever its log-on connections: this entity keeps per account the bank
// and the chips out at tables. Buying moves chips from the bank to the tables, returning moves them back,
// chips changes move the chips at tables (the stored total follows them through the chips queue). So chips
// at a table are never in the bank that a new log-on sees, and returns reach the account after its log-on
// connection went. The stored total is the one owner of the figure: a log-on of an account with no chips at
// any table and no chips change waiting to be stored takes the stored total afresh, so a bank set beside the
// server (the configuration library, the single-player edition's new journey) is what the next log-on
// sees. While chips are out the live figure stays, and the stored total it follows never goes below 0. Only
// connections that registered as a game server are served; a lost game server is dropped together with its
// directory entry.
//
// A game server registers with its run's hand key. A link that comes back with that key goes on with its
// hands. A link of the same name and address with another key means the earlier run has ended: its links
// are closed, nothing more of it is taken, the chips its tables held at the end of their last completed
// hands go back to their players' banks at once, and the chips worker voids its held hands.
//
// A game server proves itself before anything it sends is read: every accepted link gets a random
// challenge, and the first record must be its keyed hash with the shared link key. A link that sends
// anything else, or nothing within PROOF_WAIT_MS, is closed and gets nothing. When the port listens beyond
// the loopback address, only loopback peers and the addresses of the allow-list may connect at all.
//
// Lock order: this entity's connection lock (held by the receive thread for every message), then the
// log-on server's connection lock, then the directory lock or the queue lock "ChipsRelayFile". The list of
// parked identity checks has a mutex of its own, taken with no other lock held but this entity's connection
// lock. The identity-wait thread takes only the log-on server's connection lock. Owned by the log-on
// server, which stops it before it goes.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/BaseServer.h"
#include "framework/ComEntityBase.h"
#include "framework/MessageRelayFile.h"
#include "framework/Messages.h"
#include "platform/base/BaseThread.h"
#include "platform/base/LinkKey.h"

class CLoginServer;
class CDatabaseServer;
class CDataOperation;
struct RelayHandChipsChange;

// Answers the identity checks that wait for a queued log-on.
class CIdentityWaitThread : public CBaseThread
{
public:
    explicit CIdentityWaitThread(CDatabaseServer* server) : m_server(server) {}
    ~CIdentityWaitThread() override { Stop(); }

protected:
    int Run() override;

private:
    CDatabaseServer* m_server;
};

// The port game servers connect to; accepts with the entity's base behaviour.
class CDatabaseSocketServer : public CBaseServer
{
};

class CDatabaseServer : public CComEntityBase
{
public:
    static const int DEFAULT_PORT = 8971;
    static constexpr const char* LOOPBACK = "127.0.0.1";
    // The key file in the work folder, when no other was loaded before StartListening.
    static constexpr const char* LINK_KEY_FILE = "linkkey.dat";
    // Time a new link has to prove itself.
    static const int PROOF_WAIT_MS = 5000;
    // Longest wait of an identity check for a log-on that is still queued.
    static const int IDENTITY_WAIT_MS = 5000;
    // Identity checks that may wait at once; one beyond is answered as refused at once.
    static const int MAX_PARKED_CHECKS = 1024;
    // How often waiting identity checks look at their log-on again.
    static const int IDENTITY_POLL_MS = 10;

    CDatabaseServer(CLoginServer* loginServer, const std::string& workFolder = "");
    ~CDatabaseServer() override;

    // Names the entity and sets the listening address: an empty ip listens on the loopback address only,
    // "0.0.0.0" on every address of the host, anything else on that address. The any flag is not used: every
    // address is chosen only by naming it.
    int Init(const std::string& ip, int port, int any);
    // Opens "chipsRelayFile.DAT" (created when missing) with the lock "ChipsRelayFile". Records an earlier
    // run left in it stay for the chips worker, which stores them first; a damaged tail is cut, and the
    // operator told how many bytes. A run-start record then follows them. 1, or -1 when it cannot be opened.
    int OpenChipsRelay();
    // False from the opening of a chips queue that holds records of an earlier run until the chips worker
    // is done with them (its run-start record, or an empty queue): no log-on reads a stored bank meanwhile.
    bool AreLeftoversStored() const { return m_leftoverMark.load() == 0; }
    // The chips worker's way through the queue (its thread).
    void OnChipsQueueProgress(int64_t recordId);
    // Reads (or makes) the shared link key; false, with a notice to the operator, when it cannot be had.
    bool LoadLinkKey(const std::string& path);
    void SetLinkKey(const CLinkKey& key);
    // Addresses (blank- or comma-separated IPv4 texts) that may connect when the port listens beyond
    // loopback. Set before StartListening.
    void SetAllowedAddresses(const std::string& list);
    // Whether a peer may connect: always on a loopback-only port and from a loopback address, otherwise
    // only from a listed address.
    static bool IsAllowedPeer(const std::string& peerIp, bool beyondLoopback,
                              const std::vector<std::string>& allowed);
    // The addresses of a blank- or comma-separated list.
    static std::vector<std::string> ParseAddressList(const std::string& list);
    // Starts the accept, cleanup and identity-wait threads (opening the chips queue first if that was not
    // done, and loading the key of LINK_KEY_FILE if none was set).
    int StartListening();
    // Stops the accept, receive and cleanup threads (the log-on server calls it before it goes).
    void Shutdown();
    // Closes the listening port and joins the accept thread; connected game servers stay.
    void StopAccepting() { m_socketServer.Stop(); }
    int GetPort() const { return m_socketServer.GetPort(); }
    int WaitListening(int ms) { return m_socketServer.WaitListening(ms); }
    // The system's error number when the port could not listen, else 0.
    int GetListenError() const { return m_socketServer.GetListenError(); }

    int OnMessage(CPlayer* connection, const char* body, int length, int type) override;
    int OnAccept(int socket, const std::string& peerIp) override;
    // Sweeps deleted connections and closes links that did not prove themselves in time.
    int CleanupLoop() override;
    // Sends a new link its challenge and starts its time to prove itself (connection lock held).
    void IssueChallenge(CPlayer* connection);
    // For tests: a shorter time to prove.
    void SetProofWaitMs(int ms) { m_proofWaitMs.store(ms); }
    // 1 when the link proved itself (connection lock held).
    bool IsProven(const CPlayer* connection) const;
    // For fuzzing, which hands records to OnMessage without a socket: the challenge a link must answer.
    // False when it has none. Connection lock held.
    bool GetChallenge(const CPlayer* connection, uint8_t* challenge) const;

    // runKey: the hand key of the game server run that sends it (0: none known, not counted per run). Hand
    // records take it as their game server's key; those of a run that ended are dropped.
    int BuyChips(CPlayer* connection, const MsgChipsRequest& request, uint32_t runKey = 0);
    int ReturnChips(const MsgReturnChips& request, uint32_t runKey = 0);
    int QueryBankroll(CPlayer* connection, const MsgBankrollRequest& request);
    int QueueChipsChange(const MsgChipsChange& message, uint32_t runKey = 0);
    int QueueHandResult(const MsgHandResult& message);
    int QueueHandChipsChange(const MsgHandChipsChange& message, uint32_t runKey = 0);
    int QueueHandEnd(const MsgHandEnd& message, uint32_t runKey = 0);
    // A registered link's game server run: a new key of a known name and address ends the earlier runs of
    // it. Connection lock held.
    void LinkRun(CPlayer* connection, const MsgGameServerInfo& info);
    // The hand key of the game server that runs in this process (0: none), set before it links: its
    // registration ends the runs of the in-process game servers before it, whatever their address.
    void SetInProcessRun(uint32_t handKey) { m_inProcessRun.store(handKey); }
    // The hand key the link registered with; 0 when none. Connection lock held.
    uint32_t RunKeyOf(const CPlayer* connection) const;
    int SendPhoto(const MsgPhotoRequest& request);
    // Answers at once when the log-on of the session is settled; a check for a log-on still queued is parked
    // and answered by the identity-wait thread once the log-on settles or the wait ends, so the receive
    // thread and this entity's lock never wait for the log-on worker.
    int CheckIdentity(CPlayer* connection, const MsgIdentityCheck& request);
    // One look at every parked check: answers those whose log-on settled or whose wait ended. Returns the
    // number still waiting.
    int SettleParkedChecks();
    int GetParkedCount();

    // The account's bank as a log-on finds it: the stored total when the account has no chips at tables and
    // no chips change waiting to be stored (nor one stored since storedSample was taken, which the stored
    // total read may lack), else the bank as it stands. A stored total below 0 (the database failed) leaves
    // the bank as it stands (0 for an account new to this server). Log-on server's connection lock held.
    int64_t OpenAccount(int accountId, int64_t storedTotal, uint64_t storedSample = 0);
    // Taken before a log-on reads the stored total: how many chips changes of the account were stored in
    // this server's life. Log-on server's connection lock held.
    uint64_t SampleStored(int accountId);
    // A chips change of the account reached the stored total (the chips worker's thread; takes the log-on
    // server's connection lock).
    void OnChipsStored(int accountId);
    // Lets the chips worker tell this server of stored changes and of its way through the queue; before the
    // worker starts. The worker must stop before this server goes.
    void AttachChipsWorker(CDataOperation& worker);
    // The bank, and the chips out at tables, of a known account; -1 when unknown. Log-on server's
    // connection lock held.
    int64_t GetBank(int accountId);
    int64_t GetChipsAtTables(int accountId);
    // For a host in the same process (the single-player edition's lobby): whether the account has chips at
    // tables or chips changes not yet stored (those held for the end of a hand included). bank, when given,
    // gets the bank as it stands (-1 for an account no log-on opened). Takes the log-on server's connection
    // lock.
    bool HasChipsOut(int accountId, int64_t* bank = nullptr);
    // For tests and fuzzing: the account starts again with this bank and no chips at tables.
    void ResetAccount(int accountId, int64_t bank) { m_accounts[accountId] = SAccountChips{bank, 0, 0, 0}; }

    // For tests: a shorter bound on the identity check's wait.
    void SetIdentityWaitMs(int ms) { m_identityWaitMs.store(ms); }
    // 1 when the connection registered as a game server.
    static bool IsRegistered(const CPlayer* connection) { return connection->m_logonState.load() == 1; }

private:
    struct SLinkState
    {
        uint8_t challenge[CLinkKey::CHALLENGE_BYTES] = {};
        int64_t deadlineMs = 0;
        bool proven = false;
        uint32_t runKey = 0; // the hand key of its registration
    };

    // Checks a link's first record; false when the link must be closed.
    bool CheckProof(CPlayer* connection, const char* body, int length, int type);
    void DropUnprovenLinks();

    struct SAccountChips
    {
        int64_t bank = 0;
        int64_t atTables = 0;
        int64_t queued = 0;  // chips changes queued and not yet stored
        uint64_t stored = 0; // chips changes stored in this server's life
    };
    // The chips of one game server run, as this server saw them move.
    struct SRunChips
    {
        std::string name;
        std::string ip;
        int mainPort = 0;
        // Per account: bought, less returned, plus every chips change (those of open hands too).
        std::unordered_map<int, int64_t> atTables;
        // The changes of hands not yet ended, by table and hand: account and change.
        std::map<std::pair<int, int>, std::vector<std::pair<int, int32_t>>> openHands;
    };
    // The run ended: the chips at its tables as their last completed hands left them go back to the
    // banks, its open hands' changes are no longer awaited. Log-on server's connection lock held.
    void EndRun(uint32_t runKey);
    // The run's chips, or null for none (runKey 0 or not registered). Log-on server's connection lock held.
    SRunChips* FindRun(uint32_t runKey);
    // Counts a queued change against the account, if known (log-on server's connection lock held).
    void CountQueued(int accountId, int32_t change);
    // A fresh id for a chips queue record.
    int64_t NextRecordId();

    // The account's chips, or null when no log-on opened it. Log-on server's connection lock held.
    SAccountChips* FindAccount(int accountId);
    // The first log-on connection of this account (log-on server's connection lock held), or null.
    CPlayer* FindLogonConnection(int accountId);
    int AppendChipsRecord(const void* record, int length);
    // Gives the record its id and appends it, counted as queued. Appended under the log-on server's lock, so
    // the chips worker cannot report it stored before it is counted.
    // A record of a run that ended is dropped (0).
    int QueueChipsRecord(RelayHandChipsChange& record, uint32_t runKey);
    void DropGameServer(CPlayer* connection);
    // Looks the session up under the log-on server's lock: -1 no such session (no answer), 0 its log-on is
    // still queued, 1 reply filled (refused replies carry only their type).
    int EvaluateIdentity(const MsgIdentityCheck& request, MsgIdentityReply& reply);
    // Sends a reply to the game server with this connection id, if it is still registered.
    void AnswerGameServer(uint32_t connectionId, const MsgIdentityReply& reply);

    // An identity check waiting for a queued log-on.
    struct SParkedCheck
    {
        uint32_t gameServer = 0; // id of the game server's connection
        MsgIdentityCheck request;
        int64_t deadline = 0;
    };

    CLoginServer* m_loginServer;
    CDatabaseSocketServer m_socketServer;
    CMessageRelayFile m_chipsQueue; // opened once at start; appends under its lock
    std::atomic<int64_t> m_nextRecordId{0};
    // The id of the run-start record while records of an earlier run wait before it, else 0.
    std::atomic<int64_t> m_leftoverMark{0};
    std::string m_workFolder;
    std::atomic<int> m_identityWaitMs{IDENTITY_WAIT_MS};
    std::atomic<bool> m_shuttingDown{false};
    CLinkKey m_linkKey;                 // set before the accept thread starts, read only afterwards
    std::vector<std::string> m_allowed; // set before the accept thread starts
    bool m_beyondLoopback = false;      // set by Init
    std::atomic<int> m_proofWaitMs{PROOF_WAIT_MS};
    std::unordered_map<uint32_t, SLinkState> m_links; // by connection id; guarded by the connection lock
    // Guarded by the log-on server's connection lock. An entry is kept for the life of the server, and taken
    // afresh from the stored total by a log-on once nothing of the account is out or on its way
    // (OpenAccount).
    std::unordered_map<int, SAccountChips> m_accounts;
    // Guarded by the log-on server's connection lock: the runs of registered game servers, and the keys of
    // runs that ended in this server's life.
    std::unordered_map<uint32_t, SRunChips> m_runs;
    std::unordered_set<uint32_t> m_endedRuns;
    std::atomic<uint32_t> m_inProcessRun{0};
    std::mutex m_parkedMutex;
    std::vector<SParkedCheck> m_parked; // guarded by m_parkedMutex
    CIdentityWaitThread m_identityThread;
};
