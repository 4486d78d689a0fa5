/*
 * Decodes movie pictures into 16-bit pixels, converts those pixels to other layouts and unpacks
 * the movie's sound. An intra picture stands alone: a Huffman tree built from its frequency table
 * yields tokens, which steer the reading of coefficient bits, and each macroblock then goes
 * through dequantisation, the inverse transform and colour conversion. An inter picture is rebuilt
 * from 8x8 blocks that split recursively and copy from a reference picture through a table of
 * motion offsets, which has to be built for the same width beforehand. SoundDecoder keeps its own
 * tables and counters, so Init has to run before the other calls.
 */
#include "Media/MovieCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace movie
{
namespace
{
// Assembles the value byte by byte, lowest byte first, so neither the host's byte order nor the
// alignment of p matters. The caller must have checked that four bytes are there.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

/// Bits from bytes in file order, most significant bit first, up to 15 at a time.
class ByteBitReader
{
public:
    ByteBitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Gathers the value from as many bytes as it takes, since a field may straddle a byte
    // boundary. Asking for 0 bits succeeds with value 0 even at the end of the data. On false the
    // bits taken so far are already consumed, so decoding cannot resume from there.
    bool Bits(unsigned n, uint32_t& value)
    {
        value = 0;
        while (n > 0)
        {
            if (m_left == 0)
            {
                if (m_next >= m_size)
                    return false;
                m_byte = m_data[m_next++];
                m_left = 8;
            }
            const unsigned take = std::min(n, m_left);
            m_left -= take;
            value = (value << take) | ((m_byte >> m_left) & ((1u << take) - 1));
            n -= take;
        }
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_next = 0;
    unsigned m_byte = 0;
    // Number of low bits of m_byte not yet handed out; 0 makes the next request load a byte.
    unsigned m_left = 0;
};

// Turns an n-bit magnitude field into a signed number: a set top bit means the value as it stands,
// a clear one means a negative value. With n = 3, raw 5 (101) stays 5, while raw 2 (010) becomes 2
// - 8 + 1 = -5.
int32_t Extend(uint32_t value, unsigned n)
{
    // Handled apart because the shift by n - 1 below would be undefined for n = 0.
    if (n == 0)
        return 0;
    if ((value & (1u << (n - 1))) == 0)
        return static_cast<int32_t>(value) - (1 << n) + 1;
    return static_cast<int32_t>(value);
}

/// (x * K) >> 16 with the product wrapping in 32 bits and an arithmetic shift.
inline uint32_t Mul(uint32_t x, int32_t k)
{
    return static_cast<uint32_t>(static_cast<int32_t>(x * static_cast<uint32_t>(k)) >> 16);
}

// The factors in the names scaled by 65536, to match the shift by 16 in Mul: 1.41421 * 65536 is
// about 92682.
constexpr int32_t K_1_414 = 92682;
constexpr int32_t K_1_847 = 121095;
constexpr int32_t K_2_613 = 171254;
constexpr int32_t K_1_082 = 70936;

/// One butterfly of the fast inverse transform over eight values spaced by stride (wrapping arithmetic).
inline void Butterfly(uint32_t* v, int stride)
{
    // The even-numbered inputs are combined first, then the odd ones. All eight are read before
    // the first write, which lets the transform work in place.
    uint32_t tmp0 = v[0], tmp1 = v[2 * stride], tmp2 = v[4 * stride], tmp3 = v[6 * stride];
    uint32_t tmp10 = tmp0 + tmp2, tmp11 = tmp0 - tmp2;
    uint32_t tmp13 = tmp1 + tmp3;
    uint32_t tmp12 = Mul(tmp1 - tmp3, K_1_414) - tmp13;
    tmp0 = tmp10 + tmp13;
    tmp3 = tmp10 - tmp13;
    tmp1 = tmp11 + tmp12;
    tmp2 = tmp11 - tmp12;

    uint32_t tmp4 = v[stride], tmp5 = v[3 * stride], tmp6 = v[5 * stride], tmp7 = v[7 * stride];
    uint32_t z13 = tmp6 + tmp5, z10 = tmp6 - tmp5, z11 = tmp4 + tmp7, z12 = tmp4 - tmp7;
    tmp7 = z11 + z13;
    tmp11 = Mul(z11 - z13, K_1_414);
    uint32_t z5 = Mul(z10 + z12, K_1_847);
    tmp10 = Mul(z12, K_1_082) - z5;
    tmp12 = Mul(z10, -K_2_613) + z5;
    tmp6 = tmp12 - tmp7;
    tmp5 = tmp11 - tmp6;
    tmp4 = tmp10 + tmp5;

    // Each output pair is the sum and the difference of an even and an odd part, so outputs k and
    // 7 - k share their terms.
    v[0] = tmp0 + tmp7;
    v[7 * stride] = tmp0 - tmp7;
    v[stride] = tmp1 + tmp6;
    v[6 * stride] = tmp1 - tmp6;
    v[2 * stride] = tmp2 + tmp5;
    v[5 * stride] = tmp2 - tmp5;
    v[4 * stride] = tmp3 + tmp4;
    v[3 * stride] = tmp3 - tmp4;
}
} // namespace

// Returns string literals, so the caller never frees the text; a code without a case of its own
// gets the generic text.
const char* MovieResultText(int code)
{
    switch (code)
    {
    case MOVIE_OK:
        return "no error";
    case MOVIE_ERR_OPEN:
        return "cannot open the movie file";
    case MOVIE_ERR_TRUNCATED:
        return "movie data truncated";
    case MOVIE_ERR_FORMAT:
        return "not a movie file";
    case MOVIE_ERR_BAD_SIZE:
        return "size out of range";
    case MOVIE_ERR_MOTION:
        return "motion reference outside the reference frame";
    case MOVIE_ERR_BAD_CODE:
        return "invalid code in a picture";
    case MOVIE_ERR_FRAME_RATE:
        return "invalid frame rate";
    case MOVIE_ERR_RING:
        return "a frame is larger than the ring buffer allows";
    case MOVIE_ERR_FRAGMENT:
        return "fragment beyond its picture";
    default:
        return "unknown movie error";
    }
}

// Maps a coefficient's place in the coded order to its place in the 8x8 block, counted as row * 8
// + column: the third coded coefficient (k = 2) goes to 8, the start of the second row.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Indexed by the place in the block, not by the coded order, so the zigzag lookup has to come
// first.
const int32_t kDequant[64] = {16, 15, 13, 19, 24, 31, 28, 17, 17, 23, 25, 31, 36, 63, 45, 21, 18, 24, 27, 37, 52, 59,
                              49, 20, 16, 28, 34, 40, 60, 80, 51, 20, 18, 31, 48, 66, 68, 86, 56, 21, 19, 38, 56, 59,
                              64, 64, 48, 20, 27, 48, 55, 55, 56, 51, 35, 15, 20, 35, 34, 32, 31, 22, 15, 8};

// The 89 rows set the valid range of the sound decoder's step index, 0 to 88.
const int32_t kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22358, 24633, 27086, 29794, 32767};

// Lists the 4096 vectors with both parts from -32 to 31, sorts them by length and picks 256 at
// exponentially growing distances in that list, so short moves are covered densely and long ones
// sparsely. The stream carries only an index into this table, so a change to the order or the
// factor would change what existing movies decode to.
void BuildMotionVectors(int8_t vectors[256][2])
{
    struct Point
    {
        int dx, dy;
    };
    std::vector<Point> points;
    points.reserve(4096);
    for (int dy = -32; dy <= 31; ++dy)
        for (int dx = -32; dx <= 31; ++dx)
            points.push_back({dx, dy});
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b)
                     {
                         // Squared length is enough for ordering. The ties on dy and then dx make
                         // the order total, so the result doesn't depend on the sort used: after
                         // (0,0) comes (0,-1), then (-1,0).
                         const int da = a.dx * a.dx + a.dy * a.dy, db = b.dx * b.dx + b.dy * b.dy;
                         if (da != db)
                             return da < db;
                         if (a.dy != b.dy)
                             return a.dy < b.dy;
                         return a.dx < b.dx;
                     });
    const double factor = static_cast<double>(0.021327873691916466f);
    int last = -1, taken = 0;
    for (int c = 0; taken < 256; ++c)
    {
        // For small c the truncated value repeats, and repeats are skipped: c = 0 gives 0, and c
        // has to reach 33 (exp(0.704) is about 2.02) before p becomes 1. The loop therefore counts
        // entries taken, not values of c.
        const int p = static_cast<int>(std::exp(c * factor)) - 1;
        if (p > last)
        {
            last = p;
            const Point& point = points[static_cast<size_t>(std::min(p, 4095))];
            vectors[taken][0] = static_cast<int8_t>(point.dx);
            vectors[taken][1] = static_cast<int8_t>(point.dy);
            ++taken;
        }
    }
}

