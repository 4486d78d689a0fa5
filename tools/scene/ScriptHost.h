// The script host of the tool library: a scene script sees one named item, "scene", whose properties are
// the registered fields of an engine object.
//
// ZPX_SCRIPT_OBJECT is the automation side: it numbers the fields of the wrapped object's class chain (the
// class's own fields first, then its parent's, and so on; the first field is member 1), finds a member by
// name (exactly, letter case counting; the first match in that order wins) and reads and writes a member with the
// value converted to the field's type. ZPX_SCRIPT_HOST runs JScript text (".js") on the Duktape engine, or
// VBScript text (".vbs") on its own interpreter, against one such object. A string field without text reaches
// JScript as the empty string and VBScript as the null string; each language's own booleans are stored (JScript's
// true as 1 and "true", VBScript's True as -1 and "True"), and JScript's null and undefined store a field's
// "no value" (no text, false, 0).
//
// A script runs in a child process that sees a copy of the process's memory: it can reach nothing but the
// "scene" object and the language's own built-ins (no file, process or module access exists in the engine
// as it is set up here), it can be stopped at any moment (the host asks its caller between waits, and kills
// the child when the caller says stop), and whatever it does to memory stays in the child. What the script
// wrote into the fields comes back once it has finished without error, and is then written into the real
// object; a script that fails leaves the object as it was.
#pragma once

