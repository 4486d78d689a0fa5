// GEGfxPrimitive: a textured mesh whose vertices the caller writes one by one, for screen overlays and
// effects. GEGfxPrimitiveQuad lays it out as a list of quads (4 vertices each, drawn as two triangles) and
// loads its texture from a file; GEGfxPrimitiveTriangles as a list of separate triangles.
//
// Vertex data: positions (x, y, z, 1), colours 0xAARRGGBB, one texture-coordinate pair per vertex; index
// entries (i, i). Entries are 16-bit, so one primitive holds at most 65535 vertices (16383 quads).
//
// Codes: 4 texture file missing or unreadable, 6 a vertex count the 16-bit entries cannot hold, 8 an engine
// object that cannot be made, 118 a vertex index outside 0..vertex count - 1 (nothing written).
#pragma once

#include "Foundation/GEVector3.h"
#include "zpx/math.h"

#include <cstdint>

class ZPX_MESH;
class ZPX_PRIMITIVE;
class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;
class ZPX_NODE;

class GEGfxPrimitive
{
public:
    GEGfxPrimitive() = default;
    /// Releases the primitive's reference on its mesh: an attached mesh stays under its node, which holds it. A
    /// texture the primitive read itself (GEGfxPrimitiveQuad) is taken off the render device's list again.
    virtual ~GEGfxPrimitive();
    GEGfxPrimitive(const GEGfxPrimitive&) = delete;
    GEGfxPrimitive& operator=(const GEGfxPrimitive&) = delete;

    /// Builds mesh, primitive, light set and material (flags, layers 3) around a given texture unit, with the
    /// blend pair and the address mode (3 clamp, else 1 wrap). 0; 8 when an engine object cannot be made.
    int Initialize(ZPX_TEXTURE_UNIT* texture, uint32_t materialFlags, uint32_t blendSource, uint32_t blendDest,
                   bool clamp);
    /// n quads: 4n vertices with positions and coordinates, and colours when asked (then every vertex at
    /// (0, 0, 0, 1) with colour 0x00FFFFFF). 0; 6 for n outside 0..16383; 8 without a primitive.
    int CreateQuads(int n, bool withColors);

    int SetVertex(int i, const ZPX_VECTOR& v);
    int SetVertex(int i, float x, float y, float z);
    /// 0xAARRGGBB from bytes.
    int SetVertexColor(int i, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    /// Each channel trunc(value x 255), values outside 0..1 held to it.
    int SetVertexColor(int i, const float color[4]);
    /// Replaces the colour's top byte.
    int SetVertexAlpha(int i, uint8_t alpha);
    int SetVertexUV(int i, float u, float v);
    /// Mesh refresh and primitive commit, after vertex edits.
    void Refresh();
    /// Mesh refresh, the vertex data's update flags := flags, mesh update.
    void SetUpdateFlags(int ignored, uint32_t flags);
    /// Sets (true) or clears (false) the mesh node flags 0x200 and 0x100.
    void ToggleMeshFlags(bool on);
    /// Each of 0x400, 0x800, 0x1000 set when present in flags, else cleared.
    void ApplyMeshFlags(uint32_t flags);
    void GetPosition(ZPX_VECTOR* out) const;
    void SetPosition(const ZPX_VECTOR& v);
    void SetPositionXYZ(float x, float y, float z);
    void Show(bool visible);
    /// Hangs the mesh under the node (the node takes its own reference).
    void AttachToNode(ZPX_NODE* node);
    /// Takes the mesh out of its node; the primitive keeps it.
    void DetachFromNode();

    ZPX_MESH* GetMesh() const { return m_pMesh; }
    ZPX_PRIMITIVE* GetPrimitive() const { return m_pPrimitive; }
    ZPX_MATERIAL* GetMaterial() const { return m_pMaterial; }
    ZPX_TEXTURE_UNIT* GetTexture() const { return m_pTexture; }
    int GetVertexCount() const { return m_VertexCount; }
    bool IsAttached() const { return m_bAttached != 0; }

protected:
    /// Steps 1-3 of the set-up: mesh (held), primitive, light set, named material. 0 or 8.
    int CreateObjects(uint32_t materialFlags);
    /// Texture, blend and address modes, then the mesh takes the primitive. 0.
    int FinishSetup(uint32_t blendSource, uint32_t blendDest, bool clamp);
    /// Sizes the vertex arrays and the entries; initialises positions and colours when withColors.
    int Layout(int primitiveType, int vertexCount, bool withColors);
    bool ValidIndex(int i) const;
    /// Takes the texture read by this primitive off the render device's list (it then holds it no more).
    void ForgetDeviceTexture();

    ZPX_MESH* m_pMesh = nullptr;
    ZPX_PRIMITIVE* m_pPrimitive = nullptr;
    ZPX_MATERIAL* m_pMaterial = nullptr;
    ZPX_TEXTURE_UNIT* m_pTexture = nullptr;
    /// The texture this primitive read from a file and gave the render device, which holds it until the
    /// primitive goes: every screen quad made again (a loading screen at each restart) would otherwise leave
    /// its picture held by the device for the rest of the program.
    ZPX_TEXTURE_UNIT* m_pDeviceTexture = nullptr;
    int m_VertexCount = 0;
    uint8_t m_bAttached = 0;
};

class GEGfxPrimitiveQuad : public GEGfxPrimitive
{
public:
    GEGfxPrimitiveQuad() = default;
    ~GEGfxPrimitiveQuad() override = default;
    /// As GEGfxPrimitive::Initialize, with a texture read from a ".qst" file and given to the render device.
    /// 0; 4 when the texture file is missing or unreadable (the mesh and primitive made stay with the object).
    int Initialize(const char* textureFile, uint32_t materialFlags, uint32_t blendSource, uint32_t blendDest,
                   bool clamp);
    using GEGfxPrimitive::Initialize;
};

class GEGfxPrimitiveTriangles : public GEGfxPrimitive
{
public:
    GEGfxPrimitiveTriangles() = default;
    ~GEGfxPrimitiveTriangles() override = default;
    /// n separate triangles (3n vertices), with colours: every vertex at (0, 0, 0, 1), colour 0x00FFFFFF,
    /// bounds at the origin with radius 100. 0; 6 for n outside 0..21845; 8 without a primitive.
    int Initialize(int n);
    using GEGfxPrimitive::Initialize;
};

/// Primitives made so far (the running number in mesh names).
extern int GEGfxPrimitiveCount;
