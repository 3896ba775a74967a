#pragma once
// The database server: the entity that game servers connect to. A game server registers in the log-on
// server's directory, checks that a player sitting down holds a valid log-on, buys chips from the player's
// bank and returns them, asks for the bank and for a player's photo, and reports chips changes and hand
// results, which go to the chips worker through the queue "chipsRelayFile.DAT".
//
// The bank of an account is one, whatever its log-on connections: this entity keeps per account the bank
// and the chips out at tables. A purchase is decided by the chips worker at its turn in the queue, against
// the stored figures (stored total less chips at the tables of runs that have not ended), so an edit made
// beside the server holds at the very next purchase, for a player already logged on too; the decision then
// moves the figures here and is answered. Returning moves chips back, chips changes move the chips at tables
// (the stored total follows them through the chips queue). So chips at a table are never in the bank that a
// new log-on sees, and returns reach the account after its log-on connection went. The stored total is the
// one owner of the figure: a log-on of an account with nothing that moves the bank on its way to the
// database takes the bank the database gives afresh. No change is cut: a loss that takes a stored total
// below 0 (after an edit beside the server) is stored as it is. Only connections that registered as a game
// server with their run's hand key are served (a registration without a key closes the link); a lost game
// server is dropped together with its directory entry.
//
// A game server registers with its run's hand key, and is answered (MSG_GAME_SERVER_REPLY). A link that
// comes back with that key goes on with its hands. A newcomer of the same name and address is refused while
// the run of that name and address holds a live link or is this process's own game server; otherwise the
// earlier run has ended: its links are closed, nothing more of it is taken, the chips its tables held at
// the end of their last completed hands go back to their players' banks at once, and the chips worker voids
// its held hands. A game server that closes sends MsgRunClose as its run's last record: the run ends the
// same way once the close is stored. A run that ended never links again. A game server delivering the
// records a closed run kept (MsgGameServerInfo::keptRun) is answered with the run's last stored place; such
// a registration never makes a new run: a key this server does not know is refused
// (REGISTRATION_RUN_UNKNOWN). A registered link that sends nothing for LINK_SILENCE_MS is closed (the game
// server says it is alive more often), so a game server whose machine vanished does not hold its name for
// long.
//
// Every record of a run that moves chips or stores a hand (purchase, return, chips change, hand change, hand
// end, hand result, close) comes wrapped with its place in the run's order (MSG_RUN_RECORD); bare ones are
// dropped. Per run this server keeps the last place taken into the chips queue and the last place stored.
// The next place is taken: exactly one chips queue record carries it (one that changes nothing where the
// record moves nothing), and the chips worker stores each (run, place) once, with the run's last stored
// place in the same transaction. A place taken before is not taken again: a purchase decided is answered
// again (MSG_RUN_RECORD with its place, then MsgChipsReply), and a place stored is said stored again
// (MSG_RUN_STORED). A gap closes the link, and so does a game server's word that what it holds of the run
// does not follow on from the stored place its registration was answered with (MSG_RUN_GAP: the account
// database is behind the run, as after a restore from an earlier copy); either way the operator is told once
// for the run, and every later registration of the run is refused (REGISTRATION_RUN_GAP) while this server
// runs. Once the chips worker has stored places, the run's live links
// are told (a purchase's answer always before the MSG_RUN_STORED that covers its place). The game server
// keeps every record until it is said stored and sends the rest again on its next link, so a hand is stored
// whole or void across broken links, the silence bound and restarts of either side. A record the chips queue
// cannot take is not taken (nothing in memory moves, the link is closed so its game server sends it again,
// a registration is answered REGISTRATION_NOT_STORED) and the operator is told once until an append works.
//
// Where an account's chips are (the rule the account database keeps, see CAccountSystem): in its bank, or
// at the tables of the runs that have not ended. This server follows the same figures in memory, from the
// database's at a start (OnLedgerLoaded, once the chips worker has stored what the earlier life left: the
// runs with their last stored places, table chips, held changes and decided purchases) and then by every
// purchase decided, return, hand's end and run's end. A log-on takes the bank the database gives (stored
// total less chips at tables) when nothing that moves the bank is on its way there; while something is, the
// live figure stands. Every bank offered to a game server (MSG_BANKROLL_REPLY, the identity reply) is taken
// the same way: read from the account database on this entity's own connection to the chips worker's file
// and taken when nothing that moves the bank is on its way, so an edit beside the server shows in the next
// offer too. Registrations of runs and log-ons wait for the start's figures.
//
// A game server proves itself before anything it sends is read: every accepted link gets a random
// challenge, and the first record must be its keyed hash with the shared link key. A link that sends
// anything else, or nothing within PROOF_WAIT_MS, is closed and gets nothing. When the port listens beyond
// the loopback address, only loopback peers and the addresses of the allow-list may connect at all.
//
// Lock order: this entity's connection lock (held by the receive thread for every message), then the
// log-on server's connection lock, then the directory lock or the queue lock "ChipsRelayFile". The chips
// worker's thread (OnChipsDone) takes the log-on server's connection lock for the figures, lets it go, and
// only then takes this entity's connection lock to send: never the other way round. The list of parked
// identity checks has a mutex of its own, taken with no other lock held but this entity's connection lock,
// and so has the connection that reads banks for offers (a leaf: nothing else is taken while it is held).
// The identity-wait thread takes only the log-on server's connection lock. Owned by the log-on server, which
// stops it before it goes.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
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
#include "platform/sql/ADODatabase.h"
#include "services/AccountSystem.h"

