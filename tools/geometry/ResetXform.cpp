#include "geometry/ResetXform.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/keys.h"
#include "zpx/light.h"
#include "zpx/scene.h"
#include "zpx/skin.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

constexpr uint32_t kNode_Flag_2 = 2;

// The node's transform field, copied (matrix and flag word).
ZPX_TRANSFORM Transform_Of(ZPX_NODE* node)
{
    const void* value = node->Get_Field_Value(zpx_field::Transform);
    return value != nullptr ? *static_cast<const ZPX_TRANSFORM*>(value) : ZPX_TRANSFORM_IDENTITY;
}

// Assignment keeps all sixteen elements (the copy constructor would force the fourth column).
ZPX_MATRIX Without_Translation(const ZPX_MATRIX& m)
{
    ZPX_MATRIX r;
    r = m;
    r.m[12] = ZPX_VECTOR_0.x;
    r.m[13] = ZPX_VECTOR_0.y;
    r.m[14] = ZPX_VECTOR_0.z;
    r.m[15] = ZPX_VECTOR_0.w;
    return r;
}

// Largest length of the first three rows: the largest axis scale.
float Max_Scale(const ZPX_MATRIX& m)
{
    float best = 0.0f;
    for (int i = 0; i < 3; ++i)
        best = std::max(best, std::sqrt(m.m[i * 4] * m.m[i * 4] + m.m[i * 4 + 1] * m.m[i * 4 + 1] +
                                        m.m[i * 4 + 2] * m.m[i * 4 + 2]));
    return best;
}

// The 3x3 inverse transpose: normals move with it so they stay perpendicular to the moved surfaces under a
// scale that is not the same on every axis.
ZPX_MATRIX Normal_Matrix(const ZPX_MATRIX& m)
{
    const ZPX_MATRIX inverse = Without_Translation(m).Get_Inverse();
    ZPX_MATRIX n;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            n.m[i * 4 + j] = inverse.m[j * 4 + i];
    return n;
}

bool Same_Matrix(const ZPX_MATRIX& a, const ZPX_MATRIX& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > 1e-6f * std::max(1.0f, std::fabs(a.m[i])))
            return false;
    return true;
}

void Transform_Vertices(ZPX_VERTEX_DATA& data, const ZPX_MATRIX& b, const ZPX_MATRIX& normal_matrix)
{
    for (int32_t i = 0; i < data.Position_Count && data.Positions != nullptr; ++i)
    {
        ZPX_VECTOR& p = data.Positions[i];
        p.Set_Transform(ZPX_VECTOR(p.x, p.y, p.z, 1.0f), b);
    }
    for (int32_t i = 0; i < data.Normal_Count && data.Normals != nullptr; ++i)
    {
        ZPX_VECTOR& n = data.Normals[i];
        n.Set_Transform(ZPX_VECTOR(n.x, n.y, n.z, 1.0f), normal_matrix);
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length != 0.0f)
        {
            n.x /= length;
            n.y /= length;
            n.z /= length;
        }
    }
}
} // namespace

ZPX_LABEL_CLASS(RESET_XFORM, zpx_tools_id::RXFR, zpx_tools_id::SCEP, ZPX_NO_FIELDS, "Reset Xform");

RESET_XFORM::RESET_XFORM()
{
    Reset_Fields();
}

const FIELD_PAGE::LAYOUT& RESET_XFORM::Page_Layout()
{
    static const platform::DialogTemplate dialog_template = {"", 186, 40, "MS Sans Serif", 8, {}};
    static const FIELD_PAGE::LAYOUT layout = {&dialog_template, {}, 0, {}};
    return layout;
}

int RESET_XFORM::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "RESET_XFORM::Create_Dialog");
}

int RESET_XFORM::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

void RESET_XFORM::Collect_Skin_Bones(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    if (node->Is_Kind_Of(zpx_id::MESK))
    {
        auto* skin = static_cast<ZPX_SKIN_MESH*>(node);
        for (int i = skin->Bone_Count(); i-- > 0;)
            (void)m_Skin_Bones.Push(skin->Get_Bone(i)); // a failed growth only leaves the bone out
    }
    for (int i = node->Child_Count(); i-- > 0;)
        Collect_Skin_Bones(node->Get_Child(i));
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Collect_Skin_Bones(sector->Get_Member(i));
    }
}

ZPX_SCENE* RESET_XFORM::Process(ZPX_SCENE* scene)
{
    m_Skin_Bones.Count = 0;
    m_Baked.clear();
    Collect_Skin_Bones(scene);
    ZPX_SCENE* result = SCENE_PROCESSOR::Process(scene);
    m_Baked.clear();
    return result;
}

void RESET_XFORM::Keep_Translation(ZPX_NODE* node, const ZPX_VECTOR& t)
{
    ZPX_TRANSFORM only = ZPX_TRANSFORM_IDENTITY;
    only.m[12] = t.x;
    only.m[13] = t.y;
    only.m[14] = t.z;
    only.m[15] = 1.0f;
    only.flags &= ~ZPX_TRANSFORM_SCALES;
    (void)node->Set_Field_Value(zpx_field::Transform, &only); // a node always has its transform field
    (void)node->Clear_Flags(kNode_Flag_2);
}

