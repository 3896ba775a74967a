// The server stack as the console builds it: tables and predefined computer players from "Ostrel.dml",
// and the announcement to every table.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QTimer>

#include "engine/desk/GameDesk.h"
#include "engine/hand/GameRule.h"
#include "platform/base/Log.h"
#include "platform/image/Image.h"
#include "platform/ui/UiServices.h"
#include "server/ServerController.h"
#include "server/ServerStack.h"
#include "services/ServerSettings.h"
#include "tests/server/ConsoleFolder.h"
#include "tests/support/DatabasePeer.h"
#include "tests/support/QtApp.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"
#include "tests/support/UnansweredPort.h"

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int PhotoWidth(const CComputerPlayer& computer)
{
    CImage image;
    return image.Decode(computer.GetPlayer()->GetPhoto()) ? image.GetWidth() : -1;
}

// Reads table frames until the announcement's chat arrives; counts every chat with that text meanwhile and
// then for a short while longer.
int CountChats(CTableClient& client, const std::string& text)
{
    int count = 0;
    auto isIt = [&](const CTableClient::SFrame& frame) {
        if (frame.type != MSG_CHAT)
            return false;
        const MsgChat chat = frame.As<MsgChat>();
        return WireText(chat.sender) == "Administrator" && WireText(chat.text) == text;
    };
    CTableClient::SFrame frame;
    while (client.ReadTable(&frame, count == 0 ? 5000 : 300))
        if (isIt(frame))
            ++count;
    return count;
}

} // namespace

TEST(ServerStackTest, TablesAndComputerPlayersFromTheSettings)
{
    CConsoleFolder folder;
    folder.WriteSettings();
    WriteBytes(folder.File("ComputerPhotos/commonPhoto.jpg"), CServiceHarness::MakeJpeg(10, 8));
    WriteBytes(folder.File("ComputerPhotos/Own.jpg"), CServiceHarness::MakeJpeg(20, 16));
    folder.WriteTables({
        CConsoleFolder::Table(4, "Predefined", 1, 10, CGameDesk::MOCK_PREDEFINED_STAY, 5,
                              {CConsoleFolder::Computer("Plain", 2, 700),
                               CConsoleFolder::Computer("Owner", 6, 900, "ComputerPhotos\\Own.jpg"),
                               CConsoleFolder::Computer("Lost", 8, 900, "ComputerPhotos\\Missing.jpg")}),
        CConsoleFolder::Table(5, "Nobody", 3, 25, CGameDesk::MOCK_NONE, 0,
                              {CConsoleFolder::Computer("No", 1, 500)}),
        CConsoleFolder::Table(6, "Come and go", 2, 40, CGameDesk::MOCK_COME_AND_GO, 3,
                              {CConsoleFolder::Computer("Nor", 1, 500)}),
    });
    CServerStack stack(folder.Path());
    EXPECT_EQ(stack.LoadTablesFromConfig(), 3);
    EXPECT_EQ(stack.ServerIpText(), "127.0.0.1");

    CFinalKelvaneGameServer& server = *stack.GameServer();
    ASSERT_EQ(server.GetDeskCount(), 3);
    const int lows[] = {10, 25, 40};
    const int types[] = {1, 3, 2};
    for (int i = 0; i < 3; ++i) {
        CGameRule* rule = server.GetDesk(i)->GetRule();
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->GetLowLimit(), lows[i]);
        EXPECT_EQ(rule->GetHighLimit(), 2 * lows[i]);
        EXPECT_EQ(rule->GetLimitType(), types[i]);
    }
    EXPECT_EQ(server.GetDesk(0)->GetDeskName(), "Predefined");
    EXPECT_EQ(server.GetDesk(2)->m_maxMockPlayer, 3);

    // Types 1 and 4 get no predefined players, even when their records list some.
    const auto& computers = stack.ComputerPlayers();
    ASSERT_EQ(computers.size(), 3u);
    for (const auto& computer : computers)
        EXPECT_EQ(computer->GetDesk(), server.GetDesk(0));
    EXPECT_EQ(computers[0]->GetPlayer()->GetName(), "Plain");
    EXPECT_EQ(computers[0]->GetPlayer()->m_chips, 700);
    EXPECT_EQ(computers[0]->GetPlayer()->m_seat, 2);
    EXPECT_EQ(computers[1]->GetPlayer()->m_seat, 6);
    // An empty or broken photo path falls back to the common photo.
    EXPECT_EQ(PhotoWidth(*computers[0]), 10);
    EXPECT_EQ(PhotoWidth(*computers[1]), 20);
    EXPECT_EQ(PhotoWidth(*computers[2]), 10);
    EXPECT_EQ(server.GetTotalComputerPlayers(), 3);
    EXPECT_EQ(server.GetDesk(1)->GetListedCount(), 0);
}

