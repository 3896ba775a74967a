// The records a closed game server kept, delivered by its next start to the real database server, chips
// worker and account database: whatever the database server knows of the run, the start says exactly what
// was stored now, what was stored already and what was not stored because the run had ended, never makes a
// new run of a kept key, and the stored totals come out exact.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/server/GameToDatabaseServerConnector.h"
#include "engine/server/KeptRunFile.h"
#include "platform/base/LinkKey.h"
#include "services/DataOperation.h"
#include "services/DatabaseServer.h"
#include "tests/engine/server/GameServerTestSupport.h"
#include "tests/support/RemoteGame.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/Wait.h"

namespace {

const char* CHIPS_TOTAL = "select totalChips as value from [user] where accountID=?";
const char* RUN_ROWS = "select count(*) as value from GameServerRun where gameServer=?";

// What the database server knows of the kept run when the records arrive.
enum KeptCase
{
    // The close reached the database server but was stored only after the game server had given up
    // waiting: every kept record is stored already.
    CLOSE_STORED_AFTER_THE_WAIT,
    // The run goes on there with its first places stored: the rest is stored now.
    STORED_IN_PART,
    // The run ended there (its close was stored) before the later kept records: they are not stored.
    RUN_ENDED_BEFORE_THEM,
    // A database server that never knew the run (another one's, or a database restored from a backup).
    KEY_NEVER_KNOWN,
    // Many records: delivered at one start, the database server storing them in batches.
    MANY_RECORDS,
};

template <class T> CKeptRunFile::SRecord Kept(int64_t place, const T& message)
{
    CKeptRunFile::SRecord record;
    record.place = place;
    record.body.assign(reinterpret_cast<const char*>(&message),
                       reinterpret_cast<const char*>(&message) + sizeof(T));
    return record;
}

MsgHandChipsChange Change(int account, int change, int hand)
{
    MsgHandChipsChange message;
    message.accountId = account;
    message.change = change;
    message.tableId = CRemoteGame::TABLE;
    message.handNumber = hand;
    return message;
}

MsgHandEnd End(int hand)
{
    MsgHandEnd message;
    message.tableId = CRemoteGame::TABLE;
    message.handNumber = hand;
    return message;
}

class KeptRunDeliveryTest : public ::testing::TestWithParam<KeptCase>
{
protected:
    KeptRunDeliveryTest() : m_services(Options()) {}
    static CServiceHarness::SOptions Options()
    {
        CServiceHarness::SOptions options;
        options.quickRetries = true;
        return options;
    }
    // The next start of the game server that kept records: its connect delivers them first.
    int Start(const std::vector<CKeptRunFile::SRecord>& records)
    {
        EXPECT_TRUE(CKeptRunFile::Write(m_keptPath, m_key, records));
        m_server = gameserver_test::MakeServer(gameserver_test::FixturePath("Ostrel.dml"), &m_sleeper,
                                               m_services.DatabasePort());
        CGameToDatabaseServerConnector& link = m_server->Connector();
        CLinkKey key;
        EXPECT_TRUE(key.LoadOrCreate(m_services.File(CDatabaseServer::LINK_KEY_FILE)));
        link.SetLinkKey(key);
        link.SetKeptFile(m_keptPath);
        link.SetNoticeHandler([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_noticeMutex);
            m_notices.push_back(text);
        });
        return m_server->ConnectToDatabase();
    }
    std::vector<std::string> Notices()
    {
        std::lock_guard<std::mutex> guard(m_noticeMutex);
        return m_notices;
    }
    int64_t Stored(int account) { return m_services.QueryInt(CHIPS_TOTAL, account); }

    CServiceHarness m_services;
    CScaledSleeper m_sleeper{1, 10};
    const uint32_t m_key = 0x4B3;
    std::string m_keptPath = m_services.File(CKeptRunFile::FILE_NAME);
    std::unique_ptr<CKelvaneGameServer> m_server;
    std::mutex m_noticeMutex;
    std::vector<std::string> m_notices; // guarded by m_noticeMutex
};

} // namespace

