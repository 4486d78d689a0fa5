/*
 * Turns compiled draw data back into editable faces in two stages. The collectors walk a command
 * list or a command block and append plain face records to the caller's vectors, carrying material
 * and texture pointers without taking references. Check_New_Faces then compares those records with
 * the vertex arrays, and Append_New_Faces writes them into a geometry and takes the references.
 * The append does no range check of its own, so the check has to come before it. A collector that
 * fails leaves the faces gathered so far in the vectors, and the caller must discard them.
 */
#include "geometry/Complexify.h"

#include <cstring>
#include <new>
#include <utility>

namespace zpx_geometry
{
namespace
{

// A copy of count items allocated with the global operator new (what a geometry frees), or null.
template <class T> T* Copy_Array(const T* items, int32_t count, bool& failed)
{
    // An absent or empty array is a normal result, so failed stays untouched. It is only ever set,
    // never cleared, which lets one flag cover several copies in a row.
    if (items == nullptr || count <= 0)
        return nullptr;
    void* block = ::operator new(sizeof(T) * size_t(count), std::nothrow);
    if (block == nullptr)
    {
        failed = true;
        return nullptr;
    }
    std::memcpy(block, items, sizeof(T) * size_t(count));
    return static_cast<T*>(block);
}

// Each corner points at a pair in the stream, the vertex number first and the coordinate index
// second. The order of a, b and c becomes the face's winding.
NEW_FACE Make_Face(const FACE_STATE& state, const uint16_t* a, const uint16_t* b, const uint16_t* c)
{
    NEW_FACE face;
    face.State = state;
    face.Vertices[0] = a[0];
    face.Uvs[0] = a[1];
    face.Vertices[1] = b[0];
    face.Uvs[1] = b[1];
    face.Vertices[2] = c[0];
    face.Uvs[2] = c[1];
    return face;
}

} // namespace

int Collect_Primitive_Faces(const ZPX_PRIMITIVE_COMMAND* commands, int command_count, const uint16_t* stream,
                            size_t stream_values, std::vector<NEW_FACE>& faces, std::vector<ADDRESS_CHANGE>& addresses,
                            bool last_corner_first, bool stage0_only)
{
    // Lasts over the whole command list: a state command affects the draws after it, while faces
    // already made keep their own copy.
    FACE_STATE state;
    // Counts single values, not pairs, and never passes stream_values, so the unsigned
    // subtractions below cannot wrap.
    size_t at = 0; // next u16 value of the stream
    if (command_count > 0 && commands == nullptr)
        return GEOMETRY_BAD_INDEX;
    for (int c = 0; c < command_count; ++c)
    {
        const ZPX_PRIMITIVE_COMMAND& command = commands[c];
        switch (command.Op)
        {
        case ZPX_PRIM_TRIANGLES:
        case ZPX_PRIM_QUADS:
        {
            if (command.Value < 0)
                return GEOMETRY_BAD_INDEX;
            size_t n = size_t(command.Value);
            // Dividing what is left avoids an overflow in 2 * n. With 10 values left, 5 vertices
            // pass and 6 fail.
            if (n > (stream_values - at) / 2)
                return GEOMETRY_BAD_INDEX;
            const uint16_t* drawn = stream + at;
            if (command.Op == ZPX_PRIM_TRIANGLES)
                for (size_t k = 0; k < n / 3; ++k)
                    faces.push_back(Make_Face(state, drawn + 6 * k, drawn + 6 * k + 2, drawn + 6 * k + 4));
            else
                for (size_t q = 0; q < n / 4; ++q)
                {
                    // Four pairs, so a, b, c and d lie at offsets 0, 2, 4 and 6. Both faces share
                    // the edge between b and c.
                    const uint16_t* quad = drawn + 8 * q;
                    faces.push_back(Make_Face(state, quad, quad + 2, quad + 4));
                    if (last_corner_first)
                        faces.push_back(Make_Face(state, quad + 6, quad + 4, quad + 2));
                    else
                        faces.push_back(Make_Face(state, quad + 2, quad + 6, quad + 4));
                }
            // Moves by the drawn count, not by the faces made: a triangle list of 7 vertices gives
            // 2 faces but uses 14 values, which keeps the next draw aligned.
            at += 2 * n;
            break;
        }
        case ZPX_PRIM_STRIPS:
        {
            if (command.Value < 0)
                return GEOMETRY_BAD_INDEX;
            // Here the command's value counts strips. Each strip starts with its own length in two
            // values, low half first, so 5, 0 announces 5 vertices and gives 3 faces.
            for (intptr_t s = 0; s < command.Value; ++s)
            {
                if (stream_values - at < 2)
                    return GEOMETRY_BAD_INDEX;
                uint32_t length = uint32_t(stream[at]) | (uint32_t(stream[at + 1]) << 16);
                at += 2;
                if (length > (stream_values - at) / 2)
                    return GEOMETRY_BAD_INDEX;
                const uint16_t* drawn = stream + at;
                // Adding to k instead of subtracting from length keeps strips of 0 or 1 vertices
                // from wrapping to a huge count.
                for (uint32_t k = 0; k + 2 < length; ++k)
                {
                    const uint16_t* a = drawn + 2 * k;
                    // Every second strip triangle runs the other way round, so its corners are
                    // reordered to keep one winding. For k = 1 the vertices 1, 2, 3 become (2, 1,
                    // 3) or (3, 2, 1), the same cycle from another start.
                    if ((k & 1) == 0)
                        faces.push_back(Make_Face(state, a, a + 2, a + 4));
                    else if (last_corner_first)
                        faces.push_back(Make_Face(state, a + 4, a + 2, a));
                    else
                        faces.push_back(Make_Face(state, a + 2, a, a + 4));
                }
                at += 2 * size_t(length);
            }
            break;
        }
        default:
            if (stage0_only && (uint32_t(command.Op) >> 16) != 0)
                break; // the state of a later stage
            // The pointers are borrowed, so their owner must keep them alive until the faces are
            // appended. Address modes are only recorded with the texture current at that moment;
            // nothing is applied to the texture here.
            if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_TEXTURE))
                state.Texture = reinterpret_cast<ZPX_TEXTURE_UNIT*>(command.Object);
            else if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_MATERIAL))
                state.Material = reinterpret_cast<ZPX_MATERIAL*>(command.Object);
            else if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_BLEND))
                state.Blend = uint32_t(command.Value);
            else if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_ADDRESS_U))
                addresses.push_back({state.Texture, ZPX_PRIM_ADDRESS_U, int32_t(command.Value)});
            else if (Zpx_Is_State_Op(command.Op, ZPX_PRIM_ADDRESS_V))
                addresses.push_back({state.Texture, ZPX_PRIM_ADDRESS_V, int32_t(command.Value)});
            break;
        }
    }
    return GEOMETRY_OK;
}

