// The static collision of a level ('CSTC'): welded vertices and planes, faces with their elements and a face
// octree, as the static builder makes them. Queries run through the collision mesh it derives from: the
// triangles of its faces are given to the mesh whenever the members change.
//
// Its class record hangs under the collision base ('COLL'), not under the triangle mesh ('CLMH'): a kind test
// for 'CLMH' (the sources the static builder welds, the meshes a tool reads triangles from) does not take a
// static collision, whatever this core's classes share in their code.
//
// Stored as one data chunk 'cstt' (engine-core/docs/chunks.md); the elements are object references.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"
#include "zpx/collision.h"
#include "zpx/storage.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace
{
constexpr ZPX_ID kStaticChunk = ZPX_ID_OF("cstt");
// Counts are 32-bit: a member holds whatever the static builder makes of a level (a flat level's octree lists
// tens of millions of face numbers). What a stored chunk may claim is bounded by the chunk's own size.
constexpr uint32_t kMaxCount = 0x7FFFFFFFu;

ZPX_REGISTER_CORE_CLASS(ZPX_STATIC_COLLISION::Class_Info);
} // namespace

struct ZPX_STATIC_COLLISION::Static_Data
{
    std::vector<ZPX_VECTOR> vertices;
    std::vector<ZPX_PLANE> planes;
    std::vector<ZPX_STATIC_COLLISION_FACE> faces;
    std::vector<uint32_t> face_elements;
    std::vector<ZPX_REFERENCE*> elements; // held
    std::vector<ZPX_STATIC_OCTREE_NODE> nodes;
    std::vector<uint32_t> node_faces;
    ZPX_VECTOR box[2] = {};

    void Release_Elements()
    {
        for (ZPX_REFERENCE* element : elements)
            if (element != nullptr)
                element->Release();
        elements.clear();
    }
};

namespace
{
// Every number the members hold, checked against the counts; the first fault is logged.
bool Check_Static(const ZPX_STATIC_COLLISION_DATA& data)
{
    for (int32_t f = 0; f < data.Face_Count; ++f)
    {
        const ZPX_STATIC_COLLISION_FACE& face = data.Faces[f];
        for (uint32_t v : face.Vertex)
            if (v >= uint32_t(data.Vertex_Count))
            {
                zpx_core::Core_Log("ZPX_STATIC_COLLISION: face %d names vertex %u of %d", f, v, data.Vertex_Count);
                return false;
            }
        if (face.Plane >= uint32_t(data.Plane_Count))
        {
            zpx_core::Core_Log("ZPX_STATIC_COLLISION: face %d names plane %u of %d", f, face.Plane, data.Plane_Count);
            return false;
        }
        if (data.Face_Elements != nullptr && data.Face_Elements[f] > uint32_t(data.Element_Count))
        {
            zpx_core::Core_Log("ZPX_STATIC_COLLISION: face %d names element %u of %d", f, data.Face_Elements[f],
                               data.Element_Count);
            return false;
        }
    }
    for (int32_t n = 0; n < data.Node_Count; ++n)
    {
        const ZPX_STATIC_OCTREE_NODE& node = data.Nodes[n];
        if (node.Words[0] != 0)
        {
            // Children come after their parent in the depth-first order: no record can loop back.
            for (uint32_t child : node.Words)
                if (child <= uint32_t(n) || child >= uint32_t(data.Node_Count))
                {
                    zpx_core::Core_Log("ZPX_STATIC_COLLISION: octree record %d names child %u of %d", n, child,
                                       data.Node_Count);
                    return false;
                }
        }
        else if (uint64_t(node.Words[2]) + node.Words[1] > uint64_t(data.Node_Face_Count))
        {
            zpx_core::Core_Log("ZPX_STATIC_COLLISION: octree leaf %d runs past the face numbers", n);
            return false;
        }
    }
    for (int32_t i = 0; i < data.Node_Face_Count; ++i)
        if (data.Node_Faces[i] >= uint32_t(data.Face_Count))
        {
            zpx_core::Core_Log("ZPX_STATIC_COLLISION: the octree names face %u of %d", data.Node_Faces[i],
                               data.Face_Count);
            return false;
        }
    return true;
}

template <class T> bool Counted(const T* items, int32_t count)
{
    return count >= 0 && uint32_t(count) <= kMaxCount && (count == 0 || items != nullptr);
}
} // namespace

ZPX_STATIC_COLLISION::ZPX_STATIC_COLLISION() : m_Static(new (std::nothrow) Static_Data()) {}

