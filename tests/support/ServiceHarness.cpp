/*
 * Builds and runs the log-on side for one test. The constructor makes the server objects over a
 * fresh test database and starts them in the console's order, waiting until both servers listen.
 * The destructor takes them down in reverse. In between, tests talk to the servers over
 * CProtocolClient connections through the log-on and game-server helpers, and read results back
 * through m_reader, a database connection of the harness's own. Operator notices from the log-on
 * server and the chips worker land in one list guarded by m_noticeMutex.
 */
#include "tests/support/ServiceHarness.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "framework/MessageRelayFile.h"
#include "platform/image/Image.h"
#include "platform/sql/ADORecordset.h"
#include "services/HomeLoginServer.h"
#include "services/UserSystem.h"
#include "tests/support/Wait.h"

CServiceHarness::CServiceHarness(const SOptions& options) : CServiceHarness(options, nullptr) {}

CServiceHarness::CServiceHarness(const SOptions& options,
                                 const std::function<void(const std::string& folder)>& beforeStart)
{
    // The work folder is the test database's own folder, so the servers find the database file and
    // the folder's other files side by side.
    m_folder = m_database.Folder().Path().string();
    std::filesystem::create_directory(std::filesystem::path(m_folder) / "photos");
    // Runs before any server object exists, so the files it leaves are what the servers find when
    // they first open.
    if (beforeStart)
        beforeStart(m_folder);
    if (options.home)
        m_login = std::make_unique<CHomeLoginServer>(m_database.Path(), m_folder);
    else
        m_login = std::make_unique<CLoginServer>(m_database.Path(), m_folder);
    // The log-on server and the chips worker share this one handler; the mutex keeps their pushes
    // and Notices() from overlapping.
    auto notice = [this](const std::string& text) {
        std::lock_guard<std::mutex> guard(m_noticeMutex);
        m_notices.push_back(text);
    };
    m_login->SetNoticeHandler(notice);
    // Port 0 lets the system choose; LoginPort() and DatabasePort() read back the ports actually
    // bound.
    m_login->Init("127.0.0.1", 0, 0);
    m_login->DatabaseServer().Init("", 0, 1);
    m_login->DatabaseServer().OpenChipsRelay();
    // With the loop stopped, queued log-ons wait for RunQueuedLogonWork, which is then their only
    // consumer.
    if (!options.logonWorker)
        m_login->Worker().Stop();
    m_login->Start();
    m_login->StartReceive();
    m_login->DatabaseServer().StartListening();
    m_login->DatabaseServer().StartReceive();
    if (options.chipsWorker) {
        m_chipsWorker = std::make_unique<CDataOperation>(m_database.Path(), m_folder);
        m_chipsWorker->SetNoticeHandler(notice);
        // Sets the three pauses listed in the options' comment: first pause 5, longest pause 40,
        // write-lock wait 20.
        if (options.quickRetries)
            m_chipsWorker->SetStorePauses(5, 40, 20);
        m_login->DatabaseServer().AttachChipsWorker(*m_chipsWorker);
        m_chipsWorker->StartChipsRelayThread();
        // As at a real start: the chips worker hands over the stored figures before the first log-on.
        EXPECT_TRUE(WaitUntil([&] { return m_login->DatabaseServer().AreLeftoversStored(); }, 10000));
    }
    // WaitListening gives 1 once the socket listens; any other result within 5000 ms fails the
    // test, but construction goes on.
    EXPECT_EQ(m_login->SocketServer().WaitListening(5000), 1);
    EXPECT_EQ(m_login->DatabaseServer().WaitListening(5000), 1);
    // Opened last, on a connection of its own, so test reads do not go through the servers'
    // database objects.
    EXPECT_TRUE(m_reader.Open(m_database.ConnectionString()));
}