// Flattens each vector to a distance in pixels within a picture stored row after row, so the table
// holds only for this width. At width 320 the vector (0,-1) becomes -320.
void BuildMotionTable(int width, int32_t table[256])
{
    int8_t vectors[256][2];
    BuildMotionVectors(vectors);
    for (int i = 0; i < 256; ++i)
        table[i] = vectors[i][0] + vectors[i][1] * width;
}

// Repeatedly joins the two lightest nodes into a new one, numbered from 257 up, until one is left.
// Leaves 0 to 256 are the symbols, and a zero frequency leaves a symbol out. For frequencies 3, 3
// and 1 at symbols 5, 9 and 256, node 257 joins 256 and 5, and node 258 joins 9 and 257; so 9 is
// coded 0, 256 is 10 and 5 is 11.
void BuildHuffmanTree(const uint32_t frequency[257], HuffmanTree& tree)
{
    // 257 leaves need at most 256 joins, so node numbers stop at 512 and fit in this array.
    uint32_t freq[520] = {};
    std::memcpy(freq, frequency, 257 * sizeof(uint32_t));
    for (auto& branch : tree.Branch)
        branch[0] = branch[1] = -1;
    int j = 257;
    int lastCreated = -1;
    for (;; ++j)
    {
        int a = -1, b = -1;
        for (int i = 0; i < j; ++i)
        {
            if (freq[i] == 0)
                continue;
            // The strict comparisons let the lower index win a tie. The codes depend on this,
            // because the file stores frequencies and not the codes themselves.
            if (a < 0 || freq[i] < freq[a])
            {
                // The former lightest node is now the second lightest, so it moves to b instead of
                // being dropped.
                b = a;
                a = i;
            }
            else if (b < 0 || freq[i] < freq[b])
                b = i;
        }
        if (b < 0)
        {
            // One node left: the last node made is the root; with no node made, the single leaf is.
            tree.Root = lastCreated >= 0 ? lastCreated : a;
            return;
        }
        freq[j] = freq[a] + freq[b];
        tree.Branch[j][0] = a;
        tree.Branch[j][1] = b;
        // A zero frequency takes both nodes out of later rounds; only their parent competes from
        // here on.
        freq[a] = freq[b] = 0;
        lastCreated = j;
    }
}

