#include "client/net/CommSocket.h"

#include "platform/base/Log.h"
#include "platform/net/Socket.h"
#include "platform/ui/SocketNotifier.h"

#include <cstring>

CCommSocket::CCommSocket() : m_alive(std::make_shared<int>(0)) {}

CCommSocket::~CCommSocket()
{
    m_alive.reset();
    Close();
}

bool CCommSocket::Create()
{
    Close();
    m_fd = CSocketApi::CreateTcp();
    return m_fd >= 0;
}

bool CCommSocket::Connect(const std::string& ip, int port)
{
    if (m_connected)
        return true;
    if (m_fd < 0 && !Create())
        return false;
    if (CSocketApi::Connect(m_fd, ip, port, CONNECT_TIMEOUT_MS) != 0) {
        // A failed connect leaves the descriptor unusable for another attempt: start afresh.
        Create();
        return false;
    }
    m_connected = true;
    m_lost = false;
    StartNotifier();
    return true;
}

void CCommSocket::Attach(int fd)
{
    Close();
    m_fd = fd;
    m_connected = fd >= 0;
    m_lost = false;
    if (m_connected)
        StartNotifier();
}

void CCommSocket::Close()
{
    StopNotifier();
    if (m_fd >= 0)
        CSocketApi::Close(m_fd);
    m_fd = -1;
    m_connected = false;
    m_bodyMissing = 0;
    m_bodyWritePos = 0;
    m_prefixReceived = 0;
    m_body = std::vector<char>();
    m_state = STATE_RECEIVING;
}

int CCommSocket::SendFramed(const void* body, int length)
{
    if (m_fd < 0 || !m_connected || length < 0 || (body == nullptr && length > 0))
        return -1;
    uint8_t prefix[4];
    uint32_t value = static_cast<uint32_t>(length);
    std::memcpy(prefix, &value, 4);
    CSocketApi::SendAll(m_fd, prefix, 4, SEND_TIMEOUT_MS);
    if (CSocketApi::SendAll(m_fd, body, static_cast<size_t>(length), SEND_TIMEOUT_MS) != 0)
        return -1;
    return length;
}

void CCommSocket::OnReceive()
{
    if (m_fd < 0)
        return;
    if (m_bodyMissing == 0) {
        m_state = STATE_RECEIVING;
        int got = CSocketApi::RecvNow(m_fd, m_prefix + m_prefixReceived, 4 - m_prefixReceived);
        if (got == -2)
            return;
        if (got <= 0) {
            m_state = STATE_FAILED;
            m_lost = true;
            return;
        }
        m_prefixReceived += got;
        if (m_prefixReceived < 4)
            return;
        m_prefixReceived = 0;
        int32_t announced = 0;
        std::memcpy(&announced, m_prefix, 4);
        if (announced == 0)
            return; // nothing to read; back to the next prefix
        if (announced < MIN_BODY_LENGTH || announced > MAX_BODY_LENGTH) {
            LogLine("client: a message length of " + std::to_string(announced) + " ends the connection");
            m_state = STATE_FAILED;
            m_lost = true;
            return;
        }
        m_bodyLength = announced;
        m_bodyMissing = announced;
        m_bodyWritePos = 0;
        m_body.assign(static_cast<size_t>(announced), 0);
        return;
    }
    int got = CSocketApi::RecvNow(m_fd, m_body.data() + m_bodyWritePos, static_cast<size_t>(m_bodyMissing));
    if (got == -2)
        return;
    if (got <= 0) {
        m_state = STATE_FAILED;
        m_lost = true;
        return;
    }
    m_bodyWritePos += got;
    m_bodyMissing -= got;
    if (m_bodyMissing == 0) {
        std::memcpy(&m_messageType, m_body.data(), 4);
        m_state = STATE_READY;
    }
}

void CCommSocket::ReleaseMessage()
{
    m_body = std::vector<char>();
    m_state = STATE_RECEIVING;
}

void CCommSocket::StartNotifier()
{
    StopNotifier();
    std::weak_ptr<int> alive = m_alive;
    m_notifier = new CUiSocketNotifier(m_fd, [this, alive] {
        if (!alive.expired())
            OnReadable();
    });
}

void CCommSocket::StopNotifier()
{
    if (m_notifier == nullptr)
        return;
    // The notifier may be the caller (a handler closing its own socket): it goes when the loop returns.
    m_notifier->SetEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
}

void CCommSocket::OnReadable()
{
    std::weak_ptr<int> alive = m_alive;
    const int fd = m_fd;
    // Bounded, so one busy connection cannot starve the window; the notifier fires again while bytes wait.
    for (int step = 0; step < 64 && m_fd == fd && fd >= 0; ++step) {
        OnReceive();
        if (m_lost) {
            LoseConnection();
            return;
        }
        if (m_state == STATE_READY) {
            std::vector<char> body = std::move(m_body);
            int type = m_messageType;
            ReleaseMessage();
            OnMessage(body.data(), static_cast<int>(body.size()), type);
            if (alive.expired())
                return;
            continue;
        }
        if (m_fd != fd || !CSocketApi::WaitReadable(m_fd, 0))
            return;
    }
}

void CCommSocket::LoseConnection()
{
    m_lost = false;
    bool wasConnected = m_connected;
    Close();
    m_state = STATE_FAILED;
    if (wasConnected)
        OnClose();
}
