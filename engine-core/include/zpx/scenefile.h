// The scene-file container: chunk identifiers and layout constants, shared by the core's reader and
// fallback writer and by the tool library's writers.
//
// A scene file is a tree of chunks: an 8-byte header (u32 identifier, u32 size of the data, little-endian)
// and the data, padded to an even length. A list ("RIFF" for the outermost one, "LIST" inside) starts its
// data with its u32 list type and holds chunks. The root list's first chunk is the version chunk; an object
// list that is referenced carries an index chunk first (see engine-core/docs/chunks.md).
#pragma once

#include "zpx/endian.h"
#include "zpx/ids.h"

#include <cstdint>
#include <cstring>

namespace zpx_scene_file
{
constexpr ZPX_ID RIFF = ZPX_ID_OF("RIFF");        ///< the outermost list
constexpr ZPX_ID LIST = ZPX_ID_OF("LIST");        ///< every inner list
constexpr ZPX_ID Version = ZPX_ID_OF("QS.v");     ///< the version chunk, first in the root list
constexpr ZPX_ID Define = ZPX_ID_OF("def!");      ///< index chunk (u32 index), and the deferred definitions list
constexpr ZPX_ID Define_Fast = ZPX_ID_OF("def~"); ///< index chunk of a list written in fast mode
constexpr ZPX_ID Progressive = ZPX_ID_OF("pro!"); ///< progressive levels list, and its level index chunk
constexpr ZPX_ID Zip = ZPX_ID_OF("zip!");         ///< a deflated piece of the root list
constexpr ZPX_ID Custom = ZPX_ID_OF("cust");      ///< list holding an object's custom plug-in

/// A chunk header: identifier and size.
constexpr uint32_t kChunk_Header_Size = 8;
/// An index chunk: header and the u32 index. Inserting one grows every list around it by this much.
constexpr uint32_t kIndex_Chunk_Size = kChunk_Header_Size + 4;

/// The version the writers write and the newest the reader reads: 1.8 (the words w1.w0 of the chunk).
constexpr uint16_t kVersion_Major = 1;
constexpr uint16_t kVersion_Minor = 8;
/// The version chunk's data size.
constexpr uint32_t kVersion_Size = 40;

/// The version chunk's data: the numbers 8, 1, 81, 1015 (version 1.8.1015.81, read w1.w0.w3.w2), the key
/// "$zpx.ver" and the version text, each with its zero, and zeros to kVersion_Size bytes.
inline void Put_Version_Data(uint8_t (&out)[kVersion_Size])
{
    std::memset(out, 0, kVersion_Size);
    zpx_le::Put_U16(out + 0, kVersion_Minor);
    zpx_le::Put_U16(out + 2, kVersion_Major);
    zpx_le::Put_U16(out + 4, 81);
    zpx_le::Put_U16(out + 6, 1015);
    std::memcpy(out + 8, "$zpx.ver", 9);
    std::memcpy(out + 17, "1.8.1015.81", 12);
}

/// Writes a chunk header (kChunk_Header_Size bytes) at out.
inline void Put_Chunk_Header(uint8_t* out, ZPX_ID id, uint32_t size)
{
    zpx_le::Put_U32(out, id);
    zpx_le::Put_U32(out + 4, size);
}
} // namespace zpx_scene_file
