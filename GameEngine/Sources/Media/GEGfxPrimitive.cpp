// Caller-written meshes: quads, triangles and their vertex setters.
#include "Media/GEGfxPrimitive.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GEScene.h"
#include "Media/GEStoredFile.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/light.h"
#include "zpx/material.h"

#include <cstdio>
#include <initializer_list>

// Builds engine meshes whose vertices are written one at a time by index. Initialize makes the
// engine objects and joins them, then CreateQuads or the triangle Initialize sizes the arrays
// through Layout, and only then do the vertex setters accept an index. Edits change the arrays in
// place, and Refresh or SetUpdateFlags follows them. The object holds one reference on its mesh;
// the primitive lives through the mesh, and the material and texture pointers carry no reference
// of their own.
int GEGfxPrimitiveCount = 0;

namespace
{
constexpr int kFileNotFound = 4;
constexpr int kInvalidArgument = 6;
constexpr int k3DEngineError = 8;
constexpr int kIndexOutsideBounds = 118;
constexpr int kMaxVertices = 65535;
constexpr uint32_t kUpdateVertices = 0x10;
constexpr uint32_t kInitialColor = 0x00ffffffu;

uint8_t Channel(float value)
{
    // trunc(value x 255), held to a byte: a value outside 0..1 would not fit one.
    float scaled = value * 255.0f;
    // Written as a negated comparison so that NaN also ends as 0 and never reaches the cast. In
    // range the fraction is dropped: 0.5 gives 127.5 and so 127.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}
} // namespace

GEGfxPrimitive::~GEGfxPrimitive()
{
    ForgetDeviceTexture();
    if (m_pMesh != nullptr)
        m_pMesh->Release();
}

void GEGfxPrimitive::ForgetDeviceTexture()
{
    // The device only holds its list's textures; whatever still draws with this one keeps its own reference.
    if (m_pDeviceTexture != nullptr && GERenderDevice != nullptr)
        (void)GERenderDevice->Remove_Texture(m_pDeviceTexture);
    // Cleared even without a device, so a second call does nothing.
    m_pDeviceTexture = nullptr;
}

// Makes all four objects before touching the fields, so a failure leaves an earlier mesh in place.
// On success the primitive carries an extra reference that the caller must drop after
// Set_Geometry, as FinishSetup and the failure paths of the quad's Initialize do.
int GEGfxPrimitive::CreateObjects(uint32_t materialFlags)
{
    auto* mesh = GECreateEngineObject<ZPX_MESH>(zpx_id::MESH);
    auto* primitive = GECreateEngineObject<ZPX_PRIMITIVE>(zpx_id::PRIM);
    auto* lights = GECreateEngineObject<ZPX_LIGHT_SET>(zpx_id::LSET);
    auto* material = GECreateEngineObject<ZPX_MATERIAL>(zpx_id::MATL);
    if (mesh == nullptr || primitive == nullptr || lights == nullptr || material == nullptr)
    {
        GELog("GEGfxPrimitive::Initialize : ZPX_KERNEL::Create_Object failed");
        // Some of the four may exist although another failed, so each one that was made is
        // released.
        for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(mesh), static_cast<ZPX_REFERENCE*>(primitive),
                                      static_cast<ZPX_REFERENCE*>(lights), static_cast<ZPX_REFERENCE*>(material)})
            if (object != nullptr)
                object->Release();
        return k3DEngineError;
    }
    if (m_pMesh != nullptr)
        m_pMesh->Release();
    m_pMesh = mesh;
    // This is the reference the destructor releases; it also keeps the mesh alive while it hangs
    // under no node.
    m_pMesh->Add_Ref();
    m_pPrimitive = primitive;
    m_pMesh->Set_Light_Set(lights);
    // The primitive is held by the mesh only once it becomes its geometry; until then the mesh holds it
    // through a reference taken here and dropped in FinishSetup.
    m_pPrimitive->Add_Ref();
    char name[96];
    // The running count keeps mesh names apart. The source line is part of the name too, so moving
    // this statement changes it.
    std::snprintf(name, sizeof name, "%s:%d:%d", "GEGfxPrimitive.cpp", __LINE__, GEGfxPrimitiveCount++);
    m_pMesh->Set_Name(name);
    std::snprintf(name, sizeof name, "%s:%d", "GEGfxPrimitive.cpp", __LINE__);
    material->Set_Name(name);
    material->Set_Flags(materialFlags);
    material->Set_Layers(3);
    m_pMaterial = material;
    m_pPrimitive->Set_Material(material);
    // The new primitive has no vertices yet, so the setters refuse every index until a layout
    // succeeds.
    m_VertexCount = 0;
    return 0;
}

