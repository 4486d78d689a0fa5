// PROGRESSIVE_MODEL, simplification: quadric costs, the collapse queue, the visual error and the
// face grid it is measured on.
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

void PROGRESSIVE_MODEL::Mark_Face_Dirty(int face)
{
    FACE& f = m_Faces[size_t(face)];
    if (!f.Dirty)
    {
        f.Dirty = true;
        m_Dirty_Faces.push_back(face);
    }
}

void PROGRESSIVE_MODEL::Mark_Edge_Dirty(int edge)
{
    if (edge < 0)
        return;
    EDGE& e = m_Edges[size_t(edge)];
    if (!e.Dirty)
    {
        e.Dirty = true;
        m_Dirty_Edges.push_back(edge);
    }
}

namespace
{
// A cost's bits as an unsigned number that sorts as the cost does (no NaN; -0 counts as 0, as it compares).
uint32_t Sortable(float cost)
{
    if (cost == 0.0f)
        cost = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &cost, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}
} // namespace

void PROGRESSIVE_MODEL::Queue_Up(size_t at)
{
    const uint64_t key = m_Queue[at];
    while (at > 0)
    {
        const size_t parent = (at - 1) / kQueueArity;
        if (m_Queue[parent] <= key)
            break;
        m_Queue[at] = m_Queue[parent];
        m_Queue_Place[uint32_t(m_Queue[at])] = int32_t(at);
        at = parent;
    }
    m_Queue[at] = key;
    m_Queue_Place[uint32_t(key)] = int32_t(at);
}

void PROGRESSIVE_MODEL::Queue_Down(size_t at)
{
    const uint64_t key = m_Queue[at];
    const size_t n = m_Queue.size();
    while (true)
    {
        const size_t first = at * kQueueArity + 1;
        if (first >= n)
            break;
        size_t child = first;
        const size_t last = std::min(n, first + kQueueArity);
        for (size_t other = first + 1; other < last; ++other)
            if (m_Queue[other] < m_Queue[child])
                child = other;
        if (key <= m_Queue[child])
            break;
        m_Queue[at] = m_Queue[child];
        m_Queue_Place[uint32_t(m_Queue[at])] = int32_t(at);
        at = child;
    }
    m_Queue[at] = key;
    m_Queue_Place[uint32_t(key)] = int32_t(at);
}

void PROGRESSIVE_MODEL::Queue_Set(int edge, float cost)
{
    if (m_Queue_Place.size() <= size_t(edge))
        m_Queue_Place.resize(std::max(m_Edges.capacity(), size_t(edge) + 1), -1);
    const uint64_t key = uint64_t(Sortable(cost)) << 32 | uint32_t(edge);
    int32_t& place = m_Queue_Place[size_t(edge)];
    if (place < 0)
    {
        m_Queue.push_back(key);
        Queue_Up(m_Queue.size() - 1);
        return;
    }
    const uint64_t old = m_Queue[size_t(place)];
    m_Queue[size_t(place)] = key;
    if (key < old)
        Queue_Up(size_t(place));
    else if (key > old)
        Queue_Down(size_t(place));
}

void PROGRESSIVE_MODEL::Queue_Remove(int edge)
{
    if (m_Queue_Place.size() <= size_t(edge) || m_Queue_Place[size_t(edge)] < 0)
        return;
    const size_t at = size_t(m_Queue_Place[size_t(edge)]);
    m_Queue_Place[size_t(edge)] = -1;
    const uint64_t last = m_Queue.back();
    m_Queue.pop_back();
    if (at == m_Queue.size())
        return;
    m_Queue[at] = last;
    m_Queue_Place[uint32_t(last)] = int32_t(at);
    Queue_Up(at);
    Queue_Down(size_t(m_Queue_Place[uint32_t(last)]));
}

void PROGRESSIVE_MODEL::Set_Cost(int edge, float cost)
{
    EDGE& e = m_Edges[size_t(edge)];
    bool was = e.Cost < kForbidden, now = cost < kForbidden;
    m_Remaining += int(now) - int(was);
    e.Cost = cost;
    if (now)
        Queue_Set(edge, cost);
    else
        Queue_Remove(edge);
}

QUADRIC PROGRESSIVE_MODEL::Face_Quadric(int face) const
{
    // The same products the quadric was once stored with, so the sums come out bit for bit the same.
    const FACE_PLANE& p = m_Face_Planes[size_t(face)];
    return Plane_Quadric({p.Normal[0], p.Normal[1], p.Normal[2]}, p.Distance, p.Weight);
}

