#pragma once
// A working folder for the single-player edition: its sample "Ostrel.dml" with every port moved to one kept
// for the folder, "clientcfg.ini" naming the log-on port, a fresh "game.ptf" with one local user ("Player",
// 1000 chips, empty password), "photos" and "ComputerPhotos".

#include "tests/support/ReservedPort.h"
#include "tests/support/TempFolder.h"

#include <string>

class CSingleFolder
{
public:
    static constexpr const char* USER = "Player";
    static constexpr int USER_CHIPS = 1000;

    CSingleFolder();

    std::string Path() const { return m_folder.Path().string(); }
    std::string File(const std::string& name) const { return m_folder.File(name); }
    // False when the database or the user could not be made.
    bool IsReady() const { return m_ready; }

    int mainPort = 0;
    int deskInfoPort = 0;
    int databasePort = 0;
    int loginPort = 0;

private:
    CTempFolder m_folder;
    // The four ports stay kept while the folder lives, so that no other process takes one of them.
    CReservedPort m_ports[4];
    bool m_ready = false;
};
