// KelvaneLocalUser <database> <name> <chips>: adds a local user of the single-player edition, who logs on
// with an empty password, unless the name is there already. Exit code 0 when the user is there afterwards.

#include "services/DataOperation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: KelvaneLocalUser <database> <name> <chips>\n");
        return 2;
    }
    const std::string name = argv[2];
    char* end = nullptr;
    long chips = std::strtol(argv[3], &end, 10);
    if (name.empty() || end == argv[3] || *end != '\0' || chips < 0 || chips > 2147483647L)
    {
        std::fprintf(stderr, "KelvaneLocalUser: a name and chips from 0 to 2147483647 are needed\n");
        return 2;
    }
    CDataOperation worker(argv[1]);
    int added = worker.AddUser(name, "", static_cast<int>(chips), 0);
    if (added == 1)
    {
        std::printf("local user %s added with %ld chips\n", name.c_str(), chips);
        return 0;
    }
    if (added == 0)
        return 0;
    std::fprintf(stderr, "KelvaneLocalUser: cannot add %s to %s\n", name.c_str(), argv[1]);
    return 1;
}
