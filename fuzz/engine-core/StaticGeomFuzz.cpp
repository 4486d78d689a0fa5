// Fuzz target of the static geometry's tree information chunk ('sinf' of 'STGM', read with its tables): the
// bytes are read as a scene file; every static geometry found, on a mesh or as the root, has its draw records
// followed to the tables they name, each item's records walked through their sizes and its spheres read, and
// its bounding sphere made again from its items.
#include "SceneBytes.h"
#include "zpx/geometry.h"
#include "zpx/scene.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
void Exercise(ZPX_STATIC_GEOM* geometry)
{
    ZPX_STATIC_TABLES* tables = geometry->Get_Tables();
    volatile uint32_t sum = 0;
    for (int32_t r = 0; r < tables->Draw_Records.Count; ++r)
    {
        const ZPX_STATIC_DRAW_RECORD& record = tables->Draw_Records.Items[r];
        const int32_t index = int32_t(record.Index());
        switch (record.Op())
        {
        case ZPX_STATIC_OP_MATERIAL:
            sum = sum + (index < tables->Materials.Count && tables->Materials.Items[index] != nullptr);
            break;
        case ZPX_STATIC_OP_TEXTURE:
            sum = sum + (index < tables->Textures.Count && tables->Textures.Items[index] != nullptr);
            break;
        case ZPX_STATIC_OP_BLEND:
            sum = sum + (index < tables->Blends.Count ? tables->Blends.Items[index] : 0u);
            break;
        default:
            sum = sum + (index < tables->Items.Count && tables->Items.Items[index] != nullptr);
            break;
        }
    }
    for (int l = 0; l < geometry->Light_Set_Count(); ++l)
        sum = sum + (geometry->Get_Light_Set(l) != nullptr);
    for (int32_t i = 0; i < tables->Items.Count; ++i)
    {
        const ZPX_STATIC_ITEM* item = tables->Items.Items[i];
        if (item == nullptr)
            continue;
        sum = sum + item->Lit;
        for (int32_t s = 0; s < item->Spheres.Count; ++s)
        {
            sum = sum + uint32_t(item->Spheres.Items[s].radius > 0.0f);
        }
        // The item's records one after the other, each as long as its kind says.
        for (uint32_t at = 0; at + 4 <= item->Block_Size;)
        {
            uint32_t head;
            std::memcpy(&head, item->Block + at, sizeof head);
            const uint32_t bytes = Zpx_Block_Record_Size(head & 7u);
            if (bytes == 0 || bytes > item->Block_Size - at)
                break;
            sum = sum + (head >> 17);
            at += bytes;
        }
    }
    (void)geometry->Get_Max_Element_Vertices();
    (void)geometry->Finish();
}

void Walk(ZPX_NODE* node, int depth)
{
    if (node == nullptr || depth > 64)
        return;
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::STGM))
            Exercise(static_cast<ZPX_STATIC_GEOM*>(geometry));
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        Walk(node->Get_Child(i), depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZPX_REFERENCE* root = fuzz_scene::Load_Root(data, size);
    if (root != nullptr)
    {
        if (root->Is_Kind_Of(zpx_id::STGM))
            Exercise(static_cast<ZPX_STATIC_GEOM*>(root));
        if (root->Is_Kind_Of(zpx_id::NODE))
            Walk(static_cast<ZPX_NODE*>(root), 0);
        root->Release();
    }
    return 0;
}
