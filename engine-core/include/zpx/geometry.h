// Geometry: the vertex-data record shared by every geometry kind, editable faces, primitives with draw
// commands, multi-part geometry, vertex-only geometry, and the mesh node that shows a geometry.
//
// Records handed out by pointer keep the order and widths of their fields with native pointers; callers use
// the members and sizeof, never byte offsets. Vertex arrays belong to their geometry and are allocated with
// the global operator new; a tool may store arrays it allocated the same way, exactly as long as the counts,
// and the geometry frees them with operator delete.
//
// Faces and primitive commands hold counted references on their materials and texture units: whoever stores
// such a pointer takes a reference on it, and the geometry releases it when the face or command goes.
#pragma once

#include "zpx/node.h"

class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;
class ZPX_LIGHT_SET;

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
    uint32_t Components;   // component flags (ZPX_VERTEX_*)
    uint32_t Update_Flags; // what changed since the device last took the data
    uint32_t Core_Word;    // kept and copied unchanged
    ZPX_VECTOR* Positions;
    int32_t Position_Count; // the vertex count
    ZPX_VECTOR* Normals;
    int32_t Normal_Count;
    ZPX_VERTEX_COLOR* Colors;
    int32_t Color_Count;
    ZPX_UV_CHANNEL Uv[ZPX_VERTEX_MAX_UV_CHANNELS];
    ZPX_SPHERE Sphere;  // bounding sphere in the geometry's own coordinates
    uint32_t Last_Word; // kept and copied unchanged
};

/// A face of an editable geometry.
struct ZPX_FACE
{
    ZPX_MATERIAL* Material;        // counted reference, or null
    ZPX_TEXTURE_UNIT* Textures[8]; // texture unit of each stage, counted references, or null
    float Wire_Color[4];           // r, g, b, a
    uint32_t Group;                // faces with equal values form one group
    uint16_t Corners[3];           // vertex numbers of corners 0, 1, 2
    uint16_t Padding;
    uint16_t Uv[8][3];    // texture-coordinate index of each corner, per stage
    uint32_t Blend_A[8];  // blend value A per stage
    uint32_t Blend_B[8];  // blend value B per stage
    uint8_t Edges[3];     // edge bytes: corners 0-1, 1-2, 2-0
    uint8_t Wire_Flag;    // 1: the wire colour is shown
    uint8_t Reserved[76]; // copied unchanged
};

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

/// The geometry base ('GEOM', abstract): vertex data and a bounding sphere.
class ZPX_EXPORT ZPX_GEOMETRY : public ZPXC_NAMABLE
{
public:
    ZPX_GEOMETRY();
    ~ZPX_GEOMETRY() override;
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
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
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
};
using ZPX_VERTEX_BUFFER = ZPX_VERTEX_GEOM;

/// Editable geometry ('CXGM'): vertex data and a contiguous array of faces.
class ZPX_EXPORT ZPX_COMPLEX_GEOM : public ZPX_GEOMETRY
{
public:
    ~ZPX_COMPLEX_GEOM() override;
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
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
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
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
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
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

namespace zpx_field
{
constexpr ZPX_ID Mesh_Option = ZPX_MAKE_ID('!', 'o', 'p', 't'); // MESH: mesh option word
} // namespace zpx_field

/// A mesh node ('MESH'): shows a geometry with a material and a light set (all three held).
class ZPX_EXPORT ZPX_MESH : public ZPX_NODE
{
public:
    ~ZPX_MESH() override;
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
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

protected:
    ZPX_GEOMETRY* m_Geometry = nullptr;
    ZPX_MATERIAL* m_Material = nullptr;
    ZPX_LIGHT_SET* m_Light_Set = nullptr;
    int32_t m_Option = 0;
};
