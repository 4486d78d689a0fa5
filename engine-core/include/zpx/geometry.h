// Geometry records shared by the engine core and every geometry processor: the vertex data of every
// geometry kind, the editable face record, primitive draw commands and their index stream, the static
// geometry's tables and draw items, progressive face lists and levels, and skin segments; then the geometry
// classes that hand them out.
//
// Records handed out by pointer keep the order, widths and meaning of their fields with native pointers;
// callers use the members and sizeof, never byte offsets. Where a record is also stored in scene files its
// stored size is fixed below (ZPX_STORED_*): pointer slots take 4 bytes there, are written as object
// references (or 0) and are never read back as addresses. Vertex arrays belong to their geometry and are
// allocated with the global operator new; a tool may store arrays it allocated the same way, exactly as long
// as the counts, and the geometry frees them with operator delete.
//
// Faces and primitive commands hold counted references on their materials and texture units: whoever stores
// such a pointer takes a reference on it, and the geometry releases it when the face or command goes.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/node.h"

#include <cstddef>
#include <memory>

class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;
class ZPX_LIGHT_SET;
class ZPX_GEOMETRY;

/// Component flags of ZPX_VERTEX_DATA::Components.
enum : uint32_t
{
    ZPX_VERTEX_POSITIONS = 0x22, // positions (bits 0x02 and 0x20, always together)
    ZPX_VERTEX_NORMALS = 0x10,   // normals
    ZPX_VERTEX_COLORS = 0x100c0, // colours (any of 0x40, 0x80, 0x10000)
    ZPX_VERTEX_UV_SHIFT = 8,     // bits 8-11: number of texture-coordinate channels (0 to 8)
    ZPX_VERTEX_UV_MASK = 0xf00,
    ZPX_VERTEX_PER_VERTEX = 0x100f2, // positions, normals and colours
};
constexpr int ZPX_VERTEX_MAX_UV_CHANNELS = 8;

/// A vertex colour: 0xAARRGGBB and a second word.
struct ZPX_VERTEX_COLOR
{
    uint32_t Color;
    uint32_t Second;
};
static_assert(sizeof(ZPX_VERTEX_COLOR) == 8);

/// A texture coordinate.
struct ZPX_UV
{
    float u;
    float v;
};
static_assert(sizeof(ZPX_UV) == 8);

/// One texture-coordinate channel: its own array and count.
struct ZPX_UV_CHANNEL
{
    ZPX_UV* Items;
    int32_t Count;
};

/// The vertex data of a geometry (Get_Vertex_Data). Positions, normals and colours are indexed by vertex
/// number; each texture-coordinate channel has its own numbering.
struct ZPX_VERTEX_DATA
{
    uint32_t Components;    // component flags (ZPX_VERTEX_*)
    uint32_t Update_Flags;  // core word: what changed since the device last took the data; copied unchanged
    uint32_t Core_Word;     // core word, copied unchanged
    ZPX_VECTOR* Positions;  // {x, y, z, w} per vertex
    int32_t Position_Count; // the vertex count
    ZPX_VECTOR* Normals;
    int32_t Normal_Count;
    ZPX_VERTEX_COLOR* Colors;
    int32_t Color_Count;
    ZPX_UV_CHANNEL Uv[ZPX_VERTEX_MAX_UV_CHANNELS]; // channel k is addressed by stage k of the faces
    ZPX_SPHERE Sphere;  // five core words: the bounding sphere in the geometry's own coordinates; copied
                        // unchanged by the primitive and progressive conversions
    uint32_t Last_Word; // core word, copied unchanged
};

/// Stored (32-bit) layout of the vertex data: three words, three {array, count} pairs, eight texture
/// channels, the sphere's five words and the last word.
constexpr uint32_t ZPX_STORED_VERTEX_DATA = 124;
static_assert(3 * 4 + 3 * (4 + 4) + ZPX_VERTEX_MAX_UV_CHANNELS * (4 + 4) + sizeof(ZPX_SPHERE) + 4 ==
              ZPX_STORED_VERTEX_DATA);
