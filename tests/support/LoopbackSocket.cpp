/*
 * Wraps one blocking TCP socket: Connect opens it, SendRaw loops until every byte is out, and
 * ReadFrame takes a 4-byte length and then exactly that many body bytes through ReadExact, which
 * bounds each read by a steady-clock deadline. WaitClosed reads and throws away data until the
 * peer ends the stream.
 */
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int64_t NowMs()
{
    using namespace std::chrono;
    // Steady clock, so deadlines do not jump when the wall clock is set.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

CLoopbackSocket::~CLoopbackSocket()
{
    Close();
}

bool CLoopbackSocket::Connect(int port, const std::string& ip)
{
    // Reconnecting drops any earlier descriptor first, so one object holds at most one socket.
    Close();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        Close();
        return false;
    }
    return true;
}

void CLoopbackSocket::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool CLoopbackSocket::SendRaw(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE
        // in the test program; a short send advances and loops.
        ssize_t sent = send(m_fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool CLoopbackSocket::SendFrame(const void* body, size_t size)
{
    std::vector<char> frame(4 + size);
    uint32_t length = static_cast<uint32_t>(size);
    // The length is copied in host byte order, in front of the body in one buffer, so a single
    // SendRaw sends both.
    std::memcpy(frame.data(), &length, 4);
    if (size > 0)
        std::memcpy(frame.data() + 4, body, size);
    return SendRaw(frame.data(), frame.size());
}

bool CLoopbackSocket::ReadExact(void* buffer, size_t size, int timeoutMs)
{
    char* bytes = static_cast<char*>(buffer);
    // One deadline covers the whole read; a poll that times out or fails goes round again until it
    // passes.
    int64_t deadline = NowMs() + timeoutMs;
    while (size > 0) {
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd entry{m_fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0)
            continue;
        ssize_t got = recv(m_fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool CLoopbackSocket::ReadFrame(std::vector<char>* body, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    uint32_t length = 0;
    // Header and body each get the full timeoutMs, so one frame may take up to twice it; a zero
    // length gives an empty body without a second read.
    if (!ReadExact(&length, 4, timeoutMs))
        return false;
    body->assign(length, 0);
    return length == 0 || ReadExact(body->data(), length, timeoutMs);
}

bool CLoopbackSocket::WaitClosed(int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    char buffer[4096];
    while (NowMs() < deadline) {
        pollfd entry{m_fd, POLLIN, 0};
        // Polls in 50 ms slices; a zero-byte recv (orderly close) or a hard error counts as
        // closed.
        if (poll(&entry, 1, 50) <= 0)
            continue;
        ssize_t got = recv(m_fd, buffer, sizeof(buffer), 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

void CLoopbackSocket::SetReceiveBuffer(int bytes)
{
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

int FrameType(const std::vector<char>& body)
{
    if (body.size() < 4)
        return -1;
    int32_t type;
    std::memcpy(&type, body.data(), 4);
    return type;
}
