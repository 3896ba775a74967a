/*
 * Tests the settings models that read and write the server's files without dialogs: the log-on
 * address and game settings models on servercfg.ini, the game server model on Ostrel.dml, and
 * CheckServerAddresses on both files. Each test copies the sample files into a fresh folder. Load
 * fills a model's public fields, the test edits them, and Save validates the values before
 * writing. Results are compared as whole file text against the original with only the expected
 * values replaced, so any other change fails. A refused or failed Save must leave the file exactly
 * as it was.
 */
#include "outside/Mordex/SettingsModels.h"

#include "engine/server/GameServerConfig.h"
#include "platform/base/IniFile.h"

#include <gtest/gtest.h>

#include "tests/outside/MordexTestSupport.h"

TEST(ServerAddressModelTest, WritesTheAddressAndPortAndNothingElse)
{
    CSampleFolder sample;
    std::string before = sample.Read("servercfg.ini");
    CServerAddressModel model(sample.Folder());
    ASSERT_TRUE(model.Load()) << model.GetError();
    // The sample's log-on address and port.
    EXPECT_EQ("127.0.0.1", model.m_address);
    EXPECT_EQ(8970, model.m_port);

    model.m_address = "192.168.1.10";
    model.m_port = 9000;
    ASSERT_TRUE(model.Save()) << model.GetError();
    // The expected text is the original with exactly two values replaced, so a rewrite that
    // reorders or reformats anything fails.
    std::string expected = ReplacedOnce(before, "ipaddress=127.0.0.1", "ipaddress=192.168.1.10");
    expected = ReplacedOnce(expected, "ipport=8970", "ipport=9000");
    EXPECT_EQ(expected, sample.Read("servercfg.ini"));

    // An empty address (every address of the host) is allowed.
    model.m_address = "";
    ASSERT_TRUE(model.Save()) << model.GetError();
    // Default "x" tells an absent key apart from an empty stored value.
    EXPECT_EQ("", CIniFile(sample.File("servercfg.ini")).GetString("LoginServer", "ipaddress", "x"));
}

TEST(ServerAddressModelTest, RefusesBadValuesAndLeavesTheFileAsItWas)
{
    CSampleFolder sample;
    std::string before = sample.Read("servercfg.ini");
    // Invalid cases: an octet over 255, letters, three parts, a trailing space, port 0, port 65536
    // and a negative port.
    const std::pair<std::string, int> cases[] = {
        {"300.1.1.1", 9000}, {"abc", 9000},       {"1.2.3", 9000},  {"1.2.3.4 ", 9000},
        {"10.0.0.1", 0},     {"10.0.0.1", 65536}, {"10.0.0.1", -5},
    };
    for (const auto& [address, port] : cases) {
        SCOPED_TRACE(address + ":" + std::to_string(port));
        // A fresh model per case, so each case carries only one bad value.
        CServerAddressModel model(sample.Folder());
        ASSERT_TRUE(model.Load());
        model.m_address = address;
        model.m_port = port;
        // Validate's message is not empty, and Save refuses for the same values.
        EXPECT_FALSE(model.Validate().empty());
        EXPECT_FALSE(model.Save());
        EXPECT_FALSE(model.GetError().empty());
        EXPECT_EQ(before, sample.Read("servercfg.ini"));
    }
}

TEST(ServerAddressModelTest, AMissingFileIsCreatedAndAReadOnlyOneIsReportedAndKept)
{
    CSampleFolder sample;
    std::filesystem::remove(sample.File("servercfg.ini"));
    CServerAddressModel model(sample.Folder());
    // A missing file still loads, with port 0 and an empty address.
    ASSERT_TRUE(model.Load());
    EXPECT_EQ(0, model.m_port);
    model.m_port = 8970;
    ASSERT_TRUE(model.Save()) << model.GetError();
    // The new file holds only the LoginServer section.
    EXPECT_EQ("[LoginServer]\nipaddress=\nipport=8970\n", sample.Read("servercfg.ini"));

    std::string before = sample.Read("servercfg.ini");
    sample.MakeReadOnly("servercfg.ini");
    model.m_port = 9999;
    EXPECT_FALSE(model.Save());
    EXPECT_NE(std::string::npos, model.GetError().find("read-only")) << model.GetError();
    EXPECT_EQ(before, sample.Read("servercfg.ini"));

    // A settings file that is a folder cannot be read.
    std::filesystem::remove(sample.File("servercfg.ini"));
    // A folder under the file's name makes reading fail.
    std::filesystem::create_directory(sample.File("servercfg.ini"));
    CServerAddressModel unreadable(sample.Folder());
    EXPECT_FALSE(unreadable.Load());
    EXPECT_NE(std::string::npos, unreadable.GetError().find("Cannot read"));
}

