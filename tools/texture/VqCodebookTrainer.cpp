// Vector quantisation codebook training for Dreamcast textures: splitting (median or least-squares threshold along
// the dimension of largest spread, statistics of unchanged clusters cached by their valid flag), then k-means
// refinement until every code is stable or the iteration cap is reached.
#include "texture/VqCodebookTrainer.h"

#include "texture/Twiddle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace zpx_tools
{
namespace
{
// Compresses a texture by turning each 2 x 2 pixel block into a 16-component vector, grouping the
// vectors into clusters and making each cluster's centroid one codebook entry of four 16-bit
// texels. A Train_ entry point selects the block builder, packer and pixel format; then Prepare
// sizes the buffers, Build_Block_Vectors fills m_Vectors, and Run_Training splits, refines and
// writes m_Codebook and m_Indices. Clusters are linked lists threaded through m_Next, with heads
// and counts in VQ_WORK, so moving a vector only relinks it.
constexpr double kThresholdFirstBound = 655360000.0;

// Stands in when no callback is set, so that Report can call through the pointer without a null
// test; 0 means carry on.
int Report_None(const VQ_PROGRESS*, void*)
{
    return 0;
}

// Texel packers' factors: single-precision values, applied in double precision like the block builders'.
constexpr double kPack5 = static_cast<double>(0.12156863f);
// 63 / 255, so a component of 255 packs to the top 6-bit value.
constexpr double kPack6 = static_cast<double>(0.24705882f);
// 15 / 255, the same scaling for 4-bit channels.
constexpr double kPack4 = static_cast<double>(0.05882353f);

inline int32_t Nearest(double value)
{
    // Halves away from zero (the values here are never negative).
    return static_cast<int32_t>(std::lround(value));
}

bool Is_Power_Of_Two(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Rounds down to a whole exponent: 16 gives 4. Values below 2 give 0.
int Log2(int32_t value)
{
    int bits = 0;
    while ((1 << (bits + 1)) <= value)
    {
        ++bits;
    }
    return bits;
}

// Working state of one training run, freed when it returns.
struct VQ_WORK
{
    int32_t m_Codes;
    // First vector of each cluster, -1 for an empty one; the rest of the list follows m_Next.
    std::vector<int32_t> m_Heads;
    std::vector<int32_t> m_Counts;
    // Kept between splits, and recomputed only for clusters whose m_Valid has been cleared.
    std::vector<VQ_CLUSTER_STATS> m_Stats;
    std::vector<int32_t> m_Centroids; // codes x 16
    // Centroids of the preceding refinement pass, compared with the new ones to measure how far
    // each code moved.
    std::vector<int32_t> m_Previous;  // codes x 16
    std::vector<int32_t> m_Walk;      // scratch list of one cluster's vectors

    // Returns false when memory runs out. Every cluster starts empty, which the split functions
    // rely on for the cluster they fill.
    bool Allocate(int32_t codes, size_t vectors)
    {
        try
        {
            m_Codes = codes;
            m_Heads.assign(static_cast<size_t>(codes), -1);
            m_Counts.assign(static_cast<size_t>(codes), 0);
            m_Stats.assign(static_cast<size_t>(codes), VQ_CLUSTER_STATS{});
            m_Centroids.assign(static_cast<size_t>(codes) * 16, 0);
            m_Previous.assign(static_cast<size_t>(codes) * 16, 0);
            // A single cluster can hold every vector, so reserving for all of them spares
            // Take_List any reallocation later.
            m_Walk.reserve(vectors);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }
};

// Links the vector in at the head, so a list runs in the reverse of its insertion order. It
// overwrites m_Next, so the vector must already be off its old list, or the remainder of that list
// is lost.
void Push(std::vector<VQ_VECTOR>& vectors, VQ_WORK& work, int32_t cluster, int32_t v)
{
    vectors[static_cast<size_t>(v)].m_Next = work.m_Heads[static_cast<size_t>(cluster)];
    work.m_Heads[static_cast<size_t>(cluster)] = v;
    ++work.m_Counts[static_cast<size_t>(cluster)];
}

// Moves a cluster's vectors, in list order, into the scratch list and empties the cluster.
void Take_List(std::vector<VQ_VECTOR>& vectors, VQ_WORK& work, int32_t cluster)
{
    // The members are copied out first because Push rewrites m_Next, which would break a walk
    // along the list while its vectors are being redistributed.
    work.m_Walk.clear();
    for (int32_t v = work.m_Heads[static_cast<size_t>(cluster)]; v >= 0; v = vectors[static_cast<size_t>(v)].m_Next)
    {
        work.m_Walk.push_back(v);
    }
    work.m_Heads[static_cast<size_t>(cluster)] = -1;
    work.m_Counts[static_cast<size_t>(cluster)] = 0;
}

void Cluster_Statistics(const std::vector<VQ_VECTOR>& vectors, const VQ_WORK& work, int32_t cluster,
                        VQ_CLUSTER_STATS& stats)
{
    // 64-bit sums are needed: squares reach 65025, so about 33,000 bright vectors would already
    // overflow a signed 32-bit total.
    int64_t sum[16] = {};
    int64_t squares[16] = {};
    int32_t count = 0;
    for (int32_t v = work.m_Heads[static_cast<size_t>(cluster)]; v >= 0; v = vectors[static_cast<size_t>(v)].m_Next)
    {
        const VQ_VECTOR& vector = vectors[static_cast<size_t>(v)];
        for (int d = 0; d < 16; ++d)
        {
            sum[d] += vector.m_Components[d];
            squares[d] += vector.m_Squares[d];
        }
        ++count;
    }
    stats.m_Count = count;
    for (int d = 0; d < 16; ++d)
    {
        // An empty cluster has no spread (rather than 0 / 0).
        const float mean = count > 0 ? static_cast<float>(sum[d]) / static_cast<float>(count) : 0.0f;
        stats.m_Mean[d] = mean;
        // Sum of squared distances from the mean, not divided by the count, so a large cluster
        // outranks a small one of equal variance. Components 10 and 20 give 500 - 15 * 30 = 50,
        // which is 25 + 25.
        stats.m_Deviation[d] = static_cast<float>(squares[d]) - mean * static_cast<float>(sum[d]);
    }
}

// Median split along `dimension`: the first half (by the median value) stays, the next half moves to the new
// cluster, the rest stays.
void Median_Split(std::vector<VQ_VECTOR>& vectors, VQ_WORK& work, int32_t j, int32_t k, int32_t dimension)
{
    Take_List(vectors, work, j);
    int32_t histogram[256] = {};
    for (int32_t v : work.m_Walk)
    {
        ++histogram[vectors[static_cast<size_t>(v)].m_Components[dimension]];
    }
    // Rounds down, so 5 vectors give the new cluster 2 and leave 3 here. A single vector gives 0,
    // and the new cluster stays empty.
    const int32_t half = static_cast<int32_t>(work.m_Walk.size()) / 2;
    int32_t median = 0;
    int32_t cumulative = 0;
    // Finds the lowest value at which the running count reaches half: for 10, 20, 30, 40 half is 2
    // and the median is 20.
    for (int value = 0; value < 256; ++value)
    {
        cumulative += histogram[value];
        if (cumulative >= half)
        {
            median = value;
            break;
        }
    }
    for (int32_t v : work.m_Walk)
    {
        const int value = vectors[static_cast<size_t>(v)].m_Components[dimension];
        // Fewer than half of the vectors lie below the median, so they all stay in j and k can
        // always be filled up to exactly half. This works even when all values are equal, where
        // comparing values alone could not divide the cluster.
        if (work.m_Counts[static_cast<size_t>(j)] < half && value < median)
        {
            Push(vectors, work, j, v);
        }
        else if (work.m_Counts[static_cast<size_t>(k)] < half)
        {
            Push(vectors, work, k, v);
        }
        else
        {
            Push(vectors, work, j, v);
        }
    }
}

// The threshold along `dimension` that minimises the summed squared error of both sides (the lowest on ties);
// 0 when no threshold leaves both sides non-empty.
int Best_Threshold(const std::vector<VQ_VECTOR>& vectors, const std::vector<int32_t>& members, int32_t dimension)
{
    // One row per component value lets both sides of every threshold be computed from running
    // sums, without visiting the vectors again for each of the 256 candidates.
    std::vector<int64_t> table(256 * 33, 0); // per value: count, 16 sums, 16 sums of squares
    for (int32_t v : members)
    {
        const VQ_VECTOR& vector = vectors[static_cast<size_t>(v)];
        int64_t* row = &table[static_cast<size_t>(vector.m_Components[dimension]) * 33];
        ++row[0];
        for (int d = 0; d < 16; ++d)
        {
            row[1 + d] += vector.m_Components[d];
            row[17 + d] += vector.m_Squares[d];
        }
    }
    int64_t total[33] = {};
    for (int value = 0; value < 256; ++value)
    {
        for (int i = 0; i < 33; ++i)
        {
            total[i] += table[static_cast<size_t>(value) * 33 + static_cast<size_t>(i)];
        }
    }
    double best = kThresholdFirstBound;
    int best_t = 0;
    int64_t left[33] = {};
    for (int t = 0; t < 256; ++t)
    {
        // Row t is added before the test, so the left side holds values up to and including t,
        // matching the <= comparison in Threshold_Split.
        for (int i = 0; i < 33; ++i)
        {
            left[i] += table[static_cast<size_t>(t) * 33 + static_cast<size_t>(i)];
        }
        const int64_t left_count = left[0];
        const int64_t right_count = total[0] - left[0];
        // Such a threshold separates nothing, and the divisions below would be by zero.
        if (left_count == 0 || right_count == 0)
        {
            continue;
        }
        double error = 0.0;
        for (int d = 0; d < 16; ++d)
        {
            const double ls = static_cast<double>(left[1 + d]);
            const double rs = static_cast<double>(total[1 + d] - left[1 + d]);
            // The squared error of a side about its own mean, as sum of squares minus squared sum
            // over count. The right side is obtained by subtracting the left from the total.
            error += static_cast<double>(left[17 + d]) - ls * ls / static_cast<double>(left_count);
            error += static_cast<double>(total[17 + d] - left[17 + d]) - rs * rs / static_cast<double>(right_count);
        }
        // The strict comparison keeps the lowest of equal thresholds. With members at 10 and 50,
        // every t from 10 to 49 makes the same split and 10 is returned.
        if (error < best)
        {
            best = error;
            best_t = t;
        }
    }
    return best_t;
}

void Threshold_Split(std::vector<VQ_VECTOR>& vectors, VQ_WORK& work, int32_t j, int32_t k, int32_t dimension)
{
    Take_List(vectors, work, j);
    const int t = Best_Threshold(vectors, work.m_Walk, dimension);
    for (int32_t v : work.m_Walk)
    {
        Push(vectors, work, vectors[static_cast<size_t>(v)].m_Components[dimension] <= t ? j : k, v);
    }
    // Happens when all members share one value above 0: with 40 throughout, no threshold separates
    // them, t is 0 and every vector lands in k.
    if (work.m_Counts[static_cast<size_t>(j)] == 0)
    {
        // Everything went over the threshold: fall back on the median split of all of them.
        Take_List(vectors, work, k);
        for (int32_t v : work.m_Walk)
        {
            Push(vectors, work, j, v);
        }
        Median_Split(vectors, work, j, k, dimension);
    }
    // The opposite case, for instance all members at 0, where every vector is <= t. A cluster of
    // one vector still leaves k empty after this.
    if (work.m_Counts[static_cast<size_t>(k)] == 0)
    {
        Median_Split(vectors, work, j, k, dimension);
    }
}

void Compute_Centroids(const std::vector<VQ_VECTOR>& vectors, VQ_WORK& work)
{
    for (int32_t c = 0; c < work.m_Codes; ++c)
    {
        int64_t sum[16] = {};
        int32_t count = 0;
        for (int32_t v = work.m_Heads[static_cast<size_t>(c)]; v >= 0; v = vectors[static_cast<size_t>(v)].m_Next)
        {
            for (int d = 0; d < 16; ++d)
            {
                sum[d] += vectors[static_cast<size_t>(v)].m_Components[d];
            }
            ++count;
        }
        int32_t* centroid = &work.m_Centroids[static_cast<size_t>(c) * 16];
        for (int d = 0; d < 16; ++d)
        {
            // Adding 0.5 before truncation rounds the mean to nearest: 10 and 11 give 11. An empty
            // cluster gets an all-zero centroid and remains a candidate in the next reassignment.
            centroid[d] = count > 0 ? static_cast<int32_t>(static_cast<double>(sum[d]) / count + 0.5) : 0;
        }
    }
}

void Reassign_Vectors(std::vector<VQ_VECTOR>& vectors, VQ_WORK& work)
{
    // The old lists are walked from this copy while the new ones are built from m_Heads, so both
    // can share the m_Next links.
    std::vector<int32_t> old_heads = work.m_Heads;
    std::fill(work.m_Heads.begin(), work.m_Heads.end(), -1);
    std::fill(work.m_Counts.begin(), work.m_Counts.end(), 0);
    for (int32_t c = 0; c < work.m_Codes; ++c)
    {
        int32_t v = old_heads[static_cast<size_t>(c)];
        while (v >= 0)
        {
            // Has to be read before Push, which redirects m_Next into the new list.
            const int32_t next = vectors[static_cast<size_t>(v)].m_Next;
            const uint8_t* components = vectors[static_cast<size_t>(v)].m_Components;
            int32_t best = 0;
            int64_t best_distance = INT64_MAX;
            for (int32_t e = 0; e < work.m_Codes; ++e)
            {
                const int32_t* centroid = &work.m_Centroids[static_cast<size_t>(e) * 16];
                int64_t distance = 0;
                // Stops as soon as the partial sum reaches the best distance so far; the terms are
                // squares, so such a code can no longer win. Equal distances go to the lower code.
                for (int d = 0; d < 16 && distance < best_distance; ++d)
                {
                    const int64_t diff = static_cast<int64_t>(components[d]) - centroid[d];
                    distance += diff * diff;
                }
                if (distance < best_distance)
                {
                    best_distance = distance;
                    best = e;
                }
            }
            Push(vectors, work, best, v);
            v = next;
        }
    }
}
} // namespace

VQ_CODEBOOK_TRAINER::VQ_CODEBOOK_TRAINER()
    : m_Width(0), m_Height(0), m_TextureType(1), m_CodebookBytes(0), m_Progress{}, m_MaxIterations(0),
      m_Mipmapped(false), m_pSplit(Split_Median), m_pPackTexel(Pack_565), m_pBuildBlock(Block_565),
      m_pProgressFunction(Report_None), m_pProgressContext(nullptr)
{
}

// A negative count is ignored and the earlier setting kept. With 0, the initial value, refinement
// is skipped and the codebook comes straight from the splits.
void VQ_CODEBOOK_TRAINER::Set_Max_Iterations(int32_t iterations)
{
    if (iterations >= 0)
    {
        m_MaxIterations = iterations;
    }
}

// 0 selects the threshold split and any other value the median split. Run_Training compares this
// pointer to decide how to divide a cluster, so scoring and splitting stay matched.
void VQ_CODEBOOK_TRAINER::Set_Split_Method(int method)
{
    m_pSplit = method == 0 ? Split_Threshold : Split_Median;
}

// A null function restores the silent default, which keeps the pointer callable.
void VQ_CODEBOOK_TRAINER::Set_Progress_Callback(VQ_PROGRESS_FUNCTION function, void* context)
{
    m_pProgressFunction = function != nullptr ? function : Report_None;
    m_pProgressContext = context;
}

// Generates two overloads per format, one for a single image and one for a list of mipmap levels.
// The format has to be stored before training starts, because Prepare merges the layout into it.
#define ZPX_VQ_ENTRY_POINT(NAME, FORMAT, BUILDER, PACKER)                                                              \
    int VQ_CODEBOOK_TRAINER::NAME(const uint8_t* pixels, int32_t width, int32_t height)                                \
    {                                                                                                                  \
        m_pBuildBlock = BUILDER;                                                                                       \
        m_pPackTexel = PACKER;                                                                                         \
        m_TextureType = FORMAT;                                                                                        \
        return Train(pixels, width, height);                                                                           \
    }                                                                                                                  \
    int VQ_CODEBOOK_TRAINER::NAME(const uint8_t* const* levels, int32_t width, int32_t height)                         \
    {                                                                                                                  \
        m_pBuildBlock = BUILDER;                                                                                       \
        m_pPackTexel = PACKER;                                                                                         \
        m_TextureType = FORMAT;                                                                                        \
        return Train_Mipmapped(levels, width, height);                                                                 \
    }

ZPX_VQ_ENTRY_POINT(Train_565, kDcPixelRGB565, Block_565, Pack_565)
ZPX_VQ_ENTRY_POINT(Train_1555, kDcPixelARGB1555, Block_1555, Pack_1555)
ZPX_VQ_ENTRY_POINT(Train_4444, kDcPixelARGB4444, Block_4444, Pack_4444)
ZPX_VQ_ENTRY_POINT(Train_YUV422, kDcPixelYUV422, Block_YUV422, Pack_YUV422)
#undef ZPX_VQ_ENTRY_POINT

int32_t VQ_CODEBOOK_TRAINER::Codes_For_Size(int32_t size, bool mipmapped, uint32_t* layout)
{
    // A size that is not a power of two, exceeds 32768 or falls below 8 (16 with mipmaps) yields 0
    // codes, which callers treat as unsupported.
    if (!Is_Power_Of_Two(size) || size > (1 << 15) || size < (mipmapped ? 16 : 8))
    {
        *layout = 0;
        return 0;
    }
    if (!mipmapped)
    {
        *layout = size <= 64 ? kDcLayoutSmallVQ : kDcLayoutVQ;
        // Small textures get fewer codes: 32 x 32 uses 32, 64 x 64 uses 128, and anything larger
        // the full 256 that a byte index can address.
        return size <= 16 ? 16 : size == 32 ? 32 : size == 64 ? 128 : 256;
    }
    *layout = size <= 32 ? kDcLayoutSmallVQMipmaps : kDcLayoutVQMipmaps;
    return size == 16 ? 16 : size == 32 ? 64 : 256;
}

// One index per 2 x 2 block, or 0 for an unsupported size.
int32_t VQ_CODEBOOK_TRAINER::Index_Count_For_Size(int32_t size, bool mipmapped)
{
    uint32_t layout;
    if (Codes_For_Size(size, mipmapped, &layout) == 0)
    {
        return 0;
    }
    if (!mipmapped)
    {
        return (size / 2) * (size / 2);
    }
    int32_t count = 1; // the 1 x 1 level's copy
    // Each level from the full size down to 2 x 2 adds its blocks: size 16 gives 1 + 64 + 16 + 4 +
    // 1 = 86.
    for (int32_t s = size; s >= 2; s /= 2)
    {
        count += (s / 2) * (s / 2);
    }
    return count;
}

// Returns 0, 1 for an unsupported shape or 4 when memory runs out. The members set here are what
// Run_Training works from.
int VQ_CODEBOOK_TRAINER::Prepare(int32_t width, int32_t height, bool mipmapped)
{
    uint32_t layout = 0;
    const int32_t codes = width == height ? Codes_For_Size(width, mipmapped, &layout) : 0;
    if (codes == 0)
    {
        return 1;
    }
    m_Width = width;
    m_Height = height;
    m_Mipmapped = mipmapped;
    // Masking keeps the pixel format in the low byte and drops the layout of an earlier run. A
    // plain 128 x 128 RGB565 texture becomes 0x0301.
    m_TextureType = (m_TextureType & 0xFFu) | (layout << 8);
    // A code is four 16-bit texels, hence 8 bytes; Run_Training divides by 8 to get the number of
    // codes back.
    m_CodebookBytes = codes * 8;
    try
    {
        m_Codebook.assign(static_cast<size_t>(codes) * 4, 0);
        m_Indices.assign(static_cast<size_t>(Index_Count_For_Size(width, mipmapped)), 0);
        m_Vectors.clear();
        m_Vectors.reserve(static_cast<size_t>(Index_Count_For_Size(width, mipmapped)));
    }
    catch (const std::bad_alloc&)
    {
        return 4;
    }
    return 0;
}

// Appends one vector per 2 x 2 block of a level in twiddled order. first_index is the number of
// blocks in the smaller levels already added and matters only for mipmapped textures.
void VQ_CODEBOOK_TRAINER::Build_Block_Vectors(const uint8_t* pixels, int32_t size, int32_t first_index, bool mipmapped)
{
    const int32_t half = size / 2;
    const size_t row_bytes = static_cast<size_t>(size) * 4;
    for (int32_t by = 0; by < half; ++by)
    {
        for (int32_t bx = 0; bx < half; ++bx)
        {
            const int32_t k = by * half + bx;
            uint32_t r;
            uint32_t c;
            // The running number k is read as a twiddled index, so the blocks are visited in the
            // order their indices are stored. In an 8 x 8 image k = 2 means block row 0, column 1,
            // which covers pixel rows 0-1 and columns 2-3.
            Untwiddle_Index(static_cast<uint32_t>(k), &r, &c);
            auto at = [&](uint32_t row, uint32_t column) { return pixels + row * row_bytes + column * 4; };
            VQ_VECTOR vector{};
            m_pBuildBlock(at(2 * r, 2 * c), at(2 * r + 1, 2 * c), at(2 * r, 2 * c + 1), at(2 * r + 1, 2 * c + 1),
                          vector.m_Components);
            for (int d = 0; d < 16; ++d)
            {
                vector.m_Squares[d] = vector.m_Components[d] * vector.m_Components[d];
            }
            // With mipmaps m_Column alone holds the flat position across levels and m_Row is
            // unused. Otherwise the pair splits k by the block width, and Run_Training joins it
            // again.
            if (mipmapped)
            {
                vector.m_Column = first_index + k;
                vector.m_Row = -1;
            }
            else
            {
                vector.m_Column = bx;
                vector.m_Row = by;
            }
            vector.m_Next = -1;
            m_Vectors.push_back(vector);
        }
    }
}

int VQ_CODEBOOK_TRAINER::Train(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr)
    {
        return 1;
    }
    if (int code = Prepare(width, height, false); code != 0)
    {
        return code;
    }
    Build_Block_Vectors(pixels, width, 0, false);
    return Run_Training();
}

// Levels are expected smallest first, levels[0] being 2 x 2 and the last one width x width; there
// is no entry for the 1 x 1 level.
int VQ_CODEBOOK_TRAINER::Train_Mipmapped(const uint8_t* const* levels, int32_t width, int32_t height)
{
    if (levels == nullptr)
    {
        return 1;
    }
    if (int code = Prepare(width, height, true); code != 0)
    {
        return code;
    }
    const int count = Log2(width); // levels 2 x 2 .. width x width
    // Every pointer is tested before the first block is built, so a missing level does not leave a
    // partly filled vector list.
    for (int l = 0; l < count; ++l)
    {
        if (levels[l] == nullptr)
        {
            return 1;
        }
    }
    int32_t running = 0;
    for (int l = 0; l < count; ++l)
    {
        // A 16 x 16 texture has four levels of 2, 4, 8 and 16, whose blocks start at running = 0,
        // 1, 5 and 21.
        const int32_t size = 2 << l;
        Build_Block_Vectors(levels[l], size, running, true);
        running += (size / 2) * (size / 2);
    }
    return Run_Training();
}

// A nonzero answer from the callback stops the training, and Run_Training returns that value to
// its caller.
int VQ_CODEBOOK_TRAINER::Report()
{
    return m_pProgressFunction(&m_Progress, m_pProgressContext);
}

int VQ_CODEBOOK_TRAINER::Run_Training()
{
    const int32_t codes = m_CodebookBytes / 8;
    VQ_WORK work;
    if (!work.Allocate(codes, m_Vectors.size()))
    {
        m_Vectors.clear();
        return 4;
    }
    // Cluster 0 holds every vector, the last block first.
    for (size_t v = 0; v < m_Vectors.size(); ++v)
    {
        Push(m_Vectors, work, 0, static_cast<int32_t>(v));
    }

    // Exits from here on go through this, so the vectors are released after success and after
    // cancellation alike.
    auto finish = [&](int code)
    {
        m_Vectors.clear();
        m_Vectors.shrink_to_fit();
        return code;
    };

    // Each pass divides one existing cluster and puts part of it into cluster k, so clusters 0 to
    // k - 1 are in use when it begins.
    for (int32_t k = 1; k < codes; ++k)
    {
        m_Progress.m_P[0] = k;
        if (int code = Report(); code != 0)
        {
            return finish(code);
        }
        for (int32_t j = 0; j < k; ++j)
        {
            VQ_CLUSTER_STATS& stats = work.m_Stats[static_cast<size_t>(j)];
            // A split changes two clusters, so after the first pass at most two need new
            // statistics here; the others keep their score and dimension.
            if (!stats.m_Valid)
            {
                Cluster_Statistics(m_Vectors, work, j, stats);
                m_pSplit(stats, &stats.m_Score, &stats.m_SplitDimension);
                stats.m_Valid = true;
            }
        }
        int32_t chosen = 0;
        float best = 0.0f;
        for (int32_t j = 0; j < k; ++j)
        {
            // If every score is 0, because each cluster holds identical vectors, chosen stays 0
            // and cluster 0 is divided anyway. With few distinct blocks some codes may therefore
            // end up duplicated or empty.
            if (work.m_Stats[static_cast<size_t>(j)].m_Score > best)
            {
                best = work.m_Stats[static_cast<size_t>(j)].m_Score;
                chosen = j;
            }
        }
        const int32_t dimension = work.m_Stats[static_cast<size_t>(chosen)].m_SplitDimension;
        m_Progress.m_P[1] = dimension;
        if (int code = Report(); code != 0)
        {
            return finish(code);
        }
        if (m_pSplit == Split_Threshold)
        {
            Threshold_Split(m_Vectors, work, chosen, k, dimension);
        }
        else
        {
            Median_Split(m_Vectors, work, chosen, k, dimension);
        }
        m_Progress.m_P[2] = chosen;
        m_Progress.m_P[3] = work.m_Counts[static_cast<size_t>(chosen)];
        m_Progress.m_P[4] = work.m_Counts[static_cast<size_t>(k)];
        if (int code = Report(); code != 0)
        {
            return finish(code);
        }
        // Both clusters have new members, so their cached scores no longer apply.
        work.m_Stats[static_cast<size_t>(chosen)].m_Valid = false;
        work.m_Stats[static_cast<size_t>(k)].m_Valid = false;
    }

    Compute_Centroids(m_Vectors, work);
    work.m_Previous = work.m_Centroids;

    // The progress slots change meaning for refinement: 0 is the pass, 1 the number of stable
    // codes, 2 the number of codes, 3 the pass counted from 1 and 4 the iteration cap.
    m_Progress.m_P[2] = codes;
    m_Progress.m_P[4] = m_MaxIterations;
    // Limit on a centroid's squared movement, scaled with the codebook: 48 for 256 codes, 3 for
    // 16. At 48, all 16 components moving by 1 (sum 16) counts as stable, and all moving by 2 (sum
    // 64) does not.
    const int64_t stable_limit = static_cast<int64_t>(codes) * 48 / 256;
    for (int32_t i = 0; i < m_MaxIterations; ++i)
    {
        m_Progress.m_P[0] = i;
        m_Progress.m_P[3] = i + 1;
        if (int code = Report(); code != 0)
        {
            return finish(code);
        }
        // Vectors are assigned to the centroids of the last pass, then the centroids are
        // recomputed from the new lists. In this order the codebook written below always describes
        // the final clusters.
        Reassign_Vectors(m_Vectors, work);
        Compute_Centroids(m_Vectors, work);
        int32_t stable = 0;
        for (int32_t c = 0; c < codes; ++c)
        {
            int64_t moved = 0;
            for (int d = 0; d < 16; ++d)
            {
                const int64_t diff = static_cast<int64_t>(work.m_Centroids[static_cast<size_t>(c) * 16 + d]) -
                                     work.m_Previous[static_cast<size_t>(c) * 16 + d];
                moved += diff * diff;
            }
            if (moved < stable_limit)
            {
                ++stable;
            }
        }
        m_Progress.m_P[1] = stable;
        if (int code = Report(); code != 0)
        {
            return finish(code);
        }
        work.m_Previous = work.m_Centroids;
        if (stable == codes)
        {
            break;
        }
    }

    for (int32_t e = 0; e < codes; ++e)
    {
        for (int t = 0; t < 4; ++t)
        {
            // Centroid components come in groups of four per texel, in the order top-left,
            // bottom-left, top-right, bottom-right, so each code's texels are themselves twiddled.
            m_Codebook[static_cast<size_t>(e) * 4 + static_cast<size_t>(t)] =
                m_pPackTexel(&work.m_Centroids[static_cast<size_t>(e) * 16 + static_cast<size_t>(t) * 4]);
        }
    }
    for (int32_t c = 0; c < codes; ++c)
    {
        for (int32_t v = work.m_Heads[static_cast<size_t>(c)]; v >= 0; v = m_Vectors[static_cast<size_t>(v)].m_Next)
        {
            const VQ_VECTOR& vector = m_Vectors[static_cast<size_t>(v)];
            // With mipmaps, position 0 is reserved for the 1 x 1 level, so every block moves up by
            // one.
            const size_t position = m_Mipmapped ? static_cast<size_t>(1 + vector.m_Column)
                                                : static_cast<size_t>(vector.m_Row) * static_cast<size_t>(m_Width / 2) +
                                                      static_cast<size_t>(vector.m_Column);
            // Fits a byte, as Codes_For_Size never gives more than 256 codes.
            m_Indices[position] = static_cast<uint8_t>(c);
        }
    }
    if (m_Mipmapped)
    {
        // The 1 x 1 level has no block of its own and reuses the code of the 2 x 2 level, stored
        // at position 1.
        m_Indices[0] = m_Indices[1];
    }
    return finish(0);
}

// Sums each channel's spread over the four texels, takes the channel with the largest total, then
// the texel where that channel varies most. Channel 1 in texel 2 gives dimension 9. The score is
// the channel's total, not the spread of the chosen dimension, and both results are 0 for a
// cluster without spread.
void Split_Median(const VQ_CLUSTER_STATS& stats, float* score, int32_t* dimension)
{
    float best = 0.0f;
    int channel = 0;
    for (int ch = 0; ch < 4; ++ch)
    {
        const float total =
            stats.m_Deviation[ch] + stats.m_Deviation[4 + ch] + stats.m_Deviation[8 + ch] + stats.m_Deviation[12 + ch];
        if (total > best)
        {
            best = total;
            channel = ch;
        }
    }
    float best_deviation = 0.0f;
    int position = 0;
    for (int t = 0; t < 4; ++t)
    {
        if (stats.m_Deviation[t * 4 + channel] > best_deviation)
        {
            best_deviation = stats.m_Deviation[t * 4 + channel];
            position = t * 4;
        }
    }
    *score = best;
    *dimension = position + channel;
}

// Looks at the 16 dimensions singly and scores the cluster by the largest spread; on a tie the
// lower dimension is kept.
void Split_Threshold(const VQ_CLUSTER_STATS& stats, float* score, int32_t* dimension)
{
    int best = 0;
    for (int d = 1; d < 16; ++d)
    {
        if (stats.m_Deviation[d] > stats.m_Deviation[best])
        {
            best = d;
        }
    }
    *score = stats.m_Deviation[best];
    *dimension = best;
}

namespace
{
// The single-precision factors are applied in double precision: in float the top 5-bit value would round up to
// 255, while the textures made so far hold 254 there.
constexpr double kExpand5 = static_cast<double>(8.225806f);
// As with the 5-bit factor, the product for the top value falls just short of 255, so truncation
// turns 63 into 254.
constexpr double kExpand6 = static_cast<double>(4.047619f);

// Drops the bits the texel format cannot hold and scales back to a byte: 200 becomes 25, then 205.
// Training thus compares colours at the target's precision.
inline uint8_t Expand_5(uint8_t v)
{
    return static_cast<uint8_t>(static_cast<double>(v >> 3) * kExpand5);
}

// The same for 6 bits: 200 becomes 50, then 202.
inline uint8_t Expand_6(uint8_t v)
{
    return static_cast<uint8_t>(static_cast<double>(v >> 2) * kExpand6);
}

// Fixes the component layout shared by the RGB builders: four components per texel, the left
// column from top to bottom before the right. The codebook loop in Run_Training depends on this
// order.
template <typename TEXEL_FUNCTION>
void Build_Block(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector,
                 TEXEL_FUNCTION texel)
{
    const uint8_t* texels[4] = {tl, bl, tr, br};
    for (int t = 0; t < 4; ++t)
    {
        texel(texels[t], vector + t * 4);
    }
}

inline uint8_t Truncate_Byte(double value)
{
    // Clamping comes first because converting a double outside the byte range is undefined; the
    // fraction is then dropped.
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}
} // namespace

void Block_565(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector)
{
    Build_Block(tl, bl, tr, br, vector,
                [](const uint8_t* p, uint8_t* out)
                {
                    out[0] = Expand_5(p[0]);
                    out[1] = Expand_6(p[1]);
                    out[2] = Expand_5(p[2]);
                    // A constant alpha component adds nothing to distances or spreads, so source
                    // alpha has no influence on the clusters.
                    out[3] = 0;
                });
}

void Block_1555(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector)
{
    Build_Block(tl, bl, tr, br, vector,
                [](const uint8_t* p, uint8_t* out)
                {
                    out[0] = Expand_5(p[0]);
                    out[1] = Expand_5(p[1]);
                    out[2] = Expand_5(p[2]);
                    // Alpha becomes 0 or 255, split at 128. At full range a mismatch costs 65025
                    // in squared distance, which weighs heavily against mixing opaque and
                    // transparent texels in one code.
                    out[3] = static_cast<uint8_t>((p[3] >> 7) * 255);
                });
}

void Block_4444(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector)
{
    Build_Block(tl, bl, tr, br, vector,
                [](const uint8_t* p, uint8_t* out)
                {
                    for (int c = 0; c < 4; ++c)
                    {
                        // Multiplying by 17 spreads 4 bits over the full byte exactly: 15 gives
                        // 255 and 8 gives 136.
                        out[c] = static_cast<uint8_t>((p[c] >> 4) * 17);
                    }
                });
}

void Block_YUV422(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector)
{
    auto luma = [](const uint8_t* p) { return Truncate_Byte(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0]); };
    // U and V of a pair of pixels of one row, from the averages of their channels.
    auto chroma = [](const uint8_t* a, const uint8_t* b, uint8_t* u, uint8_t* v)
    {
        // The two pixels of a row share one U and one V, so their channels are averaged before
        // conversion.
        const double ar = (a[2] + b[2]) * 0.5;
        const double ag = (a[1] + b[1]) * 0.5;
        const double ab = (a[0] + b[0]) * 0.5;
        *u = Truncate_Byte(128.0 - 0.14 * ar - 0.29 * ag + 0.43 * ab);
        *v = Truncate_Byte(128.0 + 0.36 * ar - 0.29 * ag - 0.07 * ab);
    };
    uint8_t u_top;
    uint8_t v_top;
    uint8_t u_bottom;
    uint8_t v_bottom;
    chroma(tl, tr, &u_top, &v_top);
    chroma(bl, br, &u_bottom, &v_bottom);
    auto put = [](uint8_t* out, uint8_t c, uint8_t y)
    {
        // Chroma and luma are written twice to fill the four components of a texel, which gives
        // both the same weight in distances. Pack_YUV422 reads the first two.
        out[0] = c;
        out[1] = y;
        out[2] = c;
        out[3] = y;
    };
    // Left texels carry U and right texels V, each beside its own luma, so a row's pair of texels
    // together holds the full colour.
    put(vector + 0, u_top, luma(tl));
    put(vector + 4, u_bottom, luma(bl));
    put(vector + 8, v_top, luma(tr));
    put(vector + 12, v_bottom, luma(br));
}

// Rounds back to the bits the block builder kept: 205 from Expand_5 packs to 25 again, and the
// truncated top value 254 to 31. Component 0 (blue) lands in the low bits.
uint16_t Pack_565(const int32_t* c)
{
    return static_cast<uint16_t>(Nearest(c[0] * kPack5) + (Nearest(c[1] * kPack6) << 5) +
                                 (Nearest(c[2] * kPack5) << 11));
}

uint16_t Pack_1555(const int32_t* c)
{
    // The centroid's alpha is an average; 128 or more has bit 7 set, which the shift moves to bit
    // 15 of the texel.
    return static_cast<uint16_t>(Nearest(c[0] * kPack5) + (Nearest(c[1] * kPack5) << 5) +
                                 (Nearest(c[2] * kPack5) << 10) + ((c[3] & 0x80) << 8));
}

uint16_t Pack_4444(const int32_t* c)
{
    // Alpha takes the top four bits; a component of 136 packs back to 8.
    return static_cast<uint16_t>(Nearest(c[0] * kPack4) + (Nearest(c[1] * kPack4) << 4) +
                                 (Nearest(c[2] * kPack4) << 8) + (Nearest(c[3] * kPack4) << 12));
}

uint16_t Pack_YUV422(const int32_t* c)
{
    // Luma goes into the high byte and chroma into the low one. Centroids of byte components stay
    // within 0-255, so no scaling is needed: chroma 128 with luma 0 gives 0x0080.
    return static_cast<uint16_t>((c[1] << 8) + c[0]);
}
} // namespace zpx_tools