static_assert(sizeof(ZPX_SPHERE) == 20, "the sphere stands for five words of the vertex data");

/// A face of an editable geometry. A face copied byte for byte takes one reference on its material (when not
/// null) and on each non-null texture unit. Vertex numbers are 16-bit: a complex geometry addresses at most
/// ZPX_MAX_FACE_VERTICES vertices.
struct ZPX_FACE
{
    ZPX_MATERIAL* Material;        // counted reference, or null
    ZPX_TEXTURE_UNIT* Textures[8]; // texture unit of each stage, counted references, or null
    float Wire_Color[4];           // r, g, b, a
    uint32_t Group;                // faces with equal values form one group; new faces start with 0
    uint16_t Corners[3];           // vertex numbers of corners 0, 1, 2 (positions, normals, colours)
    uint16_t Padding;
    uint16_t Uv[8][3];    // texture-coordinate index of each corner, per stage (stage k indexes channel k)
    uint32_t Blend_A[8];  // blend value A per stage
    uint32_t Blend_B[8];  // blend value B per stage
    uint8_t Edges[3];     // edge bytes: corners 0-1, 1-2, 2-0
    uint8_t Wire_Flag;    // 1: the wire colour is shown
    uint8_t Reserved[76]; // copied unchanged
};
constexpr int ZPX_MAX_FACE_VERTICES = 65536;

/// Stored layout of a face: the nine object slots (material, eight texture units) as 32-bit references,
/// then the body from the wire colour on, byte for byte as in memory.
constexpr uint32_t ZPX_STORED_FACE = 256;
constexpr uint32_t ZPX_STORED_FACE_SLOTS = 9;
constexpr uint32_t ZPX_STORED_FACE_BODY = ZPX_STORED_FACE - 4 * ZPX_STORED_FACE_SLOTS;
// Offset of a face member in the stored layout.
#define ZPX_STORED_FACE_OFFSET(member)                                                                                 \
    (offsetof(ZPX_FACE, member) - offsetof(ZPX_FACE, Wire_Color) + 4 * ZPX_STORED_FACE_SLOTS)
static_assert(offsetof(ZPX_FACE, Wire_Color) == ZPX_STORED_FACE_SLOTS * sizeof(void*));
static_assert(offsetof(ZPX_FACE, Reserved) + sizeof(ZPX_FACE::Reserved) - offsetof(ZPX_FACE, Wire_Color) ==
              ZPX_STORED_FACE_BODY);
static_assert(ZPX_STORED_FACE_OFFSET(Wire_Color) == 36 && ZPX_STORED_FACE_OFFSET(Group) == 52);
static_assert(ZPX_STORED_FACE_OFFSET(Corners) == 56 && ZPX_STORED_FACE_OFFSET(Uv) == 64);
static_assert(ZPX_STORED_FACE_OFFSET(Blend_A) == 112 && ZPX_STORED_FACE_OFFSET(Blend_B) == 144);
static_assert(ZPX_STORED_FACE_OFFSET(Edges) == 176 && ZPX_STORED_FACE_OFFSET(Wire_Flag) == 179);
static_assert(ZPX_STORED_FACE_OFFSET(Reserved) == 180);

/// Draw-command ops of a primitive. State ops are recognised by their low 16 bits; the high 16 bits hold the
/// texture stage or layer they apply to.
enum : int32_t
{
    ZPX_PRIM_TRIANGLES = 4,      // argument: index entries (3 per triangle)
    ZPX_PRIM_STRIPS = 5,         // argument: strips; each strip is a u32 length L then L entries in the stream
    ZPX_PRIM_QUADS = 0x10,       // argument: index entries (4 per quad, two triangles each)
    ZPX_PRIM_TEXTURE = 0x80,     // argument: texture unit (counted reference)
    ZPX_PRIM_MATERIAL = 0x90,    // argument: material (counted reference)
    ZPX_PRIM_BLEND = 0x1000,     // argument: blend A in the low 16 bits, blend B in the high 16 bits
    ZPX_PRIM_ADDRESS_U = 0x2000, // argument: address mode U of the current texture unit
    ZPX_PRIM_ADDRESS_V = 0x4000, // argument: address mode V of the current texture unit
};

