#pragma once
// Our own run-time libraries (the configuration library "libMordex.so" and the outside table libraries),
// loaded for one use and let go at once. A library is only ever loaded by absolute path from the folder
// of the running program, never by bare name through a search path, so a planted library cannot run.
// Not shared between threads: each use is one object on the caller's stack.

#include <string>

class CSharedLibrary
{
public:
    // Loads folder/fileName; folder empty means the program's own folder.
    explicit CSharedLibrary(const std::string& fileName, const std::string& folder = "");
    ~CSharedLibrary();
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    const std::string& GetPath() const { return m_path; }
    // The loader's reason when IsLoaded is false.
    const std::string& GetError() const { return m_error; }

    // The address of an export, or null when the library has none of that name.
    void* Find(const char* exportName) const;

    // The export as a function of type F, or null.
    template <typename F> F* FindFunction(const char* exportName) const
    {
        return reinterpret_cast<F*>(Find(exportName));
    }

    // Folder of the libraries when a caller names none: the program's folder unless a test set another.
    static std::string DefaultFolder();
    static void SetDefaultFolder(const std::string& folder);

private:
    void* m_handle = nullptr;
    std::string m_path;
    std::string m_error;
};
