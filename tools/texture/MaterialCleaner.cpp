/*
 * Repairs the faces of editable meshes in place. Process starts Clean_Node at the scene; it hands
 * the faces of each CXGM geometry to Clean_Face, then goes down into the node's children and, for
 * a sector, its members. Within a face the order matters: the slot's kind is checked first, then
 * the blend flag, then the stage count, and the count settled there decides how many
 * texture-coordinate channels the geometry must have.
 */
#include "texture/MaterialCleaner.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <new>

namespace
{

constexpr int32_t kBlend_Source_Alpha = 5;
constexpr int32_t kBlend_Inverse_Source_Alpha = 6;
constexpr int32_t kBlend_Last = 13;
} // namespace

ZPX_LABEL_CLASS(MATERIAL_CLEANER, zpx_tools_id::MTCL, zpx_tools_id::SCEP, ZPX_NO_FIELDS, "Material Cleaner");

MATERIAL_CLEANER::MATERIAL_CLEANER()
{
    Reset_Fields();
}

void MATERIAL_CLEANER::Clean_Face(ZPX_COMPLEX_GEOM* geometry, ZPX_FACE& face)
{
    ZPX_MATERIAL* material = face.Material;
    if (material == nullptr)
        return;
    // The kind is asked before any material method is called, because a texture unit in this slot
    // is no material, whatever the slot's declared type says.
    if (reinterpret_cast<ZPX_REFERENCE*>(material)->Is_Kind_Of(zpx_id::TEXU))
    {
        face.Material = nullptr;
        reinterpret_cast<ZPX_REFERENCE*>(material)->Release();
        return;
    }
    uint32_t flags = material->Get_Flags();
    if ((flags & ZPX_MATERIAL_FACE_BLEND) != 0)
    {
        if ((flags & ZPX_MATERIAL_ALPHA) != 0)
        {
            // The flag goes from the material itself, so other faces sharing it see the change
            // too. The local word is updated as well because a copy made further down gets its
            // flags from it.
            flags &= ~uint32_t(ZPX_MATERIAL_FACE_BLEND);
            material->Set_Flags(flags);
        }
        else
        {
            // The two factors are checked separately: 14 in Blend_A becomes 5 while a 1 in Blend_B
            // stays.
            if (int32_t(face.Blend_A[0]) < 0 || int32_t(face.Blend_A[0]) > kBlend_Last)
                face.Blend_A[0] = kBlend_Source_Alpha;
            if (int32_t(face.Blend_B[0]) < 0 || int32_t(face.Blend_B[0]) > kBlend_Last)
                face.Blend_B[0] = kBlend_Inverse_Source_Alpha;
        }
    }
    // Counting stops at the first empty unit. With 3 declared stages and textures in units 0 and
    // 2, present ends at 1. It cannot pass stages, so a declared count is only ever lowered.
    uint32_t stages = (flags & ZPX_MATERIAL_LAYER_MASK) >> ZPX_MATERIAL_LAYER_SHIFT;
    uint32_t present = 0;
    // A face has 8 stages while the flags can declare up to 15: counting past the 8th would read beyond the
    // face's texture units.
    while (present < stages && present < 8 && face.Textures[present] != nullptr)
        ++present;
    // The material may be shared by faces whose textures do match, so the lower count goes onto a
    // copy made for this face alone.
    if (present != stages)
    {
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        ZPX_REFERENCE* copy = kernel != nullptr ? kernel->Clone(material) : nullptr;
        if (copy == nullptr || !copy->Is_Kind_Of(zpx_id::MATL))
        {
            if (copy != nullptr)
            {
                copy->Add_Ref();
                copy->Release();
            }
            zpx_tools::Tool_Log("MATERIAL_CLEANER: a material cannot be copied; the face keeps it");
            return;
        }
        // This reference becomes the face's own; the face's hold on the old material is dropped
        // only after the slot names the copy.
        copy->Add_Ref();
        auto* own = static_cast<ZPX_MATERIAL*>(copy);
        own->Set_Flags((flags & ~uint32_t(ZPX_MATERIAL_LAYER_MASK)) | (present << ZPX_MATERIAL_LAYER_SHIFT));
        face.Material = own;
        material->Release();
        stages = present;
    }
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    uint32_t channels = (data->Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT;
    // Channels are only added. With 1 channel and 2 stages, channel 1 is created with as many
    // entries as channel 0.
    if (channels < stages)
    {
        // Channel 0 holding no entry gives the new channels one too: with none, the indices set to 0 below
        // would name an entry that does not exist (a read past the coordinates when the face is drawn).
        int count = channels == 0 || data->Uv[0].Count <= 0 ? 1 : data->Uv[0].Count;
        // Only the texture-coordinate channels are named: positions, normals and colours stay as they are.
        if (geometry->Set_Vertex_Components(stages << ZPX_VERTEX_UV_SHIFT, count) != 0)
        {
            zpx_tools::Tool_Log("MATERIAL_CLEANER: no room for %u texture-coordinate channels", stages);
            return;
        }
        for (uint32_t s = channels; s < stages; ++s)
            face.Uv[s][0] = face.Uv[s][1] = face.Uv[s][2] = 0;
    }
}

void MATERIAL_CLEANER::Clean_Node(ZPX_NODE* node)
{
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::CXGM))
        {
            auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
            for (int f = 0; f < complex->Face_Count(); ++f)
                Clean_Face(complex, *complex->Get_Face(f));
        }
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        if (ZPX_NODE* child = node->Get_Child(i))
            Clean_Node(child);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            if (ZPX_NODE* member = sector->Get_Member(i))
                Clean_Node(member);
    }
}

ZPX_SCENE* MATERIAL_CLEANER::Process(ZPX_SCENE* scene)
{
    // Changes are made in place, so the same pointer comes back, null included.
    if (scene != nullptr)
        Clean_Node(scene);
    return scene;
}
