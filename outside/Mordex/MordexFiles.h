#pragma once
// What the configuration dialogs share: the names of the files they edit (in the working directory of the
// calling program unless a folder is given), the checks before a file is replaced, and the value checks.

#include <string>

namespace Mordex {
inline constexpr const char* SERVER_SETTINGS_FILE = "servercfg.ini";
inline constexpr const char* GAME_SERVER_FILE = "Ostrel.dml";
inline constexpr const char* COMPUTER_PLAYERS_FILE = "ComputerPlayerconfig.dml";

// Longest texts of the records the files are read into (bytes, without the terminating zero).
inline constexpr size_t SERVER_TEXT_LENGTH = 199;
inline constexpr size_t TABLE_NAME_LENGTH = 49;
inline constexpr size_t PLAYER_NAME_LENGTH = 39;
inline constexpr size_t PHOTO_PATH_LENGTH = 254;
inline constexpr size_t LOGIN_ADDRESS_LENGTH = 29;
inline constexpr int SEATS = 10;
inline constexpr int MAX_PORT = 65535;
// A low limit whose high limit (twice it) and pots stay well inside 32 bits.
inline constexpr int MAX_LOW_LIMIT = 100000000;

// folder/name, or name alone for the working directory.
std::string FileIn(const std::string& folder, const std::string& name);

// True when path may be replaced: it is missing or carries a write permission, and its folder takes a new
// file. A file marked read-only stays untouched even for a user whom the system would let write it.
// why says what stands in the way.
bool CanReplace(const std::string& path, std::string& why);

// The text cut to at most maxBytes bytes, never inside a UTF-8 character.
std::string CutText(const std::string& text, size_t maxBytes);

// Four decimal numbers 0-255 separated by dots, nothing else.
bool IsIPv4Address(const std::string& text);
} // namespace Mordex