/// One draw command of a primitive.
struct ZPX_PRIMITIVE_COMMAND
{
    int32_t Op;
    int32_t Pad;
    union
    {
        intptr_t Value;        // counts and words
        ZPX_REFERENCE* Object; // texture units and materials (ops 0x80 and 0x90)
    };
};
static_assert(sizeof(ZPX_PRIMITIVE_COMMAND) == 16);

/// Stored layout of a draw command: {op, argument} as two 32-bit words; the argument of ops 0x80 and 0x90 is
/// an object reference.
constexpr uint32_t ZPX_STORED_PRIMITIVE_COMMAND = 8;

/// Whether a command op is the state op `state` (state ops are recognised by their low 16 bits).
constexpr bool Zpx_Is_State_Op(int32_t op, int32_t state)
{
    return (static_cast<uint32_t>(op) & 0xffffu) == static_cast<uint32_t>(state);
}

/// One drawn vertex of a primitive's index stream: u16 vertex number, then u16 stage-0 texture-coordinate
/// index. Strips are introduced by a u32 length (two u16 slots).
struct ZPX_INDEX_PAIR
{
    uint16_t Vertex;
    uint16_t Uv;
};
static_assert(sizeof(ZPX_INDEX_PAIR) == 4);

/// An array of the static geometry: {count, items, capacity}.
template <class T> struct ZPX_RECORD_ARRAY
{
    int32_t Count;
    T* Items;
    int32_t Capacity;
};
/// Stored layout of such an array header.
constexpr uint32_t ZPX_STORED_RECORD_ARRAY = 12;

/// A draw record of the static geometry: four core words, then the command (bits 0-1 the op, bits 16-31 the
/// table index). Record 0 of the table is never run.
struct ZPX_STATIC_DRAW_RECORD
{
    uint32_t Core_Words[4];
    uint32_t Command;

    uint32_t Op() const { return Command & 3u; }
    uint32_t Index() const { return Command >> 16; }
};
constexpr uint32_t ZPX_STORED_STATIC_DRAW_RECORD = 20;
static_assert(sizeof(ZPX_STATIC_DRAW_RECORD) == ZPX_STORED_STATIC_DRAW_RECORD);

/// Ops of a static draw record.
enum : uint32_t
{
    ZPX_STATIC_OP_MATERIAL = 0, // current material = materials[index]
    ZPX_STATIC_OP_TEXTURE = 1,  // current texture unit = texture units[index]
    ZPX_STATIC_OP_BLEND = 2,    // current blend pair = blend pairs[index]
    ZPX_STATIC_OP_ITEM = 3,     // draw items[index]
};

/// A sphere of an element tree: centre x, y, z and radius.
struct ZPX_STATIC_SPHERE
{
    float x, y, z, radius;
};
static_assert(sizeof(ZPX_STATIC_SPHERE) == 16);

/// A draw item of the static geometry: a command block and the geometry whose vertex data it draws from.
/// An item made from an element tree (Add_Tree) also keeps the tree's spheres (one per block record, in
/// record order: bits 17-31 of a record's head word index them) and whether a light set of the tree has
/// lights.
struct ZPX_STATIC_ITEM
{
    uint32_t Block_Size;                         // bytes of the command block
    uint8_t* Block;                              // the command block, owned by the item
    uint32_t Core_Words[4];                      // the core's, copied unchanged
    ZPX_GEOMETRY* Geometry;                      // held by the item
    uint32_t Lit;                                // 1: a light set of the tree has lights
    ZPX_RECORD_ARRAY<ZPX_STATIC_SPHERE> Spheres; // owned by the item
};

/// An element tree as the static builder hands it to ZPX_STATIC_GEOM::Add_Tree: packed records (word 0 of
/// each: bits 0-2 the kind, bits 3-16 the skip distance in words to the record following the subtree, bits
/// 17-31 the sphere index), the spheres, the vertex buffer the records draw from, and the lit flag.
struct ZPX_STATIC_TREE_DATA
{
    const uint8_t* Records;
    uint32_t Record_Bytes;
    const ZPX_STATIC_SPHERE* Spheres;
    int32_t Sphere_Count;
    ZPX_GEOMETRY* Vertices;
    uint32_t Lit;
};

