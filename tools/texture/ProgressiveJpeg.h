// Progressive JPEG coding of a core image and the cutting of a JPEG stream into the chunks of a progressive
// texture: 'jhea' (from the SOI marker through the end of the first SOS segment) and one 'jsca' per scan (its
// entropy-coded bytes and every marker segment up to and including the next SOS segment; the last one ends
// with the EOI marker). Joining the chunks in order gives back the stream byte for byte.
//
// Coding: 4-byte input pixels (blue, green, red, alpha), rows from the last in memory to the first (memory
// row 0 is the bottom row, so the stream starts with the picture's top row); the library's defaults, the
// quality, and its simple progression: ten scans for an image without alpha ('RGB ', 'RGBP': YCbCr with a
// JFIF marker), eighteen for 'RGBA' (four components Y, Cb, Cr and the alpha byte unchanged, sampled 2x2,
// 1x1, 1x1, 2x2, with neither a JFIF nor an Adobe marker). The library's errors end the coding with a code,
// never the process. The stream is made in memory: no temporary file is written.
#pragma once

#include "zpx/material.h"

#include <cstdint>
#include <vector>

namespace zpx_tools
{
enum : int
{
    kJpegOk = 0,
    kJpegBadImage = 1,  // no pixels, a size outside 1..65500, or a format the core cannot turn into 32 bits
    kJpegLibrary = 2,   // the JPEG library reported an error
    kJpegTruncated = 3, // the stream ends inside a marker, a segment or a scan
    kJpegBadSegment = 4 // a segment length below 2, or no SOI marker at the start
};

/// Codes level 0 of the image as a progressive JPEG into out. A kJpeg code.
int Encode_Progressive_Jpeg(ZPX_IMAGE* image, int quality, std::vector<uint8_t>& out);

/// Walks the markers of a JPEG stream held in memory, collecting bytes into a buffer the caller takes.
class JPEG_SEGMENT_READER
{
public:
    JPEG_SEGMENT_READER(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    /// Reads a marker: one prefix byte (must be FF), then any FF fill bytes, then the code. False at the end
    /// of the stream or without the prefix.
    bool Read_Marker(uint8_t* code);
    /// Reads the two bytes of a big-endian segment length. False at the end of the stream.
    bool Read_Length(uint16_t* length);
    void Append_Marker(uint8_t code);
    /// Copies a marker segment: its length bytes and length - 2 bytes. kJpegBadSegment below 2.
    int Copy_Segment();
    /// Copies entropy-coded bytes up to the next marker (FF 00 and the restart markers FF D0..D7 stay in), and
    /// steps back before that marker. kJpegTruncated when the stream ends first.
    int Copy_Scan_Data();
    /// Copies markers (with any fill bytes before their code) and segments until an SOS (true in *at_scan) or
    /// EOI marker. A kJpeg code.
    int Copy_Headers(bool* at_scan);
    /// The bytes collected since the last Take.
    std::vector<uint8_t> Take();
    size_t Position() const { return m_At; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
    std::vector<uint8_t> m_Buffer;
};

/// Cuts a whole JPEG stream into the header chunk and one chunk per scan. A kJpeg code; chunks is left empty on
/// failure.
int Cut_Jpeg_Chunks(const std::vector<uint8_t>& jpeg, std::vector<std::vector<uint8_t>>& chunks);
} // namespace zpx_tools
