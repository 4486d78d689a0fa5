// The kernel the tool benchmarks work through: the core's entry, with the tool library loaded beside it, as
// zpxjob does. Made once per program; null when either cannot be loaded.
#pragma once

#include "zpx/kernel.h"
#include "zpx/records.h"

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

inline ZPX_KERNEL* Bench_Kernel()
{
    static ZPX_KERNEL* kernel = []() -> ZPX_KERNEL*
    {
        ZPX_KERNEL* loaded = nullptr;
        if (Zpx_Init_Library(&loaded) == nullptr || loaded == nullptr)
            return nullptr;
        loaded->Add_Ref();
        if (loaded->Load_Library("zpx_tools") != ZPX_OK)
            return nullptr;
        return loaded;
    }();
    return kernel;
}
