/*
 * Keeps one stdio file open for appending. Open closes any earlier file and resets m_reported,
 * WriteLine converts line ends and flushes on every call, and m_reported limits failure messages
 * to one per Open.
 */
#include "client/drawing/HandLog.h"

#include "platform/base/Log.h"
#include "platform/base/Path.h"

CHandLog::~CHandLog()
{
    Close();
}

bool CHandLog::Open(const std::string& fileName)
{
    Close();
    m_name = NormalizePath(fileName);
    m_reported = false;
    // Binary mode keeps the CR LF written below from being translated again.
    m_file = std::fopen(m_name.c_str(), "ab");
    if (m_file == nullptr) {
        LogLine("cannot open the hand log " + m_name);
        m_reported = true;
        return false;
    }
    return true;
}

bool CHandLog::WriteLine(const std::string& text)
{
    if (m_file == nullptr) {
        if (!m_reported) {
            // Before any Open the name is empty, so the message names the default file.
            LogLine("the hand log " + (m_name.empty() ? std::string("ClientLog.txt") : m_name) +
                    " is not open; its lines are skipped");
            m_reported = true;
        }
        return false;
    }
    std::string out;
    out.reserve(text.size() + 8);
    // A "\r\n" already in the text comes out as "\r\r\n".
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), m_file) == out.size();
    const bool flushed = std::fflush(m_file) == 0;
    if ((!written || !flushed) && !m_reported) {
        LogLine("cannot write to the hand log " + m_name);
        m_reported = true;
    }
    return written && flushed;
}

void CHandLog::Close()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}
