#include "geometry/StaticTree.h"

#include "frame/ToolContext.h"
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
namespace
{
void Say(CONTEXT& context, const char* format, int value)
{
    if (!context.Status)
        return;
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    context.Status(text);
}

void Fail_Line(CONTEXT& context, const std::string& line)
{
    context.Refused = true;
    if (context.Log)
        context.Log(line);
}

int Channels(uint32_t flags)
{
    return int((flags & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT);
}

// Sizes every component of flags to count entries, keeping what the buffer held; each texture channel is
// sized on its own so that none is left shorter.
bool Resize(ZPX_VERTEX_GEOM* buffer, uint32_t flags, int count)
{
    if ((flags & ZPX_VERTEX_PER_VERTEX) != 0 &&
        buffer->Set_Vertex_Components(flags & ZPX_VERTEX_PER_VERTEX, count) != ZPX_OK)
        return false;
    for (int s = 0; s < Channels(flags) && s < ZPX_VERTEX_MAX_UV_CHANNELS; ++s)
        if (buffer->Set_Vertex_Components(uint32_t(s + 1) << ZPX_VERTEX_UV_SHIFT, count) != ZPX_OK)
            return false;
    return true;
}

// Copies vertex v (texture entry t) of from into vertex k of to, for every component both have.
void Copy_Vertex(const ZPX_VERTEX_DATA& from, int v, int t, ZPX_VERTEX_DATA& to, int k)
{
    if (to.Positions != nullptr && k < to.Position_Count && v < from.Position_Count && from.Positions != nullptr)
        to.Positions[k] = from.Positions[v];
    if (to.Normals != nullptr && k < to.Normal_Count && v < from.Normal_Count && from.Normals != nullptr)
        to.Normals[k] = from.Normals[v];
    if (to.Colors != nullptr && k < to.Color_Count && v < from.Color_Count && from.Colors != nullptr)
        to.Colors[k] = from.Colors[v];
    for (int s = 0; s < ZPX_VERTEX_MAX_UV_CHANNELS; ++s)
        if (to.Uv[s].Items != nullptr && k < to.Uv[s].Count && from.Uv[s].Items != nullptr && t < from.Uv[s].Count)
            to.Uv[s].Items[k] = from.Uv[s].Items[t];
}

bool Is_Leaf(const TREE_NODE* node)
{
    return node->Kind != NODE_INNER;
}

GROUP* New_Group(GROUP* parent, uint32_t kind, uintptr_t key)
{
    auto* group = new GROUP();
    group->Parent = parent;
    group->Kind = kind;
    group->Key = key;
    return group;
}

uint32_t Material_Parameter_Flags(uintptr_t key)
{
    auto* material = reinterpret_cast<ZPX_MATERIAL*>(key);
    return material != nullptr ? material->Get_Parameters()->Flags : 0u;
}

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
        size_t at = 0;
        while (at < children.size() && (Material_Parameter_Flags(children[at]->Key) & 0x18) == 0)
            ++at;
        children.insert(children.begin() + ptrdiff_t(at), group.get());
    }
    return group.release();
}

GROUP* Climb_To(GROUP* group, uint32_t kind_a, uint32_t kind_b)
{
    while (group != nullptr && (group->Kind & 0xffff) != kind_a && (group->Kind & 0xffff) != kind_b)
        group = group->Parent;
    return group;
}

GROUP* Find_Child(GROUP* group, uint32_t kind, uintptr_t key)
{
    for (size_t i = group->Children.size(); i-- > 0;)
        if ((group->Children[i]->Kind & 0xffff) == kind && group->Children[i]->Key == key)
            return group->Children[i];
    std::unique_ptr<GROUP> child(New_Group(group, kind, key));
    group->Children.push_back(child.get());
    return child.release();
}