/// Fields of a block record's head word.
constexpr uint32_t Zpx_Block_Skip_Words(uint32_t head)
{
    return (head >> 3) & 0x3fffu;
}
constexpr uint32_t Zpx_Block_Sphere(uint32_t head)
{
    return head >> 17;
}
/// Skip field of a draw record's command (bits 2-15): the byte distance to the record following the group's
/// subtree, a multiple of 4 (0: none).
constexpr uint32_t Zpx_Static_Record_Skip(uint32_t command)
{
    return command & 0xfffcu;
}

/// Back-face culling cones of an element: cone 1 = {axis x, y, z, cosine of the widest angle between the
/// axis and a face normal}, cone 2 = {apex x, y, z, 1}. A view direction d from the apex sees no face when
/// dot(d, axis) > 0 and the angle between d and the axis is smaller than (90 degrees - the widest angle).
/// Degenerate faces are ignored; with no usable face the axis is 0 and w is -1 (never culled).
ZPX_EXPORT void Zpx_Calculate_Triangle_List_Backface_Culling_Cone(ZPX_VECTOR* cone1, ZPX_VECTOR* cone2,
                                                                  const ZPX_VECTOR* positions, int count);
/// The same for a triangle strip (faces alternate their winding).
ZPX_EXPORT void Zpx_Calculate_Strip_Backface_Culling_Cone(ZPX_VECTOR* cone1, ZPX_VECTOR* cone2,
                                                          const ZPX_VECTOR* positions, int count);
/// Stored layout: size, block slot, four core words, geometry reference.
constexpr uint32_t ZPX_STORED_STATIC_ITEM = 28;

/// Kinds of the records of a draw item's command block (bits 0-2 of each record's head word).
enum : uint32_t
{
    ZPX_BLOCK_STRIP = 0,     // 32 bytes: word 1 = first vertex (low 16 bits), vertex count (high 16 bits)
    ZPX_BLOCK_LIST = 1,      // 32 bytes: triangle list, word 1 as for a strip
    ZPX_BLOCK_STRIP_LIT = 2, // 36 bytes: as a strip, word 2 = index into the light sets
    ZPX_BLOCK_LIST_LIT = 3,  // 36 bytes: as a list, word 2 = index into the light sets
    ZPX_BLOCK_SKIP_8 = 4,    // 8 bytes, skipped
    ZPX_BLOCK_SKIP_4 = 5,    // 4 bytes, skipped
    ZPX_BLOCK_KIND_MASK = 7,
};

/// Byte size of a block record of a kind; 0 for kinds 6 and 7, which no builder writes.
constexpr uint32_t Zpx_Block_Record_Size(uint32_t kind)
{
    constexpr uint32_t sizes[8] = {32, 32, 36, 36, 8, 4, 0, 0};
    return sizes[kind & ZPX_BLOCK_KIND_MASK];
}

/// The drawing records of a command block (kinds 0 to 3); blocks are read through memcpy, never cast.
struct ZPX_BLOCK_DRAW
{
    uint32_t Head;      // bits 0-2 the kind
    uint32_t Range;     // first vertex (low 16 bits), vertex count (high 16 bits)
    uint32_t Light_Set; // kinds 2 and 3: index into the light sets

    uint32_t First_Vertex() const { return Range & 0xffffu; }
    uint32_t Vertex_Count() const { return Range >> 16; }
};

