// Clients that misbehave against the whole stack: one that drops in the middle of a hand, one that stops
// reading, one that sends garbage frames, short bodies, wrong lengths and random bytes to every port, one
// that replays another player's session number. The server keeps playing, and no chips are created or lost:
// at the end the stored banks of the players and the chips of the computer players add up to what they
// started with.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "engine/desk/GameDesk.h"
#include "platform/base/Random.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"

namespace {

using SFrame = CTableClient::SFrame;

const int BANK = 5000;
const int BUY = 2000;
// The pot-limit table: two computer players that leave when broke, so the dealer adds no chips there.
const int TABLE = CStackFixture::TABLE_POT_LIMIT;

bool IsHandEnd(const SFrame& f)
{
    return f.type == MSG_GAME_STATE && f.Code() == GAME_HAND_END;
}

SStackOptions ShortWaits()
{
    SStackOptions options;
    // A player who does not answer is sat out after about two seconds, soon enough for the clients that stop
    // answering. A computer player that a busy machine kept from answering in time comes back for the next
    // hand, so the table plays on.
    options.remindSeconds = 40;
    options.timeoutSeconds = 40;
    options.computerPlayerManager = false;
    return options;
}

class FaultsTest : public ::testing::Test
{
protected:
    FaultsTest() : m_stack(ShortWaits()) {}

    void SetUp() override { ASSERT_TRUE(m_stack.Start()) << m_stack.Error(); }

    struct SAccount
    {
        int id = 0;
        int start = 0;
    };

    // An account of its own for the client, logged on in the lobby.
    void LogOn(CTableClient& client, const std::string& name)
    {
        SAccount account;
        account.id = m_stack.AddUser(name, "pw-" + name, BANK);
        account.start = BANK;
        ASSERT_GT(account.id, 0);
        m_accounts.push_back(account);
        ASSERT_TRUE(client.ConnectLobby(m_stack.LoginPort()));
        ASSERT_TRUE(client.LogOn(name, "pw-" + name));
        ASSERT_TRUE(client.IsLoggedOn());
    }

    // Joins the table and logs on to it.
    void Join(CTableClient& client, int table = TABLE)
    {
        ASSERT_TRUE(client.ConnectTable(m_stack.MainPort()));
        ASSERT_TRUE(client.JoinTable(table));
        ASSERT_TRUE(client.TableLogOn());
    }

    void SitDown(CTableClient& client, const std::string& name, int seat)
    {
        LogOn(client, name);
        Join(client);
        int granted = 0;
        ASSERT_TRUE(client.BuyChips(BUY, &granted));
        ASSERT_EQ(granted, BUY);
        ASSERT_TRUE(client.TakeSeat(seat));
    }

    // Reads the watcher's table until n more hands ended.
    void WatchHands(CTableClient& watcher, int n, int timeoutMs = 60000)
    {
        int ended = 0;
        std::string said;
        ASSERT_TRUE(watcher.ReadTableUntil(
            [&](const SFrame& f) {
                if (f.type == MSG_CHAT)
                    said += " / " + WireText(f.As<MsgChat>().text);
                return IsHandEnd(f) && ++ended == n;
            },
            timeoutMs))
            << "the table stopped playing; the table said:" << said;
    }

    // Reads until the table asks the client to act: it is in a hand that is being played and the table
    // waits for it.
    void WaitUntilAsked(CTableClient& client)
    {
        ASSERT_TRUE(client.ReadTableUntil(
            [&](const SFrame& f) { return f.type == MSG_ACTION_REQUEST && f.Code() == client.Seat(); },
            20000));
    }

    // The watcher sees the seat folded in the hand, then freed.
    void ExpectFoldedAndFreed(CTableClient& watcher, int seat)
    {
        bool folded = false;
        ASSERT_TRUE(watcher.ReadTableUntil([&](const SFrame& f) {
            if (f.type == MSG_ACTION && f.As<MsgAction>().seat == seat && f.Code() == ACTION_FOLD)
                folded = true;
            return f.type == MSG_SEAT && f.As<MsgSeat>().code == SEAT_LEAVE && f.As<MsgSeat>().seat == seat;
        }));
        EXPECT_TRUE(folded);
    }