GROUP* Find_Texture_Group(GROUP* group, ZPX_TEXTURE_UNIT* texture)
{
    GROUP* material = Climb_To(group, GROUP_MATERIAL, GROUP_MATERIAL);
    return material == nullptr ? nullptr : Find_Child(material, GROUP_TEXTURE, reinterpret_cast<uintptr_t>(texture));
}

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
    std::unique_ptr<GROUP> element(New_Group(format, GROUP_ELEMENT, uintptr_t(n)));
    element->Light_Set = light_set;
    element->Vertices = New_Vertex_Buffer(flags, n);
    if (element->Vertices == nullptr)
        return false;
    ZPX_VERTEX_DATA& target = *element->Vertices->Get_Vertex_Data();
    for (int k = 0; k < n; ++k)
    {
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
    uint64_t words = uint64_t(primitive->Index_Count() > 0 ? primitive->Index_Count() : 0);
    uint64_t cursor = 0;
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

// --- Tree building -------------------------------------------------------------------------------------------

struct CELL
{
    int Axis = -1;
    float Split = 0.0f;
    std::unique_ptr<CELL> First;
    std::unique_ptr<CELL> Second;
    std::vector<int> Indices;
};

float Coordinate(const TREE_NODE* node, int axis)
{
    return axis == 0 ? node->Sphere.centre.x : node->Sphere.centre.y;
}

struct BUILDER
{
    std::vector<TREE_NODE*> Candidates;
    std::vector<uint8_t> Live;
    std::unique_ptr<CELL> Root;

    ~BUILDER()
    {
        for (size_t i = 0; i < Candidates.size(); ++i)
            if (Live[i] != 0)
                delete Candidates[i];
    }

    void Split_Cell(CELL* cell, float lo[2], float hi[2])
    {
        if (cell->Indices.size() < 2)
            return;
        int axis = 0;
        float extent = hi[0] - lo[0];
        if (hi[1] - lo[1] > extent)
        {
            axis = 1;
            extent = hi[1] - lo[1];
        }
        if (extent < 16.0f)
            return;
        float smallest = FLT_MAX, largest = -FLT_MAX;
        for (int index : cell->Indices)
        {
            float v = Coordinate(Candidates[size_t(index)], axis);
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
        float split = (lo[axis] + hi[axis]) * 0.5f;
        if (split > largest)
            split = largest;
        if (split < smallest)
            split = smallest;
        if (split == lo[axis])
            split += 0.001f * extent;
        else if (split == hi[axis])
            split -= 0.001f * extent;
        cell->Axis = axis;
        cell->Split = split;
        cell->First = std::make_unique<CELL>();
        cell->Second = std::make_unique<CELL>();
        for (int index : cell->Indices)
            (Coordinate(Candidates[size_t(index)], axis) <= split ? cell->First : cell->Second)
                ->Indices.push_back(index);
        std::vector<int>().swap(cell->Indices);
        float first_hi[2] = {hi[0], hi[1]}, second_lo[2] = {lo[0], lo[1]};
        first_hi[axis] = split;
        second_lo[axis] = split;
        Split_Cell(cell->First.get(), lo, first_hi);
        Split_Cell(cell->Second.get(), second_lo, hi);
    }

    CELL* Cell_Of(int index)
    {
        CELL* cell = Root.get();
        while (cell->Axis >= 0)
            cell = Coordinate(Candidates[size_t(index)], cell->Axis) <= cell->Split ? cell->First.get()
                                                                                    : cell->Second.get();
        return cell;
    }

    void Insert(int index) { Cell_Of(index)->Indices.push_back(index); }

    void Remove(int index)
    {
        std::vector<int>& list = Cell_Of(index)->Indices;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == index)
            {
                list[i] = list.back();
                list.pop_back();
                return;
            }
    }

    // The sphere of a's positions and b's together, as ZPX_SPHERE::Set_Bounding over both lists in turn.
    static float Joint_Radius(const TREE_NODE* a, const TREE_NODE* b, ZPX_SPHERE* out)
    {
        const ZPX_VERTEX_DATA& da = *a->Vertices->Get_Vertex_Data();
        const ZPX_VERTEX_DATA& db = *b->Vertices->Get_Vertex_Data();
        int n = da.Position_Count + db.Position_Count;
        ZPX_VECTOR centre = ZPX_VECTOR_0;
        for (const ZPX_VERTEX_DATA* d : {&da, &db})
            for (int i = 0; i < d->Position_Count; ++i)
            {
                centre.x += d->Positions[i].x;
                centre.y += d->Positions[i].y;
                centre.z += d->Positions[i].z;
            }
        float k = n > 0 ? 1.0f / float(n) : 0.0f;
        centre.x *= k;
        centre.y *= k;
        centre.z *= k;
        float best = 0.0f;
        for (const ZPX_VERTEX_DATA* d : {&da, &db})
            for (int i = 0; i < d->Position_Count; ++i)
            {
                float dx = d->Positions[i].x - centre.x, dy = d->Positions[i].y - centre.y,
                      dz = d->Positions[i].z - centre.z;
                best = std::max(best, dx * dx + dy * dy + dz * dz);
            }
        if (out != nullptr)
            *out = ZPX_SPHERE(centre, std::sqrt(best));
        return std::sqrt(best);
    }

    void Find_Partner(CELL* cell, int best, int& partner, float& result)
    {
        const TREE_NODE* node = Candidates[size_t(best)];
        if (cell->Axis < 0)
        {
            for (int index : cell->Indices)
                if (index != best)
                {
                    float radius = Joint_Radius(node, Candidates[size_t(index)], nullptr);
                    if (radius < result)
                    {
                        result = radius;
                        partner = index;
                    }
                }
            return;
        }
        float v = Coordinate(node, cell->Axis);
        CELL* near = v > cell->Split ? cell->Second.get() : cell->First.get();
        CELL* far = v > cell->Split ? cell->First.get() : cell->Second.get();
        float d = v > cell->Split ? v - cell->Split : cell->Split - v;
        Find_Partner(near, best, partner, result);
        if (d <= node->Sphere.radius || (d + node->Sphere.radius) * 0.5f <= result)
            Find_Partner(far, best, partner, result);
    }
};

// Appends the vertices of a leaf as a triangle list (strips unrolled) to out from vertex at on.
void Append_As_List(const TREE_NODE* node, ZPX_VERTEX_DATA& out, int& at)
{
    const ZPX_VERTEX_DATA& from = *node->Vertices->Get_Vertex_Data();
    int n = from.Position_Count;
    if (node->Kind == NODE_LIST)
        for (int i = 0; i < n; ++i)
            Copy_Vertex(from, i, i, out, at++);
    else
        for (int i = 2; i < n; ++i)
        {
            int a = (i & 1) == 0 ? i - 2 : i - 1, b = (i & 1) == 0 ? i - 1 : i - 2;
            for (int v : {a, b, i})
                Copy_Vertex(from, v, v, out, at++);
        }
}

// A positions-only buffer of the positions below the two children, first child's first.
ZPX_VERTEX_GEOM* Joint_Positions(const TREE_NODE* a, const TREE_NODE* b)
{
    const ZPX_VERTEX_DATA& da = *a->Vertices->Get_Vertex_Data();
    const ZPX_VERTEX_DATA& db = *b->Vertices->Get_Vertex_Data();
    ZPX_VERTEX_GEOM* buffer = New_Vertex_Buffer(ZPX_VERTEX_POSITIONS, da.Position_Count + db.Position_Count);
    if (buffer == nullptr)
        return nullptr;
    ZPX_VERTEX_DATA& out = *buffer->Get_Vertex_Data();
    if (da.Position_Count > 0)
        std::memcpy(out.Positions, da.Positions, sizeof(ZPX_VECTOR) * size_t(da.Position_Count));
    if (db.Position_Count > 0)
        std::memcpy(out.Positions + da.Position_Count, db.Positions, sizeof(ZPX_VECTOR) * size_t(db.Position_Count));
    return buffer;
}

void Refit(TREE_NODE* node)
{
    ZPX_VERTEX_GEOM* buffer = Joint_Positions(node->First, node->Second);
    if (buffer == nullptr)
        return;
    node->Vertices->Release();
    node->Vertices = buffer;
    const ZPX_VERTEX_DATA& data = *buffer->Get_Vertex_Data();
    node->Sphere.Set_Bounding(data.Positions, data.Position_Count);
}

void Collect_Largest(TREE_NODE* node, TREE_NODE*& best, int& best_count)
{
    if (node == nullptr)
        return;
    int count = node->Vertex_Count();
    if (count <= kMax_Tree_Vertices && count > best_count)
    {
        best = node;
        best_count = count;
    }
    Collect_Largest(node->First, best, best_count);
    Collect_Largest(node->Second, best, best_count);
}

uint32_t Find_Or_Add(std::vector<ZPX_LIGHT_SET*>& list, ZPX_LIGHT_SET* light_set)
{
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == light_set)
            return uint32_t(i);
    light_set->Add_Ref();
    list.push_back(light_set);
    return uint32_t(list.size() - 1);
}

