// Progressive geometry: a coarse mesh plus an ordered list of vertex splits that restore detail one by one.
//
// A progressive geometry ('PRGM') keeps, besides its vertex data, one face array of corners (u16 vertex,
// u16 texture entry, three per face) with the face's three neighbours (u16 face numbers, 0xFFFF none), the
// split records in refinement order (split 0 first), one material, one texture unit and a blend pair. The
// level state tells which prefix of the splits is applied; Set_Error_Level moves it. The skin kind ('PSKM')
// adds bone records and a weight list. How the splits are walked is written down in
// engine-core/docs/progressive.md.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/geometry.h"

#include <cstdlib>
#include <vector>

/// Appends one item to a record array, growing it with realloc (the heap the core and the tools share).
/// False when memory runs out (the array is unchanged then).
template <class T> bool Zpx_Record_Append(ZPX_RECORD_ARRAY<T>& array, const T& item)
{
    if (array.Count >= array.Capacity)
    {
        int32_t grown = array.Capacity < 8 ? 8 : array.Capacity * 2;
        void* block = std::realloc(static_cast<void*>(array.Items), sizeof(T) * size_t(grown));
        if (block == nullptr)
            return false;
        array.Items = static_cast<T*>(block);
        array.Capacity = grown;
    }
    array.Items[array.Count++] = item;
    return true;
}

/// Frees a record array's items and empties it.
template <class T> void Zpx_Record_Free(ZPX_RECORD_ARRAY<T>& array)
{
    std::free(static_cast<void*>(array.Items));
    array = {0, nullptr, 0};
}

/// One vertex split (the undo of one edge collapse). Arrays are malloc'd record arrays (Zpx_Record_Append).
struct ZPX_PROGRESSIVE_SPLIT
{
    uint16_t Vertex_A;                   // the collapsed edge's vertex 0
    uint16_t Vertex_B;                   // its vertex 1
    uint16_t Vertex_New;                 // the vertex both were merged into
    uint16_t Face_0;                     // the face removed with the edge (runs from A to B)
    uint16_t Face_1;                     // the face on the other side, 0xFFFF when none
    int16_t Fan_B_0;                     // faces of B between face 0 and face 1 (walk 1 of the fan)
    int16_t Fan_B_1;                     // faces of B counted from face 1, -1 when the first walk reached face 1
    uint16_t Fan_Start;                  // first face of walk 1 (or of walk 2 when walk 1 is empty)
    uint8_t Fan_A_Flag;                  // 1: a fourth walk takes faces of A from face 1's side
    uint8_t Unused_1;                    // not used
    uint16_t Fan_Start_2;                // first face of the walks from face 1's side
    uint8_t Unused_2[4];                 // not used
    ZPX_RECORD_ARRAY<uint16_t> Old_Runs; // pairs (run length, texture entry before the collapse) along the fan
    ZPX_RECORD_ARRAY<uint16_t> New_Runs; // pairs (run length, texture entry after it)
    float Error;                         // visual error of the mesh without this split
    ZPX_VECTOR Position_A;
    ZPX_VECTOR Position_B;
    float Color_A[4]; // first colour of A (r, g, b, a)
    float Color_B[4];
    float Second_A[4]; // second colour of A
    float Second_B[4];
    uint16_t Uv_Face_0[3];                 // texture entries of face 0's corners, starting at the corner of A
    uint16_t Uv_Face_1[3];                 // the same for face 1
    ZPX_RECORD_ARRAY<uint16_t> Replaced;   // texture entries whose values the split brings back
    ZPX_RECORD_ARRAY<ZPX_UV> Replaced_Uvs; // their values, parallel to Replaced
};
/// Stored layout of a split's fixed part (array slots as 12-byte headers).
constexpr uint32_t ZPX_STORED_PROGRESSIVE_SPLIT = 184;