int Collect_Block_Faces(const uint8_t* block, uint32_t block_size, const FACE_STATE& state,
                        std::vector<NEW_FACE>& faces, std::vector<uint32_t>& light_sets)
{
    uint32_t at = 0;
    while (at < block_size)
    {
        if (block_size - at < 4)
            return GEOMETRY_BAD_INDEX;
        uint32_t head;
        std::memcpy(&head, block + at, 4);
        uint32_t kind = head & ZPX_BLOCK_KIND_MASK;
        uint32_t size = Zpx_Block_Record_Size(kind);
        // A size of zero has to be refused as well, since the walk would otherwise stay on the
        // same record forever.
        if (size == 0 || block_size - at < size)
            return GEOMETRY_BAD_INDEX;
        // These comparisons depend on the numeric order of the kinds: drawing kinds come first,
        // and the lit ones are the upper part of them.
        if (kind <= ZPX_BLOCK_LIST_LIT)
        {
            // Unlit records are 4 bytes shorter, so only the lit kinds read a light set; for the
            // others it stays zero.
            ZPX_BLOCK_DRAW draw{};
            std::memcpy(&draw, block + at, kind >= ZPX_BLOCK_STRIP_LIT ? 12 : 8);
            uint32_t first = draw.First_Vertex();
            uint32_t n = draw.Vertex_Count();
            // The end may equal the limit because the last vertex is one below it: first 65530
            // with 6 vertices ends at 65535, which still fits 16 bits.
            if (first + n > uint32_t(ZPX_MAX_FACE_VERTICES))
                return GEOMETRY_BAD_INDEX;
            if (kind >= ZPX_BLOCK_STRIP_LIT)
                light_sets.push_back(draw.Light_Set);
            auto corner = [](uint32_t v) { return uint16_t(v); };
            if (kind == ZPX_BLOCK_STRIP || kind == ZPX_BLOCK_STRIP_LIT)
                for (uint32_t b = 0; b + 2 < n; ++b)
                {
                    NEW_FACE face;
                    face.State = state;
                    uint16_t v0 = corner(first + b), v1 = corner(first + b + 1), v2 = corner(first + b + 2);
                    // With first = 10 and b = 1, the vertices 11, 12, 13 become 12, 11, 13.
                    if (b & 1)
                        std::swap(v0, v1);
                    face.Vertices[0] = face.Uvs[0] = v0;
                    face.Vertices[1] = face.Uvs[1] = v1;
                    face.Vertices[2] = face.Uvs[2] = v2;
                    faces.push_back(face);
                }
            else
                for (uint32_t b = 0; b < n / 3; ++b)
                {
                    NEW_FACE face;
                    face.State = state;
                    for (int k = 0; k < 3; ++k)
                        face.Vertices[k] = face.Uvs[k] = corner(first + 3 * b + uint32_t(k));
                    faces.push_back(face);
                }
        }
        at += size;
    }
    return GEOMETRY_OK;
}

