// ZIP_SAVE ('ZIPW'): the compressor of the scene files' 'zip!' chunks.
//
// One raw deflate stream (RFC 1951: no zlib header, no checksum; window bits -15, default level, memory
// level 8, default strategy) serves a whole file: Compress deflates a list's contents with a sync flush at
// the end, so every chunk ends on a byte boundary and a reader inflates the chunks one after another with
// one inflater; the bytes produced wait in the output buffer until Flush writes them through a writer.
//
// Codes: Compress answers zlib's codes (0 = Z_OK; Z_STREAM_ERROR when the stream could not be set up or
// data is missing, Z_BUF_ERROR when the output buffer cannot grow); Flush answers the writer's Write code.
#pragma once

#include "frame/ZpxArray.h"
#include "zpx/classdecl.h"
#include "zpx/storage.h"

#include <cstdint>
#include <zlib.h>

class ZIP_SAVE : public ZPXC_REFERENCE
{
public:
    ZIP_SAVE();
    ~ZIP_SAVE() override;

    /// Deflates size bytes with a sync flush; what it produces joins the waiting bytes. Room for at least
    /// size + size / 1000 + 12 bytes is made first (the buffer grows by the ZPX_ARRAY rule) and grows further
    /// while deflate needs more. 0, or the zlib code of the failure (the waiting bytes are then unusable).
    [[nodiscard]] virtual int Compress(const void* data, uint32_t size);
    /// Writes the waiting bytes through the writer's Write and empties the buffer; the write's code (0 with
    /// nothing waiting).
    [[nodiscard]] virtual int Flush(ZPX_STORE_BUILDER* writer);

    /// Number of compressed bytes waiting for Flush.
    int32_t Waiting() const { return m_Output.Count; }

    ZPX_CLASS_RECORD;

protected:
    ZPX_ARRAY<uint8_t> m_Output;
    z_stream m_Stream = {};
    bool m_Ready = false;
};
