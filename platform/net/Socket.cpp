/*
 * Wraps POSIX IPv4 TCP sockets as plain descriptors and small integer codes: INVALID or -1 for
 * failure, -2 for an operation that would block, and counts of bytes otherwise. Every wait goes
 * through poll and is retried on EINTR. Sends pass MSG_NOSIGNAL, so a closed peer gives an error
 * instead of SIGPIPE. Accepted sockets are left blocking, and each read or non-waiting send passes
 * MSG_DONTWAIT. Connect waits within a timeout, while StartConnect and ConnectResult split a
 * connection into a non-blocking start and a later check. CPollWaker is an eventfd that another
 * thread signals to wake a PollWritable call.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

bool MakeAddress(const std::string& ip, int port, bool any, sockaddr_in* address)
{
    *address = {};
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port));
    // "any" or an empty address binds every interface.
    if (any || ip.empty()) {
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    // inet_pton returns 1 only for valid dotted IPv4 text.
    return inet_pton(AF_INET, ip.c_str(), &address->sin_addr) == 1;
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WaitFor(int fd, short events, int timeoutMs)
{
    // False on timeout or poll failure; true when the event, an error or a hang-up is reported.
    pollfd entry{fd, events, 0};
    for (;;) {
        // A negative timeout waits without limit; after EINTR the full timeout starts again.
        int result = poll(&entry, 1, timeoutMs);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        // Errors and hang-ups count as ready, so the caller learns of them from its next call on
        // the descriptor.
        return (entry.revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
}

} // namespace

int CSocketApi::CreateTcp()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return INVALID;
    int one = 1;
    // TCP_NODELAY turns off Nagle's algorithm so small messages leave at once; a failure here is
    // ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

int CSocketApi::Bind(int fd, const std::string& ip, int port, bool any)
{
    sockaddr_in address;
    if (port < 0 || port > 65535 || !MakeAddress(ip, port, any, &address)) {
        // errno is set so that LastError gives a reason for the invalid arguments too.
        errno = EINVAL;
        return -1;
    }
    int one = 1;
    // SO_REUSEADDR lets a restarted server bind its port while old connections linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 0 : -1;
}

int CSocketApi::LastError()
{
    return errno;
}

std::string CSocketApi::ListenErrorText(int error)
{
    switch (error) {
    case EADDRINUSE:
        return "in use";
    case EACCES:
    case EPERM:
        return "no permission";
    default:
        return std::strerror(error);
    }
}

int CSocketApi::Listen(int fd, int backlog)
{
    return listen(fd, backlog) == 0 ? 0 : -1;
}

int CSocketApi::Accept(int fd, int timeoutMs, std::string* peerIp)
{
    // Timeout or error returns INVALID without accepting anything.
    if (!WaitFor(fd, POLLIN, timeoutMs))
        return INVALID;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    // accept4 sets close-on-exec when the descriptor is created.
    int client = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        // Running out of descriptors or memory is reported apart from other failures; the pending
        // connection stays queued.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            return OUT_OF_DESCRIPTORS;
        return INVALID;
    }
    // Accepted sockets stay blocking for sends; reads use MSG_DONTWAIT.
    int flags = fcntl(client, F_GETFL, 0);
    // Clears the O_NONBLOCK that accept4 set, making the socket blocking.
    fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (peerIp) {
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        *peerIp = text;
    }
    return client;
}

int CSocketApi::Connect(int fd, const std::string& ip, int port, int timeoutMs)
{
    if (port <= 0 || port > 65535)
        return -1;
    sockaddr_in address;
    if (ip.empty() || !MakeAddress(ip, port, false, &address))
        return -1;
    int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking, so connect returns EINPROGRESS and the wait below keeps to timeoutMs.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (result != 0) {
        // Writable means the attempt has finished, one way or the other.
        if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, timeoutMs)) {
            fcntl(fd, F_SETFL, flags);
            return -1;
        }
        int error = 0;
        socklen_t length = sizeof(error);
        // SO_ERROR holds the result of the attempt that ran in the background.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            fcntl(fd, F_SETFL, flags);
            return -1;
        }
    }
    // The socket's original flags are restored on success as well.
    fcntl(fd, F_SETFL, flags);
    return 0;
}

int CSocketApi::StartConnect(int fd, const std::string& ip, int port)
{
    if (port <= 0 || port > 65535)
        return -1;
    sockaddr_in address;
    if (ip.empty() || !MakeAddress(ip, port, false, &address))
        return -1;
    int flags = fcntl(fd, F_GETFL, 0);
    // The socket is left non-blocking when this returns.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    for (;;) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        // 0 means connected at once, 1 means in progress, -1 means failed.
        return errno == EINPROGRESS ? 1 : -1;
    }
}

int CSocketApi::ConnectResult(int fd)
{
    int error = 0;
    socklen_t length = sizeof(error);
    // Both checks must pass: SO_ERROR must be 0 and getpeername must find a peer, which it cannot
    // while the attempt is unfinished.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return -1;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof(peer);
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 ? 0 : -1;
}

int CSocketApi::PeerPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

int CSocketApi::LocalPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

int CSocketApi::RecvNow(int fd, void* buffer, size_t size)
{
    for (;;) {
        // recv returns 0 when the peer has closed its side.
        ssize_t result = recv(fd, buffer, size, MSG_DONTWAIT);
        if (result >= 0)
            return static_cast<int>(result);
        if (errno == EINTR)
            continue;
        // -2 means no data right now.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -2;
        return -1;
    }
}

int CSocketApi::SendNow(int fd, const void* data, size_t size)
{
    for (;;) {
        ssize_t result = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result >= 0)
            return static_cast<int>(result);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -2;
        return -1;
    }
}

int CSocketApi::SendAll(int fd, const void* data, size_t size, int timeoutMs)
{
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    // The deadline is fixed once, so all waits share one budget: with 1000 ms and 600 ms spent in
    // a first wait, the next may take at most 400 ms.
    int64_t deadline = NowMs() + timeoutMs;
    while (sent < size) {
        int result = SendNow(fd, bytes + sent, size - sent);
        if (result == -1)
            return -1;
        if (result > 0) {
            sent += static_cast<size_t>(result);
            continue;
        }
        // Would block: wait for room again, re-armed on every attempt, within the whole budget.
        int64_t left = deadline - NowMs();
        if (left <= 0 || !WaitFor(fd, POLLOUT, static_cast<int>(left)))
            return -1;
    }
    return 0;
}

int CSocketApi::SendPiecesNow(int fd, const Piece* pieces, int count)
{
    if (count <= 0)
        return 0;
    // iovec's base pointer is not const, but sendmsg only reads it.
    std::vector<iovec> vectors(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        vectors[static_cast<size_t>(i)].iov_base = const_cast<void*>(pieces[i].data);
        vectors[static_cast<size_t>(i)].iov_len = pieces[i].size;
    }
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = vectors.size();
    for (;;) {
        // A single sendmsg may send only part; the count spans all pieces, and the caller works
        // out where it stopped.
        ssize_t result = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result >= 0)
            return static_cast<int>(result);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -2;
        return -1;
    }
}

bool CSocketApi::WaitReadable(int fd, int timeoutMs)
{
    return WaitFor(fd, POLLIN, timeoutMs);
}

bool CSocketApi::WaitWritable(int fd, int timeoutMs)
{
    return WaitFor(fd, POLLOUT, timeoutMs);
}

int CSocketApi::PollReadable(std::vector<PollEntry>& entries, int timeoutMs)
{
    std::vector<pollfd> fds(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].fd;
        fds[i].events = POLLIN;
        fds[i].revents = 0;
        // Cleared first, so a timeout or error leaves no stale result.
        entries[i].readable = false;
    }
    int result;
    do {
        result = poll(fds.data(), fds.size(), timeoutMs);
    } while (result < 0 && errno == EINTR);
    // 0 on timeout and -1 on failure.
    if (result <= 0)
        return result;
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
    return result;
}

int CSocketApi::PollWritable(std::vector<PollEntry>& entries, int wakeFd, bool* woken, int timeoutMs)
{
    std::vector<pollfd> fds(entries.size() + 1);
    // Slot 0 is the waker and the entries follow one slot later; their readable field here means
    // writable.
    fds[0].fd = wakeFd;
    fds[0].events = POLLIN;
    for (size_t i = 0; i < entries.size(); ++i) {
        fds[i + 1].fd = entries[i].fd;
        fds[i + 1].events = POLLOUT;
        entries[i].readable = false;
    }
    if (woken)
        *woken = false;
    int result;
    do {
        result = poll(fds.data(), fds.size(), timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result <= 0)
        return result;
    if (woken)
        *woken = (fds[0].revents & POLLIN) != 0;
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].readable = (fds[i + 1].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
    return result;
}

long CSocketApi::RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    // The soft limit is raised to the hard limit; if that fails, the current soft limit is
    // returned.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // An unlimited soft limit is reported as LONG_MAX.
    return limit.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

void CSocketApi::Shutdown(int fd)
{
    // Shutdown ends both directions and wakes threads blocked on the socket; the descriptor stays
    // open until Close.
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void CSocketApi::ShutdownWrite(int fd)
{
    // The peer sees end of stream while this side can still read.
    if (fd >= 0)
        shutdown(fd, SHUT_WR);
}

void CSocketApi::Close(int fd)
{
    if (fd >= 0)
        close(fd);
}

bool CSocketApi::IsIpv4Text(const std::string& ip)
{
    in_addr address;
    return inet_pton(AF_INET, ip.c_str(), &address) == 1;
}

CPollWaker::CPollWaker()
{
    // The counter starts at 0 and reads do not block; on failure m_fd is negative and Signal and
    // Drain do nothing.
    m_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CPollWaker::~CPollWaker()
{
    if (m_fd >= 0)
        close(m_fd);
}

void CPollWaker::Signal()
{
    uint64_t one = 1;
    if (m_fd >= 0) {
        // Adds 1 to the counter; the descriptor is readable while the counter is non-zero, and
        // repeated Signals add up.
        ssize_t written = write(m_fd, &one, sizeof(one));
        (void)written;
    }
}

void CPollWaker::Drain()
{
    uint64_t value = 0;
    if (m_fd >= 0) {
        // One read returns the whole counter and resets it to 0, so a single Drain clears any
        // number of Signals.
        ssize_t got = read(m_fd, &value, sizeof(value));
        (void)got;
    }
}
