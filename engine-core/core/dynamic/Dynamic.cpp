// The core's base classes: 'SELF', 'PLUG', 'DYNA' (fields, plugs, custom slot) and 'NAME'.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"
#include "zpx/classdecl.h"
#include "zpx/endian.h"
#include "zpx/field_text.h"
#include "zpx/storage.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
// A bare reference object and a bare plug-in: the classes 'SELF' and 'PLUG' themselves.
class Self_Object final : public ZPXC_REFERENCE
{
public:
    ZPX_CLASS_RECORD;
};

class Plugin_Object final : public ZPXC_PLUGIN
{
public:
    ZPX_CLASS_RECORD;
};

ZPX_REFERENCE* Create_Self()
{
    return new (std::nothrow) Self_Object();
}
ZPX_REFERENCE* Create_Plugin()
{
    return new (std::nothrow) Plugin_Object();
}

// The name field is set only through Set_Name; it has no default.
class Namable_Fields : public ZPXC_NAMABLE
{
public:
    static uint32_t Name_Offset() { return ZPX_FIELD_OFFSET(Namable_Fields, m_Name); }
};
// The offset of 0 is a placeholder that g_Field_Offset_Init overwrites at start-up. The null
// default makes Reset_Fields pass over the name, so resetting an object keeps it.
ZPX_FIELD_INFO g_Namable_Fields[] = {{0, zpx_field::Name, "name", nullptr}};

// Dynamic initialisers in one source file run from top to bottom. This object therefore stands
// above the registrations and class records, so that the name's real offset is in the table before
// they run.
struct Field_Offset_Init
{
    Field_Offset_Init() { g_Namable_Fields[0].Offset = Namable_Fields::Name_Offset(); }
} g_Field_Offset_Init;

ZPX_REGISTER_CORE_CLASS(Self_Object::Class_Info);
ZPX_REGISTER_CORE_CLASS(Plugin_Object::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPXC_DYNAMIC::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPXC_NAMABLE::Class_Info);

// Both records carry the name and identifier of the base class, not of the local final class. The
// parent identifier 0 marks the root: Class_Chain looks for no parent beyond it.
ZPX_CLASS_WITH(Self_Object, "ZPXC_REFERENCE", zpx_id::SELF, 0, ZPX_NO_FIELDS, Create_Self);
ZPX_CLASS_WITH(Plugin_Object, "ZPXC_PLUGIN", zpx_id::PLUG, zpx_id::SELF, ZPX_NO_FIELDS, Create_Plugin);

// The slot list of a plug and the chunk with its identifier.
constexpr ZPX_ID kPlugList = ZPX_ID_OF("plug");
constexpr ZPX_ID kPlugId = ZPX_ID_OF("pgid");
/// The largest string chunk (text and its terminating zero) a scene file holds: the reader refuses more.
constexpr uint32_t kLargest_Stored_String = 1u << 24;

// Size in memory (and in a field chunk) of a field value; 0 for a string or an unknown type.
uint32_t Field_Size(ZPX_ID id)
{
    switch (ZPX_FIELD_TYPE(id))
    {
    case ZPX_FIELD_BOOL:
    case ZPX_FIELD_INT:
    case ZPX_FIELD_FLOAT:
        return 4;
    case ZPX_FIELD_SPHERE:
        return 20;
    case ZPX_FIELD_COLOR:
        return 16;
    // Sixteen floats take 64 bytes and the flag word at offset 64 makes 68. This is the largest
    // fixed size, and the value buffers in Scan_Field_Value, Save_Chunks and Load_Chunk are sized
    // to it; a larger type needs them to grow too.
    case ZPX_FIELD_TRANSFORM:
        return 68;
    default:
        return 0;
    }
}

// Strings need their own test because Field_Size gives 0 for them as well as for unknown types.
bool Is_Known_Type(ZPX_ID id)
{
    return ZPX_FIELD_TYPE(id) == ZPX_FIELD_STRING || Field_Size(id) != 0;
}

// The class chain of a record, root first. A record that was never registered has no parent link; its
// parent is then looked up by identifier, so objects of unregistered classes still see inherited fields.
struct Class_Chain
{
    static constexpr int kMax = 32;
    const ZPX_CLASS_INFO* Items[kMax];
    int Count = 0;

