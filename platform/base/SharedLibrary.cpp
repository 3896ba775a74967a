/*
 * Loads one library by absolute path with dlopen, holds the handle for the object's life and looks
 * up exports in it. The folder defaults to a process-wide setting, which is the program's folder
 * unless one was set.
 */
#include "platform/base/SharedLibrary.h"

#include "platform/base/Path.h"

#include <dlfcn.h>
#include <mutex>

namespace {
std::mutex g_folderMutex;
std::string g_folder; // guarded by g_folderMutex; empty means the program's folder
} // namespace

std::string CSharedLibrary::DefaultFolder()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return g_folder.empty() ? ProgramFolder() : g_folder;
}

void CSharedLibrary::SetDefaultFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folder = folder;
}

CSharedLibrary::CSharedLibrary(const std::string& fileName, const std::string& folder)
{
    std::string base = folder.empty() ? DefaultFolder() : folder;
    // Only a plain file name is accepted: no folders of its own, so it stays in the chosen folder.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
        m_error = "not a library file name: " + fileName;
        return;
    }
    m_path = base + "/" + fileName;
    // A relative base, such as the "." that ProgramFolder gives when it cannot find itself, is
    // refused.
    if (m_path[0] != '/') {
        m_error = "library folder is not absolute: " + base;
        return;
    }
    // RTLD_NOW resolves every symbol here, so a missing one fails the load rather than a later
    // call; RTLD_LOCAL keeps its symbols from libraries loaded after it.
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = dlerror();
        m_error = why != nullptr ? why : "cannot load " + m_path;
    }
}

CSharedLibrary::~CSharedLibrary()
{
    if (m_handle != nullptr)
        dlclose(m_handle);
}

void* CSharedLibrary::Find(const char* exportName) const
{
    if (m_handle == nullptr || exportName == nullptr)
        return nullptr;
    return dlsym(m_handle, exportName);
}
