// GEPrimitiveBuffer: a dynamic vertex buffer of triangles (core 'PRBF', layout 322: position, diffuse
// colour, one coordinate pair) that its user fills every frame and a scene draws after its own rendering
// (GEScene::AddOverlay). Positions are in world units, drawn through the buffer's matrix (identity unless
// one is given).
#pragma once

#include <cstdint>

class ZPX_PRIMITIVE_BUFFER;
class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;
struct ZPX_MATRIX;

class GEPrimitiveBuffer
{
public:
    /// No buffer, material or texture; flag 1; no matrix.
    GEPrimitiveBuffer() = default;
    /// Releases texture, material and buffer.
    ~GEPrimitiveBuffer();
    GEPrimitiveBuffer(const GEPrimitiveBuffer&) = delete;
    GEPrimitiveBuffer& operator=(const GEPrimitiveBuffer&) = delete;

    /// A new buffer of 3 x maxTriangles vertices replaces the old one, with a new material (flags 273).
    /// 0; 8 when the core cannot make them (the previous buffer stays).
    int Create(int maxTriangles);
    /// Holds the new texture and releases the old one (null lets go).
    void SetTexture(ZPX_TEXTURE_UNIT* texture);
    /// The world matrix the buffer is drawn through (null: identity): read at Create and again at every Draw,
    /// so that the buffer follows it as it changes.
    void SetMatrix(const ZPX_MATRIX* matrix) { m_pMatrix = matrix; }
    /// The vertices for writing: address and stride in bytes of the first position (3 floats), colour
    /// (0xAARRGGBB) and coordinate pair. False (outputs untouched) without a buffer or when it is locked.
    bool Lock(float** positions, int* positionStride, uint32_t** colors, int* colorStride, float** uvs, int* uvStride);
    void Unlock();
    /// Triangles drawn: min(maximum, n).
    void SetTriangleCount(int n);
    /// Material, texture, state 0x20002 = 0 and no lights on the render device, then the triangles.
    int Draw();

    int GetMaxTriangles() const { return m_MaxTriangles; }
    ZPX_PRIMITIVE_BUFFER* GetBuffer() const { return m_pBuffer; }
    ZPX_MATERIAL* GetMaterial() const { return m_pMaterial; }

private:
    int m_MaxTriangles = 0;
    int m_StreamHandle = 0;
    ZPX_PRIMITIVE_BUFFER* m_pBuffer = nullptr;
    ZPX_MATERIAL* m_pMaterial = nullptr;
    ZPX_TEXTURE_UNIT* m_pTexture = nullptr;
    int m_Flag = 1;
    const ZPX_MATRIX* m_pMatrix = nullptr;
};
