// What the parts of the script host share (ScriptHost.cpp, ScriptBindings.cpp, ScriptObject.cpp,
// ScriptText.cpp, VbsInterpreter.cpp); not for use outside them.
#pragma once

#include "scene/ScriptHost.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <duktape.h>
#include <map>
#include <string>

namespace zpx_script::detail
{
/// Live script hosts and script objects of the process (Live_Script_Instances).
extern std::atomic<int> g_Live_Instances;

/// Letter case ignored; a null text equals nothing.
bool Equal_No_Case(const char* a, const char* b);

/// Windows-1252 text as UTF-8.
std::string Cp1252_To_Utf8(const std::string& text);
/// UTF-8 text as Windows-1252; false (with the first code point that has no place there in *bad) when one
/// does not fit.
bool Utf8_To_Cp1252(const std::string& text, std::string& out, uint32_t* bad);

// The record's status byte.
enum : uint8_t
{
    kRecord_Done = 0,
    kRecord_Script_Error = 1,
    kRecord_Failed = 2,
    kRecord_Parse_Error = 3, // the script's text did not parse: it never started
};

/// The child's state while its script runs.
struct CHILD_STATE
{
    ZPX_SCRIPT_OBJECT* Scene = nullptr;
    std::map<int32_t, SCRIPT_VALUE> Written; // the last value each member took, by member number
    int Pipe = -1;
    size_t Used = 0; // bytes the engine holds
};
/// Set only in the child process.
extern CHILD_STATE* g_Child;

/// Sends the record to the parent: the status, the line and message, and on success every value written.
void Send_Record(uint8_t status, const std::string& message, int line);

// The engine's memory, bounded by ZPX_SCRIPT_HOST::kMemory_Limit, and its fatal error.
void* Engine_Alloc(void* udata, duk_size_t size);
void* Engine_Realloc(void* udata, void* pointer, duk_size_t size);
void Engine_Free(void* udata, void* pointer);
void Engine_Fatal(void* udata, const char* message);

/// Builds the global "scene" (a proxy over the child's object) and removes what reaches beyond the language.
duk_ret_t Set_Up_Globals(duk_context* ctx, void* udata);
/// The error on top of the stack as text and line.
void Describe_Error(duk_context* ctx, std::string& message, int& line);

/// Runs VBScript text against the scene; every value written into its fields goes into *written. False
/// with the message and line of the script's error (and *written emptied); *parse_failed says whether the
/// text did not parse (the script never started).
bool Run_Vbs_Script(const std::string& text, ZPX_SCRIPT_OBJECT* scene, std::map<int32_t, SCRIPT_VALUE>* written,
                    std::string& message, int& line, bool* parse_failed);
} // namespace zpx_script::detail
