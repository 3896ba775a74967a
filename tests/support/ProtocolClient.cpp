/*
 * Buffers everything received in m_received and cuts whole frames off its front, so a frame split
 * across reads, or several frames in one read, come out one at a time. Fill is the only method
 * that reads the socket and the only one that sets m_closed. Every waiting method calls Fill in
 * short slices until a steady-clock deadline passes.
 */
#include "tests/support/ProtocolClient.h"

#include <sys/socket.h>

#include <chrono>

#include "platform/net/Socket.h"

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int BodyType(const std::vector<char>& body)
{
    if (body.size() < 4)
        return -1;
    int32_t type;
    std::memcpy(&type, body.data(), 4);
    return type;
}

CProtocolClient::~CProtocolClient()
{
    Close();
}

bool CProtocolClient::Connect(int port, const std::string& ip, int timeoutMs)
{
    Close();
    int fd = CSocketApi::CreateTcp();
    if (fd < 0)
        return false;
    if (CSocketApi::Connect(fd, ip, port, timeoutMs) != 0) {
        CSocketApi::Close(fd);
        return false;
    }
    m_fd = fd;
    // m_closed is reset only here; Close leaves it, so IsClosedByPeer keeps its last value until
    // the next connect.
    m_closed = false;
    return true;
}

void CProtocolClient::SetReceiveBuffer(int bytes)
{
    if (m_fd >= 0)
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

void CProtocolClient::Close()
{
    if (m_fd >= 0)
        CSocketApi::Close(m_fd);
    m_fd = -1;
    // Buffered bytes belong to the old connection and are dropped with it.
    m_received.clear();
}

bool CProtocolClient::SendRaw(const void* data, size_t size)
{
    return m_fd >= 0 && CSocketApi::SendAll(m_fd, data, size, DEFAULT_TIMEOUT_MS) == 0;
}

bool CProtocolClient::SendFrame(const void* body, size_t size)
{
    std::vector<char> frame(4 + size);
    uint32_t length = static_cast<uint32_t>(size);
    std::memcpy(frame.data(), &length, 4);
    if (size > 0)
        std::memcpy(frame.data() + 4, body, size);
    return SendRaw(frame.data(), frame.size());
}

bool CProtocolClient::Fill(int ms)
{
    if (m_fd < 0 || m_closed)
        return false;
    if (ms > 0)
        CSocketApi::WaitReadable(m_fd, ms);
    char buffer[16384];
    // Drains the socket after the wait. A RecvNow result of -2 ends the loop with the link still
    // open; any other non-positive result marks the peer closed.
    for (;;) {
        int got = CSocketApi::RecvNow(m_fd, buffer, sizeof(buffer));
        if (got > 0) {
            m_received.insert(m_received.end(), buffer, buffer + got);
            continue;
        }
        if (got == -2)
            return true;
        m_closed = true;
        return false;
    }
}

bool CProtocolClient::ReadFrame(std::vector<char>& body, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        if (m_received.size() >= 4) {
            uint32_t length;
            std::memcpy(&length, m_received.data(), 4);
            // A frame is taken only once its length and whole body are buffered; with 10 bytes
            // buffered and a length of 8, it needs 2 more.
            if (m_received.size() >= 4 + static_cast<size_t>(length)) {
                body.assign(m_received.begin() + 4, m_received.begin() + 4 + length);
                m_received.erase(m_received.begin(), m_received.begin() + 4 + length);
                return true;
            }
        }
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return false;
        // Waits in slices of at most 50 ms: a 120 ms timeout reads in slices of 50, 50 and 20.
        if (!Fill(static_cast<int>(left < 50 ? left : 50)))
            return false;
    }
}

bool CProtocolClient::ReadFrameOfType(int type, std::vector<char>& body, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left < 0)
            return false;
        if (!ReadFrame(body, static_cast<int>(left)))
            return false;
        // Frames of other types are consumed and dropped.
        if (BodyType(body) == type)
            return true;
    }
}

bool CProtocolClient::ExpectSilence(int ms)
{
    std::vector<char> body;
    if (ReadFrame(body, ms))
        return false;
    // A frame that arrives and a peer that closes both break the silence.
    return !m_closed;
}

bool CProtocolClient::WaitClosed(int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    while (!m_closed && NowMs() < deadline) {
        // Anything buffered or read meanwhile is discarded; only the peer's close ends the loop
        // early.
        m_received.clear();
        Fill(50);
    }
    return m_closed;
}
