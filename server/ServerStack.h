#pragma once
// Everything the server program runs, assembled as the console does it: the computer-player manager, the
// game server with the tables and predefined computer players of "Ostrel.dml", the log-on server with its
// database server, and the chips worker. The console's controller starts, stops and closes it through
// CServerParts. Every file is read from the working folder given at construction ("" for the current
// directory). Owned by the console; used on the window thread.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/computer/ComputerPlayer.h"
#include "engine/computer/ComputerPlayerManager.h"
#include "server/ConsoleFormat.h"
#include "server/FinalKelvaneGameServer.h"
#include "server/ServerController.h"
#include "services/DataOperation.h"
#include "services/LoginServer.h"

class CGameDesk;
class CServerSettings;
class CSleeper;

class CServerStack : public CServerParts
{
public:
    static constexpr const char* TABLES_FILE = "Ostrel.dml";
    static constexpr const char* COMPUTER_NAMES_FILE = "ComputerPlayerconfig.dml";
    static constexpr const char* COMMON_PHOTO = "ComputerPhotos/commonPhoto.jpg";
    static constexpr int LISTEN_WAIT_MS = 5000;
    // The steps in which the window, answering meanwhile, waits for the game server's connect to its
    // database server (which has no bound of its own while that stores the records a closed run kept) and
    // for the end of its run.
    static constexpr int CONNECT_WAIT_MS = 60000;
    // How often the window is told of a connect's progress while it waits.
    static constexpr int CONNECT_PASS_MS = 250;

    explicit CServerStack(const std::string& folder = "");
    ~CServerStack() override;
    CServerStack(const CServerStack&) = delete;
    CServerStack& operator=(const CServerStack&) = delete;

    // A file of the working folder.
    std::string File(const std::string& name) const;
    // Reads "servercfg.ini"; a file that cannot be read is reported in the log (every value then keeps its
    // default: the log-on server gets port 0). False in that case.
    bool LoadSettings(CServerSettings& settings) const;
    // Where the database workers' notices for the operator go (from their threads); set before the first
    // start.
    void SetNoticeHandler(COperatorNotice notice) { m_notice = std::move(notice); }
    // Pauses of the tables, the computer players and the manager (tests); set before anything starts.
    void SetSleeper(CSleeper* sleeper) { m_sleeper = sleeper; }

    // The computer players that come and go: the manager loads its names, gets the game server and, with
    // start, starts its thread.
    void StartManager(bool start = true);
    // Reads the server's attributes and its tables from "Ostrel.dml", builds each table with its rule set
    // and its predefined computer players, then applies the game settings. Returns the number of tables.
    int LoadTablesFromConfig();
    // [GameSettings] of "servercfg.ini" to every table.
    void ApplyGameSettings();
    // The announcement, cut to what a chat record holds, to every connection of every table, as a chat
    // line from "Administrator". Returns the number of tables it went to.
    int SendAnnouncement(const std::string& text);
    static int SendAnnouncement(CGameServer& server, const std::string& text);

    // What the console shows of a table.
    static STableView ViewOf(CGameDesk& desk);

    // Null once the close deleted them.
    CFinalKelvaneGameServer* GameServer() { return m_gameServer.get(); }
    CComputerPlayerManager* Manager() { return m_manager.get(); }
    CLoginServer* Login() { return m_login.get(); }
    const std::vector<std::unique_ptr<CComputerPlayer>>& ComputerPlayers() const { return m_computers; }
    // The server's address from "Ostrel.dml" and the log-on port from "servercfg.ini", as shown and mailed.
    const std::string& ServerIpText() const { return m_serverIp; }
    const std::string& PortText() const { return m_portText; }
    // The database server's port: [DatabaseServer] ipport of "servercfg.ini", 8971 when it is not set.
    // The link key file of the settings, in this folder unless the path is absolute.
    std::string LinkKeyPath(const CServerSettings& settings) const;
    int ConfiguredDatabasePort() const;

    // CServerParts
    bool HasLogonSide() const override { return m_login != nullptr; }
    void CreateLogonSide() override;
    bool IsDatabaseLinked() const override;
    int ConnectToDatabase() override;
    bool GetKeptProgress(int& stored, int& records) const override;
    std::string LinkFailureText(int result) const override;
    void StartTables() override;
    void StopTablesAfterHand() override;
    std::string PortFailures() const override;
    void AbandonStart() override;
    void StopAccepting() override;
    void HaltTables() override;
    void StopManager() override;
    bool HasManagerEnded() const override;
    void RemoveManagedPlayers() override;
    void StopComputerPlayers() override;
    std::string EndGameRun() override;
    bool RecordsLost() const override { return m_recordsLost; }
    void StopServerThreads() override;
    void DeleteLogonSide() override;
    void DeleteGameSide() override;

private:
    // Notes a port that did not listen after the wait for it.
    void NotePortFailure(const char* name, int port, int error);
    // Ends a connect to the database server under way on its own thread, if any, and waits for it.
    void JoinConnect();

    std::string m_folder;
    CSleeper* m_sleeper = nullptr;
    COperatorNotice m_notice;
    std::string m_serverIp;
    std::string m_portText;
    // The ports of the start under way that could not listen; the log-on side's own ones apart.
    std::vector<ConsoleFormat::SPortFailure> m_portFailures;
    bool m_logonSideFailed = false;
    bool m_recordsLost = false;
    std::unique_ptr<CComputerPlayerManager> m_manager;
    std::unique_ptr<CFinalKelvaneGameServer> m_gameServer;
    std::vector<std::unique_ptr<CComputerPlayer>> m_computers;
    std::unique_ptr<CLoginServer> m_login;
    std::unique_ptr<CDataOperation> m_chipsWorker;
    // The game server's connect to its database server, which can take seconds (the connect, the link's
    // proof, the registration's answer): it runs on this thread while the window keeps answering. Joined
    // before the game server goes.
    std::thread m_connectThread;
    std::atomic<bool> m_connectDone{false};
    std::atomic<int> m_connectResult{-1};
};
