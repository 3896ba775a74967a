// A bank set through the configuration library's accounts model while the whole server runs: the player's
// next log-on and purchases see the new bank, a bank is never set below the chips the player has at a
// table, and a loss reported beyond the stored total is stored as it is, never cut.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "outside/Mordex/AccountsModel.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"
#include "tests/support/Wait.h"

namespace {

class LiveBankTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SStackOptions options;
        options.computerPlayerManager = false;
        m_stack = std::make_unique<CStackFixture>(options);
        ASSERT_TRUE(m_stack->Start()) << m_stack->Error();
    }

    // A client logged on (tried again while an earlier log-on of the account is still being let go) and
    // logged on to the quiet table.
    std::unique_ptr<CTableClient> AtTable(const std::string& name)
    {
        auto client = std::make_unique<CTableClient>(name);
        bool loggedOn = WaitUntil(
            [&] {
                client = std::make_unique<CTableClient>(name);
                return client->ConnectLobby(m_stack->LoginPort()) && client->LogOn(name, "pw") &&
                       client->IsLoggedOn();
            },
            10000);
        EXPECT_TRUE(loggedOn);
        EXPECT_TRUE(client->ConnectTable(m_stack->MainPort()));
        EXPECT_TRUE(client->JoinTable(CStackFixture::TABLE_EMPTY));
        EXPECT_TRUE(client->TableLogOn());
        return client;
    }

    void SetBank(const std::string& name, int bank)
    {
        CAccountsModel model(m_stack->Folder());
        ASSERT_TRUE(model.Open()) << model.GetError();
        ASSERT_TRUE(model.SetBank(name, bank)) << model.GetError();
    }

    std::unique_ptr<CStackFixture> m_stack;
};

} // namespace

TEST_F(LiveBankTest, TheNextLogOnAndAPurchaseSeeABankSetBesideTheServer)
{
    const int account = m_stack->AddUser("opal", "pw", 5000);
    ASSERT_GT(account, 0);
    {
        // The server learns the account's bank.
        std::unique_ptr<CTableClient> first = AtTable("opal");
        int bank = 0;
        ASSERT_TRUE(first->AskBank(&bank));
        EXPECT_EQ(bank, 5000);
    }
    SetBank("opal", 100);
    EXPECT_EQ(m_stack->StoredChips(account), 100);

    std::unique_ptr<CTableClient> next = AtTable("opal");
    int bank = 0;
    ASSERT_TRUE(next->AskBank(&bank));
    EXPECT_EQ(bank, 100);
    int granted = -1;
    ASSERT_TRUE(next->BuyChips(3000, &granted));
    EXPECT_EQ(granted, 0);
    ASSERT_TRUE(next->BuyChips(100, &granted));
    EXPECT_EQ(granted, 100);
    ASSERT_TRUE(m_stack->Settle());
    EXPECT_EQ(m_stack->StoredChips(account), 100);
}

TEST_F(LiveBankTest, ABankIsNeverSetBelowTheChipsAtATableAndALossBeyondTheTotalIsStoredAsItIs)
{
    const int account = m_stack->AddUser("jade", "pw", 5000);
    ASSERT_GT(account, 0);
    std::unique_ptr<CTableClient> client = AtTable("jade");
    int granted = 0;
    ASSERT_TRUE(client->BuyChips(3000, &granted));
    ASSERT_EQ(granted, 3000);
    ASSERT_TRUE(m_stack->Settle());

    // The operator tries to lower the bank below the 3000 chips out at the table, then lowers it to them.
    {
        CAccountsModel model(m_stack->Folder());
        ASSERT_TRUE(model.Open()) << model.GetError();
        EXPECT_FALSE(model.SetBank("jade", 100));
        EXPECT_EQ("jade has 3000 chips at tables: the bank counts them and cannot be set below 3000.",
                  model.GetError());
        EXPECT_EQ(m_stack->StoredChips(account), 5000);
    }
    SetBank("jade", 3000);

    // The table then loses them all in one hand, as the game server reports it.
    MsgHandChipsChange loss;
    loss.accountId = account;
    loss.change = -3000;
    loss.tableId = CStackFixture::TABLE_EMPTY;
    loss.handNumber = 1000;
    MsgHandEnd end;
    end.tableId = CStackFixture::TABLE_EMPTY;
    end.handNumber = 1000;
    m_stack->GameServer().Connector().ReportHandChipsChange(loss);
    m_stack->GameServer().Connector().ReportHandEnd(end);
    ASSERT_TRUE(m_stack->Settle());
    EXPECT_EQ(m_stack->StoredChips(account), 0);

    // A loss beyond the stored total (only an edit made beside the server can leave one) is not cut: the
    // chips the winners took are the ones the loser gave.
    MsgChipsChange plain;
    plain.accountId = account;
    plain.change = -50;
    m_stack->GameServer().Connector().ReportChipsChange(plain);
    ASSERT_TRUE(m_stack->Settle());
    EXPECT_EQ(m_stack->StoredChips(account), -50);
}
