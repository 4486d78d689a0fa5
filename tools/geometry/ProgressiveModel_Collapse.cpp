// PROGRESSIVE_MODEL, collapse: one edge collapsed, its faces removed, the fan rewired and the texture
// coordinates welded.
#include "frame/ToolContext.h"
#include "geometry/Complexify.h"
#include "geometry/ProgressiveModel.h"
#include "geometry/ProgressiveModelMath.h"
#include "zpx/kernel.h"
#include "zpx/skin.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

using namespace progressive;
using namespace progressive_math;

int PROGRESSIVE_MODEL::Collapse(int edge)
{
    if (m_Vertices.size() >= 0xffff)
    {
        // Vertex numbers of the splits are 16-bit: no more collapses.
        Error("%zu vertices do not fit 16-bit vertex numbers", m_Vertices.size() + 1);
        return 5;
    }
    if (m_Face_Planes.size() < m_Faces.size())
    {
        // The simplification's memory was handed back: the model only writes its output now.
        Error("a collapse after the simplification was closed");
        return 5;
    }
    m_Intake_Triangles = false;
    auto* split = new ZPX_PROGRESSIVE_SPLIT(Zpx_New_Split());
    m_History.push_back(split);
    int neighbours[4] = {-1, -1, -1, -1};
    Merge_Vertices(edge, *split);
    Remove_Faces(edge, *split, neighbours);
    return Rewire(edge, *split, neighbours);
}

