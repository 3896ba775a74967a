// The real server program, started on free ports in a temporary folder without a display: a second start
// is refused, a client logs on and plays a hand at one of its tables, and a termination signal (or the
// hang-up of its terminal) ends it cleanly with the chips of that hand stored and its game server's run
// ended. A second server over the same folder, or over the same account database from another folder, is
// refused whatever its environment, servers in two folders run side by side, a start that cannot have its
// lock, its port or its database server (or that its database server refuses) ends with a failure, a copied
// folder whose game server keeps the running one's name and address is refused while the first plays on, and
// an account added without a display logs on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/desk/GameDesk.h"
#include "engine/server/GameToDatabaseServerConnector.h"
#include "engine/server/KeptRunFile.h"
#include "platform/base/FolderLock.h"
#include "platform/sql/ADOCommand.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/ADORecordset.h"
#include "platform/sql/PasswordHash.h"
#include "server/ConsoleFormat.h"
#include "server/ServerController.h"
#include "services/AccountSystem.h"
#include "services/UserSystem.h"
#include "tests/server/ConsoleFolder.h"
#include "tests/support/DatabasePeer.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TableClient.h"
#include "tests/support/Wait.h"

#ifndef KELVANE_SERVER_PROGRAM
#error "KELVANE_SERVER_PROGRAM must name the server program (tests/CMakeLists.txt sets it)"
#endif
#ifndef KELVANE_ACCOUNT_PROGRAM
#error "KELVANE_ACCOUNT_PROGRAM must name the program that adds an account (tests/CMakeLists.txt sets it)"
#endif

extern char** environ;

namespace {

// The program running in a folder, its output kept in a file there.
class CServerProcess
{
public:
    // locks: the program's XDG_RUNTIME_DIR (made when missing); "" for a folder "locks" in the working
    // folder.
    CServerProcess(const std::string& folder, const std::string& logName, std::string locks = "")
        : m_log(folder + "/" + logName)
    {
        if (locks.empty())
            locks = folder + "/locks";
        ::mkdir(locks.c_str(), 0700);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("XDG_RUNTIME_DIR=" + locks);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = KELVANE_SERVER_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        const int out = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(folder.c_str()) != 0 || out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                ::_exit(127);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        if (out >= 0)
            ::close(out);
    }

    ~CServerProcess()
    {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) { ::kill(m_pid, signal); }

