#pragma once
// One flood of chat against a fresh table window, from a server on loopback: 5000 chat lines a second for two
// and a half seconds, with a record of the hand now and then among them (an action request for no seat whose
// maximum numbers it). The window's thread runs its event loop as the program does, sleeping while nothing
// happens; the moment each record's effect shows is noted after every pass. Used by the chat flood test
// (every record handled, the chat list ends with the latest lines) and by its benchmark (how soon).
//
// Used from the window's thread; the server runs a thread of its own during Run.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/table/TableWindowDlg.h"
#include "platform/net/Socket.h"

class CChatFlood
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int LINES_PER_SECOND = 5000;
    static constexpr int FLOOD_MS = 2500;
    // The records of the hand: one every MARKER_EVERY_MS once the flood has run for that long.
    static constexpr int MARKERS = 8;
    static constexpr int MARKER_EVERY_MS = 250;

    struct SResult
    {
        // The wait of each record of the hand in ms, from the moment before it was sent to the moment its
        // effect showed (-1: never handled).
        std::vector<int> waits;
        // The chat lines sent.
        int lines = 0;
    };

    ~CChatFlood() { Close(); }

    static MsgChat ChatLine(int n)
    {
        MsgChat chat;
        WriteWireText(chat.sender, "flood");
        WriteWireText(chat.text, "line " + std::to_string(n));
        return chat;
    }

    // The window of the last flood (null before the first).
    CTableWindowDlg* Window() const { return m_window.get(); }

    void Close()
    {
        m_window.reset();
        CSocketApi::Close(m_server);
        CSocketApi::Close(m_listen);
        m_server = -1;
        m_listen = -1;
    }

    SResult Run()
    {
        Close();
        SResult result;
        result.waits.assign(MARKERS, -1);
        m_listen = CSocketApi::CreateTcp();
        if (CSocketApi::Bind(m_listen, "127.0.0.1", 0, false) != 0 || CSocketApi::Listen(m_listen, 4) != 0)
            return result;
        m_window = std::make_unique<CTableWindowDlg>(nullptr);
        m_window->m_deskSocket.SetServerAddress("127.0.0.1", CSocketApi::LocalPort(m_listen));
        if (!m_window->m_deskSocket.ConnectToServer())
            return result;
        m_server = CSocketApi::Accept(m_listen, 5000);
        if (m_server < 0)
            return result;
        m_window->show();
        // The window's first picture is drawn before the flood starts.
        Pump(300);

        // The server: chat lines at the flood's rate in small bursts, and the records of the hand. Each one's
        // send time is noted just before it is sent.
        std::vector<Clock::time_point> sent(MARKERS + 1);
        std::atomic<int> linesSent{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};
        std::thread server([&] {
            const Clock::time_point start = Clock::now();
            int count = 0;
            int markers = 0;
            std::vector<char> bytes;
            while (!stop.load()) {
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                if (elapsed >= FLOOD_MS)
                    break;
                bytes.clear();
                const int due = static_cast<int>(elapsed * LINES_PER_SECOND / 1000);
                for (; count < due; ++count)
                    Frame(bytes, ChatLine(count));
                if (!bytes.empty() && CSocketApi::SendAll(m_server, bytes.data(), bytes.size(), 5000) != 0) {
                    failed = true;
                    break;
                }
                if (elapsed >= (markers + 1) * MARKER_EVERY_MS && markers < MARKERS) {
                    ++markers;
                    MsgActionRequest request;
                    request.seatToAct = 99;
                    request.maxAmount = markers;
                    bytes.clear();
                    Frame(bytes, request);
                    sent[static_cast<size_t>(markers)] = Clock::now();
                    if (CSocketApi::SendAll(m_server, bytes.data(), bytes.size(), 5000) != 0) {
                        failed = true;
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            linesSent = count;
            stop = true;
        });

        std::vector<Clock::time_point> handled(MARKERS + 1);
        int seen = 0;
        QTimer heartbeat;
        heartbeat.start(20);
        // A guard against a window that never handles the records, not a timing: a busy machine may take
        // many times the flood's length to read it.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(FLOOD_MS + 120000);
        while (seen < MARKERS && Clock::now() < deadline && !failed.load()) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            const int now = m_window->Model().RequestMaximum();
            const Clock::time_point at = Clock::now();
            while (seen < now && seen < MARKERS)
                handled[static_cast<size_t>(++seen)] = at;
        }
        stop = true;
        server.join();
        result.lines = linesSent.load();
        for (int k = 1; k <= seen; ++k)
            result.waits[static_cast<size_t>(k - 1)] =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     handled[static_cast<size_t>(k)] - sent[static_cast<size_t>(k)])
                                     .count());
        return result;
    }

private:
    // Frames one record into bytes as the server sends it.
    template <class T> static void Frame(std::vector<char>& out, const T& record)
    {
        const int32_t length = sizeof(T);
        const char* prefix = reinterpret_cast<const char*>(&length);
        out.insert(out.end(), prefix, prefix + 4);
        const char* bytes = reinterpret_cast<const char*>(&record);
        out.insert(out.end(), bytes, bytes + sizeof(T));
    }

    // Runs the event loop for ms.
    static void Pump(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    int m_listen = -1;
    int m_server = -1;
    std::unique_ptr<CTableWindowDlg> m_window;
};