bool Append_Vertices(ZPX_VERTEX_GEOM* tree, const ZPX_VERTEX_GEOM* node, int& first, int& count)
{
    const ZPX_VERTEX_DATA& from = *const_cast<ZPX_VERTEX_GEOM*>(node)->Get_Vertex_Data();
    first = tree->Get_Vertex_Data()->Position_Count;
    count = from.Position_Count;
    if (!Resize(tree, from.Components, first + count))
        return false;
    ZPX_VERTEX_DATA& out = *tree->Get_Vertex_Data();
    for (int k = 0; k < count; ++k)
        Copy_Vertex(from, k, k, out, first + k);
    return true;
}

// Writes the node's subtree; false when a value does not fit its record field.
bool Write_Tree_Records(TREE_NODE* node, TREE_RECORDS& tree, std::vector<ZPX_LIGHT_SET*>& light_sets, int& largest,
                        CONTEXT& context)
{
    uint32_t sphere = uint32_t(tree.Spheres.size());
    if (sphere > 0x7fffu)
    {
        Fail_Line(context, "Error : static tree of more than 32768 nodes refused");
        return false;
    }
    tree.Spheres.push_back({node->Sphere.centre.x, node->Sphere.centre.y, node->Sphere.centre.z, node->Sphere.radius});
    node->Record_Offset = uint32_t(tree.Records.size());
    int32_t light_index = -1;
    if (node->Light_Set != nullptr)
    {
        light_index = int32_t(Find_Or_Add(light_sets, node->Light_Set));
        if (node->Light_Set->Light_Count() != 0)
            tree.Lit = 1;
    }
    std::vector<uint32_t> words;
    if (Is_Leaf(node))
    {
        int first = 0, count = 0;
        if (!Append_Vertices(tree.Vertices, node->Vertices, first, count))
        {
            Fail_Line(context, "Error : out of memory while writing a static tree");
            return false;
        }
        if (first > 0xffff || count > kMax_Element_Vertices)
        {
            Fail_Line(context, "Error : static element of " + std::to_string(count) + " vertices at vertex " +
                                   std::to_string(first) + " does not fit its record: tree refused");
            return false;
        }
        largest = std::max(largest, count);
        uint32_t code = node->Kind == NODE_STRIP ? 0u : 1u;
        if (light_index >= 0)
            code += 2;
        words.push_back((sphere << 17) | code);
        words.push_back(uint32_t(count) << 16 | uint32_t(first));
        if (light_index >= 0)
            words.push_back(uint32_t(light_index));
        for (const ZPX_VECTOR* cone : {&node->Cone1, &node->Cone2})
            for (float value : {cone->x, cone->y, cone->z})
            {
                uint32_t word;
                std::memcpy(&word, &value, 4);
                words.push_back(word);
            }
    }
    else
    {
        words.push_back((sphere << 17) | (light_index >= 0 ? 4u : 5u));
        if (light_index >= 0)
            words.push_back(uint32_t(light_index));
    }
    for (uint32_t word : words)
    {
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        tree.Records.insert(tree.Records.end(), bytes, bytes + 4);
    }
    if (!Is_Leaf(node))
        return Write_Tree_Records(node->First, tree, light_sets, largest, context) &&
               Write_Tree_Records(node->Second, tree, light_sets, largest, context);
    return true;
}

