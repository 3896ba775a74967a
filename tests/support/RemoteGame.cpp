#include "tests/support/RemoteGame.h"

#include "framework/Messages.h"
#include "platform/base/LinkKey.h"
#include "services/DatabaseServer.h"
#include "tests/support/ServiceHarness.h"

CRemoteGame::CRemoteGame(CServiceHarness& services, uint32_t key, const std::string& name, int port)
    : m_key(key)
{
    Register(services.DatabasePort(), services.File(CDatabaseServer::LINK_KEY_FILE), name, port);
}

CRemoteGame::CRemoteGame(int databasePort, const std::string& keyFile, uint32_t key, const std::string& name,
                         int port)
    : m_key(key)
{
    Register(databasePort, keyFile, name, port);
}

void CRemoteGame::Register(int databasePort, const std::string& keyFile, const std::string& name, int port)
{
    MsgLinkChallenge challenge;
    CLinkKey linkKey;
    MsgLinkProof proof;
    if (!m_link.Connect(databasePort) || !m_link.ReadRecord(challenge) ||
        challenge.type != MSG_LINK_CHALLENGE || !linkKey.LoadOrCreate(keyFile) ||
        !linkKey.Prove(challenge.challenge, proof.proof) || !m_link.SendRecord(proof))
        return;
    MsgGameServerInfo registration;
    WriteWireText(registration.serverName, name);
    WriteWireText(registration.ipAddress, "127.0.0.1");
    registration.gameKind = 1;
    registration.mainPort = port;
    registration.deskInfoPort = port + 1;
    registration.handKey = m_key;
    MsgGameServerReply reply;
    if (m_link.SendRecord(registration) && m_link.ReadRecord(reply, 10000) &&
        reply.type == MSG_GAME_SERVER_REPLY)
        m_registration = reply.result;
}

int CRemoteGame::Buy(int account, int amount)
{
    MsgChipsRequest request;
    request.accountId = account;
    request.connectionHandle = 9;
    request.amount = amount;
    MsgChipsReply reply;
    if (!m_link.SendRecord(request) || !m_link.ReadRecord(reply) || reply.type != MSG_CHIPS_REPLY)
        return -1;
    return reply.amount;
}

void CRemoteGame::Return(int account, int chips)
{
    MsgReturnChips message;
    message.accountId = account;
    message.chips = chips;
    m_link.SendRecord(message);
}

void CRemoteGame::Change(int account, int change, int hand)
{
    MsgHandChipsChange message;
    message.accountId = account;
    message.change = change;
    message.tableId = TABLE;
    message.handNumber = hand;
    m_link.SendRecord(message);
}

void CRemoteGame::End(int hand)
{
    MsgHandEnd message;
    message.tableId = TABLE;
    message.handNumber = hand;
    m_link.SendRecord(message);
}

int CRemoteGame::Bank(int account)
{
    MsgBankrollRequest request;
    request.accountId = account;
    request.connectionHandle = 5;
    MsgBankrollReply reply;
    if (!m_link.SendRecord(request) || !m_link.ReadRecord(reply) || reply.type != MSG_BANKROLL_REPLY)
        return -1;
    return reply.bank;
}