// Transforms the columns and then the rows in place, on unsigned copies so that overflow wraps
// instead of being undefined. A block with only its first value set comes out flat: 640 passes
// both stages unchanged and gives 640 >> 6 = 10 in each of the 64 places.
void InverseDct(int32_t block[64])
{
    uint32_t v[64];
    for (int i = 0; i < 64; ++i)
        v[i] = static_cast<uint32_t>(block[i]);
    for (int column = 0; column < 8; ++column)
        Butterfly(v + column, 8);
    for (int row = 0; row < 8; ++row)
        Butterfly(v + 8 * row, 1);
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<int32_t>(v[i]) >> 6;
}

// Writes width * height pixels to dest with no padding between rows. Pixels are stored macroblock
// by macroblock, so an error found late leaves the earlier part of dest already overwritten.
int DecodeIntraPicture(const uint8_t* data, size_t size, uint16_t* dest, int width, int height)
{
    if (width <= 0 || height <= 0 || width % 16 || height % 16)
        return MOVIE_ERR_BAD_SIZE;
    if (size < 4)
        return MOVIE_ERR_TRUNCATED;
    const uint32_t bitBytes = ReadU32(data);
    // Comparing against what remains, instead of adding to bitBytes, keeps a huge stored length
    // from wrapping around. The 8 bytes required after the bits reach to the end of the token
    // count.
    if (bitBytes > size - 4 || size - 4 - bitBytes < 8)
        return MOVIE_ERR_TRUNCATED;
    const uint8_t* bits = data + 4;
    // The four bytes straight after the coefficient bits are passed over. With bitBytes = 100 the
    // bits fill offsets 4 to 103, the token count is at 108 and the frequency table starts at 112.
    const size_t tokenCountAt = 8 + static_cast<size_t>(bitBytes);
    // The token count is signed in the file: a negative count is a damaged picture, not a huge one.
    const int32_t storedCount = static_cast<int32_t>(ReadU32(data + tokenCountAt));
    if (storedCount < 0)
        return MOVIE_ERR_BAD_SIZE;
    const size_t tokenCount = static_cast<size_t>(storedCount);
    const size_t tableAt = tokenCountAt + 4;

    // Frequency table: ranges of symbols, ended by a start byte of 0 (after the first range).
    uint32_t frequency[257] = {};
    size_t at = tableAt;
    bool first = true;
    for (;;)
    {
        if (at >= size)
            return MOVIE_ERR_TRUNCATED;
        const unsigned start = data[at++];
        // The first range may start at symbol 0, so a zero ends the table only from the second
        // range on. The bytes 0, 1, 5, 7, 0 give symbol 0 the frequency 5 and symbol 1 the
        // frequency 7, then stop.
        if (!first && start == 0)
            break;
        first = false;
        if (at >= size)
            return MOVIE_ERR_TRUNCATED;
        const unsigned end = data[at++];
        // A range whose end lies below its start carries no frequencies, and reading goes on with
        // the next pair.
        if (end >= start)
        {
            if (size - at < end - start + 1)
                return MOVIE_ERR_TRUNCATED;
            // The counter is wider than a byte so that a range ending at 255 can finish. A symbol
            // named in two ranges keeps the later frequency.
            for (unsigned s = start; s <= end; ++s)
                frequency[s] = data[at++];
        }
    }
    // Symbol 256 marks the end of the tokens. It isn't in the table, and its fixed frequency of 1
    // makes sure that the tree contains it.
    frequency[256] = 1;
    HuffmanTree tree;
    BuildHuffmanTree(frequency, tree);

    // The token words start at a multiple of 4 bytes counted from the table, not from the start of
    // the data: a table of 5 bytes is padded to 8.
    const size_t tokensAt = tableAt + ((at - tableAt + 3) & ~size_t{3});
    if (tokensAt > size)
        return MOVIE_ERR_TRUNCATED;
    const size_t macroblocks = static_cast<size_t>(width / 16) * static_cast<size_t>(height / 16);
    // Each block needs at most 64 tokens; anything beyond cannot be used.
    const size_t maxUseful = macroblocks * 6 * 64 + 1;
    std::vector<uint8_t> tokens;
    tokens.reserve(std::min<size_t>(tokenCount, maxUseful));
    // A root below 257 is a lone leaf, which happens when the table gives no symbol a frequency.
    // There are then no codes to read, the token list stays empty and the first block reports
    // truncated data.
    if (tree.Root >= 257)
    {
        // Codes up to 8 bits long are looked up by their first byte; longer ones walk on from the node
        // the first 8 bits lead to.
        struct Entry
        {
            int16_t Node; ///< the symbol when Length > 0, else the node after 8 bits
            uint8_t Length;
        };
        Entry lookup[256];
        for (unsigned prefix = 0; prefix < 256; ++prefix)
        {
            int node = tree.Root;
            unsigned length = 0;
            while (node >= 257 && length < 8)
            {
                // The prefix is followed from its top bit down, the same order in which bits leave
                // bitsHeld.
                node = tree.Branch[node][(prefix >> (7 - length)) & 1u];
                ++length;
                if (node < 0)
                    break;
            }
            lookup[prefix] = node >= 0 && node < 257 ? Entry{static_cast<int16_t>(node), static_cast<uint8_t>(length)}
                                                     : Entry{static_cast<int16_t>(node), 0};
        }
        const uint8_t* words = data + tokensAt;
        const size_t wordCount = (size - tokensAt) / 4;
        size_t nextWord = 0;
        uint64_t bitsHeld = 0; // most significant bit first
        unsigned held = 0;
        // Tops the buffer up to at least 33 bits while words remain. Each word is stored low byte
        // first but used from its top bit down, unlike the coefficient bits, which run in plain
        // byte order.
        auto fill = [&]
        {
            while (held <= 32 && nextWord < wordCount)
            {
                bitsHeld |= static_cast<uint64_t>(ReadU32(words + 4 * nextWord++)) << (32 - held);
                held += 32;
            }
        };
        for (;;)
        {
            fill();
            const Entry entry = lookup[bitsHeld >> 56];
            int node;
            if (entry.Length > 0)
            {
                // The bits below the held ones are zeros and can look like a real code in the
                // lookup, so a match counts only if enough real bits are held.
                if (entry.Length > held)
                    return MOVIE_ERR_TRUNCATED;
                bitsHeld <<= entry.Length;
                held -= entry.Length;
                node = entry.Node;
            }
            else
            {
                if (held < 8 || entry.Node < 0)
                    return held < 8 ? MOVIE_ERR_TRUNCATED : MOVIE_ERR_BAD_CODE;
                bitsHeld <<= 8;
                held -= 8;
                node = entry.Node;
                while (node >= 257)
                {
                    // A long code can run past the held bits, so the walk refills in the middle of
                    // a code.
                    if (held == 0)
                    {
                        fill();
                        if (held == 0)
                            return MOVIE_ERR_TRUNCATED;
                    }
                    node = tree.Branch[node][bitsHeld >> 63];
                    bitsHeld <<= 1;
                    --held;
                    if (node < 0)
                        return MOVIE_ERR_BAD_CODE;
                }
            }
            if (node == 256)
                break;
            // Tokens past the stored count are decoded but dropped, as only symbol 256 ends the
            // loop; going past the useful maximum is an error.
            if (tokens.size() < tokenCount && tokens.size() < maxUseful)
                tokens.push_back(static_cast<uint8_t>(node));
            else if (tokens.size() >= maxUseful)
                return MOVIE_ERR_BAD_CODE;
        }
    }

    ByteBitReader coefficientBits(bits, bitBytes);
    size_t nextToken = 0;
    // One predictor runs through all blocks in coding order, luma and chroma alike, and is not
    // reset between macroblocks. A block's first coefficient is stored as the difference from the
    // block before it.
    int16_t predictor = 0;
    int32_t blocks[6][64];
    for (int my = 0; my < height / 16; ++my)
    {
        for (int mx = 0; mx < width / 16; ++mx)
        {
            for (auto& block : blocks)
            {
                int16_t coefficients[64] = {};
                if (nextToken >= tokens.size())
                    return MOVIE_ERR_TRUNCATED;
                // Only the low four bits count here; they give the number of bits to read, at most
                // 15, which is the reader's limit.
                unsigned n = tokens[nextToken++] & 15u;
                uint32_t raw;
                if (!coefficientBits.Bits(n, raw))
                    return MOVIE_ERR_TRUNCATED;
                predictor = static_cast<int16_t>(static_cast<uint16_t>(predictor + Extend(raw, n)));
                coefficients[0] = predictor;
                for (int k = 1; k < 64;)
                {
                    if (nextToken >= tokens.size())
                        return MOVIE_ERR_TRUNCATED;
                    const unsigned t = tokens[nextToken++];
                    if (t == 0)
                        break;
                    // Skips 16 zero coefficients and reads no bits.
                    if (t == 0xF0)
                    {
                        k += 16;
                        continue;
                    }
                    // The high four bits are the number of zeros to skip, the low four the size of
                    // the value. At k = 1, token 0x23 skips to k = 3 and reads 3 bits; if they are
                    // 010, coefficient 3 becomes -5 and k moves on to 4.
                    k += static_cast<int>(t >> 4);
                    n = t & 15u;
                    if (!coefficientBits.Bits(n, raw))
                        return MOVIE_ERR_TRUNCATED;
                    // Tested after the bits are read, so the bit position stays right for the next
                    // block even when the run leads past the last coefficient.
                    if (k > 63)
                        break;
                    coefficients[k] = static_cast<int16_t>(Extend(raw, n));
                    ++k;
                }
                for (int k = 0; k < 64; ++k)
                {
                    const int natural = kZigzag[k];
                    block[natural] = static_cast<int32_t>(static_cast<uint32_t>(coefficients[k]) *
                                                          static_cast<uint32_t>(kDequant[natural]));
                }
                InverseDct(block);
            }
            // Colour: each chroma sample covers 2x2 luma samples of one of the four luma blocks.
            for (int cy = 0; cy < 8; ++cy)
            {
                for (int cx = 0; cx < 8; ++cx)
                {
                    const int32_t cb = blocks[4][cy * 8 + cx];
                    const int32_t cr = blocks[5][cy * 8 + cx];
                    for (int sy = 0; sy < 2; ++sy)
                    {
                        for (int sx = 0; sx < 2; ++sx)
                        {
                            const int ly = cy * 2 + sy, lx = cx * 2 + sx;
                            // Blocks 0 to 3 are the top left, top right, bottom left and bottom
                            // right luma blocks; 4 and 5 hold cb and cr. For ly = 9 and lx = 3
                            // this picks block 2, and the sample within it is 1 * 8 + 3 = 11.
                            const int32_t* luma = blocks[(ly >> 3) * 2 + (lx >> 3)];
                            const int32_t y = luma[(ly & 7) * 8 + (lx & 7)];
                            dest[static_cast<size_t>(my * 16 + ly) * static_cast<size_t>(width) +
                                 static_cast<size_t>(mx * 16 + lx)] = YccToPixel(y, cb, cr);
                        }
                    }
                }
            }
        }
    }
    return MOVIE_OK;
}

