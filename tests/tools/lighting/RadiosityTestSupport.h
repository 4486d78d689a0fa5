// Scenes and configurations made in code for the radiosity's tests: a closed box room lit by one emitting
// patch below its ceiling.
#pragma once

#include "LightingTestSupport.h"
#include "ToolsTestSupport.h"
#include "lighting/RadiosityConfig.h"
#include "platform/temp_folder.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "zpx/geometry.h"
#include "zpx/material.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace radiosity_test
{
using geometry_test::CAPTURE_LOG;
using geometry_test::Make_Capture_Log;
using geometry_test::Make_Complex;
using geometry_test::Make_Material;
using geometry_test::TRIANGLE;
using lighting_test::Hang_Mesh;
using tools_test::Create;

/// A configuration that lights plainly: gamma 1, no ambient, factor 1 on the light, smoothing of coplanar
/// corners, emitters tagged "emit".
inline RadiosityConfig Plain_Config()
{
    RadiosityConfig c;
    c.Maximum_Steps = 40;
    c.Energy_Percentage = 99.0f;
    c.Uniform_Smoothing = 1;
    c.Smoothing_Threshold = 0.5f;
    c.Hard_Edge_Tag = "hard";
    c.Angle_Tag = "angle";
    c.Exclusion_Tag = "skip";
    c.Exclusion_On = 1;
    c.Emitter_Tag = "emit";
    c.Overflow_Scale = 200; // B = 1
    c.Brightness = 20;      // A = 1
    c.Gamma = 1.0f;
    c.Back_Face_Culling = 1;
    c.Weld_Distance = 0.001f;
    c.Position_Scale = 10.0f; // the hemicube's near distance is 1 in scaled units
    c.Intensity = 0.1f;       // intensity 1
    return c;
}

/// A quad grid of n x n cells spanning origin + s * u + t * v (s, t in 0 .. 1) appended to positions/faces,
/// triangles wound so their normal is u x v.
inline void Add_Grid(std::vector<ZPX_VECTOR>& positions, std::vector<TRIANGLE>& faces, const ZPX_VECTOR& origin,
                     const ZPX_VECTOR& u, const ZPX_VECTOR& v, int n, ZPX_MATERIAL* material)
{
    auto base = uint16_t(positions.size());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
        {
            float s = float(i) / float(n), t = float(j) / float(n);
            positions.emplace_back(origin.x + s * u.x + t * v.x, origin.y + s * u.y + t * v.y,
                                   origin.z + s * u.z + t * v.z);
        }
    auto at = [&](int i, int j) { return uint16_t(base + j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), material});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), material});
        }
}

/// The room: a closed box from (-5, 0, -5) to (5, 10, 5) of n x n cells per wall, all facing inwards, as the
/// mesh "Room"; the emitter "Light_emit" is a 2 x 2 quad at height 9.9 facing down, of emission colour
/// (10, 10, 10). Returns the held scene.
inline ZPX_SCENE* Make_Room(int n = 4, ZPX_MESH** room_out = nullptr, ZPX_MESH** light_out = nullptr)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MATERIAL* wall = Make_Material(0, "Wall");
    std::vector<ZPX_VECTOR> p;
    std::vector<TRIANGLE> f;
    const float L = 10.0f;
    Add_Grid(p, f, {-5, 0, -5}, {0, 0, L}, {L, 0, 0}, n, wall); // floor, normal +y
    Add_Grid(p, f, {-5, L, -5}, {L, 0, 0}, {0, 0, L}, n, wall); // ceiling, normal -y
    Add_Grid(p, f, {-5, 0, -5}, {L, 0, 0}, {0, L, 0}, n, wall); // wall z = -5, normal +z
    Add_Grid(p, f, {-5, 0, 5}, {0, L, 0}, {L, 0, 0}, n, wall);  // wall z = 5, normal -z
    Add_Grid(p, f, {-5, 0, -5}, {0, L, 0}, {0, 0, L}, n, wall); // wall x = -5, normal +x
    Add_Grid(p, f, {5, 0, -5}, {0, 0, L}, {0, L, 0}, n, wall);  // wall x = 5, normal -x
    ZPX_MESH* room = Hang_Mesh(scene, "Room", Make_Complex(p, f));
    wall->Release();

    ZPX_MATERIAL* lamp = Make_Material(0, "Lamp");
    lamp->Get_Parameters()->Diffuse = ZPX_COLOR(10.0f, 10.0f, 10.0f, 1.0f);
    std::vector<ZPX_VECTOR> lp;
    std::vector<TRIANGLE> lf;
    Add_Grid(lp, lf, {-1, 9.9f, -1}, {2, 0, 0}, {0, 0, 2}, 1, lamp); // normal -y
    ZPX_MESH* light = Hang_Mesh(scene, "Light_emit", Make_Complex(lp, lf));
    lamp->Release();
    if (room_out != nullptr)
        *room_out = room;
    if (light_out != nullptr)
        *light_out = light;
    return scene;
}

/// A configuration file written into the test's temporary folder.
inline std::string Write_Config(const RadiosityConfig& config, const std::string& name = "radiosity.cfg")
{
    // Test cases run as processes of their own, side by side: each gets its own folder, removed with what
    // it holds when the program ends.
    static const test::TempFolder folder;
    std::string path = folder / name;
    EXPECT_TRUE(Radiosity_Write_Config(path.c_str(), config));
    return path;
}

/// The first colours of a mesh's geometry.
inline std::vector<uint32_t> Colours(ZPX_MESH* mesh)
{
    std::vector<uint32_t> out;
    const ZPX_VERTEX_DATA* data = mesh->Get_Geometry()->Get_Vertex_Data();
    for (int i = 0; i < data->Color_Count; ++i)
        out.push_back(data->Colors[i].Color);
    return out;
}

inline int Luminance(uint32_t colour)
{
    return int((colour >> 16) & 255) + int((colour >> 8) & 255) + int(colour & 255);
}
} // namespace radiosity_test
