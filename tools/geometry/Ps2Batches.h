// PlayStation 2 batches of a primitive's draw commands, over caller memory.
//
// The console's renderer draws at most M index entries per batch and needs each batch's texture coordinates
// inside a window around 0 whose half-width is X texels of the bound texture. Every draw command is cut into
// batches of at most M entries:
// - strips: batches of an even number of entries (M rounded down to even; the later ones M - 2 new entries after
//   repeating the two entries before them), so that each batch starts on the winding of the place where it
//   begins; all batches of a command's strips become strips of one command;
// - lists (triangles, per = 3; quads, per = 4): batches of whole faces, each a command of its own.
// While a texture is bound, a batch is shortened until the extent of its coordinates fits the window (never below
// 4 entries; a list face is fitted alone), then its coordinates are moved by whole numbers so that their centre
// comes as close to 0 as it can (not on a clamped axis). Moved coordinates are looked up among the coordinates
// already there (exact equality, first match) and appended when new.
//
// State commands are carried over: texture (0x80, stage 0), material (0x90), blend (0x1000), layer parameters
// (0x2000, 0x4000). Any other command is dropped. The vertex data are untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zpx_geometry
{
/// One source command: op and value (an entry count, a strip count, a state word or an object).
struct PS2_COMMAND
{
    int32_t Op;
    intptr_t Value;
};

/// One step of the rebuilt primitive, in order: a state command as it came (Op, Value), the start of a draw
/// command (Begin = true, Op 4, 5 or 0x10), or a batch of Value entries taken in order from the output entries
/// (Add = true) for the draw command begun last (one more strip for a strips command).
struct PS2_STEP
{
    int32_t Op;
    intptr_t Value;
    bool Begin;
    bool Add;
};

/// What the caller knows of the texture bound by a 0x80 command.
struct PS2_TEXTURE
{
    bool Bound;   // false: no unit (the command unbinds); no window, coordinates stay
    int Width;    // texels of the unit's image, both above 0
    int Height;   //
    bool Clamp_U; // address mode 3 on u: no shift on u
    bool Clamp_V;
};

/// Answers the texture of a 0x80 command's value: 0, or a non-zero code to give up the whole conversion (the
/// image cannot be loaded, or has no size).
using PS2_TEXTURE_QUERY = int (*)(void* context, intptr_t unit, PS2_TEXTURE* texture);

struct PS2_SETTINGS
{
    int Max_Entries = 56;   // M: at least 4
    float Max_Uv = 2048.0f; // X: half-width of the window in texels, above 0
};

struct PS2_OUTPUT
{
    std::vector<PS2_STEP> Steps;
    std::vector<uint32_t> Entries; // vertex in the low 16 bits, coordinate in the high 16 bits
    std::vector<float> Uv;         // the coordinates after the pass (u, v pairs): the source's, then those added
    void Clear();
};

/// Codes.
enum : int
{
    PS2_OK = 0,
    PS2_BAD_SETTING = 8,   // M below 4, or X not above 0
    PS2_BAD_STREAM = 5,    // a command reads past the index stream, or an entry's coordinate index is outside
    PS2_BEYOND_FORMAT = 6, // a moved coordinate would need an index above 65535
    PS2_NO_MEMORY = 10,
};

/// Rebuilds the commands into output (cleared first). uv holds uv_count source coordinates (u, v pairs). A
/// non-zero answer of query is returned as it is. On any code other than PS2_OK the output is to be ignored and the
/// primitive kept as it was.
[[nodiscard]] int Ps2_Batches(const PS2_COMMAND* commands, size_t command_count, const uint32_t* indices,
                              size_t index_count, const float* uv, size_t uv_count, const PS2_SETTINGS& settings,
                              PS2_TEXTURE_QUERY query, void* context, PS2_OUTPUT& output);
} // namespace zpx_geometry
