/*
 * Edits the text of a settings file in memory and writes it back. Load or SetText fills m_text,
 * each SetValue rewrites or inserts one line of it, and Save replaces the file. SetValue walks the
 * lines with CIniFile's reading rules, so the line it changes is the one a later read returns, and
 * it touches no other byte. Only a missing key or section adds text, using the file's own line
 * end.
 */
#include "platform/base/IniWriter.h"

#include "platform/base/File.h"
#include "platform/base/IniFile.h"
#include "platform/base/Text.h"

#include <cerrno>
#include <sys/stat.h>

namespace {
struct Line
{
    size_t start = 0;
    size_t end = 0;  // end of the line's content, before "\r\n" or "\n"
    size_t next = 0; // start of the following line
};

bool HasLineEnd(const std::string& text)
{
    // Checks CR as well as LF, since either would split a name or value across lines when read
    // back.
    return text.find_first_of("\r\n") != std::string::npos;
}

// A value keeps blanks at its ends or a pair of quotes only when it is quoted itself.
std::string QuoteIfNeeded(const std::string& value)
{
    bool blanks = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return blanks || quoted ? "\"" + value + "\"" : value;
}
} // namespace

bool CIniWriter::Load(const std::string& path)
{
    std::string text;
    if (!CFileHandle::ReadWholeFile(path, text, CIniFile::MAX_FILE_BYTES)) {
        struct stat st
        {
        };
        // A read failure counts as an empty file only when the file does not exist. A file that is
        // present but unreadable or too large gives false, so its content is never taken as empty.
        if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
            m_text.clear();
            return true;
        }
        return false;
    }
    m_text = std::move(text);
    return true;
}

std::string CIniWriter::LineEnd() const
{
    size_t lf = m_text.find('\n');
    // The first line end of the text decides: CR LF there gives CR LF for new lines, and anything
    // else, an empty text included, gives LF.
    return lf != std::string::npos && lf > 0 && m_text[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool CIniWriter::SetValue(const std::string& section, const std::string& key, const std::string& value)
{
    std::string wantedSection = LowerAscii(TrimBlanks(section));
    std::string wantedKey = LowerAscii(TrimBlanks(key));
    // Rejects names the file could not carry: '=' in a key or ']' in a section would end the name
    // early, and a key starting with ';', '#' or '[' would read back as a comment or a section
    // header.
    if (wantedSection.empty() || wantedKey.empty() || HasLineEnd(section) || HasLineEnd(key) ||
        HasLineEnd(value) || section.find(']') != std::string::npos || key.find('=') != std::string::npos ||
        wantedKey[0] == ';' || wantedKey[0] == '#' || wantedKey[0] == '[')
        return false;

    // Walk the lines the way CIniFile reads them.
    std::string currentSection;
    bool inSection = false;
    bool sectionSeen = false;
    bool inFirstSection = false;
    size_t sectionLastLine = 0; // the header or last non-blank line of the first matching section
    // False when that line is the text's last and has no line end, so an insertion after it must
    // first end it.
    bool sectionLastHasEnd = true;
    size_t position = 0;
    while (position < m_text.size()) {
        Line line;
        line.start = position;
        size_t lf = m_text.find('\n', position);
        line.next = lf == std::string::npos ? m_text.size() : lf + 1;
        line.end = lf == std::string::npos ? m_text.size() : lf;
        if (line.end > line.start && m_text[line.end - 1] == '\r')
            --line.end;
        position = line.next;

        std::string content = m_text.substr(line.start, line.end - line.start);
        std::string trimmed = TrimBlanks(content);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
            continue;
        if (trimmed[0] == '[') {
            size_t close = trimmed.find(']');
            inSection = close != std::string::npos;
            if (inSection)
                currentSection = LowerAscii(TrimBlanks(trimmed.substr(1, close - 1)));
            // Only the first header with the wanted name becomes the place for new keys. A header
            // without ']' leaves inSection false, so the lines after it belong to no section until
            // the next complete header.
            inFirstSection = inSection && currentSection == wantedSection && !sectionSeen;
            if (inFirstSection) {
                sectionSeen = true;
                sectionLastLine = line.next;
                sectionLastHasEnd = lf != std::string::npos;
            }
            continue;
        }
        // Key lines under a later header with the same name are matched too, so the first matching
        // key line in file order is the one replaced.
        if (!inSection || currentSection != wantedSection)
            continue;
        if (inFirstSection) {
            sectionLastLine = line.next;
            sectionLastHasEnd = lf != std::string::npos;
        }
        size_t equals = content.find('=');
        if (equals == std::string::npos || LowerAscii(TrimBlanks(content.substr(0, equals))) != wantedKey)
            continue;
        // The key's first line: keep the name and the blanks after '=', replace the value.
        size_t valueStart = line.start + equals + 1;
        // Only spaces and tabs after '=' are skipped, and the replaced range stops before any CR,
        // so "Port =  80" CR LF set to 90 becomes "Port =  90" CR LF.
        while (valueStart < line.end && (m_text[valueStart] == ' ' || m_text[valueStart] == '\t'))
            ++valueStart;
        m_text.replace(valueStart, line.end - valueStart, QuoteIfNeeded(value));
        return true;
    }

    std::string eol = LineEnd();
    std::string entry = TrimBlanks(key) + "=" + QuoteIfNeeded(value) + eol;
    if (sectionSeen) {
        // Example: "[a]" LF "x=1" with no final line end becomes "[a]" LF "x=1" LF "y=2" LF.
        // Comments or blank lines after the section's last key stay after the new one.
        m_text.insert(sectionLastLine, sectionLastHasEnd ? entry : eol + entry);
        return true;
    }
    std::string block;
    // A non-empty text has its last line ended if needed, then gets one blank line before the new
    // header.
    if (!m_text.empty()) {
        if (m_text.back() != '\n')
            block += eol;
        block += eol;
    }
    block += '[';
    block += TrimBlanks(section);
    block += ']';
    block += eol;
    block += entry;
    m_text += block;
    return true;
}

bool CIniWriter::Save(const std::string& path) const
{
    return CFileHandle::SaveAtomically(path, m_text);
}
