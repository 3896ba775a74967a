// The places of a game server's run on the database server: each place is stored once whatever is sent
// again and said stored again; a purchase sent again gets the answer decided at its first reading; a gap
// closes the link and the run links no more, and so does a game server's word of a gap, each told to the
// operator once. A record the chips queue cannot take is refused (the link closed, the registration
// answered as not stored) and the operator told once. A clean close ends the run at once. An edit of a
// stored total beside the server holds at the next purchase, and a loss is stored exactly even below 0.

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/DatabaseServer.h"
#include "services/LoginServer.h"
#include "tests/support/RemoteGame.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/Wait.h"

namespace {

const char* CHIPS_TOTAL = "select totalChips as value from [user] where accountID=?";
const char* CHANGE_ROWS = "select count(*) as value from ChipsChange where accountID=?";
const char* TABLE_CHIPS = "select coalesce(sum(chips),0) as value from TableChips where accountID=?";
const char* RUN_ENDED = "select ended as value from GameServerRun where gameServer=?";
const char* LAST_PLACE = "select lastSequence as value from GameServerRun where gameServer=?";
const char* QUEUE_NOTICE = "cannot be written";

class DatabaseServerPlacesTest : public ::testing::Test
{
protected:
    int LogOn(const std::string& name, int chips) { return m_services.AddLoggedOn(name, chips); }
    int64_t Stored(int account) { return m_services.QueryInt(CHIPS_TOTAL, account); }
    int Told(const std::string& part)
    {
        int told = 0;
        for (const std::string& text : m_services.Notices())
            told += text.find(part) != std::string::npos ? 1 : 0;
        return told;
    }
    static MsgChipsChange ChangeOf(int account, int change)
    {
        MsgChipsChange message;
        message.accountId = account;
        message.change = change;
        return message;
    }
    static MsgChipsRequest PurchaseOf(int account, int amount, int handle)
    {
        MsgChipsRequest request;
        request.accountId = account;
        request.amount = amount;
        request.connectionHandle = handle;
        return request;
    }
    // Reads the link until a MsgRunStored arrives; its place, or -1.
    static int64_t NextStored(CRemoteGame& game)
    {
        std::vector<char> body;
        while (game.Link().ReadFrame(body, 5000)) {
            if (BodyType(body) == MSG_RUN_STORED)
                return RecordFrom<MsgRunStored>(body.data(), static_cast<int>(body.size())).sequence;
        }
        return -1;
    }

    CServiceHarness m_services;
    std::deque<CProtocolClient> m_players;
};

} // namespace

TEST_F(DatabaseServerPlacesTest, APlaceSentAgainIsStoredOnceAndSaidStoredAgain)
{
    const int ann = LogOn("ann", 1000);
    CRemoteGame game(m_services, 0x3101);
    ASSERT_TRUE(game.IsLinked());
    const int64_t change = game.Post(ChangeOf(ann, 50));
    const int64_t purchase = game.Post(PurchaseOf(ann, 100, 11));
    ASSERT_EQ(game.WaitAnswer(purchase), 100);
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(Stored(ann), 1050);

    // The same places once more, on this link and on the next one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "same link" : "next link");
        ASSERT_TRUE(game.WriteAt(change, ChangeOf(ann, 50)));
        EXPECT_EQ(NextStored(game), purchase);
        // A purchase sent again is answered with the decision made at its first reading, whatever the bank
        // is now, with the connection handle it carries now.
        ASSERT_TRUE(game.WriteAt(purchase, PurchaseOf(ann, 100, 44)));
        std::vector<char> body;
        ASSERT_TRUE(game.Link().ReadFrameOfType(MSG_RUN_RECORD, body));
        const MsgChipsReply again = RecordFrom<MsgChipsReply>(
            body.data() + sizeof(MsgRunRecordHead), static_cast<int>(body.size() - sizeof(MsgRunRecordHead)));
        EXPECT_EQ(again.type, MSG_CHIPS_REPLY);
        EXPECT_EQ(again.accountId, ann);
        EXPECT_EQ(again.amount, 100);
        EXPECT_EQ(again.connectionHandle, 44);
        EXPECT_EQ(NextStored(game), purchase);
        game.Close();
        ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }));
        ASSERT_EQ(game.Relink(), REGISTRATION_TAKEN);
    }
    EXPECT_EQ(game.Bank(ann), 900);
    EXPECT_EQ(Stored(ann), 1050);
    EXPECT_EQ(m_services.QueryInt(CHANGE_ROWS, ann), 1);
    EXPECT_EQ(m_services.QueryInt(TABLE_CHIPS, ann), 150);
    EXPECT_EQ(m_services.QueryInt(LAST_PLACE, 0x3101), purchase);
}