    // Walks from the leaf to the root, then reverses. For a ZPXC_NAMABLE the walk collects NAME,
    // DYNA, PLUG, SELF, and Items becomes SELF, PLUG, DYNA, NAME. A null record gives an empty
    // chain.
    explicit Class_Chain(const ZPX_CLASS_INFO* info)
    {
        const ZPX_CLASS_INFO* leaf_first[kMax];
        // The bound keeps both fixed arrays from overrunning and also ends the walk if parent
        // links ever form a loop.
        while (info != nullptr && Count < kMax)
        {
            leaf_first[Count++] = info;
            const ZPX_CLASS_INFO* parent = info->Parent;
            if (parent == nullptr && info->Parent_Id != 0)
                parent = zpx_core::Get_Kernel()->Find_Class_Info(info->Parent_Id);
            info = parent;
        }
        for (int i = 0; i < Count; ++i)
            Items[i] = leaf_first[Count - 1 - i];
    }
    const ZPX_CLASS_INFO* const* begin() const { return Items; }
    const ZPX_CLASS_INFO* const* end() const { return Items + Count; }
};

// strdup allocates with malloc, so the copy must be given back with std::free. A null result means
// either null text or no memory; the caller has to tell the two apart by looking at its input.
char* Duplicate(const char* text)
{
    return text == nullptr ? nullptr : strdup(text);
}

// All fixed-size values are sequences of 32-bit words (ints, floats, the flag word of a transform), which
// makes their file form one little-endian word after another.
void Encode_Words(const void* value, uint32_t size, uint8_t* out)
{
    // Copying through memcpy avoids reading a float as an integer and asks no alignment of the
    // buffers. A 20-byte sphere takes five passes, at offsets 0, 4, 8, 12 and 16; the integer 1 is
    // written as the bytes 1, 0, 0, 0.
    const uint8_t* in = static_cast<const uint8_t*>(value);
    for (uint32_t i = 0; i < size; i += 4)
    {
        uint32_t word;
        std::memcpy(&word, in + i, 4);
        zpx_le::Put_U32(out + i, word);
    }
}

