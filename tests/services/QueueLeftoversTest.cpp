// What a start does with the queue files an earlier run left behind: every intact chips record is stored
// exactly once (also one that was stored just before the crash but not removed, or left beside the queue by
// a move of its live rest), the chips changes of a hand that never ended are void, a damaged tail is cut and
// reported with its size, no log-on reads a bank before the leftovers are stored, and log-on work is
// dropped with a count.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/MessageRelayFile.h"
#include "framework/Messages.h"
#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/PasswordHash.h"
#include "services/AccountSystem.h"
#include "services/DataOperation.h"
#include "services/RelayRecords.h"
#include "services/UserSystem.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/Wait.h"

namespace {

const int START_BANK = 1000;

// Bytes of records, written to a queue file as an earlier run left it.
class CQueueBytes
{
public:
    template <class T> CQueueBytes& Add(const T& record)
    {
        const char* bytes = reinterpret_cast<const char*>(&record);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(record));
        return *this;
    }
    CQueueBytes& Raw(const std::vector<char>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    void WriteTo(const std::string& path) const
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(m_bytes.data(), 1, m_bytes.size(), file), m_bytes.size());
        std::fclose(file);
    }

private:
    std::vector<char> m_bytes;
};

RelayChipsChange OldChange(int accountId, int amount)
{
    RelayChipsChange record;
    record.accountId = accountId;
    record.amount = amount;
    return record;
}

RelayHandChipsChange Change(int accountId, int amount, int64_t id, int hand = 0)
{
    RelayHandChipsChange record;
    record.accountId = accountId;
    record.amount = amount;
    record.gameServer = 77;
    record.tableId = 1;
    record.handNumber = hand;
    record.recordId = id;
    return record;
}

RelayHandEnd HandEnd(int hand, int64_t id)
{
    RelayHandEnd record;
    record.gameServer = 77;
    record.tableId = 1;
    record.handNumber = hand;
    record.recordId = id;
    return record;
}

// The first account of the work folder's database (made before the servers start).
int MakeAccount(const std::string& folder, int bank)
{
    CADODatabase database;
    if (!database.Open("Provider=SQLite;Data Source=" + folder + "/game.ptf;"))
        return 0;
    CUserSystem users(&database);
    users.AddUser("ledger", "pw", bank);
    int sex = 0;
    std::string path;
    return users.CheckLogon("ledger", "pw", sex, path);
}

bool HasNotice(CServiceHarness& services, const std::string& part)
{
    for (const std::string& text : services.Notices())
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

const char* CHIPS_TOTAL = "select totalChips as value from [user] where accountID=?";
const char* CHANGE_ROWS = "select count(*) as value from ChipsChange where accountID=?";

struct SLeftoverCase
{
    const char* name;
    // Writes the chips queue (and, for a record already stored, the database) as the earlier run left them.
    std::function<void(const std::string& folder, int account)> leave;
    int64_t storedBank;
    int64_t changeRows;
    const char* notice; // a text the operator must see
};

} // namespace

TEST(QueueLeftoversTest, ChipsRecordsOfAnEarlierRunAreStoredExactlyOnce)
{
    const std::vector<SLeftoverCase> cases = {
        {"an old record and new ones, all intact",
         [](const std::string& folder, int account) {
             RelayHandResultId result;
             result.accountId = account;
             result.result = RESULT_LOST;
             result.bankrollChange = -4;
             result.recordId = 12;
             CQueueBytes()
                 .Add(OldChange(account, 7))
                 .Add(Change(account, 5, 11))
                 .Add(result)
                 .WriteTo(folder + "/chipsRelayFile.DAT");
         },
         START_BANK + 12, 2, "3 record(s) left in chipsRelayFile.DAT"},
        {"stored just before the crash, not removed",
         [](const std::string& folder, int account) {
             // The earlier run stored the +9 of record 21 with its id, and died before removing it.
             CADODatabase database;
             ASSERT_TRUE(database.Open("Provider=SQLite;Data Source=" + folder + "/game.ptf;"));
             CAccountSystem accounts(&database);
             ASSERT_EQ(accounts.EnsureLedgerTables(), 1);
             ASSERT_EQ(accounts.ChangeChips(account, 9, 21), 1);
             CQueueBytes()
                 .Add(Change(account, 9, 21))
                 .Add(Change(account, 2, 22))
                 .WriteTo(folder + "/chipsRelayFile.DAT");
         },
         START_BANK + 11, 2, "2 record(s) left"},
        {"a hand that ended and one that did not",
         [](const std::string& folder, int account) {
             CQueueBytes()
                 .Add(Change(account, -20, 31, 5))
                 .Add(Change(account, 45, 32, 5))
                 .Add(HandEnd(5, 33))
                 .Add(Change(account, -30, 34, 6))
                 .WriteTo(folder + "/chipsRelayFile.DAT");
         },
         START_BANK + 25, 2, "1 hand(s) left unfinished by the earlier run are void"},
        {"a move of the live rest to the front cut before it replaced the queue file",
         [](const std::string& folder, int account) {
             // The first record was stored and removed; its live rest was written beside the queue file.
             RelayHandChipsChange removed = Change(account, 4, 51);
             removed.type = RELAY_RECORD_REMOVED;
             CQueueBytes()
                 .Add(removed)
                 .Add(Change(account, 6, 52))
                 .Add(Change(account, 8, 53))
                 .WriteTo(folder + "/chipsRelayFile.DAT");
             CQueueBytes()
                 .Add(Change(account, 6, 52))
                 .Add(Change(account, 8, 53))
                 .WriteTo(folder + "/chipsRelayFile.DAT" + CMessageRelayFile::REWRITE_SUFFIX);
         },
         START_BANK + 14, 2, "2 record(s) left"},
        {"a damaged tail",
         [](const std::string& folder, int account) {
             // A record whose length says 36 but of which only 11 bytes were written.
             std::vector<char> partial(11, 0);
             partial[0] = 36;
             CQueueBytes().Add(Change(account, 3, 41)).Raw(partial).WriteTo(folder + "/chipsRelayFile.DAT");
         },
         START_BANK + 3, 1, "11 bytes were cut"},
    };
    for (const SLeftoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        int account = 0;
        CServiceHarness services(CServiceHarness::SOptions(), [&](const std::string& folder) {
            account = MakeAccount(folder, START_BANK);
            ASSERT_GT(account, 0);
            c.leave(folder, account);
        });
        ASSERT_GT(account, 0);
        EXPECT_TRUE(services.WaitForValue(CHIPS_TOTAL, account, c.storedBank));
        EXPECT_TRUE(services.WaitForValue(CHANGE_ROWS, account, c.changeRows));
        EXPECT_TRUE(WaitUntil([&] { return HasNotice(services, c.notice); }, 5000)) << c.notice;
        // Nothing more is stored later: the run-start record is the last of the queue.
        EXPECT_TRUE(WaitUntil(
            [&] {
                FILE* file = std::fopen(services.File("chipsRelayFile.DAT").c_str(), "rb");
                if (!file)
                    return false;
                std::fseek(file, 0, SEEK_END);
                const long size = std::ftell(file);
                std::fclose(file);
                return size == 0;
            },
            5000));
        EXPECT_EQ(services.QueryInt(CHIPS_TOTAL, account), c.storedBank);
        EXPECT_EQ(services.QueryInt(CHANGE_ROWS, account), c.changeRows);
    }
}

