/*
 * Turns the mesh hierarchy below one root into a single skinned mesh, whose bones are plain nodes
 * copying that hierarchy. Process picks the root, Set_Root lists and orders the nodes, and
 * Build_Skin welds their vertices, sorts them by bone, merges the geometry, copies the hierarchy,
 * has the result stripped and binds it. A node's index in m_Nodes ties the steps together:
 * m_Records runs parallel to it, and welded vertices and faces store it, so the list must not
 * change between Weld and the end of the build. Plugs taken off the scene on the way are noted in
 * m_Taken, to be given back on failure or let go on success.
 */
#include "geometry/SkinBuilder.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/StripBuilder.h"
#include "zpx/anim.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/keys.h"
#include "zpx/scene.h"
#include "zpx/skin.h"
#include "zpx/storage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <unordered_map>

namespace
{
constexpr float kThreshold_Default = 0.01f;
constexpr const char* kNo_Skin = "NO_SKIN";

// The number of a bone named "@N", read as atoi reads it, but a number past the int limits stops there instead
// of overflowing.
int Skin_Bone_Number(const char* text)
{
    // strtoll stops at its own limits on overflow, and the clamp then brings the value into int
    // range: "@3000000000" gives 2147483647. Text without leading digits gives 0, so "@hip" sorts
    // as bone 0.
    return int(std::clamp<long long>(std::strtoll(text, nullptr, 10), INT_MIN, INT_MAX));
}

// The index of the first '@txt' plug whose text keys hold a line containing text; -1 when none.
int Find_Text_Plug(ZPX_NODE* node, const char* text)
{
    for (int i = 0; i < node->Plug_Count(); ++i)
    {
        ZPX_PLUG* plug = node->Get_Plug(i);
        if (plug == nullptr || plug->Id != zpx_plug::UserText)
            continue;
        ZPX_TEXT_KEYS* keys = Zpx_Text_Keys_Of(plug->Object);
        if (keys == nullptr)
            continue;
        for (int k = 0; k < keys->Line_Count(); ++k)
        {
            const ZPX_TEXT_KEY* line = keys->Get_Line(k);
            // strstr finds the text anywhere in the line and minds letter case: "x NO_SKIN y"
            // counts, "no_skin" does not.
            if (line != nullptr && line->Line != nullptr && std::strstr(line->Line, text) != nullptr)
                return i;
        }
    }
    return -1;
}

// A morph plug whose object is null does not count, so such a node is not moved forward in the
// bone order.
bool Has_Morph(ZPX_NODE* node)
{
    ZPX_PLUG* plug = node->Find_Plug(zpx_plug::Morph);
    return plug != nullptr && plug->Object != nullptr;
}

// The node itself is tested before its subtree, so the call on a scene finds a skin at any depth.
bool Holds_Skin(ZPX_NODE* node)
{
    if (node == nullptr)
        return false;
    if (node->Is_Kind_Of(zpx_id::MESK))
        return true;
    for (int i = node->Child_Count(); i-- > 0;)
        if (Holds_Skin(node->Get_Child(i)))
            return true;
    return false;
}

// taken: called with a "NO_SKIN" plug before it is removed.
template <class TAKEN> void Collect(ZPX_NODE* node, std::vector<ZPX_NODE*>& list, TAKEN taken)
{
    if (node == nullptr)
        return;
    // A tagged node stays out of the list, but its children are still visited below: the tag
    // excludes one node, not its subtree.
    const int tagged = Find_Text_Plug(node, kNo_Skin);
    if (tagged < 0)
        list.push_back(node);
    else
    {
        // The callback runs while the plug still holds the object, which lets it take a reference
        // before the removal can drop the last one.
        if (ZPX_PLUG* plug = node->Get_Plug(tagged))
            taken(node, plug->Id, plug->Object);
        (void)node->Remove_Plug(tagged);
    }
    // Parents come before their children in the list. Bone order follows from this, and through it
    // the owner of a welded vertex.
    for (int i = 0; i < node->Child_Count(); ++i)
        Collect(node->Get_Child(i), list, taken);
}

// Moves element i in front of the first earlier element for which goes_after holds (a stable reordering).
template <class PRED> void Move_Forward(std::vector<ZPX_NODE*>& list, PRED goes_after)
{
    // Elements before i are already in order, and since k < i, erasing at i leaves position k
    // valid for the insert. With the bone numbers 3, 1, 2: 1 moves before 3, giving 1, 3, 2; then
    // 2 passes 1 and moves before 3, giving 1, 2, 3. The predicate must be false for equal
    // elements, or they would swap.
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (goes_after(list[k], list[i]))
            {
                ZPX_NODE* node = list[i];
                list.erase(list.begin() + std::ptrdiff_t(i));
                list.insert(list.begin() + std::ptrdiff_t(k), node);
                break;
            }
}

// Vectors are multiplied from the left here, so elements 12 to 14 hold the translation. Clearing
// them and the fourth column leaves the 3x3 part, scale included, for turning directions.
ZPX_MATRIX Skin_Without_Translation(const ZPX_MATRIX& m)
{
    ZPX_MATRIX r;
    r = m;
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

void Transform_Range(ZPX_VERTEX_DATA* data, int first, int count, const ZPX_MATRIX& m)
{
    // Normals get the 3x3 part only, as a translation must not shift a direction. They are not
    // normalised afterwards, so a second call with the inverse matrix brings back the first
    // normals but for rounding, which Build_Skin relies on.
    const ZPX_MATRIX rotation = Skin_Without_Translation(m);
    for (int v = first; v < first + count; ++v)
    {
        // The range may reach past either array: positions and normals have separate counts, and
        // indices beyond them are skipped.
        if (data->Positions != nullptr && v < data->Position_Count)
            data->Positions[v] = data->Positions[v] * m;
        if (data->Normals != nullptr && v < data->Normal_Count)
        {
            ZPX_VECTOR n = data->Normals[v];
            n.Set_Transform(ZPX_VECTOR(n.x, n.y, n.z, 0.0f), rotation);
            data->Normals[v] = ZPX_VECTOR(n.x, n.y, n.z, 0.0f);
        }
    }
}

// Creates an object by class id and checks its kind before the cast, since a class can be
// redirected to another in the kernel. The caller gets it without a reference of its own and must
// call Add_Ref to keep it; null means it could not be made or is of the wrong kind.
template <class T> T* Make(ZPX_ID id)
{
    ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(id);
    if (object != nullptr && !object->Is_Kind_Of(id))
    {
        object->Release();
        return nullptr;
    }
    return static_cast<T*>(object);
}

struct CELL
{
    int64_t X, Y, Z;
    bool operator==(const CELL&) const = default;
};
struct CELL_HASH
{
    size_t operator()(const CELL& c) const
    {
        // The coordinates are made unsigned first because the products overflow: unsigned
        // arithmetic wraps, where signed overflow would be undefined. Negative cells therefore
        // hash like any others.
        return size_t(uint64_t(c.X) * 0x9E3779B97F4A7C15ull ^ uint64_t(c.Y) * 0xC2B2AE3D27D4EB4Full ^
                      uint64_t(c.Z) * 0x165667B19E3779F9ull);
    }
};

// Rounds down rather than towards zero, so cells have the same width on both sides of the origin:
// with a size of 0.01, 0.025 falls in cell 2 and -0.005 in cell -1.
int64_t Cell_Index(float value, double size)
{
    // Far or odd values share the outer cells: their distances are still compared exactly.
    const double cell = std::floor(double(value) / size);
    constexpr double kLimit = 1e15;
    // Written as a negated comparison so that NaN, which fails every comparison, lands here too
    // and never reaches the cast. Casting NaN or a value outside the int64_t range is undefined,
    // and the limit also leaves room for the steps of one cell that Weld adds.
    if (!(cell > -kLimit))
        return int64_t(-kLimit);
    if (!(cell < kLimit))
        return int64_t(kLimit);
    return int64_t(cell);
}

CELL Cell_Of(const ZPX_VECTOR& p, double size)
{
    return {Cell_Index(p.x, size), Cell_Index(p.y, size), Cell_Index(p.z, size)};
}

// Compares bytes, not values: a matrix with -0.0 in it does not count as the identity. The one
// caller then merely sets an offset matrix that changes nothing.
bool Is_Identity(const ZPX_MATRIX& m)
{
    const ZPX_MATRIX identity = ZPX_MATRIX_IDENTITY;
    return std::memcmp(m.m, identity.m, sizeof m.m) == 0;
}
} // namespace

ZPX_FIELD_INFO SKIN_BUILDER::Fields[1] = {
    {ZPX_FIELD_OFFSET(SKIN_BUILDER, m_Weld_Threshold), zpx_tools_field::Skin_Weld_Threshold, "weld_threshold",
     &kThreshold_Default},
};

ZPX_LABEL_CLASS(SKIN_BUILDER, zpx_tools_id::SKIB, zpx_tools_id::SCEP, Fields, "Skin Objects");

SKIN_BUILDER::SKIN_BUILDER()
{
    Reset_Fields();
}

SKIN_BUILDER::~SKIN_BUILDER()
{
    // Only lets go of what was noted: destroying the builder does not put plugs back on the scene.
    Settle_Taken(false);
    Clear_Build();
    for (ZPX_REFERENCE* morph : m_Morphs)
        morph->Release();
    if (m_Skin_Geometry != nullptr)
        m_Skin_Geometry->Release();
    if (m_Skin != nullptr)
        m_Skin->Release();
    if (m_Root != nullptr)
        m_Root->Release();
}

const FIELD_PAGE::LAYOUT& SKIN_BUILDER::Page_Layout()
{
    // Both objects are static because the layout keeps the address of the template and is itself
    // returned by reference. The number 1021 ties the edit control to the threshold field and must
    // be the same in both.
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        40,
        "MS Sans Serif",
        8,
        {
            {-1, platform::ControlKind::Static, "Weld threshold :"},
            {1021, platform::ControlKind::Edit, ""},
        },
    };
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {{1021, zpx_tools_field::Skin_Weld_Threshold, FIELD_PAGE::VALUE::Float}},
        0,
        {},
    };
    return layout;
}