void PROGRESSIVE_MODEL::Refresh_Faces()
{
    // A face's triangle serves the visual error and the texture welding (its shape before a collapse). Without
    // either it is left stale and made again when the visual error is first measured; the intake made every
    // face's triangle already, and nothing has moved before the first refresh.
    const bool triangles = (Measure_Error || m_Channels > 0 || m_Grid_Made) && !m_Intake_Triangles;
    if (!Measure_Error && m_Channels == 0 && !m_Grid_Made)
        m_Triangles_Stale = true;
    m_Intake_Triangles = false;
    if (triangles && m_Triangles.size() < m_Faces.size())
        m_Triangles.resize(m_Faces.size()); // the faces not made here stay stale until the visual error needs them
    for (int f : m_Dirty_Faces)
    {
        FACE& face = m_Faces[size_t(f)];
        if (!face.Dirty)
            continue;
        FACE_PLANE& plane = m_Face_Planes[size_t(f)];
        const ZPX_VECTOR& p0 = m_Vertices[size_t(plane.Vertex[0])].Position;
        const ZPX_VECTOR& p1 = m_Vertices[size_t(plane.Vertex[1])].Position;
        const ZPX_VECTOR& p2 = m_Vertices[size_t(plane.Vertex[2])].Position;
        V3 n = Cross(To_V3(p1) - To_V3(p0), To_V3(p2) - To_V3(p0));
        double area2 = Length(n);
        if (area2 > 0 && std::isfinite(area2))
        {
            n = n * (1.0 / area2);
            plane.Normal[0] = n.x;
            plane.Normal[1] = n.y;
            plane.Normal[2] = n.z;
            plane.Distance = -Dot(n, To_V3(p0));
            plane.Weight = area2;
        }
        else
        {
            // Zero area weighs nothing (a quadric of zeros).
            plane.Normal[0] = plane.Normal[1] = plane.Normal[2] = 0;
            plane.Distance = 0;
            plane.Weight = 0;
        }
        if (triangles)
            m_Triangles[size_t(f)] = Make_Triangle(p0, p1, p2);
        face.Dirty = false;
        if (m_Grid_Made)
        {
            Grid_Remove(f);
            if (face.Alive)
                Grid_Insert(f);
        }
    }
    m_Dirty_Faces.clear();
}

QUADRIC PROGRESSIVE_MODEL::Border_Quadric(int edge) const
{
    const EDGE& e = m_Edges[size_t(edge)];
    V3 pa = To_V3(m_Vertices[size_t(e.Vertex[0])].Position), pb = To_V3(m_Vertices[size_t(e.Vertex[1])].Position);
    const FACE_PLANE& face = m_Face_Planes[size_t(e.Face[0])];
    V3 c0 = To_V3(m_Vertices[size_t(face.Vertex[0])].Position);
    V3 n = Cross(To_V3(m_Vertices[size_t(face.Vertex[1])].Position) - c0,
                 To_V3(m_Vertices[size_t(face.Vertex[2])].Position) - c0);
    double nl = Length(n);
    if (nl > 0)
        n = n * (1.0 / nl);
    V3 d = pb - pa;
    V3 m = Cross(d, n);
    double ml = Length(m);
    if (ml > 0)
        m = m * (1.0 / ml);
    return Plane_Quadric(m, -Dot(m, pa), Dot(d, d));
}

bool PROGRESSIVE_MODEL::Is_One_Fan(int vertex) const
{
    const std::vector<int32_t>& faces = m_Vertices[size_t(vertex)].Faces;
    if (faces.empty())
        return true;
    // The faces not yet reached, in a buffer of their own: a small fan (the common case) needs no allocation.
    int32_t local[32];
    std::vector<int32_t> spill;
    int32_t* left_begin = local;
    if (faces.size() > std::size(local))
    {
        spill.assign(faces.begin(), faces.end());
        left_begin = spill.data();
    }
    else
        std::copy(faces.begin(), faces.end(), local);
    int32_t* left_end = left_begin + faces.size();
    const int first = faces[0];
    for (int offset : {0, 2})
    {
        int face = first;
        while (true)
        {
            int32_t* at = std::find(left_begin, left_end, face);
            if (at == left_end && face != first)
                break;
            if (at != left_end)
                left_end = std::copy(at + 1, left_end, at);
            const FACE_PLANE& f = m_Face_Planes[size_t(face)];
            int c = Corner_Of(f, vertex);
            int next = c < 0 ? -1 : f.Neighbour[(c + offset) % 3];
            if (next < 0 || next == first || left_end == left_begin)
                break;
            face = next;
        }
    }
    return left_end == left_begin;
}

