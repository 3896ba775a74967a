#pragma once
// The console's start, stop and close logic, without widgets: the Start button's three states, the
// start with its first-start log-on side and its database link, the stop after the hands in play, and
// the close in its order. The parts it drives are the real server stack in the program and fakes in
// tests. Pauses and the button's timers go through seams that the window fills with nested event loops
// and timers, so the window thread never blocks. Window thread only.

#include <functional>
#include <string>

class QWidget;

// What the console starts, stops and closes.
class CServerParts
{
public:
    virtual ~CServerParts() = default;

    // The log-on server with its database server and the chips worker, made and started on the first start
    // and kept up through every stop and start until the close.
    virtual bool HasLogonSide() const = 0;
    virtual void CreateLogonSide() = 0;
    // The game server's link to the database server: 1 connected and registered; below 1 it failed.
    virtual bool IsDatabaseLinked() const = 0;
    virtual int ConnectToDatabase() = 0;
    // The box text for a failed ConnectToDatabase result that says more than that the database server
    // cannot be reached; empty otherwise.
    virtual std::string LinkFailureText(int result) const { return std::string(); }
    // While ConnectToDatabase delivers the records a closed run kept: how many of how many are stored so
    // far (true); false otherwise.
    virtual bool GetKeptProgress(int& stored, int& records) const { return false; }
    // Called on the window thread now and then while ConnectToDatabase waits, the window answering.
    void SetConnectPass(std::function<void()> pass) { m_connectPass = std::move(pass); }
    void ConnectPass()
    {
        if (m_connectPass)
            m_connectPass();
    }
    // Every table resumed and started, then resumed again; the game server started (once) with its
    // receive loops.
    virtual void StartTables() = 0;
    // Every table stops dealing after the hand it is in.
    virtual void StopTablesAfterHand() = 0;
    // The ports of the start under way (the log-on side made for it, the tables started) that cannot listen,
    // as the operator's box text; empty when every port listens.
    virtual std::string PortFailures() const { return std::string(); }
    // Undoes a start whose ports failed: nothing of it keeps running, and the next start tries every port
    // again.
    virtual void AbandonStart() {}

    // The close, step by step.
    // Every listening port closed and its accept thread joined.
    virtual void StopAccepting() = 0;
    // Every table halted: receive side stopped, desk thread ended, the hand in play ended.
    virtual void HaltTables() = 0;
    virtual void StopManager() = 0;
    virtual bool HasManagerEnded() const = 0;
    // The come-and-go computer players taken off their tables and destroyed.
    virtual void RemoveManagedPlayers() = 0;
    // The predefined computer players woken and stopped.
    virtual void StopComputerPlayers() = 0;
    // The game server's run ended at the database server, once it stored every record of it (a bounded
    // wait); the operator's text for records it did not store, empty when none is left.
    virtual std::string EndGameRun() { return std::string(); }
    // After EndGameRun: records it did not store could not be kept for the next start either.
    virtual bool RecordsLost() const { return false; }
    // Every remaining thread of the game server and of the log-on side stopped and joined.
    virtual void StopServerThreads() = 0;
    // The chips worker (after it stored what is queued), then the log-on server.
    virtual void DeleteLogonSide() = 0;
    // The computer players, the manager and the game server with its tables.
    virtual void DeleteGameSide() = 0;

private:
    std::function<void()> m_connectPass;
};

class CServerController
{
public:
    // The pause before the button comes back after its timer, the timer itself, and the close's pauses.
    static constexpr int BUTTON_PAUSE_MS = 3000;
    static constexpr int WAIT_TIMER_MS = 10000;
    static constexpr int TOGGLE_PAUSE_MS = 100;
    static constexpr int MANAGER_WAIT_STEPS = 20;
    static constexpr int MANAGER_WAIT_STEP_MS = 100;
    static constexpr int CLOSE_PAUSE_MS = 2000;

    static constexpr const char* STOP_QUESTION =
        "If you stop the server,all tables will stop after the ongoing hands. Are you sure?";
    static constexpr const char* CONNECT_ERROR =
        "Cannot connect to login server.Plwase check the server ip and "
        "port\n And make sure that the server is running";
    static constexpr const char* CLOSE_QUESTION = "Are you sure you want to close the server?";

    // A pause that keeps the window answering; the window's default is a nested event loop.
    using CPause = std::function<void(int ms)>;
    // Runs fn once after ms on the window thread, unless the window is gone by then.
    using CTimer = std::function<void(int ms, std::function<void()> fn)>;

    explicit CServerController(CServerParts& parts);

    void SetOwner(QWidget* owner) { m_owner = owner; }
    void SetPause(CPause pause) { m_pause = std::move(pause); }
    void SetTimer(CTimer timer) { m_timer = std::move(timer); }
    // Plays (true) or stops (false) the console's animation.
    void SetAnimation(std::function<void(bool)> animation) { m_animation = std::move(animation); }
    // Called whenever the button's caption or state changed.
    void SetChanged(std::function<void()> changed) { m_changed = std::move(changed); }

    // The Start button: starts or stops the tables. 1 when a start failed, else 0.
    int Toggle();
    // The close: asks first when ask is set. True when everything is closed (now or before).
    bool Close(bool ask);

    bool IsRunning() const { return m_running; }
    bool IsWaiting() const { return m_waiting; }
    bool IsClosing() const { return m_closing; }
    bool IsClosed() const { return m_closed; }
    // The last start failed because a port could not listen.
    bool PortsFailed() const { return m_portsFailed; }
    // The close lost records of the game server's run: the database server did not store them and they
    // could not be kept.
    bool RecordsLost() const { return m_recordsLost; }
    const std::string& ButtonCaption() const { return m_caption; }
    bool ButtonEnabled() const { return !m_waiting && !m_closing; }

private:
    void Pause(int ms);
    void Changed();
    void Animate(bool play);
    // The button's timer went off: after the button pause it comes back with what it will do next.
    void OnWaitTimer();
    void EndWait();

    CServerParts& m_parts;
    QWidget* m_owner = nullptr;
    CPause m_pause;
    CTimer m_timer;
    std::function<void(bool)> m_animation;
    std::function<void()> m_changed;
    bool m_running = false;
    bool m_waiting = false;
    bool m_busy = false;
    bool m_closing = false;
    bool m_closed = false;
    bool m_portsFailed = false;
    bool m_recordsLost = false;
    int m_buttonPause = BUTTON_PAUSE_MS;
    std::string m_caption = "Start";
};
