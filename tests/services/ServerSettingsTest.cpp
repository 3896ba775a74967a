/*
 * Checks how CServerSettings fills its fields from an ini file. The first test shows the values
 * kept when the file is missing; the second writes one value for every section and reads each one
 * back.
 */
#include "services/ServerSettings.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

TEST(ServerSettingsTest, MissingFileGivesTheDefaults)
{
    CTempFolder folder;
    CServerSettings settings;
    // Load returns false when there is no file, and the fields keep their built-in values: empty
    // addresses, zero port and speed, and fixed reminder, timeout, connection-limit and file-name
    // values.
    EXPECT_FALSE(settings.Load(folder.File("servercfg.ini")));
    EXPECT_EQ(settings.m_loginIp, "");
    EXPECT_EQ(settings.m_loginPort, 0);
    EXPECT_EQ(settings.m_databaseIp, "");
    EXPECT_EQ(settings.m_gameSpeed, 0);
    EXPECT_EQ(settings.m_remindSeconds, 20);
    EXPECT_EQ(settings.m_timeoutSeconds, 30);
    EXPECT_EQ(settings.m_maxConnections, 4000);
    EXPECT_EQ(settings.DatabaseFile(), "game.ptf");
    EXPECT_EQ(settings.m_linkKeyFile, "linkkey.dat");
    EXPECT_EQ(settings.m_allowedAddresses, "");
}

TEST(ServerSettingsTest, ReadsEverySectionAndCutsLongTexts)
{
    CTempFolder folder;
    {
        std::ofstream out(folder.File("servercfg.ini"));
        out << "[LoginServer]\n"
               "ipaddress=192.168.100.200.extra.text.beyond\n"
               "ipport=7000\n"
               "databaseDir=/srv/kelvane\n"
               "[DatabaseServer]\n"
               "ipaddress=0.0.0.0\n"
               "linkkeyfile=/etc/kelvane/link.key\n"
               "allowedaddresses=10.0.0.5, 10.0.0.6\n"
               "[GameSettings]\n"
               "gamespeed=2\n"
               "remindseconds=15\n"
               "timeoutsseconds=0\n"
               "[Connections]\n"
               "maxconnections=250\n";
    }
    CServerSettings settings;
    ASSERT_TRUE(settings.Load(folder.File("servercfg.ini")));
    // The login address is longer than its field, so the loader keeps only its first 29
    // characters.
    EXPECT_EQ(settings.m_loginIp, std::string("192.168.100.200.extra.text.beyond").substr(0, 29));
    EXPECT_EQ(settings.m_loginPort, 7000);
    EXPECT_EQ(settings.m_databaseDir, "/srv/kelvane");
    EXPECT_EQ(settings.DatabaseFile(), "/srv/kelvane/game.ptf");
    EXPECT_EQ(settings.m_databaseIp, "0.0.0.0");
    EXPECT_EQ(settings.m_linkKeyFile, "/etc/kelvane/link.key");
    EXPECT_EQ(settings.m_allowedAddresses, "10.0.0.5, 10.0.0.6");
    EXPECT_EQ(settings.m_gameSpeed, 2);
    EXPECT_EQ(settings.m_remindSeconds, 15);
    // The key is spelled "timeoutsseconds" in the file, and its 0 still ends up in
    // m_timeoutSeconds.
    EXPECT_EQ(settings.m_timeoutSeconds, 0);
    EXPECT_EQ(settings.m_maxConnections, 250);
}