int SKIN_BUILDER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "SKIN_BUILDER::Create_Dialog");
}

int SKIN_BUILDER::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

// Holds both the node and the object, so they outlive their removal from the scene until
// Settle_Taken runs. The object may be null; the node is then still held and released.
void SKIN_BUILDER::Note_Taken(ZPX_NODE* node, ZPX_ID id, ZPX_REFERENCE* object)
{
    if (node == nullptr)
        return;
    node->Add_Ref();
    if (object != nullptr)
        object->Add_Ref();
    m_Taken.push_back({node, id, object});
}

void SKIN_BUILDER::Settle_Taken(bool give_back)
{
    std::vector<TAKEN_PLUG> taken;
    // The member list is emptied before any plug is handled, so each entry is settled once and a
    // second call finds nothing to do.
    taken.swap(m_Taken);
    for (const TAKEN_PLUG& plug : taken)
    {
        if (give_back && plug.Object != nullptr)
        {
            // A morph goes back the way Transfer_Morph took it off, as the node's control of that
            // id; other plugs, such as a "NO_SKIN" text, are added again.
            if (plug.Id == zpx_plug::Morph)
                (void)plug.Node->Set_Control(plug.Id, plug.Object);
            else
                (void)plug.Node->Add_Control(plug.Object, plug.Id);
        }
        if (plug.Object != nullptr)
            plug.Object->Release();
        plug.Node->Release();
    }
}

// Marks the build as failed even when there is no log to write to. The value follows the text
// directly, so the text must end with its own space.
void SKIN_BUILDER::Report(const char* text, long value)
{
    m_Build_Failed = true;
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << "Error : " << text << value << "\r\n" << std::flush;
}

// Looks for an untagged mesh, last child first, and returns the branch it lies in rather than the
// mesh. As the recursion unwinds, the result is replaced by the child of the current level, unless
// that child is a prune. From the scene, Group > Mesh gives Group, while Prune > Group > Mesh also
// gives Group, the prune being passed over.
ZPX_NODE* SKIN_BUILDER::Find_Skin_Root(ZPX_NODE* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->Is_Kind_Of(zpx_id::MESH) && Find_Text_Plug(node, kNo_Skin) < 0)
        return node;
    for (int i = node->Child_Count(); i-- > 0;)
    {
        ZPX_NODE* child = node->Get_Child(i);
        ZPX_NODE* found = Find_Skin_Root(child);
        if (found != nullptr)
            return child->Is_Kind_Of(zpx_id::PRUN) ? found : child;
    }
    return nullptr;
}

