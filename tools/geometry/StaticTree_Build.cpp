// The element trees of the static geometry: the live candidate with the smallest sphere joined with its best
// partner (searched through a two-axis cell tree over the candidates' centres), small elements merged into
// triangle lists, and trees past the record limits cut into sibling groups.
#include "frame/ParallelWork.h"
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
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace zpx_static
{
namespace
{
using namespace detail;

// A node of the two-axis tree that narrows the partner search. While Axis is negative the cell is
// a leaf and Indices lists the candidates in it; once split, Indices is empty and First and Second
// both exist. Only x and y of the centres decide the cell, so candidates far apart in z can share
// one.
struct CELL
{
    // Negative marks a leaf, 0 splits on x and 1 on y; Cell_Of and Find_Partner descend on this
    // test alone.
    int Axis = -1;
    float Split = 0.0f;
    std::unique_ptr<CELL> First;
    std::unique_ptr<CELL> Second;
    // Positions in BUILDER::Candidates, not pointers, so an index stays good as the key into Live
    // and the heap as well.
    std::vector<int> Indices;
};

float Coordinate(const TREE_NODE* node, int axis)
{
    return axis == 0 ? node->Sphere.centre.x : node->Sphere.centre.y;
}

// The working state of one Build_Tree call. Candidates only grows, and an index is never reused.
// Live says which entries still own a node: a joined candidate's entry stays behind as a stale
// pointer, so Live must be looked at before an entry is followed. The cells list live candidates
// only, because both partners are removed before their join.
struct BUILDER
{
    std::vector<TREE_NODE*> Candidates;
    std::vector<uint8_t> Live;
    std::unique_ptr<CELL> Root;

    // Frees what an early return or an exception leaves behind. Entries with Live at 0 are
    // skipped, since those nodes were deleted, hang below another node or were handed to the
    // caller.
    ~BUILDER()
    {
        for (size_t i = 0; i < Candidates.size(); ++i)
            if (Live[i] != 0)
                delete Candidates[i];
    }

    // Halves the cell along its longer side until it holds fewer than two candidates or measures
    // less than 16 on both axes. The lo and hi arrays are the cell's bounds and are only needed
    // while splitting; later descents use the planes alone.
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
        // The midpoint is pulled into the range of the values present, so empty space is cut off
        // in one step. With bounds 0 to 100 and values from 5 to 20, the midpoint 50 becomes 20,
        // and the upper child covers 20 to 100 with nothing in it.
        float split = (lo[axis] + hi[axis]) * 0.5f;
        if (split > largest)
            split = largest;
        if (split < smallest)
            split = smallest;
        // A plane on the cell's own edge would give one child the same bounds again and the
        // recursion would not end. With bounds 0 to 100 and all values at 0, the split moves from
        // 0 to 0.1, so the child holding them is only 0.1 wide.
        if (split == lo[axis])
            split += 0.001f * extent;
        else if (split == hi[axis])
            split -= 0.001f * extent;
        cell->Axis = axis;
        cell->Split = split;
        cell->First = std::make_unique<CELL>();
        cell->Second = std::make_unique<CELL>();
        // A value equal to the split goes to First. Cell_Of makes the same comparison, and the two
        // must agree or Remove would look in the wrong leaf.
        for (int index : cell->Indices)
            (Coordinate(Candidates[size_t(index)], axis) <= split ? cell->First : cell->Second)
                ->Indices.push_back(index);
        // Swapping with an empty vector gives the memory back, which clear() need not do; an inner
        // cell never lists candidates again.
        std::vector<int>().swap(cell->Indices);
        float first_hi[2] = {hi[0], hi[1]}, second_lo[2] = {lo[0], lo[1]};
        first_hi[axis] = split;
        second_lo[axis] = split;
        Split_Cell(cell->First.get(), lo, first_hi);
        Split_Cell(cell->Second.get(), second_lo, hi);
    }

    // Walks from the root to the leaf for the candidate's centre. This reads the node's sphere, so
    // the node must still exist and its centre must not have moved since it was put in.
    CELL* Cell_Of(int index)
    {
        CELL* cell = Root.get();
        while (cell->Axis >= 0)
            cell = Coordinate(Candidates[size_t(index)], cell->Axis) <= cell->Split ? cell->First.get()
                                                                                    : cell->Second.get();
        return cell;
    }

    // Adds to an existing leaf without splitting it further. A centre outside the bounds first
    // used still finds a leaf, as only the planes are compared.
    void Insert(int index) { Cell_Of(index)->Indices.push_back(index); }

    void Remove(int index)
    {
        // The last index fills the gap, so the order within a leaf changes. That order decides
        // between partners of equal joint radius, because Find_Partner keeps the first one it
        // meets.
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
        // With no positions at all the factor is 0, which gives a zero centre and radius instead
        // of a division by zero.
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
                // Squared distances are compared and the root is taken once at the end. For
                // positions at x = 0, 2 and 4 the centre is 2, the largest square is 4 and the
                // radius is 2.
                best = std::max(best, dx * dx + dy * dy + dz * dz);
            }
        if (out != nullptr)
            *out = ZPX_SPHERE(centre, std::sqrt(best));
        return std::sqrt(best);
    }

    // Lowers result and sets partner whenever a candidate in the cell gives a smaller joint sphere
    // with best. The caller starts with partner -1 and result FLT_MAX, and both carry over between
    // cells so that each find tightens the test for the next.
    void Find_Partner(CELL* cell, int best, int& partner, float& result)
    {
        const TREE_NODE* node = Candidates[size_t(best)];
        if (cell->Axis < 0)
        {
            for (int index : cell->Indices)
                if (index != best)
                {
                    float radius = Joint_Radius(node, Candidates[size_t(index)], nullptr);
                    // Strictly smaller, so on a tie the partner met first stays.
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
        // The side holding the node's own centre goes first, since a close partner found there
        // makes result small enough to skip the other side.
        Find_Partner(near, best, partner, result);
        // A sphere that holds the node's sphere and also touches the plane has at least the radius
        // (d + radius) / 2. With d = 10 and radius 4 that is 7: the far side is skipped when
        // result is already 6 and searched when it is 8. While nothing has been found, result is
        // FLT_MAX and the far side is searched too.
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
            // Every second triangle of a strip runs the other way round, so its first two corners
            // are swapped to keep one winding. A strip of four vertices gives 0, 1, 2 and then 2,
            // 1, 3.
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
    // The counts are checked because memcpy must not be given a null pointer, even for zero bytes.
    if (da.Position_Count > 0)
        std::memcpy(out.Positions, da.Positions, sizeof(ZPX_VECTOR) * size_t(da.Position_Count));
    if (db.Position_Count > 0)
        std::memcpy(out.Positions + da.Position_Count, db.Positions, sizeof(ZPX_VECTOR) * size_t(db.Position_Count));
    return buffer;
}

// Rebuilds an inner node's positions and sphere from its two children after one of them changed.
// It reads the children's buffers, so a chain of ancestors has to be refitted from the bottom up.
// When no buffer can be made the node keeps its old positions and sphere.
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

// Searches the whole subtree for the node with the most vertices that still fits
// kMax_Tree_Vertices. Because a node is tested before its children and only a larger count
// replaces the best, a parent wins over a child with the same count.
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
} // namespace

// Returns the size of the triangle list two leaves would make together, or 0 when they are to stay
// separate. Both must be lists or strips of fewer than 8 vertices, and the total must not pass
// kMax_Merged_Vertices. Build_Tree sizes the merged buffer by this number, so it has to match what
// Append_As_List writes.
int Merged_Vertex_Count(uint32_t kind_a, int count_a, uint32_t kind_b, int count_b)
{
    if (kind_a == NODE_INNER || kind_b == NODE_INNER)
        return 0;
    // A strip of n vertices has n - 2 triangles, hence 3n - 6 list vertices: strips of 4 and 5
    // become 6 + 9 = 15.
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

// Joins the elements pairwise, bottom up, into one tree that the caller then owns. Null elements
// and those without vertices are passed over. The result is null when nothing usable was given, on
// cancellation or when memory runs out; the elements themselves are left as they were.
TREE_NODE* Build_Tree(GROUP* const* elements, int count, CONTEXT& context)
{
    if (count <= 0)
        return nullptr;
    BUILDER builder;
    // Each join retires two candidates and adds one, so n elements make at most 2n - 1 entries, 7
    // for 4 elements. With the room reserved here, adding a finished node to either vector cannot
    // reallocate and throw.
    builder.Candidates.reserve(size_t(count) * 2);
    builder.Live.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i)
    {
        GROUP* element = elements[i];
        if (element == nullptr || element->Vertices == nullptr)
            continue;
        auto* node = new TREE_NODE();
        node->Vertices = element->Vertices;
        // The node holds its own reference, so the buffer outlives the element, which
        // Build_Group_Spheres deletes once the tree stands.
        node->Vertices->Add_Ref();
        const ZPX_VERTEX_DATA& data = *node->Vertices->Get_Vertex_Data();
        node->Sphere.Set_Bounding(data.Positions, data.Position_Count);
        node->Light_Set = element->Light_Set;
        // Three vertices are the same triangle as a strip or as a list; marked as a list, the
        // element can merge with any other list within the size limit.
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
    // The bounds start inside out, so the first candidate sets both ends on each axis.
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
    // std::greater turns the queue round, so that the smallest radius is on top. Entries are not
    // taken out when a candidate dies; its Live flag tells later that the entry is stale.
    std::priority_queue<RANKED, std::vector<RANKED>, std::greater<RANKED>> smallest;
    for (size_t i = 0; i < builder.Candidates.size(); ++i)
        smallest.emplace(builder.Candidates[i]->Sphere.radius, int(i));
    Say(context, "Building tree (%d candidates)", live);
    for (;;)
    {
        // Asked before every join. Returning here lets the builder's destructor free all nodes
        // made so far.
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
        // The entry is read but not popped. It goes stale when the candidate is joined below and
        // is dropped in the next round.
        int best = smallest.top().second;
        int partner = -1;
        float result = FLT_MAX;
        builder.Find_Partner(builder.Root.get(), best, partner, result);
        // No partner is the normal end: one candidate is left, and it is the root.
        if (partner < 0)
            break;
        // Both leave the cells before the join, because Remove finds their leaf through their
        // spheres and the merge deletes the nodes.
        builder.Remove(best);
        builder.Remove(partner);
        TREE_NODE* a = builder.Candidates[size_t(best)];
        TREE_NODE* b = builder.Candidates[size_t(partner)];
        int merged = Merged_Vertex_Count(a->Kind, a->Vertex_Count(), b->Kind, b->Vertex_Count());
        auto* node = new TREE_NODE();
        // Leaves with different light sets are never merged, since a leaf has room for only one;
        // they become the children of an inner node instead.
        if (merged == 0 || a->Light_Set != b->Light_Set)
        {
            node->Kind = NODE_INNER;
            node->Vertices = Joint_Positions(a, b);
            if (node->Vertices == nullptr)
            {
                // The children are not linked yet, so a and b still belong to the builder and are
                // freed by its destructor.
                delete node;
                Fail_Line(context, "Error : out of memory while building a static tree");
                return nullptr;
            }
            const ZPX_VERTEX_DATA& data = *node->Vertices->Get_Vertex_Data();
            node->Sphere.Set_Bounding(data.Positions, data.Position_Count);
            node->First = a;
            node->Second = b;
            a->Parent = b->Parent = node;
            // A light set shared by both children moves up to their parent, so it is recorded once
            // for the whole subtree. When the sets differ, each child keeps its own and the parent
            // has none.
            if (a->Light_Set == b->Light_Set)
            {
                node->Light_Set = a->Light_Set;
                a->Light_Set = b->Light_Set = nullptr;
            }
        }
        else
        {
            node->Kind = NODE_LIST;
            // The merged buffer takes a's components for the vertices of both, so the elements of
            // one call need to share a vertex format.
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
            // Both sets are equal on this path, so a's stands for both.
            node->Light_Set = a->Light_Set;
            delete a;
            delete b;
        }
        builder.Live[size_t(best)] = 0;
        builder.Live[size_t(partner)] = 0;
        // The node enters Candidates and Live before Insert and the queue allocate anything, so
        // the destructor frees it if either of them throws.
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
            // Clearing the flag passes the root to the caller; otherwise the builder's destructor
            // would delete it on return.
            builder.Live[i] = 0;
            return result;
        }
    return nullptr;
}

int Count_Tree_Nodes(const TREE_NODE* node)
{
    return node == nullptr ? 0 : 1 + Count_Tree_Nodes(node->First) + Count_Tree_Nodes(node->Second);
}

// Counts the 32-bit words Write_Tree_Records will write, and must change together with it. A leaf
// takes two header words and six cone values, an inner node one word, and a light set adds one to
// either: an inner node with a light set over two plain leaves takes 2 + 8 + 8 = 18.
int Count_Tree_Words(const TREE_NODE* node)
{
    if (node == nullptr)
        return 0;
    int own = Is_Leaf(node) ? 8 : 1;
    if (node->Light_Set != nullptr)
        ++own;
    return own + Count_Tree_Words(node->First) + Count_Tree_Words(node->Second);
}

// Takes subtrees out of the group's tree until the rest is within the vertex, node and word
// limits. Every pass moves one subtree into a new sibling group of the same kind and key, and
// removes the joint above it, so the tree shrinks each time and the loop ends.
void Split_Large_Trees(GROUP* group, CONTEXT& context)
{
    while (group->Tree != nullptr &&
           (group->Tree->Vertex_Count() > kMax_Tree_Vertices || Count_Tree_Nodes(group->Tree) > kMax_Tree_Nodes ||
            Count_Tree_Words(group->Tree) > kMax_Tree_Words))
    {
        TREE_NODE* root = group->Tree;
        TREE_NODE* n = nullptr;
        int best_count = -1;
        // The search starts below the root, as the root cannot be cut from itself. It finds
        // nothing when the root is a leaf or when every subtree is over the vertex limit.
        Collect_Largest(root->First, n, best_count);
        Collect_Largest(root->Second, n, best_count);
        if (n == nullptr)
        {
            Fail_Line(context, "Error : a static element of " + std::to_string(root->Vertex_Count()) +
                                   " vertices does not fit one tree: refused");
            // The group stays in the hierarchy without a tree; its sphere is left out of its
            // parent's and no record is written for it.
            delete group->Tree;
            group->Tree = nullptr;
            return;
        }
        TREE_NODE* p = n->Parent;
        TREE_NODE* s = p->First == n ? p->Second : p->First;
        // A light set on an ancestor covers everything below it. The joint p goes away and n
        // leaves the tree, so the nearest set above is handed down to both halves first.
        for (TREE_NODE* up = p; up != nullptr; up = up->Parent)
            if (up->Light_Set != nullptr)
            {
                n->Light_Set = s->Light_Set = up->Light_Set;
                break;
            }
        GROUP* parent = group->Parent;
        std::unique_ptr<GROUP> piece(New_Group(parent, group->Kind, group->Key));
        // The piece was chosen by its vertex count alone. It may still pass the node or word
        // limit, and is split again when the walk reaches it among its parent's children.
        piece->Tree = n;
        piece->Sphere = n->Sphere;
        n->Parent = nullptr;
        if (parent != nullptr)
            parent->Children.push_back(piece.release());
        // Without the joint directly under the root, the sibling is all that remains and becomes
        // the tree.
        if (p == root)
        {
            group->Tree = s;
            s->Parent = nullptr;
            group->Sphere = s->Sphere;
        }
        else
        {
            // The sibling takes the joint's place: root(p(n, s), x) becomes root(s, x). Every
            // ancestor then loses n's positions, nearest first, because each is rebuilt from its
            // children.
            TREE_NODE* grand = p->Parent;
            (grand->First == p ? grand->First : grand->Second) = s;
            s->Parent = grand;
            for (TREE_NODE* up = grand; up != nullptr; up = up->Parent)
                Refit(up);
            group->Sphere = group->Tree->Sphere;
        }
        // The links are cleared so that deleting the joint cannot take the two halves with it.
        p->First = p->Second = nullptr;
        delete p;
    }
}

namespace
{
// A vertex-format group's tree built on a thread ahead of the walk, with the lines its build said, in order
// (true: a log line). The walk says the lines as they come while it waits for the tree.
struct TREE_AHEAD
{
    GROUP* Group = nullptr;
    // Owned by the item until Take_Tree hands it to the group and sets this to null.
    TREE_NODE* Tree = nullptr;
    std::mutex Lines_Mutex;
    std::vector<std::pair<bool, std::string>> Lines; // guarded by Lines_Mutex while the build runs
    size_t Said = 0;                                 // lines the walk has said (the walk's own)
    bool Left = false;                               // out of memory: the walk builds the tree itself
    // This flag and Refused are the build's own results; Take_Tree adds them to the walk's context
    // when the group's turn comes.
    bool Cancelled = false;
    bool Refused = false;
};

// The trees built ahead and the threads that build them, in the walk's order.
struct TREES_AHEAD
{
    // Held by pointer because an item contains a mutex and cannot be moved, and the build threads
    // keep references to it.
    std::vector<std::unique_ptr<TREE_AHEAD>> Items;
    // Gives a group's position in Items, which is also its job number in Work.
    std::map<GROUP*, int> Index;
    // Declared last and so destroyed first, before the items its jobs write to.
    std::unique_ptr<zpx_tools::ORDERED_WORK> Work;
};

// The vertex-format groups whose tree the walk builds, in the walk's order.
void Collect_Tree_Groups(GROUP* group, std::vector<std::unique_ptr<TREE_AHEAD>>& out)
{
    if ((group->Kind & 0xffff) != GROUP_FORMAT)
    {
        for (GROUP* child : group->Children)
            Collect_Tree_Groups(child, out);
        return;
    }
    // The same condition as in Build_Group_Spheres. Groups cut off later by Split_Large_Trees
    // already have a tree, so the walk never asks for one that is not listed here.
    if (group->Tree == nullptr && !group->Children.empty())
    {
        out.push_back(std::make_unique<TREE_AHEAD>());
        out.back()->Group = group;
    }
}

// Says the lines of a tree built ahead that the walk has not said yet.
void Say_Tree_Lines(TREE_AHEAD& item, CONTEXT& context)
{
    std::vector<std::pair<bool, std::string>> lines;
    {
        // The lock covers only the copying. The callbacks run after it is released, so a slow one
        // does not hold up the thread that is building.
        std::lock_guard<std::mutex> lock(item.Lines_Mutex);
        lines.assign(item.Lines.begin() + std::ptrdiff_t(item.Said), item.Lines.end());
        item.Said = item.Lines.size();
    }
    for (const auto& [is_log, text] : lines)
    {
        if (!is_log && context.Status)
            context.Status(text.c_str());
        else if (is_log && context.Log)
            context.Log(text);
    }
}

// The walk's turn of a tree built ahead: waits for it, saying its lines as they come. False when the walk
// is to build it itself.
bool Take_Tree(GROUP* group, CONTEXT& context, TREES_AHEAD& ahead)
{
    auto found = ahead.Index.find(group);
    if (found == ahead.Index.end())
        return false;
    // The item's lines are shared with the build through the mutex, while its tree and flags are
    // read only after Take has returned.
    TREE_AHEAD& item = *ahead.Items[size_t(found->second)];
    const zpx_tools::ORDERED_WORK::TAKEN taken = ahead.Work->Take(found->second,
                                                                  [&]()
                                                                  {
                                                                      Say_Tree_Lines(item, context);
                                                                      return false;
                                                                  });
    if (taken != zpx_tools::ORDERED_WORK::TAKEN::Done || item.Left)
    {
        // The lines said so far stay said; the walk's build says its own from the start, as it would.
        delete item.Tree;
        item.Tree = nullptr;
        return false;
    }
    // Picks up lines that were added after the last call made while waiting.
    Say_Tree_Lines(item, context);
    // Combined with the present values, so a tree without trouble does not wipe out what an
    // earlier one reported.
    context.Refused = context.Refused || item.Refused;
    context.Was_Cancelled = context.Was_Cancelled || item.Cancelled;
    group->Tree = item.Tree;
    // The group owns the tree now; with null here the final clean-up does not delete it a second
    // time.
    item.Tree = nullptr;
    return true;
}

// Walks children before parents, because a group's sphere is made from those below it. A format
// group gets its tree, ready-made when ahead has it, and gives up its elements; other groups only
// enclose their children.
void Build_Group_Spheres(GROUP* group, CONTEXT& context, TREES_AHEAD* ahead)
{
    if ((group->Kind & 0xffff) != GROUP_FORMAT)
    {
        // Indexed with the size read anew each time: Split_Large_Trees appends sibling groups to
        // this list during the loop, which would invalidate iterators, and those groups must be
        // visited too.
        for (size_t i = 0; i < group->Children.size(); ++i)
            Build_Group_Spheres(group->Children[i], context, ahead);
        std::vector<ZPX_SPHERE> spheres;
        // A format group without a tree has nothing to enclose, so its sphere must not enlarge the
        // parent's.
        for (GROUP* child : group->Children)
            if ((child->Kind & 0xffff) != GROUP_FORMAT || child->Tree != nullptr)
                spheres.push_back(child->Sphere);
        group->Sphere.Set_Bounding_Spheres(spheres.data(), int(spheres.size()));
        return;
    }
    if (group->Tree == nullptr && !group->Children.empty())
    {
        if (ahead == nullptr || !Take_Tree(group, context, *ahead))
            group->Tree = Build_Tree(group->Children.data(), int(group->Children.size()), context);
        // The elements can go because the tree's nodes hold their own references to the vertex
        // buffers.
        for (size_t i = group->Children.size(); i-- > 0;)
            delete group->Children[i];
        group->Children.clear();
    }
    // Also runs for a group that came with its tree, which is how a piece cut from a sibling gets
    // checked against the limits.
    Split_Large_Trees(group, context);
    if (group->Tree != nullptr)
        group->Sphere = group->Tree->Sphere;
}
} // namespace

void Build_Group_Spheres(GROUP* group, CONTEXT& context)
{
    Build_Group_Spheres(group, context, nullptr);
}

// Gives the same hierarchy as the walk on one thread, but lets other threads build trees ahead of
// it. The groups are collected before the walk starts, since it deletes elements and adds groups
// as it goes.
void Build_Group_Spheres(GROUP* group, CONTEXT& context, int threads)
{
    TREES_AHEAD ahead;
    if (threads > 1)
        Collect_Tree_Groups(group, ahead.Items);
    uint64_t elements = 0;
    for (const auto& item : ahead.Items)
        elements += item->Group->Children.size();
    // A thread pays for itself from a few hundred elements on (tens of microseconds each).
    threads = std::min(zpx_tools::Threads_For_Work(threads, elements, 256), int(ahead.Items.size()));
    // Also taken when no group needs a tree, as the thread count is then cut to 0.
    if (threads <= 1)
    {
        Build_Group_Spheres(group, context, nullptr);
        return;
    }
    for (size_t i = 0; i < ahead.Items.size(); ++i)
        ahead.Index.emplace(ahead.Items[i]->Group, int(i));
    // In the walk's order, a few trees ahead of it: each tree's lines are said when the walk reaches it, as
    // its build goes, and the trees held are few. A build reads only its own group's elements.
    // A tree's working memory grows with its elements, and a tree built ahead lives beside the elements the walk
    // has not freed yet: the trees in flight beside the one the walk waits for hold at most a quarter of all
    // the elements, so the threads add at most about a quarter to what one thread holds (a scene of a few large
    // groups builds them one after another).
    std::vector<uint64_t> tree_elements;
    for (const auto& item : ahead.Items)
        tree_elements.push_back(item->Group->Children.size());
    ahead.Work = std::make_unique<zpx_tools::ORDERED_WORK>(
        int(ahead.Items.size()), threads,
        [&ahead, &context](int index, int /*worker*/)
        {
            TREE_AHEAD& item = *ahead.Items[size_t(index)];
            // Each build reports into a context of its own, so no build thread writes to the
            // walk's flags or calls its Status and Log.
            CONTEXT own;
            if (context.Status)
                own.Status = [&item](const char* text)
                {
                    std::lock_guard<std::mutex> lock(item.Lines_Mutex);
                    item.Lines.emplace_back(false, text);
                };
            if (context.Log)
                own.Log = [&item](const std::string& line)
                {
                    std::lock_guard<std::mutex> lock(item.Lines_Mutex);
                    item.Lines.emplace_back(true, line);
                };
            own.Cancelled = context.Cancelled; // reads the log's atomic flag
            try
            {
                item.Tree = Build_Tree(item.Group->Children.data(), int(item.Group->Children.size()), own);
            }
            catch (const std::bad_alloc&)
            {
                // Left to the walk, which builds this tree itself in its turn.
                item.Left = true;
                return;
            }
            item.Cancelled = own.Was_Cancelled;
            item.Refused = own.Refused;
        },
        zpx_tools::ORDERED_WORK::LIMITS{0, std::move(tree_elements), elements / 4, false});
    // On an exception the builds are stopped before their trees are deleted, since a running one
    // could still store a tree in its item and reads elements that the caller may free.
    try
    {
        Build_Group_Spheres(group, context, &ahead);
    }
    catch (...)
    {
        ahead.Work->Stop(); // no build runs on once the walk is gone
        for (const auto& item : ahead.Items)
            delete item->Tree;
        throw;
    }
    ahead.Work->Stop();
    for (const auto& item : ahead.Items)
        delete item->Tree; // none is left unless the walk met no such group
}
} // namespace zpx_static