// A place beyond the next one: the records between are missing here, and the game server that sent it does
// not hold them, or it would have sent them first. The link closes, the operator is told once, and the run's
// registrations are refused from then on (as a running link and as the delivery of kept records), so its
// game server does not link again and again. A place 0 and an inner record of a type that has no place are
// passed over without closing anything.
TEST_F(DatabaseServerPlacesTest, AGapInThePlacesClosesTheLinkTellsTheOperatorOnceAndTheRunLinksNoMore)
{
    const int ann = LogOn("ann", 1000);
    CRemoteGame game(m_services, 0x3201);
    ASSERT_TRUE(game.IsLinked());
    game.Post(ChangeOf(ann, 10));
    ASSERT_TRUE(game.Sync());
    ASSERT_TRUE(game.WriteAt(0, ChangeOf(ann, 1000)));
    MsgBankrollRequest bank;
    bank.accountId = ann;
    ASSERT_TRUE(game.WriteAt(game.LastPlace() + 1, bank));
    EXPECT_TRUE(game.Link().ExpectSilence(200));
    game.Post(ChangeOf(ann, 5));
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(Stored(ann), 1015);

    ASSERT_TRUE(game.WriteAt(game.LastPlace() + 2, ChangeOf(ann, 1000)));
    EXPECT_TRUE(game.Link().WaitClosed());
    const std::string told = CDatabaseServer::GapMetText("Remote", "127.0.0.1", 2222, 4, 2);
    EXPECT_TRUE(WaitUntil([&] { return Told(told) == 1; }));
    EXPECT_EQ(told,
              "A gap in the run of the game server Remote at 127.0.0.1:2222: it sent place 4 while the run's "
              "places are taken up to place 2, so the records between are missing (was the account "
              "database restored from an earlier copy?). Nothing more of that run is taken and it is not "
              "linked again; a restart of the game server starts a new run");
    for (bool kept : {false, true}) {
        game.SetKeptRun(kept);
        EXPECT_EQ(game.Relink(), REGISTRATION_RUN_GAP);
        EXPECT_EQ(game.RegisteredStoredPlace(), 2);
    }
    EXPECT_EQ(Told(CDatabaseServer::GAP_MET_TEXT), 1);
    EXPECT_EQ(Stored(ann), 1015);
    EXPECT_EQ(m_services.QueryInt(LAST_PLACE, 0x3201), 2);
}

