// PROGRESSIVE_MODEL: the triangle helpers, the model's set-up and its edge table. Its work is in
// ProgressiveModel_Intake.cpp (reading a geometry), _Simplify.cpp (costs and the collapse order), _Collapse.cpp
// (edge collapse with texture welding) and _Output.cpp (the progressive geometry written).
#include "geometry/ProgressiveModel.h"

#include "frame/ToolContext.h"
#include "geometry/Complexify.h"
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
#include <type_traits>

using namespace progressive;
using namespace progressive_math;

namespace progressive
{
// Builds the planes that Triangle_Distance tests against. Corners are stored before the area test,
// since a degenerate triangle is measured by its corners alone.
TRIANGLE Make_Triangle(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2)
{
    TRIANGLE t;
    t.Corner[0] = p0;
    t.Corner[1] = p1;
    t.Corner[2] = p2;
    V3 c[3] = {To_V3(p0), To_V3(p1), To_V3(p2)};
    V3 n = Cross(c[1] - c[0], c[2] - c[0]);
    double len = Length(n);
    // The negated comparison also catches a NaN length, which a plain len <= 0 would let through
    // to the division below.
    if (!(len > 0) || !std::isfinite(len))
        return t; // zero area: distances go to the sides
    n = n * (1.0 / len);
    t.Degenerate = false;
    t.Normal = To_Vector(n, 0.0f);
    // With this offset, Dot(Normal, p) + Distance is the signed height of p over the plane, zero
    // at each corner.
    t.Distance = float(-Dot(n, c[0]));
    for (int s = 0; s < 3; ++s)
    {
        // Side direction times face normal points out of the triangle. For corners (0,0,0),
        // (1,0,0), (0,1,0) the normal is (0,0,1) and side 0 gets (0,-1,0), away from the third
        // corner.
        V3 side = Cross(c[(s + 1) % 3] - c[s], n);
        double sl = Length(side);
        if (sl > 0)
            side = side * (1.0 / sl);
        t.Side_Normal[s] = To_Vector(side, 0.0f);
        t.Side_Distance[s] = float(-Dot(side, c[s]));
    }
    return t;
}

// Projects p onto the plane and tests the projection against the three sides. With corners
// (0,0,0), (1,0,0), (0,1,0), the point (0.2,0.2,3) projects inside and gives 3, while (0.5,-2,0)
// lies 2 outside side 0 and is measured to that side.
float Triangle_Distance(const TRIANGLE& t, const ZPX_VECTOR& p)
{
    if (t.Degenerate)
    {
        // Without a usable normal the shortest distance to the three sides stands in for the plane
        // distance.
        double best = Segment_Distance(t.Corner[0], t.Corner[1], p);
        best = std::min(best, Segment_Distance(t.Corner[1], t.Corner[2], p));
        return float(std::min(best, Segment_Distance(t.Corner[2], t.Corner[0], p)));
    }
    V3 n = To_V3(t.Normal), point = To_V3(p);
    double d = Dot(n, point) + t.Distance;
    V3 q = point - n * d;
    for (int s = 0; s < 3; ++s)
        if (Dot(To_V3(t.Side_Normal[s]), q) + t.Side_Distance[s] > 0)
            return float(Segment_Distance(t.Corner[s], t.Corner[(s + 1) % 3], p));
    return float(std::fabs(d));
}

uint32_t Color_Byte(float channel)
{
    // Read in as byte / 255.9 in single precision; the small bias brings k / 255.9 * 255.9 back to k.
    float scaled = std::floor(channel * 255.9f + 0.001f);
    // Written as a negation so that a NaN channel gives 0 instead of reaching the integer
    // conversion, as negative values do.
    if (!(scaled > 0.0f))
        return 0;
    // The clamp comes before the conversion, so a channel of 2.0, scaled to 511, gives 255.
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}
} // namespace progressive

PROGRESSIVE_MODEL::PROGRESSIVE_MODEL() = default;

PROGRESSIVE_MODEL::~PROGRESSIVE_MODEL()
{
    Clear();
}

// Formats the message, puts the node name before it and hands it on twice: to the deferred list or
// the tool log, and to Report when set. Text too long for the buffers is cut, not overrun.
void PROGRESSIVE_MODEL::Error(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[640];
    std::snprintf(line, sizeof line, "Progressive_mesh error (%s) : %s", Node_Name ? Node_Name : "", text);
    if (Deferred_Diagnostics != nullptr)
        Deferred_Diagnostics->push_back(line);
    else
        zpx_tools::Tool_Log("%s", line);
    if (Report)
        Report(line);
}

