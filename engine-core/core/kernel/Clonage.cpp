/*
 * Copies objects through one map from original to copy. Clone looks the original up first; without
 * an entry it creates an empty object of the same class, enters it in the map and lets that
 * object's own Copy fill it, passing this context along so that nested copying can use the same
 * map. Add_Mapping puts a pair in beforehand, which makes Clone return the given copy instead of
 * making one.
 */
#include "kernel/Clonage.h"

#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"

#include <new>

namespace zpx_core
{
namespace
{
ZPX_REFERENCE* Create_Clonage()
{
    return new (std::nothrow) Clonage();
}

ZPX_REGISTER_CORE_CLASS(Clonage::Class_Info);
} // namespace

ZPX_CLASS_WITH(Clonage, "ZPX_CLONAGE", zpx_id::CLON, zpx_id::SELF, ZPX_NO_FIELDS, Create_Clonage);

ZPX_REFERENCE* Clonage::Clone(ZPX_REFERENCE* object)
{
    if (object == nullptr)
        return nullptr;
    if (ZPX_REFERENCE* copy = Find_Copy(object))
        return copy;
    const ZPX_CLASS_INFO* info = object->Get_Class_Info();
    if (info == nullptr || info->Create == nullptr)
    {
        Core_Log("ZPX_CLONAGE::Clone: class '%.4s' cannot be created",
                 info ? reinterpret_cast<const char*>(&info->Id) : "????");
        return nullptr;
    }
    // The copy is of the original's own class, never of a substitute: a redirect concerns new objects.
    ZPX_REFERENCE* copy = nullptr;
    try
    {
        copy = info->Create();
    }
    catch (const std::bad_alloc&)
    {
        copy = nullptr;
    }
    if (copy == nullptr)
        return nullptr;
    // Entered before Copy runs, so that a reference leading back to this object finds the copy
    // instead of recursing without end.
    m_Copies[object] = copy;
    int result = copy->Copy(object, this);
    if (result != ZPX_OK)
    {
        Core_Log("ZPX_CLONAGE::Clone: copying '%.4s' failed with %d", reinterpret_cast<const char*>(&info->Id), result);
        m_Copies.erase(object);
        copy->Add_Ref();
        copy->Release();
        return nullptr;
    }
    return copy;
}

int Clonage::Add_Mapping(ZPX_REFERENCE* original, ZPX_REFERENCE* copy)
{
    if (original == nullptr)
        return ZPX_ERROR_FAILED;
    m_Copies[original] = copy;
    return ZPX_OK;
}

ZPX_REFERENCE* Clonage::Find_Copy(ZPX_REFERENCE* object)
{
    auto it = m_Copies.find(object);
    return it == m_Copies.end() ? nullptr : it->second;
}
} // namespace zpx_core
