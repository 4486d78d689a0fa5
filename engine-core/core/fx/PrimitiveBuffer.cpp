// Dynamic primitive buffers ('PRBF'): triangles written by the caller each frame and drawn after a scene.
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/fx.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Holds one array of interleaved vertices that the caller fills and Draw sends to the device as a
// list of triangles. The usual path is Set_Parameter for the capacity, Lock to get pointers into
// the array, Unlock, Set_Vertex_Count and then Draw, which refuses to run while the lock is held.
// Capacity bounds the vertex count, and the count is kept a multiple of three. Load_Chunk and Copy
// allocate through Set_Parameter too, which resets the count, so they set the count afterwards.
constexpr ZPX_ID kBufferChunk = ZPX_ID_OF("pbuf");
// The stream handle of a buffer: it has one vertex stream.
constexpr int kHandle = 1;
// A vertex on file: 3 floats, a colour word, 2 floats.
constexpr uint32_t kVertexBytes = 24;
// The blend factor "one": the buffer's triangles are added to the picture.
constexpr uint32_t kAddBlend = 2;
// Largest capacity accepted: the entries of a draw are 16-bit vertex numbers.
constexpr int kMaxVertices = 65535;

ZPX_REGISTER_CORE_CLASS(ZPX_PRIMITIVE_BUFFER::Class_Info);
} // namespace

ZPX_PRIMITIVE_BUFFER::~ZPX_PRIMITIVE_BUFFER()
{
    // The array comes from calloc and must go back through free, not delete.
    std::free(m_Vertices);
}

ZPX_CLASS(ZPX_PRIMITIVE_BUFFER, zpx_id::PRBF, zpx_id::SELF, ZPX_NO_FIELDS);

int ZPX_PRIMITIVE_BUFFER::Set_Format(int format)
{
    if (format != ZPX_BUFFER_FORMAT_322)
    {
        zpx_core::Core_Log("PRBF::Set_Format: layout %d unknown, only 322 is", format);
        return ZPX_NOT_HANDLED;
    }
    m_Format = format;
    return ZPX_OK;
}

// The meaning of the result depends on the parameter. ZPX_BUFFER_VERTICES returns the stream
// handle that Lock expects, or 0 on failure; the others return a status code.
int ZPX_PRIMITIVE_BUFFER::Set_Parameter(int parameter, intptr_t value)
{
    switch (parameter)
    {
    case ZPX_BUFFER_VERTICES:
    {
        if (value < 0 || value > kMaxVertices)
        {
            zpx_core::Core_Log("PRBF::Set_Parameter: %ld vertices asked, 0 to %d allowed", static_cast<long>(value),
                               kMaxVertices);
            return 0;
        }
        // Room for at least one vertex is asked for, because calloc may return null for a size of
        // 0 and that would look like a failure. The old array is freed only after this succeeds.
        // Its contents are not carried over, and pointers from an earlier Lock end with it.
        auto* vertices = static_cast<ZPX_BUFFER_VERTEX*>(std::calloc(value > 0 ? size_t(value) : 1, kVertexBytes));
        if (vertices == nullptr)
            return 0;
        std::free(m_Vertices);
        m_Vertices = vertices;
        m_Capacity = static_cast<int>(value);
        m_Vertex_Count = 0;
        m_Parameters[ZPX_BUFFER_VERTICES] = value;
        return kHandle;
    }
    case ZPX_BUFFER_MATRIX:
        // The value is the address of a matrix, or 0 for the default one. The matrix is copied, so
        // later changes to the caller's matrix need another call.
        m_Matrix = value != 0 ? *reinterpret_cast<const ZPX_MATRIX*>(value) : ZPX_MATRIX();
        m_Parameters[parameter] = value;
        return ZPX_OK;
    case ZPX_BUFFER_ENABLED:
    case ZPX_BUFFER_FLAG:
    case ZPX_BUFFER_RESERVED5:
    case ZPX_BUFFER_RESERVED6:
        m_Parameters[parameter] = value;
        return ZPX_OK;
    default:
        return ZPX_ERROR_FAILED;
    }
}

intptr_t ZPX_PRIMITIVE_BUFFER::Get_Parameter(int parameter) const
{
    // Slot 0 is not used. An unknown parameter gives 0, which cannot be told from a stored 0.
    return parameter >= 1 && parameter <= 6 ? m_Parameters[parameter] : 0;
}