TEST(GameSettingsModelTest, WritesTheThreeValuesAndRefusesOutOfRange)
{
    CSampleFolder sample;
    std::string before = sample.Read("servercfg.ini");
    CGameSettingsModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    EXPECT_EQ(0, model.m_gameSpeed);
    EXPECT_EQ(20, model.m_remindSeconds);
    EXPECT_EQ(30, model.m_timeoutSeconds);

    struct Case
    {
        int speed, remind, timeout;
    };
    // Each case pushes one value just past a limit: speed -1 or 31, remind 0 or 3601, timeout -1
    // or 3601.
    const Case bad[] = {{-1, 20, 30}, {31, 20, 30}, {0, 0, 30}, {0, 3601, 30}, {0, 20, -1}, {0, 20, 3601}};
    // The same model is reused; after each refusal the file must still equal the original.
    for (const Case& test : bad) {
        model.m_gameSpeed = test.speed;
        model.m_remindSeconds = test.remind;
        model.m_timeoutSeconds = test.timeout;
        EXPECT_FALSE(model.Save()) << test.speed << " " << test.remind << " " << test.timeout;
        EXPECT_EQ(before, sample.Read("servercfg.ini"));
    }

    model.m_gameSpeed = 2;
    model.m_remindSeconds = 15;
    // Timeout 0 is accepted, although remind 0 is refused.
    model.m_timeoutSeconds = 0;
    ASSERT_TRUE(model.Save()) << model.GetError();
    std::string expected = ReplacedOnce(before, "gamespeed=0", "gamespeed=2");
    expected = ReplacedOnce(expected, "remindseconds=20", "remindseconds=15");
    expected = ReplacedOnce(expected, "timeoutsseconds=30", "timeoutsseconds=0");
    EXPECT_EQ(expected, sample.Read("servercfg.ini"));

    // The read-only file must keep the values saved just above.
    sample.MakeReadOnly("servercfg.ini");
    model.m_gameSpeed = 3;
    EXPECT_FALSE(model.Save());
    EXPECT_EQ(expected, sample.Read("servercfg.ini"));
}

TEST(GameServerModelTest, WritesTheEditedAttributesInPlace)
{
    CSampleFolder sample;
    std::string before = sample.Read("Ostrel.dml");
    CGameServerModel model(sample.Folder());
    ASSERT_TRUE(model.Load()) << model.GetError();
    EXPECT_EQ("Kelvane", model.m_name);
    EXPECT_EQ("127.0.0.1", model.m_ip);
    EXPECT_EQ(12165, model.m_mainPort);
    EXPECT_EQ(13545, model.m_deskInfoPort);
    EXPECT_EQ("127.0.0.1", model.m_loginServerIp);
    EXPECT_EQ(8971, model.m_loginServerPort);

    // The ampersand is stored escaped as &amp; and reads back as a single &.
    model.m_name = "Blue & Gold";
    model.m_ip = "10.1.2.3";
    model.m_mainPort = 12000;
    ASSERT_TRUE(model.Save()) << model.GetError();
    std::string expected = ReplacedOnce(before, "<Name>Kelvane</Name>", "<Name>Blue &amp; Gold</Name>");
    expected = ReplacedOnce(expected, "<IP>127.0.0.1</IP>", "<IP>10.1.2.3</IP>");
    expected = ReplacedOnce(expected, "<MainPort>12165</MainPort>", "<MainPort>12000</MainPort>");
    EXPECT_EQ(expected, sample.Read("Ostrel.dml"));

    ServerAttributeRecord record;
    // Reading through the server's own loader checks that the game server sees the saved values.
    CGameServerConfig::LoadServerAttribute(sample.File("Ostrel.dml"), record);
    EXPECT_STREQ("Blue & Gold", record.name);
    EXPECT_EQ(12000, record.mainPort);

    // A name longer than its field is cut to it.
    model.m_name = std::string(250, 'n');
    ASSERT_TRUE(model.Save());
    CGameServerConfig::LoadServerAttribute(sample.File("Ostrel.dml"), record);
    // A 250-character name reads back as 199 characters.
    EXPECT_EQ(std::string(199, 'n'), record.name);
}

