#pragma once
// A small blocking client for tests that speaks the framed protocol over loopback: it sends records with
// their length prefix and reads whole frames back, every wait bounded by a time-out. Plays a player's
// client against the log-on server, or a game server's side of the database link.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CProtocolClient
{
public:
    static const int DEFAULT_TIMEOUT_MS = 5000;

    CProtocolClient() = default;
    ~CProtocolClient();
    CProtocolClient(const CProtocolClient&) = delete;
    CProtocolClient& operator=(const CProtocolClient&) = delete;

    bool Connect(int port, const std::string& ip = "127.0.0.1", int timeoutMs = DEFAULT_TIMEOUT_MS);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Shrinks the receive buffer of the connected socket (for slow and stuck readers).
    void SetReceiveBuffer(int bytes);

    // One frame: the 32-bit little-endian body length, then the body.
    bool SendFrame(const void* body, size_t size);
    template <class T> bool SendRecord(const T& record) { return SendFrame(&record, sizeof(T)); }
    bool SendRaw(const void* data, size_t size);

    // The next frame's body; false on time-out or when the peer closed.
    bool ReadFrame(std::vector<char>& body, int timeoutMs = DEFAULT_TIMEOUT_MS);
    // Skips frames of other types until one of this type arrives; false on time-out or close.
    bool ReadFrameOfType(int type, std::vector<char>& body, int timeoutMs = DEFAULT_TIMEOUT_MS);
    // The next frame of the record's type read into it (zero-filled when the frame is shorter).
    template <class T> bool ReadRecord(T& record, int timeoutMs = DEFAULT_TIMEOUT_MS)
    {
        std::vector<char> body;
        T fresh;
        if (!ReadFrameOfType(fresh.type, body, timeoutMs))
            return false;
        std::memset(static_cast<void*>(&record), 0, sizeof(T));
        std::memcpy(static_cast<void*>(&record), body.data(),
                    body.size() < sizeof(T) ? body.size() : sizeof(T));
        return true;
    }
    // True when no frame arrives within ms (and the connection stays open).
    bool ExpectSilence(int ms);
    // True when the peer closes the connection within timeoutMs; frames meanwhile are skipped.
    bool WaitClosed(int timeoutMs = DEFAULT_TIMEOUT_MS);

    bool IsClosedByPeer() const { return m_closed; }

private:
    // Reads what the socket has into m_received, waiting at most ms. False once the peer closed.
    bool Fill(int ms);

    int m_fd = -1;
    bool m_closed = false;
    // Bytes received and not yet handed out as frames.
    std::vector<char> m_received;
};

// The type (first 32 bits) of a frame body, -1 when it is shorter than 4 bytes.
int BodyType(const std::vector<char>& body);
