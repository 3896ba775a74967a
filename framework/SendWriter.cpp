/*
 * Drives the queued outgoing frames of every connection through a fixed pool of writer threads.
 * Serve counts a connection and hands it to the writer picked by its id, waking that writer. Each
 * writer's Run loop adopts new arrivals and calls WriteSome on connections whose sockets polled
 * writable or that broke. It drops connections that made no progress within the stall limit, then
 * polls its sockets again. Release ends each stay, and the last one wakes WaitIdle.
 */
#include "framework/SendWriter.h"

#include <algorithm>
#include <chrono>

#include "framework/Player.h"
#include "platform/base/Sleeper.h"

namespace {

// Progress stamps and stall checks both read this one clock, so their differences are comparable.
int64_t NowMs()
{
    return CSleeper::Default().NowMs();
}

} // namespace

// A function-local static is built once, thread-safely, on the first call; its destructor stops
// and joins the threads during static destruction.
CSendWriter& CSendWriter::Instance()
{
    static CSendWriter writer;
    return writer;
}

CSendWriter::CSendWriter()
{
    for (int i = 0; i < WRITER_COUNT; ++i)
        m_writers.push_back(std::make_unique<SWriter>());
    for (auto& writer : m_writers) {
        SWriter* w = writer.get();
        w->thread = std::thread([this, w] { Run(*w); });
    }
}

CSendWriter::~CSendWriter()
{
    // Every writer is told to stop before any is joined, so they wind down together; stop is set
    // under the same mutex Run reads it under.
    for (auto& writer : m_writers) {
        {
            std::lock_guard<std::mutex> guard(writer->mutex);
            writer->stop = true;
        }
        writer->waker.Signal();
    }
    for (auto& writer : m_writers)
        if (writer->thread.joinable())
            writer->thread.join();
}

void CSendWriter::Serve(CPlayer* connection)
{
    // Counted before the hand-over, so WaitIdle cannot see zero while a connection sits in
    // arrivals untaken.
    m_served.fetch_add(1);
    // The id fixes the writer: with two writers, id 7 always goes to writer 1.
    SWriter& writer = *m_writers[connection->GetId() % m_writers.size()];
    bool wake;
    {
        std::lock_guard<std::mutex> guard(writer.mutex);
        wake = writer.arrivals.empty();
        writer.arrivals.push_back(connection);
    }
    // Only a push onto an empty list signals; a non-empty list means an earlier push signaled and
    // the thread has not yet swapped the list out.
    if (wake)
        writer.waker.Signal();
}

bool CSendWriter::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_idleMutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_served.load() == 0; });
}

void CSendWriter::Release(CPlayer* connection)
{
    CPlayer::ReleaseRef(connection);
    // fetch_sub returns the old count, so 1 means this was the last served connection; notifying
    // under m_idleMutex keeps a waiter from missing it between its check and its sleep.
    if (m_served.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> guard(m_idleMutex);
        m_idle.notify_all();
    }
}

void CSendWriter::DropQueue(CPlayer* c)
{
    std::lock_guard<CPlayer> lock(*c);
    c->m_sendQueue.clear();
    c->m_headWritten = 0;
    c->m_queuedBytes = 0;
    c->m_queuedSends = 0;
    c->m_writerActive = false;
}

