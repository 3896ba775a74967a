// "clientcfg.ini": what the log-on dialog and the lobby read and write.

#include "client/lobby/ClientSettings.h"
#include "framework/CommUtil.h"
#include "platform/base/IniFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Reads the whole file as text, so the tests can check the spelling the writers put on disk and
// not only what the reader returns.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With no file, the reader falls back to a loopback address, port 0, empty credentials, speed 0
// and index 1 for both pictures.
TEST(ClientSettingsTest, MissingFileGivesTheDefaults)
{
    CTempFolder folder;
    CClientSettings settings(folder.File("clientcfg.ini"));
    SLogonSettings logon = settings.ReadLogon();
    EXPECT_EQ(logon.ipAddress, "127.0.0.1");
    EXPECT_EQ(logon.port, 0);
    EXPECT_EQ(logon.userName, "");
    EXPECT_EQ(logon.password, "");
    SGameSettings game = settings.ReadGame();
    EXPECT_EQ(game.gameSpeed, 0);
    EXPECT_EQ(game.tableBackgroundIndex, 1);
    EXPECT_EQ(game.cardBackIndex, 1);
}

TEST(ClientSettingsTest, RoundTripKeepsOtherSectionsAndScramblesThePasswordOwnerOnly)
{
    CTempFolder folder;
    std::string path = folder.File("clientcfg.ini");
    {
        std::ofstream out(path);
        out << "[Other]\nkey=value\n";
    }
    // Opening the file to everyone first lets the permission check below show that saving a
    // password narrows access to the owner.
    std::filesystem::permissions(path, std::filesystem::perms::all);
    CClientSettings settings(path);
    // The last argument asks to keep the name and password; with false, as further down, both come
    // back empty.
    ASSERT_TRUE(settings.WriteLogon("10.1.2.3", 4321, "Alice", "se cret", true));
    ASSERT_TRUE(settings.WriteGame({3, 2, 3}));

    SLogonSettings logon = settings.ReadLogon();
    EXPECT_EQ(logon.ipAddress, "10.1.2.3");
    EXPECT_EQ(logon.port, 4321);
    EXPECT_EQ(logon.userName, "Alice");
    EXPECT_EQ(logon.password, "se cret");
    SGameSettings game = settings.ReadGame();
    EXPECT_EQ(game.gameSpeed, 3);
    EXPECT_EQ(game.tableBackgroundIndex, 2);
    EXPECT_EQ(game.cardBackIndex, 3);

    // The writers' spelling, the password scrambled, nothing else lost.
    std::string text = ReadAll(path);
    EXPECT_NE(text.find("Username=Alice"), std::string::npos);
    EXPECT_NE(text.find("[GameSetting]"), std::string::npos);
    // The clear password must appear nowhere in the file; the stored value must equal the
    // scrambled form made with the shared key.
    EXPECT_EQ(text.find("se cret"), std::string::npos);
    CIniFile ini(path);
    EXPECT_EQ(ini.GetString("UserInfo", "password"),
              CCommUtil().ScrambleText("se cret", CCommUtil::SCRAMBLE_KEY));
    EXPECT_EQ(ini.GetString("Other", "key"), "value");

    auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    // Not saving: both empty; a second write replaces keys instead of adding them.
    ASSERT_TRUE(settings.WriteLogon("10.1.2.3", 4321, "Alice", "se cret", false));
    logon = settings.ReadLogon();
    EXPECT_EQ(logon.userName, "");
    EXPECT_EQ(logon.password, "");
    text = ReadAll(path);
    // find and rfind agree only when the key occurs once, so a second write replaces the line
    // rather than appending another.
    EXPECT_EQ(text.find("ipport"), text.rfind("ipport"));
}

TEST(ClientSettingsTest, PasswordIsReadOnlyWithAUserNameAndIndexesStayInRange)
{
    CTempFolder folder;
    std::string path = folder.File("clientcfg.ini");
    {
        std::ofstream out(path);
        // Sections and keys in lower case, unlike the writers' spelling, show that lookups ignore
        // case.
        out << "[loginserver]\nIPADDRESS=192.168.0.9\nipport=77x\n[UserInfo]\npassword="
            << CCommUtil().ScrambleText("hidden", CCommUtil::SCRAMBLE_KEY)
            << "\n[gamesetting]\ntablebackgroundindex=9\ncardbackgroundindex=-1\ngamespeed=2\n";
    }
    CClientSettings settings(path);
    SLogonSettings logon = settings.ReadLogon();
    EXPECT_EQ(logon.ipAddress, "192.168.0.9");
    // "77x" gives 77: the reader keeps the leading digits.
    EXPECT_EQ(logon.port, 77);
    // A stored password with no user name beside it is not returned.
    EXPECT_EQ(logon.password, "");
    SGameSettings game = settings.ReadGame();
    EXPECT_EQ(game.gameSpeed, 2);
    // Index 9 and index -1 are out of range and both become the default 1, while the speed 2 is
    // kept.
    EXPECT_EQ(game.tableBackgroundIndex, 1);
    EXPECT_EQ(game.cardBackIndex, 1);
}

TEST(ClientSettingsTest, ValuesStayOnOneLine)
{
    // SetValue works on text alone: from empty input it builds the section and the key, and the
    // line break becomes a space so "b=c" cannot turn into a key line of its own.
    std::string text = CClientSettings::SetValue("", "UserInfo", "Username", "a\nb=c");
    CIniFile ini;
    ini.Parse(text);
    EXPECT_EQ(ini.GetString("UserInfo", "username"), "a b=c");
    EXPECT_FALSE(ini.HasKey("UserInfo", "b"));
}

TEST(ClientSettingsTest, SavedPasswordOfEveryLengthComesBackWhole)
{
    CTempFolder folder;
    CClientSettings settings(folder.File("clientcfg.ini"));
    // The characters include a space, ';', '#', '[', ']', '=' and a backslash, which ini text can
    // treat specially; every prefix length up to the limit must survive scrambling and reading
    // back.
    const std::string letters = "Zq9 !x~Pa_5-=;#[]kW\\tY3$%^&*()bcdefghijklmnop";
    for (int length = 1; length <= CClientSettings::MAX_LOGON_TEXT; ++length) {
        SCOPED_TRACE(length);
        const std::string password = letters.substr(0, static_cast<size_t>(length));
        ASSERT_TRUE(settings.WriteLogon("127.0.0.1", 9000, "Alice", password, true));
        EXPECT_EQ(settings.ReadLogon().password, password);
    }
}

} // namespace
