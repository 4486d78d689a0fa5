// GENamedObject: the owned name.
#include "Foundation/GENamedObject.h"

#include <cstring>

GENamedObject::GENamedObject(const char* name)
{
    SetName(name);
}

GENamedObject::~GENamedObject()
{
    delete[] m_pName;
}

void GENamedObject::SetName(const char* name)
{
    char* copy = nullptr;
    if (name != nullptr)
    {
        size_t n = std::strlen(name);
        copy = new char[n + 1];
        std::memcpy(copy, name, n + 1);
    }
    // Copy first: name may point into the old name.
    delete[] m_pName;
    m_pName = copy;
}

bool GENamedObject::HasName(const char* name) const
{
    if (m_pName == nullptr || name == nullptr)
        return false;
    return std::strcmp(m_pName, name) == 0;
}
