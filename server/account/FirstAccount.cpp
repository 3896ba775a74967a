// KelvaneFirstAccount: adds one account with a random password to an account database and prints its name
// and password once, so that a first client can log on to a new server. The run script calls it for a
// database it has just made; later accounts are added with the console's User Setting.
//
//   KelvaneFirstAccount <game.ptf> <name> <chips>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/sql/ADODatabase.h"
#include "services/UserSystem.h"

namespace {

// Twelve characters from an alphabet without look-alikes, drawn from the operating system's source.
std::string RandomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 2);
    std::string password;
    for (int i = 0; i < 12; ++i)
        password += alphabet[pick(source)];
    return password;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: KelvaneFirstAccount <game.ptf> <name> <chips>\n");
        return 2;
    }
    const std::string name = argv[2];
    const int chips = std::atoi(argv[3]);
    CADODatabase database;
    if (!database.Open(std::string("Provider=SQLite;Data Source=") + argv[1] + ";")) {
        std::fprintf(stderr, "KelvaneFirstAccount: cannot open %s\n", argv[1]);
        return 1;
    }
    CUserSystem users(&database);
    const std::string password = RandomPassword();
    if (users.AddUser(name, password, chips) != 1) {
        std::fprintf(stderr, "KelvaneFirstAccount: cannot add the account %s\n", name.c_str());
        return 1;
    }
    std::printf("account: %s\npassword: %s\n", name.c_str(), password.c_str());
    return 0;
}
