// The script host's automation side: SCRIPT_VALUE and ZPX_SCRIPT_OBJECT, the fields of an engine object as
// script properties with their conversions.
#include "frame/ToolContext.h"
#include "platform/text.h"
#include "scene/ScriptHost.h"
#include "scene/ScriptHostParts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zpx_script
{
namespace detail
{
bool Equal_No_Case(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && platform::EqualIgnoringCase(a, b);
}
} // namespace detail

namespace
{
const char* Type_Name(ZPX_ID id)
{
    switch (ZPX_FIELD_TYPE(id))
    {
    case ZPX_FIELD_BOOL:
        return "bool";
    case ZPX_FIELD_INT:
        return "int";
    case ZPX_FIELD_FLOAT:
        return "float";
    case ZPX_FIELD_STRING:
        return "string";
    case ZPX_FIELD_COLOR:
        return "colour";
    case ZPX_FIELD_SPHERE:
        return "sphere";
    case ZPX_FIELD_TRANSFORM:
        return "matrix";
    default:
        return "unknown";
    }
}

// A number a script wrote as text: the whole text, spaces around allowed.
bool Parse_Number(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == 0)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    if (end == begin)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == 0;
}

// The shortest text that reads back as the same number ("2.5", "3", "0.1").
std::string Number_Text(double value)
{
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("NaN");
}

// The value as a number for an int or float field; false with the reason when it is none.
bool As_Number(const SCRIPT_VALUE& value, double& number, std::string* why)
{
    switch (value.Kind)
    {
    case SCRIPT_VALUE::KIND::Bool:
        number = value.Bool ? (value.Number != 0.0 ? value.Number : 1.0) : 0.0;
        return true;
    case SCRIPT_VALUE::KIND::Int:
        number = value.Int;
        return true;
    case SCRIPT_VALUE::KIND::Float:
    case SCRIPT_VALUE::KIND::Number:
        number = value.Number;
        return true;
    case SCRIPT_VALUE::KIND::String:
        if (Parse_Number(value.Text, number))
            return true;
        if (why != nullptr)
            *why = "the text \"" + value.Text + "\" is not a number";
        return false;
    default:
        if (why != nullptr)
            *why = value.Kind == SCRIPT_VALUE::KIND::Null ? "null is not a number" : "an array is not a number";
        return false;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// SCRIPT_VALUE

SCRIPT_VALUE SCRIPT_VALUE::Of_Bool(bool value, double truth)
{
    SCRIPT_VALUE result = Of_Kind(KIND::Bool);
    result.Bool = value;
    result.Number = value ? truth : 0.0;
    return result;
}

SCRIPT_VALUE SCRIPT_VALUE::Of_Number(double value)
{
    SCRIPT_VALUE result = Of_Kind(KIND::Number);
    result.Number = value;
    return result;
}

SCRIPT_VALUE SCRIPT_VALUE::Of_String(std::string text)
{
    SCRIPT_VALUE result = Of_Kind(KIND::String);
    result.Text = std::move(text);
    return result;
}

SCRIPT_VALUE SCRIPT_VALUE::Of_Numbers(std::vector<double> numbers)
{
    SCRIPT_VALUE result = Of_Kind(KIND::Numbers);
    result.Numbers = std::move(numbers);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_SCRIPT_OBJECT

ZPX_SCRIPT_OBJECT::ZPX_SCRIPT_OBJECT(ZPXC_DYNAMIC* object) : m_Object(object)
{
    if (m_Object != nullptr)
        m_Object->Add_Ref();
    ++detail::g_Live_Instances;
}

ZPX_SCRIPT_OBJECT::~ZPX_SCRIPT_OBJECT()
{
    if (m_Object != nullptr)
        m_Object->Release();
    --detail::g_Live_Instances;
}

int32_t ZPX_SCRIPT_OBJECT::Member_Count() const
{
    int32_t count = 0;
    if (m_Object != nullptr)
        for (const ZPX_CLASS_INFO* info = m_Object->Get_Class_Info(); info != nullptr; info = info->Parent)
            count += info->Field_Count > 0 ? info->Field_Count : 0;
    return count;
}

const ZPX_FIELD_INFO* ZPX_SCRIPT_OBJECT::Get_Field(int32_t member) const
{
    if (m_Object == nullptr || member < 1)
        return nullptr;
    int32_t index = member - 1;
    for (const ZPX_CLASS_INFO* info = m_Object->Get_Class_Info(); info != nullptr; info = info->Parent)
    {
        int32_t count = info->Field_Count > 0 ? info->Field_Count : 0;
        if (index < count)
            return info->Fields != nullptr ? &info->Fields[index] : nullptr;
        index -= count;
    }
    return nullptr;
}

int32_t ZPX_SCRIPT_OBJECT::Get_Disp_Id(const char* name, int32_t* member) const
{
    int32_t count = Member_Count();
    for (int32_t i = 1; i <= count; ++i)
    {
        const ZPX_FIELD_INFO* field = Get_Field(i);
        if (field != nullptr && field->Name != nullptr && name != nullptr && std::strcmp(field->Name, name) == 0)
        {
            if (member != nullptr)
                *member = i;
            return kOk;
        }
    }
    if (member != nullptr)
        *member = kDisp_Unknown;
    return kUnknown_Name;
}

int32_t ZPX_SCRIPT_OBJECT::Get_Member_Name(int32_t member, std::string* name) const
{
    const ZPX_FIELD_INFO* field = Get_Field(member);
    if (field == nullptr)
        return kMember_Not_Found;
    if (name != nullptr)
        *name = field->Name != nullptr ? field->Name : "";
    return kOk;
}

int32_t ZPX_SCRIPT_OBJECT::Get_Next_Disp_Id(int32_t member, int32_t* next) const
{
    int32_t candidate = member == kDisp_Start_Enum ? 1 : member + 1;
    if (member < kDisp_Start_Enum || Get_Field(candidate) == nullptr)
        return kFalse;
    if (next != nullptr)
        *next = candidate;
    return kOk;
}

int32_t ZPX_SCRIPT_OBJECT::Get_Member_Properties(int32_t member, uint32_t* properties) const
{
    if (Get_Field(member) == nullptr)
        return kMember_Not_Found;
    if (properties != nullptr)
        *properties = kMember_Properties;
    return kOk;
}

int32_t ZPX_SCRIPT_OBJECT::Get_Property(int32_t member, SCRIPT_VALUE* result) const
{
    const ZPX_FIELD_INFO* field = Get_Field(member);
    if (field == nullptr)
        return kMember_Not_Found;
    SCRIPT_VALUE value;
    void* stored = m_Object->Get_Field_Value(field->Id);
    if (stored == nullptr)
        return kMember_Not_Found;
    switch (ZPX_FIELD_TYPE(field->Id))
    {
    case ZPX_FIELD_BOOL:
        value = SCRIPT_VALUE::Of_Bool(*static_cast<const int32_t*>(stored) > 0);
        break;
    case ZPX_FIELD_INT:
        value.Kind = SCRIPT_VALUE::KIND::Int;
        value.Int = *static_cast<const int32_t*>(stored);
        value.Number = value.Int;
        break;
    case ZPX_FIELD_FLOAT:
        value.Kind = SCRIPT_VALUE::KIND::Float;
        value.Number = double(*static_cast<const float*>(stored));
        break;
    case ZPX_FIELD_STRING:
    {
        const char* text = *static_cast<char* const*>(stored);
        value = text == nullptr ? SCRIPT_VALUE::Of_Null() : SCRIPT_VALUE::Of_String(text);
        break;
    }
    case ZPX_FIELD_COLOR:
    case ZPX_FIELD_SPHERE:
    {
        // Read as an array of their floats, as they are written (Put_Property). Answered "not a type scripts
        // read" (a success code with nothing in the result), a script would take nothing for the field's value
        // and go on as if it had read it (a failure reported as success).
        const auto* floats = static_cast<const float*>(stored);
        int count = ZPX_FIELD_TYPE(field->Id) == ZPX_FIELD_COLOR ? 4 : 5;
        value = SCRIPT_VALUE::Of_Numbers(std::vector<double>(floats, floats + count));
        break;
    }
    default:
        if (result != nullptr)
            *result = SCRIPT_VALUE();
        return kFalse;
    }
    if (result != nullptr)
        *result = std::move(value);
    return kOk;
}

// A value is converted to the field's type, never taken as it comes: a script engine passes numbers in
// the kind it likes (a whole number for 2, a double for 2.5), and reading an int's or a double's bytes as
// the field's float would store a plainly wrong value. A value that does not convert (a text that is no
// number, a number too large, a text holding a zero character, which would be cut there) is refused with
// the reason and the field left as it was, rather than stored wrong.
int32_t ZPX_SCRIPT_OBJECT::Put_Property(int32_t member, const SCRIPT_VALUE& value, std::string* why)
{
    const ZPX_FIELD_INFO* field = Get_Field(member);
    if (field == nullptr)
        return kMember_Not_Found;
    auto fail = [&](int32_t code, std::string reason)
    {
        if (why != nullptr)
            *why = std::move(reason);
        return code;
    };
    int result = ZPX_OK;
    switch (ZPX_FIELD_TYPE(field->Id))
    {
    case ZPX_FIELD_BOOL:
    {
        bool truth = false;
        switch (value.Kind)
        {
        case SCRIPT_VALUE::KIND::Bool:
            truth = value.Bool;
            break;
        case SCRIPT_VALUE::KIND::Int:
            truth = value.Int != 0;
            break;
        case SCRIPT_VALUE::KIND::Float:
        case SCRIPT_VALUE::KIND::Number:
            truth = value.Number != 0.0 && !std::isnan(value.Number);
            break;
        case SCRIPT_VALUE::KIND::String:
            truth = !value.Text.empty();
            break;
        case SCRIPT_VALUE::KIND::Numbers:
            truth = true;
            break;
        default:
            break;
        }
        int32_t stored = truth ? 1 : 0;
        result = m_Object->Set_Field_Value(field->Id, &stored);
        break;
    }
    case ZPX_FIELD_INT:
    {
        double number = 0.0;
        std::string reason;
        if (!As_Number(value, number, &reason))
            return fail(kType_Mismatch, reason);
        if (!std::isfinite(number) || number != std::trunc(number))
            return fail(kType_Mismatch, Number_Text(number) + " is not a whole number");
        if (number < double(std::numeric_limits<int32_t>::min()) ||
            number > double(std::numeric_limits<int32_t>::max()))
            return fail(kOverflow, Number_Text(number) + " is outside the 32-bit integer range");
        int32_t stored = static_cast<int32_t>(number);
        result = m_Object->Set_Field_Value(field->Id, &stored);
        break;
    }
    case ZPX_FIELD_FLOAT:
    {
        double number = 0.0;
        std::string reason;
        if (!As_Number(value, number, &reason))
            return fail(kType_Mismatch, reason);
        if (std::isfinite(number) && std::fabs(number) > double(std::numeric_limits<float>::max()))
            return fail(kOverflow, Number_Text(number) + " is outside the single-precision range");
        float stored = static_cast<float>(number);
        result = m_Object->Set_Field_Value(field->Id, &stored);
        break;
    }
    case ZPX_FIELD_STRING:
    {
        std::string text;
        const char* pointer = nullptr;
        switch (value.Kind)
        {
        case SCRIPT_VALUE::KIND::Null:
        case SCRIPT_VALUE::KIND::Empty:
            break;
        case SCRIPT_VALUE::KIND::Bool:
            text = !value.Text.empty() ? value.Text : value.Bool ? "true" : "false"; // the language's own text
            pointer = text.c_str();
            break;
        case SCRIPT_VALUE::KIND::Int:
            text = std::to_string(value.Int);
            pointer = text.c_str();
            break;
        case SCRIPT_VALUE::KIND::Float:
        case SCRIPT_VALUE::KIND::Number:
            // The script language's own text of the number, as the script would write it into a text itself
            // ("0.000001", "Infinity" in JScript); the shortest form when none was given.
            text = !value.Text.empty() ? value.Text : Number_Text(value.Number);
            pointer = text.c_str();
            break;
        case SCRIPT_VALUE::KIND::String:
            pointer = value.Text.c_str();
            break;
        case SCRIPT_VALUE::KIND::Numbers:
            return fail(kType_Mismatch, "an array is not a text");
        }
        if (pointer != nullptr &&
            std::strlen(pointer) != (value.Kind == SCRIPT_VALUE::KIND::String ? value.Text.size() : text.size()))
            return fail(kType_Mismatch, "the text holds a zero character");
        result = m_Object->Set_Field_Value(field->Id, &pointer);
        break;
    }
    case ZPX_FIELD_COLOR:
    case ZPX_FIELD_SPHERE:
    {
        // Colours and spheres are read and written as arrays of their floats: answered "not a type scripts
        // write" (a success code), a script's assignment would be dropped while the script went on as if it
        // had been made (a failure reported as success).
        size_t count = ZPX_FIELD_TYPE(field->Id) == ZPX_FIELD_COLOR ? 4 : 5;
        if (value.Kind != SCRIPT_VALUE::KIND::Numbers || value.Numbers.size() != count)
            return fail(kType_Mismatch, std::string("a ") + Type_Name(field->Id) + " takes an array of " +
                                            std::to_string(count) + " numbers");
        float stored[5] = {};
        for (size_t i = 0; i < count; ++i)
        {
            double number = value.Numbers[i];
            if (std::isfinite(number) && std::fabs(number) > double(std::numeric_limits<float>::max()))
                return fail(kOverflow, Number_Text(number) + " is outside the single-precision range");
            stored[i] = static_cast<float>(number);
        }
        result = m_Object->Set_Field_Value(field->Id, stored);
        break;
    }
    default:
        return fail(kFalse, std::string("a ") + Type_Name(field->Id) + " field cannot be set from a script");
    }
    if (result != ZPX_OK)
        return fail(kFailed, "the object refused the value (code " + std::to_string(result) + ")");
    return kOk;
}

} // namespace zpx_script