/// Frees a split record's arrays.
inline void Zpx_Free_Split_Arrays(ZPX_PROGRESSIVE_SPLIT& split)
{
    Zpx_Record_Free(split.Old_Runs);
    Zpx_Record_Free(split.New_Runs);
    Zpx_Record_Free(split.Replaced);
    Zpx_Record_Free(split.Replaced_Uvs);
}

/// A fresh split record: arrays empty, positions with w = 1, colours opaque black.
inline ZPX_PROGRESSIVE_SPLIT Zpx_New_Split()
{
    ZPX_PROGRESSIVE_SPLIT split{};
    split.Face_1 = 0xffff;
    split.Fan_B_1 = -1;
    split.Position_A.w = 1.0f;
    split.Position_B.w = 1.0f;
    split.Color_A[3] = split.Color_B[3] = split.Second_A[3] = split.Second_B[3] = 1.0f;
    return split;
}

/// The level state of a progressive geometry. In 32-bit words: faces, adjacency, a core word, the face
/// count (fourth word), a core word, the applied split count (sixth word).
struct ZPX_PROGRESSIVE_LEVEL_STATE
{
    uint16_t* Faces;     // six u16 per face: vertex then texture entry for corners 0, 1, 2
    uint16_t* Adjacency; // three u16 per face: the neighbour across side s (corner s to corner s + 1)
    uint32_t Core_Word;
    int32_t Face_Count;
    uint32_t Core_Word_2;
    int32_t Applied_Splits;
};

/// A bone record of a skin: bone data copied unchanged, then the bone's range of vertices (skin primitive)
/// or of weight-list entries (progressive skin).
struct ZPX_BONE_RECORD
{
    uint32_t Data[5];
    int32_t First;
    int32_t Count;
};
static_assert(sizeof(ZPX_BONE_RECORD) == 28);

/// One entry of a progressive skin's weight list.
struct ZPX_SKIN_WEIGHT
{
    uint32_t Vertex;
    float Weight;
};
static_assert(sizeof(ZPX_SKIN_WEIGHT) == 8);

constexpr uint16_t ZPX_NO_FACE = 0xffff;

/// The faces around a split's new vertex, in the order the split walks them, each with the end it goes back
/// to when the split is applied (false: A, true: B). face(f) gives the u16 corner vertices of face f (three)
/// and next(f, side) the neighbour across a side (-1 none). Walks never take a face twice and stop after
/// limit faces, so broken adjacency cannot loop. Used by the core's split and by the builder that records it.
template <class Corner, class Next, class Take>
void Zpx_Walk_Split_Fan(const ZPX_PROGRESSIVE_SPLIT& split, int new_vertex, int start, int start_2, int limit,
                        Corner&& corner_of, Next&& next, Take&& take)
{
    // take(face, to_b) returns false when the face was already taken.
    auto step = [&](int face, int side_offset) -> int
    {
        int c = corner_of(face, new_vertex);
        if (c < 0)
            return -1;
        return next(face, (c + side_offset) % 3);
    };
    int taken = 0;
    int other = -1;
    int last_1 = -1;
    if (split.Fan_B_0 != 0)
    {
        int face = start;
        for (int i = 0; i < split.Fan_B_0 && face >= 0 && taken < limit; ++i)
        {
            if (corner_of(face, new_vertex) < 0 || !take(face, true))
                break;
            ++taken;
            if (i == 0)
                other = step(face, 2);
            last_1 = face;
            face = step(face, 0);
        }
    }
    int stop = last_1;
    if (split.Fan_B_1 != -1)
        stop = split.Fan_B_1 == 0 ? -1 : start_2;
    for (int face = split.Fan_B_0 != 0 ? other : start; face >= 0 && face != stop && taken < limit;)
    {
        if (corner_of(face, new_vertex) < 0 || !take(face, false))
            break;
        ++taken;
        face = step(face, 2);
    }
    int remembered = start_2;
    if (split.Fan_B_1 != 0 && split.Fan_B_1 != -1)
    {
        remembered = start_2 >= 0 ? step(start_2, 0) : -1;
        for (int face = start_2; face >= 0 && taken < limit;)
        {
            if (corner_of(face, new_vertex) < 0 || !take(face, true))
                break;
            ++taken;
            face = step(face, 2);
        }
    }
    if (split.Fan_A_Flag != 0)
        for (int face = remembered; face >= 0 && taken < limit;)
        {
            if (corner_of(face, new_vertex) < 0 || !take(face, false))
                break;
            ++taken;
            face = step(face, 0);
        }
}