    // True when the program ended within ms; its status in ExitCode (-1 when a signal ended it).
    bool WaitExit(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int ExitCode() const { return m_exitCode; }

    std::string Output() const
    {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_log;
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_exitCode = -1;
};

bool Listens(int port)
{
    CProtocolClient client;
    return client.Connect(port, "127.0.0.1", 500);
}

bool WaitReady(const CServerProcess& server)
{
    return WaitUntil([&] { return server.Output().find("[console] ports:") != std::string::npos; }, 30000);
}

// Names the folder of the account database in the folder's "servercfg.ini" ([LoginServer] databaseDir).
void SetDatabaseDir(CConsoleFolder& folder, const std::string& databaseDir)
{
    std::ifstream in(folder.File("servercfg.ini"));
    std::stringstream text;
    text << in.rdbuf();
    std::string settings = text.str();
    const std::string key = "databaseDir=\n";
    const size_t at = settings.find(key);
    ASSERT_NE(at, std::string::npos) << settings;
    settings.replace(at, key.size(), "databaseDir=" + databaseDir + "\n");
    folder.Write("servercfg.ini", settings);
}

// The signal that ends the server: a service manager's stop, or the hang-up of the terminal it was
// started from.
class KelvaneServerProgramSignalTest : public ::testing::TestWithParam<int>
{
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Signals, KelvaneServerProgramSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGHUP ? "Hangup" : "Terminate");
                         });

TEST_P(KelvaneServerProgramSignalTest, AClientPlaysAndATerminationSignalEndsItWithTheChipsStored)
{
    CConsoleFolder folder;
    ASSERT_TRUE(folder.MakeDatabase());
    folder.WriteSettings();
    folder.WriteTables({CConsoleFolder::Table(1, "Heads up", 1, 10, CGameDesk::MOCK_PREDEFINED_STAY, 1,
                                              {CConsoleFolder::Computer("Dora", 0, 5000)}),
                        CConsoleFolder::Table(2, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)});
    const int startBank = 5000;
    int account = 0;
    {
        CPasswordHash::SetLowestCost();
        CADODatabase database;
        ASSERT_TRUE(database.Open("Provider=SQLite;Data Source=" + folder.File("game.ptf") + ";"));
        CUserSystem users(&database);
        ASSERT_EQ(users.AddUser("carol", "pass-carol-1", startBank), 1);
        int sex = 0;
        std::string photo;
        account = users.CheckLogon("carol", "pass-carol-1", sex, photo);
        ASSERT_GT(account, 0);
    }

    CServerProcess server(folder.Path(), "server.log");
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(
        WaitUntil([&] { return server.Output().find("[console] ports:") != std::string::npos; }, 30000))
        << server.Output();
    for (int port : {folder.loginPort, folder.databasePort, folder.mainPort, folder.deskInfoPort})
        EXPECT_TRUE(Listens(port)) << port;

    // A second start is refused and leaves the first alone.
    {
        CServerProcess second(folder.Path(), "second.log");
        ASSERT_TRUE(second.WaitExit(30000));
        EXPECT_EQ(second.ExitCode(), 1);
        EXPECT_NE(
            second.Output().find("Please make sure you have not run follow application on this computer:"),
            std::string::npos)
            << second.Output();
    }
    EXPECT_TRUE(Listens(folder.loginPort));

    CTableClient client("carol");
    ASSERT_TRUE(client.ConnectLobby(folder.loginPort));
    ASSERT_TRUE(client.LogOn("carol", "pass-carol-1"));
    ASSERT_TRUE(client.IsLoggedOn());
    EXPECT_EQ(client.LogonReply().serverMode, 2);
    ASSERT_TRUE(client.ConnectTable(folder.mainPort));
    ASSERT_TRUE(client.JoinTable(1));
    ASSERT_TRUE(client.TableLogOn());
    int granted = 0;
    ASSERT_TRUE(client.BuyChips(1000, &granted));
    ASSERT_EQ(granted, 1000);
    ASSERT_TRUE(client.TakeSeat(5));
    // Until a hand ends: check when allowed, else fold.
    const bool played = client.Play(
        [](const MsgActionRequest& request, const CTableClient&) {
            CTableClient::SAnswer answer;
            answer.code = request.allowCheck ? ACTION_CHECK : ACTION_FOLD;
            return answer;
        },
        [](const CTableClient::SFrame& frame, const CTableClient& c) {
            return c.Seat() >= 0 && frame.type == MSG_GAME_STATE && frame.Code() == GAME_HAND_END;
        },
        60000);
    ASSERT_TRUE(played) << server.Output();
    // What the table holds of the client's chips now, against what he bought (a hand that began while he
    // sat down may count for him without the client seeing its start).
    const int net = client.Chips() - granted;

    // The operator's terminal or the service manager ends the server: no question, everything stored.
    server.Signal(GetParam());
    ASSERT_TRUE(server.WaitExit(60000)) << server.Output();
    EXPECT_EQ(server.ExitCode(), 0) << server.Output();
    const std::string output = server.Output();
    EXPECT_NE(output.find("[console] the server is closed"), std::string::npos) << output;
    EXPECT_EQ(output.find("Are you sure you want to close the server?"), std::string::npos) << output;
    EXPECT_NE(output.find("[table] 1 | Heads up | Limit 20/10 | 2/2 | Running"), std::string::npos) << output;
    EXPECT_TRUE(client.WaitTableClosed());
    for (int port : {folder.loginPort, folder.databasePort, folder.mainPort, folder.deskInfoPort})
        EXPECT_FALSE(Listens(port)) << port;

    CADODatabase database;
    ASSERT_TRUE(database.Open("Provider=SQLite;Data Source=" + folder.File("game.ptf") + ";"));
    CAccountSystem accounts(&database);
    CHandResultArray results;
    accounts.GetHandResultsByAccount(results, account);
    int stored = 0;
    for (const CHandResultRecord& result : results)
        stored += result.m_bankrollChange;
    EXPECT_GE(results.size(), 1u);
    EXPECT_EQ(stored, net);
    CADOCommand command(&database, "SELECT totalChips FROM [user] WHERE accountID = ?");
    command.AddParameter(static_cast<int64_t>(account));
    CADORecordset rows(&database);
    rows.Open(command);
    int chips = -1;
    ASSERT_FALSE(rows.IsEOF());
    ASSERT_TRUE(rows.GetFieldValue("totalChips", chips));
    EXPECT_EQ(chips, startBank + net);

    // The close ended the game server's run: no run is live and no chips are at its tables any more, so
    // the whole stored total is in the bank. Nothing was left to keep.
    CADOCommand live(&database, "SELECT count(*) AS live FROM GameServerRun WHERE ended=0");
    CADORecordset liveRows(&database);
    liveRows.Open(live);
    int liveRuns = -1;
    ASSERT_FALSE(liveRows.IsEOF());
    ASSERT_TRUE(liveRows.GetFieldValue("live", liveRuns));
    EXPECT_EQ(liveRuns, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File(CKeptRunFile::FILE_NAME)));
}

