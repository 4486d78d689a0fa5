// Texture units ('TEXU'): an image and how it is sampled.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <atomic>
#include <new>
#include <string>

namespace
{
// Holds one counted image and the plain values that say how it is sampled. Load, Load_Chunk and
// Copy hand a new image to Set_Image, which swaps the held reference and raises m_Changes, so the
// change is counted whichever way the image came. The plain values are described by a static field
// table that the class record names. The image is not in that table, so saving, loading and
// copying treat it separately.
constexpr ZPX_ID kImageSlot = ZPX_ID_OF("imag");

const int32_t kWrap = 1;
const int32_t kTextureUnit_Zero = 0;
const float kUnset = -4294967296.0f; // -2^32: no coefficient yet

struct Texture_Fields : ZPX_TEXTURE_UNIT
{
    // Writes entries 0 to 6, so a new field also needs a larger g_Texture_Fields. Each entry keeps
    // a pointer to its default, which is why the defaults have static storage.
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Texture_Fields, m_Address_U), zpx_field::Texture_Address_U, "address u", &kWrap};
        f[1] = {ZPX_FIELD_OFFSET(Texture_Fields, m_Address_V), zpx_field::Texture_Address_V, "address v", &kWrap};
        f[2] = {ZPX_FIELD_OFFSET(Texture_Fields, m_Option_A), zpx_field::Texture_Option_A, "option a",
                &kTextureUnit_Zero};
        f[3] = {ZPX_FIELD_OFFSET(Texture_Fields, m_Option_B), zpx_field::Texture_Option_B, "option b",
                &kTextureUnit_Zero};
        f[4] = {ZPX_FIELD_OFFSET(Texture_Fields, m_Mipmap), zpx_field::Texture_Mipmap, "mipmap", &kTextureUnit_Zero};
        f[5] = {ZPX_FIELD_OFFSET(Texture_Fields, m_Mip_Coefficient), zpx_field::Texture_Mip_Coefficient,
                "mip coefficient", &kUnset};
        f[6] = {ZPX_FIELD_OFFSET(Texture_Fields, m_Rendered), zpx_field::Texture_Rendered, "rendered",
                &kTextureUnit_Zero};
    }
};
ZPX_FIELD_INFO g_Texture_Fields[7];
struct Texture_Fields_Init
{
    Texture_Fields_Init() { Texture_Fields::Fill(g_Texture_Fields); }
} g_Texture_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_TEXTURE_UNIT::Class_Info);
} // namespace

ZPX_TEXTURE_UNIT::ZPX_TEXTURE_UNIT()
{
    // fetch_add returns the value before the addition, so the first unit gets 1 and the second 2.
    // Relaxed order is enough because the serials only have to differ, even between threads.
    static std::atomic<uint64_t> s_Next_Serial{1};
    m_Serial = s_Next_Serial.fetch_add(1, std::memory_order_relaxed);
    Reset_Fields();
}

ZPX_TEXTURE_UNIT::~ZPX_TEXTURE_UNIT()
{
    if (m_Image != nullptr)
        m_Image->Release();
}

ZPX_CLASS(ZPX_TEXTURE_UNIT, zpx_id::TEXU, zpx_id::NAME, g_Texture_Fields);

int ZPX_TEXTURE_UNIT::Set_Image(ZPX_IMAGE* image)
{
    // The count below goes up even when the same image is set again.
    zpx_core::Replace_Held(m_Image, image);
    ++m_Changes;
    return ZPX_OK;
}

int ZPX_TEXTURE_UNIT::Set_Address_U(int mode)
{
    m_Address_U = mode;
    return ZPX_OK;
}

int ZPX_TEXTURE_UNIT::Set_Address_V(int mode)
{
    m_Address_V = mode;
    return ZPX_OK;
}

int ZPX_TEXTURE_UNIT::Set_Option_A(int value)
{
    m_Option_A = value;
    return ZPX_OK;
}

int ZPX_TEXTURE_UNIT::Set_Option_B(int value)
{
    m_Option_B = value;
    return ZPX_OK;
}

int ZPX_TEXTURE_UNIT::Set_Mipmap_Coefficient(float value)
{
    m_Mip_Coefficient = value;
    return ZPX_OK;
}

// Raises the count without a new image; the value setters above leave m_Changes as it is.
int ZPX_TEXTURE_UNIT::Mark_Changed()
{
    ++m_Changes;
    return ZPX_OK;
}

// A null path stands for the unit's own name; if that is null or empty too, nothing is created.
// The present image is replaced only after the new one has loaded, so a failed load leaves it in
// place.
int ZPX_TEXTURE_UNIT::Load(const char* path)
{
    if (path == nullptr)
        path = Get_Name();
    if (path == nullptr || path[0] == '\0')
        return ZPX_ERROR_NOT_FOUND;
    ZPX_REFERENCE* object = zpx_core::Get_Kernel()->Create_Object(zpx_id::IMAG);
    if (object == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    auto* image = static_cast<ZPX_IMAGE*>(object);
    // Keeps the image alive through the load. After success the unit holds its own reference, so
    // the Release at the end drops only this local one.
    image->Add_Ref();
    int result = image->Load_File(path);
    if (result == ZPX_OK)
    {
        if (image->Get_Name() == nullptr)
            image->Set_Name(path);
        Set_Image(image);
    }
    image->Release();
    return result;
}

int ZPX_TEXTURE_UNIT::Load_Image(int /*flags*/)
{
    return Load(nullptr);
}

int ZPX_TEXTURE_UNIT::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Slot(builder, kImageSlot, m_Image);
}

int ZPX_TEXTURE_UNIT::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kImageSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (zpx_core::Check_Kind(object, zpx_id::IMAG, id))
                                                result = Set_Image(static_cast<ZPX_IMAGE*>(object));
                                            // Runs for a wrong kind as well, so the reference
                                            // handed to the callback is given back on both paths.
                                            object->Release();
                                            return result;
                                        });
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

// Shares the source's image instead of cloning it; clonage serves only the base class. A source of
// another kind returns the base result and leaves the image alone.
int ZPX_TEXTURE_UNIT::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::TEXU) || source == this)
        return result;
    return Set_Image(static_cast<ZPX_TEXTURE_UNIT*>(source)->m_Image);
}
