#pragma once
// One entry of the game-server directory (name, address, game kind and the two ports of a game server) and
// the directory itself, a block of entries that grows by one per registration. The log-on server keeps its
// directory under the "GameServerArray" lock; the game server keeps its own entry; the client keeps the list
// it was sent. The classes themselves are not locked.

#include <cstdint>

struct MsgGameServerInfo;

class CGameServerInfo
{
public:
    static const int DEFAULT_MAIN_PORT = 1111;

    CGameServerInfo();
    CGameServerInfo(const CGameServerInfo& other);
    CGameServerInfo& operator=(const CGameServerInfo& other);
    virtual ~CGameServerInfo() = default;

    // An entry made from a registration: texts cut to their fields (99 and 199 characters), numbers as sent.
    static CGameServerInfo FromMessage(const MsgGameServerInfo& message);
    // The list message that describes this entry to a client; the flags are left 0.
    void ToMessage(MsgGameServerInfo& message) const;

    // The socket of the game server's connection to the database server, and that connection's id, by which
    // the entry is found again when the connection goes.
    int m_socket = 0;
    uint32_t m_connectionId = 0;
    char m_name[100];
    char m_secondText[100];
    char m_ip[100];
    int m_mainPort = DEFAULT_MAIN_PORT;
    int m_deskInfoPort = 0;
    char m_description[200];
    int m_gameKind = 0;
};

class CGameServerInfoArray
{
public:
    CGameServerInfoArray() { Init(); }
    ~CGameServerInfoArray() { Free(); }
    CGameServerInfoArray(const CGameServerInfoArray& other);
    CGameServerInfoArray& operator=(const CGameServerInfoArray& other);

    void Init()
    {
        m_items = nullptr;
        m_count = 0;
    }
    // Appends a copy; the index of the new entry, or -1 (array unchanged) when the block cannot be had.
    int Add(const CGameServerInfo& entry);
    // A copy of the entry; callers keep the index below the count.
    CGameServerInfo GetAt(int index) const { return m_items[index]; }
    // Removes one entry; later entries move down one place. Nothing happens for an index out of range.
    void RemoveAt(int index);
    // A game server that registers again (same address text and main port) replaces its old entry in place,
    // but only over the link that made it: an entry that another link holds (another connection id) stays
    // and the registration is refused. Another is appended while fewer than maxEntries are listed. The
    // entry's index, or -1 when refused, when the directory is full or the block cannot be had.
    int AddOrReplace(const CGameServerInfo& entry, int maxEntries);
    // Removes every entry that came on the connection with this id; returns how many went.
    int RemoveByConnection(uint32_t connectionId);
    void Free();
    int GetCount() const { return m_count; }

    int m_count = 0;

private:
    CGameServerInfo* m_items = nullptr;
};
