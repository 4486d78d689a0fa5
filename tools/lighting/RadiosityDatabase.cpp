// Building the solver's records from the lit meshes' triangles.
#include "lighting/RadiosityDatabase.h"

#include <cmath>

namespace
{
void Sub(const float* a, const float* b, float* out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// The result must not share storage with an input, because out is written while a and b are still
// being read.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Length(const float* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Area and unit normal of a triangle; false only for corners that are not finite numbers. A triangle
// without area gets the area 0.1 (nothing divides by zero) and keeps its normal of zero length: it has no
// hemicube frame, so it never shoots.
bool Triangle_Frame(const float* p0, const float* p1, const float* p2, float* area, float* normal)
{
    float e1[3], e2[3], c[3];
    Sub(p1, p0, e1);
    Sub(p2, p0, e2);
    Cross(e1, e2, c); // (P1 - P0) x (P2 - P0)
    const float length = Length(c);
    // Finite corners so far apart that the products overflow are rejected here as well.
    if (!std::isfinite(length))
        return false;
    // |(P2 - P0) x (P1 - P0)| / 2: the same length.
    *area = length / 2.0f;
    if (*area == 0.0f)
        *area = 0.1f;
    // A near-zero cross product is left almost zero instead of being blown up into an arbitrary
    // direction. For an ordinary triangle (0, 0, 0), (2, 0, 0), (0, 2, 0) the product is (0, 0,
    // 4), so the area is 2 and the normal (0, 0, 1).
    const float divisor = length < 1e-10f ? 1.0f : length;
    for (int k = 0; k < 3; ++k)
        normal[k] = c[k] / divisor;
    return true;
}
} // namespace

// Vertices and surfaces go straight into the shared arrays, while the triangles wait in m_Pending
// until Finish orders them across all objects. The return value is the object's first index in
// Vertices, so its vertex i is found at that index plus i.
int32_t RadiosityDatabase::Add_Object(const float* positions, int32_t vertex_count, const RadiositySurface* surfaces,
                                      int32_t surface_count, const RadiosityTriangle* triangles, int32_t triangle_count,
                                      int32_t* dropped)
{
    Pending_Object object;
    object.First_Vertex = Vertex_Count;
    object.First_Surface = Surface_Count;
    object.Surface_Count = surface_count;
    // Vertices that no triangle uses are stored too; skipping them would break the fixed offset
    // between the caller's indices and the shared ones.
    for (int32_t i = 0; i < vertex_count; ++i)
    {
        RadiosityVertex v{};
        for (int k = 0; k < 3; ++k)
            v.Position[k] = positions[3 * i + k];
        Vertices.push_back(v);
    }
    Surfaces.insert(Surfaces.end(), surfaces, surfaces + surface_count);
    int32_t lost = 0;
    object.Triangles.reserve(size_t(triangle_count));
    for (int32_t i = 0; i < triangle_count; ++i)
    {
        const RadiosityTriangle& t = triangles[i];
        // Indices are checked before Triangle_Frame uses them to address positions. One bad
        // triangle is dropped and counted without rejecting the object.
        bool valid = t.Surface >= 0 && t.Surface < surface_count;
        for (int k = 0; k < 3 && valid; ++k)
            valid = t.Corners[k] >= 0 && t.Corners[k] < vertex_count;
        float area = 0.0f, normal[3];
        if (valid)
            valid = Triangle_Frame(&positions[3 * t.Corners[0]], &positions[3 * t.Corners[1]],
                                   &positions[3 * t.Corners[2]], &area, normal);
        if (!valid)
        {
            ++lost;
            continue;
        }
        // The copy is rebased from the object's own numbering to the shared one: corner 2 of an
        // object whose first vertex is 8 becomes 10.
        RadiosityTriangle g = t;
        g.Surface += object.First_Surface;
        for (int32_t& c : g.Corners)
            c += object.First_Vertex;
        object.Triangles.push_back(g);
    }
    if (dropped != nullptr)
        *dropped = lost;
    Object_First_Vertex.push_back(object.First_Vertex);
    Vertex_Count += vertex_count;
    Surface_Count += surface_count;
    ++Object_Count;
    m_Pending.push_back(std::move(object));
    // The object was moved from, so the index is read from the stored copy.
    return m_Pending.back().First_Vertex;
}

// Turns the pending triangles into patches and elements, then builds each vertex's list of
// adjoining elements. It belongs after the last Add_Object: it discards earlier patches and
// empties m_Pending, so a second call with nothing added leaves no patches.
void RadiosityDatabase::Finish()
{
    Patches.clear();
    Elements.clear();
    size_t total = 0;
    for (const Pending_Object& o : m_Pending)
        total += o.Triangles.size();
    Patches.reserve(total);
    Elements.reserve(total);
    // Each vertex lists the elements of the corners that name it: once per corner pointer (the third corner
    // twice, through the repeated fourth pointer).
    std::vector<int32_t> entry_count(Vertices.size(), 0);
    // Objects, surfaces and triangles are all taken from last to first, and this order fixes the
    // patch numbers. The triangle list is rescanned for each surface of its object, which groups
    // the patches by surface.
    for (auto object = m_Pending.rbegin(); object != m_Pending.rend(); ++object)
        for (int32_t s = object->First_Surface + object->Surface_Count - 1; s >= object->First_Surface; --s)
            for (auto t = object->Triangles.rbegin(); t != object->Triangles.rend(); ++t)
            {
                if (t->Surface != s)
                    continue;
                RadiosityPatch patch{};
                RadiosityElement element{};
                int32_t corners[4] = {t->Corners[0], t->Corners[1], t->Corners[2], t->Corners[2]};
                const float* p[3];
                for (int k = 0; k < 3; ++k)
                    p[k] = Vertices[size_t(corners[k])].Position;
                float area = 0.0f, normal[3] = {0, 0, 0};
                (void)Triangle_Frame(p[0], p[1], p[2], &area, normal); // kept triangles have finite corners
                // Patch and element are created in pairs, so one number indexes both arrays.
                int32_t number = int32_t(Elements.size());
                element.Area = area;
                element.Patch = number;
                patch.Area = area;
                patch.Surface = s;
                patch.Element = number;
                for (int k = 0; k < 4; ++k)
                {
                    element.Corners[k] = patch.Corners[k] = corners[k];
                    ++entry_count[size_t(corners[k])];
                }
                for (int k = 0; k < 3; ++k)
                {
                    element.Normal[k] = patch.Normal[k] = normal[k];
                    // The centre averages the three real corners; including the repeated fourth
                    // would pull it towards the third.
                    patch.Centre[k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0f;
                }
                Patches.push_back(patch);
                Elements.push_back(element);
            }
    // Counts become start offsets into one flat array. A single triangle on vertices 0, 1 and 2
    // has counts 1, 1, 2, giving offsets 0, 1, 2 and four entries.
    int32_t offset = 0;
    for (size_t v = 0; v < Vertices.size(); ++v)
    {
        Vertices[v].First_Entry = offset;
        // Reset to serve as the write position in the fill loop below, which brings it back to the
        // full count.
        Vertices[v].Entry_Count = 0;
        offset += entry_count[v];
    }
    Entries.assign(size_t(offset), 0);
    for (const RadiosityElement& e : Elements)
        for (int32_t c : e.Corners)
        {
            RadiosityVertex& v = Vertices[size_t(c)];
            Entries[size_t(v.First_Entry + v.Entry_Count++)] = e.Patch;
        }
    Patch_Count = Element_Count = int32_t(Elements.size());
    // The shrink asks for the memory back as well, since clear alone keeps the capacity that
    // Memory_Bytes counts.
    m_Pending.clear();
    m_Pending.shrink_to_fit();
}

void RadiosityDatabase::Clear()
{
    *this = RadiosityDatabase();
}

// Counts capacity, not size, so reserved but unused room is included; the database object itself
// is not.
size_t RadiosityDatabase::Memory_Bytes() const
{
    size_t bytes = Surfaces.capacity() * sizeof(RadiositySurface) + Patches.capacity() * sizeof(RadiosityPatch) +
                   Elements.capacity() * sizeof(RadiosityElement) + Vertices.capacity() * sizeof(RadiosityVertex) +
                   Entries.capacity() * sizeof(int32_t) + Object_First_Vertex.capacity() * sizeof(int32_t);
    for (const Pending_Object& o : m_Pending)
        bytes += o.Triangles.capacity() * sizeof(RadiosityTriangle);
    return bytes + m_Pending.capacity() * sizeof(Pending_Object);
}
