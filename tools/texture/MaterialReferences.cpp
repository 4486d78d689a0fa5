/*
 * Finds the slots under a node that name a material or a texture unit, asks a callback what
 * belongs there and swaps the reference when the answer differs. Visit_Materials and
 * Visit_Textures deal with the node itself, then recurse through Visit_Below; the geometry walks
 * choose a branch by kind and descend into the parts of a multi-geometry. Slots written directly
 * go through Replace, which keeps the reference counts balanced, so a callback returns a plain
 * pointer without adding a reference. Callbacks must accept null, since empty slots are passed to
 * them too.
 */
#include "texture/MaterialReferences.h"

#include "zpx/fx.h"
#include "zpx/geometry.h"
#include "zpx/material.h"
#include "zpx/scene.h"

namespace zpx_materials
{
namespace
{
// Puts replacement into a held slot when it differs from what the slot holds.
template <class T> void Replace(T*& slot, T* replacement)
{
    // Callbacks that only collect return what they were given and end here, with no reference
    // count touched.
    if (replacement == slot)
        return;
    // The new object is held before the old one is released, because the old one might have the
    // last reference to it. A null replacement simply empties the slot.
    if (replacement != nullptr)
        reinterpret_cast<ZPX_REFERENCE*>(replacement)->Add_Ref();
    T* old = slot;
    // The slot is rewritten before the release, so it never names an object that the release may
    // have destroyed.
    slot = replacement;
    if (old != nullptr)
        reinterpret_cast<ZPX_REFERENCE*>(old)->Release();
}

void Replace_Object(ZPX_REFERENCE*& slot, ZPX_REFERENCE* replacement)
{
    Replace(slot, replacement);
}

// Covers one level only: going deeper is up to visit_node, which calls the full walk again on each
// node it receives. Null entries are skipped here.
template <class VISIT_NODE> void Visit_Below(ZPX_NODE* node, VISIT_NODE&& visit_node)
{
    for (int i = 0; i < node->Child_Count(); ++i)
        if (ZPX_NODE* child = node->Get_Child(i))
            visit_node(child);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            if (ZPX_NODE* member = sector->Get_Member(i))
                visit_node(member);
    }
}

void Visit_Geometry_Textures(ZPX_GEOMETRY* geometry, const TEXTURE_VISIT& visit)
{
    if (geometry == nullptr)
        return;
    if (geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        ZPX_FACE* faces = complex->Get_Faces();
        // The slot is bound by reference, so Replace writes into the face itself and not into a
        // copy of the pointer.
        for (int f = 0; f < complex->Face_Count(); ++f)
            for (ZPX_TEXTURE_UNIT*& slot : faces[f].Textures)
                Replace(slot, visit(slot));
    }
    else if (geometry->Is_Kind_Of(zpx_id::PRIM))
    {
        auto* primitive = static_cast<ZPX_PRIMITIVE*>(geometry);
        ZPX_PRIMITIVE_COMMAND* commands = primitive->Get_Commands();
        // One command array mixes operations, so the op is tested before Object is taken for a
        // texture unit.
        for (int c = 0; c < primitive->Command_Count(); ++c)
            if (Zpx_Is_State_Op(commands[c].Op, ZPX_PRIM_TEXTURE))
                Replace_Object(commands[c].Object, reinterpret_cast<ZPX_REFERENCE*>(
                                                       visit(reinterpret_cast<ZPX_TEXTURE_UNIT*>(commands[c].Object))));
    }
    else if (geometry->Is_Kind_Of(zpx_id::STGM))
    {
        ZPX_STATIC_TABLES* tables = static_cast<ZPX_STATIC_GEOM*>(geometry)->Get_Tables();
        // The visit happens once per table position, so an object listed at two positions is
        // offered to the callback twice.
        for (int32_t i = 0; i < tables->Textures.Count; ++i)
            Replace(tables->Textures.Items[i], visit(tables->Textures.Items[i]));
    }
    else if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Visit_Geometry_Textures(multi->Get_Part(i), visit);
    }
}
} // namespace

