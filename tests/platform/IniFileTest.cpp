/*
 * Checks CIniFile, which parses INI text into sections and keys and answers text, number and
 * presence queries. A query for an absent key or section gives the caller's default. The first
 * test feeds one text through Parse and checks every key against a table of expected text and
 * number. The second test reads real files from a temporary folder through Load.
 */
#include "platform/base/IniFile.h"

#include <climits>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

TEST(IniFileTest, ReadsValuesTheWayTheProfileFunctionsDo)
{
    CIniFile file;
    // The text mixes \r\n and \n line ends and has comments starting with ';' and with '#'. It
    // also has blanks around a key and its value, a quoted value, a key repeated in another case,
    // and a line without '='.
    file.Parse("; comment\n"
               "[LoginServer]\r\n"
               "  ipaddress = 10.0.0.7  \r\n"
               "IPPORT=4321\n"
               "databaseDir=\"data dir\"\n"
               "ipport=9999\n"
               "[GameSettings]\n"
               "gamespeed=3x\n"
               "remindseconds=abc\n"
               "negative=-17\n"
               "huge=99999999999\n"
               "empty=\n"
               "# another comment\n"
               "no equals sign\n");
    struct Case
    {
        const char* section;
        const char* key;
        const char* text;
        int number;
    };
    const Case cases[] = {
        {"LoginServer", "ipaddress", "10.0.0.7", 10},
        {"loginserver", "IpAddress", "10.0.0.7", 10},
        {"LoginServer", "ipport", "4321", 4321},
        {"LoginServer", "databaseDir", "data dir", 0},
        {"GameSettings", "gamespeed", "3x", 3},
        {"GameSettings", "remindseconds", "abc", 0},
        {"GameSettings", "negative", "-17", -17},
        {"GameSettings", "huge", "99999999999", INT_MAX},
        {"GameSettings", "empty", "", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.section) + "/" + test.key);
        EXPECT_TRUE(file.HasKey(test.section, test.key));
        EXPECT_EQ(file.GetString(test.section, test.key, "default"), test.text);
        // The default 77 never shows here, because every key in the table exists; an unreadable
        // number gives 0, not the default.
        EXPECT_EQ(file.GetInt(test.section, test.key, 77), test.number);
    }
    EXPECT_FALSE(file.HasKey("LoginServer", "missing"));
    EXPECT_EQ(file.GetString("LoginServer", "missing", "fallback"), "fallback");
    EXPECT_EQ(file.GetInt("Nowhere", "ipport", 20), 20);
    // The fourth argument limits the length of the returned text, so with 4 the address comes back
    // as "10.0".
    EXPECT_EQ(file.GetString("LoginServer", "ipaddress", "", 4), "10.0");
    EXPECT_FALSE(file.HasKey("GameSettings", "no equals sign"));
}

TEST(IniFileTest, MissingFileReadsAsDefaults)
{
    CTempFolder folder;
    CIniFile file;
    // A failed Load still leaves an object whose queries answer with their defaults.
    EXPECT_FALSE(file.Load(folder.File("absent.ini")));
    EXPECT_EQ(file.GetInt("LoginServer", "ipport", 5), 5);

    {
        // The stream is scoped so the file is flushed and closed before Load reads it.
        std::ofstream out(folder.File("servercfg.ini"));
        out << "[LoginServer]\nipport=8000\n";
    }
    EXPECT_TRUE(file.Load(folder.File("servercfg.ini")));
    EXPECT_EQ(file.GetInt("LoginServer", "ipport", 5), 8000);
}
