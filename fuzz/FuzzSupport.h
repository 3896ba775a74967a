#pragma once
// Shared pieces of the fuzz programs: a reader that cuts a fuzz input into messages, connection records on
// one end of a local socket pair (so that the entities' ordered sends have somewhere to go), delivery of a
// body to an entity's handler the way the receive loop does it, and a working folder with a fresh account
// database made by scripts/make-database.sh.
//
// An input is a list of messages: a selector byte, a 16-bit little-endian length (cut to what is left and to
// the servers' limit), then the body. The selector picks the receiving entity and, for some programs, a
// prepared action; the body's first four bytes are its type.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/ComEntityBase.h"
#include "framework/Player.h"

class CFuzzInput
{
public:
    CFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    struct SMessage
    {
        uint8_t selector = 0;
        std::vector<char> body;
        int Type() const;
    };

    // The next message; false when the input is used up.
    bool Next(SMessage& message);

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// A connection record whose socket is one end of a local socket pair; the other end is closed when the
// peer goes, so that later sends of the entity fail as they do for a client that went away.
class CFuzzPeer
{
public:
    CFuzzPeer();
    ~CFuzzPeer();
    CFuzzPeer(const CFuzzPeer&) = delete;
    CFuzzPeer& operator=(const CFuzzPeer&) = delete;

    // The record for the entity; null when no socket pair could be made. The entity owns it once listed.
    CPlayer* Record() const { return m_record; }
    // Reads and throws away what the entity sent so far.
    void Drain();

private:
    CPlayer* m_record = nullptr;
    int m_peer = -1;
};

// Hands a body to the entity's handler as its receive thread would: under its connection lock, in a
// zero-filled buffer at least CComEntityBase::MIN_BODY_BUFFER long. Bodies shorter than 4 bytes carry no
// type, and the lost-connection type comes only without a body: neither is handed on.
int Deliver(CComEntityBase& entity, CPlayer* connection, const std::vector<char>& body);
// A lost connection as the receive thread reports it.
int DeliverLost(CComEntityBase& entity, CPlayer* connection);

// Hands every record of a record queue to handle (bytes, length, type) and removes it, as a worker's loop
// does, on the calling thread. Returns the number of records handled.
int DrainQueue(const std::string& file, const std::string& lock,
               const std::function<void(const char* record, int length, int type)>& handle);

// A fresh working folder under the system's temporary folder with "photos" and an empty "game.ptf"; exits
// the program when it cannot be made (the fuzz run would be meaningless).
std::string MakeFuzzFolder(const std::string& name);
// Adds an account; its id (exits the program when it cannot be added).
int AddFuzzUser(const std::string& databaseFile, const std::string& name, const std::string& password,
                int chips);