/// The six tables of a static geometry, back to back.
struct ZPX_STATIC_TABLES
{
    ZPX_RECORD_ARRAY<ZPX_STATIC_DRAW_RECORD> Draw_Records;
    ZPX_RECORD_ARRAY<ZPX_MATERIAL*> Materials;
    ZPX_RECORD_ARRAY<ZPX_TEXTURE_UNIT*> Textures;
    ZPX_RECORD_ARRAY<ZPX_LIGHT_SET*> Light_Sets;
    ZPX_RECORD_ARRAY<uint32_t> Blends; // blend A in the low 16 bits, blend B in the high 16 bits
    ZPX_RECORD_ARRAY<ZPX_STATIC_ITEM*> Items;
};
/// Stored layout of the six table headers.
constexpr uint32_t ZPX_STORED_STATIC_TABLES = 6 * ZPX_STORED_RECORD_ARRAY;

/// A skin segment: one per bone, covering a consecutive vertex range that moves with that bone.
struct ZPX_SKIN_SEGMENT
{
    ZPX_SPHERE Sphere; // as Get_Bounding_Sphere hands it out, copied whole
    int32_t First_Vertex;
    int32_t Vertex_Count;
};
constexpr uint32_t ZPX_STORED_SKIN_SEGMENT = 28;
static_assert(sizeof(ZPX_SKIN_SEGMENT) == ZPX_STORED_SKIN_SEGMENT);

/// The geometry base ('GEOM', abstract): vertex data and a bounding sphere.
class ZPX_EXPORT ZPX_GEOMETRY : public ZPXC_NAMABLE
{
public:
    ZPX_GEOMETRY();
    ~ZPX_GEOMETRY() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The vertex data (writable).
    virtual ZPX_VERTEX_DATA* Get_Vertex_Data() { return &m_Vertex_Data; }
    /// Sizes the arrays named by flags to count entries, keeping existing entries (count 0 drops them), and
    /// updates the component flags and counts. For texture coordinates, n = bits 8-11 of flags (1 or more)
    /// leaves at least n channels; channel n - 1 and every channel added hold count entries, the others keep
    /// theirs. 1 for a negative count, 10 when memory runs out (nothing changed then).
    [[nodiscard]] virtual int Set_Vertex_Components(uint32_t flags, int count);
    [[nodiscard]] int Set_Vertex_Format(uint32_t flags, int count) { return Set_Vertex_Components(flags, count); }
    [[nodiscard]] int Set_Components(uint32_t flags, int count) { return Set_Vertex_Components(flags, count); }
    /// The bounding sphere (writable), in the geometry's own coordinates.
    virtual ZPX_SPHERE* Get_Bounding_Sphere() { return &m_Vertex_Data.Sphere; }
    /// Recomputes derived data (the bounding sphere) after the records were written.
    [[nodiscard]] virtual int Refresh();

protected:
    void Free_Vertex_Data();
    ZPX_VERTEX_DATA m_Vertex_Data;
};

/// Vertex data only ('VRTX'), e.g. a morph key.
class ZPX_EXPORT ZPX_VERTEX_GEOM : public ZPX_GEOMETRY
{
public:
    ZPX_CLASS_RECORD;
};
using ZPX_VERTEX_BUFFER = ZPX_VERTEX_GEOM;

/// Editable geometry ('CXGM'): vertex data and a contiguous array of faces.
class ZPX_EXPORT ZPX_COMPLEX_GEOM : public ZPX_GEOMETRY
{
public:
    ~ZPX_COMPLEX_GEOM() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the faces, taking a reference on each material and texture unit they name.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Face_Count() const { return static_cast<int>(m_Face_Count); }
    /// Face 0 of the contiguous array (null when there is none). The array may move when faces are added.
    virtual ZPX_FACE* Get_Faces() { return m_Faces; }
    /// Face at index, null out of range.
    virtual ZPX_FACE* Get_Face(int index);
    /// Appends count zeroed faces. 1 for a negative count, 10 when memory runs out.
    [[nodiscard]] virtual int Add_Faces(int count);
    /// Grows with zeroed faces or shrinks, releasing what the dropped faces held.
    [[nodiscard]] virtual int Set_Face_Count(int count);
    /// Removes count faces from index on (releasing what they held); the following faces move down. 4 when
    /// the range is outside the array.
    [[nodiscard]] virtual int Remove_Faces(int index, int count);

protected:
    [[nodiscard]] int Reserve_Faces(uint32_t count);
    ZPX_FACE* m_Faces = nullptr;
    uint32_t m_Face_Count = 0;
    uint32_t m_Face_Capacity = 0;
};

