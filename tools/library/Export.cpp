// The tool library's only export: the entry the engine core calls after loading it by name.
#include "library/ToolLibrary.h"

extern "C" ZPX_EXPORT ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel)
{
    return zpx_tools::Init_Library(kernel);
}
