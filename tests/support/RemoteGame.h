#pragma once
// A game server's link to the database server as a test drives it: proves itself with the work folder's
// key, registers a run with its hand key, then buys, returns, reports hand changes and ends, and asks for
// banks, each on the wire as a game server sends them.

#include <cstdint>
#include <string>

#include "tests/support/ProtocolClient.h"

class CServiceHarness;

class CRemoteGame
{
public:
    static const int TABLE = 1;

    // Links and registers; Registration() tells the answer (0 when none came).
    CRemoteGame(CServiceHarness& services, uint32_t key, const std::string& name = "Remote", int port = 2222);
    // Links to a database server on this port with the key file of that folder.
    CRemoteGame(int databasePort, const std::string& keyFile, uint32_t key, const std::string& name,
                int port);

    bool IsLinked() const { return m_registration == 1; }
    int Registration() const { return m_registration; }
    uint32_t Key() const { return m_key; }

    // The chips granted (0 refused), or -1 when no answer came.
    int Buy(int account, int amount);
    void Return(int account, int chips);
    void Change(int account, int change, int hand);
    void End(int hand);
    // The bank the database server gives, or -1 when no answer came.
    int Bank(int account);
    // Records sent before have been read by the database server once a purchase of 0 chips for this
    // logged-on account is answered.
    bool Sync(int account) { return Buy(account, 0) == 0; }
    void Close() { m_link.Close(); }
    CProtocolClient& Link() { return m_link; }

private:
    void Register(int databasePort, const std::string& keyFile, const std::string& name, int port);

    uint32_t m_key;
    CProtocolClient m_link;
    int m_registration = 0;
};
