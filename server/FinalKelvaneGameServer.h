#pragma once
// The console's game server: the hold'em game server whose hooks tell the console window that the table
// list's connections, a table's players or a table's state changed. The hooks run on the lobby's, the
// tables' and the computer players' threads, often with a table's lock held, so they never wait: they
// keep the lobby's connection count in an atomic and hand the rest to the window thread's relay.
// Owned by the console's server stack.

#include <atomic>
#include <mutex>

#include "engine/server/KelvaneGameServer.h"

class CWindowRelay;

// The console's side of the hooks; called on the window thread only.
class CConsoleHooks
{
public:
    virtual ~CConsoleHooks() = default;
    virtual void UpdateLoginPlayerCount() = 0;
    virtual void OnTableChanged(int tableId) = 0;
    virtual void OnTableRowChanged(int tableId) = 0;
};

class CFinalKelvaneGameServer : public CKelvaneGameServer
{
public:
    CFinalKelvaneGameServer() = default;
    ~CFinalKelvaneGameServer() override;

    // The window that hears the hooks, through its relay. Set before the server's threads start; cleared
    // (nulls) before the window goes.
    void SetConsole(CWindowRelay* relay, CConsoleHooks* hooks);

    void OnLobbyConnectionsChanged() override;
    void OnDeskPlayersChanged(int deskId) override;
    void OnDeskStateChanged(int deskId) override;

    // The clients connected to the table-information port, as the last hook saw them.
    int GetLoginPlayerCount() const { return m_loginPlayers.load(); }
    // Ends every thread of the server (safe to call again).
    void StopThreadsOfServer() { Shutdown(); }

private:
    template <class F> void Post(F&& call);

    std::mutex m_consoleLock; // leaf: guards the two pointers below
    CWindowRelay* m_relay = nullptr;
    CConsoleHooks* m_hooks = nullptr;
    std::atomic<int> m_loginPlayers{0};
};
