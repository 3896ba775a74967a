#pragma once
// Changes values of a settings file of the "[section]" and "key=value" kind in place: the line that
// CIniFile reads for a key gets the new value, and every other byte of the file (comments, blank lines,
// other sections and keys, letter case, line ends) stays as it was. A key that is missing is added after
// the last line of its section, a section that is missing at the end of the file. The file is replaced
// whole through a temporary file, so a failed save leaves the old one as it was.
// One object per editor; not shared between threads.

#include <string>

class CIniWriter
{
public:
    CIniWriter() = default;

    // Reads the file. A missing file gives an empty text (the first save creates it); false when the file
    // exists but cannot be read, or is larger than CIniFile reads.
    bool Load(const std::string& path);
    void SetText(std::string text) { m_text = std::move(text); }
    const std::string& GetText() const { return m_text; }

    // Sets the value of section/key (names matched without regard to letter case, as CIniFile does).
    // False, with nothing changed, for a name that the file could not carry (empty, with a line end, '=',
    // or, in a section name, ']') or a value with a line end.
    bool SetValue(const std::string& section, const std::string& key, const std::string& value);

    // Writes the text to path through a temporary file and a rename. False when it could not be written.
    bool Save(const std::string& path) const;

private:
    std::string LineEnd() const;

    std::string m_text;
};
