/*
 * Turns equally sized RGB pictures, and optionally sound, into one movie file held in memory, and
 * reads TGA and WAV input for it. EncodeMovie drives the work: it codes a picture as intra or
 * inter, decodes the result at once with the movie decoder's functions, and codes the next inter
 * picture against those decoded buffers. The coded pictures, whole or cut into pieces, and the
 * slices of sound are then written frame by frame as nested RIFF chunks. Functions that return a
 * string report failure through it; an empty string means success.
 */
#include "MovieEncoder.h"

#include "Media/MovieCodec.h"
#include "platform/readfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace movieenc
{
namespace
{
// The lowest byte goes first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The four bytes from at must exist already, since this overwrites and never grows the vector.
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

/// Bits into 32-bit little-endian words, most significant bit first.
class WordBitWriter
{
public:
    // Takes the low count bits, highest of them first. A full word is stored low byte first, so
    // the first bit put ends up at the top of the fourth byte: the bits 1, 0, 1 alone finish as 00
    // 00 00 A0.
    void Put(uint64_t bits, unsigned count)
    {
        while (count > 0)
        {
            --count;
            m_word = (m_word << 1) | ((bits >> count) & 1u);
            if (++m_used == 32)
                Flush();
        }
    }
    std::vector<uint8_t> Finish()
    {
        if (m_used > 0)
        {
            // m_used is 1 to 31 here because Put flushes at 32, so the shift never reaches the
            // word's full width, which would be undefined.
            m_word <<= (32 - m_used);
            Flush();
        }
        // The buffer is moved out, so Finish has to be the last call on a writer.
        return std::move(m_out);
    }

private:
    void Flush()
    {
        PutU32(m_out, m_word);
        m_word = 0;
        m_used = 0;
    }
    std::vector<uint8_t> m_out;
    uint32_t m_word = 0;
    unsigned m_used = 0;
};

/// Bits into bytes, most significant bit first.
class ByteBitWriter
{
public:
    // Has the bit order of WordBitWriter but stores byte by byte, so the bits 1, 0, 1 alone finish
    // as the single byte A0.
    void Put(uint32_t bits, unsigned count)
    {
        while (count > 0)
        {
            --count;
            m_byte = static_cast<uint8_t>((m_byte << 1) | ((bits >> count) & 1u));
            if (++m_used == 8)
            {
                m_out.push_back(m_byte);
                m_byte = 0;
                m_used = 0;
            }
        }
    }
    std::vector<uint8_t> Finish()
    {
        if (m_used > 0)
            m_out.push_back(static_cast<uint8_t>(m_byte << (8 - m_used)));
        return std::move(m_out);
    }

private:
    std::vector<uint8_t> m_out;
    uint8_t m_byte = 0;
    unsigned m_used = 0;
};

/// The inverse transform in real arithmetic (the decoder's butterfly without rounding), for the basis.
void ButterflyReal(double* v, int s)
{
    // The factors are 16.16 fixed point: 92682 / 65536 is about 1.4142. The stride s is 8 for a
    // column and 1 for a row of an 8x8 block.
    auto mul = [](double x, int32_t k) { return x * k / 65536.0; };
    double tmp0 = v[0], tmp1 = v[2 * s], tmp2 = v[4 * s], tmp3 = v[6 * s];
    double tmp10 = tmp0 + tmp2, tmp11 = tmp0 - tmp2, tmp13 = tmp1 + tmp3;
    double tmp12 = mul(tmp1 - tmp3, 92682) - tmp13;
    tmp0 = tmp10 + tmp13;
    tmp3 = tmp10 - tmp13;
    tmp1 = tmp11 + tmp12;
    tmp2 = tmp11 - tmp12;
    // The odd inputs are worked out apart from the even ones above. Each output pair, such as v[0]
    // and v[7 * s], is then the sum and the difference of an even and an odd part.
    double tmp4 = v[s], tmp5 = v[3 * s], tmp6 = v[5 * s], tmp7 = v[7 * s];
    double z13 = tmp6 + tmp5, z10 = tmp6 - tmp5, z11 = tmp4 + tmp7, z12 = tmp4 - tmp7;
    tmp7 = z11 + z13;
    tmp11 = mul(z11 - z13, 92682);
    double z5 = mul(z10 + z12, 121095);
    tmp10 = mul(z12, 70936) - z5;
    tmp12 = mul(z10, -171254) + z5;
    tmp6 = tmp12 - tmp7;
    tmp5 = tmp11 - tmp6;
    tmp4 = tmp10 + tmp5;
    v[0] = tmp0 + tmp7;
    v[7 * s] = tmp0 - tmp7;
    v[s] = tmp1 + tmp6;
    v[6 * s] = tmp1 - tmp6;
    v[2 * s] = tmp2 + tmp5;
    v[5 * s] = tmp2 - tmp5;
    v[4 * s] = tmp3 + tmp4;
    v[3 * s] = tmp3 - tmp4;
}

// The sample patterns of the 64 coefficients with their squared lengths. The patterns are
// orthogonal, so CodeBlock can find each coefficient on its own, as a dot product divided by Norm.
struct Basis
{
    double Vector[64][64]; ///< per natural position: the samples one dequantised unit gives
    double Norm[64];
    Basis()
    {
        for (int p = 0; p < 64; ++p)
        {
            double v[64] = {};
            // A single 1 sent through both passes gives the pattern of position p. For p = 0 it
            // spreads to all 64 samples, so each Vector entry is 1/64 and Norm is 64 / 4096 =
            // 1/64.
            v[p] = 1.0;
            for (int c = 0; c < 8; ++c)
                ButterflyReal(v + c, 8);
            for (int r = 0; r < 8; ++r)
                ButterflyReal(v + 8 * r, 1);
            Norm[p] = 0;
            for (int i = 0; i < 64; ++i)
            {
                Vector[p][i] = v[i] / 64.0;
                Norm[p] += Vector[p][i] * Vector[p][i];
            }
        }
    }
};

const Basis& GetBasis()
{
    // Built on the first call and shared afterwards, so the 64 transforms are not repeated for
    // each block.
    static const Basis basis;
    return basis;
}

// Number of bits in the magnitude: 0 gives 0, while 5 and -5 both give 3.
unsigned SizeOf(int32_t v)
{
    unsigned n = 0;
    for (uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v); a; a >>= 1)
        ++n;
    return n;
}
uint32_t BitsOf(int32_t v, unsigned n)
{
    // n must be SizeOf(v). A positive value then has its top bit set, and a negative one is
    // shifted so that its top bit is clear: with n = 3, 5 is 101 and -5 becomes 2, or 010.
    return v >= 0 ? static_cast<uint32_t>(v) : static_cast<uint32_t>(v + (1 << n) - 1);
}

// Codes one block into two streams: run and size tokens go to tokens, the value bits to bits. The
// predictor comes in as the first coefficient of the block before and leaves as this block's, so
// blocks must be coded in the order in which they are decoded.
void CodeBlock(const double samples[64], int16_t& predictor, std::vector<uint8_t>& tokens, ByteBitWriter& bits)
{
    const Basis& basis = GetBasis();
    int32_t coefficients[64];
    for (int k = 0; k < 64; ++k)
    {
        const int p = movie::kZigzag[k];
        double dot = 0;
        for (int i = 0; i < 64; ++i)
            dot += samples[i] * basis.Vector[p][i];
        // Projects the samples onto the pattern, then divides by the quantiser step. A flat block
        // of value 10 has dot = 10 for p = 0, which Norm = 1/64 turns into 640 before the division
        // by kDequant[0].
        const double value = dot / basis.Norm[p] / movie::kDequant[p];
        // The clamp keeps a coefficient within int16_t and 14 bits, so its size fits the low four
        // bits of a token. The difference of two first coefficients is at most 32766, which takes
        // 15 bits.
        coefficients[k] = static_cast<int32_t>(std::lround(std::clamp(value, -16383.0, 16383.0)));
    }
    const int32_t diff = coefficients[0] - predictor;
    predictor = static_cast<int16_t>(coefficients[0]);
    const unsigned n = SizeOf(diff);
    tokens.push_back(static_cast<uint8_t>(n));
    bits.Put(BitsOf(diff, n), n);
    int run = 0;
    int last = 0;
    // Zeros after the last nonzero coefficient are not coded one by one; the closing token 0
    // stands for them.
    for (int k = 1; k < 64; ++k)
        if (coefficients[k] != 0)
            last = k;
    for (int k = 1; k <= last; ++k)
    {
        if (coefficients[k] == 0)
        {
            ++run;
            continue;
        }
        // The run field holds at most 15, so 0xF0 stands for 16 zeros. Eighteen zeros before a 5
        // become 0xF0, then 0x23 with the value bits 101.
        while (run >= 16)
        {
            tokens.push_back(0xF0);
            run -= 16;
        }
        const unsigned size = SizeOf(coefficients[k]);
        tokens.push_back(static_cast<uint8_t>((run << 4) | static_cast<int>(size)));
        bits.Put(BitsOf(coefficients[k], size), size);
        run = 0;
    }
    // When coefficient 63 is nonzero the block is complete, and a closing token would be taken for
    // the first token of the next block.
    if (last < 63)
        tokens.push_back(0);
}
} // namespace

