#pragma once
// The process-wide writers of outgoing frames. Every connection queues its frames in order on its own record
// (CPlayer); a small, fixed set of writer threads, each polling the sockets of many connections for room,
// writes whatever each socket takes without blocking. A connection is served by one writer for its whole
// life (chosen by its id), so its frames leave in the order they were queued. No sender ever waits for a
// socket: a queue that grows beyond its bounds, or that a peer stops taking for STALL_MS, breaks its
// connection, and the entity's receive loop reports it lost as for any dropped peer.
//
// A writer holds a reference on every connection it serves (from the moment its queue fills from empty
// until it is empty again or the connection broke), so a record is never deleted under it.
//
// Lock order: a connection record's own lock, then a writer's mutex. Writers take no entity lock.
// Threads are started on first use and joined when the process ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"

class CPlayer;

class CSendWriter
{
public:
    static const int WRITER_COUNT = 2;
    // A connection whose queue holds frames and whose peer took no byte for this long is broken.
    static const int STALL_MS = 4000;
    // How often a writer looks for stalled connections while it serves any.
    static const int STALL_CHECK_MS = 100;
    // Frames gathered into one write.
    static const int GATHER_MAX = 64;

    static CSendWriter& Instance();
    ~CSendWriter();
    CSendWriter(const CSendWriter&) = delete;
    CSendWriter& operator=(const CSendWriter&) = delete;

    // Starts serving a connection whose queue just filled from empty. The caller raised the record's
    // reference for the writer; the writer drops it when it lets the connection go.
    void Serve(CPlayer* connection);
    // Waits until no writer serves any connection (every queue written or dropped). False on time-out.
    bool WaitIdle(int timeoutMs);
    int ServedCount() const { return m_served.load(); }
    // For tests: a shorter stall limit (0 restores STALL_MS).
    void SetStallMs(int ms) { m_stallMs.store(ms > 0 ? ms : STALL_MS); }
    int GetStallMs() const { return m_stallMs.load(); }

private:
    // One writer thread and the connections it serves.
    struct SWriter
    {
        CPollWaker waker;
        std::mutex mutex;               // guards arrivals and stop
        std::vector<CPlayer*> arrivals; // handed over by Serve, not yet taken by the thread
        bool stop = false;
        std::thread thread;
    };
    enum EResult
    {
        WRITE_MORE, // the socket is full; the queue still holds bytes
        WRITE_DONE  // the queue is empty or dropped: let the connection go
    };

    CSendWriter();
    void Run(SWriter& writer);
    // Writes what the socket takes of the connection's queue.
    EResult WriteSome(CPlayer* connection, int64_t now);
    // Drops a broken connection's queue; the writer lets it go.
    static void DropQueue(CPlayer* connection);
    void Release(CPlayer* connection);

    std::vector<std::unique_ptr<SWriter>> m_writers;
    std::atomic<int> m_served{0};
    std::atomic<int> m_stallMs{STALL_MS};
    std::mutex m_idleMutex; // pairs with m_idle
    std::condition_variable m_idle;
};
