// Test helpers for the scene-file reader and writer: chunk bytes written by hand, a storage opened on them, a
// small test class ('TLDR') that holds fields of every type, a slot list, references and progressive
// levels, counting its live instances.
#pragma once

#include "engine-core/CoreTestSupport.h"
#include "zpx/endian.h"
#include "zpx/kernel.h"
#include "zpx/storage.h"
#include "zpx/stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>
#include <zlib.h>

namespace storage_test
{
using Bytes = std::vector<uint8_t>;

using core_test::Kernel;

// ---------------------------------------------------------------------------------------------------------
// Chunk bytes

inline ZPX_ID Id(const char* text)
{
    return ZPX_MAKE_ID(text[0], text[1], text[2], text[3]);
}

inline Bytes U32(uint32_t value)
{
    Bytes out(4);
    zpx_le::Put_U32(out.data(), value);
    return out;
}

inline Bytes Text(const char* text)
{
    return Bytes(text, text + std::strlen(text) + 1);
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

/// A plain chunk: header, data, and a zero pad byte after an odd size.
inline Bytes Chunk(ZPX_ID id, const Bytes& data)
{
    Bytes out = Cat({U32(id), U32(static_cast<uint32_t>(data.size())), data});
    if (data.size() & 1)
        out.push_back(0);
    return out;
}
inline Bytes Chunk(const char* id, const Bytes& data)
{
    return Chunk(Id(id), data);
}

/// A list of the given type holding the chunks in order ("LIST", or "RIFF" for the outermost).
inline Bytes List(const char* type, std::initializer_list<Bytes> chunks, const char* container = "LIST")
{
    Bytes contents = Cat(chunks);
    return Cat({U32(Id(container)), U32(static_cast<uint32_t>(contents.size() + 4)), U32(Id(type)), contents});
}

/// The version chunk of the current writer (1.8.1015.81).
inline Bytes Version(uint16_t w0 = 8, uint16_t w1 = 1, uint16_t w2 = 81, uint16_t w3 = 1015)
{
    Bytes data(40, 0);
    zpx_le::Put_U16(&data[0], w0);
    zpx_le::Put_U16(&data[2], w1);
    zpx_le::Put_U16(&data[4], w2);
    zpx_le::Put_U16(&data[6], w3);
    std::memcpy(&data[8], "$zpx.ver", 9);
    std::memcpy(&data[17], "1.8.1015.81", 12);
    return Chunk("QS.v", data);
}

/// A whole file: the "RIFF" list of the root, the version chunk first.
inline Bytes File(const char* type, std::initializer_list<Bytes> chunks)
{
    Bytes contents = Cat({Version(), Cat(chunks)});
    return Cat({U32(Id("RIFF")), U32(static_cast<uint32_t>(contents.size() + 4)), U32(Id(type)), contents});
}

inline Bytes Define(uint32_t index)
{
    return Chunk("def!", U32(index));
}

/// A data chunk of the test class: u16 version 1, u16 0, then the bytes.
inline Bytes Data(const char* id, const Bytes& payload, uint16_t version = 1)
{
    Bytes header(4, 0);
    zpx_le::Put_U16(&header[0], version);
    return Chunk(id, Cat({header, payload}));
}

/// Compresses the lists directly inside a file's outermost list into 'zip!' chunks, as the progressive
/// writer does: one raw deflate stream, a sync flush at the end of each chunk. Other chunks stay as they
/// are. Returns the compressed parts too, so a test can check they depend on each other.
inline Bytes Zip_File(const Bytes& file, std::vector<Bytes>* compressed_parts = nullptr)
{
    z_stream stream = {};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes contents;
    size_t end = 8 + zpx_le::Get_U32(&file[4]);
    for (size_t pos = 12; pos < end;)
    {
        ZPX_ID id = zpx_le::Get_U32(&file[pos]);
        uint32_t size = zpx_le::Get_U32(&file[pos + 4]);
        size_t next = pos + 8 + size + (size & 1);
        if (id != Id("LIST"))
        {
            contents.insert(contents.end(), file.begin() + long(pos), file.begin() + long(next));
            pos = next;
            continue;
        }
        Bytes out(size + size / 1000 + 64);
        stream.next_in = const_cast<Bytef*>(&file[pos + 12]);
        stream.avail_in = size - 4;
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_SYNC_FLUSH);
        out.resize(out.size() - stream.avail_out);
        if (compressed_parts)
            compressed_parts->push_back(out);
        Bytes data = Cat({U32(zpx_le::Get_U32(&file[pos + 8])), U32(size), out});
        Bytes chunk = Chunk("zip!", data);
        contents.insert(contents.end(), chunk.begin(), chunk.end());
        pos = next;
    }
    deflateEnd(&stream);
    return Cat({U32(Id("RIFF")), U32(static_cast<uint32_t>(contents.size() + 4)),
                Bytes(file.begin() + 8, file.begin() + 12), contents});
}

/// A held storage opened on the bytes through the core's memory stream; the result of Open in *result.
inline ZPX_STORAGE* Open_Storage(const Bytes& bytes, int* result)
{
    auto* storage = static_cast<ZPX_STORAGE*>(Kernel()->Create_Object(zpx_id::STOR));
    storage->Add_Ref();
    ZPX_MEMORY_STREAM* stream = Zpx_Create_Memory_Stream(Kernel());
    stream->Add_Ref();
    // A copy: a fresh block of exactly the file's size, so the sanitizer sees any read past it.
    stream->Open(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
    *result = storage->Open(stream);
    stream->Release();
    return storage;
}

// ---------------------------------------------------------------------------------------------------------
// The test class 'TLDR'

struct Color
{
    float r, g, b, a;
};
struct Sphere
{
    float x, y, z, w, radius;
};
struct Transform
{
    float m[16];
    uint32_t flags;
};

constexpr ZPX_ID kHolder = ZPX_ID_OF("TLDR");
constexpr ZPX_ID kFlag = ZPX_MAKE_ID(0x01, 'f', 'l', 'g');
constexpr ZPX_ID kCount = ZPX_MAKE_ID(0x21, 'c', 'n', 't');
constexpr ZPX_ID kScale = ZPX_MAKE_ID(0x41, 's', 'c', 'l');
constexpr ZPX_ID kColor = ZPX_MAKE_ID(0x24, 'c', 'o', 'l');
constexpr ZPX_ID kSphere = ZPX_MAKE_ID(0x05, 's', 'p', 'h');
constexpr ZPX_ID kXfr = ZPX_MAKE_ID(0x11, 'x', 'f', 'r');
constexpr ZPX_ID kLabel = ZPX_MAKE_ID('@', 'l', 'b', 'l');
constexpr ZPX_ID kItems = ZPX_ID_OF("itms");
constexpr ZPX_ID kRefs = ZPX_ID_OF("refs");
constexpr ZPX_ID kWalkOut = ZPX_ID_OF("out!");

/// Holds: fields of every type; 'itms', a slot list of owned objects; 'refs', a data chunk of up to four
/// bare references; progressive levels (chunks 'lv00'..'lv99') recorded in arrival order; 'out!', which
/// leaves lists and does not come back. Its Save_Chunks can be told to fail.
class Holder : public ZPXC_NAMABLE
{
public:
    static int Live;
    static const ZPX_CLASS_INFO* Info();

    Holder()
    {
        ++Live;
        Reset_Fields();
    }
    ~Holder() override
    {
        --Live;
        Clear();
    }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return Info(); }

    void Clear()
    {
        for (ZPX_REFERENCE* item : Items)
            item->Release();
        Items.clear();
        for (ZPX_REFERENCE*& ref : Refs)
        {
            if (ref)
                ref->Release();
            ref = nullptr;
        }
        Ref_Count = 0;
    }
    void Add_Item(ZPX_REFERENCE* item)
    {
        item->Add_Ref();
        Items.push_back(item);
    }
    void Set_Ref(int slot, ZPX_REFERENCE* object)
    {
        if (object)
            object->Add_Ref();
        if (Refs[slot])
            Refs[slot]->Release();
        Refs[slot] = object;
        Ref_Count = std::max(Ref_Count, slot + 1);
    }

    int Save_Chunks(ZPX_STORE_BUILDER* builder) override
    {
        if (Fail_Save)
            return Fail_Save;
        int result = ZPXC_NAMABLE::Save_Chunks(builder);
        if (result == 0 && !Items.empty())
        {
            result = builder->Begin_List(kItems, nullptr);
            for (size_t i = 0; result == 0 && i < Items.size(); ++i)
                result = builder->Store_Object(Items[i]);
            if (result == 0)
                result = builder->End_List();
        }
        if (result == 0 && Ref_Count > 0)
        {
            builder->Begin_Chunk(kRefs, 0);
            uint8_t header[4] = {1, 0, 0, 0};
            result = builder->Write(header, 4);
            for (int i = 0; result == 0 && i < Ref_Count; ++i)
                result = builder->Write_Reference(Refs[i]);
            if (result == 0)
                result = builder->End_Chunk();
        }
        return result;
    }

    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override
    {
        int seen_before = Chunks_Seen++;
        if (id == kItems && storage->List_Id() != 0)
        {
            int result = storage->Enter_List();
            while (result == 0)
            {
                ZPX_REFERENCE* item = nullptr;
                result = storage->Load_Object(&item);
                if (result != 0)
                    break;
                Items.push_back(item); // the reference handed over is ours
                result = storage->Next_Chunk();
            }
            storage->Leave_List();
            return result == ZPX_ERROR_NOT_FOUND ? 0 : result;
        }
        if (id == kRefs && storage->List_Id() == 0)
        {
            uint8_t header[4];
            if (storage->Get_Size() < 4 || storage->Read(header, 4) != 4)
                return ZPX_ERROR_BAD_DATA;
            if (zpx_le::Get_U16(header) != 1)
                return ZPX_ERROR_BAD_DATA;
            // A partial last reference is read too, so that the reader reports it.
            int count = static_cast<int>((storage->Get_Size() - 4 + 3) / 4);
            if (count > 4)
                return ZPX_ERROR_BAD_DATA;
            for (int i = 0; i < count; ++i)
            {
                if (Refs[i])
                    Refs[i]->Release();
                Refs[i] = nullptr;
                int result = storage->Read_Reference(&Refs[i], Ref_Kind);
                if (result != 0)
                    return result;
            }
            Ref_Count = count;
            return 0;
        }
        if (id == kWalkOut)
        {
            // Leaves as many lists as the chunk's first byte says, without coming back: the reader must
            // find its way back to this object's list by itself.
            uint8_t count = 0;
            if (storage->Read(&count, 1) != 1)
                return ZPX_ERROR_BAD_DATA;
            for (int i = 0; i < count; ++i)
                if (storage->Leave_List() != 0)
                    break;
            return 0;
        }
        if ((id & 0xffff) == ZPX_MAKE_ID('l', 'v', 0, 0))
        {
            Bytes data(storage->Get_Size());
            if (storage->Read(data.data(), static_cast<uint32_t>(data.size())) != data.size())
                return ZPX_ERROR_BAD_DATA;
            Levels.push_back({id, data, seen_before});
            return 0;
        }
        return ZPXC_NAMABLE::Load_Chunk(id, storage);
    }

    struct Level
    {
        ZPX_ID Id;
        Bytes Data;
        int Chunks_Seen_Before; // how many chunks the object had been given when the level came
    };

    int32_t m_Flag = 0;
    int32_t m_Count = 0;
    float m_Scale = 0;
    Color m_Color{};
    Sphere m_Sphere{};
    Transform m_Transform{};
    char* m_Label = nullptr;

    std::vector<ZPX_REFERENCE*> Items;
    ZPX_REFERENCE* Refs[4] = {};
    int Ref_Count = 0;
    std::vector<Level> Levels;
    int Chunks_Seen = 0;
    int Fail_Save = 0;
    static ZPX_ID Ref_Kind; // kind asked of Read_Reference
};

inline int Holder::Live = 0;
inline ZPX_ID Holder::Ref_Kind = 0;

inline const int32_t kDefaultFlag = 1;
inline const int32_t kDefaultCount = 7;
inline const float kDefaultScale = 0.5f;
inline const Color kDefaultColor = {0.25f, 0.5f, 0.75f, 1.0f};
inline const Sphere kDefaultSphere = {1, 2, 3, 1, 4};
inline const Transform kDefaultTransform = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0x301};
inline const char* const kDefaultLabel = "label";