namespace
{
// Holds the read positions of three separate streams: bits for the block codes, bytes for motion
// indices and 16-bit words for pixel values. DecodeInterPicture fills it by position, so the order
// of the fields must match its initialiser.
struct InterContext
{
    const uint16_t* Reference;
    uint16_t* Dest;
    int Width;
    size_t Pixels;
    const int32_t* Motion;
    const uint8_t* BitWords;
    size_t BitWordCount;
    size_t NextBitWord = 0;
    uint64_t BitsHeld = 0; ///< most significant bit first; zeros past Held
    unsigned Held = 0;
    const uint8_t* Bytes;
    size_t ByteCount;
    size_t NextByte = 0;
    const uint8_t* Words;
    size_t WordCount;
    size_t NextWord = 0;

    void Fill()
    {
        while (Held <= 32 && NextBitWord < BitWordCount)
        {
            BitsHeld |= static_cast<uint64_t>(ReadU32(BitWords + 4 * NextBitWord++)) << (32 - Held);
            Held += 32;
        }
    }
    // The result stays within 0 to 255, which is exactly the range of the 256-entry motion table.
    bool Byte(unsigned& value)
    {
        if (NextByte >= ByteCount)
            return false;
        value = Bytes[NextByte++];
        return true;
    }
    bool Word(uint16_t& value)
    {
        if (NextWord >= WordCount)
            return false;
        value = static_cast<uint16_t>(Words[2 * NextWord] | (Words[2 * NextWord + 1] << 8));
        ++NextWord;
        return true;
    }
};

// A meaning has no fixed code: its code is its position in the list for the block's size.
enum class Meaning
{
    Copy,
    SplitHeight,
    SplitWidth,
    Keep,
    CopyOffset,
    Fill,
    TwoWords
};

/// The meanings present for a block of w x h pixels (w, h in 1, 2, 4, 8), in code order.
struct MeaningList
{
    Meaning Items[7];
    int Count = 0;
};

// Builds the lists for all 16 sizes on the first call and shares them afterwards. An 8x8 block has
// six meanings, coded 0, 10, 110, 1110, 11110 and 11111 in list order; a 2x1 block has no split
// but gains TwoWords, so Fill is 1110 there and TwoWords is 1111.
const MeaningList& MeaningsFor(int w, int h)
{
    static const auto tables = []
    {
        std::array<MeaningList, 16> lists{};
        for (int lw = 0; lw < 4; ++lw)
            for (int lh = 0; lh < 4; ++lh)
            {
                const int bw = 1 << lw, bh = 1 << lh;
                MeaningList& list = lists[static_cast<size_t>(lw * 4 + lh)];
                list.Items[list.Count++] = Meaning::Copy;
                // A block of two pixels is not split further, so decoding that starts at 8x8 never
                // gets down to a single pixel.
                if (bh > 1 && !(bw == 1 && bh == 2))
                    list.Items[list.Count++] = Meaning::SplitHeight;
                if (bw > 1 && !(bw == 2 && bh == 1))
                    list.Items[list.Count++] = Meaning::SplitWidth;
                list.Items[list.Count++] = Meaning::Keep;
                list.Items[list.Count++] = Meaning::CopyOffset;
                list.Items[list.Count++] = Meaning::Fill;
                if (bw * bh == 2)
                    list.Items[list.Count++] = Meaning::TwoWords;
            }
        return lists;
    }();
    const int lw = w == 8 ? 3 : w == 4 ? 2 : w == 2 ? 1 : 0, lh = h == 8 ? 3 : h == 4 ? 2 : h == 2 ? 1 : 0;
    return tables[static_cast<size_t>(lw * 4 + lh)];
}

// Decodes one block at pixel position at, calling itself for each half when the code is a split.
// The three streams are read strictly in visiting order, top half before bottom and left before
// right, so changing the order of the calls would misread what follows.
int DecodeBlock(InterContext& c, size_t at, int w, int h)
{
    const MeaningList& list = MeaningsFor(w, h);
    const Meaning* meanings = list.Items;
    const int count = list.Count;
    // The code is its run of leading ones, ended by a zero unless it is the last (all ones).
    c.Fill();
    // The count of leading zeros is undefined for an input of zero, hence the separate case for
    // all ones.
    const unsigned ones = c.BitsHeld == ~uint64_t{0} ? 64u : static_cast<unsigned>(__builtin_clzll(~c.BitsHeld));
    const int code = static_cast<int>(std::min<unsigned>(ones, static_cast<unsigned>(count - 1)));
    const unsigned used = static_cast<unsigned>(code == count - 1 ? code : code + 1);
    // Zeros below the held bits would end a cut-off code early. With only the bits 11 left, an 8x8
    // block appears to read 110, which needs three bits, and the shortage shows here.
    if (used > c.Held)
        return MOVIE_ERR_TRUNCATED;
    c.BitsHeld = used == 64 ? 0 : c.BitsHeld << used;
    c.Held -= used;
    const size_t W = static_cast<size_t>(c.Width);
    switch (meanings[code])
    {
    case Meaning::SplitHeight:
    {
        const int r = DecodeBlock(c, at, w, h / 2);
        return r ? r : DecodeBlock(c, at + static_cast<size_t>(h / 2) * W, w, h / 2);
    }
    case Meaning::SplitWidth:
    {
        const int r = DecodeBlock(c, at, w / 2, h);
        return r ? r : DecodeBlock(c, at + static_cast<size_t>(w / 2), w / 2, h);
    }
    // Writes nothing, so the block keeps what dest held before the call; the caller has to provide
    // meaningful contents there.
    case Meaning::Keep:
        return MOVIE_OK;
    case Meaning::Copy:
    case Meaning::CopyOffset:
    {
        unsigned index;
        if (!c.Byte(index))
            return MOVIE_ERR_TRUNCATED;
        uint16_t d = 0;
        if (meanings[code] == Meaning::CopyOffset && !c.Word(d))
            return MOVIE_ERR_TRUNCATED;
        const int64_t offset = c.Motion[index];
        const int64_t first = static_cast<int64_t>(at) + offset;
        const int64_t last = first + static_cast<int64_t>(h - 1) * c.Width + (w - 1);
        // The range is checked against the picture as one run of pixels, not against its side
        // edges. A move to the left from the first column therefore reads the end of the row
        // above, and only a block reaching before the first or past the last pixel is refused.
        if (first < 0 || last >= static_cast<int64_t>(c.Pixels))
            return MOVIE_ERR_MOTION;
        const uint16_t* ref = c.Reference + first;
        uint16_t* dst = c.Dest + at;
        // Puts d into both halves, so that one addition serves two pixels.
        const uint32_t add = static_cast<uint32_t>(d) * 65537u;
        for (int y = 0; y < h; ++y, ref += W, dst += W)
        {
            if (meanings[code] == Meaning::Copy)
            {
                // A constant size in each case lets the compiler turn the copy into plain moves.
                // Reference and destination rows must not overlap.
                switch (w)
                {
                case 8:
                    std::memcpy(dst, ref, 16);
                    break;
                case 4:
                    std::memcpy(dst, ref, 8);
                    break;
                case 2:
                    std::memcpy(dst, ref, 4);
                    break;
                default:
                    dst[0] = ref[0];
                    break;
                }
            }
            else if (w == 1)
                dst[0] = static_cast<uint16_t>(ref[0] + d);
            else
                for (int x = 0; x < w; x += 2)
                {
                    // A carry out of the left pixel runs into the right one, and this is part of
                    // the result: pixels 0x0005 and 0x0010 with d = 0xFFFF give 0x0004 and 0x0010,
                    // where separate additions would give 0x000F for the second.
                    const uint32_t pair = (ref[x] | (static_cast<uint32_t>(ref[x + 1]) << 16)) + add;
                    dst[x] = static_cast<uint16_t>(pair);
                    dst[x + 1] = static_cast<uint16_t>(pair >> 16);
                }
        }
        return MOVIE_OK;
    }
    case Meaning::Fill:
    {
        uint16_t value;
        if (!c.Word(value))
            return MOVIE_ERR_TRUNCATED;
        uint16_t* dst = c.Dest + at;
        for (int y = 0; y < h; ++y, dst += W)
            for (int x = 0; x < w; ++x)
                dst[x] = value;
        return MOVIE_OK;
    }
    case Meaning::TwoWords:
    {
        uint16_t a, b;
        if (!c.Word(a) || !c.Word(b))
            return MOVIE_ERR_TRUNCATED;
        c.Dest[at] = a;
        // The second word goes to the right for a 2x1 block and one row down for a 1x2 block.
        c.Dest[at + (w == 2 ? 1 : W)] = b;
        return MOVIE_OK;
    }
    }
    return MOVIE_ERR_BAD_CODE;
}
} // namespace