TEST(KelvaneServerProgramTest, ASecondServerOverOneFolderIsRefusedWhateverItsEnvironment)
{
    CConsoleFolder folder;
    ASSERT_TRUE(folder.MakeDatabase());
    folder.WriteSettings();
    folder.WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)});
    CServerProcess first(folder.Path(), "first.log", folder.File("locks-first"));
    ASSERT_TRUE(WaitReady(first)) << first.Output();

    // Its own runtime folder: the machine-wide names do not meet, the folder's lock does.
    CServerProcess second(folder.Path(), "second.log", folder.File("locks-second"));
    ASSERT_TRUE(second.WaitExit(30000));
    EXPECT_EQ(second.ExitCode(), 1);
    const std::string lock = (std::filesystem::canonical(folder.Path()) / CFolderLock::FILE_NAME).string();
    EXPECT_NE(second.Output().find(std::string(CFolderLock::HELD_TEXT) + lock), std::string::npos)
        << second.Output();
    EXPECT_EQ(second.Output().find("[console]"), std::string::npos) << second.Output();
    EXPECT_TRUE(Listens(folder.loginPort));

    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitExit(60000)) << first.Output();
    EXPECT_EQ(first.ExitCode(), 0);
}

// The account database is guarded in its own folder too: a second server in another working folder whose
// databaseDir names the folder of a running server's database is refused, whether that folder is the first
// server's working folder (which its own databaseDir may name without refusing itself) or one of its own.
TEST(KelvaneServerProgramTest, ASecondServerOverTheSameDatabaseFolderFromAnotherWorkingFolderIsRefused)
{
    for (const bool ownFolder : {false, true}) {
        SCOPED_TRACE(ownFolder ? "a database folder of its own" : "the first server's working folder");
        CTempFolder shared;
        CConsoleFolder first;
        CConsoleFolder second;
        const std::string databaseFolder = ownFolder ? shared.Path().string() : first.Path();
        ASSERT_TRUE(CTestDatabase::MakeDatabase(databaseFolder));
        for (CConsoleFolder* folder : {&first, &second}) {
            folder->WriteSettings();
            folder->WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)});
        }
        // The first names it by a relative path (or, for its own folder, by its absolute one), the second by
        // its absolute path (or a relative one).
        const std::string relative =
            std::filesystem::relative(databaseFolder, ownFolder ? first.Path() : second.Path()).string();
        SetDatabaseDir(first, ownFolder ? relative : databaseFolder);
        SetDatabaseDir(second, ownFolder ? databaseFolder : relative);

        CServerProcess server(first.Path(), "server.log");
        ASSERT_TRUE(WaitReady(server)) << server.Output();
        // Its own runtime folder and its own working folder: only the database's lock meets.
        CServerProcess other(second.Path(), "second.log");
        ASSERT_TRUE(other.WaitExit(30000));
        EXPECT_EQ(other.ExitCode(), 1);
        const std::string lock =
            (std::filesystem::canonical(databaseFolder) / CFolderLock::FILE_NAME).string();
        EXPECT_NE(other.Output().find(std::string(CFolderLock::HELD_TEXT) + lock), std::string::npos)
            << other.Output();
        EXPECT_EQ(other.Output().find("[console]"), std::string::npos) << other.Output();
        EXPECT_TRUE(Listens(first.loginPort));

        server.Signal(SIGTERM);
        ASSERT_TRUE(server.WaitExit(60000)) << server.Output();
        EXPECT_EQ(server.ExitCode(), 0) << server.Output();
    }
}

