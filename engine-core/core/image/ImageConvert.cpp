// Image conversion between the plain formats (and from palette and block-compressed formats): decode level 0 to
// 32-bit colours, box-resize it to the target size, box-reduce each further level from the one before, encode.
#include "image/PixelFormat.h"
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <new>
#include <utility>
#include <vector>

namespace
{
struct Picture
{
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels; // 0xAARRGGBB, memory row order (bottom row first)
};

// Level 0 of an image as 32-bit colours; false when its format cannot be decoded (no palette, an unknown or a
// Dreamcast layout, blocks cut short).
bool Decode_Level0(ZPX_IMAGE* image, Picture& out)
{
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    ZPX_ID format = header->Format;
    int pitch = 0;
    const auto* data = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
    if (data == nullptr || header->Width <= 0 || header->Height <= 0)
        return false;
    out.Width = header->Width;
    out.Height = header->Height;
    out.Pixels.resize(size_t(out.Width) * size_t(out.Height));
    if (zpx_core::Is_Plain_Format(format))
    {
        int bytes = zpx_core::Pixel_Bytes(format);
        for (int y = 0; y < out.Height; ++y)
            for (int x = 0; x < out.Width; ++x)
                out.Pixels[size_t(y) * out.Width + x] =
                    zpx_core::Decode_Pixel(format, data + size_t(y) * size_t(pitch) + size_t(x) * bytes);
    }
    else if (zpx_core::Is_Palette_Format(format))
    {
        ZPX_IMAGE_CONVERSION* palette = image->Get_Conversion(format);
        if (palette == nullptr || palette->Lock() == nullptr)
        {
            zpx_core::Core_Log("ZPX_IMAGE::Convert: palette image without its '%.4s' palette",
                               reinterpret_cast<const char*>(&format));
            image->Unlock(0);
            return false;
        }
        const auto* entries = static_cast<const uint8_t*>(palette->Lock());
        uint32_t entry_count = palette->Get_Size() / 4;
        const bool ps2_layout = (header->Word & ZPX_IMAGE_WORD_PS2_PALETTE) != 0;
        for (int y = 0; y < out.Height; ++y)
            for (int x = 0; x < out.Width; ++x)
            {
                const uint8_t* row = data + size_t(y) * size_t(pitch);
                uint32_t index = format == zpx_format::PAL8 ? row[x] : (row[x / 2] >> ((x & 1) * 4)) & 15u;
                // An index past the palette reads as transparent black rather than past the entries.
                uint32_t colour = 0u;
                if (ps2_layout)
                {
                    // Stored entry = index with bits 3 and 4 exchanged ('PAL8'); red, green, blue, alpha / 2.
                    uint32_t stored = format == zpx_format::PAL8
                                          ? (index & ~0x18u) | ((index & 0x08u) << 1) | ((index & 0x10u) >> 1)
                                          : index;
                    if (stored < entry_count)
                    {
                        const uint8_t* e = entries + stored * 4;
                        uint32_t alpha = e[3] == 0 ? 0u : e[3] >= 127 ? 255u : uint32_t(e[3]) * 2u + 1u;
                        colour = alpha << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
                    }
                }
                else if (index < entry_count)
                    colour = zpx_core::Decode_Pixel(zpx_format::RGBA, entries + index * 4);
                out.Pixels[size_t(y) * out.Width + x] = colour;
            }
        palette->Unlock();
    }
    else if (const int block_bytes = zpx_core::Block_Bytes(format))
    {
        // DXT1/3/5 levels lock with their block-row pitch. A generic image ('GNRC', 'GNRA') is the PC carrier of
        // several targets: its storage opens with the DXT1 (or DXT5) blocks of level 0, the other targets'
        // data riding along as conversion records, and it locks as one undivided storage.
        uint64_t row = uint64_t(pitch);
        uint64_t size = image->Get_Data_Size();
        if (format == zpx_format::DXT1 || format == zpx_format::DXT3 || format == zpx_format::DXT5)
            size = row * ((uint64_t(out.Height) + 3) / 4);
        else
            row = (uint64_t(out.Width) + 3) / 4 * uint64_t(block_bytes);
        if (!zpx_core::Decode_Blocks(format, data, size, row, out.Width, out.Height, out.Pixels.data()))
        {
            zpx_core::Core_Log("ZPX_IMAGE::Convert: a %d x %d '%.4s' image holds too few blocks", out.Width, out.Height,
                               reinterpret_cast<const char*>(&format));
            image->Unlock(0);
            return false;
        }
    }
    else
    {
        image->Unlock(0);
        return false;
    }
    image->Unlock(0);
    return true;
}

// Box filter: each target pixel averages the source pixels its area covers (at least one).
Picture Box_Resize(const Picture& source, int width, int height)
{
    Picture out;
    out.Width = width;
    out.Height = height;
    out.Pixels.resize(size_t(width) * size_t(height));
    for (int ty = 0; ty < height; ++ty)
    {
        int y0 = int(int64_t(ty) * source.Height / height);
        int y1 = int(int64_t(ty + 1) * source.Height / height);
        if (y1 <= y0)
            y1 = y0 + 1;
        for (int tx = 0; tx < width; ++tx)
        {
            int x0 = int(int64_t(tx) * source.Width / width);
            int x1 = int(int64_t(tx + 1) * source.Width / width);
            if (x1 <= x0)
                x1 = x0 + 1;
            uint64_t sum[4] = {0, 0, 0, 0};
            uint64_t count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                {
                    uint32_t p = source.Pixels[size_t(y) * source.Width + x];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (8 * c)) & 255u;
                    ++count;
                }
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= uint32_t((sum[c] + count / 2) / count) << (8 * c);
            out.Pixels[size_t(ty) * width + tx] = pixel;
        }
    }
    return out;
}