// Visits the 8x8 blocks row by row and stops at the first error, leaving earlier blocks already
// written. The motion table must come from BuildMotionTable with the same width, and reference
// must hold as many pixels as dest.
int DecodeInterPicture(const uint8_t* data, size_t size, const uint16_t* reference, uint16_t* dest, int width,
                       int height, const int32_t motion[256])
{
    if (width <= 0 || height <= 0 || width % 16 || height % 16)
        return MOVIE_ERR_BAD_SIZE;
    if (size < 20)
        return MOVIE_ERR_TRUNCATED;
    const uint32_t a = ReadU32(data + 8), b = ReadU32(data + 12);
    // The second test subtracts a only after the first has shown that it fits, so neither
    // subtraction can wrap.
    if (a > size - 20 || b > size - 20 - a)
        return MOVIE_ERR_TRUNCATED;
    // After 20 header bytes come a bytes of code bits, b bytes of words and then the motion
    // indices up to the end. With size 120, a = 40 and b = 30 they start at offsets 20, 60 and 90.
    InterContext c{reference,
                   dest,
                   width,
                   static_cast<size_t>(width) * static_cast<size_t>(height),
                   motion,
                   data + 20,
                   a / 4,
                   0,
                   0,
                   0,
                   data + 20 + a + b,
                   size - 20 - a - b,
                   0,
                   data + 20 + a,
                   b / 2};
    for (int by = 0; by < height; by += 8)
        for (int bx = 0; bx < width; bx += 8)
            if (const int r = DecodeBlock(c, static_cast<size_t>(by) * static_cast<size_t>(width) + bx, 8, 8))
                return r;
    return MOVIE_OK;
}