TEST(KelvaneServerProgramTest, ServersInTwoFoldersOnTheirOwnPortsBothRun)
{
    CConsoleFolder one;
    CConsoleFolder two;
    std::vector<std::unique_ptr<CServerProcess>> servers;
    for (CConsoleFolder* folder : {&one, &two}) {
        ASSERT_TRUE(folder->MakeDatabase());
        folder->WriteSettings();
        folder->WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)});
        servers.push_back(std::make_unique<CServerProcess>(folder->Path(), "server.log"));
    }
    for (auto& server : servers)
        ASSERT_TRUE(WaitReady(*server)) << server->Output();
    for (CConsoleFolder* folder : {&one, &two})
        for (int port : {folder->loginPort, folder->databasePort, folder->mainPort, folder->deskInfoPort})
            EXPECT_TRUE(Listens(port)) << port;
    for (auto& server : servers) {
        server->Signal(SIGTERM);
        ASSERT_TRUE(server->WaitExit(60000)) << server->Output();
        EXPECT_EQ(server->ExitCode(), 0) << server->Output();
    }
}

TEST(KelvaneServerProgramTest, AStartThatCannotHaveItsLockOrItsPortEndsWithAFailure)
{
    CConsoleFolder folder;
    ASSERT_TRUE(folder.MakeDatabase());
    folder.WriteSettings();
    folder.WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)});

    // A machine-wide name's lock file cannot be made (a folder stands in its place): no check, no start.
    {
        const std::string locks = folder.File("odd-locks");
        std::filesystem::create_directories(locks + "/PPPPQQQQTTT.lock");
        CServerProcess server(folder.Path(), "nolock.log", locks);
        ASSERT_TRUE(server.WaitExit(30000));
        EXPECT_EQ(server.ExitCode(), 1);
        EXPECT_NE(server.Output().find("Cannot create the lock file " + locks + "/PPPPQQQQTTT.lock"),
                  std::string::npos)
            << server.Output();
        EXPECT_EQ(server.Output().find("[console]"), std::string::npos) << server.Output();
    }

    // Another program holds the log-on port: the box's text is printed and the program ends with a failure.
    CTakenPort taken(folder.loginPort);
    ASSERT_TRUE(taken.IsTaken());
    CServerProcess server(folder.Path(), "port.log");
    ASSERT_TRUE(server.WaitExit(60000)) << server.Output();
    EXPECT_EQ(server.ExitCode(), 1) << server.Output();
    const std::string output = server.Output();
    EXPECT_NE(output.find("The server cannot start.\nThe log-on port " + std::to_string(folder.loginPort) +
                          " cannot be opened: in use."),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Running"), std::string::npos) << output;
    for (int port : {folder.databasePort, folder.mainPort, folder.deskInfoPort})
        EXPECT_FALSE(Listens(port)) << port;
}