ZPX_SCENE* SKIN_BUILDER::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    if (scene == nullptr)
        return nullptr;
    // A scene that already has a skin is returned untouched, and this is not a failure: the stop
    // code stays 0.
    if (Holds_Skin(scene))
    {
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << "Warning: scene alrealy contains a skin ; Post-Process ignored.\r\n" << std::flush;
        return scene;
    }
    ZPX_NODE* root = Find_Skin_Root(scene);
    if (root == nullptr)
        return scene;
    if (root->Is_Kind_Of(zpx_id::PRUN))
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << "Warning: skin root is a prune and will be removed.\r\n" << std::flush;
    // A plain group around a single child adds nothing to the skin, so the build starts at that
    // child. This steps down one level only, and a root that is itself a mesh stays.
    if (!root->Is_Kind_Of(zpx_id::MESH) && root->Child_Count() == 1)
        root = root->Get_Child(0);
    // Read after the step down and before the root is replaced: the skin is hung here later, when
    // the root no longer knows its parent.
    ZPX_NODE* parent = root->Get_Parent();
    // The scene's clock starts again at 0, and a range that starts at 0 starts at 1 instead.
    ZPX_REFERENCE* animation = scene->Get_Animation();
    float clock_time = 0.0f, clock_first = 0.0f, clock_last = 0.0f; // given back when no skin is made
    if (animation != nullptr && animation->Is_Kind_Of(zpx_id::ATIM))
    {
        auto* clock = static_cast<ZPX_ANIMATION*>(animation);
        clock_time = clock->Get_Time();
        clock->Get_Range(&clock_first, &clock_last);
        clock->Set_Time(0.0f);
        float first = 0.0f, last = 0.0f;
        clock->Get_Range(&first, &last);
        // A range of 0 to 100 becomes 1 to 100. One that ends before 1 is left alone, since its
        // start would pass its end.
        if (first == 0.0f && last >= 1.0f)
            (void)clock->Set_Range(1.0f, last); // a clock takes any range
    }
    // Runs with the clock at 0 and before Build_Skin, because the weld and the segments read the
    // nodes' object matrices: the pose at time 0 is the one the skin is built in.
    root->Update();
    // Keeps the root alive through its replacement and detachment below, until the last line of
    // this method that needs it.
    root->Add_Ref();
    // Drops anything noted before this run. Set_Root starts noting again, so a failure gives back
    // only what this run took.
    Settle_Taken(false);
    Set_Root(root);
    ZPX_SKIN_MESH* skin = Build_Skin();
    // A skin without geometry (no editable mesh, a face without a material, strips that did not make one
    // skinned primitive) or one whose segments or bones were refused once replaced the whole hierarchy with
    // plain nodes and the job ended as done. Such a skin is not used: what the build took off the scene goes
    // back, the clock gets its time and range again, the failure is logged and the job is told.
    if (skin != nullptr && (m_Build_Failed || skin->Get_Geometry() == nullptr))
        skin = nullptr;
    if (skin == nullptr)
    {
        // Puts back the "NO_SKIN" texts removed by Set_Root and the morphs removed by
        // Transfer_Morph.
        Settle_Taken(true);
        if (animation != nullptr && animation->Is_Kind_Of(zpx_id::ATIM))
        {
            auto* clock = static_cast<ZPX_ANIMATION*>(animation);
            (void)clock->Set_Range(clock_first, clock_last);
            clock->Set_Time(clock_time);
        }
        const char* name = root->Get_Name() != nullptr ? root->Get_Name() : "";
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << "Error : the skin of \"" << name
                              << "\" could not be built; the scene is left as it was\r\n"
                              << std::flush;
        // The failure goes out both ways, as stop code and as logged failure; the scene itself is
        // still returned, so the return value alone does not show it.
        m_Stop_Code = ZPX_ERROR_FAILED;
        Note_Logged_Failure(ZPX_ERROR_FAILED);
    }
    else
    {
        // The plugs stay off the scene now: the morphs live on in copies on the skin, and the
        // "NO_SKIN" tags have done their work.
        Settle_Taken(false);
        // The skin takes the root's place in the scene; the clock stays the scene's own.
        if (ZPX_CLONAGE* clonage = Make<ZPX_CLONAGE>(zpx_id::CLON))
        {
            clonage->Add_Ref();
            if (animation != nullptr)
                (void)clonage->Add_Mapping(animation, animation); // a mapping to itself always fits
            (void)scene->Replace_Node(skin, root, clonage);       // a root outside the scene is detached below
            clonage->Release();
        }
        if (root->Get_Parent() != nullptr)
            (void)root->Detach();
        // Covers the case where Replace_Node did not put the skin under the old parent. Set_Parent
        // is tried only then, and only its failure is logged; the skin is kept as built.
        if (parent != nullptr && skin->Get_Parent() != parent && skin->Set_Parent(parent) != ZPX_OK)
            if (PROGRESS_LOG* log = Get_Log())
                log->Get_Stream() << "Error : the skin could not be hung where its root was\r\n" << std::flush;
    }
    root->Release();
    return scene;
}

void SKIN_BUILDER::Set_Root(ZPX_NODE* node)
{
    // The new node gains its reference before the old one loses its own, so passing the current
    // root again does not free it. The node list filled below takes no references: its pointers
    // last as long as the hierarchy does.
    if (node != nullptr)
        node->Add_Ref();
    if (m_Root != nullptr)
        m_Root->Release();
    m_Root = node;
    m_Nodes.clear();
    Collect(node, m_Nodes,
            [this](ZPX_NODE* owner, ZPX_ID id, ZPX_REFERENCE* object) { Note_Taken(owner, id, object); });
    // Morph nodes come first, then the "@" order is applied on top and wins over it. Body (with a
    // morph), @2, @1 ends as @1, @2, Body. Both steps are stable, so nodes that neither rule tells
    // apart keep their tree order.
    Move_Forward(m_Nodes, [](ZPX_NODE* earlier, ZPX_NODE* node) { return Has_Morph(node) && !Has_Morph(earlier); });
    Move_Forward(m_Nodes,
                 [](ZPX_NODE* earlier, ZPX_NODE* node)
                 {
                     const char* name = node->Get_Name();
                     if (name == nullptr || name[0] != '@')
                         return false;
                     const char* other = earlier->Get_Name();
                     // An unnumbered node gives way to a numbered one, and of two numbered nodes
                     // the higher gives way. Equal numbers do not, which keeps them in tree order.
                     return other == nullptr || other[0] != '@' ||
                            Skin_Bone_Number(other + 1) > Skin_Bone_Number(name + 1);
                 });
}

// Builds the list by hand instead of through Set_Root: the order is the caller's, and "NO_SKIN"
// tags are not looked at. The first node added becomes the root if there is none yet, and only the
// root is held.
void SKIN_BUILDER::Add_Bone(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    if (m_Root == nullptr)
    {
        node->Add_Ref();
        m_Root = node;
    }
    m_Nodes.push_back(node);
}

