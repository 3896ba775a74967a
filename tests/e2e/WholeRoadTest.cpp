// The whole road of one player through the stack on loopback: log on, the lists, a table, the bank, chips,
// a seat, hands against computer players with every kind of action, chips back, leave; then the database
// must agree with what the client saw.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <set>
#include <thread>

#include "platform/image/Image.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"
#include "tests/support/Wait.h"

namespace {

// Plays for the whole road: every action once in a cheap form (call, check, bet, raise, fold), then all in
// once; in between it checks or calls small amounts and otherwise folds.
class CRoadPolicy
{
public:
    enum
    {
        WANT_CALL,
        WANT_CHECK,
        WANT_BET,
        WANT_RAISE,
        WANT_FOLD,
        WANT_COUNT
    };

    CTableClient::SAnswer Decide(const MsgActionRequest& request, const CTableClient& client)
    {
        const int chips = client.Chips();
        const int cheap = std::max(chips / 5, 1);
        CTableClient::SAnswer answer;
        for (int want = 0; want < WANT_COUNT; ++want) {
            if (m_done[want])
                continue;
            bool take = false;
            switch (want) {
            case WANT_CALL:
                take = request.allowCall && request.callAmount <= cheap;
                answer.code = ACTION_CALL;
                break;
            case WANT_CHECK:
                take = request.allowCheck;
                answer.code = ACTION_CHECK;
                break;
            case WANT_BET:
                take = request.allowCheck && request.allowBet && request.minRaise <= cheap;
                answer.code = ACTION_BET;
                answer.amount = request.minRaise;
                break;
            case WANT_RAISE:
                take = request.allowCall && request.allowBet && request.minRaise <= cheap;
                answer.code = ACTION_BET;
                answer.amount = request.minRaise;
                break;
            case WANT_FOLD:
                take = request.allowCall;
                answer.code = ACTION_FOLD;
                break;
            }
            if (take) {
                m_done[want] = true;
                return answer;
            }
            answer = CTableClient::SAnswer();
        }
        const bool wantsDone = std::all_of(m_done, m_done + WANT_COUNT, [](bool d) { return d; });
        if (wantsDone && !m_allIn) {
            if (request.allowBet && request.maxAmount == chips) {
                m_allIn = true;
                answer.code = ACTION_BET;
                answer.amount = chips;
                return answer;
            }
            if (request.allowCall && request.callAmount >= chips) {
                m_allIn = true;
                answer.code = ACTION_CALL;
                return answer;
            }
        }
        if (request.allowCheck)
            answer.code = ACTION_CHECK;
        else if (request.allowCall && request.callAmount <= cheap / 2)
            answer.code = ACTION_CALL;
        else
            answer.code = ACTION_FOLD;
        return answer;
    }

    bool AllDone() const
    {
        return m_allIn && std::all_of(m_done, m_done + WANT_COUNT, [](bool d) { return d; });
    }
    bool AllIn() const { return m_allIn; }

private:
    bool m_done[WANT_COUNT] = {};
    bool m_allIn = false;
};

class WholeRoadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_stack.Start()) << m_stack.Error(); }

    CStackFixture m_stack;
};

} // namespace