// Byte offset of the record following the node's subtree.
uint32_t Subtree_End(const TREE_NODE* node, uint32_t total)
{
    for (const TREE_NODE* at = node; at->Parent != nullptr; at = at->Parent)
        if (at->Parent->First == at)
            return at->Parent->Second->Record_Offset;
    return total;
}

bool Patch_Skip_Offsets(TREE_NODE* node, TREE_RECORDS& tree, CONTEXT& context)
{
    uint32_t end = Subtree_End(node, uint32_t(tree.Records.size()));
    if (end != tree.Records.size())
    {
        uint32_t skip = (end - node->Record_Offset) / 4;
        if (skip > uint32_t(kMax_Tree_Words))
        {
            Fail_Line(context, "Error : static tree skip of " + std::to_string(skip) + " words does not fit: refused");
            return false;
        }
        uint32_t word;
        std::memcpy(&word, tree.Records.data() + node->Record_Offset, 4);
        word |= skip << 3;
        std::memcpy(tree.Records.data() + node->Record_Offset, &word, 4);
    }
    if (!Is_Leaf(node))
        return Patch_Skip_Offsets(node->First, tree, context) && Patch_Skip_Offsets(node->Second, tree, context);
    return true;
}

struct MATERIAL_STATE
{
    bool Unlit = false;
    bool Untextured = false;
    float Colour[3] = {1.0f, 1.0f, 1.0f};
};

ZPX_STATIC_DRAW_RECORD Group_Record(const ZPX_SPHERE& sphere, uint32_t link)
{
    ZPX_STATIC_DRAW_RECORD record{};
    for (int k = 0; k < 4; ++k)
    {
        float value = k == 0 ? sphere.centre.x : k == 1 ? sphere.centre.y : k == 2 ? sphere.centre.z : sphere.radius;
        std::memcpy(&record.Core_Words[k], &value, 4);
    }
    record.Command = link;
    return record;
}

template <class T> uint32_t Index_Of(std::vector<T*>& list, T* item, bool hold)
{
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == item)
            return uint32_t(i);
    if (hold && item != nullptr)
        reinterpret_cast<ZPX_REFERENCE*>(item)->Add_Ref();
    list.push_back(item);
    return uint32_t(list.size() - 1);
}

