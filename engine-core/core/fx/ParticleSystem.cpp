// Quad particle systems ('FXQP'): n particles {matrix, visibility byte} drawn as camera-facing quads; projectors
// ('FXPJ'), a kind of them; light effects ('FXLT').
#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/fx.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Keeps an array of particles and turns the visible ones into vertex arrays at each draw. Draw
// gathers them and passes them in batches to Draw_Quads, which builds the corners in world space
// along the camera's axes and hands one call to the device. Load_Chunk and Copy both size the
// array through Set_Count before they copy particles into it. Material and texture are held
// references, changed by the setters or by loading and released in the destructor. Loading needs
// 'prtg' ahead of 'prtc', the order in which Save_Chunks writes them. The light effect at the end
// holds, saves and copies a texture in the same way.
constexpr ZPX_ID kParticleChunk = ZPX_ID_OF("prtc");
// Written before 'prtc': its visibility bytes are graded (0 to 255). Files without it hold bytes that were
// read as shown or hidden, and a shown one is read back as fully shown.
constexpr ZPX_ID kGradedChunk = ZPX_ID_OF("prtg");
constexpr ZPX_ID kMaterialSlot = ZPX_ID_OF("mat ");
constexpr ZPX_ID kTextureSlot = ZPX_ID_OF("tex ");
// A particle on file: 16 floats and the visibility byte.
constexpr uint32_t kParticleBytes = 16 * 4 + 1;

const int32_t kFalse = 0;
const int32_t kSourceBlend = 5; // source alpha
const int32_t kDestBlend = 6;   // inverse source alpha

// Derived from the particle system so that the field offsets can be taken from inside the class.
// It must add no data of its own, as the offsets are used on plain ZPX_PARTICLE_SYSTEM objects.
// Each entry keeps a pointer to its default, so the defaults are constants that last for the whole
// run.
struct Particle_Fields : ZPX_PARTICLE_SYSTEM
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Particle_Fields, m_Save), zpx_field::Particle_Save, "save", &kFalse};
        f[1] = {ZPX_FIELD_OFFSET(Particle_Fields, m_Source_Blend), zpx_field::Particle_Source_Blend, "blend source",
                &kSourceBlend};
        f[2] = {ZPX_FIELD_OFFSET(Particle_Fields, m_Dest_Blend), zpx_field::Particle_Dest_Blend, "blend dest",
                &kDestBlend};
    }
};
ZPX_FIELD_INFO g_Particle_Fields[3];
// Its constructor fills the table during static initialisation. The object must stay below
// g_Particle_Fields, and the array size must match the number of entries Fill writes.
struct Particle_Fields_Init
{
    Particle_Fields_Init() { Particle_Fields::Fill(g_Particle_Fields); }
} g_Particle_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_PARTICLE_SYSTEM::Class_Info);

// The three axes of a matrix as vectors.
ZPX_VECTOR Axis(const ZPX_MATRIX& m, int row)
{
    // A row is four floats apart from the next, so row 1 reads m[4] to m[6]. The fourth component
    // is 0 because an axis is a direction and not a point.
    return ZPX_VECTOR(m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2], 0.0f);
}

// The vertex colour (0xAARRGGBB) of a particle with visibility byte v. The byte is always the alpha; a
// blend whose source factor reads the source alpha (5, 6, 11) takes it as opacity over a white colour, any
// other (one and one, 2/2, above all) ignores alpha and takes it as the brightness of a grey colour.
uint32_t Particle_Color(uint8_t v, int32_t source_blend)
{
    const uint32_t alpha = uint32_t(v) << 24;
    // For a byte of 128, source blend 5 gives 0x80ffffff, white at about half opacity, while
    // source blend 2 gives 0x80808080, a half-bright grey.
    if (source_blend == 5 || source_blend == 6 || source_blend == 11)
        return alpha | 0x00ffffffu;
    return alpha | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v);
}
} // namespace

ZPX_PARTICLE_SYSTEM::ZPX_PARTICLE_SYSTEM()
{
    Reset_Fields();
}

ZPX_PARTICLE_SYSTEM::~ZPX_PARTICLE_SYSTEM()
{
    delete[] m_Particles;
    if (m_Material != nullptr)
        m_Material->Release();
    if (m_Texture != nullptr)
        m_Texture->Release();
}

ZPX_CLASS(ZPX_PARTICLE_SYSTEM, zpx_id::FXQP, zpx_id::NODE, g_Particle_Fields);