// The pointer leads into the builder's own list: it is valid until nodes are added or the root
// changes. An empty list gives null with a count of 0.
ZPX_NODE** SKIN_BUILDER::Get_Bones(int* count)
{
    if (count != nullptr)
        *count = int(m_Nodes.size());
    return m_Nodes.empty() ? nullptr : m_Nodes.data();
}

// Replaces the entries but not their number: the array must hold at least as many nodes as
// Get_Bones reported. It serves to give the same list another order, and must come before the
// build, which fixes the indices.
void SKIN_BUILDER::Set_Bones(ZPX_NODE* const* nodes)
{
    if (nodes == nullptr)
        return;
    for (size_t i = 0; i < m_Nodes.size(); ++i)
        m_Nodes[i] = nodes[i];
}

// The index returned is also the node's index in m_Records. A node listed twice gives its last
// place; -1 means it is not a bone, which is how Copy_Hierarchy recognises tagged nodes.
int SKIN_BUILDER::Node_Index(ZPX_NODE* node) const
{
    for (size_t i = m_Nodes.size(); i-- > 0;)
        if (m_Nodes[i] == node)
            return int(i);
    return -1;
}

// Drops only the merged geometry, which is needed just during a build. The skin, its stripped
// geometry and the morph copies stay held.
void SKIN_BUILDER::Clear_Build()
{
    if (m_Complex != nullptr)
        m_Complex->Release();
    m_Complex = nullptr;
}

bool SKIN_BUILDER::Weld()
{
    // One record per node, also for nodes skipped below, so that the indices of both lists keep
    // matching.
    m_Records.assign(m_Nodes.size(), NODE_RECORD{});
    m_Welded.clear();
    m_Faces.clear();
    m_Shared_Face_List.clear();
    // A grid of cells as wide as the threshold finds the candidates of each weld; it picks the same vertex
    // as comparing with every welded vertex in order would. The weld compares squared distances, so a negative
    // threshold welds as far as its size: cells sized by 1 for it once missed every vertex more than one unit
    // away, and a threshold of -2 welded less than one of 2.
    const double threshold = std::fabs(double(m_Weld_Threshold));
    // A threshold of 0 cannot be a cell width, as it would be divided by. With cells of 1 the
    // distance test still applies, so vertices at exactly the same place are welded.
    const double cell_size = threshold > 0.0 ? threshold : 1.0;
    std::unordered_map<CELL, std::vector<uint32_t>, CELL_HASH> grid;
    for (size_t n = 0; n < m_Nodes.size(); ++n)
    {
        ZPX_NODE* node = m_Nodes[n];
        if (!node->Is_Kind_Of(zpx_id::MESH))
            continue;
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        // The build is marked as failed but the loop goes on, so that all such meshes are logged
        // in one run. A mesh with no geometry at all is no error: it becomes a bone without
        // vertices.
        if (geometry != nullptr && !geometry->Is_Kind_Of(zpx_id::CXGM))
        {
            // Its node becomes a plain bone: a stripped, static or progressive mesh would lose its geometry.
            m_Build_Failed = true;
            if (PROGRESS_LOG* log = Get_Log())
                log->Get_Stream() << "Error : the mesh \"" << (node->Get_Name() != nullptr ? node->Get_Name() : "")
                                  << "\" has no editable geometry to skin\r\n"
                                  << std::flush;
        }
        if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM))
            continue;
        auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        m_Records[n].Face_Count = complex->Face_Count();
        // Where the vertices are drawn: the object matrix (offset, then world). The world matrix alone would weld
        // the vertices of a mesh with an offset matrix where they are not, joining or splitting the wrong seams.
        const ZPX_MATRIX world = *node->Get_Object_Matrix();
        const ZPX_VERTEX_DATA* data = complex->Get_Vertex_Data();
        // Maps a source vertex number of this mesh to its welded vertex, for the face corners
        // below. A negative count becomes 0 here, as it would turn into a huge size.
        std::vector<uint32_t> welded_of(size_t(std::max(data->Position_Count, 0)));
        for (int v = 0; v < data->Position_Count; ++v)
        {
            const ZPX_VECTOR p = data->Positions[v] * world;
            // The first welded vertex within the threshold: every candidate lies in the 27 cells around p's.
            size_t match = m_Welded.size();
            const CELL cell = Cell_Of(p, cell_size);
            // Two points within one cell width differ by at most one cell on each axis: with a
            // threshold of 0.01, x = 0.019 and x = 0.021 lie in cells 1 and 2 though only 0.002
            // apart.
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -1; dz <= 1; ++dz)
                    {
                        auto found = grid.find(CELL{cell.X + dx, cell.Y + dy, cell.Z + dz});
                        if (found == grid.end())
                            continue;
                        for (uint32_t w : found->second)
                        {
                            if (w >= match)
                                break; // the lists are in welded order
                            const float ex = m_Welded[w].X - p.x, ey = m_Welded[w].Y - p.y, ez = m_Welded[w].Z - p.z;
                            // The distance is taken to the vertex that opened the entry, whose
                            // position never moves, so welds do not chain. With a threshold of
                            // 0.01 and x = 0, 0.008, 0.016, the second joins the first, but the
                            // third is 0.016 from it and becomes a new vertex.
                            if (ex * ex + ey * ey + ez * ez <= m_Threshold2)
                                match = w;
                        }
                    }
            if (match == m_Welded.size())
            {
                // Faces number their vertices in 16 bits: a skin with more vertices cannot be drawn.
                if (m_Welded.size() >= size_t(ZPX_MAX_FACE_VERTICES))
                {
                    Report("the skin needs more vertices than 16-bit vertex numbers reach: at least ",
                           long(m_Welded.size()) + 1);
                    return false;
                }
                grid[cell].push_back(uint32_t(m_Welded.size()));
                // The entry remembers the node and vertex it came from, and that node's bone will
                // move it. On a seam between two meshes this is the earlier one in m_Nodes, so the
                // bone order decides who owns the seam.
                m_Welded.push_back({p.x, p.y, p.z, 1.0f, uint32_t(n), uint32_t(v), 0});
            }
            welded_of[size_t(v)] = uint32_t(match);
        }
        for (int f = 0; f < complex->Face_Count(); ++f)
        {
            const ZPX_FACE* face = complex->Get_Face(f);
            FACE_ENTRY entry{uint32_t(n), uint32_t(f), {0, 0, 0}};
            for (int c = 0; c < 3; ++c)
            {
                // Checked before the lookup: the corner indexes welded_of and would read past its
                // end. One bad corner stops the whole build.
                if (face->Corners[c] >= welded_of.size())
                {
                    Report("a face of a skinned mesh names a vertex it does not have: vertex ", face->Corners[c]);
                    return false;
                }
                entry.Vertex[c] = welded_of[face->Corners[c]];
            }
            m_Faces.push_back(entry);
        }
    }
    return true;
}

