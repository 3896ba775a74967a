/*
 * Turns paths written with backslashes into forward-slash paths and joins them onto folders. The
 * program's own folder is found through /proc/self/exe.
 */
#include "platform/base/Path.h"

#include <climits>
#include <unistd.h>

std::string NormalizePath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    // Repeats, so "././a" and, after the collapse, ".//a" both give "a".
    while (out.size() >= 2 && out[0] == '.' && out[1] == '/')
        out.erase(0, 2);
    return out;
}

std::string ProgramFolder()
{
    char buffer[PATH_MAX + 1];
    // readlink adds no terminating zero; n is the length.
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0)
        return ".";
    std::string exe(buffer, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return exe.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    std::string n = NormalizePath(name);
    if (folder.empty())
        return n;
    // An absolute name ignores the folder.
    if (!n.empty() && n[0] == '/')
        return n;
    if (folder.back() == '/')
        return folder + n;
    return folder + "/" + n;
}
