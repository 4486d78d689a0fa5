// Negative ambient zones of the level build: omni lights named "AMBIENT_NEG..." darken the baked vertex
// colours of the level inside a sphere (fade start to range) or, with "_BOX_x1_y1_z1_x2_y2_z2_mode" in the
// name, inside a box that fades along one axis (modes 1 to 6) or goes out (any other mode).
#pragma once

#include "zpx/math.h"

#include <cstdint>
#include <vector>

class ZPX_NODE;

namespace zpx_lighting
{
struct NEGATIVE_AMBIENT_ZONE
{
    ZPX_VECTOR Centre{0.0f, 0.0f, 0.0f, 1.0f}; // sphere zones
    float Inner_Radius = 0.0f;
    float Outer_Radius = 0.0f;
    int32_t Box = 0; // 0 sphere, 1 box
    ZPX_VECTOR Box_Min{0.0f, 0.0f, 0.0f, 1.0f};
    ZPX_VECTOR Box_Max{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t Fade_Mode = 0;
};

/// Reads a zone light's name: false when it names no zone (no "AMBIENT_NEG", or a box of fewer than seven
/// numbers). Sphere zones are left for the caller to place.
bool Parse_Zone_Name(const char* name, NEGATIVE_AMBIENT_ZONE& zone);
/// Appends one zone per zone light of the tree (children and sector members from the last, then the node).
void Collect_Negative_Ambients(ZPX_NODE* node, std::vector<NEGATIVE_AMBIENT_ZONE>& zones);
/// The light factor of a world point in a zone: 0 dark .. 1 untouched; a sphere point at the inner radius or
/// beyond the outer one gives 1 (and leaves the colour alone).
float Zone_Factor(const NEGATIVE_AMBIENT_ZONE& zone, const ZPX_VECTOR& point, bool* scale);
/// Darkens the vertex colours of every mesh of the tree inside the zone.
void Apply_Negative_Ambient(ZPX_NODE* node, const NEGATIVE_AMBIENT_ZONE& zone);
} // namespace zpx_lighting
