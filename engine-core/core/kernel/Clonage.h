// The cloning context ('CLON'): copies objects and remembers which copy belongs to which original, so that
// an object shared by several parts of a cloned tree is copied once and stays shared in the copy.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/storage.h"

#include <unordered_map>

namespace zpx_core
{
class Clonage final : public ZPX_CLONAGE
{
public:
    ZPX_CLASS_RECORD;
    ZPX_REFERENCE* Clone(ZPX_REFERENCE* object) override;
    ZPX_REFERENCE* Get_Clone(ZPX_REFERENCE* object) override { return Clone(object); }
    int Add_Mapping(ZPX_REFERENCE* original, ZPX_REFERENCE* copy) override;
    ZPX_REFERENCE* Find_Copy(ZPX_REFERENCE* object) override;

private:
    // The map holds no references: copies belong to whoever the copying attaches them to.
    std::unordered_map<ZPX_REFERENCE*, ZPX_REFERENCE*> m_Copies;
};
} // namespace zpx_core
