// The parameter blocks of the script actions and tests: for every code its block size (as the scenario
// reader allocates it) and the fields its handler reads. Byte 0 of a block is never read.
#pragma once

#include <cstdint>

enum class KScriptField : uint8_t
{
    None,
    Text, // NUL-terminated string in a slot of `width` bytes
    Int,  // 32-bit little-endian
    Flag, // one byte
    Float,
};

struct KScriptFieldLayout
{
    KScriptField kind = KScriptField::None;
    int16_t offset = 0;
    int16_t width = 0; // Text: slot width; Int/Float 4; Flag 1
    const char* name = nullptr;
};

constexpr int kScriptMaxFields = 6;

struct KScriptBlockLayout
{
    int32_t code = 0;
    const char* name = nullptr;
    int32_t size = 0;
    KScriptFieldLayout fields[kScriptMaxFields] = {};
};

/// The layouts, one per action and test code (0x10000-0x10037, 0x30000-0x30008).
const KScriptBlockLayout* KScriptBlockLayouts(int* count);
/// The layout of a code, null when the code has no block.
const KScriptBlockLayout* KFindScriptBlockLayout(int32_t code);
