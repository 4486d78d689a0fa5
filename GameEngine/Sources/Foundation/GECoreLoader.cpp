#include "Foundation/GECoreLoader.h"

#include "platform/dynlib.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

ZPX_KERNEL* GEKernel = nullptr;

namespace
{
constexpr const char* kCoreFile = "zpx_core.so";

bool FileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

ZPX_LIBRARY_INFO* ZpxLoadLibrary(const char* fileName)
{
    // A bare file name only: the library is looked for in known folders, never through a search path.
    if (fileName == nullptr || !platform::IsSafeFileName(fileName))
        return nullptr;

    void* module = nullptr;
    std::string local = platform::ExecutableFolder() + "/" + fileName;
    if (FileExists(local))
        module = platform::OpenLibrary(local);
    std::string bin;
    if (module == nullptr && platform::EngineBinFolder(bin))
        module = platform::OpenLibrary(bin + "/" + fileName);
    if (module == nullptr)
        return nullptr;

    auto entry =
        reinterpret_cast<ZPX_INIT_LIBRARY_FUNCTION>(platform::FindLibrarySymbol(module, ZPX_INIT_LIBRARY_NAME));
    ZPX_LIBRARY_INFO* record = entry != nullptr ? entry(&GEKernel) : nullptr;
    if (record == nullptr)
    {
        platform::CloseLibrary(module);
        return nullptr;
    }
    // The record keeps the file name cut to 8 characters ("zpx_core") and the module handle.
    std::memset(record->Name, 0, sizeof record->Name);
    std::memcpy(record->Name, fileName, std::min<size_t>(std::strlen(fileName), 8));
    record->Module = module;
    return record;
}

int ZpxLoadCore()
{
    if (GEKernel == nullptr && ZpxLoadLibrary(kCoreFile) == nullptr)
        return 6;
    if (GEKernel == nullptr)
        return 6;
    GEKernel->Add_Ref();
    return 0;
}

int ZpxReleaseCore()
{
    if (GEKernel != nullptr)
    {
        // The last reference destroys the kernel, which closes the plug-ins it loaded.
        if (GEKernel->Release() == 0)
            GEKernel = nullptr;
    }
    return 0;
}