void Decode_Words(const uint8_t* in, uint32_t size, void* value)
{
    uint8_t* out = static_cast<uint8_t*>(value);
    for (uint32_t i = 0; i < size; i += 4)
    {
        uint32_t word = zpx_le::Get_U32(in + i);
        std::memcpy(out + i, &word, 4);
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// ZPXC_DYNAMIC

namespace zpx_core
{
namespace
{
// Relaxed order is enough because the number guards no other data: it is only a tally raised in
// the constructor and lowered in the destructor.
std::atomic<int> g_Live_Dynamic_Objects{0};
} // namespace

int Live_Dynamic_Count()
{
    return g_Live_Dynamic_Objects.load(std::memory_order_relaxed);
}
} // namespace zpx_core

ZPXC_DYNAMIC::ZPXC_DYNAMIC()
{
    zpx_core::g_Live_Dynamic_Objects.fetch_add(1, std::memory_order_relaxed);
}

ZPXC_DYNAMIC::~ZPXC_DYNAMIC()
{
    zpx_core::g_Live_Dynamic_Objects.fetch_sub(1, std::memory_order_relaxed);
    if (m_Custom != nullptr)
        m_Custom->Release();
    for (int i = 0; i < m_Plug_Count; ++i)
        if (m_Plugs[i].Object != nullptr)
            m_Plugs[i].Object->Release();
    std::free(m_Plugs);
}

int ZPXC_DYNAMIC::Release()
{
    if (--m_Count <= 0)
    {
        // String fields are freed while the object is still whole, since those of derived classes
        // are members that end with their own destructors. The slots are left null, so a
        // destructor that frees its string again, as ZPXC_NAMABLE does, frees nothing.
        Free_String_Fields();
        Zpx_Destroy_Released(this);
        return 0;
    }
    return m_Count;
}

ZPX_CLASS(ZPXC_DYNAMIC, zpx_id::DYNA, zpx_id::PLUG, ZPX_NO_FIELDS);

// The search goes root first, so if two classes of the chain list the same identifier, the one
// nearer the root is found. The pointer leads into the class record's own table and outlives the
// temporary chain.
const ZPX_FIELD_INFO* ZPXC_DYNAMIC::Find_Field(ZPX_ID id) const
{
    for (const ZPX_CLASS_INFO* info : Class_Chain(Get_Class_Info()))
        for (int i = 0; i < info->Field_Count; ++i)
            if (info->Fields[i].Id == id)
                return &info->Fields[i];
    return nullptr;
}

// Defaults pass through Set_Field_Value, so they follow its convention: a string default is the
// address of a char pointer, and the object gets its own copy. The first failure is returned after
// all fields have been tried.
int ZPXC_DYNAMIC::Reset_Fields()
{
    int first_failure = ZPX_OK;
    for (const ZPX_CLASS_INFO* info : Class_Chain(Get_Class_Info()))
        for (int i = 0; i < info->Field_Count; ++i)
        {
            const ZPX_FIELD_INFO& field = info->Fields[i];
            if (field.Default == nullptr)
                continue;
            int result = Set_Field_Value(field.Id, field.Default);
            if (result != ZPX_OK)
            {
                // The other fields still get their defaults; this one keeps what it held.
                zpx_core::Core_Log("%s: field '%.4s' cannot take its default (%d)", info->Name,
                                   reinterpret_cast<const char*>(&field.Id), result);
                if (first_failure == ZPX_OK)
                    first_failure = result;
            }
        }
    return first_failure;
}

void ZPXC_DYNAMIC::Free_String_Fields()
{
    for (const ZPX_CLASS_INFO* info : Class_Chain(Get_Class_Info()))
        for (int i = 0; i < info->Field_Count; ++i)
            if (ZPX_FIELD_TYPE(info->Fields[i].Id) == ZPX_FIELD_STRING)
            {
                char** slot = reinterpret_cast<char**>(reinterpret_cast<char*>(this) + info->Fields[i].Offset);
                std::free(*slot);
                *slot = nullptr;
            }
}

// Returns the address of the member itself, not a copy. For a string field that is the address of
// the char pointer; writing through it would bypass the copying and freeing that Set_Field_Value
// does.
void* ZPXC_DYNAMIC::Get_Field_Value(ZPX_ID id)
{
    const ZPX_FIELD_INFO* field = Find_Field(id);
    if (field == nullptr)
        return nullptr;
    return reinterpret_cast<char*>(this) + field->Offset;
}

// For a string, value points to a char pointer, and a null text there clears the field. For other
// types it points to the raw value, from which Field_Size bytes are read.
int ZPXC_DYNAMIC::Set_Field_Value(ZPX_ID id, const void* value)
{
    const ZPX_FIELD_INFO* field = Find_Field(id);
    if (field == nullptr || value == nullptr || !Is_Known_Type(id))
        return ZPX_ERROR_BAD_FIELD;
    char* member = reinterpret_cast<char*>(this) + field->Offset;
    if (ZPX_FIELD_TYPE(id) == ZPX_FIELD_STRING)
    {
        const char* text = *static_cast<const char* const*>(value);
        char** slot = reinterpret_cast<char**>(member);
        // The field is being set to the very pointer it holds, so there is nothing to copy or
        // free.
        if (text == *slot)
            return ZPX_OK;
        // The copy is made before the old text is freed. A failed allocation then leaves the field
        // as it was, and a text that points into the middle of the old string is still readable
        // while it is copied.
        char* copy = Duplicate(text);
        if (text != nullptr && copy == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        std::free(*slot);
        *slot = copy;
        return ZPX_OK;
    }
    // memmove allows the value to be the member itself, as when a pointer from Get_Field_Value is
    // handed back.
    std::memmove(member, value, Field_Size(id));
    return ZPX_OK;
}

int ZPXC_DYNAMIC::Print_Field_Value(ZPX_ID id, char* buffer, size_t size)
{
    const void* value = Get_Field_Value(id);
    if (value == nullptr || buffer == nullptr || size == 0)
        return ZPX_ERROR_BAD_FIELD;
    std::string text;
    char number[32];
    auto floats = [&](int count)
    {
        const float* f = static_cast<const float*>(value);
        for (int i = 0; i < count; ++i)
        {
            // Nine significant digits are enough to read any 32-bit float back unchanged; 0.1f
            // prints as 0.100000001. Each value after the first brings its own leading space.
            std::snprintf(number, sizeof number, i ? " %.9g" : "%.9g", static_cast<double>(f[i]));
            text += number;
        }
    };
    switch (ZPX_FIELD_TYPE(id))
    {
    case ZPX_FIELD_BOOL:
    case ZPX_FIELD_INT:
        std::snprintf(number, sizeof number, "%d", *static_cast<const int32_t*>(value));
        text = number;
        break;
    case ZPX_FIELD_FLOAT:
        floats(1);
        break;
    case ZPX_FIELD_COLOR:
        floats(4);
        break;
    case ZPX_FIELD_SPHERE:
        floats(5);
        break;
    case ZPX_FIELD_TRANSFORM:
        floats(16);
        std::snprintf(number, sizeof number, " %u",
                      *reinterpret_cast<const uint32_t*>(static_cast<const char*>(value) + 64));
        text += number;
        break;
    case ZPX_FIELD_STRING:
    {
        const char* string = *static_cast<const char* const*>(value);
        text = string ? string : "";
        break;
    }
    default:
        return ZPX_ERROR_BAD_FIELD;
    }
    // Text that does not fit is refused, not cut, and the buffer stays untouched. The terminating
    // zero counts: "1234" needs a size of at least 5.
    if (text.size() + 1 > size)
        return ZPX_ERROR_BAD_FIELD;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return ZPX_OK;
}

int ZPXC_DYNAMIC::Scan_Field_Value(ZPX_ID id, const char* text)
{
    const ZPX_FIELD_INFO* field = Find_Field(id);
    if (field == nullptr || text == nullptr)
        return ZPX_ERROR_BAD_FIELD;
    unsigned type = ZPX_FIELD_TYPE(id);
    // A string is taken as it stands, without parsing. The address of the local pointer is passed
    // because Set_Field_Value expects a pointer to a char pointer.
    if (type == ZPX_FIELD_STRING)
        return Set_Field_Value(id, &text);

    // Parsing goes into a local value, so text that cannot be read leaves the field unchanged.
    alignas(4) uint8_t value[68] = {};
    const char* why = nullptr;
    if (!zpx_field_text::Scan(type, text, value, why))
        return ZPX_ERROR_BAD_FIELD;
    return Set_Field_Value(id, value);
}

int ZPXC_DYNAMIC::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    if (builder == nullptr)
        return ZPX_ERROR_FAILED;
    uint8_t buffer[68];
    // Fields are written root class first, one chunk each, with the field identifier as the
    // chunk's own. Load_Chunk finds the field again by that identifier, so the order of the chunks
    // carries no meaning for fields.
    for (const ZPX_CLASS_INFO* info : Class_Chain(Get_Class_Info()))
        for (int i = 0; i < info->Field_Count; ++i)
        {
            const ZPX_FIELD_INFO& field = info->Fields[i];
            const char* member = reinterpret_cast<const char*>(this) + field.Offset;
            int result = ZPX_OK;
            if (ZPX_FIELD_TYPE(field.Id) == ZPX_FIELD_STRING)
            {
                const char* text = *reinterpret_cast<const char* const*>(member);
                if (text == nullptr)
                    continue; // a null string is not stored
                // The terminating zero is stored too: "abc" makes a chunk of 4 bytes, and an empty
                // string one of 1 byte, which keeps it distinct from a null string.
                const size_t size = std::strlen(text) + 1;
                if (size > kLargest_Stored_String)
                {
                    // The reader refuses it: a file holding it could never be read back.
                    zpx_core::Core_Log("Save_Chunks: string field '%.4s' of %zu bytes is larger than the %u bytes "
                                       "a scene file may hold",
                                       reinterpret_cast<const char*>(&field.Id), size, kLargest_Stored_String);
                    return ZPX_ERROR_BAD_DATA;
                }
                result = builder->Write_Chunk(field.Id, text, static_cast<uint32_t>(size));
            }
            else if (uint32_t size = Field_Size(field.Id))
            {
                Encode_Words(member, size, buffer);
                result = builder->Write_Chunk(field.Id, buffer, size);
            }
            if (result != ZPX_OK)
                return result;
        }
    // Plugs, in order: a 'plug' list each, holding the plug's identifier and its controller.
    for (int i = 0; i < m_Plug_Count; ++i)
    {
        // A plug without an object gets no list, since Load_Plug treats a list without a
        // controller as bad data.
        if (m_Plugs[i].Object == nullptr)
            continue;
        uint8_t plug_id[4];
        zpx_le::Put_U32(plug_id, m_Plugs[i].Id);
        int result = builder->Begin_List(kPlugList, nullptr);
        if (result == ZPX_OK)
            result = builder->Write_Chunk(kPlugId, plug_id, 4);
        if (result == ZPX_OK)
            result = builder->Store_Object(m_Plugs[i].Object);
        if (result != ZPX_OK)
            return result;
        result = builder->End_List();
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}

// A 'plug' list: a 4-byte 'pgid' chunk with the plug's identifier, then the controller's object list or
// reference chunk.
static int Load_Plug(ZPXC_DYNAMIC* host, ZPX_STORAGE* storage)
{
    int result = storage->Enter_List();
    if (result != ZPX_OK)
    {
        // Only a NOT_FOUND result is paired with Leave_List here; after other failures the list is
        // not taken as entered. Both cases end as bad data.
        if (result == ZPX_ERROR_NOT_FOUND)
            storage->Leave_List();
        zpx_core::Core_Log("Load_Chunk: expected a 'pgid' chunk in a 'plug' list, found none");
        return ZPX_ERROR_BAD_DATA;
    }
    uint8_t bytes[4];
    // The tests run left to right, so the four bytes are read only once the chunk is known to be a
    // plain 'pgid' chunk of exactly that size.
    if (storage->Object_Class_Id() != kPlugId || storage->List_Id() != 0 || storage->Get_Size() != 4 ||
        storage->Read(bytes, 4) != 4)
    {
        zpx_core::Core_Log("Load_Chunk: expected a 4-byte 'pgid' chunk, found '%.4s' of %u bytes",
                           reinterpret_cast<const char*>(&kPlugId), storage->Get_Size());
        storage->Leave_List();
        return ZPX_ERROR_BAD_DATA;
    }
    ZPX_ID plug_id = zpx_le::Get_U32(bytes);
    if (storage->Next_Chunk() != ZPX_OK)
    {
        zpx_core::Core_Log("Load_Chunk: plug '%.4s' has no controller", reinterpret_cast<const char*>(&plug_id));
        storage->Leave_List();
        return ZPX_ERROR_BAD_DATA;
    }
    ZPX_REFERENCE* controller = nullptr;
    result = storage->Load_Object(&controller);
    // The list is left before the result is looked at, so that every outcome below returns with
    // the storage back at the host's level.
    storage->Leave_List();
    if (result == ZPX_ERROR_NOT_FOUND)
        return ZPX_NOT_HANDLED; // a controller of a class not registered here: the plug is skipped
    if (result != ZPX_OK)
        return result;
    result = host->Add_Control(controller, plug_id);
    controller->Release(); // the plug holds it now, or refused it
    return result;
}

int ZPXC_DYNAMIC::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage == nullptr)
        return ZPX_NOT_HANDLED;
    // A list is never a field: 'plug' is the one list taken here, and others are reported as not
    // handled so that a caller can tell them from damaged data.
    if (storage->List_Id() != 0)
        return id == kPlugList ? Load_Plug(this, storage) : ZPX_NOT_HANDLED;
    const ZPX_FIELD_INFO* field = Find_Field(id);
    if (field == nullptr || !Is_Known_Type(id))
        return ZPX_NOT_HANDLED;
    uint32_t size = storage->Get_Size();
    if (ZPX_FIELD_TYPE(id) == ZPX_FIELD_STRING)
    {
        // The stored text ends with its terminating zero; a chunk without one is taken whole.
        if (size > kLargest_Stored_String)
        {
            zpx_core::Core_Log("Load_Chunk: string field '%.4s' of %u bytes is too large",
                               reinterpret_cast<const char*>(&id), size);
            return ZPX_ERROR_BAD_DATA;
        }
        // The extra byte stays zero, so the text is terminated even if the chunk's last byte is
        // not. The size check above also keeps size + 1 from overflowing.
        std::vector<char> text(size + 1, '\0');
        if (storage->Read(text.data(), size) != size)
        {
            zpx_core::Core_Log("Load_Chunk: string field '%.4s' is truncated", reinterpret_cast<const char*>(&id));
            return ZPX_ERROR_BAD_DATA;
        }
        const char* value = text.data();
        return Set_Field_Value(id, &value);
    }
    uint32_t expected = Field_Size(id);
    uint8_t buffer[68];
    if (expected > sizeof buffer)
        return ZPX_ERROR_BAD_DATA;
    // The chunk is read into a byte buffer and decoded into a separate aligned one, so the member
    // changes only after the whole value has been read.
    if (int result = zpx_core::Read_Sized_Chunk(storage, "Load_Chunk: field", id, buffer, expected))
        return result;
    alignas(4) uint8_t value[68];
    Decode_Words(buffer, size, value);
    return Set_Field_Value(id, value);
}

// Copies fields, then plugs, then the custom object. A failure returns at once, and what was
// copied before it stays in place.
int ZPXC_DYNAMIC::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    if (source == nullptr || !source->Is_Kind_Of(zpx_id::DYNA))
        return ZPX_ERROR_FAILED;
    auto* other = static_cast<ZPXC_DYNAMIC*>(source);
    if (other == this)
        return ZPX_OK;
    // Fields of the classes both objects share.
    for (const ZPX_CLASS_INFO* info : Class_Chain(Get_Class_Info()))
    {
        // A class both objects have uses the same record, so one offset is valid in each. Classes
        // that only this object has are passed over, and their fields keep their values.
        if (!source->Is_Kind_Of(info->Id))
            continue;
        for (int i = 0; i < info->Field_Count; ++i)
        {
            const ZPX_FIELD_INFO& field = info->Fields[i];
            const void* value = reinterpret_cast<const char*>(other) + field.Offset;
            int result = Set_Field_Value(field.Id, value);
            if (result != ZPX_OK)
                return result;
        }
    }
    // Plugs and the custom plug-in: copied through the cloning context when there is one, else shared.
    while (m_Plug_Count > 0)
        Remove_Plug(m_Plug_Count - 1);
    for (int i = 0; i < other->m_Plug_Count; ++i)
    {
        // With a null clonage the same controller ends up in both objects, each holding a
        // reference. A controller whose clone comes back null is left out, so this object can end
        // with fewer plugs than the source.
        ZPX_REFERENCE* controller = other->m_Plugs[i].Object;
        if (controller != nullptr && clonage != nullptr)
            controller = clonage->Clone(controller);
        if (controller != nullptr)
        {
            int result = Add_Control(controller, other->m_Plugs[i].Id);
            if (result != ZPX_OK)
                return result;
        }
    }
    ZPX_REFERENCE* custom = other->m_Custom;
    if (custom != nullptr && clonage != nullptr)
        custom = clonage->Clone(custom);
    // A null custom object is passed on as well, which drops the one this object held before.
    return Set_Custom(custom);
}

