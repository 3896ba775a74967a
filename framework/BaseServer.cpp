#include "framework/BaseServer.h"

#include "framework/ComEntityBase.h"
#include "platform/net/Socket.h"

#include <mutex>

namespace {
// How often the accept loop looks at its stop request.
const int ACCEPT_WAIT_MS = 100;
// Pause after an accept that failed for want of descriptors: the waiting connection keeps the socket
// readable, so retrying at once would spin.
const int OUT_OF_DESCRIPTORS_PAUSE_MS = 100;
} // namespace

int CServerAcceptThread::Run()
{
    return m_target->Run();
}

CBaseServer::CBaseServer() : m_acceptThread(this) {}

CBaseServer::~CBaseServer()
{
    Stop();
}

void CBaseServer::SetAddress(const std::string& ip, int port, int any)
{
    m_ip = ip;
    m_port = port;
    m_any = any != 0 || ip.empty();
}

int CBaseServer::CreateSocket()
{
    int fd = CSocketApi::CreateTcp();
    m_socket.store(fd);
    return fd;
}

int CBaseServer::Listen()
{
    m_listenError.store(0);
    int result = 1;
    if (CreateSocket() < 0)
        result = -1;
    else if (CSocketApi::Bind(m_socket.load(), m_ip, m_port, m_any) < 0)
        result = -2;
    else if (CSocketApi::Listen(m_socket.load(), BACKLOG) < 0)
        result = -3;
    if (result < 0) {
        m_listenError.store(CSocketApi::LastError());
        return result;
    }
    m_boundPort.store(CSocketApi::LocalPort(m_socket.load()));
    return 1;
}

int CBaseServer::Run()
{
    int result = Listen();
    m_listenResult.store(result);
    m_listenTried.Set();
    if (result < 0) {
        CSocketApi::Close(m_socket.exchange(-1));
        return result;
    }
    while (!m_acceptThread.StopRequested()) {
        std::string peer;
        int client = CSocketApi::Accept(m_socket.load(), ACCEPT_WAIT_MS, &peer);
        if (client == CSocketApi::OUT_OF_DESCRIPTORS) {
            m_outOfDescriptors.fetch_add(1);
            if (m_acceptThread.StopToken().WaitFor(OUT_OF_DESCRIPTORS_PAUSE_MS))
                break;
            continue;
        }
        if (client < 0)
            continue;
        if (m_acceptThread.StopRequested() || !m_entity) {
            CSocketApi::Close(client);
            break;
        }
        if (m_entity->GetListedCount() >= m_entity->GetMaxConnections()) {
            // Full: the peer is closed at once instead of taking a record and a place in every poll.
            CSocketApi::Close(client);
            continue;
        }
        HandleAccepted(client, peer);
    }
    return 1;
}

int CBaseServer::HandleAccepted(int socket, const std::string& peerIp)
{
    return m_entity->OnAccept(socket, peerIp);
}

int CBaseServer::Start()
{
    // A server of many connections needs every descriptor the system allows the process.
    static std::once_flag s_raised;
    std::call_once(s_raised, [] { CSocketApi::RaiseDescriptorLimit(); });
    // A run that could not listen ends at once: it is joined, then the port is tried again.
    if (m_listenResult.load() < 0)
        m_acceptThread.Join();
    if (m_acceptThread.GetState() == CBaseThread::STATE_RUNNING)
        return 1;
    m_listenTried.Reset();
    m_listenResult.store(0);
    return m_acceptThread.Start();
}

void CBaseServer::Stop()
{
    m_acceptThread.Stop();
    CSocketApi::Close(m_socket.exchange(-1));
    m_boundPort.store(-1);
}

int CBaseServer::WaitListening(int ms)
{
    if (!m_listenTried.Wait(ms))
        return 0;
    return m_listenResult.load();
}