// While the costs are brought up to date nothing moves, so each vertex's answer is worked out once for all the
// edges around it.
bool PROGRESSIVE_MODEL::One_Fan(int vertex) const
{
    if (!m_Fan_Cache_On)
        return Is_One_Fan(vertex);
    Size_Round();
    VERTEX_ROUND& round = m_Round[size_t(vertex)];
    if (round.Fan_Stamp != m_Fan_Round)
    {
        round.Fan_Stamp = m_Fan_Round;
        round.Fan_Value = Is_One_Fan(vertex) ? 1 : 0;
    }
    return round.Fan_Value != 0;
}

void PROGRESSIVE_MODEL::Set_Edge_Ends(int edge)
{
    const EDGE& e = m_Edges[size_t(edge)];
    EDGE_ENDS& ends = m_Edge_Ends[size_t(edge)];
    ends.Vertex[0] = e.Alive ? e.Vertex[0] : -1;
    ends.Vertex[1] = e.Alive ? e.Vertex[1] : -1;
}

bool PROGRESSIVE_MODEL::Can_Collapse(int edge) const
{
    const EDGE& e = m_Edges[size_t(edge)];
    if (!e.Alive)
        return false;
    for (int k = 0; k < 2; ++k)
    {
        if (e.Face[k] < 0)
            continue;
        const int* n = m_Face_Planes[size_t(e.Face[k])].Neighbour;
        if (n[0] == n[1] || n[1] == n[2] || n[0] == n[2])
            return false;
    }
    const VERTEX_ROUND& flags_a = m_Round[size_t(e.Vertex[0])];
    const VERTEX_ROUND& flags_b = m_Round[size_t(e.Vertex[1])];
    if (flags_a.Frozen && flags_b.Frozen)
        return false;
    if (e.Face[1] >= 0 && (flags_a.Border || flags_b.Border))
        return false;
    const VERTEX& a = m_Vertices[size_t(e.Vertex[0])];
    const VERTEX& b = m_Vertices[size_t(e.Vertex[1])];
    if (!One_Fan(e.Vertex[0]) || !One_Fan(e.Vertex[1]))
        return false;
    // A gone edge's ends are -1 and join no two vertices.
    for (const VERTEX* v : {&a, &b})
        for (int other : v->Edges)
        {
            if (other == edge)
                continue;
            const EDGE_ENDS& o = m_Edge_Ends[size_t(other)];
            if ((o.Vertex[0] == e.Vertex[0] && o.Vertex[1] == e.Vertex[1]) ||
                (o.Vertex[0] == e.Vertex[1] && o.Vertex[1] == e.Vertex[0]))
                return false;
        }
    return true;
}