TEST(GameServerModelTest, AMissingElementIsAddedWhereTheReaderLooksForIt)
{
    CSampleFolder sample;
    // Removes the whole MainPort line, including its tabs and newline.
    std::string text = ReplacedOnce(sample.Read("Ostrel.dml"), "\t\t<MainPort>12165</MainPort>\n", "");
    sample.Write("Ostrel.dml", text);
    CGameServerModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    // A missing element loads as 0.
    EXPECT_EQ(0, model.m_mainPort);
    model.m_mainPort = 12165;
    ASSERT_TRUE(model.Save()) << model.GetError();
    // After the save the file equals the sample again, so the element is put back at the same
    // place with the same indentation.
    EXPECT_EQ(ReadWhole(std::string(KELVANE_SOURCE_DIR) + "/data/Ostrel.dml"), sample.Read("Ostrel.dml"));
}

TEST(GameServerModelTest, RefusesBadValuesAndAReadOnlyFile)
{
    CSampleFolder sample;
    std::string before = sample.Read("Ostrel.dml");
    // Each edit breaks one rule: empty name, empty or all-zero IP, a host name, port 0, desk port
    // 70000, desk port equal to the main port, a five-part log-on IP, a negative log-on port.
    const std::function<void(CGameServerModel&)> edits[] = {
        [](CGameServerModel& m) { m.m_name = ""; },
        [](CGameServerModel& m) { m.m_ip = ""; },
        [](CGameServerModel& m) { m.m_ip = "0.0.0.0"; },
        [](CGameServerModel& m) { m.m_ip = "server.example"; },
        [](CGameServerModel& m) { m.m_mainPort = 0; },
        [](CGameServerModel& m) { m.m_deskInfoPort = 70000; },
        [](CGameServerModel& m) { m.m_deskInfoPort = m.m_mainPort; },
        [](CGameServerModel& m) { m.m_loginServerIp = "1.2.3.4.5"; },
        [](CGameServerModel& m) { m.m_loginServerPort = -1; },
    };
    for (size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        // A fresh model per edit, so only that edit can cause the refusal.
        CGameServerModel model(sample.Folder());
        ASSERT_TRUE(model.Load());
        edits[i](model);
        EXPECT_FALSE(model.Save());
        EXPECT_FALSE(model.GetError().empty());
        EXPECT_EQ(before, sample.Read("Ostrel.dml"));
    }

    sample.MakeReadOnly("Ostrel.dml");
    CGameServerModel model(sample.Folder());
    ASSERT_TRUE(model.Load());
    model.m_ip = "10.0.0.2";
    EXPECT_FALSE(model.Save());
    // The error names the read-only state.
    EXPECT_NE(std::string::npos, model.GetError().find("read-only"));
    EXPECT_EQ(before, sample.Read("Ostrel.dml"));

    std::filesystem::remove(sample.File("Ostrel.dml"));
    // Load fails once the file is gone, even on a model that loaded before.
    EXPECT_FALSE(model.Load());
}

TEST(ServerAddressCheckTest, TheGameServerAddressMustBeAnIPv4AddressOtherThanZero)
{
    CSampleFolder sample;
    const std::string original = sample.Read("Ostrel.dml");
    const std::pair<std::string, int> cases[] = {
        {"127.0.0.1", 1}, {"192.168.1.10", 1}, {"", 0}, {"0.0.0.0", 0}, {"server.example", 0}, {"1.2.3", 0},
    };
    for (const auto& [ip, good] : cases) {
        SCOPED_TRACE(ip);
        // Only the game server IP changes between cases.
        sample.Write("Ostrel.dml", ReplacedOnce(original, "<IP>127.0.0.1</IP>", "<IP>" + ip + "</IP>"));
        int first = -1;
        int second = -1;
        // first reflects the log-on server settings and second the game server address; first
        // stays 1 because servercfg.ini is untouched.
        CheckServerAddresses(sample.Folder(), first, second);
        EXPECT_EQ(good, second);
        EXPECT_EQ(1, first);
    }
    std::filesystem::remove(sample.File("Ostrel.dml"));
    std::filesystem::remove(sample.File("servercfg.ini"));
    int first = -1;
    int second = -1;
    // With both files removed, both results are 0.
    CheckServerAddresses(sample.Folder(), first, second);
    EXPECT_EQ(0, second);
    EXPECT_EQ(0, first);
}