// Five bits of red on top, six of green, five of blue. The low bits are cut off, not rounded: 255,
// 128, 0 gives 0xFC00.
uint16_t ToPixel(const uint8_t* rgb)
{
    return static_cast<uint16_t>(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
}

// Codes a picture without reference to others, in squares of 16x16 pixels. Width and height must
// be multiples of 16, because the divisions in the loops leave out a remainder. The tokens of the
// whole picture are gathered before any is written, as the Huffman table depends on their counts.
std::vector<uint8_t> EncodeIntraPicture(const Image& image)
{
    const int W = image.Width;
    std::vector<uint8_t> tokens;
    ByteBitWriter bits;
    int16_t predictor = 0;
    for (int my = 0; my < image.Height / 16; ++my)
    {
        for (int mx = 0; mx < W / 16; ++mx)
        {
            // Colour: B = Y + 2Cb, G = Y - (Cb + Cr) / 2, R = Y + Cr, chroma shared by 2x2 pixels; kept away
            // from the ends of the range so that the loss of coding does not wrap a component.
            double r[16][16], g[16][16], b[16][16];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                {
                    const uint8_t* p = &image.Rgb[3 * (static_cast<size_t>(my * 16 + y) * W + mx * 16 + x)];
                    r[y][x] = std::clamp<double>(p[0], 12, 243);
                    g[y][x] = std::clamp<double>(p[1], 12, 243);
                    b[y][x] = std::clamp<double>(p[2], 12, 243);
                }
            double cb[64], cr[64], luma[4][64];
            for (int cy = 0; cy < 8; ++cy)
                for (int cx = 0; cx < 8; ++cx)
                {
                    double sb = 0, sr = 0;
                    for (int sy = 0; sy < 2; ++sy)
                        for (int sx = 0; sx < 2; ++sx)
                        {
                            const int y = cy * 2 + sy, x = cx * 2 + sx;
                            // The weights cancel the chroma terms of the formulas above: 2R + 4G +
                            // B = 7Y. For example, R = 170, G = 100, B = 100 gives Y = 120, Cb =
                            // -10 and Cr = 50.
                            const double Y = (2 * r[y][x] + 4 * g[y][x] + b[y][x]) / 7;
                            sb += (b[y][x] - Y) / 2;
                            sr += r[y][x] - Y;
                        }
                    cb[cy * 8 + cx] = sb / 4;
                    cr[cy * 8 + cx] = sr / 4;
                    for (int sy = 0; sy < 2; ++sy)
                        for (int sx = 0; sx < 2; ++sx)
                        {
                            const int y = cy * 2 + sy, x = cx * 2 + sx;
                            const double Cb = cb[cy * 8 + cx], Cr = cr[cy * 8 + cx];
                            // Luma is worked out anew because the four pixels now share the mean
                            // Cb and Cr. Each component yields its own estimate of Y, and their
                            // mean has the least squared error over the three.
                            const double Y = ((r[y][x] - Cr) + (g[y][x] + (Cb + Cr) / 2) + (b[y][x] - 2 * Cb)) / 3;
                            // The first index picks the quadrant and the second the place in it: y
                            // = 9, x = 3 goes to block 2, sample 11. Taking off 128 centres luma
                            // around zero, as chroma already is.
                            luma[(y >> 3) * 2 + (x >> 3)][(y & 7) * 8 + (x & 7)] = Y - 128;
                        }
                }
            // Luma and chroma blocks share one predictor, so changing this order would change the
            // coded differences.
            for (auto& block : luma)
                CodeBlock(block, predictor, tokens, bits);
            CodeBlock(cb, predictor, tokens, bits);
            CodeBlock(cr, predictor, tokens, bits);
        }
    }
    // Huffman table: counts scaled into bytes, one range from the smallest to the largest token used.
    uint32_t counts[256] = {};
    for (uint8_t t : tokens)
        ++counts[t];
    const uint32_t most = *std::max_element(std::begin(counts), std::end(counts));
    uint32_t frequency[257] = {};
    int first = 255, last = 0;
    for (int s = 0; s < 256; ++s)
        if (counts[s])
        {
            // A frequency of 0 marks an unused token, so a rare one is raised to 1. With most =
            // 1000, a count of 500 becomes 127 and a count of 2 would otherwise become 0. The
            // 64-bit product cannot overflow.
            frequency[s] = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{counts[s]} * 255 / most));
            first = std::min(first, s);
            last = std::max(last, s);
        }
    // Symbol 256 closes the token stream. Its frequency is fixed at 1 and is not written to the
    // table, so a reader has to supply it.
    frequency[256] = 1;
    movie::HuffmanTree tree;
    // The tree must come from the scaled frequencies, which are the numbers stored in the table.
    // Raw counts could give codes that differ from those a reader rebuilds.
    movie::BuildHuffmanTree(frequency, tree);
    struct Code
    {
        uint64_t Bits = 0;
        unsigned Length = 0;
    };
    Code codes[257];
    std::vector<std::pair<int, Code>> stack{{tree.Root, Code{}}};
    while (!stack.empty())
    {
        auto [node, code] = stack.back();
        stack.pop_back();
        // Numbers below 257 are leaves, one per symbol. The branches taken from the root, the
        // first in the highest bit, make up the symbol's code.
        if (node < 257)
        {
            codes[node] = code;
            continue;
        }
        for (unsigned bit = 0; bit < 2; ++bit)
            stack.push_back({tree.Branch[node][bit], Code{(code.Bits << 1) | bit, code.Length + 1}});
    }
    WordBitWriter tokenBits;
    for (uint8_t t : tokens)
        tokenBits.Put(codes[t].Bits, codes[t].Length);
    tokenBits.Put(codes[256].Bits, codes[256].Length);

    const std::vector<uint8_t> coefficientBytes = bits.Finish();
    std::vector<uint8_t> out;
    PutU32(out, static_cast<uint32_t>(coefficientBytes.size()));
    out.insert(out.end(), coefficientBytes.begin(), coefficientBytes.end());
    PutU32(out, 0);
    // The count leaves out the closing symbol 256, although its code is in the bit stream.
    PutU32(out, static_cast<uint32_t>(tokens.size()));
    const size_t tableAt = out.size();
    out.push_back(static_cast<uint8_t>(first));
    out.push_back(static_cast<uint8_t>(last));
    for (int s = first; s <= last; ++s)
        out.push_back(static_cast<uint8_t>(frequency[s]));
    out.push_back(0);
    // Padding is measured from the start of the table, not of the output, because the coefficient
    // bytes before it can have any length. Tokens 0 to 5 take 2 + 6 + 1 = 9 bytes, padded to 12.
    while ((out.size() - tableAt) % 4)
        out.push_back(0);
    const std::vector<uint8_t> words = tokenBits.Finish();
    out.insert(out.end(), words.begin(), words.end());
    return out;
}