void Encode_Level(const Picture& picture, ZPX_ID format, uint8_t* data, int pitch)
{
    int bytes = zpx_core::Pixel_Bytes(format);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            zpx_core::Encode_Pixel(format, picture.Pixels[size_t(y) * picture.Width + x],
                                   data + size_t(y) * size_t(pitch) + size_t(x) * bytes);
}
} // namespace

ZPX_IMAGE* ZPX_IMAGE::Convert(const ZPX_IMAGE_HEADER* target)
{
    if (target == nullptr || !zpx_core::Is_Plain_Format(target->Format) || target->Width <= 0 || target->Height <= 0)
        return nullptr; // compressed and unknown targets are not this core's to make
    // The new image stays unheld; on a failure one Add_Ref and Release destroy it.
    ZPX_REFERENCE* object = nullptr;
    auto discard = [&object]() -> ZPX_IMAGE*
    {
        if (object != nullptr)
        {
            object->Add_Ref();
            object->Release();
        }
        return nullptr;
    };
    try
    {
        Picture source;
        if (!Decode_Level0(this, source))
            return nullptr;
        ZPX_IMAGE_HEADER header = *target;
        if (header.Levels < 1)
            header.Levels = 1;
        header.Word &= ~uint32_t(ZPX_IMAGE_WORD_PS2_PALETTE); // a plain result has no palette
        object = zpx_core::Get_Kernel()->Create_Object(zpx_id::IMAG);
        if (object == nullptr || !object->Is_Kind_Of(zpx_id::IMAG))
            return discard();
        auto* result = static_cast<ZPX_IMAGE*>(object);
        if (result->Set_Format(&header) != ZPX_OK || result->Allocate(0) != ZPX_OK)
            return discard();
        // At the source's own size the box filter averages one pixel per pixel: level 0 is the decoded
        // picture itself, and no second picture of that size is made.
        Picture level = header.Width == source.Width && header.Height == source.Height
                            ? std::move(source)
                            : Box_Resize(source, header.Width, header.Height);
        source = Picture();
        for (int k = 0; k < header.Levels; ++k)
        {
            if (k > 0)
            {
                int width = header.Width >> k, height = header.Height >> k;
                level = Box_Resize(level, width < 1 ? 1 : width, height < 1 ? 1 : height);
            }
            int pitch = 0;
            auto* data = static_cast<uint8_t*>(result->Lock(k, ZPX_LOCK_WRITE, &pitch));
            if (data == nullptr)
                return discard();
            Encode_Level(level, header.Format, data, pitch);
            result->Unlock(k);
        }
        return result;
    }
    catch (const std::bad_alloc&)
    {
        zpx_core::Core_Log("ZPX_IMAGE::Convert: out of memory");
        return discard();
    }
}

int ZPX_IMAGE::Get_Alpha_Type()
{
    if (zpx_core::Alpha_Bits(m_Header.Format) == 0)
        return ZPX_ALPHA_NONE;
    if (zpx_core::Is_Plain_Format(m_Header.Format))
    {
        // Plain pixels are read where they lie: no decoded copy of the level.
        int pitch = 0;
        const auto* data = static_cast<const uint8_t*>(Lock(0, ZPX_LOCK_READ, &pitch));
        if (data == nullptr || m_Header.Width <= 0 || m_Header.Height <= 0)
            return ZPX_ALPHA_NONE;
        const int bytes = zpx_core::Pixel_Bytes(m_Header.Format);
        int type = ZPX_ALPHA_NONE;
        for (int y = 0; y < m_Header.Height && type != ZPX_ALPHA_SMOOTH; ++y)
            for (int x = 0; x < m_Header.Width; ++x)
            {
                const uint32_t alpha =
                    zpx_core::Decode_Pixel(m_Header.Format, data + size_t(y) * size_t(pitch) + size_t(x) * bytes) >> 24;
                if (alpha == 255)
                    continue;
                if (alpha != 0)
                {
                    type = ZPX_ALPHA_SMOOTH;
                    break;
                }
                type = ZPX_ALPHA_BINARY;
            }
        Unlock(0);
        return type;
    }
    Picture picture;
    try
    {
        if (!Decode_Level0(this, picture))
            return ZPX_ALPHA_NONE;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ALPHA_NONE;
    }
    int type = ZPX_ALPHA_NONE;
    for (uint32_t pixel : picture.Pixels)
    {
        uint32_t alpha = pixel >> 24;
        if (alpha == 255)
            continue;
        if (alpha != 0)
            return ZPX_ALPHA_SMOOTH;
        type = ZPX_ALPHA_BINARY;
    }
    return type;
}
