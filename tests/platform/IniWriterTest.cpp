/*
 * Checks CIniWriter, which holds the raw text of an INI file and edits it in place. SetValue
 * rewrites or inserts one line, GetText returns the whole text, and Load and Save move that text
 * to and from disk. Each result is compared byte for byte with SAMPLE, in which only the expected
 * line is changed. Each value is also read back through CIniFile, so the writer and the reader
 * must agree on which line a key means.
 */
#include "platform/base/IniWriter.h"

#include "platform/base/IniFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

namespace {
// SAMPLE has \r\n line ends, a repeated key, and a section that appears twice in different case.
// It also has comments, a blank line, and an empty value, which together cover every rule the
// writer must follow.
const char* const SAMPLE = "; settings of the server\r\n"
                           "[LoginServer]\r\n"
                           "  IPAddress = 10.0.0.7  \r\n"
                           "ipport=8970\r\n"
                           "ipport=1111\r\n"
                           "databaseDir=\r\n"
                           "\r\n"
                           "# the table pauses\r\n"
                           "[GameSettings]\r\n"
                           "gamespeed=0\r\n"
                           "[loginserver]\r\n"
                           "extra=1\r\n";

// Reads in binary so that \r\n line ends reach the comparison unchanged.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses the writer's current text with the reader, so a value counts as stored only if CIniFile
// finds it; "<missing>" marks a key the reader cannot see.
std::string Read(const CIniWriter& writer, const char* section, const char* key)
{
    CIniFile reader;
    reader.Parse(writer.GetText());
    return reader.GetString(section, key, "<missing>");
}
} // namespace

TEST(IniWriterTest, ChangesOnlyTheValueOfTheLineTheReaderReads)
{
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
        const char* oldLine;
        const char* newLine;
    };
    // Each row names the one line of SAMPLE that SetValue must change and gives the new form of
    // that line. In the first row the lookup ignores case, keeps the leading blanks of the line,
    // and drops the trailing blanks that followed the old value.
    const Case cases[] = {
        {"loginserver", "ipaddress", "192.168.1.10", "  IPAddress = 10.0.0.7  \r\n",
         "  IPAddress = 192.168.1.10\r\n"},
        // The first of two lines counts, as when reading.
        {"LoginServer", "IPPORT", "9000", "ipport=8970\r\n", "ipport=9000\r\n"},
        {"LoginServer", "databaseDir", "data", "databaseDir=\r\n", "databaseDir=data\r\n"},
        // A key of a section that appears twice is found in its second part too.
        {"LoginServer", "extra", "2", "extra=1\r\n", "extra=2\r\n"},
        // Blanks at the ends of a value survive between quotes.
        {"GameSettings", "gamespeed", " 3 ", "gamespeed=0\r\n", "gamespeed=\" 3 \"\r\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.section) + "/" + test.key);
        CIniWriter writer;
        writer.SetText(SAMPLE);
        ASSERT_TRUE(writer.SetValue(test.section, test.key, test.value));
        std::string expected = SAMPLE;
        size_t at = expected.find(test.oldLine);
        ASSERT_NE(std::string::npos, at);
        // Replacing only the old line in a copy of SAMPLE makes any other change to the text fail
        // the comparison.
        expected.replace(at, std::strlen(test.oldLine), test.newLine);
        EXPECT_EQ(expected, writer.GetText());
        EXPECT_EQ(test.value, Read(writer, test.section, test.key));
    }
}