void PROGRESSIVE_MODEL::Compute_Cost(int edge)
{
    EDGE& e = m_Edges[size_t(edge)];
    const int va = e.Vertex[0], vb = e.Vertex[1];
    const VERTEX& a = m_Vertices[size_t(va)];
    const VERTEX& b = m_Vertices[size_t(vb)];
    QUADRIC sum;
    auto add_vertex = [&](int vertex, bool skip_edge_faces)
    {
        for (int f : m_Vertices[size_t(vertex)].Faces)
        {
            if (skip_edge_faces && (f == e.Face[0] || f == e.Face[1]))
                continue;
            const FACE_PLANE& plane = m_Face_Planes[size_t(f)];
            sum.Add_Plane(plane.Normal, plane.Distance, plane.Weight);
            int c = Corner_Of(plane, vertex);
            for (int side : {c, (c + 2) % 3})
                if (plane.Neighbour[side] < 0)
                {
                    const int border = m_Faces[size_t(f)].Edge[side];
                    if (border >= 0)
                        sum.Add(Border_Quadric(border));
                }
        }
    };
    // The sum over the first end's faces starts from zero and does not depend on the edge: while the costs are
    // brought up to date (nothing moves) it is worked out once per vertex and shared by its edges.
    if (m_Fan_Cache_On)
    {
        Size_Round();
        VERTEX_ROUND& round = m_Round[size_t(va)];
        if (round.Prefix_Stamp == m_Fan_Round)
            sum = m_Prefixes[size_t(round.Prefix_Index)];
        else
        {
            add_vertex(va, false);
            round.Prefix_Stamp = m_Fan_Round;
            round.Prefix_Index = int32_t(m_Prefixes.size());
            m_Prefixes.push_back(sum);
        }
    }
    else
        add_vertex(va, false);
    add_vertex(vb, true);
    V3 pa = To_V3(a.Position), pb = To_V3(b.Position);
    // Solve A x = -b on the 3 x 3 block; keep it when the inverse times A is close to the identity.
    const double(&m)[3][3] = sum.A;
    double inv[3][3] = {
        {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
         m[0][1] * m[1][2] - m[0][2] * m[1][1]},
        {m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
         m[0][2] * m[1][0] - m[0][0] * m[1][2]},
        {m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
         m[0][0] * m[1][1] - m[0][1] * m[1][0]},
    };
    double det = m[0][0] * inv[0][0] + m[0][1] * inv[1][0] + m[0][2] * inv[2][0];
    V3 x = (pa + pb) * 0.5;
    if (det != 0 && std::isfinite(det))
    {
        for (auto& row : inv)
            for (double& value : row)
                value /= det;
        double off = 0;
        for (int i = 0; i < 3; ++i)
        {
            double r[3] = {0, 0, 0};
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r[j] += inv[i][k] * m[k][j];
            off += std::fabs(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) - 1.0);
        }
        if (off <= 0.01)
            x = {-(inv[0][0] * sum.B[0] + inv[0][1] * sum.B[1] + inv[0][2] * sum.B[2]),
                 -(inv[1][0] * sum.B[0] + inv[1][1] * sum.B[1] + inv[1][2] * sum.B[2]),
                 -(inv[2][0] * sum.B[0] + inv[2][1] * sum.B[1] + inv[2][2] * sum.B[2])};
    }
    V3 d = pb - pa;
    if (Dot(x - pa, d) < 0)
        x = pa;
    if (Dot(x - pb, d) > 0)
        x = pb;
    if (m_Round[size_t(va)].Frozen)
        x = pa;
    if (m_Round[size_t(vb)].Frozen)
        x = pb;
    const bool colors = (m_Format & ZPX_VERTEX_COLORS) != 0;
    if (colors && m_Edge_Colors.size() < m_Edges.size())
        Size_Edge_Colors(std::max(m_Edges.size(), m_Edge_Colors.size() + m_Edge_Colors.size() / 2));
    e.Target[0] = float(x.x);
    e.Target[1] = float(x.y);
    e.Target[2] = float(x.z);
    const double xv[3] = {x.x, x.y, x.z};
    double cost = sum.C;
    for (int i = 0; i < 3; ++i)
    {
        cost += 2 * sum.B[i] * xv[i];
        for (int j = 0; j < 3; ++j)
            cost += xv[i] * sum.A[i][j] * xv[j];
    }
    double color_error = 0;
    if (colors)
    {
        EDGE_COLOR& target = m_Edge_Colors[size_t(edge)];
        for (int k = 0; k < 4; ++k)
        {
            target.Color[k] = (a.Color[k] + b.Color[k]) * 0.5f;
            target.Second[k] = (a.Second[k] + b.Second[k]) * 0.5f;
            double t1 = target.Color[k], t2 = target.Second[k];
            color_error += (t1 - a.Color[k]) * (t1 - a.Color[k]) + (t1 - b.Color[k]) * (t1 - b.Color[k]);
            double p = (t2 - a.Second[k]) * (t2 - b.Second[k]);
            double q = (t2 - b.Second[k]) * (t2 - b.Second[k]);
            color_error += p * p + q * q;
        }
    }
    cost += double(Color_Influence) * m_Color_Scale * color_error;
    float value = float(cost);
    // A cost of 1e20 or more (or no number at all, from a degenerate quadric) is the forbidden cost: the edge
    // is never chosen and not counted as remaining, like an edge the legality test refused.
    if (!(value < kForbidden))
        value = kForbidden;
    Set_Cost(edge, value);
}

void PROGRESSIVE_MODEL::Size_Edge_Colors(size_t count)
{
    // An edge never costed collapses with no colour.
    m_Edge_Colors.resize(count);
}