bool Write_Group_Records(GROUP* group, STATIC_RECORDS& out, MATERIAL_STATE& state, CONTEXT& context)
{
    uint32_t kind = group->Kind & 0xffff;
    uint32_t index = 0, type = 0;
    bool record = true;
    switch (kind)
    {
    case GROUP_MATERIAL:
    {
        auto* material = reinterpret_cast<ZPX_MATERIAL*>(group->Key);
        uint32_t flags = material != nullptr ? material->Get_Flags() : 0u;
        state.Unlit = (flags & ZPX_MATERIAL_LIT) == 0;
        state.Untextured = (flags & ZPX_MATERIAL_LAYER_MASK) == 0;
        if (state.Untextured && material != nullptr)
        {
            const ZPX_MATERIAL_PARAMETERS* p = material->Get_Parameters();
            state.Colour[0] = p->Diffuse.r;
            state.Colour[1] = p->Diffuse.g;
            state.Colour[2] = p->Diffuse.b;
        }
        index = Index_Of(out.Materials, material, true);
        type = 0;
        break;
    }
    case GROUP_TEXTURE:
        index = Index_Of(out.Textures, reinterpret_cast<ZPX_TEXTURE_UNIT*>(group->Key), true);
        type = 1;
        break;
    case GROUP_BLEND:
    {
        uint32_t blend = uint32_t(group->Key);
        index = uint32_t(std::find(out.Blends.begin(), out.Blends.end(), blend) - out.Blends.begin());
        if (index == out.Blends.size())
            out.Blends.push_back(blend);
        type = 2;
        break;
    }
    case GROUP_FORMAT:
    {
        if (group->Tree == nullptr)
        {
            record = false; // refused while it was built
            break;
        }
        TREE_RECORDS tree;
        if (!Generate_Tree(group->Tree, tree, out.Light_Sets, out.Max_Element_Vertices, context))
        {
            record = false;
            break;
        }
        if (state.Unlit)
            tree.Lit = 0;
        // The colours of an unlit material's faces were baked with its colour already: only the light held by
        // a lit material's vertex colours is multiplied by the material's colour.
        if (state.Untextured && !state.Unlit)
            Modulate_Colours(tree.Vertices->Get_Vertex_Data(), state.Colour[0], state.Colour[1], state.Colour[2]);
        out.Trees.push_back(std::move(tree));
        index = uint32_t(out.Trees.size() - 1);
        type = 3;
        break;
    }
    default:
        record = false;
        break;
    }
    if (record)
    {
        if (index > 0xffff)
        {
            Fail_Line(context, "Error : static table index " + std::to_string(index) + " does not fit a group record");
            return false;
        }
        group->Record_Index = int32_t(out.Groups.size());
        out.Groups.push_back(Group_Record(group->Sphere, index << 16 | type));
    }
    for (GROUP* child : group->Children)
        if (!Write_Group_Records(child, out, state, context))
            return false;
    return true;
}

// The record index following the group's subtree (records are in pre-order).
int32_t Records_After(const GROUP* group, int32_t next)
{
    for (const GROUP* child : group->Children)
        next = Records_After(child, next);
    return std::max(next, group->Record_Index + 1);
}

bool Link_Group_Records(GROUP* group, STATIC_RECORDS& out, CONTEXT& context)
{
    if (group->Parent != nullptr && group->Record_Index >= 0)
    {
        int32_t end = Records_After(group, group->Record_Index + 1);
        if (end < int32_t(out.Groups.size()))
        {
            uint32_t distance = uint32_t(end - group->Record_Index) * uint32_t(sizeof(ZPX_STATIC_DRAW_RECORD));
            if (distance > 0xfffcu)
            {
                Fail_Line(context, "Error : static group skip of " + std::to_string(distance) +
                                       " bytes does not fit its record: static geometry refused");
                return false;
            }
            out.Groups[size_t(group->Record_Index)].Command |= distance & ~3u;
        }
    }
    for (GROUP* child : group->Children)
        if (!Link_Group_Records(child, out, context))
            return false;
    return true;
}
} // namespace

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

GROUP::~GROUP()
{
    for (size_t i = Children.size(); i-- > 0;)
        delete Children[i];
    delete Tree;
    if (Vertices != nullptr)
        Vertices->Release();
}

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
    object->Add_Ref();
    if (!object->Is_Kind_Of(zpx_id::VRTX) || !Resize(static_cast<ZPX_VERTEX_GEOM*>(object), flags, count))
    {
        object->Release();
        return nullptr;
    }
    return static_cast<ZPX_VERTEX_GEOM*>(object);
}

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
    const uint32_t* stream = primitive->Get_Indices();
    uint32_t cursor = 0;
    GROUP* current = nullptr;
    ZPX_MATERIAL* material = nullptr;
    ZPX_TEXTURE_UNIT* texture = nullptr;
    uint32_t last_blend = 0;
    bool texture_due = false, blend_due = false;
    auto blend_flag = [&]() { return material != nullptr && (material->Get_Flags() & ZPX_MATERIAL_FACE_BLEND) != 0; };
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
            texture_due = true;
        }
        else if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_TEXTURE))
        {
            texture = command.Object != nullptr && command.Object->Is_Kind_Of(zpx_id::TEXU)
                          ? static_cast<ZPX_TEXTURE_UNIT*>(command.Object)
                          : nullptr;
            if (current == nullptr)
                continue;
            if (blend_flag())
                blend_due = true;
            current = Find_Texture_Group(current, texture);
            texture_due = false;
        }
        else if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_BLEND))
        {
            if (current != nullptr && texture_due)
            {
                blend_due = blend_due || blend_flag();
                current = Find_Texture_Group(current, texture);
                texture_due = false;
            }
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
                    cursor += length;
                }
            else
            {
                uint32_t step = command.Op == ZPX_PRIM_QUADS ? 4u : 3u;
                uint32_t count = uint32_t(command.Value);
                for (uint32_t e = 0; e + step <= count; e += step)
                    if (current != nullptr &&
                        !Add_Element(current, primitive, light_set, int(step), stream, cursor + e))
                        Fail_Line(context, "Error : out of memory while sorting static elements");
                cursor += count;
            }
        }
    }
    return true;
}

