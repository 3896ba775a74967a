// The table window under a flood of chat lines from its server: the hand's records that arrive among them
// are still handled at once, and the chat list ends with the latest lines.
#include "client/table/TableWindowDlg.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowDriver.h"

namespace {
using Clock = std::chrono::steady_clock;

// Frames one record into bytes as the server sends it.
template <class T> void Frame(std::vector<char>& out, const T& record)
{
    const int32_t length = sizeof(T);
    const char* prefix = reinterpret_cast<const char*>(&length);
    out.insert(out.end(), prefix, prefix + 4);
    const char* bytes = reinterpret_cast<const char*>(&record);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

MsgChat ChatLine(int n)
{
    MsgChat chat;
    WriteWireText(chat.sender, "flood");
    WriteWireText(chat.text, "line " + std::to_string(n));
    return chat;
}

// One flood against a fresh table window: 5000 chat lines a second for two and a half seconds, with a
// record of the hand now and then among them.
class ChatFloodTest : public ::testing::Test
{
protected:
    static constexpr int LINES_PER_SECOND = 5000;
    static constexpr int FLOOD_MS = 2500;
    // The records of the hand: one every MARKER_EVERY_MS once the flood has run for that long.
    static constexpr int MARKERS = 8;
    static constexpr int MARKER_EVERY_MS = 250;

    void SetUp() override
    {
        EnsureQtApp();
        SetUiPauseScale(0.0);
        CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
        CTableWindowDlg::SetHandLogPath((m_folder.Path() / "ClientLog.txt").string());
    }
    void TearDown() override
    {
        Close();
        SetUiPauseScale(1.0);
    }
    void Close()
    {
        m_window.reset();
        CSocketApi::Close(m_server);
        CSocketApi::Close(m_listen);
        m_server = -1;
        m_listen = -1;
    }

    // Runs one flood; the wait of each record of the hand in ms, from the moment before it was sent to the
    // moment its effect showed (-1: never handled). lines: the chat lines sent.
    std::vector<int> Flood(int& lines)
    {
        Close();
        std::vector<int> waits(MARKERS, -1);
        m_listen = CSocketApi::CreateTcp();
        if (CSocketApi::Bind(m_listen, "127.0.0.1", 0, false) != 0 || CSocketApi::Listen(m_listen, 4) != 0)
            return waits;
        m_window = std::make_unique<CTableWindowDlg>(nullptr);
        m_window->m_deskSocket.SetServerAddress("127.0.0.1", CSocketApi::LocalPort(m_listen));
        if (!m_window->m_deskSocket.ConnectToServer())
            return waits;
        m_server = CSocketApi::Accept(m_listen, 5000);
        if (m_server < 0)
            return waits;
        m_window->show();
        // The window's first picture is drawn before the flood starts.
        PumpUntil([] { return false; }, 300);

        // The server: chat lines at the flood's rate in small bursts, and now and then an action request
        // for no seat whose maximum numbers it. Its send time is noted just before it is sent.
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

        // The window's thread: the event loop runs, sleeping while nothing happens as the program's own
        // loop does, and the moment each record's effect shows is noted after every pass.
        std::vector<Clock::time_point> handled(MARKERS + 1);
        int seen = 0;
        QTimer heartbeat;
        heartbeat.start(20);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(FLOOD_MS + 10000);
        while (seen < MARKERS && Clock::now() < deadline && !failed.load()) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            const int now = m_window->Model().RequestMaximum();
            const Clock::time_point at = Clock::now();
            while (seen < now && seen < MARKERS)
                handled[static_cast<size_t>(++seen)] = at;
        }
        stop = true;
        server.join();
        lines = linesSent.load();
        for (int k = 1; k <= seen; ++k)
            waits[static_cast<size_t>(k - 1)] =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     handled[static_cast<size_t>(k)] - sent[static_cast<size_t>(k)])
                                     .count());
        return waits;
    }

    CTempFolder m_folder;
    int m_listen = -1;
    int m_server = -1;
    std::unique_ptr<CTableWindowDlg> m_window;
};

std::string Text(const std::vector<int>& waits)
{
    std::string text;
    for (int wait : waits)
        text += std::to_string(wait) + " ";
    return text;
}
} // namespace

// Each record of the hand that arrives among 5000 chat lines a second is handled within 100 ms of the
// moment it was sent. A loaded machine can stall the window's thread for longer now and then, so a flood
// is tried up to three times; a window that handles the chat before the hand waits seconds in every one.
TEST_F(ChatFloodTest, TableRecordsAmongFiveThousandChatLinesASecondAreHandledWithin100Ms)
{
    std::string tried;
    bool within = false;
    int lines = 0;
    for (int attempt = 0; attempt < 3 && !within; ++attempt) {
        const std::vector<int> waits = Flood(lines);
        tried += "[ " + Text(waits) + "] ";
        within = std::all_of(waits.begin(), waits.end(), [](int wait) { return wait >= 0 && wait < 100; });
    }
    EXPECT_TRUE(within) << "waits of the hand's records in ms, per flood: " << tried;

    // Nothing of the chat is lost at its end: the list shows the latest lines, the last one last.
    ASSERT_NE(m_window, nullptr);
    ASSERT_GT(lines, LINES_PER_SECOND);
    const std::string last = "flood: line " + std::to_string(lines - 1);
    auto* list = FindControl<QListWidget>(m_window.get(), CTableWindowDlg::IDC_CHAT_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] { return list->count() > 0 && list->item(list->count() - 1)->text().toStdString() == last; }));
    EXPECT_LE(list->count(), CTableWindowDlg::CHAT_LIST_LINES);
    EXPECT_EQ(list->item(0)->text().toStdString(), "flood: line " + std::to_string(lines - list->count()));
    EXPECT_EQ(m_window->Model().ChatLines().back(), last);
}
