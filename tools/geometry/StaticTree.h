// The static geometry of one build as plain functions over the core's objects: the grouping hierarchy of the
// elements (material, texture unit, blend pair, vertex format), the bounding-sphere trees built over each
// vertex-format group's elements, and the records they are written into for the static geometry ('STGM').
//
// Elements are single triangles, quads and strips, each with its own vertices in drawing order (a 'VRTX'
// buffer) and light set. A tree joins them bottom up: the live candidate with the smallest sphere is joined
// with the candidate that gives the smallest joint sphere (partners are searched through a two-axis cell
// tree over the candidates' centres); two small elements with the same light set merge into one triangle
// list of at most 56 vertices, anything else gets a common parent whose buffer holds the positions below it.
//
// Limits of the written records: a tree's vertex buffer holds at most 65536 vertices, a tree at most 4096
// nodes and at most 16383 record words (the reach of the 14-bit skip field), an element at most 65535
// vertices; larger trees are cut into sibling vertex-format groups with the same key, and a tree that cannot
// be cut is refused with a log line. Group records are refused (and the build with them) when a skip
// distance passes 65532 bytes or a table index passes 65535.
#pragma once

#include "zpx/geometry.h"

#include <functional>
#include <string>
#include <vector>

class ZPX_LIGHT_SET;

namespace zpx_static
{
/// Kinds of groups (low 16 bits) and tree nodes.
enum : uint32_t
{
    GROUP_ROOT = 0,
    GROUP_MATERIAL = 0x90,
    GROUP_TEXTURE = 0x80,
    GROUP_BLEND = 0x1000,
    GROUP_FORMAT = 0x10,
    GROUP_ELEMENT = 5,

    NODE_INNER = 0,
    NODE_LIST = 4,
    NODE_STRIP = 5,
};

constexpr int kMax_Merged_Vertices = 56;
constexpr int kMax_Tree_Vertices = 65536;
constexpr int kMax_Tree_Nodes = 4096;
constexpr int kMax_Tree_Words = 0x3fff;
constexpr int kMax_Element_Vertices = 0xffff;

/// A node of an element tree. Destroying it destroys its children and releases its vertex buffer.
struct TREE_NODE
{
    uint32_t Kind = NODE_INNER;
    ZPX_SPHERE Sphere;
    ZPX_VECTOR Cone1;
    ZPX_VECTOR Cone2;
    ZPX_VERTEX_GEOM* Vertices = nullptr; // held
    ZPX_LIGHT_SET* Light_Set = nullptr;  // not held; null when given lower down
    TREE_NODE* Parent = nullptr;
    TREE_NODE* First = nullptr; // owned
    TREE_NODE* Second = nullptr;
    uint32_t Record_Offset = 0;

    TREE_NODE() = default;
    TREE_NODE(const TREE_NODE&) = delete;
    TREE_NODE& operator=(const TREE_NODE&) = delete;
    ~TREE_NODE();
    int Vertex_Count() const;
};

/// A group of the hierarchy. Destroying it destroys its children and its tree and releases its buffer.
struct GROUP
{
    GROUP* Parent = nullptr;
    uint32_t Kind = GROUP_ROOT;
    uintptr_t Key = 0;                   // material, texture unit, blend value, component flags or vertex count
    ZPX_VERTEX_GEOM* Vertices = nullptr; // elements only, held
    std::vector<GROUP*> Children;        // owned
    TREE_NODE* Tree = nullptr;           // vertex-format groups, owned
    ZPX_LIGHT_SET* Light_Set = nullptr;  // elements only, not held
    ZPX_SPHERE Sphere;
    int32_t Record_Index = -1;