/// Progressive geometry ('PRGM').
class ZPX_EXPORT ZPX_PROGRESSIVE_GEOM : public ZPX_GEOMETRY
{
public:
    ZPX_PROGRESSIVE_GEOM();
    ~ZPX_PROGRESSIVE_GEOM() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies faces, splits (with their arrays), level and material; shares material and texture unit.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Number of texture entries of channel 0 over all levels.
    [[nodiscard]] virtual int Set_Texture_Entry_Count(int count);
    [[nodiscard]] virtual int Get_Texture_Entry_Count() const { return m_Texture_Entries; }
    /// Sizes the coarse mesh to count / 3 faces (zeroed, no neighbours) with no split applied and returns the
    /// face array (null for a bad count or no memory).
    virtual uint16_t* Set_Corner_Count(int count);
    /// Replaces the splits by count fresh records (Zpx_New_Split); the level goes back to no split applied.
    [[nodiscard]] virtual int Set_Split_Count(int count);
    [[nodiscard]] virtual int Get_Split_Count() const { return static_cast<int>(m_Splits.size()); }
    /// The split records in refinement order (an array of Get_Split_Count pointers).
    virtual ZPX_PROGRESSIVE_SPLIT** Get_Splits() { return m_Splits.data(); }
    ZPX_PROGRESSIVE_SPLIT** Get_Levels() { return Get_Splits(); }
    [[nodiscard]] int Level_Count() const { return Get_Split_Count(); }
    virtual ZPX_PROGRESSIVE_LEVEL_STATE* Get_Level() { return &m_Level; }
    /// Shows the coarsest level whose visual error is at most error: the fewest leading splits such that
    /// the next split's error is at most error (every split for an error of 0 or below). Splits are applied
    /// or taken back one at a time; the level state follows. 1 for another level state; 5 when a split does
    /// not fit the faces it meets (the level stops before it, logged).
    [[nodiscard]] virtual int Set_Error_Level(ZPX_PROGRESSIVE_LEVEL_STATE* level, float error);
    /// Applies or takes back splits until count are applied (same results as Set_Error_Level).
    [[nodiscard]] virtual int Set_Applied_Splits(int count);

    virtual ZPX_MATERIAL* Get_Material() const { return m_Material; }
    [[nodiscard]] virtual int Set_Material(ZPX_MATERIAL* material);
    virtual ZPX_TEXTURE_UNIT* Get_Texture() const { return m_Texture; }
    [[nodiscard]] virtual int Set_Texture(ZPX_TEXTURE_UNIT* texture);
    [[nodiscard]] virtual uint32_t Get_Source_Blend() const { return m_Blend_A; }
    [[nodiscard]] virtual int Set_Source_Blend(uint32_t blend);
    [[nodiscard]] virtual uint32_t Get_Destination_Blend() const { return m_Blend_B; }
    [[nodiscard]] virtual int Set_Destination_Blend(uint32_t blend);
    [[nodiscard]] uint32_t Get_Blend_A() const { return Get_Source_Blend(); }
    [[nodiscard]] uint32_t Get_Blend_B() const { return Get_Destination_Blend(); }

protected:
    /// Sizes the vertex data and the face arrays for every split and writes what the splits carry (vertex
    /// positions and colours of their ends, texture values); done once after the splits change.
    [[nodiscard]] int Complete();
    [[nodiscard]] int Apply_Split(int index);
    [[nodiscard]] int Undo_Split(int index);
    [[nodiscard]] int Corner_Of(int face, int vertex) const;
    void Refresh_Level();
    void Free_Splits();

