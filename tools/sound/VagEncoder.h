// VAG ADPCM of PlayStation 2 sounds, encoded by our own code: no outside library is loaded. The encoder the
// export once loaded from its program folder is a Windows library that cannot load here, so every PlayStation 2
// conversion would fail with "error loading encvag.dll"; its own code gives the same block format instead.
//
// A channel is a series of 16-byte blocks of 28 samples each:
//   byte 0   filter (high nibble, 0..4) and shift (low nibble, 0..12);
//   byte 1   flag byte (1 marks the last block of a sound; streams get their loop flags, see below);
//   2..15    28 signed 4-bit codes, the earlier sample in the low nibble.
// A code t decodes, with the two samples before it h1 (latest) and h2, to
//   sample = clamp16(t x 4096 >> shift  +  (h1 x F0 + h2 x F1 + 32) >> 6)
// with the filter pairs (F0, F1) = (0, 0), (60, 0), (115, -52), (98, -55), (122, -60); shifts are arithmetic.
//
// The encoder mirrors that decoder exactly: for each block it tries the five filters, each with the shift
// that fits the block's largest prediction error and its two neighbours, quantises every sample against
// the samples the decoder will have produced (so errors never build up), and keeps the pair that leaves the
// smallest squared error. One pass over the samples, no allocation.
//
// Layout of one encoded channel of n samples (Vag_Channel_Bytes): a zero block, one block per group of 28
// samples (a started group counts whole and is filled with zeros, at least one group, the last one flagged
// 1), then a closing block (flag 7, silence): 16 x groups + 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zpx_vag
{
constexpr int kBlockSamples = 28;
constexpr int kBlockBytes = 16;
constexpr int kFilterCount = 5;
constexpr int kMaxShift = 12;
constexpr int32_t kFilters[kFilterCount][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

constexpr uint8_t kFlagLast = 1;    // the last block of a sound
constexpr uint8_t kFlagClosing = 7; // the closing block after it
// Loop flags of streams.
constexpr uint8_t kFlagLoopBody = 2;
constexpr uint8_t kFlagLoopEnd = 3;
constexpr uint8_t kFlagLoopStart = 6;

/// Sizes of PlayStation 2 streams: chunks of long streams, padding unit of short ones, and the sample count
/// from which a stream is long.
constexpr size_t kLongChunkBytes = 16384;
constexpr size_t kShortUnitBytes = 1024;
constexpr int32_t kLongStreamSamples = 86016;
} // namespace zpx_vag

namespace zpx_tools
{
class Vag_Encoder
{
public:
    /// Starts a channel: the decoder's history is zero (the zero block before the first encoded one).
    void Init() { m_History1 = m_History2 = 0; }
    /// Encodes 28 samples into one 16-byte block with the flag byte given.
    void Encode_Block(const int16_t samples[zpx_vag::kBlockSamples], uint8_t out[zpx_vag::kBlockBytes], uint8_t flag);
    /// The closing block of a channel.
    static void Finish(uint8_t out[zpx_vag::kBlockBytes]);

    int32_t Get_History1() const { return m_History1; }
    int32_t Get_History2() const { return m_History2; }

private:
    int32_t m_History1 = 0;
    int32_t m_History2 = 0;
};

/// Encoded bytes of one channel of count samples: 16 x max(1, ceil(count / 28)) + 32.
size_t Vag_Channel_Bytes(size_t count);
/// Encodes one channel (zero block, data blocks, closing block) into out, which must hold
/// Vag_Channel_Bytes(count) bytes. samples may be null when count is 0.
void Encode_Vag_Channel(const int16_t* samples, size_t count, uint8_t* out);

/// Sets the loop flags of a stream channel of bytes bytes (whole blocks: block 0 the zero block, the last
/// one the closing block). Long streams: flag 2 in the body, 6 on the first and 3 on the last block of every
/// 16384-byte chunk, 3 on the last data block; short streams: 2 in the body from block 2, 6 on block 1, 3 on
/// the last data block. The zero block of a short stream and the closing block keep their flags.
void Set_Stream_Loop_Flags(uint8_t* data, size_t bytes, bool long_stream);

/// The data of a stream from its encoded channels (one or two of equal size, loop flags set): mono, the
/// channel padded with zeros to a multiple of 16384 bytes (long) or 1024 bytes (short); stereo long, 16384-
/// byte chunks taken in turn from each channel, the last chunk of each filled with zeros; stereo short, each
/// channel padded to a multiple of 1024 bytes, channel 0 first. False when the channels differ in size or
/// memory runs out.
bool Lay_Out_Vag_Stream(const std::vector<uint8_t>* channels, int channel_count, bool long_stream,
                        std::vector<uint8_t>& out);
} // namespace zpx_tools
