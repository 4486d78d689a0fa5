// The wrapper base and the texture, prune and matrix wrappers.
#include "Media/GEEngineObjectWrapper.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GEScene.h"
#include "Media/GEStoredFile.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/node.h"

#include <cstring>
#include <new>

namespace
{
// Gives single engine objects a common handle that creates them, forwards reference counting and
// offers a few typed operations. The base stores an untyped pointer, and the derived wrappers cast
// it back to their own class. Texture and prune creation go through CreateObject and the kernel,
// while the matrix wrapper allocates plain memory and frees it itself. Operations on an empty
// wrapper return a neutral value or an error code instead of touching the object.
constexpr int kFileNotFound = 4;
constexpr int k3DEngineError = 8;
constexpr int kEngineIoError = 11;
constexpr int kWrongTextureExtension = 16;
constexpr int kMemoryAllocationFailed = 26;
constexpr uint32_t kPruneNodeFlags = 16;
} // namespace

int GEEngineObjectWrapper::Release()
{
    // The pointer stays stored after the call, so the wrapper must not be used again if this gave
    // up the last reference.
    return m_pObject != nullptr ? Reference()->Release() : 0;
}

int GEEngineObjectWrapper::AddRef()
{
    return m_pObject != nullptr ? Reference()->Add_Ref() : 0;
}

int GEEngineObjectWrapper::CreateObject(uint32_t classId)
{
    // A missing kernel, a failed creation and an object of the wrong class all end in code 8; the
    // wrong object is released first.
    ZPX_REFERENCE* object = GEKernel != nullptr ? GEKernel->Create_Object(classId) : nullptr;
    if (object == nullptr || !object->Is_Kind_Of(classId))
    {
        if (object != nullptr)
            object->Release();
        // The class id is printed as its four bytes; the precision of 4 is needed because no
        // terminating zero follows them.
        GELog("ZPX_KERNEL::Create_Object failed for class '%.4s'", reinterpret_cast<const char*>(&classId));
        return k3DEngineError;
    }
    // Overwrites the pointer without releasing an object stored before.
    m_pObject = object;
    return 0;
}

// --- Textures -------------------------------------------------------------------------------------------

GETextureWrapper::GETextureWrapper(ZPX_TEXTURE_UNIT* texture)
    : GEEngineObjectWrapper(static_cast<ZPX_REFERENCE*>(texture))
{
}

int GETextureWrapper::Create()
{
    return CreateObject(zpx_id::TEXU);
}

ZPX_TEXTURE_UNIT* GETextureWrapper::GetTexture() const
{
    // The constructor converts to ZPX_REFERENCE before the pointer loses its type, so the way back
    // must go through ZPX_REFERENCE too.
    return static_cast<ZPX_TEXTURE_UNIT*>(Reference());
}

const char* GETextureWrapper::GetName() const
{
    return m_pObject != nullptr ? GetTexture()->Get_Name() : nullptr;
}

int GETextureWrapper::Load(const char* path)
{
    // A null path gets the same code as a wrong extension. The search is case-sensitive.
    if (path == nullptr || std::strstr(path, ".qst") == nullptr)
        return kWrongTextureExtension;
    // An empty wrapper has no texture unit to take the image: giving it one would go through a null object
    // and crash. The load fails as an engine I/O error before the file is opened.
    if (m_pObject == nullptr)
    {
        GELog("GETextureWrapper::Load : no texture for filename : %s", path);
        return kEngineIoError;
    }
    GEStoredFile file;
    int result = file.Open(path);
    // Code 4 is passed on unchanged so that the caller can tell it from the other open failures,
    // which become 11.
    if (result == kFileNotFound)
    {
        GELog("Open failed for filename : %s", path);
        return kFileNotFound;
    }
    if (result != 0)
    {
        GELog("ZPX_STORAGE::Open failed for filename : %s", path);
        return kEngineIoError;
    }
    ZPX_REFERENCE* image = nullptr;
    if (file.ReadObject(zpx_id::IMAG, &image) != 0)
    {
        GELog("ZPX_IMAGE::Load failed for filename : %s", path);
        return kEngineIoError;
    }
    file.Close();
    ZPX_TEXTURE_UNIT* texture = GetTexture();
    texture->Set_Image(static_cast<ZPX_IMAGE*>(image));
    texture->Set_Name(path);
    // Without a render device the load still succeeds; the texture has its image and name but is
    // not registered.
    if (GERenderDevice != nullptr)
        GERenderDevice->Add_Texture(texture);
    image->Release(); // the texture holds it now
    return 0;
}

ZPX_TEXTURE_UNIT* GEGetWhiteTexture()
{
    return GERenderDevice != nullptr ? GERenderDevice->Get_White_Texture() : nullptr;
}

// --- Prune nodes ----------------------------------------------------------------------------------------

GEPruneWrapper::GEPruneWrapper(ZPX_PRUNE* prune) : GEEngineObjectWrapper(static_cast<ZPX_REFERENCE*>(prune)) {}

int GEPruneWrapper::Create()
{
    int result = CreateObject(zpx_id::PRUN);
    // Flags are set only on success, since a failed creation may leave no prune node to set them
    // on.
    if (result == 0)
        GetPrune()->Set_Flags(kPruneNodeFlags);
    return result;
}

ZPX_PRUNE* GEPruneWrapper::GetPrune() const
{
    return static_cast<ZPX_PRUNE*>(Reference());
}

int GEPruneWrapper::SetBoundingSphere(const GEVector3& centre, float radius)
{
    if (m_pObject == nullptr)
        return 0;
    // A centre of (2, 3, 4) with radius 5 is passed as {2, 3, 4, 1, 5}.
    const float sphere[5] = {centre.x, centre.y, centre.z, 1.0f, radius};
    return GetPrune()->Set_Field_Value(zpx_field::Sphere, sphere);
}

int GEPruneWrapper::SetDrawCallback(GEPruneDrawCallback callback, void* data)
{
    if (m_pObject == nullptr)
        return 0;
    return GetPrune()->Set_Draw_Callback(callback, data);
}

// --- Plain matrices -------------------------------------------------------------------------------------

int GEMatrixWrapper::Create()
{
    auto* matrix = new (std::nothrow) ZPX_MATRIX();
    if (matrix == nullptr)
        return kMemoryAllocationFailed;
    m_pObject = matrix;
    return 0;
}

int GEMatrixWrapper::Release()
{
    // Frees the matrix even if it came in through the constructor, so it must have been made with
    // new. Clearing the pointer makes a second Release harmless.
    delete GetMatrix();
    m_pObject = nullptr;
    return 0;
}

void GEMatrixWrapper::GetPosition(GEVector3* out) const
{
    if (out == nullptr)
        return;
    const ZPX_MATRIX* m = GetMatrix();
    if (m == nullptr)
        out->Set(0.0f, 0.0f, 0.0f);
    else
        out->Set(m->m[12], m->m[13], m->m[14]);
}

void GEMatrixWrapper::SetPosition(float x, float y, float z)
{
    // On an empty wrapper the position is dropped, not kept for a later Create.
    ZPX_MATRIX* m = GetMatrix();
    if (m == nullptr)
        return;
    m->m[12] = x;
    m->m[13] = y;
    m->m[14] = z;
}
