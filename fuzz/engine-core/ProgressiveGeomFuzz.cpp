// Fuzz target of the progressive geometry's chunks ('levl', 'splt', 'bone', 'wght'): the bytes are read as a
// scene file; every progressive geometry found (the root, or the geometry of a mesh in the node tree) is
// moved to full detail, halfway and back to its coarsest level, so the splits a file carries are applied
// and taken back.
#include "SceneBytes.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <cstddef>
#include <cstdint>

namespace
{
void Exercise(ZPX_REFERENCE* object)
{
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::PRGM))
        return;
    auto* g = static_cast<ZPX_PROGRESSIVE_GEOM*>(object);
    ZPX_PROGRESSIVE_LEVEL_STATE* level = g->Get_Level();
    (void)g->Set_Error_Level(level, 0.0f);
    (void)g->Set_Applied_Splits(g->Get_Split_Count() / 2);
    (void)g->Set_Error_Level(level, 1e30f);
    volatile uint32_t sum = 0;
    for (int i = 0; i < level->Face_Count * 6; ++i)
        sum = sum + level->Faces[i];
    if (g->Is_Kind_Of(zpx_id::PSKM))
    {
        auto* skin = static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(g);
        for (int i = 0; i < skin->Bone_Count(); ++i)
            sum = sum + uint32_t(skin->Get_Bone(i)->Count);
    }
}

void Walk(ZPX_NODE* node, int depth)
{
    if (node == nullptr || depth > 64)
        return;
    if (node->Is_Kind_Of(zpx_id::MESH))
        Exercise(static_cast<ZPX_MESH*>(node)->Get_Geometry());
    for (int i = 0; i < node->Child_Count(); ++i)
        Walk(node->Get_Child(i), depth + 1);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Walk(sector->Get_Member(i), depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZPX_REFERENCE* root = fuzz_scene::Load_Root(data, size);
    if (root != nullptr)
    {
        Exercise(root);
        if (root->Is_Kind_Of(zpx_id::NODE))
            Walk(static_cast<ZPX_NODE*>(root), 0);
        root->Release();
    }
    return 0;
}
