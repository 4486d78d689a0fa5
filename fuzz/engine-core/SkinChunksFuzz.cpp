// Fuzz target of the skin chunks ('segm' and 'bone' of skinned primitives, 'bons' of skinned mesh nodes): the
// bytes are read as a scene file; every skinned mesh node found has its bones named, its skinned primitive's
// ranges checked and, when they fit, walked over the vertex positions, and the skin bound to the node's bones.
#include "SceneBytes.h"
#include "zpx/scene.h"
#include "zpx/skin.h"

#include <cstddef>
#include <cstdint>

namespace
{
void Exercise_Skin(ZPX_SKINNED_PRIMITIVE* skin, ZPX_SKIN_MESH* node)
{
    volatile float sum = 0;
    if (skin->Check_Ranges() == 0)
    {
        const ZPX_VERTEX_DATA* data = skin->Get_Vertex_Data();
        for (int s = 0; s < skin->Segment_Count(); ++s)
        {
            const ZPX_SKIN_SEGMENT* segment = skin->Get_Segment(s);
            for (int32_t v = segment->First_Vertex; v < segment->First_Vertex + segment->Vertex_Count; ++v)
                sum = sum + data->Positions[v].x;
        }
        for (int b = 0; b < skin->Bone_Count(); ++b)
        {
            const ZPX_BONE_RECORD* bone = skin->Get_Bone(b);
            for (int32_t v = bone->First; v < bone->First + bone->Count; ++v)
                sum = sum + data->Positions[v].y;
        }
    }
    if (node != nullptr)
        (void)skin->Bind(node, node->Get_Bones());
}

void Walk(ZPX_NODE* node, int depth)
{
    if (node == nullptr || depth > 64)
        return;
    if (node->Is_Kind_Of(zpx_id::MESK))
    {
        auto* skin_node = static_cast<ZPX_SKIN_MESH*>(node);
        volatile size_t names = 0;
        for (int i = 0; i < skin_node->Bone_Count(); ++i)
            if (ZPX_NODE* bone = skin_node->Get_Bone(i))
                names = names + (bone->Get_Name() != nullptr ? 1 : 0);
        ZPX_GEOMETRY* geometry = skin_node->Get_Geometry();
        if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::SKIM))
            Exercise_Skin(static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry), skin_node);
    }
    else if (node->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::SKIM))
            Exercise_Skin(static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry), nullptr);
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
        if (root->Is_Kind_Of(zpx_id::SKIM))
            Exercise_Skin(static_cast<ZPX_SKINNED_PRIMITIVE*>(root), nullptr);
        if (root->Is_Kind_Of(zpx_id::NODE))
            Walk(static_cast<ZPX_NODE*>(root), 0);
        root->Release();
    }
    return 0;
}
