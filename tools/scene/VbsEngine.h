// The VBScript interpreter's shared parts: its values and their conversions, the tree the parser builds and the
// walker runs, and the parser's entry (VbsParser.cpp). Private to the script host's VBScript engine.
#pragma once

#include "scene/ScriptHost.h"
#include "scene/ScriptHostParts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zpx_script::vbs_engine
{
// --- Values ---

struct VALUE;
using ARRAY = std::vector<VALUE>;
struct INSTANCE; // an object of a script's Class

enum class TYPE : uint8_t
{
    Empty,
    Null,
    Bool,
    Long,
    Double,
    String,
    Object,
    Array,
};

struct VALUE
{
    TYPE Type = TYPE::Empty;
    bool B = false;
    int32_t L = 0;
    double D = 0.0;
    std::string S;
    ZPX_SCRIPT_OBJECT* O = nullptr; // null, with I null: Nothing
    std::shared_ptr<INSTANCE> I;    // an object of a script's Class (O is then null)
    std::shared_ptr<ARRAY> A;
    bool Null_String = false; // a String that is the null string (vbNullString, a string field left null)

    static VALUE Of_Bool(bool b)
    {
        VALUE v;
        v.Type = TYPE::Bool;
        v.B = b;
        return v;
    }
    static VALUE Of_Long(int32_t l)
    {
        VALUE v;
        v.Type = TYPE::Long;
        v.L = l;
        return v;
    }
    static VALUE Of_Double(double d)
    {
        VALUE v;
        v.Type = TYPE::Double;
        v.D = d;
        return v;
    }
    static VALUE Of_String(std::string s)
    {
        VALUE v;
        v.Type = TYPE::String;
        v.S = std::move(s);
        return v;
    }
    /// The null string: an empty String to the script (TypeName "String"), which leaves a string field null.
    static VALUE Of_Null_String()
    {
        VALUE v = Of_String(std::string());
        v.Null_String = true;
        return v;
    }
    static VALUE Of_Null()
    {
        VALUE v;
        v.Type = TYPE::Null;
        return v;
    }
    static VALUE Of_Object(ZPX_SCRIPT_OBJECT* object)
    {
        VALUE v;
        v.Type = TYPE::Object;
        v.O = object;
        return v;
    }
    static VALUE Of_Instance(std::shared_ptr<INSTANCE> instance)
    {
        VALUE v;
        v.Type = TYPE::Object;
        v.I = std::move(instance);
        return v;
    }
    static VALUE Of_Array(ARRAY items)
    {
        VALUE v;
        v.Type = TYPE::Array;
        v.A = std::make_shared<ARRAY>(std::move(items));
        return v;
    }
};

/// An error of the script, with its line.
struct VBS_FAULT
{
    std::string Message;
    int Line;
    int32_t Number = 0; // Err.Raise's number; 0: the one the message names
};

[[noreturn]] inline void Vbs_Throw(int line, const std::string& message)
{
    throw VBS_FAULT{"runtime error: " + message, line};
}

[[noreturn]] inline void Vbs_Syntax(int line, const std::string& message)
{
    throw VBS_FAULT{"compilation error: " + message, line};
}

inline std::string Vbs_Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Arrays are values: an assignment takes a copy.
inline VALUE Vbs_Copy(const VALUE& value)
{
    if (value.Type != TYPE::Array || value.A == nullptr)
        return value;
    VALUE copy = value;
    copy.A = std::make_shared<ARRAY>();
    copy.A->reserve(value.A->size());
    for (const VALUE& item : *value.A)
        copy.A->push_back(Vbs_Copy(item));
    return copy;
}

inline const char* Vbs_Type_Name(const VALUE& v)
{
    switch (v.Type)
    {
    case TYPE::Empty:
        return "Empty";
    case TYPE::Null:
        return "Null";
    case TYPE::Bool:
        return "Boolean";
    case TYPE::Long:
        return "Long";
    case TYPE::Double:
        return "Double";
    case TYPE::String:
        return "String";
    case TYPE::Object:
        return v.O == nullptr && v.I == nullptr ? "Nothing" : "Object";
    case TYPE::Array:
        return "Variant()";
    }
    return "Unknown";
}

// A text as a number, the way the language reads one (blanks around, decimal or &H hexadecimal).
inline bool Vbs_Parse_Number(const std::string& text, double& out)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin == end)
        return false;
    std::string body = text.substr(begin, end - begin);
    if (body.size() > 2 && body[0] == '&' && (body[1] == 'h' || body[1] == 'H'))
    {
        char* stop = nullptr;
        unsigned long long value = std::strtoull(body.c_str() + 2, &stop, 16);
        if (*stop != 0 || value > 0xffffffffull)
            return false;
        out = double(int32_t(uint32_t(value)));
        return true;
    }
    for (char c : body)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return false;
    char* stop = nullptr;
    out = std::strtod(body.c_str(), &stop);
    return *stop == 0 && std::isfinite(out);
}

inline std::string Vbs_Format_Double(double d)
{
    if (d == std::floor(d) && std::fabs(d) < 1e15)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", d);
        return buffer;
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", d);
    return buffer;
}

inline bool Vbs_Is_Numeric_Type(const VALUE& v)
{
    return v.Type == TYPE::Empty || v.Type == TYPE::Bool || v.Type == TYPE::Long || v.Type == TYPE::Double;
}

