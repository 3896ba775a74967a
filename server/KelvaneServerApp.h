#pragma once
// The server program's start: makes sure no other program of the family runs on this computer, then runs
// the console until it closes. One per process, made by main.

#include <memory>
#include <string>

class CSingleInstance;

class CKelvaneServerApp
{
public:
    static constexpr const char* REFUSAL =
        "Please make sure you have not run follow application on this computer:\n"
        "    the log-on server of another Kelvane server edition\n"
        "    KelvaneServer (this server program)\n"
        "    TarvexSingle (the single-player edition of the client)";

    // lockFolder: where the single-instance names live ("" for the default folder).
    explicit CKelvaneServerApp(std::string lockFolder = "");
    ~CKelvaneServerApp();

    // Runs the whole program on the calling thread (the window thread). Always false, as the program has no
    // loop of its own after the console; Refused() tells whether another program held a name.
    bool InitInstance();
    bool Refused() const { return m_refused; }

private:
    std::string m_lockFolder;
    bool m_refused = false;
    // The family's names, held until the program ends.
    std::unique_ptr<CSingleInstance> m_instance;
};
