// GEStringHolder: the owned copy of a name.
#include "World/GEStringHolder.h"

#include <cstring>
#include <new>

GEStringHolder::GEStringHolder(const char* text)
{
    if (text == nullptr)
        return;
    const size_t size = std::strlen(text) + 1;
    m_pText = new (std::nothrow) char[size];
    if (m_pText != nullptr)
        std::memcpy(m_pText, text, size);
}

GEStringHolder::~GEStringHolder()
{
    delete[] m_pText;
    m_pText = nullptr;
}
