// Codebook trainer of Dreamcast vector-quantised textures: every 2 x 2 block of texels is a 16-component vector
// (four texels of four channels, texels in the order top-left, bottom-left, top-right, bottom-right); the codebook is
// grown by splitting the cluster with the largest spread (median or best-threshold split), then refined by k-means.
//
// Inputs: square power-of-two pixel arrays of 32-bit pixels (blue, green, red, alpha; rows packed, 4 x width bytes),
// at least 8 x 8 for one level and 16 x 16 with mipmaps; for mipmaps the levels from 2 x 2 up to the full size,
// smallest first (log2(size) of them). Anything else is refused with 1 before any memory is touched.
//
// Codebook size and layout by size:
//   one level: 8 or 16 -> 16 codes, 32 -> 32, 64 -> 128 (small VQ 0x10); larger -> 256 (VQ 0x03)
//   mipmaps:   16 -> 16 codes, 32 -> 64 (small VQ with mipmaps 0x11); larger -> 256 (VQ with mipmaps 0x04)
//
// Output (accessors): the codebook (codes x 4 16-bit texels), the index bytes (one level: (size/2)^2, byte k the code
// of the block at twiddled block position k; mipmaps: one byte for the 1 x 1 level (a copy of the 2 x 2 level's),
// then every level from 2 x 2 upwards), and the texture type word (pixel format | layout << 8).
//
// Result of the training entry points: 0 done, 1 size refused, 4 out of memory, or the progress function's non-zero
// value (the training then stops at once).
#pragma once

#include <cstdint>
#include <vector>

namespace zpx_tools
{
// The five numbers handed to the progress function. While splitting: clusters so far, split dimension, cluster
// being split, its count after the split, the new cluster's count. While refining: iteration, stable codes, codes,
// iteration + 1, maximum iterations.
struct VQ_PROGRESS
{
    int32_t m_P[5];
};

using VQ_PROGRESS_FUNCTION = int (*)(const VQ_PROGRESS* progress, void* context);

// One training vector (one 2 x 2 block).
struct VQ_VECTOR
{
    int32_t m_Column; // block column, or the running index over all levels when mipmapped
    int32_t m_Row;    // block row (not set when mipmapped)
    uint8_t m_Components[16];
    int32_t m_Squares[16];
    int32_t m_Next; // next vector of the same cluster, -1 at the end
};

struct VQ_CLUSTER_STATS
{
    bool m_Valid;
    float m_Deviation[16]; // sums of squared deviations
    float m_Mean[16];
    int32_t m_Count;
    float m_Score;
    int32_t m_SplitDimension;
};

class VQ_CODEBOOK_TRAINER
{
public:
    using SPLIT_FUNCTION = void (*)(const VQ_CLUSTER_STATS& stats, float* score, int32_t* dimension);
    using TEXEL_PACKER = uint16_t (*)(const int32_t* centroid_texel);
    using BLOCK_BUILDER = void (*)(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br,
                                   uint8_t* vector);

    VQ_CODEBOOK_TRAINER();

    // Caps the refinement loop; a negative value is ignored.
    void Set_Max_Iterations(int32_t iterations);
    // 0 selects the threshold split, any other value the median split.
    void Set_Split_Method(int method);
    void Set_Progress_Callback(VQ_PROGRESS_FUNCTION function, void* context);

    int Train_565(const uint8_t* pixels, int32_t width, int32_t height);
    int Train_565(const uint8_t* const* levels, int32_t width, int32_t height);
    int Train_1555(const uint8_t* pixels, int32_t width, int32_t height);
    int Train_1555(const uint8_t* const* levels, int32_t width, int32_t height);
    int Train_4444(const uint8_t* pixels, int32_t width, int32_t height);
    int Train_4444(const uint8_t* const* levels, int32_t width, int32_t height);
    int Train_YUV422(const uint8_t* pixels, int32_t width, int32_t height);
    int Train_YUV422(const uint8_t* const* levels, int32_t width, int32_t height);

    int32_t Get_Size() const { return m_Width; }
    uint32_t Get_Texture_Type() const { return m_TextureType; }
    int32_t Get_Codebook_Size() const { return m_CodebookBytes; }
    const uint16_t* Get_Codebook() const { return m_Codebook.data(); }
    int32_t Get_Index_Count() const { return static_cast<int32_t>(m_Indices.size()); }
    const uint8_t* Get_Indices() const { return m_Indices.data(); }

    // Codes and index count a size would get (0 codes when the trainer would refuse it).
    static int32_t Codes_For_Size(int32_t size, bool mipmapped, uint32_t* layout);
    static int32_t Index_Count_For_Size(int32_t size, bool mipmapped);

private:
    int Train(const uint8_t* pixels, int32_t width, int32_t height);
    int Train_Mipmapped(const uint8_t* const* levels, int32_t width, int32_t height);
    int Prepare(int32_t width, int32_t height, bool mipmapped);
    void Build_Block_Vectors(const uint8_t* pixels, int32_t size, int32_t first_index, bool mipmapped);
    int Run_Training();
    int Report();

    int32_t m_Width;
    int32_t m_Height;
    uint32_t m_TextureType;
    int32_t m_CodebookBytes;
    std::vector<uint16_t> m_Codebook;
    std::vector<uint8_t> m_Indices;
    VQ_PROGRESS m_Progress;
    std::vector<VQ_VECTOR> m_Vectors;
    int32_t m_MaxIterations;
    bool m_Mipmapped;
    SPLIT_FUNCTION m_pSplit;
    TEXEL_PACKER m_pPackTexel;
    BLOCK_BUILDER m_pBuildBlock;
    VQ_PROGRESS_FUNCTION m_pProgressFunction;
    void* m_pProgressContext;
};

// Scoring of a cluster for the split choice.
void Split_Median(const VQ_CLUSTER_STATS& stats, float* score, int32_t* dimension);
void Split_Threshold(const VQ_CLUSTER_STATS& stats, float* score, int32_t* dimension);

// Block builders: quantise the four pixels to the target precision and expand back to 8 bits.
void Block_565(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector);
void Block_1555(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector);
void Block_4444(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector);
void Block_YUV422(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, uint8_t* vector);

// Texel packers: one centroid texel of four components -> 16 bits.
uint16_t Pack_565(const int32_t* c);
uint16_t Pack_1555(const int32_t* c);
uint16_t Pack_4444(const int32_t* c);
uint16_t Pack_YUV422(const int32_t* c);
} // namespace zpx_tools
