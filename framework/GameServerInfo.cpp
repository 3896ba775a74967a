/*
 * Implements the copying of game-server directory entries, their conversion from and to the wire
 * message, and the growable directory block. An entry copies its fixed text fields byte for byte,
 * and its texts pass through ReadWireText and WriteWireText on the way in and out. The array
 * allocates a block one entry larger on every Add and copies all entries into it. Removal shifts
 * later entries down and never shrinks the block.
 */
#include "framework/GameServerInfo.h"

#include <cstring>
#include <new>

#include "framework/Messages.h"

// Only the text fields need zeroing, since the numbers have defaults in the class; zeroed arrays
// keep each text terminated and the unused bytes zero.
CGameServerInfo::CGameServerInfo()
{
    std::memset(m_name, 0, sizeof(m_name));
    std::memset(m_secondText, 0, sizeof(m_secondText));
    std::memset(m_ip, 0, sizeof(m_ip));
    std::memset(m_description, 0, sizeof(m_description));
}

CGameServerInfo::CGameServerInfo(const CGameServerInfo& other)
{
    *this = other;
}

CGameServerInfo& CGameServerInfo::operator=(const CGameServerInfo& other)
{
    // Copying a buffer onto itself with memcpy is not allowed, so self-assignment returns early.
    if (this == &other)
        return *this;
    m_socket = other.m_socket;
    m_connectionId = other.m_connectionId;
    std::memcpy(m_name, other.m_name, sizeof(m_name));
    std::memcpy(m_secondText, other.m_secondText, sizeof(m_secondText));
    std::memcpy(m_ip, other.m_ip, sizeof(m_ip));
    m_mainPort = other.m_mainPort;
    m_deskInfoPort = other.m_deskInfoPort;
    std::memcpy(m_description, other.m_description, sizeof(m_description));
    m_gameKind = other.m_gameKind;
    return *this;
}

CGameServerInfo CGameServerInfo::FromMessage(const MsgGameServerInfo& message)
{
    CGameServerInfo entry;
    ReadWireText(entry.m_name, sizeof(entry.m_name), message.serverName, sizeof(message.serverName));
    ReadWireText(entry.m_ip, sizeof(entry.m_ip), message.ipAddress, sizeof(message.ipAddress));
    ReadWireText(entry.m_secondText, sizeof(entry.m_secondText), message.secondName,
                 sizeof(message.secondName));
    ReadWireText(entry.m_description, sizeof(entry.m_description), message.description,
                 sizeof(message.description));
    entry.m_gameKind = message.gameKind;
    entry.m_mainPort = message.mainPort;
    entry.m_deskInfoPort = message.deskInfoPort;
    return entry;
}

void CGameServerInfo::ToMessage(MsgGameServerInfo& message) const
{
    // The message is reset first, so fields not written here, such as the flags, keep a fresh
    // message's values.
    message = MsgGameServerInfo();
    WriteWireText(message.serverName, WireText(m_name));
    WriteWireText(message.ipAddress, WireText(m_ip));
    WriteWireText(message.secondName, WireText(m_secondText));
    WriteWireText(message.description, WireText(m_description));
    message.gameKind = m_gameKind;
    message.mainPort = m_mainPort;
    message.deskInfoPort = m_deskInfoPort;
}

CGameServerInfoArray::CGameServerInfoArray(const CGameServerInfoArray& other)
{
    Init();
    *this = other;
}

CGameServerInfoArray& CGameServerInfoArray::operator=(const CGameServerInfoArray& other)
{
    if (this == &other)
        return *this;
    // The copy is built before Free, so if new throws, this array still holds its old entries.
    CGameServerInfo* copy = nullptr;
    if (other.m_count > 0) {
        copy = new CGameServerInfo[other.m_count];
        for (int i = 0; i < other.m_count; ++i)
            copy[i] = other.m_items[i];
    }
    Free();
    m_items = copy;
    m_count = other.m_count;
    return *this;
}

int CGameServerInfoArray::Add(const CGameServerInfo& entry)
{
    // With count 3, a block of 4 is made, entries 0 to 2 are copied, the new one goes to index 3,
    // and 3 is returned as count becomes 4.
    CGameServerInfo* grown = new (std::nothrow) CGameServerInfo[m_count + 1];
    if (!grown)
        return -1;
    for (int i = 0; i < m_count; ++i)
        grown[i] = m_items[i];
    grown[m_count] = entry;
    delete[] m_items;
    m_items = grown;
    return m_count++;
}

void CGameServerInfoArray::RemoveAt(int index)
{
    if (index < 0 || index >= m_count)
        return;
    // The last slot keeps a stale copy beyond the count, since the block is not shrunk.
    for (int i = index; i + 1 < m_count; ++i)
        m_items[i] = m_items[i + 1];
    --m_count;
}

int CGameServerInfoArray::AddOrReplace(const CGameServerInfo& entry, int maxEntries)
{
    for (int i = 0; i < m_count; ++i) {
        if (m_items[i].m_mainPort == entry.m_mainPort && std::strcmp(m_items[i].m_ip, entry.m_ip) == 0) {
            // The held entry stays untouched.
            if (m_items[i].m_connectionId != entry.m_connectionId)
                return -1;
            m_items[i] = entry;
            return i;
        }
    }
    // The limit applies only to new entries, so a re-registration still replaces its entry when
    // the directory is full.
    if (m_count >= maxEntries)
        return -1;
    return Add(entry);
}

int CGameServerInfoArray::RemoveByConnection(uint32_t connectionId)
{
    int removed = 0;
    // Walking backward keeps the shifts from skipping entries: with ids [7,7,9] and id 7, index 1
    // and then index 0 go, which leaves [9] and returns 2.
    for (int i = m_count - 1; i >= 0; --i) {
        if (m_items[i].m_connectionId == connectionId) {
            RemoveAt(i);
            ++removed;
        }
    }
    return removed;
}

void CGameServerInfoArray::Free()
{
    delete[] m_items;
    m_items = nullptr;
    m_count = 0;
}