namespace
{
// Codes blocks into three streams: bits for the choice of coding, 16-bit words for pixels and
// offsets, and single bytes. Target is the picture wanted, Reference the one decoded before it,
// and Destination the old content of the buffer to be decoded into. EncodeInterPicture fills the
// members by position, so their order matters.
struct InterWriter
{
    const uint16_t* Target;
    const uint16_t* Reference;
    const uint16_t* Destination;
    int Width;
    size_t Pixels;
    const int32_t* Motion;
    WordBitWriter Bits;
    std::vector<uint8_t> Words, Bytes;

    void Word(uint16_t w)
    {
        Words.push_back(static_cast<uint8_t>(w));
        Words.push_back(static_cast<uint8_t>(w >> 8));
    }
    // Writes index ones and a closing zero, which the last code can do without. With count = 6,
    // index 2 is 110 and index 5 is 11111.
    void Code(int index, int count)
    {
        for (int i = 0; i < index; ++i)
            Bits.Put(1, 1);
        if (index < count - 1)
            Bits.Put(0, 1);
    }
    // The offset counts pixels in the picture as one long row, so a shifted block may run over a
    // row's end into the next row. Only its first and last pixels need checking against the
    // bounds, as the others lie between them.
    bool Same(size_t at, const uint16_t* other, int64_t offset, int w, int h) const
    {
        const int64_t first = static_cast<int64_t>(at) + offset;
        const int64_t lastPixel = first + static_cast<int64_t>(h - 1) * Width + (w - 1);
        if (first < 0 || lastPixel >= static_cast<int64_t>(Pixels))
            return false;
        for (int y = 0; y < h; ++y)
            if (std::memcmp(Target + at + static_cast<size_t>(y) * Width,
                            other + first + static_cast<int64_t>(y) * Width, static_cast<size_t>(w) * 2) != 0)
                return false;
        return true;
    }
    // Takes the first coding that reproduces the block exactly, tried by rising cost: keep adds no
    // bytes, motion 1, fill 2, offset copy 3, a pixel pair 4. Otherwise the block is halved. From
    // 8x8 the sizes run through 8x4, 4x4, 4x2 and 2x2 to 2x1, which can be written as two plain
    // pixels, so the recursion ends and nothing is lost.
    void Block(size_t at, int w, int h)
    {
        // Codes present for this size, in order.
        const bool splitH = h > 1 && !(w == 1 && h == 2), splitW = w > 1 && !(w == 2 && h == 1);
        // An 8x8 block has six codes: 0 motion, 1 halve the height, 2 halve the width, 3 keep, 4
        // offset copy, 5 fill. A block of two pixels cannot be split and has five: 0 motion, 1
        // keep, 2 offset copy, 3 fill, 4 both pixels.
        const int count = 4 + splitH + splitW + (w * h == 2);
        const int keep = 1 + splitH + splitW, copyOffset = keep + 1, fill = keep + 2;
        if (Same(at, Destination, 0, w, h))
            return Code(keep, count);
        // The first matching entry wins, and its index is stored rather than the offset itself.
        for (int i = 0; i < 256; ++i)
            if (Same(at, Reference, Motion[i], w, h))
            {
                Code(0, count);
                Bytes.push_back(static_cast<uint8_t>(i));
                return;
            }
        const size_t W = static_cast<size_t>(Width);
        bool uniform = true;
        for (int y = 0; y < h && uniform; ++y)
            for (int x = 0; x < w; ++x)
                uniform = uniform && Target[at + y * W + x] == Target[at];
        if (uniform)
        {
            Code(fill, count);
            Word(Target[at]);
            return;
        }
        // Copy with an offset from the same place: pixels of a pair carry into each other.
        const uint16_t d = static_cast<uint16_t>(Target[at] - Reference[at]);
        bool offsetFits = true;
        for (int y = 0; y < h && offsetFits; ++y)
        {
            const size_t row = at + y * W;
            if (w == 1)
                offsetFits = static_cast<uint16_t>(Reference[row] + d) == Target[row];
            else
                for (int x = 0; x < w; x += 2)
                {
                    // d * 65537 puts d into both halves, and the single addition lets the low
                    // pixel carry into the high one. Reference pixels 0xFFFF and 0x0010 with d = 1
                    // give 0x0000 and 0x0012, not 0x0011, so comparing pixel by pixel would accept
                    // the wrong blocks.
                    const uint32_t pair = (Reference[row + x] | (uint32_t{Reference[row + x + 1]} << 16)) + d * 65537u;
                    offsetFits = offsetFits && static_cast<uint16_t>(pair) == Target[row + x] &&
                                 static_cast<uint16_t>(pair >> 16) == Target[row + x + 1];
                }
        }
        if (offsetFits)
        {
            Code(copyOffset, count);
            Bytes.push_back(0);
            Word(d);
            return;
        }
        if (w * h == 2)
        {
            Code(count - 1, count);
            Word(Target[at]);
            Word(Target[at + (w == 2 ? 1 : W)]);
            return;
        }
        // Halves the longer side, and the height of a square. The codes of the two halves follow
        // the split code directly, first half first.
        if (splitH && (h >= w || !splitW))
        {
            Code(1, count);
            Block(at, w, h / 2);
            Block(at + static_cast<size_t>(h / 2) * W, w, h / 2);
        }
        else
        {
            // The width split is code 2 when a height split exists for this size, and code 1
            // otherwise.
            Code(1 + splitH, count);
            Block(at, w / 2, h);
            Block(at + static_cast<size_t>(w / 2), w / 2, h);
        }
    }
};
} // namespace