CSendWriter::EResult CSendWriter::WriteSome(CPlayer* c, int64_t now)
{
    // Shared pointers keep the gathered frames alive while they are sent outside the record's
    // lock.
    std::vector<std::shared_ptr<const std::vector<char>>> held;
    held.reserve(GATHER_MAX);
    CSocketApi::Piece pieces[GATHER_MAX];
    for (;;) {
        size_t offset;
        {
            std::lock_guard<CPlayer> lock(*c);
            if (c->IsBroken()) {
                DropQueue(c);
                return WRITE_DONE;
            }
            if (c->m_sendQueue.empty()) {
                c->m_writerActive = false;
                return WRITE_DONE;
            }
            size_t count = std::min<size_t>(GATHER_MAX, c->m_sendQueue.size());
            held.assign(c->m_sendQueue.begin(), c->m_sendQueue.begin() + static_cast<std::ptrdiff_t>(count));
            offset = c->m_headWritten;
        }
        size_t total = 0;
        for (size_t i = 0; i < held.size(); ++i) {
            // Only the head frame can be partly sent; it resumes at m_headWritten.
            size_t skip = i == 0 ? offset : 0;
            pieces[i].data = held[i]->data() + skip;
            pieces[i].size = held[i]->size() - skip;
            total += pieces[i].size;
        }
        int sent = CSocketApi::SendPiecesNow(c->m_socket, pieces, static_cast<int>(held.size()));
        // -2 is handled as a full socket: nothing changes and the connection waits for the next
        // poll.
        if (sent == -2)
            return WRITE_MORE;
        if (sent < 0) {
            c->Disconnect();
            DropQueue(c);
            return WRITE_DONE;
        }
        {
            std::lock_guard<CPlayer> lock(*c);
            // The record may have broken while its lock was released for the send.
            if (c->IsBroken()) {
                DropQueue(c);
                return WRITE_DONE;
            }
            if (sent > 0)
                c->m_lastSendProgressMs = now;
            size_t left = static_cast<size_t>(sent);
            // Frames of 10 and 20 bytes, with 4 already written and 15 sent: the first pops (6 of
            // it were left), then m_headWritten becomes 9.
            while (left > 0 && !c->m_sendQueue.empty()) {
                const size_t frameSize = c->m_sendQueue.front()->size();
                const size_t rest = frameSize - c->m_headWritten;
                if (left < rest) {
                    c->m_headWritten += left;
                    break;
                }
                left -= rest;
                c->m_sendQueue.pop_front();
                c->m_headWritten = 0;
                c->m_queuedBytes -= static_cast<int64_t>(frameSize);
                --c->m_queuedSends;
                // Counts retired frames, wrapping from SEQUENCE_MAX back to 1 and skipping 0.
                c->m_nextToSend = c->m_nextToSend + 1 > CPlayer::SEQUENCE_MAX ? 1 : c->m_nextToSend + 1;
            }
        }
        held.clear();
        // A short write means the socket is full; a complete one loops to gather frames queued
        // meanwhile or beyond GATHER_MAX.
        if (static_cast<size_t>(sent) < total)
            return WRITE_MORE;
    }
}

void CSendWriter::Run(SWriter& writer)
{
    struct SServed
    {
        CPlayer* connection;
        bool ready;
    };
    std::vector<SServed> served;
    std::vector<CSocketApi::PollEntry> entries;
    std::vector<CPlayer*> arrivals;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(writer.mutex);
            if (writer.stop)
                break;
            arrivals.swap(writer.arrivals);
        }
        // Arrivals start ready, so they get a write attempt before waiting on a poll.
        for (CPlayer* c : arrivals)
            served.push_back({c, true});
        arrivals.clear();

        const int64_t now = NowMs();
        const int stallMs = m_stallMs.load();
        for (size_t i = 0; i < served.size();) {
            CPlayer* c = served[i].connection;
            bool done = false;
            if (served[i].ready || c->IsBroken()) {
                done = WriteSome(c, now) == WRITE_DONE;
            } else {
                std::lock_guard<CPlayer> lock(*c);
                // With stallMs 4000, a record whose last progress was at 10000 is dropped once now
                // reaches 14000.
                if (now - c->m_lastSendProgressMs >= stallMs) {
                    // The peer takes nothing any more: dropped through the usual loss path.
                    c->Disconnect();
                    DropQueue(c);
                    done = true;
                }
            }
            if (done) {
                Release(c);
                served[i] = served.back();
                served.pop_back();
                continue;
            }
            served[i].ready = false;
            ++i;
        }

        entries.resize(served.size());
        for (size_t i = 0; i < served.size(); ++i)
            entries[i].fd = served[i].connection->m_socket;
        bool woken = false;
        // The stall-check interval is passed only while connections are served, since only they
        // can stall.
        CSocketApi::PollWritable(entries, writer.waker.Fd(), &woken, served.empty() ? -1 : STALL_CHECK_MS);
        if (woken)
            writer.waker.Drain();
        for (size_t i = 0; i < served.size(); ++i)
            served[i].ready = entries[i].readable;
    }
    // The process ends: whatever is still queued is dropped.
    {
        std::lock_guard<std::mutex> guard(writer.mutex);
        arrivals.swap(writer.arrivals);
    }
    // Connections still waiting in arrivals are dropped and released too, so the served count can
    // reach zero.
    for (CPlayer* c : arrivals)
        served.push_back({c, false});
    for (SServed& s : served) {
        DropQueue(s.connection);
        Release(s.connection);
    }
}
