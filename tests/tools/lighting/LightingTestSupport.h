// Scenes made in code for the static lighting's tests: flat grids with normals, lights, and the test room
// (a floor, a wall, an omni lamp, an ambient light and a negative ambient zone).
#pragma once

#include "ToolsTestSupport.h"
#include "frame/SceneProcessor.h"
#include "frame/ToolIds.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <cmath>
#include <string>
#include <vector>

namespace lighting_test
{
using geometry_test::CAPTURE_LOG;
using geometry_test::Make_Capture_Log;
using tools_test::Create;

/// A held editable geometry: a grid of n x n cells spanning origin + s u + t v (s, t in 0..1), normals u x v.
inline ZPX_COMPLEX_GEOM* Make_Grid(const ZPX_VECTOR& origin, const ZPX_VECTOR& u, const ZPX_VECTOR& v, int n,
                                   bool normals = true)
{
    std::vector<ZPX_VECTOR> positions, normal_list;
    std::vector<geometry_test::TRIANGLE> faces;
    ZPX_VECTOR normal = Zpx_Cross(u, v);
    float length = std::sqrt(Zpx_Dot(normal, normal));
    normal = {normal.x / length, normal.y / length, normal.z / length, 1.0f};
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
        {
            float s = float(i) / float(n), t = float(j) / float(n);
            positions.push_back(
                {origin.x + s * u.x + t * v.x, origin.y + s * u.y + t * v.y, origin.z + s * u.z + t * v.z, 1.0f});
            normal_list.push_back(normal);
        }
    auto at = [&](int i, int j) { return uint16_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return geometry_test::Make_Complex(positions, faces, normals ? normal_list : std::vector<ZPX_VECTOR>{});
}

/// A mesh named name holding geometry (the mesh holds it; the caller's reference is given up), under parent.
inline ZPX_MESH* Hang_Mesh(ZPX_NODE* parent, const char* name, ZPX_GEOMETRY* geometry)
{
    auto* mesh = static_cast<ZPX_MESH*>(tools_test::Make_Node(zpx_id::MESH, name));
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    geometry->Release();
    tools_test::Add_Child(parent, mesh);
    return mesh;
}

/// A light of the kind at a place, under parent.
inline ZPX_LIGHT* Hang_Light(ZPX_NODE* parent, ZPX_ID kind, const char* name, const ZPX_VECTOR& at, float r, float g,
                             float b, float fade_start = 0.0f, float range = 0.0f)
{
    auto* light = static_cast<ZPX_LIGHT*>(tools_test::Make_Node(kind, name));
    const ZPX_COLOR color(r, g, b, 1.0f);
    EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Color, &color), 0);
    if (light->Is_Kind_Of(zpx_id::LOMN))
    {
        EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Fade_Start, &fade_start), 0);
        EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Fade_End, &range), 0);
    }
    ZPX_MATRIX place;
    place.Set_Translation(at);
    EXPECT_EQ(light->Set_Local_Matrix(&place), 0);
    tools_test::Add_Child(parent, light);
    return light;
}

/// Gives every mesh of the scene one light set of every light of the scene.
inline void Light_Everything(ZPX_SCENE* scene)
{
    auto* set = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    EXPECT_EQ(set->Assign(scene), 0);
    EXPECT_EQ(set->Apply(scene), 0);
    set->Release();
    scene->Update();
}

/// Runs the processor of the class on the scene with integer/bool fields set; its result.
inline ZPX_SCENE* Run_Processor(ZPX_ID id, ZPX_SCENE* scene,
                                std::initializer_list<std::pair<ZPX_ID, int32_t>> fields = {},
                                PROGRESS_LOG* log = nullptr)
{
    auto* processor = Create<SCENE_PROCESSOR>(id);
    EXPECT_NE(processor, nullptr);
    for (const auto& [field, value] : fields)
        EXPECT_EQ(processor->Set_Field_Value(field, &value), 0);
    if (log != nullptr)
        processor->Set_Log(log);
    ZPX_SCENE* result = processor->Process(scene);
    processor->Release();
    return result;
}

/// A channel's value (0..510) of vertex i: shift 16 red, 8 green, 0 blue.
inline int Channel(ZPX_MESH* mesh, int i, int shift)
{
    const ZPX_VERTEX_COLOR& c = mesh->Get_Geometry()->Get_Vertex_Data()->Colors[i];
    return int((c.Color >> shift) & 255) + int((c.Second >> shift) & 255);
}

/// The test room: a 400 x 400 floor of 20 x 20 cells at z = 0 (normals +z) centred on the origin, a wall
/// facing -x at x = 100 (y from -60 to 60, z from 0 to 150), the omni "Lamp" at (0, 0, 100) (fade start 120,
/// range 250, white), the ambient "Fill" (0.1 grey) and the zone "ambient_neg_01" at (-150, -150, 0) (fade
/// start 40, range 80, black so it adds no light). Returns the held scene.
struct ROOM
{
    ZPX_SCENE* Scene = nullptr;
    ZPX_MESH* Floor = nullptr;
    ZPX_MESH* Wall = nullptr;
    ZPX_LIGHT* Lamp = nullptr;
};
inline ROOM Make_Lit_Room()
{
    ROOM room;
    room.Scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "room"));
    room.Scene->Add_Ref();
    room.Floor = Hang_Mesh(room.Scene, "Floor", Make_Grid({-200, -200, 0, 1}, {400, 0, 0, 1}, {0, 400, 0, 1}, 20));
    room.Wall = Hang_Mesh(room.Scene, "Wall", Make_Grid({100, -60, 0, 1}, {0, 0, 150, 1}, {0, 120, 0, 1}, 4));
    room.Lamp = Hang_Light(room.Scene, zpx_id::LOMN, "Lamp", {0, 0, 100, 1}, 1.0f, 1.0f, 1.0f, 120.0f, 250.0f);
    Hang_Light(room.Scene, zpx_id::LAMB, "Fill", {0, 0, 0, 1}, 0.1f, 0.1f, 0.1f);
    Hang_Light(room.Scene, zpx_id::LOMN, "ambient_neg_01", {-150, -150, 0, 1}, 0.0f, 0.0f, 0.0f, 40.0f, 80.0f);
    return room;
}

/// The vertex of the mesh at (x, y, z) in its own coordinates; -1 when none lies within 0.01.
inline int Vertex_At(ZPX_MESH* mesh, float x, float y, float z)
{
    const ZPX_VERTEX_DATA* data = mesh->Get_Geometry()->Get_Vertex_Data();
    for (int i = 0; i < data->Position_Count; ++i)
    {
        const ZPX_VECTOR& p = data->Positions[i];
        if (std::fabs(p.x - x) < 0.01f && std::fabs(p.y - y) < 0.01f && std::fabs(p.z - z) < 0.01f)
            return i;
    }
    return -1;
}
} // namespace lighting_test
