#include "server/ServerController.h"

#include "server/ConsoleFormat.h"

#include "platform/base/Log.h"
#include "platform/ui/UiServices.h"

CServerController::CServerController(CServerParts& parts) : m_parts(parts), m_pause(UiPause) {}

void CServerController::Pause(int ms)
{
    if (m_pause)
        m_pause(ms);
}

void CServerController::Changed()
{
    if (m_changed)
        m_changed();
}

void CServerController::Animate(bool play)
{
    if (m_animation)
        m_animation(play);
}

int CServerController::Toggle()
{
    // The window keeps answering during the pauses: a second click, or a click while the button waits or
    // the server closes, does nothing.
    if (m_busy || m_waiting || m_closing || m_closed)
        return 0;
    m_busy = true;
    if (!m_parts.HasLogonSide())
        m_parts.CreateLogonSide();
    Pause(TOGGLE_PAUSE_MS);
    m_buttonPause = BUTTON_PAUSE_MS;
    if (m_closing || m_closed) {
        m_busy = false;
        return 0;
    }
    if (m_running) {
        if (ShowMessageBox(m_owner, STOP_QUESTION, "Stop server", MB_YESNO, MB_ICON_QUESTION, ID_NO) !=
                ID_YES ||
            m_closing || m_closed) {
            m_busy = false;
            return 0;
        }
        m_running = false;
        m_parts.StopTablesAfterHand();
        Animate(false);
        LogLine("[console] the tables stop after the hands in play");
    } else {
        m_portsFailed = false;
        // A port that cannot listen fails the start as a whole: nothing of it keeps running, and the button
        // still offers the start.
        std::string failure = m_parts.PortFailures();
        if (failure.empty()) {
            // While the start delivers what a closed run kept, the button says how much is stored.
            const std::string caption = m_caption;
            m_parts.SetConnectPass([this] {
                int stored = 0;
                int records = 0;
                if (!m_parts.GetKeptProgress(stored, records))
                    return;
                const std::string caption = ConsoleFormat::KeptProgressCaption(stored, records);
                if (caption != m_caption) {
                    m_caption = caption;
                    Changed();
                }
            });
            const int linked = m_parts.IsDatabaseLinked() ? 1 : m_parts.ConnectToDatabase();
            m_parts.SetConnectPass(nullptr);
            if (m_caption != caption) {
                m_caption = caption;
                Changed();
            }
            // The window answers during the connect: a close may have come meanwhile.
            if (m_closing || m_closed) {
                m_busy = false;
                return 0;
            }
            if (linked < 1) {
                const std::string why = m_parts.LinkFailureText(linked);
                ShowMessageBox(m_owner, why.empty() ? CONNECT_ERROR : why, "error", MB_OK, MB_ICON_ERROR);
                m_busy = false;
                return 1;
            }
            m_parts.StartTables();
            failure = m_parts.PortFailures();
        }
        if (!failure.empty()) {
            m_parts.AbandonStart();
            m_portsFailed = true;
            ShowMessageBox(m_owner, failure, "error", MB_OK, MB_ICON_ERROR);
            m_busy = false;
            return 1;
        }
        m_running = true;
        Animate(true);
        LogLine("[console] the tables are running");
    }
    m_busy = false;
    m_waiting = true;
    m_caption = "Waiting";
    Changed();
    if (m_timer)
        m_timer(WAIT_TIMER_MS, [this] { OnWaitTimer(); });
    return 0;
}

void CServerController::OnWaitTimer()
{
    if (m_timer)
        m_timer(m_buttonPause, [this] { EndWait(); });
    else
        EndWait();
}

void CServerController::EndWait()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_caption = m_running ? "Stop Server" : "Start Server";
    Changed();
}

bool CServerController::Close(bool ask)
{
    if (m_closed)
        return true;
    // A close already under way (a signal during the question or a pause) finishes on its own.
    if (m_closing)
        return false;
    if (ask && ShowMessageBox(m_owner, CLOSE_QUESTION, "Close", MB_YESNO, MB_ICON_QUESTION, ID_NO) != ID_YES)
        return m_closed;
    if (m_closing || m_closed)
        return m_closed;
    m_closing = true;
    Changed();
    LogLine("[console] closing the server");
    // No new connection reaches anything from here on; then the tables end their hands and the computer
    // players stop, and the last reports of the tables get the pause to reach the database server.
    m_parts.StopAccepting();
    m_parts.HaltTables();
    m_parts.StopManager();
    for (int i = 0; i < MANAGER_WAIT_STEPS && !m_parts.HasManagerEnded(); ++i)
        Pause(MANAGER_WAIT_STEP_MS);
    m_parts.RemoveManagedPlayers();
    m_parts.StopComputerPlayers();
    Pause(CLOSE_PAUSE_MS);
    // The game server's run ends while the database server and the chips worker still store: the players'
    // table chips are then back in their banks. What could not be stored is told, as a box when the
    // operator closed the window and as a line otherwise, since nobody may be there to answer a box.
    const std::string notStored = m_parts.EndGameRun();
    m_recordsLost = m_parts.RecordsLost();
    if (!notStored.empty()) {
        if (ask)
            ShowMessageBox(m_owner, notStored, "Close", MB_OK,
                           m_recordsLost ? MB_ICON_ERROR : MB_ICON_WARNING);
        else
            LogLine("[notice] " + notStored);
    }
    // Every thread joined before anything is deleted; the chips worker stores what the database server
    // queued before it goes.
    m_parts.StopServerThreads();
    m_parts.DeleteLogonSide();
    m_parts.DeleteGameSide();
    if (m_running) {
        m_running = false;
        Animate(false);
    }
    m_closed = true;
    LogLine("[console] the server is closed");
    Changed();
    return true;
}