inline ZPX_FIELD_INFO g_Holder_Fields[] = {
    {ZPX_FIELD_OFFSET(Holder, m_Flag), kFlag, "flag", &kDefaultFlag},
    {ZPX_FIELD_OFFSET(Holder, m_Count), kCount, "count", &kDefaultCount},
    {ZPX_FIELD_OFFSET(Holder, m_Scale), kScale, "scale", &kDefaultScale},
    {ZPX_FIELD_OFFSET(Holder, m_Color), kColor, "color", &kDefaultColor},
    {ZPX_FIELD_OFFSET(Holder, m_Sphere), kSphere, "sphere", &kDefaultSphere},
    {ZPX_FIELD_OFFSET(Holder, m_Transform), kXfr, "transform", &kDefaultTransform},
    {ZPX_FIELD_OFFSET(Holder, m_Label), kLabel, "label", &kDefaultLabel},
};

inline ZPX_REFERENCE* Create_Holder()
{
    return new (std::nothrow) Holder();
}

inline ZPX_CLASS_INFO g_Holder_Info = {kHolder,      nullptr, Create_Holder, "TEST_HOLDER", 7, g_Holder_Fields, nullptr,
                                       zpx_id::NAME, 0};
inline const ZPX_CLASS_INFO* Holder::Info()
{
    return &g_Holder_Info;
}

