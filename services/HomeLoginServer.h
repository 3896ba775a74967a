#pragma once
// The log-on server of the server program: the same as CLoginServer, with server mode 2 in every accepted
// log-on reply. Created and owned by the console.

#include "services/LoginServer.h"

class CHomeLoginServer : public CLoginServer
{
public:
    static const int SERVER_MODE = 2;

    explicit CHomeLoginServer(const std::string& databaseFile = CDataOperation::DATABASE_FILE,
                              const std::string& workFolder = "")
        : CLoginServer(databaseFile, workFolder)
    {
        m_serverMode = SERVER_MODE;
    }
    ~CHomeLoginServer() override { Shutdown(); }
};
