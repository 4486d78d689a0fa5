// Wu's colour quantizer as published: a 33 x 33 x 33 histogram (index 0 of each axis is the zero margin of the
// cumulative sums), moments turned cumulative, then K - 1 greedy cuts of the box with the largest variance.
#include "texture/PaletteMedianCut.h"

#include "texture/PaletteOptimize.h"

#include <cstring>
#include <new>
#include <vector>

namespace zpx_tools
{
namespace
{
// Builds a palette by cutting the colour cube into boxes and averaging the pixels in each box.
// Palette_Median_Cut feeds the pixels to WU_STATE::Add, then Cumulate turns the histogram into
// running sums, from which Vol reads the total of any box in eight lookups. Cut uses Maximize to
// pick a plane, and Var ranks the boxes to choose the next one to cut. Add works on plain counts
// and Vol on running sums, so Cumulate must run exactly once, between the two.
constexpr int kSide = 33;
constexpr int kCells = kSide * kSide * kSide; // 35937
enum : int
{
    kRed = 2,
    kGreen = 1,
    kBlue = 0
};

// Blue varies fastest: one step in blue moves the index by 1, in green by 33 and in red by 1089.
inline int Cell_Index(int r, int g, int b)
{
    return r * kSide * kSide + g * kSide + b;
}

// Exclusive lower bounds let two neighbouring boxes share a number without sharing a cell, and let
// Vol subtract the table entry at the bound itself. Bounds 0 and 32 cover cells 1 to 32. The
// volume counts cells, not pixels.
struct WU_BOX
{
    int m_R0, m_R1; // lower bounds exclusive, upper bounds inclusive
    int m_G0, m_G1;
    int m_B0, m_B1;
    int m_Volume;
};

// Holds, per cell, the pixel count, the sums of red, green and blue, and the sum of squared
// lengths. After Cumulate an entry covers all cells up to and including its own on the three axes.
struct WU_STATE
{
    std::vector<int64_t> m_Wt, m_Mr, m_Mg, m_Mb;
    std::vector<float> m_M2;