    // Every table idle and everything reported stored; then the stored banks of the players of the table
    // and the chips of its computer players add up to what they started with.
    void ExpectChipsConserved()
    {
        ASSERT_TRUE(m_stack.StopTablesAfterHand());
        ASSERT_TRUE(m_stack.Settle());
        int64_t change = m_stack.ComputerChips(TABLE) - m_stack.InitialComputerChips(TABLE);
        for (const SAccount& account : m_accounts)
            change += m_stack.StoredChips(account.id) - account.start;
        EXPECT_EQ(change, 0) << "chips were created or lost";
    }

    CStackFixture m_stack;
    std::vector<SAccount> m_accounts;
};

} // namespace

TEST_F(FaultsTest, PlayersWhoDropInTheMiddleOfAHandAreFoldedAndKeepTheirChips)
{
    CTableClient watcher("watcher");
    LogOn(watcher, "watcher");
    Join(watcher);

    // Dana loses her table connection in a hand but stays logged on: her table chips go back to her bank.
    CTableClient dana("dana");
    SitDown(dana, "dana", 4);
    WaitUntilAsked(dana);
    dana.Table().Close();
    ExpectFoldedAndFreed(watcher, 4);
    WatchHands(watcher, 2);
    Join(dana);
    int danaBank = 0;
    ASSERT_TRUE(dana.AskBank(&danaBank));
    EXPECT_GT(danaBank, BANK - BUY);

    // Eddy loses every connection in a hand: the stored bank keeps his chips for his next log-on.
    CTableClient eddy("eddy");
    SitDown(eddy, "eddy", 5);
    WaitUntilAsked(eddy);
    eddy.Table().Close();
    eddy.Lobby().Close();
    ExpectFoldedAndFreed(watcher, 5);
    WatchHands(watcher, 2);
    ASSERT_TRUE(m_stack.Settle());
    const int eddyStored = m_stack.StoredChips(m_accounts.back().id);
    CTableClient eddyAgain("eddy");
    ASSERT_TRUE(eddyAgain.ConnectLobby(m_stack.LoginPort()));
    ASSERT_TRUE(eddyAgain.LogOn("eddy", "pw-eddy"));
    ASSERT_TRUE(eddyAgain.IsLoggedOn());
    Join(eddyAgain);
    int eddyBank = 0;
    ASSERT_TRUE(eddyAgain.AskBank(&eddyBank));
    EXPECT_EQ(eddyBank, eddyStored);

    ExpectChipsConserved();
    EXPECT_EQ(m_stack.StoredChips(m_accounts[1].id), danaBank);
    // Both were folded in the hand they dropped from, and their stored banks moved by what they lost there.
    for (const SAccount& account : {m_accounts[1], m_accounts[2]}) {
        const std::vector<CHandResultRecord> results = m_stack.HandResults(account.id);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back().m_result, RESULT_FOLDED);
        const std::vector<int> changes = m_stack.ChipsChanges(account.id);
        EXPECT_EQ(m_stack.StoredChips(account.id), BANK + std::accumulate(changes.begin(), changes.end(), 0));
    }
}

TEST_F(FaultsTest, APlayerWhoStopsReadingHoldsUpNobodyAndGetsEverythingInOrderLater)
{
    CTableClient watcher("watcher");
    LogOn(watcher, "watcher");
    Join(watcher);
    CTableClient finn("finn");
    SitDown(finn, "finn", 4);
    WaitUntilAsked(finn);

    // Finn reads nothing and answers nothing for a while: the table sits him out and plays on.
    bool satOut = false;
    int ended = 0;
    ASSERT_TRUE(watcher.ReadTableUntil(
        [&](const SFrame& f) {
            if (f.type == MSG_SEAT && f.As<MsgSeat>().code == SEAT_SIT_OUT && f.As<MsgSeat>().seat == 4)
                satOut = true;
            return IsHandEnd(f) && satOut && ++ended == 3;
        },
        30000));

    // Then he reads again: everything the table sent meanwhile arrives, whole and in order.
    ASSERT_TRUE(finn.ReadTableUntil([](const SFrame& f) { return false; }, 300) == false);
    const std::vector<std::string> faults = CTableClient::CheckOrder(finn.TableLog(), 20);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_TRUE(finn.IsSittingOut());
    EXPECT_GE(finn.HandsEnded(), 3);
    ASSERT_TRUE(finn.ReturnChips());
    int bank = 0;
    ASSERT_TRUE(finn.AskBank(&bank));
    EXPECT_LT(bank, BANK);

    ExpectChipsConserved();
    EXPECT_EQ(m_stack.StoredChips(m_accounts[1].id), bank);
}