TEST_P(KeptRunDeliveryTest, TheStartSaysWhatWasStoredAndTheTotalsComeOutExact)
{
    const int ann = m_services.AddLoggedOn("ann", 10000);
    const int bob = m_services.AddLoggedOn("bob", 10000);
    MsgRunClose close;
    close.handKey = m_key;
    std::vector<CKeptRunFile::SRecord> kept;
    int storedNow = 0;
    int storedAlready = 0;
    int notStored = 0;
    int answer = REGISTRATION_TAKEN;
    int64_t annAfter = 10000;
    switch (GetParam()) {
    case CLOSE_STORED_AFTER_THE_WAIT: {
        CRemoteGame game(m_services, m_key);
        ASSERT_EQ(game.Buy(ann, 500), 500);
        ASSERT_TRUE(game.Sync());
        // The database server is busy while the game server closes: the close is taken, not stored, and
        // the game server keeps the records it was not told are stored.
        m_services.ChipsWorker()->Database().SetRefuseTransactions(true);
        game.Change(ann, -20, 1);
        game.Change(bob, 20, 1);
        game.End(1);
        const int64_t closePlace = game.Post(close);
        ASSERT_TRUE(WaitUntil([&] {
            std::error_code error;
            return std::filesystem::file_size(m_services.File(CDataOperation::CHIPS_QUEUE_FILE), error) > 0;
        }));
        game.Close();
        m_services.ChipsWorker()->Database().SetRefuseTransactions(false);
        ASSERT_TRUE(m_services.WaitForValue(RUN_ROWS, m_key, 1));
        ASSERT_TRUE(WaitUntil([&] {
            return m_services.QueryInt("select ended as value from GameServerRun where gameServer=?",
                                       m_key) == 1;
        }));
        ASSERT_EQ(closePlace, 5);
        kept = {Kept(2, Change(ann, -20, 1)), Kept(3, Change(bob, 20, 1)), Kept(4, End(1)), Kept(5, close)};
        answer = REGISTRATION_RUN_ENDED;
        storedAlready = 4;
        annAfter = 9980;
        break;
    }
    case STORED_IN_PART: {
        CRemoteGame game(m_services, m_key);
        ASSERT_EQ(game.Buy(ann, 500), 500);
        ASSERT_EQ(game.Buy(bob, 500), 500);
        ASSERT_TRUE(game.Sync());
        game.Close();
        MsgChipsRequest purchase;
        purchase.accountId = bob;
        purchase.amount = 500;
        // The second purchase was stored before the close; the game server had not heard so.
        kept = {Kept(2, purchase), Kept(3, Change(ann, -30, 1)), Kept(4, Change(bob, 30, 1)), Kept(5, End(1)),
                Kept(6, close)};
        storedNow = 4;
        storedAlready = 1;
        annAfter = 9970;
        break;
    }
    case RUN_ENDED_BEFORE_THEM: {
        CRemoteGame game(m_services, m_key);
        ASSERT_EQ(game.Buy(ann, 500), 500);
        ASSERT_TRUE(game.Sync());
        game.Close();
        ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }));
        // A game server of the same name and address starts with a new key: the run ends, its table chips
        // back in the bank, before the rest of its records arrive.
        {
            CRemoteGame newcomer(m_services, m_key + 1);
            ASSERT_EQ(newcomer.Registration(), REGISTRATION_TAKEN);
        }
        ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }));
        MsgChipsRequest bought;
        bought.accountId = ann;
        bought.amount = 500;
        kept = {Kept(1, bought), Kept(2, Change(ann, -40, 1)), Kept(3, End(1)), Kept(4, close)};
        answer = REGISTRATION_RUN_ENDED;
        storedAlready = 1;
        notStored = 3;
        break;
    }
    case KEY_NEVER_KNOWN:
        kept = {Kept(1, Change(ann, 5000, 1)), Kept(2, End(1)), Kept(3, close)};
        answer = REGISTRATION_RUN_UNKNOWN;
        notStored = 3;
        break;
    case MANY_RECORDS: {
        CRemoteGame game(m_services, m_key);
        ASSERT_EQ(game.Buy(ann, 5000), 5000);
        ASSERT_EQ(game.Buy(bob, 5000), 5000);
        ASSERT_TRUE(game.Sync());
        game.Close();
        int64_t place = 3;
        for (int hand = 1; hand <= 3000; ++hand) {
            kept.push_back(Kept(place++, Change(ann, -1, hand)));
            kept.push_back(Kept(place++, Change(bob, 1, hand)));
            kept.push_back(Kept(place++, End(hand)));
        }
        kept.push_back(Kept(place, close));
        storedNow = static_cast<int>(kept.size());
        annAfter = 7000;
        break;
    }
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ASSERT_EQ(Start(kept), 1);
    CGameToDatabaseServerConnector& link = m_server->Connector();
    const CGameToDatabaseServerConnector::SKeptOutcome outcome = link.GetKeptOutcome();
    EXPECT_EQ(outcome.answer, answer);
    EXPECT_EQ(outcome.records, static_cast<int>(kept.size()));
    EXPECT_EQ(outcome.storedNow, storedNow);
    EXPECT_EQ(outcome.storedAlready, storedAlready);
    EXPECT_EQ(outcome.notStored, notStored);
    if (GetParam() == KEY_NEVER_KNOWN) {
        // Set aside and told, with the account it names; nothing of it reached the database.
        EXPECT_FALSE(outcome.asideAs.empty());
        EXPECT_TRUE(std::filesystem::exists(outcome.asideAs));
        const std::vector<std::string> notices = Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(CGameToDatabaseServerConnector::KEPT_RUN_UNKNOWN_TEXT), std::string::npos);
        EXPECT_NE(notices[0].find("of account " + std::to_string(ann)), std::string::npos);
        EXPECT_EQ(m_services.QueryInt(RUN_ROWS, m_key), 0);
    } else {
        EXPECT_TRUE(outcome.asideAs.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(m_keptPath));
    // The new run serves, and the kept run has ended.
    EXPECT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 1; }));
    CRemoteGame after(m_services, m_key, "Remote", 2222, true);
    EXPECT_EQ(after.Registration(),
              GetParam() == KEY_NEVER_KNOWN ? REGISTRATION_RUN_UNKNOWN : REGISTRATION_RUN_ENDED);
    EXPECT_TRUE(m_services.WaitForValue(CHIPS_TOTAL, ann, annAfter));
    EXPECT_EQ(Stored(ann) + Stored(bob), 20000);
    EXPECT_EQ(m_services.QueryInt("select count(*) as value from TableChips where gameServer=?", m_key), 0);
}

namespace {

std::string KeptCaseName(const ::testing::TestParamInfo<KeptCase>& info)
{
    static const char* const names[] = {"CloseStoredAfterTheWait", "StoredInPart", "RunEndedBeforeThem",
                                        "KeyNeverKnown", "ManyRecords"};
    return names[info.param];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Runs, KeptRunDeliveryTest,
                         ::testing::Values(CLOSE_STORED_AFTER_THE_WAIT, STORED_IN_PART, RUN_ENDED_BEFORE_THEM,
                                           KEY_NEVER_KNOWN, MANY_RECORDS),
                         KeptCaseName);
