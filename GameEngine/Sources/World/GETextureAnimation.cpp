// GETextureAnimation: the record's lifetime.
#include "World/GETextureAnimation.h"

#include "zpx/geometry.h"

// Frees both owned arrays, then gives back the one primitive reference, if held.
GETextureAnimation::~GETextureAnimation()
{
    delete[] m_pName;
    delete[] m_pBaseCoordinates;
    if (m_pPrimitive != nullptr)
        m_pPrimitive->Release();
}
