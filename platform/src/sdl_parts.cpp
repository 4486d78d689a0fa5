// Loading of the SDL part (windows and devices) from its own library, beside the platform library.
#include "sdl_parts.h"

#include "platform/dynlib.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace platform::detail
{
namespace
{
std::atomic<SdlParts*> g_parts{nullptr};
std::once_flag g_load_once;

void Load()
{
    const std::string folder = ModuleFolderOf(reinterpret_cast<const void*>(&LoadSdlParts));
    if (folder.empty())
        return;
    const std::string path = folder + "/libzpx_platform_sdl.so";
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return; // built without SDL, or not installed: headless only
    void* library = OpenLibrary(path);
    if (library == nullptr)
    {
        std::fprintf(stderr, "platform: %s cannot be loaded: %s\n", path.c_str(), LibraryError().c_str());
        return;
    }
    using Entry = SdlParts* (*)();
    auto entry = reinterpret_cast<Entry>(FindLibrarySymbol(library, "zpx_platform_sdl_parts"));
    if (entry == nullptr)
    {
        std::fprintf(stderr, "platform: %s has no entry point\n", path.c_str());
        return;
    }
    // The library stays loaded for the life of the process: windows and controllers live in it.
    g_parts.store(entry());
}
} // namespace

SdlParts* LoadSdlParts()
{
    std::call_once(g_load_once, Load);
    return g_parts.load();
}

SdlParts* LoadedSdlParts()
{
    return g_parts.load();
}
} // namespace platform::detail

namespace platform::detail
{
WindowBackendImpl* SdlBackend()
{
    SdlParts* parts = LoadSdlParts();
    return parts != nullptr ? parts->Windows() : nullptr;
}
} // namespace platform::detail
