/*
 * Makes a folder with a random name under the system temporary folder and removes it, with all it
 * holds, when the object is destroyed.
 */
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

CTempFolder::CTempFolder()
{
    std::random_device device;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // Up to 100 random names are tried; create_directory returns false when the name already
    // exists, so a clash just moves on to the next name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof(name), "kelvane-%08x%08x", device(), device());
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            m_path = base / name;
            return;
        }
    }
    // m_path stays empty in this case, and the destructor checks for that.
    ADD_FAILURE() << "cannot create a temporary folder under " << base;
}

CTempFolder::~CTempFolder()
{
    if (m_path.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}
