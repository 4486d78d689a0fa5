// What the core's test fixtures share: the core's kernel, and the bytes of a file a test wrote.
#pragma once

#include "zpx/kernel.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace core_test
{
/// The core's kernel (the library's own, made on first use).
inline ZPX_KERNEL* Kernel()
{
    ZPX_KERNEL* kernel = nullptr;
    Zpx_Init_Library(&kernel);
    return kernel;
}

/// The bytes of the file at path, read whole (empty when it cannot be read).
inline std::vector<char> File_Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace core_test