TEST_F(FaultsTest, AReaderThatStopsAtABusyTableIsDroppedWhileEveryoneElseKeepsReceiving)
{
    CTableClient watcher("watcher");
    LogOn(watcher, "watcher");
    Join(watcher);
    CTableClient lister("lister");
    ASSERT_TRUE(lister.ConnectTableList(m_stack.DeskInfoPort()));
    std::vector<MsgDeskInfo> tables;
    ASSERT_TRUE(lister.RequestTableList(tables));
    CTableClient stuck("stuck");
    SitDown(stuck, "stuck", 4);
    stuck.Table().SetReceiveBuffer(4096);

    CGameDesk* desk = m_stack.Desk(TABLE);
    ASSERT_NE(desk, nullptr);
    auto stuckListed = [&] {
        bool listed = false;
        desk->LockConnections();
        for (int i = 0; i < desk->GetConnectionCount(); ++i) {
            CPlayer* c = desk->GetConnection(i);
            if (c->GetName() == "stuck" && !c->IsBroken())
                listed = true;
        }
        desk->UnlockConnections();
        return listed;
    };
    ASSERT_TRUE(stuckListed());

    // 8 KB records of a type no client acts on, at 200 a second, until the table has dropped the stuck
    // reader; the watcher at the same table and the listener on the table-information port read on.
    const int BULK = 200;
    const int MARKER = 201;
    std::atomic<int> bulkSeen{0};
    std::atomic<bool> seatFreed{false};
    std::thread watching([&] {
        EXPECT_TRUE(watcher.ReadTableUntil(
            [&](const SFrame& f) {
                if (f.type == BULK)
                    bulkSeen.fetch_add(1);
                if (f.type == MSG_SEAT && f.As<MsgSeat>().code == SEAT_LEAVE && f.As<MsgSeat>().seat == 4)
                    seatFreed.store(true);
                return f.type == MARKER;
            },
            60000));
    });
    std::atomic<bool> stopListing{false};
    std::atomic<int> lists{0};
    std::thread listing([&] {
        std::vector<MsgDeskInfo> list;
        while (!stopListing.load() && lister.RequestTableList(list, 5000))
            lists.fetch_add(1);
    });
    std::vector<char> bulk(8000, 'b');
    std::memcpy(bulk.data(), &BULK, 4);
    int sent = 0;
    std::vector<int64_t> tookUs;
    const auto start = std::chrono::steady_clock::now();
    while (stuckListed() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        // Timed once the table's lock is held: the broadcast itself must never wait.
        desk->LockConnections();
        const auto before = std::chrono::steady_clock::now();
        desk->SendToAll(bulk.data(), static_cast<int>(bulk.size()));
        tookUs.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before)
                .count());
        desk->UnlockConnections();
        ++sent;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * sent));
    }
    const int listsWhileStuck = lists.load();
    std::vector<char> marker(16, 0);
    std::memcpy(marker.data(), &MARKER, 4);
    desk->SendToAll(marker.data(), static_cast<int>(marker.size()));
    watching.join();
    stopListing.store(true);
    listing.join();

    EXPECT_FALSE(stuckListed()) << "the stuck reader is dropped";
    EXPECT_EQ(bulkSeen.load(), sent) << "the watcher got every record";
    // A broadcast only queues: it takes microseconds, and never the seconds a wait for the peer would (the
    // longest allows for a busy machine taking the thread away for a while).
    std::sort(tookUs.begin(), tookUs.end());
    ASSERT_FALSE(tookUs.empty());
    EXPECT_LT(tookUs[tookUs.size() / 2], 5000) << "a broadcast never waits for the stuck reader";
    EXPECT_LT(tookUs.back(), 1000000) << "a broadcast never waits for the stuck reader";
    const int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(listsWhileStuck, seconds > 2 ? 1 : 0) << "the table list came meanwhile";
    // The dropped player leaves his seat as any lost player does, and no chips are made or lost.
    if (!seatFreed.load()) {
        ASSERT_TRUE(watcher.ReadTableUntil([](const SFrame& f) {
            return f.type == MSG_SEAT && f.As<MsgSeat>().code == SEAT_LEAVE && f.As<MsgSeat>().seat == 4;
        }));
    }
    ExpectChipsConserved();
}