// Pitches are in bytes and the width is in pixels. The row offset is signed, so a negative pitch
// walks upwards through a picture. An unknown format writes nothing.
void ConvertPixels(uint8_t* dest, int destPitch, const uint8_t* source, int sourcePitch, int width, int height,
                   int format)
{
    if (width <= 0 || height <= 0)
        return;
    if (format == 2)
    {
        // Rows of 16-bit pixels copied as they are: both pitches are taken as even numbers of bytes.
        destPitch &= ~1;
        sourcePitch &= ~1;
    }
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* src = source + static_cast<ptrdiff_t>(y) * sourcePitch;
        uint8_t* dst = dest + static_cast<ptrdiff_t>(y) * destPitch;
        switch (format)
        {
        case 1:
        {
            // Works on two pixels at a time in whole groups of 16: a width of 40 converts 32
            // pixels and leaves the last 8 of the row untouched.
            const int pairs = (width / 16) * 8;
            for (int i = 0; i < pairs; ++i)
            {
                uint32_t v;
                std::memcpy(&v, src + 4 * i, 4);
                // Goes from 5-6-5 to 5-5-5 bits by moving red and green down one place and
                // dropping the lowest green bit, while blue stays. The mask also removes the bit
                // that slides from the upper pixel into the lower one. 0xFFFF becomes 0x7FFF.
                v = ((v >> 1) & 0x7FE07FE0u) | (v & 0x001F001Fu);
                std::memcpy(dst + 4 * i, &v, 4);
            }
            break;
        }
        case 2:
            std::memcpy(dst, src, static_cast<size_t>(width) * 2);
            break;
        case 3:
            for (int x = 0; x < width; ++x)
            {
                uint16_t p;
                std::memcpy(&p, src + 2 * x, 2);
                const uint32_t r = p >> 11, g = (p >> 5) & 63u, b = p & 31u;
                // Widens each part to 8 bits with zeros below, so full white becomes 0x00F8FCF8,
                // and the top byte is 0.
                const uint32_t out = (r << 19) | (g << 10) | (b << 3);
                std::memcpy(dst + 4 * x, &out, 4);
            }
            break;
        default:
            return;
        }
    }
}