// A game server's word that what it holds of its run does not follow on from the run's stored place
// (MsgRunGap) is checked against the record and the run's places. A sound one is told to the operator once
// for the run, with the records and accounts it names, and the run's later registrations are refused; one
// that is not sound only closes its link, and the run links again. Nothing of the run is stored either way.
TEST_F(DatabaseServerPlacesTest, AGameServersWordOfAGapIsCheckedAndAGapToldOnce)
{
    const int ann = LogOn("ann", 1000);
    const int bob = LogOn("bob", 1000);
    struct Case
    {
        const char* what;
        std::function<void(MsgRunGap&)> change;
        int cut; // bytes the body is short of the record
    } cases[] = {
        {"another run's key", [](MsgRunGap& gap) { gap.handKey += 1; }, 0},
        {"a stored place below 0", [](MsgRunGap& gap) { gap.storedPlace = -1; }, 0},
        {"held from the place after the stored one", [](MsgRunGap& gap) { gap.heldFrom = 2; }, 0},
        {"held from the next place this server takes",
         [](MsgRunGap& gap) {
             gap.storedPlace = 0;
             gap.heldFrom = 2;
         },
         0},
        {"a count below 0", [](MsgRunGap& gap) { gap.records = -1; }, 0},
        {"more accounts than records", [](MsgRunGap& gap) { gap.records = 1; }, 0},
        {"accounts that do not rise", [](MsgRunGap& gap) { gap.accounts[1] = gap.accounts[0]; }, 0},
        {"account 0 listed", [](MsgRunGap& gap) { gap.accounts[1] = 0; }, 0},
        {"cut short", [](MsgRunGap&) {}, 4},
        {"sound", [](MsgRunGap&) {}, 0},
    };
    uint32_t key = 0x3300;
    int port = 3300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool sound = std::string(c.what) == "sound";
        CRemoteGame game(m_services, ++key, "Remote", ++port);
        ASSERT_TRUE(game.IsLinked());
        game.Post(ChangeOf(ann, 1));
        ASSERT_TRUE(game.Sync());
        const int64_t before = Stored(ann);
        MsgRunGap gap;
        gap.handKey = key;
        gap.storedPlace = 1;
        gap.heldFrom = 5;
        gap.records = 3;
        gap.accountCount = 2;
        gap.accounts[0] = std::min(ann, bob);
        gap.accounts[1] = std::max(ann, bob);
        c.change(gap);
        ASSERT_TRUE(game.Link().SendFrame(&gap, sizeof(gap) - static_cast<size_t>(c.cut)));
        EXPECT_TRUE(game.Link().WaitClosed());
        const std::string told = CDatabaseServer::RunBehindText("Remote", "127.0.0.1", port, false, 1, 5, 3,
                                                                {std::min(ann, bob), std::max(ann, bob)}, 2);
        if (sound) {
            EXPECT_TRUE(WaitUntil([&] { return Told(told) == 1; }));
            EXPECT_EQ(game.Relink(), REGISTRATION_RUN_GAP);
        } else {
            EXPECT_EQ(game.Relink(), REGISTRATION_TAKEN);
        }
        EXPECT_EQ(Told(CDatabaseServer::RUN_BEHIND_TEXT), sound ? 1 : 0);
        EXPECT_EQ(Stored(ann), before);
        EXPECT_EQ(m_services.QueryInt(LAST_PLACE, key), 1);
    }
    EXPECT_EQ(
        CDatabaseServer::RunBehindText("Remote", "127.0.0.1", 2222, false, 0, 30, 12,
                                       {1, 2, 3, 4, 5, 6, 7, 8}, 11),
        "The account database is behind the run of the game server Remote at 127.0.0.1:2222 (was it "
        "restored from an earlier copy?): it has that run stored up to place 0, and the game server holds "
        "the run's records only from place 30 on. The 12 records it holds, of accounts 1, 2, 3, 4, 5, 6, 7, "
        "8 and 3 more, are not stored; that run is not linked again, and a restart of the game server "
        "starts a new run");
    EXPECT_EQ(
        CDatabaseServer::RunBehindText("Remote", "127.0.0.1", 2222, true, 29, 31, 1, {7}, 1),
        "The account database is behind the run of the game server Remote at 127.0.0.1:2222 (was it "
        "restored from an earlier copy?): it has that run stored up to place 29, and the game server holds "
        "the records it kept from that run only from place 31 on. The 1 record it holds, of account 7, is "
        "not stored; that run is not linked again, and the game server sets it aside and starts a new run");
}

TEST_F(DatabaseServerPlacesTest, WhatTheChipsQueueCannotTakeIsRefusedAndTheOperatorToldOnce)
{
    const int ann = LogOn("ann", 1000);
    CRemoteGame game(m_services, 0x3301);
    ASSERT_TRUE(game.IsLinked());
    ASSERT_EQ(game.Buy(ann, 200), 200);
    ASSERT_TRUE(game.Sync());
    m_services.Database().SetAppendsFail(true);

    // A purchase, a return and a change are not taken: the link goes, nothing moves.
    const int64_t purchase = game.Post(PurchaseOf(ann, 300, 1));
    EXPECT_TRUE(game.Link().WaitClosed());
    EXPECT_EQ(game.AnswerOf(purchase), -1);
    ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }));
    ASSERT_EQ(game.Relink(), REGISTRATION_TAKEN);
    EXPECT_TRUE(game.Link().WaitClosed());
    ASSERT_TRUE(WaitUntil([&] { return m_services.DirectoryCount() == 0; }));
    m_services.Login().LockConnections();
    EXPECT_EQ(m_services.Database().GetBank(ann), 800);
    EXPECT_EQ(m_services.Database().GetChipsAtTables(ann), 200);
    m_services.Login().UnlockConnections();
    // A new run cannot be written down: refused for now, and it ends nothing.
    CRemoteGame newcomer(m_services, 0x3302);
    EXPECT_EQ(newcomer.Registration(), REGISTRATION_NOT_STORED);
    EXPECT_EQ(Told(QUEUE_NOTICE), 1);

    // Once the queue takes records again, the kept ones are delivered and decided then.
    m_services.Database().SetAppendsFail(false);
    ASSERT_EQ(game.Relink(), REGISTRATION_TAKEN);
    EXPECT_EQ(game.WaitAnswer(purchase), 300);
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(game.Bank(ann), 500);
    EXPECT_EQ(m_services.QueryInt(TABLE_CHIPS, ann), 500);
    EXPECT_EQ(Told(QUEUE_NOTICE), 1);
}