/// A primitive ('PRIM'): vertex data, a list of draw commands and an index stream of u32 entries (vertex
/// number in the low 16 bits, texture-coordinate index in the high 16 bits; strips are introduced by a u32
/// length).
class ZPX_EXPORT ZPX_PRIMITIVE : public ZPX_GEOMETRY
{
public:
    ~ZPX_PRIMITIVE() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies vertex data, commands (taking a reference on their objects) and the index stream.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Command_Count() const { return static_cast<int>(m_Command_Count); }
    virtual ZPX_PRIMITIVE_COMMAND* Get_Commands() { return m_Commands; }
    /// The index stream as u16 values (two per drawn vertex, u32 strip lengths in between).
    virtual uint16_t* Get_Index_Stream() { return reinterpret_cast<uint16_t*>(m_Indices); }
    /// The index stream as u32 entries.
    virtual uint32_t* Get_Indices() { return m_Indices; }
    /// Number of u32 words in the index stream (entries and strip lengths).
    [[nodiscard]] virtual int Index_Count() const { return static_cast<int>(m_Index_Count); }

    /// Records a draw command (ZPX_PRIM_TRIANGLES, _STRIPS or _QUADS) that the next Add_Indices fill.
    [[nodiscard]] virtual int Begin_Command(int op);
    /// Appends count entries for the open draw command and returns them (zeroed), null on failure: a list
    /// command's count grows by count; a strips command gets one more strip of count entries (its length
    /// word is written before them). Without an open draw command a triangle list is begun.
    virtual uint32_t* Add_Indices(int count);
    /// Replaces the draw commands and the index stream by one command of the primitive's type (Set_Type)
    /// with count entries, and returns them; state commands stay.
    virtual uint32_t* Alloc_Indices(int count);
    /// Forgets every command without releasing the objects they name: callers release the values of the
    /// 0x80 and 0x90 commands first.
    [[nodiscard]] virtual int Clear_Commands();
    [[nodiscard]] virtual int Clear_Indices();
    /// Sets the op Alloc_Indices uses (4 when never set).
    [[nodiscard]] virtual int Set_Type(int op);
    [[nodiscard]] virtual int Get_Type() const { return m_Type; }
    /// Records a material command (the command holds the material).
    [[nodiscard]] virtual int Set_Material(ZPX_MATERIAL* material);
    /// Records a texture command for a stage (the command holds the unit; null is recorded too).
    [[nodiscard]] virtual int Set_Texture(ZPX_TEXTURE_UNIT* texture, int stage);
    /// Records a blend command.
    [[nodiscard]] virtual int Set_Blend(uint32_t blend_a, uint32_t blend_b, int layer);
    [[nodiscard]] virtual int Set_Layer_Param_A(uint32_t value, int layer);
    [[nodiscard]] virtual int Set_Layer_Param_B(uint32_t value, int layer);
    /// Ends the building: recomputes the bounding sphere.
    [[nodiscard]] virtual int Finish();
    /// Tells the device the data changed.
    [[nodiscard]] virtual int Commit();

protected:
    [[nodiscard]] int Append_Command(int32_t op, intptr_t value, ZPX_REFERENCE* object);
    [[nodiscard]] int Reserve_Indices(uint64_t count);
    void Release_Commands();
    ZPX_PRIMITIVE_COMMAND* m_Commands = nullptr;
    uint32_t m_Command_Count = 0;
    uint32_t m_Command_Capacity = 0;
    uint32_t* m_Indices = nullptr;
    uint32_t m_Index_Count = 0;
    uint32_t m_Index_Capacity = 0;
    int32_t m_Open_Command = -1; // index of the draw command Add_Indices fills, -1 when none
    int32_t m_Type = ZPX_PRIM_TRIANGLES;
    uint32_t m_Commit_Count = 0;
};