CServiceHarness::~CServiceHarness()
{
    // The console's order: the chips worker first, then the log-on server with its database server.
    m_chipsWorker.reset();
    // Resetting here, before the members are destroyed, stops the servers while m_loggedOn's
    // clients and the notice list still exist.
    m_login.reset();
    m_reader.Close();
}

// Adds the account through CUserSystem on a fresh connection, then logs it on to read its id;
// gives 0 when opening or adding fails.
int CServiceHarness::AddUser(const std::string& name, const std::string& password, int chips)
{
    CADODatabase database;
    if (!database.Open(m_database.ConnectionString()))
        return 0;
    CUserSystem users(&database);
    if (users.AddUser(name, password, chips) != 1)
        return 0;
    int sex = 0;
    std::string path;
    return users.CheckLogon(name, password, sex, path);
}

// Frames that arrive before the reply are read and dropped, except a MSG_PHOTO frame, which is
// copied into photo when one is given; a failed send or read gives false and leaves reply
// untouched.
bool CServiceHarness::LogOn(CProtocolClient& client, const std::string& name, const std::string& password,
                            MsgLogonReply& reply, int version, std::vector<char>* photo)
{
    MsgLogon request;
    WriteWireText(request.userName, name);
    WriteWireText(request.password, password);
    request.version = version;
    if (!client.SendRecord(request))
        return false;
    std::vector<char> body;
    for (;;) {
        if (!client.ReadFrame(body))
            return false;
        if (BodyType(body) == MSG_PHOTO && photo)
            *photo = body;
        if (BodyType(body) == MSG_LOGON_REPLY)
            break;
    }
    reply = RecordFrom<MsgLogonReply>(body.data(), static_cast<int>(body.size()));
    return true;
}

MsgLogonReply CServiceHarness::ConnectAndLogOn(CProtocolClient& client, const std::string& name,
                                               const std::string& password)
{
    MsgLogonReply reply;
    reply.result = -2;
    // -2 marks a failure on this side; otherwise reply carries whatever result the server sent.
    if (!client.Connect(LoginPort()) || !LogOn(client, name, password, reply))
        reply.result = -2;
    return reply;
}

bool CServiceHarness::ConnectGameServer(CProtocolClient& client, const std::string& name, int mainPort,
                                        uint32_t* handKey)
{
    // Each call takes the next key, so registrations made through one harness never share a run
    // key.
    const uint32_t key = m_nextKey++;
    if (handKey)
        *handKey = key;
    // The directory count before connecting is the baseline; a rise above it shows that this
    // registration arrived.
    int before = DirectoryCount();
    if (!client.Connect(DatabasePort()) || !ProveLink(client))
        return false;
    MsgGameServerInfo registration;
    WriteWireText(registration.serverName, name);
    WriteWireText(registration.ipAddress, "127.0.0.1");
    registration.gameKind = 1;
    registration.mainPort = mainPort;
    // The desk-info port follows the main port: 1111 gives 1112.
    registration.deskInfoPort = mainPort + 1;
    registration.handKey = key;
    if (!client.SendRecord(registration))
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 5 ms for up to 5 s; the reply is read only after the directory has grown.
    while (DirectoryCount() <= before) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    MsgGameServerReply reply;
    // Success needs both the directory entry and a MSG_GAME_SERVER_REPLY whose result is
    // REGISTRATION_TAKEN.
    return client.ReadRecord(reply) && reply.type == MSG_GAME_SERVER_REPLY &&
           reply.result == REGISTRATION_TAKEN;
}

bool CServiceHarness::ProveLink(CProtocolClient& client, MsgLinkChallenge* challenge)
{
    MsgLinkChallenge received;
    if (!client.ReadRecord(received) || received.type != MSG_LINK_CHALLENGE)
        return false;
    if (challenge)
        *challenge = received;
    // The key comes from the file named by CDatabaseServer::LINK_KEY_FILE in the work folder, and
    // is made there when absent.
    CLinkKey key;
    MsgLinkProof proof;
    return key.LoadOrCreate(File(CDatabaseServer::LINK_KEY_FILE)) &&
           key.Prove(received.challenge, proof.proof) && client.SendRecord(proof);
}

