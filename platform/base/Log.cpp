/*
 * Sends each line, under one mutex, to the installed sink or else to standard error, so lines
 * never interleave and a sink swap cannot race a write.
 */
#include "platform/base/Log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logMutex;
CLogSink g_sink; // guarded by g_logMutex
} // namespace

void LogLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_sink)
        g_sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

CLogSink SetLogSink(CLogSink sink)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    CLogSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}