int Merged_Vertex_Count(uint32_t kind_a, int count_a, uint32_t kind_b, int count_b)
{
    if (kind_a == NODE_INNER || kind_b == NODE_INNER)
        return 0;
    auto list_count = [](uint32_t kind, int n) { return kind == NODE_LIST ? n : 3 * n - 6; };
    int total = list_count(kind_a, count_a) + list_count(kind_b, count_b);
    if (total > kMax_Merged_Vertices)
        return 0;
    bool small_a = kind_a == NODE_STRIP && count_a < 8, small_b = kind_b == NODE_STRIP && count_b < 8;
    bool list_a = kind_a == NODE_LIST, list_b = kind_b == NODE_LIST;
    if ((list_a && (list_b || small_b)) || (small_a && list_b) || (small_a && small_b))
        return total;
    return 0;
}

TREE_NODE* Build_Tree(GROUP* const* elements, int count, CONTEXT& context)
{
    if (count <= 0)
        return nullptr;
    BUILDER builder;
    builder.Candidates.reserve(size_t(count) * 2);
    builder.Live.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i)
    {
        GROUP* element = elements[i];
        if (element == nullptr || element->Vertices == nullptr)
            continue;
        auto* node = new TREE_NODE();
        node->Vertices = element->Vertices;
        node->Vertices->Add_Ref();
        const ZPX_VERTEX_DATA& data = *node->Vertices->Get_Vertex_Data();
        node->Sphere.Set_Bounding(data.Positions, data.Position_Count);
        node->Light_Set = element->Light_Set;
        if (data.Position_Count == 3)
        {
            node->Kind = NODE_LIST;
            Zpx_Calculate_Triangle_List_Backface_Culling_Cone(&node->Cone1, &node->Cone2, data.Positions, 3);
        }
        else
        {
            node->Kind = NODE_STRIP;
            Zpx_Calculate_Strip_Backface_Culling_Cone(&node->Cone1, &node->Cone2, data.Positions, data.Position_Count);
        }
        builder.Candidates.push_back(node);
        builder.Live.push_back(1);
    }
    if (builder.Candidates.empty())
        return nullptr;
    // The cells over the candidates' centres.
    builder.Root = std::make_unique<CELL>();
    float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
    for (size_t i = 0; i < builder.Candidates.size(); ++i)
    {
        builder.Root->Indices.push_back(int(i));
        for (int axis = 0; axis < 2; ++axis)
        {
            float v = Coordinate(builder.Candidates[i], axis);
            lo[axis] = std::min(lo[axis], v);
            hi[axis] = std::max(hi[axis], v);
        }
    }
    builder.Split_Cell(builder.Root.get(), lo, hi);
    int live = int(builder.Candidates.size());
    using RANKED = std::pair<float, int>;
    std::priority_queue<RANKED, std::vector<RANKED>, std::greater<RANKED>> smallest;
    for (size_t i = 0; i < builder.Candidates.size(); ++i)
        smallest.emplace(builder.Candidates[i]->Sphere.radius, int(i));
    Say(context, "Building tree (%d candidates)", live);
    for (;;)
    {
        if (context.Cancelled && context.Cancelled())
        {
            context.Was_Cancelled = true;
            return nullptr;
        }
        Say(context, "Building tree (%d candidates)", live);
        // The live candidate with the smallest radius, the lowest index on a tie (dead ones are dropped as they
        // come up).
        while (!smallest.empty() && builder.Live[size_t(smallest.top().second)] == 0)
            smallest.pop();
        if (smallest.empty())
            break;
        int best = smallest.top().second;
        int partner = -1;
        float result = FLT_MAX;
        builder.Find_Partner(builder.Root.get(), best, partner, result);
        if (partner < 0)
            break;
        builder.Remove(best);
        builder.Remove(partner);
        TREE_NODE* a = builder.Candidates[size_t(best)];
        TREE_NODE* b = builder.Candidates[size_t(partner)];
        int merged = Merged_Vertex_Count(a->Kind, a->Vertex_Count(), b->Kind, b->Vertex_Count());
        auto* node = new TREE_NODE();
        if (merged == 0 || a->Light_Set != b->Light_Set)
        {
            node->Kind = NODE_INNER;
            node->Vertices = Joint_Positions(a, b);
            if (node->Vertices == nullptr)
            {
                delete node;
                Fail_Line(context, "Error : out of memory while building a static tree");
                return nullptr;
            }
            const ZPX_VERTEX_DATA& data = *node->Vertices->Get_Vertex_Data();
            node->Sphere.Set_Bounding(data.Positions, data.Position_Count);
            node->First = a;
            node->Second = b;
            a->Parent = b->Parent = node;
            if (a->Light_Set == b->Light_Set)
            {
                node->Light_Set = a->Light_Set;
                a->Light_Set = b->Light_Set = nullptr;
            }
        }
        else
        {
            node->Kind = NODE_LIST;
            node->Vertices = New_Vertex_Buffer(a->Vertices->Get_Vertex_Data()->Components, merged);
            if (node->Vertices == nullptr)
            {
                delete node;
                Fail_Line(context, "Error : out of memory while building a static tree");
                return nullptr;
            }
            ZPX_VERTEX_DATA& data = *node->Vertices->Get_Vertex_Data();
            int at = 0;
            Append_As_List(a, data, at);
            Append_As_List(b, data, at);
            node->Sphere.Set_Bounding(data.Positions, data.Position_Count);
            Zpx_Calculate_Triangle_List_Backface_Culling_Cone(&node->Cone1, &node->Cone2, data.Positions,
                                                              data.Position_Count);
            node->Light_Set = a->Light_Set;
            delete a;
            delete b;
        }
        builder.Live[size_t(best)] = 0;
        builder.Live[size_t(partner)] = 0;
        builder.Candidates.push_back(node);
        builder.Live.push_back(1);
        builder.Insert(int(builder.Candidates.size() - 1));
        smallest.emplace(node->Sphere.radius, int(builder.Candidates.size() - 1));
        --live;
    }
    builder.Root.reset();
    for (size_t i = 0; i < builder.Candidates.size(); ++i)
        if (builder.Live[i] != 0)
        {
            TREE_NODE* result = builder.Candidates[i];
            builder.Live[i] = 0;
            return result;
        }
    return nullptr;
}