class CLoginServer;
class CDatabaseServer;
class CDataOperation;
struct CChipsDone;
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
    // A registered link that sends nothing for this long is closed: its game server counts as gone.
    static const int LINK_SILENCE_MS = 45000;
    // How often the running time is counted for the runs' silence.
    static const int RUN_TICK_MS = 60000;
    // A registration kept this long for the start's figures while the account database refuses to store
    // them (another program holds its write lock) is answered REGISTRATION_NOT_STORED, within the wait a
    // game server gives its registration.
    static const int PARKED_REFUSAL_MS = 10000;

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
    // False from the opening of the chips queue until the chips worker has stored what an earlier life left
    // in it and handed over the runs' table chips (OnLedgerLoaded): no log-on reads a bank, and no run
    // registers, meanwhile.
    bool AreLeftoversStored() const { return IsLedgerLoaded(); }
    // The runs and table chips the database holds, from the chips worker once it is done with the run-start
    // record runStartId (its thread; also for tests and fuzzing, with GetRunStartId). Takes both locks.
    void OnLedgerLoaded(int64_t runStartId, const CRunLedger& ledger);
    int64_t GetRunStartId() const { return m_runStartId.load(); }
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
    // Game servers say they are alive: a silent link is closed.
    bool MayStaySilent(const CPlayer* connection) const override { return false; }
    // For tests: a shorter bound on a link's silence.
    void SetLinkSilenceMs(int ms) { SetIdleLimitMs(ms); }
    // Queues the count of seconds of running time, with the runs whose links are alive now (the cleanup
    // thread every RUN_TICK_MS and at the end; tests). Takes this entity's connection lock.
    void CountRunningTime(int seconds);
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

    int QueryBankroll(CPlayer* connection, const MsgBankrollRequest& request);
    // A registration: taken, refused, or (while the start's figures are not there) kept until they are.
    // Answers it; a registration without a hand key closes the link. Connection lock held.
    void TakeRegistration(CPlayer* connection, const MsgGameServerInfo& info);
    // The hand key of the game server that runs in this process (0: none), set before it links: its
    // registration ends the runs of the in-process game servers before it, whatever their address, and no
    // newcomer of its name and address is taken while it goes on.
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

    // The account's bank as a log-on finds it: the bank the database gives (storedBank: stored total less
    // chips at tables; none when the database failed) when no purchase, return or run's end of the account
    // is on its way to the database (nor stored since storedSample was taken, which the read may lack), or
    // when no log-on opened the account before; else the live bank. Log-on server's connection lock held.
    int64_t OpenAccount(int accountId, std::optional<int64_t> storedBank, uint64_t storedSample = 0);
    // Whether a bank read now can be taken as it is (see OpenAccount). Log-on server's connection lock held.
    bool IsBankSettled(int accountId, uint64_t storedSample);
    // Whether OpenAccount has a right figure now: the bank read, or the live bank. Log-on server's connection
    // lock held.
    bool CanOpenAccount(int accountId, uint64_t storedSample);
    // Taken before a log-on reads the bank: how many purchases, returns and run's ends of the account were
    // stored in this server's life. Log-on server's connection lock held.
    uint64_t SampleStored(int accountId);
    // What the chips worker stored (its thread): moves the figures under the log-on server's connection lock,
    // then, under this entity's connection lock alone, answers the decided purchases and says the stored
    // places on the runs' live links.
    void OnChipsDone(const std::vector<CChipsDone>& done);
    // Lets the chips worker tell this server of stored changes, of its way through the queue and of the
    // start's figures; before the worker starts. The worker must stop before this server goes.
    void AttachChipsWorker(CDataOperation& worker);
    // The bank, and the chips out at tables, of a known account; -1 when unknown. Log-on server's
    // connection lock held.
    int64_t GetBank(int accountId);
    int64_t GetChipsAtTables(int accountId);
    // The chips at the tables of one run that has not ended, per account (for tests). Log-on server's
    // connection lock held.
    std::unordered_map<int, int64_t> GetRunChips(uint32_t runKey);
    // For a host in the same process (the single-player edition's lobby): whether the account has chips at
    // tables or chips changes not yet stored (those held for the end of a hand included). bank, when given,
    // gets the bank as it stands (-1 for an account no log-on opened). Takes the log-on server's connection
    // lock.
    bool HasChipsOut(int accountId, int64_t* bank = nullptr);
    // For tests and fuzzing: the account starts again with this bank and no chips at tables.
    void ResetAccount(int accountId, int64_t bank)
    {
        m_accounts[accountId] = SAccountChips();
        m_accounts[accountId].bank = bank;
        m_accounts[accountId].opened = true;
    }

    // For tests: every append to the chips queue fails, as a full disk or an I/O error makes it fail.
    void SetAppendsFail(bool fail) { m_appendsFail.store(fail); }
    // For tests: a shorter wait before a registration kept while the store refuses is answered.
    void SetParkedRefusalMs(int ms) { m_parkedRefusalMs.store(ms); }
    // The operator's text for a game server's MsgRunGap: the run's game server (name, ip, mainPort), whether
    // the link delivers a closed run's kept records, what the account database has stored of the run
    // (storedPlace), the first place the game server holds past the gap, and the records it holds with the
    // accounts they name (accountCount in all, the first of them listed).
    static std::string RunBehindText(const std::string& name, const std::string& ip, int mainPort, bool kept,
                                     int64_t storedPlace, int64_t heldFrom, int records,
                                     const std::vector<int32_t>& listed, int accountCount);
    // The operator's text for a record that came beyond the run's next place (place, while the run's places
    // are taken up to taken).
    static std::string GapMetText(const std::string& name, const std::string& ip, int mainPort, int64_t place,
                                  int64_t taken);
    static constexpr const char* RUN_BEHIND_TEXT =
        "The account database is behind the run of the game server ";
    static constexpr const char* GAP_MET_TEXT = "A gap in the run of the game server ";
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
        bool kept = false;   // the registration delivers a closed run's kept records
        // A run's registration kept until the start's figures are there.
        bool parked = false;
        MsgGameServerInfo parkedInfo;
        int64_t parkedAtMs = 0; // on the process clock
    };

    // Checks a link's first record; false when the link must be closed.
    bool CheckProof(CPlayer* connection, const char* body, int length, int type);
    void DropUnprovenLinks();

    struct SAccountChips
    {
        int64_t bank = 0;
        bool opened = false;  // a log-on has set the bank
        int64_t atTables = 0; // at the tables of runs that have not ended, as their completed hands left them
        // Records of the account the chips worker has not done with: chips changes (until their hand's end
        // is stored or void), purchases and returns, and ended runs' table chips.
        int64_t queued = 0;
        // Of those, the ones that move the bank the database gives: purchases, returns, ended runs' chips.
        int64_t bankQueued = 0;
        uint64_t bankStored = 0; // such records stored in this server's life
    };
    // The chips of one game server run that has not ended.
    struct SRunChips
    {
        std::string name;
        std::string ip;
        int mainPort = 0;
        bool inProcess = false;
        // Per account: bought, less returned, plus the changes of completed hands.
        std::unordered_map<int, int64_t> atTables;
        // The changes of hands not yet ended, by table and hand: account and change.
        std::map<std::pair<int, int>, std::vector<std::pair<int, int32_t>>> openHands;
    };
    // A purchase of a run's place: its answer once the chips worker decided it.
    struct SPurchase
    {
        bool decided = false;
        MsgChipsReply answer;
    };
    // The places of a run's order: the last one taken into the chips queue and the last one stored, and its
    // purchases (kept until the run ends, so that one sent again is answered again).
    struct SRunPlaces
    {
        int64_t taken = 0;
        int64_t stored = 0;
        bool closed = false; // its game server closed it: the run ends once the close is stored
        std::map<int64_t, SPurchase> purchases;
    };
    // Before the chips queue is opened there is nothing to wait for.
    bool IsLedgerLoaded() const { return m_ledgerLoaded.load() || m_runStartId.load() == 0; }
    // The run ended: the chips at its tables as their last completed hands left them go back to the
    // banks, its open hands' changes are no longer awaited. Log-on server's connection lock held.
    void EndRun(uint32_t runKey);
    // The run's chips, or null for none (runKey 0 or not a run that goes on). Log-on server's connection
    // lock held.
    SRunChips* FindRun(uint32_t runKey);
    // Whether a registered link of the run is open. Connection lock held.
    bool HasLiveLink(uint32_t runKey);
    // Takes the registrations kept until the start's figures came. Takes the connection lock.
    void TakeParkedRegistrations();
    // Answers REGISTRATION_NOT_STORED to the registrations kept for PARKED_REFUSAL_MS or more while the
    // chips worker finds the account database refusing to store.
    void RefuseParkedRegistrations();
    // A fresh id for a chips queue record.
    int64_t NextRecordId();
    // Moves the run's table chips of the account by amount (log-on server's connection lock held).
    void MoveRunChips(SRunChips& run, int accountId, int64_t amount);

    // A record with its run's place from a registered link: a place taken before is not taken again (a
    // purchase decided is answered again, a place stored is said stored again); the next place is queued
    // by its handler below; a gap, a record not written down or a record of a run that ended closes the
    // link, whose game server sends again from the first place not stored. Connection lock held.
    void TakeRunRecord(CPlayer* connection, const char* body, int length);
    // A game server's word that what it holds of its link's run does not follow on from the run's stored
    // place: checked against the run's places, told to the operator once for the run, and the link closed.
    // Connection lock held.
    void TakeRunGap(CPlayer* connection, const char* body, int length);
    // The handlers of a run's next place. Each appends exactly one chips queue record carrying the run and
    // place (a RELAY_RUN_PLACE where nothing moves: a return of nothing, a record of no account, a hand
    // end of hand 0, a record of a run that ended) and only then moves the figures in memory. 1, or -1
    // when the append failed (nothing changed). Take the log-on server's connection lock.
    int BuyChips(uint32_t runKey, int64_t place, const MsgChipsRequest& request);
    int ReturnChips(uint32_t runKey, int64_t place, const MsgReturnChips& request);
    int QueueChipsChange(uint32_t runKey, int64_t place, const MsgChipsChange& message);
    int QueueHandChipsChange(uint32_t runKey, int64_t place, const MsgHandChipsChange& message);
    int QueueHandEnd(uint32_t runKey, int64_t place, const MsgHandEnd& message);
    int QueueHandResult(uint32_t runKey, int64_t place, const MsgHandResult& message);
    // The run's game server closes: nothing of the run follows, and the run ends (EndRun) once the chips
    // worker has stored the close, which ends it in the database.
    int CloseRun(uint32_t runKey, int64_t place);
    int QueuePlace(uint32_t runKey, int64_t place);
    // The answer to a purchase of this place, wrapped with it.
    void SendAnswer(CPlayer* connection, int64_t place, const MsgChipsReply& answer);
    void SendStored(CPlayer* connection, uint32_t runKey, int64_t place);

    // The account's chips, made when missing. Log-on server's connection lock held.
    SAccountChips& Account(int accountId);
    // The account's chips, or null when no log-on opened it. Log-on server's connection lock held.
    SAccountChips* FindAccount(int accountId);
    // The first log-on connection of this account (log-on server's connection lock held), or null.
    CPlayer* FindLogonConnection(int accountId);
    // Appends a record to the chips queue: 1, or -1 when it could not be written (the operator is told
    // once, until an append succeeds again).
    int AppendChipsRecord(const void* record, int length);
    // Gives the chips change its id and place and appends it, counted as queued. Appended under the log-on
    // server's lock, so the chips worker cannot report it stored before it is counted. A change of a run
    // that ended, or of no account, is a place that changes nothing.
    int QueueChipsRecord(RelayHandChipsChange& record, uint32_t runKey, int64_t place);
    void DropGameServer(CPlayer* connection);
    // A bank read from the account database for an offer: the account, how many of its bank's records were
    // stored before the read (SampleStored), and the figure (none before the read or when it failed).
    struct SStoredBank
    {
        int accountId = 0;
        uint64_t sample = 0;
        std::optional<int64_t> bank;
    };
    // The account's bank (stored total less chips at tables) read on this entity's own connection to the
    // chips worker's file, opened when first needed; none when there is no such file or the read failed.
    // Takes only m_storeMutex: called with no lock of the log-on server held.
    std::optional<int64_t> ReadStoredBank(int accountId);
    // The bank offered for an account a log-on opened: the bank read (stored) is taken into memory when it
    // is of this account and the account is settled since its sample (IsBankSettled); else the live bank
    // stands. -1 when no log-on opened the account. Log-on server's connection lock held.
    int64_t OfferBank(int accountId, const SStoredBank& stored);
    // Looks the session up under the log-on server's lock, reads the account's bank from the database with
    // that lock let go, and looks again to offer it: -1 no such session (no answer), 0 its log-on is still
    // queued, 1 reply filled (refused replies carry only their type).
    int EvaluateIdentity(const MsgIdentityCheck& request, MsgIdentityReply& reply);
    // One look at the session under the log-on server's lock (EvaluateIdentity); stored gets the account and
    // its sample when it is not that of the session's account yet.
    int FillIdentityReply(const MsgIdentityCheck& request, MsgIdentityReply& reply, SStoredBank& stored);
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
    // The id of this life's run-start record (0: the queue is not open).
    std::atomic<int64_t> m_runStartId{0};
    // The start's figures are there: set by OnLedgerLoaded, or at once when the queue could not be had.
    std::atomic<bool> m_ledgerLoaded{false};
    std::atomic<int> m_parkedRegistrations{0};
    std::atomic<int> m_parkedRefusalMs{PARKED_REFUSAL_MS};
    // The chips worker, attached before it starts; it stops before this server goes.
    std::atomic<CDataOperation*> m_chipsWorker{nullptr};
    std::atomic<int64_t> m_lastTickMs{0}; // the last count of the running time (0: none yet)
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
    // Each ended run's last place taken into the chips queue (every such place is stored, in order).
    std::unordered_map<uint32_t, int64_t> m_endedRuns;
    // Guarded by the log-on server's connection lock: the runs whose order met a gap in this server's life
    // (each told to the operator once); their registrations are refused.
    std::unordered_set<uint32_t> m_gapRuns;
    // Guarded by the log-on server's connection lock: the places of each run that has not ended (and of a
    // closed one until its close is stored).
    std::unordered_map<uint32_t, SRunPlaces> m_places;
    std::atomic<bool> m_appendsFail{false};  // tests only
    std::atomic<bool> m_appendFailed{false}; // the last append failed and the operator was told
    std::atomic<uint32_t> m_inProcessRun{0};
    std::unordered_set<uint32_t> m_refusedNewcomers; // guarded by the connection lock: told once each
    std::mutex m_parkedMutex;
    std::vector<SParkedCheck> m_parked; // guarded by m_parkedMutex
    CIdentityWaitThread m_identityThread;
    // The connection that reads banks for offers: the chips worker's file (set when it is attached), opened
    // when first read. All three guarded by m_storeMutex.
    std::mutex m_storeMutex;
    std::string m_storeFile;
    CADODatabase m_store;
    CAccountSystem m_storeAccounts{&m_store};
};