// The earlier run lost 300 and won 20 and 5 in hands still queued; the player logs on the moment the server
// is up. The chips worker starts only once the log-on is queued and its password checked, so a log-on that
// read the stored bank at once would be offered the 1000 of before those hands.
TEST(QueueLeftoversTest, AFirstLogOnIsOfferedTheBankWithTheLeftovers)
{
    CServiceHarness::SOptions options;
    options.chipsWorker = false;
    int account = 0;
    CServiceHarness services(options, [&](const std::string& folder) {
        account = MakeAccount(folder, START_BANK);
        ASSERT_GT(account, 0);
        CQueueBytes()
            .Add(Change(account, -300, 61))
            .Add(OldChange(account, 20))
            .Add(Change(account, 5, 62, 7))
            .Add(HandEnd(7, 63))
            .WriteTo(folder + "/chipsRelayFile.DAT");
    });
    ASSERT_GT(account, 0);
    const int64_t withLeftovers = START_BANK - 300 + 20 + 5;

    CProtocolClient player;
    ASSERT_TRUE(player.Connect(services.LoginPort()));
    const int64_t checksBefore = CPasswordHash::VerifyCount();
    MsgLogon logon;
    WriteWireText(logon.userName, "ledger");
    WriteWireText(logon.password, "pw");
    logon.version = 160;
    ASSERT_TRUE(player.SendRecord(logon));
    ASSERT_TRUE(WaitUntil([&] { return CPasswordHash::VerifyCount() > checksBefore; }));
    // Right password, but no answer while the bank is not what it will be.
    EXPECT_TRUE(player.ExpectSilence(100));

    CDataOperation chipsWorker(services.DatabasePath(), services.Folder());
    services.Database().AttachChipsWorker(chipsWorker);
    chipsWorker.StartChipsRelayThread();
    MsgLogonReply reply;
    ASSERT_TRUE(player.ReadRecord(reply));
    EXPECT_EQ(reply.result, LOGON_ACCEPTED);
    EXPECT_EQ(services.QueryInt(CHIPS_TOTAL, account), withLeftovers);

    // The bank a table is offered, as the game server asks for it.
    CProtocolClient game;
    ASSERT_TRUE(services.ConnectGameServer(game, "Leftovers"));
    MsgBankrollRequest request;
    request.accountId = account;
    request.connectionHandle = 9;
    MsgBankrollReply bank;
    ASSERT_TRUE(game.SendRecord(request));
    ASSERT_TRUE(game.ReadRecord(bank));
    EXPECT_EQ(bank.bank, withLeftovers);
}

TEST(QueueLeftoversTest, LogOnWorkOfAnEarlierRunIsDroppedAndCounted)
{
    CServiceHarness services(CServiceHarness::SOptions(), [](const std::string& folder) {
        RelayLogon logon;
        logon.connection = 3;
        RelayStatsRequest stats;
        stats.connection = 4;
        std::vector<char> partial(5, 0);
        partial[0] = 104;
        CQueueBytes().Add(logon).Add(logon).Add(stats).Raw(partial).WriteTo(folder + "/RelayFile.DAT");
    });
    EXPECT_TRUE(WaitUntil(
        [&] {
            return HasNotice(services,
                             "3 log-on record(s) left in RelayFile.DAT by the earlier run were dropped");
        },
        5000));
    EXPECT_TRUE(HasNotice(services, "RelayFile.DAT was damaged: 5 bytes were cut"));
    // The server still answers log-ons.
    ASSERT_GT(services.AddUser("fresh", "pw", 100), 0);
    CProtocolClient client;
    EXPECT_EQ(services.ConnectAndLogOn(client, "fresh", "pw").result, LOGON_ACCEPTED);
}
