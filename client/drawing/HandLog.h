#pragma once
// The hand log "ClientLog.txt": the table window appends a banner line at each hand start, betting round
// start and hand end. Lines go after whatever the file held, each "\n" written as CR LF, and every line
// is on disk when WriteLine returns. A file that cannot be opened is reported once in the log and the
// writes are skipped. Window thread only.

#include <cstdio>
#include <string>

class CHandLog
{
public:
    CHandLog() = default;
    ~CHandLog();
    CHandLog(const CHandLog&) = delete;
    CHandLog& operator=(const CHandLog&) = delete;

    // Opens (creating, never truncating) the file for appending. False when it cannot be opened.
    bool Open(const std::string& fileName);
    // Writes the text as it is ("\n" becomes CR LF) and flushes. False when nothing was written.
    bool WriteLine(const std::string& text);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
    std::string m_name;
    bool m_reported = false;
};
