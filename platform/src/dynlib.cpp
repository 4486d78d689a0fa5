// Dynamic libraries through dlopen, by absolute path only. This file is the only place outside the
// device plug-ins that includes dlfcn.h.
#include "platform/dynlib.h"

#include "platform/paths.h"
#include "platform/registry.h"

#include <algorithm>
#include <dlfcn.h>

namespace platform
{
namespace
{
thread_local std::string t_libraryError;

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
} // namespace

void* OpenLibrary(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
    {
        // A relative name would go through the library search path and could pick up a stranger.
        t_libraryError = "refused to open library '" + absolutePath + "': the path is not absolute";
        return nullptr;
    }
    if (absolutePath.find('\0') != std::string::npos)
    {
        t_libraryError = "refused to open library: the path holds a NUL character";
        return nullptr;
    }
    dlerror(); // forget an older failure
    void* library = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char* reason = dlerror();
        t_libraryError = "cannot open library '" + absolutePath + "': " + (reason ? reason : "unknown reason");
    }
    return library;
}

void* FindLibrarySymbol(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void CloseLibrary(void* library)
{
    if (library)
        dlclose(library);
}

std::string ModulePathOf(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    if (path.empty() || path.front() != '/')
    {
        // Only the main program carries a relative name (the loader reports its argv[0]): libraries are
        // opened by absolute path, or found by the loader, which records the full path.
        return ExecutablePath();
    }
    return path;
}

std::string ModuleFolderOf(const void* address)
{
    return FolderOf(ModulePathOf(address));
}

std::string LibraryError()
{
    return t_libraryError;
}
bool EngineBinFolder(std::string& folder)
{
    static const char* const kEngineKey = "Software\\Qestral Systems\\Zephrane 3D";
    RegistryType type = RegistryGetType(kEngineKey, "");
    if (type != RegistryType::String && type != RegistryType::ExpandString && type != RegistryType::MultiString)
        return false;
    std::string value;
    if (!RegistryGetString(kEngineKey, "", value) || value.empty())
        return false;
    std::replace(value.begin(), value.end(), '\\', '/');
    if (value.front() != '/')
        return false; // never a folder relative to wherever the process runs
    folder = value + "/bin";
    return true;
}
} // namespace platform