// Resizes the array, keeping the particles that fit. Growing from 3 to 5 copies 0 to 2 and gives 3
// and 4 a default matrix, shown or hidden as the visible argument says. With an unchanged count
// nothing happens and the argument is ignored. Pointers from Get_Particle end with the old array
// whenever the count changes.
int ZPX_PARTICLE_SYSTEM::Set_Count(int count, int visible, int /*reserved*/)
{
    if (count < 0)
        return ZPX_ERROR_FAILED;
    if (static_cast<uint32_t>(count) == m_Count)
        return ZPX_OK;
    ZPX_PARTICLE* grown = nullptr;
    if (count > 0)
    {
        // The new array is made before the old one is deleted, so running out of memory leaves the
        // system as it was. A count of 0 skips this and leaves m_Particles null.
        grown = new (std::nothrow) ZPX_PARTICLE[static_cast<size_t>(count)];
        if (grown == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        uint32_t kept = std::min<uint32_t>(m_Count, static_cast<uint32_t>(count));
        for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
        {
            if (i < kept)
                grown[i] = m_Particles[i];
            else
            {
                grown[i].Matrix = ZPX_MATRIX();
                grown[i].Visible = static_cast<uint8_t>(visible != 0 ? ZPX_PARTICLE_OPAQUE : 0);
                std::memset(grown[i].Padding, 0, sizeof grown[i].Padding);
            }
        }
    }
    delete[] m_Particles;
    m_Particles = grown;
    m_Count = static_cast<uint32_t>(count);
    return ZPX_OK;
}

ZPX_PARTICLE* ZPX_PARTICLE_SYSTEM::Get_Particle(int index)
{
    // The sign is tested first, since a negative index cast to unsigned would become a huge
    // number. The pointer returned leads into the array itself, so writes through it show at the
    // next draw.
    if (index < 0 || static_cast<uint32_t>(index) >= m_Count)
        return nullptr;
    return &m_Particles[index];
}

int ZPX_PARTICLE_SYSTEM::Set_Material(ZPX_MATERIAL* material)
{
    zpx_core::Replace_Held(m_Material, material);
    return ZPX_OK;
}

int ZPX_PARTICLE_SYSTEM::Set_Texture(ZPX_TEXTURE_UNIT* texture)
{
    zpx_core::Replace_Held(m_Texture, texture);
    return ZPX_OK;
}

int ZPX_PARTICLE_SYSTEM::Set_Source_Blend(uint32_t blend)
{
    // Stored unchecked. Draw_Quads reads it twice, for the blend of the call and for the choice
    // between white and grey in Particle_Color.
    m_Source_Blend = static_cast<int32_t>(blend);
    return ZPX_OK;
}

int ZPX_PARTICLE_SYSTEM::Set_Dest_Blend(uint32_t blend)
{
    m_Dest_Blend = static_cast<int32_t>(blend);
    return ZPX_OK;
}

// Draws the visible particles in array order. They are not sorted by distance, which matters for
// blends whose result depends on the order of drawing. An error from one batch stops the loop, and
// the batches before it have already been sent.
int ZPX_PARTICLE_SYSTEM::Draw(ZPX_GFX* device, ZPX_NODE* camera, ZPX_SCENE* scene)
{
    if (device == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    std::vector<const ZPX_PARTICLE*> shown;
    for (uint32_t i = 0; i < m_Count; ++i)
        if (m_Particles[i].Visible != 0)
            shown.push_back(&m_Particles[i]);
    // With nothing to show the device is not called at all.
    if (shown.empty())
        return ZPX_OK;
    // One draw sends at most a buffer's worth of quads; the rest follow in further draws.
    const size_t batch = static_cast<size_t>(std::clamp(m_Buffer_Quads, 1, ZPX_PARTICLE_MAX_DRAW_QUADS));
    for (size_t first = 0; first < shown.size(); first += batch)
    {
        const size_t count = std::min(batch, shown.size() - first);
        int result = Draw_Quads(device, camera, scene, shown.data() + first, count);
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}

// Builds four vertices for each particle and sends them as one call. Only the particle's centre
// goes through the object matrix. The object's rotation and scale do not reach the corners, which
// take their shape from the particle's matrix and their facing from the camera.
int ZPX_PARTICLE_SYSTEM::Draw_Quads(ZPX_GFX* device, ZPX_NODE* camera, ZPX_SCENE* scene,
                                    const ZPX_PARTICLE* const* shown, size_t count)
{
    const ZPX_MATRIX& object = *Get_Object_Matrix();
    // Without a camera the quads lie along the object's own axes.
    const ZPX_MATRIX& view = camera != nullptr ? *camera->Get_World_Matrix() : object;
    ZPX_VECTOR right = Axis(view, 0), up = Axis(view, 1), back = Axis(view, 2);
    // Normalising takes out any scale in the view matrix, which would otherwise change the size of
    // the quads.
    right.Normalize();
    up.Normalize();
    back.Normalize();

    // The corners run in a zigzag: upper left, lower left, upper right, lower right. kUv follows
    // the same order, with v at 1 along the upper edge, so the two tables must be changed
    // together.
    static const float kCorner[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    static const ZPX_UV kUv[4] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    size_t n = count * 4;
    std::vector<ZPX_VECTOR> positions(n);
    std::vector<ZPX_VERTEX_COLOR> colors(n, ZPX_VERTEX_COLOR{0xffffffffu, 0});
    std::vector<ZPX_UV> uvs(n);
    std::vector<uint32_t> indices(n);
    for (size_t p = 0; p < count; ++p)
    {
        const ZPX_MATRIX& m = shown[p]->Matrix;
        ZPX_VECTOR centre = m.Get_Translation() * object;
        for (int c = 0; c < 4; ++c)
        {
            float cx = kCorner[c][0], cy = kCorner[c][1];
            // The corner in the particle's own frame (no translation), then laid along the camera's axes.
            float ox = cx * m.m[0] + cy * m.m[4];
            float oy = cx * m.m[1] + cy * m.m[5];
            float oz = cx * m.m[2] + cy * m.m[6];
            size_t v = p * 4 + static_cast<size_t>(c);
            positions[v] = ZPX_VECTOR(centre.x + ox * right.x + oy * up.x + oz * back.x,
                                      centre.y + ox * right.y + oy * up.y + oz * back.y,
                                      centre.z + ox * right.z + oy * up.z + oz * back.z, 1.0f);
            uvs[v] = kUv[c];
            colors[v].Color = Particle_Color(shown[p]->Visible, m_Source_Blend);
            // The same vertex number goes into both 16-bit halves, so vertex 5 becomes 0x00050005.
            // This holds only while the numbers fit in 16 bits, that is up to 16384 quads in a
            // batch.
            indices[v] = static_cast<uint32_t>(v) | static_cast<uint32_t>(v) << 16;
        }
    }
    // The structure only points at the local vectors, so its contents are valid until this
    // function returns and no longer.
    ZPX_VERTEX_DATA data = {};
    data.Components = ZPX_VERTEX_POSITIONS | ZPX_VERTEX_COLORS | (1u << ZPX_VERTEX_UV_SHIFT);
    data.Positions = positions.data();
    data.Position_Count = static_cast<int32_t>(n);
    data.Colors = colors.data();
    data.Color_Count = static_cast<int32_t>(n);
    data.Uv[0].Items = uvs.data();
    data.Uv[0].Count = static_cast<int32_t>(n);

    static const ZPX_MATRIX kIdentity;
    ZPX_DRAW_CALL call = {};
    call.Scene = scene;
    call.Camera = camera;
    call.Node = this;
    call.Geometry = nullptr;
    call.Primitive_Type = ZPX_PRIM_QUADS;
    call.Vertex_Count = static_cast<int32_t>(n);
    call.Index_Count = static_cast<int32_t>(n);
    call.Indices = indices.data();
    call.Index_Words = static_cast<int32_t>(n);
    call.Vertices = &data;
    call.Material = m_Material;
    call.Texture = m_Texture;
    call.Blend_A = static_cast<uint32_t>(m_Source_Blend);
    call.Blend_B = static_cast<uint32_t>(m_Dest_Blend);
    call.World = &kIdentity; // the corners are already in world space
    return device->Draw(&call);
}

int ZPX_PARTICLE_SYSTEM::Set_Buffer_Size(int quads)
{
    // A size out of range is refused and the former one stays in force.
    if (quads < 1 || quads > ZPX_PARTICLE_MAX_DRAW_QUADS)
        return ZPX_ERROR_FAILED;
    m_Buffer_Quads = quads;
    return ZPX_OK;
}

int ZPX_PARTICLE_SYSTEM::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_NODE::Save_Chunks(builder);
    // Particles are written only when the save field is set, and its default is 0. Material and
    // texture are written in either case.
    if (result == ZPX_OK && m_Save != 0)
    {
        // The marker has no contents; its presence alone tells Load_Chunk how to read the
        // visibility bytes.
        zpx_core::Chunk_Writer graded;
        result = graded.Write(builder, kGradedChunk);
    }
    if (result == ZPX_OK && m_Save != 0)
    {
        zpx_core::Chunk_Writer chunk;
        // The count takes 4 bytes and each particle 65, so two particles make a chunk of 134
        // bytes.
        chunk.U32(m_Count);
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            chunk.Floats(m_Particles[i].Matrix.m, 16);
            chunk.U8(m_Particles[i].Visible);
        }
        result = chunk.Write(builder, kParticleChunk);
    }
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kMaterialSlot, m_Material);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kTextureSlot, m_Texture);
    return result;
}

