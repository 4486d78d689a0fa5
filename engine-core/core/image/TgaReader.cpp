#include "image/TgaReader.h"

#include "image/PixelFormat.h"
#include "kernel/CoreLog.h"
#include "zpx/errors.h"

#include <cstring>
#include <new>

namespace zpx_core
{
namespace
{
constexpr size_t kHeaderSize = 18;

int Fail(const char* what)
{
    Core_Log("TGA: %s", what);
    return ZPX_ERROR_BAD_DATA;
}

// One source pixel to the 4- or 2-byte form of the result.
void Store_Pixel(const uint8_t* in, int depth, bool alpha_bit, uint8_t* out)
{
    if (depth == 16)
    {
        out[0] = in[0];
        out[1] = alpha_bit ? in[1] : static_cast<uint8_t>(in[1] | 0x80); // no attribute bits: opaque
    }
    else
    {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = depth == 32 ? in[3] : 255;
    }
}
} // namespace

int Read_Tga(const uint8_t* data, size_t size, Tga_Picture& picture)
{
    if (data == nullptr || size < kHeaderSize)
        return Fail("shorter than its 18-byte header");
    size_t id_length = data[0];
    uint8_t map_type = data[1];
    uint8_t image_type = data[2];
    size_t map_length = size_t(data[5] | data[6] << 8);
    size_t map_bits = data[7];
    int width = data[12] | data[13] << 8;
    int height = data[14] | data[15] << 8;
    int depth = data[16];
    uint8_t descriptor = data[17];

    if (image_type != 2 && image_type != 10)
        return Fail("only true-colour pictures (types 2 and 10) are read");
    if (map_type > 1)
        return Fail("bad colour-map type");
    if (depth != 16 && depth != 24 && depth != 32)
        return Fail("depth must be 16, 24 or 32 bits");
    if (width <= 0 || height <= 0 || width > kTgaMaxSide || height > kTgaMaxSide)
        return Fail("bad picture size");

    // The identification field and a colour map (unused by true-colour pictures) come before the pixels.
    size_t map_bytes = map_type == 1 ? map_length * ((map_bits + 7) / 8) : 0;
    size_t offset = kHeaderSize + id_length + map_bytes;
    if (offset > size)
        return Fail("truncated before the pixels");

    int in_bytes = depth / 8;
    int out_bytes = depth == 16 ? 2 : 4;
    size_t pixels = size_t(width) * size_t(height);
    // The picture becomes an image's storage: one larger than the image storage budget is refused before it is
    // allocated (a short run-length file can claim gigabytes of pixels).
    if (uint64_t(pixels) * uint64_t(out_bytes) > kImageStorageBudget)
        return Fail("picture larger than the image storage budget");
    // The smallest input that can hold that many pixels is checked before the picture is allocated, so a
    // short file cannot claim a huge picture: raw pixels one by one, run-length packets at most 128 each.
    size_t least = image_type == 2 ? pixels * size_t(in_bytes) : (pixels + 127) / 128 * size_t(1 + in_bytes);
    if (size - offset < least)
        return Fail("truncated pixel data");
    std::vector<uint8_t> out;
    try
    {
        out.resize(pixels * size_t(out_bytes));
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    bool alpha_bit = (descriptor & 0x0f) != 0;
    const uint8_t* in = data + offset;
    size_t available = size - offset;

    if (image_type == 2)
    {
        if (available / size_t(in_bytes) < pixels)
            return Fail("truncated pixel data");
        for (size_t i = 0; i < pixels; ++i)
            Store_Pixel(in + i * size_t(in_bytes), depth, alpha_bit, out.data() + i * size_t(out_bytes));
    }
    else
    {
        // Run-length packets: a head byte (bit 7: run, low 7 bits: count - 1), then one pixel for a run or
        // count pixels for a raw packet. Packets may cross rows; none may go past the last pixel.
        size_t done = 0, pos = 0;
        while (done < pixels)
        {
            if (pos >= available)
                return Fail("truncated run-length data");
            uint8_t head = in[pos++];
            size_t count = size_t(head & 0x7f) + 1;
            if (count > pixels - done)
                return Fail("a packet runs past the last pixel");
            if (head & 0x80)
            {
                if (available - pos < size_t(in_bytes))
                    return Fail("truncated run-length data");
                for (size_t i = 0; i < count; ++i)
                    Store_Pixel(in + pos, depth, alpha_bit, out.data() + (done + i) * size_t(out_bytes));
                pos += size_t(in_bytes);
            }
            else
            {
                if ((available - pos) / size_t(in_bytes) < count)
                    return Fail("truncated run-length data");
                for (size_t i = 0; i < count; ++i)
                    Store_Pixel(in + pos + i * size_t(in_bytes), depth, alpha_bit,
                                out.data() + (done + i) * size_t(out_bytes));
                pos += count * size_t(in_bytes);
            }
            done += count;
        }
    }

    size_t row = size_t(width) * size_t(out_bytes);
    // Descriptor bit 5: rows stored top first; the core keeps them bottom first.
    if (descriptor & 0x20)
    {
        std::vector<uint8_t> swap(row);
        for (int y = 0; y < height / 2; ++y)
        {
            uint8_t* a = out.data() + size_t(y) * row;
            uint8_t* b = out.data() + size_t(height - 1 - y) * row;
            std::memcpy(swap.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, swap.data(), row);
        }
    }
    // Descriptor bit 4: pixels stored right to left.
    if (descriptor & 0x10)
        for (int y = 0; y < height; ++y)
        {
            uint8_t* line = out.data() + size_t(y) * row;
            for (int x = 0; x < width / 2; ++x)
            {
                uint8_t tmp[4];
                uint8_t* a = line + size_t(x) * size_t(out_bytes);
                uint8_t* b = line + size_t(width - 1 - x) * size_t(out_bytes);
                std::memcpy(tmp, a, size_t(out_bytes));
                std::memcpy(a, b, size_t(out_bytes));
                std::memcpy(b, tmp, size_t(out_bytes));
            }
        }

    picture.Width = width;
    picture.Height = height;
    picture.Format = depth == 16 ? ZPX_ID_OF("1555") : depth == 24 ? ZPX_ID_OF("RGB ") : ZPX_ID_OF("RGBA");
    picture.Pixels = std::move(out);
    return ZPX_OK;
}
} // namespace zpx_core