    bool Allocate()
    {
        try
        {
            m_Wt.assign(kCells, 0);
            m_Mr.assign(kCells, 0);
            m_Mg.assign(kCells, 0);
            m_Mb.assign(kCells, 0);
            m_M2.assign(kCells, 0.0f);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }

    void Add(int r, int g, int b)
    {
        // Dropping three bits and adding 1 maps 0..255 to cells 1..32, leaving index 0 empty; 200
        // goes to cell 26. The sums keep the full 8-bit values, so box averages are finer than the
        // cell grid.
        const int index = Cell_Index((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1);
        ++m_Wt[index];
        m_Mr[index] += r;
        m_Mg[index] += g;
        m_Mb[index] += b;
        m_M2[index] += static_cast<float>(r * r + g * g + b * b);
    }

    void Cumulate()
    {
        for (int r = 1; r < kSide; ++r)
        {
            // The area arrays restart for each red plane. Entry b gathers the plane's cells with
            // green up to g and blue up to b, while the line sums restart for each green row.
            int64_t area[kSide] = {}, area_r[kSide] = {}, area_g[kSide] = {}, area_b[kSide] = {};
            float area2[kSide] = {};
            for (int g = 1; g < kSide; ++g)
            {
                int64_t line = 0, line_r = 0, line_g = 0, line_b = 0;
                float line2 = 0.0f;
                for (int b = 1; b < kSide; ++b)
                {
                    const int i1 = Cell_Index(r, g, b);
                    // The tables are converted in place, so the cell's own value has to be read
                    // here before the running sum overwrites it below.
                    line += m_Wt[i1];
                    line_r += m_Mr[i1];
                    line_g += m_Mg[i1];
                    line_b += m_Mb[i1];
                    line2 += m_M2[i1];
                    area[b] += line;
                    area_r[b] += line_r;
                    area_g[b] += line_g;
                    area_b[b] += line_b;
                    area2[b] += line2;
                    // The same cell one red plane lower is already cumulative, so adding this
                    // plane's area completes the sum. For r = 1 it lies in the zero margin.
                    const int i2 = i1 - kSide * kSide;
                    m_Wt[i1] = m_Wt[i2] + area[b];
                    m_Mr[i1] = m_Mr[i2] + area_r[b];
                    m_Mg[i1] = m_Mg[i2] + area_g[b];
                    m_Mb[i1] = m_Mb[i2] + area_b[b];
                    m_M2[i1] = m_M2[i2] + area2[b];
                }
            }
        }
    }
};

template <typename T> T Vol(const WU_BOX& c, const std::vector<T>& m)
{
    // Inclusion and exclusion over the eight corners. Along one axis, a box with bounds 3 and 7
    // would be m[7] - m[3], the sum of cells 4 to 7; three axes apply that difference three times.
    // The cost does not depend on the box size.
    return m[Cell_Index(c.m_R1, c.m_G1, c.m_B1)] - m[Cell_Index(c.m_R1, c.m_G1, c.m_B0)] -
           m[Cell_Index(c.m_R1, c.m_G0, c.m_B1)] + m[Cell_Index(c.m_R1, c.m_G0, c.m_B0)] -
           m[Cell_Index(c.m_R0, c.m_G1, c.m_B1)] + m[Cell_Index(c.m_R0, c.m_G1, c.m_B0)] +
           m[Cell_Index(c.m_R0, c.m_G0, c.m_B1)] - m[Cell_Index(c.m_R0, c.m_G0, c.m_B0)];
}

// The part of Vol that does not depend on the box's upper bound along `dir`.
int64_t Bottom(const WU_BOX& c, int dir, const std::vector<int64_t>& m)
{
    switch (dir)
    {
    case kRed:
        return -m[Cell_Index(c.m_R0, c.m_G1, c.m_B1)] + m[Cell_Index(c.m_R0, c.m_G1, c.m_B0)] +
               m[Cell_Index(c.m_R0, c.m_G0, c.m_B1)] - m[Cell_Index(c.m_R0, c.m_G0, c.m_B0)];
    case kGreen:
        return -m[Cell_Index(c.m_R1, c.m_G0, c.m_B1)] + m[Cell_Index(c.m_R1, c.m_G0, c.m_B0)] +
               m[Cell_Index(c.m_R0, c.m_G0, c.m_B1)] - m[Cell_Index(c.m_R0, c.m_G0, c.m_B0)];
    default:
        return -m[Cell_Index(c.m_R1, c.m_G1, c.m_B0)] + m[Cell_Index(c.m_R1, c.m_G0, c.m_B0)] +
               m[Cell_Index(c.m_R0, c.m_G1, c.m_B0)] - m[Cell_Index(c.m_R0, c.m_G0, c.m_B0)];
    }
}

// The rest of Vol with `pos` in place of the upper bound along `dir`.
int64_t Top(const WU_BOX& c, int dir, int pos, const std::vector<int64_t>& m)
{
    switch (dir)
    {
    case kRed:
        return m[Cell_Index(pos, c.m_G1, c.m_B1)] - m[Cell_Index(pos, c.m_G1, c.m_B0)] -
               m[Cell_Index(pos, c.m_G0, c.m_B1)] + m[Cell_Index(pos, c.m_G0, c.m_B0)];
    case kGreen:
        return m[Cell_Index(c.m_R1, pos, c.m_B1)] - m[Cell_Index(c.m_R1, pos, c.m_B0)] -
               m[Cell_Index(c.m_R0, pos, c.m_B1)] + m[Cell_Index(c.m_R0, pos, c.m_B0)];
    default:
        return m[Cell_Index(c.m_R1, c.m_G1, pos)] - m[Cell_Index(c.m_R1, c.m_G0, pos)] -
               m[Cell_Index(c.m_R0, c.m_G1, pos)] + m[Cell_Index(c.m_R0, c.m_G0, pos)];
    }
}

// Weighted variance of a box (times the pixel count, as in the published code).
float Var(const WU_STATE& s, const WU_BOX& c)
{
    // Uses the sum of squares minus the squared sum over the count: values 10 and 20 in one
    // channel give 500 - 900 / 2 = 50. The box must hold pixels, or this divides by zero; a
    // successful Cut leaves pixels in both boxes.
    const float dr = static_cast<float>(Vol(c, s.m_Mr));
    const float dg = static_cast<float>(Vol(c, s.m_Mg));
    const float db = static_cast<float>(Vol(c, s.m_Mb));
    const float xx = Vol(c, s.m_M2);
    return xx - (dr * dr + dg * dg + db * db) / static_cast<float>(Vol(c, s.m_Wt));
}

// Best plane along `dir`: the largest sum over both parts of |moment sums|^2 / count; parts without pixels are
// never cut off.
float Maximize(const WU_STATE& s, const WU_BOX& c, int dir, int first, int last, int* cut, int64_t whole_r,
               int64_t whole_g, int64_t whole_b, int64_t whole_w)
{
    // Vol equals Bottom plus Top taken at the upper bound. Bottom does not change with the plane,
    // so it is computed once and each candidate costs four lookups per table.
    const int64_t base_r = Bottom(c, dir, s.m_Mr);
    const int64_t base_g = Bottom(c, dir, s.m_Mg);
    const int64_t base_b = Bottom(c, dir, s.m_Mb);
    const int64_t base_w = Bottom(c, dir, s.m_Wt);
    float max = 0.0f;
    *cut = -1;
    // Planes run from just above the lower bound to just below the upper one, so both parts keep
    // at least one cell of thickness. A box one cell thick along this axis has no candidates and
    // returns 0 with the cut at -1.
    for (int i = first; i < last; ++i)
    {
        int64_t half_r = base_r + Top(c, dir, i, s.m_Mr);
        int64_t half_g = base_g + Top(c, dir, i, s.m_Mg);
        int64_t half_b = base_b + Top(c, dir, i, s.m_Mb);
        int64_t half_w = base_w + Top(c, dir, i, s.m_Wt);
        if (half_w == 0)
        {
            continue;
        }
        // The sum of squares is the same for any plane, so the largest total here means the
        // smallest summed variance. For values 10, 10 and 20, splitting off the 20 gives 400 / 2 +
        // 400 = 600, while splitting off one 10 gives 100 + 900 / 2 = 550.
        float temp = (static_cast<float>(half_r) * static_cast<float>(half_r) +
                      static_cast<float>(half_g) * static_cast<float>(half_g) +
                      static_cast<float>(half_b) * static_cast<float>(half_b)) /
                     static_cast<float>(half_w);
        half_r = whole_r - half_r;
        half_g = whole_g - half_g;
        half_b = whole_b - half_b;
        half_w = whole_w - half_w;
        if (half_w == 0)
        {
            continue;
        }
        temp += (static_cast<float>(half_r) * static_cast<float>(half_r) +
                 static_cast<float>(half_g) * static_cast<float>(half_g) +
                 static_cast<float>(half_b) * static_cast<float>(half_b)) /
                static_cast<float>(half_w);
        if (temp > max)
        {
            max = temp;
            *cut = i;
        }
    }
    return max;
}

// Splits set1 in place: it keeps the lower part and set2 receives the upper one. When no plane
// leaves pixels on both sides with a positive score, it returns false and changes neither box.
bool Cut(const WU_STATE& s, WU_BOX& set1, WU_BOX& set2)
{
    const int64_t whole_r = Vol(set1, s.m_Mr);
    const int64_t whole_g = Vol(set1, s.m_Mg);
    const int64_t whole_b = Vol(set1, s.m_Mb);
    const int64_t whole_w = Vol(set1, s.m_Wt);
    int cut_r = -1;
    int cut_g = -1;
    int cut_b = -1;
    const float max_r = Maximize(s, set1, kRed, set1.m_R0 + 1, set1.m_R1, &cut_r, whole_r, whole_g, whole_b, whole_w);
    const float max_g = Maximize(s, set1, kGreen, set1.m_G0 + 1, set1.m_G1, &cut_g, whole_r, whole_g, whole_b, whole_w);
    const float max_b = Maximize(s, set1, kBlue, set1.m_B0 + 1, set1.m_B1, &cut_b, whole_r, whole_g, whole_b, whole_w);

    int dir;
    if (max_r >= max_g && max_r >= max_b)
    {
        dir = kRed;
        // Testing red alone is enough. If no axis has a plane, all three maxima are 0 and the tie
        // goes to red; green or blue is reached only with a maximum above 0, which means its cut
        // was set.
        if (cut_r < 0)
        {
            return false;
        }
    }
    else if (max_g >= max_r && max_g >= max_b)
    {
        dir = kGreen;
    }
    else
    {
        dir = kBlue;
    }

    set2.m_R1 = set1.m_R1;
    set2.m_G1 = set1.m_G1;
    set2.m_B1 = set1.m_B1;
    switch (dir)
    {
    case kRed:
        // The plane becomes set1's inclusive upper bound and set2's exclusive lower bound. Cutting
        // 0..32 at 12 leaves 12 planes of cells in set1 and 20 in set2.
        set2.m_R0 = set1.m_R1 = cut_r;
        set2.m_G0 = set1.m_G0;
        set2.m_B0 = set1.m_B0;
        break;
    case kGreen:
        set2.m_G0 = set1.m_G1 = cut_g;
        set2.m_R0 = set1.m_R0;
        set2.m_B0 = set1.m_B0;
        break;
    default:
        set2.m_B0 = set1.m_B1 = cut_b;
        set2.m_R0 = set1.m_R0;
        set2.m_G0 = set1.m_G0;
        break;
    }
    set1.m_Volume = (set1.m_R1 - set1.m_R0) * (set1.m_G1 - set1.m_G0) * (set1.m_B1 - set1.m_B0);
    set2.m_Volume = (set2.m_R1 - set2.m_R0) * (set2.m_G1 - set2.m_G0) * (set2.m_B1 - set2.m_B0);
    return true;
}
} // namespace

int Palette_Median_Cut(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, PALETTE_IMAGE* result,
                       float* error, const ENCODER_LOG* log)
{
    if (int code = Begin_Palette_Image(image, request, result, log, "Palette_Median_Cut"); code != kEncoderOk)
    {
        return code;
    }
    const uint32_t format = result->m_Format;
    const bool one_bit_alpha = image.m_AlphaType == kAlphaOneBit;
    const int entries = Palette_Entry_Count(format);
    // One-bit alpha holds back the last entry, leaving 255 or 15 boxes, so no box number can
    // collide with the transparent entry.
    int k_colors = one_bit_alpha ? entries - 1 : entries;

    char caption[192];
    Make_Caption(caption, sizeof(caption), "MedianCut palette...%s", image.m_pName);

    WU_STATE state;
    std::vector<uint8_t> tag;
    try
    {
        tag.assign(kCells, 0);
    }
    catch (const std::bad_alloc&)
    {
        tag.clear();
    }
    if (!state.Allocate() || tag.empty())
    {
        Log_Line(log, "Error : Palette_Median_Cut: no memory for the colour histogram");
        return kEncoderNoMemory;
    }

    // Histogram of every pixel of every level, transparent ones included.
    for (int32_t l = 0; l < result->m_LevelCount; ++l)
    {
        const PIXEL_LEVEL& level = image.m_pLevels[l];
        for (int32_t y = 0; y < level.m_Height; ++y)
        {
            for (int32_t x = 0; x < level.m_Width; ++x)
            {
                const uint8_t* pixel = Pixel_At(level, x, y);
                // Pixels are stored blue, green, red, while Add takes red first.
                state.Add(pixel[2], pixel[1], pixel[0]);
            }
        }
    }
    state.Cumulate();

    std::vector<WU_BOX> boxes(static_cast<size_t>(k_colors));
    std::vector<float> variance(static_cast<size_t>(k_colors), 0.0f);
    boxes[0] = {0, 32, 0, 32, 0, 32, 32 * 32 * 32};
    int next = 0;
    for (int i = 1; i < k_colors; ++i)
    {
        Log_Printf(log, "%s (%i%%)", caption, 100 * i / k_colors);
        if (Cut(state, boxes[static_cast<size_t>(next)], boxes[static_cast<size_t>(i)]))
        {
            // A box of one cell cannot be cut again.
            variance[static_cast<size_t>(next)] =
                boxes[static_cast<size_t>(next)].m_Volume > 1 ? Var(state, boxes[static_cast<size_t>(next)]) : 0.0f;
            variance[static_cast<size_t>(i)] =
                boxes[static_cast<size_t>(i)].m_Volume > 1 ? Var(state, boxes[static_cast<size_t>(i)]) : 0.0f;
        }
        else
        {
            // A variance of 0 keeps this box from being picked again, since the search below ends
            // the loop when its best value is not above 0.
            variance[static_cast<size_t>(next)] = 0.0f;
            --i; // box i was not made; try again with the next box
        }
        next = 0;
        float temp = variance[0];
        for (int k = 1; k <= i; ++k)
        {
            if (variance[static_cast<size_t>(k)] > temp)
            {
                temp = variance[static_cast<size_t>(k)];
                next = k;
            }
        }
        // No remaining box can be split usefully. Boxes 0 to i exist, hence i + 1 colours: for an
        // image of a single colour the first Cut fails, i drops to 0 and one colour remains.
        if (temp <= 0.0f)
        {
            k_colors = i + 1;
            break;
        }
    }

    // Box colours in box order; entries of boxes never made stay black with alpha 255.
    uint8_t* palette = result->m_Palette;
    for (int e = 0; e < entries; ++e)
    {
        palette[e * 4 + 0] = 0;
        palette[e * 4 + 1] = 0;
        palette[e * 4 + 2] = 0;
        palette[e * 4 + 3] = 255;
    }
    for (int k = 0; k < k_colors; ++k)
    {
        const WU_BOX& box = boxes[static_cast<size_t>(k)];
        for (int r = box.m_R0 + 1; r <= box.m_R1; ++r)
        {
            for (int g = box.m_G0 + 1; g <= box.m_G1; ++g)
            {
                for (int b = box.m_B0 + 1; b <= box.m_B1; ++b)
                {
                    // The boxes divide the cube without overlap, so each cell from 1 to 32 on
                    // every axis gets exactly one box number, even if no pixel fell into it.
                    tag[static_cast<size_t>(Cell_Index(r, g, b))] = static_cast<uint8_t>(k);
                }
            }
        }
        const int64_t weight = Vol(box, state.m_Wt);
        if (weight != 0)
        {
            // The division truncates: reds 10, 20 and 21 give 51 / 3 = 17, and a mean of 17.9
            // would also be stored as 17.
            palette[k * 4 + 2] = static_cast<uint8_t>(Vol(box, state.m_Mr) / weight);
            palette[k * 4 + 1] = static_cast<uint8_t>(Vol(box, state.m_Mg) / weight);
            palette[k * 4 + 0] = static_cast<uint8_t>(Vol(box, state.m_Mb) / weight);
        }
    }
    const int transparent_entry = entries - 1;
    if (one_bit_alpha)
    {
        // This has to follow the fill above, which gave the entry an alpha of 255.
        std::memset(palette + transparent_entry * 4, 0, 4);
    }

    if (request.m_Optimise != 0)
    {
        const float e = Optimize_Palette(image, result, request.m_Dither != 0, 10, log);
        if (error != nullptr)
        {
            *error = e;
        }
    }
    else if (request.m_Dither != 0)
    {
        const float e = Optimize_Palette(image, result, true, 0, log);
        if (error != nullptr)
        {
            *error = e;
        }
    }
    else
    {
        for (int32_t l = 0; l < result->m_LevelCount; ++l)
        {
            const PIXEL_LEVEL& level = image.m_pLevels[l];
            uint8_t* indices = result->m_pIndices + Palette_Level_Offset(format, image, l);
            for (int32_t y = 0; y < level.m_Height; ++y)
            {
                for (int32_t x = 0; x < level.m_Width; ++x)
                {
                    const uint8_t* pixel = Pixel_At(level, x, y);
                    // The shift and the offset must match those in WU_STATE::Add, or pixels would
                    // be looked up in cells of another box. No colour distance is computed on this
                    // path.
                    unsigned k = tag[static_cast<size_t>(
                        Cell_Index((pixel[2] >> 3) + 1, (pixel[1] >> 3) + 1, (pixel[0] >> 3) + 1))];
                    // Alpha 127 counts as transparent and 128 as opaque.
                    if (one_bit_alpha && pixel[3] < 128)
                    {
                        k = static_cast<unsigned>(transparent_entry);
                    }
                    Put_Palette_Index(format, indices,
                                      static_cast<size_t>(y) * Palette_Row_Positions(format, level.m_Width) +
                                          static_cast<size_t>(x),
                                      k);
                }
            }
        }
    }
    return kEncoderOk;
}
} // namespace zpx_tools