void PROGRESSIVE_MODEL::Merge_Vertices(int edge, ZPX_PROGRESSIVE_SPLIT& split)
{
    EDGE& e = m_Edges[size_t(edge)];
    const int va = e.Vertex[0], vb = e.Vertex[1], f0 = e.Face[0], f1 = e.Face[1];
    // An edge never costed (a collapse asked for directly) goes to the origin with no colour.
    const ZPX_VECTOR target{e.Target[0], e.Target[1], e.Target[2], 1.0f};
    const EDGE_COLOR target_color = size_t(edge) < m_Edge_Colors.size() ? m_Edge_Colors[size_t(edge)] : EDGE_COLOR{};
    split.Vertex_A = uint16_t(va);
    split.Vertex_B = uint16_t(vb);
    const int vn = int(m_Vertices.size());
    split.Vertex_New = uint16_t(vn);
    m_Vertices.emplace_back();
    VERTEX& v = m_Vertices.back();
    VERTEX& a = m_Vertices[size_t(va)];
    VERTEX& b = m_Vertices[size_t(vb)];
    split.Position_A = a.Position;
    split.Position_B = b.Position;
    const bool colors = (m_Format & ZPX_VERTEX_COLORS) != 0;
    if (colors)
    {
        std::memcpy(split.Color_A, a.Color, sizeof split.Color_A);
        std::memcpy(split.Color_B, b.Color, sizeof split.Color_B);
        std::memcpy(split.Second_A, a.Second, sizeof split.Second_A);
        std::memcpy(split.Second_B, b.Second, sizeof split.Second_B);
        std::memcpy(v.Color, target_color.Color, sizeof v.Color);
        std::memcpy(v.Second, target_color.Second, sizeof v.Second);
    }
    v.Position = target;
    v.Frozen = a.Frozen || b.Frozen;
    v.Border = a.Border || b.Border;
    Copy_Vertex_Flags(vn);
    a.Alive = b.Alive = false;
    if (m_Skin)
    {
        double da = Length(To_V3(v.Position) - To_V3(a.Position)), db = Length(To_V3(v.Position) - To_V3(b.Position));
        // The nearer end weighs more; an edge of zero length shares the weight evenly.
        double fa = da + db > 0 ? db / (da + db) : 0.5, fb = da + db > 0 ? da / (da + db) : 0.5;
        int bones[4];
        double weights[4];
        int n = 0;
        auto add = [&](int bone, double w)
        {
            if (bone < 0)
                return;
            for (int i = 0; i < n; ++i)
                if (bones[i] == bone)
                {
                    weights[i] += w;
                    return;
                }
            bones[n] = bone;
            weights[n++] = w;
        };
        add(a.Bone[0], a.Weight[0] * fa);
        add(a.Bone[1], a.Weight[1] * fa);
        add(b.Bone[0], b.Weight[0] * fb);
        add(b.Bone[1], b.Weight[1] * fb);
        int keep[2] = {-1, -1};
        for (int i = 0; i < n; ++i)
        {
            if (keep[0] < 0 || weights[i] > weights[keep[0]])
            {
                keep[1] = keep[0];
                keep[0] = i;
            }
            else if (keep[1] < 0 || weights[i] > weights[keep[1]])
                keep[1] = i;
        }
        double total = (keep[0] >= 0 ? weights[keep[0]] : 0) + (keep[1] >= 0 ? weights[keep[1]] : 0);
        for (int k = 0; k < 2; ++k)
            if (keep[k] >= 0)
            {
                v.Bone[k] = bones[keep[k]];
                v.Weight[k] = total > 0 ? float(weights[keep[k]] / total) : (k == 0 ? 1.0f : 0.0f);
            }
    }
    // A's faces (as they are), then B's not met yet, without the two removed faces; edges the same way. Short
    // lists (the usual case) are searched: the new lists are at hand, while marks per face and edge would be read
    // at random. Long ones use the marks.
    v.Faces.reserve(a.Faces.size() + b.Faces.size());
    v.Edges.reserve(a.Edges.size() + b.Edges.size());
    if (a.Faces.size() + b.Faces.size() <= 48 && a.Edges.size() + b.Edges.size() <= 48)
    {
        // A face of B is met already when it is in the new list (A's faces less the removed two, then B's taken
        // so far) or is a removed face; an edge when it is in the new list (all of A's, then B's taken so far).
        for (int f : a.Faces)
            if (f != f0 && f != f1)
                v.Faces.push_back(f);
        for (int f : b.Faces)
            if (f != f0 && f != f1 && std::find(v.Faces.begin(), v.Faces.end(), f) == v.Faces.end())
                v.Faces.push_back(f);
        v.Edges.assign(a.Edges.begin(), a.Edges.end());
        for (int x : b.Edges)
            if (std::find(v.Edges.begin(), v.Edges.end(), x) == v.Edges.end())
                v.Edges.push_back(x);
    }
    else
    {
        const uint32_t mark = Next_Mark();
        auto marked = [&](std::vector<uint32_t>& marks, int index)
        {
            if (marks.size() <= size_t(index))
                marks.resize(size_t(index) + 1 + marks.size() / 2, 0);
            if (marks[size_t(index)] == mark)
                return true;
            marks[size_t(index)] = mark;
            return false;
        };
        for (int f : a.Faces)
        {
            marked(m_Face_Mark, f);
            if (f != f0 && f != f1)
                v.Faces.push_back(f);
        }
        for (int f : b.Faces)
            if (!marked(m_Face_Mark, f) && f != f0 && f != f1)
                v.Faces.push_back(f);
        for (int x : a.Edges)
        {
            marked(m_Edge_Mark, x);
            v.Edges.push_back(x);
        }
        for (int x : b.Edges)
            if (!marked(m_Edge_Mark, x))
                v.Edges.push_back(x);
    }
    for (int x : v.Edges)
        Mark_Edge_Dirty(x);
    Remove_From(v.Edges, edge);

    // Fan values, walks stopping at -1, at face 0 or at face 1. A walk also stops once it has taken more steps
    // than there are faces: around a vertex whose faces close a ring that holds neither face 0 nor face 1 nor
    // an open side (a mesh that is not a surface there), it would go round for ever and the build would hang.
    const int limit = int(m_Faces.size()) + 1;
    auto walk = [&](int start, int vertex, int offset, int& stop)
    {
        int steps = 0, face = start;
        do
        {
            const FACE_PLANE& f = m_Face_Planes[size_t(face)];
            int c = Corner_Of(f, vertex);
            face = c < 0 ? -1 : f.Neighbour[(c + offset) % 3];
            ++steps;
        } while (face >= 0 && face != f0 && face != f1 && steps < limit);
        stop = face;
        return steps;
    };
    int stop = -1;
    split.Fan_B_0 = int16_t(walk(f0, vb, 0, stop) - 1);
    if (stop == f1 || f1 < 0)
        split.Fan_B_1 = -1;
    else
        split.Fan_B_1 = int16_t(walk(f1, vb, 2, stop) - 1);
    walk(f0, va, 2, stop);
    if (stop == f1 || f1 < 0)
        split.Fan_A_Flag = 0;
    else
        split.Fan_A_Flag = walk(f1, va, 0, stop) - 1 > 0 ? 1 : 0;
}