// Expects the extra primitive reference from CreateObjects and uses it up, so it must run once per
// CreateObjects call. A null texture is allowed and skips the address modes.
int GEGfxPrimitive::FinishSetup(uint32_t blendSource, uint32_t blendDest, bool clamp)
{
    m_pPrimitive->Set_Texture(m_pTexture, 0);
    m_pPrimitive->Set_Blend(blendSource, blendDest, 0);
    if (m_pTexture != nullptr)
    {
        m_pTexture->Set_Address_U(clamp ? 3 : 1);
        m_pTexture->Set_Address_V(clamp ? 3 : 1);
    }
    m_pMesh->Set_Geometry(m_pPrimitive);
    m_pPrimitive->Release(); // the mesh holds it now
    m_pPrimitive->Get_Vertex_Data()->Last_Word = 0;
    m_VertexCount = 0;
    return 0;
}

int GEGfxPrimitive::Initialize(ZPX_TEXTURE_UNIT* texture, uint32_t materialFlags, uint32_t blendSource,
                               uint32_t blendDest, bool clamp)
{
    int result = CreateObjects(materialFlags);
    if (result != 0)
        return result;
    // Only the pointer is kept here; the class takes no reference on a texture passed in.
    m_pTexture = texture;
    return FinishSetup(blendSource, blendDest, clamp);
}

// Reads the image first and makes the texture unit only when that worked. Both failure paths after
// CreateObjects hand the primitive to the mesh, which balances the extra reference and leaves an
// object that can be destroyed normally.
int GEGfxPrimitiveQuad::Initialize(const char* textureFile, uint32_t materialFlags, uint32_t blendSource,
                                   uint32_t blendDest, bool clamp)
{
    int result = CreateObjects(materialFlags);
    if (result != 0)
        return result;
    GEStoredFile file;
    ZPX_REFERENCE* image = nullptr;
    if (file.Open(textureFile) != 0 || file.ReadObject(zpx_id::IMAG, &image) != 0)
    {
        GELog("GEGfxPrimitiveQuad::Initialize : texture %s could not be read",
              textureFile != nullptr ? textureFile : "");
        // The primitive made so far stays with the object, held by it until the object goes.
        m_pMesh->Set_Geometry(m_pPrimitive);
        m_pPrimitive->Release();
        return kFileNotFound;
    }
    file.Close();
    auto* texture = GECreateEngineObject<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    if (texture == nullptr)
    {
        image->Release();
        m_pMesh->Set_Geometry(m_pPrimitive);
        m_pPrimitive->Release();
        return k3DEngineError;
    }
    texture->Set_Image(static_cast<ZPX_IMAGE*>(image));
    // Gives up the reference received from ReadObject now that the texture unit has the image.
    image->Release();
    texture->Set_Name(textureFile);
    texture->Add_Ref();    // held while the primitive and the device take theirs
    ForgetDeviceTexture(); // a quad made again gives back the texture it read before
    // Remembered only when the device accepted it, so ForgetDeviceTexture never removes a texture
    // that was not added. A refusal does not fail the set-up.
    if (GERenderDevice != nullptr && GERenderDevice->Add_Texture(texture) == 0)
        m_pDeviceTexture = texture;
    m_pTexture = texture;
    FinishSetup(blendSource, blendDest, clamp);
    texture->Release();
    m_pMesh->Update();
    return 0;
}

// Shared by quads and triangles. It leaves m_VertexCount alone; the callers set it after success.
// Texture coordinates are not written here, and without colours neither are positions, so the
// caller must fill them in.
int GEGfxPrimitive::Layout(int primitiveType, int vertexCount, bool withColors)
{
    if (m_pPrimitive == nullptr)
        return k3DEngineError;
    if (vertexCount < 0 || vertexCount > kMaxVertices)
    {
        GELog("GEGfxPrimitive : %d vertices asked, the 16-bit entries hold at most %d", vertexCount, kMaxVertices);
        return kInvalidArgument;
    }
    m_pPrimitive->Set_Type(primitiveType);
    uint32_t* entries = m_pPrimitive->Alloc_Indices(vertexCount);
    if (entries == nullptr && vertexCount > 0)
        return k3DEngineError;
    // Both 16-bit halves carry the same index, so vertex 5 becomes 0x00050005. This is why the
    // vertex count may not pass 65535.
    for (int i = 0; i < vertexCount; ++i)
        entries[i] = static_cast<uint32_t>(i) | static_cast<uint32_t>(i) << 16;
    int result = m_pPrimitive->Set_Components(ZPX_VERTEX_POSITIONS, vertexCount);
    if (result == 0)
        result = m_pPrimitive->Set_Components(1u << ZPX_VERTEX_UV_SHIFT, vertexCount);
    if (result == 0 && withColors)
        result = m_pPrimitive->Set_Components(ZPX_VERTEX_COLORS, vertexCount);
    if (result != 0)
        return k3DEngineError;
    ZPX_VERTEX_DATA* data = m_pPrimitive->Get_Vertex_Data();
    if (withColors)
        for (int i = 0; i < vertexCount; ++i)
        {
            data->Positions[i] = ZPX_VECTOR(0.0f, 0.0f, 0.0f, 1.0f);
            data->Colors[i] = ZPX_VERTEX_COLOR{kInitialColor, 0};
        }
    return 0;
}