// Stores the format, clears the counters and works out the change for each pair of step index and
// code, so that Decode only looks it up. For a coding other than 0, bits must be 8 or 16, because
// later calls divide by values derived from it.
void SoundDecoder::Init(int coding, int channels, int sampleRate, int bits)
{
    Coding = coding;
    Channels = channels;
    SampleRate = sampleRate;
    Bits = bits;
    Chunks = 0;
    Samples = 0;
    for (int i = 0; i < 89; ++i)
    {
        const int s = kStepTable[i];
        for (int m = 0; m < 8; ++m)
        {
            // With step 7 and m = 3 this is (21 + 3) / 8 = 3; code 8 + 3 gives the same change
            // with a minus sign.
            Delta4[i][m] = static_cast<int16_t>((m * s + s / 2) / 8);
            Delta4[i][8 + m] = static_cast<int16_t>(-((s / 2 + m * s) / 8));
        }
        Delta2[i][0] = static_cast<int16_t>(static_cast<uint16_t>(s / 2));
        // For the largest step this is 16383 + 32767 = 49150, which is stored as -16386. The sum
        // is right all the same, because Decode adds modulo 65536.
        Delta2[i][1] = static_cast<int16_t>(static_cast<uint16_t>(s / 2 + s));
        Delta2[i][2] = static_cast<int16_t>(static_cast<uint16_t>(-(s / 2)));
        Delta2[i][3] = static_cast<int16_t>(static_cast<uint16_t>(-(s / 2) - s));
    }
}

