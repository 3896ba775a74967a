// A stand-in "libMordex.so" for the loader tests that exports only three of the nine functions. It is let
// go after every call, so it reports what it was given through the process environment, which outlives it.

#include "engine/server/GameServerConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

PARTIAL_EXPORT void ShowAboutDlg(const char* text, const char* product)
{
    std::string seen =
        std::string(text != nullptr ? text : "(null)") + "|" + (product != nullptr ? product : "(null)");
    setenv("PARTIAL_MORDEX_SEEN", seen.c_str(), 1);
}

// *second comes from PARTIAL_MORDEX_SECOND; the first int is left as it was given.
PARTIAL_EXPORT void CheckLoginServerAndGameServerIp(int* first, int* second)
{
    const char* value = getenv("PARTIAL_MORDEX_SECOND");
    *second = value != nullptr ? atoi(value) : 1;
    std::string seen = "first=" + std::to_string(*first);
    setenv("PARTIAL_MORDEX_SEEN", seen.c_str(), 1);
}

// Accepts with the table's id raised by 100, its name marked and one computer player added, unless
// PARTIAL_MORDEX_CANCEL is set.
PARTIAL_EXPORT void EditTable(const GameDeskRecord* table, int one, int* result, void* gameServer,
                              GameDeskRecord* edited)
{
    std::string seen = "one=" + std::to_string(one) + " server=" + (gameServer != nullptr ? "set" : "null") +
                       " id=" + std::to_string(table->id);
    setenv("PARTIAL_MORDEX_SEEN", seen.c_str(), 1);
    if (getenv("PARTIAL_MORDEX_CANCEL") != nullptr) {
        *result = 0;
        return;
    }
    *edited = *table;
    edited->id = table->id + 100;
    std::string name = std::string(table->name, strnlen(table->name, sizeof(table->name))) + " (edited)";
    std::memset(edited->name, 0, sizeof(edited->name));
    std::memcpy(edited->name, name.data(), std::min(name.size(), sizeof(edited->name) - 1));
    MockPlayerRecord player;
    player.seatNumber = 4;
    std::snprintf(player.playerName, sizeof(player.playerName), "Added");
    edited->mockPlayers.push_back(player);
    *result = 1;
}
