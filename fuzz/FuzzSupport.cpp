/*
 * Turns a fuzz input into work for the server entities. CFuzzInput::Next cuts the input into
 * messages of a selector byte, two little-endian length bytes and a body. Deliver hands each body
 * to an entity's OnMessage under the entity's connection lock, and DeliverLost reports the
 * connection as lost the same way. CFuzzPeer's CPlayer is the connection, and the other end of its
 * socket pair is read by Drain. DrainQueue runs queued records on the calling thread.
 * MakeFuzzFolder must run before AddFuzzUser, because it makes the database file, and both end the
 * process when they fail.
 */
#include "fuzz/FuzzSupport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "framework/MessageRelayFile.h"
#include "framework/Messages.h"
#include "platform/sql/ADODatabase.h"
#include "platform/sql/PasswordHash.h"
#include "services/UserSystem.h"

#ifndef KELVANE_SOURCE_DIR
#error "KELVANE_SOURCE_DIR must name the source folder (fuzz/CMakeLists.txt sets it)"
#endif

int CFuzzInput::SMessage::Type() const
{
    if (body.size() < 4)
        return -1;
    int32_t type;
    std::memcpy(&type, body.data(), 4);
    return type;
}

bool CFuzzInput::Next(SMessage& message)
{
    // Each message needs its three header bytes, so one or two bytes left at the end are ignored.
    if (m_offset + 3 > m_size)
        return false;
    message.selector = m_data[m_offset];
    // Example: length bytes 0x05 0x01 give 261, which is then cut to the bytes left after the
    // header and to MAX_BODY_LENGTH.
    size_t length =
        static_cast<size_t>(m_data[m_offset + 1]) | (static_cast<size_t>(m_data[m_offset + 2]) << 8);
    m_offset += 3;
    length = std::min({length, m_size - m_offset, static_cast<size_t>(MAX_BODY_LENGTH)});
    message.body.assign(reinterpret_cast<const char*>(m_data + m_offset),
                        reinterpret_cast<const char*>(m_data + m_offset + length));
    m_offset += length;
    return true;
}

CFuzzPeer::CFuzzPeer()
{
    int pair[2];
    // If this fails, m_record stays null and m_peer stays -1, so Drain and the destructor do
    // nothing.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    m_record = new CPlayer(pair[0]);
    m_peer = pair[1];
}

CFuzzPeer::~CFuzzPeer()
{
    if (m_peer >= 0)
        close(m_peer);
}

void CFuzzPeer::Drain()
{
    char buffer[65536];
    // MSG_DONTWAIT makes the loop stop as soon as nothing is waiting, on an error, or when recv
    // returns 0 for a closed end.
    while (m_peer >= 0 && recv(m_peer, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
    }
}

int Deliver(CComEntityBase& entity, CPlayer* connection, const std::vector<char>& body)
{
    if (!connection || body.size() < 4)
        return 0;
    // The copy is zero-padded up to MIN_BODY_BUFFER, but the length passed on stays body.size().
    std::vector<char> buffer(std::max(body.size(), static_cast<size_t>(CComEntityBase::MIN_BODY_BUFFER)), 0);
    std::memcpy(buffer.data(), body.data(), body.size());
    int32_t type;
    std::memcpy(&type, body.data(), 4);
    if (type == MSG_CONNECTION_LOST)
        return 0;
    entity.LockConnections();
    int result = entity.OnMessage(connection, buffer.data(), static_cast<int>(body.size()), type);
    entity.UnlockConnections();
    return result;
}

int DeliverLost(CComEntityBase& entity, CPlayer* connection)
{
    entity.LockConnections();
    // A null body with length -1 is how a lost connection is reported.
    int result = entity.OnMessage(connection, nullptr, -1, MSG_CONNECTION_LOST);
    entity.UnlockConnections();
    return result;
}

int DrainQueue(const std::string& file, const std::string& lock,
               const std::function<void(const char* record, int length, int type)>& handle)
{
    CMessageRelayFile queue;
    queue.CreateLock(lock);
    if (!queue.Open(file))
        return 0;
    std::vector<char> buffer(MAX_BODY_LENGTH);
    int handled = 0;
    for (;;) {
        int type = 0;
        // The lock is held only while reading the front and while removing it, not while handle
        // runs, so a record is removed only after handle returns.
        queue.Lock();
        const int length = queue.ReadFirst(buffer.data(), static_cast<int>(buffer.size()), type);
        queue.Unlock();
        // A length of zero or less means the queue is empty or the read failed.
        if (length <= 0)
            return handled;
        handle(buffer.data(), length, type);
        queue.Lock();
        queue.RemoveFront(length);
        queue.Unlock();
        ++handled;
    }
}

std::string MakeFuzzFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    char suffix[32];
    // The process id keeps the folders of parallel fuzz processes apart, and remove_all clears one
    // left behind by an earlier process with the same id.
    std::snprintf(suffix, sizeof(suffix), "-%d", static_cast<int>(getpid()));
    const fs::path folder = fs::temp_directory_path() / ("kelvane-fuzz-" + name + suffix);
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder / "photos", error);
    const std::string command = "bash '" + std::string(KELVANE_SOURCE_DIR) + "/scripts/make-database.sh' '" +
                                folder.string() + "' >/dev/null";
    // error holds only create_directories' outcome, because that call overwrites what remove_all
    // put there.
    if (error || std::system(command.c_str()) != 0 || !fs::is_regular_file(folder / "game.ptf")) {
        std::fprintf(stderr, "fuzz: cannot make a database in %s\n", folder.string().c_str());
        std::exit(1);
    }
    CPasswordHash::SetLowestCost();
    return folder.string();
}

int AddFuzzUser(const std::string& databaseFile, const std::string& name, const std::string& password,
                int chips)
{
    CADODatabase database;
    int id = 0;
    if (database.Open("Provider=SQLite;Data Source=" + databaseFile + ";")) {
        CUserSystem users(&database);
        int sex = 0;
        std::string path;
        // Only a return of 1 from AddUser counts as added, and the id comes from logging on with
        // the same name and password.
        if (users.AddUser(name, password, chips) == 1)
            id = users.CheckLogon(name, password, sex, path);
    }
    if (id <= 0) {
        std::fprintf(stderr, "fuzz: cannot add the account %s\n", name.c_str());
        std::exit(1);
    }
    return id;
}