// Width and height must be multiples of 8, since each block is read in full. destination must
// match the decoder's output buffer before decoding, because kept blocks are not stored at all.
std::vector<uint8_t> EncodeInterPicture(const uint16_t* target, const uint16_t* reference, const uint16_t* destination,
                                        int width, int height, const int32_t motion[256])
{
    InterWriter writer{target, reference, destination, width, static_cast<size_t>(width) * static_cast<size_t>(height),
                       motion, {},        {},          {}};
    for (int by = 0; by < height; by += 8)
        for (int bx = 0; bx < width; bx += 8)
            writer.Block(static_cast<size_t>(by) * static_cast<size_t>(width) + static_cast<size_t>(bx), 8, 8);
    const std::vector<uint8_t> bits = writer.Bits.Finish();
    std::vector<uint8_t> out;
    PutU32(out, 0);
    PutU32(out, 0);
    // Only the lengths of the bits and the words are stored; the single bytes are whatever remains
    // after them.
    PutU32(out, static_cast<uint32_t>(bits.size()));
    PutU32(out, static_cast<uint32_t>(writer.Words.size()));
    PutU32(out, 0);
    out.insert(out.end(), bits.begin(), bits.end());
    out.insert(out.end(), writer.Words.begin(), writer.Words.end());
    out.insert(out.end(), writer.Bytes.begin(), writer.Bytes.end());
    return out;
}

