// Points the platform registry at a temporary file for the life of the object, and back afterwards.
#pragma once

#include "platform/registry.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

// Redirects the registry through the ZPX_REGISTRY_FILE environment variable: the constructor saves
// the old value, sets a file in a fresh folder and reloads, and the destructor restores the
// variable, reloads and then deletes the folder. The variable belongs to the whole process, so two
// of these objects must be nested, not overlapped.
class TempRegistry
{
public:
    TempRegistry()
    {
        if (const char* old = std::getenv("ZPX_REGISTRY_FILE"))
            m_old = old;
        std::error_code ec;
        m_folder = (std::filesystem::temp_directory_path(ec) / "zpx_registry_XXXXXX").string();
        if (mkdtemp(m_folder.data()) == nullptr)
            m_folder.clear();
        m_file = m_folder + "/registry.ini";
        setenv("ZPX_REGISTRY_FILE", m_file.c_str(), 1);
        platform::RegistryReload();
    }
    ~TempRegistry()
    {
        if (m_old)
            setenv("ZPX_REGISTRY_FILE", m_old->c_str(), 1);
        else
            unsetenv("ZPX_REGISTRY_FILE");
        platform::RegistryReload();
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::string& File() const { return m_file; }
    const std::string& Folder() const { return m_folder; }

private:
    // Empty when the variable was not set at all, so the destructor unsets it instead of leaving
    // an empty value.
    std::optional<std::string> m_old;
    std::string m_folder;
    std::string m_file;
};
