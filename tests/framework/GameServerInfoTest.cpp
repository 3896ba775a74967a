/*
 * Exercises the game server directory: CGameServerInfo entries built from and written back to
 * MsgGameServerInfo registration messages, and CGameServerInfoArray, which holds the entries in
 * registration order. The tests check default values, bounded copying of fixed-size wire texts,
 * byte-exact copies, and removal by connection id or by index. They also check AddOrReplace, which
 * lets only the connection holding an address and main port replace its entry and refuses entries
 * beyond a cap.
 */
#include "framework/GameServerInfo.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "framework/Messages.h"

namespace {

// Fills a registration with fixed texts and ports, so an entry from FromMessage can be checked
// field by field; the desk info port is the main port plus one, so 2000 gives 2001.
MsgGameServerInfo Registration(const std::string& name, int mainPort)
{
    MsgGameServerInfo message;
    WriteWireText(message.serverName, name);
    WriteWireText(message.ipAddress, "127.0.0.1");
    WriteWireText(message.secondName, "second");
    WriteWireText(message.description, "description of " + name);
    message.gameKind = 1;
    message.mainPort = mainPort;
    message.deskInfoPort = mainPort + 1;
    return message;
}

} // namespace

TEST(GameServerInfoTest, NewEntryHasDefaults)
{
    CGameServerInfo entry;
    // A fresh entry starts with main port 1111, while the other ports, the socket and all texts
    // are zero or empty.
    EXPECT_EQ(entry.m_mainPort, 1111);
    EXPECT_EQ(entry.m_deskInfoPort, 0);
    EXPECT_EQ(entry.m_gameKind, 0);
    EXPECT_EQ(entry.m_socket, 0);
    EXPECT_STREQ(entry.m_name, "");
    EXPECT_STREQ(entry.m_secondText, "");
    EXPECT_STREQ(entry.m_ip, "");
    EXPECT_STREQ(entry.m_description, "");
}

TEST(GameServerInfoTest, AddGrowsByOneAndKeepsRegistrationOrder)
{
    CGameServerInfoArray array;
    EXPECT_EQ(array.m_count, 0);
    for (int i = 0; i < 10; ++i) {
        CGameServerInfo entry =
            CGameServerInfo::FromMessage(Registration("server" + std::to_string(i), 2000 + i));
        // Add returns the index of the new entry, which equals the count before the call, so the
        // i-th registration lands at index i.
        EXPECT_EQ(array.Add(entry), i);
    }
    ASSERT_EQ(array.m_count, 10);
    for (int i = 0; i < 10; ++i) {
        CGameServerInfo entry = array.GetAt(i);
        EXPECT_EQ(std::string(entry.m_name), "server" + std::to_string(i));
        EXPECT_EQ(entry.m_mainPort, 2000 + i);
        EXPECT_EQ(entry.m_deskInfoPort, 2001 + i);
        EXPECT_EQ(entry.m_gameKind, 1);
        EXPECT_STREQ(entry.m_ip, "127.0.0.1");
        EXPECT_STREQ(entry.m_secondText, "second");
    }
}

TEST(GameServerInfoTest, UnterminatedTextsAreCutToTheirFields)
{
    MsgGameServerInfo message;
    // Each text field is filled to its whole size with no terminating zero, so FromMessage cannot
    // rely on a terminator to stop copying.
    std::memset(message.serverName, 'n', sizeof(message.serverName));
    std::memset(message.ipAddress, 'i', sizeof(message.ipAddress));
    std::memset(message.secondName, 's', sizeof(message.secondName));
    std::memset(message.description, 'd', sizeof(message.description));
    CGameServerInfo entry = CGameServerInfo::FromMessage(message);
    // The expected lengths, 99 for the three short texts and 199 for the description, show that
    // each copy is bounded by its field.
    EXPECT_EQ(std::string(entry.m_name), std::string(99, 'n'));
    EXPECT_EQ(std::string(entry.m_ip), std::string(99, 'i'));
    EXPECT_EQ(std::string(entry.m_secondText), std::string(99, 's'));
    EXPECT_EQ(std::string(entry.m_description), std::string(199, 'd'));
}

TEST(GameServerInfoTest, CopyKeepsEveryByteOfTheTextBuffers)
{
    CGameServerInfo entry;
    for (size_t i = 0; i < sizeof(entry.m_name); ++i) {
        // The name gets a zero at every index where i % 7 == 3, and the ip starts with a zero
        // byte, so a copy that stopped at the first zero would lose everything after index 3 or 0;
        // memcmp over the whole buffer catches that.
        entry.m_name[i] = static_cast<char>(i % 7 == 3 ? 0 : 'a' + i % 26);
        entry.m_ip[i] = static_cast<char>(i);
        entry.m_secondText[i] = static_cast<char>(255 - i);
    }
    for (size_t i = 0; i < sizeof(entry.m_description); ++i)
        entry.m_description[i] = static_cast<char>(i * 3);
    entry.m_socket = 17;
    entry.m_connectionId = 99;
    entry.m_gameKind = 2;

    CGameServerInfo copy(entry);
    CGameServerInfo assigned;
    assigned = entry;
    for (const CGameServerInfo* other : {&copy, &assigned}) {
        EXPECT_EQ(std::memcmp(other->m_name, entry.m_name, sizeof(entry.m_name)), 0);
        EXPECT_EQ(std::memcmp(other->m_ip, entry.m_ip, sizeof(entry.m_ip)), 0);
        EXPECT_EQ(std::memcmp(other->m_secondText, entry.m_secondText, sizeof(entry.m_secondText)), 0);
        EXPECT_EQ(std::memcmp(other->m_description, entry.m_description, sizeof(entry.m_description)), 0);
        EXPECT_EQ(other->m_socket, 17);
        EXPECT_EQ(other->m_connectionId, 99u);
        EXPECT_EQ(other->m_gameKind, 2);
    }

    CGameServerInfoArray array;
    array.Add(entry);
    // Copying the array and reading back the description checks that the array's copy also carries
    // each entry's full buffers.
    CGameServerInfoArray arrayCopy(array);
    CGameServerInfo fromCopy = arrayCopy.GetAt(0);
    EXPECT_EQ(std::memcmp(fromCopy.m_description, entry.m_description, sizeof(entry.m_description)), 0);
}