/// Multi-part geometry ('MTGM'): an ordered list of part geometries, each held.
class ZPX_EXPORT ZPX_MULTI_GEOM : public ZPX_GEOMETRY
{
public:
    ~ZPX_MULTI_GEOM() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the parts through the cloning context.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Part_Count() const { return static_cast<int>(m_Part_Count); }
    virtual ZPX_GEOMETRY* Get_Part(int index) const;
    /// Appends the part and holds it; 1 for null or for the multi geometry itself.
    [[nodiscard]] virtual int Add_Part(ZPX_GEOMETRY* part);
    /// Ends the building: the bounding sphere encloses the parts' spheres.
    [[nodiscard]] virtual int Finish();
    [[nodiscard]] int Refresh() override { return Finish(); }

protected:
    ZPX_GEOMETRY** m_Parts = nullptr;
    uint32_t m_Part_Count = 0;
    uint32_t m_Part_Capacity = 0;
};

/// Static geometry ('STGM'): six tables (draw records, materials, texture units, light sets, blend pairs,
/// draw items) that draw the geometry of the items. The tables hold their materials, texture units, light
/// sets and item geometries; item blocks belong to their items.
class ZPX_EXPORT ZPX_STATIC_GEOM : public ZPX_GEOMETRY
{
public:
    ZPX_STATIC_GEOM();
    ~ZPX_STATIC_GEOM() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the tables (sharing materials, texture units and light sets; items and their blocks are
    /// copied, their geometries cloned through the cloning context when there is one).
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The six tables (writable records; use the Add_ operations to grow them).
    virtual ZPX_STATIC_TABLES* Get_Tables() { return &m_Tables; }
    [[nodiscard]] virtual int Light_Set_Count() const { return m_Tables.Light_Sets.Count; }
    virtual ZPX_LIGHT_SET* Get_Light_Set(int index) const;
    /// Append to a table and return the new entry's index, or -1 when memory runs out. Objects are held
    /// (null allowed for materials and texture units).
    [[nodiscard]] virtual int Add_Material(ZPX_MATERIAL* material);
    [[nodiscard]] virtual int Add_Texture(ZPX_TEXTURE_UNIT* texture);
    [[nodiscard]] virtual int Add_Light_Set(ZPX_LIGHT_SET* light_set);
    [[nodiscard]] virtual int Add_Blend(uint32_t blend_a, uint32_t blend_b);
    /// Appends a draw record running op (ZPX_STATIC_OP_*) on index. Record 0 is made first, never run.
    [[nodiscard]] virtual int Add_Draw_Record(uint32_t op, uint32_t index);
    /// Appends a draw item over geometry (held) with a copy of its command block.
    [[nodiscard]] virtual int Add_Item(ZPX_GEOMETRY* geometry, const void* block, uint32_t block_size);
    /// Replaces the draw-record table by a copy of count group records (record 0 the root, never run). 1 for
    /// a negative count or null records with a count, 10 when memory runs out (the table is then empty).
    [[nodiscard]] virtual int Set_Group_Records(const ZPX_STATIC_DRAW_RECORD* records, int count);
    /// Replaces the blend table by a copy of count values (blend A low, blend B high 16 bits).
    [[nodiscard]] virtual int Set_Blends(const uint32_t* blends, int count);
    /// Appends an item made from an element tree (records copied, vertices held, spheres copied); its index,
    /// or -1 when the tree has no vertex buffer, a negative sphere count, or memory runs out.
    [[nodiscard]] virtual int Add_Tree(const ZPX_STATIC_TREE_DATA* tree);
    /// The largest vertex count of one element: what a device sizes its buffer by.
    virtual void Set_Max_Element_Vertices(int count) { m_Max_Element_Vertices = count < 0 ? 0 : count; }
    [[nodiscard]] virtual int Get_Max_Element_Vertices() const { return m_Max_Element_Vertices; }
    /// Draws blended groups in record order instead of sorting them back to front.
    virtual void Disable_Alpha_Sort() { m_No_Alpha_Sort = 1; }
    [[nodiscard]] virtual bool Alpha_Sort_Disabled() const { return m_No_Alpha_Sort != 0; }
    /// Ends the building: the bounding sphere encloses the items' geometries.
    [[nodiscard]] virtual int Finish();
    [[nodiscard]] int Refresh() override { return Finish(); }

protected:
    void Free_Tables();
    [[nodiscard]] int Load_Tree_Info(ZPX_STORAGE* storage);
    ZPX_STATIC_TABLES m_Tables;
    int32_t m_Max_Element_Vertices = 0;
    int32_t m_No_Alpha_Sort = 0;
};

namespace zpx_field
{
constexpr ZPX_ID Mesh_Option = ZPX_MAKE_ID('!', 'o', 'p', 't'); // MESH: mesh option word
} // namespace zpx_field

/// A mesh node ('MESH'): shows a geometry with a material and a light set (all three held).
class ZPX_EXPORT ZPX_MESH : public ZPX_NODE
{
public:
    ~ZPX_MESH() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the node and shares the geometry, material and light set.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    virtual ZPX_GEOMETRY* Get_Geometry() const { return m_Geometry; }
    [[nodiscard]] virtual int Set_Geometry(ZPX_GEOMETRY* geometry);
    virtual ZPX_MATERIAL* Get_Material() const { return m_Material; }
    [[nodiscard]] virtual int Set_Material(ZPX_MATERIAL* material);
    virtual ZPX_LIGHT_SET* Get_Light_Set() const { return m_Light_Set; }
    [[nodiscard]] virtual int Set_Light_Set(ZPX_LIGHT_SET* light_set);
    [[nodiscard]] virtual int Get_Mesh_Option() const { return m_Option; }
    [[nodiscard]] virtual int Set_Mesh_Option(int option);
    /// Recomputes the geometry's derived data.
    [[nodiscard]] virtual int Refresh();
    /// Lights the geometry's vertices with the mesh's light set (engine-core/docs/lighting.md): every vertex
    /// gets a colour pair (the colour array is sized to the vertex count). Omni and spot lights whose flags
    /// hold ZPX_LIGHT_FLAG_SHADOWS are shadow-tested against the collision of the mesh's scene. 0; 1 without
    /// a geometry; 10 when memory runs out.
    [[nodiscard]] virtual int Compute_Lighting();

protected:
    ZPX_GEOMETRY* m_Geometry = nullptr;
    ZPX_MATERIAL* m_Material = nullptr;
    ZPX_LIGHT_SET* m_Light_Set = nullptr;
    int32_t m_Option = 0;
};

/// A mesh's lighting taken out of its scene: the lights of the mesh's light set (colours, places, shadow
/// flags), its object matrix and the shadow snapshot of its tree, as they are when it is made. Light reads
/// nothing else and changes nothing, so several can light points on several threads at once, whatever the
/// scene does meanwhile, as long as the tree had a snapshot (Has_Snapshot); without one each shadow segment
/// walks the tree's collision, which only one thread may do, while the tree stays as it was.
/// ZPX_MESH::Compute_Lighting lights its vertices through one, so both give the same colours.
class ZPX_EXPORT ZPX_MESH_LIGHTING
{
public:
    /// Takes the mesh's lights, matrix and snapshot now (throws std::bad_alloc when memory runs out).
    explicit ZPX_MESH_LIGHTING(ZPX_MESH* mesh);
    ~ZPX_MESH_LIGHTING();
    ZPX_MESH_LIGHTING(const ZPX_MESH_LIGHTING&) = delete;
    ZPX_MESH_LIGHTING& operator=(const ZPX_MESH_LIGHTING&) = delete;

    /// Whether the mesh's tree had a shadow snapshot (Zpx_Begin_Shadow_Snapshot) when this was made.
    bool Has_Snapshot() const;
    /// Lights count points given in the mesh's space (normals: as many unit normals, or null for none) into
    /// colors, one colour pair each, as Compute_Lighting stores them.
    void Light(const ZPX_VECTOR* positions, const ZPX_VECTOR* normals, int count, ZPX_VERTEX_COLOR* colors) const;

private:
    struct STATE;
    std::unique_ptr<STATE> m_State;
};
