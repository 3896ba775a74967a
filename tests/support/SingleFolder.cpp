#include "tests/support/SingleFolder.h"

#include "platform/net/Socket.h"
#include "services/DataOperation.h"
#include "tests/support/TestDatabase.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {
std::string SetElement(const std::string& xml, const std::string& name, int value)
{
    return std::regex_replace(xml, std::regex("<" + name + ">\\d+"),
                              "<" + name + ">" + std::to_string(value));
}
} // namespace

CSingleFolder::CSingleFolder()
{
    namespace fs = std::filesystem;
    const fs::path data = fs::path(KELVANE_SOURCE_DIR) / "data";
    std::error_code error;
    fs::create_directories(m_folder.Path() / "photos", error);
    fs::copy(data / "ComputerPhotos", m_folder.Path() / "ComputerPhotos", fs::copy_options::recursive, error);
    std::ifstream in((data / "single" / "Ostrel.dml").string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    mainPort = m_ports[0].Port();
    deskInfoPort = m_ports[1].Port();
    databasePort = m_ports[2].Port();
    loginPort = m_ports[3].Port();
    std::string dml = SetElement(text.str(), "MainPort", mainPort);
    dml = SetElement(dml, "DeskInfoPort", deskInfoPort);
    dml = SetElement(dml, "LoginServerPort", databasePort);
    std::ofstream(m_folder.File("Ostrel.dml"), std::ios::binary) << dml;
    std::ofstream(m_folder.File("clientcfg.ini"))
        << "[LoginServer]\nipaddress=127.0.0.1\nipport=" << loginPort << "\n\n[GameSetting]\ngamespeed=0\n";
    if (!CTestDatabase::MakeDatabase(m_folder.Path().string()))
        return;
    CDataOperation worker(m_folder.File("game.ptf"));
    m_ready = worker.AddUser(USER, "", USER_CHIPS, 0) == 1;
}
