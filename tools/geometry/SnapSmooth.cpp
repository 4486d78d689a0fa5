/*
 * Welds, smooths and fixes several geometries in three passes that share m_Groups and m_Faces.
 * Weld_Geometry splits vertices by group, enters their world positions into the groups' grids and
 * appends each face with grid keys as corners. Smooth_Normals then works on those two lists
 * without touching a geometry, and Fix_Geometry brings the results back into object space. Entries
 * must be fixed in the order they were welded, because a face is found again only by its running
 * number. Nothing here empties the two lists, so one object serves one run.
 */
#include "geometry/SnapSmooth.h"

#include "geometry/FaceEdit.h"

#include <new>

namespace zpx_geometry
{
namespace
{
// The direction v transformed by m (no translation); w kept.
ZPX_VECTOR Transform_Direction(const ZPX_VECTOR& v, const ZPX_MATRIX& matrix)
{
    const float* m = matrix.m;
    // Vectors are rows multiplied from the left, so the matrix's fourth row, which would shift the
    // result, is left unread.
    return ZPX_VECTOR(v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                      v.x * m[2] + v.y * m[6] + v.z * m[10], v.w);
}

// Divides by the length unless it is 0.
void Normalize(ZPX_VECTOR& v)
{
    v.Normalize();
}
} // namespace

// The pointer is kept until Fix_Geometry writes through it, so the geometry must outlive the run.
// The order of the calls sets the order of the scene faces.
void SNAP_SMOOTH::Add_Entry(ZPX_COMPLEX_GEOM* geometry, const ZPX_MATRIX& matrix)
{
    ENTRY entry;
    entry.Geometry = geometry;
    entry.Matrix = matrix;
    m_Entries.push_back(entry);
}

// Null means that no used vertex has opened this group yet; Weld_Geometry creates it then, and
// Fix_Geometry skips the face.
WELD_GROUP* SNAP_SMOOTH::Find_Group(uint32_t group)
{
    for (size_t i = m_Groups.size(); i-- > 0;)
        if (m_Groups[i]->Group == group)
            return m_Groups[i].get();
    return nullptr;
}

// Each original vertex heads a chain of its copies, one per group, linked through next. With 8
// vertices, let vertex 5 be used by groups 1 and 2: the first corner claims 5 for group 1, a
// corner of group 2 appends vertex 8 and sets next[5] = 8, and later corners of group 2 walk from
// 5 to 8 and reuse it. Faces are rewritten only at the end, so the earlier error returns leave
// their corners as they were.
int SNAP_SMOOTH::Separate_Groups(ZPX_COMPLEX_GEOM* geometry, std::vector<uint32_t>& vertex_groups,
                                 std::vector<uint8_t>& unused)
{
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    int32_t count = data->Position_Count;
    // The corners index next, unused and vertex_groups below without a range test, so this check
    // has to come first.
    if (Check_Face_Corners(geometry, count) != 0)
        return GEOMETRY_BAD_INDEX;
    int face_count = geometry->Face_Count();
    ZPX_FACE* faces = geometry->Get_Faces();
    vertex_groups.assign(size_t(count), 0);
    // A separate flag is needed because group 0 is also a valid key: an entry of 0 in
    // vertex_groups does not tell an unused vertex from one in group 0.
    unused.assign(size_t(count), 1);
    std::vector<int32_t> next(size_t(count), -2); // -2 unassigned, -1 end of chain
    std::vector<int32_t> split_from;              // per added vertex
    std::vector<uint16_t> corners(size_t(face_count) * 3);
    for (int f = 0; f < face_count; ++f)
    {
        uint32_t key = m_Settings.Separate_Groups ? faces[f].Group : 0;
        for (int k = 0; k < 3; ++k)
        {
            int32_t v = faces[f].Corners[k];
            unused[size_t(v)] = 0;
            int32_t found = v;
            if (next[size_t(v)] == -2)
            {
                vertex_groups[size_t(v)] = key;
                next[size_t(v)] = -1;
            }
            else
            {
                for (int32_t u = v;; u = next[size_t(u)])
                {
                    if (vertex_groups[size_t(u)] == key)
                    {
                        found = u;
                        break;
                    }
                    if (next[size_t(u)] == -1)
                    {
                        // The new index is taken before the four lists grow together, so copy
                        // number i is always vertex count + i. The copying loop below relies on
                        // this.
                        found = int32_t(vertex_groups.size());
                        vertex_groups.push_back(key);
                        unused.push_back(0);
                        next.push_back(-1);
                        split_from.push_back(v);
                        next[size_t(u)] = found;
                        break;
                    }
                }
            }
            // Tested before the narrowing to 16 bits, which would otherwise wrap a large index
            // round to a wrong vertex.
            if (found >= ZPX_MAX_FACE_VERTICES)
                return GEOMETRY_TOO_MANY_VERTICES;
            corners[size_t(f) * 3 + size_t(k)] = uint16_t(found);
        }
    }
    if (!split_from.empty())
    {
        int32_t total = count + int32_t(split_from.size());
        uint32_t flags = data->Components & ZPX_VERTEX_PER_VERTEX;
        if (geometry->Set_Vertex_Components(flags, total) != 0)
            return GEOMETRY_NO_MEMORY;
        // Fetched again because the resize may have replaced the arrays. The copies read from the
        // first count elements, so those must survive the resize.
        data = geometry->Get_Vertex_Data();
        for (size_t i = 0; i < split_from.size(); ++i)
        {
            int32_t to = count + int32_t(i);
            int32_t from = split_from[i];
            if ((flags & ZPX_VERTEX_POSITIONS) != 0 && data->Positions != nullptr)
                data->Positions[to] = data->Positions[from];
            if ((flags & ZPX_VERTEX_NORMALS) != 0 && data->Normals != nullptr)
                data->Normals[to] = data->Normals[from];
            if ((flags & ZPX_VERTEX_COLORS) != 0 && data->Colors != nullptr)
                data->Colors[to] = data->Colors[from];
        }
    }
    for (int f = 0; f < face_count; ++f)
        for (int k = 0; k < 3; ++k)
            faces[f].Corners[k] = corners[size_t(f) * 3 + size_t(k)];
    return GEOMETRY_OK;
}

// Gives every used vertex a key in its group's grid, then records the faces by those keys. A key
// has meaning only together with its group, since each grid numbers its own positions from the
// start.
int SNAP_SMOOTH::Weld_Geometry(int index)
{
    ENTRY& entry = m_Entries[size_t(index)];
    try
    {
        ZPX_COMPLEX_GEOM* geometry = entry.Geometry;
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        // Without positions there is nothing to weld: a geometry with no faces passes, one with
        // faces is refused.
        if ((data->Components & ZPX_VERTEX_POSITIONS) == 0 || data->Positions == nullptr)
            return entry.Result = geometry->Face_Count() == 0 ? GEOMETRY_OK : GEOMETRY_BAD_INDEX;
        std::vector<uint32_t> vertex_groups;
        std::vector<uint8_t> unused;
        entry.Result = Separate_Groups(geometry, vertex_groups, unused);
        if (entry.Result != GEOMETRY_OK)
            return entry.Result;
        // The split may have appended vertices, so the data and the count are read anew; the old
        // count would leave the copies without a key.
        data = geometry->Get_Vertex_Data();
        int32_t count = data->Position_Count;
        std::vector<uint32_t> welded(size_t(count), 0);
        for (int32_t i = 0; i < count; ++i)
        {
            WELD_GROUP* group = Find_Group(vertex_groups[size_t(i)]);
            if (group == nullptr)
            {
                // A vertex that no face names never opens a group, so no group exists without a
                // face behind it.
                if (unused[size_t(i)] != 0)
                    continue;
                m_Groups.push_back(std::make_unique<WELD_GROUP>(vertex_groups[size_t(i)], m_Settings.Threshold));
                group = m_Groups.back().get();
            }
            ZPX_VECTOR world = data->Positions[i] * entry.Matrix;
            welded[size_t(i)] = uint32_t(group->Grid.Find_Or_Add(world));
        }
        int face_count = geometry->Face_Count();
        const ZPX_FACE* faces = geometry->Get_Faces();
        for (int f = 0; f < face_count; ++f)
        {
            SCENE_FACE face;
            face.Group = faces[f].Group;
            for (int k = 0; k < 3; ++k)
                face.Corners[k] = welded[faces[f].Corners[k]];
            m_Faces.push_back(face);
        }
        return GEOMETRY_OK;
    }
    catch (const std::bad_alloc&)
    {
        return entry.Result = GEOMETRY_NO_MEMORY;
    }
}

// Goes through all scene faces once per group, so the time grows with groups times faces.
// Cancelling leaves the remaining groups without normals.
int SNAP_SMOOTH::Smooth_Normals(const std::function<int(float)>& progress)
{
    for (size_t g = 0; g < m_Groups.size(); ++g)
    {
        if (progress)
        {
            int cancel = progress(float(g) / float(m_Groups.size()));
            if (cancel != 0)
                return cancel;
        }
        WELD_GROUP& group = *m_Groups[g];
        int32_t keys = group.Grid.Key_Count();
        group.Normals.assign(size_t(keys), ZPX_VECTOR(0, 0, 0, 0));
        std::vector<int32_t> counts(size_t(keys), 0);
        for (const SCENE_FACE& face : m_Faces)
        {
            // Without separate groups there is a single group with identifier 0, while the faces
            // still carry their own identifiers; comparing them then would drop faces wrongly.
            if (m_Settings.Separate_Groups && face.Group != group.Group)
                continue;
            if (face.Corners[0] >= uint32_t(keys) || face.Corners[1] >= uint32_t(keys) ||
                face.Corners[2] >= uint32_t(keys))
                continue;
            const ZPX_VECTOR& p0 = group.Grid.Key(int32_t(face.Corners[0]));
            const ZPX_VECTOR& p1 = group.Grid.Key(int32_t(face.Corners[1]));
            const ZPX_VECTOR& p2 = group.Grid.Key(int32_t(face.Corners[2]));
            ZPX_VECTOR normal = Zpx_Cross(p1 - p0, p2 - p0);
            // Made unit length before summing, so a large face weighs no more than a small one. A
            // face whose corners welded onto one key has a zero cross product and adds nothing to
            // the sum.
            Normalize(normal);
            for (uint32_t corner : face.Corners)
            {
                ZPX_VECTOR& sum = group.Normals[corner];
                sum.x += normal.x;
                sum.y += normal.y;
                sum.z += normal.z;
                ++counts[corner];
            }
        }
        // For two faces with normals (0, 0, 1) and (1, 0, 0) the sum (1, 0, 1) becomes (0.5, 0,
        // 0.5) and then about (0.707, 0, 0.707). Keys that no face uses keep the zero vector.
        for (int32_t k = 0; k < keys; ++k)
            if (counts[size_t(k)] != 0)
            {
                ZPX_VECTOR& normal = group.Normals[size_t(k)];
                float n = float(counts[size_t(k)]);
                normal.x /= n;
                normal.y /= n;
                normal.z /= n;
                Normalize(normal);
            }
    }
    return 0;
}

// Face f of the entry is scene face first + f. A vertex shared by several faces is written more
// than once, but with the same values, because after the split it belongs to one group and has one
// key.
int32_t SNAP_SMOOTH::Fix_Geometry(int index, int32_t first)
{
    const ENTRY& entry = m_Entries[size_t(index)];
    // An entry refused by Separate_Groups appended no scene face, so the next entry starts at the
    // same number. The test for an empty list also makes front() below valid.
    if (entry.Result != GEOMETRY_OK || m_Groups.empty())
        return first;
    ZPX_COMPLEX_GEOM* geometry = entry.Geometry;
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    ZPX_MATRIX inverse = entry.Matrix.Get_Inverse();
    // Normals are addressed by the position index, so an array shorter than the positions is left
    // alone.
    bool normals = m_Settings.Smooth_Normals && (data->Components & ZPX_VERTEX_NORMALS) != 0 &&
                   data->Normals != nullptr && data->Normal_Count >= data->Position_Count;
    int face_count = geometry->Face_Count();
    const ZPX_FACE* faces = geometry->Get_Faces();
    for (int f = 0; f < face_count; ++f)
    {
        const WELD_GROUP* group = m_Settings.Separate_Groups ? Find_Group(faces[f].Group) : m_Groups.front().get();
        size_t scene_face = size_t(first) + size_t(f);
        if (group == nullptr || scene_face >= m_Faces.size())
            continue;
        for (int k = 0; k < 3; ++k)
        {
            int32_t v = faces[f].Corners[k];
            uint32_t w = m_Faces[scene_face].Corners[k];
            if (w >= uint32_t(group->Grid.Key_Count()))
                continue;
            if (m_Settings.Snap_Points)
                data->Positions[v].Set_Transform(group->Grid.Key(int32_t(w)), inverse);
            if (normals && w < group->Normals.size())
            {
                ZPX_VECTOR normal = Transform_Direction(group->Normals[w], inverse);
                // The inverse may contain a scale, which would change the length. The normal's own
                // w is then put back, as only the direction is replaced.
                Normalize(normal);
                normal.w = data->Normals[v].w;
                data->Normals[v] = normal;
            }
        }
    }
    return first + face_count;
}

// All entries are welded before any is smoothed, so that a normal takes in faces of every geometry
// meeting at the point. Cancelling in the first two stages moves no vertex, though splits already
// made remain; cancelling in the last leaves the earlier entries fixed.
int SNAP_SMOOTH::Run(const std::function<int(int, float)>& progress)
{
    int count = Entry_Count();
    for (int i = 0; i < count; ++i)
    {
        if (progress)
        {
            int cancel = progress(0, float(i) / float(count));
            if (cancel != 0)
                return cancel;
        }
        // The code is not looked at here because it stays in the entry: a refused geometry is
        // passed over later and the others go on.
        Weld_Geometry(i);
    }
    if (m_Settings.Smooth_Normals)
    {
        int cancel = Smooth_Normals([&](float fraction) { return progress ? progress(1, fraction) : 0; });
        if (cancel != 0)
            return cancel;
    }
    int32_t first = 0;
    for (int i = 0; i < count; ++i)
    {
        if (progress)
        {
            int cancel = progress(2, float(i) / float(count));
            if (cancel != 0)
                return cancel;
        }
        first = Fix_Geometry(i, first);
    }
    return 0;
}

} // namespace zpx_geometry