int GEGfxPrimitive::CreateQuads(int n, bool withColors)
{
    // Tested by division before 4 * n is formed, so a huge n cannot overflow. The largest n,
    // 16383, gives 65532 vertices.
    if (n < 0 || n > kMaxVertices / 4)
    {
        GELog("GEGfxPrimitive::CreateQuads : %d quads, at most %d fit", n, kMaxVertices / 4);
        return kInvalidArgument;
    }
    int result = Layout(ZPX_PRIM_QUADS, 4 * n, withColors);
    if (result != 0)
        return result;
    m_pMesh->Refresh();
    // Added to the flags already present, after Refresh and before the mesh update.
    m_pPrimitive->Get_Vertex_Data()->Update_Flags |= kUpdateVertices;
    m_pMesh->Update();
    m_VertexCount = 4 * n;
    return 0;
}

// Needs the inherited Initialize first, since Layout returns 8 without a primitive. The limit of
// 21845 triangles gives exactly 65535 vertices.
int GEGfxPrimitiveTriangles::Initialize(int n)
{
    if (n < 0 || n > kMaxVertices / 3)
    {
        GELog("GEGfxPrimitiveTriangles::Initialize : %d triangles, at most %d fit", n, kMaxVertices / 3);
        return kInvalidArgument;
    }
    int result = Layout(ZPX_PRIM_TRIANGLES, 3 * n, true);
    if (result != 0)
        return result;
    ZPX_VERTEX_DATA* data = m_pPrimitive->Get_Vertex_Data();
    data->Sphere = ZPX_SPHERE(ZPX_VECTOR(0.0f, 0.0f, 0.0f, 1.0f), 100.0f);
    m_pMesh->Refresh();
    // Refresh recomputes the bounds from the vertices; the rain's bounds are the fixed ones.
    data->Sphere = ZPX_SPHERE(ZPX_VECTOR(0.0f, 0.0f, 0.0f, 1.0f), 100.0f);
    data->Update_Flags |= kUpdateVertices;
    m_pMesh->Update();
    m_VertexCount = 3 * n;
    return 0;
}

// The count is 0 until a layout succeeds, so this also rejects calls made too early.
bool GEGfxPrimitive::ValidIndex(int i) const
{
    return m_pPrimitive != nullptr && i >= 0 && i < m_VertexCount;
}

int GEGfxPrimitive::SetVertex(int i, const ZPX_VECTOR& v)
{
    return SetVertex(i, v.x, v.y, v.z);
}

int GEGfxPrimitive::SetVertex(int i, float x, float y, float z)
{
    if (!ValidIndex(i))
        return kIndexOutsideBounds;
    ZPX_VERTEX_DATA* data = m_pPrimitive->Get_Vertex_Data();
    // The array is checked as well as m_VertexCount, because the count is kept separately from the
    // arrays it describes.
    if (data->Positions == nullptr || i >= data->Position_Count)
        return kIndexOutsideBounds;
    data->Positions[i] = ZPX_VECTOR(x, y, z, 1.0f);
    return 0;
}

int GEGfxPrimitive::SetVertexColor(int i, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (!ValidIndex(i))
        return kIndexOutsideBounds;
    ZPX_VERTEX_DATA* data = m_pPrimitive->Get_Vertex_Data();
    // Quads made without colours have no colour array, so a valid index still returns 118 here.
    if (data->Colors == nullptr || i >= data->Color_Count)
        return kIndexOutsideBounds;
    // Bytes r 255, g 128, b 0, a 64 pack to 0x40FF8000.
    data->Colors[i].Color = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    return 0;
}