namespace {

// A record of the given type: its fields random, then cut or padded to the given length.
std::vector<char> RandomBody(CRandom& random, int type, int length)
{
    std::vector<char> body(static_cast<size_t>(length > 4 ? length : 4));
    for (char& byte : body)
        byte = static_cast<char>(random.Next());
    std::memcpy(body.data(), &type, 4);
    body.resize(static_cast<size_t>(length < 0 ? 0 : length));
    return body;
}

// Sizes of the records a peer may send, by type.
const std::vector<std::pair<int, int>>& SentRecords()
{
    static const std::vector<std::pair<int, int>> records = {
        {MSG_ACTION, sizeof(MsgAction)},
        {MSG_CHAT, sizeof(MsgChat)},
        {MSG_LOGON, sizeof(MsgLogon)},
        {MSG_REQUEST, sizeof(MsgRequest)},
        {MSG_SEAT, sizeof(MsgSeat)},
        {MSG_SHOWDOWN, sizeof(MsgShowdown)},
        {MSG_GAME_SERVER_INFO, sizeof(MsgGameServerInfo)},
        {MSG_TABLE_LOGON, sizeof(MsgTableLogon)},
        {MSG_BUY_CHIPS, sizeof(MsgBuyChips)},
        {MSG_CHIPS_REQUEST, sizeof(MsgChipsRequest)},
        {MSG_CHIPS_REPLY, sizeof(MsgChipsReply)},
        {MSG_RETURN_CHIPS, sizeof(MsgReturnChips)},
        {MSG_DESK_ADMIN, sizeof(MsgDeskAdmin)},
        {MSG_BANKROLL_REQUEST, sizeof(MsgBankrollRequest)},
        {MSG_HAND_RESULT, sizeof(MsgHandResult)},
        {MSG_STATS_REQUEST, sizeof(MsgStatsRequest)},
        {MSG_PHOTO, sizeof(MsgPhoto)},
        {MSG_PHOTO_REQUEST, sizeof(MsgPhotoRequest)},
        {MSG_CHIPS_CHANGE, sizeof(MsgChipsChange)},
        {MSG_IDENTITY_CHECK, sizeof(MsgIdentityCheck)},
        {MSG_IDENTITY_REPLY, sizeof(MsgIdentityReply)},
        {77, 16},
    };
    return records;
}

// Sends garbage of every kind to a port, each kind on a connection of its own: random bytes, lengths of 0
// and far beyond the limit, and every record type with random fields, whole, short and too long.
void SendGarbage(int port, CRandom& random, const std::function<void(CProtocolClient&)>& prepare = nullptr)
{
    auto connection = [&](const std::function<void(CProtocolClient&)>& send) {
        CProtocolClient peer;
        if (!peer.Connect(port))
            return;
        if (prepare)
            prepare(peer);
        send(peer);
        peer.ExpectSilence(5);
    };
    connection([&](CProtocolClient& peer) {
        std::vector<char> noise = RandomBody(random, static_cast<int>(random.Next()), 3000);
        peer.SendRaw(noise.data(), noise.size());
    });
    connection([&](CProtocolClient& peer) {
        const uint32_t huge = 0xFFFFFFF0u;
        peer.SendRaw(&huge, 4);
        peer.SendRaw("junk", 4);
    });
    connection([&](CProtocolClient& peer) {
        const uint32_t justOver = MAX_BODY_LENGTH + 1;
        peer.SendRaw(&justOver, 4);
    });
    connection([&](CProtocolClient& peer) {
        for (int i = 0; i < 20; ++i)
            peer.SendFrame("", 0);
        const uint32_t three = 3;
        peer.SendRaw(&three, 4);
        peer.SendRaw("abc", 3);
    });
    connection([&](CProtocolClient& peer) {
        for (const auto& [type, size] : SentRecords())
            for (int length : {4, size / 2, size - 1, size, size + 37}) {
                std::vector<char> body = RandomBody(random, type, length);
                peer.SendFrame(body.data(), body.size());
            }
    });
    connection([&](CProtocolClient& peer) {
        // A photo whose counts promise more bytes than the body holds, and one that claims a negative count.
        for (int32_t n : {8000, -5, 100000}) {
            std::vector<char> body = RandomBody(random, MSG_PHOTO, sizeof(MsgPhoto) + 10);
            std::memcpy(body.data() + 4, &n, 4);
            std::memcpy(body.data() + 72, &n, 4);
            peer.SendFrame(body.data(), body.size());
        }
    });
}

} // namespace

