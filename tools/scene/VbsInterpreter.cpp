// The VBScript interpreter of the script host, run in the sandboxed child like the JScript engine: a lexer,
// a parser to a small tree, and a walker over that tree. It covers what scene scripts use: Dim/ReDim/Const,
// assignment and Set, If/ElseIf/Else, Select Case, For/Next, For Each, Do/Loop and While/Wend, With, Sub and
// Function (arguments by reference unless ByVal), Class (variables, Sub, Function and Property Get/Let/Set
// members, Public and Private, Me, New and Class_Initialize), On Error Resume Next / On Error GoTo 0 with the Err
// object (Number, Description, Source, Clear, Raise), the string, arithmetic, comparison and logical operators, the
// common conversion and string functions, and the properties of the host's "scene" object (names matched exactly).
// Keywords and variable names ignore letter case. Every error carries its script line. Time is bounded by the sandbox's
// processor limit and the host's cancel; memory by kMemory_Limit on texts and arrays and by the sandbox's address-space
// limit.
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

[[noreturn]] void Vbs_Throw(int line, const std::string& message)
{
    throw VBS_FAULT{"runtime error: " + message, line};
}

[[noreturn]] void Vbs_Syntax(int line, const std::string& message)
{
    throw VBS_FAULT{"compilation error: " + message, line};
}

std::string Vbs_Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Arrays are values: an assignment takes a copy.
VALUE Vbs_Copy(const VALUE& value)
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

const char* Vbs_Type_Name(const VALUE& v)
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
bool Vbs_Parse_Number(const std::string& text, double& out)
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

std::string Vbs_Format_Double(double d)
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

bool Vbs_Is_Numeric_Type(const VALUE& v)
{
    return v.Type == TYPE::Empty || v.Type == TYPE::Bool || v.Type == TYPE::Long || v.Type == TYPE::Double;
}

double Vbs_Number(const VALUE& v, int line)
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

std::string Vbs_String(const VALUE& v, int line)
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

bool Vbs_Bool(const VALUE& v, int line)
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
int32_t Vbs_Long(const VALUE& v, int line, double low = -2147483648.0, double high = 2147483647.0)
{
    double d = Vbs_Number(v, line);
    double rounded = std::nearbyint(d); // the default rounding mode: half to even
    if (!(rounded >= low && rounded <= high))
        Vbs_Throw(line, "Overflow");
    return int32_t(rounded);
}

// A number as the narrowest kind that holds it.
VALUE Vbs_Numeric_Result(double d, bool whole)
{
    if (whole && d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d))
        return VALUE::Of_Long(int32_t(d));
    return VALUE::Of_Double(d);
}

// --- Lexer ---

enum class TOK : uint8_t
{
    End,
    Newline,
    Colon,
    Number,
    String,
    Name,
    Op,
};

struct TOKEN
{
    TOK Kind = TOK::End;
    std::string Text;  // as written (an operator's characters)
    std::string Lower; // names: letter case folded
    double Number = 0.0;
    bool Whole = false;
    int Line = 1;
};

