// Palette optimisation: nearest-colour assignment through the search tree and cluster-mean refinement.
//
// The per-entry pixel statistics are kept as running byte sums and counts. They give exactly the means that lists
// of distinct colours with their counts would give, without searching those lists for every pixel.
#include "texture/PaletteOptimize.h"

#include "platform/crtrand.h"
#include "texture/PaletteDither.h"
#include "texture/PaletteSearchTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zpx_tools
{
// Gives every pixel of a level chain its nearest palette entry and moves each entry to the mean of
// the pixels it won. Optimize_Palette checks the target, replaces duplicate entries, then
// alternates a full assignment over the levels with a mean update until the passes run out, no
// entry brightens any more or the log reports a cancel. The search tree is rebuilt in each pass
// because the update before it moved the entries. Random draws come from one sequence per thread,
// so its state on entry decides the jitter; Restart_Palette_Random has to run before an image's
// first draw for a repeatable palette.
platform::CrtRandGenerator& Palette_Random()
{
    // The reference handed out belongs to the calling thread; passing it to another thread would
    // share the state again.
    thread_local platform::CrtRandGenerator palette_random;
    return palette_random;
}

void Restart_Palette_Random()
{
    Palette_Random().Seed(1);
}

namespace
{
// Entry j equal to an earlier entry i in all four bytes becomes a jittered copy of a random entry, so that no
// two entries compete for the same pixels.
void Replace_Duplicate_Entries(uint8_t* palette, int n)
{
    for (int i = 0; i < n - 1; ++i)
    {
        // Of two equal entries the lower index keeps its colour and the later one is rewritten.
        for (int j = i + 1; j < n; ++j)
        {
            if (std::memcmp(palette + i * 4, palette + j * 4, 4) != 0)
            {
                continue;
            }
            // A replacement takes five draws, this one and one per byte. Changing their number or
            // order changes every later draw on the thread, and with it the palettes.
            const int k = Palette_Random().Next() % n;
            // Red, green, blue, alpha of entry k in this order, each with its own rand().
            constexpr int kByteOrder[4] = {2, 1, 0, 3};
            uint8_t copy[4];
            std::memcpy(copy, palette + k * 4, 4);
            for (int b : kByteOrder)
            {
                // The low bit of the draw gives -1 or +1, never 0. The clamp can still hold a byte
                // in place: 0 with -1 stays 0, and 255 with +1 stays 255.
                const int jitter = (Palette_Random().Next() & 1) * 2 - 1;
                copy[b] = static_cast<uint8_t>(std::clamp(static_cast<int>(copy[b]) + jitter, 0, 255));
            }
            std::memcpy(palette + j * 4, copy, 4);
        }
    }
}

// Running totals of the pixels won by one entry in one pass. The sums need 64 bits: 32 would
// overflow after about 16.8 million pixels of value 255, roughly a 4104 x 4104 picture.
struct ENTRY_SUMS
{
    uint64_t m_Sum[4];
    uint64_t m_Count;
};
} // namespace

int Check_Palette_Target(const PIXEL_IMAGE& source, const PALETTE_IMAGE& palette_image, const ENCODER_LOG* log,
                         const char* who)
{
    // The source is checked first because the level limit and the index size below are taken from
    // it.
    if (int code = Check_Pixel_Image(source, log, who); code != kEncoderOk)
    {
        return code;
    }
    if (Palette_Entry_Count(palette_image.m_Format) == 0)
    {
        Log_Line(log, "Error : %s: expected a PAL8 or PAL4 palette image", who);
        return kEncoderBadFormat;
    }
    if (palette_image.m_LevelCount < 1 || palette_image.m_LevelCount > source.m_LevelCount)
    {
        Log_Line(log, "Error : %s: palette image has %d levels, the source %d", who,
                 static_cast<int>(palette_image.m_LevelCount), static_cast<int>(source.m_LevelCount));
        return kEncoderBadArgument;
    }
    const size_t needed = Palette_Index_Size(palette_image.m_Format, source, palette_image.m_LevelCount);
    if (palette_image.m_pIndices == nullptr || palette_image.m_IndexBytes < needed)
    {
        Log_Line(log, "Error : %s: expected %zu bytes for the indices, found %zu", who, needed,
                 palette_image.m_pIndices == nullptr ? size_t{0} : palette_image.m_IndexBytes);
        return kEncoderBadArgument;
    }
    return kEncoderOk;
}

float Optimize_Palette(const PIXEL_IMAGE& source, PALETTE_IMAGE* palette_image, bool dither, int iterations,
                       const ENCODER_LOG* log)
{
    if (palette_image == nullptr)
    {
        Log_Line(log, "Error : Optimize_Palette: no palette image");
        return -1.0f;
    }
    if (Check_Palette_Target(source, *palette_image, log, "Optimize_Palette") != kEncoderOk)
    {
        return -1.0f;
    }
    char caption[192];
    Make_Caption(caption, sizeof(caption), "Optimizing Palette...%s", source.m_pName);

    const uint32_t format = palette_image->m_Format;
    const int n = Palette_Entry_Count(format);
    uint8_t* palette = palette_image->m_Palette;
    // Runs even with no iterations, so the palette may change although no refinement was asked
    // for.
    Replace_Duplicate_Entries(palette, n);

    const PIXEL_LEVEL& top = source.m_pLevels[0];
    // Pixel count of a full mip chain, used for the progress figure alone: 1 + 1/4 + 1/16 + ...
    // approaches 4/3, so a 256 x 256 top level gives 87381.
    const int64_t total = static_cast<int64_t>(top.m_Width) * top.m_Height * 4 / 3;
    const bool use_alpha = source.m_AlphaType > 0;

    float error = -1.0f;
    bool pass_ran = false;
    if (iterations > 0 || !dither)
    {
        const int passes_allowed = iterations > 0 ? iterations : 1;
        // Starts at 0 when only an assignment is wanted, so the loop ends before any mean update.
        // passes_allowed stays at least 1 because the progress figure divides by it.
        int left = iterations;
        std::vector<PALETTE_SEARCH_NODE> nodes;
        ENTRY_SUMS sums[256];
        for (;;)
        {
            Build_Search_Tree(palette, n, nodes, use_alpha);
            std::memset(sums, 0, sizeof(sums));
            double sum = 0.0;
            int64_t done = 0;
            bool broken = false;
            for (int32_t l = 0; l < palette_image->m_LevelCount; ++l)
            {
                const PIXEL_LEVEL& level = source.m_pLevels[l];
                uint8_t* indices = palette_image->m_pIndices + Palette_Level_Offset(format, source, l);
                for (int32_t y = 0; y < level.m_Height; ++y)
                {
                    for (int32_t x = 0; x < level.m_Width; ++x)
                    {
                        const uint8_t* pixel = Pixel_At(level, x, y);
                        const uint8_t k = Find_Nearest_Color(pixel, palette, nodes);
                        const uint8_t* entry = palette + k * 4;
                        for (int b = 0; b < 4; ++b)
                        {
                            const int diff = static_cast<int>(pixel[b]) - entry[b];
                            sum += diff * diff;
                        }
                        if (iterations > 0)
                        {
                            for (int b = 0; b < 4; ++b)
                            {
                                sums[k].m_Sum[b] += pixel[b];
                            }
                            ++sums[k].m_Count;
                        }
                        Put_Palette_Index(format, indices,
                                          static_cast<size_t>(y) * Palette_Row_Positions(format, level.m_Width) +
                                              static_cast<size_t>(x),
                                          k);
                    }
                    done += top.m_Width;
                    // Assignment counts as the first half of a pass and the mean update as the
                    // second. With 10 passes, 8 left and half the total done, this is (25 + 200) /
                    // 10 = 22%.
                    Log_Printf(log, "%s (%i%%)", caption,
                               static_cast<int>((done * 50 / std::max<int64_t>(total, 1) +
                                                 static_cast<int64_t>(passes_allowed - left) * 100) /
                                                passes_allowed));
                    if (broken || Log_Broken(log))
                    {
                        // A cancel ends this level here; every further level stops after its first row.
                        broken = true;
                        left = 0;
                        break;
                    }
                }
            }
            pass_ran = true;
            // Measured against the entries as this pass used them. The update below may still move
            // them after the last assignment, so the result describes the indices written rather
            // than the final palette.
            error = static_cast<float>(
                std::sqrt(sum / (4.0 * static_cast<double>(top.m_Width) * static_cast<double>(top.m_Height))));

            // Reached with 0 after a cancel or in the assignment-only case. The entries must not
            // move then, as the sums are partial or were never gathered.
            if (left <= 0)
            {
                break;
            }
            int largest_move = 0;
            bool first_move = true;
            for (int i = 0; i < n; ++i)
            {
                const ENTRY_SUMS& s = sums[i];
                // An entry that won no pixel keeps its colour, which avoids a division by zero and
                // lets it win pixels in a later pass.
                if (s.m_Count > 0)
                {
                    int old_total = 0;
                    int new_total = 0;
                    for (int b = 0; b < 4; ++b)
                    {
                        // Adding half the count rounds to the nearest value: a sum of 10 over 4
                        // pixels gives (10 + 2) / 4 = 3. The mean of bytes cannot pass 255 even
                        // so, and the cast below loses nothing.
                        const int value = static_cast<int>((s.m_Sum[b] + s.m_Count / 2) / s.m_Count);
                        old_total += palette[i * 4 + b];
                        new_total += value;
                        palette[i * 4 + b] = static_cast<uint8_t>(value);
                    }
                    // The move is signed, as the refinement has always measured it: entries that only darken do
                    // not keep the passes going.
                    const int move = new_total - old_total;
                    largest_move = first_move ? move : std::max(largest_move, move);
                    first_move = false;
                }
                Log_Printf(log, "%s (%i%%)", caption,
                           (i * 50 / n + 50 + (passes_allowed - left) * 100) / passes_allowed);
                if (Log_Broken(log))
                {
                    left = 0;
                    break;
                }
            }
            // Another pass needs at least one entry whose four bytes together rose. Moves of -6
            // and 0 end the refinement here, while -6 and 2 let it go on.
            if (left <= 0 || largest_move < 1)
            {
                break;
            }
            --left;
            if (left <= 0)
            {
                break;
            }
        }
    }

    if (dither)
    {
        // Comes after the passes so that it works with the refined palette. It is called after a
        // cancel as well.
        const float d = Dither_Image(source, palette_image, log);
        if (!pass_ran)
        {
            error = d;
        }
    }
    return error;
}
} // namespace zpx_tools