// Hands out pointers to the first vertex's fields, with strides in bytes. Each output may be null
// if the caller has no use for it. The fields are interleaved, so with 24-byte vertices the
// position of vertex 2 starts 48 bytes after the first.
int ZPX_PRIMITIVE_BUFFER::Lock(ZPX_GFX* /*device*/, int handle, float** positions, int* position_stride,
                               uint32_t** colors, int* color_stride, float** uvs, int* uv_stride)
{
    if (handle != kHandle || m_Vertices == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    // Locks do not nest: a second one fails until Unlock has been called.
    if (m_Locked)
        return ZPX_ERROR_IN_USE;
    m_Locked = true;
    if (positions != nullptr)
        *positions = &m_Vertices[0].x;
    if (colors != nullptr)
        *colors = &m_Vertices[0].Color;
    if (uvs != nullptr)
        *uvs = &m_Vertices[0].u;
    if (position_stride != nullptr)
        *position_stride = static_cast<int>(sizeof(ZPX_BUFFER_VERTEX));
    if (color_stride != nullptr)
        *color_stride = static_cast<int>(sizeof(ZPX_BUFFER_VERTEX));
    if (uv_stride != nullptr)
        *uv_stride = static_cast<int>(sizeof(ZPX_BUFFER_VERTEX));
    return ZPX_OK;
}

int ZPX_PRIMITIVE_BUFFER::Unlock(ZPX_GFX* /*device*/)
{
    if (!m_Locked)
        return ZPX_ERROR_FAILED;
    m_Locked = false;
    return ZPX_OK;
}

// Cuts the count to the capacity and then down to whole triangles, without reporting an error.
// With a capacity of 100, a request for 200 becomes 100 and then 99.
int ZPX_PRIMITIVE_BUFFER::Set_Vertex_Count(int count)
{
    if (count < 0)
        count = 0;
    if (count > m_Capacity)
        count = m_Capacity;
    m_Vertex_Count = count - count % 3;
    return ZPX_OK;
}

int ZPX_PRIMITIVE_BUFFER::Draw(ZPX_GFX* device)
{
    if (device == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    // Tested before the enabled parameter, so a locked buffer reports an error even when it is
    // switched off.
    if (m_Locked)
    {
        zpx_core::Core_Log("PRBF::Draw: the buffer is still locked");
        return ZPX_ERROR_IN_USE;
    }
    // The count is not cleared after a draw, so the same triangles are drawn again until the
    // caller changes it.
    if (m_Parameters[ZPX_BUFFER_ENABLED] == 0 || m_Vertex_Count == 0)
        return ZPX_OK;
    size_t n = static_cast<size_t>(m_Vertex_Count);
    std::vector<ZPX_VECTOR> positions(n);
    std::vector<ZPX_VERTEX_COLOR> colors(n);
    std::vector<ZPX_UV> uvs(n);
    // The device takes separate arrays, so the interleaved vertices are split up here.
    for (size_t i = 0; i < n; ++i)
    {
        const ZPX_BUFFER_VERTEX& v = m_Vertices[i];
        positions[i] = ZPX_VECTOR(v.x, v.y, v.z, 1.0f);
        colors[i] = ZPX_VERTEX_COLOR{v.Color, 0};
        uvs[i] = ZPX_UV{v.u, v.v};
    }
    ZPX_VERTEX_DATA data = {};
    data.Components = ZPX_VERTEX_POSITIONS | ZPX_VERTEX_COLORS | (1u << ZPX_VERTEX_UV_SHIFT);
    data.Positions = positions.data();
    data.Position_Count = static_cast<int32_t>(n);
    data.Colors = colors.data();
    data.Color_Count = static_cast<int32_t>(n);
    data.Uv[0].Items = uvs.data();
    data.Uv[0].Count = static_cast<int32_t>(n);

    // The matrix is given to the device here and again in the call below. If the device refuses
    // it, nothing is drawn.
    ZPX_TRANSFORM transform(m_Matrix);
    int result = device->Set_Transform(&transform);
    if (result != ZPX_OK)
        return result;
    ZPX_DRAW_CALL call = {};
    call.Primitive_Type = ZPX_PRIM_TRIANGLES;
    call.Vertex_Count = static_cast<int32_t>(n);
    call.Index_Count = static_cast<int32_t>(n);
    call.Indices = nullptr; // the vertices in order
    call.Vertices = &data;
    call.World = &m_Matrix;
    // The triangles add their colour to what lies beneath (source and destination factor one): the overlays
    // drawn this way (vision cones, life bars, blade trails) are tints that fade out by darkening toward black
    // and leave their alpha at 0, so black adds nothing and a dark colour is a faint glow.
    call.Blend_A = kAddBlend;
    call.Blend_B = kAddBlend;
    return device->Draw(&call);
}

int ZPX_PRIMITIVE_BUFFER::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    zpx_core::Chunk_Writer chunk;
    chunk.I32(m_Format);
    chunk.I32(m_Capacity);
    chunk.I32(m_Vertex_Count);
    // The matrix parameter is left out because it is only an address; the matrix itself follows.
    for (int p : {ZPX_BUFFER_ENABLED, ZPX_BUFFER_FLAG, ZPX_BUFFER_RESERVED5, ZPX_BUFFER_RESERVED6})
        chunk.I32(static_cast<int32_t>(m_Parameters[p]));
    chunk.Floats(m_Matrix.m, 16);
    // Only the vertices in use are written. The head takes 92 bytes, so a buffer with one triangle
    // makes a chunk of 92 + 72 = 164 bytes.
    for (int i = 0; i < m_Vertex_Count; ++i)
    {
        const ZPX_BUFFER_VERTEX& v = m_Vertices[i];
        chunk.F32(v.x);
        chunk.F32(v.y);
        chunk.F32(v.z);
        chunk.U32(v.Color);
        chunk.F32(v.u);
        chunk.F32(v.v);
    }
    return chunk.Write(builder, kBufferChunk);
}

int ZPX_PRIMITIVE_BUFFER::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kBufferChunk)
        return ZPX_NOT_HANDLED;
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader in(bytes.data(), bytes.size());
    int32_t format = 0, capacity = 0, count = 0;
    int32_t parameters[4] = {};
    ZPX_MATRIX matrix;
    // The reads are not tested one by one; Ok() below covers them all before a value is used.
    in.I32(format);
    in.I32(capacity);
    in.I32(count);
    for (int32_t& p : parameters)
        in.I32(p);
    in.Floats(matrix.m, 16);
    // These are the rules the other methods keep: capacity in range, count within it and made of
    // whole triangles. The rest of the chunk must match exactly, so 6 vertices need 144 bytes.
    if (!in.Ok() || format != ZPX_BUFFER_FORMAT_322 || capacity < 0 || capacity > kMaxVertices || count < 0 ||
        count > capacity || count % 3 != 0 || in.Remaining() != static_cast<size_t>(count) * kVertexBytes)
    {
        zpx_core::Core_Log("PRBF 'pbuf': layout %d, %d of %d vertices, %zu bytes of vertices", format, count, capacity,
                           in.Remaining());
        return ZPX_ERROR_BAD_DATA;
    }
    std::vector<ZPX_BUFFER_VERTEX> vertices(static_cast<size_t>(count));
    for (ZPX_BUFFER_VERTEX& v : vertices)
    {
        in.F32(v.x);
        in.F32(v.y);
        in.F32(v.z);
        in.U32(v.Color);
        in.F32(v.u);
        in.F32(v.v);
    }
    // The capacity is already known to be in range, so a failure here can only be a lack of
    // memory. The call also sets the count to 0, which is why the count is stored after it.
    if (Set_Parameter(ZPX_BUFFER_VERTICES, capacity) != kHandle)
        return ZPX_ERROR_NO_MEMORY;
    if (count > 0)
        std::memcpy(m_Vertices, vertices.data(), sizeof(ZPX_BUFFER_VERTEX) * static_cast<size_t>(count));
    m_Vertex_Count = count;
    m_Parameters[ZPX_BUFFER_ENABLED] = parameters[0];
    m_Parameters[ZPX_BUFFER_FLAG] = parameters[1];
    m_Parameters[ZPX_BUFFER_RESERVED5] = parameters[2];
    m_Parameters[ZPX_BUFFER_RESERVED6] = parameters[3];
    m_Parameters[ZPX_BUFFER_MATRIX] = 0; // the address it came from means nothing here
    m_Matrix = matrix;
    return ZPX_OK;
}

