// The whole server stack as a program of its own: starts it in a given working folder with a given log-on
// port, prints the ports it listens on and runs until it is stopped (Ctrl+C or a termination signal), so
// that any client can walk the road by hand. For tests and trials only; not installed.
//
//   KelvaneStack --folder DIR [--login-port N] [--pause N/D] [--any] [--user NAME:PASSWORD:CHIPS]...
//
// --pause shortens every game pause to N/D of its time (default 1/1, real time); --any listens on every
// address of the host; --user adds an account to the database (kept when it exists already).

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/StackFixture.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: KelvaneStack --folder DIR [--login-port N] [--pause N/D] [--any] "
                         "[--user NAME:PASSWORD:CHIPS]...\n");
    return 2;
}

struct SUser
{
    std::string name;
    std::string password;
    int chips = 0;
};

bool ParseUser(const std::string& text, SUser& user)
{
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos || first == 0)
        return false;
    user.name = text.substr(0, first);
    user.password = text.substr(first + 1, second - first - 1);
    user.chips = std::atoi(text.c_str() + second + 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    SStackOptions options;
    options.pauseNumerator = 1;
    options.pauseDenominator = 1;
    options.remindSeconds = 20;
    options.timeoutSeconds = 30;
    options.lowestPasswordCost = false;
    std::vector<SUser> users;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--folder" && hasValue) {
            options.folder = argv[++i];
        } else if (arg == "--login-port" && hasValue) {
            options.loginPort = std::atoi(argv[++i]);
        } else if (arg == "--pause" && hasValue) {
            const std::string pause = argv[++i];
            const size_t slash = pause.find('/');
            options.pauseNumerator = std::atoll(pause.c_str());
            options.pauseDenominator = slash == std::string::npos ? 1 : std::atoll(pause.c_str() + slash + 1);
            if (options.pauseNumerator < 0 || options.pauseDenominator < 1)
                return Usage();
        } else if (arg == "--any") {
            options.anyAddress = true;
        } else if (arg == "--user" && hasValue) {
            SUser user;
            if (!ParseUser(argv[++i], user))
                return Usage();
            users.push_back(user);
        } else {
            return Usage();
        }
    }
    if (options.folder.empty() || options.loginPort < 0 || options.loginPort > 65535)
        return Usage();

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    CStackFixture stack(options);
    if (!stack.Start()) {
        std::fprintf(stderr, "KelvaneStack: %s\n", stack.Error().c_str());
        return 1;
    }
    for (const SUser& user : users) {
        const int id = stack.AddUser(user.name, user.password, user.chips);
        std::printf("user %s: %s\n", user.name.c_str(),
                    id > 0 ? ("account " + std::to_string(id)).c_str() : "kept or refused");
    }
    std::printf("folder %s\nlog-on port %d\ndatabase port %d\ngame port %d\ntable-information port %d\n",
                stack.Folder().c_str(), stack.LoginPort(), stack.DatabasePort(), stack.MainPort(),
                stack.DeskInfoPort());
    std::fflush(stdout);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("stopping\n");
    std::fflush(stdout);
    stack.Stop();
    return 0;
}
