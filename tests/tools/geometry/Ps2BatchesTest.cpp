// PlayStation 2 batches over command lists made here: batch sizes, repeated entries, windows, shifts, codes.
#include "geometry/Ps2Batches.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace zpx_geometry;

// Feeds hand-made command, index and coordinate streams to Ps2_Batches and checks the batch sizes,
// entries, coordinates and return codes. A test fills a PRIMITIVE, Convert passes its three arrays
// on with the settings and Query, and Query answers from the TEXTURE_SIZE given as context. An
// entry holds a vertex in its low 16 bits and a coordinate index in its high 16. Tests reuse one
// PS2_OUTPUT over several calls, so they count on a call replacing the earlier result.
struct PRIMITIVE
{
    std::vector<PS2_COMMAND> Commands;
    std::vector<uint32_t> Indices;
    std::vector<float> Uv;
};

// A strip of n entries: vertex i, coordinate i with u = i * step.
void Add_Strip(PRIMITIVE& p, int n, float step = 0.0f)
{
    // Op 5 keeps its entry count in the index stream, ahead of the entries: a strip of 4 gives the
    // command {5, 1} and five index words.
    p.Commands.push_back({5, 1});
    p.Indices.push_back(uint32_t(n));
    for (int i = 0; i < n; ++i)
    {
        // Taken before the pushes below, Uv.size() / 2 is the index of the pair about to be added.
        p.Indices.push_back(uint32_t(i) | uint32_t(p.Uv.size() / 2) << 16);
        p.Uv.push_back(float(i) * step);
        p.Uv.push_back(0.0f);
    }
}

struct TEXTURE_SIZE
{
    int Size;
    bool Clamp_U;
};

int Query(void* context, intptr_t, PS2_TEXTURE* texture)
{
    const auto* size = static_cast<const TEXTURE_SIZE*>(context);
    // A negative size plays a texture that fails to load; size 0 succeeds but describes an empty
    // image.
    if (size->Size < 0)
        return 4;
    *texture = {true, size->Size, size->Size, size->Clamp_U, false};
    return 0;
}

int Convert(const PRIMITIVE& p, int m, float x, PS2_OUTPUT& out, TEXTURE_SIZE size = {256, false})
{
    PS2_SETTINGS settings;
    settings.Max_Entries = m;
    settings.Max_Uv = x;
    return Ps2_Batches(p.Commands.data(), p.Commands.size(), p.Indices.data(), p.Indices.size(), p.Uv.data(),
                       p.Uv.size() / 2, settings, Query, &size, out);
}

std::vector<intptr_t> Batch_Sizes(const PS2_OUTPUT& out)
{
    std::vector<intptr_t> sizes;
    // Only steps with Add set carry an entry count in Value.
    for (const PS2_STEP& step : out.Steps)
        if (step.Add)
            sizes.push_back(step.Value);
    return sizes;
}

