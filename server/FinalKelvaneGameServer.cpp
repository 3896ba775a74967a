/*
 * Forwards the game server's change hooks to the console window. Each hook reads the console
 * pointers under m_consoleLock and hands the call to the window relay, so the hooks themselves run
 * on the window thread.
 */
#include "server/FinalKelvaneGameServer.h"

#include "server/WindowRelay.h"

CFinalKelvaneGameServer::~CFinalKelvaneGameServer()
{
    Shutdown();
}

void CFinalKelvaneGameServer::SetConsole(CWindowRelay* relay, CConsoleHooks* hooks)
{
    std::lock_guard<std::mutex> guard(m_consoleLock);
    m_relay = relay;
    m_hooks = hooks;
}

template <class F> void CFinalKelvaneGameServer::Post(F&& call)
{
    std::lock_guard<std::mutex> guard(m_consoleLock);
    CWindowRelay* relay = m_relay;
    CConsoleHooks* hooks = m_hooks;
    // After SetConsole(nullptr, nullptr), hooks are dropped without effect.
    if (relay == nullptr || hooks == nullptr)
        return;
    // The relay goes with the window, so the hooks object it names is still there when the call runs.
    relay->Post([hooks, call] { call(*hooks); });
}

void CFinalKelvaneGameServer::OnLobbyConnectionsChanged()
{
    // The count is stored before posting, so UpdateLoginPlayerCount reads the new value through
    // GetLoginPlayerCount.
    m_loginPlayers.store(Lobby().GetListedCount());
    Post([](CConsoleHooks& hooks) { hooks.UpdateLoginPlayerCount(); });
}

void CFinalKelvaneGameServer::OnDeskPlayersChanged(int deskId)
{
    Post([deskId](CConsoleHooks& hooks) { hooks.OnTableChanged(deskId); });
}

void CFinalKelvaneGameServer::OnDeskStateChanged(int deskId)
{
    Post([deskId](CConsoleHooks& hooks) { hooks.OnTableRowChanged(deskId); });
}
