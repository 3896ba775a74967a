// KelvaneFirstAccount: adds one account with a random password to an account database and prints its name
// and password once. The run script calls it for the first account of a database it has just made; an
// operator without a display adds every further account with it, also while the server runs. Exit code 0
// when the account was added, 1 when it could not be (the name is taken, the database cannot be opened), 2
// for wrong arguments.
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
    char* end = nullptr;
    const long chips = std::strtol(argv[3], &end, 10);
    if (name.empty() || end == argv[3] || *end != '\0' || chips < 0 || chips > 2147483647L) {
        std::fprintf(stderr, "KelvaneFirstAccount: a name and chips from 0 to 2147483647 are needed\n");
        return 2;
    }
    CADODatabase database;
    if (!database.Open(std::string("Provider=SQLite;Data Source=") + argv[1] + ";")) {
        std::fprintf(stderr, "KelvaneFirstAccount: cannot open %s\n", argv[1]);
        return 1;
    }
    CUserSystem users(&database);
    const std::string password = RandomPassword();
    const int added = users.AddUser(name, password, static_cast<int>(chips));
    if (added == 0) {
        std::fprintf(stderr, "KelvaneFirstAccount: the name %s is taken\n", name.c_str());
        return 1;
    }
    if (added != 1) {
        std::fprintf(stderr, "KelvaneFirstAccount: cannot add the account %s\n", name.c_str());
        return 1;
    }
    std::printf("account: %s\npassword: %s\n", name.c_str(), password.c_str());
    return 0;
}
