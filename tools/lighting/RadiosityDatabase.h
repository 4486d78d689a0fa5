// The geometry the radiosity solver works on: surfaces (one per material of a lit mesh), patches and their
// elements (one of each per triangle: there is no subdivision) and the radiosity vertices (one per face
// corner). Records live in flat arrays; patches and elements are kept in the solver's traversal order (the
// last object added first, within an object its last surface first, within a surface its last face first),
// so element number e is the e-th element of that walk, and patch e holds element e.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RadiositySurface
{
    float Reflectance[3]; // red, green, blue
    float Emission[3];    // radiosity per unit area
};

struct RadiosityPatch
{
    float Area;
    float Unshot[3];    // unshot radiosity
    float Normal[3];    // unit
    int32_t Corners[4]; // vertex numbers; the fourth repeats the third
    float Centre[3];    // mean of the three corners
    int32_t Surface;    // index into the surfaces
    int32_t Element;    // its one element
};

struct RadiosityElement
{
    float Area;
    int32_t Patch;
    float Radiosity[3]; // received light
    float Normal[3];
    int32_t Corners[4];
};

struct RadiosityVertex
{
    float Position[3];   // scaled world space
    float Light[3];      // the gathered result
    int32_t First_Entry; // its element list: Entries[First_Entry .. First_Entry + Entry_Count)
    int32_t Entry_Count;
};

/// One triangle of an object: its surface (index into the object's surfaces) and three corners as vertex
/// numbers within the object.
struct RadiosityTriangle
{
    int32_t Surface;
    int32_t Corners[3];
};

class RadiosityDatabase
{
public:
    int32_t Object_Count = 0;
    int32_t Surface_Count = 0;
    int32_t Patch_Count = 0;
    int32_t Element_Count = 0;
    int32_t Vertex_Count = 0;

    std::vector<RadiositySurface> Surfaces;
    std::vector<RadiosityPatch> Patches;      // traversal order
    std::vector<RadiosityElement> Elements;   // traversal order
    std::vector<RadiosityVertex> Vertices;    // in the order the objects were added
    std::vector<int32_t> Entries;             // element numbers listed by the vertices
    std::vector<int32_t> Object_First_Vertex; // per object, in the order added

    /// Adds an object: vertices (x, y, z each, already in scaled world space), its surfaces and its triangles
    /// in face order. A triangle without area becomes a patch of area 0.1 with a normal of zero length (it
    /// never shoots: no hemicube frame). A triangle naming a vertex or surface the object does not have, or
    /// whose corners are not finite numbers, becomes no patch. Returns the object's first global vertex
    /// number; *dropped (when given) receives the number of triangles left out.
    int32_t Add_Object(const float* positions, int32_t vertex_count, const RadiositySurface* surfaces,
                       int32_t surface_count, const RadiosityTriangle* triangles, int32_t triangle_count,
                       int32_t* dropped = nullptr);

    /// Lays patches, elements and the vertices' element lists out in traversal order. Called once after the
    /// last Add_Object; the records are then ready for the solver.
    void Finish();

    /// Frees every record and zeroes the counts.
    void Clear();

    /// The bytes held by the records (for the stage's accounting and tests).
    size_t Memory_Bytes() const;

private:
    struct Pending_Object
    {
        int32_t First_Vertex;
        int32_t First_Surface;
        int32_t Surface_Count;
        std::vector<RadiosityTriangle> Triangles; // corners global, surface global; kept triangles only
    };
    std::vector<Pending_Object> m_Pending;
};
