#pragma once
// The programs' log: one line at a time to standard error, or to a sink that a test or a window installs.
// Safe from any thread; the sink is called under the log's own mutex, so it must not log again.

#include <functional>
#include <string>

using CLogSink = std::function<void(const std::string& line)>;

void LogLine(const std::string& line);
// Installs a sink (empty: standard error again). Returns the previous sink.
CLogSink SetLogSink(CLogSink sink);
