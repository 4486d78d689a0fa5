// Node walks, lookups, the screen projection and the small path helpers.
#include "Media/GENodeWalk.h"

#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace
{
// Trees come from files: the walk keeps its own stack instead of recursing, so a deep tree cannot exhaust
// the program's stack. The order is the recursive one: a node, its children last to first, then its
// members last to first, each visited in full before the next.
template <class Visit> ZPX_NODE* Walk(ZPX_NODE* root, Visit&& visit)
{
    // Covers a null root for the lookups and walks below, which pass theirs on unchecked.
    if (root == nullptr)
        return nullptr;
    std::vector<ZPX_NODE*> stack;
    stack.push_back(root);
    while (!stack.empty())
    {
        // The node leaves the stack before its visit, and its members and children are read only
        // afterwards, so nodes a visitor adds under it are still walked. The stack holds plain
        // pointers: a visitor must not destroy nodes that are still waiting on it.
        ZPX_NODE* node = stack.back();
        stack.pop_back();
        if (ZPX_NODE* found = visit(node))
            return found;
        // Pushed in reverse of the visiting order: members first (visited last), first member first so the
        // last member comes out first; then the children the same way.
        if (node->Is_Kind_Of(zpx_id::SECT))
        {
            auto* sector = static_cast<ZPX_SECTOR*>(node);
            int members = sector->Member_Count();
            for (int i = 0; i < members; ++i)
                if (ZPX_NODE* member = sector->Get_Member(i))
                    stack.push_back(member);
        }
        // With members m0, m1 and children c0, c1 the stack gains m0, m1, c0, c1 in that order, so
        // the visits run c1, c0, m1, m0, each with its whole subtree. Null entries are not pushed,
        // so visitors need no null test.
        int children = node->Child_Count();
        for (int i = 0; i < children; ++i)
            if (ZPX_NODE* child = node->Get_Child(i))
                stack.push_back(child);
    }
    return nullptr;
}

bool SameName(const ZPX_NODE* node, const char* name, bool ignoreCase)
{
    const char* own = node->Get_Name();
    // A nameless node matches nothing, and a null search name finds nothing, not even a nameless
    // node.
    if (own == nullptr || name == nullptr)
        return false;
    return ignoreCase ? strcasecmp(own, name) == 0 : std::strcmp(own, name) == 0;
}

// Copies length characters and adds the terminator itself, so the range may end in the middle of a
// longer string. The caller owns the array; null means that memory ran out.
char* CopyRange(const char* first, size_t length)
{
    char* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, first, length);
    copy[length] = '\0';
    return copy;
}

float FloatField(ZPX_NODE* node, ZPX_ID id, float fallback)
{
    // The field is reached through an untyped pointer and read as a float, so id must name a float
    // field.
    const void* value = node->Get_Field_Value(id);
    return value != nullptr ? *static_cast<const float*>(value) : fallback;
}
} // namespace

ZPX_NODE* GEProcessAllNodes(ZPX_NODE* node, GENodeCallback callback, void* user)
{
    if (callback == nullptr)
        return nullptr;
    return Walk(node, [&](ZPX_NODE* n) { return callback(n, user); });
}

void GEProcessAllNodesForName(ZPX_NODE* node, const char* name, GENodeVisitor callback)
{
    Walk(node,
         [&](ZPX_NODE* n) -> ZPX_NODE*
         {
             if (callback != nullptr && SameName(n, name, false))
                 callback(n);
             // Answering null keeps the walk going, so every matching node is reported and not
             // just the first.
             return nullptr;
         });
}

void GEProcessAllNodesForName(ZPX_NODE* node, const char* name, GENodeVisitorEx callback, void* extra)
{
    Walk(node,
         [&](ZPX_NODE* n) -> ZPX_NODE*
         {
             if (callback != nullptr && SameName(n, name, false))
                 callback(n, extra);
             return nullptr;
         });
}

