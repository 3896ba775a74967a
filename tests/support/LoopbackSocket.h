#pragma once
// A blocking loopback TCP client for tests: raw bytes out, length-prefixed frames in, every wait bounded.

#include <cstdint>
#include <string>
#include <vector>

class CLoopbackSocket
{
public:
    CLoopbackSocket() = default;
    ~CLoopbackSocket();
    CLoopbackSocket(const CLoopbackSocket&) = delete;
    CLoopbackSocket& operator=(const CLoopbackSocket&) = delete;

    bool Connect(int port, const std::string& ip = "127.0.0.1");
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    bool SendRaw(const void* data, size_t size);
    // One frame: the 32-bit little-endian length, then the body.
    bool SendFrame(const void* body, size_t size);
    template <class T> bool SendRecord(const T& record) { return SendFrame(&record, sizeof(T)); }

    // Next frame's body within timeoutMs; false on time-out or when the peer closed.
    bool ReadFrame(std::vector<char>* body, int timeoutMs = 5000);
    // True when the peer closed the connection within timeoutMs (pending frames are skipped).
    bool WaitClosed(int timeoutMs = 5000);
    // Shrinks the receive buffer (for slow-reader tests).
    void SetReceiveBuffer(int bytes);

private:
    bool ReadExact(void* buffer, size_t size, int timeoutMs);

    int m_fd = -1;
};

// Type field (first 32 bits) of a frame body; -1 when it is shorter than 4 bytes.
int FrameType(const std::vector<char>& body);
