// Fuzz target of the scene-file reader ('STOR'): opens the bytes as a scene file, walks every chunk with
// the navigation operations, then reads the root object. A small holder class ('FZHD') reads slot lists
// and bare references, and the base classes are redirected to counted copies, so the objects a file can
// make are known and the holder cycles a file can describe are broken before everything is released.
#include "zpx/classdecl.h"
#include "zpx/endian.h"
#include "zpx/kernel.h"
#include "zpx/storage.h"
#include "zpx/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
std::unordered_set<ZPXC_DYNAMIC*>& Live()
{
    static std::unordered_set<ZPXC_DYNAMIC*> live;
    return live;
}

template <class Base> class Tracked : public Base
{
public:
    Tracked() { Live().insert(this); }
    ~Tracked() override { Live().erase(this); }
};

class Fuzz_Dynamic final : public Tracked<ZPXC_DYNAMIC>
{
public:
    ZPX_CLASS_RECORD;
};
class Fuzz_Namable final : public Tracked<ZPXC_NAMABLE>
{
public:
    ZPX_CLASS_RECORD;
};

// Holds objects of an 'itms' slot list and up to four bare references of a 'refs' chunk.
class Fuzz_Holder final : public Tracked<ZPXC_NAMABLE>
{
public:
    ZPX_CLASS_RECORD;
    ~Fuzz_Holder() override { Clear(); }

    void Clear()
    {
        for (ZPX_REFERENCE* item : m_Items)
            item->Release();
        m_Items.clear();
        for (ZPX_REFERENCE*& ref : m_Refs)
        {
            if (ref != nullptr)
                ref->Release();
            ref = nullptr;
        }
    }

    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override
    {
        if (id == ZPX_ID_OF("itms") && storage->List_Id() != 0)
        {
            int result = storage->Enter_List();
            while (result == 0)
            {
                ZPX_REFERENCE* item = nullptr;
                result = storage->Load_Object(&item);
                if (result != 0)
                    break;
                m_Items.push_back(item);
                result = storage->Next_Chunk();
            }
            storage->Leave_List();
            return result == ZPX_ERROR_NOT_FOUND ? 0 : result;
        }
        if (id == ZPX_ID_OF("refs") && storage->List_Id() == 0)
        {
            for (ZPX_REFERENCE*& ref : m_Refs)
            {
                if (storage->Tell() >= storage->Get_Size())
                    break;
                if (ref != nullptr)
                    ref->Release();
                ref = nullptr;
                int result = storage->Read_Reference(&ref, 0);
                if (result != 0)
                    return result;
            }
            return 0;
        }
        return ZPXC_NAMABLE::Load_Chunk(id, storage);
    }

private:
    std::vector<ZPX_REFERENCE*> m_Items;
    ZPX_REFERENCE* m_Refs[4] = {};
};

ZPX_CLASS_WITH(Fuzz_Dynamic, "FUZZ_DYNAMIC", ZPX_ID_OF("FZDY"), zpx_id::DYNA, ZPX_NO_FIELDS,
               &zpx_class_detail::Create<Fuzz_Dynamic>);
ZPX_CLASS_WITH(Fuzz_Namable, "FUZZ_NAMABLE", ZPX_ID_OF("FZNM"), zpx_id::NAME, ZPX_NO_FIELDS,
               &zpx_class_detail::Create<Fuzz_Namable>);
ZPX_CLASS_WITH(Fuzz_Holder, "FUZZ_HOLDER", ZPX_ID_OF("FZHD"), zpx_id::NAME, ZPX_NO_FIELDS,
               &zpx_class_detail::Create<Fuzz_Holder>);

ZPX_KERNEL* Setup()
{
    ZPX_KERNEL* kernel = nullptr;
    Zpx_Init_Library(&kernel);
    kernel->Add_Ref();
    kernel->Register_Class(&Fuzz_Dynamic::Class_Info);
    kernel->Register_Class(&Fuzz_Namable::Class_Info);
    kernel->Register_Class(&Fuzz_Holder::Class_Info);
    kernel->Redirect_Class(zpx_id::DYNA, Fuzz_Dynamic::Class_Info.Id);
    kernel->Redirect_Class(zpx_id::NAME, Fuzz_Namable::Class_Info.Id);
    return kernel;
}

// Visits every chunk with the navigation operations, reading each plain chunk's data in pieces.
void Walk(ZPX_STORAGE* storage, int depth)
{
    storage->Is_Object_Of(zpx_id::NAME);
    storage->Get_Stream_State(depth);
    storage->Get_Level();
    if (storage->List_Id() == 0)
    {
        uint8_t buffer[64];
        while (storage->Read(buffer, sizeof buffer) == sizeof buffer)
        {
        }
        storage->Seek(0, ZPX_SEEK_SET);
        return;
    }
    if (storage->Enter_List() == 0)
    {
        do
            Walk(storage, depth + 1);
        while (storage->Next_Chunk() == 0);
    }
    storage->Leave_List();
}

// Holder cycles a file can describe (an object holding itself through a reference, a plug or its custom
// slot) would keep those objects alive: empty every tracked object first.
void Break_Cycles()
{
    std::vector<ZPXC_DYNAMIC*> objects(Live().begin(), Live().end());
    for (ZPXC_DYNAMIC* object : objects)
        object->Add_Ref();
    for (ZPXC_DYNAMIC* object : objects)
    {
        if (object->Is_Class(Fuzz_Holder::Class_Info.Id))
            static_cast<Fuzz_Holder*>(object)->Clear();
        while (object->Plug_Count() > 0)
            object->Remove_Plug(object->Plug_Count() - 1);
        object->Set_Custom(nullptr);
    }
    for (ZPXC_DYNAMIC* object : objects)
        object->Release();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZPX_KERNEL* kernel = Setup();
    auto* storage = static_cast<ZPX_STORAGE*>(kernel->Create_Object(zpx_id::STOR));
    if (storage == nullptr)
        return 0;
    storage->Add_Ref();
    ZPX_MEMORY_STREAM* stream = Zpx_Create_Memory_Stream(kernel);
    if (stream == nullptr)
    {
        storage->Release();
        return 0;
    }
    stream->Add_Ref();
    stream->Open(data, static_cast<uint32_t>(size), 0);
    ZPX_REFERENCE* root = nullptr;
    int opened = storage->Open(stream);
    stream->Release();
    if (opened == 0)
    {
        Walk(storage, 0);
        storage->Load_Object(&root);
    }
    storage->Release();
    if (root != nullptr)
    {
        Break_Cycles();
        root->Release();
    }
    return 0;
}
