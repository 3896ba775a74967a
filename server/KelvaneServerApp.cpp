#include "server/KelvaneServerApp.h"

#include <QApplication>

#include "platform/base/Log.h"
#include "platform/base/SingleInstance.h"
#include "platform/ui/UiServices.h"
#include "server/KelvaneServerDlg.h"
#include "server/SignalPipe.h"

CKelvaneServerApp::CKelvaneServerApp(std::string lockFolder) : m_lockFolder(std::move(lockFolder)) {}

CKelvaneServerApp::~CKelvaneServerApp() = default;

bool CKelvaneServerApp::InitInstance()
{
    // The names claimed stay claimed until the program ends, whatever happens next.
    m_instance = std::make_unique<CSingleInstance>(m_lockFolder);
    const int claimed = m_instance->Claim();
    if (claimed == CSingleInstance::HELD_ELSEWHERE) {
        m_refused = true;
        ShowMessageBox(nullptr, REFUSAL, QApplication::applicationName().toStdString(), MB_OK);
        return false;
    }
    if (claimed == CSingleInstance::LOCK_FAILED)
        LogLine("cannot lock " + m_instance->GetFailedPath() +
                ": going on without the single-instance check");

    CSignalPipe signalPipe;
    const bool watched = signalPipe.Install({SIGINT, SIGTERM});
    if (!watched)
        LogLine("cannot catch the termination signals: Ctrl+C ends the server without storing");
    {
        CKelvaneServerDlg dialog;
        if (watched)
            dialog.WatchSignals(signalPipe.ReadEnd(), [&signalPipe] { return signalPipe.Drain(); });
        dialog.DoModal();
    }
    return false;
}