TEST_F(FaultsTest, GarbageOnEveryPortAndAtTheTableChangesNothing)
{
    CRandom random(20240611);
    CTableClient iris("iris");
    SitDown(iris, "iris", 4);
    CTableClient hank("hank");
    SitDown(hank, "hank", 5);
    int irisBank = 0;
    ASSERT_TRUE(iris.AskBank(&irisBank));

    std::atomic<bool> irisDone{false};
    std::thread irisPlays([&] {
        iris.Play(
            CTableClient::CheckOrCall, [&](const SFrame&, const CTableClient&) { return irisDone.load(); },
            60000);
    });

    // Garbage from outside on every port; the log-on port also after a log-on, the database port also from a
    // peer that registered as a game server.
    SendGarbage(m_stack.LoginPort(), random);
    SendGarbage(m_stack.LoginPort(), random, [](CProtocolClient& peer) {
        MsgLogon logon;
        WriteWireText(logon.userName, "nobody");
        logon.version = 150;
        peer.SendRecord(logon);
    });
    SendGarbage(m_stack.DatabasePort(), random);
    SendGarbage(m_stack.MainPort(), random);
    SendGarbage(m_stack.DeskInfoPort(), random);
    SendGarbage(m_stack.MainPort(), random, [](CProtocolClient& peer) {
        MsgRequest join;
        join.code = REQUEST_JOIN_DESK;
        join.tableId = TABLE;
        peer.SendRecord(join);
    });

    // Hank, seated and logged on at the table, sends everything a table could be confused by while Iris
    // plays on.
    MsgSeat seat;
    for (int s : {-1, 10, 99, 4, 5}) {
        seat.seat = s;
        for (int code : {int(SEAT_TAKE), int(SEAT_BACK), int(SEAT_SIT_OUT), 0, 12, -7}) {
            seat.code = code;
            hank.Table().SendRecord(seat);
        }
    }
    MsgBuyChips buy;
    for (int amount : {-1000, 0, 1, BANK * 10, 2147483647}) {
        buy.amount = amount;
        hank.Table().SendRecord(buy);
    }
    MsgAction action;
    for (int code : {-1, 0, 1, 5, 7, 8, 9, 1000}) {
        action.code = code;
        action.amount = -5000;
        hank.Table().SendRecord(action);
        action.amount = 2147483647;
        hank.Table().SendRecord(action);
        hank.Table().SendFrame(&action, 12);
    }
    MsgChat chat;
    std::memset(chat.sender, 'S', sizeof(chat.sender));
    std::memset(chat.text, 'T', sizeof(chat.text));
    hank.Table().SendRecord(chat);
    MsgRequest joinOther;
    joinOther.code = REQUEST_JOIN_DESK;
    joinOther.tableId = CStackFixture::TABLE_FIXED;
    hank.Table().SendRecord(joinOther);
    hank.SendTableLogOn(hank.LogonReply().sessionNumber + 1000, "x", "y");
    hank.Table().SendFrame("\x13\x00\x00\x00", 4);
    for (const auto& [type, size] : SentRecords())
        for (int length : {4, size - 1, size + 9}) {
            std::vector<char> body = RandomBody(random, type, length);
            if (type == MSG_REQUEST || type == MSG_SEAT || type == MSG_TABLE_LOGON)
                continue;
            hank.Table().SendFrame(body.data(), body.size());
        }

    // The relayed chat is bounded and carries Hank's own name.
    SFrame relayed;
    ASSERT_TRUE(hank.ReadTableUntil(
        [](const SFrame& f) { return f.type == MSG_CHAT && f.As<MsgChat>().text[0] == 'T'; },
        CTableClient::WAIT_MS, &relayed));
    EXPECT_EQ(WireText(relayed.As<MsgChat>().sender), "hank");
    EXPECT_EQ(WireText(relayed.As<MsgChat>().text).size(), sizeof(chat.text) - 1);

    // Hank answers nothing: he is sat out. The table plays on with Iris and the computer players.
    CTableClient watcher("watcher");
    LogOn(watcher, "watcher");
    Join(watcher);
    WatchHands(watcher, 3);
    irisDone = true;
    irisPlays.join();

    const std::vector<std::string> faults = CTableClient::CheckOrder(watcher.TableLog(), 20);
    EXPECT_TRUE(faults.empty()) << faults.front();
    ExpectChipsConserved();

    // Nothing reached the banks: what is stored is what the table reported.
    ASSERT_TRUE(iris.ReturnChips());
    int after = 0;
    ASSERT_TRUE(iris.AskBank(&after));
    EXPECT_EQ(after, m_stack.StoredChips(m_accounts[0].id));

    // And the road is still open for a newcomer.
    CTableClient newcomer("newcomer");
    SitDown(newcomer, "newcomer", 7);
    EXPECT_EQ(newcomer.Chips(), BUY);
}

