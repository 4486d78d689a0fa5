// Class, field and library records.
//
// Every class the kernel can create has one static ZPX_CLASS_INFO. The kernel links the parent record
// (from the parent identifier) when the class is registered, and the substitute record when the class is
// redirected. A class lists only the fields it adds; inherited fields stay in its ancestors' records.
#pragma once

#include "zpx/ids.h"

#include <cstddef>
#include <cstdint>

class ZPX_REFERENCE;

using ZPX_CREATE_FUNCTION = ZPX_REFERENCE* (*)();

// Field types: the first byte of a field identifier.
enum ZPX_FIELD_TYPE_BYTE : unsigned
{
    ZPX_FIELD_BOOL = 0x01,      // int32 holding 0 or 1
    ZPX_FIELD_SPHERE = 0x05,    // 5 floats {x, y, z, 1, radius}
    ZPX_FIELD_TRANSFORM = 0x11, // ZPX_TRANSFORM: 16 floats and a u32 flag word
    ZPX_FIELD_INT = 0x21,       // int32
    ZPX_FIELD_COLOR = 0x24,     // 4 floats
    ZPX_FIELD_STRING = 0x40,    // owned char*, null when empty
    ZPX_FIELD_FLOAT = 0x41,     // float
};

// One field entry: where the member lies in the object, its identifier, its display name and the address
// of its default value in the field's own type (for a string: the address of a const char*); null means
// "no default": Reset_Fields leaves the member as it is.
struct ZPX_FIELD_INFO
{
    uint32_t Offset;
    ZPX_ID Id;
    const char* Name;
    const void* Default;
};

// Member offset of a field for ZPX_FIELD_INFO tables. Classes with fields are not standard-layout (they
// have virtual operations), so the offset is taken the way offsetof would, with the warning silenced.
#define ZPX_FIELD_OFFSET(type, member)                                                                                 \
    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&(reinterpret_cast<type*>(uintptr_t(0x1000))->member)) -         \
                          uintptr_t(0x1000))

struct ZPX_CLASS_INFO
{
    ZPX_ID Id;                    // class identifier
    ZPX_CLASS_INFO* Parent;       // set by the kernel at registration
    ZPX_CREATE_FUNCTION Create;   // returns a new, unheld object, or null
    const char* Name;             // class name
    int32_t Field_Count;          // entries in Fields
    const ZPX_FIELD_INFO* Fields; // the fields this class adds, or null
    ZPX_CLASS_INFO* Substitute;   // set by Redirect_Class
    ZPX_ID Parent_Id;             // parent identifier, 0 for the root
    uint32_t Reserved;            // always 0
};

// Labelled classes (processors and a few others) add a display label after the nine words.
struct ZPX_LABEL_CLASS_INFO : ZPX_CLASS_INFO
{
    const char* Label;
};

// A library record: the name (8 significant characters) at offset 0, the module handle at offset 128.
struct ZPX_LIBRARY_INFO
{
    char Name[128];
    void* Module;
};

// True when the record or one of its ancestors has the identifier (the kind test). Null: false.
inline bool Zpx_Class_Derives(const ZPX_CLASS_INFO* info, ZPX_ID id)
{
    for (; info != nullptr; info = info->Parent)
        if (info->Id == id)
            return true;
    return false;
}

// The list type an object of this class is stored under in a scene file: its own identifier, or, while
// its parent's substitute record is the class (the class stands in for its parent), the parent's, up the
// chain, so a file reads back wherever the redirection is not made. The depth bound guards a broken chain.
inline ZPX_ID Zpx_List_Type_Of(const ZPX_CLASS_INFO* info)
{
    if (info == nullptr)
        return 0;
    ZPX_ID type = info->Id;
    for (int depth = 0; depth < 64 && info->Parent != nullptr && info->Parent->Substitute == info; ++depth)
    {
        info = info->Parent;
        type = info->Id;
    }
    return type;
}

#if defined(__GNUC__)
#define ZPX_EXPORT __attribute__((visibility("default")))
#else
#define ZPX_EXPORT
#endif

// Every engine library (the core, its plug-ins, the tool library) exports this one entry. It receives the
// address of the kernel pointer: the core fills it, a plug-in reads it. It returns the library's own
// static record, or null on failure.
class ZPX_KERNEL;
using ZPX_INIT_LIBRARY_FUNCTION = ZPX_LIBRARY_INFO* (*)(ZPX_KERNEL**);
#define ZPX_INIT_LIBRARY_NAME "Zpx_Init_Library"
