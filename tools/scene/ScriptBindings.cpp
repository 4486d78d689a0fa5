// The script host's bindings, on the child's side: the engine's bounded memory, the "scene" proxy whose traps
// read and write the object's fields (each value written is kept for the record sent back), the globals a
// scene script sees, and the text of a script error.
#include "scene/ScriptHost.h"
#include "scene/ScriptHostParts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <duktape.h>
#include <string>
#include <unistd.h>

namespace zpx_script
{
namespace detail
{
// --- The engine's memory, bounded ---

struct BLOCK_HEADER
{
    size_t Size;
    size_t Pad; // keeps the payload 16-byte aligned
};

void* Engine_Alloc(void* /*udata*/, duk_size_t size)
{
    if (size == 0 || g_Child == nullptr || size > ZPX_SCRIPT_HOST::kMemory_Limit - g_Child->Used)
        return nullptr;
    auto* block = static_cast<BLOCK_HEADER*>(std::malloc(sizeof(BLOCK_HEADER) + size));
    if (block == nullptr)
        return nullptr;
    block->Size = size;
    g_Child->Used += size;
    return block + 1;
}

void Engine_Free(void* /*udata*/, void* pointer)
{
    if (pointer == nullptr)
        return;
    BLOCK_HEADER* block = static_cast<BLOCK_HEADER*>(pointer) - 1;
    g_Child->Used -= block->Size;
    std::free(block);
}

void* Engine_Realloc(void* udata, void* pointer, duk_size_t size)
{
    if (pointer == nullptr)
        return Engine_Alloc(udata, size);
    if (size == 0)
    {
        Engine_Free(udata, pointer);
        return nullptr;
    }
    BLOCK_HEADER* block = static_cast<BLOCK_HEADER*>(pointer) - 1;
    size_t old = block->Size;
    if (size > old && size - old > ZPX_SCRIPT_HOST::kMemory_Limit - g_Child->Used)
        return nullptr;
    auto* moved = static_cast<BLOCK_HEADER*>(std::realloc(block, sizeof(BLOCK_HEADER) + size));
    if (moved == nullptr)
        return nullptr;
    moved->Size = size;
    g_Child->Used = g_Child->Used - old + size;
    return moved + 1;
}

void Engine_Fatal(void* /*udata*/, const char* message)
{
    Send_Record(kRecord_Failed, std::string("the script engine stopped: ") + (message != nullptr ? message : "?"), 0);
    Leave_Script_Sandbox(4);
}

// --- Errors raised inside the proxy ---
//
// Duktape raises errors with longjmp: the functions below keep no object with a destructor alive across a
// call that may throw (their C++ values live in inner blocks that end first). Pushing a value can still
// throw when the engine's memory runs out; whatever is then left behind belongs to the child process,
// which ends with the script.

// The line of the innermost script function on the call stack (the one whose property access brought us
// here); 0 when none.
int Script_Line(duk_context* ctx)
{
    for (duk_int_t level = -1; level >= -16; --level)
    {
        duk_inspect_callstack_entry(ctx, level);
        if (duk_is_undefined(ctx, -1))
        {
            duk_pop(ctx);
            return 0;
        }
        duk_get_prop_string(ctx, -1, "lineNumber");
        int line = duk_get_int_default(ctx, -1, 0);
        duk_pop_2(ctx);
        if (line > 0)
            return line;
    }
    return 0;
}

[[noreturn]] void Throw_At_Script_Line(duk_context* ctx, duk_errcode_t code, const char* text)
{
    int line = Script_Line(ctx);
    duk_push_error_object(ctx, code, "%s", text);
    if (line > 0)
    {
        duk_push_int(ctx, line);
        duk_put_prop_string(ctx, -2, "lineNumber");
    }
    (void)duk_throw(ctx);
    std::abort(); // duk_throw does not return
}

// The property name at index, or null for a symbol (which no field has).
const char* Key_Name(duk_context* ctx, duk_idx_t index)
{
    if (duk_is_symbol(ctx, index) || !duk_is_string(ctx, index))
        return nullptr;
    return duk_get_string(ctx, index);
}

void Push_Value(duk_context* ctx, const SCRIPT_VALUE& value)
{
    switch (value.Kind)
    {
    case SCRIPT_VALUE::KIND::Null:
        // A string field without text: the automation string that holds none reaches JScript as the empty
        // string (typeof "string", length 0), not as null; JScript has no null string.
        duk_push_lstring(ctx, "", 0);
        break;
    case SCRIPT_VALUE::KIND::Bool:
        duk_push_boolean(ctx, value.Bool ? 1 : 0);
        break;
    case SCRIPT_VALUE::KIND::Int:
        duk_push_int(ctx, value.Int);
        break;
    case SCRIPT_VALUE::KIND::Float:
    case SCRIPT_VALUE::KIND::Number:
        duk_push_number(ctx, value.Number);
        break;
    case SCRIPT_VALUE::KIND::String:
    {
        std::string text = Cp1252_To_Utf8(value.Text);
        duk_push_lstring(ctx, text.data(), text.size());
        break;
    }
    case SCRIPT_VALUE::KIND::Numbers:
    {
        duk_idx_t array = duk_push_array(ctx);
        for (size_t i = 0; i < value.Numbers.size(); ++i)
        {
            duk_push_number(ctx, value.Numbers[i]);
            duk_put_prop_index(ctx, array, duk_uarridx_t(i));
        }
        break;
    }
    default:
        duk_push_undefined(ctx);
        break;
    }
}

// The script's value at index as a SCRIPT_VALUE; false with the reason in why.
bool Take_Value(duk_context* ctx, duk_idx_t index, SCRIPT_VALUE& value, char* why, size_t why_size)
{
    if (duk_is_null_or_undefined(ctx, index))
    {
        value = SCRIPT_VALUE::Of_Null();
        return true;
    }
    if (duk_is_boolean(ctx, index))
    {
        // Stored as the language's own true: 1 in a number field and "true" in a text field. The interface's
        // boolean argument read as the field's type would give 65535 as a number and a wild pointer as a
        // text (a plainly wrong value, a crash).
        const bool truth = duk_get_boolean(ctx, index) != 0;
        value = SCRIPT_VALUE::Of_Bool(truth, 1.0);
        value.Text = truth ? "true" : "false";
        return true;
    }
    if (duk_is_number(ctx, index))
    {
        value = SCRIPT_VALUE::Of_Number(duk_get_number(ctx, index));
        // With the language's own text of it, which a string field stores ("0.000001", "Infinity").
        duk_dup(ctx, index);
        value.Text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return true;
    }
    if (duk_is_array(ctx, index))
    {
        value = SCRIPT_VALUE::Of_Numbers({});
        duk_size_t length = duk_get_length(ctx, index);
        if (length > 16)
        {
            std::snprintf(why, why_size, "an array of %lu items is no field's value",
                          static_cast<unsigned long>(length));
            return false;
        }
        for (duk_size_t i = 0; i < length; ++i)
        {
            duk_get_prop_index(ctx, index, duk_uarridx_t(i));
            bool number = duk_is_number(ctx, -1) != 0;
            double item = number ? duk_get_number(ctx, -1) : 0.0;
            duk_pop(ctx);
            if (!number)
            {
                std::snprintf(why, why_size, "item %lu of the array is not a number", static_cast<unsigned long>(i));
                return false;
            }
            value.Numbers.push_back(item);
        }
        return true;
    }
    duk_size_t length = 0;
    const char* text =
        duk_is_string(ctx, index) ? duk_get_lstring(ctx, index, &length) : duk_safe_to_lstring(ctx, index, &length);
    std::string cp1252;
    uint32_t bad = 0;
    if (!Utf8_To_Cp1252(std::string(text != nullptr ? text : "", length), cp1252, &bad))
    {
        std::snprintf(why, why_size, "the character U+%04X has no place in the scene's code page (Windows-1252)",
                      unsigned(bad));
        return false;
    }
    value = SCRIPT_VALUE::Of_String(std::move(cp1252));
    return true;
}

// null and undefined are the script's "no value", and a field takes its own: a string field no text, a bool
// false (Put_Property), a number 0, which is also what the language makes of null as a number. The interface
// takes an argument's bytes as the field's type; a null or undefined argument carries none, and a number
// field would store whatever the argument's unused bytes held (a plainly wrong value).
void No_Value_For_Field(const ZPX_FIELD_INFO* field, SCRIPT_VALUE& value)
{
    if (field == nullptr || value.Kind != SCRIPT_VALUE::KIND::Null)
        return;
    const unsigned type = ZPX_FIELD_TYPE(field->Id);
    if (type == ZPX_FIELD_INT || type == ZPX_FIELD_FLOAT)
        value = SCRIPT_VALUE::Of_Number(0.0);
}

duk_ret_t Trap_Get(duk_context* ctx)
{
    const char* name = Key_Name(ctx, 1);
    int32_t member = kDisp_Unknown;
    if (name != nullptr && g_Child->Scene->Get_Disp_Id(name, &member) == kOk)
    {
        {
            SCRIPT_VALUE value;
            (void)g_Child->Scene->Get_Property(member, &value);
            Push_Value(ctx, value);
        }
        return 1;
    }
    // What every object has (toString, valueOf ...) still answers; symbols too.
    bool known = name == nullptr;
    if (!known)
    {
        duk_dup(ctx, 1);
        known = duk_has_prop(ctx, 0) != 0;
    }
    if (known)
    {
        duk_dup(ctx, 1);
        duk_get_prop(ctx, 0);
        return 1;
    }
    char message[320];
    std::snprintf(message, sizeof message, "scene has no property '%.200s'", name);
    Throw_At_Script_Line(ctx, DUK_ERR_REFERENCE_ERROR, message);
}

duk_ret_t Trap_Set(duk_context* ctx)
{
    const char* name = Key_Name(ctx, 1);
    int32_t member = kDisp_Unknown;
    char message[512];
    if (name == nullptr || g_Child->Scene->Get_Disp_Id(name, &member) != kOk)
    {
        std::snprintf(message, sizeof message, "scene has no property '%.200s'", name != nullptr ? name : "(symbol)");
        Throw_At_Script_Line(ctx, DUK_ERR_REFERENCE_ERROR, message);
    }
    // A value of none of the plain kinds (an object, a function, a symbol) becomes its text here, as the language
    // makes it, before any C++ value lives: its toString may throw, as a symbol's coercion does, and the error
    // then goes to the script as the assignment's own. Coerced without letting it throw, the error's text would
    // be stored as the field's value (a failure stored as a success).
    if (duk_is_symbol(ctx, 2) || !(duk_is_null_or_undefined(ctx, 2) || duk_is_boolean(ctx, 2) ||
                                   duk_is_number(ctx, 2) || duk_is_string(ctx, 2) || duk_is_array(ctx, 2)))
        duk_to_string(ctx, 2);
    duk_errcode_t code = DUK_ERR_NONE;
    {
        SCRIPT_VALUE value;
        char why[256] = "";
        if (!Take_Value(ctx, 2, value, why, sizeof why))
            code = DUK_ERR_TYPE_ERROR;
        else
        {
            No_Value_For_Field(g_Child->Scene->Get_Field(member), value);
            std::string reason;
            int32_t result = g_Child->Scene->Put_Property(member, value, &reason);
            if (result == kOk)
                g_Child->Written[member] = std::move(value);
            else
            {
                code = result == kOverflow ? DUK_ERR_RANGE_ERROR : DUK_ERR_TYPE_ERROR;
                std::snprintf(why, sizeof why, "%s", reason.c_str());
            }
        }
        if (code != DUK_ERR_NONE)
        {
            std::string field_name;
            (void)g_Child->Scene->Get_Member_Name(member, &field_name);
            std::snprintf(message, sizeof message, "cannot set scene.%.100s: %s", field_name.c_str(), why);
        }
    }
    if (code != DUK_ERR_NONE)
        Throw_At_Script_Line(ctx, code, message);
    duk_push_true(ctx);
    return 1;
}

duk_ret_t Trap_Has(duk_context* ctx)
{
    const char* name = Key_Name(ctx, 1);
    if (name != nullptr && g_Child->Scene->Get_Disp_Id(name, nullptr) == kOk)
    {
        duk_push_true(ctx);
        return 1;
    }
    duk_dup(ctx, 1);
    duk_push_boolean(ctx, duk_has_prop(ctx, 0));
    return 1;
}

duk_ret_t Trap_Delete(duk_context* ctx)
{
    const char* name = Key_Name(ctx, 1);
    if (name != nullptr && g_Child->Scene->Get_Disp_Id(name, nullptr) == kOk)
    {
        char message[320];
        std::snprintf(message, sizeof message, "scene.%.200s is a field and cannot be deleted", name);
        Throw_At_Script_Line(ctx, DUK_ERR_TYPE_ERROR, message);
    }
    duk_push_true(ctx);
    return 1;
}

duk_ret_t Trap_Own_Keys(duk_context* ctx)
{
    duk_idx_t array = duk_push_array(ctx);
    duk_uarridx_t count = 0;
    int32_t member = kDisp_Start_Enum;
    while (g_Child->Scene->Get_Next_Disp_Id(member, &member) == kOk)
    {
        const ZPX_FIELD_INFO* field = g_Child->Scene->Get_Field(member);
        int32_t first = kDisp_Unknown;
        // A name the class and a parent share is listed once, as the member the name resolves to.
        if (field == nullptr || field->Name == nullptr || g_Child->Scene->Get_Disp_Id(field->Name, &first) != kOk ||
            first != member)
            continue;
        duk_push_string(ctx, field->Name);
        duk_put_prop_index(ctx, array, count++);
    }
    return 1;
}

// Builds the global "scene" and removes what reaches beyond the language itself.
duk_ret_t Set_Up_Globals(duk_context* ctx, void* /*udata*/)
{
    duk_push_global_object(ctx);
    // The engine's own object (garbage collector, finalisers, internal encodings): nothing a scene script
    // needs. The engine as set up here has no print, no module loader and no file access.
    duk_del_prop_string(ctx, -1, "Duktape");
    duk_push_string(ctx, "scene");
    // The target carries the field names as its own properties, so that Object.keys and for-in list them
    // (the engine filters what the ownKeys trap answers against the target); their values are never used.
    duk_push_object(ctx); // target
    for (int32_t member = kDisp_Start_Enum; g_Child->Scene->Get_Next_Disp_Id(member, &member) == kOk;)
        if (const ZPX_FIELD_INFO* field = g_Child->Scene->Get_Field(member); field != nullptr && field->Name != nullptr)
        {
            duk_push_undefined(ctx);
            duk_put_prop_string(ctx, -2, field->Name);
        }
    duk_push_object(ctx); // handler
    static const duk_function_list_entry kTraps[] = {
        {"get", Trap_Get, 3},          {"set", Trap_Set, 4},  {"has", Trap_Has, 2}, {"deleteProperty", Trap_Delete, 2},
        {"ownKeys", Trap_Own_Keys, 1}, {nullptr, nullptr, 0},
    };
    duk_put_function_list(ctx, -1, kTraps);
    duk_push_proxy(ctx, 0);
    duk_def_prop(ctx, -3,
                 DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_CONFIGURABLE |
                     DUK_DEFPROP_SET_ENUMERABLE);
    duk_pop(ctx);
    return 0;
}

// The error on top of the stack as text and line.
void Describe_Error(duk_context* ctx, std::string& message, int& line)
{
    line = 0;
    if (duk_is_error(ctx, -1))
    {
        duk_get_prop_string(ctx, -1, "lineNumber");
        line = duk_get_int_default(ctx, -1, 0);
        duk_pop(ctx);
        message = duk_safe_to_string(ctx, -1);
    }
    else
        message = std::string("uncaught exception: ") + duk_safe_to_string(ctx, -1);
}
} // namespace detail
} // namespace zpx_script
