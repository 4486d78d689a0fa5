// Walks over the places of a scene that name a material or a texture unit.
//
// From a node: a mesh's geometry (editable faces, primitive state commands, static-geometry tables, parts of
// a multi-geometry, tried in that order by kind), a particle system's material (and, when asked, its
// texture and a light effect's texture), then the node's children and, for a sector, its members. The visit
// function receives each reference and answers the object to put there; a different answer replaces the
// reference (the new object held, the old one released).
#pragma once

#include <functional>

class ZPX_NODE;
class ZPX_GEOMETRY;
class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;

namespace zpx_materials
{

using MATERIAL_VISIT = std::function<ZPX_MATERIAL*(ZPX_MATERIAL*)>;
using TEXTURE_VISIT = std::function<ZPX_TEXTURE_UNIT*(ZPX_TEXTURE_UNIT*)>;

/// Every material reference below (and at) node. Particle systems get their possibly replaced material set
/// back.
void Visit_Materials(ZPX_NODE* node, const MATERIAL_VISIT& visit);
void Visit_Geometry_Materials(ZPX_GEOMETRY* geometry, const MATERIAL_VISIT& visit);

/// Every texture reference below (and at) node: face stages 0 to 7 (empty ones too), primitive texture
/// commands, static texture tables. With effects, the textures of light effects and particle systems are
/// visited too, but never replaced.
void Visit_Textures(ZPX_NODE* node, bool effects, const TEXTURE_VISIT& visit);

} // namespace zpx_materials
