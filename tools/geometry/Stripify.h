// Triangle strips over an indexed triangle mesh held in caller memory.
//
// The method, in order:
// - adjacency: each edge of a face is linked to at most one face that runs it the other way, carries the same
//   link class (material, texture layers, per-face blend values: the caller decides), keeps the texture
//   coordinates continuous across the edge up to one whole-number offset per axis (no offset on an axis the
//   face marks clamped) and does not fold back onto it (unit normals' dot product above -0.9);
// - cleaning: faces with two equal corners are dropped, and of two faces with the same three corners in the same
//   cyclic order the later one is kept;
// - groups: faces connected through links; each group is stripped on its own;
// - quads: unless switched off, coplanar neighbours that form a convex quad with a consistent texture mapping are
//   paired, the most square pairing first, so that a strip may later cross the quad along either diagonal;
// - cover: strips are grown from the faces with the fewest neighbours, each start trying its four exits and
//   keeping the longest strip; "fast" builds one cover with one start per strip, otherwise covers are repeated
//   with shrinking strip lengths and the cover with the fewest strips is kept;
// - quad split: every quad is cut back into two triangles along the diagonal its strip needs.
//
// Guarantees: every face that is neither degenerate nor a duplicate appears in exactly one strip, with its
// winding kept: strip entry i, i + 1, i + 2 is the face (entries i, i + 1, i + 2) for even i and (i + 1, i,
// i + 2) for odd i, counted from the strip's first entry. Texture coordinates of a strip's entries are the face's
// own, moved by whole numbers where the strip crosses a seam so that they stay continuous along the strip.
//
// Memory: the caller owns the input; STRIP_WORKSPACE keeps the scratch storage between calls (reuse it to avoid
// allocations), STRIP_OUTPUT receives the strips. No index from the input is trusted: every corner and every
// texture-coordinate index is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zpx_geometry
{
/// Per-face flags (STRIP_SOURCE::Face_Flags).
enum : uint8_t
{
    STRIP_FACE_CLAMP_U = 0x01,         // a texture layer of the face clamps u: no whole-number offset on u
    STRIP_FACE_CLAMP_V = 0x02,         // the same for v
    STRIP_FACE_FORCE_TRIANGLES = 0x04, // a group whose first face has it gets strips of one face (or quad)
};

/// One texture-coordinate channel: Count coordinates (u, v pairs) and per face three indices into them.
struct STRIP_UV_CHANNEL
{
    const float* Uv = nullptr;              // 2 * Count floats
    size_t Count = 0;                       // coordinates in Uv
    const uint32_t* Corner_Index = nullptr; // 3 per face: index of corner k of face f at [3 f + k]
};

/// The mesh to strip.
struct STRIP_SOURCE
{
    const float* Positions = nullptr;     // x, y, z of vertex i at Positions[i * Position_Stride] (null: all zero)
    size_t Position_Stride = 3;           // in floats
    size_t Vertex_Count = 0;              // corners must be below it
    const uint32_t* Indices = nullptr;    // 3 corners per face
    size_t Face_Count = 0;                //
    const uint32_t* Face_Class = nullptr; // faces link only when equal; null: all faces share one class
    const uint8_t* Face_Flags = nullptr;  // STRIP_FACE_*; null: none
    const STRIP_UV_CHANNEL* Channels = nullptr; // channel 0 gives the strips their coordinates; all are compared
    int Channel_Count = 0;                      // at most 15
};

struct STRIP_SETTINGS
{
    float Threshold = 0.01f;      // tolerance of the coordinate continuity, coplanarity and quad-shape tests
    bool Fast = true;             // one cover, one start tried per strip
    bool No_Edge_Flip = false;    // no quads
    bool Force_Triangles = false; // strips of one face (or one quad) each
};

/// One written strip entry: a vertex and its channel-0 coordinate.
struct STRIP_ENTRY
{
    uint32_t Vertex;
    float U;
    float V;
};

/// One strip: Entry_Count entries (Entry_Count - 2 faces) from First_Entry; the source face of its triangle i is
/// Faces[First_Face + i].
struct STRIP_RANGE
{
    uint32_t First_Entry;
    uint32_t Entry_Count;
    uint32_t First_Face;
};

/// One group: its strips, fewest faces first; First_Source_Face is the group's first face in source order (its
/// render state stands for the whole group).
struct STRIP_GROUP_RANGE
{
    uint32_t First_Strip;
    uint32_t Strip_Count;
    uint32_t First_Source_Face;
};

struct STRIP_OUTPUT
{
    std::vector<STRIP_GROUP_RANGE> Groups; // in the order of their first face
    std::vector<STRIP_RANGE> Strips;
    std::vector<STRIP_ENTRY> Entries;
    std::vector<uint32_t> Faces; // source face of every stripped triangle, strip by strip
    size_t Removed_Faces = 0;    // degenerate and duplicate faces left out
    size_t Error_Face = 0;       // on STRIP_BAD_INDEX: the first face with an index out of range
    void Clear();
};

/// Codes.
enum : int
{
    STRIP_OK = 0,
    STRIP_BAD_ARGUMENT = 1, // null indices with faces, a channel without its arrays, more than 15 channels
    STRIP_BAD_INDEX = 5,    // a corner or texture-coordinate index out of range (Error_Face names the face)
    STRIP_NO_MEMORY = 10,
};

/// Scratch storage of Stripify; opaque, reusable, one per thread.
class STRIP_WORKSPACE
{
public:
    STRIP_WORKSPACE();
    ~STRIP_WORKSPACE();
    STRIP_WORKSPACE(const STRIP_WORKSPACE&) = delete;
    STRIP_WORKSPACE& operator=(const STRIP_WORKSPACE&) = delete;
    struct STATE;
    STATE* State;
};

/// Strips the mesh into output (cleared first). Returns STRIP_OK, or a code with nothing written. A mesh with no
/// face left gives STRIP_OK and no group.
[[nodiscard]] int Stripify(const STRIP_SOURCE& source, const STRIP_SETTINGS& settings, STRIP_WORKSPACE& workspace,
                           STRIP_OUTPUT& output);

/// The whole number nearest to d (a half rounded up): the offset that brings d to within half a unit of 0, used
/// for the seam tests and the strip coordinates.
double Whole_Shift(double d);
} // namespace zpx_geometry