void PROGRESSIVE_MODEL::Update_Costs()
{
    // The list is swapped with a kept one so that neither loses its storage between collapses.
    std::vector<int32_t>& dirty = m_Updating_Edges;
    dirty.clear();
    dirty.swap(m_Dirty_Edges);
    std::sort(dirty.begin(), dirty.end());
    if (++m_Fan_Round == 0)
    {
        for (VERTEX_ROUND& round : m_Round)
            round.Fan_Stamp = round.Prefix_Stamp = 0; // the flags' copies stay
        m_Fan_Round = 1;
    }
    m_Fan_Cache_On = true;
    m_Prefixes.clear();
    for (int e : dirty)
    {
        EDGE& edge = m_Edges[size_t(e)];
        if (!edge.Dirty)
            continue;
        edge.Dirty = false;
        if (Can_Collapse(e))
            Compute_Cost(e);
        else
            Set_Cost(e, kForbidden);
    }
    m_Fan_Cache_On = false;
}

void PROGRESSIVE_MODEL::Measure_Visual_Error()
{
    // Each source vertex keeps its nearest face; only vertices whose face changed shape or went are measured
    // again (a gone face means a search over every alive face, first smallest distance wins).
    if (m_Followers.size() < m_Faces.size())
        m_Followers.resize(m_Faces.size());
    if (m_Triangles_Stale)
    {
        m_Triangles.resize(m_Faces.size());
        for (size_t f = 0; f < m_Faces.size(); ++f)
            if (m_Faces[f].Alive)
            {
                const FACE& face = m_Faces[f];
                m_Triangles[f] = Make_Triangle(m_Vertices[size_t(face.Vertex[0])].Position,
                                               m_Vertices[size_t(face.Vertex[1])].Position,
                                               m_Vertices[size_t(face.Vertex[2])].Position);
            }
        m_Triangles_Stale = false;
    }
    if (!m_Grid_Made)
    {
        // Cells about twice the mean size of a source face.
        double area = 0;
        int alive = 0;
        for (size_t f = 0; f < m_Faces.size(); ++f)
            if (m_Faces[f].Alive && !m_Triangles[f].Degenerate)
            {
                const TRIANGLE& t = m_Triangles[f];
                area += Length(Cross(To_V3(t.Corner[1]) - To_V3(t.Corner[0]), To_V3(t.Corner[2]) - To_V3(t.Corner[0])));
                ++alive;
            }
        m_Cell = alive > 0 && area > 0 ? float(2.0 * std::sqrt(area / alive)) : 1.0f;
        for (size_t f = 0; f < m_Faces.size(); ++f)
            if (m_Faces[f].Alive)
                Grid_Insert(int(f));
        m_Grid_Made = true;
    }
    auto search = [&](int v) { return Nearest_Face(m_Source_Positions[size_t(v)]); };
    auto assign = [&](int v, int face, double distance)
    {
        m_Distance_Sum += distance - m_Nearest_Distance[size_t(v)];
        m_Nearest_Distance[size_t(v)] = distance;
        m_Nearest[size_t(v)] = face;
        if (face >= 0)
            m_Followers[size_t(face)].push_back(v);
    };
    if (!m_Distances_Known)
    {
        m_Distance_Sum = 0;
        for (int v = 0; v < m_Source_Vertex_Count; ++v)
        {
            auto [face, distance] = search(v);
            m_Nearest_Distance[size_t(v)] = 0;
            assign(v, face, std::fabs(distance));
        }
        m_Distances_Known = true;
    }
    else
    {
        // Faces touched by the latest collapse: its removed faces and every face around its new vertex.
        const ZPX_PROGRESSIVE_SPLIT& split = *m_History.back();
        std::vector<int32_t>& touched = m_Touched;
        touched.assign(m_Vertices[split.Vertex_New].Faces.begin(), m_Vertices[split.Vertex_New].Faces.end());
        touched.push_back(split.Face_0);
        if (split.Face_1 != ZPX_NO_FACE)
            touched.push_back(split.Face_1);
        for (int f : touched)
        {
            // The face's list is taken out (its storage handed the emptied buffer, so none is allocated anew).
            std::vector<int32_t>& followers = m_Taken_Followers;
            followers.clear();
            followers.swap(m_Followers[size_t(f)]);
            for (int v : followers)
            {
                if (m_Nearest[size_t(v)] != f)
                    continue; // moved on already
                if (m_Faces[size_t(f)].Alive)
                    assign(v, f, std::fabs(Triangle_Distance(m_Triangles[size_t(f)], m_Source_Positions[size_t(v)])));
                else
                {
                    auto [face, distance] = search(v);
                    assign(v, face, std::fabs(distance));
                }
            }
        }
    }
    if (!m_History.empty() && m_Source_Vertex_Count > 0)
        m_History.back()->Error = float(std::max(0.0, m_Distance_Sum) / m_Source_Vertex_Count);
}

