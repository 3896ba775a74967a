#include "server/FinalKelvaneGameServer.h"

#include "platform/ui/Post.h"

CFinalKelvaneGameServer::~CFinalKelvaneGameServer()
{
    Shutdown();
}

void CFinalKelvaneGameServer::SetConsole(QObject* window, CConsoleHooks* hooks)
{
    std::lock_guard<std::mutex> guard(m_consoleLock);
    m_window = window;
    m_hooks = hooks;
}

template <class F> void CFinalKelvaneGameServer::Post(F&& call)
{
    std::lock_guard<std::mutex> guard(m_consoleLock);
    QObject* window = m_window;
    CConsoleHooks* hooks = m_hooks;
    if (window == nullptr || hooks == nullptr)
        return;
    // The queued call is dropped with the window, so the hooks object it names is still there when it runs.
    PostToWindow(window, [hooks, call] { call(*hooks); });
}

void CFinalKelvaneGameServer::OnLobbyConnectionsChanged()
{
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