void SKIN_BUILDER::Classify()
{
    // The strip builder keeps only the vertices its faces use, and drops faces whose welded corners meet, while
    // the segments are ranges of this list applied to its output unchanged: a vertex no face uses (or only a
    // face the weld folded) would shift every later vertex onto the previous bone and push the last range past
    // the end. Such vertices and faces leave the skin here, before the numbering, so both lists stay the same.
    std::vector<uint8_t> skin_vertex_used(m_Welded.size(), 0);
    std::vector<uint8_t> skin_face_folded(m_Faces.size(), 0);
    for (size_t f = 0; f < m_Faces.size(); ++f)
    {
        const uint32_t* v = m_Faces[f].Vertex;
        // Two corners on the same welded vertex leave a face without area: 5, 5, 9 is folded, 5,
        // 6, 9 is not. Only faces that stay mark their vertices as used.
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
            skin_face_folded[f] = 1;
        else
            for (int c = 0; c < 3; ++c)
                skin_vertex_used[v[c]] = 1;
    }
    for (size_t f = 0; f < m_Faces.size(); ++f)
    {
        if (skin_face_folded[f] != 0)
            continue;
        const FACE_ENTRY& face = m_Faces[f];
        const uint32_t a = m_Welded[face.Vertex[0]].Node, b = m_Welded[face.Vertex[1]].Node,
                       c = m_Welded[face.Vertex[2]].Node;
        // A face whose corners belong to one node is that node's own. Otherwise all three corners
        // are marked shared, including those that other, unshared faces use as well.
        if (a == b && b == c)
            m_Records[a].Own_Faces.push_back(int(f));
        else
        {
            for (uint32_t v : face.Vertex)
                m_Welded[v].Shared = 1;
            m_Shared_Face_List.push_back(int(f));
        }
    }
    // Needs the loop above to have finished, since a later face can still mark a vertex as shared.
    // Shared or not, a vertex stays with the node that owns it; the mark only decides which of the
    // node's two lists it joins.
    for (size_t w = 0; w < m_Welded.size(); ++w)
        if (skin_vertex_used[w] != 0)
            (m_Welded[w].Shared != 0 ? m_Records[m_Welded[w].Node].Shared_Vertices
                                     : m_Records[m_Welded[w].Node].Own_Vertices)
                .push_back(int(w));
    for (size_t s = m_Shared_Face_List.size(); s-- > 0;)
    {
        const FACE_ENTRY& face = m_Faces[size_t(m_Shared_Face_List[s])];
        const uint32_t a = m_Welded[face.Vertex[0]].Node, b = m_Welded[face.Vertex[1]].Node,
                       c = m_Welded[face.Vertex[2]].Node;
        // For corners owned by nodes 2, 5, 5 the owner is 5, for 2, 5, 2 it is 2, and for 1, 2, 3
        // it is 2. The choice only places the face in the list; its vertices keep their own bones.
        const uint32_t owner = (a == b || a == c) ? a : b; // the majority, else corner 1's owner
        m_Records[owner].Shared_Faces.push_back(m_Shared_Face_List[s]);
    }
    // Renumber the vertices node by node (own, then shared) and the faces likewise.
    std::vector<uint32_t> renumber(m_Welded.size());
    std::vector<WELDED_VERTEX> welded;
    welded.reserve(m_Welded.size());
    for (NODE_RECORD& record : m_Records)
    {
        // Gives each node one unbroken range, which a segment needs: if node 0 has 3 own and 1
        // shared vertices, node 1 starts at 4. A node without vertices gets the start of the next
        // range and a length of 0.
        record.First = int(welded.size());
        for (const std::vector<int>* list : {&record.Own_Vertices, &record.Shared_Vertices})
            for (int w : *list)
            {
                renumber[size_t(w)] = uint32_t(welded.size());
                welded.push_back(m_Welded[size_t(w)]);
            }
    }
    // From here on the lists in the records hold outdated vertex numbers; later steps use only
    // their sizes. Unused vertices keep 0 in renumber, which no remaining face looks up.
    m_Welded.swap(welded);
    std::vector<FACE_ENTRY> faces;
    faces.reserve(m_Faces.size());
    for (const NODE_RECORD& record : m_Records)
        for (const std::vector<int>* list : {&record.Own_Faces, &record.Shared_Faces})
            for (int f : *list)
            {
                // Folded faces are in neither list of any record, so they drop out here.
                FACE_ENTRY entry = m_Faces[size_t(f)];
                for (uint32_t& v : entry.Vertex)
                    v = renumber[v];
                faces.push_back(entry);
            }
    m_Faces.swap(faces);
}