TEST_F(FaultsTest, ASessionNumberReplayedByAnotherPlayerGetsNothing)
{
    CTableClient ivan("ivan");
    SitDown(ivan, "ivan", 4);
    const MsgLogonReply ivanSession = ivan.LogonReply();

    CTableClient jill("jill");
    LogOn(jill, "jill");
    ASSERT_TRUE(jill.ConnectTable(m_stack.MainPort()));
    ASSERT_TRUE(jill.JoinTable(TABLE));
    // Ivan's number with no texts, with Jill's own texts, and with made-up ones.
    ASSERT_TRUE(jill.SendTableLogOn(ivanSession.sessionNumber, "", ""));
    ASSERT_TRUE(jill.SendTableLogOn(ivanSession.sessionNumber, WireText(jill.LogonReply().sessionText1),
                                    WireText(jill.LogonReply().sessionText2)));
    ASSERT_TRUE(jill.SendTableLogOn(ivanSession.sessionNumber, "guess", "again"));
    // Without a table log-on nothing is served: no chips, no bank, no seat.
    MsgBuyChips buy;
    buy.amount = 100;
    ASSERT_TRUE(jill.Table().SendRecord(buy));
    MsgBankrollRequest bank;
    ASSERT_TRUE(jill.Table().SendFrame(&bank, 4));
    ASSERT_TRUE(jill.SendSeat(6, SEAT_TAKE));
    EXPECT_FALSE(jill.ReadTableUntil(
        [](const SFrame& f) {
            return f.type == MSG_TABLE_LOGON_OK || f.type == MSG_CHIPS_REPLY ||
                   f.type == MSG_BANKROLL_REPLY ||
                   (f.type == MSG_PLAYER_INFO && f.As<MsgPlayerInfo>().recipientFlag == 1);
        },
        1500));
    EXPECT_FALSE(jill.IsTableLoggedOn());

    // Ivan's bank is untouched and he plays on.
    int ivanBank = 0;
    ASSERT_TRUE(ivan.AskBank(&ivanBank));
    EXPECT_EQ(ivanBank, BANK - BUY);

    // Jill's own session works; once logged on, a replayed key with Ivan's real texts changes nothing.
    ASSERT_TRUE(jill.TableLogOn());
    ASSERT_TRUE(jill.SendTableLogOn(ivanSession.sessionNumber, WireText(ivanSession.sessionText1),
                                    WireText(ivanSession.sessionText2)));
    int jillBank = 0;
    ASSERT_TRUE(jill.AskBank(&jillBank));
    EXPECT_EQ(jillBank, BANK);
    ASSERT_TRUE(jill.SendChat("still me"));
    SFrame said;
    ASSERT_TRUE(jill.ReadTableUntil(
        [](const SFrame& f) { return f.type == MSG_CHAT && WireText(f.As<MsgChat>().text) == "still me"; },
        CTableClient::WAIT_MS, &said));
    EXPECT_EQ(WireText(said.As<MsgChat>().sender), "jill");

    // A session whose log-on connection is gone is refused as well.
    ivan.Lobby().Close();
    CTableClient late("late");
    LogOn(late, "late");
    ASSERT_TRUE(late.ConnectTable(m_stack.MainPort()));
    ASSERT_TRUE(late.JoinTable(TABLE));
    ASSERT_TRUE(late.SendTableLogOn(ivanSession.sessionNumber, WireText(ivanSession.sessionText1),
                                    WireText(ivanSession.sessionText2)));
    EXPECT_FALSE(late.ReadTableUntil([](const SFrame& f) { return f.type == MSG_TABLE_LOGON_OK; }, 1500));

    ExpectChipsConserved();
}

