/*
 * Connects the tool library to the engine core and carries its diagnostics. Init_Library stores
 * the kernel, makes the library record current and lets Register_Classes hand the table's records
 * to the kernel in order until one is refused. Registration needs the kernel bound first, because
 * it reads the same global that Get_Kernel returns. Tool_Log builds one line in a fixed buffer and
 * passes it to Debug_Output, which serves the sink and stderr under one mutex.
 */
#include "frame/ToolLibrary.h"

#include "frame/Log.h"
#include "frame/PendingClasses.h"
#include "frame/ProgressLog.h"
#include "frame/ProgressiveOutput.h"
#include "frame/ProgressiveStoreBuilder.h"
#include "frame/SceneJob.h"
#include "frame/SceneProcessor.h"
#include "frame/StoreBuilder.h"
#include "frame/ToolIds.h"
#include "frame/VersionBox.h"
#include "frame/WindowLog.h"
#include "frame/ZipSave.h"
#include "geometry/MergeMaterials.h"
#include "geometry/StripBuilder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zpx_tools
{
namespace
{
ZPX_KERNEL* g_Kernel = nullptr;
ZPX_LIBRARY_INFO g_Library_Record = {};
static_assert(sizeof(ZPX_LIBRARY_INFO) == 136, "the library record is 128 bytes of name and the module handle");

// The registration order: parents before children. Classes built here name their record; the others are
// the pending classes, found by identifier.
struct Table_Entry
{
    ZPX_ID Id;
    ZPX_CLASS_INFO* Record;
};
// A null record means the class is looked up by its identifier in Class_Table_At. A new entry goes
// below its parent's and needs the count in the assertion below raised.
Table_Entry g_Class_Table[] = {
    {zpx_tools_id::SCEP, &SCENE_PROCESSOR::Class_Info},
    {zpx_tools_id::TLOG, &LOG::Class_Info},
    {zpx_tools_id::ECFG, nullptr},
    {zpx_tools_id::EMCF, nullptr},
    {zpx_tools_id::WLOG, &WINDOW_LOG::Class_Info},
    {zpx_tools_id::PLOG, &PROGRESS_LOG::Class_Info},
    {zpx_tools_id::VERB, &VERSION_BOX::Class_Info},
    {zpx_tools_id::JOBS, &SCENE_JOB::Class_Info},
    {zpx_tools_id::MTLM, &MERGE_MATERIALS::Class_Info},
    {zpx_tools_id::INCS, nullptr},
    {zpx_tools_id::SBLP, nullptr},
    {zpx_tools_id::KSTU, nullptr},
    {zpx_tools_id::RSCR, nullptr},
    {zpx_tools_id::IVRL, nullptr},
    {zpx_tools_id::TEXM, nullptr},
    {zpx_tools_id::STOB, &STORE_BUILDER::Class_Info},
    {zpx_tools_id::SKIB, nullptr},
    {zpx_tools_id::PROB, nullptr},
    {zpx_tools_id::STPB, &STRIP_BUILDER::Class_Info},
    {zpx_tools_id::SNAP, nullptr},
    {zpx_tools_id::KOPT, nullptr},
    {zpx_tools_id::OBWL, nullptr},
    {zpx_tools_id::IMTX, nullptr},
    {zpx_tools_id::TWSD, nullptr},
    {zpx_tools_id::LTSC, nullptr},
    {zpx_tools_id::TEXE, nullptr},
    {zpx_tools_id::SEBD, nullptr},
    {zpx_tools_id::SHLP, nullptr},
    {zpx_tools_id::COLB, nullptr},
    {zpx_tools_id::VCFG, nullptr},
    {zpx_tools_id::VP2C, nullptr},
    {zpx_tools_id::HLPM, nullptr},
    {zpx_tools_id::PSTL, &PROGRESSIVE_OUTPUT::Class_Info},
    {zpx_tools_id::PIML, nullptr},
    {zpx_tools_id::STBD, nullptr},
    {zpx_tools_id::MTCL, nullptr},
    {zpx_tools_id::PSTO, &PROGRESSIVE_STORE_BUILDER::Class_Info},
    {zpx_tools_id::BSPB, nullptr},
    {zpx_tools_id::IMGC, nullptr},
    {zpx_tools_id::SNDE, nullptr},
    {zpx_tools_id::PSMT, nullptr},
    {zpx_tools_id::SCCY, nullptr},
    {zpx_tools_id::RXFR, nullptr},
    {zpx_tools_id::ZIPW, &ZIP_SAVE::Class_Info},
};
constexpr int kClass_Count = int(sizeof g_Class_Table / sizeof g_Class_Table[0]);
static_assert(kClass_Count == 44, "the library registers 44 classes");

std::mutex g_Debug_Lock;
DEBUG_OUTPUT_SINK g_Debug_Sink = nullptr;
void* g_Debug_Context = nullptr;
} // namespace

ZPX_KERNEL* Get_Kernel()
{
    return g_Kernel;
}

void Attach_Kernel(ZPX_KERNEL* kernel)
{
    g_Kernel = kernel;
}

ZPX_LIBRARY_INFO* Get_Library_Record()
{
    return &g_Library_Record;
}

int Class_Table_Count()
{
    return kClass_Count;
}

ZPX_CLASS_INFO* Class_Table_At(int index)
{
    if (index < 0 || index >= kClass_Count)
        return nullptr;
    Table_Entry& entry = g_Class_Table[index];
    return entry.Record != nullptr ? entry.Record : Pending_Class_Record(entry.Id);
}

int Register_Classes()
{
    if (g_Kernel == nullptr)
        return ZPX_ERROR_FAILED;
    for (int i = 0; i < kClass_Count; ++i)
    {
        ZPX_CLASS_INFO* record = Class_Table_At(i);
        // Only this class has a fallback parent. The kernel is asked at this point in the loop,
        // just before the record is registered.
        if (record->Id == zpx_tools_id::VCFG && g_Kernel->Find_Class_Info(zpx_id::VWAP) == nullptr)
        {
            // The viewer configurations derive from the core's viewer base; a core without it still gets
            // them, under the namable base they are built on until then.
            Tool_Log("Register_Classes: the core has no 'VWAP' viewer base; VIEWER_CONFIG is registered under "
                     "'NAME'");
            // This changes the record itself, not a copy, so the new parent outlasts this call.
            record->Parent_Id = zpx_id::NAME;
        }
        int result = g_Kernel->Register_Class(record);
        if (result != ZPX_OK)
        {
            // The identifier is four characters without a terminator, so the precision in %.4s
            // keeps the read inside it. The index doubles as the count: a refusal at i = 3 means
            // entries 0 to 2 went in.
            Tool_Log("Register_Classes: the kernel refused '%.4s' (%s) with %d; %d classes were registered",
                     reinterpret_cast<const char*>(&record->Id), record->Name, result, i);
            return result;
        }
    }
    return ZPX_OK;
}

ZPX_LIBRARY_INFO* Init_Library(ZPX_KERNEL** kernel)
{
    if (kernel == nullptr || *kernel == nullptr)
        return nullptr;
    // Bound before Register_Classes, which fails on a null kernel. It stays bound even when
    // registration fails.
    g_Kernel = *kernel;
    g_Kernel->Set_Current_Library(&g_Library_Record);
    int result = Register_Classes();
    // Cleared before the result is looked at, so a refused class does not leave this library
    // current.
    g_Kernel->Set_Current_Library(nullptr);
    return result == ZPX_OK ? &g_Library_Record : nullptr;
}

void Set_Debug_Output_Sink(DEBUG_OUTPUT_SINK sink, void* context)
{
    // Sink and context change together under the lock that Debug_Output holds while calling the
    // sink. Once this returns, the old sink is no longer running and its context can go.
    std::lock_guard<std::mutex> lock(g_Debug_Lock);
    g_Debug_Sink = sink;
    g_Debug_Context = context;
}

void Debug_Output(const char* text, size_t length)
{
    if (text == nullptr || length == 0)
        return;
    // Held during the sink call and the stderr write, so output of several threads does not mix.
    // The mutex is not recursive: a sink must not log or replace the sink itself.
    std::lock_guard<std::mutex> lock(g_Debug_Lock);
    if (g_Debug_Sink != nullptr)
        g_Debug_Sink(text, length, g_Debug_Context);
    // Read once, at the first non-empty output; setting ZPX_LOG later has no effect.
    static const bool to_stderr = std::getenv("ZPX_LOG") != nullptr;
    if (to_stderr)
    {
        std::fwrite(text, 1, length, stderr);
        std::fflush(stderr);
    }
}

void Tool_Log(const char* format, ...)
{
    static constexpr char kPrefix[] = "zpx_tools: ";
    char line[1024];
    size_t prefix = sizeof kPrefix - 1;
    std::memcpy(line, kPrefix, prefix);
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    // vsnprintf returns the untruncated length, so it is capped at what fits. With the
    // 11-character prefix at most 1011 characters of text remain: size is then 1022, the line end
    // lands at 1022 and the terminator at 1023, the last byte.
    size_t size = prefix + std::min(size_t(length), sizeof line - prefix - 2);
    line[size++] = '\n';
    line[size] = '\0';
    Debug_Output(line, size);
}
} // namespace zpx_tools