TEST(ServerStackTest, WithoutSettingsFilesThereAreNoTablesAndTheMissingSettingsAreReported)
{
    CConsoleFolder folder;
    CServerStack stack(folder.Path());
    std::vector<std::string> lines;
    CLogSink previous = SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
    CServerSettings settings;
    EXPECT_FALSE(stack.LoadSettings(settings));
    SetLogSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("servercfg.ini"), std::string::npos) << lines[0];
    EXPECT_EQ(settings.m_loginPort, 0);
    EXPECT_EQ(settings.m_remindSeconds, 20);
    EXPECT_EQ(stack.LoadTablesFromConfig(), 0);
    EXPECT_EQ(stack.ServerIpText(), "");
    EXPECT_EQ(stack.ConfiguredDatabasePort(), 8971);
}

TEST(ServerStackTest, TheAnnouncementReachesEveryTableOnceAndIsCut)
{
    SStackOptions options;
    options.tables = {CStackFixture::Table(1, "One", 1, 10, 1, 0),
                      CStackFixture::Table(2, "Two", 3, 10, 1, 0)};
    options.computerPlayerManager = false;
    CStackFixture stack(options);
    ASSERT_TRUE(stack.Start()) << stack.Error();
    CTableClient first("first");
    CTableClient second("second");
    ASSERT_TRUE(first.ConnectTable(stack.MainPort()));
    ASSERT_TRUE(first.JoinTable(1));
    ASSERT_TRUE(second.ConnectTable(stack.MainPort()));
    ASSERT_TRUE(second.JoinTable(2));

    const std::string text = std::string(150, 'x') + std::string(100, 'y');
    EXPECT_EQ(CServerStack::SendAnnouncement(stack.GameServer(), text), 2);
    const std::string cut = text.substr(0, 199);
    EXPECT_EQ(CountChats(first, cut), 1);
    EXPECT_EQ(CountChats(second, cut), 1);

    // An empty announcement goes out as well.
    EXPECT_EQ(CServerStack::SendAnnouncement(stack.GameServer(), ""), 2);
    EXPECT_EQ(CountChats(first, ""), 1);
}

// The connect to the database server (connect, proof, the registration's answer) can take seconds: the
// window keeps answering meanwhile.
TEST(ServerStackTest, AConnectToADatabaseServerThatDoesNotAnswerKeepsTheWindowAnswering)
{
    EnsureQtApp();
    CUnansweredPort port;
    ASSERT_TRUE(port.IsReady());
    CConsoleFolder folder;
    folder.WriteSettings();
    folder.WriteTables({CConsoleFolder::Table(1, "Quiet", 1, 10, CGameDesk::MOCK_NONE, 0, {})}, port.Port());
    CServerStack stack(folder.Path());
    ASSERT_EQ(stack.LoadTablesFromConfig(), 1);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    EXPECT_LT(stack.ConnectToDatabase(), 1);
    // The timer runs only while the window's thread handles events: inside the connect's wait, again and
    // again (a wait that blocked the thread would let it tick once at most).
    EXPECT_GE(ticks, 3);
    EXPECT_FALSE(stack.IsDatabaseLinked());
}