// Without a display nobody can press Start again: a game server whose database server cannot be reached at
// the start (a wrong LoginServerPort, or a database server whose program is not up yet), refuses it because a
// game server of its name and address is linked there already (a copied folder whose "Ostrel.dml" was not
// changed), or takes the records a closed run kept without saying it stored them for longer than the bound,
// ends the program with a failure after the close, with the box's text printed.
TEST(KelvaneServerProgramTest,
     WithoutADisplayAStartWhoseDatabaseServerCannotBeReachedOrRefusesItEndsWithAFailure)
{
    enum Kind
    {
        UNREACHABLE,
        REFUSED,
        KEPT_NOT_STORED
    };
    for (const Kind kind : {UNREACHABLE, REFUSED, KEPT_NOT_STORED}) {
        SCOPED_TRACE(kind == UNREACHABLE ? "cannot be reached"
                     : kind == REFUSED   ? "refused"
                                         : "kept not stored");
        CConsoleFolder folder;
        ASSERT_TRUE(folder.MakeDatabase());
        folder.WriteSettings();
        // A port this test holds without listening on it, where every connect is refused; or a database
        // server that refuses the registration, or that takes the kept records and never says it stored them.
        const int unreachable = CSocketApi::CreateTcp();
        ASSERT_GE(unreachable, 0);
        ASSERT_EQ(CSocketApi::Bind(unreachable, "127.0.0.1", 0, false), 0);
        CDatabasePeer database(folder.File("linkkey.dat"));
        if (kind == REFUSED)
            database.AnswerRegistrations(REGISTRATION_NAME_IN_USE);
        database.Acknowledge(false);
        const int port =
            kind == UNREACHABLE ? CSocketApi::LocalPort(unreachable) : database.StartOnLoopback();
        ASSERT_GT(port, 0);
        folder.WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)}, port);
        const uint32_t keptKey = 0x7171;
        if (kind == KEPT_NOT_STORED) {
            MsgRunClose close;
            close.handKey = keptKey;
            MsgChipsChange change;
            change.accountId = 1;
            std::vector<CKeptRunFile::SRecord> records(2);
            records[0].place = 1;
            records[0].body.assign(reinterpret_cast<const char*>(&change),
                                   reinterpret_cast<const char*>(&change) + sizeof(change));
            records[1].place = 2;
            records[1].body.assign(reinterpret_cast<const char*>(&close),
                                   reinterpret_cast<const char*>(&close) + sizeof(close));
            ASSERT_TRUE(CKeptRunFile::Write(folder.File(CKeptRunFile::FILE_NAME), keptKey, records));
        }

        CServerProcess server(folder.Path(), "server.log");
        ASSERT_TRUE(server.WaitExit(60000)) << server.Output();
        CSocketApi::Close(unreachable);
        EXPECT_EQ(server.ExitCode(), 1) << server.Output();
        const std::string output = server.Output();
        std::string text = CServerController::CONNECT_ERROR;
        if (kind == REFUSED)
            text = ConsoleFormat::NameInUseText("Console test", "127.0.0.1", folder.mainPort);
        if (kind == KEPT_NOT_STORED)
            text = CGameToDatabaseServerConnector::KeptNotStoredText(
                CKeptRunFile::FILE_NAME, 2, CGameToDatabaseServerConnector::CLOSE_WAIT_MS);
        const size_t box = output.find("[box] error: " + text);
        ASSERT_NE(box, std::string::npos) << output;
        EXPECT_NE(output.find("[console] the server is closed", box), std::string::npos) << output;
        EXPECT_EQ(output.find("Running"), std::string::npos) << output;
        if (kind == REFUSED) {
            EXPECT_EQ(database.OfType(MSG_GAME_SERVER_INFO).size(), 1u);
        }
        if (kind == KEPT_NOT_STORED) {
            // What was stored so far was on the console while it waited.
            EXPECT_NE(output.find("[link] " + CGameToDatabaseServerConnector::KeptProgressText(0, 2)),
                      std::string::npos)
                << output;
            EXPECT_EQ(database.TakenUpTo(keptKey), 2);
            EXPECT_TRUE(std::filesystem::exists(folder.File(CKeptRunFile::FILE_NAME)));
        }
    }
}

// A close whose records the database server does not store in time, and that cannot keep them either (the
// kept file's name is taken by a folder), says what is lost by kind and ends the program with a failure.
TEST(KelvaneServerProgramTest, ACloseThatCanNeitherStoreNorKeepItsRecordsSaysWhatIsLostAndFails)
{
    CConsoleFolder folder;
    ASSERT_TRUE(folder.MakeDatabase());
    folder.WriteSettings();
    CDatabasePeer database(folder.File("linkkey.dat"));
    const int port = database.StartOnLoopback();
    ASSERT_GT(port, 0);
    folder.WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)}, port);
    CServerProcess server(folder.Path(), "server.log");
    ASSERT_TRUE(WaitReady(server)) << server.Output();
    ASSERT_TRUE(std::filesystem::create_directory(folder.File(CKeptRunFile::FILE_NAME)));
    database.Acknowledge(false);

    server.Signal(SIGTERM);
    ASSERT_TRUE(server.WaitExit(60000)) << server.Output();
    EXPECT_EQ(server.ExitCode(), 1) << server.Output();
    const std::string output = server.Output();
    const std::string lost =
        CGameToDatabaseServerConnector::LostText({MSG_RUN_CLOSE}, CKeptRunFile::FILE_NAME);
    EXPECT_EQ(lost, "The database server did not store 1 record of this game server's run in time, and "
                    "gameLinkReports.dat could not be written: it is lost (the run's close)");
    EXPECT_NE(output.find("[notice] " + lost), std::string::npos) << output;
    EXPECT_NE(output.find("[console] the server is closed"), std::string::npos) << output;
    EXPECT_EQ(database.RunRecordsOfType(MSG_RUN_CLOSE).size(), 1u);
}

