/*
 * Brings the library into the core: the kernel is attached first, then the class records are
 * registered in table order while the library's own record is current. Registration takes the
 * kernel from the tool context, not from a parameter, so it fails when run before the attach.
 */
#include "library/ToolLibrary.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "library/ClassTable.h"

namespace zpx_tools
{
namespace
{
ZPX_LIBRARY_INFO g_Library_Record = {};
static_assert(sizeof(ZPX_LIBRARY_INFO) == 136, "the library record is 128 bytes of name and the module handle");
} // namespace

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
    const CLASS_TABLE_ENTRY* entry = Class_Table_Entry(index);
    return entry != nullptr ? entry->Record : nullptr;
}

int Register_Classes()
{
    ZPX_KERNEL* kernel = Get_Kernel();
    // The loop below uses each record without a null check, so an incomplete table has to stop
    // here.
    if (kernel == nullptr || !Class_Table_Complete())
        return ZPX_ERROR_FAILED;
    for (int i = 0; i < kClass_Count; ++i)
    {
        ZPX_CLASS_INFO* record = Class_Table_At(i);
        if (record->Id == zpx_tools_id::VCFG && kernel->Find_Class_Info(zpx_id::VWAP) == nullptr)
        {
            // The viewer configurations derive from the core's viewer base; a core without it still gets
            // them, under the namable base they are built on until then.
            Tool_Log("Register_Classes: the core has no 'VWAP' viewer base; VIEWER_CONFIG is registered under "
                     "'NAME'");
            // Written into the table's own record, before the kernel is handed it; the changed
            // parent stays for later calls.
            record->Parent_Id = zpx_id::NAME;
        }
        int result = kernel->Register_Class(record);
        if (result != ZPX_OK)
        {
            // The index doubles as the count: a refusal at i = 3 means records 0 to 2 went in.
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
    Attach_Kernel(*kernel);
    (*kernel)->Set_Current_Library(&g_Library_Record);
    // Held rather than returned at once, so the current library is cleared on failure too.
    int result = Register_Classes();
    (*kernel)->Set_Current_Library(nullptr);
    return result == ZPX_OK ? &g_Library_Record : nullptr;
}
} // namespace zpx_tools