int GEGfxPrimitive::SetVertexColor(int i, const float color[4])
{
    return SetVertexColor(i, Channel(color[0]), Channel(color[1]), Channel(color[2]), Channel(color[3]));
}

int GEGfxPrimitive::SetVertexAlpha(int i, uint8_t alpha)
{
    if (!ValidIndex(i))
        return kIndexOutsideBounds;
    ZPX_VERTEX_DATA* data = m_pPrimitive->Get_Vertex_Data();
    if (data->Colors == nullptr || i >= data->Color_Count)
        return kIndexOutsideBounds;
    // Keeps the low three bytes: 0x00FFFFFF with alpha 128 becomes 0x80FFFFFF.
    data->Colors[i].Color = (data->Colors[i].Color & 0x00ffffffu) | uint32_t(alpha) << 24;
    return 0;
}

int GEGfxPrimitive::SetVertexUV(int i, float u, float v)
{
    if (!ValidIndex(i))
        return kIndexOutsideBounds;
    ZPX_VERTEX_DATA* data = m_pPrimitive->Get_Vertex_Data();
    if (data->Uv[0].Items == nullptr || i >= data->Uv[0].Count)
        return kIndexOutsideBounds;
    data->Uv[0].Items[i] = ZPX_UV{u, v};
    return 0;
}

void GEGfxPrimitive::Refresh()
{
    if (m_pMesh == nullptr)
        return;
    m_pMesh->Refresh();
    if (m_pPrimitive != nullptr)
        m_pPrimitive->Commit();
}

// Replaces the whole flag word, unlike CreateQuads, which adds to it; bits missing from flags are
// lost. The word is written after the refresh and before the update.
void GEGfxPrimitive::SetUpdateFlags(int /*ignored*/, uint32_t flags)
{
    if (m_pMesh == nullptr)
        return;
    m_pMesh->Refresh();
    if (m_pPrimitive != nullptr)
        m_pPrimitive->Get_Vertex_Data()->Update_Flags = flags;
    m_pMesh->Update();
}

void GEGfxPrimitive::ToggleMeshFlags(bool on)
{
    if (m_pMesh == nullptr)
        return;
    if (on)
        m_pMesh->Set_Flags(0x200 | 0x100);
    else
        m_pMesh->Clear_Flags(0x200 | 0x100);
}

// Touches only these three bits. Flags 0xC00 sets 0x400 and 0x800 and clears 0x1000, while the
// pair handled by ToggleMeshFlags stays as it is.
void GEGfxPrimitive::ApplyMeshFlags(uint32_t flags)
{
    if (m_pMesh == nullptr)
        return;
    for (uint32_t bit : {0x400u, 0x800u, 0x1000u})
    {
        if ((flags & bit) != 0)
            m_pMesh->Set_Flags(bit);
        else
            m_pMesh->Clear_Flags(bit);
    }
}

// Gives the translation relative to the parent node, or the origin when there is no mesh.
void GEGfxPrimitive::GetPosition(ZPX_VECTOR* out) const
{
    if (out == nullptr)
        return;
    *out = m_pMesh != nullptr ? m_pMesh->Get_Local_Matrix()->Get_Translation() : ZPX_VECTOR(0, 0, 0, 1);
}

void GEGfxPrimitive::SetPosition(const ZPX_VECTOR& v)
{
    SetPositionXYZ(v.x, v.y, v.z);
}

void GEGfxPrimitive::SetPositionXYZ(float x, float y, float z)
{
    if (m_pMesh == nullptr)
        return;
    // Works on a copy of the whole local matrix, so moving the mesh keeps its rotation and scale.
    ZPX_MATRIX matrix = *m_pMesh->Get_Local_Matrix();
    matrix.Set_Translation(ZPX_VECTOR(x, y, z, 1.0f));
    m_pMesh->Set_Local_Matrix(&matrix);
    m_pMesh->Update();
}

void GEGfxPrimitive::Show(bool visible)
{
    if (m_pMesh == nullptr)
        return;
    if (visible)
        m_pMesh->Show();
    else
        m_pMesh->Hide();
}

void GEGfxPrimitive::AttachToNode(ZPX_NODE* node)
{
    if (m_pMesh == nullptr)
        return;
    m_bAttached = 1;
    m_pMesh->Set_Parent(node);
}

// The mesh survives leaving its node through the reference taken in CreateObjects, and can be
// attached again.
void GEGfxPrimitive::DetachFromNode()
{
    if (m_pMesh == nullptr)
        return;
    m_bAttached = 0;
    m_pMesh->Detach();
}
