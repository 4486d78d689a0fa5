// Effects: quad particle systems ('FXQP'), projectors ('FXPJ'), light effects ('FXLT') and dynamic primitive
// buffers ('PRBF').
//
// A quad particle system is a node holding n particles, each a matrix and a visibility byte. It draws every
// visible particle as one textured quad facing the camera: the corners (-0.5, -0.5) to (0.5, 0.5) of the
// particle's own plane go through the particle's matrix without its translation (scale and rotation about
// the view axis), then along the camera's right, up and back axes, around the particle's position (its
// matrix translation through the node's object matrix). The node's material, texture and blend pair draw
// the quads.
//
// A primitive buffer is a block of dynamic triangles that the caller fills between Lock and Unlock and a
// scene draws after its own rendering. Its only layout is 322 (positions, diffuse colour, one coordinate
// pair), interleaved: {float x, y, z; u32 colour 0xAARRGGBB; float u, v}, 24 bytes a vertex.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/node.h"

class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;
class ZPX_GFX;
class ZPX_SCENE;

namespace zpx_field
{
constexpr ZPX_ID Particle_Save = ZPX_MAKE_ID(0x01, 's', 'a', 'v');        // FXQP: particles are stored in files
constexpr ZPX_ID Particle_Source_Blend = ZPX_MAKE_ID('!', 'b', 's', 'r'); // FXQP: blend source factor
constexpr ZPX_ID Particle_Dest_Blend = ZPX_MAKE_ID('!', 'b', 'd', 's');   // FXQP: blend destination factor
} // namespace zpx_field

/// Quads one draw of a particle system sends at most: its index entries are 16-bit vertex numbers.
constexpr int ZPX_PARTICLE_MAX_DRAW_QUADS = 16383;

/// A particle's visibility byte when it is fully shown.
constexpr uint8_t ZPX_PARTICLE_OPAQUE = 255;

/// One particle: where it is and how it is scaled and turned, and how much of it is seen. The visibility
/// byte is graded: 0 hides the particle (it is not drawn), 1 to 255 is drawn as the alpha of its quad's
/// vertices. With a blend whose source factor reads the source alpha (5/6, source alpha and inverse source
/// alpha; 11) it is the quad's opacity over the texture's own alpha; with any other blend (2/2, one and one,
/// additive) alpha would be ignored, so it is the brightness of the quad's grey vertex colour instead. The
/// emitters fade their particles through it (blood and sparks 255 - 255 x age / life; fire, smoke, plague).
struct ZPX_PARTICLE
{
    ZPX_MATRIX Matrix;
    uint8_t Visible = ZPX_PARTICLE_OPAQUE;
    uint8_t Padding[3] = {};
};

/// A quad particle system ('FXQP'). Its particle flags are the node's flag word (Set_Flags).
class ZPX_EXPORT ZPX_PARTICLE_SYSTEM : public ZPX_NODE
{
public:
    ZPX_PARTICLE_SYSTEM();
    ~ZPX_PARTICLE_SYSTEM() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the node, the particles, and shares the material and texture.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Sizes the particle array to count: particles kept keep their state, new ones get the identity
    /// matrix and are fully shown (byte 255) when visible is not 0, hidden (0) when it is. The third argument is
    /// reserved (0). 1 for a negative count, 10 when memory runs out (nothing changed then).
    [[nodiscard]] virtual int Set_Count(int count, int visible, int reserved);
    [[nodiscard]] virtual int Particle_Count() const { return static_cast<int>(m_Count); }
    /// The particle at index (writable), null out of range.
    virtual ZPX_PARTICLE* Get_Particle(int index);
    virtual ZPX_MATERIAL* Get_Material() const { return m_Material; }
    /// Holds the new material and releases the old one; null lets go.
    [[nodiscard]] virtual int Set_Material(ZPX_MATERIAL* material);
    virtual ZPX_TEXTURE_UNIT* Get_Texture() const { return m_Texture; }
    /// Holds the new texture unit and releases the old one; null lets go.
    [[nodiscard]] virtual int Set_Texture(ZPX_TEXTURE_UNIT* texture);
    [[nodiscard]] virtual int Set_Source_Blend(uint32_t blend);
    [[nodiscard]] virtual int Set_Dest_Blend(uint32_t blend);
    uint32_t Get_Source_Blend() const { return static_cast<uint32_t>(m_Source_Blend); }
    uint32_t Get_Dest_Blend() const { return static_cast<uint32_t>(m_Dest_Blend); }

    /// The drawing buffer: the most quads one draw sends (1 to ZPX_PARTICLE_MAX_DRAW_QUADS, the default).
    /// More visible particles than that are drawn in several draws of at most that many, in particle order.
    /// 1, nothing changed, outside the range. Not stored in files; copies keep it.
    [[nodiscard]] virtual int Set_Buffer_Size(int quads);
    [[nodiscard]] int Get_Buffer_Size() const { return m_Buffer_Quads; }

    /// Draws the visible particles as quad lists through the device, facing the camera (null: the node's
    /// own axes), one draw per buffer's worth. Called by the scene's render walk. 0, or the device's first
    /// failure (the draws after it are not sent).
    [[nodiscard]] virtual int Draw(ZPX_GFX* device, ZPX_NODE* camera, ZPX_SCENE* scene);

protected:
    /// One draw of count visible particles.
    [[nodiscard]] int Draw_Quads(ZPX_GFX* device, ZPX_NODE* camera, ZPX_SCENE* scene, const ZPX_PARTICLE* const* shown,
                                 size_t count);

