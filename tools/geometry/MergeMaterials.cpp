#include "geometry/MergeMaterials.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <new>

namespace
{
constexpr int32_t kTrue = 1;
constexpr int32_t kFalse = 0;
// The outermost geometry has depth 0 and depth 64 is still visited. The limit also ends the
// recursion if a multi geometry contains itself.
constexpr int kMax_Depth = 64; // multi geometries inside multi geometries

ZPX_REFERENCE* Create_Merge_Materials()
{
    return new (std::nothrow) MERGE_MATERIALS();
}

// Neither pointer may be null. A material with plugs equals no other. Diffuse counts only when no
// layer flag is set, and opacity only with face blending: opacities 0.5 and 1.0 differ with that
// flag and are ignored without it. Testing p's flags is enough, as q's are the same by then.
bool Equal(ZPX_MATERIAL* a, ZPX_MATERIAL* b)
{
    const ZPX_MATERIAL_PARAMETERS* p = a->Get_Parameters();
    const ZPX_MATERIAL_PARAMETERS* q = b->Get_Parameters();
    if (p->Flags != q->Flags || p->Mode != q->Mode || a->Plug_Count() != 0 || b->Plug_Count() != 0)
        return false;
    if ((p->Flags & ZPX_MATERIAL_LAYER_MASK) == 0 && !(p->Diffuse.r == q->Diffuse.r && p->Diffuse.g == q->Diffuse.g &&
                                                       p->Diffuse.b == q->Diffuse.b && p->Diffuse.a == q->Diffuse.a))
        return false;
    return (p->Flags & ZPX_MATERIAL_FACE_BLEND) == 0 || p->Opacity == q->Opacity;
}
} // namespace

ZPX_FIELD_INFO MERGE_MATERIALS::Fields[3] = {
    {ZPX_FIELD_OFFSET(MERGE_MATERIALS, m_Create_Null), ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'm', 'k', '0'), "create_null",
     &kTrue},
    {ZPX_FIELD_OFFSET(MERGE_MATERIALS, m_Rebuild_List), ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'r', 'b', 'l'), "rebuild_list",
     &kFalse},
    {ZPX_FIELD_OFFSET(MERGE_MATERIALS, m_Merge_Unnamed), ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'm', 'u', 'n'), "merge_unnamed",
     &kFalse},
};

ZPX_LABEL_CLASS_INFO MERGE_MATERIALS::Class_Info = {
    {zpx_tools_id::MTLM, nullptr, Create_Merge_Materials, "MERGE_MATERIALS", 3, Fields, nullptr, zpx_tools_id::SCEP, 0},
    "Merge Materials"};

MERGE_MATERIALS::MERGE_MATERIALS()
{
    Reset_Fields();
}

const ZPX_CLASS_INFO* MERGE_MATERIALS::Get_Class_Info() const
{
    return &Class_Info;
}

// Returns the material to use in place of the given one. For null that is one shared "NULL
// material", made on first need, or null when create_null is off or the object cannot be made.
ZPX_MATERIAL* MERGE_MATERIALS::Kept(ZPX_MATERIAL* material)
{
    if (material == nullptr)
    {
        if (m_Create_Null == 0)
            return nullptr;
        if (m_Null == nullptr)
        {
            ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
            ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::MATL) : nullptr;
            if (made == nullptr || !made->Is_Kind_Of(zpx_id::MATL))
            {
                if (made != nullptr)
                {
                    made->Add_Ref();
                    made->Release();
                }
                return nullptr;
            }
            m_Null = static_cast<ZPX_MATERIAL*>(made);
            // This reference belongs to m_Null until Process hands the material to the scene.
            m_Null->Add_Ref();
            m_Null->Set_Name("NULL material");
        }
        return m_Null;
    }
    for (ZPX_MATERIAL* kept : m_Kept)
        if (kept == material || Equal(kept, material))
            return kept;
    // Only a material without an equal gets here. With A, B equal to A, and C, the list becomes A,
    // C and B is answered with A.
    m_Kept.push_back(material);
    return material;
}

void MERGE_MATERIALS::Visit_Geometry(ZPX_GEOMETRY* geometry, int depth)
{
    if (geometry == nullptr || depth > kMax_Depth)
        return;
    if (geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        auto* editable = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        ZPX_FACE* faces = editable->Get_Faces();
        for (int i = 0; faces != nullptr && i < editable->Face_Count(); ++i)
        {
            ZPX_MATERIAL* kept = Kept(faces[i].Material);
            if (kept != faces[i].Material)
            {
                // kept cannot be null here: Kept returns null only for a null material, and then
                // the two are equal. The new reference is taken before the old one is dropped.
                kept->Add_Ref();
                if (faces[i].Material != nullptr)
                    faces[i].Material->Release();
                faces[i].Material = kept;
            }
        }
    }
    else if (geometry->Is_Kind_Of(zpx_id::PRIM))
    {
        auto* primitive = static_cast<ZPX_PRIMITIVE*>(geometry);
        ZPX_PRIMITIVE_COMMAND* commands = primitive->Get_Commands();
        // Commands without an object are passed over, so unlike faces they never receive the "NULL
        // material".
        for (int i = 0; commands != nullptr && i < primitive->Command_Count(); ++i)
            if (commands[i].Op == ZPX_PRIM_MATERIAL && commands[i].Object != nullptr &&
                commands[i].Object->Is_Kind_Of(zpx_id::MATL))
            {
                auto* material = static_cast<ZPX_MATERIAL*>(commands[i].Object);
                ZPX_MATERIAL* kept = Kept(material);
                if (kept != material && kept != nullptr)
                {
                    kept->Add_Ref();
                    commands[i].Object = kept;
                    material->Release();
                }
            }
    }
    else if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Visit_Geometry(multi->Get_Part(i), depth + 1);
    }
}

// The node must not be null; callers test that. A mesh reached both as a child and as a sector
// member does no harm, since Kept answers a material already in its list with that same material.
void MERGE_MATERIALS::Visit_Node(ZPX_NODE* node)
{
    if (node->Is_Kind_Of(zpx_id::MESH))
        Visit_Geometry(static_cast<ZPX_MESH*>(node)->Get_Geometry(), 0);
    for (int i = 0; i < node->Child_Count(); ++i)
        if (ZPX_NODE* child = node->Get_Child(i))
            Visit_Node(child);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            if (ZPX_NODE* member = sector->Get_Member(i))
                Visit_Node(member);
    }
}

// Changes the scene in place and returns it; for a null scene it returns null and sets
// m_Stop_Code.
ZPX_SCENE* MERGE_MATERIALS::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    if (scene == nullptr)
    {
        m_Stop_Code = ZPX_ERROR_FAILED;
        return nullptr;
    }
    m_Kept.clear();
    // The scene's own list first, so that its materials are the ones kept.
    for (int i = 0; i < scene->Material_Count(); ++i)
        if (ZPX_MATERIAL* material = scene->Get_Material(i))
            Kept(material);
    Visit_Node(scene);
    // Set only if some face had no material. The scene's list gets it once, after the walk, before
    // this object's reference is dropped; clearing the pointer makes the next run create its own.
    if (m_Null != nullptr)
    {
        scene->Add_Material(m_Null);
        m_Null->Release();
        m_Null = nullptr;
    }
    m_Kept.clear();
    return scene;
}