int ZPX_PRIMITIVE_BUFFER::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* /*clonage*/)
{
    // A null source or one of another kind changes nothing and still counts as success.
    if (source == this || source == nullptr || !source->Is_Kind_Of(zpx_id::PRBF))
        return ZPX_OK;
    auto* other = static_cast<ZPX_PRIMITIVE_BUFFER*>(source);
    if (other->m_Vertices != nullptr)
    {
        if (Set_Parameter(ZPX_BUFFER_VERTICES, other->m_Capacity) != kHandle)
            return ZPX_ERROR_NO_MEMORY;
        // The whole capacity is copied, not just the vertices in use, since a later
        // Set_Vertex_Count may bring in vertices beyond the present count.
        if (other->m_Capacity > 0)
            std::memcpy(m_Vertices, other->m_Vertices, sizeof(ZPX_BUFFER_VERTEX) * size_t(other->m_Capacity));
    }
    m_Vertex_Count = other->m_Vertex_Count;
    m_Format = other->m_Format;
    // This takes over the stored matrix address as well, but drawing uses m_Matrix, copied next.
    // The lock state is not copied.
    std::memcpy(m_Parameters, other->m_Parameters, sizeof m_Parameters);
    m_Matrix = other->m_Matrix;
    return ZPX_OK;
}