// Merges the meshes into one editable geometry in the order Classify set. Positions and normals
// are copied as they are in their meshes; Build_Skin brings them into world space afterwards. The
// result carries a reference that the caller must release, and null means failure.
ZPX_COMPLEX_GEOM* SKIN_BUILDER::Make_Skin_Geometry()
{
    auto* skin = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    if (skin == nullptr)
        return nullptr;
    skin->Add_Ref();
    const int count = int(m_Welded.size());
    (void)skin->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, count);
    (void)skin->Set_Vertex_Components(ZPX_VERTEX_NORMALS, count);
    bool colours = false;
    int uv_count = 0;
    for (size_t n = 0; n < m_Nodes.size(); ++n)
    {
        ZPX_NODE* node = m_Nodes[n];
        if (!node->Is_Kind_Of(zpx_id::MESH))
            continue;
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM))
            continue;
        const ZPX_VERTEX_DATA* source = geometry->Get_Vertex_Data();
        const bool has_colours = source->Colors != nullptr && (source->Components & 0x100c0u) != 0;
        if (has_colours && !colours)
        {
            (void)skin->Set_Vertex_Components(0x10000, count);
            colours = true;
        }
        if (source->Uv[0].Items != nullptr && source->Uv[0].Count > 0)
        {
            m_Records[n].Uv_Offset = uv_count;
            // The sum is formed in 64 bits so that it cannot overflow before it is compared.
            // Texture coordinates are not welded but laid end to end, so they can reach the limit
            // before the vertices do.
            if (int64_t(uv_count) + source->Uv[0].Count > int64_t(ZPX_MAX_FACE_VERTICES))
            {
                Report("the skin needs more texture coordinates than 16-bit numbers reach: ",
                       long(uv_count) + source->Uv[0].Count);
                skin->Release();
                return nullptr;
            }
            (void)skin->Set_Vertex_Components(0x100, uv_count + source->Uv[0].Count);
            ZPX_VERTEX_DATA* data = skin->Get_Vertex_Data();
            // Copies only if the array really grew to the size asked for, as the copy would
            // otherwise run past its end. The data is fetched again after the resize, since its
            // arrays may have moved.
            if (data->Uv[0].Count == uv_count + source->Uv[0].Count)
                std::memcpy(data->Uv[0].Items + uv_count, source->Uv[0].Items,
                            sizeof(ZPX_UV) * size_t(source->Uv[0].Count));
            uv_count += source->Uv[0].Count;
        }
        ZPX_VERTEX_DATA* data = skin->Get_Vertex_Data();
        for (int w = 0; w < count; ++w)
        {
            const WELDED_VERTEX& vertex = m_Welded[size_t(w)];
            // Each mesh fills only the welded vertices it owns. A vertex that was welded onto
            // another node's takes position, normal and colour from that node.
            if (vertex.Node != n || int(vertex.Source) >= source->Position_Count)
                continue;
            data->Positions[w] = source->Positions[vertex.Source];
            if (source->Normals != nullptr && int(vertex.Source) < source->Normal_Count && data->Normals != nullptr)
                data->Normals[w] = source->Normals[vertex.Source];
            if (has_colours && int(vertex.Source) < source->Color_Count && data->Colors != nullptr)
                data->Colors[w] = source->Colors[vertex.Source];
        }
    }
    if (skin->Add_Faces(int(m_Faces.size())) != ZPX_OK && !m_Faces.empty())
    {
        skin->Release();
        return nullptr;
    }
    for (size_t f = 0; f < m_Faces.size(); ++f)
    {
        const FACE_ENTRY& entry = m_Faces[f];
        auto* source = static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(m_Nodes[entry.Node])->Get_Geometry());
        ZPX_FACE* face = skin->Get_Face(int(f));
        // Copies the face whole, with the numbering of its source mesh and its bare pointers to
        // material and textures. The lines below turn both into values valid for the skin.
        std::memcpy(static_cast<void*>(face), source->Get_Face(int(entry.Face)), sizeof(ZPX_FACE));
        for (int c = 0; c < 3; ++c)
        {
            face->Corners[c] = uint16_t(entry.Vertex[c]);
            // Moves the number to where the mesh's coordinates were appended: after a first mesh
            // with 24 of them, number 3 of the second mesh becomes 27.
            face->Uv[0][c] = uint16_t(face->Uv[0][c] + m_Records[entry.Node].Uv_Offset);
        }
        // The byte copy bypassed the reference counts, so the second face takes its own references
        // to the material and textures; without them, releasing both geometries would release each
        // object once too often.
        if (face->Material != nullptr)
            reinterpret_cast<ZPX_REFERENCE*>(face->Material)->Add_Ref();
        for (ZPX_TEXTURE_UNIT* texture : face->Textures)
            if (texture != nullptr)
                reinterpret_cast<ZPX_REFERENCE*>(texture)->Add_Ref();
    }
    return skin;
}

// Builds the bones below destination, which for the first call is the skin itself. Pairs of source
// and copy go into the clonage, where Build_Skin later finds the bone of a node.
void SKIN_BUILDER::Copy_Hierarchy(ZPX_NODE* source, ZPX_NODE* destination, ZPX_CLONAGE* clonage)
{
    (void)clonage->Add_Mapping(source, destination);
    for (int i = 0; i < source->Child_Count(); ++i)
    {
        ZPX_NODE* child = source->Get_Child(i);
        ZPX_NODE* made = nullptr;
        // A listed node becomes a plain node, as its mesh moves into the skin. A "NO_SKIN" node is
        // cloned whole and keeps what it is.
        if (Node_Index(child) >= 0)
            made = Make<ZPX_NODE>(zpx_id::NODE);
        else
        {
            ZPX_REFERENCE* copy = zpx_tools::Get_Kernel()->Clone(child);
            if (copy != nullptr && copy->Is_Kind_Of(zpx_id::BNOD))
            {
                made = static_cast<ZPX_NODE*>(copy); // unheld; taking its children out leaves it alive
                // The clone may bring copies of its children. They are taken out because the
                // recursion below makes its own, which are mapped and turned into bones where
                // needed.
                for (int k = made->Child_Count(); k-- > 0;)
                    (void)made->Remove_Child(made->Get_Child(k));
            }
            else if (copy != nullptr)
                copy->Release();
        }
        // Without a copy the whole subtree is left out; Build_Skin passes over nodes for which it
        // finds no copy.
        if (made == nullptr)
            continue;
        (void)destination->Add_Child(made);
        Copy_Hierarchy(child, made, clonage);
    }
    // A cloned node already has its name and matrices. Only the copies that started as blank
    // nodes, and the skin for a listed root, are filled in from here.
    if (Node_Index(source) < 0)
        return;
    (void)destination->Set_Name(source->Get_Name());
    (void)destination->Set_Collision(source->Get_Collision());
    (void)destination->Set_Local_Matrix(source->Get_Local_Matrix());
    if (const ZPX_MATRIX* offset = source->Get_Offset_Matrix(); offset != nullptr && !Is_Identity(*offset))
        (void)destination->Set_Offset_Matrix(offset);
    if (ZPX_PLUG* plug = source->Find_Plug(zpx_plug::Morph); plug != nullptr && plug->Object != nullptr)
        (void)Transfer_Morph(plug->Object, source, clonage);
    // The skin has one light set and takes it from the first mesh reached that has any; children
    // are reached before their parent. This uses m_Skin, so Build_Skin must set it before copying.
    if (source->Is_Kind_Of(zpx_id::MESH) && m_Skin != nullptr && m_Skin->Get_Light_Set() == nullptr)
        (void)m_Skin->Set_Light_Set(static_cast<ZPX_MESH*>(source)->Get_Light_Set());
}