int ZPX_PARTICLE_SYSTEM::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kGradedChunk)
    {
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result == ZPX_OK)
            m_Graded_File = true;
        return result;
    }
    if (id == kParticleChunk)
    {
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader in(bytes.data(), bytes.size());
        uint32_t count = 0;
        // Dividing first bounds the count, so the product after it cannot overflow. The size must
        // then match exactly: 130 bytes hold two particles, while 131 also divide to 2 but are
        // refused.
        if (!in.U32(count) || count > in.Remaining() / kParticleBytes || in.Remaining() != count * kParticleBytes)
        {
            zpx_core::Core_Log("FXQP 'prtc': %u particles announced, %zu bytes hold them", count, in.Remaining());
            return ZPX_ERROR_BAD_DATA;
        }
        std::vector<ZPX_PARTICLE> read(count);
        for (ZPX_PARTICLE& particle : read)
        {
            // The size check above has shown that all the bytes are there, so the results of these
            // reads need no test.
            in.Floats(particle.Matrix.m, 16);
            in.U8(particle.Visible);
            // In an ungraded file a byte of 1 means shown. Taken as a grade it would be almost
            // invisible, so it is raised to the full value.
            if (!m_Graded_File && particle.Visible != 0)
                particle.Visible = ZPX_PARTICLE_OPAQUE;
            std::memset(particle.Padding, 0, sizeof particle.Padding);
        }
        // The visible argument has no effect on the result, since every particle is overwritten by
        // the copy below.
        result = Set_Count(static_cast<int>(count), 1, 0);
        if (result != ZPX_OK)
            return result;
        std::copy(read.begin(), read.end(), m_Particles);
        return ZPX_OK;
    }
    if (id == kMaterialSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::MATL, m_Material);
    if (id == kTextureSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::TEXU, m_Texture);
    return ZPX_NODE::Load_Chunk(id, storage);
}

