// ZPX_REF_PTR: holder of one reference-counted engine object (null, or held with one reference).
#pragma once

#include "zpx/reference.h"

template <class T = ZPX_REFERENCE> class ZPX_REF_PTR
{
public:
    ZPX_REF_PTR() = default;
    explicit ZPX_REF_PTR(T* object) { Assign(object); }
    ZPX_REF_PTR(const ZPX_REF_PTR& other) { Assign(other.m_Object); }
    ZPX_REF_PTR& operator=(const ZPX_REF_PTR& other)
    {
        Assign(other.m_Object);
        return *this;
    }
    ~ZPX_REF_PTR() { Assign(nullptr); }

    /// Holds the new object first, then lets go of the old one, so assigning the object already held is
    /// safe; returns the object.
    T* Assign(T* object)
    {
        if (object != nullptr)
            object->Add_Ref();
        T* old = m_Object;
        m_Object = object;
        if (old != nullptr)
            old->Release();
        return object;
    }

    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }

private:
    T* m_Object = nullptr;
};