// outputBytes receives the size after decoding to 16-bit samples, not the size of the result. For
// the coded forms state is read and advanced, so the slices of one track must be passed in order
// with the same state.
std::vector<uint8_t> EncodeSound(const int16_t* samples, size_t frames, int channels, int coding, AdpcmState& state,
                                 uint32_t& outputBytes)
{
    outputBytes = static_cast<uint32_t>(frames * static_cast<size_t>(channels) * 2);
    std::vector<uint8_t> out;
    if (coding == 0)
    {
        out.resize(outputBytes);
        std::memcpy(out.data(), samples, outputBytes);
        return out;
    }
    // Taking the deltas from the decoder's own tables keeps the predictions here in step with
    // decoding.
    movie::SoundDecoder decoder;
    decoder.Init(coding, channels, 1, 16);
    const bool four = coding == 1;
    const unsigned codeBits = four ? 4 : 2, perWord = four ? 8 : 16, codeCount = four ? 16 : 4;
    auto putI16 = [&out](int16_t v)
    {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    };
    // The state before the first sample leads the data, predictors first and then step indices, so
    // a slice does not depend on the slices before it. This takes 4 bytes for one channel and 8
    // for two.
    for (int ch = 0; ch < channels; ++ch)
        putI16(state.Predictor[ch]);
    for (int ch = 0; ch < channels; ++ch)
        putI16(static_cast<int16_t>(state.Index[ch]));
    const size_t codeAreas = out.size();
    const size_t words = (frames + perWord - 1) / perWord;
    // The second channel's codes follow the whole area of the first. Both formulas round up to
    // full 32-bit words: 10 frames of 4-bit codes give 17 / 2 = 8 bytes, and 17 frames of 2-bit
    // codes give 32 / 4 = 8.
    const size_t rightAt =
        channels == 2 ? (four ? ((frames + 7) / 2) & ~size_t{3} : ((frames + 15) / 4) & ~size_t{3}) : 0;
    // The zero fill is needed because the codes are ORed into place below.
    out.resize(codeAreas + (channels == 2 ? rightAt : 0) + words * 4, 0);
    for (int ch = 0; ch < channels; ++ch)
    {
        const size_t base = codeAreas + (ch == 1 ? rightAt : 0);
        for (size_t i = 0; i < frames; ++i)
        {
            const int target = samples[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)];
            unsigned best = 0;
            int bestError = 1 << 30;
            for (unsigned code = 0; code < codeCount; ++code)
            {
                const int16_t delta =
                    four ? decoder.Delta4[state.Index[ch]][code] : decoder.Delta2[state.Index[ch]][code];
                // The sum wraps instead of saturating: 32000 + 1000 becomes -32536. Against a
                // target of 32700 that is an error of 65236, so such a code loses to any closer
                // one.
                const int16_t sample = static_cast<int16_t>(static_cast<uint16_t>(state.Predictor[ch] + delta));
                const int error = std::abs(sample - target);
                if (error < bestError)
                {
                    bestError = error;
                    best = code;
                }
            }
            // The delta must be read before the index moves on, as the new index belongs to the
            // next sample.
            const int16_t delta = four ? decoder.Delta4[state.Index[ch]][best] : decoder.Delta2[state.Index[ch]][best];
            state.Predictor[ch] = static_cast<int16_t>(static_cast<uint16_t>(state.Predictor[ch] + delta));
            state.Index[ch] =
                std::clamp(state.Index[ch] + (four ? movie::IndexChange4(best) : movie::IndexChange2(best)), 0, 88);
            const size_t word = base + (i / perWord) * 4;
            // The earliest sample sits in the lowest bits: with 4-bit codes, sample 9 goes into
            // word 1, shifted by 4.
            const unsigned shift = static_cast<unsigned>(i % perWord) * codeBits;
            uint32_t value;
            std::memcpy(&value, &out[word], 4);
            value |= best << shift;
            std::memcpy(&out[word], &value, 4);
        }
    }
    return out;
}

namespace
{
/// Writes chunks and lists, with the pad byte after odd sizes.
class RiffWriter
{
public:
    // Writes a size of 0 and remembers where the chunk starts. Begin and End nest like brackets.
    // Exactly four characters are copied from id and from type, so neither may be shorter.
    void Begin(const char* id, const char* type = nullptr)
    {
        m_open.push_back(m_out.size());
        m_out.insert(m_out.end(), id, id + 4);
        PutU32(m_out, 0);
        if (type)
            m_out.insert(m_out.end(), type, type + 4);
    }
    void Data(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + size);
    }
    void U32(uint32_t v) { PutU32(m_out, v); }
    void End()
    {
        const size_t start = m_open.back();
        m_open.pop_back();
        // The size leaves out the 8 header bytes but counts a list's type. The pad byte comes
        // after it is set, so it counts only in the enclosing lists: 5 bytes of data give a size
        // of 5 and take up 14 bytes.
        SetU32(m_out, start + 4, static_cast<uint32_t>(m_out.size() - start - 8));
        if (m_out.size() & 1)
            m_out.push_back(0);
    }
    void Chunk(const char* id, const void* data, size_t size)
    {
        Begin(id);
        Data(data, size);
        End();
    }
    // Sizes are final only once each Begin has had its End.
    std::vector<uint8_t>& Out() { return m_out; }

private:
    std::vector<uint8_t> m_out;
    std::vector<size_t> m_open;
};
} // namespace