std::vector<TOKEN> Vbs_Lex(const std::string& text)
{
    std::vector<TOKEN> out;
    int line = 1;
    size_t i = 0;
    const size_t n = text.size();
    auto push = [&](TOK kind, std::string t)
    {
        TOKEN token;
        token.Kind = kind;
        token.Text = std::move(t);
        token.Line = line;
        out.push_back(std::move(token));
    };
    while (i < n)
    {
        char c = text[i];
        if (c == '\n')
        {
            push(TOK::Newline, "\n");
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        if (c == '\'')
        {
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == ':')
        {
            push(TOK::Colon, ":");
            ++i;
            continue;
        }
        // A line continued: "_" at the end of a line.
        if (c == '_' && (i + 1 == n || !(std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')))
        {
            size_t j = i + 1;
            while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r'))
                ++j;
            if (j < n && text[j] == '\n')
            {
                ++line;
                i = j + 1;
                continue;
            }
            Vbs_Syntax(line, "Invalid character '_'");
        }
        if (c == '"')
        {
            std::string s;
            ++i;
            for (;;)
            {
                if (i >= n || text[i] == '\n')
                    Vbs_Syntax(line, "Unterminated string constant");
                if (text[i] == '"')
                {
                    if (i + 1 < n && text[i + 1] == '"')
                    {
                        s += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += text[i++];
            }
            push(TOK::String, std::move(s));
            continue;
        }
        if (c == '&' && i + 1 < n && (text[i + 1] == 'h' || text[i + 1] == 'H') && i + 2 < n &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            size_t j = i + 2;
            while (j < n && std::isxdigit(static_cast<unsigned char>(text[j])))
                ++j;
            if (j < n && text[j] == '&')
                ++j;
            double value = 0.0;
            std::string body = text.substr(i, j - i);
            if (!body.empty() && body.back() == '&')
                body.pop_back();
            if (!Vbs_Parse_Number(body, value))
                Vbs_Syntax(line, "Overflow in the number " + body);
            push(TOK::Number, body);
            out.back().Number = value;
            out.back().Whole = true;
            i = j;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            size_t j = i;
            bool whole = true;
            while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            if (j < n && text[j] == '.')
            {
                whole = false;
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
                    ++j;
            }
            if (j < n && (text[j] == 'e' || text[j] == 'E'))
            {
                size_t k = j + 1;
                if (k < n && (text[k] == '+' || text[k] == '-'))
                    ++k;
                if (k < n && std::isdigit(static_cast<unsigned char>(text[k])))
                {
                    whole = false;
                    j = k;
                    while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
                        ++j;
                }
            }
            std::string body = text.substr(i, j - i);
            double value = std::strtod(body.c_str(), nullptr);
            if (!std::isfinite(value))
                Vbs_Syntax(line, "Overflow in the number " + body);
            push(TOK::Number, body);
            out.back().Number = value;
            out.back().Whole = whole;
            i = j;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)))
        {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
                ++j;
            std::string name = text.substr(i, j - i);
            std::string lower = Vbs_Lower(name);
            i = j;
            if (lower == "rem")
            {
                while (i < n && text[i] != '\n')
                    ++i;
                continue;
            }
            push(TOK::Name, name);
            out.back().Lower = lower;
            continue;
        }
        static const char* const kVbs_Two_Char_Ops[] = {"<>", "<=", ">="};
        bool two = false;
        for (const char* op : kVbs_Two_Char_Ops)
            if (i + 1 < n && text[i] == op[0] && text[i + 1] == op[1])
            {
                push(TOK::Op, op);
                i += 2;
                two = true;
                break;
            }
        if (two)
            continue;
        if (std::strchr("+-*/\\^&=<>(),.", c) != nullptr)
        {
            push(TOK::Op, std::string(1, c));
            ++i;
            continue;
        }
        char shown[16];
        std::snprintf(shown, sizeof shown, (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? "\\x%02X" : "%c",
                      static_cast<unsigned char>(c));
        Vbs_Syntax(line, std::string("Invalid character '") + shown + "'");
    }
    push(TOK::Newline, "\n");
    push(TOK::End, "");
    return out;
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

// --- Parser ---

// The name a leading "." stands for inside With: no script can write it.
const std::string kWith_Object = std::string(1, '\x01') + "with";

const std::set<std::string> kVbs_Reserved = {
    "and",     "or",     "not",   "xor",   "eqv",      "imp",      "mod",   "is",     "then",     "else",
    "elseif",  "end",    "if",    "for",   "next",     "to",       "step",  "each",   "in",       "do",
    "loop",    "while",  "until", "wend",  "sub",      "function", "dim",   "redim",  "set",      "call",
    "exit",    "select", "case",  "const", "preserve", "byval",    "byref", "option", "explicit", "public",
    "private", "let",    "on",    "with",  "class",    "new",
};

class VBS_PARSER
{
public:
    explicit VBS_PARSER(std::vector<TOKEN> tokens) : m_Tokens(std::move(tokens)) {}

    BLOCK Parse_Program(std::map<std::string, PROC>& procs, std::map<std::string, CLASS_DEF>& classes)
    {
        m_Procs = &procs;
        m_Classes = &classes;
        BLOCK block = Parse_Block({}, true);
        if (Peek().Kind != TOK::End)
            Vbs_Syntax(Peek().Line, "Expected statement, found '" + Peek().Text + "'");
        return block;
    }

private:
    std::vector<TOKEN> m_Tokens;
    size_t m_At = 0;
    int m_Depth = 0;
    int m_With = 0; // With blocks open around the statement being read: a leading "." names their object
    std::map<std::string, PROC>* m_Procs = nullptr;
    std::map<std::string, CLASS_DEF>* m_Classes = nullptr;

    static constexpr int kVbs_Deepest = 200; // nested expressions and blocks
    // Expression trees are walked (and freed) recursively: a chain like "1 + 1 + ... + 1" is bounded too.
    static constexpr int kVbs_Deepest_Tree = 1000;

    void Set_Depth(EXPR& expr, int below)
    {
        expr.Depth = below + 1;
        if (expr.Depth > kVbs_Deepest_Tree)
            Vbs_Syntax(expr.Line, "The expression is too long");
    }

    struct DEPTH_GUARD
    {
        VBS_PARSER& Parser;
        DEPTH_GUARD(VBS_PARSER& parser, int line) : Parser(parser)
        {
            if (++Parser.m_Depth > kVbs_Deepest)
                Vbs_Syntax(line, "The script nests too deeply");
        }
        ~DEPTH_GUARD() { --Parser.m_Depth; }
    };

    const TOKEN& Peek(size_t ahead = 0) const
    {
        size_t at = std::min(m_At + ahead, m_Tokens.size() - 1);
        return m_Tokens[at];
    }
    const TOKEN& Next()
    {
        const TOKEN& token = m_Tokens[m_At];
        if (m_At + 1 < m_Tokens.size())
            ++m_At;
        return token;
    }
    bool Is_Word(const char* word, size_t ahead = 0) const
    {
        return Peek(ahead).Kind == TOK::Name && Peek(ahead).Lower == word;
    }
    bool Is_Op(const char* op) const { return Peek().Kind == TOK::Op && Peek().Text == op; }
    bool Accept_Word(const char* word)
    {
        if (!Is_Word(word))
            return false;
        Next();
        return true;
    }
    bool Accept_Op(const char* op)
    {
        if (!Is_Op(op))
            return false;
        Next();
        return true;
    }
    void Expect_Word(const char* word)
    {
        if (!Accept_Word(word))
        {
            std::string shown = word;
            shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
            Vbs_Syntax(Peek().Line, "Expected '" + shown + "'");
        }
    }
    void Expect_Op(const char* op)
    {
        if (!Accept_Op(op))
            Vbs_Syntax(Peek().Line, std::string("Expected '") + op + "'");
    }
    bool At_Statement_End() const
    {
        return Peek().Kind == TOK::Newline || Peek().Kind == TOK::Colon || Peek().Kind == TOK::End || Is_Word("else");
    }
    void Expect_Statement_End()
    {
        if (!At_Statement_End())
            Vbs_Syntax(Peek().Line, "Expected end of statement");
    }
    std::string Expect_Identifier()
    {
        const TOKEN& token = Peek();
        if (token.Kind != TOK::Name || kVbs_Reserved.count(token.Lower) != 0)
            Vbs_Syntax(token.Line, "Expected identifier");
        Next();
        return token.Lower;
    }

    // Statements up to one of the words that end a block (at the start of a statement).
    BLOCK Parse_Block(const std::set<std::string>& enders, bool top)
    {
        DEPTH_GUARD guard(*this, Peek().Line);
        BLOCK block;
        for (;;)
        {
            while (Peek().Kind == TOK::Newline || Peek().Kind == TOK::Colon)
                Next();
            const TOKEN& token = Peek();
            if (token.Kind == TOK::End)
                return block;
            if (token.Kind == TOK::Name && enders.count(token.Lower) != 0)
                return block;
            if (token.Kind == TOK::Name && (token.Lower == "public" || token.Lower == "private") &&
                (Is_Word("sub", 1) || Is_Word("function", 1)))
                Next();
            if (Is_Word("sub") || Is_Word("function"))
            {
                if (!top)
                    Vbs_Syntax(token.Line, "A Sub or Function is declared only outside others and outside blocks");
                Parse_Proc();
                continue;
            }
            if (Is_Word("class"))
            {
                if (!top)
                    Vbs_Syntax(token.Line, "A Class is declared only outside procedures and blocks");
                Parse_Class();
                continue;
            }
            block.push_back(Parse_Statement());
            Expect_Statement_End();
        }
    }

    // The name, the parameters and the body of a procedure, up to its "End <end_word>".
    PROC Read_Proc(bool function, const char* end_word)
    {
        PROC proc;
        proc.Line = Peek().Line;
        proc.Function = function;
        proc.Shown = Peek().Text;
        proc.Name = Expect_Identifier();
        if (Accept_Op("("))
        {
            if (!Is_Op(")"))
                do
                {
                    bool by_val = false;
                    if (Accept_Word("byval"))
                        by_val = true;
                    else
                        (void)Accept_Word("byref");
                    std::string name = Expect_Identifier();
                    if (std::find(proc.Params.begin(), proc.Params.end(), name) != proc.Params.end())
                        Vbs_Syntax(proc.Line, "Name redefined: '" + name + "'");
                    proc.Params.push_back(name);
                    proc.By_Val.push_back(by_val);
                } while (Accept_Op(","));
            Expect_Op(")");
        }
        proc.Body = Parse_Block({"end"}, false);
        Expect_Word("end");
        Expect_Word(end_word);
        return proc;
    }

    void Parse_Proc()
    {
        const bool function = Next().Lower == "function";
        PROC proc = Read_Proc(function, function ? "function" : "sub");
        if (m_Procs->count(proc.Name) != 0 || m_Classes->count(proc.Name) != 0)
            Vbs_Syntax(proc.Line, "Name redefined: '" + proc.Shown + "'");
        std::string name = proc.Name;
        (*m_Procs)[name] = std::move(proc);
    }

    void Parse_Class()
    {
        Next(); // Class
        CLASS_DEF def;
        const int line = Peek().Line;
        def.Shown = Peek().Text;
        const std::string name = Expect_Identifier();
        Expect_Statement_End();
        auto add = [&](std::map<std::string, PROC>& into, PROC proc, bool is_private)
        {
            if (into.count(proc.Name) != 0 ||
                (&into != &def.Letters && &into != &def.Setters && &into != &def.Getters &&
                 (def.Getters.count(proc.Name) != 0 || def.Letters.count(proc.Name) != 0)) ||
                (&into != &def.Methods && def.Methods.count(proc.Name) != 0))
                Vbs_Syntax(proc.Line, "Name redefined: '" + proc.Shown + "'");
            if (is_private)
                def.Private.insert(proc.Name);
            std::string key = proc.Name;
            into[key] = std::move(proc);
        };
        for (;;)
        {
            while (Peek().Kind == TOK::Newline || Peek().Kind == TOK::Colon)
                Next();
            const TOKEN& token = Peek();
            const int at = token.Line;
            if (token.Kind == TOK::End)
                Vbs_Syntax(at, "Expected 'End Class'");
            if (Accept_Word("end"))
            {
                Expect_Word("class");
                break;
            }
            bool is_private = false, scoped = false;
            if (Is_Word("public") || Is_Word("private"))
            {
                is_private = Next().Lower == "private";
                scoped = true;
                (void)Accept_Word("default");
            }
            if (Is_Word("sub") || Is_Word("function"))
            {
                const bool function = Next().Lower == "function";
                add(def.Methods, Read_Proc(function, function ? "function" : "sub"), is_private);
            }
            else if (Accept_Word("property"))
            {
                const std::string kind = Peek().Kind == TOK::Name ? Peek().Lower : "";
                if (kind != "get" && kind != "let" && kind != "set")
                    Vbs_Syntax(at, "Expected 'Get', 'Let' or 'Set'");
                Next();
                PROC proc = Read_Proc(kind == "get", "property");
                proc.Property = true;
                if (kind != "get" && proc.Params.empty())
                    Vbs_Syntax(at, "Property Let and Property Set take the value as their last argument");
                add(kind == "get"   ? def.Getters
                    : kind == "let" ? def.Letters
                                    : def.Setters,
                    std::move(proc), is_private);
            }
            else
            {
                if (!scoped)
                    Expect_Word("dim");
                auto vars = Parse_Dim(STMT_KIND::Dim, at);
                for (const std::string& var : vars->Names)
                {
                    if (def.Methods.count(var) != 0 || def.Getters.count(var) != 0 || def.Letters.count(var) != 0)
                        Vbs_Syntax(at, "Name redefined: '" + var + "'");
                    for (const auto& earlier : def.Vars)
                        if (std::find(earlier->Names.begin(), earlier->Names.end(), var) != earlier->Names.end())
                            Vbs_Syntax(at, "Name redefined: '" + var + "'");
                    if (is_private)
                        def.Private.insert(var);
                }
                def.Vars.push_back(std::move(vars));
            }
            Expect_Statement_End();
        }
        if (m_Classes->count(name) != 0 || m_Procs->count(name) != 0)
            Vbs_Syntax(line, "Name redefined: '" + def.Shown + "'");
        (*m_Classes)[name] = std::move(def);
    }

    std::unique_ptr<STMT> Make(STMT_KIND kind, int line)
    {
        auto stmt = std::make_unique<STMT>();
        stmt->Kind = kind;
        stmt->Line = line;
        return stmt;
    }

    std::unique_ptr<STMT> Parse_Statement()
    {
        const TOKEN& token = Peek();
        int line = token.Line;
        if (token.Kind != TOK::Name && !(m_With > 0 && Is_Op(".")))
            Vbs_Syntax(line, "Expected statement");
        const std::string word = token.Lower;
        if (word == "dim" || word == "public" || word == "private")
        {
            Next();
            return Parse_Dim(STMT_KIND::Dim, line);
        }
        if (word == "redim")
        {
            Next();
            bool preserve = Accept_Word("preserve");
            auto stmt = Parse_Dim(STMT_KIND::ReDim, line);
            stmt->Preserve = preserve;
            return stmt;
        }
        if (word == "const")
        {
            Next();
            auto stmt = Make(STMT_KIND::Const, line);
            do
            {
                stmt->Names.push_back(Expect_Identifier());
                Expect_Op("=");
                stmt->Values.push_back(Parse_Expression());
            } while (Accept_Op(","));
            return stmt;
        }
        if (word == "option")
        {
            Next();
            Expect_Word("explicit");
            return Make(STMT_KIND::Option_Explicit, line);
        }
        if (word == "set")
        {
            Next();
            auto stmt = Make(STMT_KIND::Set, line);
            stmt->Target = Parse_Postfix();
            Expect_Op("=");
            stmt->Value = Parse_Expression();
            return stmt;
        }
        if (word == "let")
            Next();
        if (word == "call")
        {
            Next();
            auto stmt = Make(STMT_KIND::Call, line);
            EXPR_PTR callee = Parse_Postfix();
            if (callee->Kind == EXPR_KIND::Call)
            {
                stmt->Args = std::move(callee->Args);
                stmt->Target = std::move(callee->Left);
            }
            else
                stmt->Target = std::move(callee);
            return stmt;
        }
        if (word == "if")
            return Parse_If();
        if (word == "select")
            return Parse_Select();
        if (word == "for")
            return Parse_For();
        if (word == "do")
            return Parse_Do();
        if (word == "while")
        {
            Next();
            auto stmt = Make(STMT_KIND::Do, line);
            stmt->Pre = true;
            stmt->Conds.push_back(Parse_Expression());
            stmt->Blocks.push_back(Parse_Block({"wend"}, false));
            Expect_Word("wend");
            return stmt;
        }
        if (word == "exit")
        {
            Next();
            auto stmt = Make(STMT_KIND::Exit, line);
            const TOKEN& what = Peek();
            if (what.Kind != TOK::Name || (what.Lower != "for" && what.Lower != "do" && what.Lower != "sub" &&
                                           what.Lower != "function" && what.Lower != "property"))
                Vbs_Syntax(line, "Expected 'Do', 'For', 'Sub', 'Function' or 'Property'");
            stmt->Names.push_back(what.Lower);
            Next();
            return stmt;
        }
        if (word == "on")
        {
            Next();
            Expect_Word("error");
            auto stmt = Make(STMT_KIND::On_Error, line);
            if (Accept_Word("resume"))
            {
                Expect_Word("next");
                stmt->Pre = true;
                return stmt;
            }
            Expect_Word("goto");
            if (Peek().Kind != TOK::Number || Peek().Number != 0)
                Vbs_Syntax(line, "Expected '0': On Error GoTo takes no label in VBScript");
            Next();
            return stmt;
        }
        if (word == "with")
        {
            Next();
            auto stmt = Make(STMT_KIND::With, line);
            stmt->Value = Parse_Expression();
            ++m_With;
            stmt->Blocks.push_back(Parse_Block({"end"}, false));
            --m_With;
            Expect_Word("end");
            Expect_Word("with");
            return stmt;
        }
        if (kVbs_Reserved.count(word) != 0)
        {
            if (word == "class")
                Vbs_Syntax(line, "A Class is declared only outside procedures and blocks");
            Vbs_Syntax(line, "Expected statement, found '" + token.Text + "'");
        }
        // An assignment, or a call.
        EXPR_PTR target = Parse_Postfix();
        if (Accept_Op("="))
        {
            auto stmt = Make(STMT_KIND::Assign, line);
            stmt->Target = std::move(target);
            stmt->Value = Parse_Expression();
            return stmt;
        }
        auto stmt = Make(STMT_KIND::Call, line);
        // "Name (a)" and "Name (a), b": the parentheses belong to the first argument, which then goes by
        // value.
        if (target->Kind == EXPR_KIND::Call && target->Args.size() == 1 &&
            (target->Left->Kind == EXPR_KIND::Name || target->Left->Kind == EXPR_KIND::Member) &&
            (At_Statement_End() || Is_Op(",")))
        {
            int arg_line = target->Args[0]->Line;
            stmt->Args.push_back(Unary("()", std::move(target->Args[0]), arg_line));
            stmt->Target = std::move(target->Left);
            while (Accept_Op(","))
                stmt->Args.push_back(Parse_Expression());
            return stmt;
        }
        if (At_Statement_End())
        {
            if (target->Kind == EXPR_KIND::Call)
            {
                stmt->Args = std::move(target->Args);
                stmt->Target = std::move(target->Left);
            }
            else
                stmt->Target = std::move(target);
            return stmt;
        }
        if (target->Kind != EXPR_KIND::Name && target->Kind != EXPR_KIND::Member)
            Vbs_Syntax(line, "Expected end of statement");
        stmt->Target = std::move(target);
        do
            stmt->Args.push_back(Parse_Expression());
        while (Accept_Op(","));
        return stmt;
    }

    std::unique_ptr<STMT> Parse_Dim(STMT_KIND kind, int line)
    {
        auto stmt = Make(kind, line);
        do
        {
            stmt->Names.push_back(Expect_Identifier());
            std::vector<EXPR_PTR> bounds;
            bool is_array = false;
            if (Accept_Op("("))
            {
                is_array = true;
                if (!Is_Op(")"))
                    do
                        bounds.push_back(Parse_Expression());
                    while (Accept_Op(","));
                Expect_Op(")");
            }
            if (kind == STMT_KIND::ReDim && bounds.empty())
                Vbs_Syntax(line, "Expected '('");
            stmt->Bounds.push_back(std::move(bounds));
            stmt->Is_Array.push_back(is_array);
        } while (Accept_Op(","));
        return stmt;
    }

    // The statements of a one-line If branch, up to Else or the end of the line.
    BLOCK Parse_Line_Block()
    {
        BLOCK block;
        for (;;)
        {
            block.push_back(Parse_Statement());
            if (Peek().Kind == TOK::Colon)
            {
                while (Peek().Kind == TOK::Colon)
                    Next();
                if (Peek().Kind == TOK::Newline || Peek().Kind == TOK::End || Is_Word("else"))
                    return block;
                continue;
            }
            if (!At_Statement_End())
                Vbs_Syntax(Peek().Line, "Expected end of statement");
            return block;
        }
    }

    std::unique_ptr<STMT> Parse_If()
    {
        int line = Next().Line;
        auto stmt = Make(STMT_KIND::If, line);
        stmt->Conds.push_back(Parse_Expression());
        Expect_Word("then");
        if (Peek().Kind != TOK::Newline && Peek().Kind != TOK::Colon && Peek().Kind != TOK::End)
        {
            // One line: If c Then a [: b] [Else d]
            stmt->Blocks.push_back(Parse_Line_Block());
            if (Accept_Word("else"))
                stmt->Blocks.push_back(Parse_Line_Block());
            return stmt;
        }
        stmt->Blocks.push_back(Parse_Block({"elseif", "else", "end"}, false));
        for (;;)
        {
            if (Accept_Word("elseif"))
            {
                stmt->Conds.push_back(Parse_Expression());
                Expect_Word("then");
                stmt->Blocks.push_back(Parse_Block({"elseif", "else", "end"}, false));
                continue;
            }
            if (Accept_Word("else"))
            {
                stmt->Blocks.push_back(Parse_Block({"end"}, false));
                Expect_Word("end");
                Expect_Word("if");
                return stmt;
            }
            Expect_Word("end");
            Expect_Word("if");
            return stmt;
        }
    }

    std::unique_ptr<STMT> Parse_Select()
    {
        int line = Next().Line;
        Expect_Word("case");
        auto stmt = Make(STMT_KIND::Select, line);
        stmt->Value = Parse_Expression();
        Expect_Statement_End();
        while (Peek().Kind == TOK::Newline || Peek().Kind == TOK::Colon)
            Next();
        bool had_else = false;
        while (Accept_Word("case"))
        {
            if (had_else)
                Vbs_Syntax(Peek().Line, "Expected 'End'");
            std::vector<CASE_ITEM> items;
            if (Accept_Word("else"))
                had_else = true;
            else
                do
                {
                    CASE_ITEM item;
                    item.Low = Parse_Expression();
                    if (Accept_Word("to"))
                        item.High = Parse_Expression();
                    items.push_back(std::move(item));
                } while (Accept_Op(","));
            stmt->Cases.push_back(std::move(items));
            stmt->Blocks.push_back(Parse_Block({"case", "end"}, false));
        }
        Expect_Word("end");
        Expect_Word("select");
        return stmt;
    }

    std::unique_ptr<STMT> Parse_For()
    {
        int line = Next().Line;
        if (Accept_Word("each"))
        {
            auto stmt = Make(STMT_KIND::For_Each, line);
            stmt->Names.push_back(Expect_Identifier());
            Expect_Word("in");
            stmt->From = Parse_Expression();
            stmt->Blocks.push_back(Parse_Block({"next"}, false));
            Expect_Word("next");
            return stmt;
        }
        auto stmt = Make(STMT_KIND::For, line);
        stmt->Names.push_back(Expect_Identifier());
        Expect_Op("=");
        stmt->From = Parse_Expression();
        Expect_Word("to");
        stmt->To = Parse_Expression();
        if (Accept_Word("step"))
            stmt->Step = Parse_Expression();
        stmt->Blocks.push_back(Parse_Block({"next"}, false));
        Expect_Word("next");
        if (Peek().Kind == TOK::Name && Peek().Lower == stmt->Names[0])
            Next();
        return stmt;
    }

    std::unique_ptr<STMT> Parse_Do()
    {
        int line = Next().Line;
        auto stmt = Make(STMT_KIND::Do, line);
        if (Is_Word("while") || Is_Word("until"))
        {
            stmt->Pre = true;
            stmt->Until = Next().Lower == "until";
            stmt->Conds.push_back(Parse_Expression());
        }
        stmt->Blocks.push_back(Parse_Block({"loop"}, false));
        Expect_Word("loop");
        if (Is_Word("while") || Is_Word("until"))
        {
            if (stmt->Pre)
                Vbs_Syntax(Peek().Line, "Expected end of statement");
            stmt->Until = Next().Lower == "until";
            stmt->Conds.push_back(Parse_Expression());
        }
        return stmt;
    }

    // --- Expressions, lowest precedence first ---

    EXPR_PTR Binary(const std::string& op, EXPR_PTR left, EXPR_PTR right, int line)
    {
        auto expr = std::make_unique<EXPR>();
        expr->Kind = EXPR_KIND::Binary;
        expr->Line = line;
        expr->Name = op;
        Set_Depth(*expr, std::max(left->Depth, right->Depth));
        expr->Left = std::move(left);
        expr->Right = std::move(right);
        return expr;
    }

    EXPR_PTR Unary(const std::string& op, EXPR_PTR operand, int line)
    {
        auto expr = std::make_unique<EXPR>();
        expr->Kind = EXPR_KIND::Unary;
        expr->Line = line;
        expr->Name = op;
        Set_Depth(*expr, operand->Depth);
        expr->Left = std::move(operand);
        return expr;
    }

    EXPR_PTR Parse_Expression()
    {
        DEPTH_GUARD guard(*this, Peek().Line);
        return Parse_Logic(0);
    }

    // imp < eqv < xor < or < and
    EXPR_PTR Parse_Logic(int level)
    {
        static const char* const kVbs_Logic_Ops[] = {"imp", "eqv", "xor", "or", "and"};
        if (level == 5)
            return Parse_Not();
        EXPR_PTR left = Parse_Logic(level + 1);
        while (Is_Word(kVbs_Logic_Ops[level]))
        {
            int line = Next().Line;
            left = Binary(kVbs_Logic_Ops[level], std::move(left), Parse_Logic(level + 1), line);
        }
        return left;
    }

    EXPR_PTR Parse_Not()
    {
        if (Is_Word("not"))
        {
            DEPTH_GUARD guard(*this, Peek().Line);
            int line = Next().Line;
            return Unary("not", Parse_Not(), line);
        }
        return Parse_Compare();
    }

    EXPR_PTR Parse_Compare()
    {
        EXPR_PTR left = Parse_Concat();
        for (;;)
        {
            const TOKEN& token = Peek();
            bool op = token.Kind == TOK::Op && (token.Text == "=" || token.Text == "<>" || token.Text == "<" ||
                                                token.Text == ">" || token.Text == "<=" || token.Text == ">=");
            if (!op && !Is_Word("is"))
                return left;
            std::string name = op ? token.Text : "is";
            int line = Next().Line;
            left = Binary(name, std::move(left), Parse_Concat(), line);
        }
    }

    EXPR_PTR Parse_Concat()
    {
        EXPR_PTR left = Parse_Additive();
        while (Is_Op("&"))
        {
            int line = Next().Line;
            left = Binary("&", std::move(left), Parse_Additive(), line);
        }
        return left;
    }

    EXPR_PTR Parse_Additive()
    {
        EXPR_PTR left = Parse_Mod();
        while (Is_Op("+") || Is_Op("-"))
        {
            const TOKEN& token = Next();
            left = Binary(token.Text, std::move(left), Parse_Mod(), token.Line);
        }
        return left;
    }

    EXPR_PTR Parse_Mod()
    {
        EXPR_PTR left = Parse_Int_Div();
        while (Is_Word("mod"))
        {
            int line = Next().Line;
            left = Binary("mod", std::move(left), Parse_Int_Div(), line);
        }
        return left;
    }

    EXPR_PTR Parse_Int_Div()
    {
        EXPR_PTR left = Parse_Multiplicative();
        while (Is_Op("\\"))
        {
            int line = Next().Line;
            left = Binary("\\", std::move(left), Parse_Multiplicative(), line);
        }
        return left;
    }

    EXPR_PTR Parse_Multiplicative()
    {
        EXPR_PTR left = Parse_Negation();
        while (Is_Op("*") || Is_Op("/"))
        {
            const TOKEN& token = Next();
            left = Binary(token.Text, std::move(left), Parse_Negation(), token.Line);
        }
        return left;
    }

    EXPR_PTR Parse_Negation()
    {
        if (Is_Op("-") || Is_Op("+"))
        {
            DEPTH_GUARD guard(*this, Peek().Line);
            const TOKEN& token = Next();
            return Unary(token.Text, Parse_Negation(), token.Line);
        }
        return Parse_Power();
    }

    EXPR_PTR Parse_Power()
    {
        EXPR_PTR left = Parse_Postfix();
        while (Is_Op("^"))
        {
            int line = Next().Line;
            EXPR_PTR right;
            if (Is_Op("-") || Is_Op("+"))
            {
                const TOKEN& token = Next();
                right = Unary(token.Text, Parse_Postfix(), token.Line);
            }
            else
                right = Parse_Postfix();
            left = Binary("^", std::move(left), std::move(right), line);
        }
        return left;
    }

    EXPR_PTR Parse_Postfix()
    {
        EXPR_PTR expr = Parse_Primary();
        for (;;)
        {
            if (Is_Op(".") && expr->Kind != EXPR_KIND::Literal)
            {
                int line = Next().Line;
                const TOKEN& name = Peek();
                if (name.Kind != TOK::Name)
                    Vbs_Syntax(line, "Expected identifier");
                Next();
                auto member = std::make_unique<EXPR>();
                member->Kind = EXPR_KIND::Member;
                member->Line = line;
                member->Name = name.Text;
                Set_Depth(*member, expr->Depth);
                member->Left = std::move(expr);
                expr = std::move(member);
                continue;
            }
            if (Is_Op("(") && expr->Kind != EXPR_KIND::Literal)
            {
                int line = Next().Line;
                auto call = std::make_unique<EXPR>();
                call->Kind = EXPR_KIND::Call;
                call->Line = line;
                int below = expr->Depth;
                call->Left = std::move(expr);
                if (!Is_Op(")"))
                    do
                    {
                        call->Args.push_back(Parse_Expression());
                        below = std::max(below, call->Args.back()->Depth);
                    } while (Accept_Op(","));
                Expect_Op(")");
                Set_Depth(*call, below);
                expr = std::move(call);
                continue;
            }
            return expr;
        }
    }

    EXPR_PTR Parse_Primary()
    {
        const TOKEN& token = Peek();
        auto expr = std::make_unique<EXPR>();
        expr->Line = token.Line;
        switch (token.Kind)
        {
        case TOK::Number:
            expr->Value = Vbs_Numeric_Result(token.Number, token.Whole);
            Next();
            return expr;
        case TOK::String:
            expr->Value = VALUE::Of_String(token.Text);
            Next();
            return expr;
        case TOK::Name:
            if (token.Lower == "new")
            {
                Next();
                expr->Kind = EXPR_KIND::New;
                expr->Name = Peek().Text;
                expr->Lower = Expect_Identifier();
                return expr;
            }
            if (kVbs_Reserved.count(token.Lower) != 0)
                break;
            expr->Kind = EXPR_KIND::Name;
            expr->Name = token.Text;
            expr->Lower = token.Lower;
            Next();
            return expr;
        case TOK::Op:
            if (token.Text == "." && m_With > 0)
            {
                // ".member" inside With: the member of the With block's object (the "." is read as the member's).
                expr->Kind = EXPR_KIND::Name;
                expr->Name = "With";
                expr->Lower = kWith_Object;
                return expr;
            }
            if (token.Text == "(")
            {
                // Kept as a node: a variable in parentheses is passed by value.
                int line = Next().Line;
                EXPR_PTR inner = Parse_Expression();
                Expect_Op(")");
                return Unary("()", std::move(inner), line);
            }
            break;
        default:
            break;
        }
        Vbs_Syntax(token.Line, "Expected expression");
    }
};

// --- The interpreter ---

using CELL = std::shared_ptr<VALUE>;

enum class FLOW : uint8_t
{
    Normal,
    Exit_For,
    Exit_Do,
    Exit_Proc,
};

struct INSTANCE
{
    const CLASS_DEF* Class = nullptr;
    std::map<std::string, CELL> Fields; // its variables, by lower name
};

struct FRAME
{
    std::map<std::string, CELL> Locals;
    const PROC* Proc = nullptr;
    std::shared_ptr<INSTANCE> Me; // the object whose member runs (null: a plain procedure)
    bool Resume_Next = false;     // On Error Resume Next in this procedure
};

// A loop open while it runs, closed however it ends (an error that On Error Resume Next passes over too).
struct LOOP_OPEN
{
    int& Count;
    explicit LOOP_OPEN(int& count) : Count(count) { ++Count; }
    ~LOOP_OPEN() { --Count; }
    LOOP_OPEN(const LOOP_OPEN&) = delete;
    LOOP_OPEN& operator=(const LOOP_OPEN&) = delete;
};

class VBS_MACHINE
{
public:
    VBS_MACHINE(ZPX_SCRIPT_OBJECT* scene, std::map<int32_t, SCRIPT_VALUE>* written) : m_Scene(scene), m_Written(written)
    {
        auto cell = std::make_shared<VALUE>(VALUE::Of_Object(scene));
        m_Globals["scene"] = cell;
        m_Constants.insert("scene");
    }

    std::map<std::string, PROC> Procs;
    std::map<std::string, CLASS_DEF> Classes;

    void Run_Program(const BLOCK& block)
    {
        FLOW flow = Run_Block(block);
        (void)flow; // an Exit at the top level is refused when it runs
    }

private:
    ZPX_SCRIPT_OBJECT* m_Scene;
    std::map<int32_t, SCRIPT_VALUE>* m_Written;
    std::map<std::string, CELL> m_Globals;
    std::set<std::string> m_Constants; // global names that cannot be assigned
    FRAME* m_Frame = nullptr;
    bool m_Explicit = false;
    int m_Calls = 0;
    int m_Loops = 0;                // loops open in the current procedure or at the top
    bool m_Top_Resume_Next = false; // On Error Resume Next at the top level
    std::vector<VALUE> m_With;      // the objects of the With blocks running, innermost last
    // The Err object.
    int32_t m_Err_Number = 0;
    std::string m_Err_Description, m_Err_Source;

    static constexpr int kVbs_Deepest_Call = 200;
    // Blocks and expressions open at once, over all calls: the walker's own stack stays small.
    static constexpr int kVbs_Deepest_Walk = 1000;
    int m_Walk = 0;

    struct WALK_GUARD
    {
        VBS_MACHINE& Machine;
        WALK_GUARD(VBS_MACHINE& machine, int line) : Machine(machine)
        {
            if (++Machine.m_Walk > kVbs_Deepest_Walk)
            {
                --Machine.m_Walk;
                Vbs_Throw(line, "Out of stack space: the script nests too deeply");
            }
        }
        ~WALK_GUARD() { --Machine.m_Walk; }
    };
    static constexpr size_t kVbs_Largest_Array = size_t(1) << 22;

    // --- Variables ---

    CELL Find(const std::string& lower)
    {
        if (m_Frame != nullptr)
        {
            if (auto found = m_Frame->Locals.find(lower); found != m_Frame->Locals.end())
                return found->second;
            if (m_Frame->Me != nullptr)
                if (auto field = m_Frame->Me->Fields.find(lower); field != m_Frame->Me->Fields.end())
                    return field->second;
        }
        if (auto found = m_Globals.find(lower); found != m_Globals.end())
            return found->second;
        return nullptr;
    }

    std::map<std::string, CELL>& Scope() { return m_Frame != nullptr ? m_Frame->Locals : m_Globals; }

    bool Is_Constant(const std::string& lower) const
    {
        if (m_Frame != nullptr && m_Frame->Locals.count(lower) != 0)
            return false;
        return m_Constants.count(lower) != 0;
    }

    void Declare(const std::string& lower, VALUE value, int line)
    {
        std::map<std::string, CELL>& scope = Scope();
        if (scope.count(lower) != 0 || (m_Frame == nullptr && Procs.count(lower) != 0))
            Vbs_Throw(line, "Name redefined: '" + lower + "'");
        scope[lower] = std::make_shared<VALUE>(std::move(value));
    }

    // The cell a name assigns to: declared now when it is new (unless Option Explicit).
    CELL Cell_For_Assign(const EXPR& name)
    {
        if (Is_Constant(name.Lower))
            Vbs_Throw(name.Line, "Illegal assignment: '" + name.Name + "'");
        if (CELL cell = Find(name.Lower))
            return cell;
        if (m_Explicit)
            Vbs_Throw(name.Line, "Variable is undefined: '" + name.Name + "'");
        if (Procs.count(name.Lower) != 0)
            Vbs_Throw(name.Line, "Illegal assignment: '" + name.Name + "'");
        CELL cell = std::make_shared<VALUE>();
        Scope()[name.Lower] = cell;
        return cell;
    }

    static const VALUE* Builtin_Constant(const std::string& lower)
    {
        static const std::map<std::string, VALUE> kVbs_Constants = {
            {"true", VALUE::Of_Bool(true)},
            {"false", VALUE::Of_Bool(false)},
            {"empty", VALUE()},
            {"null", VALUE::Of_Null()},
            {"nothing", VALUE::Of_Object(nullptr)},
            {"vbcrlf", VALUE::Of_String("\r\n")},
            {"vbnewline", VALUE::Of_String("\r\n")},
            {"vbcr", VALUE::Of_String("\r")},
            {"vblf", VALUE::Of_String("\n")},
            {"vbtab", VALUE::Of_String("\t")},
            {"vbnullstring", VALUE::Of_Null_String()},
        };
        auto found = kVbs_Constants.find(lower);
        return found != kVbs_Constants.end() ? &found->second : nullptr;
    }

    // --- Statements ---

    FLOW Run_Block(const BLOCK& block)
    {
        WALK_GUARD guard(*this, block.empty() ? 0 : block.front()->Line);
        for (const auto& stmt : block)
        {
            FLOW flow = FLOW::Normal;
            try
            {
                flow = Run(*stmt);
            }
            catch (const VBS_FAULT& fault)
            {
                // On Error Resume Next: a runtime error goes into Err and the next statement runs. An error of a
                // procedure called without its own handler comes back here, to the caller's.
                if (!Resume_Next() || fault.Message.rfind(kRuntime_Prefix, 0) != 0)
                    throw;
                Set_Err(fault);
                continue;
            }
            if (flow != FLOW::Normal)
                return flow;
        }
        return FLOW::Normal;
    }

    static constexpr const char* kRuntime_Prefix = "runtime error: ";

    bool& Resume_Next() { return m_Frame != nullptr ? m_Frame->Resume_Next : m_Top_Resume_Next; }

    // Err.Number of a runtime error: the number VBScript gives that error.
    static int32_t Err_Number_Of(const std::string& description)
    {
        static const std::pair<const char*, int32_t> kNumbers[] = {
            {"Overflow", 6},
            {"Out of memory", 7},
            {"Subscript out of range", 9},
            {"Division by zero", 11},
            {"Type mismatch", 13},
            {"Out of stack space", 28},
            {"Object required", 424},
            {"Object doesn't support this property or method", 438},
            {"Wrong number of arguments or invalid property assignment", 450},
            {"Object not a collection", 451},
            {"Variable is undefined", 500},
            {"Illegal assignment", 501},
            {"Name redefined", 1041},
        };
        for (const auto& [start, number] : kNumbers)
            if (description.rfind(start, 0) == 0)
                return number;
        return 5; // Invalid procedure call or argument
    }

    void Set_Err(const VBS_FAULT& fault)
    {
        m_Err_Description = fault.Message.substr(std::strlen(kRuntime_Prefix));
        m_Err_Number = fault.Number != 0 ? fault.Number : Err_Number_Of(m_Err_Description);
        m_Err_Source = "Microsoft VBScript runtime error";
    }

    void Clear_Err()
    {
        m_Err_Number = 0;
        m_Err_Description.clear();
        m_Err_Source.clear();
    }

    // "Err" names the Err object unless the script has a variable of that name.
    bool Is_Err(const EXPR& expr)
    {
        return expr.Kind == EXPR_KIND::Name && expr.Lower == "err" && Find("err") == nullptr;
    }

    // Err.member or Err.member args.
    VALUE Err_Member(const EXPR& member, const std::vector<EXPR_PTR>& args, int line)
    {
        const std::string name = Vbs_Lower(member.Name);
        std::vector<VALUE> values;
        for (const EXPR_PTR& arg : args)
            values.push_back(Eval(*arg));
        if (name == "number" && values.empty())
            return VALUE::Of_Long(m_Err_Number);
        if (name == "description" && values.empty())
            return VALUE::Of_String(m_Err_Description);
        if (name == "source" && values.empty())
            return VALUE::Of_String(m_Err_Source);
        if (name == "clear" && values.empty())
        {
            Clear_Err();
            return {};
        }
        if (name == "raise" && !values.empty() && values.size() <= 3)
        {
            VBS_FAULT fault;
            fault.Line = line;
            fault.Number = Vbs_Long(values[0], line);
            if (fault.Number == 0)
                Vbs_Throw(line, "Invalid procedure call or argument: Err.Raise 0");
            std::string description = values.size() > 2 ? Vbs_String(values[2], line) : "";
            if (description.empty())
                description = "Unknown runtime error " + std::to_string(fault.Number);
            fault.Message = kRuntime_Prefix + description;
            throw fault;
        }
        Vbs_Throw(line, "Object doesn't support this property or method: 'Err." + member.Name + "'");
    }

    void Check_Size(size_t size, int line)
    {
        if (size > ZPX_SCRIPT_HOST::kMemory_Limit)
            Vbs_Throw(line, "Out of memory: a text or array of " + std::to_string(size) + " items is too large");
    }

    ARRAY Make_Array(const std::vector<EXPR_PTR>& bounds, int line)
    {
        if (bounds.size() != 1)
            Vbs_Throw(line, "Only arrays of one dimension are supported here");
        double upper = Vbs_Number(Eval(*bounds[0]), line);
        if (upper < -1 || upper >= double(kVbs_Largest_Array))
            Vbs_Throw(line, "Subscript out of range: " + Vbs_Format_Double(upper));
        return ARRAY(size_t(int64_t(std::floor(upper + 0.5)) + 1));
    }

    FLOW Run(const STMT& stmt)
    {
        switch (stmt.Kind)
        {
        case STMT_KIND::Option_Explicit:
            m_Explicit = true;
            return FLOW::Normal;
        case STMT_KIND::On_Error:
            Resume_Next() = stmt.Pre;
            Clear_Err();
            return FLOW::Normal;
        case STMT_KIND::With:
        {
            m_With.push_back(Eval(*stmt.Value));
            struct WITH_CLOSE
            {
                std::vector<VALUE>& Objects;
                ~WITH_CLOSE() { Objects.pop_back(); }
            } close{m_With};
            return Run_Block(stmt.Blocks[0]);
        }
        case STMT_KIND::Dim:
            for (size_t i = 0; i < stmt.Names.size(); ++i)
            {
                VALUE value;
                if (stmt.Is_Array[i])
                    value = stmt.Bounds[i].empty() ? VALUE::Of_Array({})
                                                   : VALUE::Of_Array(Make_Array(stmt.Bounds[i], stmt.Line));
                Declare(stmt.Names[i], std::move(value), stmt.Line);
            }
            return FLOW::Normal;
        case STMT_KIND::ReDim:
            for (size_t i = 0; i < stmt.Names.size(); ++i)
            {
                EXPR name;
                name.Kind = EXPR_KIND::Name;
                name.Line = stmt.Line;
                name.Name = name.Lower = stmt.Names[i];
                CELL cell = Cell_For_Assign(name);
                ARRAY items = Make_Array(stmt.Bounds[i], stmt.Line);
                if (stmt.Preserve && cell->Type == TYPE::Array && cell->A != nullptr)
                    for (size_t k = 0; k < items.size() && k < cell->A->size(); ++k)
                        items[k] = std::move((*cell->A)[k]);
                *cell = VALUE::Of_Array(std::move(items));
            }
            return FLOW::Normal;
        case STMT_KIND::Const:
            for (size_t i = 0; i < stmt.Names.size(); ++i)
            {
                VALUE value = Vbs_Copy(Eval(*stmt.Values[i]));
                Declare(stmt.Names[i], std::move(value), stmt.Line);
                if (m_Frame == nullptr)
                    m_Constants.insert(stmt.Names[i]);
            }
            return FLOW::Normal;
        case STMT_KIND::Assign:
        {
            VALUE value = Eval(*stmt.Value);
            if (value.Type == TYPE::Object)
                Vbs_Throw(stmt.Line, "Wrong use of an object: an object is assigned with Set");
            Assign(*stmt.Target, std::move(value));
            return FLOW::Normal;
        }
        case STMT_KIND::Set:
        {
            VALUE value = Eval(*stmt.Value);
            if (value.Type != TYPE::Object)
                Vbs_Throw(stmt.Line, "Object required: Set takes an object");
            if (stmt.Target->Kind == EXPR_KIND::Member)
            {
                VALUE object = Eval(*stmt.Target->Left);
                if (object.I != nullptr)
                {
                    Instance_Put(object, *stmt.Target, {}, value, true);
                    return FLOW::Normal;
                }
            }
            if (stmt.Target->Kind != EXPR_KIND::Name)
                Vbs_Throw(stmt.Line, "Object required: Set assigns to a variable");
            *Cell_For_Assign(*stmt.Target) = value;
            return FLOW::Normal;
        }
        case STMT_KIND::Call:
            (void)Call_Target(*stmt.Target, stmt.Args, stmt.Line, false);
            return FLOW::Normal;
        case STMT_KIND::If:
            for (size_t i = 0; i < stmt.Conds.size(); ++i)
                if (Condition(*stmt.Conds[i]))
                    return Run_Block(stmt.Blocks[i]);
            if (stmt.Blocks.size() > stmt.Conds.size())
                return Run_Block(stmt.Blocks.back());
            return FLOW::Normal;
        case STMT_KIND::Select:
        {
            VALUE subject = Eval(*stmt.Value);
            for (size_t i = 0; i < stmt.Cases.size(); ++i)
            {
                bool match = stmt.Cases[i].empty();
                for (const CASE_ITEM& item : stmt.Cases[i])
                {
                    VALUE low = Eval(*item.Low);
                    if (item.High == nullptr)
                        match = Truth(Compare("=", subject, low, item.Low->Line));
                    else
                    {
                        VALUE high = Eval(*item.High);
                        match = Truth(Compare(">=", subject, low, item.Low->Line)) &&
                                Truth(Compare("<=", subject, high, item.High->Line));
                    }
                    if (match)
                        break;
                }
                if (match)
                    return Run_Block(stmt.Blocks[i]);
            }
            return FLOW::Normal;
        }
        case STMT_KIND::For:
            return Run_For(stmt);
        case STMT_KIND::For_Each:
        {
            VALUE group = Eval(*stmt.From);
            if (group.Type != TYPE::Array || group.A == nullptr)
                Vbs_Throw(stmt.Line, std::string("Object not a collection: For Each takes an array, not an ") +
                                         Vbs_Type_Name(group));
            EXPR name;
            name.Kind = EXPR_KIND::Name;
            name.Line = stmt.Line;
            name.Name = name.Lower = stmt.Names[0];
            CELL cell = Cell_For_Assign(name);
            ARRAY items = *group.A;
            LOOP_OPEN open(m_Loops);
            for (const VALUE& item : items)
            {
                *cell = Vbs_Copy(item);
                FLOW flow = Run_Block(stmt.Blocks[0]);
                if (flow == FLOW::Exit_For)
                    break;
                if (flow != FLOW::Normal)
                    return flow;
            }
            return FLOW::Normal;
        }
        case STMT_KIND::Do:
        {
            LOOP_OPEN open(m_Loops);
            for (;;)
            {
                if (stmt.Pre && !stmt.Conds.empty() && Condition(*stmt.Conds[0]) == stmt.Until)
                    break;
                FLOW flow = Run_Block(stmt.Blocks[0]);
                if (flow == FLOW::Exit_Do)
                    break;
                if (flow != FLOW::Normal)
                    return flow;
                if (!stmt.Pre && !stmt.Conds.empty() && Condition(*stmt.Conds[0]) == stmt.Until)
                    break;
            }
            return FLOW::Normal;
        }
        case STMT_KIND::Exit:
        {
            const std::string& what = stmt.Names[0];
            if (what == "for" || what == "do")
            {
                if (m_Loops == 0)
                    Vbs_Syntax(stmt.Line,
                               "Invalid 'Exit " + std::string(what == "for" ? "For" : "Do") + "' outside a loop");
                return what == "for" ? FLOW::Exit_For : FLOW::Exit_Do;
            }
            if (what == "property")
            {
                if (m_Frame == nullptr || !m_Frame->Proc->Property)
                    Vbs_Syntax(stmt.Line, "Invalid 'Exit Property'");
                return FLOW::Exit_Proc;
            }
            if (m_Frame == nullptr || m_Frame->Proc->Property || m_Frame->Proc->Function != (what == "function"))
                Vbs_Syntax(stmt.Line, "Invalid 'Exit " + std::string(what == "sub" ? "Sub" : "Function") + "'");
            return FLOW::Exit_Proc;
        }
        }
        return FLOW::Normal;
    }

    FLOW Run_For(const STMT& stmt)
    {
        EXPR name;
        name.Kind = EXPR_KIND::Name;
        name.Line = stmt.Line;
        name.Name = name.Lower = stmt.Names[0];
        CELL cell = Cell_For_Assign(name);
        VALUE from = Eval(*stmt.From), to = Eval(*stmt.To);
        VALUE step = stmt.Step != nullptr ? Eval(*stmt.Step) : VALUE::Of_Long(1);
        bool whole = from.Type != TYPE::Double && to.Type != TYPE::Double && step.Type != TYPE::Double;
        double value = Vbs_Number(from, stmt.Line), end = Vbs_Number(to, stmt.Line), by = Vbs_Number(step, stmt.Line);
        LOOP_OPEN open(m_Loops);
        FLOW result = FLOW::Normal;
        for (;;)
        {
            if (by >= 0 ? value > end : value < end)
                break;
            *cell = Vbs_Numeric_Result(value, whole);
            FLOW flow = Run_Block(stmt.Blocks[0]);
            if (flow == FLOW::Exit_For)
                break;
            if (flow != FLOW::Normal)
            {
                result = flow;
                break;
            }
            // The counter goes on from what the body left in it.
            value = Vbs_Number(*cell, stmt.Line) + by;
        }
        return result;
    }

    bool Condition(const EXPR& expr)
    {
        VALUE value = Eval(expr);
        if (value.Type == TYPE::Null)
            return false;
        return Vbs_Bool(value, expr.Line);
    }

    static bool Truth(const VALUE& value) { return value.Type == TYPE::Bool && value.B; }

    // --- Assignment ---

    void Assign(const EXPR& target, VALUE value)
    {
        switch (target.Kind)
        {
        case EXPR_KIND::Name:
            *Cell_For_Assign(target) = Vbs_Copy(value);
            return;
        case EXPR_KIND::Member:
        {
            VALUE object = Eval(*target.Left);
            if (object.I != nullptr)
                Instance_Put(object, target, {}, value, false);
            else
                Put_Member(object, target, value);
            return;
        }
        case EXPR_KIND::Call:
            if (target.Left->Kind == EXPR_KIND::Member)
            {
                VALUE object = Eval(*target.Left->Left);
                if (object.I != nullptr)
                {
                    Instance_Put(object, *target.Left, target.Args, value, false);
                    return;
                }
            }
            if (target.Left->Kind == EXPR_KIND::Name)
            {
                CELL cell = Find(target.Left->Lower);
                if (cell != nullptr && cell->Type == TYPE::Array)
                {
                    VALUE& slot = Element(*cell, target.Args, target.Line);
                    slot = Vbs_Copy(value);
                    return;
                }
                if (m_Frame != nullptr && m_Frame->Proc->Function && target.Left->Lower == m_Frame->Proc->Name &&
                    target.Args.empty())
                {
                    *Find(target.Left->Lower) = Vbs_Copy(value);
                    return;
                }
            }
            Vbs_Throw(target.Line, "Type mismatch: the left side of the assignment is not an array element");
        default:
            Vbs_Throw(target.Line, "Illegal assignment");
        }
    }

    VALUE& Element(VALUE& array, const std::vector<EXPR_PTR>& args, int line)
    {
        if (args.size() != 1)
            Vbs_Throw(line, "Subscript out of range: the array has one dimension");
        double index = Vbs_Number(Eval(*args[0]), line);
        double rounded = std::nearbyint(index);
        if (array.A == nullptr || rounded < 0 || rounded >= double(array.A->size()))
            Vbs_Throw(line, "Subscript out of range: " + Vbs_Format_Double(rounded));
        return (*array.A)[size_t(rounded)];
    }

    // --- The host's object ---

    ZPX_SCRIPT_OBJECT* Object_Of(const VALUE& object, const EXPR& member)
    {
        if (object.Type != TYPE::Object || object.O == nullptr)
            Vbs_Throw(member.Line, "Object required: '" + Shown_Name(*member.Left) + "'");
        return object.O;
    }

    static std::string Shown_Name(const EXPR& expr)
    {
        if (expr.Kind == EXPR_KIND::Name)
            return expr.Name;
        if (expr.Kind == EXPR_KIND::Member)
            return Shown_Name(*expr.Left) + "." + expr.Name;
        return "the value";
    }

    int32_t Member_Of(ZPX_SCRIPT_OBJECT* object, const EXPR& member)
    {
        int32_t number = kDisp_Unknown;
        if (object->Get_Disp_Id(member.Name.c_str(), &number) != kOk)
            Vbs_Throw(member.Line, "Object doesn't support this property or method: '" + Shown_Name(member) + "'");
        return number;
    }

    VALUE Get_Member(const VALUE& object_value, const EXPR& member)
    {
        ZPX_SCRIPT_OBJECT* object = Object_Of(object_value, member);
        int32_t number = Member_Of(object, member);
        SCRIPT_VALUE value;
        (void)object->Get_Property(number, &value);
        switch (value.Kind)
        {
        case SCRIPT_VALUE::KIND::Null:
            return VALUE::Of_Null_String(); // a string field left null reads as the null string
        case SCRIPT_VALUE::KIND::Bool:
            return VALUE::Of_Bool(value.Bool);
        case SCRIPT_VALUE::KIND::Int:
            return VALUE::Of_Long(value.Int);
        case SCRIPT_VALUE::KIND::Float:
        case SCRIPT_VALUE::KIND::Number:
            return VALUE::Of_Double(value.Number);
        case SCRIPT_VALUE::KIND::String:
            return VALUE::Of_String(detail::Cp1252_To_Utf8(value.Text));
        case SCRIPT_VALUE::KIND::Numbers:
        {
            ARRAY items;
            for (double number_value : value.Numbers)
                items.push_back(VALUE::Of_Double(number_value));
            return VALUE::Of_Array(std::move(items));
        }
        default:
            return {};
        }
    }

    void Put_Member(const VALUE& object_value, const EXPR& member, const VALUE& value)
    {
        ZPX_SCRIPT_OBJECT* object = Object_Of(object_value, member);
        int32_t number = Member_Of(object, member);
        std::string field_name;
        (void)object->Get_Member_Name(number, &field_name);
        const std::string where = "cannot set " + Shown_Name(*member.Left) + "." + field_name + ": ";
        const ZPX_FIELD_INFO* field = object->Get_Field(number);
        const unsigned field_type = field != nullptr ? ZPX_FIELD_TYPE(field->Id) : 0u;
        SCRIPT_VALUE taken;
        if (field_type == ZPX_FIELD_BOOL && value.Type == TYPE::String && !value.Null_String)
        {
            // A text becomes a boolean as the language converts it ("False" and "0" are False, a text that is
            // neither a boolean nor a number a type mismatch): the interface would take the text's bytes as a
            // boolean, and "any text is true" would store 1 for "False" (a plainly wrong value).
            const bool truth = Vbs_Bool(value, member.Line);
            taken = SCRIPT_VALUE::Of_Bool(truth, -1.0);
            taken.Text = truth ? "True" : "False";
        }
        else
            switch (value.Type)
            {
            case TYPE::Empty:
                // Empty is 0 as a number in this language (a variable never set); a text field takes no text and
                // a bool false. Taken as the field's type, the argument's unused bytes would be stored (a plainly
                // wrong value).
                taken = field_type == ZPX_FIELD_INT || field_type == ZPX_FIELD_FLOAT ? SCRIPT_VALUE::Of_Number(0.0)
                                                                                     : SCRIPT_VALUE::Of_Null();
                break;
            case TYPE::Null:
                taken = SCRIPT_VALUE::Of_Null(); // refused by a number field, as the language's own use of Null is
                break;
            case TYPE::Bool:
                // The language's True is -1 as a number and "True" as a text.
                taken = SCRIPT_VALUE::Of_Bool(value.B, -1.0);
                taken.Text = value.B ? "True" : "False";
                break;
            case TYPE::Long:
            case TYPE::Double:
                // With the language's own text of the number, which a string field stores ("1E-07").
                taken = SCRIPT_VALUE::Of_Number(value.Type == TYPE::Long ? double(value.L) : value.D);
                taken.Text = Vbs_String(value, member.Line);
                break;
            case TYPE::String:
            {
                if (value.Null_String)
                {
                    taken = SCRIPT_VALUE::Of_Null(); // a string field keeps its null
                    break;
                }
                std::string cp1252;
                uint32_t bad = 0;
                if (!detail::Utf8_To_Cp1252(value.S, cp1252, &bad))
                {
                    char why[128];
                    std::snprintf(why, sizeof why,
                                  "the character U+%04X has no place in the scene's code page (Windows-1252)",
                                  unsigned(bad));
                    Vbs_Throw(member.Line, "Type mismatch: " + where + why);
                }
                taken = SCRIPT_VALUE::Of_String(std::move(cp1252));
                break;
            }
            case TYPE::Array:
            {
                std::vector<double> numbers;
                if (value.A != nullptr)
                {
                    if (value.A->size() > 16)
                        Vbs_Throw(member.Line, "Type mismatch: " + where + "an array of " +
                                                   std::to_string(value.A->size()) + " items is no field's value");
                    for (size_t i = 0; i < value.A->size(); ++i)
                    {
                        const VALUE& item = (*value.A)[i];
                        if (item.Type != TYPE::Long && item.Type != TYPE::Double)
                            Vbs_Throw(member.Line, "Type mismatch: " + where + "item " + std::to_string(i) +
                                                       " of the array is not a number");
                        numbers.push_back(item.Type == TYPE::Long ? double(item.L) : item.D);
                    }
                }
                taken = SCRIPT_VALUE::Of_Numbers(std::move(numbers));
                break;
            }
            case TYPE::Object:
                Vbs_Throw(member.Line, "Type mismatch: " + where + "an object is no field's value");
            }
        std::string reason;
        int32_t result = object->Put_Property(number, taken, &reason);
        if (result != kOk)
            Vbs_Throw(member.Line,
                      std::string(result == kOverflow ? "Overflow: " : "Type mismatch: ") + where + reason);
        if (object == m_Scene && m_Written != nullptr)
            (*m_Written)[number] = std::move(taken);
    }

    // --- Expressions ---

    // --- Objects of the script's classes ---

    // A procedure or Property Get of the class by that name, null when it has none.
    static const PROC* Class_Proc(const CLASS_DEF& def, const std::string& lower)
    {
        if (auto found = def.Methods.find(lower); found != def.Methods.end())
            return &found->second;
        if (auto found = def.Getters.find(lower); found != def.Getters.end())
            return &found->second;
        return nullptr;
    }

    VALUE New_Instance(const EXPR& expr)
    {
        auto found = Classes.find(expr.Lower);
        if (found == Classes.end())
            Vbs_Throw(expr.Line, "Class not defined: '" + expr.Name + "'");
        auto instance = std::make_shared<INSTANCE>();
        instance->Class = &found->second;
        for (const auto& vars : found->second.Vars)
            for (size_t i = 0; i < vars->Names.size(); ++i)
            {
                VALUE value;
                if (vars->Is_Array[i])
                    value = vars->Bounds[i].empty() ? VALUE::Of_Array({})
                                                    : VALUE::Of_Array(Make_Array(vars->Bounds[i], vars->Line));
                instance->Fields[vars->Names[i]] = std::make_shared<VALUE>(std::move(value));
            }
        if (auto init = found->second.Methods.find("class_initialize"); init != found->second.Methods.end())
            (void)Call_Proc(init->second, {}, expr.Line, instance);
        return VALUE::Of_Instance(std::move(instance));
    }

    // The member, refused when it is private and asked for from outside its class.
    void Check_Reach(const INSTANCE& instance, const std::string& lower, const EXPR& member)
    {
        const bool inside = m_Frame != nullptr && m_Frame->Me != nullptr && m_Frame->Me->Class == instance.Class;
        if (!inside && instance.Class->Private.count(lower) != 0)
            Vbs_Throw(member.Line, "Object doesn't support this property or method: '" + Shown_Name(member) + "'");
    }

    // object.member or object.member(args) of an object of a script's class.
    VALUE Instance_Get(const VALUE& object, const EXPR& member, const std::vector<EXPR_PTR>& args, int line)
    {
        INSTANCE& instance = *object.I;
        const std::string lower = Vbs_Lower(member.Name);
        Check_Reach(instance, lower, member);
        if (auto field = instance.Fields.find(lower); field != instance.Fields.end())
        {
            if (args.empty())
                return *field->second;
            if (field->second->Type == TYPE::Array)
                return Element(*field->second, args, line);
            Vbs_Throw(line, "Type mismatch: '" + Shown_Name(member) + "' is not an array");
        }
        if (const PROC* proc = Class_Proc(*instance.Class, lower))
            return Call_Proc(*proc, args, line, object.I);
        Vbs_Throw(line, "Object doesn't support this property or method: '" + Shown_Name(member) + "'");
    }

    // object.member = value (Property Let), Set object.member = value (Property Set), or a variable of it.
    void Instance_Put(const VALUE& object, const EXPR& member, const std::vector<EXPR_PTR>& args, const VALUE& value,
                      bool set)
    {
        INSTANCE& instance = *object.I;
        const std::string lower = Vbs_Lower(member.Name);
        Check_Reach(instance, lower, member);
        if (auto field = instance.Fields.find(lower); field != instance.Fields.end())
        {
            if (args.empty())
                *field->second = Vbs_Copy(value);
            else
                Element(*field->second, args, member.Line) = Vbs_Copy(value);
            return;
        }
        const std::map<std::string, PROC>& procs = set ? instance.Class->Setters : instance.Class->Letters;
        if (auto found = procs.find(lower); found != procs.end())
        {
            (void)Call_Proc(found->second, args, member.Line, object.I, &value);
            return;
        }
        Vbs_Throw(member.Line, "Object doesn't support this property or method: '" + Shown_Name(member) + "'");
    }

    VALUE Eval(const EXPR& expr)
    {
        WALK_GUARD guard(*this, expr.Line);
        switch (expr.Kind)
        {
        case EXPR_KIND::Literal:
            return expr.Value;
        case EXPR_KIND::Name:
            return Eval_Name(expr);
        case EXPR_KIND::Member:
        {
            if (Is_Err(*expr.Left))
                return Err_Member(expr, {}, expr.Line);
            VALUE object = Eval(*expr.Left);
            if (object.I != nullptr)
                return Instance_Get(object, expr, {}, expr.Line);
            return Get_Member(object, expr);
        }
        case EXPR_KIND::New:
            return New_Instance(expr);
        case EXPR_KIND::Call:
            return Call_Target(*expr.Left, expr.Args, expr.Line, true);
        case EXPR_KIND::Unary:
            return Eval_Unary(expr);
        case EXPR_KIND::Binary:
            return Eval_Binary(expr);
        }
        return {};
    }

    VALUE Eval_Name(const EXPR& expr)
    {
        if (expr.Lower == kWith_Object)
        {
            if (m_With.empty())
                Vbs_Throw(expr.Line, "Invalid use of '.' outside a With block");
            return m_With.back();
        }
        if (expr.Lower == "me" && m_Frame != nullptr && m_Frame->Me != nullptr)
            return VALUE::Of_Instance(m_Frame->Me);
        if (CELL cell = Find(expr.Lower))
            return *cell;
        if (m_Frame != nullptr && m_Frame->Me != nullptr && Class_Proc(*m_Frame->Me->Class, expr.Lower) != nullptr)
            return Call_Target(expr, {}, expr.Line, true);
        if (expr.Lower == "err")
            return VALUE::Of_Long(m_Err_Number); // Err alone is its number
        if (const VALUE* constant = Builtin_Constant(expr.Lower))
            return *constant;
        if (Procs.count(expr.Lower) != 0)
            return Call_Target(expr, {}, expr.Line, true);
        std::vector<VALUE> none;
        VALUE out;
        if (Call_Builtin(expr.Lower, none, out, expr.Line, true))
            return out;
        if (m_Explicit)
            Vbs_Throw(expr.Line, "Variable is undefined: '" + expr.Name + "'");
        return {};
    }

    // A call or an array element: name(args), object.member(args), name args.
    VALUE Call_Target(const EXPR& callee, const std::vector<EXPR_PTR>& args, int line, bool want_value)
    {
        if (callee.Kind == EXPR_KIND::Member && Is_Err(*callee.Left))
            return Err_Member(callee, args, line);
        if (callee.Kind == EXPR_KIND::Member)
        {
            VALUE object = Eval(*callee.Left);
            if (object.I != nullptr)
                return Instance_Get(object, callee, args, line);
            VALUE value = Get_Member(object, callee);
            if (args.empty())
                return value;
            if (value.Type == TYPE::Array)
                return Element(value, args, line);
            Vbs_Throw(line, "Wrong number of arguments or invalid property assignment: '" + Shown_Name(callee) + "'");
        }
        if (callee.Kind != EXPR_KIND::Name)
        {
            VALUE value = Eval(callee);
            if (value.Type == TYPE::Array && !args.empty())
                return Element(value, args, line);
            Vbs_Throw(line, "Type mismatch: the value is not a procedure or an array");
        }
        if (CELL cell = Find(callee.Lower))
        {
            // Inside a function its own name is its result; with arguments it is called again.
            bool own_result = m_Frame != nullptr && m_Frame->Proc->Function && m_Frame->Proc->Name == callee.Lower &&
                              m_Frame->Locals.count(callee.Lower) != 0;
            if (!own_result || args.empty())
            {
                if (cell->Type == TYPE::Array && !args.empty())
                    return Element(*cell, args, line);
                if (args.empty())
                {
                    if (!want_value)
                        Vbs_Throw(line, "Expected statement: '" + callee.Name + "' is a variable");
                    return *cell;
                }
                Vbs_Throw(line, "Type mismatch: '" + callee.Name + "' is not an array or a procedure");
            }
        }
        if (m_Frame != nullptr && m_Frame->Me != nullptr)
            if (const PROC* member = Class_Proc(*m_Frame->Me->Class, callee.Lower))
                return Call_Proc(*member, args, line, m_Frame->Me);
        if (auto found = Procs.find(callee.Lower); found != Procs.end())
            return Call_Proc(found->second, args, line);
        std::vector<VALUE> values;
        for (const EXPR_PTR& arg : args)
            values.push_back(Eval(*arg));
        VALUE out;
        if (Call_Builtin(callee.Lower, values, out, line, false))
            return out;
        if (const VALUE* constant = Builtin_Constant(callee.Lower); constant != nullptr && args.empty())
            return *constant;
        Vbs_Throw(line, "Type mismatch: '" + callee.Name + "' is not a procedure, a function or an array");
    }

    // A procedure's call; me: the object whose member it is; last: the value a Property Let or Set takes as
    // its last argument.
    VALUE Call_Proc(const PROC& proc, const std::vector<EXPR_PTR>& args, int line,
                    const std::shared_ptr<INSTANCE>& me = nullptr, const VALUE* last = nullptr)
    {
        if (args.size() + (last != nullptr ? 1 : 0) != proc.Params.size())
            Vbs_Throw(line, "Wrong number of arguments or invalid property assignment: '" + proc.Shown + "'");
        if (m_Calls >= kVbs_Deepest_Call)
            Vbs_Throw(line, "Out of stack space: calls nest more than " + std::to_string(kVbs_Deepest_Call) + " deep");
        FRAME frame;
        frame.Proc = &proc;
        for (size_t i = 0; i < args.size(); ++i)
        {
            const EXPR& arg = *args[i];
            CELL cell;
            // By reference: a plain variable passed is shared with the procedure.
            if (!proc.By_Val[i] && arg.Kind == EXPR_KIND::Name && !Is_Constant(arg.Lower))
                cell = Find(arg.Lower);
            if (cell == nullptr)
                cell = std::make_shared<VALUE>(Vbs_Copy(Eval(arg)));
            frame.Locals[proc.Params[i]] = cell;
        }
        if (last != nullptr)
            frame.Locals[proc.Params.back()] = std::make_shared<VALUE>(Vbs_Copy(*last));
        frame.Me = me;
        if (proc.Function)
            frame.Locals[proc.Name] = std::make_shared<VALUE>();
        FRAME* outer = m_Frame;
        int outer_loops = m_Loops;
        m_Frame = &frame;
        m_Loops = 0;
        ++m_Calls;
        struct RESTORE
        {
            VBS_MACHINE& Machine;
            FRAME* Outer;
            int Loops;
            ~RESTORE()
            {
                Machine.m_Frame = Outer;
                Machine.m_Loops = Loops;
                --Machine.m_Calls;
            }
        } restore{*this, outer, outer_loops};
        (void)Run_Block(proc.Body);
        if (proc.Function)
            return *frame.Locals[proc.Name];
        return {};
    }

    VALUE Eval_Unary(const EXPR& expr)
    {
        VALUE value = Eval(*expr.Left);
        if (value.Type == TYPE::Null || expr.Name == "()")
            return value;
        if (expr.Name == "not")
        {
            if (value.Type == TYPE::Bool)
                return VALUE::Of_Bool(!value.B);
            return VALUE::Of_Long(~Vbs_Long(value, expr.Line));
        }
        if (expr.Name == "+")
        {
            (void)Vbs_Number(value, expr.Line);
            return value;
        }
        if (value.Type == TYPE::Long && value.L != std::numeric_limits<int32_t>::min())
            return VALUE::Of_Long(-value.L);
        double d = -Vbs_Number(value, expr.Line);
        return Vbs_Numeric_Result(d, value.Type != TYPE::Double && value.Type != TYPE::String);
    }

    static bool Whole_Kind(const VALUE& v)
    {
        return v.Type == TYPE::Long || v.Type == TYPE::Bool || v.Type == TYPE::Empty;
    }

    VALUE Compare(const std::string& op, const VALUE& a, const VALUE& b, int line)
    {
        if (a.Type == TYPE::Null || b.Type == TYPE::Null)
            return VALUE::Of_Null();
        if (a.Type == TYPE::Object || b.Type == TYPE::Object || a.Type == TYPE::Array || b.Type == TYPE::Array)
            Vbs_Throw(line, "Type mismatch: objects and arrays are not compared with '" + op + "'");
        int order = 0;
        bool a_text = a.Type == TYPE::String, b_text = b.Type == TYPE::String;
        if (a_text || b_text)
        {
            if (a_text && b_text)
                order = a.S.compare(b.S);
            else if (a.Type == TYPE::Empty || b.Type == TYPE::Empty)
                order = (a_text ? a.S : std::string()).compare(b_text ? b.S : std::string());
            else
                order = a_text ? 1 : -1; // a number is less than a text
            order = order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
        else
        {
            double x = Vbs_Number(a, line), y = Vbs_Number(b, line);
            order = x < y ? -1 : (x > y ? 1 : 0);
        }
        bool result = op == "="    ? order == 0
                      : op == "<>" ? order != 0
                      : op == "<"  ? order < 0
                      : op == ">"  ? order > 0
                      : op == "<=" ? order <= 0
                                   : order >= 0;
        return VALUE::Of_Bool(result);
    }

    VALUE Logic(const std::string& op, const VALUE& a, const VALUE& b, int line)
    {
        if (a.Type == TYPE::Bool && b.Type == TYPE::Bool)
        {
            bool x = a.B, y = b.B;
            bool r = op == "and"   ? (x && y)
                     : op == "or"  ? (x || y)
                     : op == "xor" ? (x != y)
                     : op == "eqv" ? (x == y)
                                   : (!x || y);
            return VALUE::Of_Bool(r);
        }
        if (a.Type == TYPE::Null || b.Type == TYPE::Null)
            return VALUE::Of_Null();
        int32_t x = Vbs_Long(a.Type == TYPE::Bool ? VALUE::Of_Long(a.B ? -1 : 0) : a, line);
        int32_t y = Vbs_Long(b.Type == TYPE::Bool ? VALUE::Of_Long(b.B ? -1 : 0) : b, line);
        int32_t r = op == "and"   ? (x & y)
                    : op == "or"  ? (x | y)
                    : op == "xor" ? (x ^ y)
                    : op == "eqv" ? ~(x ^ y)
                                  : (~x | y);
        return VALUE::Of_Long(r);
    }

    VALUE Eval_Binary(const EXPR& expr)
    {
        const std::string& op = expr.Name;
        int line = expr.Line;
        VALUE a = Eval(*expr.Left);
        VALUE b = Eval(*expr.Right);
        if (op == "and" || op == "or" || op == "xor" || op == "eqv" || op == "imp")
            return Logic(op, a, b, line);
        if (op == "is")
        {
            if (a.Type != TYPE::Object || b.Type != TYPE::Object)
                Vbs_Throw(line, "Object required: 'Is' compares objects");
            return VALUE::Of_Bool(a.O == b.O && a.I == b.I);
        }
        if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=")
            return Compare(op, a, b, line);
        if (op == "&")
        {
            std::string text = a.Type == TYPE::Null ? std::string() : Vbs_String(a, line);
            std::string more = b.Type == TYPE::Null ? std::string() : Vbs_String(b, line);
            if (a.Type == TYPE::Null && b.Type == TYPE::Null)
                return VALUE::Of_Null();
            Check_Size(text.size() + more.size(), line);
            return VALUE::Of_String(text + more);
        }
        if (a.Type == TYPE::Null || b.Type == TYPE::Null)
            return VALUE::Of_Null();
        if (op == "+" && a.Type == TYPE::String && b.Type == TYPE::String)
        {
            Check_Size(a.S.size() + b.S.size(), line);
            return VALUE::Of_String(a.S + b.S);
        }
        double x = Vbs_Number(a, line), y = Vbs_Number(b, line);
        bool whole = Whole_Kind(a) && Whole_Kind(b);
        if (op == "+")
            return Vbs_Numeric_Result(x + y, whole);
        if (op == "-")
            return Vbs_Numeric_Result(x - y, whole);
        if (op == "*")
            return Vbs_Numeric_Result(x * y, whole);
        if (op == "/")
        {
            if (y == 0)
                Vbs_Throw(line, "Division by zero");
            return VALUE::Of_Double(x / y);
        }
        if (op == "^")
        {
            double r = std::pow(x, y);
            if (!std::isfinite(r))
                Vbs_Throw(line, "Invalid procedure call or argument: '^'");
            return VALUE::Of_Double(r);
        }
        // Integer division and Mod work on the operands rounded to whole numbers.
        int64_t p = Vbs_Long(a, line), q = Vbs_Long(b, line);
        if (q == 0)
            Vbs_Throw(line, "Division by zero");
        if (op == "\\")
            return Vbs_Numeric_Result(double(p / q), true);
        return Vbs_Numeric_Result(double(p % q), true);
    }

    // --- Built-in functions ---

    static void Arity(const std::vector<VALUE>& args, size_t low, size_t high, const char* name, int line)
    {
        if (args.size() < low || args.size() > high)
            Vbs_Throw(line, std::string("Wrong number of arguments or invalid property assignment: '") + name + "'");
    }

    std::string Text_Arg(const std::vector<VALUE>& args, size_t i, int line) { return Vbs_String(args[i], line); }

    int64_t Count_Arg(const std::vector<VALUE>& args, size_t i, int line, const char* name)
    {
        int32_t n = Vbs_Long(args[i], line);
        if (n < 0)
            Vbs_Throw(line, std::string("Invalid procedure call or argument: '") + name + "'");
        return n;
    }

    // A function of the language's library. False when there is none of that name.
    bool Call_Builtin(const std::string& name, std::vector<VALUE>& args, VALUE& out, int line, bool bare)
    {
        // Functions a bare name calls (no arguments needed) are only those that take none.
        const char* shown = name.c_str();
        auto null_in = [&](size_t i) { return args.size() > i && args[i].Type == TYPE::Null; };
        if (bare && name != "array")
            return false;
        if (name == "cint" || name == "clng" || name == "cbyte")
        {
            Arity(args, 1, 1, shown, line);
            double low = name == "cint" ? -32768.0 : name == "cbyte" ? 0.0 : -2147483648.0;
            double high = name == "cint" ? 32767.0 : name == "cbyte" ? 255.0 : 2147483647.0;
            out = VALUE::Of_Long(Vbs_Long(args[0], line, low, high));
            return true;
        }
        if (name == "cdbl" || name == "csng")
        {
            Arity(args, 1, 1, shown, line);
            double d = Vbs_Number(args[0], line);
            out = VALUE::Of_Double(name == "csng" ? double(float(d)) : d);
            return true;
        }
        if (name == "cstr")
        {
            Arity(args, 1, 1, shown, line);
            out = VALUE::Of_String(Vbs_String(args[0], line));
            return true;
        }
        if (name == "cbool")
        {
            Arity(args, 1, 1, shown, line);
            out = VALUE::Of_Bool(Vbs_Bool(args[0], line));
            return true;
        }
        if (name == "int" || name == "fix" || name == "abs" || name == "sgn" || name == "sqr" || name == "sin" ||
            name == "cos" || name == "tan" || name == "atn" || name == "exp" || name == "log")
        {
            Arity(args, 1, 1, shown, line);
            if (null_in(0))
            {
                out = VALUE::Of_Null();
                return true;
            }
            double d = Vbs_Number(args[0], line);
            bool whole = Whole_Kind(args[0]);
            if (name == "int")
                out = Vbs_Numeric_Result(std::floor(d), whole);
            else if (name == "fix")
                out = Vbs_Numeric_Result(std::trunc(d), whole);
            else if (name == "abs")
                out = Vbs_Numeric_Result(std::fabs(d), whole);
            else if (name == "sgn")
                out = VALUE::Of_Long(d > 0 ? 1 : (d < 0 ? -1 : 0));
            else
            {
                if ((name == "sqr" && d < 0) || (name == "log" && d <= 0))
                    Vbs_Throw(line, std::string("Invalid procedure call or argument: '") + shown + "'");
                double r = name == "sqr"   ? std::sqrt(d)
                           : name == "sin" ? std::sin(d)
                           : name == "cos" ? std::cos(d)
                           : name == "tan" ? std::tan(d)
                           : name == "atn" ? std::atan(d)
                           : name == "exp" ? std::exp(d)
                                           : std::log(d);
                if (!std::isfinite(r))
                    Vbs_Throw(line, std::string("Overflow: '") + shown + "'");
                out = VALUE::Of_Double(r);
            }
            return true;
        }
        if (name == "round")
        {
            Arity(args, 1, 2, shown, line);
            double d = Vbs_Number(args[0], line);
            int32_t places = args.size() > 1 ? Vbs_Long(args[1], line) : 0;
            if (places < 0 || places > 15)
                Vbs_Throw(line, "Invalid procedure call or argument: 'Round'");
            double scale = std::pow(10.0, places);
            double r = std::nearbyint(d * scale) / scale;
            out = places == 0 && Whole_Kind(args[0]) ? Vbs_Numeric_Result(r, true) : VALUE::Of_Double(r);
            if (places == 0 && args[0].Type != TYPE::Double)
                out = Vbs_Numeric_Result(r, true);
            return true;
        }
        if (name == "len")
        {
            Arity(args, 1, 1, shown, line);
            out = null_in(0) ? VALUE::Of_Null() : VALUE::Of_Long(int32_t(Text_Arg(args, 0, line).size()));
            return true;
        }
        if (name == "left" || name == "right")
        {
            Arity(args, 2, 2, shown, line);
            if (null_in(0))
            {
                out = VALUE::Of_Null();
                return true;
            }
            std::string s = Text_Arg(args, 0, line);
            size_t n = size_t(std::min<int64_t>(Count_Arg(args, 1, line, shown), int64_t(s.size())));
            out = VALUE::Of_String(name == "left" ? s.substr(0, n) : s.substr(s.size() - n));
            return true;
        }
        if (name == "mid")
        {
            Arity(args, 2, 3, shown, line);
            if (null_in(0))
            {
                out = VALUE::Of_Null();
                return true;
            }
            std::string s = Text_Arg(args, 0, line);
            int64_t start = Vbs_Long(args[1], line);
            if (start < 1)
                Vbs_Throw(line, "Invalid procedure call or argument: 'Mid'");
            int64_t count = args.size() > 2 ? Count_Arg(args, 2, line, shown) : int64_t(s.size());
            out = VALUE::Of_String(size_t(start - 1) >= s.size() ? std::string()
                                                                 : s.substr(size_t(start - 1), size_t(count)));
            return true;
        }
        if (name == "ucase" || name == "lcase" || name == "trim" || name == "ltrim" || name == "rtrim" ||
            name == "strreverse")
        {
            Arity(args, 1, 1, shown, line);
            if (null_in(0))
            {
                out = VALUE::Of_Null();
                return true;
            }
            std::string s = Text_Arg(args, 0, line);
            if (name == "ucase")
                for (char& c : s)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
            else if (name == "lcase")
                s = Vbs_Lower(s);
            else if (name == "strreverse")
                std::reverse(s.begin(), s.end());
            else
            {
                size_t b = 0, e = s.size();
                if (name != "rtrim")
                    while (b < e && s[b] == ' ')
                        ++b;
                if (name != "ltrim")
                    while (e > b && s[e - 1] == ' ')
                        --e;
                s = s.substr(b, e - b);
            }
            out = VALUE::Of_String(std::move(s));
            return true;
        }
        if (name == "instr")
        {
            Arity(args, 2, 3, shown, line);
            size_t first = 0;
            size_t at = 0;
            if (args.size() == 3)
            {
                int32_t start = Vbs_Long(args[0], line);
                if (start < 1)
                    Vbs_Throw(line, "Invalid procedure call or argument: 'InStr'");
                first = size_t(start - 1);
                at = 1;
            }
            if (null_in(at) || null_in(at + 1))
            {
                out = VALUE::Of_Null();
                return true;
            }
            std::string s = Text_Arg(args, at, line), part = Text_Arg(args, at + 1, line);
            size_t found = first > s.size() ? std::string::npos : s.find(part, first);
            out = VALUE::Of_Long(found == std::string::npos ? 0 : int32_t(found + 1));
            return true;
        }
        if (name == "replace")
        {
            Arity(args, 3, 3, shown, line);
            std::string s = Text_Arg(args, 0, line), what = Text_Arg(args, 1, line), with = Text_Arg(args, 2, line);
            if (!what.empty())
            {
                std::string result;
                size_t from = 0;
                for (size_t found; (found = s.find(what, from)) != std::string::npos; from = found + what.size())
                {
                    result += s.substr(from, found - from) + with;
                    Check_Size(result.size(), line);
                }
                s = result + s.substr(from);
            }
            out = VALUE::Of_String(std::move(s));
            return true;
        }
        if (name == "space" || name == "string")
        {
            Arity(args, name == "space" ? 1 : 2, name == "space" ? 1 : 2, shown, line);
            int64_t n = Count_Arg(args, 0, line, shown);
            Check_Size(size_t(n), line);
            char c = ' ';
            if (name == "string")
            {
                if (args[1].Type == TYPE::String)
                {
                    if (args[1].S.empty())
                        Vbs_Throw(line, "Invalid procedure call or argument: 'String'");
                    c = args[1].S[0];
                }
                else
                    c = char(Vbs_Long(args[1], line, 0, 255));
            }
            out = VALUE::Of_String(std::string(size_t(n), c));
            return true;
        }
        if (name == "chr")
        {
            Arity(args, 1, 1, shown, line);
            int32_t code = Vbs_Long(args[0], line, 0, 255);
            out = VALUE::Of_String(detail::Cp1252_To_Utf8(std::string(1, char(code))));
            return true;
        }
        if (name == "asc")
        {
            Arity(args, 1, 1, shown, line);
            std::string s = Text_Arg(args, 0, line);
            if (s.empty())
                Vbs_Throw(line, "Invalid procedure call or argument: 'Asc'");
            out = VALUE::Of_Long(static_cast<unsigned char>(s[0]));
            return true;
        }
        if (name == "hex")
        {
            Arity(args, 1, 1, shown, line);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%X", unsigned(Vbs_Long(args[0], line)));
            out = VALUE::Of_String(buffer);
            return true;
        }
        if (name == "array")
        {
            ARRAY items;
            for (VALUE& arg : args)
                items.push_back(Vbs_Copy(arg));
            out = VALUE::Of_Array(std::move(items));
            return true;
        }
        if (name == "ubound" || name == "lbound")
        {
            Arity(args, 1, 2, shown, line);
            if (args[0].Type != TYPE::Array || args[0].A == nullptr)
                Vbs_Throw(line, std::string("Type mismatch: '") + (name == "ubound" ? "UBound" : "LBound") + "'");
            if (args.size() > 1 && Vbs_Long(args[1], line) != 1)
                Vbs_Throw(line, "Subscript out of range: the array has one dimension");
            out = VALUE::Of_Long(name == "ubound" ? int32_t(args[0].A->size()) - 1 : 0);
            return true;
        }
        if (name == "split")
        {
            Arity(args, 1, 2, shown, line);
            std::string s = Text_Arg(args, 0, line);
            std::string by = args.size() > 1 ? Text_Arg(args, 1, line) : " ";
            ARRAY items;
            if (!s.empty())
            {
                if (by.empty())
                    items.push_back(VALUE::Of_String(s));
                else
                {
                    size_t from = 0;
                    for (size_t found; (found = s.find(by, from)) != std::string::npos; from = found + by.size())
                        items.push_back(VALUE::Of_String(s.substr(from, found - from)));
                    items.push_back(VALUE::Of_String(s.substr(from)));
                }
            }
            out = VALUE::Of_Array(std::move(items));
            return true;
        }
        if (name == "join")
        {
            Arity(args, 1, 2, shown, line);
            if (args[0].Type != TYPE::Array || args[0].A == nullptr)
                Vbs_Throw(line, "Type mismatch: 'Join'");
            std::string by = args.size() > 1 ? Text_Arg(args, 1, line) : " ";
            std::string s;
            for (size_t i = 0; i < args[0].A->size(); ++i)
            {
                if (i > 0)
                    s += by;
                s += Vbs_String((*args[0].A)[i], line);
                Check_Size(s.size(), line);
            }
            out = VALUE::Of_String(std::move(s));
            return true;
        }
        if (name == "isarray" || name == "isempty" || name == "isnull" || name == "isobject" || name == "isnumeric")
        {
            Arity(args, 1, 1, shown, line);
            const VALUE& v = args[0];
            double ignored = 0.0;
            bool r = name == "isarray"   ? v.Type == TYPE::Array
                     : name == "isempty" ? v.Type == TYPE::Empty
                     : name == "isnull"  ? v.Type == TYPE::Null
                     : name == "isobject"
                         ? v.Type == TYPE::Object
                         : (Vbs_Is_Numeric_Type(v) || (v.Type == TYPE::String && Vbs_Parse_Number(v.S, ignored)));
            out = VALUE::Of_Bool(r);
            return true;
        }
        if (name == "typename")
        {
            Arity(args, 1, 1, shown, line);
            out = VALUE::Of_String(Vbs_Type_Name(args[0]));
            return true;
        }
        if (name == "vartype")
        {
            Arity(args, 1, 1, shown, line);
            static const int32_t kVbs_Var_Types[] = {0, 1, 11, 3, 5, 8, 9, 8204};
            out = VALUE::Of_Long(kVbs_Var_Types[int(args[0].Type)]);
            return true;
        }
        return false;
    }
};
} // namespace zpx_script::vbs_engine

namespace zpx_script::detail
{
bool Run_Vbs_Script(const std::string& text, ZPX_SCRIPT_OBJECT* scene, std::map<int32_t, SCRIPT_VALUE>* written,
                    std::string& message, int& line, bool* parse_failed)
{
    using namespace vbs_engine;
    if (parse_failed != nullptr)
        *parse_failed = true;
    try
    {
        VBS_MACHINE machine(scene, written);
        BLOCK program = VBS_PARSER(Vbs_Lex(text)).Parse_Program(machine.Procs, machine.Classes);
        if (parse_failed != nullptr)
            *parse_failed = false;
        machine.Run_Program(program);
        return true;
    }
    catch (const VBS_FAULT& fault)
    {
        message = fault.Message;
        line = fault.Line;
    }
    catch (const std::bad_alloc&)
    {
        message = "runtime error: Out of memory";
        line = 0;
    }
    catch (const std::length_error&)
    {
        message = "runtime error: Out of memory";
        line = 0;
    }
    if (written != nullptr)
        written->clear();
    return false;
}
} // namespace zpx_script::detail
