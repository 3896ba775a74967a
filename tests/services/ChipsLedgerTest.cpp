// Where every chip is, as one rule over generated sequences. An account's chips are in its bank or at the
// tables of game server runs that have not ended: purchases move them to a table, returns and a run's end
// move them back, a hand's end changes the table and the stored total together, and a purchase is granted
// exactly when the bank the store gives at its moment holds it. Random sequences of purchases, returns, hand
// changes, hand ends, broken links (with records in flight, by the silence bound, with a purchase's answer
// lost), game servers that close cleanly (linked, or while their link is down), game servers that start
// again with a new key, newcomers of the same name, runs silent beyond the bound, operator edits of stored
// totals beside the server, an account database that refuses to store for a while (locked, full, failing in
// the middle of a batch), and database server restarts (closed, or killed with records still queued) run
// against the real database server, chips worker and account database; after every step the database, the
// database server and a model of the rule must agree, and the sum of the stored totals moves only by the
// edits.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/ADORecordset.h"
#include "services/AccountSystem.h"
#include "services/DataOperation.h"
#include "services/DatabaseServer.h"
#include "services/LoginServer.h"
#include "services/UserSystem.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/RemoteGame.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Wait.h"

namespace {

const int ACCOUNTS = 3;
const int START_BANK = 1000;
const int RUNS = 2;
const char* PASSWORD = "pw";

// The name of the account with this index.
std::string Name(int index)
{
    std::string name = "p";
    name += std::to_string(index);
    return name;
}

// One life of the log-on side (log-on server, database server, chips worker) over a work folder that
// outlives it, started as the console starts it.
class CServerLife
{
public:
    CServerLife(const std::string& database, const std::string& folder)
    {
        m_login = std::make_unique<CLoginServer>(database, folder);
        m_login->SetNoticeHandler([this](const std::string& text) { Told(text); });
        m_login->Init("127.0.0.1", 0, 0);
        CDatabaseServer& server = m_login->DatabaseServer();
        server.Init("", 0, 1);
        server.OpenChipsRelay();
        m_login->Start();
        m_login->StartReceive();
        server.StartListening();
        server.StartReceive();
        m_worker = std::make_unique<CDataOperation>(database, folder);
        m_worker->SetNoticeHandler([this](const std::string& text) { Told(text); });
        // Refusals of the account database are tried again soon.
        m_worker->SetStorePauses(5, 40, 20);
        server.AttachChipsWorker(*m_worker);
        m_worker->StartChipsRelayThread();
        EXPECT_EQ(m_login->SocketServer().WaitListening(5000), 1);
        EXPECT_EQ(server.WaitListening(5000), 1);
    }
    // The close path: the chips worker stores what is queued, then the log-on side goes.
    void Close()
    {
        m_worker.reset();
        m_login.reset();
    }
    // As a kill leaves it: what is queued stays in the queue for the next life.
    void Kill()
    {
        m_worker->Abandon();
        m_worker.reset();
        m_login.reset();
    }

    CLoginServer& Login() { return *m_login; }
    CDatabaseServer& Database() { return m_login->DatabaseServer(); }
    CDataOperation& Worker() { return *m_worker; }
    // How many texts told the operator so far hold part.
    int CountTold(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(m_toldMutex);
        int count = 0;
        for (const std::string& text : m_told)
            count += text.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    void Told(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_toldMutex);
        m_told.push_back(text);
    }

    std::mutex m_toldMutex;
    std::vector<std::string> m_told; // guarded by m_toldMutex
    std::unique_ptr<CLoginServer> m_login;
    std::unique_ptr<CDataOperation> m_worker;
};

// A game server run as the model sees it.
struct SRun
{
    std::string name;
    int port = 0;
    uint32_t key = 0;
    std::unique_ptr<CRemoteGame> link;         // the scripted game server of the run, over its links
    int hand = 0;                              // the open hand's number, 0 when none
    int hands = 0;                             // hands begun by this key
    std::map<int, int64_t> atTables;           // per account index, as completed hands left them
    std::vector<std::pair<int, int32_t>> open; // the open hand's changes: account index and change
};

class CLedgerModel
{
public:
    explicit CLedgerModel(uint32_t seed) : m_random(seed), m_nextKey(seed * 1000 + 1)
    {
        m_folder = m_database.Folder().Path().string();
        CADODatabase database;
        EXPECT_TRUE(database.Open(m_database.ConnectionString()));
        CUserSystem users(&database);
        for (int a = 0; a < ACCOUNTS; ++a) {
            const std::string name = Name(a);
            EXPECT_EQ(users.AddUser(name, PASSWORD, START_BANK), 1);
            m_total[a] = START_BANK;
            m_bank[a] = START_BANK;
        }
        EXPECT_TRUE(m_reader.Open(m_database.ConnectionString()));
        for (int a = 0; a < ACCOUNTS; ++a) {
            CADOCommand select(&m_reader, "select accountID as value from [user] where username=?");
            select.AddParameter(Name(a));
            m_accounts[a] = static_cast<int>(QueryCommand(select));
        }
        for (int r = 0; r < RUNS; ++r) {
            m_runs[r].name = "Game" + std::to_string(r);
            m_runs[r].port = 4000 + r;
            m_runs[r].key = m_nextKey++;
        }
        StartLife();
    }
    ~CLedgerModel()
    {
        for (SRun& run : m_runs)
            run.link.reset();
        m_players.clear();
        if (m_life)
            m_life->Close();
        m_reader.Close();
    }

