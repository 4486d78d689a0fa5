// RIFF/WAVE headers: finds the format and the sample data of a wave file in a stream, checking every chunk
// size against the bytes the stream holds, and decodes stored samples to 16-bit frames.
#pragma once

#include "zpx/adpcm.h"
#include "zpx/sound.h"
#include "zpx/storage.h"

#include <cstdint>

namespace zpx_core
{
struct Wav_Layout
{
    ZPX_WAVE_FORMAT Format;
    uint32_t Data_Offset; // stream position of the first data byte
    uint32_t Data_Size;   // bytes of sample data
};

/// Reads the header from the stream's current position and leaves the stream at the first data byte.
/// 0; 5 for anything that is not a complete wave header of a known format (a line is logged).
int Read_Wav_Header(ZPX_STREAM* stream, Wav_Layout& layout);

/// True when the format can be played: PCM 8/16 bits 1-2 channels, or samples of codes 4 and 5 in 16-bit
/// PCM or 4-bit ADPCM. Rate 1..192000.
bool Is_Playable_Format(const ZPX_WAVE_FORMAT& format);
/// True when size bytes are whole frames of the format (any size for formats that are not played).
bool Is_Whole_Frames(const ZPX_WAVE_FORMAT& format, uint32_t size);
/// Bytes of one frame of a playable format; for 4-bit ADPCM, bytes of two frames (a byte holds two codes
/// per channel).
uint32_t Frame_Bytes(const ZPX_WAVE_FORMAT& format);
/// Frames that size bytes of a playable format decode to.
uint32_t Frame_Count(const ZPX_WAVE_FORMAT& format, uint32_t size);

/// Decodes size bytes of a playable format into frames x channels samples at out (room for
/// Frame_Count(format, size) frames). state holds the ADPCM state of each channel and moves on.
void Decode_Samples(const ZPX_WAVE_FORMAT& format, const uint8_t* data, uint32_t size, int16_t* out,
                    zpx_adpcm::State state[2]);

/// Writes a RIFF/WAVE file of the waveform's format and data; bytes receive the file.
bool Build_Wav_File(const ZPX_WAVE_FORMAT& format, const uint8_t* data, uint32_t size, uint8_t** bytes,
                    uint32_t* length);
} // namespace zpx_core
