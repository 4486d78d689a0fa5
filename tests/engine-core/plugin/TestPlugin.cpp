// A plug-in for the kernel tests: registers 'TPLA' (parent NAME) and 'TPLB' (parent TPLA) under its own
// library record, as the tool library does.
#include "zpx/kernel.h"

#include <cstdlib>
#include <new>

namespace
{
ZPX_KERNEL* g_Kernel = nullptr;
ZPX_LIBRARY_INFO g_Library = {};

class Plugin_A : public ZPXC_NAMABLE
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
};
class Plugin_B : public Plugin_A
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
};

ZPX_REFERENCE* Create_A()
{
    return new (std::nothrow) Plugin_A();
}
ZPX_REFERENCE* Create_B()
{
    return new (std::nothrow) Plugin_B();
}

ZPX_CLASS_INFO g_A = {ZPX_ID_OF("TPLA"), nullptr, Create_A, "TEST_PLUGIN_A", 0, nullptr, nullptr, zpx_id::NAME, 0};
ZPX_CLASS_INFO g_B = {ZPX_ID_OF("TPLB"), nullptr, Create_B, "TEST_PLUGIN_B", 0, nullptr, nullptr, ZPX_ID_OF("TPLA"), 0};

const ZPX_CLASS_INFO* Plugin_A::Get_Class_Info() const
{
    return &g_A;
}
const ZPX_CLASS_INFO* Plugin_B::Get_Class_Info() const
{
    return &g_B;
}
} // namespace

extern "C" ZPX_EXPORT ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel)
{
    g_Kernel = *kernel;
    g_Kernel->Set_Current_Library(&g_Library);
    int result = g_Kernel->Register_Class(&g_A);
    // The tests can make the entry fail after its first registration.
    if (std::getenv("ZPX_TESTPLUGIN_FAIL") != nullptr)
        result = 1;
    if (result == 0)
        result = g_Kernel->Register_Class(&g_B);
    g_Kernel->Set_Current_Library(nullptr);
    return result == 0 ? &g_Library : nullptr;
}