    void Step()
    {
        m_event.clear();
        const int pick = Draw(105);
        if (pick >= 100)
            StoreRefused();
        else if (pick < 25)
            Buy();
        else if (pick < 46)
            Change();
        else if (pick < 57)
            EndHand();
        else if (pick < 66)
            Return();
        else if (pick < 69)
            RelinkSameKey();
        else if (pick < 73)
            CutWithRecordsInFlight();
        else if (pick < 75)
            SilenceBound();
        else if (pick < 79)
            LostPurchaseAnswer();
        else if (pick < 83)
            Edit();
        else if (pick < 85)
            NewKey();
        else if (pick < 87)
            Newcomer();
        else if (pick < 90)
            CleanClose();
        else if (pick < 92)
            CloseWhileDown();
        else if (pick < 94)
            Restart(false);
        else if (pick < 96)
            Restart(true);
        else if (pick < 98)
            KillWithRecordsQueued();
        else
            SilentBeyondTheBound();
    }

    // The rule, checked once everything sent is stored.
    void Check(const std::string& step)
    {
        SCOPED_TRACE(step + ": " + m_event);
        Settle();
        int64_t sum = 0;
        for (int a = 0; a < ACCOUNTS; ++a) {
            SCOPED_TRACE("account " + std::to_string(a));
            const int64_t stored =
                Query("select totalChips as value from [user] where accountID=?", m_accounts[a]);
            ASSERT_EQ(stored, m_total[a]);
            sum += stored;
            int64_t atLiveTables = 0;
            for (const SRun& run : m_runs) {
                const auto found = run.atTables.find(a);
                const int64_t chips = found == run.atTables.end() ? 0 : found->second;
                atLiveTables += chips;
                CADOCommand select(&m_reader, "select coalesce(sum(chips),0) as value from TableChips where "
                                              "gameServer=? and accountID=?");
                select.AddParameter(static_cast<int64_t>(run.key)).AddParameter(m_accounts[a]);
                ASSERT_EQ(QueryCommand(select), chips) << run.name;
            }
            // The bank and the chips at the tables of live runs make the stored total.
            ASSERT_EQ(m_bank[a] + atLiveTables, m_total[a]);
            CAccountSystem accounts(&m_reader);
            int64_t bank = -1;
            ASSERT_EQ(accounts.GetBankByAccount(m_accounts[a], bank), 1);
            ASSERT_EQ(bank, m_bank[a]);
            // The live figure follows the store from the account's first purchase after an edit.
            if (!m_edited[a]) {
                m_life->Login().LockConnections();
                const int64_t live = m_life->Database().GetBank(m_accounts[a]);
                m_life->Login().UnlockConnections();
                ASSERT_EQ(live, m_bank[a]);
            }
        }
        // No chip was made or lost: the sum moves only by the operator's edits.
        ASSERT_EQ(sum, static_cast<int64_t>(ACCOUNTS) * START_BANK + m_edits);
    }

private:
    int Draw(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }
    SRun& AnyRun() { return m_runs[Draw(RUNS)]; }
    int64_t Held(const SRun& run, int a) const
    {
        const auto found = run.atTables.find(a);
        int64_t held = found == run.atTables.end() ? 0 : found->second;
        for (const auto& [account, change] : run.open)
            if (account == a)
                held += change;
        return held;
    }
    int64_t AtLiveTables(int a) const
    {
        int64_t chips = 0;
        for (const SRun& run : m_runs) {
            const auto found = run.atTables.find(a);
            chips += found == run.atTables.end() ? 0 : found->second;
        }
        return chips;
    }
    void MoveAtTable(SRun& run, int a, int64_t chips)
    {
        run.atTables[a] += chips;
        if (run.atTables[a] == 0)
            run.atTables.erase(a);
    }
    // A purchase is granted exactly when the bank the store gives at its moment holds it.
    void Bought(SRun& run, int a, int amount, int granted)
    {
        const int expected = amount <= m_bank[a] ? amount : 0;
        ASSERT_EQ(granted, expected) << "buy " << amount << " with a bank of " << m_bank[a];
        m_bank[a] -= granted;
        MoveAtTable(run, a, granted);
        m_edited[a] = false;
    }