namespace
{
uint64_t Cell_Key(int32_t x, int32_t y, int32_t z)
{
    return (uint64_t(uint32_t(x) & 0x1fffffu) << 42) | (uint64_t(uint32_t(y) & 0x1fffffu) << 21) |
           uint64_t(uint32_t(z) & 0x1fffffu);
}
} // namespace

size_t PROGRESSIVE_MODEL::CELL_MAP::Slot(uint64_t key) const
{
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 31)) & (m_Keys.size() - 1);
}

const std::vector<PROGRESSIVE_MODEL::GRID_ENTRY>* PROGRESSIVE_MODEL::CELL_MAP::Find(uint64_t key) const
{
    if (m_Keys.empty())
        return nullptr;
    for (size_t slot = Slot(key);; slot = (slot + 1) & (m_Keys.size() - 1))
    {
        if (m_Index[slot] < 0)
            return nullptr;
        if (m_Keys[slot] == key)
            return &m_Cells[size_t(m_Index[slot])];
    }
}

std::vector<PROGRESSIVE_MODEL::GRID_ENTRY>& PROGRESSIVE_MODEL::CELL_MAP::At(uint64_t key)
{
    if ((m_Cells.size() + 1) * 2 > m_Keys.size())
    {
        // Grow to keep the table at most half full, placing every cell again.
        size_t size = std::max<size_t>(64, m_Keys.size() * 2);
        m_Keys.assign(size, 0);
        m_Index.assign(size, -1);
        std::vector<uint64_t> keys;
        keys.swap(m_Cell_Keys);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            size_t slot = Slot(keys[i]);
            while (m_Index[slot] >= 0)
                slot = (slot + 1) & (size - 1);
            m_Keys[slot] = keys[i];
            m_Index[slot] = int32_t(i);
        }
        m_Cell_Keys.swap(keys);
    }
    size_t slot = Slot(key);
    while (m_Index[slot] >= 0)
    {
        if (m_Keys[slot] == key)
            return m_Cells[size_t(m_Index[slot])];
        slot = (slot + 1) & (m_Keys.size() - 1);
    }
    m_Keys[slot] = key;
    m_Index[slot] = int32_t(m_Cells.size());
    m_Cell_Keys.push_back(key);
    m_Cells.emplace_back();
    return m_Cells.back();
}

void PROGRESSIVE_MODEL::CELL_MAP::Clear()
{
    m_Keys.clear();
    m_Index.clear();
    m_Cells.clear();
    m_Cell_Keys.clear();
}

void PROGRESSIVE_MODEL::Grid_Insert(int face)
{
    if (m_Face_Cells.size() < m_Faces.size())
    {
        m_Face_Cells.resize(m_Faces.size());
        m_Face_Stamp.resize(m_Faces.size(), 0);
    }
    CELL_RANGE& range = m_Face_Cells[size_t(face)];
    const TRIANGLE& t = m_Triangles[size_t(face)];
    for (int k = 0; k < 3; ++k)
    {
        float lo = std::min({(&t.Corner[0].x)[k], (&t.Corner[1].x)[k], (&t.Corner[2].x)[k]});
        float hi = std::max({(&t.Corner[0].x)[k], (&t.Corner[1].x)[k], (&t.Corner[2].x)[k]});
        range.Box_Low[k] = lo;
        range.Box_High[k] = hi;
        range.Low[k] = int32_t(std::floor(lo / m_Cell));
        range.High[k] = int32_t(std::floor(hi / m_Cell));
        m_Grid_Low[k] = std::min(m_Grid_Low[k], range.Low[k]);
        m_Grid_High[k] = std::max(m_Grid_High[k], range.High[k]);
    }
    const uint32_t stamp = m_Face_Stamp[size_t(face)];
    for (int32_t x = range.Low[0]; x <= range.High[0]; ++x)
        for (int32_t y = range.Low[1]; y <= range.High[1]; ++y)
            for (int32_t z = range.Low[2]; z <= range.High[2]; ++z)
            {
                std::vector<GRID_ENTRY>& cell = m_Grid.At(Cell_Key(x, y, z));
                if (cell.size() == cell.capacity())
                {
                    // Full: drop the cell's stale entries before it grows.
                    const size_t before = cell.size();
                    cell.erase(std::remove_if(cell.begin(), cell.end(),
                                              [&](const GRID_ENTRY& entry)
                                              { return entry.Stamp != m_Face_Stamp[size_t(entry.Face)]; }),
                               cell.end());
                    m_Grid_Stale -= before - cell.size();
                    m_Grid_Entries -= before - cell.size();
                    if (cell.capacity() < 8)
                        cell.reserve(8);
                }
                cell.push_back({face,
                                stamp,
                                {range.Box_Low[0], range.Box_Low[1], range.Box_Low[2]},
                                {range.Box_High[0], range.Box_High[1], range.Box_High[2]}});
                ++m_Grid_Entries;
            }
}