void PROGRESSIVE_MODEL::Remove_Faces(int edge, ZPX_PROGRESSIVE_SPLIT& split, int neighbours[4])
{
    const EDGE e = m_Edges[size_t(edge)];
    const int f0 = e.Face[0], f1 = e.Face[1], vn = split.Vertex_New;
    split.Face_0 = uint16_t(f0);
    split.Face_1 = f1 < 0 ? ZPX_NO_FACE : uint16_t(f1);
    m_Faces[size_t(f0)].Alive = false;
    --m_Alive_Faces;
    if (f1 >= 0)
    {
        m_Faces[size_t(f1)].Alive = false;
        --m_Alive_Faces;
    }
    // Gone faces leave the nearest-face grid at once rather than being stepped over in every later search.
    if (m_Grid_Made)
    {
        Grid_Remove(f0);
        if (f1 >= 0)
            Grid_Remove(f1);
    }
    auto side_of = [&](const FACE& f)
    {
        for (int s = 0; s < 3; ++s)
            if (f.Edge[s] == edge)
                return s;
        return 0;
    };
    const FACE& face_0 = m_Faces[size_t(f0)];
    const int s = side_of(face_0);
    neighbours[0] = face_0.Neighbour[(s + 2) % 3];
    neighbours[1] = face_0.Neighbour[(s + 1) % 3];
    split.Fan_Start = uint16_t(neighbours[1] >= 0 ? neighbours[1] : neighbours[0]);
    int s1 = 0;
    if (f1 < 0)
        split.Fan_Start_2 = ZPX_NO_FACE;
    else
    {
        const FACE& face_1 = m_Faces[size_t(f1)];
        s1 = side_of(face_1);
        neighbours[2] = face_1.Neighbour[(s1 + 2) % 3];
        neighbours[3] = face_1.Neighbour[(s1 + 1) % 3];
        split.Fan_Start_2 = uint16_t(split.Fan_B_1 < 1 ? neighbours[3] : neighbours[2]);
    }
    m_Edges[size_t(edge)].Alive = false;
    Set_Edge_Ends(edge);
    auto kill_sides = [&](const FACE& f, int side)
    {
        for (int k : {(side + 2) % 3, (side + 1) % 3})
        {
            int x = f.Edge[k];
            if (x < 0)
                continue;
            EDGE& other = m_Edges[size_t(x)];
            other.Alive = false;
            Set_Edge_Ends(x);
            Remove_From(m_Vertices[size_t(other.Vertex[0])].Edges, x);
            Remove_From(m_Vertices[size_t(other.Vertex[1])].Edges, x);
            Remove_From(m_Vertices[size_t(vn)].Edges, x);
        }
    };
    kill_sides(face_0, s);
    if (f1 >= 0)
        kill_sides(m_Faces[size_t(f1)], s1);
    // A new edge joins the new vertex and each removed face's third vertex, between that face's neighbours.
    auto stitch = [&](const FACE& f, int side, int na, int nb, int start_vertex, int end_vertex)
    {
        EDGE made;
        made.Vertex[0] = vn;
        made.Vertex[1] = f.Vertex[(side + 2) % 3];
        made.Face[0] = na;
        made.Face[1] = nb;
        made.Dirty = false;
        if (na < 0)
        {
            if (nb < 0)
                made.Alive = false;
            else
            {
                std::swap(made.Vertex[0], made.Vertex[1]);
                made.Face[0] = nb;
                made.Face[1] = -1;
            }
        }
        const int index = int(m_Edges.size());
        m_Edges.push_back(made);
        m_Edge_Ends.emplace_back();
        Set_Edge_Ends(index);
        m_Vertices[size_t(made.Vertex[0])].Edges.push_back(index);
        m_Vertices[size_t(made.Vertex[1])].Edges.push_back(index);
        if (na >= 0)
        {
            FACE& n = m_Faces[size_t(na)];
            int c = Corner_Of(n, start_vertex);
            if (c >= 0)
            {
                n.Edge[c] = index;
                n.Neighbour[c] = nb;
                m_Face_Planes[size_t(na)].Neighbour[c] = nb;
            }
        }
        if (nb >= 0)
        {
            FACE& n = m_Faces[size_t(nb)];
            int c = Corner_Of(n, end_vertex);
            if (c >= 0)
            {
                n.Edge[(c + 2) % 3] = index;
                n.Neighbour[(c + 2) % 3] = na;
                m_Face_Planes[size_t(nb)].Neighbour[(c + 2) % 3] = na;
            }
        }
    };
    stitch(face_0, s, neighbours[0], neighbours[1], e.Vertex[0], e.Vertex[1]);
    if (f1 >= 0)
        stitch(m_Faces[size_t(f1)], s1, neighbours[2], neighbours[3], e.Vertex[1], e.Vertex[0]);
}