int Copy_Vertex_Data(const ZPX_VERTEX_DATA& source, ZPX_VERTEX_DATA& target, bool sphere_words)
{
    // All four copies are made before the target is touched, so a failure can free them and leave
    // it as it was. The target must arrive without arrays, since its pointers are overwritten and
    // not freed.
    bool failed = false;
    ZPX_VECTOR* positions = Copy_Array(source.Positions, source.Position_Count, failed);
    ZPX_UV* uvs = Copy_Array(source.Uv[0].Items, source.Uv[0].Count, failed);
    ZPX_VECTOR* normals = Copy_Array(source.Normals, source.Normal_Count, failed);
    ZPX_VERTEX_COLOR* colors = Copy_Array(source.Colors, source.Color_Count, failed);
    if (failed)
    {
        ::operator delete(positions);
        ::operator delete(uvs);
        ::operator delete(normals);
        ::operator delete(colors);
        return GEOMETRY_NO_MEMORY;
    }
    target.Components = source.Components;
    target.Update_Flags = source.Update_Flags;
    target.Core_Word = source.Core_Word;
    target.Positions = positions;
    // The count follows the copied pointer, so a source with a count but no array gives zero
    // instead of a count over null.
    target.Position_Count = positions != nullptr ? source.Position_Count : 0;
    target.Uv[0].Items = uvs;
    target.Uv[0].Count = uvs != nullptr ? source.Uv[0].Count : 0;
    target.Normals = normals;
    target.Normal_Count = normals != nullptr ? source.Normal_Count : 0;
    target.Colors = colors;
    target.Color_Count = colors != nullptr ? source.Color_Count : 0;
    if (sphere_words)
        target.Sphere = source.Sphere;
    return GEOMETRY_OK;
}

int Check_New_Faces(const std::vector<NEW_FACE>& faces, const ZPX_VERTEX_DATA& data)
{
    for (const NEW_FACE& face : faces)
        for (int k = 0; k < 3; ++k)
        {
            if (int32_t(face.Vertices[k]) >= data.Position_Count)
                return GEOMETRY_BAD_INDEX;
            // Without channel 0 entries the coordinate indices are accepted unchecked, whereas a
            // vertex count of zero rejects any face.
            if (data.Uv[0].Count > 0 && int32_t(face.Uvs[k]) >= data.Uv[0].Count)
                return GEOMETRY_BAD_INDEX;
        }
    return GEOMETRY_OK;
}

int Append_New_Faces(ZPX_COMPLEX_GEOM* geometry, const std::vector<NEW_FACE>& faces, bool wireframe)
{
    if (faces.empty())
        return GEOMETRY_OK;
    if (faces.size() > size_t(INT32_MAX))
        return GEOMETRY_NO_MEMORY;
    // Must be read before the array grows, as it marks where the new records start.
    int first = geometry->Face_Count();
    if (geometry->Add_Faces(int(faces.size())) != 0)
        return GEOMETRY_NO_MEMORY;
    // Fetched after the growth, so the pointer belongs to the enlarged array.
    ZPX_FACE* records = geometry->Get_Faces() + first;
    for (size_t i = 0; i < faces.size(); ++i)
    {
        const NEW_FACE& from = faces[i];
        ZPX_FACE& face = records[i];
        // Fields not set below, such as the later texture stages, must read as null or zero.
        std::memset(static_cast<void*>(&face), 0, sizeof face);
        if (wireframe)
        {
            face.Wire_Color[2] = 1.0f;
            face.Wire_Color[3] = 1.0f;
            face.Wire_Flag = 1;
        }
        if (from.State.Texture != nullptr)
        {
            face.Textures[0] = from.State.Texture;
            // Each face holds its own reference: three faces with one texture add three, matching
            // the release when each face is removed.
            reinterpret_cast<ZPX_REFERENCE*>(face.Textures[0])->Add_Ref();
        }
        face.Material = from.State.Material;
        if (face.Material != nullptr)
            reinterpret_cast<ZPX_REFERENCE*>(face.Material)->Add_Ref();
        // A blend of 0x00050002 gives A = 2 and B = 5.
        face.Blend_A[0] = from.State.Blend & 0xffffu;
        face.Blend_B[0] = from.State.Blend >> 16;
        for (int k = 0; k < 3; ++k)
        {
            face.Corners[k] = from.Vertices[k];
            face.Uv[0][k] = from.Uvs[k];
        }
    }
    return GEOMETRY_OK;
}

} // namespace zpx_geometry