void ZPXC_DYNAMIC::Update()
{
    // Plugs are updated in array order. A controller that is not a plug-in may be held, but it has
    // no Update to call and is skipped; the custom object is not updated here.
    for (int i = 0; i < m_Plug_Count; ++i)
    {
        ZPX_REFERENCE* controller = m_Plugs[i].Object;
        if (controller != nullptr && controller->Is_Kind_Of(zpx_id::PLUG))
            static_cast<ZPXC_PLUGIN*>(controller)->Update();
    }
}

int ZPXC_DYNAMIC::Set_Custom(ZPX_REFERENCE* custom)
{
    if (custom == m_Custom)
        return ZPX_OK;
    if (custom != nullptr)
    {
        if (custom->Is_Kind_Of(zpx_id::PLUG))
        {
            // The plug-in is asked before anything changes, with identifier 0 for the custom slot.
            // If it refuses, the old custom object stays.
            int result = static_cast<ZPXC_PLUGIN*>(custom)->Attach(0, this);
            if (result != ZPX_OK)
                return result;
        }
        custom->Add_Ref();
    }
    // The slot already holds the new object when the old one is released, so a destructor run by
    // that release does not find a dangling pointer here.
    ZPX_REFERENCE* old = m_Custom;
    m_Custom = custom;
    if (old != nullptr)
        old->Release();
    return ZPX_OK;
}