// Makes a morph target laid out like the node's segment, since the welded vertices no longer have
// the order of the mesh. The index selects the node, first is the mesh vertex at which the old
// targets began.
ZPX_GEOMETRY* SKIN_BUILDER::Build_Morph_Key(ZPX_GEOMETRY* target, const NODE_RECORD& record, int index, int first)
{
    auto* key = Make<ZPX_GEOMETRY>(zpx_id::VRTX);
    if (key == nullptr)
        return nullptr;
    const int count = int(record.Own_Vertices.size() + record.Shared_Vertices.size());
    const ZPX_VERTEX_DATA* t = target->Get_Vertex_Data();
    const bool normals = t->Normals != nullptr;
    (void)key->Set_Vertex_Components(t->Components, count);
    ZPX_VERTEX_DATA* k = key->Get_Vertex_Data();
    // The slot of source vertex j: where the weld put it inside the node's segment, -1 when it went onto a
    // vertex of another node (its morph data is left out then).
    auto slot_of = [&](int j)
    {
        // Walks the node's range, which Classify made contiguous. If the range starts at 40 and
        // source vertex 7 is welded vertex 43, its slot is 3. A vertex that joined an earlier one
        // of the same mesh, or that no kept face uses, has no entry either and gives -1.
        for (int w = record.First; w < int(m_Welded.size()) && m_Welded[size_t(w)].Node == uint32_t(index); ++w)
            if (m_Welded[size_t(w)].Source == uint32_t(j))
                return w - record.First;
        return -1;
    };
    auto put = [&](int slot, const ZPX_VECTOR* positions, const ZPX_VECTOR* normal_list, int j)
    {
        if (slot < 0 || slot >= k->Position_Count)
            return;
        k->Positions[slot] = positions[j];
        if (normals && normal_list != nullptr && k->Normals != nullptr && slot < k->Normal_Count)
            k->Normals[slot] = normal_list[j];
    };
    // The target covers only part of the mesh, so the slots are first filled from the mesh's own
    // vertices. The order matters: the target's vertices then overwrite the ones it does move.
    if (t->Position_Count < count)
    {
        const ZPX_VERTEX_DATA* own = static_cast<ZPX_MESH*>(m_Nodes[size_t(index)])->Get_Geometry()->Get_Vertex_Data();
        for (int j = 0; j < count && j < own->Position_Count; ++j)
            put(slot_of(j), own->Positions, j < own->Normal_Count ? own->Normals : nullptr, j);
    }
    // A morph that starts past the mesh's first vertex moves source vertex first + j with its target's vertex j.
    for (int j = 0; j < t->Position_Count; ++j)
        put(slot_of(first + j), t->Positions, j < t->Normal_Count ? t->Normals : nullptr, j);
    (void)key->Refresh();
    return key;
}

// Copies a morph controller for the skin and takes the original off its node. Returns null,
// leaving the node as it is, when the controller has no morph keys, the node is not a bone, Weld
// has not run for it, or a copy cannot be made.
ZPX_REFERENCE* SKIN_BUILDER::Transfer_Morph(ZPX_REFERENCE* controller, ZPX_NODE* node, ZPX_CLONAGE* clonage)
{
    ZPX_MORPH_KEYS* keys = Zpx_Morph_Keys_Of(controller);
    const int index = node != nullptr ? Node_Index(node) : -1;
    if (keys == nullptr || index < 0 || size_t(index) >= m_Records.size())
        return nullptr;
    ZPX_CLONAGE* own = nullptr;
    // Without a caller's clonage a temporary one holds the mappings; it is released at the end,
    // while the copy lives on through its own reference.
    if (clonage == nullptr)
    {
        own = Make<ZPX_CLONAGE>(zpx_id::CLON);
        if (own == nullptr)
            return nullptr;
        own->Add_Ref();
        clonage = own;
    }
    const NODE_RECORD& record = m_Records[size_t(index)];
    // The new targets are mapped before the keys are cloned, and the keys before their controller,
    // so that each copy can refer to the new objects instead of the old.
    for (int t = keys->Target_Count(); t-- > 0;)
    {
        ZPX_GEOMETRY* key = Build_Morph_Key(keys->Get_Target(t), record, index, keys->Get_First_Vertex());
        if (key != nullptr)
            (void)clonage->Add_Mapping(keys->Get_Target(t), key);
    }
    ZPX_REFERENCE* copy = nullptr;
    ZPX_REFERENCE* keys_copy = clonage->Clone(keys);
    if (keys_copy != nullptr && keys_copy->Is_Kind_Of(zpx_id::MORK))
    {
        // The key's vertices are laid out over the whole segment, the old first vertex already taken into the
        // slots, so the morph starts at the segment's first vertex. Adding the old first vertex again would play
        // a morph that starts past the mesh's first vertex on the vertices after its own, or past the segment.
        (void)static_cast<ZPX_MORPH_KEYS*>(keys_copy)->Set_First_Vertex(record.First);
        copy = clonage->Clone(controller);
    }
    if (copy != nullptr)
    {
        // The original is noted before it is removed, so that a failed build can put it back. The
        // copy waits in m_Morphs until Build_Skin has geometry to attach it to.
        copy->Add_Ref();
        Note_Taken(node, zpx_plug::Morph, controller);
        (void)node->Set_Control(zpx_plug::Morph, nullptr);
        m_Morphs.push_back(copy);
    }
    if (own != nullptr)
        own->Release();
    return copy;
}

