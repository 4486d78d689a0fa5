// The scene-file fuzz targets' common step: the input bytes read as a scene file through a fresh storage
// of the core (loaded once per process), giving the root object or null.
#pragma once

#include "zpx/kernel.h"
#include "zpx/storage.h"
#include "zpx/stream.h"

#include <cstddef>
#include <cstdint>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace fuzz_scene
{
/// The root object the bytes hold as a scene file, held by the caller (who releases it); null when they
/// cannot be opened or read.
inline ZPX_REFERENCE* Load_Root(const uint8_t* data, size_t size)
{
    static ZPX_KERNEL* kernel = []
    {
        ZPX_KERNEL* k = nullptr;
        Zpx_Init_Library(&k);
        k->Add_Ref();
        return k;
    }();
    ZPX_REFERENCE* made = kernel->Create_Object(zpx_id::STOR);
    if (made == nullptr)
        return nullptr;
    auto* storage = static_cast<ZPX_STORAGE*>(made);
    storage->Add_Ref();
    ZPX_MEMORY_STREAM* stream = Zpx_Create_Memory_Stream(kernel);
    if (stream == nullptr)
    {
        storage->Release();
        return nullptr;
    }
    stream->Add_Ref();
    stream->Open(data, static_cast<uint32_t>(size), 0);
    ZPX_REFERENCE* root = nullptr;
    int opened = storage->Open(stream);
    stream->Release();
    if (opened == 0)
        (void)storage->Load_Object(&root);
    storage->Release();
    return root;
}
} // namespace fuzz_scene