int CServiceHarness::RunQueuedLogonWork()
{
    // The lock is held only while reading and while removing the front record, not while the
    // worker handles it, so the record stays queued during its work.
    CMessageRelayFile queue;
    queue.CreateLock(CDataOperation::LOGON_QUEUE_LOCK);
    if (!queue.Open(File(CDataOperation::LOGON_QUEUE_FILE)))
        return -1;
    std::vector<char> buffer(10000);
    int handled = 0;
    for (;;) {
        int type = 0;
        queue.Lock();
        // ReadFirst copies the front record and leaves it in place; a length of 0 or less ends the
        // loop.
        int length = queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type);
        queue.Unlock();
        if (length <= 0)
            break;
        // Records of any other type are removed and counted without being handled.
        CDataOperation& worker = m_login->Worker();
        if (type == RELAY_LOGON)
            worker.ProcessLogon(RecordFrom<RelayLogon>(buffer.data(), length));
        else if (type == RELAY_STATS_REQUEST)
            worker.SendPlayerStatistics(RecordFrom<RelayStatsRequest>(buffer.data(), length));
        else if (type == RELAY_PHOTO)
            worker.SavePhoto(buffer.data(), length);
        queue.Lock();
        queue.RemoveFront(length);
        queue.Unlock();
        ++handled;
    }
    return handled;
}

// The query takes one parameter, key, and must name its result column "value". It gives -1 for no
// row, an unreadable field or a database error, and a database error also fails the test. A stored
// -1 cannot be told apart from these cases.
int64_t CServiceHarness::QueryInt(const std::string& sql, int64_t key)
{
    try {
        CADOCommand command(&m_reader, sql);
        command.AddParameter(key);
        CADORecordset rows(&m_reader);
        rows.Open(command);
        if (rows.IsEOF())
            return -1;
        int64_t value = -1;
        if (!rows.GetFieldValue("value", value))
            return -1;
        return value;
    } catch (const CADOException& e) {
        ADD_FAILURE() << e.what();
        return -1;
    }
}

bool CServiceHarness::WaitForValue(const std::string& sql, int64_t key, int64_t expected, int timeoutMs)
{
    // Checks once even with a timeout of 0, then every 10 ms until the deadline has passed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (QueryInt(sql, key) == expected)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> CServiceHarness::Notices()
{
    std::lock_guard<std::mutex> guard(m_noticeMutex);
    // Returns a copy, so callers can read it without the lock while the servers keep adding
    // notices.
    return m_notices;
}

int CServiceHarness::CountNotices(const std::string& part)
{
    int count = 0;
    for (const std::string& text : Notices())
        count += text.find(part) != std::string::npos ? 1 : 0;
    return count;
}

int CServiceHarness::AddLoggedOn(const std::string& name, int chips)
{
    const int account = AddUser(name, "pw", chips);
    EXPECT_GT(account, 0);
    // m_loggedOn is a deque, so adding a client leaves the earlier ones in place, and their
    // connections stay logged on for the harness's life.
    m_loggedOn.emplace_back();
    EXPECT_EQ(ConnectAndLogOn(m_loggedOn.back(), name, "pw").result, LOGON_ACCEPTED);
    return account;
}

std::vector<uint8_t> CServiceHarness::MakeJpeg(int width, int height, uint32_t seed)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // Each byte is the top 8 bits of a state advanced by a fixed multiply and add from a start set
    // by seed, so one seed always gives the same picture.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : rgb) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    CImage image;
    std::vector<uint8_t> jpeg;
    if (!image.CreateFromRgb(width, height, rgb.data(), rgb.size()) || !image.EncodeJpeg(jpeg))
        ADD_FAILURE() << "cannot make a test picture";
    return jpeg;
}