    GROUP() = default;
    GROUP(const GROUP&) = delete;
    GROUP& operator=(const GROUP&) = delete;
    ~GROUP();
};

/// What the tree building reports to and asks of its caller.
struct CONTEXT
{
    /// A status text (the progress line); may be empty.
    std::function<void(const char* text)> Status;
    /// A whole log line (errors and warnings); may be empty.
    std::function<void(const std::string& line)> Log;
    /// True once the user asked to stop; checked between passes of a tree build. May be empty.
    std::function<bool()> Cancelled;
    bool Was_Cancelled = false;
    bool Refused = false; // a tree or a record did not fit and was refused
};

/// A new 'VRTX' buffer (one reference held by the caller) with flags' components for count vertices; null
/// when it cannot be made.
ZPX_VERTEX_GEOM* New_Vertex_Buffer(uint32_t flags, int count);

/// Sorts the primitive's elements into the hierarchy under root. Every index and strip length is checked
/// against the index stream and the vertex data; a primitive that fails is left out whole with a log line.
/// false then.
bool Add_Primitive(GROUP* root, ZPX_PRIMITIVE* primitive, ZPX_LIGHT_SET* light_set, CONTEXT& context);

/// Vertices a merge of two nodes gives as one triangle list, or 0 when they are not merged.
int Merged_Vertex_Count(uint32_t kind_a, int count_a, uint32_t kind_b, int count_b);

/// The tree of count element groups (null for none or when cancelled).
TREE_NODE* Build_Tree(GROUP* const* elements, int count, CONTEXT& context);
/// Spheres of every group, trees of every vertex-format group (elements destroyed once in a tree), large
/// trees cut.
void Build_Group_Spheres(GROUP* group, CONTEXT& context);
/// The same with the vertex-format groups' trees built on up to threads threads a few ahead of the walk, in
/// its order; the walk takes each tree in its turn and says its status and log lines there as the build
/// says them, so the trees, the cuts, the lines and their order are those of one thread.
void Build_Group_Spheres(GROUP* group, CONTEXT& context, int threads);
/// Cuts a vertex-format group's tree until every piece fits the record limits; a tree that cannot be cut is
/// destroyed with a log line (the group then writes no record).
void Split_Large_Trees(GROUP* group, CONTEXT& context);
int Count_Tree_Nodes(const TREE_NODE* node);
/// Words the tree's records take.
int Count_Tree_Words(const TREE_NODE* node);

/// The records of one element tree.
struct TREE_RECORDS
{
    std::vector<uint8_t> Records;
    std::vector<ZPX_STATIC_SPHERE> Spheres;
    ZPX_VERTEX_GEOM* Vertices = nullptr; // held
    uint32_t Lit = 0;

    TREE_RECORDS() = default;
    TREE_RECORDS(const TREE_RECORDS&) = delete;
    TREE_RECORDS& operator=(const TREE_RECORDS&) = delete;
    TREE_RECORDS(TREE_RECORDS&& other) noexcept;
    ~TREE_RECORDS();
};

/// Everything one build writes into a static geometry. The lists hold their references.
struct STATIC_RECORDS
{
    std::vector<ZPX_STATIC_DRAW_RECORD> Groups;
    std::vector<ZPX_MATERIAL*> Materials;
    std::vector<ZPX_TEXTURE_UNIT*> Textures;
    std::vector<uint32_t> Blends;
    std::vector<ZPX_LIGHT_SET*> Light_Sets;
    std::vector<TREE_RECORDS> Trees;
    int Max_Element_Vertices = 0;

    STATIC_RECORDS() = default;
    STATIC_RECORDS(const STATIC_RECORDS&) = delete;
    STATIC_RECORDS& operator=(const STATIC_RECORDS&) = delete;
    ~STATIC_RECORDS();
};

/// Writes the hierarchy and its trees; false (with a log line) when a record does not fit its fields.
bool Write_Static_Records(GROUP* root, STATIC_RECORDS& out, CONTEXT& context);
/// Writes one tree's records; its vertex buffer gets the vertices of its lists and strips in record order.
bool Generate_Tree(TREE_NODE* root, TREE_RECORDS& tree, std::vector<ZPX_LIGHT_SET*>& light_sets, int& largest,
                   CONTEXT& context);
/// Multiplies every vertex colour pair by the colour (what exceeds 255 goes to the second colour).
void Modulate_Colours(ZPX_VERTEX_DATA* data, float red, float green, float blue);
/// Fills a static geometry with the records (in the order the engine expects).
int Fill_Static_Geometry(ZPX_STATIC_GEOM* statics, const STATIC_RECORDS& records, bool no_alpha_sort);
} // namespace zpx_static