    void Buy()
    {
        SRun& run = AnyRun();
        const int a = Draw(ACCOUNTS);
        const int amount = 1 + Draw(static_cast<int>(std::max<int64_t>(0, m_bank[a])) + 20);
        m_event = run.name + " buys " + std::to_string(amount) + " for " + std::to_string(a);
        Bought(run, a, amount, run.link->Buy(m_accounts[a], amount));
    }

    void Change(SRun& run)
    {
        std::vector<int> losers;
        for (int a = 0; a < ACCOUNTS; ++a)
            if (Held(run, a) > 0)
                losers.push_back(a);
        if (losers.empty())
            return;
        const int loser = losers[static_cast<size_t>(Draw(static_cast<int>(losers.size())))];
        const int winner = (loser + 1 + Draw(ACCOUNTS - 1)) % ACCOUNTS;
        const int32_t chips = 1 + Draw(static_cast<int>(Held(run, loser)));
        if (run.hand == 0)
            run.hand = ++run.hands;
        m_event += run.name + " hand " + std::to_string(run.hand) + ": " + std::to_string(loser) + " loses " +
                   std::to_string(chips) + " to " + std::to_string(winner) + "; ";
        run.link->Change(m_accounts[loser], -chips, run.hand);
        run.link->Change(m_accounts[winner], chips, run.hand);
        run.open.emplace_back(loser, -chips);
        run.open.emplace_back(winner, chips);
    }
    void Change() { Change(AnyRun()); }

    void EndHand(SRun& run)
    {
        if (run.hand == 0)
            return;
        m_event += run.name + " ends hand " + std::to_string(run.hand) + "; ";
        run.link->End(run.hand);
        for (const auto& [a, change] : run.open) {
            MoveAtTable(run, a, change);
            m_total[a] += change;
        }
        run.open.clear();
        run.hand = 0;
    }
    void EndHand() { EndHand(AnyRun()); }

    void Return(SRun& run, int a, int chips)
    {
        const int64_t held = Held(run, a);
        m_event += run.name + " returns " + std::to_string(chips) + " of " + std::to_string(held) + " to " +
                   std::to_string(a) + "; ";
        run.link->Return(m_accounts[a], chips);
        // A run gives back at most what it holds for the account.
        const int64_t returned = std::max<int64_t>(0, std::min<int64_t>(chips, held));
        m_bank[a] += returned;
        MoveAtTable(run, a, -returned);
    }
    void Return()
    {
        SRun& run = AnyRun();
        const int a = Draw(ACCOUNTS);
        Return(run, a, 1 + Draw(static_cast<int>(std::max<int64_t>(0, Held(run, a))) + 5));
    }

    // Records that need no answer: hand changes, hand ends and returns.
    void SomeRecords(SRun& run)
    {
        const int count = 1 + Draw(4);
        for (int i = 0; i < count; ++i) {
            const int what = Draw(3);
            if (what == 0)
                Change(run);
            else if (what == 1)
                EndHand(run);
            else {
                const int a = Draw(ACCOUNTS);
                Return(run, a, 1 + Draw(static_cast<int>(std::max<int64_t>(0, Held(run, a))) + 5));
            }
        }
    }

    // The link breaks and comes back with the same key: the run goes on, its open hand too.
    void RelinkSameKey()
    {
        SRun& run = AnyRun();
        m_event = run.name + " links again";
        Unlink(run);
        Relink(run);
    }

    // Records written into a link that dies: never read (held back in the dead link's buffers), or written
    // just before the cut. The next link of the run delivers them.
    void CutWithRecordsInFlight()
    {
        SRun& run = AnyRun();
        const bool neverRead = Draw(2) == 0;
        m_event = run.name + (neverRead ? " loses records in a dead link: " : " is cut after writing: ");
        run.link->HoldBack(neverRead);
        SomeRecords(run);
        Unlink(run);
        Relink(run);
    }