// Chips at a table are never in the bank of another log-on of the same account: not after the log-on
// connection went and the player logged on again from a new client, and not after a log-on repeated on the
// same lobby connection. Once the table connection leaves, its chips are back in the bank.
TEST_F(FaultsTest, ChipsAtATableAreNotInTheBankOfANewLogOn)
{
    struct Case
    {
        const char* name;
        bool newClient; // the lobby connection goes and a new client logs on; else the same one logs on again
    };
    const Case cases[] = {{"kate", true}, {"karl", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CTableClient first(test.name);
        LogOn(first, test.name);
        Join(first);
        int granted = 0;
        ASSERT_TRUE(first.BuyChips(BUY, &granted));
        ASSERT_EQ(granted, BUY);

        CTableClient second(test.name);
        if (test.newClient) {
            first.Lobby().Close();
            bool accepted = false;
            // The old log-on counts until the server has seen its connection go.
            for (int attempt = 0; attempt < 100 && !accepted; ++attempt) {
                second.Lobby().Close();
                ASSERT_TRUE(second.ConnectLobby(m_stack.LoginPort()));
                ASSERT_TRUE(second.LogOn(test.name, std::string("pw-") + test.name));
                accepted = second.IsLoggedOn();
                if (!accepted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_TRUE(accepted);
        } else {
            ASSERT_TRUE(first.LogOn(test.name, std::string("pw-") + test.name));
            ASSERT_TRUE(first.IsLoggedOn());
        }
        // The second table connection sits at another table: one account has one connection at a table.
        if (test.newClient) {
            Join(second, CStackFixture::TABLE_EMPTY);
        } else {
            // A second table connection with the session of the repeated log-on.
            const MsgLogonReply& session = first.LogonReply();
            ASSERT_TRUE(second.ConnectTable(m_stack.MainPort()));
            ASSERT_TRUE(second.JoinTable(CStackFixture::TABLE_EMPTY));
            ASSERT_TRUE(second.SendTableLogOn(session.sessionNumber, WireText(session.sessionText1),
                                              WireText(session.sessionText2)));
            ASSERT_TRUE(second.ReadTableUntil([](const SFrame& f) { return f.type == MSG_TABLE_LOGON_OK; }));
        }
        int bank = 0;
        ASSERT_TRUE(second.AskBank(&bank));
        EXPECT_EQ(bank, BANK - BUY) << "the chips at the table are counted in the bank again";
        ASSERT_TRUE(second.BuyChips(BANK, &granted));
        EXPECT_EQ(granted, 0) << "chips bought that the player does not have";

        // The first table connection leaves with its chips: the bank is whole again.
        first.Table().Close();
        bool whole = false;
        for (int attempt = 0; attempt < 200 && !whole; ++attempt) {
            ASSERT_TRUE(second.AskBank(&bank));
            whole = bank == BANK;
            if (!whole)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(bank, BANK);
        ASSERT_TRUE(second.BuyChips(BANK, &granted));
        EXPECT_EQ(granted, BANK);
    }
    ExpectChipsConserved();
}
