// Skinned primitives ('SKIM'): primitives whose vertices follow bones; stored, loaded and cloned as primitives.
#include "kernel/CoreClasses.h"
#include "zpx/skin.h"

#include <new>

namespace
{
ZPX_REFERENCE* Create_Skinned_Primitive()
{
    return new (std::nothrow) ZPX_SKINNED_PRIMITIVE();
}

ZPX_CLASS_INFO g_Skinned_Primitive_Info = {
    zpx_id::SKIM, nullptr, Create_Skinned_Primitive, "ZPX_SKINNED_PRIMITIVE", 0, nullptr, nullptr, zpx_id::PRIM, 0};
ZPX_REGISTER_CORE_CLASS(g_Skinned_Primitive_Info);
} // namespace

const ZPX_CLASS_INFO* ZPX_SKINNED_PRIMITIVE::Get_Class_Info() const
{
    return &g_Skinned_Primitive_Info;
}
