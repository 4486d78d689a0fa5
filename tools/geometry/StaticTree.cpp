// The static geometry's grouping hierarchy: elements sorted by material, texture unit, blend pair and vertex
// format, each checked against its index stream and vertex data; the helpers the tree building and the records
// share; and the owners of the trees and records.
#include "frame/ToolContext.h"
#include "geometry/StaticTreeParts.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>

namespace zpx_static
{
namespace detail
{
// The link goes one way: the child knows its parent, but the parent's Children does not list it
// yet. Callers hold the result in a unique_ptr until it is listed, so an insertion that throws
// does not leak it.
GROUP* New_Group(GROUP* parent, uint32_t kind, uintptr_t key)
{
    auto* group = new GROUP();
    group->Parent = parent;
    group->Kind = kind;
    group->Key = key;
    return group;
}
} // namespace detail

namespace
{
using namespace detail;

// The key is a material pointer stored as an integer. Key 0, the group for "no material", gives no
// flags and so sorts with the plain materials.
uint32_t Material_Parameter_Flags(uintptr_t key)
{
    auto* material = reinterpret_cast<ZPX_MATERIAL*>(key);
    return material != nullptr ? material->Get_Parameters()->Flags : 0u;
}

// New groups keep the root in three runs: flags without 0x18 first, then 0x8 alone, then those
// with 0x10, which wins when both bits are set. Adding A (0), B (0x10), C (0x8) and D (0) gives D,
// A, C, B. The flag scan reads each child's Key as a material, so the root must hold material
// groups only.
GROUP* Find_Material_Group(GROUP* root, ZPX_MATERIAL* material)
{
    uintptr_t key = reinterpret_cast<uintptr_t>(material);
    for (size_t i = root->Children.size(); i-- > 0;)
        if ((root->Children[i]->Kind & 0xffff) == GROUP_MATERIAL && root->Children[i]->Key == key)
            return root->Children[i];
    std::unique_ptr<GROUP> group(New_Group(root, GROUP_MATERIAL, key));
    uint32_t flags = Material_Parameter_Flags(key);
    auto& children = root->Children;
    if ((flags & 0x10) != 0)
        children.push_back(group.get());
    else if ((flags & 0x8) == 0)
        children.insert(children.begin(), group.get());
    else
    {
        // Stops at the first child with either bit, so the newest 0x8 group comes before older
        // ones but after every plain group.
        size_t at = 0;
        while (at < children.size() && (Material_Parameter_Flags(children[at]->Key) & 0x18) == 0)
            ++at;
        children.insert(children.begin() + ptrdiff_t(at), group.get());
    }
    return group.release();
}

// The starting group itself may match. Null comes back when the climb passes the root, or when it
// starts from null.
GROUP* Climb_To(GROUP* group, uint32_t kind_a, uint32_t kind_b)
{
    while (group != nullptr && (group->Kind & 0xffff) != kind_a && (group->Kind & 0xffff) != kind_b)
        group = group->Parent;
    return group;
}

// Unlike materials, new children go at the end, so siblings keep the order in which they were
// first used. The kind is compared as well as the key because different kinds under one parent can
// have equal numbers as keys.
GROUP* Find_Child(GROUP* group, uint32_t kind, uintptr_t key)
{
    for (size_t i = group->Children.size(); i-- > 0;)
        if ((group->Children[i]->Kind & 0xffff) == kind && group->Children[i]->Key == key)
            return group->Children[i];
    std::unique_ptr<GROUP> child(New_Group(group, kind, key));
    group->Children.push_back(child.get());
    return child.release();
}

// Climbing to the material first makes a second texture a sibling of the current one instead of
// nesting it below. A null texture gets a group of its own with key 0.
GROUP* Find_Texture_Group(GROUP* group, ZPX_TEXTURE_UNIT* texture)
{
    GROUP* material = Climb_To(group, GROUP_MATERIAL, GROUP_MATERIAL);
    return material == nullptr ? nullptr : Find_Child(material, GROUP_TEXTURE, reinterpret_cast<uintptr_t>(texture));
}

// Starting inside an existing blend group, this climbs to the texture group that holds it, so
// blend groups never nest.
GROUP* Find_Blend_Group(GROUP* group, uint32_t blend)
{
    GROUP* holder = Climb_To(group, GROUP_MATERIAL, GROUP_TEXTURE);
    return holder == nullptr ? nullptr : Find_Child(holder, GROUP_BLEND, blend);
}

// One element of n vertices read from the index stream at cursor.
bool Add_Element(GROUP* group, ZPX_PRIMITIVE* primitive, ZPX_LIGHT_SET* light_set, int n, const uint32_t* stream,
                 uint32_t cursor)
{
    const ZPX_VERTEX_DATA& source = *primitive->Get_Vertex_Data();
    uint32_t flags = source.Components;
    // Blend groups and format groups can sit side by side under one texture group, so the search
    // tests the kind before the component flags.
    GROUP* format = nullptr;
    for (GROUP* child : group->Children)
        if ((child->Kind & 0xffff) == GROUP_FORMAT && child->Key == flags)
        {
            format = child;
            break;
        }
    if (format == nullptr)
    {
        std::unique_ptr<GROUP> fresh(New_Group(group, GROUP_FORMAT, flags));
        group->Children.push_back(fresh.get());
        format = fresh.release();
    }
    // The element stays out of the format group until its vertices are copied; on the early return
    // below, the unique_ptr destroys it.
    std::unique_ptr<GROUP> element(New_Group(format, GROUP_ELEMENT, uintptr_t(n)));
    element->Light_Set = light_set;
    element->Vertices = New_Vertex_Buffer(flags, n);
    if (element->Vertices == nullptr)
        return false;
    ZPX_VERTEX_DATA& target = *element->Vertices->Get_Vertex_Data();
    for (int k = 0; k < n; ++k)
    {
        // The low half picks the position, normal and colour, the high half the texture entry:
        // 0x00050002 copies vertex 2 with texture entry 5. Vertices shared in the source are
        // duplicated here, one copy for each use.
        uint32_t entry = stream[cursor + uint32_t(k)];
        Copy_Vertex(source, int(entry & 0xffff), int(entry >> 16), target, k);
    }
    format->Children.push_back(element.get());
    element.release();
    return true;
}

// Checks every draw command's entries against the stream and the vertex data before anything is added.
bool Check_Primitive(ZPX_PRIMITIVE* primitive, std::string& why)
{
    const ZPX_VERTEX_DATA& data = *primitive->Get_Vertex_Data();
    const uint32_t* stream = primitive->Get_Indices();
    // A negative index count is treated as an empty stream, and 64-bit sums keep the bounds test
    // below from wrapping.
    uint64_t words = uint64_t(primitive->Index_Count() > 0 ? primitive->Index_Count() : 0);
    uint64_t cursor = 0;
    // Moves the cursor only when all count entries pass, so the next command starts right behind
    // them.
    auto check_entries = [&](uint64_t count) -> bool
    {
        if (cursor + count > words)
        {
            why = "its draw commands run past the index stream";
            return false;
        }
        for (uint64_t i = 0; i < count; ++i)
        {
            uint32_t entry = stream[cursor + i];
            if (int32_t(entry & 0xffff) >= data.Position_Count)
            {
                why = "an index names vertex " + std::to_string(entry & 0xffff) + " of " +
                      std::to_string(data.Position_Count);
                return false;
            }
            // One high half serves all texture channels, so it must be in range in each. With no
            // texture channels it is not tested.
            for (int s = 0; s < Channels(data.Components) && s < ZPX_VERTEX_MAX_UV_CHANNELS; ++s)
                if (int32_t(entry >> 16) >= data.Uv[s].Count)
                {
                    why = "an index names texture entry " + std::to_string(entry >> 16) + " of " +
                          std::to_string(data.Uv[s].Count);
                    return false;
                }
        }
        cursor += count;
        return true;
    };
    for (int i = 0; i < primitive->Command_Count(); ++i)
    {
        const ZPX_PRIMITIVE_COMMAND& command = primitive->Get_Commands()[i];
        if (command.Op == ZPX_PRIM_TRIANGLES || command.Op == ZPX_PRIM_QUADS)
        {
            // Value counts index entries, not faces. A negative value stops before check_entries
            // runs, which leaves why empty; that is how the two failures are told apart below.
            if (command.Value < 0 || !check_entries(uint64_t(command.Value)))
            {
                if (why.empty())
                    why = "a draw command has a negative count";
                return false;
            }
        }
        else if (command.Op == ZPX_PRIM_STRIPS)
            for (intptr_t s = 0; s < command.Value; ++s)
            {
                if (cursor >= words)
                {
                    why = "a strip length lies past the index stream";
                    return false;
                }
                // Each strip is stored as its length followed by that many entries: two strips of
                // 4 and 3 vertices take 9 words. The length is capped before it is used as a
                // count.
                uint32_t length = stream[cursor++];
                if (length > uint32_t(kMax_Element_Vertices))
                {
                    why = "a strip of " + std::to_string(length) + " vertices";
                    return false;
                }
                if (!check_entries(length))
                    return false;
            }
    }
    return true;
}
} // namespace

// Deletes the whole subtree recursively. The light set is only borrowed and is left alone.
TREE_NODE::~TREE_NODE()
{
    delete First;
    delete Second;
    if (Vertices != nullptr)
        Vertices->Release();
}

int TREE_NODE::Vertex_Count() const
{
    return Vertices != nullptr ? Vertices->Get_Vertex_Data()->Position_Count : 0;
}

// Does not remove the group from its parent's Children, so a group still listed there must be
// unlinked before it is deleted, or the parent would delete it again.
GROUP::~GROUP()
{
    for (size_t i = Children.size(); i-- > 0;)
        delete Children[i];
    delete Tree;
    if (Vertices != nullptr)
        Vertices->Release();
}

// The source gives up its buffer pointer; otherwise both destructors would release the same single
// reference.
TREE_RECORDS::TREE_RECORDS(TREE_RECORDS&& other) noexcept
    : Records(std::move(other.Records)), Spheres(std::move(other.Spheres)), Vertices(other.Vertices), Lit(other.Lit)
{
    other.Vertices = nullptr;
}

TREE_RECORDS::~TREE_RECORDS()
{
    if (Vertices != nullptr)
        Vertices->Release();
}

// Gives back one reference per list entry, so each entry must have been added with its own. The
// trees' buffers are released by their own destructors.
STATIC_RECORDS::~STATIC_RECORDS()
{
    for (ZPX_MATERIAL* material : Materials)
        if (material != nullptr)
            material->Release();
    for (ZPX_TEXTURE_UNIT* texture : Textures)
        if (texture != nullptr)
            reinterpret_cast<ZPX_REFERENCE*>(texture)->Release();
    for (ZPX_LIGHT_SET* light_set : Light_Sets)
        if (light_set != nullptr)
            light_set->Release();
}

ZPX_VERTEX_GEOM* New_Vertex_Buffer(uint32_t flags, int count)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_id::VRTX) : nullptr;
    if (object == nullptr)
        return nullptr;
    // The reference is taken before the checks, so the failure path can give it back with Release.
    // The kind is tested first because Resize needs the cast to be valid.
    object->Add_Ref();
    if (!object->Is_Kind_Of(zpx_id::VRTX) || !Resize(static_cast<ZPX_VERTEX_GEOM*>(object), flags, count))
    {
        object->Release();
        return nullptr;
    }
    return static_cast<ZPX_VERTEX_GEOM*>(object);
}

