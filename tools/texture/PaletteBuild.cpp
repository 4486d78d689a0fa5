// Palette method dispatch and the PS2 palette layout.
#include "texture/PaletteBuild.h"

#include "texture/PaletteDeterministicAnnealing.h"
#include "texture/PaletteMedianCut.h"
#include "texture/PaletteNeuralQuantizer.h"
#include "texture/PaletteOptimize.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace zpx_tools
{
namespace
{
using PALETTE_BUILDER = int (*)(const PIXEL_IMAGE&, const IMAGE_FORMAT_REQUEST&, PALETTE_IMAGE*, float*,
                                const ENCODER_LOG*);

// A row's position is its method number: Build_Palette indexes the table with m_Options, while
// Build_Best_Palette counts on row 1 being the neural quantizer and on lower rows winning ties.
// Reordering the rows changes all three.
struct BUILDER_ROW
{
    PALETTE_BUILDER m_pBuild;
    const char* m_pTag; // written to the log's stream for the winner of method 3
};

constexpr BUILDER_ROW kBuilders[3] = {
    {Palette_Median_Cut, "MC-"},
    {Palette_Neural_Quantizer, "NQ-"},
    {Palette_Deterministic_Annealing, "DA-"},
};

// Works on private candidates and writes to result only once a winner is known, so when every
// builder fails the caller's image is as it came. On entry result must already carry its index
// memory and m_IndexBytes, which size the candidates.
int Build_Best_Palette(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, PALETTE_IMAGE* result,
                       float* error, const ENCODER_LOG* log, int64_t image_pixels)
{
    // Each candidate gets its own index memory; the winner's is copied into the caller's at the end.
    struct CANDIDATE
    {
        std::vector<uint8_t> m_Indices;
        PALETTE_IMAGE m_Image;
        float m_Error;
        bool m_Made;
    };
    CANDIDATE candidates[3];
    const PIXEL_LEVEL& top = image.m_pLevels != nullptr ? image.m_pLevels[0] : PIXEL_LEVEL{};
    // The size of the image asked for decides, not that of the source raised to the palette sizes (a 33 x 4
    // image is worked on at 33 x 16 but stays an image of 132 pixels).
    const int64_t pixels = image_pixels >= 0 ? image_pixels : static_cast<int64_t>(top.m_Width) * top.m_Height;
    int best = -1;
    int first_code = kEncoderOk;
    for (int b = 0; b < 3; ++b)
    {
        CANDIDATE& candidate = candidates[b];
        candidate.m_Made = false;
        candidate.m_Error = -1.0f;
        // A 16 x 16 image has exactly 256 pixels and is skipped; 257 pixels are the fewest that
        // run row 1.
        if (b == 1 && pixels <= 256)
        {
            continue;
        }
        try
        {
            candidate.m_Indices.assign(result->m_IndexBytes, 0);
        }
        catch (const std::bad_alloc&)
        {
            Log_Line(log, "Error : Build_Palette: no memory for %zu index bytes", result->m_IndexBytes);
            return kEncoderNoMemory;
        }
        // Clearing must come before the two index fields are set, since it wipes the whole image
        // header.
        std::memset(&candidate.m_Image, 0, sizeof(candidate.m_Image));
        candidate.m_Image.m_pIndices = candidate.m_Indices.data();
        candidate.m_Image.m_IndexBytes = candidate.m_Indices.size();
        const int code = kBuilders[b].m_pBuild(image, request, &candidate.m_Image, &candidate.m_Error, log);
        if (code != kEncoderOk)
        {
            // One failing builder does not end the run; its code is kept only in case no other
            // succeeds, and the first failure is the one reported.
            if (first_code == kEncoderOk)
            {
                first_code = code;
            }
            continue;
        }
        candidate.m_Made = true;
        if (candidate.m_Error < 0.0f)
        {
            // The median cut without optimise and dither flags reports no error; measure its indices the same way,
            // so that the choice compares like with like.
            candidate.m_Error = Palette_Error(image, candidate.m_Image);
        }
        // The test of best comes first so that candidates[-1] is never read. With errors 2.5, 3.0
        // and 2.5 the strict comparison leaves best at 0.
        if (best < 0 || candidate.m_Error < candidates[best].m_Error)
        {
            best = b;
        }
    }
    if (best < 0)
    {
        return first_code != kEncoderOk ? first_code : kEncoderBadArgument;
    }
    Log_Write(log, kBuilders[best].m_pTag);
    const CANDIDATE& winner = candidates[best];
    // The assignment below copies the winner's index pointer too, and that memory dies with
    // candidates on return. The caller's pointer and size are therefore saved here and put back
    // before the bytes are copied.
    uint8_t* indices = result->m_pIndices;
    const size_t index_bytes = result->m_IndexBytes;
    *result = winner.m_Image;
    result->m_pIndices = indices;
    result->m_IndexBytes = index_bytes;
    std::memcpy(indices, winner.m_Indices.data(), winner.m_Indices.size());
    if (error != nullptr)
    {
        *error = winner.m_Error;
    }
    return kEncoderOk;
}
} // namespace

int Build_Palette(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, PALETTE_IMAGE* result, float* error,
                  const ENCODER_LOG* log, int64_t image_pixels)
{
    if (result == nullptr)
    {
        Log_Line(log, "Error : Build_Palette: no result palette image");
        return kEncoderBadArgument;
    }
    int code;
    if (request.m_Options < 3)
    {
        code = kBuilders[request.m_Options].m_pBuild(image, request, result, error, log);
    }
    else if (request.m_Options == 3)
    {
        // Stops a source without levels before any candidate memory is allocated.
        if (image.m_pLevels == nullptr || image.m_LevelCount < 1)
        {
            Log_Line(log, "Error : Build_Palette: no source levels");
            return kEncoderBadArgument;
        }
        code = Build_Best_Palette(image, request, result, error, log, image_pixels);
    }
    else
    {
        Log_Line(log, "Error : Build_Palette: unknown palette method %u", static_cast<unsigned>(request.m_Options));
        return kEncoderBadFormat;
    }
    // The layout step runs once, after all errors are measured, because the error compares palette
    // bytes with pixel bytes in pixel order. A second run would swap red and blue back and halve
    // alpha again.
    if (code == kEncoderOk)
    {
        Apply_PS2_Palette_Layout(result);
    }
    return code;
}

void Apply_PS2_Palette_Layout(PALETTE_IMAGE* palette_image)
{
    const int n = Palette_Entry_Count(palette_image->m_Format);
    if (n == 0)
    {
        return;
    }
    // The converted entries go to a separate buffer because the reordering below writes over
    // entries it still has to read.
    uint8_t converted[256 * 4];
    for (int i = 0; i < n; ++i)
    {
        // An entry of bytes 10, 20, 30, 255 becomes 30, 20, 10, 127.
        const uint8_t* entry = palette_image->m_Palette + i * 4;
        converted[i * 4 + 0] = entry[2];
        converted[i * 4 + 1] = entry[1];
        converted[i * 4 + 2] = entry[0];
        converted[i * 4 + 3] = static_cast<uint8_t>(entry[3] >> 1);
    }
    for (int i = 0; i < n; ++i)
    {
        int source = i;
        if (n == 256)
        {
            const int bit3 = (i >> 3) & 1;
            const int bit4 = (i >> 4) & 1;
            // Entry 8 is taken from 16, 16 from 8 and 40 from 48, while 24 has both bits set and
            // stays. The exchange is its own inverse, and the indices are not touched.
            source = (i & ~0x18) | (bit3 << 4) | (bit4 << 3);
        }
        std::memcpy(palette_image->m_Palette + i * 4, converted + source * 4, 4);
    }
}

// All levels add to the sum but only the top level's pixels divide it, so results are comparable
// only between palettes covering the same levels. A single pixel off by 2 in each byte gives
// sqrt(16 / 4) = 2.
float Palette_Error(const PIXEL_IMAGE& source, const PALETTE_IMAGE& palette_image)
{
    if (Check_Palette_Target(source, palette_image, nullptr, "Palette_Error") != kEncoderOk)
    {
        return -1.0f;
    }
    double sum = 0.0;
    for (int32_t l = 0; l < palette_image.m_LevelCount; ++l)
    {
        const PIXEL_LEVEL& level = source.m_pLevels[l];
        const uint8_t* indices = palette_image.m_pIndices + Palette_Level_Offset(palette_image.m_Format, source, l);
        for (int32_t y = 0; y < level.m_Height; ++y)
        {
            for (int32_t x = 0; x < level.m_Width; ++x)
            {
                // The row step comes from Palette_Row_Positions rather than the level's width, so
                // the lookup follows the format's own row layout.
                const unsigned k = Get_Palette_Index(
                    palette_image.m_Format, indices,
                    static_cast<size_t>(y) * Palette_Row_Positions(palette_image.m_Format, level.m_Width) +
                        static_cast<size_t>(x));
                const uint8_t* pixel = Pixel_At(level, x, y);
                for (int b = 0; b < 4; ++b)
                {
                    // The difference is signed: 10 against 250 gives -240, which adds 57600.
                    const int diff = static_cast<int>(pixel[b]) - palette_image.m_Palette[k * 4 + b];
                    sum += diff * diff;
                }
            }
        }
    }
    const PIXEL_LEVEL& top = source.m_pLevels[0];
    return static_cast<float>(
        std::sqrt(sum / (4.0 * static_cast<double>(top.m_Width) * static_cast<double>(top.m_Height))));
}
} // namespace zpx_tools
