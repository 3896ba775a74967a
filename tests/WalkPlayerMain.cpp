// A scripted player as a program of its own, for walking the road by hand against real server programs:
// logs on at a log-on server, goes to a table of a listed game server, takes what the table offers, buys,
// sits, plays by checking or calling, and leaves when told. Every step prints one line. For trials only;
// not installed.
//
//   KelvaneWalkPlayer --lobby PORT --name NAME --password PASSWORD --server NAME [--table ID] [--buy N]
//                     [--seat N] [--hands N] [--leave] [--second SERVER:TABLE:AMOUNT]
//
// --hands 0 (the default) plays until SIGINT or SIGTERM; then (or after the hands) --leave gives the chips
// back and leaves the seat. SIGUSR1 while playing goes to a second table (--second) with the same log-on,
// prints what it offers and tries to buy there.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "tests/support/TableClient.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_second = 0;

void OnStop(int)
{
    g_stop = 1;
}

void OnSecond(int)
{
    g_second = 1;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: KelvaneWalkPlayer --lobby PORT --name NAME --password PASSWORD --server NAME "
                 "[--table ID] [--buy N] [--seat N] [--hands N] [--leave] "
                 "[--second SERVER:TABLE:AMOUNT]\n");
    return 2;
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool FindServer(CTableClient& client, const std::string& name, MsgGameServerInfo& found)
{
    std::vector<MsgGameServerInfo> servers;
    if (!client.RequestServerList(servers))
        return false;
    for (const MsgGameServerInfo& server : servers)
        if (WireText(server.serverName) == name) {
            found = server;
            return true;
        }
    return false;
}

// Goes to a second table with the log-on of first, and tries to buy there.
void BuyAtSecondTable(CTableClient& first, const std::string& spec)
{
    const size_t a = spec.find(':');
    const size_t b = a == std::string::npos ? std::string::npos : spec.find(':', a + 1);
    if (b == std::string::npos) {
        Say("second: bad --second");
        return;
    }
    MsgGameServerInfo server;
    if (!FindServer(first, spec.substr(0, a), server)) {
        Say("second: no such game server listed");
        return;
    }
    CTableClient second("second");
    const MsgLogonReply& logon = first.LogonReply();
    bool loggedOn = false;
    if (second.ConnectTable(server.mainPort, WireText(server.ipAddress)) &&
        second.JoinTable(std::atoi(spec.c_str() + a + 1)) &&
        second.SendTableLogOn(logon.sessionNumber, WireText(logon.sessionText1),
                              WireText(logon.sessionText2)))
        loggedOn =
            second.ReadTableUntil([](const CTableClient::SFrame& f) { return f.type == MSG_TABLE_LOGON_OK; });
    if (!loggedOn) {
        Say("second: table log-on failed");
        return;
    }
    int bank = -1;
    second.AskBank(&bank);
    Say("second: offered " + std::to_string(bank));
    int granted = -1;
    second.BuyChips(std::atoi(spec.c_str() + b + 1), &granted);
    Say("second: granted " + std::to_string(granted));
    if (granted > 0 && second.ReturnChips())
        Say("second: returned " + std::to_string(granted));
}

} // namespace

int main(int argc, char** argv)
{
    int lobby = 0;
    int table = 1;
    int buy = 0;
    int seat = -1;
    int hands = 0;
    bool leave = false;
    std::string name;
    std::string password;
    std::string serverName;
    std::string secondSpec;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--lobby" && hasValue)
            lobby = std::atoi(argv[++i]);
        else if (arg == "--name" && hasValue)
            name = argv[++i];
        else if (arg == "--password" && hasValue)
            password = argv[++i];
        else if (arg == "--server" && hasValue)
            serverName = argv[++i];
        else if (arg == "--table" && hasValue)
            table = std::atoi(argv[++i]);
        else if (arg == "--buy" && hasValue)
            buy = std::atoi(argv[++i]);
        else if (arg == "--seat" && hasValue)
            seat = std::atoi(argv[++i]);
        else if (arg == "--hands" && hasValue)
            hands = std::atoi(argv[++i]);
        else if (arg == "--second" && hasValue)
            secondSpec = argv[++i];
        else if (arg == "--leave")
            leave = true;
        else
            return Usage();
    }
    if (lobby <= 0 || name.empty() || serverName.empty())
        return Usage();
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    std::signal(SIGUSR1, OnSecond);

    CTableClient client(name);
    if (!client.ConnectLobby(lobby) || !client.LogOn(name, password) || !client.IsLoggedOn()) {
        Say("log-on failed");
        return 1;
    }
    MsgGameServerInfo server;
    if (!FindServer(client, serverName, server)) {
        Say("game server " + serverName + " is not listed");
        return 1;
    }
    if (!client.ConnectTable(server.mainPort, WireText(server.ipAddress)) || !client.JoinTable(table) ||
        !client.TableLogOn()) {
        Say("table log-on failed");
        return 1;
    }
    int bank = -1;
    client.AskBank(&bank);
    Say("offered " + std::to_string(bank));
    if (buy > 0) {
        int granted = -1;
        client.BuyChips(buy, &granted);
        Say("granted " + std::to_string(granted));
        if (granted <= 0)
            return 1;
    }
    if (seat >= 0) {
        if (!client.TakeSeat(seat)) {
            Say("seat refused");
            return 1;
        }
        Say("seated at " + std::to_string(seat) + " with " + std::to_string(client.Chips()));
        int ended = client.HandsEnded();
        while (!g_stop && (hands == 0 || client.HandsEnded() < hands)) {
            client.Play(
                CTableClient::CheckOrCall,
                [&](const CTableClient::SFrame&, const CTableClient& c) {
                    return g_stop || g_second || c.HandsEnded() != ended;
                },
                1000);
            if (client.HandsEnded() != ended) {
                ended = client.HandsEnded();
                Say("hand " + std::to_string(ended) + " ended: chips " + std::to_string(client.Chips()));
            }
            if (g_second) {
                g_second = 0;
                if (!secondSpec.empty())
                    BuyAtSecondTable(client, secondSpec);
            }
            if (client.Table().IsClosedByPeer()) {
                Say("the table closed the connection");
                return 1;
            }
        }
    }
    if (leave) {
        const int chips = client.Chips();
        if (chips > 0 && client.ReturnChips())
            Say("returned " + std::to_string(chips));
        if (seat >= 0)
            client.SendSeat(client.Seat(), SEAT_LEAVE);
        client.AskBank(&bank);
        Say("bank " + std::to_string(bank));
    }
    return 0;
}