// An operator copies a running server's folder to run a second server, gives the copy its own log-on and
// database ports, and leaves its "Ostrel.dml" as it was (the same game server name and address, linked to the
// first server's database server with the copied link key): the first server's database server refuses the
// copy's game server, the copy ends with the box that says why, and the first server plays on, its operator
// told once.
TEST(KelvaneServerProgramTest,
     ACopyWhoseGameServerHasTheNameAndAddressOfARunningOneIsRefusedAndTheFirstPlaysOn)
{
    CConsoleFolder first;
    ASSERT_TRUE(first.MakeDatabase());
    first.WriteSettings();
    first.WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)});
    {
        CPasswordHash::SetLowestCost();
        CADODatabase database;
        ASSERT_TRUE(database.Open("Provider=SQLite;Data Source=" + first.File("game.ptf") + ";"));
        CUserSystem users(&database);
        ASSERT_EQ(users.AddUser("dana", "pass-dana-1", 5000), 1);
    }
    CServerProcess server(first.Path(), "server.log");
    ASSERT_TRUE(WaitReady(server)) << server.Output();

    CConsoleFolder copy;
    ASSERT_TRUE(copy.MakeDatabase());
    copy.WriteSettings();
    std::filesystem::copy_file(first.File("Ostrel.dml"), copy.File("Ostrel.dml"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(first.File("linkkey.dat"), copy.File("linkkey.dat"),
                               std::filesystem::copy_options::overwrite_existing);
    CServerProcess newcomer(copy.Path(), "copy.log");
    ASSERT_TRUE(newcomer.WaitExit(60000)) << newcomer.Output();
    EXPECT_EQ(newcomer.ExitCode(), 1) << newcomer.Output();
    const std::string named = ConsoleFormat::NameInUseText("Console test", "127.0.0.1", first.mainPort);
    EXPECT_NE(newcomer.Output().find("[box] error: " + named), std::string::npos) << newcomer.Output();

    for (int port : {first.loginPort, first.databasePort, first.mainPort, first.deskInfoPort})
        EXPECT_TRUE(Listens(port)) << port;
    CTableClient client("dana");
    ASSERT_TRUE(client.ConnectLobby(first.loginPort));
    ASSERT_TRUE(client.LogOn("dana", "pass-dana-1"));
    ASSERT_TRUE(client.ConnectTable(first.mainPort));
    ASSERT_TRUE(client.JoinTable(1));
    ASSERT_TRUE(client.TableLogOn());
    int granted = 0;
    ASSERT_TRUE(client.BuyChips(700, &granted));
    EXPECT_EQ(granted, 700);
    const std::string refused =
        "a game server named Console test at 127.0.0.1:" + std::to_string(first.mainPort);
    const std::string output = server.Output();
    const size_t told = output.find(refused);
    EXPECT_NE(told, std::string::npos) << output;
    EXPECT_EQ(output.find(refused, told + 1), std::string::npos) << output;

    server.Signal(SIGTERM);
    ASSERT_TRUE(server.WaitExit(60000)) << server.Output();
    EXPECT_EQ(server.ExitCode(), 0) << server.Output();
}

TEST(KelvaneServerProgramTest, AnAccountAddedWithoutADisplayLogsOnWhileTheServerRuns)
{
    CConsoleFolder folder;
    ASSERT_TRUE(folder.MakeDatabase());
    folder.WriteSettings();
    folder.WriteTables({CConsoleFolder::Table(1, "Quiet", 3, 10, CGameDesk::MOCK_NONE, 0)});
    CServerProcess server(folder.Path(), "server.log");
    ASSERT_TRUE(WaitReady(server)) << server.Output();

    auto add = [&](const std::string& arguments, std::string* output) {
        const std::string command =
            std::string(KELVANE_ACCOUNT_PROGRAM) + " " + folder.File("game.ptf") + " " + arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return -1;
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
            *output += buffer;
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string output;
    ASSERT_EQ(add("dana 2500", &output), 0) << output;
    const std::string mark = "password: ";
    const size_t at = output.find(mark);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string password = output.substr(at + mark.size(), output.find('\n', at) - at - mark.size());
    ASSERT_FALSE(password.empty());

    CTableClient client("dana");
    ASSERT_TRUE(client.ConnectLobby(folder.loginPort));
    ASSERT_TRUE(client.LogOn("dana", password));
    EXPECT_TRUE(client.IsLoggedOn());

    // A taken name and a wrong chips figure add nothing.
    std::string refused;
    EXPECT_EQ(add("dana 100", &refused), 1) << refused;
    EXPECT_EQ(add("erin -5", &refused), 2) << refused;
    EXPECT_EQ(add("erin", &refused), 2) << refused;

    server.Signal(SIGTERM);
    ASSERT_TRUE(server.WaitExit(60000)) << server.Output();
}