void PROGRESSIVE_MODEL::Grid_Remove(int face)
{
    if (size_t(face) >= m_Face_Cells.size())
        return;
    CELL_RANGE& range = m_Face_Cells[size_t(face)];
    if (range.High[0] < range.Low[0] || range.High[1] < range.Low[1] || range.High[2] < range.Low[2])
        return; // not in the grid
    // The search looks at the faces of a cell whatever their order and skips entries of an older stamp.
    ++m_Face_Stamp[size_t(face)];
    m_Grid_Stale += size_t(range.High[0] - range.Low[0] + 1) * size_t(range.High[1] - range.Low[1] + 1) *
                    size_t(range.High[2] - range.Low[2] + 1);
    range = CELL_RANGE{};
    if (m_Grid_Stale > 4096 && m_Grid_Stale * 2 > m_Grid_Entries)
        Grid_Compact();
}

void PROGRESSIVE_MODEL::Grid_Compact()
{
    for (std::vector<GRID_ENTRY>& cell : m_Grid.Cells())
        cell.erase(std::remove_if(cell.begin(), cell.end(),
                                  [&](const GRID_ENTRY& entry)
                                  { return entry.Stamp != m_Face_Stamp[size_t(entry.Face)]; }),
                   cell.end());
    m_Grid_Entries -= m_Grid_Stale;
    m_Grid_Stale = 0;
}