inline double Vbs_Number(const VALUE& v, int line)
{
    switch (v.Type)
    {
    case TYPE::Empty:
        return 0.0;
    case TYPE::Bool:
        return v.B ? -1.0 : 0.0;
    case TYPE::Long:
        return double(v.L);
    case TYPE::Double:
        return v.D;
    case TYPE::String:
    {
        double out = 0.0;
        if (!Vbs_Parse_Number(v.S, out))
            Vbs_Throw(line, "Type mismatch: the text \"" + v.S.substr(0, 80) + "\" is not a number");
        return out;
    }
    case TYPE::Null:
        Vbs_Throw(line, "Invalid use of Null");
    default:
        Vbs_Throw(line, std::string("Type mismatch: an ") + Vbs_Type_Name(v) + " is not a number");
    }
}

inline std::string Vbs_String(const VALUE& v, int line)
{
    switch (v.Type)
    {
    case TYPE::Empty:
        return {};
    case TYPE::Bool:
        return v.B ? "True" : "False";
    case TYPE::Long:
        return std::to_string(v.L);
    case TYPE::Double:
        return Vbs_Format_Double(v.D);
    case TYPE::String:
        return v.S;
    case TYPE::Null:
        Vbs_Throw(line, "Invalid use of Null");
    default:
        Vbs_Throw(line, std::string("Type mismatch: an ") + Vbs_Type_Name(v) + " is not a text");
    }
}

inline bool Vbs_Bool(const VALUE& v, int line)
{
    switch (v.Type)
    {
    case TYPE::Bool:
        return v.B;
    case TYPE::String:
    {
        std::string lower = Vbs_Lower(v.S);
        if (lower == "true")
            return true;
        if (lower == "false")
            return false;
        return Vbs_Number(v, line) != 0.0;
    }
    case TYPE::Null:
        Vbs_Throw(line, "Invalid use of Null");
    default:
        return Vbs_Number(v, line) != 0.0;
    }
}

// A whole number in the 32-bit range, rounded half to even as the language's conversions do.
inline int32_t Vbs_Long(const VALUE& v, int line, double low = -2147483648.0, double high = 2147483647.0)
{
    double d = Vbs_Number(v, line);
    double rounded = std::nearbyint(d); // the default rounding mode: half to even
    if (!(rounded >= low && rounded <= high))
        Vbs_Throw(line, "Overflow");
    return int32_t(rounded);
}

// A number as the narrowest kind that holds it.
inline VALUE Vbs_Numeric_Result(double d, bool whole)
{
    if (whole && d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d))
        return VALUE::Of_Long(int32_t(d));
    return VALUE::Of_Double(d);
}

// --- The tree ---

struct EXPR;
using EXPR_PTR = std::unique_ptr<EXPR>;

enum class EXPR_KIND : uint8_t
{
    Literal,
    Name,
    Member,
    Call,
    Unary,
    Binary,
    New, // New Lower: an object of the script's Class of that name
};

struct EXPR
{
    EXPR_KIND Kind = EXPR_KIND::Literal;
    int Line = 0;
    VALUE Value;      // Literal
    std::string Name; // Name, Member: as written; Unary, Binary: the operator (lower case)
    std::string Lower;
    EXPR_PTR Left, Right; // Member: the object; Call: the callee; Unary; Binary
    std::vector<EXPR_PTR> Args;
    int Depth = 1; // of the tree under it
};

struct STMT;
using BLOCK = std::vector<std::unique_ptr<STMT>>;

enum class STMT_KIND : uint8_t
{
    Dim,
    ReDim,
    Const,
    Assign,
    Set,
    Call,
    If,
    Select,
    For,
    For_Each,
    Do,
    Exit,
    Option_Explicit,
    On_Error, // Pre: Resume Next; else GoTo 0
    With,     // Value: the object; Blocks[0]: the body
};

struct CASE_ITEM
{
    EXPR_PTR Low, High; // High: "Low To High"
};

struct STMT
{
    STMT_KIND Kind = STMT_KIND::Call;
    int Line = 0;
    std::vector<std::string> Names;            // Dim, ReDim, Const; For, For Each: the variable; Exit: what is left
    std::vector<std::vector<EXPR_PTR>> Bounds; // Dim, ReDim: per name (empty: a scalar)
    std::vector<bool> Is_Array;                // Dim: per name
    bool Preserve = false;
    EXPR_PTR Target, Value; // Assign, Set, Call (Target: the callee); Select: Value is the subject
    std::vector<EXPR_PTR> Args;
    std::vector<EXPR_PTR> Values;              // Const
    std::vector<EXPR_PTR> Conds;               // If, Do (one, or none)
    std::vector<BLOCK> Blocks;                 // If: one per condition, then the Else block; Select
    std::vector<std::vector<CASE_ITEM>> Cases; // Select: per block (empty: Case Else)
    EXPR_PTR From, To, Step;                   // For; For Each: From is the group
    bool Pre = false, Until = false;           // Do: the test before the body; Until
};

struct PROC
{
    std::string Name;  // lower case
    std::string Shown; // as written
    bool Function = false;
    bool Property = false;           // a Property Get, Let or Set of a Class (Function for Get)
    std::vector<std::string> Params; // lower case
    std::vector<bool> By_Val;
    BLOCK Body;
    int Line = 0;
};

// A script's Class: its variables (Dim statements run for each new object), its procedures and its
// properties, each member public unless declared Private.
struct CLASS_DEF
{
    std::string Shown;
    BLOCK Vars;
    std::set<std::string> Private; // lower names
    std::map<std::string, PROC> Methods, Getters, Letters, Setters;
};

// The name a leading "." stands for inside With: no script can write it.
inline const std::string kWith_Object = std::string(1, '\x01') + "with";

/// The script's text parsed into its main block; its Sub, Function and Class definitions go into procs and
/// classes. A syntax error throws its VBS_FAULT ("compilation error: ...") with its line.
BLOCK Vbs_Parse_Program(const std::string& text, std::map<std::string, PROC>& procs,
                        std::map<std::string, CLASS_DEF>& classes);
} // namespace zpx_script::vbs_engine