TEST(GameServerInfoTest, MessageRoundTripSendsNoSocket)
{
    CGameServerInfo entry = CGameServerInfo::FromMessage(Registration("alpha", 4000));
    entry.m_socket = 12;
    MsgGameServerInfo message;
    // firstFlag is set to 1 before the call, so the check below shows that ToMessage resets it
    // instead of leaving the message's old value.
    message.firstFlag = 1;
    entry.ToMessage(message);
    EXPECT_EQ(message.type, MSG_GAME_SERVER_INFO);
    EXPECT_EQ(WireText(message.serverName), "alpha");
    EXPECT_EQ(WireText(message.description), "description of alpha");
    EXPECT_EQ(message.mainPort, 4000);
    EXPECT_EQ(message.deskInfoPort, 4001);
    EXPECT_EQ(message.firstFlag, 0);
    EXPECT_EQ(message.handKey, 0u);
}

TEST(GameServerInfoTest, RemoveByConnectionDropsOnlyThatConnectionsEntries)
{
    CGameServerInfoArray array;
    for (int i = 0; i < 5; ++i) {
        CGameServerInfo entry =
            CGameServerInfo::FromMessage(Registration(std::string("s").append(std::to_string(i)), 3000 + i));
        // Indices 0, 2 and 4 get connection 7 and indices 1 and 3 get 8, so removing 7 drops three
        // entries and leaves s1 and s3 in their order.
        entry.m_connectionId = i % 2 == 0 ? 7 : 8;
        array.Add(entry);
    }
    EXPECT_EQ(array.RemoveByConnection(7), 3);
    ASSERT_EQ(array.m_count, 2);
    EXPECT_STREQ(array.GetAt(0).m_name, "s1");
    EXPECT_STREQ(array.GetAt(1).m_name, "s3");
    EXPECT_EQ(array.RemoveByConnection(7), 0);
    // Indices 5 and -1 are out of range and must leave both entries in place.
    array.RemoveAt(5);
    array.RemoveAt(-1);
    EXPECT_EQ(array.m_count, 2);
    array.RemoveAt(0);
    ASSERT_EQ(array.m_count, 1);
    EXPECT_STREQ(array.GetAt(0).m_name, "s3");
    // After index 0 is removed, one entry is left, so the added default entry gets index 1.
    EXPECT_EQ(array.Add(CGameServerInfo()), 1);
    array.Free();
    EXPECT_EQ(array.m_count, 0);
}

TEST(GameServerInfoTest, OnlyTheHoldingLinkReplacesAnEntryAndTheDirectoryIsCapped)
{
    CGameServerInfoArray array;
    CGameServerInfo first = CGameServerInfo::FromMessage(Registration("first", 3000));
    first.m_connectionId = 1;
    // The second argument caps the directory at three entries; AddOrReplace returns the index
    // used, or -1 when it refuses.
    EXPECT_EQ(array.AddOrReplace(first, 3), 0);
    EXPECT_EQ(array.AddOrReplace(CGameServerInfo::FromMessage(Registration("other", 3100)), 3), 1);
    // The same link registering again replaces its entry in place.
    CGameServerInfo again = CGameServerInfo::FromMessage(Registration("again", 3000));
    again.m_connectionId = 1;
    EXPECT_EQ(array.AddOrReplace(again, 3), 0);
    EXPECT_STREQ(array.GetAt(0).m_name, "again");
    // Another link under the same address and main port is refused while the first one holds it.
    CGameServerInfo other = CGameServerInfo::FromMessage(Registration("impostor", 3000));
    other.m_connectionId = 2;
    EXPECT_EQ(array.AddOrReplace(other, 3), -1);
    ASSERT_EQ(array.m_count, 2);
    EXPECT_STREQ(array.GetAt(0).m_name, "again");
    EXPECT_EQ(array.GetAt(0).m_connectionId, 1u);
    // Removing by another link removes nothing; the holder's loss frees the place.
    EXPECT_EQ(array.RemoveByConnection(2), 0);
    EXPECT_EQ(array.RemoveByConnection(1), 1);
    // Once RemoveByConnection(1) drops index 0, "other" moves to index 0, so the impostor is added
    // at 1 and "third" at 2; "fourth" is refused because three entries already fill the cap.
    EXPECT_EQ(array.AddOrReplace(other, 3), 1);
    EXPECT_EQ(array.AddOrReplace(CGameServerInfo::FromMessage(Registration("third", 3200)), 3), 2);
    EXPECT_EQ(array.AddOrReplace(CGameServerInfo::FromMessage(Registration("fourth", 3400)), 3), -1);
    EXPECT_EQ(array.m_count, 3);
}
