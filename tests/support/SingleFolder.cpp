/*
 * Prepares a folder for the single-player edition from the sample data in the source tree. It
 * rewrites the sample's ports to ones the object keeps and adds the local user. IsReady() tells
 * whether the database and the user were made.
 */
#include "tests/support/SingleFolder.h"

#include "platform/net/Socket.h"
#include "services/DataOperation.h"
#include "tests/support/TestDatabase.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Every element <name> of the text gets the value in place of the digits it starts with.
std::string SetElement(std::string xml, const std::string& name, int value)
{
    const std::string tag = "<" + name + ">";
    const std::string digits = std::to_string(value);
    // Only the digits right after an opening tag are replaced, and the search resumes past the new
    // digits: with value 5000, "<MainPort>1234</MainPort>" becomes "<MainPort>5000</MainPort>". A
    // tag followed by no digit is left as it is.
    for (size_t at = xml.find(tag); at != std::string::npos; at = xml.find(tag, at)) {
        at += tag.size();
        size_t end = at;
        while (end < xml.size() && xml[end] >= '0' && xml[end] <= '9')
            ++end;
        if (end == at)
            continue;
        xml.replace(at, end - at, digits);
        at += digits.size();
    }
    return xml;
}
} // namespace

CSingleFolder::CSingleFolder()
{
    namespace fs = std::filesystem;
    const fs::path data = fs::path(KELVANE_SOURCE_DIR) / "data";
    std::error_code error;
    // Errors of the directory and copy steps are collected in error and ignored; the database and
    // user steps still run.
    fs::create_directories(m_folder.Path() / "photos", error);
    fs::copy(data / "ComputerPhotos", m_folder.Path() / "ComputerPhotos", fs::copy_options::recursive, error);
    std::ifstream in((data / "single" / "Ostrel.dml").string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // m_ports are built before this body runs, so each port is already held when it is written
    // into the files.
    mainPort = m_ports[0].Port();
    deskInfoPort = m_ports[1].Port();
    databasePort = m_ports[2].Port();
    loginPort = m_ports[3].Port();
    std::string dml = SetElement(text.str(), "MainPort", mainPort);
    dml = SetElement(dml, "DeskInfoPort", deskInfoPort);
    // The element LoginServerPort takes the database server's port, while clientcfg.ini below
    // names the log-on port.
    dml = SetElement(dml, "LoginServerPort", databasePort);
    std::ofstream(m_folder.File("Ostrel.dml"), std::ios::binary) << dml;
    std::ofstream(m_folder.File("clientcfg.ini"))
        << "[LoginServer]\nipaddress=127.0.0.1\nipport=" << loginPort << "\n\n[GameSetting]\ngamespeed=0\n";
    if (!CTestDatabase::MakeDatabase(m_folder.Path().string()))
        return;
    CDataOperation worker(m_folder.File("game.ptf"));
    m_ready = worker.AddUser(USER, "", USER_CHIPS, 0) == 1;
}