// Checks the whole primitive first, then replays its commands, keeping the current group as state.
// With material m, texture t and 6 triangle entries, two elements land in root, m, t, format. An
// element that cannot be allocated is logged and the walk goes on, still returning true.
bool Add_Primitive(GROUP* root, ZPX_PRIMITIVE* primitive, ZPX_LIGHT_SET* light_set, CONTEXT& context)
{
    std::string why;
    if (!Check_Primitive(primitive, why))
    {
        Fail_Line(context, std::string("Error : primitive '") +
                               (primitive->Get_Name() != nullptr ? primitive->Get_Name() : "") +
                               "' left out of the static geometry: " + why);
        return false;
    }
    // The walk below reads the stream exactly as Check_Primitive did, which is why it has no
    // bounds tests of its own.
    const uint32_t* stream = primitive->Get_Indices();
    uint32_t cursor = 0;
    GROUP* current = nullptr;
    ZPX_MATERIAL* material = nullptr;
    ZPX_TEXTURE_UNIT* texture = nullptr;
    uint32_t last_blend = 0;
    // These mark a texture or blend level that the state calls for but current has not descended
    // to yet.
    bool texture_due = false, blend_due = false;
    auto blend_flag = [&]() { return material != nullptr && (material->Get_Flags() & ZPX_MATERIAL_FACE_BLEND) != 0; };
    // Makes up the missing levels just before drawing. Texture comes before blend because the
    // blend group belongs below the texture group. Without a new blend command, the last value
    // taken is used again, or 0 if there was none.
    auto settle = [&]()
    {
        if (current == nullptr)
            return;
        if (texture_due)
        {
            blend_due = blend_due || blend_flag();
            current = Find_Texture_Group(current, texture);
            texture_due = false;
        }
        if (blend_due && current != nullptr)
        {
            current = Find_Blend_Group(current, last_blend);
            blend_due = false;
        }
    };
    for (int i = 0; i < primitive->Command_Count(); ++i)
    {
        const ZPX_PRIMITIVE_COMMAND& command = primitive->Get_Commands()[i];
        if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_MATERIAL))
        {
            material = command.Object != nullptr && command.Object->Is_Kind_Of(zpx_id::MATL)
                           ? static_cast<ZPX_MATERIAL*>(command.Object)
                           : nullptr;
            if (blend_flag())
                blend_due = true;
            current = Find_Material_Group(root, material);
            // The texture carries over from the previous material, so a draw without a new texture
            // command still gets that texture's group under the new material.
            texture_due = true;
        }
        else if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_TEXTURE))
        {
            texture = command.Object != nullptr && command.Object->Is_Kind_Of(zpx_id::TEXU)
                          ? static_cast<ZPX_TEXTURE_UNIT*>(command.Object)
                          : nullptr;
            // A texture set before any material is only remembered; the first material command
            // makes it due.
            if (current == nullptr)
                continue;
            if (blend_flag())
                blend_due = true;
            current = Find_Texture_Group(current, texture);
            texture_due = false;
        }
        else if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_BLEND))
        {
            // Enters the pending texture group first; otherwise the blend group would hang
            // directly from the material.
            if (current != nullptr && texture_due)
            {
                blend_due = blend_due || blend_flag();
                current = Find_Texture_Group(current, texture);
                texture_due = false;
            }
            // The value is taken only while a blend level is due; otherwise the command changes
            // neither last_blend nor current.
            if (current != nullptr && blend_due)
            {
                last_blend = uint32_t(command.Value);
                current = Find_Blend_Group(current, last_blend);
                blend_due = false;
            }
        }
        else if (command.Op == ZPX_PRIM_TRIANGLES || command.Op == ZPX_PRIM_QUADS || command.Op == ZPX_PRIM_STRIPS)
        {
            settle();
            if (command.Op == ZPX_PRIM_STRIPS)
                for (intptr_t s = 0; s < command.Value; ++s)
                {
                    uint32_t length = stream[cursor++];
                    // Before any material there is no group: the entries are passed over.
                    if (current != nullptr && !Add_Element(current, primitive, light_set, int(length), stream, cursor))
                        Fail_Line(context, "Error : out of memory while sorting static elements");
                    // Advances even when the strip was passed over or failed, so the next length
                    // is read from the right word.
                    cursor += length;
                }
            else
            {
                uint32_t step = command.Op == ZPX_PRIM_QUADS ? 4u : 3u;
                uint32_t count = uint32_t(command.Value);
                // Entries that do not fill a whole face are dropped: a triangle count of 7 gives
                // elements at offsets 0 and 3, and the seventh entry is unused.
                for (uint32_t e = 0; e + step <= count; e += step)
                    if (current != nullptr &&
                        !Add_Element(current, primitive, light_set, int(step), stream, cursor + e))
                        Fail_Line(context, "Error : out of memory while sorting static elements");
                // Skips the full count, leftovers included, to stay in step with the stream.
                cursor += count;
            }
        }
    }
    return true;
}
} // namespace zpx_static
