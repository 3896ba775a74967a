// Fuzzes the log-on server's message handler and the log-on worker behind it: each input is one client
// connection that sends a list of messages (raw, or with the type set to one the server handles, or a valid
// log-on of the fuzz account), with the queued log-on, statistics and photo work run in between, and is lost
// at the end.
//
// Selector of a message: 0 the body as it is; 1 a valid log-on of the fuzz account (the body is not used);
// 2 the body with its type set to a handled type (chosen by the selector's upper bits); 3 the queued work
// now.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "framework/Messages.h"
#include "fuzz/FuzzSupport.h"
#include "services/LoginServer.h"
#include "services/RelayRecords.h"

namespace {

struct SLoginWorld
{
    std::string folder;
    std::unique_ptr<CLoginServer> login;

    SLoginWorld()
    {
        folder = MakeFuzzFolder("login");
        const std::string database = folder + "/game.ptf";
        AddFuzzUser(database, "fuzz", "pw", 5000);
        login = std::make_unique<CLoginServer>(database, folder);
        login->SetNoticeHandler([](const std::string&) {});
        login->Init("127.0.0.1", 0, 0);
        // The worker's loop does not run: its work is done on the fuzzing thread, so each input is
        // repeatable.
        login->Worker().Stop();
        login->Start();
        login->Worker().SetReplyEntity(login.get());
    }

    void RunQueuedWork()
    {
        CDataOperation& worker = login->Worker();
        DrainQueue(folder + "/" + CDataOperation::LOGON_QUEUE_FILE, CDataOperation::LOGON_QUEUE_LOCK,
                   [&](const char* record, int length, int type) {
                       if (type == RELAY_LOGON)
                           worker.ProcessLogon(RecordFrom<RelayLogon>(record, length));
                       else if (type == RELAY_STATS_REQUEST)
                           worker.SendPlayerStatistics(RecordFrom<RelayStatsRequest>(record, length));
                       else if (type == RELAY_PHOTO)
                           worker.SavePhoto(record, length);
                   });
    }
};

const int32_t HANDLED[] = {MSG_LOGON, MSG_REQUEST, MSG_STATS_REQUEST, MSG_PHOTO};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SLoginWorld world;
    CLoginServer& login = *world.login;
    CFuzzPeer peer;
    CPlayer* connection = peer.Record();
    if (!connection)
        return 0;
    login.LockConnections();
    connection->m_sessionNumber = login.m_nextConnectionSerial++;
    login.AddConnection(connection);
    login.UnlockConnections();

    CFuzzInput input(data, size);
    CFuzzInput::SMessage message;
    while (input.Next(message)) {
        switch (message.selector & 3) {
        case 0:
            Deliver(login, connection, message.body);
            break;
        case 1: {
            MsgLogon logon;
            WriteWireText(logon.userName, "fuzz");
            WriteWireText(logon.password, "pw");
            logon.version = 150;
            std::vector<char> body(sizeof(logon));
            std::memcpy(body.data(), &logon, sizeof(logon));
            Deliver(login, connection, body);
            break;
        }
        case 2: {
            if (message.body.size() < 4)
                message.body.resize(4);
            const int32_t type = HANDLED[(message.selector >> 2) % 4];
            std::memcpy(message.body.data(), &type, 4);
            Deliver(login, connection, message.body);
            break;
        }
        default:
            world.RunQueuedWork();
            break;
        }
        peer.Drain();
    }
    world.RunQueuedWork();
    DeliverLost(login, connection);
    login.SweepPendingDelete();
    return 0;
}