void GEProcessAllNodesForId(ZPX_NODE* node, uint32_t classId, GENodeVisitor callback)
{
    Walk(node,
         [&](ZPX_NODE* n) -> ZPX_NODE*
         {
             if (callback != nullptr && n->Is_Kind_Of(classId))
                 callback(n);
             return nullptr;
         });
}

void GEProcessAllNodesForId(ZPX_NODE* node, uint32_t classId, GENodeVisitorEx callback, void* extra)
{
    Walk(node,
         [&](ZPX_NODE* n) -> ZPX_NODE*
         {
             if (callback != nullptr && n->Is_Kind_Of(classId))
                 callback(n, extra);
             return nullptr;
         });
}

ZPX_NODE* GEFindNode(ZPX_NODE* root, const char* name)
{
    // A null name matches no node, so the whole tree is walked and the answer is null.
    return Walk(root, [&](ZPX_NODE* n) { return SameName(n, name, true) ? n : nullptr; });
}

void GEScreenToWorldPoint(ZPX_VECTOR* out, float x, float y, float depth, ZPX_NODE* camera)
{
    if (out == nullptr)
        return;
    if (camera == nullptr)
    {
        *out = ZPX_VECTOR(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    float fov = FloatField(camera, zpx_field::Camera_Fov, 0.0f);
    float aspect = FloatField(camera, zpx_field::Camera_Aspect, 1.0f);
    // With a fov of 90 degrees (pi / 2 in the field), an aspect of 2 and a depth of 10, t is 10,
    // and the screen point (0.5, 0.5) becomes (5, 2.5, -10) in camera space. A camera without a
    // fov field gets t = 0, which puts every point on its axis.
    float t = std::tan(fov * 0.5f) * depth;
    // An aspect of 0 would divide by zero: such a camera sees no height, so y stays on the axis.
    float cy = aspect != 0.0f ? y * t / aspect : 0.0f;
    ZPX_VECTOR local(x * t, cy, -depth, 1.0f);
    *out = local * *camera->Get_World_Matrix();
    out->w = 1.0f;
}

void GEScreenToWorld(GEVector3* out, float x, float y, float depth, ZPX_NODE* camera)
{
    if (out == nullptr)
        return;
    ZPX_VECTOR p;
    GEScreenToWorldPoint(&p, x, y, depth, camera);
    out->Set(p.x, p.y, p.z);
}

char* GEGetFileName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* last = std::strrchr(path, '\\');
    // Only backslashes separate: "a\b.txt" gives "b.txt", while "a/b.txt" comes back whole. A path
    // that ends in a backslash after other text gives an empty name.
    const char* start = last != nullptr && last != path ? last + 1 : path;
    return CopyRange(start, std::strlen(start));
}

char* GEGetDirectory(const char* path, int* length)
{
    if (path == nullptr)
        return nullptr;
    const char* last = std::strrchr(path, '\\');
    // The separator itself is left out: for "a\b\c.txt" the last backslash is at index 3, so the
    // copy is "a\b" and the length 3.
    size_t n = last != nullptr ? static_cast<size_t>(last - path) : 0;
    if (length != nullptr)
        *length = static_cast<int>(n);
    return CopyRange(path, n);
}

void GEComputeBoundingSphere(int count, const GEVector3* points, GEVector3* centre, float* radius)
{
    std::vector<ZPX_VECTOR> homogeneous;
    // Null points or a count of zero or less leave the vector empty, and the sphere is then
    // computed from no points.
    if (points != nullptr && count > 0)
        for (int i = 0; i < count; ++i)
            homogeneous.push_back(GEVectorFromVector3(points[i]));
    ZPX_SPHERE sphere;
    sphere.Set_Bounding(homogeneous.data(), static_cast<int>(homogeneous.size()));
    if (centre != nullptr)
        centre->Set(sphere.centre.x, sphere.centre.y, sphere.centre.z);
    if (radius != nullptr)
        *radius = sphere.radius;
}

ZPX_VECTOR GEVectorFromVector3(const GEVector3& v)
{
    const float xyz[3] = {v.x, v.y, v.z};
    ZPX_VECTOR point;
    point.Set_From_Vector3(xyz);
    return point;
}