int PROGRESSIVE_MODEL::Rewire(int edge, ZPX_PROGRESSIVE_SPLIT& split, const int neighbours[4])
{
    const EDGE& e = m_Edges[size_t(edge)];
    const int va = e.Vertex[0], vb = e.Vertex[1], f0 = e.Face[0], f1 = e.Face[1], vn = split.Vertex_New;
    for (int x : m_Vertices[size_t(va)].Edges)
    {
        EDGE& other = m_Edges[size_t(x)];
        if (!other.Alive)
            continue;
        for (int k = 0; k < 2; ++k)
        {
            if (other.Vertex[k] == va)
            {
                other.Vertex[k] = vn;
                m_Edge_Ends[size_t(x)].Vertex[k] = vn;
            }
            if (other.Face[k] == f0)
                other.Face[k] = neighbours[1];
            else if (f1 >= 0 && other.Face[k] == f1)
                other.Face[k] = neighbours[2];
        }
    }
    for (int x : m_Vertices[size_t(vb)].Edges)
    {
        EDGE& other = m_Edges[size_t(x)];
        if (!other.Alive)
            continue;
        for (int k = 0; k < 2; ++k)
        {
            if (other.Vertex[k] == vb)
            {
                other.Vertex[k] = vn;
                m_Edge_Ends[size_t(x)].Vertex[k] = vn;
            }
            if (other.Face[k] == f0)
                other.Face[k] = neighbours[0];
            else if (f1 >= 0 && other.Face[k] == f1)
                other.Face[k] = neighbours[3];
        }
    }
    for (int end : {va, vb})
        for (int f : m_Vertices[size_t(end)].Faces)
        {
            FACE& face = m_Faces[size_t(f)];
            if (!face.Alive)
                continue;
            int c = Corner_Of(face, end);
            if (c >= 0)
            {
                face.Vertex[c] = vn;
                m_Face_Planes[size_t(f)].Vertex[c] = vn;
            }
            Mark_Face_Dirty(f);
            for (int x : face.Edge)
                Mark_Edge_Dirty(x);
        }
    {
        const FACE& face_0 = m_Faces[size_t(f0)];
        int x = face_0.Vertex[(Corner_Of(face_0, vb) + 1) % 3];
        Remove_From(m_Vertices[size_t(x)].Faces, f0);
    }
    if (f1 >= 0)
    {
        const FACE& face_1 = m_Faces[size_t(f1)];
        int y = face_1.Vertex[(Corner_Of(face_1, va) + 1) % 3];
        Remove_From(m_Vertices[size_t(y)].Faces, f1);
    }
    // Nothing reads the two gone ends' lists any more: their memory goes back at once, while it is still in the
    // cache, and serves the next collapse's new vertex instead of staying until the model is cleared.
    for (int end : {va, vb})
    {
        std::vector<int32_t>().swap(m_Vertices[size_t(end)].Edges);
        std::vector<int32_t>().swap(m_Vertices[size_t(end)].Faces);
    }
    if (m_Channels == 0)
        return 0;
    return Weld_Uvs(split, f0, f1, va, vb);
}