// Works in passes: code all pictures, plan the pieces, then write. Pieces go into frames before
// their picture, so no frame can be written until the later pictures are coded. file is assigned
// only at the end and keeps its content on failure.
std::string EncodeMovie(const std::vector<Image>& frames, const Sound* sound, const Options& options,
                        std::vector<uint8_t>& file)
{
    if (frames.empty())
        return "no pictures";
    const int W = frames[0].Width, H = frames[0].Height;
    if (W <= 0 || H <= 0 || W % 16 || H % 16 || W > movie::MAX_FRAME_SIDE || H > movie::MAX_FRAME_SIDE)
        return "picture sizes must be multiples of 16 up to 2048";
    for (const Image& image : frames)
        if (image.Width != W || image.Height != H || image.Rgb.size() != static_cast<size_t>(W) * H * 3)
            return "every picture must have the size of the first";
    // The player takes rates above 0 up to 1000 frames a second: never write a movie it refuses.
    if (!(options.FrameRate > 0 && options.FrameRate <= kMaxFrameRate))
        return "the frame rate must be above 0 and at most 1000";
    if (options.IntraInterval < 0 || options.FragmentParts < 0)
        return "the intra-coded interval and the fragment count must not be negative";
    if (sound && (sound->Channels < 1 || sound->Channels > 2))
        return "the sound must have one or two channels";
    if (sound && (sound->SampleRate <= 0 || sound->SampleRate > kMaxSampleRate))
        return "the sound's sample rate must be above 0 and at most " + std::to_string(kMaxSampleRate);

    // Pictures, coded in order while following the decoder's two buffers.
    const size_t pixels = static_cast<size_t>(W) * H;
    // front is the picture decoded last and back the one before it, which the next decode
    // overwrites. A kept block therefore repeats the picture two steps back; for picture 1 that is
    // still the initial zeros.
    std::vector<uint16_t> front(pixels, 0), back(pixels, 0), target(pixels);
    int32_t motion[256];
    movie::BuildMotionTable(W, motion);
    struct Picture
    {
        bool Intra;
        std::vector<uint8_t> Data;
    };
    std::vector<Picture> pictures;
    for (size_t k = 0; k < frames.size(); ++k)
    {
        for (size_t i = 0; i < pixels; ++i)
            target[i] = ToPixel(&frames[k].Rgb[3 * i]);
        // The first picture has nothing to refer to. An interval of 10 makes pictures 0, 10, 20
        // intra-coded, and 0 only the first.
        const bool intra = k == 0 || (options.IntraInterval > 0 && k % static_cast<size_t>(options.IntraInterval) == 0);
        Picture picture{intra, intra ? EncodeIntraPicture(frames[k])
                                     : EncodeInterPicture(target.data(), front.data(), back.data(), W, H, motion)};
        // Decoding the coded data gives the buffers the losses of intra coding too. Were the next
        // picture coded against the source pictures instead, its copied and kept blocks would come
        // out different when played.
        const int result = intra
                               ? movie::DecodeIntraPicture(picture.Data.data(), picture.Data.size(), back.data(), W, H)
                               : movie::DecodeInterPicture(picture.Data.data(), picture.Data.size(), front.data(),
                                                           back.data(), W, H, motion);
        if (result != 0)
            return "internal error: a coded picture does not decode";
        std::swap(front, back);
        pictures.push_back(std::move(picture));
    }

    // Fragments: chunk lists per frame; an inter-coded picture's pieces go into the frames before it, the
    // last into its own frame (where it is decoded).
    const int32_t videoId = 0, soundId = 1;
    struct Piece
    {
        // The picture the piece belongs to, not the frame that carries it; Total is the size of
        // that whole picture.
        int32_t Frame;
        uint32_t Total;
        std::vector<uint8_t> Bytes;
    };
    std::vector<std::vector<Piece>> fragmentsIn(frames.size());
    const int parts = options.FragmentParts;
    for (size_t k = 0; k < pictures.size(); ++k)
    {
        if (pictures[k].Intra || parts < 2)
            continue;
        // A picture is decoded when a piece of it arrives in its own frame: only the last piece goes there.
        const std::vector<uint8_t>& data = pictures[k].Data;
        // Pieces cannot go before frame 0, so with four parts picture 1 is cut into only two.
        const size_t count = std::min(static_cast<size_t>(parts), k + 1);
        // Rounded up so that the pieces cover all the data: 25 bytes in 4 pieces give 7, 7, 7 and
        // 4. With many pieces the late ones may be empty, which is why both ends are held at the
        // data's size.
        const size_t step = (data.size() + count - 1) / count;
        for (size_t p = 0; p < count; ++p)
        {
            const size_t from = std::min(data.size(), step * p);
            const size_t to = p == count - 1 ? data.size() : std::min(data.size(), from + step);
            // Consecutive frames ending with the picture's own: k = 5 and count = 3 use frames 3,
            // 4 and 5.
            fragmentsIn[k - (count - 1 - p)].push_back(Piece{
                static_cast<int32_t>(k), static_cast<uint32_t>(data.size()),
                std::vector<uint8_t>(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to))});
        }
    }

    RiffWriter riff;
    riff.Begin("RIFF", "QSMV");
    riff.Begin("LIST", "HEAD");
    riff.Begin("LIST", "HNFO");
    uint8_t std_[8] = {};
    std::memcpy(std_ + 4, &options.FrameRate, 4);
    riff.Chunk("std_", std_, 8);
    riff.Chunk("name", options.Name.data(), options.Name.size());
    riff.Chunk("info", "geqsmenc", 8);
    riff.End();
    riff.Begin("LIST", "TRK_");
    riff.Begin("LIST", "VTRK");
    riff.Chunk("name", "video", 5);
    uint8_t vtrk[68] = {};
    // The id goes to offset 0 and the four sizes to offsets 28 to 43; the other bytes stay zero.
    const int32_t videoFields[5] = {videoId, W, H, W, H};
    std::memcpy(vtrk, &videoFields[0], 4);
    std::memcpy(vtrk + 28, &videoFields[1], 16);
    riff.Chunk("vtrk", vtrk, sizeof vtrk);
    riff.End();
    if (sound)
    {
        riff.Begin("LIST", "STRK");
        riff.Chunk("name", "sound", 5);
        uint8_t strk[40] = {};
        const int32_t fields[4] = {sound->Channels, sound->SampleRate, 16, 0};
        std::memcpy(strk, &soundId, 4);
        std::memcpy(strk + 4, &options.SoundCoding, 4);
        std::memcpy(strk + 28, fields, 12);
        riff.Chunk("strk", strk, sizeof strk);
        riff.End();
    }
    // Closes the track list; the next call closes the header list.
    riff.End();
    riff.End();

    riff.Begin("LIST", "MOVI");
    // One state for the whole track, so each slice carries on from the predictor and index the
    // last one reached.
    AdpcmState adpcm;
    const size_t soundFrames = sound ? sound->Samples.size() / static_cast<size_t>(sound->Channels) : 0;
    for (size_t k = 0; k < frames.size(); ++k)
    {
        riff.Begin("LIST", "FRAM");
        if (sound)
        {
            const double perFrame = sound->SampleRate / static_cast<double>(options.FrameRate);
            // Both ends of a slice come from the same formula, so slices meet without gap or
            // overlap and rounding does not build up. At 22050 Hz and 24 pictures a second they
            // start at 0, 918, 1837 and 2756.
            const size_t from = std::min(soundFrames, static_cast<size_t>(std::floor(k * perFrame)));
            // The last frame takes all sound that is left, however long; when the sound ends
            // early, later frames get no sound chunk.
            const size_t to = k + 1 == frames.size()
                                  ? soundFrames
                                  : std::min(soundFrames, static_cast<size_t>(std::floor((k + 1) * perFrame)));
            if (to > from)
            {
                uint32_t n = 0;
                const std::vector<uint8_t> coded =
                    EncodeSound(sound->Samples.data() + from * static_cast<size_t>(sound->Channels), to - from,
                                sound->Channels, options.SoundCoding, adpcm, n);
                riff.Begin("snd_");
                riff.U32(static_cast<uint32_t>(soundId));
                riff.U32(n);
                riff.Data(coded.data(), coded.size());
                riff.End();
            }
        }
        for (const Piece& piece : fragmentsIn[k])
        {
            riff.Begin("cfrm");
            riff.U32(static_cast<uint32_t>(videoId));
            riff.U32(static_cast<uint32_t>(piece.Frame));
            riff.U32(piece.Total);
            riff.Data(piece.Bytes.data(), piece.Bytes.size());
            riff.End();
        }
        // The opposite of the condition for cutting pictures up above; the two must stay matched
        // so that each picture is written exactly once.
        if (pictures[k].Intra || parts < 2)
        {
            riff.Begin(pictures[k].Intra ? "ifrm" : "pfrm");
            riff.U32(static_cast<uint32_t>(videoId));
            riff.Data(pictures[k].Data.data(), pictures[k].Data.size());
            riff.End();
        }
        riff.End();
    }
    riff.End();
    riff.End();
    file = std::move(riff.Out());
    return {};
}