int Count_Tree_Nodes(const TREE_NODE* node)
{
    return node == nullptr ? 0 : 1 + Count_Tree_Nodes(node->First) + Count_Tree_Nodes(node->Second);
}

int Count_Tree_Words(const TREE_NODE* node)
{
    if (node == nullptr)
        return 0;
    int own = Is_Leaf(node) ? 8 : 1;
    if (node->Light_Set != nullptr)
        ++own;
    return own + Count_Tree_Words(node->First) + Count_Tree_Words(node->Second);
}

void Split_Large_Trees(GROUP* group, CONTEXT& context)
{
    while (group->Tree != nullptr &&
           (group->Tree->Vertex_Count() > kMax_Tree_Vertices || Count_Tree_Nodes(group->Tree) > kMax_Tree_Nodes ||
            Count_Tree_Words(group->Tree) > kMax_Tree_Words))
    {
        TREE_NODE* root = group->Tree;
        TREE_NODE* n = nullptr;
        int best_count = -1;
        Collect_Largest(root->First, n, best_count);
        Collect_Largest(root->Second, n, best_count);
        if (n == nullptr)
        {
            Fail_Line(context, "Error : a static element of " + std::to_string(root->Vertex_Count()) +
                                   " vertices does not fit one tree: refused");
            delete group->Tree;
            group->Tree = nullptr;
            return;
        }
        TREE_NODE* p = n->Parent;
        TREE_NODE* s = p->First == n ? p->Second : p->First;
        for (TREE_NODE* up = p; up != nullptr; up = up->Parent)
            if (up->Light_Set != nullptr)
            {
                n->Light_Set = s->Light_Set = up->Light_Set;
                break;
            }
        GROUP* parent = group->Parent;
        std::unique_ptr<GROUP> piece(New_Group(parent, group->Kind, group->Key));
        piece->Tree = n;
        piece->Sphere = n->Sphere;
        n->Parent = nullptr;
        if (parent != nullptr)
            parent->Children.push_back(piece.release());
        if (p == root)
        {
            group->Tree = s;
            s->Parent = nullptr;
            group->Sphere = s->Sphere;
        }
        else
        {
            TREE_NODE* grand = p->Parent;
            (grand->First == p ? grand->First : grand->Second) = s;
            s->Parent = grand;
            for (TREE_NODE* up = grand; up != nullptr; up = up->Parent)
                Refit(up);
            group->Sphere = group->Tree->Sphere;
        }
        p->First = p->Second = nullptr;
        delete p;
    }
}