    // Every link silent beyond the bound is closed by the database server; the runs link again.
    void SilenceBound()
    {
        m_event = "the links fall silent beyond the bound";
        m_life->Database().SetLinkSilenceMs(200);
        ASSERT_TRUE(WaitUntil([&] { return m_life->Login().GetDirectory().m_count == 0; }, 10000));
        m_life->Database().SetLinkSilenceMs(CDatabaseServer::LINK_SILENCE_MS);
        for (SRun& run : m_runs)
            Relink(run);
    }

    // A purchase whose answer the link loses: the next link sends it again and gets the decision made
    // when it was first read. The chips go to the seat, or (no seat took them) back to the bank.
    void LostPurchaseAnswer()
    {
        SRun& run = AnyRun();
        const int a = Draw(ACCOUNTS);
        const int amount = 1 + Draw(static_cast<int>(std::max<int64_t>(0, m_bank[a])) + 20);
        m_event = run.name + " loses the answer to a purchase of " + std::to_string(amount) + " for " +
                  std::to_string(a) + "; ";
        const int64_t place = run.link->BuyAndCut(m_accounts[a], amount);
        WaitUnlinked(run);
        Relink(run);
        const int granted = run.link->WaitAnswer(place);
        Bought(run, a, amount, granted);
        if (granted > 0 && Draw(2) == 0)
            Return(run, a, granted);
    }

