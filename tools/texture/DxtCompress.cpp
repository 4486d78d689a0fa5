// DXT block compressors: bounded brute-force endpoint search, one colour channel driving the indices at a time. This
// file holds the image walk, the colour block coder and the memo of searches; the searches, the alpha blocks and the
// pair kernels have files of their own (DxtCompressParts.h lists them).
//
// The search is deliberately the library's own and is kept as it is, even where a wider search would find better
// endpoints on some blocks: textures already converted must come out the same.
#include "texture/DxtCompressParts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace zpx_tools
{
namespace
{
using namespace dxt;

// Results of the channel searches of one image, by the channel's 16 values (and, for a refinement, the indices):
// textures repeat these patterns in flat areas, ramps and tiles. A search's answer does not depend on its bound
// except through one comparison: the first pair with the lowest error overall is also the first lowest among the
// pairs below any bound its error is below, and when no pair beats a bound none beats a smaller one. So an entry
// keeps either that pair and its error, or the largest bound no pair was found below.
struct MEMO_ENTRY
{
    uint64_t m_Key[3];
    float m_Error; // the pair's error when m_Found, else the bound no pair beat
    uint8_t m_Valid;
    uint8_t m_Found;
    uint8_t m_A;
    uint8_t m_B;
    uint8_t m_Indices[16];
};

struct DXT_MEMO
{
    std::unique_ptr<MEMO_ENTRY[]> m_Entries;
    uint32_t m_PairMask; // entry pairs - 1 (a power of two less one)
};

// A memo sized to the image: about one entry per block, from 512 to 8192 entries (384 KiB), so small images neither
// pay for nor page in a large table. Null when the memory is not there (every block is then searched).
std::unique_ptr<DXT_MEMO> Make_Memo(const PIXEL_IMAGE& image)
{
    const int64_t blocks =
        static_cast<int64_t>((image.m_pLevels[0].m_Width + 3) / 4) * ((image.m_pLevels[0].m_Height + 3) / 4);
    uint32_t entries = 512;
    while (entries < 8192 && entries < blocks)
    {
        entries *= 2;
    }
    std::unique_ptr<DXT_MEMO> memo(new (std::nothrow) DXT_MEMO());
    if (memo != nullptr)
    {
        memo->m_Entries.reset(new (std::nothrow) MEMO_ENTRY[entries]());
        memo->m_PairMask = entries / 2 - 1;
    }
    return memo != nullptr && memo->m_Entries != nullptr ? std::move(memo) : nullptr;
}

struct MEMO_KEY
{
    uint64_t m_Word[3];
};

// Key of one channel's search (tag 1) or refinement (tag 2): its 16 values, the transparent pixels or the indices.
MEMO_KEY Make_Memo_Key(const COLOR_FIT& fit, int channel, int tag, uint32_t extra)
{
    MEMO_KEY key{};
    std::memcpy(key.m_Word, fit.m_Row[channel], 16);
    key.m_Word[2] = static_cast<uint64_t>(channel) | static_cast<uint64_t>(tag) << 2 |
                    static_cast<uint64_t>(fit.m_Transparent ? 1 : 0) << 4 | static_cast<uint64_t>(extra) << 32;
    return key;
}

bool Memo_Matches(const MEMO_ENTRY& entry, const MEMO_KEY& key)
{
    return entry.m_Valid != 0 && entry.m_Key[0] == key.m_Word[0] && entry.m_Key[1] == key.m_Word[1] &&
           entry.m_Key[2] == key.m_Word[2];
}

// The entry for `key`: two slots per hash, the latest used first. Returns the slot to read and then to fill; it
// holds the key's entry when `Memo_Matches` says so, else it is free (the older entry of the pair is dropped).
MEMO_ENTRY& Memo_Slot(DXT_MEMO& memo, const MEMO_KEY& key)
{
    uint64_t h = key.m_Word[0] * 0x9E3779B97F4A7C15ull;
    h ^= (key.m_Word[1] + (h >> 29)) * 0xC2B2AE3D27D4EB4Full;
    h ^= (key.m_Word[2] + (h >> 31)) * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    MEMO_ENTRY* pair = &memo.m_Entries[(h & memo.m_PairMask) * 2];
    if (!Memo_Matches(pair[0], key))
    {
        if (Memo_Matches(pair[1], key))
        {
            std::swap(pair[0], pair[1]);
        }
        else
        {
            pair[1] = pair[0];
            pair[0].m_Valid = 0;
        }
    }
    return pair[0];
}

void Memo_Store(MEMO_ENTRY& entry, const MEMO_KEY& key, bool found, float error, int a, int b, const uint8_t* indices)
{
    std::memcpy(entry.m_Key, key.m_Word, sizeof(entry.m_Key));
    entry.m_Valid = 1;
    entry.m_Found = found ? 1 : 0;
    entry.m_Error = error;
    entry.m_A = static_cast<uint8_t>(a);
    entry.m_B = static_cast<uint8_t>(b);
    if (indices != nullptr)
    {
        std::memcpy(entry.m_Indices, indices, 16);
    }
}

// True when the channel holds few enough distinct values for its pattern to come back: noisy channels never repeat,
// and looking them up would only cost a cache miss per search.
bool Worth_Remembering(const COLOR_FIT& fit, int channel)
{
    constexpr int kMostDistinct = 8;
    uint64_t seen[4] = {};
    int distinct = 0;
    for (int i = 0; i < 16; ++i)
    {
        const int v = fit.m_Row[channel][i];
        const uint64_t bit = uint64_t{1} << (v & 63);
        distinct += (seen[v >> 6] & bit) == 0 ? 1 : 0;
        seen[v >> 6] |= bit;
    }
    return distinct <= kMostDistinct;
}

// Search_Color_Indices through the memo (when there is one).
float Search_Color_Indices_Memo(COLOR_FIT& fit, int p, float bound, uint8_t* indices, DXT_MEMO* memo)
{
    if (memo == nullptr || !fit.m_Remember[p])
    {
        return Search_Color_Indices(fit, p, bound, indices);
    }
    uint32_t transparent_pixels = 0;
    for (int i = 0; i < 16; ++i)
    {
        transparent_pixels |= Is_Transparent_Pixel(fit, i) ? 1u << i : 0u;
    }
    const MEMO_KEY key = Make_Memo_Key(fit, p, 1, transparent_pixels);
    MEMO_ENTRY& entry = Memo_Slot(*memo, key);
    if (Memo_Matches(entry, key))
    {
        if (entry.m_Found != 0 && entry.m_Error < bound)
        {
            fit.m_A[p] = {entry.m_A, entry.m_A};
            fit.m_B[p] = {entry.m_B, entry.m_B};
            std::memcpy(indices, entry.m_Indices, 16);
            return entry.m_Error;
        }
        if (entry.m_Found != 0 || !(bound > entry.m_Error))
        {
            fit.m_A[p] = {fit.m_A[p].m_Lo, fit.m_A[p].m_Lo};
            fit.m_B[p] = {fit.m_B[p].m_Lo, fit.m_B[p].m_Lo};
            return bound;
        }
    }
    const float error = Search_Color_Indices(fit, p, bound, indices);
    const bool found = error < bound;
    Memo_Store(entry, key, found, found ? error : bound, fit.m_A[p].m_Lo, fit.m_B[p].m_Lo, found ? indices : nullptr);
    return error;
}

// Refine_Channel through the memo (when there is one).
float Refine_Channel_Memo(COLOR_FIT& fit, int q, float limit, const uint8_t* indices, DXT_MEMO* memo)
{
    if (memo == nullptr || !fit.m_Remember[q])
    {
        return Refine_Channel(fit, q, limit, indices);
    }
    uint32_t packed = 0;
    for (int i = 0; i < 16; ++i)
    {
        packed |= static_cast<uint32_t>(indices[i] & 3) << (2 * i);
    }
    const MEMO_KEY key = Make_Memo_Key(fit, q, 2, packed);
    MEMO_ENTRY& entry = Memo_Slot(*memo, key);
    if (Memo_Matches(entry, key))
    {
        if (entry.m_Found != 0 && entry.m_Error < limit)
        {
            fit.m_A[q] = {entry.m_A, entry.m_A};
            fit.m_B[q] = {entry.m_B, entry.m_B};
            return entry.m_Error;
        }
        if (entry.m_Found != 0 || !(limit > entry.m_Error))
        {
            fit.m_A[q] = {fit.m_A[q].m_Lo, fit.m_A[q].m_Lo};
            fit.m_B[q] = {fit.m_B[q].m_Lo, fit.m_B[q].m_Lo};
            return limit;
        }
    }
    const float error = Refine_Channel(fit, q, limit, indices);
    const bool found = error < limit;
    Memo_Store(entry, key, found, found ? error : limit, fit.m_A[q].m_Lo, fit.m_B[q].m_Lo, nullptr);
    return error;
}

// With the indices fixed, fits the two channels other than p one after the other (blue, green, red order).
// Returns the sum of the channels' final limits.
float Refine_Color_Endpoints(COLOR_FIT& fit, int p, float bound, const uint8_t* indices, DXT_MEMO* memo)
{
    float result = 0.0f;
    for (int q = 0; q < 3; ++q)
    {
        if (q != p)
        {
            result += Refine_Channel_Memo(fit, q, bound - result + 0.1f, indices, memo);
        }
    }
    return result;
}

void Pack_Color_Block(const int* a, const int* b, bool transparent, const uint8_t* chosen, uint8_t* out)
{
    // a and b are blue, green, red candidates already on their 5-6-5 steps.
    unsigned ca = static_cast<unsigned>(((a[2] & 0xF8) << 8) | ((a[1] & 0xFC) << 3) | (a[0] >> 3));
    unsigned cb = static_cast<unsigned>(((b[2] & 0xF8) << 8) | ((b[1] & 0xFC) << 3) | (b[0] >> 3));
    uint8_t indices[16];
    std::memcpy(indices, chosen, 16);
    if (!transparent && ca == cb)
    {
        // One colour: written like a three-colour block with every pixel on the first endpoint.
        std::memset(indices, 0, 16);
    }
    else if (!transparent && ca < cb)
    {
        // A four-colour block needs c0 > c1: swap the endpoints, and with them index 0/1 and 2/3.
        std::swap(ca, cb);
        for (uint8_t& k : indices)
        {
            k = static_cast<uint8_t>(k ^ 1);
        }
    }
    else if (transparent && ca > cb)
    {
        // A three-colour block needs c0 <= c1; the midpoint (2) and transparent (3) indices do not move.
        std::swap(ca, cb);
        for (uint8_t& k : indices)
        {
            if (k < 2)
            {
                k = static_cast<uint8_t>(k ^ 1);
            }
        }
    }
    Put_U16(out, ca);
    Put_U16(out + 2, cb);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        bits |= static_cast<uint32_t>(indices[i] & 3) << (2 * i);
    }
    for (int i = 0; i < 4; ++i)
    {
        out[4 + i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
    }
}

// True when all 16 pixels share one colour (alpha aside).
bool Single_Color(const uint8_t* pixels)
{
    for (int i = 1; i < 16; ++i)
    {
        if (std::memcmp(pixels, pixels + i * 4, 3) != 0)
        {
            return false;
        }
    }
    return true;
}

// Copies the 4 x 4 tile at (x, y); pixels past the level's edge repeat its last column and row.
void Gather_Block(const PIXEL_LEVEL& level, int32_t x, int32_t y, uint8_t* block)
{
    if (x + 4 <= level.m_Width && y + 4 <= level.m_Height)
    {
        for (int row = 0; row < 4; ++row)
        {
            std::memcpy(block + row * 16, Pixel_At(level, x, y + row), 16);
        }
        return;
    }
    for (int i = 0; i < 16; ++i)
    {
        const int32_t px = std::min(x + (i & 3), level.m_Width - 1);
        const int32_t py = std::min(y + (i >> 2), level.m_Height - 1);
        std::memcpy(block + i * 4, Pixel_At(level, px, py), 4);
    }
}

// The colour block coder; `memo` (full mode only) remembers the channel searches of earlier blocks of the image.
void Fit_Color_Block_Memo(const uint8_t* pixels, uint8_t* out, bool transparent, bool fast, DXT_MEMO* memo)
{
    COLOR_FIT fit{};
    fit.m_pPixels = pixels;
    fit.m_Transparent = transparent;
    for (int ch = 0; ch < 3 && memo != nullptr; ++ch)
    {
        for (int i = 0; i < 16; ++i)
        {
            fit.m_Row[ch][i] = pixels[i * 4 + ch];
        }
        fit.m_Remember[ch] = Worth_Remembering(fit, ch);
    }
    if (!fast && Single_Color(pixels))
    {
        // One colour: both endpoints on its nearest 5-6-5 colour, every pixel on the first endpoint (transparent
        // pixels of a three-colour block on index 3), so one colour gives equal endpoints. The search below would
        // give unequal ones, the refined channels stopping short of the top of their ranges: a flat white area
        // would decode as (247, 251, 255), a visibly tinted colour where the format holds white exactly.
        int color[3];
        for (int ch = 0; ch < 3; ++ch)
        {
            color[ch] = Nearest_Candidate(pixels[ch], ch);
        }
        uint8_t indices[16];
        for (int i = 0; i < 16; ++i)
        {
            indices[i] = transparent && pixels[i * 4 + 3] < 128 ? 3 : 0;
        }
        Pack_Color_Block(color, color, transparent, indices, out);
        return;
    }

    const int margin = fast ? 0 : kColorMargin;
    CHANNEL_RANGE start_a[3];
    CHANNEL_RANGE start_b[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        int lo = 255;
        int hi = 0;
        for (int i = 0; i < 16; ++i)
        {
            lo = std::min<int>(lo, pixels[i * 4 + ch]);
            hi = std::max<int>(hi, pixels[i * 4 + ch]);
        }
        if (fast)
        {
            start_a[ch] = {lo & kMask[ch], lo & kMask[ch]};
            start_b[ch] = {hi & kMask[ch], hi & kMask[ch]};
            continue;
        }
        start_a[ch].m_Lo = lo - margin <= 0 ? 0 : ((lo - margin) & kMask[ch]);
        start_a[ch].m_Hi = std::min(lo + margin, 255) & kMask[ch];
        start_b[ch].m_Lo = hi - margin <= 0 ? 0 : ((hi - margin) & kMask[ch]);
        start_b[ch].m_Hi = std::min(hi + margin, 255) & kMask[ch];
    }

    float best = kFirstBound;
    int best_a[3] = {start_a[0].m_Lo, start_a[1].m_Lo, start_a[2].m_Lo};
    int best_b[3] = {start_b[0].m_Lo, start_b[1].m_Lo, start_b[2].m_Lo};
    uint8_t best_indices[16] = {};
    for (int p = 0; p < 3; ++p)
    {
        std::memcpy(fit.m_A, start_a, sizeof(start_a));
        std::memcpy(fit.m_B, start_b, sizeof(start_b));
        uint8_t indices[16] = {};
        const float e1 = Search_Color_Indices_Memo(fit, p, best, indices, memo);
        if (!(e1 < best))
        {
            // No pair of this channel beats the best block: the refinement only adds to e1, so the pass loses.
            continue;
        }
        const float e2 = Refine_Color_Endpoints(fit, p, best - e1, indices, memo);
        if (e1 + e2 < best)
        {
            best = e1 + e2;
            for (int ch = 0; ch < 3; ++ch)
            {
                best_a[ch] = fit.m_A[ch].m_Lo;
                best_b[ch] = fit.m_B[ch].m_Lo;
            }
            std::memcpy(best_indices, indices, 16);
        }
    }
    Pack_Color_Block(best_a, best_b, transparent, best_indices, out);
}

int32_t Compressed_Level_Count(const PIXEL_IMAGE& image, int32_t request_levels)
{
    return request_levels == 1 ? 1 : image.m_LevelCount;
}

int Compress_DXT(uint32_t format, const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out,
                 size_t out_size, const ENCODER_LOG* log)
{
    const char* caption_format = format == kFormatDXT1   ? "DXT1 compression...%s"
                                 : format == kFormatDXT3 ? "DXT3 compression...%s"
                                                         : "DXT5 compression...%s";
    // A level smaller than one block is not compressed: the converter keeps the image as it is, which is no
    // failure to report.
    if (request.m_Width < 4 || request.m_Height < 4)
        return kEncoderBadSize;
    if (int code = Check_Pixel_Image(image, log, "DXT compression"); code != kEncoderOk)
    {
        return code;
    }
    if (image.m_pLevels[0].m_Width != request.m_Width || image.m_pLevels[0].m_Height != request.m_Height)
    {
        Log_Line(log, "Error : DXT compression expected a %d x %d source, found %d x %d",
                 static_cast<int>(request.m_Width), static_cast<int>(request.m_Height),
                 static_cast<int>(image.m_pLevels[0].m_Width), static_cast<int>(image.m_pLevels[0].m_Height));
        return kEncoderBadSize;
    }
    const size_t needed = Dxt_Image_Size(format, image, request.m_Levels);
    if (out == nullptr || out_size < needed)
    {
        Log_Line(log, "Error : DXT compression needs %zu output bytes, found %zu", needed,
                 out == nullptr ? size_t{0} : out_size);
        return kEncoderBadArgument;
    }

    const bool fast = Request_Fast(request);
    const bool allow_transparent = format == kFormatDXT1 && image.m_AlphaType != kAlphaOpaque;
    const int32_t levels = Compressed_Level_Count(image, request.m_Levels);
    char caption[192];
    Make_Caption(caption, sizeof(caption), caption_format, image.m_pName);

    int64_t total = static_cast<int64_t>(request.m_Width) * request.m_Height;
    if (levels > 1)
    {
        total = total * 4 / 3;
    }
    int64_t done = 0;
    int last_shown = format == kFormatDXT5 ? -1 : 0;
    int64_t next_change = 0;

    // Full mode remembers channel searches across the image's blocks; without the memory it searches every block.
    std::unique_ptr<DXT_MEMO> memo = fast ? nullptr : Make_Memo(image);
    uint8_t* cursor = out;
    for (int32_t l = 0; l < levels; ++l)
    {
        // A level is at least one pixel on each side, as the core stores it: a non-square chain's last levels,
        // whose shorter side halves to 0, are coded from that one row or column. Walking only below side >> l
        // would write no block there and leave those levels' storage black.
        const PIXEL_LEVEL& level = image.m_pLevels[l];
        for (int32_t y = 0; y < level.m_Height; y += 4)
        {
            for (int32_t x = 0; x < level.m_Width; x += 4)
            {
                uint8_t block[64];
                Gather_Block(level, x, y, block);
                if (format == kFormatDXT1)
                {
                    bool transparent = false;
                    if (allow_transparent)
                    {
                        for (int i = 0; i < 16 && !transparent; ++i)
                        {
                            transparent = block[i * 4 + 3] < 128;
                        }
                    }
                    Fit_Color_Block_Memo(block, cursor, transparent, fast, memo.get());
                    cursor += 8;
                }
                else
                {
                    if (format == kFormatDXT3)
                    {
                        Pack_Explicit_Alpha(block, cursor);
                    }
                    else
                    {
                        Fit_Alpha_Block(block, cursor, fast);
                    }
                    Fit_Color_Block_Memo(block, cursor + 8, false, fast, memo.get());
                    cursor += 16;
                }

                done += 16;
                // The percentage only changes at thresholds: it is recomputed when `done` reaches the next one.
                if (done >= next_change)
                {
                    const int pct = total > 0 ? static_cast<int>(done * 100 / total) : 100;
                    next_change = total > 0 ? ((static_cast<int64_t>(pct) + 1) * total + 99) / 100 : INT64_MAX;
                    if (pct != last_shown)
                    {
                        Log_Printf(log, "%s (%i%%)", caption, pct);
                        last_shown = pct;
                    }
                }
                if (Log_Broken(log))
                {
                    return kEncoderCancelled;
                }
            }
        }
    }
    return kEncoderOk;
}
} // namespace

size_t Dxt_Image_Size(uint32_t format, const PIXEL_IMAGE& image, int32_t request_levels)
{
    size_t block_bytes = 0;
    if (format == kFormatDXT1)
    {
        block_bytes = 8;
    }
    else if (format == kFormatDXT3 || format == kFormatDXT5)
    {
        block_bytes = 16;
    }
    if (block_bytes == 0 || image.m_pLevels == nullptr || image.m_LevelCount < 1)
    {
        return 0;
    }
    size_t size = 0;
    const int32_t levels = Compressed_Level_Count(image, request_levels);
    for (int32_t l = 0; l < levels; ++l)
    {
        const PIXEL_LEVEL& level = image.m_pLevels[l];
        if (level.m_Width < 1 || level.m_Height < 1)
        {
            return 0;
        }
        size +=
            static_cast<size_t>((level.m_Width + 3) / 4) * static_cast<size_t>((level.m_Height + 3) / 4) * block_bytes;
    }
    return size;
}

void Fit_Color_Block(const uint8_t* pixels, uint8_t* out, bool transparent, bool fast)
{
    Fit_Color_Block_Memo(pixels, out, transparent, fast, nullptr);
}

int Compress_DXT1(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out, size_t out_size,
                  const ENCODER_LOG* log)
{
    return Compress_DXT(kFormatDXT1, image, request, out, out_size, log);
}

int Compress_DXT3(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out, size_t out_size,
                  const ENCODER_LOG* log)
{
    return Compress_DXT(kFormatDXT3, image, request, out, out_size, log);
}

int Compress_DXT5(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out, size_t out_size,
                  const ENCODER_LOG* log)
{
    return Compress_DXT(kFormatDXT5, image, request, out, out_size, log);
}
} // namespace zpx_tools