TEST_F(DatabaseServerPlacesTest, ACleanCloseEndsTheRunAtOnceAndItsKeyLinksNoMore)
{
    const int ann = LogOn("ann", 1000);
    const int bob = LogOn("bob", 1000);
    CRemoteGame game(m_services, 0x3401);
    CRemoteGame other(m_services, 0x3402, "Other", 3333);
    ASSERT_TRUE(game.IsLinked());
    ASSERT_TRUE(other.IsLinked());
    ASSERT_EQ(game.Buy(ann, 300), 300);
    ASSERT_EQ(game.Buy(bob, 300), 300);
    game.Change(ann, -40, 1);
    game.Change(bob, 40, 1);
    game.End(1);
    // A hand left open at the close is void.
    game.Change(ann, -10, 2);
    game.Change(bob, 10, 2);
    ASSERT_TRUE(game.CloseRun());
    EXPECT_EQ(other.Bank(ann), 960);
    EXPECT_EQ(other.Bank(bob), 1040);
    EXPECT_EQ(Stored(ann), 960);
    EXPECT_EQ(Stored(bob), 1040);
    EXPECT_EQ(m_services.QueryInt(TABLE_CHIPS, ann), 0);
    EXPECT_EQ(m_services.QueryInt(RUN_ENDED, 0x3401), 1);
    EXPECT_EQ(m_services.QueryInt("select count(*) as value from RunPurchase where gameServer=?", 0x3401), 0);
    game.Close();
    CRemoteGame back(m_services, 0x3401);
    EXPECT_EQ(back.Registration(), REGISTRATION_RUN_ENDED);
    // Its name is free at once for its next run.
    CRemoteGame next(m_services, 0x3403);
    EXPECT_EQ(next.Registration(), REGISTRATION_TAKEN);
    EXPECT_EQ(next.Buy(ann, 960), 960);
}

// The operator sets a stored total beside the server while the player is logged on and has chips at a
// table: the next purchase is decided against it; a loss that takes the total below 0 is stored exactly and
// the operator is told; the sum of the totals moves only by the edits.
TEST_F(DatabaseServerPlacesTest, AnEditBesideTheServerHoldsAtTheNextPurchaseAndNoLossIsCut)
{
    const int ann = LogOn("ann", 1000);
    const int bob = LogOn("bob", 1000);
    CRemoteGame game(m_services, 0x3501);
    ASSERT_TRUE(game.IsLinked());
    ASSERT_EQ(game.Buy(ann, 300), 300);
    ASSERT_EQ(game.Buy(bob, 300), 300);
    CADODatabase editor;
    ASSERT_TRUE(editor.Open("Provider=SQLite;Data Source=" + m_services.DatabasePath() + ";"));
    editor.Execute("update [user] set totalChips=100 where accountID=" + std::to_string(ann));
    EXPECT_EQ(game.Buy(ann, 1), 0);
    EXPECT_EQ(game.Bank(ann), 0);
    game.Change(ann, -250, 1);
    game.Change(bob, 250, 1);
    game.End(1);
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(Stored(ann), -150);
    EXPECT_EQ(Stored(bob), 1250);
    EXPECT_TRUE(WaitUntil(
        [&] { return Told("account " + std::to_string(ann) + "'s stored total is below 0") == 1; }));
    // Raised again: the next purchase has it.
    editor.Execute("update [user] set totalChips=5000 where accountID=" + std::to_string(ann));
    EXPECT_EQ(game.Buy(ann, 4951), 0);
    EXPECT_EQ(game.Buy(ann, 4950), 4950);
    EXPECT_EQ(game.Bank(ann), 0);
    editor.Close();
}