// The program's close ends its game server's run at the database server the game server links to, after the
// tables halted: the run's close goes last and is waited for. With that database server away, what it did not
// store is kept in the working folder and the operator is told how many records.
TEST(ServerStackTest, TheCloseEndsTheGameServersRunOrKeepsWhatWasNotStored)
{
    EnsureQtApp();
    for (const bool away : {false, true}) {
        SCOPED_TRACE(away ? "the database server away" : "linked");
        CConsoleFolder folder;
        folder.WriteSettings();
        CDatabasePeer peer(folder.File("linkkey.dat"));
        const int port = peer.StartOnLoopback();
        ASSERT_GT(port, 0);
        folder.WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)}, port);
        CScriptedMessageBoxes boxes;
        CServerStack stack(folder.Path());
        ASSERT_EQ(stack.LoadTablesFromConfig(), 1);
        CServerController controller(stack);
        controller.SetPause([](int) {});
        ASSERT_EQ(controller.Toggle(), 0);
        ASSERT_TRUE(controller.IsRunning());
        CGameToDatabaseServerConnector& link = stack.GameServer()->Connector();
        const uint32_t key = link.GetHandKey();
        MsgChipsChange change;
        change.accountId = 5;
        link.ReportChipsChange(change);
        ASSERT_TRUE(WaitUntil([&] { return link.GetBacklogCount() == 0; }));
        if (away) {
            link.SetCloseWaitMs(200);
            peer.GoAway();
            ASSERT_TRUE(WaitUntil([&] { return stack.GameServer()->IsDatabaseConnected() == 0; }));
            link.ReportChipsChange(change);
        }
        boxes.Answer(ID_YES);
        EXPECT_TRUE(controller.Close(true));
        const std::string kept = folder.File(CKeptRunFile::FILE_NAME);
        const std::vector<CDatabasePeer::SRunRecord> records = peer.RunRecords();
        ASSERT_FALSE(records.empty());
        uint32_t keptKey = 0;
        std::vector<CKeptRunFile::SRecord> keptRecords;
        if (!away) {
            EXPECT_EQ(records.back().type, MSG_RUN_CLOSE);
            EXPECT_EQ(records.back().handKey, key);
            EXPECT_EQ(CKeptRunFile::Read(kept, keptKey, keptRecords), CKeptRunFile::READ_NONE);
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CServerController::CLOSE_QUESTION});
            continue;
        }
        EXPECT_EQ(records.back().type, MSG_CHIPS_CHANGE);
        ASSERT_EQ(CKeptRunFile::Read(kept, keptKey, keptRecords), CKeptRunFile::READ_TAKEN);
        EXPECT_EQ(keptKey, key);
        ASSERT_EQ(keptRecords.size(), 2u);
        EXPECT_EQ(keptRecords[0].place, 2);
        EXPECT_EQ(keptRecords[1].place, 3);
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{CServerController::CLOSE_QUESTION,
                                            CGameToDatabaseServerConnector::NotStoredText(2, kept)}));
    }
}

// A start whose database server takes the records a closed run kept but says for longer than the bound that
// it stored no more of them fails with a box that names the file and what is left in it, and the tables stay
// stopped; the next start delivers them and runs.
TEST(ServerStackTest, AStartWhoseKeptRecordsAreNotAllStoredSaysWhatIsLeftAndTheNextStartDeliversThem)
{
    EnsureQtApp();
    CConsoleFolder folder;
    folder.WriteSettings();
    CDatabasePeer peer(folder.File("linkkey.dat"));
    const int port = peer.StartOnLoopback();
    ASSERT_GT(port, 0);
    folder.WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)}, port);
    const uint32_t keptKey = 0x6161;
    MsgChipsChange change;
    change.accountId = 5;
    MsgRunClose close;
    close.handKey = keptKey;
    std::vector<CKeptRunFile::SRecord> records(3);
    for (int i = 0; i < 3; ++i) {
        records[i].place = i + 1;
        const char* body =
            i < 2 ? reinterpret_cast<const char*>(&change) : reinterpret_cast<const char*>(&close);
        records[i].body.assign(body, body + (i < 2 ? sizeof(change) : sizeof(close)));
    }
    const std::string kept = folder.File(CKeptRunFile::FILE_NAME);
    ASSERT_TRUE(CKeptRunFile::Write(kept, keptKey, records));
    peer.Acknowledge(false);

    CScriptedMessageBoxes boxes;
    CServerStack stack(folder.Path());
    ASSERT_EQ(stack.LoadTablesFromConfig(), 1);
    CGameToDatabaseServerConnector& link = stack.GameServer()->Connector();
    link.SetCloseWaitMs(200);
    CServerController controller(stack);
    controller.SetPause([](int) {});
    EXPECT_EQ(controller.Toggle(), 1);
    EXPECT_FALSE(controller.IsRunning());
    const std::string text = CGameToDatabaseServerConnector::KeptNotStoredText(kept, 3, 200);
    EXPECT_EQ(text,
              "The records kept from the game server's earlier run in " + kept +
                  " are not all stored: the database server stored no more of them for 200 ms. 3 records "
                  "are left in that file; the next start delivers them first");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{text});
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(peer.TakenUpTo(keptKey), 3);

    peer.Acknowledge(true);
    EXPECT_EQ(controller.Toggle(), 0);
    EXPECT_TRUE(controller.IsRunning());
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{text});
    EXPECT_EQ(link.GetKeptOutcome().storedNow, 3);
}
