// Feeds arbitrary bytes to the registry file reader, then reads and writes values through it. The registry
// file lives in a private temporary folder that is removed when the program ends.
#include "platform/registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = []
    {
        static std::filesystem::path folder;
        std::error_code temp_error; // no usable temporary folder: the pattern is then relative
        std::string pattern = (std::filesystem::temp_directory_path(temp_error) / "zpx_registry_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            });
        std::string file = (folder / "registry.ini").string();
        ::setenv("ZPX_REGISTRY_FILE", file.c_str(), 1);
        return file;
    }();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);
    platform::RegistryReload();

    const std::string key = "Software\\Qestral Systems\\Zephrane 3D";
    std::string text;
    uint32_t number = 0;
    platform::RegistryGetType(key, "");
    platform::RegistryGetString(key, "", text);
    platform::RegistryGetDword(key, "Width", number);
    platform::RegistrySetDword(key, "Width", number + 1);
    platform::RegistryGetDword(key, "Width", number);
    return 0;
}