void Build_Group_Spheres(GROUP* group, CONTEXT& context)
{
    if ((group->Kind & 0xffff) != GROUP_FORMAT)
    {
        for (size_t i = 0; i < group->Children.size(); ++i)
            Build_Group_Spheres(group->Children[i], context);
        std::vector<ZPX_SPHERE> spheres;
        for (GROUP* child : group->Children)
            if ((child->Kind & 0xffff) != GROUP_FORMAT || child->Tree != nullptr)
                spheres.push_back(child->Sphere);
        group->Sphere.Set_Bounding_Spheres(spheres.data(), int(spheres.size()));
        return;
    }
    if (group->Tree == nullptr && !group->Children.empty())
    {
        group->Tree = Build_Tree(group->Children.data(), int(group->Children.size()), context);
        for (size_t i = group->Children.size(); i-- > 0;)
            delete group->Children[i];
        group->Children.clear();
    }
    Split_Large_Trees(group, context);
    if (group->Tree != nullptr)
        group->Sphere = group->Tree->Sphere;
}

bool Generate_Tree(TREE_NODE* root, TREE_RECORDS& tree, std::vector<ZPX_LIGHT_SET*>& light_sets, int& largest,
                   CONTEXT& context)
{
    if (root == nullptr)
        return false;
    Say(context, "Generating tree (%d elements)", Count_Tree_Nodes(root));
    if (tree.Vertices != nullptr)
        tree.Vertices->Release();
    tree.Vertices = New_Vertex_Buffer(0, 0);
    tree.Lit = 0;
    if (tree.Vertices == nullptr)
    {
        Fail_Line(context, "Error : out of memory while writing a static tree");
        return false;
    }
    if (!Write_Tree_Records(root, tree, light_sets, largest, context) || !Patch_Skip_Offsets(root, tree, context))
        return false;
    (void)tree.Vertices->Refresh(); // the buffer's bounding sphere; nothing else depends on it
    return true;
}

void Modulate_Colours(ZPX_VERTEX_DATA* data, float red, float green, float blue)
{
    if (data == nullptr || data->Colors == nullptr)
        return;
    const float factor[3] = {blue, green, red};
    for (int i = 0; i < data->Color_Count; ++i)
    {
        uint32_t first = data->Colors[i].Color, second = data->Colors[i].Second;
        for (int c = 0; c < 3; ++c)
        {
            int shift = 8 * c;
            float v = float(((first >> shift) & 255u) + ((second >> shift) & 255u)) * factor[c];
            uint32_t p = 0, q = 0;
            if (v < 0.0f)
                p = q = 0;
            else if (v <= 255.0f)
                p = uint32_t(v);
            else
            {
                p = 255;
                q = v - 255.0f >= 255.0f ? 255u : uint32_t(v - 255.0f);
            }
            first = (first & ~(255u << shift)) | p << shift;
            second = (second & ~(255u << shift)) | q << shift;
        }
        data->Colors[i].Color = first;
        data->Colors[i].Second = second;
    }
}

bool Write_Static_Records(GROUP* root, STATIC_RECORDS& out, CONTEXT& context)
{
    root->Record_Index = 0;
    out.Groups.push_back(Group_Record(root->Sphere, 0));
    MATERIAL_STATE state;
    for (GROUP* child : root->Children)
        if (!Write_Group_Records(child, out, state, context))
            return false;
    return Link_Group_Records(root, out, context);
}

int Fill_Static_Geometry(ZPX_STATIC_GEOM* statics, const STATIC_RECORDS& records, bool no_alpha_sort)
{
    int result = statics->Set_Group_Records(records.Groups.data(), int(records.Groups.size()));
    statics->Set_Max_Element_Vertices(records.Max_Element_Vertices);
    if (no_alpha_sort)
        statics->Disable_Alpha_Sort();
    statics->Set_Max_Element_Vertices(records.Max_Element_Vertices);
    for (ZPX_MATERIAL* material : records.Materials)
        if (result == ZPX_OK && statics->Add_Material(material) < 0)
            result = ZPX_ERROR_NO_MEMORY;
    for (ZPX_TEXTURE_UNIT* texture : records.Textures)
        if (result == ZPX_OK && statics->Add_Texture(texture) < 0)
            result = ZPX_ERROR_NO_MEMORY;
    for (ZPX_LIGHT_SET* light_set : records.Light_Sets)
        if (result == ZPX_OK && statics->Add_Light_Set(light_set) < 0)
            result = ZPX_ERROR_NO_MEMORY;
    if (result == ZPX_OK)
        result = statics->Set_Blends(records.Blends.data(), int(records.Blends.size()));
    for (const TREE_RECORDS& tree : records.Trees)
    {
        ZPX_STATIC_TREE_DATA data{tree.Records.data(), uint32_t(tree.Records.size()),
                                  tree.Spheres.data(), int32_t(tree.Spheres.size()),
                                  tree.Vertices,       tree.Lit};
        if (result == ZPX_OK && statics->Add_Tree(&data) < 0)
            result = ZPX_ERROR_NO_MEMORY;
    }
    if (result == ZPX_OK)
        result = statics->Finish();
    return result;
}
} // namespace zpx_static