TEST(Ps2BatchesTest, StripsAndListsAreCutToTheBatchSize)
{
    struct Case
    {
        const char* Name;
        int32_t Op;
        int Entries;
        int M;
        std::vector<intptr_t> Batches;
    };
    // Strip batches overlap by two entries: 120 entries become 0-55, 54-109 and 108-119. M 57
    // still gives 56, since an odd length would start the next batch at an odd place. Lists have
    // no overlap and are cut at whole primitives, so M 56 gives 54 for triangles.
    const Case cases[] = {
        {"strip of 120, M 56", 5, 120, 56, {56, 56, 12}},
        {"strip of 120, M 57", 5, 120, 57, {56, 56, 12}},
        {"strip of 56", 5, 56, 56, {56}},
        {"strip of 111: the last batch stays within M", 5, 111, 56, {56, 56, 3}},
        {"strip of 10, M 4", 5, 10, 4, {4, 4, 4, 4}},
        {"triangle list of 60", 4, 60, 56, {54, 6}},
        {"quad list of 60", 0x10, 60, 56, {56, 4}},
        {"triangle list of 9, M 4", 4, 9, 4, {3, 3, 3}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        PRIMITIVE p;
        if (test.Op == 5)
            Add_Strip(p, test.Entries);
        else
        {
            // Lists hold the entry count in the command itself, so no count word goes into the
            // index stream.
            p.Commands.push_back({test.Op, test.Entries});
            for (int i = 0; i < test.Entries; ++i)
                p.Indices.push_back(uint32_t(i));
        }
        PS2_OUTPUT out;
        ASSERT_EQ(Convert(p, test.M, 2048.0f, out), PS2_OK);
        EXPECT_EQ(Batch_Sizes(out), test.Batches);
        if (test.Op != 5)
            continue;
        // Each later batch repeats the two entries before it, so every source triangle is drawn once with the
        // winding of its place: batches start at even places.
        size_t next = 0, source = 0;
        for (size_t b = 0; b < test.Batches.size(); ++b)
        {
            size_t n = size_t(test.Batches[b]);
            // source is the end of the previous batch: after entries 0 to 55 it is 56, and the
            // next batch starts at 54.
            size_t start = b == 0 ? 0 : source - 2;
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(out.Entries[next + i] & 0xffff, start + i);
            EXPECT_EQ(start % 2, 0u);
            source = start + n;
            next += n;
        }
        EXPECT_EQ(source, size_t(test.Entries));
    }
}

TEST(Ps2BatchesTest, TexturedBatchesFitTheWindowAndAreCentred)
{
    // 256 texels, X 2048: room in u is (2047 + 2048) / 256 - 1 = 14.99609375.
    PRIMITIVE fits;
    // Op 0x80 makes the converter ask Query for a texture; the window in u and v matters only with
    // one.
    fits.Commands.push_back({0x80, 1});
    Add_Strip(fits, 30, 0.1f); // spans 2.9
    PS2_OUTPUT out;
    ASSERT_EQ(Convert(fits, 56, 2048.0f, out), PS2_OK);
    EXPECT_EQ(Batch_Sizes(out), (std::vector<intptr_t>{30}));

    PRIMITIVE far;
    far.Commands.push_back({0x80, 1});
    Add_Strip(far, 6, 0.1f);
    for (size_t i = 0; i < far.Uv.size(); i += 2)
        far.Uv[i] += 10.0f; // 10.0 to 10.5: centre 10.25, shift -10
    ASSERT_EQ(Convert(far, 56, 2048.0f, out), PS2_OK);
    // Coordinates are read through the entry's high half, because a shift may give an entry a new
    // coordinate index.
    for (size_t i = 0; i < out.Entries.size(); ++i)
        EXPECT_NEAR(out.Uv[2 * (out.Entries[i] >> 16)], 0.1 * double(i), 1e-5);
    ASSERT_EQ(Convert(far, 56, 2048.0f, out, {256, true}), PS2_OK) << "clamped u: no shift";
    for (size_t i = 0; i < out.Entries.size(); ++i)
        EXPECT_NEAR(out.Uv[2 * (out.Entries[i] >> 16)], 10.0 + 0.1 * double(i), 1e-5);

    // Too wide for one batch: cut where the extent would leave the window, each batch centred.
    PRIMITIVE wide;
    wide.Commands.push_back({0x80, 1});
    Add_Strip(wide, 40, 1.0f); // u 0 to 39; X 64 on 16 texels: room (127 / 16) - 1 = 6.9375
    ASSERT_EQ(Convert(wide, 56, 64.0f, out, {16, false}), PS2_OK);
    size_t next = 0;
    for (intptr_t n : Batch_Sizes(out))
    {
        float lo = 1e9f, hi = -1e9f;
        for (intptr_t i = 0; i < n; ++i)
        {
            float u = out.Uv[2 * (out.Entries[next + size_t(i)] >> 16)];
            lo = std::min(lo, u);
            hi = std::max(hi, u);
        }
        EXPECT_LE(hi - lo, 6.9375f);
        // Shifts are whole numbers, so up to half a unit can remain: u 10 to 15 has its centre at
        // 12.5, and moving by 12 or 13 leaves 0.5.
        EXPECT_LE(std::fabs(hi + lo) / 2, 0.5f);
        EXPECT_LE(n, 8);
        next += size_t(n);
    }
}

TEST(Ps2BatchesTest, StateCommandsAreCarriedAndOthersDropped)
{
    PRIMITIVE p;
    // The fifth op is 0x10080: with a bit set above the low half it must not pass for 0x80.
    p.Commands = {{0x90, 7}, {0x1000, 0x00060005}, {0x2000, 3}, {0x4000, 2}, {0x80 | 1 << 16, 9}, {0x77, 1}};
    Add_Strip(p, 4);
    PS2_OUTPUT out;
    ASSERT_EQ(Convert(p, 56, 2048.0f, out), PS2_OK);
    std::vector<int32_t> ops;
    for (const PS2_STEP& step : out.Steps)
        if (!step.Add && !step.Begin)
            ops.push_back(step.Op);
    EXPECT_EQ(ops, (std::vector<int32_t>{0x90, 0x1000, 0x2000, 0x4000}));
}

TEST(Ps2BatchesTest, BadSettingsStreamsAndLimitsGiveTheirCodes)
{
    PRIMITIVE p;
    Add_Strip(p, 20);
    PS2_OUTPUT out;
    // Four is the smallest strip batch that is even and still adds entries beyond the two it
    // repeats.
    for (int m : {-1, 0, 1, 2, 3})
        EXPECT_EQ(Convert(p, m, 2048.0f, out), PS2_BAD_SETTING) << m;
    // NaN fails every ordered comparison, so a plain test for x <= 0 would let it through.
    for (float x : {0.0f, -5.0f, std::nanf(""), INFINITY})
        EXPECT_EQ(Convert(p, 56, x, out), PS2_BAD_SETTING) << x;

    PRIMITIVE overrun = p;
    overrun.Indices[0] = 25; // the strip claims more entries than the stream holds
    EXPECT_EQ(Convert(overrun, 56, 2048.0f, out), PS2_BAD_STREAM);
    PRIMITIVE list_overrun;
    list_overrun.Commands.push_back({4, 30});
    list_overrun.Indices.assign(12, 0);
    EXPECT_EQ(Convert(list_overrun, 56, 2048.0f, out), PS2_BAD_STREAM);
    PRIMITIVE bad_coordinate = p;
    bad_coordinate.Commands.insert(bad_coordinate.Commands.begin(), {0x80, 1});
    // Indices[0] is the count, so this is the third entry; its coordinate becomes 32767 while only
    // 20 exist.
    bad_coordinate.Indices[3] |= 0x7fff0000u;
    EXPECT_EQ(Convert(bad_coordinate, 56, 2048.0f, out), PS2_BAD_STREAM);

    PRIMITIVE unloadable = p;
    unloadable.Commands.insert(unloadable.Commands.begin(), {0x80, 1});
    EXPECT_EQ(Convert(unloadable, 56, 2048.0f, out, {-1, false}), 4) << "the query's code comes back";
    EXPECT_EQ(Convert(unloadable, 56, 2048.0f, out, {0, false}), PS2_BAD_STREAM) << "an image of no size";

    // 65536 coordinates in use: a shift that needs a new one is beyond the 16-bit entries.
    PRIMITIVE full;
    full.Commands.push_back({0x80, 1});
    // Written out instead of calling Add_Strip, which would append coordinates of its own; these
    // entries must refer to pairs already there.
    full.Commands.push_back({5, 1});
    full.Indices.push_back(6);
    for (uint32_t i = 0; i < 65536; ++i)
    {
        full.Uv.push_back(float(i) * 0.001f);
        full.Uv.push_back(0.0f);
    }
    for (uint32_t i = 0; i < 6; ++i)
        full.Indices.push_back(i | (60000 + i) << 16); // u about 60: shifted towards 0
    EXPECT_EQ(Convert(full, 56, 2048.0f, out), PS2_BEYOND_FORMAT);
}
} // namespace
