/*
 * Helpers that the configuration models share. They join a folder and a file name, check before a
 * write that a file may be replaced, cut text to a byte limit without splitting a UTF-8 character,
 * and test for a dotted IPv4 address.
 */
#include "outside/Mordex/MordexFiles.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Mordex {

std::string FileIn(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool CanReplace(const std::string& path, std::string& why)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            why = path + " is not a file";
            return false;
        }
        // 0222 are the write bits for owner, group and others. With none of them set, the file is
        // refused even when access() alone would let the write through.
        if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
            why = path + " is read-only";
            return false;
        }
    } else if (errno != ENOENT) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    size_t slash = path.rfind('/');
    // "a/b.ini" gives "a", "/b.ini" gives "/" and "b.ini" gives ".".
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::access(folder.c_str(), W_OK) != 0) {
        why = "the folder of " + path + " cannot be written";
        return false;
    }
    return true;
}

std::string CutText(const std::string& text, size_t maxBytes)
{
    size_t cut = std::min(text.size(), maxBytes);
    // Step back to the first byte of the last character kept; drop it when it does not fit whole.
    size_t lead = cut;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead > 0) {
        unsigned char first = static_cast<unsigned char>(text[lead - 1]);
        size_t length = first < 0x80           ? 1
                        : (first >> 5) == 0x06 ? 2
                        : (first >> 4) == 0x0E ? 3
                        : (first >> 3) == 0x1E ? 4
                                               : 1;
        // For "aé" (0x61 0xC3 0xA9) and maxBytes 2, cut is 2. lead stays 2 because 0xC3 is no
        // continuation byte, and 0xC3 starts a 2-byte character of which only 1 byte fits, so cut
        // becomes 1 and "a" is returned.
        if (cut - (lead - 1) < length)
            cut = lead - 1;
    }
    return text.substr(0, cut);
}

bool IsIPv4Address(const std::string& text)
{
    if (text.empty() || text.size() > 15)
        return false;
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

} // namespace Mordex
