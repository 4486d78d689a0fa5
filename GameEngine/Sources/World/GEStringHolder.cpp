// GEStringHolder: the owned copy of a name.
#include "World/GEStringHolder.h"

#include <cstring>
#include <new>

// Makes, holds and frees a heap copy of a text. The copy comes from new[], so the destructor uses
// delete[]; a null text gives a null pointer.
char* GECopyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[size];
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

GEStringHolder::GEStringHolder(const char* text) : m_pText(GECopyText(text)) {}

GEStringHolder::~GEStringHolder()
{
    delete[] m_pText;
    m_pText = nullptr;
}
