// The payload coding of movie files: intra-coded pictures (Huffman-coded tokens, run-length coefficients,
// an 8x8 fast inverse DCT, 4:2:0 colour to 16-bit 5-6-5), inter-coded pictures (recursive block splitting
// with motion-compensated copies), pixel conversions and the PCM/ADPCM sound codings. Plain code: the
// inter-picture decoder takes the frame's width as a stride. The movie encoder shares the tables and the
// Huffman tree so that what it writes is what this decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace movie
{
/// Result codes of the decoders and of the movie reader (0 is success).
enum MovieResult : int
{
    MOVIE_OK = 0,
    MOVIE_ERR_OPEN = 1,       ///< file missing or unreadable
    MOVIE_ERR_TRUNCATED = 2,  ///< data ends before what its sizes promise
    MOVIE_ERR_FORMAT = 3,     ///< not a movie file (form, header or frame list missing)
    MOVIE_ERR_BAD_SIZE = 4,   ///< a size or count out of range (frame size, chunk size, sound length)
    MOVIE_ERR_MOTION = 5,     ///< a motion reference outside the reference frame
    MOVIE_ERR_BAD_CODE = 6,   ///< an invalid token or code in a picture
    MOVIE_ERR_FRAME_RATE = 7, ///< frame rate 0, negative or out of range
    MOVIE_ERR_RING = 8,       ///< a frame does not fit the largest ring buffer with one block to spare
    MOVIE_ERR_FRAGMENT = 9,   ///< a fragment beyond its picture's total, or a total beyond the file
};

const char* MovieResultText(int code);

constexpr int MAX_FRAME_SIDE = 2048;

extern const uint8_t kZigzag[64];    ///< zigzag index -> natural position
extern const int32_t kDequant[64];   ///< natural order
extern const int32_t kStepTable[89]; ///< ADPCM step sizes

/// The 256 motion vectors in table order, and the table of offsets (dx + dy * width).
void BuildMotionVectors(int8_t vectors[256][2]);
void BuildMotionTable(int width, int32_t table[256]);

/// Huffman tree over 257 symbols (256 = end of tokens), built the way the decoder builds it.
struct HuffmanTree
{
    int32_t Branch[520][2];
    int Root = -1;
};
void BuildHuffmanTree(const uint32_t frequency[257], HuffmanTree& tree);

/// Inverse transform in place: 64 dequantised coefficients in natural order -> 64 samples.
void InverseDct(int32_t block[64]);

/// One 4:2:0 sample group to a 5-6-5 pixel.
inline uint16_t YccToPixel(int32_t y, int32_t cb, int32_t cr)
{
    const int32_t yp = y + 128;
    const int32_t gp = (cb + cr) >> 1;
    const uint32_t value = static_cast<uint32_t>((yp + 2 * cb) >> 3) +
                           (static_cast<uint32_t>((yp - gp) & 0x1FFC) << 3) +
                           (static_cast<uint32_t>((yp + cr) & 0xF8) << 8);
    return static_cast<uint16_t>(value);
}

/// Decodes an 'ifrm' payload (after the track id) into dest (width x height 5-6-5 pixels).
int DecodeIntraPicture(const uint8_t* data, size_t size, uint16_t* dest, int width, int height);
/// Decodes a 'pfrm' payload (after the track id) from the reference into dest.
int DecodeInterPicture(const uint8_t* data, size_t size, const uint16_t* reference, uint16_t* dest, int width,
                       int height, const int32_t motion[256]);

/// Copies a region of 5-6-5 pixels into a surface: 1 = 5-5-5, 2 = 5-6-5, 3 = 32-bit; other formats nothing.
void ConvertPixels(uint8_t* dest, int destPitch, const uint8_t* source, int sourcePitch, int width, int height,
                   int format);

/// Sound decoder of one sound track.
struct SoundDecoder
{
    int Coding = 0; ///< 0 PCM, 1 four-bit ADPCM, 2 two-bit ADPCM
    int Channels = 1;
    int SampleRate = 0;
    int Bits = 16;
    uint32_t Chunks = 0;
    uint64_t Samples = 0;
    int16_t Predictor[2] = {0, 0};
    int32_t Index[2] = {0, 0};
    int16_t Delta4[89][16];
    int16_t Delta2[89][4];

    void Init(int coding, int channels, int sampleRate, int bits);
    /// Decodes n output bytes from the coded data; refuses coded data too short for n.
    int Decode(const uint8_t* coded, size_t codedSize, uint8_t* out, size_t n);
    /// Bytes of coded data needed for n output bytes (header included).
    size_t CodedSizeFor(size_t n) const;
};

/// Index change of a code.
inline int IndexChange4(unsigned code)
{
    static const int changes[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    return changes[code & 7];
}
inline int IndexChange2(unsigned code)
{
    return (code & 1) ? 1 : -1;
}
} // namespace movie