#include "scene/ScriptSandbox.h"
#include "zpx/reference.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zpx_script
{
// Results, with the values of the automation interfaces they stand for.
constexpr int32_t kOk = 0;                                  // S_OK
constexpr int32_t kFalse = 1;                               // S_FALSE: not a type a script can read or write
constexpr int32_t kMember_Not_Found = int32_t(0x80020003u); // DISP_E_MEMBERNOTFOUND
constexpr int32_t kType_Mismatch = int32_t(0x80020005u);    // DISP_E_TYPEMISMATCH
constexpr int32_t kUnknown_Name = int32_t(0x80020006u);     // DISP_E_UNKNOWNNAME
constexpr int32_t kOverflow = int32_t(0x8002000Au);         // DISP_E_OVERFLOW
constexpr int32_t kNo_Engine = int32_t(0x80040154u);        // REGDB_E_CLASSNOTREG: no engine for the language
constexpr int32_t kFailed = int32_t(0x80004005u);           // E_FAIL
constexpr int32_t kCancelled = int32_t(0x800704C7u);        // ERROR_CANCELLED
constexpr int32_t kScript_Error = int32_t(0x80020101u);     // SCRIPT_E_REPORTED: the script raised an error
constexpr int32_t kNot_Started = int32_t(0x8007000Eu);      // E_OUTOFMEMORY: the script's process could not start

constexpr int32_t kDisp_Unknown = -1;    // DISPID_UNKNOWN
constexpr int32_t kDisp_Start_Enum = -1; // DISPID_STARTENUM
/// What every member allows: get, put, put by reference, call, construct, source events.
constexpr uint32_t kMember_Properties = 0x1515;

/// A value going to or coming from a script. Texts are in the engine's code page (Windows-1252).
struct SCRIPT_VALUE
{
    enum class KIND : uint8_t
    {
        Empty,   // nothing (a field type scripts do not see)
        Null,    // a string field without text; or null/undefined from a script
        Bool,    // Bool
        Int,     // Int
        Float,   // Number, single precision
        Number,  // Number: any number a script gives
        String,  // Text
        Numbers, // Numbers: a colour (4) or a sphere (5), or an array a script gives
    };
    KIND Kind = KIND::Empty;
    bool Bool = false;
    int32_t Int = 0;
    double Number = 0.0;
    std::string Text; // a String's text; for a Bool or a Number from a script, the text the script's language
                      // gives it ("true", "True", "0.000001"), stored by a string field (empty: none given)
    std::vector<double> Numbers;

    static SCRIPT_VALUE Of_Kind(KIND kind)
    {
        SCRIPT_VALUE value;
        value.Kind = kind;
        return value;
    }
    static SCRIPT_VALUE Of_Null() { return Of_Kind(KIND::Null); }
    /// A boolean; truth is the number it stands for when true (1, or -1 in a language whose True is -1),
    /// kept in Number for a number field.
    static SCRIPT_VALUE Of_Bool(bool value, double truth = 1.0);
    static SCRIPT_VALUE Of_Number(double value);
    static SCRIPT_VALUE Of_String(std::string text);
    static SCRIPT_VALUE Of_Numbers(std::vector<double> numbers);
};

/// The object a script sees as "scene": the fields of an engine object.
class ZPX_SCRIPT_OBJECT
{
public:
    /// Holds one reference on the object (null allowed: no members).
    explicit ZPX_SCRIPT_OBJECT(ZPXC_DYNAMIC* object);
    ~ZPX_SCRIPT_OBJECT();
    ZPX_SCRIPT_OBJECT(const ZPX_SCRIPT_OBJECT&) = delete;
    ZPX_SCRIPT_OBJECT& operator=(const ZPX_SCRIPT_OBJECT&) = delete;

    ZPXC_DYNAMIC* Get_Object() const { return m_Object; }
    /// Number of members (the fields of the whole class chain).
    int32_t Member_Count() const;
    /// The field entry of a member, null when the number names none.
    const ZPX_FIELD_INFO* Get_Field(int32_t member) const;

    /// The member of that name, letter case counting; the first in member order. kOk, or kUnknown_Name with
    /// *member = kDisp_Unknown.
    int32_t Get_Disp_Id(const char* name, int32_t* member) const;
    /// The field's name; kMember_Not_Found when the number names no field.
    int32_t Get_Member_Name(int32_t member, std::string* name) const;
    /// The member after the given one (kDisp_Start_Enum: the first); kFalse after the last.
    int32_t Get_Next_Disp_Id(int32_t member, int32_t* next) const;
    /// kMember_Properties for every member; kMember_Not_Found otherwise.
    int32_t Get_Member_Properties(int32_t member, uint32_t* properties) const;

    /// Reads a member: bool (true when the stored value is greater than 0), int, float (single
    /// precision), string (Null for a field without text), colour or sphere (their floats). kFalse for a
    /// type scripts do not see (the result is then Empty); kMember_Not_Found.
    int32_t Get_Property(int32_t member, SCRIPT_VALUE* result) const;
    /// Writes a member, converting the value to the field's type: any value to a bool (non-zero, a
    /// non-empty text); a number, a bool or a numeric text to an int (only whole numbers in the 32-bit
    /// range) or a float; any value to a string (Null leaves the field without text); an array of the
    /// right length to a colour or sphere. A value that does not convert gives kType_Mismatch or kOverflow
    /// with the reason in *why and leaves the field as it was; kFalse for a type scripts cannot write.
    int32_t Put_Property(int32_t member, const SCRIPT_VALUE& value, std::string* why);

private:
    ZPXC_DYNAMIC* m_Object; // held
};

/// Where a script stopped.
struct SCRIPT_ERROR
{
    std::string Message; // "SyntaxError: ...", "ReferenceError: scene has no property 'x'" ...
    int Line = 0;        // 1-based; 0 when unknown
};

/// Answers true while the script may go on; asked every few hundredths of a second while it runs.
using SCRIPT_KEEP_GOING = std::function<bool()>;

/// The host of one script run: chooses the engine, runs the text, closes.
class ZPX_SCRIPT_HOST
{
public:
    ZPX_SCRIPT_HOST();
    ~ZPX_SCRIPT_HOST();
    ZPX_SCRIPT_HOST(const ZPX_SCRIPT_HOST&) = delete;
    ZPX_SCRIPT_HOST& operator=(const ZPX_SCRIPT_HOST&) = delete;

    /// The object scripts see as "scene" (not owned; it must outlive the run).
    void Set_Named_Item(ZPX_SCRIPT_OBJECT* scene) { m_Scene = scene; }
    /// Chooses the engine from the file extension (letter case ignored): ".js" runs on Duktape, ".vbs" on the
    /// host's own VBScript interpreter. Any other extension gives kNo_Engine.
    int32_t Initialize_Scripted_Frame(const char* extension);
    /// Runs the text (UTF-8; file_name names it in messages). kOk; kScript_Error with *error filled;
    /// kCancelled when keep_going said stop; kNo_Engine before a successful Initialize_Scripted_Frame;
    /// kNot_Started when the script's process could not be made; kFailed when the script was stopped or its
    /// result could not be taken (*error says why).
    int32_t Run_Script(const std::string& text, const char* file_name, SCRIPT_ERROR* error,
                       const SCRIPT_KEEP_GOING& keep_going = {});
    /// Ends the engine's use; the host can be initialised again.
    void Close();
    /// The limits of the sandbox the script runs in (ScriptSandbox.h).
    void Set_Sandbox_Limits(const SANDBOX_LIMITS& limits) { m_Limits = limits; }

    /// Upper bound of the memory one script may allocate in its engine.
    static constexpr size_t kMemory_Limit = size_t(64) << 20;

private:
    ZPX_SCRIPT_OBJECT* m_Scene = nullptr;
    SANDBOX_LIMITS m_Limits;
    bool m_Ready = false;
    bool m_Vbscript = false; // the engine chosen: VBScript, else JScript
};

/// Script file text as the engine takes it: UTF-8 kept (a byte-order mark dropped), UTF-16 with a
/// byte-order mark converted, anything else read as Windows-1252.
std::string Script_Text_To_Utf8(const std::string& bytes);

/// Live script hosts and script objects of the process (both kinds counted together).
int Live_Script_Instances();
} // namespace zpx_script
