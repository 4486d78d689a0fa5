// The library's example of a class not built yet, registered for the tests. Its own file:
// only the programs that call it link the pending classes (the frame's program compiles its own copy).
#include "ToolsTestSupport.h"
#include "library/PendingClasses.h"

namespace tools_test
{
int Register_Placeholder()
{
    static const int result = []
    {
        ZPX_CLASS_INFO* record = zpx_tools::Pending_Class_Record(kNot_Built);
        if (record == nullptr)
            return int(ZPX_ERROR_NOT_FOUND);
        return Kernel()->Register_Class(record);
    }();
    return result;
}
} // namespace tools_test
