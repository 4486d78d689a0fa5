// A writer that keeps the data chunks an object writes, and the types of the lists it opens, for tests that
// look at an object's chunks (or hand them back through One_Chunk) without a scene file.
#pragma once

#include "zpx/storage.h"

#include <cstdint>
#include <utility>
#include <vector>

class Chunk_Recorder : public ZPX_STORE_BUILDER
{
public:
    std::vector<std::pair<ZPX_ID, std::vector<uint8_t>>> Chunks;
    std::vector<ZPX_ID> Lists;
    int Open(const char*) override { return 0; }
    void Close() override {}
    void Begin_Chunk(ZPX_ID, ZPX_ID) override {}
    int Write_Chunk(ZPX_ID id, const void* data, uint32_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        Chunks.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
        return 0;
    }
    int Write(const void*, uint32_t) override { return 0; }
    int End_Chunk() override { return 0; }
    int Begin_List(ZPX_ID type, ZPX_REFERENCE*) override
    {
        Lists.push_back(type);
        return 0;
    }
    int End_List() override { return 0; }
    int Write_Reference(ZPX_REFERENCE*) override { return 0; }
    int Store_Object(ZPX_REFERENCE*) override { return 0; }
    void Begin_Progressive() override {}
    void End_Progressive() override {}
    void Set_Callback(ZPX_STORE_CALLBACK, void*) override {}

    /// The first chunk of the id, null when none was written.
    const std::vector<uint8_t>* Find(ZPX_ID id) const
    {
        for (const auto& chunk : Chunks)
            if (chunk.first == id)
                return &chunk.second;
        return nullptr;
    }
};