// Can be called for a lone geometry, with no node around it. The kinds are tried in order and the
// first match decides, so a geometry takes one branch at most.
void Visit_Geometry_Materials(ZPX_GEOMETRY* geometry, const MATERIAL_VISIT& visit)
{
    if (geometry == nullptr)
        return;
    if (geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        ZPX_FACE* faces = complex->Get_Faces();
        for (int f = 0; f < complex->Face_Count(); ++f)
            Replace(faces[f].Material, visit(faces[f].Material));
    }
    else if (geometry->Is_Kind_Of(zpx_id::PRIM))
    {
        auto* primitive = static_cast<ZPX_PRIMITIVE*>(geometry);
        ZPX_PRIMITIVE_COMMAND* commands = primitive->Get_Commands();
        // Only a material command's Object may be cast to a material; the other commands are
        // passed over.
        for (int c = 0; c < primitive->Command_Count(); ++c)
            if (commands[c].Op == ZPX_PRIM_MATERIAL)
                Replace_Object(commands[c].Object, reinterpret_cast<ZPX_REFERENCE*>(
                                                       visit(reinterpret_cast<ZPX_MATERIAL*>(commands[c].Object))));
    }
    else if (geometry->Is_Kind_Of(zpx_id::STGM))
    {
        ZPX_STATIC_TABLES* tables = static_cast<ZPX_STATIC_GEOM*>(geometry)->Get_Tables();
        for (int32_t i = 0; i < tables->Materials.Count; ++i)
            Replace(tables->Materials.Items[i], visit(tables->Materials.Items[i]));
    }
    else if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Visit_Geometry_Materials(multi->Get_Part(i), visit);
    }
}

void Visit_Materials(ZPX_NODE* node, const MATERIAL_VISIT& visit)
{
    if (node == nullptr)
        return;
    if (node->Is_Kind_Of(zpx_id::MESH))
        Visit_Geometry_Materials(static_cast<ZPX_MESH*>(node)->Get_Geometry(), visit);
    else if (node->Is_Kind_Of(zpx_id::FXQP))
    {
        auto* particles = static_cast<ZPX_PARTICLE_SYSTEM*>(node);
        // A particle system gives out the pointer and not its slot, so Replace cannot be used. A
        // changed answer goes back through Set_Material, and an unchanged one causes no call.
        ZPX_MATERIAL* material = particles->Get_Material();
        ZPX_MATERIAL* replacement = visit(material);
        if (replacement != material)
            particles->Set_Material(replacement);
    }
    // A geometry shared by two meshes would be visited once for each, so a replacing callback must
    // leave its own answers alone: if A is mapped to B, B must map to B.
    Visit_Below(node, [&](ZPX_NODE* below) { Visit_Materials(below, visit); });
}

void Visit_Textures(ZPX_NODE* node, bool effects, const TEXTURE_VISIT& visit)
{
    if (node == nullptr)
        return;
    // The effect branches drop the callback's answer, so they serve callbacks that collect
    // textures, not those that replace them.
    if (node->Is_Kind_Of(zpx_id::MESH))
        Visit_Geometry_Textures(static_cast<ZPX_MESH*>(node)->Get_Geometry(), visit);
    else if (effects && node->Is_Kind_Of(zpx_id::FXLT))
        (void)visit(static_cast<ZPX_LIGHT_EFFECT*>(node)->Get_Texture());
    else if (effects && node->Is_Kind_Of(zpx_id::FXQP)) // particle systems and projectors
        (void)visit(static_cast<ZPX_PARTICLE_SYSTEM*>(node)->Get_Texture());
    Visit_Below(node, [&](ZPX_NODE* below) { Visit_Textures(below, effects, visit); });
}

} // namespace zpx_materials
