// The records of the static geometry: each tree's node records with their skip offsets and vertices, the group
// records of the hierarchy with their links and tables, and the static geometry filled from them.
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
namespace
{
using namespace detail;

// Returns the light set's index in the list shared by all trees, adding it when it is new. The
// list takes one reference per entry, not per use, and light_set must not be null.
uint32_t Find_Or_Add(std::vector<ZPX_LIGHT_SET*>& list, ZPX_LIGHT_SET* light_set)
{
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == light_set)
            return uint32_t(i);
    light_set->Add_Ref();
    list.push_back(light_set);
    return uint32_t(list.size() - 1);
}

// Where the leaves' vertices go in the tree's buffer. Sized leaf by leaf, the buffer is copied whole at every leaf;
// when every leaf has the same components it is sized once for all of them (Presize_Vertices), with the same result,
// and Next is where the next leaf's vertices go.
struct TREE_VERTICES
{
    bool Presized = false;
    int Next = 0;
};

// The components every leaf under node has and the sum of their vertex counts; false when two leaves differ.
bool Same_Leaf_Components(const TREE_NODE* node, bool& any, uint32_t& components, int64_t& total)
{
    if (!Is_Leaf(node))
        return Same_Leaf_Components(node->First, any, components, total) &&
               Same_Leaf_Components(node->Second, any, components, total);
    const ZPX_VERTEX_DATA& data = *node->Vertices->Get_Vertex_Data();
    // The first leaf sets the components and the later ones are compared with it. The counts are
    // summed in 64 bits, so the caller can test the total before narrowing it to int.
    if (any && data.Components != components)
        return false;
    any = true;
    components = data.Components;
    total += data.Position_Count;
    return true;
}

// Sizes the tree's buffer for every leaf at once when their components agree and hold positions: leaf by leaf, each
// component would end at the sum of the counts all the same, every entry filled before its leaf's copy. Otherwise,
// or when the sum is refused, the leaves size it in their turn.
TREE_VERTICES Presize_Vertices(TREE_NODE* root, ZPX_VERTEX_GEOM* buffer)
{
    bool any = false;
    uint32_t components = 0;
    int64_t total = 0;
    TREE_VERTICES vertices;
    // The buffer has to be empty, because Next starts at 0 and the leaves are placed from there. A
    // failed Resize leaves Presized false, and the leaves then grow the buffer one at a time.
    if (Same_Leaf_Components(root, any, components, total) && any && (components & ZPX_VERTEX_POSITIONS) != 0 &&
        total <= 0x7fffffff && buffer->Get_Vertex_Data()->Position_Count == 0)
        vertices.Presized = Resize(buffer, components, int(total));
    return vertices;
}

// Copies a leaf's vertices behind those already placed and returns their range in first and count,
// which go into the leaf's record. Leaves of 4 and 6 vertices get first = 0 and first = 4. False
// means that the buffer could not grow.
bool Append_Vertices(ZPX_VERTEX_GEOM* tree, const ZPX_VERTEX_GEOM* node, TREE_VERTICES& vertices, int& first,
                     int& count)
{
    const ZPX_VERTEX_DATA& from = *const_cast<ZPX_VERTEX_GEOM*>(node)->Get_Vertex_Data();
    // A presized buffer already reports its full count, so the place has to come from Next;
    // otherwise the present count is where the new vertices begin.
    first = vertices.Presized ? vertices.Next : tree->Get_Vertex_Data()->Position_Count;
    count = from.Position_Count;
    if (vertices.Presized)
        vertices.Next += count;
    else if (!Resize(tree, from.Components, first + count))
        return false;
    ZPX_VERTEX_DATA& out = *tree->Get_Vertex_Data();
    for (int k = 0; k < count; ++k)
        Copy_Vertex(from, k, k, out, first + k);
    return true;
}