/// A plain material for the tests: the core's 'MATL' once it exists, else a stand-in registered under
/// that identifier (a named object without fields), so that writers and readers see a material.
class Stand_In_Material : public ZPXC_NAMABLE
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
};
inline ZPX_REFERENCE* Create_Stand_In_Material()
{
    return new (std::nothrow) Stand_In_Material();
}
inline ZPX_CLASS_INFO g_Stand_In_Material = {
    zpx_id::MATL, nullptr, Create_Stand_In_Material, "TEST_MATERIAL", 0, nullptr, nullptr, zpx_id::NAME, 0};
inline const ZPX_CLASS_INFO* Stand_In_Material::Get_Class_Info() const
{
    return &g_Stand_In_Material;
}

/// Registers the test classes once.
inline void Register_Test_Classes()
{
    ZPX_KERNEL* kernel = Kernel();
    if (kernel->Find_Class_Info(kHolder) == nullptr)
        kernel->Register_Class(&g_Holder_Info);
    if (kernel->Find_Class_Info(zpx_id::MATL) == nullptr)
        kernel->Register_Class(&g_Stand_In_Material);
}

inline Holder* New_Holder(const char* name = nullptr)
{
    auto* holder = static_cast<Holder*>(Kernel()->Create_Object(kHolder));
    holder->Add_Ref();
    if (name)
        holder->Set_Name(name);
    return holder;
}

inline const char* Name_Of(ZPX_REFERENCE* object)
{
    return object && object->Is_Kind_Of(zpx_id::NAME) ? static_cast<ZPXC_NAMABLE*>(object)->Get_Name() : nullptr;
}

/// Reads the root object of a file through a fresh storage; the object comes back held by the caller.
/// *skipped receives the storage's skip count.
inline ZPX_REFERENCE* Load(const Bytes& bytes, int* result, int* skipped = nullptr)
{
    ZPX_STORAGE* storage = Open_Storage(bytes, result);
    ZPX_REFERENCE* object = nullptr;
    if (*result == 0)
        *result = storage->Load_Object(&object);
    if (skipped)
        *skipped = storage->Skipped_Count();
    storage->Release();
    return object;
}

/// Reads the whole file as a binary string.
inline Bytes Read_File(const std::string& path)
{
    Bytes out;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        uint8_t buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.insert(out.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return out;
}

inline void Write_File(const std::string& path, const Bytes& bytes)
{
    if (FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}
} // namespace storage_test
