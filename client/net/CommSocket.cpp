#include "client/net/CommSocket.h"

#include "platform/base/Log.h"
#include "platform/net/Socket.h"
#include "platform/ui/SocketNotifier.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstring>

namespace {
std::atomic<int> g_connectTimeoutMs{CCommSocket::CONNECT_TIMEOUT_MS};
} // namespace

void CCommSocket::SetConnectTimeoutMs(int ms)
{
    g_connectTimeoutMs = ms > 0 ? ms : CONNECT_TIMEOUT_MS;
}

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
    if (IsConnecting())
        return false;
    if (m_fd < 0 && !Create())
        return false;
    int result = CSocketApi::StartConnect(m_fd, ip, port);
    if (result == 1) {
        result = WaitConnect();
        if (result == -2)
            return false;
    }
    if (result != 0) {
        // A failed connect leaves the descriptor unusable for another attempt: start afresh.
        Create();
        return false;
    }
    m_connected = true;
    m_lost = false;
    StartNotifier();
    return true;
}

int CCommSocket::WaitConnect()
{
    const int fd = m_fd;
    const int serial = ++m_connectSerial;
    if (QCoreApplication::instance() == nullptr) {
        // No event loop to keep answering (a program without windows): a plain bounded wait.
        if (!CSocketApi::WaitWritable(fd, g_connectTimeoutMs.load()))
            return -1;
        return CSocketApi::ConnectResult(fd);
    }
    std::weak_ptr<int> alive = m_alive;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool writable = false;
    CUiSocketNotifier notifier(fd, nullptr);
    notifier.SetEnabled(false);
    notifier.WatchWritable([&] {
        writable = true;
        loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(g_connectTimeoutMs.load());
    m_connectLoop = &loop;
    m_connectNotifier = &notifier;
    loop.exec();
    if (alive.expired())
        return -2;
    if (m_connectLoop == &loop)
        EndConnectWait();
    notifier.StopWritable();
    // Closed, made again or connected anew meanwhile: that later state is not this wait's to change.
    if (m_connectSerial != serial || m_fd != fd)
        return -2;
    if (!writable)
        return -1;
    return CSocketApi::ConnectResult(fd);
}

void CCommSocket::EndConnectWait()
{
    if (m_connectNotifier != nullptr)
        m_connectNotifier->StopWritable();
    if (m_connectLoop != nullptr)
        m_connectLoop->quit();
    m_connectLoop = nullptr;
    m_connectNotifier = nullptr;
}

void CCommSocket::CancelConnect()
{
    EndConnectWait();
}

int CCommSocket::LocalPort() const
{
    return m_fd >= 0 ? CSocketApi::LocalPort(m_fd) : -1;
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
    if (IsConnecting()) {
        // The connect under way ends as failed; a later one starts with a new serial.
        ++m_connectSerial;
        EndConnectWait();
    }
    StopNotifier();
    if (m_fd >= 0)
        CSocketApi::Close(m_fd);
    m_fd = -1;
    m_connected = false;
    m_bodyMissing = 0;
    m_bodyWritePos = 0;
    m_prefixReceived = 0;
    m_body = std::vector<char>();
    m_outQueue = std::vector<char>();
    m_state = STATE_RECEIVING;
}

int CCommSocket::SendFramed(const void* body, int length)
{
    if (m_fd < 0 || !m_connected || length < 0 || (body == nullptr && length > 0))
        return -1;
    const size_t frameSize = 4 + static_cast<size_t>(length);
    if (m_outQueue.size() + frameSize > MAX_QUEUED_BYTES)
        return -1;
    uint8_t prefix[4];
    uint32_t value = static_cast<uint32_t>(length);
    std::memcpy(prefix, &value, 4);
    const char* bytes = static_cast<const char*>(body);
    if (!m_outQueue.empty()) {
        // Behind what waits already, in order.
        m_outQueue.insert(m_outQueue.end(), prefix, prefix + 4);
        m_outQueue.insert(m_outQueue.end(), bytes, bytes + length);
        return length;
    }
    CSocketApi::Piece pieces[2] = {{prefix, 4}, {body, static_cast<size_t>(length)}};
    int sent = CSocketApi::SendPiecesNow(m_fd, pieces, 2);
    if (sent == -1)
        return -1;
    size_t taken = sent > 0 ? static_cast<size_t>(sent) : 0;
    if (taken >= frameSize)
        return length;
    // The rest goes out when the socket can be written again.
    for (size_t at = taken; at < frameSize; ++at)
        m_outQueue.push_back(at < 4 ? static_cast<char>(prefix[at]) : bytes[at - 4]);
    if (m_notifier != nullptr) {
        std::weak_ptr<int> alive = m_alive;
        m_notifier->WatchWritable([this, alive] {
            if (!alive.expired())
                FlushQueue();
        });
    }
    return length;
}

void CCommSocket::FlushQueue()
{
    if (m_fd < 0 || m_outQueue.empty())
        return;
    int sent = CSocketApi::SendNow(m_fd, m_outQueue.data(), m_outQueue.size());
    if (sent == -1) {
        // The peer is gone; the read side reports it as a close.
        m_outQueue.clear();
        return;
    }
    if (sent > 0)
        m_outQueue.erase(m_outQueue.begin(), m_outQueue.begin() + sent);
    if (!m_outQueue.empty() && m_notifier != nullptr) {
        std::weak_ptr<int> alive = m_alive;
        m_notifier->WatchWritable([this, alive] {
            if (!alive.expired())
                FlushQueue();
        });
    }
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
    m_notifier->StopWritable();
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
