#pragma once
// The server program's start: makes sure no other program of the family runs on this computer and no other
// program uses the working folder's data or the account database, then runs the console until it closes.
// One per process, made by main.

#include <memory>
#include <string>

class CFolderLock;
class CSingleInstance;

class CKelvaneServerApp
{
public:
    // The names' lock file could not be had at all.
    static constexpr const char* LOCK_FAILED_TEXT = "; the program cannot make sure that it runs alone.";
    static constexpr const char* REFUSAL =
        "Please make sure you have not run follow application on this computer:\n"
        "    the log-on server of another Kelvane server edition\n"
        "    KelvaneServer (this server program)\n"
        "    TarvexSingle (the single-player edition of the client)";

    // lockFolder: where the single-instance names live ("" for the default folder).
    explicit CKelvaneServerApp(std::string lockFolder = "");
    ~CKelvaneServerApp();

    // Runs the whole program on the calling thread (the window thread). Always false, as the program has no
    // loop of its own after the console; Refused() tells whether the program did not run for a lock it
    // could not take.
    bool InitInstance();
    bool Refused() const { return m_refused; }
    // The program's exit status: 0 after an orderly run, 1 when it was refused, when without a display its
    // start failed (a port, or the link to the database server), or when its close lost records of the game
    // server's run that the database server did not store and that could not be kept.
    int ExitCode() const { return m_exitCode; }

private:
    std::string m_lockFolder;
    bool m_refused = false;
    int m_exitCode = 0;
    // The family's names, the working folder's lock and the lock of the account database's folder when that
    // is another one, held until the program ends.
    std::unique_ptr<CSingleInstance> m_instance;
    std::unique_ptr<CFolderLock> m_folderLock;
    std::unique_ptr<CFolderLock> m_databaseLock;
};
