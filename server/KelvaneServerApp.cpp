#include "server/KelvaneServerApp.h"

#include <QApplication>

#include "platform/base/FolderLock.h"
#include "platform/base/Log.h"
#include "platform/base/SingleInstance.h"
#include "platform/ui/UiServices.h"
#include "server/KelvaneServerDlg.h"
#include "server/SignalPipe.h"
#include "services/ServerSettings.h"

CKelvaneServerApp::CKelvaneServerApp(std::string lockFolder) : m_lockFolder(std::move(lockFolder)) {}

CKelvaneServerApp::~CKelvaneServerApp() = default;

bool CKelvaneServerApp::InitInstance()
{
    // The names claimed stay claimed until the program ends, whatever happens next.
    const std::string caption = QApplication::applicationName().toStdString();
    auto refuse = [this, &caption](const std::string& text) {
        m_refused = true;
        m_exitCode = 1;
        ShowMessageBox(nullptr, text, caption, MB_OK);
        return false;
    };
    m_instance = std::make_unique<CSingleInstance>(m_lockFolder);
    const int claimed = m_instance->Claim();
    if (claimed == CSingleInstance::HELD_ELSEWHERE)
        return refuse(REFUSAL);
    if (claimed == CSingleInstance::LOCK_FAILED)
        return refuse("Cannot create the lock file " + m_instance->GetFailedPath() + LOCK_FAILED_TEXT);
    // The names follow the environment; the data is guarded where it lives.
    m_folderLock = std::make_unique<CFolderLock>();
    const int taken = m_folderLock->Take();
    if (taken != CFolderLock::TAKEN)
        return refuse(m_folderLock->RefusalText(taken));
    // The account database may live in a folder of its own ([LoginServer] databaseDir): it is guarded there
    // too, so that two servers in different working folders never share it. The working folder itself is
    // held already.
    CServerSettings settings;
    settings.Load(CServerSettings::FILE_NAME);
    if (!settings.m_databaseDir.empty()) {
        auto databaseLock = std::make_unique<CFolderLock>(settings.m_databaseDir);
        if (databaseLock->GetPath() != m_folderLock->GetPath()) {
            const int held = databaseLock->Take();
            if (held != CFolderLock::TAKEN)
                return refuse(databaseLock->RefusalText(held));
            m_databaseLock = std::move(databaseLock);
        }
    }

    // Closing the terminal of a server started by hand closes it as a service manager's stop does.
    CSignalPipe signalPipe;
    const bool watched = signalPipe.Install({SIGINT, SIGTERM, SIGHUP});
    if (!watched)
        LogLine("cannot catch the termination signals: Ctrl+C ends the server without storing");
    {
        CKelvaneServerDlg dialog;
        if (watched)
            dialog.WatchSignals(signalPipe.ReadEnd(), [&signalPipe] { return signalPipe.Drain(); });
        // Without a display nobody can press Start again: a start that fails (a port, or the link to the
        // database server) ends the program.
        dialog.SetEndOnFailedStart(UiHeadless());
        dialog.DoModal();
        if (dialog.FailedToStart() || dialog.RecordsLost())
            m_exitCode = 1;
    }
    return false;
}