int ZPX_PARTICLE_SYSTEM::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_NODE::Copy(source, clonage);
    // Copying onto itself stops here, and a source that is no particle system gives only what the
    // node copy took from it.
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::FXQP))
        return result;
    auto* other = static_cast<ZPX_PARTICLE_SYSTEM*>(source);
    m_Buffer_Quads = other->m_Buffer_Quads;
    result = Set_Count(static_cast<int>(other->m_Count), 1, 0);
    if (result != ZPX_OK)
        return result;
    // Set_Count has made both counts equal, so m_Count is the right length for the source as well.
    std::copy(other->m_Particles, other->m_Particles + m_Count, m_Particles);
    // The copy shares the source's material and texture objects; they are not duplicated here.
    result = Set_Material(other->m_Material);
    if (result == ZPX_OK)
        result = Set_Texture(other->m_Texture);
    return result;
}

// --- Projectors ('FXPJ': quad particle systems of a kind of their own) and light effects ('FXLT': nodes
// holding the texture unit of their effect) ---------------------------------------------------------------

namespace
{
constexpr ZPX_ID kLightEffectTextureSlot = ZPX_ID_OF("tex ");

ZPX_REGISTER_CORE_CLASS(ZPX_PROJECTOR::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_LIGHT_EFFECT::Class_Info);
} // namespace

// The third argument names the parent: a projector builds on the particle system and uses its
// drawing and storage, a light effect builds directly on the node.
ZPX_CLASS(ZPX_PROJECTOR, zpx_id::FXPJ, zpx_id::FXQP, ZPX_NO_FIELDS);
ZPX_CLASS(ZPX_LIGHT_EFFECT, zpx_id::FXLT, zpx_id::NODE, ZPX_NO_FIELDS);

ZPX_LIGHT_EFFECT::~ZPX_LIGHT_EFFECT()
{
    if (m_Texture != nullptr)
        m_Texture->Release();
}

int ZPX_LIGHT_EFFECT::Set_Texture(ZPX_TEXTURE_UNIT* texture)
{
    zpx_core::Replace_Held(m_Texture, texture);
    return ZPX_OK;
}

// The slot follows the node's own chunks and is skipped if writing those failed.
int ZPX_LIGHT_EFFECT::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_NODE::Save_Chunks(builder);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kLightEffectTextureSlot, m_Texture);
    return result;
}

int ZPX_LIGHT_EFFECT::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kLightEffectTextureSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::TEXU, m_Texture);
    return ZPX_NODE::Load_Chunk(id, storage);
}

int ZPX_LIGHT_EFFECT::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_NODE::Copy(source, clonage);
    // The texture is taken only from another light effect, and both then hold the same object.
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::FXLT))
        return result;
    return Set_Texture(static_cast<ZPX_LIGHT_EFFECT*>(source)->m_Texture);
}