    ZPX_PARTICLE* m_Particles = nullptr;
    uint32_t m_Count = 0;
    int32_t m_Save = 0;
    int32_t m_Source_Blend = 5;
    int32_t m_Dest_Blend = 6;
    int32_t m_Buffer_Quads = ZPX_PARTICLE_MAX_DRAW_QUADS;
    bool m_Graded_File = false; // a 'prtg' chunk was read: the 'prtc' bytes are graded
    ZPX_MATERIAL* m_Material = nullptr;
    ZPX_TEXTURE_UNIT* m_Texture = nullptr;
};

/// A projector ('FXPJ', a kind of 'FXQP'): its material, texture, blend pair and particles are those of a quad
/// particle system, stored, copied and drawn the same way.
class ZPX_EXPORT ZPX_PROJECTOR : public ZPX_PARTICLE_SYSTEM
{
public:
    ZPX_CLASS_RECORD;
};

/// A light effect ('FXLT'): a node that holds the texture unit its effect is drawn with. The tools keep the
/// texture in the device's list and leave its mipmap coefficient alone; the core does not draw it.
class ZPX_EXPORT ZPX_LIGHT_EFFECT : public ZPX_NODE
{
public:
    ~ZPX_LIGHT_EFFECT() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the node and shares the texture.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    virtual ZPX_TEXTURE_UNIT* Get_Texture() const { return m_Texture; }
    /// Holds the new texture unit and releases the old one; null lets go.
    [[nodiscard]] virtual int Set_Texture(ZPX_TEXTURE_UNIT* texture);

protected:
    ZPX_TEXTURE_UNIT* m_Texture = nullptr;
};

/// Vertex layout of a primitive buffer: positions, diffuse colour, one texture-coordinate pair.
constexpr int ZPX_BUFFER_FORMAT_322 = 322;

/// One vertex of layout 322.
struct ZPX_BUFFER_VERTEX
{
    float x, y, z;
    uint32_t Color; // 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(ZPX_BUFFER_VERTEX) == 24);

/// Parameters of a primitive buffer (Set_Parameter).
enum : int
{
    ZPX_BUFFER_VERTICES = 1,  // value: vertex capacity; allocates the vertices and answers the stream handle
    ZPX_BUFFER_ENABLED = 2,   // value: 1 draws, 0 leaves the buffer out
    ZPX_BUFFER_MATRIX = 3,    // value: address of a ZPX_MATRIX copied as the world matrix (0: identity)
    ZPX_BUFFER_FLAG = 4,      // value: a word kept for the device
    ZPX_BUFFER_RESERVED5 = 5, // kept
    ZPX_BUFFER_RESERVED6 = 6, // kept
};

/// A dynamic primitive buffer ('PRBF').
class ZPX_EXPORT ZPX_PRIMITIVE_BUFFER : public ZPXC_REFERENCE
{
public:
    ~ZPX_PRIMITIVE_BUFFER() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Only layout 322 is known; 3 for any other (the layout stays).
    [[nodiscard]] virtual int Set_Format(int format);
    [[nodiscard]] virtual int Get_Format() const { return m_Format; }
    /// Sets parameter 1 to 6 (ZPX_BUFFER_*). Parameter 1 answers the stream handle (1), or 0 when the
    /// vertices cannot be allocated or the capacity is negative; the others answer 0, or 1 for an unknown
    /// parameter.
    [[nodiscard]] virtual int Set_Parameter(int parameter, intptr_t value);
    virtual intptr_t Get_Parameter(int parameter) const;
    /// The vertices for writing: address and stride (bytes) of the first position, colour and coordinate
    /// pair. 0; 4 when the handle is not the buffer's or nothing is allocated; 6 when already locked.
    [[nodiscard]] virtual int Lock(ZPX_GFX* device, int handle, float** positions, int* position_stride,
                                   uint32_t** colors, int* color_stride, float** uvs, int* uv_stride);
    /// Ends the writing. 1 when not locked.
    [[nodiscard]] virtual int Unlock(ZPX_GFX* device);
    /// The number of vertices drawn, cut to the capacity and down to whole triangles.
    [[nodiscard]] virtual int Set_Vertex_Count(int count);
    [[nodiscard]] virtual int Get_Vertex_Count() const { return m_Vertex_Count; }
    [[nodiscard]] virtual int Get_Capacity() const { return m_Capacity; }
    /// Sets the world matrix and draws the triangles on the device, added to the picture (blend factors one
    /// and one: black adds nothing, the alpha of the vertex colours is not used). 0 when disabled or empty; 11 without
    /// a device; 6 while locked; else the device's code.
    [[nodiscard]] virtual int Draw(ZPX_GFX* device);
    /// The vertices (read-only view for tests and devices), null before parameter 1.
    const ZPX_BUFFER_VERTEX* Get_Vertices() const { return m_Vertices; }
    const ZPX_MATRIX& Get_Matrix() const { return m_Matrix; }

protected:
    int m_Format = ZPX_BUFFER_FORMAT_322;
    ZPX_BUFFER_VERTEX* m_Vertices = nullptr;
    int m_Capacity = 0;
    int m_Vertex_Count = 0;
    bool m_Locked = false;
    intptr_t m_Parameters[7] = {0, 0, 1, 0, 0, 0, 0};
    ZPX_MATRIX m_Matrix;
};