// The pointer leads into the plug array. It goes stale when Add_Control grows the array, and names
// another plug, or none, once Remove_Plug shifts the entries.
ZPX_PLUG* ZPXC_DYNAMIC::Get_Plug(int index)
{
    if (index < 0 || index >= m_Plug_Count)
        return nullptr;
    return &m_Plugs[index];
}

int ZPXC_DYNAMIC::Remove_Plug(int index)
{
    if (index < 0 || index >= m_Plug_Count)
        return ZPX_ERROR_NOT_FOUND;
    ZPX_REFERENCE* controller = m_Plugs[index].Object;
    // Closes the gap and keeps the order of the rest. With 4 plugs, removing index 1 moves 4 - 1 -
    // 1 = 2 entries; removing the last moves none.
    std::memmove(&m_Plugs[index], &m_Plugs[index + 1],
                 sizeof(ZPX_PLUG) * static_cast<size_t>(m_Plug_Count - index - 1));
    --m_Plug_Count;
    // Released last, when the array and its count agree again, because this may destroy the
    // controller and run its code.
    if (controller != nullptr)
        controller->Release();
    return ZPX_OK;
}

// Add_Control lets several plugs share an identifier; this finds the earliest of them.
ZPX_PLUG* ZPXC_DYNAMIC::Find_Plug(ZPX_ID id)
{
    for (int i = 0; i < m_Plug_Count; ++i)
        if (m_Plugs[i].Id == id)
            return &m_Plugs[i];
    return nullptr;
}