// Writes the node's subtree; false when a value does not fit its record field.
bool Write_Tree_Records(TREE_NODE* node, TREE_RECORDS& tree, TREE_VERTICES& vertices,
                        std::vector<ZPX_LIGHT_SET*>& light_sets, int& largest, CONTEXT& context)
{
    uint32_t sphere = uint32_t(tree.Spheres.size());
    // The sphere index is shifted up by 17 and so has 15 bits, which makes 32767 the last one that
    // fits.
    if (sphere > 0x7fffu)
    {
        Fail_Line(context, "Error : static tree of more than 32768 nodes refused");
        return false;
    }
    tree.Spheres.push_back({node->Sphere.centre.x, node->Sphere.centre.y, node->Sphere.centre.z, node->Sphere.radius});
    // Byte position of this node's first word. Subtree_End and Patch_Skip_Offsets need it for
    // every node, so the skips can only be filled in after the whole tree is written.
    node->Record_Offset = uint32_t(tree.Records.size());
    int32_t light_index = -1;
    if (node->Light_Set != nullptr)
    {
        light_index = int32_t(Find_Or_Add(light_sets, node->Light_Set));
        // A light set without lights is still recorded, but does not make the tree count as lit.
        if (node->Light_Set->Light_Count() != 0)
            tree.Lit = 1;
    }
    std::vector<uint32_t> words;
    if (Is_Leaf(node))
    {
        int first = 0, count = 0;
        if (!Append_Vertices(tree.Vertices, node->Vertices, vertices, first, count))
        {
            Fail_Line(context, "Error : out of memory while writing a static tree");
            return false;
        }
        // The record's second word keeps the start in its low 16 bits and the count above it, so a
        // start past 65535 cannot be stored.
        if (first > 0xffff || count > kMax_Element_Vertices)
        {
            Fail_Line(context, "Error : static element of " + std::to_string(count) + " vertices at vertex " +
                                   std::to_string(first) + " does not fit its record: tree refused");
            return false;
        }
        largest = std::max(largest, count);
        // The low three bits tell the record's form: 0 strip, 1 list, 2 and 3 the same with a
        // light index, 4 an inner node with one and 5 without. Bits 3 to 16 stay zero for the
        // skip. A lit strip with sphere 2 starts with (2 << 17) | 2 = 262146.
        uint32_t code = node->Kind == NODE_STRIP ? 0u : 1u;
        if (light_index >= 0)
            code += 2;
        words.push_back((sphere << 17) | code);
        // For 6 vertices from vertex 10 this gives 6 * 65536 + 10 = 393226.
        words.push_back(uint32_t(count) << 16 | uint32_t(first));
        if (light_index >= 0)
            words.push_back(uint32_t(light_index));
        for (const ZPX_VECTOR* cone : {&node->Cone1, &node->Cone2})
            for (float value : {cone->x, cone->y, cone->z})
            {
                uint32_t word;
                // The float's bits are kept as they are, not converted to an integer value.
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
    // The first child's records follow the node directly and the second child's come after that
    // whole subtree. The skip offsets depend on this order.
    if (!Is_Leaf(node))
        return Write_Tree_Records(node->First, tree, vertices, light_sets, largest, context) &&
               Write_Tree_Records(node->Second, tree, vertices, light_sets, largest, context);
    return true;
}

// Byte offset of the record following the node's subtree.
uint32_t Subtree_End(const TREE_NODE* node, uint32_t total)
{
    // Climbs while the node is a second child, since its parent's subtree then ends at the same
    // place. The first ancestor, or the node itself, that is a first child is followed by its
    // sibling; when there is none, the subtree ends with the tree.
    for (const TREE_NODE* at = node; at->Parent != nullptr; at = at->Parent)
        if (at->Parent->First == at)
            return at->Parent->Second->Record_Offset;
    return total;
}

// Stores in each node's first word how many words lead past its subtree. The value is OR-ed into
// bits still zero from writing, so it must run once per tree, after all records exist.
bool Patch_Skip_Offsets(TREE_NODE* node, TREE_RECORDS& tree, CONTEXT& context)
{
    uint32_t end = Subtree_End(node, uint32_t(tree.Records.size()));
    // A subtree that reaches the end of the tree keeps a skip of 0, as no record follows it.
    if (end != tree.Records.size())
    {
        // For a one-word root over two plain leaves, the first leaf starts at byte 4 and the
        // second at 36: the skip is 32 / 4 = 8 words, OR-ed in as 64.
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

// What the last material group met means for the trees written after it. One object is passed by
// reference through the whole walk, so a format group sees the material set on the way to it.
struct MATERIAL_STATE
{
    bool Unlit = false;
    bool Untextured = false;
    float Colour[3] = {1.0f, 1.0f, 1.0f};
};

// Packs centre and radius as raw float bits and puts link in the command word; everything else in
// the record is zero.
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

// Returns the item's position in the table, adding it when it is new. Null gets an entry like any
// other value but no reference is taken on it. The cast requires T to begin with a ZPX_REFERENCE.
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

// Writes the group's record and then its children's, so a subtree is one unbroken run. Each record
// names an entry in the table for its type: 0 material, 1 texture, 2 blend, 3 tree. False stops
// the whole output, whereas a tree that cannot be written only loses its own record.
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
        // A group without a material counts as having no flags, which makes it both unlit and
        // untextured.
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
        // Here the key is the blend value itself, not a pointer, so it is compared by value and
        // needs no reference.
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
        // Overrides what the light sets said, as an unlit material does not use them.
        if (state.Unlit)
            tree.Lit = 0;
        // Every untextured material's vertex colours are multiplied by its colour: a lit material's hold light,
        // an unlit one's hold the colour the conversion baked, which therefore comes out squared (0.5 gives 63).
        // Levels were made against that result, so it is kept.
        if (state.Untextured)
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
        // The index fills the upper half of the command word, so 65535 is the highest; texture 5
        // gives 5 * 65536 + 1 = 327681. The type needs two bits, which leaves bits 2 to 15 for the
        // distance added by Link_Group_Records.
        if (index > 0xffff)
        {
            Fail_Line(context, "Error : static table index " + std::to_string(index) + " does not fit a group record");
            return false;
        }
        // Link_Group_Records takes a negative number here as a group without a record.
        group->Record_Index = int32_t(out.Groups.size());
        out.Groups.push_back(Group_Record(group->Sphere, index << 16 | type));
    }
    // The children are visited even when the group itself got no record.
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
    // A group without a record adds nothing and passes on what its children gave. For a group at
    // record 3 with children at 4 and 5 the result is 6.
    return std::max(next, group->Record_Index + 1);
}

// Adds to each record the distance in bytes to the one after its subtree, so that the subtree can
// be stepped over. It needs the final number of records, and so runs after all of them are
// written.
bool Link_Group_Records(GROUP* group, STATIC_RECORDS& out, CONTEXT& context)
{
    if (group->Parent != nullptr && group->Record_Index >= 0)
    {
        int32_t end = Records_After(group, group->Record_Index + 1);
        // A subtree that ends the list keeps a distance of 0. The root, which has no parent, is
        // left out altogether.
        if (end < int32_t(out.Groups.size()))
        {
            uint32_t distance = uint32_t(end - group->Record_Index) * uint32_t(sizeof(ZPX_STATIC_DRAW_RECORD));
            // The distance shares the low half of the word with the type, so it must be a multiple
            // of 4 and no more than 65532.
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

// Fills tree from the node tree: first the records, spheres and vertices, then the skips, which
// need every record's offset. Light sets are added to the shared list, and largest is raised to
// the biggest leaf. After false the contents are incomplete and must not be used.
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
    TREE_VERTICES vertices = Presize_Vertices(root, tree.Vertices);
    if (!Write_Tree_Records(root, tree, vertices, light_sets, largest, context) ||
        !Patch_Skip_Offsets(root, tree, context))
        return false;
    (void)tree.Vertices->Refresh(); // the buffer's bounding sphere; nothing else depends on it
    return true;
}

// Scales the sum of each vertex's two colours by channel, then shares it out again: up to 255 goes
// to the first colour and the excess to the second. The top byte of both stays as it was.
void Modulate_Colours(ZPX_VERTEX_DATA* data, float red, float green, float blue)
{
    if (data == nullptr || data->Colors == nullptr)
        return;
    // In the order of the bytes, lowest first, so blue comes before red.
    const float factor[3] = {blue, green, red};
    for (int i = 0; i < data->Color_Count; ++i)
    {
        uint32_t first = data->Colors[i].Color, second = data->Colors[i].Second;
        for (int c = 0; c < 3; ++c)
        {
            int shift = 8 * c;
            // With 200 and 100 a factor of 1 gives 300, stored as 255 and 45; a factor of 0.5
            // gives 150 and 0.
            float v = float(((first >> shift) & 255u) + ((second >> shift) & 255u)) * factor[c];
            uint32_t p = 0, q = 0;
            if (v < 0.0f)
                p = q = 0;
            else if (v <= 255.0f)
                p = uint32_t(v);
            else
            {
                p = 255;
                // The second colour is capped at 255 as well, which matters for factors above 1.
                q = v - 255.0f >= 255.0f ? 255u : uint32_t(v - 255.0f);
            }
            first = (first & ~(255u << shift)) | p << shift;
            second = (second & ~(255u << shift)) | q << shift;
        }
        data->Colors[i].Color = first;
        data->Colors[i].Second = second;
    }
}

// Writes the root as record 0 with an empty command word, then its subtrees, and links them at the
// end. The group list must be empty on entry, since the root's index is set to 0 without looking.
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

// Hands the finished tables to the static geometry. The first error is kept in result, stops the
// later additions and is returned.
int Fill_Static_Geometry(ZPX_STATIC_GEOM* statics, const STATIC_RECORDS& records, bool no_alpha_sort)
{
    int result = statics->Set_Group_Records(records.Groups.data(), int(records.Groups.size()));
    statics->Set_Max_Element_Vertices(records.Max_Element_Vertices);
    if (no_alpha_sort)
        statics->Disable_Alpha_Sort();
    statics->Set_Max_Element_Vertices(records.Max_Element_Vertices);
    // Group records refer to materials, textures and trees by position, and leaf records to light
    // sets in the same way, so every table is added in list order.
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
    // Finish runs only when every table went in.
    if (result == ZPX_OK)
        result = statics->Finish();
    return result;
}
} // namespace zpx_static
