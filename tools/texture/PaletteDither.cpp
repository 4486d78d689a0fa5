// Serpentine error diffusion with three quarters of the Floyd-Steinberg error passed on (21, 15, 9 and 3 sixty-
// fourths), which keeps flat areas of a small palette from crawling.
#include "texture/PaletteDither.h"

#include "texture/PaletteOptimize.h"
#include "texture/PaletteSearchTree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace zpx_tools
{
namespace
{
// Turns the levels of a source image into palette indices while passing the rounding error of a
// pixel on to its neighbours. Dither_Image checks the target, builds one search tree from the
// palette, then gives each level a fresh ring of 16.16 fixed-point cells, which Load_Row fills
// with pixels and Spread adds error to. Loading overwrites cells, so a row must be loaded before
// error is spread into it; the scan therefore keeps two rows loaded ahead of the current one.
constexpr int32_t kCellMax = 255 << 16;

struct DITHER_RING
{
    std::vector<int32_t> m_Cells; // 3 x width cells of four channels
    int64_t m_Size;               // 3 x width

    int32_t* Cell(int64_t index)
    {
        // Pixel indices count on through the level, so rows y and y + 3 share cells: at width 16,
        // pixel 48 (row 3) lands on cell 0. The modulo also keeps indices that step past a row's
        // end inside the ring.
        int64_t wrapped = index % m_Size;
        if (wrapped < 0)
        {
            wrapped += m_Size;
        }
        return &m_Cells[static_cast<size_t>(wrapped) * 4];
    }
};

void Load_Row(DITHER_RING& ring, const PIXEL_LEVEL& level, int32_t row)
{
    for (int32_t x = 0; x < level.m_Width; ++x)
    {
        const uint8_t* pixel = Pixel_At(level, x, row);
        int32_t* cell = ring.Cell(static_cast<int64_t>(row) * level.m_Width + x);
        for (int b = 0; b < 4; ++b)
        {
            cell[b] = static_cast<int32_t>(pixel[b]) << 16;
        }
    }
}

void Spread(int32_t* cell, const int32_t* error, int weight)
{
    for (int b = 0; b < 4; ++b)
    {
        // Arithmetic shift, as the fixed-point error is signed.
        cell[b] += static_cast<int32_t>((static_cast<int64_t>(error[b]) * weight) >> 6);
    }
}
} // namespace

float Dither_Image(const PIXEL_IMAGE& source, PALETTE_IMAGE* palette_image, const ENCODER_LOG* log)
{
    if (palette_image == nullptr)
    {
        Log_Line(log, "Error : Dither_Image: no palette image");
        return -1.0f;
    }
    if (Check_Palette_Target(source, *palette_image, log, "Dither_Image") != kEncoderOk)
    {
        return -1.0f;
    }
    char caption[192];
    Make_Caption(caption, sizeof(caption), "Dithering...%s", source.m_pName);

    const uint32_t format = palette_image->m_Format;
    const int n = Palette_Entry_Count(format);
    const uint8_t* palette = palette_image->m_Palette;
    std::vector<PALETTE_SEARCH_NODE> nodes;
    Build_Search_Tree(palette, n, nodes, source.m_AlphaType > 0);

    const PIXEL_LEVEL& top = source.m_pLevels[0];
    const int64_t total = std::max<int64_t>(static_cast<int64_t>(top.m_Width) * top.m_Height * 4 / 3, 1);
    int64_t done = 0;
    double error_sum = 0.0;

    for (int32_t l = 0; l < palette_image->m_LevelCount; ++l)
    {
        const PIXEL_LEVEL& level = source.m_pLevels[l];
        const int32_t w = level.m_Width;
        const int32_t h = level.m_Height;
        uint8_t* indices = palette_image->m_pIndices + Palette_Level_Offset(format, source, l);

        DITHER_RING ring;
        ring.m_Size = 3 * static_cast<int64_t>(w);
        try
        {
            ring.m_Cells.assign(static_cast<size_t>(ring.m_Size) * 4, 0);
        }
        catch (const std::bad_alloc&)
        {
            Log_Line(log, "Error : Dither_Image: no memory for a ring of %lld cells",
                     static_cast<long long>(ring.m_Size));
            return -1.0f;
        }
        Load_Row(ring, level, 0);
        if (h > 1)
        {
            // A one-row level has no second row to preload.
            Load_Row(ring, level, 1);
        }

        bool broken = false;
        for (int32_t y = 0; y < h && !broken; ++y)
        {
            done += w;
            Log_Printf(log, "%s (%i%%)", caption, static_cast<int>(done * 100 / total));
            if (Log_Broken(log))
            {
                broken = true;
                break;
            }
            // Row y + 2 takes the cells of row y - 1, which is finished. At height 5, rows 2, 3
            // and 4 are loaded while y is 0, 1 and 2.
            if (y < h - 2)
            {
                Load_Row(ring, level, y + 2);
            }
            const int dir = (y & 1) == 0 ? 1 : -1;
            for (int32_t step = 0; step < w; ++step)
            {
                const int32_t x = dir > 0 ? step : w - 1 - step;
                const int64_t index = static_cast<int64_t>(y) * w + x;
                int32_t* cell = ring.Cell(index);
                uint8_t color[4];
                for (int b = 0; b < 4; ++b)
                {
                    // Accumulated error can push a channel out of range. Without the clamp, 260
                    // would turn into 4 in the cast to a byte.
                    cell[b] = std::clamp(cell[b], 0, kCellMax);
                    color[b] = static_cast<uint8_t>(cell[b] >> 16);
                }
                const uint8_t k = Find_Nearest_Color(color, palette, nodes);
                // Put_Palette_Index changes one nibble for PAL4, so right-to-left rows can be
                // written in place. The row stride is in positions, not pixels: 34 for a PAL4
                // level 33 wide.
                Put_Palette_Index(format, indices, static_cast<size_t>(y) * Palette_Row_Positions(format, w) + x, k);

                int32_t error[4];
                for (int b = 0; b < 4; ++b)
                {
                    // The error is taken from the clamped cell, not from the truncated color, so
                    // fractions carry on: a cell of 100.5 against an entry of 96 leaves 4.5, of
                    // which 21/64, about 1.48, goes to the next pixel.
                    error[b] = cell[b] - (static_cast<int32_t>(palette[k * 4 + b]) << 16);
                    const double e = error[b] / 65536.0;
                    error_sum += e * e;
                }
                Spread(ring.Cell(index + dir), error, 21);
                // On the last row, the cells one row down belong to no row still to be scanned, so
                // no bounds test is needed.
                Spread(ring.Cell(index + w), error, 15);
                Spread(ring.Cell(index + w - dir), error, 9);
                Spread(ring.Cell(index + w + dir), error, 3);
            }
        }
    }
    return static_cast<float>(
        std::sqrt(error_sum / (4.0 * static_cast<double>(top.m_Width) * static_cast<double>(top.m_Height))));
}
} // namespace zpx_tools