    // The operator sets a stored total beside the server, as the configuration library does: up, down, or
    // below what the account has at tables, while the player is logged on.
    void Edit()
    {
        const int a = Draw(ACCOUNTS);
        const int64_t atTables = AtLiveTables(a);
        int64_t total = m_total[a];
        const int kind = Draw(3);
        if (kind == 0)
            total += 1 + Draw(500);
        else if (kind == 1)
            total -= Draw(static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(total, 300))));
        else
            total = atTables - 1 - Draw(100);
        m_event = "the operator sets " + std::to_string(a) + "'s total from " + std::to_string(m_total[a]) +
                  " to " + std::to_string(total) + " with " + std::to_string(atTables) + " at tables";
        CADOCommand update(&m_reader, "update [user] set totalChips=? where accountID=?");
        update.AddParameter(total).AddParameter(m_accounts[a]);
        update.Execute();
        m_edits += total - m_total[a];
        m_bank[a] += total - m_total[a];
        m_total[a] = total;
        m_edited[a] = true;
    }

    // The game server closes cleanly: its run ends once every record is stored, its table chips are back
    // in the banks at once, and its key links no more. It starts again with a new key.
    void CleanClose()
    {
        SRun& run = AnyRun();
        m_event = run.name + " closes cleanly";
        ASSERT_TRUE(run.link->CloseRun());
        EndRun(run);
        FreshRun(run);
    }

    // The game server closes while its link is down: what it could not deliver, its close included, is
    // kept and delivered under the run's key on a later link (maybe to a database server started again)
    // before the new run of its name registers.
    void CloseWhileDown()
    {
        SRun& run = AnyRun();
        m_event = run.name + " closes while its link is down: ";
        Unlink(run);
        run.link->HoldBack(true);
        SomeRecords(run);
        MsgRunClose close;
        close.handKey = run.key;
        const int64_t last = run.link->Post(close);
        if (Draw(2) == 0) {
            // Its game server starts again with the database server: the kept records go first.
            m_event += "(database server closed meanwhile) ";
            Restart(false);
        } else {
            Relink(run);
        }
        ASSERT_TRUE(run.link->WaitStored(last));
        EndRun(run);
        FreshRun(run);
    }

    // The account database refuses to store for a while: another connection holds its write lock (an
    // operator's open transaction), every transaction fails at once, or the disk fills or an I/O error
    // strikes in the middle of a batch and takes the transaction with it. Records keep coming; none of a
    // refused batch is stored or said stored until it works again, and the operator is told once when storing
    // stops and once when it goes on. Sometimes the server closes meanwhile: the records stay in the chips
    // queue and the next life stores them.
    void StoreRefused()
    {
        // 0: another connection holds the write lock; 1: every transaction fails as it begins; 2: the disk
        // fills in the middle of a batch; 3: an I/O error ends the transaction in the middle of a batch.
        const int kind = Draw(4);
        const bool closeMeanwhile = Draw(3) == 0;
        const char* kinds[] = {"another connection holds the write lock: ", "every transaction fails: ",
                               "the disk fills midway: ", "an I/O error strikes midway: "};
        m_event = kinds[kind];
        Settle();
        const int stopped = m_life->CountTold(CDataOperation::STORING_STOPPED_TEXT);
        const int resumed = m_life->CountTold(CDataOperation::STORING_RESUMED_TEXT);
        const int tries = m_life->Worker().GetRefusedTries();
        CADODatabase& worker = m_life->Worker().Database();
        CADODatabase holder;
        if (kind == 1) {
            worker.SetRefuseTransactions(true);
        } else {
            // A failure in the middle of a batch strikes once the records are queued behind the lock.
            ASSERT_TRUE(holder.Open(m_database.ConnectionString()));
            holder.SetBusyTimeout(5000);
            holder.BeginTransaction();
        }
        for (SRun& run : m_runs)
            SomeRecords(run);
        ASSERT_TRUE(WaitUntil([&] { return m_life->Worker().GetRefusedTries() >= tries + 1; }, 10000));
        const std::string queue = m_folder + "/" + CDataOperation::CHIPS_QUEUE_FILE;
        if (kind >= 2) {
            // Every record sent is in the chips queue once a bank request behind it is answered.
            for (SRun& run : m_runs) {
                if (run.link && run.link->Link().IsOpen()) {
                    ASSERT_GE(run.link->Bank(m_accounts[0]), 0) << run.name;
                }
            }
            const int struck = m_life->Worker().GetRefusedTries();
            if (kind == 2) {
                const int pages = Draw(3);
                m_event += std::to_string(pages) + " page(s) more; ";
                worker.SetGrowthLimit(pages);
            } else {
                const int every = 2 + Draw(40);
                m_event += "every " + std::to_string(every) + "th statement; ";
                worker.SetTransactionFault(every,
                                           Draw(2) == 0 ? 10 /* SQLITE_IOERR */ : 13 /* SQLITE_FULL */);
            }
            holder.RollbackTransaction();
            // Refused again and again, or (the failure never met) all stored.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    std::error_code error;
                    return m_life->Worker().GetRefusedTries() >= struck + 2 ||
                           (std::filesystem::file_size(queue, error) == 0 && !error);
                },
                10000));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return m_life->Worker().GetRefusedTries() >= tries + 2; }, 10000));
        }
        ASSERT_EQ(m_life->CountTold(CDataOperation::STORING_STOPPED_TEXT), stopped + 1);
        auto lift = [&] {
            holder.RollbackTransaction();
            worker.SetRefuseTransactions(false);
            worker.SetGrowthLimit(-1);
            worker.SetTransactionFault(0, 0);
        };
        if (closeMeanwhile) {
            // The close leaves the refused records in the chips queue; the next life stores them first.
            m_event += "(the server closes meanwhile) ";
            for (SRun& run : m_runs)
                if (run.link)
                    run.link->Close();
            m_players.clear();
            m_life->Close();
            m_life.reset();
            holder.RollbackTransaction();
            for (bool& edited : m_edited)
                edited = false;
            StartLife();
            return;
        }
        lift();
        Settle();
        ASSERT_TRUE(WaitUntil(
            [&] { return m_life->CountTold(CDataOperation::STORING_RESUMED_TEXT) == resumed + 1; }, 5000));
        ASSERT_EQ(m_life->CountTold(CDataOperation::STORING_STOPPED_TEXT), stopped + 1);
    }

    // The game server went away and started again: a new key of the same name ends the old run.
    void NewKey()
    {
        SRun& run = AnyRun();
        m_event = run.name + " starts again with a new key";
        Unlink(run);
        EndRun(run);
        FreshRun(run);
    }

    // A copy with a forgotten configuration: same name and address, a new key, while the run is linked.
    void Newcomer()
    {
        SRun& run = AnyRun();
        m_event = run.name + " meets a newcomer";
        CRemoteGame copy(m_life->Database().GetPort(), KeyFile(), m_nextKey++, run.name, run.port);
        ASSERT_EQ(copy.Registration(), REGISTRATION_NAME_IN_USE);
    }

    // The database server stops (closed after storing everything, or killed) and starts again; the game
    // servers link again with their keys and the players log on again.
    void Restart(bool kill)
    {
        m_event += kill ? " (database server killed)" : " (database server closed)";
        if (!kill)
            Settle();
        for (SRun& run : m_runs)
            if (run.link)
                run.link->Close();
        m_players.clear();
        if (kill)
            m_life->Kill();
        else
            m_life->Close();
        m_life.reset();
        for (bool& edited : m_edited)
            edited = false;
        StartLife();
    }

    // The database server is killed with records still in the chips queue, not yet stored: the next life
    // stores them first, and the game servers' records sent again are not stored twice.
    void KillWithRecordsQueued()
    {
        m_event = "records queued: ";
        for (SRun& run : m_runs)
            SomeRecords(run);
        Restart(true);
    }

    // A game server vanishes and the database server runs beyond the bound without a word from it: at the
    // next start its run has ended, and it starts again with a new key.
    void SilentBeyondTheBound()
    {
        SRun& run = AnyRun();
        m_event = run.name + " silent beyond the bound";
        Unlink(run);
        Settle();
        m_life->Database().CountRunningTime(static_cast<int>(CAccountSystem::RUN_SILENCE_LIMIT_S) + 1);
        const uint32_t old = run.key;
        EndRun(run);
        run.link.reset();
        run.key = m_nextKey++;
        Restart(false);
        CRemoteGame back(m_life->Database().GetPort(), KeyFile(), old, run.name, run.port);
        ASSERT_EQ(back.Registration(), REGISTRATION_RUN_ENDED);
    }

    void EndRun(SRun& run)
    {
        for (const auto& [a, chips] : run.atTables)
            m_bank[a] += chips;
        run.atTables.clear();
        run.open.clear();
        run.hand = 0;
        run.hands = 0;
    }

    // The run's game server starts again with a new key; the ended key links no more.
    void FreshRun(SRun& run)
    {
        const uint32_t old = run.key;
        run.link.reset();
        WaitUnlinked(run);
        run.key = m_nextKey++;
        Link(run);
        CRemoteGame back(m_life->Database().GetPort(), KeyFile(), old, run.name, run.port);
        ASSERT_EQ(back.Registration(), REGISTRATION_RUN_ENDED);
    }

    // The database server has seen the links go once the directory lists only the runs linked.
    void WaitUnlinked(SRun& gone)
    {
        int linked = 0;
        for (const SRun& other : m_runs)
            linked += &other != &gone && other.link && other.link->Link().IsOpen() ? 1 : 0;
        ASSERT_TRUE(WaitUntil([&] { return m_life->Login().GetDirectory().m_count == linked; }, 5000));
    }

    void Unlink(SRun& run)
    {
        run.link->Close();
        WaitUnlinked(run);
    }

    void Relink(SRun& run)
    {
        ASSERT_EQ(run.link->Relink(m_life->Database().GetPort()), REGISTRATION_TAKEN) << run.name;
    }

    void Link(SRun& run)
    {
        run.link = std::make_unique<CRemoteGame>(m_life->Database().GetPort(), KeyFile(), run.key, run.name,
                                                 run.port);
        ASSERT_EQ(run.link->Registration(), REGISTRATION_TAKEN) << run.name;
    }

    std::string KeyFile() const { return m_folder + "/" + CDatabaseServer::LINK_KEY_FILE; }

    void StartLife()
    {
        m_life = std::make_unique<CServerLife>(m_database.Path(), m_folder);
        for (int a = 0; a < ACCOUNTS; ++a) {
            m_players.emplace_back(std::make_unique<CProtocolClient>());
            CProtocolClient& player = *m_players.back();
            ASSERT_TRUE(player.Connect(m_life->Login().GetPort()));
            MsgLogon logon;
            WriteWireText(logon.userName, Name(a));
            WriteWireText(logon.password, PASSWORD);
            logon.version = 160;
            ASSERT_TRUE(player.SendRecord(logon));
            std::vector<char> body;
            ASSERT_TRUE(player.ReadFrameOfType(MSG_LOGON_REPLY, body, 10000));
            ASSERT_EQ(RecordFrom<MsgLogonReply>(body.data(), static_cast<int>(body.size())).result,
                      LOGON_ACCEPTED);
        }
        for (SRun& run : m_runs) {
            if (run.link)
                Relink(run);
            else
                Link(run);
        }
    }

    // Everything sent has been stored (the database server said so on every link) and the chips worker's
    // queue is empty.
    void Settle()
    {
        for (SRun& run : m_runs) {
            if (run.link && run.link->Link().IsOpen()) {
                ASSERT_TRUE(run.link->Sync()) << run.name;
                ASSERT_EQ(run.link->KeptCount(), 0u) << run.name;
            }
        }
        const std::string queue = m_folder + "/" + CDataOperation::CHIPS_QUEUE_FILE;
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::error_code error;
                return std::filesystem::file_size(queue, error) == 0 && !error;
            },
            5000));
    }

    int64_t Query(const std::string& sql, int64_t key)
    {
        CADOCommand command(&m_reader, sql);
        command.AddParameter(key);
        return QueryCommand(command);
    }
    int64_t QueryCommand(CADOCommand& command)
    {
        CADORecordset rows(&m_reader);
        rows.Open(command);
        int64_t value = -1;
        if (!rows.IsEOF())
            rows.GetFieldValue("value", value);
        return value;
    }

    std::string m_event; // what the last step did
    std::mt19937 m_random;
    uint32_t m_nextKey;
    CTestDatabase m_database;
    std::string m_folder;
    CADODatabase m_reader;
    int m_accounts[ACCOUNTS] = {};
    int64_t m_total[ACCOUNTS] = {};
    int64_t m_bank[ACCOUNTS] = {};
    // Edited beside the server since the account's last purchase: the live bank is the one from before.
    bool m_edited[ACCOUNTS] = {};
    int64_t m_edits = 0; // the sum the operator's edits added to the stored totals
    SRun m_runs[RUNS];
    std::unique_ptr<CServerLife> m_life;
    std::vector<std::unique_ptr<CProtocolClient>> m_players;
};

} // namespace