void PROGRESSIVE_MODEL::Release_Simplify_Memory()
{
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity. The decay strips the reference from the parameter's type so that a temporary can
    // be made.
    auto release = [](auto& list) { std::decay_t<decltype(list)>().swap(list); };
    release(m_Edge_Colors);
    release(m_Face_Planes);
    release(m_Edge_Ends);
    release(m_Triangles);
    release(m_Nearest);
    release(m_Nearest_Distance);
    release(m_Followers);
    release(m_Touched);
    release(m_Taken_Followers);
    release(m_Face_Cells);
    release(m_Face_Stamp);
    release(m_Visit);
    release(m_Queue);
    release(m_Queue_Place);
    m_Grid = CELL_MAP();
    // These flags must fall with the arrays they describe, or later code would take the emptied
    // grid, distances and triangles for current ones.
    m_Grid_Made = false;
    m_Distances_Known = false;
    m_Triangles_Stale = true;
}

void PROGRESSIVE_MODEL::Clear()
{
    // The model owns its split records: the arrays inside each one are freed first, then the
    // record itself.
    for (ZPX_PROGRESSIVE_SPLIT* split : m_History)
    {
        Zpx_Free_Split_Arrays(*split);
        delete split;
    }
    m_History.clear();
    m_Vertices.clear();
    m_Source_Positions.clear();
    m_Faces.clear();
    m_Edges.clear();
    m_Edge_Colors.clear();
    m_Face_Planes.clear();
    m_Edge_Ends.clear();
    m_Uvs.clear();
    m_Triangles.clear();
    m_Triangles_Stale = false;
    m_Intake_Triangles = false;
    m_Nearest.clear();
    m_Nearest_Distance.clear();
    m_Followers.clear();
    m_Distance_Sum = 0;
    m_Distances_Known = false;
    m_Grid.Clear();
    m_Face_Cells.clear();
    m_Face_Stamp.clear();
    m_Grid_Entries = 0;
    m_Grid_Stale = 0;
    m_Grid_Made = false;
    m_Visit.clear();
    m_Visit_Stamp = 0;
    m_Round.clear();
    m_Prefixes.clear();
    m_Fan_Round = 0;
    for (int k = 0; k < 3; ++k)
    {
        m_Grid_Low[k] = 0;
        // A high bound below the low one marks an empty cell range, so a loop from low to high
        // visits nothing.
        m_Grid_High[k] = -1;
    }
    m_Queue.clear();
    m_Queue_Place.clear();
    m_Dirty_Edges.clear();
    m_Dirty_Faces.clear();
    m_Remaining = 0;
    m_Alive_Faces = 0;
    m_Channels = 0;
}

// Gives the corner's place, 0 to 2, or -1 when the vertex is not on the face; callers must check
// before indexing with it.
int PROGRESSIVE_MODEL::Corner_Of(const FACE& face, int vertex)
{
    for (int c = 0; c < 3; ++c)
        if (face.Vertex[c] == vertex)
            return c;
    return -1;
}

// The same search on the copies kept beside the face's plane, which agree with the face record
// only while those copies are kept up.
int PROGRESSIVE_MODEL::Corner_Of(const FACE_PLANE& face, int vertex)
{
    for (int c = 0; c < 3; ++c)
        if (face.Vertex[c] == vertex)
            return c;
    return -1;
}

int PROGRESSIVE_MODEL::Find_Edge(int a, int b) const
{
    // While the intake runs a pair of vertices has at most one edge (a later side with the same pair finds it
    // and joins it), and a's list holds its edges in edge order: the first match is the pair's edge.
    for (int x : m_Vertices[size_t(a)].Edges)
    {
        const EDGE& e = m_Edges[size_t(x)];
        if ((e.Vertex[0] == a && e.Vertex[1] == b) || (e.Vertex[0] == b && e.Vertex[1] == a))
            return x;
    }
    return -1;
}

// Drops every occurrence of the value and keeps the others in order, which Find_Edge's first match
// counts on. A value not in the list changes nothing.
void PROGRESSIVE_MODEL::Remove_From(std::vector<int32_t>& list, int value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