std::pair<int, float> PROGRESSIVE_MODEL::Nearest_Face(const ZPX_VECTOR& point) const
{
    int best = -1;
    float best_distance = 0;
    const int32_t c[3] = {int32_t(std::floor(point.x / m_Cell)), int32_t(std::floor(point.y / m_Cell)),
                          int32_t(std::floor(point.z / m_Cell))};
    int32_t reach = 0; // rings needed to cover every occupied cell
    for (int k = 0; k < 3; ++k)
        reach = std::max({reach, std::abs(c[k] - m_Grid_Low[k]), std::abs(m_Grid_High[k] - c[k])});
    // A face met in several cells is measured once; the winner is the smallest (distance, face number) over the
    // faces seen, which does not depend on the order they are met in.
    if (m_Visit.size() < m_Faces.size())
        m_Visit.resize(m_Faces.size(), 0);
    if (++m_Visit_Stamp == 0)
    {
        std::fill(m_Visit.begin(), m_Visit.end(), 0u);
        m_Visit_Stamp = 1;
    }
    const double p[3] = {point.x, point.y, point.z};
    const double p_scale = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    // Every face box lies inside the grid's cells: their farthest coordinate bounds the size of any box met, so
    // one margin for the rounding of the exact measure serves the whole search (wider than a box's own, which
    // only lets fewer faces be passed over).
    double scale = p_scale;
    for (int k = 0; k < 3; ++k)
        scale =
            std::max(scale, double(std::max(std::abs(int64_t(m_Grid_Low[k])), std::abs(int64_t(m_Grid_High[k])) + 1)) *
                                double(m_Cell) * 1.001);
    const double margin = 1e-4 * (1.0 + scale);
    double reach_squared = 0; // of the best so far, with the margin
    auto visit_cell = [&](int32_t x, int32_t y, int32_t z)
    {
        if (best >= 0)
        {
            // A face that could still win has a point within reach, and that point's cell holds the face too: a
            // cell wholly out of reach adds nothing (the cells within reach are searched or known to be too far).
            const int32_t at[3] = {x, y, z};
            double gap = 0;
            for (int k = 0; k < 3; ++k)
            {
                const double low = double(at[k]) * m_Cell, high = double(at[k] + 1) * m_Cell;
                const double out = std::max({low - p[k], p[k] - high, 0.0});
                gap += out * out;
            }
            if (gap > reach_squared)
                return;
        }
        const std::vector<GRID_ENTRY>* found = m_Grid.Find(Cell_Key(x, y, z));
        if (found == nullptr)
            return;
        for (const GRID_ENTRY& entry : *found)
        {
            if (best >= 0)
            {
                // The distance to the face's box is a lower bound of the distance to the face; a face whose
                // bound passes the best by more than the rounding of the exact measure cannot win or tie.
                double gap = 0;
                for (int k = 0; k < 3; ++k)
                {
                    double below = double(entry.Low[k]) - p[k], above = p[k] - double(entry.High[k]);
                    double out = std::max({below, above, 0.0});
                    gap += out * out;
                }
                if (gap > reach_squared)
                    continue;
            }
            const int f = entry.Face;
            if (entry.Stamp != m_Face_Stamp[size_t(f)])
                continue; // the face has moved or gone since
            if (m_Visit[size_t(f)] == m_Visit_Stamp)
                continue;
            m_Visit[size_t(f)] = m_Visit_Stamp;
            if (!m_Faces[size_t(f)].Alive)
                continue;
            float d = Triangle_Distance(m_Triangles[size_t(f)], point);
            if (best < 0 || d < best_distance || (d == best_distance && f < best))
            {
                best = f;
                best_distance = d;
                const double reach_of_best = double(best_distance) + margin;
                reach_squared = reach_of_best * reach_of_best;
            }
        }
    };
    for (int32_t ring = 0; ring <= reach; ++ring)
    {
        // Faces in cells not yet searched lie at least (ring - 1) cells away.
        if (best >= 0 && double(best_distance) < double(ring - 1) * m_Cell)
            break;
        // Closer still: they lie outside the box of the cells searched, at least as far as the box's nearest
        // side. Once that passes the best by more than the rounding of the measure, no face outside can win or
        // tie, so the search ends with the face a wider search would also keep.
        if (best >= 0 && ring > 0)
        {
            double outside = std::numeric_limits<double>::max();
            for (int k = 0; k < 3; ++k)
                outside =
                    std::min({outside, p[k] - double(c[k] - ring + 1) * m_Cell, double(c[k] + ring) * m_Cell - p[k]});
            if (double(best_distance) + 1e-4 * (1.0 + p_scale + double(best_distance)) < outside)
                break;
        }
        // The cells of the ring's shell: whole z columns on its x and y faces, the two z caps elsewhere.
        for (int32_t x = c[0] - ring; x <= c[0] + ring; ++x)
            for (int32_t y = c[1] - ring; y <= c[1] + ring; ++y)
            {
                if (std::abs(x - c[0]) == ring || std::abs(y - c[1]) == ring)
                    for (int32_t z = c[2] - ring; z <= c[2] + ring; ++z)
                        visit_cell(x, y, z);
                else
                {
                    visit_cell(x, y, c[2] - ring);
                    if (ring > 0)
                        visit_cell(x, y, c[2] + ring);
                }
            }
    }
    return {best, best_distance};
}

int PROGRESSIVE_MODEL::Simplify()
{
    // The colours of the collapses' vertices (coloured meshes) take every edge the collapses can make (the intake
    // reserved room for them) at once: one allocation instead of a copy and a fresh construction at every growth.
    if ((m_Format & ZPX_VERTEX_COLORS) != 0 && m_Edge_Colors.size() < m_Edges.capacity())
        Size_Edge_Colors(m_Edges.capacity());
    Refresh_Faces();
    int initial = -1;
    while (true)
    {
        if (!m_History.empty() && Measure_Error)
            Measure_Visual_Error();
        Update_Costs();
        int best = -1;
        // The queue holds exactly the edges with a cost below kForbidden, none of them dirty once the costs
        // are up to date.
        while (!m_Queue.empty())
        {
            const int edge = int(uint32_t(m_Queue.front()));
            if (!m_Edges[size_t(edge)].Dirty)
            {
                best = edge;
                break;
            }
            Queue_Remove(edge);
        }
        if (initial < 0)
            initial = m_Remaining + 1;
        if (Progress)
            Progress(1.0f - float(m_Remaining) / float(initial));
        if (best < 0 || (Target_Faces > 0 && m_Alive_Faces <= Target_Faces))
            return 0;
        Queue_Remove(best);
        int result = Collapse(best);
        if (result != 0)
            return result;
        Refresh_Faces();
    }
}