// One generated sequence per seed.
class ChipsLedgerSequenceTest : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(ChipsLedgerSequenceTest, EveryChipIsInABankOrAtTheTablesOfALiveRunWhateverHappens)
{
    const int STEPS = 40;
    CLedgerModel model(GetParam());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (int step = 0; step < STEPS; ++step) {
        model.Step();
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "step " << step;
        model.Check("after step " + std::to_string(step));
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChipsLedgerSequenceTest, ::testing::Range(1u, 9u));

namespace {

// A work folder with accounts that outlives the lives of the log-on side started over it.
class CLedgerFolder
{
public:
    CLedgerFolder()
    {
        m_folder = m_database.Folder().Path().string();
        EXPECT_TRUE(m_reader.Open(m_database.ConnectionString()));
    }
    ~CLedgerFolder() { m_reader.Close(); }

    int AddUser(const std::string& name, int chips)
    {
        CUserSystem users(&m_reader);
        EXPECT_EQ(users.AddUser(name, PASSWORD, chips), 1);
        int sex = 0;
        std::string path;
        return users.CheckLogon(name, PASSWORD, sex, path);
    }
    std::unique_ptr<CServerLife> Start()
    {
        return std::make_unique<CServerLife>(m_database.Path(), m_folder);
    }
    // Logs the account's name on to the life; the log-on connection is kept by the caller.
    static bool LogOn(CServerLife& life, CProtocolClient& player, const std::string& name)
    {
        MsgLogon logon;
        WriteWireText(logon.userName, name);
        WriteWireText(logon.password, PASSWORD);
        logon.version = 160;
        std::vector<char> body;
        return player.Connect(life.Login().GetPort()) && player.SendRecord(logon) &&
               player.ReadFrameOfType(MSG_LOGON_REPLY, body, 10000) &&
               RecordFrom<MsgLogonReply>(body.data(), static_cast<int>(body.size())).result == LOGON_ACCEPTED;
    }
    std::unique_ptr<CRemoteGame> Link(CServerLife& life, uint32_t key, const std::string& name = "Remote")
    {
        return std::make_unique<CRemoteGame>(
            life.Database().GetPort(), m_folder + "/" + CDatabaseServer::LINK_KEY_FILE, key, name, 2222);
    }
    // Both players logged on (their connections kept in one and two) and seated with chips each at the
    // table of the run's link, which is returned.
    std::unique_ptr<CRemoteGame> SeatBoth(CServerLife& life, CProtocolClient& one, CProtocolClient& two,
                                          uint32_t key, int chips)
    {
        std::unique_ptr<CRemoteGame> game;
        const bool loggedOn = LogOn(life, one, "p1") && LogOn(life, two, "p2");
        EXPECT_TRUE(loggedOn);
        game = Link(life, key);
        EXPECT_TRUE(game->IsLinked());
        EXPECT_EQ(game->Buy(m_p1, chips), chips);
        EXPECT_EQ(game->Buy(m_p2, chips), chips);
        return game;
    }
    // Adds the two players p1 and p2 with this bank each.
    void AddPlayers(int bank)
    {
        m_p1 = AddUser("p1", bank);
        m_p2 = AddUser("p2", bank);
    }
    int P1() const { return m_p1; }
    int P2() const { return m_p2; }

