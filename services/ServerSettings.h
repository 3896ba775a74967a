#pragma once
// The server program's settings file "servercfg.ini" in the working directory, read once into plain values.
// The server never writes it; a missing file or key reads as the default.
//
//   [LoginServer]    ipaddress (29 characters), ipport, databaseDir (89 characters: the folder of "game.ptf")
//   [DatabaseServer] ipaddress: the address the database server listens on; empty means the loopback
//                    address, "0.0.0.0" every address of the host
//                    linkkeyfile ("linkkey.dat"): the file of the key game servers prove themselves with,
//                    made owner-only with a random key at the first start (relative to the working folder)
//                    allowedaddresses: the addresses, besides loopback, that may connect to the database
//                    server when it listens beyond loopback (blank- or comma-separated)
//   [GameSettings]   gamespeed (0), remindseconds (20), timeoutsseconds (30)
//   [Connections]    maxconnections (4000): the most connections each server entity holds

#include <string>

class CServerSettings
{
public:
    static constexpr const char* FILE_NAME = "servercfg.ini";
    static constexpr const char* DATABASE_FILE_NAME = "game.ptf";
    static const int DATABASE_PORT = 8971;
    static const int DEFAULT_MAX_CONNECTIONS = 4000;

    // Reads the file; false when it cannot be read (every value then keeps its default).
    bool Load(const std::string& path = FILE_NAME);

    // The path of "game.ptf": inside databaseDir when one is set, else in the working directory.
    std::string DatabaseFile() const;

    std::string m_loginIp;
    int m_loginPort = 0;
    std::string m_databaseDir;
    std::string m_databaseIp;
    std::string m_linkKeyFile = "linkkey.dat";
    std::string m_allowedAddresses;
    int m_gameSpeed = 0;
    int m_remindSeconds = 20;
    int m_timeoutSeconds = 30;
    int m_maxConnections = DEFAULT_MAX_CONNECTIONS;
};