void RESET_XFORM::Hand_Down(ZPX_NODE* node, const ZPX_MATRIX& m)
{
    const ZPX_MATRIX r = Without_Translation(m);
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        ZPX_NODE* child = node->Get_Child(i);
        if (child == nullptr)
            continue;
        (void)child->Get_Local_Matrix();
        ZPX_TRANSFORM k = Transform_Of(child);
        k *= r;
        (void)child->Set_Field_Value(zpx_field::Transform, &k);
    }
}

int RESET_XFORM::Process_Node(ZPX_NODE* node)
{
    if (node == nullptr)
        return 0;
    const ZPX_TRANSFORM m = Transform_Of(node);
    const ZPX_VECTOR t = m.Get_Translation();
    ZPX_PLUG* plug = node->Find_Plug(zpx_field::Transform);
    if (plug != nullptr && plug->Object != nullptr)
        return 0;
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        if (Bake_Mesh(node) == 0)
            Hand_Down(node, m);
        return 0;
    }
    if (node->Is_Kind_Of(zpx_id::CAME) || node->Is_Kind_Of(zpx_id::LSPO) || node->Is_Kind_Of(zpx_id::SONO))
        return 0;
    for (int32_t i = 0; i < m_Skin_Bones.Count; ++i)
        if (m_Skin_Bones[i] == node)
            return 0;
    Hand_Down(node, m);
    Keep_Translation(node, t);
    return 0;
}

const RESET_XFORM::BAKED* RESET_XFORM::Find_Baked(const ZPX_GEOMETRY* geometry) const
{
    for (const BAKED& baked : m_Baked)
        if (baked.Geometry == geometry)
            return &baked;
    return nullptr;
}

void RESET_XFORM::Bake_Geometry(ZPX_GEOMETRY* geometry, const ZPX_MATRIX& b)
{
    if (geometry == nullptr || Find_Baked(geometry) != nullptr)
        return;
    try
    {
        m_Baked.push_back({geometry, b});
    }
    catch (const std::bad_alloc&)
    {
        // Not remembering it only means a second mesh sharing it would bake it again.
    }
    // Nothing to bake under the identity: renormalising normals that are normal already changed their last bit
    // at every run, so that a second run never gave the same scene.
    bool identity = true;
    for (int i = 0; i < 16 && identity; ++i)
        identity = b.m[i] == ZPX_MATRIX_IDENTITY.m[i];
    if (identity)
        return;
    Transform_Vertices(*geometry->Get_Vertex_Data(), b, Normal_Matrix(b));
    // The centre moves with the vertices: a sphere kept at its old centre would no longer hold a geometry
    // rotated or scaled about the origin, and the renderer would cull a visible mesh.
    if (ZPX_SPHERE* sphere = geometry->Get_Bounding_Sphere())
    {
        const ZPX_VECTOR c = sphere->centre;
        sphere->centre.Set_Transform(ZPX_VECTOR(c.x, c.y, c.z, 1.0f), b);
        sphere->radius *= Max_Scale(b);
    }
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Bake_Geometry(multi->Get_Part(i), b);
    }
}

int RESET_XFORM::Bake_Mesh(ZPX_NODE* node)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return 1;
    auto* mesh = static_cast<ZPX_MESH*>(node);
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    if (geometry == nullptr || geometry->Is_Kind_Of(zpx_id::STGM) || geometry->Is_Kind_Of(zpx_id::SKIM) ||
        geometry->Is_Kind_Of(zpx_id::PSKM))
        return 1;
    const ZPX_TRANSFORM m = Transform_Of(node);
    const ZPX_VECTOR t = m.Get_Translation();
    const ZPX_MATRIX r = Without_Translation(m);
    // Geometry is drawn with offset x world: baking O R O^-1 keeps the offset where it applies.
    ZPX_MATRIX b = r;
    if (const ZPX_MATRIX* offset = node->Get_Offset_Matrix())
    {
        ZPX_MATRIX o;
        o = *offset;
        b.Set_Mult(o, r);
        b.Set_Mult(b, o.Get_Inverse());
    }
    // A geometry baked already for another mesh: the same matrix needs nothing more; another matrix needs a
    // copy of the geometry, baked with its own.
    if (const BAKED* baked = Find_Baked(geometry); baked != nullptr && !Same_Matrix(baked->Matrix, b))
    {
        ZPX_REFERENCE* copy = zpx_tools::Get_Kernel()->Clone(geometry);
        if (copy == nullptr || !copy->Is_Kind_Of(zpx_id::GEOM) ||
            mesh->Set_Geometry(static_cast<ZPX_GEOMETRY*>(copy)) != ZPX_OK)
        {
            if (copy != nullptr)
                copy->Release();
            return 1;
        }
        geometry = static_cast<ZPX_GEOMETRY*>(copy);
        // The copy holds the vertices as the other mesh baked them: undo that first.
        ZPX_MATRIX undo = baked->Matrix.Get_Inverse();
        undo.Set_Mult(undo, b);
        b = undo;
    }
    Bake_Geometry(geometry, b);
    // Morph targets hold positions and normals in the mesh's space too.
    if (ZPX_PLUG* plug = node->Find_Plug(zpx_plug::Morph))
        if (ZPX_MORPH_KEYS* morph = Zpx_Morph_Keys_Of(plug->Object))
            for (int i = 0; i < morph->Target_Count(); ++i)
                Bake_Geometry(morph->Get_Target(i), b);
    Keep_Translation(node, t);
    return 0;
}