// Replaces the first plug with this identifier in its place, so the update order is kept. A null
// controller removes that plug, and an identifier not yet present is added. Removing one that does
// not exist counts as success.
int ZPXC_DYNAMIC::Set_Control(ZPX_ID id, ZPX_REFERENCE* controller)
{
    for (int i = 0; i < m_Plug_Count; ++i)
        if (m_Plugs[i].Id == id)
        {
            if (controller == nullptr)
                return Remove_Plug(i);
            if (controller == m_Plugs[i].Object)
                return ZPX_OK;
            if (controller->Is_Kind_Of(zpx_id::PLUG))
            {
                // Attach comes before any change, so a refusal leaves the old controller in the
                // plug.
                int result = static_cast<ZPXC_PLUGIN*>(controller)->Attach(id, this);
                if (result != ZPX_OK)
                    return result;
            }
            controller->Add_Ref();
            ZPX_REFERENCE* old = m_Plugs[i].Object;
            m_Plugs[i].Object = controller;
            if (old != nullptr)
                old->Release();
            return ZPX_OK;
        }
    return controller == nullptr ? ZPX_OK : Add_Control(controller, id);
}

// Appends without looking for the identifier, so a second call with the same one makes a second
// plug; Set_Control is the call that replaces. The plug takes its own reference, and the caller
// keeps and must release any it had.
int ZPXC_DYNAMIC::Add_Control(ZPX_REFERENCE* controller, ZPX_ID id)
{
    if (controller == nullptr)
        return ZPX_ERROR_FAILED;
    if (m_Plug_Count == m_Plug_Capacity)
    {
        // Capacity goes 0, 4, 8, 16. The result of realloc is kept apart from m_Plugs until it is
        // known to be good, as a failed call leaves the old array valid and still owned.
        int capacity = m_Plug_Capacity < 4 ? 4 : m_Plug_Capacity * 2;
        void* grown = std::realloc(m_Plugs, sizeof(ZPX_PLUG) * static_cast<size_t>(capacity));
        if (grown == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        m_Plugs = static_cast<ZPX_PLUG*>(grown);
        m_Plug_Capacity = capacity;
    }
    if (controller->Is_Kind_Of(zpx_id::PLUG))
    {
        // Room has already been made, so once the plug-in accepts the attachment nothing later can
        // fail and leave it attached but not listed.
        int result = static_cast<ZPXC_PLUGIN*>(controller)->Attach(id, this);
        if (result != ZPX_OK)
            return result;
    }
    controller->Add_Ref();
    m_Plugs[m_Plug_Count++] = {controller, id};
    return ZPX_OK;
}

// ---------------------------------------------------------------------------------------------------------
// ZPXC_NAMABLE

ZPXC_NAMABLE::ZPXC_NAMABLE() = default;

ZPXC_NAMABLE::~ZPXC_NAMABLE()
{
    // Release has normally freed the name and nulled the pointer by now; this covers an object
    // destroyed without going through Release.
    std::free(m_Name);
}

ZPX_CLASS(ZPXC_NAMABLE, zpx_id::NAME, zpx_id::DYNA, g_Namable_Fields);

int ZPXC_NAMABLE::Set_Name(const char* name)
{
    // The text is copied, so the caller keeps its own. A null name clears the field.
    // ZPX_ERROR_NO_MEMORY leaves the old name in place.
    return Set_Field_Value(zpx_field::Name, &name);
}
