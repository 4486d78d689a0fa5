// Prune nodes ('PRUN'): a bounding sphere around what hangs below, and a draw callback.
#include "kernel/CoreClasses.h"
#include "scene/NodeWalk.h"
#include "scene/SphereMath.h"
#include "zpx/geometry.h"

#include <cmath>
#include <new>

namespace
{
const float kUnitSphere[5] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

// Deriving from ZPX_PRUNE lets Fill name m_Sphere as a member when it takes the offset.
struct Prune_Fields : ZPX_PRUNE
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Prune_Fields, m_Sphere), zpx_field::Sphere, "sphere", kUnitSphere};
    }
};
// Sized for the one entry Fill writes, so a new field needs a larger array. The entry is set only
// when g_Prune_Fields_Init is constructed during static initialisation.
ZPX_FIELD_INFO g_Prune_Fields[1];
struct Prune_Fields_Init
{
    Prune_Fields_Init() { Prune_Fields::Fill(g_Prune_Fields); }
} g_Prune_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_PRUNE::Class_Info);
} // namespace

ZPX_PRUNE::ZPX_PRUNE()
{
    Reset_Fields();
}

ZPX_CLASS(ZPX_PRUNE, zpx_id::PRUN, zpx_id::NODE, g_Prune_Fields);

int ZPX_PRUNE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_NODE::Copy(source, clonage);
    // A source that is not a prune node still copies as a node, and this node's callback stays as
    // it was.
    if (result == ZPX_OK && source->Is_Kind_Of(zpx_id::PRUN))
    {
        auto* other = static_cast<ZPX_PRUNE*>(source);
        // Both pointers are copied as they are, so the copy calls back with the same user data as
        // its source.
        m_Callback = other->m_Callback;
        m_User = other->m_User;
    }
    return result;
}

int ZPX_PRUNE::Set_Draw_Callback(ZPX_PRUNE_DRAW_CALLBACK callback, void* user)
{
    m_Callback = callback;
    // Clearing the callback drops the user pointer too, so no stale one is kept.
    m_User = callback != nullptr ? user : nullptr;
    return ZPX_OK;
}

int ZPX_PRUNE::Refresh()
{
    // Each mesh's geometry sphere is brought into this node's space, then one sphere is grown around them.
    ZPX_MATRIX to_local = Get_World_Matrix()->Get_Inverse();
    std::vector<ZPX_SPHERE> spheres;
    zpx_core::Walk_Nodes(this,
                         [&](ZPX_NODE* node)
                         {
                             if (node->Is_Kind_Of(zpx_id::MESH))
                             {
                                 ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
                                 if (geometry != nullptr)
                                 {
                                     geometry->Refresh();
                                     // For unrotated, unscaled nodes, a mesh at x = 13 under a
                                     // prune node at x = 10 gets its sphere shifted by 3.
                                     ZPX_MATRIX to_prune = *node->Get_Object_Matrix() * to_local;
                                     spheres.push_back(
                                         zpx_core::Transform_Sphere(*geometry->Get_Bounding_Sphere(), to_prune));
                                 }
                             }
                             // Walking on below a mesh includes the meshes hanging from it, and
                             // hidden nodes count too.
                             return zpx_core::Walk_Step::Go_On;
                         });
    // With no mesh geometry below, the previous sphere stays and the result is still ZPX_OK.
    if (!spheres.empty())
        m_Sphere = zpx_core::Enclose_Spheres(spheres.data(), spheres.size());
    return ZPX_OK;
}