// Takes a size in decoded bytes and returns the coded bytes needed for it, header included. Codes
// fill whole 32-bit words, 8 codes each for coding 1 and 16 otherwise. For 100 bytes of 16-bit
// mono that is 50 samples, 7 words and 4 + 28 = 32 bytes.
size_t SoundDecoder::CodedSizeFor(size_t n) const
{
    if (Coding == 0)
        return n;
    const size_t perSample = static_cast<size_t>(Bits / 8);
    const size_t perWord = Coding == 1 ? 8 : 16;
    if (Channels == 2)
    {
        // Samples per channel: n / 4 for 16 bits and n / 2 for 8 bits. Each channel has its own
        // run of words: 4096 bytes of 16-bit stereo in coding 1 are 1024 samples per channel, so 8
        // + 512 + 512 = 1032 bytes.
        const size_t m = n * (16 / static_cast<size_t>(Bits)) / 4;
        const size_t half = Coding == 1 ? ((m + 7) / 2) & ~size_t{3} : ((m + 15) / 4) & ~size_t{3};
        return 8 + half + (m + perWord - 1) / perWord * 4;
    }
    const size_t samples = n / perSample;
    return 4 + (samples + perWord - 1) / perWord * 4;
}

// Decodes one chunk into n bytes of out. A coded chunk starts with its own predictors and step
// indices, so it doesn't depend on the chunk before. The counters move only on success.
int SoundDecoder::Decode(const uint8_t* coded, size_t codedSize, uint8_t* out, size_t n)
{
    if (Coding == 0)
    {
        if (codedSize < n)
            return MOVIE_ERR_TRUNCATED;
        std::memcpy(out, coded, n);
    }
    else
    {
        // This one check covers the header and each code word read below, so the size formula and
        // the offsets in codesAt have to change together.
        if (codedSize < CodedSizeFor(n))
            return MOVIE_ERR_TRUNCATED;
        const bool four = Coding == 1;
        const unsigned codeBits = four ? 4 : 2;
        const size_t perWord = four ? 8 : 16;
        auto readI16 = [coded](size_t at) { return static_cast<int16_t>(coded[at] | (coded[at + 1] << 8)); };
        size_t samples, codesAt[2];
        if (Channels == 2)
        {
            Predictor[0] = readI16(0);
            Predictor[1] = readI16(2);
            Index[0] = readI16(4);
            Index[1] = readI16(6);
            samples = n * (16 / static_cast<size_t>(Bits)) / 4;
            codesAt[0] = 8;
            codesAt[1] = 8 + (four ? ((samples + 7) / 2) & ~size_t{3} : ((samples + 15) / 4) & ~size_t{3});
        }
        else
        {
            Predictor[0] = readI16(0);
            Index[0] = readI16(2);
            samples = n / static_cast<size_t>(Bits / 8);
            codesAt[0] = codesAt[1] = 4;
        }
        const int channels = Channels == 2 ? 2 : 1;
        // The start index comes from the chunk as it stands: a damaged one (below 0 or above 88) would pick a
        // row past either end of the delta table for the first sample (a read outside the table). It is clamped
        // as every later index is; a valid one is unchanged.
        for (int ch = 0; ch < channels; ++ch)
            Index[ch] = std::clamp(Index[ch], 0, 88);
        for (size_t i = 0; i < samples; ++i)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const size_t word = codesAt[ch] + (i / perWord) * 4;
                // Codes are taken from the low end of the word upwards: with 4-bit codes, sample
                // 10 is in the second word at bit 8.
                const unsigned code = (ReadU32(coded + word) >> ((i % perWord) * codeBits)) & ((1u << codeBits) - 1);
                const int16_t delta = four ? Delta4[Index[ch]][code] : Delta2[Index[ch]][code];
                // The sum wraps at 16 bits and is not limited to the sample range.
                const int16_t sample = static_cast<int16_t>(static_cast<uint16_t>(Predictor[ch] + delta));
                Predictor[ch] = sample;
                // The index moves only after the change was looked up, because a code is scaled by
                // the step in force before it.
                Index[ch] = std::clamp(Index[ch] + (four ? IndexChange4(code) : IndexChange2(code)), 0, 88);
                const size_t outIndex = i * static_cast<size_t>(channels) + static_cast<size_t>(ch);
                if (Bits == 16)
                {
                    if (2 * outIndex + 1 < n)
                    {
                        out[2 * outIndex] = static_cast<uint8_t>(sample & 0xFF);
                        out[2 * outIndex + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
                    }
                }
                else if (outIndex < n)
                    out[outIndex] = sample < -128 ? 0 : sample < 128 ? static_cast<uint8_t>(sample + 128) : 255;
            }
        }
    }
    const size_t frameBytes = static_cast<size_t>(Bits / 8) * static_cast<size_t>(Channels == 2 ? 2 : 1);
    // Counts samples per channel, so a stereo pair adds one; the fallback to 1 avoids dividing by
    // zero when Bits is below 8.
    Samples += n / (frameBytes ? frameBytes : 1);
    ++Chunks;
    return MOVIE_OK;
}
} // namespace movie
