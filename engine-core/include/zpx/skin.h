// Skinned geometry.
//
// A skinned primitive ('SKIM') is a primitive whose vertices follow bones. The skin builder has the strip builder
// make its primitives as skinned ones by redirecting 'PRIM' to 'SKIM' (ZPX_KERNEL::Redirect_Class) for the length
// of its call. This core keeps a skinned primitive's vertex data, commands and index stream as a primitive does;
// segments and bone records are not held yet.
#pragma once

#include "zpx/geometry.h"

class ZPX_EXPORT ZPX_SKINNED_PRIMITIVE : public ZPX_PRIMITIVE
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
};