TEST(IniWriterTest, AddsAMissingKeyToItsSectionAndAMissingSectionAtTheEnd)
{
    CIniWriter writer;
    writer.SetText(SAMPLE);
    // A missing key goes right after the last key line of its section. Here that line is
    // gamespeed=0, and the new line takes the file's \r\n ending.
    ASSERT_TRUE(writer.SetValue("GameSettings", "remindseconds", "25"));
    std::string expected = SAMPLE;
    expected.replace(expected.find("gamespeed=0\r\n"), 13, "gamespeed=0\r\nremindseconds=25\r\n");
    EXPECT_EQ(expected, writer.GetText());

    ASSERT_TRUE(writer.SetValue("LoginServer", "newkey", "x"));
    // In LoginServer the new key follows databaseDir, the last key line of the first part of the
    // section, and comes before the blank line and the comment.
    expected.replace(expected.find("databaseDir=\r\n"), 14, "databaseDir=\r\nnewkey=x\r\n");
    EXPECT_EQ(expected, writer.GetText());

    ASSERT_TRUE(writer.SetValue("DatabaseServer", "ipaddress", "127.0.0.1"));
    // A section that is missing is added at the end after a blank line, using the same \r\n ends
    // as the rest of the file.
    expected += "\r\n[DatabaseServer]\r\nipaddress=127.0.0.1\r\n";
    EXPECT_EQ(expected, writer.GetText());
    EXPECT_EQ("127.0.0.1", Read(writer, "DatabaseServer", "ipaddress"));
    EXPECT_EQ("25", Read(writer, "GameSettings", "remindseconds"));

    // A file whose last line has no line end, and an empty file.
    writer.SetText("[A]\nb=1");
    ASSERT_TRUE(writer.SetValue("A", "c", "2"));
    // A last line without a line end gets one before the new key, and '\n' is used because that
    // text uses it.
    EXPECT_EQ("[A]\nb=1\nc=2\n", writer.GetText());
    writer.SetText("");
    ASSERT_TRUE(writer.SetValue("A", "b", "1"));
    // An empty text receives the section header and the key, each ended with '\n'.
    EXPECT_EQ("[A]\nb=1\n", writer.GetText());
}

TEST(IniWriterTest, RefusesWhatTheFileCouldNotCarry)
{
    // Each pair holds a name the format cannot carry. The names are empty, or contain ']', '=' or
    // a line break, or form a key starting with ';' that would read as a comment.
    const std::pair<std::string, std::string> names[] = {
        {"", "key"},         {"Section", ""},      {"Sec]tion", "key"},
        {"Section", "k=ey"}, {"Sec\ntion", "key"}, {"Section", ";key"},
    };
    CIniWriter writer;
    writer.SetText(SAMPLE);
    for (const auto& [section, key] : names)
        EXPECT_FALSE(writer.SetValue(section, key, "1")) << section << "/" << key;
    // A value containing a line break would add a section header of its own, so it is refused as
    // well.
    EXPECT_FALSE(writer.SetValue("LoginServer", "ipport", "1\r\n[Other]"));
    // None of the refused calls changed the text.
    EXPECT_EQ(SAMPLE, writer.GetText());
}

TEST(IniWriterTest, LoadsAndSavesWholeFiles)
{
    CTempFolder folder;
    CIniWriter writer;
    // Unlike CIniFile::Load, a missing file loads as an empty text and succeeds, while a folder in
    // its place fails.
    EXPECT_TRUE(writer.Load(folder.File("missing.ini")));
    EXPECT_EQ("", writer.GetText());
    EXPECT_FALSE(writer.Load(folder.Path().string()));

    std::string path = folder.File("servercfg.ini");
    // Written in binary so the file holds exactly the bytes of SAMPLE.
    std::ofstream(path, std::ios::binary) << SAMPLE;
    ASSERT_TRUE(writer.Load(path));
    EXPECT_EQ(SAMPLE, writer.GetText());
    ASSERT_TRUE(writer.SetValue("LoginServer", "ipport", "9000"));
    ASSERT_TRUE(writer.Save(path));
    EXPECT_EQ(writer.GetText(), ReadFile(path));
    // Reading through CIniFile's path constructor confirms that the saved file, not just the
    // writer's text, holds the new value.
    EXPECT_EQ(9000, CIniFile(path).GetInt("LoginServer", "ipport"));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.Path()), {}));
}
