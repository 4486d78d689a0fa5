// Dynamic triangle buffers drawn over a scene.
#include "Media/GEPrimitiveBuffer.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GEScene.h"
#include "zpx/fx.h"
#include "zpx/gfx.h"
#include "zpx/material.h"

namespace
{
// Holds a buffer, a material and an optional texture, and draws the triangles a caller writes into
// the buffer. Create has to succeed first: until then Lock answers false, and Unlock,
// SetTriangleCount and Draw do nothing. A caller then locks the vertices, writes them, unlocks,
// sets the triangle count and draws. The three engine objects are reference counted and given back
// in the destructor, while the matrix is only a borrowed pointer that must stay valid as long as
// the buffer can be drawn.
constexpr int k3DEngineError = 8;
constexpr uint32_t kMaterialFlags = 273;
constexpr uint32_t kBufferState = 0x20002;
const ZPX_MATRIX kIdentity;

// Answers an object with a reference added for the caller, or null without a kernel, when creation
// fails or when the object is of another kind. T has to be the class that id names, since the cast
// relies on the Is_Kind_Of test alone.
template <class T> T* CreateHeld(ZPX_ID id)
{
    ZPX_REFERENCE* object = GEKernel != nullptr ? GEKernel->Create_Object(id) : nullptr;
    if (object == nullptr)
        return nullptr;
    if (!object->Is_Kind_Of(id))
    {
        object->Release();
        return nullptr;
    }
    object->Add_Ref();
    return static_cast<T*>(object);
}
} // namespace

GEPrimitiveBuffer::~GEPrimitiveBuffer()
{
    if (m_pTexture != nullptr)
        m_pTexture->Release();
    if (m_pMaterial != nullptr)
        m_pMaterial->Release();
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
}

int GEPrimitiveBuffer::Create(int maxTriangles)
{
    // Both objects are built in locals, so a failure can release them and leave the members as
    // they were.
    auto* buffer = CreateHeld<ZPX_PRIMITIVE_BUFFER>(zpx_id::PRBF);
    auto* material = CreateHeld<ZPX_MATERIAL>(zpx_id::MATL);
    int handle = 0;
    if (buffer != nullptr)
    {
        buffer->Set_Format(ZPX_BUFFER_FORMAT_322);
        const ZPX_MATRIX* matrix = m_pMatrix != nullptr ? m_pMatrix : &kIdentity;
        buffer->Set_Parameter(ZPX_BUFFER_MATRIX, reinterpret_cast<intptr_t>(matrix));
        buffer->Set_Parameter(ZPX_BUFFER_ENABLED, 1);
        buffer->Set_Parameter(ZPX_BUFFER_FLAG, m_Flag);
        buffer->Set_Parameter(ZPX_BUFFER_RESERVED6, 0);
        // Three vertices a triangle: 100 triangles ask for 300. The answer is the handle Lock
        // needs later, and 0 counts as a failure.
        handle = buffer->Set_Parameter(ZPX_BUFFER_VERTICES, static_cast<intptr_t>(maxTriangles) * 3);
    }
    if (buffer == nullptr || material == nullptr || handle == 0)
    {
        GELog("GEPrimitiveBuffer::Create failed for %d triangles", maxTriangles);
        if (buffer != nullptr)
            buffer->Release();
        if (material != nullptr)
            material->Release();
        return k3DEngineError;
    }
    material->Set_Flags(kMaterialFlags);
    // The old pair goes only now that the new one is complete. Texture and matrix carry over to
    // the new buffer.
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
    if (m_pMaterial != nullptr)
        m_pMaterial->Release();
    m_pBuffer = buffer;
    m_pMaterial = material;
    m_StreamHandle = handle;
    m_MaxTriangles = maxTriangles;
    return 0;
}

void GEPrimitiveBuffer::SetTexture(ZPX_TEXTURE_UNIT* texture)
{
    // The new reference is taken before the old one is dropped, so setting the same texture again
    // cannot free it in between.
    if (texture != nullptr)
        texture->Add_Ref();
    if (m_pTexture != nullptr)
        m_pTexture->Release();
    m_pTexture = texture;
}

bool GEPrimitiveBuffer::Lock(float** positions, int* positionStride, uint32_t** colors, int* colorStride, float** uvs,
                             int* uvStride)
{
    if (m_pBuffer == nullptr)
        return false;
    // Locals receive the addresses, so a failed lock leaves the caller's outputs alone, and any
    // output the caller does not want may be null.
    float* p = nullptr;
    uint32_t* c = nullptr;
    float* t = nullptr;
    int ps = 0, cs = 0, ts = 0;
    if (m_pBuffer->Lock(GERenderDevice, m_StreamHandle, &p, &ps, &c, &cs, &t, &ts) != 0)
        return false;
    if (positions != nullptr)
        *positions = p;
    if (positionStride != nullptr)
        *positionStride = ps;
    if (colors != nullptr)
        *colors = c;
    if (colorStride != nullptr)
        *colorStride = cs;
    if (uvs != nullptr)
        *uvs = t;
    if (uvStride != nullptr)
        *uvStride = ts;
    return true;
}

void GEPrimitiveBuffer::Unlock()
{
    if (m_pBuffer != nullptr)
        m_pBuffer->Unlock(GERenderDevice);
}

void GEPrimitiveBuffer::SetTriangleCount(int n)
{
    if (m_pBuffer == nullptr)
        return;
    // With a maximum of 100, a request for 150 draws 100 triangles, which is 300 vertices.
    if (n > m_MaxTriangles)
        n = m_MaxTriangles;
    // A count below 0 draws nothing (the buffer takes a negative vertex count as 0): tripled, one far below 0
    // would overflow the integer, whose value is then undefined.
    if (n < 0)
        n = 0;
    m_pBuffer->Set_Vertex_Count(n * 3);
}

int GEPrimitiveBuffer::Draw()
{
    if (m_pBuffer == nullptr || GERenderDevice == nullptr)
        return 0;
    // The buffer follows the matrix it was given (a character's life bar hangs on a node that moves with him):
    // the core keeps a copy, taken again before every draw.
    if (m_pMatrix != nullptr)
        m_pBuffer->Set_Parameter(ZPX_BUFFER_MATRIX, reinterpret_cast<intptr_t>(m_pMatrix));
    GERenderDevice->Set_Material(m_pMaterial);
    GERenderDevice->Set_Texture(m_pTexture, 0);
    GERenderDevice->Set_State(kBufferState, 0);
    GERenderDevice->Set_Lights(nullptr);
    return m_pBuffer->Draw(GERenderDevice);
}