TEST_F(WholeRoadTest, OnePlayerWalksTheRoadAndTheDatabaseAgreesWithWhatHeSaw)
{
    const int startBank = 5000;
    const int account = m_stack.AddUser("alice", "secret", startBank);
    ASSERT_GT(account, 0);
    CTableClient client("alice");

    // Log on and upload a photo on the lobby socket.
    ASSERT_TRUE(client.ConnectLobby(m_stack.LoginPort()));
    ASSERT_TRUE(client.LogOn("alice", "secret"));
    const MsgLogonReply reply = client.LogonReply();
    ASSERT_EQ(reply.result, LOGON_ACCEPTED);
    EXPECT_EQ(reply.serverMode, 2);
    EXPECT_GE(reply.sessionNumber, 1);
    EXPECT_FALSE(WireText(reply.sessionText1).empty());
    const std::vector<uint8_t> photo = CServiceHarness::MakeJpeg(40, 30);
    ASSERT_TRUE(client.UploadPhoto(photo));
    // The log-on worker keeps the photo once it decoded and stored it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return m_stack.QueryInt("SELECT length(photodir) AS value FROM [user] WHERE accountID = ?",
                                    account) > 0;
        },
        10000));

    // The game servers from the log-on server, the tables from the game server's table-information port.
    std::vector<MsgGameServerInfo> servers;
    ASSERT_TRUE(client.RequestServerList(servers));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(WireText(servers[0].serverName), "Kelvane test stack");
    EXPECT_EQ(WireText(servers[0].ipAddress), "127.0.0.1");
    EXPECT_EQ(servers[0].gameKind, 1);
    EXPECT_EQ(servers[0].mainPort, m_stack.MainPort());
    EXPECT_EQ(servers[0].deskInfoPort, m_stack.DeskInfoPort());
    EXPECT_EQ(servers[0].firstFlag, 1);
    EXPECT_EQ(servers[0].lastFlag, 1);

    ASSERT_TRUE(client.ConnectTableList(servers[0].deskInfoPort));
    std::vector<MsgDeskInfo> tables;
    ASSERT_TRUE(client.RequestTableList(tables));
    ASSERT_EQ(tables.size(), m_stack.Options().tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        const GameDeskRecord& configured = m_stack.Options().tables[i];
        EXPECT_EQ(tables[i].tableId, configured.id);
        EXPECT_EQ(WireText(tables[i].tableName), WireText(configured.name));
        EXPECT_EQ(tables[i].lowLimit, configured.lowLimitNumber);
        EXPECT_EQ(tables[i].limitType, configured.limitType);
        EXPECT_EQ(tables[i].firstFlag, i == 0 ? 1 : 0);
        EXPECT_EQ(tables[i].lastFlag, i + 1 == tables.size() ? 1 : 0);
    }
    const MsgDeskInfo noLimit = tables[1];
    ASSERT_EQ(noLimit.tableId, CStackFixture::TABLE_NO_LIMIT);
    EXPECT_EQ(noLimit.seatedPlayers, 3);

    // Join: the seated computer players with their photos, then the table's state.
    ASSERT_TRUE(client.ConnectTable(servers[0].mainPort));
    ASSERT_TRUE(client.JoinTable(noLimit.tableId));
    std::set<int> seatsShown;
    std::set<int> photosShown;
    for (const CTableClient::SFrame& f : client.TableLog()) {
        if (f.type == MSG_PLAYER_INFO && f.As<MsgPlayerInfo>().recipientFlag == -1)
            seatsShown.insert(f.As<MsgPlayerInfo>().seat);
        if (f.type == MSG_PHOTO)
            photosShown.insert(f.As<MsgPhotoHeader>().seat);
    }
    EXPECT_EQ(seatsShown, (std::set<int>{1, 4, 8}));
    EXPECT_EQ(photosShown, (std::set<int>{1, 4, 8}));
    const MsgTableState state = client.TableLog().back().As<MsgTableState>();
    EXPECT_EQ(WireText(state.tableName), "No limit 10/20");
    EXPECT_EQ(state.lowLimit, 10);
    EXPECT_EQ(state.highLimit, 20);
    EXPECT_EQ(state.limitType, LIMIT_NO);

    // Table log-on with the session of the lobby log-on, the bank, chips, a seat.
    ASSERT_TRUE(client.TableLogOn());
    EXPECT_EQ(client.Seat(), -1);
    int bank = 0;
    ASSERT_TRUE(client.AskBank(&bank));
    EXPECT_EQ(bank, startBank);
    int granted = -1;
    ASSERT_TRUE(client.BuyChips(startBank + 1, &granted));
    EXPECT_EQ(granted, 0) << "more than the bank";
    const int bought = 1000;
    ASSERT_TRUE(client.BuyChips(bought, &granted));
    ASSERT_EQ(granted, bought);
    ASSERT_TRUE(client.TakeSeat(5));
    EXPECT_EQ(client.Chips(), bought);
    // The table asks the database server for the new player's photo and shows it at his seat.
    CTableClient::SFrame ownPhoto;
    ASSERT_TRUE(client.ReadTableUntil(
        [](const CTableClient::SFrame& f) { return f.type == MSG_PHOTO && f.As<MsgPhotoHeader>().seat == 5; },
        CTableClient::WAIT_MS, &ownPhoto));
    MsgPhoto shown;
    std::span<const uint8_t> shownBytes;
    ASSERT_TRUE(ReadPhoto(ownPhoto.body.data(), static_cast<int>(ownPhoto.body.size()), shown, shownBytes));
    CImage shownPicture;
    ASSERT_TRUE(shownPicture.Decode(shownBytes.data(), shownBytes.size()));
    EXPECT_EQ(shownPicture.GetWidth(), 40);
    EXPECT_EQ(shownPicture.GetHeight(), 30);

    // Hands against the computer players until every action was taken and the client went all in once.
    CRoadPolicy policy;
    bool ok =
        client.Play([&](const MsgActionRequest& r, const CTableClient& c) { return policy.Decide(r, c); },
                    [&](const CTableClient::SFrame& f, const CTableClient& c) {
                        return (policy.AllDone() || c.Seat() < 0) && f.type == MSG_GAME_STATE &&
                               f.Code() == GAME_HAND_END;
                    },
                    60000);
    ASSERT_TRUE(ok) << "hands played: " << client.HandsEnded();
    ASSERT_TRUE(policy.AllDone()) << "the seat was lost before every action was taken";
    std::set<int> ownCodes;
    for (const CTableClient::SFrame& f : client.TableLog())
        if (f.type == MSG_ACTION && f.As<MsgAction>().seat == 5)
            ownCodes.insert(f.As<MsgAction>().code);
    for (int code : {ACTION_FOLD, ACTION_CHECK, ACTION_CALL, ACTION_BET})
        EXPECT_TRUE(ownCodes.count(code)) << "no notice of action " << code;

    // Leave: sit out when asked to act next (which folds the hand), chips back to the bank once the hand is
    // over, the bank, the seat.
    if (client.Seat() >= 0) {
        CTableClient::SFrame asked;
        ASSERT_TRUE(client.ReadTableUntil(
            [&](const CTableClient::SFrame& f) {
                return f.type == MSG_ACTION_REQUEST && f.Code() == client.Seat();
            },
            CTableClient::WAIT_MS, &asked));
        ASSERT_TRUE(client.SendSeat(client.Seat(), SEAT_SIT_OUT));
        ASSERT_TRUE(
            client.ReadTableUntil([&](const CTableClient::SFrame& f) { return client.IsSittingOut(); }));
        ASSERT_TRUE(client.ReadTableUntil([](const CTableClient::SFrame& f) {
            return f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END;
        }));
    }
    const int returned = client.Chips();
    ASSERT_TRUE(client.ReturnChips());
    ASSERT_TRUE(client.AskBank(&bank));
    EXPECT_EQ(bank, startBank - bought + returned);
    ASSERT_TRUE(client.SendSeat(std::max(client.Seat(), 0), SEAT_LEAVE));
    EXPECT_TRUE(client.WaitTableClosed());

    const std::vector<std::string> faults = CTableClient::CheckOrder(client.TableLog(), 10);
    EXPECT_TRUE(faults.empty()) << faults.front();

    // The database agrees: the stored bank, the chips changes and one hand result per hand dealt in.
    ASSERT_TRUE(m_stack.Settle());
    const int net = returned - bought;
    EXPECT_EQ(m_stack.StoredChips(account), startBank + net);
    EXPECT_EQ(m_stack.StoredChips(account), bank);
    const std::vector<int> changes = m_stack.ChipsChanges(account);
    EXPECT_EQ(std::accumulate(changes.begin(), changes.end(), 0), net);
    const std::vector<CHandResultRecord> results = m_stack.HandResults(account);
    std::vector<int> stored;
    for (const CHandResultRecord& r : results)
        stored.push_back(r.m_bankrollChange);
    EXPECT_EQ(stored, client.HandDeltas());
    for (const CHandResultRecord& r : results) {
        EXPECT_GE(r.m_result, RESULT_FOLDED);
        EXPECT_LE(r.m_result, RESULT_WON_SHOWDOWN);
        EXPECT_GE(r.m_foldRound, 1);
        EXPECT_LE(r.m_foldRound, 4);
    }

    // The statistics the lobby gives are counted from the same rows.
    MsgStatsReply stats;
    ASSERT_TRUE(client.RequestStatistics(stats));
    EXPECT_EQ(stats.handsPlayed, static_cast<int>(results.size()));
    EXPECT_EQ(stats.bankrollChangeSum, static_cast<double>(net));
}
