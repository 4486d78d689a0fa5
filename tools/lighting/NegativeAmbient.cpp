/*
 * Darkens baked vertex colours inside zones that are described by specially named omni lights.
 * Collect_Negative_Ambients walks the tree and turns each matching light into a zone, taking a box
 * from the name itself and a sphere from the light's position and ranges. Apply_Negative_Ambient
 * then takes one zone at a time, moves each coloured vertex into world space, asks Zone_Factor for
 * a multiplier and rescales the colour in place. Because the colours are overwritten, overlapping
 * zones compound, and applying a zone twice darkens twice.
 */
#include "lighting/NegativeAmbient.h"

#include "lighting/LightingTree.h"
#include "zpx/geometry.h"
#include "zpx/light.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zpx_lighting
{
namespace
{
// Color and Second together hold one brightness per channel, from 0 to 510, with Second taking
// what exceeds 255. The sum is scaled and split again: 255 and 145 at t = 0.75 give 300, stored as
// 255 and 45. The top byte of both words is kept.
void Scale(ZPX_VERTEX_COLOR& c, float t)
{
    for (int shift : {0, 8, 16})
    {
        float s = float(((c.Color >> shift) & 0xff) + ((c.Second >> shift) & 0xff)) * t;
        uint32_t low = s <= 255.0f ? uint32_t(std::max(s, 0.0f)) : 255u;
        uint32_t high = s > 255.0f ? uint32_t(s - 255.0f) : 0u;
        c.Color = (c.Color & ~(0xffu << shift)) | (low << shift);
        c.Second = (c.Second & ~(0xffu << shift)) | (high << shift);
    }
}

// Both ends count as inside, so a point on a box face belongs to the box.
bool Between(float v, float low, float high)
{
    return low <= v && v <= high;
}
} // namespace

bool Parse_Zone_Name(const char* name, NEGATIVE_AMBIENT_ZONE& zone)
{
    // On every false return the zone is still untouched, since the values are gathered in locals
    // first.
    if (name == nullptr)
        return false;
    std::string upper(name);
    // Upper case makes the search ignore letter case. The cast matters because toupper is
    // undefined for negative char values.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("AMBIENT_NEG") == std::string::npos)
        return false;
    size_t box = upper.find("_BOX");
    if (box == std::string::npos)
    {
        zone.Box = 0;
        return true;
    }
    // Seven numbers follow "_BOX" and one more character, separated by "_".
    size_t at = box + 5;
    // A name ending in "_BOX" puts the start one past the terminating zero, which must not be
    // read.
    if (at > upper.size())
        return false;
    float values[6];
    // Each of the six coordinates must be followed by "_". "AMBIENT_NEG_BOX_0_0_0_10_5_8_3" gives
    // the corners (0, 0, 0) and (10, 5, 8) and leaves the mode, 3, for the line after the loop.
    // Text that is not a number reads as 0.
    for (float& value : values)
    {
        const char* start = upper.c_str() + at;
        value = std::strtof(start, nullptr);
        size_t separator = upper.find('_', at);
        if (separator == std::string::npos)
            return false;
        at = separator + 1;
    }
    zone.Fade_Mode = int32_t(std::strtol(upper.c_str() + at, nullptr, 10));
    zone.Box = 1;
    // Sorting per axis lets the name give any two opposite corners; Zone_Factor needs minimum and
    // maximum in order.
    zone.Box_Min = {std::min(values[0], values[3]), std::min(values[1], values[4]), std::min(values[2], values[5]),
                    1.0f};
    zone.Box_Max = {std::max(values[0], values[3]), std::max(values[1], values[4]), std::max(values[2], values[5]),
                    1.0f};
    return true;
}

void Collect_Negative_Ambients(ZPX_NODE* node, std::vector<NEGATIVE_AMBIENT_ZONE>& zones)
{
    Visit_Tree_Last(node,
                    [&](ZPX_NODE* light)
                    {
                        if (!light->Is_Kind_Of(zpx_id::LOMN))
                            return;
                        NEGATIVE_AMBIENT_ZONE zone;
                        if (!Parse_Zone_Name(light->Get_Name(), zone))
                            return;
                        // A box has its world coordinates in the name, so only a sphere depends on
                        // where the light stands.
                        if (zone.Box == 0)
                        {
                            zone.Centre = light->Get_World_Position();
                            zone.Centre.w = 1.0f;
                            zone.Inner_Radius = static_cast<ZPX_LIGHT*>(light)->Get_Fade_Start();
                            zone.Outer_Radius = static_cast<ZPX_LIGHT*>(light)->Get_Range();
                        }
                        zones.push_back(zone);
                    });
}

float Zone_Factor(const NEGATIVE_AMBIENT_ZONE& zone, const ZPX_VECTOR& w, bool* scale)
{
    *scale = true;
    if (zone.Box == 0)
    {
        float dx = w.x - zone.Centre.x, dy = w.y - zone.Centre.y, dz = w.z - zone.Centre.z;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // With radii 10 and 30, a point at distance 5 gets 0, one at 15 gets (15 - 10) / (30 - 10)
        // = 0.25, and one at 30 is left alone.
        if (d < zone.Inner_Radius)
            return 0.0f;
        // A sphere whose outer radius is not beyond the inner one has no fading shell.
        if (d > zone.Inner_Radius && d < zone.Outer_Radius && zone.Outer_Radius > zone.Inner_Radius)
            return (d - zone.Inner_Radius) / (zone.Outer_Radius - zone.Inner_Radius);
        *scale = false;
        return 1.0f;
    }
    const ZPX_VECTOR& lo = zone.Box_Min;
    const ZPX_VECTOR& hi = zone.Box_Max;
    const bool in_x = Between(w.x, lo.x, hi.x), in_y = Between(w.y, lo.y, hi.y), in_z = Between(w.z, lo.z, hi.z);
    const bool inside = in_x && in_y && in_z;
    // A box flat on its fading axis (minimum equal to maximum) divides 0 by 0 for the points on it: the NaN would
    // be converted to bytes with undefined results, so those points take the box's dark end (0) instead.
    auto ratio = [](float v, float from, float to) { return to != from ? (v - from) / (to - from) : 0.0f; };
    // Modes 1 and 3 fade along z, 2 and 4 along x, 5 and 6 along y; the first of each pair is dark
    // at the maximum, the second at the minimum. Darkness continues without limit past the dark
    // end, within the box's cross-section. For mode 1 with z from 0 to 10, z = 7.5 gives 0.25 and
    // z = 12 gives 0.
    switch (zone.Fade_Mode)
    {
    case 1:
        return inside ? ratio(w.z, hi.z, lo.z) : (in_x && in_y && w.z >= hi.z) ? 0.0f : 1.0f;
    case 2:
        return inside ? ratio(w.x, hi.x, lo.x) : (in_y && in_z && w.x >= hi.x) ? 0.0f : 1.0f;
    case 3:
        return inside ? ratio(w.z, lo.z, hi.z) : (in_x && in_y && w.z <= lo.z) ? 0.0f : 1.0f;
    case 4:
        return inside ? ratio(w.x, lo.x, hi.x) : (in_y && in_z && w.x <= lo.x) ? 0.0f : 1.0f;
    case 5:
        return inside ? ratio(w.y, hi.y, lo.y) : (in_x && in_z && w.y >= hi.y) ? 0.0f : 1.0f;
    case 6:
        return inside ? ratio(w.y, lo.y, hi.y) : (in_x && in_z && w.y <= lo.y) ? 0.0f : 1.0f;
    default:
        return inside ? 0.0f : 1.0f;
    }
}

void Apply_Negative_Ambient(ZPX_NODE* node, const NEGATIVE_AMBIENT_ZONE& zone)
{
    Visit_Tree_Last(node,
                    [&](ZPX_NODE* mesh)
                    {
                        if (!mesh->Is_Kind_Of(zpx_id::MESH))
                            return;
                        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(mesh)->Get_Geometry();
                        if (geometry == nullptr)
                            return;
                        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
                        if (data->Colors == nullptr || data->Positions == nullptr)
                            return;
                        // Every vertex below the position count is darkened, but only as far as the colour
                        // array goes: a geometry with fewer colours than positions would otherwise be written
                        // past the end of its colour array, corrupting the memory behind it.
                        const ZPX_MATRIX& world = *mesh->Get_World_Matrix();
                        const int count = std::min(data->Position_Count, data->Color_Count);
                        for (int j = 0; j < count; ++j)
                        {
                            ZPX_VECTOR w;
                            // Positions are local to the mesh, while zones are in world space.
                            w.Set_Transform(data->Positions[j], world);
                            bool scale = false;
                            float t = Zone_Factor(zone, w, &scale);
                            if (scale)
                                Scale(data->Colors[j], t);
                        }
                    });
}
} // namespace zpx_lighting
