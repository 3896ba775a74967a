#pragma once
// Thin layer over POSIX TCP sockets for the framework: IPv4 stream sockets, poll() waits (no select, so
// descriptors above 1023 work), MSG_NOSIGNAL on every send, SO_REUSEADDR on listening sockets, and a
// connect with a time-out. Every call reports failure by return value; nothing here throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSocketApi
{
public:
    static const int INVALID = -1;

    // A new IPv4 stream socket, or -1.
    static int CreateTcp();
    // Binds to ip:port (any address when ip is empty or any is set) with SO_REUSEADDR. 0 on success, -1.
    static int Bind(int fd, const std::string& ip, int port, bool any);
    static int Listen(int fd, int backlog);
    // The system's error number of the last call that failed on this thread (a port out of range or an
    // address that is not one counts as EINVAL).
    static int LastError();
    // Why a port could not be listened on, in the operator's words: "in use", "no permission", else the
    // system's own text.
    static std::string ListenErrorText(int error);
    // Waits up to timeoutMs for a connection; the accepted socket, -1 on time-out or error,
    // OUT_OF_DESCRIPTORS when a connection is waiting but the process or the system has no descriptor (or
    // memory) left for it.
    static const int OUT_OF_DESCRIPTORS = -2;
    static int Accept(int fd, int timeoutMs, std::string* peerIp = nullptr);
    // Connects with a bounded wait; the socket stays blocking afterwards. 0 on success, -1.
    static int Connect(int fd, const std::string& ip, int port, int timeoutMs);
    // Starts a connect without waiting: the socket becomes non-blocking for good. 0 connected at once,
    // 1 under way (the socket turns writable when it ends; ConnectResult tells how), -1 failed.
    static int StartConnect(int fd, const std::string& ip, int port);
    // How a connect under way ended: 0 connected, -1 failed.
    static int ConnectResult(int fd);
    // The local port a socket is bound to, or -1.
    static int LocalPort(int fd);
    // The port of the peer of a connected socket, or -1.
    static int PeerPort(int fd);

    // Receives what is there, without blocking. >0 bytes, 0 peer closed, -1 error, -2 nothing to read now.
    static int RecvNow(int fd, void* buffer, size_t size);
    // Sends without blocking and without SIGPIPE. >=0 bytes sent, -2 would block, -1 error.
    static int SendNow(int fd, const void* data, size_t size);
    // Sends all bytes, waiting for writability at most timeoutMs in all. 0 on success, -1.
    static int SendAll(int fd, const void* data, size_t size, int timeoutMs);
    // One piece of a gathered send.
    struct Piece
    {
        const void* data = nullptr;
        size_t size = 0;
    };
    // Sends as much of the pieces, in order, as the socket takes now, without blocking and without SIGPIPE.
    // >=0 bytes sent, -2 would block, -1 error.
    static int SendPiecesNow(int fd, const Piece* pieces, int count);

    // Waits up to timeoutMs for one socket; true when it is readable (or closed, or in error).
    static bool WaitReadable(int fd, int timeoutMs);
    static bool WaitWritable(int fd, int timeoutMs);

    struct PollEntry
    {
        int fd = -1;
        bool readable = false; // out: data, end of stream or error waiting
    };
    // Polls every entry at once for reading; returns the count of ready entries, -1 on error.
    static int PollReadable(std::vector<PollEntry>& entries, int timeoutMs);
    // Polls every entry at once for writing (readable is set when the socket can take bytes, or is closed or
    // in error), and wakeFd, when not -1, for reading; woken tells whether wakeFd was ready. Returns the
    // count of ready descriptors, -1 on error.
    static int PollWritable(std::vector<PollEntry>& entries, int wakeFd, bool* woken, int timeoutMs);

    // Raises the process's soft limit of open descriptors to its hard limit. Returns the soft limit now in
    // force (LONG_MAX when unlimited), or -1 when it cannot be read.
    static long RaiseDescriptorLimit();

    // Ends both directions; later reads see end of stream. The descriptor stays open.
    static void Shutdown(int fd);
    // Ends only the sending direction: the peer reads to its end what was sent, then sees the end.
    static void ShutdownWrite(int fd);
    static void Close(int fd);

    // Valid dotted IPv4 text.
    static bool IsIpv4Text(const std::string& ip);
};

// A descriptor that a poll can wait on beside sockets, so another thread can cut the wait short. Signal may
// be called from any thread; Drain by the waiting thread.
class CPollWaker
{
public:
    CPollWaker();
    ~CPollWaker();
    CPollWaker(const CPollWaker&) = delete;
    CPollWaker& operator=(const CPollWaker&) = delete;

    int Fd() const { return m_fd; }
    void Signal();
    void Drain();

private:
    int m_fd = -1;
};
