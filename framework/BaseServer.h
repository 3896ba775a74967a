#pragma once
// A listening TCP port with its own accept thread that hands every accepted socket to the owning entity.
// Stop ends the accept loop and closes the port; a server bound to port 0 reports the port it got. The first
// start raises the process's descriptor limit to its hard limit; an accept that fails for want of
// descriptors pauses the loop, and a connection beyond the entity's maximum is closed at once.

#include <atomic>
#include <string>

#include "platform/base/BaseThread.h"
#include "platform/base/Event.h"

class CBaseServer;
class CComEntityBase;

class CServerAcceptThread : public CBaseThread
{
public:
    explicit CServerAcceptThread(CBaseServer* target) : m_target(target) {}
    ~CServerAcceptThread() override { Stop(); }
    void SetTarget(CBaseServer* target) { m_target = target; }

protected:
    int Run() override;

private:
    CBaseServer* m_target;
};

class CBaseServer
{
public:
    static const int BACKLOG = 120;

    CBaseServer();
    virtual ~CBaseServer();
    CBaseServer(const CBaseServer&) = delete;
    CBaseServer& operator=(const CBaseServer&) = delete;

    void SetEntity(CComEntityBase* entity) { m_entity = entity; }
    // An empty text or a set any flag listens on every local address.
    void SetAddress(const std::string& ip, int port, int any);
    // -1 when no socket can be made.
    int CreateSocket();
    // 1 listening; -1 no socket, -2 bind failed, -3 listen failed.
    int Listen();
    // The accept loop: Listen, then accept until stopped. Ends with Listen's result when it failed.
    virtual int Run();
    // Starts the accept thread; nothing when it runs already (a port that failed to listen, or was stopped,
    // is tried again).
    int Start();
    // Ends the accept loop, joins it and closes the listening socket.
    void Stop();
    // Waits until the accept thread tried to listen; its result (0 when it did not try within ms).
    int WaitListening(int ms);
    // The system's error number when the last try to listen failed, else 0.
    int GetListenError() const { return m_listenError.load(); }
    // The port really listened on (the one the system chose for port 0), or -1.
    int GetPort() const { return m_boundPort.load(); }
    // Accepts that failed for want of descriptors so far.
    int GetOutOfDescriptorCount() const { return m_outOfDescriptors.load(); }

protected:
    // Hands one accepted socket over; the log-on server numbers its connections here.
    virtual int HandleAccepted(int socket, const std::string& peerIp);

    CComEntityBase* m_entity = nullptr;
    std::string m_ip;
    int m_port = 0;
    bool m_any = true;
    std::atomic<int> m_socket{-1};
    std::atomic<int> m_boundPort{-1};
    std::atomic<int> m_listenResult{0};
    std::atomic<int> m_listenError{0};
    std::atomic<int> m_outOfDescriptors{0};
    CEvent m_listenTried;
    CServerAcceptThread m_acceptThread;
};