    int32_t m_Texture_Entries = 0;
    std::vector<uint16_t> m_Faces;     // six u16 per face, room for every level
    std::vector<uint16_t> m_Adjacency; // three u16 per face
    std::vector<ZPX_PROGRESSIVE_SPLIT*> m_Splits;
    ZPX_PROGRESSIVE_LEVEL_STATE m_Level{};
    int32_t m_Base_Vertices = -1; // vertex count of the coarse mesh, known once complete
    bool m_Complete = false;
    ZPX_MATERIAL* m_Material = nullptr;
    ZPX_TEXTURE_UNIT* m_Texture = nullptr;
    uint32_t m_Blend_A = 0;
    uint32_t m_Blend_B = 0;
};

/// Progressive skin geometry ('PSKM'): bone records whose ranges index the weight list, sorted by bone.
class ZPX_EXPORT ZPX_PROGRESSIVE_SKIN_GEOM : public ZPX_PROGRESSIVE_GEOM
{
public:
    ~ZPX_PROGRESSIVE_SKIN_GEOM() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Appends count bone records (copied).
    [[nodiscard]] virtual int Add_Bones(const ZPX_BONE_RECORD* records, int count);
    [[nodiscard]] virtual int Bone_Count() const { return static_cast<int>(m_Bones.size()); }
    /// Bone record at index, null out of range.
    virtual ZPX_BONE_RECORD* Get_Bone(int index);
    /// The weight list (append with Zpx_Record_Append).
    virtual ZPX_RECORD_ARRAY<ZPX_SKIN_WEIGHT>* Get_Weights() { return &m_Weights; }

protected:
    std::vector<ZPX_BONE_RECORD> m_Bones;
    ZPX_RECORD_ARRAY<ZPX_SKIN_WEIGHT> m_Weights{0, nullptr, 0};
};

namespace zpx_id
{
constexpr ZPX_ID MESP = ZPX_ID_OF("MESP");
} // namespace zpx_id

namespace zpx_field
{
constexpr ZPX_ID Piece_Fov = ZPX_MAKE_ID(0x41, 'f', 'o', 'v');           // MESP: field of view it was tuned for
constexpr ZPX_ID Visual_Error_Square = ZPX_MAKE_ID(0x41, 'v', 's', 'q'); // MESP: visual-error threshold
constexpr ZPX_ID Piece_Uve = ZPX_MAKE_ID(0x41, 'u', 'v', 'e');           // MESP: third level-of-detail word
constexpr ZPX_ID Piece_Collected = ZPX_MAKE_ID(0x01, 'u', 'q', 'c');     // MESP: set on the pieces the game collects
} // namespace zpx_field

/// A progressive mesh node ('MESP'): a mesh showing a progressive geometry, with the visual-error threshold
/// the game picks its level of detail with. The game writes the node's detail value ('Auve': the visual error
/// allowed where the piece stands from the camera) every frame; the scene draws the geometry at the level
/// that value chooses (Show_Detail), so the piece loses detail as it moves away from the camera.
class ZPX_EXPORT ZPX_PROGRESSIVE_MESH : public ZPX_MESH
{
public:
    ZPX_PROGRESSIVE_MESH();
    ZPX_CLASS_RECORD;

    /// Moves a progressive geometry ('PRGM', not a skin) to the coarsest level whose visual error is at
    /// most the detail value (ZPX_PROGRESSIVE_GEOM::Set_Error_Level; a value of 0 or below shows every
    /// split). 0 also without such a geometry (nothing to do); otherwise Set_Error_Level's code.
    [[nodiscard]] virtual int Show_Detail();

protected:
    float m_Fov = 0.0f;
    float m_Visual_Error = 0.0f;
    float m_Uve = 0.0f;
    int32_t m_Collected = 0;
};