    int64_t Stored(int account)
    {
        CADOCommand select(&m_reader, "select totalChips as value from [user] where accountID=?");
        select.AddParameter(account);
        CADORecordset rows(&m_reader);
        rows.Open(select);
        int64_t value = -1;
        if (!rows.IsEOF())
            rows.GetFieldValue("value", value);
        return value;
    }
    void Execute(const std::string& sql) { m_reader.Execute(sql); }
    bool WaitStored(int account, int64_t chips)
    {
        return WaitUntil([&] { return Stored(account) == chips; }, 5000);
    }

private:
    CTestDatabase m_database;
    std::string m_folder;
    CADODatabase m_reader;
    int m_p1 = 0;
    int m_p2 = 0;
};

} // namespace

// A player plays at a remote game server's table; the database server is closed between two hands and
// starts again, the game server links again with its key, and the player logs on again: he is offered his
// stored total less what is still at that table, and can buy no more.
TEST(ChipsLedgerTest, AfterARestartALogOnIsOfferedOnlyWhatIsNotAtARemoteTable)
{
    CLedgerFolder folder;
    folder.AddPlayers(100000);
    const int p1 = folder.P1();
    const int p2 = folder.P2();
    const uint32_t key = 0xB0B;
    std::unique_ptr<CRemoteGame> game;
    {
        auto life = folder.Start();
        CProtocolClient one;
        CProtocolClient two;
        game = folder.SeatBoth(*life, one, two, key, 1000);
        ASSERT_FALSE(::testing::Test::HasFailure());
        game->Change(p2, -35, 1);
        game->Change(p1, 35, 1);
        game->End(1);
        ASSERT_TRUE(game->Sync(p1));
        ASSERT_TRUE(folder.WaitStored(p1, 100035));
        game->Close();
        life->Close();
    }
    auto life = folder.Start();
    ASSERT_EQ(game->Relink(life->Database().GetPort()), REGISTRATION_TAKEN);
    CProtocolClient one;
    ASSERT_TRUE(CLedgerFolder::LogOn(*life, one, "p1"));
    EXPECT_EQ(game->Bank(p1), 99000);
    EXPECT_EQ(game->Buy(p1, 100035), 0);
    EXPECT_EQ(game->Buy(p1, 99000), 99000);
    EXPECT_EQ(game->Bank(p1), 0);
    // Leaving returns what the table holds, once.
    game->Return(p1, 100035);
    game->Return(p1, 100035);
    EXPECT_EQ(game->Bank(p1), 100035);
    EXPECT_EQ(folder.Stored(p2), 99965);
}

// The database server is closed while a remote hand holds bets and starts again two hours later by the
// clock: the time it was stopped is no silence of the game server, which links again with its key and ends
// its hand whole.
TEST(ChipsLedgerTest, TheSilenceOfAGameServerCountsOnlyWhileTheDatabaseServerRuns)
{
    CLedgerFolder folder;
    folder.AddPlayers(100000);
    const int p1 = folder.P1();
    const int p2 = folder.P2();
    const uint32_t key = 0xC0C;
    std::unique_ptr<CRemoteGame> game;
    {
        auto life = folder.Start();
        CProtocolClient one;
        CProtocolClient two;
        game = folder.SeatBoth(*life, one, two, key, 500);
        ASSERT_FALSE(::testing::Test::HasFailure());
        game->Change(p1, -25, 3);
        game->Change(p2, -25, 3);
        ASSERT_TRUE(game->Sync(p1));
        // Half the bound of running time without a word from it.
        game->Close();
        ASSERT_TRUE(WaitUntil([&] { return life->Login().GetDirectory().m_count == 0; }, 5000));
        life->Database().CountRunningTime(static_cast<int>(CAccountSystem::RUN_SILENCE_LIMIT_S / 2));
        life->Close();
    }
    // Two hours pass by the clock while the database server is stopped.
    folder.Execute("update GameServerRun set seenAt=seenAt-7200");
    auto life = folder.Start();
    ASSERT_EQ(game->Relink(life->Database().GetPort()), REGISTRATION_TAKEN);
    CProtocolClient one;
    ASSERT_TRUE(CLedgerFolder::LogOn(*life, one, "p1"));
    game->Change(p1, 50, 3);
    game->End(3);
    ASSERT_TRUE(game->Sync(p1));
    EXPECT_TRUE(folder.WaitStored(p1, 100025));
    EXPECT_TRUE(folder.WaitStored(p2, 99975));
    EXPECT_EQ(game->Bank(p1), 99500);
}