// Every bank offered to a game server (asked for, or with an identity check's answer) is the stored total
// less the chips at the tables of runs that have not ended, also just after the operator edited the total
// beside the server while the player is logged on with chips at a table; never below 0.
TEST_F(DatabaseServerPlacesTest, AnOfferIsTheStoredTotalLessTheChipsAtTablesAfterAnEdit)
{
    const int ann = m_services.AddUser("ann", "pw", 1000);
    ASSERT_GT(ann, 0);
    m_players.emplace_back();
    const MsgLogonReply logon = m_services.ConnectAndLogOn(m_players.back(), "ann", "pw");
    ASSERT_EQ(logon.result, LOGON_ACCEPTED);
    CRemoteGame game(m_services, 0x3601);
    ASSERT_TRUE(game.IsLinked());
    ASSERT_EQ(game.Buy(ann, 550), 550);
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(game.Bank(ann), 450);
    EXPECT_EQ(game.IdentityBank(logon), 450);

    CADODatabase editor;
    ASSERT_TRUE(editor.Open("Provider=SQLite;Data Source=" + m_services.DatabasePath() + ";"));
    const struct
    {
        const char* what;
        int total;
        int offered;
    } cases[] = {
        {"to 0, below the chips at the table", 0, 0},    {"below the chips at the table", 300, 0},
        {"to the chips at the table", 550, 0},           {"up", 2000, 1450},
        {"down, above the chips at the table", 600, 50}, {"up again", 1345, 795},
    };
    for (const auto& edit : cases) {
        SCOPED_TRACE(edit.what);
        editor.Execute("update [user] set totalChips=" + std::to_string(edit.total) +
                       " where accountID=" + std::to_string(ann));
        EXPECT_EQ(game.Bank(ann), edit.offered);
        EXPECT_EQ(game.IdentityBank(logon), edit.offered);
    }
    // The offer and the next purchase agree.
    EXPECT_EQ(game.Buy(ann, 796), 0);
    EXPECT_EQ(game.Buy(ann, 795), 795);
    EXPECT_EQ(game.Bank(ann), 0);
    EXPECT_EQ(Stored(ann), 1345);
    editor.Close();
}

// While a purchase of the account is still in the chips queue, the offer is the live figure (the queued
// purchase carries it); once the purchase is stored, the offer is the stored total less the chips at tables,
// the edit made before it included and the chips bought counted once.
TEST_F(DatabaseServerPlacesTest, WhileAPurchaseIsQueuedTheLiveOfferStands)
{
    const int bob = m_services.AddUser("bob", "pw", 1000);
    ASSERT_GT(bob, 0);
    m_players.emplace_back();
    const MsgLogonReply logon = m_services.ConnectAndLogOn(m_players.back(), "bob", "pw");
    ASSERT_EQ(logon.result, LOGON_ACCEPTED);
    CRemoteGame game(m_services, 0x3701);
    ASSERT_TRUE(game.IsLinked());

    CADODatabase editor;
    ASSERT_TRUE(editor.Open("Provider=SQLite;Data Source=" + m_services.DatabasePath() + ";"));
    editor.Execute("update [user] set totalChips=400 where accountID=" + std::to_string(bob));
    // The chips worker cannot store anything while the editor holds the write lock: the purchase waits in
    // the chips queue.
    editor.BeginTransaction();
    const int64_t place = game.Post(PurchaseOf(bob, 100, 7));
    ASSERT_TRUE(WaitUntil([&] { return m_services.Database().HasChipsOut(bob); }));
    EXPECT_EQ(game.Bank(bob), 1000);
    EXPECT_EQ(game.IdentityBank(logon), 1000);
    editor.RollbackTransaction();

    EXPECT_EQ(game.WaitAnswer(place), 100);
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(game.Bank(bob), 300);
    EXPECT_EQ(game.IdentityBank(logon), 300);
    EXPECT_EQ(Stored(bob), 400);
    EXPECT_EQ(m_services.QueryInt(TABLE_CHIPS, bob), 100);
    editor.Close();
}