ZPX_STATIC_COLLISION::~ZPX_STATIC_COLLISION()
{
    if (m_Static != nullptr)
        m_Static->Release_Elements();
    delete m_Static;
}

ZPX_CLASS(ZPX_STATIC_COLLISION, zpx_id::CSTC, zpx_id::COLL, ZPX_NO_FIELDS);

int ZPX_STATIC_COLLISION::Set_Static(const ZPX_STATIC_COLLISION_DATA* data)
{
    if (m_Static == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    if (data == nullptr || !Counted(data->Vertices, data->Vertex_Count) || !Counted(data->Planes, data->Plane_Count) ||
        !Counted(data->Faces, data->Face_Count) || !Counted(data->Elements, data->Element_Count) ||
        !Counted(data->Nodes, data->Node_Count) || !Counted(data->Node_Faces, data->Node_Face_Count))
        return ZPX_ERROR_FAILED;
    if (!Check_Static(*data))
        return ZPX_ERROR_BAD_DATA;
    try
    {
        Static_Data fresh;
        fresh.vertices.assign(data->Vertices, data->Vertices + data->Vertex_Count);
        fresh.planes.assign(data->Planes, data->Planes + data->Plane_Count);
        fresh.faces.assign(data->Faces, data->Faces + data->Face_Count);
        if (data->Face_Elements != nullptr)
            fresh.face_elements.assign(data->Face_Elements, data->Face_Elements + data->Face_Count);
        else
            fresh.face_elements.assign(size_t(data->Face_Count), 0u);
        fresh.nodes.assign(data->Nodes, data->Nodes + data->Node_Count);
        fresh.node_faces.assign(data->Node_Faces, data->Node_Faces + data->Node_Face_Count);
        fresh.elements.assign(data->Elements, data->Elements + data->Element_Count);
        for (ZPX_REFERENCE* element : fresh.elements)
            if (element != nullptr)
                element->Add_Ref();
        fresh.box[0] = data->Box[0];
        fresh.box[1] = data->Box[1];
        m_Static->Release_Elements();
        std::swap(*m_Static, fresh);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    // The triangles the queries run on.
    static_assert(sizeof(ZPX_STATIC_COLLISION_FACE) == 4 * sizeof(uint32_t));
    return Set_Triangles(m_Static->vertices.data(), int32_t(m_Static->vertices.size()),
                         reinterpret_cast<const uint32_t*>(m_Static->faces.data()), 4, int32_t(m_Static->faces.size()));
}

ZPX_STATIC_COLLISION_DATA ZPX_STATIC_COLLISION::Get_Static() const
{
    ZPX_STATIC_COLLISION_DATA data;
    if (m_Static == nullptr)
        return data;
    data.Vertices = m_Static->vertices.data();
    data.Vertex_Count = int32_t(m_Static->vertices.size());
    data.Planes = m_Static->planes.data();
    data.Plane_Count = int32_t(m_Static->planes.size());
    data.Faces = m_Static->faces.data();
    data.Face_Elements = m_Static->face_elements.data();
    data.Face_Count = int32_t(m_Static->faces.size());
    data.Elements = m_Static->elements.data();
    data.Element_Count = int32_t(m_Static->elements.size());
    data.Nodes = m_Static->nodes.data();
    data.Node_Count = int32_t(m_Static->nodes.size());
    data.Node_Faces = m_Static->node_faces.data();
    data.Node_Face_Count = int32_t(m_Static->node_faces.size());
    data.Box[0] = m_Static->box[0];
    data.Box[1] = m_Static->box[1];
    return data;
}

ZPX_REFERENCE* ZPX_STATIC_COLLISION::Get_Face_Element(int face) const
{
    if (m_Static == nullptr || face < 0 || size_t(face) >= m_Static->face_elements.size())
        return nullptr;
    uint32_t index = m_Static->face_elements[size_t(face)];
    return index == 0 ? nullptr : m_Static->elements[index - 1];
}

// Chunk 'cstt': u32 counts of vertices, planes, faces, elements, octree records and octree face numbers;
// the vertices (4 floats each), the planes (4 floats), the faces (4 u32), the face elements (u32 each), the
// element references, the octree records (8 u32), the face numbers, and the box (8 floats).
int ZPX_STATIC_COLLISION::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    // Without static members the object is stored as the collision mesh it derives from (triangles given
    // directly). With them the triangles are made again from the faces when the object is read: the mesh's
    // own chunks are not written.
    if (m_Static == nullptr || m_Static->faces.empty())
        return ZPX_COLLISION_MESH::Save_Chunks(builder);
    int result = ZPX_COLLISION::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    const Static_Data& s = *m_Static;
    const uint64_t chunk_bytes = 24 + 16 * uint64_t(s.vertices.size() + s.planes.size() + s.faces.size()) +
                                 4 * uint64_t(s.faces.size()) + 4 * uint64_t(s.elements.size()) +
                                 32 * uint64_t(s.nodes.size()) + 4 * uint64_t(s.node_faces.size()) + 32;
    if (chunk_bytes > 0xFFFF0000u)
    {
        zpx_core::Core_Log("ZPX_STATIC_COLLISION: %llu bytes of members do not fit one chunk",
                           static_cast<unsigned long long>(chunk_bytes));
        return ZPX_ERROR_FAILED;
    }
    zpx_core::Chunk_Writer head;
    head.U32(uint32_t(s.vertices.size()));
    head.U32(uint32_t(s.planes.size()));
    head.U32(uint32_t(s.faces.size()));
    head.U32(uint32_t(s.elements.size()));
    head.U32(uint32_t(s.nodes.size()));
    head.U32(uint32_t(s.node_faces.size()));
    for (const ZPX_VECTOR& v : s.vertices)
    {
        head.F32(v.x);
        head.F32(v.y);
        head.F32(v.z);
        head.F32(v.w);
    }
    for (const ZPX_PLANE& p : s.planes)
    {
        head.F32(p.a);
        head.F32(p.b);
        head.F32(p.c);
        head.F32(p.d);
    }
    for (const ZPX_STATIC_COLLISION_FACE& f : s.faces)
    {
        for (uint32_t v : f.Vertex)
            head.U32(v);
        head.U32(f.Plane);
    }
    for (uint32_t e : s.face_elements)
        head.U32(e);
    // The references are written straight after the bytes so far, then the rest.
    builder->Begin_Chunk(kStaticChunk, 0);
    result = builder->Write(head.Data().data(), uint32_t(head.Data().size()));
    for (ZPX_REFERENCE* element : s.elements)
        if (result == ZPX_OK)
            result = builder->Write_Reference(element);
    zpx_core::Chunk_Writer tail;
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t value)
    {
        uint8_t word[4];
        zpx_le::Put_U32(word, value);
        bytes.insert(bytes.end(), word, word + 4);
    };
    for (const ZPX_STATIC_OCTREE_NODE& node : s.nodes)
        for (uint32_t w : node.Words)
            put(w);
    for (uint32_t f : s.node_faces)
        put(f);
    for (const ZPX_VECTOR& corner : s.box)
        for (float value : {corner.x, corner.y, corner.z, corner.w})
        {
            uint32_t word;
            std::memcpy(&word, &value, 4);
            put(word);
        }
    if (result == ZPX_OK)
        result = builder->Write(bytes.data(), uint32_t(bytes.size()));
    int end = builder->End_Chunk();
    return result != ZPX_OK ? result : end;
}

