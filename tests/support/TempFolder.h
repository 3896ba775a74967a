#pragma once
// A fresh folder under the system's temporary folder that removes itself, with everything in it, when the
// object goes. For tests that need real files: databases, queue files, photos, settings.

#include <filesystem>
#include <string>

class CTempFolder
{
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The path of a file or folder inside this folder.
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};
