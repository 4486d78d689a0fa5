// Conversions of render-ready geometry back to editable faces: primitives (draw commands over an index
// stream), static-geometry draw items (command blocks over an item geometry's vertices) and the vertex-data
// copy shared by the converters. Every reader checks its input against the arrays it reads: a stream shorter
// than its commands, a block record past its block, or a face naming a vertex or coordinate outside the
// source's arrays gives GEOMETRY_BAD_INDEX and no geometry.
#pragma once

#include "geometry/GeometryResult.h"
#include "zpx/geometry.h"

#include <cstdint>
#include <vector>

class ZPX_LIGHT_SET;

namespace zpx_geometry
{

/// The drawing state that a new face receives.
struct FACE_STATE
{
    ZPX_MATERIAL* Material = nullptr;
    ZPX_TEXTURE_UNIT* Texture = nullptr;
    uint32_t Blend = 0; // blend A in the low 16 bits, blend B in the high 16 bits
};

/// A face to make: state, vertex numbers and stage-0 texture-coordinate indices of corners 0, 1, 2.
struct NEW_FACE
{
    FACE_STATE State;
    uint16_t Vertices[3];
    uint16_t Uvs[3];
};

/// An address-mode command met on the way, to apply to its texture unit in order.
struct ADDRESS_CHANGE
{
    ZPX_TEXTURE_UNIT* Texture; // the current texture unit when the command ran (may be null)
    int32_t Op;                // ZPX_PRIM_ADDRESS_U or ZPX_PRIM_ADDRESS_V
    int32_t Mode;
};

/// Runs a primitive's draw commands over its index stream (stream_values u16 values): a triangle list of n
/// drawn vertices gives n / 3 faces, a quad list two per whole quad (a b c d: (a, b, c)
/// and (b, d, c)); vertices after the last whole triangle or quad are consumed without a face, a strip of
/// length L gives L - 2 faces (corners 0 and 1 swapped on odd faces); state commands set the material,
/// texture unit and blend pair; other ops are skipped without reading the stream. GEOMETRY_BAD_INDEX when
/// the commands draw past the stream.
/// With last_corner_first set, the same faces start from another corner (the same winding): a quad's second
/// face is (d, c, b) and an odd strip face (s[k], s[k-1], s[k-2]), the corner order the progressive mesh's
/// skin intake numbers its sides and edges by. With stage0_only set, state commands of later stages (an op
/// with a stage above 0 in its high 16 bits) are passed over, instead of being taken by their low 16 bits.
int Collect_Primitive_Faces(const ZPX_PRIMITIVE_COMMAND* commands, int command_count, const uint16_t* stream,
                            size_t stream_values, std::vector<NEW_FACE>& faces, std::vector<ADDRESS_CHANGE>& addresses,
                            bool last_corner_first = false, bool stage0_only = false);

/// Runs a draw item's command block: strips (n vertices from f: n - 2 faces (f+b, f+b+1, f+b+2), corners 0
/// and 1 swapped on odd b) and lists (n / 3 faces (f+3b, f+3b+1, f+3b+2)), every face with the given state
/// and stage-0 indices equal to its vertex numbers; the lit kinds also name a light set (light_sets
/// receives their indices, in order, once per record); kinds 4 and 5 are skipped. GEOMETRY_BAD_INDEX for a
/// record past the block, kinds 6 and 7, or a vertex range beyond 65536.
int Collect_Block_Faces(const uint8_t* block, uint32_t block_size, const FACE_STATE& state,
                        std::vector<NEW_FACE>& faces, std::vector<uint32_t>& light_sets);

/// Fills the vertex data of a new complex geometry from a source: component flags, the two core words after
/// them, and copies of the non-empty positions, texture-coordinate channel 0, normals and colours (exactly
/// as long as their counts); with sphere_words the five sphere words too. GEOMETRY_NO_MEMORY leaves the
/// target empty.
int Copy_Vertex_Data(const ZPX_VERTEX_DATA& source, ZPX_VERTEX_DATA& target, bool sphere_words);

/// Checks faces against a vertex data's arrays: every vertex number below the vertex count and every
/// stage-0 index below channel 0's count (when the channel has entries).
int Check_New_Faces(const std::vector<NEW_FACE>& faces, const ZPX_VERTEX_DATA& data);

/// Appends the faces to a complex geometry: zeroed records with, when wireframe is set, the wire colour
/// (0, 0, 1, 1) and wire flag 1, the state (references taken), blend A and B of stage 0, corners and stage-0
/// indices.
int Append_New_Faces(ZPX_COMPLEX_GEOM* geometry, const std::vector<NEW_FACE>& faces, bool wireframe);

} // namespace zpx_geometry