int ZPX_STATIC_COLLISION::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kStaticChunk || storage->List_Id() != 0)
        return ZPX_COLLISION_MESH::Load_Chunk(id, storage);
    uint32_t size = storage->Get_Size();
    int result = zpx_core::Read_Chunk_Header(storage, id);
    if (result != ZPX_OK)
        return result;
    uint8_t count_bytes[24];
    if (!zpx_core::Read_Exact(storage, count_bytes, sizeof count_bytes))
        return ZPX_ERROR_BAD_DATA;
    uint32_t counts[6];
    for (int k = 0; k < 6; ++k)
    {
        counts[k] = zpx_le::Get_U32(count_bytes + 4 * k);
        if (counts[k] > kMaxCount)
            counts[0] = kMaxCount + 1;
    }
    uint64_t need = 24 + 16 * (uint64_t(counts[0]) + counts[1] + counts[2]) + 4 * uint64_t(counts[2]) +
                    4 * uint64_t(counts[3]) + 32 * uint64_t(counts[4]) + 4 * uint64_t(counts[5]) + 32;
    if (counts[0] > kMaxCount || need > size)
    {
        zpx_core::Core_Log("ZPX_STATIC_COLLISION: chunk 'cstt' of %u bytes cannot hold its members", size);
        return ZPX_ERROR_BAD_DATA;
    }
    try
    {
        auto read_words = [&](std::vector<uint32_t>& out, size_t count)
        {
            std::vector<uint8_t> raw(count * 4);
            if (count != 0 && !zpx_core::Read_Exact(storage, raw.data(), uint32_t(raw.size())))
                return false;
            out.resize(count);
            for (size_t i = 0; i < count; ++i)
                out[i] = zpx_le::Get_U32(raw.data() + 4 * i);
            return true;
        };
        auto as_float = [](uint32_t word)
        {
            float value;
            std::memcpy(&value, &word, 4);
            return value;
        };
        std::vector<uint32_t> words;
        std::vector<ZPX_VECTOR> vertices(counts[0]);
        std::vector<ZPX_PLANE> planes(counts[1]);
        std::vector<ZPX_STATIC_COLLISION_FACE> faces(counts[2]);
        std::vector<uint32_t> face_elements;
        if (!read_words(words, 4 * size_t(counts[0])))
            return ZPX_ERROR_BAD_DATA;
        for (size_t i = 0; i < counts[0]; ++i)
            vertices[i] = ZPX_VECTOR(as_float(words[4 * i]), as_float(words[4 * i + 1]), as_float(words[4 * i + 2]),
                                     as_float(words[4 * i + 3]));
        if (!read_words(words, 4 * size_t(counts[1])))
            return ZPX_ERROR_BAD_DATA;
        for (size_t i = 0; i < counts[1]; ++i)
            planes[i] = ZPX_PLANE(as_float(words[4 * i]), as_float(words[4 * i + 1]), as_float(words[4 * i + 2]),
                                  as_float(words[4 * i + 3]));
        if (!read_words(words, 4 * size_t(counts[2])))
            return ZPX_ERROR_BAD_DATA;
        for (size_t i = 0; i < counts[2]; ++i)
            faces[i] = {{words[4 * i], words[4 * i + 1], words[4 * i + 2]}, words[4 * i + 3]};
        if (!read_words(face_elements, counts[2]))
            return ZPX_ERROR_BAD_DATA;
        std::vector<ZPX_REFERENCE*> elements(counts[3], nullptr);
        auto release = [&elements]()
        {
            for (ZPX_REFERENCE* element : elements)
                if (element != nullptr)
                    element->Release();
        };
        for (size_t i = 0; i < counts[3]; ++i)
            if ((result = storage->Read_Reference(&elements[i])) != ZPX_OK)
            {
                release();
                return result;
            }
        std::vector<ZPX_STATIC_OCTREE_NODE> nodes(counts[4]);
        std::vector<uint32_t> node_faces;
        bool ok = read_words(words, 8 * size_t(counts[4]));
        for (size_t i = 0; ok && i < counts[4]; ++i)
            for (int k = 0; k < 8; ++k)
                nodes[i].Words[k] = words[8 * i + size_t(k)];
        ok = ok && read_words(node_faces, counts[5]) && read_words(words, 8);
        ZPX_STATIC_COLLISION_DATA data;
        if (ok)
        {
            data.Box[0] = ZPX_VECTOR(as_float(words[0]), as_float(words[1]), as_float(words[2]), as_float(words[3]));
            data.Box[1] = ZPX_VECTOR(as_float(words[4]), as_float(words[5]), as_float(words[6]), as_float(words[7]));
            data.Vertices = vertices.data();
            data.Vertex_Count = int32_t(counts[0]);
            data.Planes = planes.data();
            data.Plane_Count = int32_t(counts[1]);
            data.Faces = faces.data();
            data.Face_Elements = face_elements.data();
            data.Face_Count = int32_t(counts[2]);
            data.Elements = elements.data();
            data.Element_Count = int32_t(counts[3]);
            data.Nodes = nodes.data();
            data.Node_Count = int32_t(counts[4]);
            data.Node_Faces = node_faces.data();
            data.Node_Face_Count = int32_t(counts[5]);
            result = Set_Static(&data);
        }
        else
            result = ZPX_ERROR_BAD_DATA;
        release(); // Set_Static took its own references
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
}

int ZPX_STATIC_COLLISION::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_COLLISION_MESH::Copy(source, clonage);
    if (result != ZPX_OK || source == this || source == nullptr || !source->Is_Kind_Of(zpx_id::CSTC))
        return result;
    ZPX_STATIC_COLLISION_DATA data = static_cast<ZPX_STATIC_COLLISION*>(source)->Get_Static();
    // Without static members the source is a plain triangle mesh (as Save_Chunks stores it): taking its empty
    // members would wipe the triangles the mesh copy just took, and the clone would collide with nothing.
    if (data.Face_Count == 0)
        return result;
    return Set_Static(&data);
}