std::vector<int> PROGRESSIVE_MODEL::Gather_Fan(const ZPX_PROGRESSIVE_SPLIT& split, int new_vertex) const
{
    std::vector<int> fan;
    auto corner = [&](int face, int vertex)
    { return face < 0 || !m_Faces[size_t(face)].Alive ? -1 : Corner_Of(m_Faces[size_t(face)], vertex); };
    auto next = [&](int face, int side) { return int(m_Faces[size_t(face)].Neighbour[side]); };
    auto take = [&](int face, bool)
    {
        if (std::find(fan.begin(), fan.end(), face) != fan.end())
            return false;
        fan.push_back(face);
        return true;
    };
    int start = split.Fan_Start == ZPX_NO_FACE ? -1 : int(split.Fan_Start);
    int start_2 = split.Fan_Start_2 == ZPX_NO_FACE ? -1 : int(split.Fan_Start_2);
    Zpx_Walk_Split_Fan(split, new_vertex, start, start_2, int(m_Faces.size()), corner, next, take);
    return fan;
}

int PROGRESSIVE_MODEL::Weld_Uvs(ZPX_PROGRESSIVE_SPLIT& split, int f0, int f1, int va, int vb)
{
    Zpx_Record_Free(split.Old_Runs);
    Zpx_Record_Free(split.New_Runs);
    Zpx_Record_Free(split.Replaced);
    Zpx_Record_Free(split.Replaced_Uvs);
    int keys[2][2] = {{-1, -1}, {-1, -1}};
    for (int j = 0; j < 2; ++j)
    {
        int f = j == 0 ? f0 : f1;
        if (f < 0)
            continue;
        const FACE& face = m_Faces[size_t(f)];
        keys[j][0] = face.Uv[0][Corner_Of(face, va)];
        keys[j][1] = face.Uv[0][Corner_Of(face, vb)];
    }
    struct GROUP
    {
        std::vector<int> Members;
        int New_Index = -1;
        int Source = -1;
        double Sum_U = 0, Sum_V = 0;
    };
    std::vector<GROUP> groups(2);
    const size_t uv_count_before = m_Uvs.size();
    const int vn = split.Vertex_New;
    const V3 position = To_V3(m_Vertices[size_t(vn)].Position);
    auto add_run = [](ZPX_RECORD_ARRAY<uint16_t>& runs, int index)
    {
        if (runs.Count >= 2 && runs.Items[runs.Count - 1] == index)
            ++runs.Items[runs.Count - 2];
        else
        {
            Zpx_Record_Append(runs, uint16_t(1));
            Zpx_Record_Append(runs, uint16_t(index));
        }
    };
    for (int f : Gather_Fan(split, vn))
    {
        FACE& face = m_Faces[size_t(f)];
        if (!face.Alive)
            continue;
        const int corner = Corner_Of(face, vn);
        const int u = face.Uv[0][corner];
        int g = -1;
        if (u == keys[0][0] || u == keys[0][1])
            g = 0;
        else if (u == keys[1][0] || u == keys[1][1])
            g = 1;
        else
            for (size_t k = 2; k < groups.size(); ++k)
                if (groups[k].Source == u)
                {
                    g = int(k);
                    break;
                }
        if (g < 0)
        {
            if (groups.size() >= size_t(kMaxTextureGroups))
            {
                // Too many groups: this collapse's welding stops, the fan's faces keep their texture entries and
                // the simplification goes on. The record is completed so that it says exactly that: no runs and
                // no replaced entries (a split then leaves the fan's entries as they are, both ways), the
                // entries made for the groups dropped (no face uses them), and the removed faces' corner
                // entries recorded, which the split needs to bring those faces back.
                Error("UV_WELDING_LIMIT too low: more than %d texture groups around one vertex", kMaxTextureGroups);
                if (Internal_Error)
                    Internal_Error("UV_WELDING_LIMIT too low");
                m_Uvs.resize(uv_count_before);
                Zpx_Record_Free(split.Old_Runs);
                Zpx_Record_Free(split.New_Runs);
                Record_Removed_Corners(split, f0, f1);
                return 0;
            }
            groups.emplace_back();
            g = int(groups.size()) - 1;
            groups.back().Source = u;
        }
        GROUP& group = groups[size_t(g)];
        if (group.Members.empty())
        {
            group.New_Index = int(m_Uvs.size());
            m_Uvs.push_back({0, 0});
            group.Sum_U = group.Sum_V = 0;
        }
        group.Members.push_back(f);
        // The new vertex projected onto the face as it was before the collapse, in its corners' coordinates.
        const TRIANGLE& t = m_Triangles[size_t(f)];
        V3 c0 = To_V3(t.Corner[0]);
        V3 e1 = To_V3(t.Corner[1]) - c0, e2 = To_V3(t.Corner[2]) - c0;
        V3 w = position - c0;
        if (!t.Degenerate)
        {
            V3 n = To_V3(t.Normal);
            w = w - n * Dot(w, n);
        }
        double d11 = Dot(e1, e1), d12 = Dot(e1, e2), d22 = Dot(e2, e2);
        double den = d22 * d11 - d12 * d12;
        double tt = den != 0 ? (Dot(w, e2) * d11 - Dot(w, e1) * d12) / den : 0;
        double ss = d11 != 0 ? (Dot(w, e1) - d12 * tt) / d11 : 0;
        const ZPX_UV& uv0 = m_Uvs[size_t(face.Uv[0][0])];
        const ZPX_UV& uv1 = m_Uvs[size_t(face.Uv[0][1])];
        const ZPX_UV& uv2 = m_Uvs[size_t(face.Uv[0][2])];
        group.Sum_U += uv0.u + ss * (uv1.u - uv0.u) + tt * (uv2.u - uv0.u);
        group.Sum_V += uv0.v + ss * (uv1.v - uv0.v) + tt * (uv2.v - uv0.v);
        add_run(split.Old_Runs, u);
        add_run(split.New_Runs, group.New_Index);
    }
    for (GROUP& group : groups)
    {
        if (group.Members.empty())
            continue;
        double n = double(group.Members.size());
        m_Uvs[size_t(group.New_Index)] = {float(group.Sum_U / n), float(group.Sum_V / n)};
        for (int f : group.Members)
        {
            FACE& face = m_Faces[size_t(f)];
            int& index = face.Uv[0][Corner_Of(face, vn)];
            if (split.Replaced.Count == 0 || split.Replaced.Items[split.Replaced.Count - 1] != index)
            {
                Zpx_Record_Append(split.Replaced, uint16_t(index));
                Zpx_Record_Append(split.Replaced_Uvs, m_Uvs[size_t(index)]);
            }
            index = group.New_Index;
        }
    }
    Record_Removed_Corners(split, f0, f1);
    return 0;
}

void PROGRESSIVE_MODEL::Record_Removed_Corners(ZPX_PROGRESSIVE_SPLIT& split, int f0, int f1) const
{
    for (int c = 0; c < 3; ++c)
    {
        split.Uv_Face_0[c] = uint16_t(m_Faces[size_t(f0)].Uv[0][c]);
        if (f1 >= 0)
            split.Uv_Face_1[c] = uint16_t(m_Faces[size_t(f1)].Uv[0][c]);
    }
}
