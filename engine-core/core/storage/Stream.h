// The abstract stream record 'STRM' (parent 'SELF') that every core stream class derives from, and the
// seek arithmetic the streams share.
#pragma once

#include "zpx/records.h"

#include <cstdint>

namespace zpx_core
{
/// The 'STRM' record: abstract (no create function), parent 'SELF'.
extern ZPX_CLASS_INFO Stream_Class_Info;

/// The absolute target of Seek(offset, origin) for a stream at position with size bytes. False when the
/// origin is unknown or the target falls outside 0..size (seeking to the very end is allowed).
bool Seek_Target(int64_t offset, int origin, uint32_t position, uint32_t size, uint32_t& target);
} // namespace zpx_core
