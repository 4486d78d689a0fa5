// The null graphics device ('GFX_'): a texture list, a white texture and render state; it draws nothing.
#include "zpx/gfx.h"

#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <new>

namespace
{

// Does the bookkeeping of a graphics device without any output. Textures sit in a growable list
// that holds one reference to each, while the white texture is built on first request and kept
// outside that list; the destructor lets go of both. Clear flags, background colour and render
// flags are stored as given. The remaining calls, from filtering to drawing, ignore their
// arguments and answer ZPX_OK.
ZPX_REGISTER_CORE_CLASS(ZPX_GFX::Class_Info);
} // namespace

ZPX_GFX::ZPX_GFX() = default;

ZPX_GFX::~ZPX_GFX()
{
    zpx_core::Release_All(m_Textures, m_Texture_Count, m_Texture_Capacity);
    if (m_White != nullptr)
        m_White->Release();
}

ZPX_CLASS(ZPX_GFX, zpx_id::GFX_, zpx_id::NAME, ZPX_NO_FIELDS);

ZPX_TEXTURE_UNIT* ZPX_GFX::Get_Texture(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Texture_Count)
        return nullptr;
    return m_Textures[index];
}

// Adding a listed texture again succeeds but takes no second entry or reference, so one
// Remove_Texture undoes any number of adds.
int ZPX_GFX::Add_Texture(ZPX_TEXTURE_UNIT* texture)
{
    if (texture == nullptr)
        return ZPX_ERROR_FAILED;
    if (zpx_core::Find_Item(m_Textures, m_Texture_Count, texture) >= 0)
        return ZPX_OK;
    return zpx_core::Append_Held(m_Textures, m_Texture_Count, m_Texture_Capacity, texture) ? ZPX_OK
                                                                                           : ZPX_ERROR_NO_MEMORY;
}

int ZPX_GFX::Remove_Texture(ZPX_TEXTURE_UNIT* texture)
{
    // An unlisted texture gives a negative index, which Remove_Texture_At turns into
    // ZPX_ERROR_NOT_FOUND.
    return Remove_Texture_At(zpx_core::Find_Item(m_Textures, m_Texture_Count, texture));
}

int ZPX_GFX::Remove_Texture_At(int index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Texture_Count)
        return ZPX_ERROR_NOT_FOUND;
    // Read before the slot goes away, and released only afterwards: that may be the last
    // reference, and the list must not still show a destroyed texture.
    ZPX_TEXTURE_UNIT* texture = m_Textures[index];
    zpx_core::Remove_Item_At(m_Textures, m_Texture_Count, static_cast<uint32_t>(index));
    texture->Release();
    return ZPX_OK;
}

// The device keeps the reference and the caller gets none of its own. On failure m_White stays
// null, so the next call tries again.
ZPX_TEXTURE_UNIT* ZPX_GFX::Get_White_Texture()
{
    if (m_White != nullptr)
        return m_White;
    ZPX_KERNEL* kernel = zpx_core::Get_Kernel();
    ZPX_REFERENCE* unit = kernel->Create_Object(zpx_id::TEXU);
    ZPX_REFERENCE* image = kernel->Create_Object(zpx_id::IMAG);
    if (unit == nullptr || image == nullptr)
    {
        // Unheld objects are destroyed by one reference taken and dropped.
        for (ZPX_REFERENCE* object : {unit, image})
            if (object != nullptr)
            {
                object->Add_Ref();
                object->Release();
            }
        return nullptr;
    }
    unit->Add_Ref();
    image->Add_Ref();
    auto* picture = static_cast<ZPX_IMAGE*>(image);
    const uint8_t white[4] = {255, 255, 255, 255};
    // One RGBA pixel in one level, so Set_Data reads just the four bytes of white.
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 1, 1, 1, 0};
    if (picture->Set_Format(&header) == ZPX_OK && picture->Set_Data(white) == ZPX_OK)
    {
        auto* texture = static_cast<ZPX_TEXTURE_UNIT*>(unit);
        texture->Set_Name("white");
        texture->Set_Image(picture);
        // The reference taken on unit passes to m_White; only the failure branch gives it back
        // here.
        m_White = texture;
    }
    else
        unit->Release();
    image->Release();
    return m_White;
}

int ZPX_GFX::Set_Clear_Flags(uint32_t flags)
{
    m_Clear_Flags = flags;
    return ZPX_OK;
}

int ZPX_GFX::Set_Background_Color(uint32_t color)
{
    m_Background = color;
    return ZPX_OK;
}

int ZPX_GFX::Set_Render_Flags(uint32_t flags)
{
    m_Render_Flags = flags;
    return ZPX_OK;
}

int ZPX_GFX::Enable_Filtering(int /*on*/)
{
    return ZPX_OK;
}

int ZPX_GFX::Enable_Dither(int /*on*/)
{
    return ZPX_OK;
}

int ZPX_GFX::Enable_Vsync(int /*on*/)
{
    return ZPX_OK;
}

int ZPX_GFX::Set_Transform(const ZPX_TRANSFORM* /*transform*/)
{
    return ZPX_OK;
}

int ZPX_GFX::Set_Material(ZPX_MATERIAL* /*material*/)
{
    return ZPX_OK;
}

int ZPX_GFX::Set_Texture(ZPX_TEXTURE_UNIT* /*texture*/, int /*stage*/)
{
    return ZPX_OK;
}

int ZPX_GFX::Set_State(uint32_t /*state*/, uint32_t /*value*/)
{
    return ZPX_OK;
}

int ZPX_GFX::Set_Lights(ZPX_LIGHT_SET* /*lights*/)
{
    return ZPX_OK;
}

int ZPX_GFX::Draw(const ZPX_DRAW_CALL* /*call*/)
{
    return ZPX_OK;
}
