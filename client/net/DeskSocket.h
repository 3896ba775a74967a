#pragma once
// The connection of one table window to the main port of the game server that hosts its table; carries
// the whole table protocol. Owned by the table window; a close by the server reaches that window as a
// queued call of its connection-lost handler.

#include "client/net/CommSocket.h"
#include "client/net/MessageProcess.h"

#include <cstdint>
#include <string>

class CTableWindowDlg;

class CDeskSocket : public CCommSocket
{
public:
    // An IPv4 socket address: family, port and address in network order; all zero until set.
    struct SServerAddress
    {
        uint16_t family = 0;
        uint16_t port = 0;
        uint32_t address = 0;
    };

    CDeskSocket() = default;
    ~CDeskSocket() override = default;

    // Family IPv4, the port, and the dotted-decimal address (0 when the text is empty or not an address).
    void SetServerAddress(const std::string& ip, int port);
    const SServerAddress& GetServerAddress() const { return m_serverAddress; }
    // The address as dotted text and the port in host order.
    std::string GetServerIp() const;
    int GetServerPort() const;
    // Creates and connects the socket to the server address. False on failure.
    bool ConnectToServer();

    CTableWindowDlg* m_tableWindow = nullptr;
    CMessageProcess m_process;

protected:
    void OnMessage(const char* body, int length, int type) override;
    void OnClose() override;

private:
    SServerAddress m_serverAddress;
};