// Gives RGB with the top row and the left column first, whatever order the file uses. image is
// changed only after all checks have passed.
std::string ParseTga(const uint8_t* data, size_t size, Image& image)
{
    if (data == nullptr || size < 18)
        return "not a TGA file";
    const int type = data[2], bpp = data[16], descriptor = data[17];
    const int width = data[12] | (data[13] << 8), height = data[14] | (data[15] << 8);
    if ((type != 2 && type != 10) || (bpp != 24 && bpp != 32))
        return "only 24- or 32-bit true-colour TGA pictures, plain or run-length coded, are read";
    if (width == 0 || height == 0)
        return "a picture without pixels";
    // The identification field and any colour map come before the pixels.
    const size_t at =
        18 + data[0] + (data[1] ? static_cast<size_t>(data[5] | (data[6] << 8)) * ((data[7] + 7) / 8) : 0);
    // Without this check the subtraction for available could wrap round to a huge number.
    if (at > size)
        return "truncated";
    const size_t bytes = static_cast<size_t>(bpp / 8);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const uint8_t* body = data + at;
    const size_t available = size - at;
    // The pixels in file order (bpp / 8 bytes each), unpacked from the runs when coded.
    std::vector<uint8_t> unpacked;
    const uint8_t* stored = body;
    if (type == 2)
    {
        // Dividing the bytes available avoids a product that could overflow for large header
        // sizes.
        if (available / bytes < pixels)
            return "truncated";
    }
    else
    {
        // A packet gives at most 128 pixels and takes its header byte and one pixel's bytes at least (a run
        // packet exactly that, a raw packet more): a picture needing more packets than the file can hold
        // cannot be in it, whatever its header says, and is refused before anything is allocated.
        if ((pixels + 127) / 128 > available / (1 + bytes))
            return "truncated";
        unpacked.resize(pixels * bytes);
        size_t filled = 0, read = 0;
        while (filled < pixels)
        {
            if (read >= available)
                return "truncated";
            const uint8_t packet = body[read++];
            // The low seven bits hold the count less one, and the top bit marks a run: 0x83
            // repeats one pixel four times. The count is cut to the pixels still missing, so a
            // long packet cannot write past the buffer.
            const size_t count = std::min(static_cast<size_t>(packet & 0x7F) + 1, pixels - filled);
            if (packet & 0x80)
            {
                if (available - read < bytes)
                    return "truncated";
                for (size_t i = 0; i < count; ++i)
                    std::memcpy(&unpacked[(filled + i) * bytes], body + read, bytes);
                read += bytes;
            }
            else
            {
                // A raw packet that runs past the last pixel is read for the pixels the picture has.
                const size_t raw = static_cast<size_t>(packet & 0x7F) + 1;
                if ((available - read) / bytes < count)
                    return "truncated";
                std::memcpy(&unpacked[filled * bytes], body + read, count * bytes);
                read += std::min(raw * bytes, available - read);
            }
            filled += count;
        }
        stored = unpacked.data();
    }
    image.Width = width;
    image.Height = height;
    image.Rgb.resize(pixels * 3);
    const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Without the 0x20 bit the bottom row is stored first: in a picture of height 4, y = 0
            // reads row 3.
            const size_t row = static_cast<size_t>(topDown ? y : height - 1 - y);
            const size_t column = static_cast<size_t>(rightToLeft ? width - 1 - x : x);
            const uint8_t* p = stored + (row * static_cast<size_t>(width) + column) * bytes;
            uint8_t* q = &image.Rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            // Pixels are stored blue first; the fourth byte of a 32-bit pixel is not used.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return {};
}

