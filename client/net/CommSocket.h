#pragma once
// The client's framed TCP connection: cuts the byte stream into messages (a 32-bit little-endian body
// length, then the body, whose first int32 is the message type) and hands each whole message to the
// subclass. Readiness arrives on the window thread through a socket notifier, also inside nested event
// loops (modal dialogs, waits), so a handler that waits for a reply still receives it.
//
// A completed body is moved out of the socket before it is handed on, so a message received inside the
// handler of an earlier one (a nested wait) never frees or overwrites the body that handler reads. The
// socket object may be destroyed inside a handler; the receive loop notices and touches nothing after.
//
// The window thread never waits in the kernel for the network. A connect is started without waiting and
// awaited in a nested event loop (the windows keep painting and answering) until it completes, fails, its
// time-out passes, or CancelConnect or Close ends it. A send takes what the socket accepts now; the rest is
// queued and finished when the socket can be written again. Window thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CUiSocketNotifier;

class CCommSocket
{
public:
    // Receive states.
    enum
    {
        STATE_FAILED = -1, // the last read returned no data or failed
        STATE_RECEIVING = 0,
        STATE_READY = 1, // a whole message waits to be taken
    };
    // Bodies the client accepts: at least the type, at most what the servers accept themselves.
    static constexpr int MIN_BODY_LENGTH = 4;
    static constexpr int MAX_BODY_LENGTH = 10000;
    // Bound of a connect.
    static constexpr int CONNECT_TIMEOUT_MS = 5000;
    // Bytes a connection may hold back for a peer that does not read before further records are refused.
    static constexpr size_t MAX_QUEUED_BYTES = 1u << 20;

    CCommSocket();
    virtual ~CCommSocket();
    CCommSocket(const CCommSocket&) = delete;
    CCommSocket& operator=(const CCommSocket&) = delete;

    // A new stream socket (an open one is closed first). False when none could be made.
    bool Create();
    // Connects the created socket (creating it when needed) and starts receiving. Returns once the connect
    // has ended; events keep being handled meanwhile. False on failure, time-out or cancel (the socket then
    // stays created but unconnected), and false at once while another connect of this socket is under way.
    // The socket may be destroyed while it waits: nothing of it is touched afterwards.
    bool Connect(const std::string& ip, int port);
    bool IsConnecting() const { return m_connectLoop != nullptr; }
    // Ends a connect under way as failed.
    void CancelConnect();
    // The bound of a connect (tests shorten it); CONNECT_TIMEOUT_MS unless set.
    static void SetConnectTimeoutMs(int ms);
    // The local port of the connection, or -1.
    int LocalPort() const;
    // Takes over a connected descriptor (a socket pair in tests) and starts receiving.
    void Attach(int fd);
    // Closes the connection without any close notice; a body being read is dropped.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsConnected() const { return m_connected; }

    // Sends the length, then the body, without waiting: what the socket does not take now goes out, in
    // order, as soon as it can. The number of body bytes handed over, or -1 (not connected, the connection
    // failed, or too much is held back already).
    int SendFramed(const void* body, int length);
    // Bytes handed over but not yet taken by the socket.
    size_t QueuedBytes() const { return m_outQueue.size(); }

    // One step of the receive state machine (a prefix or a piece of a body). Never hands a message on.
    void OnReceive();
    // Drops the held body and returns to reading a length prefix.
    void ReleaseMessage();

    int GetState() const { return m_state; }
    int GetMessageType() const { return m_messageType; }
    int GetBodyLength() const { return m_bodyLength; }
    const std::vector<char>& GetBody() const { return m_body; }

protected:
    // A whole message: the body belongs to this call and is freed after it returns.
    virtual void OnMessage(const char* body, int length, int type) = 0;
    // The peer closed the connection, a read failed or a length prefix was out of bounds. Called once per
    // connection, after the socket was closed.
    virtual void OnClose() {}

private:
    void StartNotifier();
    void StopNotifier();
    // Waits in a nested event loop for the connect under way: 0 connected, -1 failed, -2 this socket was
    // destroyed or started over meanwhile (nothing of it may be touched).
    int WaitConnect();
    void EndConnectWait();
    // The socket can be written again: sends what is queued.
    void FlushQueue();
    // The notifier's handler: steps until no byte waits, handing on each whole message.
    void OnReadable();
    void LoseConnection();

    int m_bodyMissing = 0;
    int m_bodyWritePos = 0;
    int m_prefixReceived = 0;
    uint8_t m_prefix[4] = {};
    std::vector<char> m_body;
    int m_bodyLength = 0;
    int m_messageType = 0;
    int m_state = STATE_RECEIVING;

    int m_fd = -1;
    bool m_connected = false;
    bool m_lost = false; // set when the last read found the end of the stream
    CUiSocketNotifier* m_notifier = nullptr;
    std::vector<char> m_outQueue;
    // The connect under way: its loop and its notifier (both live in WaitConnect's frame).
    class QEventLoop* m_connectLoop = nullptr;
    CUiSocketNotifier* m_connectNotifier = nullptr;
    int m_connectSerial = 0;
    // Expires with the object, so a receive loop whose handler destroyed the socket stops at once.
    std::shared_ptr<int> m_alive;
};