// Runs the whole build on the current root and nodes. Null means an early failure; a skin that
// comes back can still be unusable, so the caller must check m_Build_Failed and the geometry too.
// The pointer is not the caller's to release: m_Skin holds it until the next build or the
// destructor.
ZPX_SKIN_MESH* SKIN_BUILDER::Build_Skin()
{
    m_Build_Failed = false;
    // Weld compares squared distances with this value, so it must be set first. Squaring also
    // removes the sign of a negative threshold.
    m_Threshold2 = m_Weld_Threshold * m_Weld_Threshold;
    if (m_Root == nullptr || m_Nodes.empty() || !Weld())
        return nullptr;
    Classify();
    m_Complex = Make_Skin_Geometry();
    if (m_Complex == nullptr)
        return nullptr;
    auto* clonage = Make<ZPX_CLONAGE>(zpx_id::CLON);
    auto* skin = Make<ZPX_SKIN_MESH>(zpx_id::MESK);
    if (clonage == nullptr || skin == nullptr)
    {
        if (clonage != nullptr)
            clonage->Release();
        if (skin != nullptr)
            skin->Release();
        Clear_Build();
        return nullptr;
    }
    clonage->Add_Ref();
    skin->Add_Ref();
    if (m_Skin != nullptr)
        m_Skin->Release();
    m_Skin = skin;
    Copy_Hierarchy(m_Root, skin, clonage);

    std::vector<ZPX_SKIN_SEGMENT> segments;
    std::vector<ZPX_NODE*> bones;
    for (size_t n = 0; n < m_Records.size(); ++n)
    {
        const NODE_RECORD& record = m_Records[n];
        // A node without faces stays in the hierarchy as a bone copy but moves no vertices, so it
        // gets no segment.
        if (record.Face_Count <= 0)
            continue;
        ZPX_SKIN_SEGMENT segment{};
        segment.Sphere = *static_cast<ZPX_MESH*>(m_Nodes[n])->Get_Geometry()->Get_Bounding_Sphere();
        segment.First_Vertex = record.First;
        segment.Vertex_Count = int32_t(record.Own_Vertices.size() + record.Shared_Vertices.size());
        ZPX_REFERENCE* bone = clonage->Find_Copy(m_Nodes[n]);
        if (bone == nullptr || !bone->Is_Kind_Of(zpx_id::BNOD))
            continue;
        // Segment and bone are added together: entry s of one list belongs to entry s of the
        // other, which Set_Segments and Bind depend on.
        segments.push_back(segment);
        bones.push_back(static_cast<ZPX_NODE*>(bone));
    }
    // The strip builder works on the skin in world space; the primitive keeps each segment in its bone's.
    ZPX_VERTEX_DATA* data = m_Complex->Get_Vertex_Data();
    std::vector<size_t> owners;
    // Selects the same nodes in the same order as the loop above, so owners[s] is the node behind
    // segments[s], whose matrix is needed twice below.
    for (size_t n = 0; n < m_Records.size(); ++n)
        if (m_Records[n].Face_Count > 0 && clonage->Find_Copy(m_Nodes[n]) != nullptr)
            owners.push_back(n);
    // Welded corners from different meshes only meet in a common space. For a node moved by 10
    // along x, a vertex at 2 is stripped at 12 and returns to 2 when the inverse is applied below.
    for (size_t s = 0; s < segments.size(); ++s)
        Transform_Range(data, segments[s].First_Vertex, segments[s].Vertex_Count,
                        *m_Nodes[owners[s]]->Get_Object_Matrix());

    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    const ZPX_CLASS_INFO* prim = kernel->Find_Class_Info(zpx_id::PRIM);
    // Remembers an existing redirection, so that it is put back instead of being lost; 0 stands
    // for none. While the strips are built, primitives are made as skinned ones, and the second
    // redirection runs even if the strip builder could not be created.
    const ZPX_ID substitute = prim != nullptr && prim->Substitute != nullptr ? prim->Substitute->Id : 0;
    (void)kernel->Redirect_Class(zpx_id::PRIM, zpx_id::SKIM);
    ZPX_GEOMETRY* result = nullptr;
    if (auto* strips = Make<STRIP_BUILDER>(zpx_tools_id::STPB))
    {
        strips->Add_Ref();
        strips->Set_Log(Get_Log());
        result = strips->Build_Strips(m_Complex);
        // Held before the strip builder is released, in case the builder has the only other
        // reference to its result.
        if (result != nullptr)
            result->Add_Ref();
        strips->Release();
    }
    (void)kernel->Redirect_Class(zpx_id::PRIM, substitute);
    if (m_Skin_Geometry != nullptr)
        m_Skin_Geometry->Release();
    m_Skin_Geometry = result;

    const char* skin_name = skin->Get_Name() != nullptr ? skin->Get_Name() : "";
    const int welded_count = m_Complex->Get_Vertex_Data()->Position_Count;
    if (result != nullptr && result->Is_Kind_Of(zpx_id::SKIM) &&
        result->Get_Vertex_Data()->Position_Count != welded_count)
    {
        // The segments number the welded vertices: on a list of another length they would hang vertices on the
        // wrong bones, so the skin is left without geometry rather than deformed wrongly.
        m_Build_Failed = true;
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << "Error : the skin \"" << skin_name << "\" has no geometry: its strips hold "
                              << result->Get_Vertex_Data()->Position_Count << " vertices where its bones cover "
                              << welded_count << "\r\n"
                              << std::flush;
    }
    else if (result != nullptr && result->Is_Kind_Of(zpx_id::SKIM))
    {
        auto* primitive = static_cast<ZPX_SKINNED_PRIMITIVE*>(result);
        ZPX_VERTEX_DATA* stripped = primitive->Get_Vertex_Data();
        // Takes each range back from world space into the space of its node, the reverse of the
        // step before stripping. This works only because the strip builder kept the order of the
        // vertices as well as their number.
        for (size_t s = 0; s < segments.size(); ++s)
            Transform_Range(stripped, segments[s].First_Vertex, segments[s].Vertex_Count,
                            m_Nodes[owners[s]]->Get_Object_Matrix()->Get_Inverse());
        if (const int code = primitive->Set_Segments(segments.data(), int(segments.size())); code != 0)
        {
            m_Build_Failed = true;
            if (PROGRESS_LOG* log = Get_Log())
                log->Get_Stream() << "Error : the skin \"" << skin_name << "\" refused its " << segments.size()
                                  << " segments (code " << code << ")\r\n"
                                  << std::flush;
        }
        (void)skin->Set_Geometry(primitive);
        (void)skin->Set_Bones(bones.data(), int(bones.size()));
        // The skin hangs under a temporary scene just for the update and the binding. Update comes
        // first so that the bones' matrices are current when Bind reads them; m_Skin keeps the
        // skin alive once it is taken out again.
        if (auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN))
        {
            scene->Add_Ref();
            (void)skin->Set_Parent(scene);
            skin->Update();
            if (const int code = primitive->Bind(skin, bones.data(), int(bones.size())); code != 0)
            {
                m_Build_Failed = true;
                if (PROGRESS_LOG* log = Get_Log())
                    log->Get_Stream() << "Error : the skin \"" << skin_name << "\" could not be bound to its "
                                      << bones.size() << " bones (code " << code << ")\r\n"
                                      << std::flush;
            }
            // The copies collected by Transfer_Morph go onto the skin itself, not onto the bones,
            // because the vertices they move now belong to the skin's geometry.
            for (ZPX_REFERENCE* morph : m_Morphs)
                (void)skin->Add_Control(morph, zpx_plug::Morph);
            (void)skin->Set_Parent(nullptr);
            scene->Release();
        }
    }
    else
    {
        // Also reached when there was no strip builder or no result at all. The skin is still
        // returned, without geometry, and Process rejects it.
        m_Build_Failed = true;
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream()
                << "Warning : the skin \"" << skin_name
                << "\" has no geometry: its faces did not strip into one skinned primitive (one material)\r\n"
                << std::flush;
    }
    Clear_Build();
    clonage->Release();
    return skin;
}
