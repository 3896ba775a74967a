#pragma once
// The log-on side of the server for tests: a fresh account database and work folder (with "photos"), a
// log-on server listening on a loopback port of its own, its database server on another, and a chips
// worker, all started the way the console starts them. Helpers add users, log a client on, register a game
// server and read the database back.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Messages.h"
#include "platform/sql/ADODatabase.h"
#include "services/DataOperation.h"
#include "services/LoginServer.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TestDatabase.h"

class CServiceHarness
{
public:
    struct SOptions
    {
        // CHomeLoginServer (server mode 2) instead of CLoginServer.
        bool home = false;
        // Run the log-on worker's loop; without it, log-ons stay queued until RunQueuedLogonWork.
        bool logonWorker = true;
        // Make and run the chips worker.
        bool chipsWorker = true;
        // Short pauses of the chips worker while the account database refuses to store (first pause, longest
        // pause, wait for another connection's write lock), as a test that holds the lock wants them.
        bool quickRetries = false;
    };

    CServiceHarness() : CServiceHarness(SOptions()) {}
    explicit CServiceHarness(const SOptions& options);
    // beforeStart is called with the work folder before anything is opened or started (to leave files as an
    // earlier run would).
    CServiceHarness(const SOptions& options,
                    const std::function<void(const std::string& folder)>& beforeStart);
    ~CServiceHarness();

    CLoginServer& Login() { return *m_login; }
    CDatabaseServer& Database() { return m_login->DatabaseServer(); }
    CDataOperation* ChipsWorker() { return m_chipsWorker.get(); }
    int LoginPort() const { return m_login->GetPort(); }
    int DatabasePort() { return m_login->DatabaseServer().GetPort(); }
    const std::string& Folder() const { return m_folder; }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }
    const std::string& DatabasePath() const { return m_database.Path(); }

    // Adds an account; its id, or 0 when it could not be added.
    int AddUser(const std::string& name, const std::string& password, int chips);
    // Sends MSG_LOGON and reads the reply (skipping the photo message, which is kept in photo when given).
    bool LogOn(CProtocolClient& client, const std::string& name, const std::string& password,
               MsgLogonReply& reply, int version = 160, std::vector<char>* photo = nullptr);
    // Connects and logs on; the accepted reply, or one with result -2 when anything failed.
    MsgLogonReply ConnectAndLogOn(CProtocolClient& client, const std::string& name,
                                  const std::string& password);
    // Connects to the database server and registers as a game server with a run key of its own (given back
    // in handKey); waits until the directory has it.
    bool ConnectGameServer(CProtocolClient& client, const std::string& name, int mainPort = 1111,
                           uint32_t* handKey = nullptr);
    int DirectoryCount() { return m_login->GetDirectory().m_count; }
    // Reads the link's challenge and answers it with the key of the work folder, as a game server does.
    bool ProveLink(CProtocolClient& client, MsgLinkChallenge* challenge = nullptr);

    // Performs the queued log-on work on the calling thread (with the log-on worker's loop not running).
    int RunQueuedLogonWork();

    // A value read from the database on a connection of the test's own (-1 when there is no row).
    int64_t QueryInt(const std::string& sql, int64_t key);
    // Waits until QueryInt gives the expected value; false after timeoutMs.
    bool WaitForValue(const std::string& sql, int64_t key, int64_t expected, int timeoutMs = 5000);

    // Texts shown to the operator so far.
    std::vector<std::string> Notices();
    // How many of them hold part.
    int CountNotices(const std::string& part);
    // Adds an account with this bank and logs it on over a client connection the harness keeps; the id.
    int AddLoggedOn(const std::string& name, int chips);

    // A small JPEG picture of the given size, with noise so that it does not compress to nothing.
    static std::vector<uint8_t> MakeJpeg(int width, int height, uint32_t seed = 1);

private:
    CTestDatabase m_database;
    std::deque<CProtocolClient> m_loggedOn; // the log-ons of AddLoggedOn
    std::string m_folder;
    std::unique_ptr<CLoginServer> m_login;
    std::unique_ptr<CDataOperation> m_chipsWorker;
    CADODatabase m_reader;
    std::mutex m_noticeMutex;
    std::vector<std::string> m_notices; // guarded by m_noticeMutex
    uint32_t m_nextKey = 0x6a000001;    // the next run key ConnectGameServer registers with
};
