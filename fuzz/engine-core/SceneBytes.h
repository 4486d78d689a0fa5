// The scene-file fuzz targets' common step: the input bytes read as a scene file through a fresh storage
// of the core (loaded once per process), giving the root object or null.
#pragma once

#include "zpx/collision.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"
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

/// Calls exercise(collision, matrix) on every collision of that kind in what Load_Root gave: the root itself
/// (no matrix), then each node's own collision below it (64 levels at most, its collision matrix), each node
/// also queried with a vertical segment through the node walk.
template <class Collision, class Exercise> void For_Each_Collision(ZPX_REFERENCE* root, ZPX_ID kind, Exercise exercise)
{
    if (root->Is_Kind_Of(kind))
        exercise(static_cast<Collision*>(root), nullptr);
    if (!root->Is_Kind_Of(zpx_id::NODE))
        return;
    auto walk = [&](auto& self, ZPX_NODE* node, int depth) -> void
    {
        if (node == nullptr || depth > 64)
            return;
        ZPX_REFERENCE* collision = node->Get_Collision();
        if (collision != nullptr && collision->Is_Kind_Of(kind))
        {
            exercise(static_cast<Collision*>(collision), node->Get_Collision_Matrix());
            ZPX_COLLISION_QUERY query;
            query.Segment_Start = ZPX_VECTOR(0, 0, 100, 1);
            query.Segment_End = ZPX_VECTOR(0, 0, -100, 1);
            (void)node->Collide(&query);
        }
        for (int i = 0; i < node->Child_Count(); ++i)
            self(self, node->Get_Child(i), depth + 1);
    };
    walk(walk, static_cast<ZPX_NODE*>(root), 0);
}
} // namespace fuzz_scene