namespace
{
// Pictures are at most 2048 x 2048 of 32 bits (run-length coding adds one byte in 128); sound tracks of a
// movie stay far below a gigabyte.
constexpr size_t kLargestTga = size_t(18) << 20;
constexpr size_t kLargestWav = size_t(1) << 30;
} // namespace

std::string ReadTga(const std::string& path, Image& image)
{
    std::vector<uint8_t> data;
    if (const platform::ReadFileResult read = platform::ReadRegularFile(path, kLargestTga, data);
        read != platform::ReadFileResult::Ok)
        return path + " " + platform::DescribeReadFileResult(read, kLargestTga);
    const std::string message = ParseTga(data.data(), data.size(), image);
    return message.empty() ? message : path + ": " + message;
}

// Reads the first data chunk that follows an accepted format chunk. The channels and the rate in
// sound may already have changed when an error is returned.
std::string ReadWav(const std::string& path, Sound& sound)
{
    std::vector<uint8_t> data;
    if (const platform::ReadFileResult read = platform::ReadRegularFile(path, kLargestWav, data);
        read != platform::ReadFileResult::Ok)
        return path + " " + platform::DescribeReadFileResult(read, kLargestWav);
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
        return path + ": not a WAV file";
    // The file is its RIFF chunk (and the pad byte of an odd size), nothing more and nothing less.
    uint32_t riffSize;
    std::memcpy(&riffSize, data.data() + 4, 4);
    // Added in 64 bits, since a size near the 32-bit limit would wrap to a small number.
    const uint64_t riffEnd = 8 + uint64_t(riffSize);
    if (riffEnd > data.size())
        return path + ": truncated: its RIFF chunk holds " + std::to_string(riffEnd) + " bytes, the file " +
               std::to_string(data.size());
    // One extra byte is allowed after an odd end only: with riffEnd = 101 the file may have 101 or
    // 102 bytes.
    if (data.size() > riffEnd + (riffEnd & 1))
        return path + ": " + std::to_string(data.size() - riffEnd) + " bytes after its RIFF chunk of " +
               std::to_string(riffEnd) + " bytes";
    // Drops that pad byte, so the loop below can take the vector's size as the end of the RIFF
    // chunk.
    data.resize(size_t(riffEnd));
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= data.size();)
    {
        uint32_t size;
        std::memcpy(&size, &data[at + 4], 4);
        // The loop condition guarantees at + 8 bytes, so the subtraction cannot wrap. Passing this
        // check also bounds the size used to step to the next chunk.
        if (size > data.size() - at - 8)
            return path + ": truncated";
        const uint8_t* body = &data[at + 8];
        if (std::memcmp(&data[at], "fmt ", 4) == 0 && size >= 16)
        {
            const int format = body[0] | (body[1] << 8), bits = body[14] | (body[15] << 8);
            sound.Channels = body[2] | (body[3] << 8);
            std::memcpy(&sound.SampleRate, body + 4, 4);
            if (format != 1 || bits != 16 || sound.Channels < 1 || sound.Channels > 2)
                return path + ": only 16-bit PCM WAV with one or two channels is read";
            // A stored rate with its top bit set reads as negative and is refused; the message
            // shows it unsigned, as the file has it.
            if (sound.SampleRate <= 0 || sound.SampleRate > kMaxSampleRate)
                return path + ": its sample rate " + std::to_string(uint32_t(sound.SampleRate)) +
                       " is not above 0 and at most " + std::to_string(kMaxSampleRate);
            haveFormat = true;
        }
        else if (std::memcmp(&data[at], "data", 4) == 0 && haveFormat)
        {
            // An odd last byte is left out, as it is only half a sample.
            sound.Samples.resize(size / 2);
            std::memcpy(sound.Samples.data(), body, sound.Samples.size() * 2);
            return {};
        }
        // Steps over the header, the data and the pad byte after an odd size: 5 bytes of data
        // advance by 14.
        at += 8 + size + (size & 1);
    }
    return path + ": no sound data";
}
} // namespace movieenc
