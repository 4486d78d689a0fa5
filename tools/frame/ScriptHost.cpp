// The script host: the fields of an engine object as script properties, and JScript run on Duktape in a
// child process.
#include "frame/ScriptHost.h"

#include "frame/ToolContext.h"
#include "platform/text.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <duktape.h>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zpx_script
{
namespace
{
// Shared by ZPX_SCRIPT_OBJECT and ZPX_SCRIPT_HOST: their constructors add one and their
// destructors take one off. It is atomic, so instances may come and go on different threads
// without losing a count.
std::atomic<int> g_Live_Instances{0};

// A null on either side is no match, not even against another null, so a field without a name
// cannot be found by asking for a null name.
bool Equal_No_Case(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && platform::EqualIgnoringCase(a, b);
}

// Words for the messages of Put_Property. The type is taken out of the field id itself, so no
// separate type entry has to be kept in step with it.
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
    // A blank text is refused here, unlike JavaScript's own conversion, which turns it into 0.
    if (*begin == 0)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    if (end == begin)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Whatever strtod left over must have been spaces or tabs. For "12 " it stops after the 2, the
    // loop above skips the space and the end is reached; for "12px" it stops at the p and the text
    // is refused.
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
    // A bool counts as 1 or 0 and a text is parsed. The reason is written on failure alone, so a
    // caller may pass the same string without clearing it after a success.
    switch (value.Kind)
    {
    case SCRIPT_VALUE::KIND::Bool:
        number = value.Bool ? 1.0 : 0.0;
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

SCRIPT_VALUE SCRIPT_VALUE::Of_Bool(bool value)
{
    SCRIPT_VALUE result = Of_Kind(KIND::Bool);
    result.Bool = value;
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

// Takes a list of any length; Put_Property is what holds it to the 4 or 5 numbers a field needs.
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
    // The object holds its own reference for its whole life and gives it back in the destructor.
    // Null is allowed and gives an object with no members, which Run_Script uses when no scene was
    // set.
    if (m_Object != nullptr)
        m_Object->Add_Ref();
    ++g_Live_Instances;
}

ZPX_SCRIPT_OBJECT::~ZPX_SCRIPT_OBJECT()
{
    if (m_Object != nullptr)
        m_Object->Release();
    --g_Live_Instances;
}

// Adds the fields of the class and of each ancestor. A count of zero or less adds nothing;
// Get_Field applies the same rule, and the two must agree or the member numbers would shift.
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
    // Member numbers start at 1 and run through the class's own fields first, then through its
    // parent's. With 3 own fields and 2 in the parent, member 4 becomes index 3, which is past the
    // first table; less 3 it is index 0, the parent's first field.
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

// The search goes from member 1 upwards and stops at the first match, so a field of the class
// hides a parent's field of the same name. Letter case is ignored: "Fog" and "fog" give the same
// member. On failure the member is set to kDisp_Unknown rather than left as it was.
int32_t ZPX_SCRIPT_OBJECT::Get_Disp_Id(const char* name, int32_t* member) const
{
    int32_t count = Member_Count();
    for (int32_t i = 1; i <= count; ++i)
    {
        const ZPX_FIELD_INFO* field = Get_Field(i);
        if (field != nullptr && Equal_No_Case(field->Name, name))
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

// Steps through the member numbers, beginning at 1 for kDisp_Start_Enum. The candidate is worked
// out before the result is written, so a caller may pass the same variable as both input and
// output, as the loops over the scene's fields do. kFalse marks the end and leaves the output
// untouched.
int32_t ZPX_SCRIPT_OBJECT::Get_Next_Disp_Id(int32_t member, int32_t* next) const
{
    int32_t candidate = member == kDisp_Start_Enum ? 1 : member + 1;
    if (member < kDisp_Start_Enum || Get_Field(candidate) == nullptr)
        return kFalse;
    if (next != nullptr)
        *next = candidate;
    return kOk;
}

// The member number is checked for existence, but the answer is the same for every field, whatever
// its type.
int32_t ZPX_SCRIPT_OBJECT::Get_Member_Properties(int32_t member, uint32_t* properties) const
{
    if (Get_Field(member) == nullptr)
        return kMember_Not_Found;
    if (properties != nullptr)
        *properties = kMember_Properties;
    return kOk;
}

// Reads the stored bytes by the type held in the field's id. A null result still checks that the
// member exists and can be read. Types without a script form, such as a matrix, return kFalse with
// a default value.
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
        // A stored bool is a 32-bit integer and counts as true above zero: 1 reads as true, 0 and
        // -1 as false.
        value = SCRIPT_VALUE::Of_Bool(*static_cast<const int32_t*>(stored) > 0);
        break;
    case ZPX_FIELD_INT:
        value.Kind = SCRIPT_VALUE::KIND::Int;
        value.Int = *static_cast<const int32_t*>(stored);
        value.Number = value.Int;
        break;
    case ZPX_FIELD_FLOAT:
        value.Kind = SCRIPT_VALUE::KIND::Float;
        // Widening is exact, so a script sees the single-precision value itself: a field set to
        // 0.1 reads back as about 0.100000001.
        value.Number = double(*static_cast<const float*>(stored));
        break;
    case ZPX_FIELD_STRING:
    {
        // The field stores a pointer to the text, so there is one more step to follow than for the
        // other types. A null pointer reads as null, which keeps it apart from an empty text.
        const char* text = *static_cast<char* const*>(stored);
        value = text == nullptr ? SCRIPT_VALUE::Of_Null() : SCRIPT_VALUE::Of_String(text);
        break;
    }
    case ZPX_FIELD_COLOR:
    case ZPX_FIELD_SPHERE:
    {
        const auto* floats = static_cast<const float*>(stored);
        // A colour is 4 floats in a row and a sphere 5. Put_Property uses the same two counts, so
        // an array read from a field can be written straight back.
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

// Converts the script's value to the field's type, then gives the object the address of the
// converted value. It runs twice for a value a script sets, first in the child and later in the
// parent, so its outcome should depend on nothing but the value and the object. A refusal leaves
// the reason in why, except for an unknown member, which returns without one.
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
        // Follows JavaScript's idea of truth: 0, NaN, null and the empty text are false. The text
        // "false" is therefore true, since it is not empty, and an array is true even with no
        // items.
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
        // This test comes before the range test because NaN would pass both comparisons there and
        // reach the cast. 2.5 is refused here, while 3.0 goes on as 3.
        if (!std::isfinite(number) || number != std::trunc(number))
            return fail(kType_Mismatch, Number_Text(number) + " is not a whole number");
        // Both limits fit a double exactly, so the comparison is precise: 2147483647 is taken and
        // 2147483648 gives kOverflow. Casting a number outside the range would be undefined
        // behaviour.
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
        // Refuses finite numbers alone, so infinity and NaN pass through as floats. 1e39 is
        // refused because the largest float is about 3.4e38.
        if (std::isfinite(number) && std::fabs(number) > double(std::numeric_limits<float>::max()))
            return fail(kOverflow, Number_Text(number) + " is outside the single-precision range");
        float stored = static_cast<float>(number);
        result = m_Object->Set_Field_Value(field->Id, &stored);
        break;
    }
    case ZPX_FIELD_STRING:
    {
        // Declared outside the switch because pointer may refer to its characters until
        // Set_Field_Value has been called. Null and empty values leave pointer null, and the field
        // is then given a null text rather than an empty one.
        std::string text;
        const char* pointer = nullptr;
        switch (value.Kind)
        {
        case SCRIPT_VALUE::KIND::Null:
        case SCRIPT_VALUE::KIND::Empty:
            break;
        case SCRIPT_VALUE::KIND::Bool:
            text = value.Bool ? "true" : "false";
            pointer = text.c_str();
            break;
        case SCRIPT_VALUE::KIND::Int:
            text = std::to_string(value.Int);
            pointer = text.c_str();
            break;
        case SCRIPT_VALUE::KIND::Float:
        case SCRIPT_VALUE::KIND::Number:
            text = Number_Text(value.Number);
            pointer = text.c_str();
            break;
        case SCRIPT_VALUE::KIND::String:
            pointer = value.Text.c_str();
            break;
        case SCRIPT_VALUE::KIND::Numbers:
            return fail(kType_Mismatch, "an array is not a text");
        }
        // The field takes a zero-terminated text, so a zero inside it would cut off the rest
        // without notice. A text of 3 characters with a zero in the middle has a strlen of 1, the
        // lengths differ and the value is refused.
        if (pointer != nullptr &&
            std::strlen(pointer) != (value.Kind == SCRIPT_VALUE::KIND::String ? value.Text.size() : text.size()))
            return fail(kType_Mismatch, "the text holds a zero character");
        // The object gets the address of the pointer, not the pointer, matching the form in which
        // Get_Property finds a stored text.
        result = m_Object->Set_Field_Value(field->Id, &pointer);
        break;
    }
    case ZPX_FIELD_COLOR:
    case ZPX_FIELD_SPHERE:
    {
        size_t count = ZPX_FIELD_TYPE(field->Id) == ZPX_FIELD_COLOR ? 4 : 5;
        if (value.Kind != SCRIPT_VALUE::KIND::Numbers || value.Numbers.size() != count)
            return fail(kType_Mismatch, std::string("a ") + Type_Name(field->Id) + " takes an array of " +
                                            std::to_string(count) + " numbers");
        // Sized for the sphere, the longer of the two. All items are converted before the object
        // is touched, so one item out of range leaves the whole field as it was.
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
    // The conversion succeeded but the object turned the value down; its own code goes into the
    // message, because the caller sees just kFailed.
    if (result != ZPX_OK)
        return fail(kFailed, "the object refused the value (code " + std::to_string(result) + ")");
    return kOk;
}

// ---------------------------------------------------------------------------------------------------------
// Texts

namespace
{
// Writes one code as 1 to 4 bytes, six bits in each byte after the first. The euro sign, U+20AC,
// gives e2 82 ac: the top 4 bits are 2, the middle six are 02 and the last six are 2c.
void Append_Utf8(std::string& out, uint32_t code)
{
    if (code < 0x80)
        out += char(code);
    else if (code < 0x800)
    {
        out += char(0xc0 | (code >> 6));
        out += char(0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += char(0xe0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
    else
    {
        out += char(0xf0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3f));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

// Decodes one UTF-8 (or CESU-8) sequence at text[at]; false for a malformed one.
bool Next_Utf8(const std::string& text, size_t& at, uint32_t& code)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller must make sure that at lies inside the text, since the first byte is read without
    // a check. On failure at keeps its place.
    unsigned char first = byte(at);
    int extra = first < 0x80             ? 0
                : (first & 0xe0) == 0xc0 ? 1
                : (first & 0xf0) == 0xe0 ? 2
                : (first & 0xf8) == 0xf0 ? 3
                                         : -1;
    // The whole sequence must fit: a sequence with 2 extra bytes needs at least 3 bytes left. A
    // continuation byte in first place got -1 above and ends here as well.
    if (extra < 0 || text.size() - at <= size_t(extra))
        return false;
    // The shift leaves the payload bits of the first byte: 0x1f for one extra byte, 0x0f for two
    // and 0x07 for three.
    code = extra == 0 ? first : first & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i)
    {
        unsigned char next = byte(at + size_t(i));
        if ((next & 0xc0) != 0x80)
            return false;
        code = (code << 6) | (next & 0x3f);
    }
    static constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    // A code written with more bytes than it needs is malformed: c0 80 decodes to 0, below the
    // smallest two-byte code 0x80. Surrogates are let through one at a time, which is what makes
    // CESU-8 readable here.
    if (code < kSmallest[extra] || code > 0x10ffff)
        return false;
    at += size_t(extra) + 1;
    return true;
}

bool Is_Utf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        uint32_t code = 0;
        if (!Next_Utf8(text, at, code))
            return false;
    }
    return true;
}

// Turns the engine's text into what Duktape takes. The reserved size suits plain ASCII; the string
// grows when characters need two or three bytes.
std::string Cp1252_To_Utf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        Append_Utf8(out, platform::Cp1252ToUnicode(c));
    return out;
}

// The engine's text in Windows-1252; false (with the character in *bad) when one has no place there.
bool Utf8_To_Cp1252(const std::string& text, std::string& out, uint32_t* bad)
{
    out.clear();
    for (size_t at = 0; at < text.size();)
    {
        uint32_t code = 0;
        if (!Next_Utf8(text, at, code))
        {
            *bad = 0xfffd;
            return false;
        }
        unsigned char byte = platform::UnicodeToCp1252(code, 0);
        if (byte == 0 && code != 0)
        {
            *bad = code;
            return false;
        }
        out += char(byte);
    }
    return true;
}

std::string Utf16_To_Utf8(const std::string& bytes, size_t start, bool big_endian)
{
    std::string out;
    // Goes through whole two-byte units, so an odd byte at the end is dropped.
    for (size_t at = start; at + 1 < bytes.size(); at += 2)
    {
        auto unit = [&](size_t i)
        {
            auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            return big_endian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
        };
        uint32_t code = unit(at);
        if (code >= 0xd800 && code < 0xdc00 && at + 3 < bytes.size())
        {
            uint32_t low = unit(at + 2);
            if (low >= 0xdc00 && low < 0xe000)
            {
                // Joins a surrogate pair: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 =
                // 0x1f600. The extra step of 2 passes over the second half, on top of the loop's
                // own step.
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                at += 2;
            }
        }
        // A half without its partner is no character by itself and becomes the replacement
        // character U+FFFD.
        if (code >= 0xd800 && code < 0xe000)
            code = 0xfffd;
        Append_Utf8(out, code);
    }
    return out;
}
} // namespace

std::string Script_Text_To_Utf8(const std::string& bytes)
{
    auto starts = [&](std::initializer_list<unsigned char> mark)
    {
        if (bytes.size() < mark.size())
            return false;
        size_t i = 0;
        for (unsigned char c : mark)
            if (static_cast<unsigned char>(bytes[i++]) != c)
                return false;
        return true;
    };
    // The mark is cut off and the rest is judged anew, so bytes after it that are not UTF-8 are
    // still read as Windows-1252.
    if (starts({0xef, 0xbb, 0xbf}))
        return Script_Text_To_Utf8(bytes.substr(3));
    if (starts({0xff, 0xfe}))
        return Utf16_To_Utf8(bytes, 2, false);
    if (starts({0xfe, 0xff}))
        return Utf16_To_Utf8(bytes, 2, true);
    // Without a mark, valid UTF-8 is kept and anything else is taken as Windows-1252. Plain ASCII
    // gives the same text either way. A lone e9 byte is not valid UTF-8, so it is read as é.
    return Is_Utf8(bytes) ? bytes : Cp1252_To_Utf8(bytes);
}

int Live_Script_Instances()
{
    return g_Live_Instances.load();
}

// ---------------------------------------------------------------------------------------------------------
// The child's side: Duktape, the "scene" proxy, and the record sent back.

namespace
{
// The first byte of a record, which tells Run_Script how to read the rest: Done is followed by the
// written values, Script_Error brings a message and a line, and Failed a message about the engine
// or its process.
enum : uint8_t
{
    kRecord_Done = 0,
    kRecord_Script_Error = 1,
    kRecord_Failed = 2,
};

// Everything the child's callbacks need, reached through g_Child because Duktape's property traps
// get nothing but the context. Written holds the values as the script gave them, before conversion
// to the field's type.
struct CHILD_STATE
{
    ZPX_SCRIPT_OBJECT* Scene = nullptr;
    std::map<int32_t, SCRIPT_VALUE> Written; // the last value each member took, by member number
    int Pipe = -1;
    size_t Used = 0; // bytes the engine holds
};
CHILD_STATE* g_Child = nullptr; // set only in the child process

// --- The record ---

void Put_U32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// Sends the bit pattern rather than a text, so the parent gets the same double, NaN and negative
// zero included.
void Put_Double(std::string& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put_U32(out, uint32_t(bits));
    Put_U32(out, uint32_t(bits >> 32));
}

void Put_Text(std::string& out, const std::string& text)
{
    Put_U32(out, uint32_t(text.size()));
    out += text;
}

// Reads a record from front to back. Once a read runs past the end, Ok stays false and later reads
// return zero or an empty text without moving, so a caller can read several items and test Ok
// once. Data is a reference and must outlive the reader.
struct RECORD_READER
{
    const std::string& Data;
    size_t At = 0;
    bool Ok = true;

    bool Need(size_t count)
    {
        Ok = Ok && Data.size() - At >= count && At <= Data.size();
        return Ok;
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(static_cast<unsigned char>(Data[At + size_t(i)])) << (8 * i);
        At += 4;
        return value;
    }
    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return static_cast<uint8_t>(Data[At++]);
    }
    double Double()
    {
        uint64_t low = U32();
        uint64_t high = U32();
        uint64_t bits = low | (high << 32);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string Text()
    {
        uint32_t size = U32();
        // The length comes from the record, so it is checked against the bytes that are left
        // before anything is copied.
        if (!Need(size))
            return {};
        std::string text = Data.substr(At, size);
        At += size;
        return text;
    }
};

// Writes the kind as one byte, then the payload. Kinds without a payload, such as null, are that
// single byte. Read_Value must be changed together with this function.
void Put_Value(std::string& out, const SCRIPT_VALUE& value)
{
    out += char(value.Kind);
    switch (value.Kind)
    {
    case SCRIPT_VALUE::KIND::Bool:
        out += char(value.Bool ? 1 : 0);
        break;
    case SCRIPT_VALUE::KIND::Int:
        Put_U32(out, uint32_t(value.Int));
        break;
    case SCRIPT_VALUE::KIND::Float:
    case SCRIPT_VALUE::KIND::Number:
        Put_Double(out, value.Number);
        break;
    case SCRIPT_VALUE::KIND::String:
        Put_Text(out, value.Text);
        break;
    case SCRIPT_VALUE::KIND::Numbers:
        Put_U32(out, uint32_t(value.Numbers.size()));
        for (double number : value.Numbers)
            Put_Double(out, number);
        break;
    default:
        break;
    }
}

bool Read_Value(RECORD_READER& in, SCRIPT_VALUE& value)
{
    uint8_t kind = in.U8();
    // Checked before the cast, so that a damaged byte cannot become a kind the switch does not
    // know.
    if (kind > uint8_t(SCRIPT_VALUE::KIND::Numbers))
        return false;
    value.Kind = SCRIPT_VALUE::KIND(kind);
    switch (value.Kind)
    {
    case SCRIPT_VALUE::KIND::Bool:
        value.Bool = in.U8() != 0;
        break;
    case SCRIPT_VALUE::KIND::Int:
        value.Int = int32_t(in.U32());
        break;
    case SCRIPT_VALUE::KIND::Float:
    case SCRIPT_VALUE::KIND::Number:
        value.Number = in.Double();
        break;
    case SCRIPT_VALUE::KIND::String:
        value.Text = in.Text();
        break;
    case SCRIPT_VALUE::KIND::Numbers:
    {
        uint32_t count = in.U32();
        // Each number takes 8 bytes, and they must all be present before the loop starts;
        // otherwise a damaged count could make the list grow by billions of zeros.
        if (!in.Need(size_t(count) * 8))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            value.Numbers.push_back(in.Double());
        break;
    }
    default:
        break;
    }
    return in.Ok;
}

// A pipe may take less than it was offered, so writing goes on from where it stopped. An
// interrupted call is repeated, and any other failure ends the attempt.
bool Write_All(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The record is a status byte, the line, the message, a count and then that many pairs of member
// number and value. Values are sent for kRecord_Done alone, so a script that fails halfway changes
// nothing in the parent's scene. g_Child must be set before the first call.
void Send_Record(uint8_t status, const std::string& message, int line)
{
    std::string out;
    out += char(status);
    Put_U32(out, uint32_t(line));
    Put_Text(out, message);
    Put_U32(out, status == kRecord_Done ? uint32_t(g_Child->Written.size()) : 0u);
    if (status == kRecord_Done)
        for (const auto& [member, value] : g_Child->Written)
        {
            Put_U32(out, uint32_t(member));
            Put_Value(out, value);
        }
    (void)Write_All(g_Child->Pipe, out);
}

// --- The engine's memory, bounded ---

struct BLOCK_HEADER
{
    size_t Size;
    size_t Pad; // keeps the payload 16-byte aligned
};

void* Engine_Alloc(void* /*udata*/, duk_size_t size)
{
    // Used stays within the limit, so the subtraction cannot wrap, whereas adding size to Used
    // could. Duktape answers a null by collecting garbage and trying again before it reports that
    // memory is out.
    if (size == 0 || g_Child == nullptr || size > ZPX_SCRIPT_HOST::kMemory_Limit - g_Child->Used)
        return nullptr;
    auto* block = static_cast<BLOCK_HEADER*>(std::malloc(sizeof(BLOCK_HEADER) + size));
    if (block == nullptr)
        return nullptr;
    block->Size = size;
    g_Child->Used += size;
    // The engine gets the address just behind the header; Engine_Free and Engine_Realloc step back
    // by one header to find the size again. The limit counts the payload without the headers.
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
    // Growth alone is checked, and by the difference: going from 100 to 160 bytes needs 60 more.
    // On either failure the old block stays valid and counted, as the engine expects of a failed
    // reallocation.
    if (size > old && size - old > ZPX_SCRIPT_HOST::kMemory_Limit - g_Child->Used)
        return nullptr;
    auto* moved = static_cast<BLOCK_HEADER*>(std::realloc(block, sizeof(BLOCK_HEADER) + size));
    if (moved == nullptr)
        return nullptr;
    moved->Size = size;
    // The old size was read before realloc, because the old header may be gone by now.
    g_Child->Used = g_Child->Used - old + size;
    return moved + 1;
}

// Reached when an error is raised with no protected call around it. Duktape does not allow this
// handler to return, so it reports the reason and ends the process.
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
    // Level -1 is the innermost call. The traps are C functions and give no line above 0, so the
    // search goes outwards to the first one that has a line, at most 16 levels. Each round pops
    // what it pushed, and an undefined entry means the stack has ended.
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
    // The text goes in through "%s" because it may contain a property name from the script, and a
    // percent sign in it would otherwise be read as a format.
    duk_push_error_object(ctx, code, "%s", text);
    if (line > 0)
    {
        // Puts the script's line on the error, where Describe_Error reads it; the error itself is
        // created in C code, which has no script line.
        duk_push_int(ctx, line);
        duk_put_prop_string(ctx, -2, "lineNumber");
    }
    (void)duk_throw(ctx);
    std::abort(); // duk_throw does not return
}

// The property name at index, or null for a symbol (which no field has).
const char* Key_Name(duk_context* ctx, duk_idx_t index)
{
    // Duktape's C functions report a symbol as a string too, so it needs its own test.
    if (duk_is_symbol(ctx, index) || !duk_is_string(ctx, index))
        return nullptr;
    return duk_get_string(ctx, index);
}

void Push_Value(duk_context* ctx, const SCRIPT_VALUE& value)
{
    switch (value.Kind)
    {
    case SCRIPT_VALUE::KIND::Null:
        duk_push_null(ctx);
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
        // Fields hold Windows-1252 and the engine wants UTF-8. The length is passed along, so the
        // text is not searched for its end.
        std::string text = Cp1252_To_Utf8(value.Text);
        duk_push_lstring(ctx, text.data(), text.size());
        break;
    }
    case SCRIPT_VALUE::KIND::Numbers:
    {
        // Each read builds a new array. A script that changes one item of it changes the copy, and
        // has to assign the whole array to the property for the scene to take it.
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
    // Undefined is treated as null: a text field becomes null, a bool becomes false, and a number
    // field refuses it.
    if (duk_is_null_or_undefined(ctx, index))
    {
        value = SCRIPT_VALUE::Of_Null();
        return true;
    }
    if (duk_is_boolean(ctx, index))
    {
        value = SCRIPT_VALUE::Of_Bool(duk_get_boolean(ctx, index) != 0);
        return true;
    }
    if (duk_is_number(ctx, index))
    {
        value = SCRIPT_VALUE::Of_Number(duk_get_number(ctx, index));
        return true;
    }
    if (duk_is_array(ctx, index))
    {
        value = SCRIPT_VALUE::Of_Numbers({});
        duk_size_t length = duk_get_length(ctx, index);
        // Tested before any item is read, since a script can give an array a huge length at no
        // cost. Put_Property makes the exact check for 4 or 5.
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
            // The number was copied out first, so the item can be popped at once and the stack is
            // level again on every way out of the loop.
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
    // Other objects are turned into text, and the safe form gives the error's text instead of
    // throwing if the script's own toString fails. The length comes back separately, so zero
    // characters are kept for Put_Property to find.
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

duk_ret_t Trap_Get(duk_context* ctx)
{
    // The stack holds the target at 0, the key at 1 and the receiver at 2. Fields are looked up
    // first, so a field wins over an inherited property of the same name.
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
        // The engine's property calls use up the key they are given, so a copy is pushed for each
        // one.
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
    // A misspelt name stops the script with an error instead of reading as undefined, as it would
    // on an ordinary object.
    Throw_At_Script_Line(ctx, DUK_ERR_REFERENCE_ERROR, message);
}

duk_ret_t Trap_Set(duk_context* ctx)
{
    const char* name = Key_Name(ctx, 1);
    int32_t member = kDisp_Unknown;
    // A plain array outside the inner block, so the text survives the end of that block and needs
    // no destructor when the error jumps out.
    char message[512];
    if (name == nullptr || g_Child->Scene->Get_Disp_Id(name, &member) != kOk)
    {
        std::snprintf(message, sizeof message, "scene has no property '%.200s'", name != nullptr ? name : "(symbol)");
        Throw_At_Script_Line(ctx, DUK_ERR_REFERENCE_ERROR, message);
    }
    duk_errcode_t code = DUK_ERR_NONE;
    {
        SCRIPT_VALUE value;
        char why[256] = "";
        if (!Take_Value(ctx, 2, value, why, sizeof why))
            code = DUK_ERR_TYPE_ERROR;
        else
        {
            std::string reason;
            // The child stores the value in its own copy of the scene at once, so the script reads
            // back the converted result: "12" written to an int field reads as 12.
            int32_t result = g_Child->Scene->Put_Property(member, value, &reason);
            // A value is recorded once the field has taken it. A second write replaces the first,
            // and a refused one that the script catches leaves the earlier accepted value in
            // place.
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
    // A proxy's set trap must answer true; any false result is an error in strict code.
    duk_push_true(ctx);
    return 1;
}

// Answers the "in" operator. Field names match without regard to case; other keys are asked of the
// target, so inherited names such as toString are found as well.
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

// A field belongs to the engine's class and cannot go away, so the script gets an error. For any
// other key the trap reports success and removes nothing, as JavaScript does for a property that
// does not exist.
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

// Gives the field names in member order: the class's own first, then the parent's.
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
    // Runs inside duk_safe_call, so an error raised here, running out of memory included, comes
    // back to Child_Main as a result instead of stopping the engine.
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
    // Takes the target and the handler, which must be the top two values in that order, and leaves
    // the proxy in their place. The stack is then the global object, the name "scene" and the
    // proxy, which is why the next call finds its object at -3.
    duk_push_proxy(ctx, 0);
    // Writable and configurable are named without being set, which makes them false: a script can
    // neither assign another value to the global "scene" nor delete it.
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

[[noreturn]] void Child_Main(int pipe_fd, pid_t parent, ZPX_SCRIPT_OBJECT* scene, const std::string& text,
                             const char* file_name, const SANDBOX_LIMITS& limits)
{
    // The child dies with its parent (also when the parent ended before the request was made), and never
    // runs the parent's handlers for the termination signals.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that ends after the request. If it ended earlier, the child
    // already has another parent and would get no signal, so the process ids are compared. _exit
    // leaves out the exit handlers and the buffered output copied from the parent.
    if (::getppid() != parent)
        ::_exit(5);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal_number, SIG_DFL);
    // The parent closes its end when it cancels. With the signal ignored, writing then fails with
    // an error that Write_All can return.
    std::signal(SIGPIPE, SIG_IGN);

    static CHILD_STATE state;
    state.Scene = scene;
    state.Pipe = pipe_fd;
    // Must be set before the sandbox is entered and the heap is created: Send_Record reads it, and
    // Engine_Alloc refuses memory while it is null.
    g_Child = &state;

    // From here on the process can reach nothing but its memory and the pipe.
    std::string closed;
    if (!Enter_Script_Sandbox(pipe_fd, limits, &closed))
    {
        Send_Record(kRecord_Failed, closed, 0);
        Leave_Script_Sandbox(3);
    }

    duk_context* ctx = duk_create_heap(Engine_Alloc, Engine_Realloc, Engine_Free, nullptr, Engine_Fatal);
    if (ctx == nullptr)
    {
        Send_Record(kRecord_Failed, "the script engine could not start", 0);
        Leave_Script_Sandbox(3);
    }
    // One result is asked for, so there is exactly one value on the stack afterwards, undefined or
    // the error, and the pop below removes it.
    if (duk_safe_call(ctx, Set_Up_Globals, nullptr, 0, 1) != DUK_EXEC_SUCCESS)
    {
        Send_Record(kRecord_Failed,
                    std::string("the script engine could not be set up: ") + duk_safe_to_string(ctx, -1), 0);
        Leave_Script_Sandbox(3);
    }
    duk_pop(ctx);
    // This stands outside any protected call. If the limit does not leave room for the script's
    // text, Engine_Fatal sends the record.
    duk_push_lstring(ctx, text.data(), text.size());
    duk_push_string(ctx, file_name != nullptr ? file_name : "script");
    // Takes the source and the file name off the stack and leaves a function; the call then
    // replaces that with its result. Either step leaves the error on top when it fails, so syntax
    // errors and run-time errors share the code below.
    int failed = duk_pcompile(ctx, 0);
    if (failed == 0)
        failed = duk_pcall(ctx, 0);
    if (failed != 0)
    {
        std::string message;
        int line = 0;
        Describe_Error(ctx, message, line);
        Send_Record(kRecord_Script_Error, message, line);
    }
    else
        Send_Record(kRecord_Done, "", 0);
    // The engine is not torn down: the process ends here, and finalisers of the script must not run.
    Leave_Script_Sandbox(0);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// ZPX_SCRIPT_HOST

ZPX_SCRIPT_HOST::ZPX_SCRIPT_HOST()
{
    ++g_Live_Instances;
}

ZPX_SCRIPT_HOST::~ZPX_SCRIPT_HOST()
{
    Close();
    --g_Live_Instances;
}

// Chooses the engine by the file extension, dot included and in any case: ".js" and ".JS" are
// accepted, null and all else are refused. It must succeed before Run_Script does any work, and a
// failed call also withdraws an earlier choice.
int32_t ZPX_SCRIPT_HOST::Initialize_Scripted_Frame(const char* extension)
{
    zpx_tools::Tool_Log("ZPX_SCRIPT_HOST::Initialize_Scripted_Frame");
    m_Ready = Equal_No_Case(extension, ".js");
    if (!m_Ready)
    {
        zpx_tools::Tool_Log("Failed to create scripting engine: no engine runs \"%s\" scripts here",
                            extension != nullptr ? extension : "");
        return kNo_Engine;
    }
    return kOk;
}

// Needs no engine clean-up, because the engine lives in the child process of a single run.
// Afterwards Run_Script refuses until an extension has been accepted again.
void ZPX_SCRIPT_HOST::Close()
{
    m_Ready = false;
}

// Forks a child that runs the script on its copy of the scene, collects its record, then repeats
// the accepted writes on the real scene. The caller's objects stay untouched until the script has
// ended well and the whole record has been decoded. On success error is left as it was.
int32_t ZPX_SCRIPT_HOST::Run_Script(const std::string& text, const char* file_name, SCRIPT_ERROR* error,
                                    const SCRIPT_KEEP_GOING& keep_going)
{
    zpx_tools::Tool_Log("ZPX_SCRIPT_HOST::Run_Script");
    auto fail = [&](int32_t code, std::string message, int line = 0)
    {
        if (error != nullptr)
        {
            error->Message = std::move(message);
            error->Line = line;
        }
        return code;
    };
    if (!m_Ready)
        return fail(kNo_Engine, "no script engine was chosen");
    // Without a scene the script still runs: the global "scene" exists but has no fields.
    ZPX_SCRIPT_OBJECT empty(nullptr);
    ZPX_SCRIPT_OBJECT* scene = m_Scene != nullptr ? m_Scene : &empty;

    int fds[2];
    // Close-on-exec keeps the ends of the pipe out of other programs this process may start. A
    // stray copy of the write end would hold back the end of data the loop below waits for.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(kFailed, std::string("no pipe to the script engine: ") + std::strerror(errno));
    // Taken before the fork, so the child can tell whether this process is still its parent.
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0)
    {
        // Saved first, because the close calls may change errno.
        int saved = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return fail(kFailed, std::string("the script engine's process could not start: ") + std::strerror(saved));
    }
    if (child == 0)
    {
        ::close(fds[0]);
        // Does not return, so the child cannot fall through into the parent's code below.
        Child_Main(fds[1], parent, scene, text, file_name, m_Limits);
    }
    ::close(fds[1]);

    // The record, read while the script runs; the caller is asked between waits.
    constexpr size_t kRecord_Limit = size_t(256) << 20;
    std::string data;
    bool cancelled = false, too_big = false;
    // Reading has to go on while the child runs: a pipe holds a limited amount, and a child with a
    // larger record waits in write until some has been taken. The loop ends when the child's end
    // closes, on an error, on cancelling or at the size limit.
    for (;;)
    {
        pollfd poll_fd = {fds[0], POLLIN, 0};
        // Waits at most 20 milliseconds, so the caller is asked about going on roughly 50 times a
        // second even while the script sends nothing.
        int ready = ::poll(&poll_fd, 1, 20);
        if (ready > 0)
        {
            char buffer[65536];
            ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                break;
            if (n > 0)
                data.append(buffer, size_t(n));
            // The limit is 256 << 20, or 268435456 bytes. It is tested after each read, so the
            // data can exceed it by no more than one buffer of 65536 bytes.
            if (data.size() > kRecord_Limit)
            {
                too_big = true;
                break;
            }
        }
        else if (ready < 0 && errno != EINTR)
            break;
        if (keep_going && !keep_going())
        {
            cancelled = true;
            break;
        }
    }
    ::close(fds[0]);
    // Comes before the wait below, which would otherwise last as long as the script does.
    if (cancelled || too_big)
        ::kill(child, SIGKILL);
    int status = 0;
    // Collects the child's exit status, so that no dead process entry stays behind; a signal
    // arriving meanwhile just repeats the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // Tested before the exit status: a child killed above would otherwise be reported as one that
    // stopped by itself.
    if (cancelled)
        return fail(kCancelled, "the script was cancelled");
    if (too_big)
        return fail(kFailed, "the script wrote more than the host takes back");
    if (std::string stopped = Describe_Sandbox_End(status, m_Limits); !stopped.empty())
        return fail(kFailed, stopped);

    RECORD_READER in{data};
    uint8_t kind = in.U8();
    int line = int(in.U32());
    std::string message = in.Text();
    uint32_t count = in.U32();
    // One test covers the four reads above. A record that is missing or cut short means the child
    // ended before it could send its result, and the exit status then tells whether a signal was
    // the cause.
    if (!in.Ok)
    {
        if (WIFSIGNALED(status))
            return fail(kFailed, "the script engine stopped with signal " + std::to_string(WTERMSIG(status)));
        return fail(kFailed, "the script engine stopped without a result");
    }
    if (kind == kRecord_Script_Error)
        return fail(kScript_Error, message, line);
    if (kind != kRecord_Done)
        return fail(kFailed, message);

    // Every value was taken once already, in the child, by the same conversions.
    std::vector<std::pair<int32_t, SCRIPT_VALUE>> written;
    // The list is decoded completely before anything is stored, so a damaged record leaves the
    // scene unchanged.
    for (uint32_t i = 0; i < count && in.Ok; ++i)
    {
        int32_t member = int32_t(in.U32());
        SCRIPT_VALUE value;
        if (!Read_Value(in, value))
            break;
        written.emplace_back(member, std::move(value));
    }
    // Both tests are needed: an unknown kind ends the loop while Ok is still true, and the number
    // of values then falls short of the count.
    if (!in.Ok || written.size() != count)
        return fail(kFailed, "the script engine's result is damaged");
    // The order is that of the member numbers, since Written is a sorted map, and not the order of
    // the script's writes: a script that sets member 5 and then member 2 has 2 stored first.
    for (const auto& [member, value] : written)
    {
        std::string why;
        int32_t result = scene->Put_Property(member, value, &why);
        if (result != kOk)
            return fail(kFailed, "a value the script set could not be stored: " + why);
    }
    return kOk;
}
} // namespace zpx_script
