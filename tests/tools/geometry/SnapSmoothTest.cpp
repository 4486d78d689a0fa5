// Global snap and smooth: the weld grid, group splitting, snapping and smoothing across meshes, the
// processor with its first pass and cancel.
#include "geometry/SnapSmooth.h"

#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "geometry/GlobalSnapSmooth.h"
#include "geometry/WeldGrid.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>

using namespace geometry_test;
using namespace zpx_geometry;

TEST(WeldGrid, FirstKeyOfAClusterWinsAndOnlyTheSearchWindowIsSearched)
{
    WELD_GRID grid(0.02f, 0.0004f);
    EXPECT_EQ(grid.Find_Or_Add(ZPX_VECTOR(1.0f, 1.0f, 1.0f)), 0);
    EXPECT_EQ(grid.Find_Or_Add(ZPX_VECTOR(1.005f, 1.0f, 1.0f)), 0);
    EXPECT_EQ(grid.Find_Or_Add(ZPX_VECTOR(1.021f, 1.0f, 1.0f)), 1); // beyond c
    EXPECT_FLOAT_EQ(grid.Key(0).x, 1.0f);
    // 16 cells away shares the buckets but is compared by true distance.
    EXPECT_EQ(grid.Find_Or_Add(ZPX_VECTOR(1.0f + 16 * 0.02f, 1.0f, 1.0f)), 2);
    EXPECT_EQ(grid.Key_Count(), 3);
    std::vector<ZPX_VECTOR> keys = grid.Take_Keys();
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(grid.Key_Count(), 0);
}

namespace
{
// A flat quad of two triangles in the plane z = 0 from x0 to x0 + 1, y 0 to 1, normals up, faces of group g.
ZPX_COMPLEX_GEOM* Snap_Quad(float x0, uint32_t group_a, uint32_t group_b, float tilt = 0.0f)
{
    return Make_Complex({{x0, 0, 0}, {x0 + 1, 0, tilt}, {x0, 1, 0}, {x0 + 1, 1, tilt}},
                        {{0, 1, 2, nullptr, group_a}, {1, 3, 2, nullptr, group_b}},
                        std::vector<ZPX_VECTOR>(4, ZPX_VECTOR(0, 0, 1, 0)));
}
} // namespace

// Two meshes whose border vertices lie 0.005 apart in world space snap onto the one welded first, and their
// border normals become equal (the average over the faces of both).
TEST(SnapSmooth, SnapsBordersTogetherAndAveragesTheirNormals)
{
    auto* left = Snap_Quad(-1.0f, 0, 0);
    auto* right = Snap_Quad(0.0f, 0, 0, 0.5f); // tilted: its faces rise towards x = 1
    ZPX_MATRIX shifted = ZPX_MATRIX_IDENTITY;
    shifted.m[12] = 0.005f; // the right mesh's border lies at x = 0.005 in world space
    SNAP_SETTINGS settings;
    SNAP_SMOOTH run(settings);
    run.Add_Entry(left, ZPX_MATRIX_IDENTITY);
    run.Add_Entry(right, shifted);
    ASSERT_EQ(run.Run({}), 0);
    const ZPX_VERTEX_DATA* l = left->Get_Vertex_Data();
    const ZPX_VERTEX_DATA* r = right->Get_Vertex_Data();
    // The right mesh's border vertices 0 and 2 moved onto the left's 1 and 3 (x = 0 world, -0.005 local).
    EXPECT_NEAR(r->Positions[0].x, -0.005f, 1e-6f);
    EXPECT_NEAR(r->Positions[2].x, -0.005f, 1e-6f);
    EXPECT_NEAR(r->Positions[1].x, 1.0f, 1e-6f);
    EXPECT_NEAR(l->Positions[1].x, 0.0f, 1e-6f);
    // Border normals: the average over the faces at the welded vertex. Welded vertex (0, 0, 0) carries the
    // left mesh's two flat faces and one tilted face of the right mesh (whose far side lies at x = 1.005).
    ZPX_VECTOR tilted(-0.5f, 0, 1.005f, 0);
    tilted.Normalize();
    ZPX_VECTOR expected(tilted.x, 0, 2 + tilted.z, 0);
    expected.Normalize();
    Expect_Near(l->Normals[1], expected);
    Expect_Near(r->Normals[0], expected);
    Expect_Near(l->Normals[0], ZPX_VECTOR(0, 0, 1));
    EXPECT_EQ(run.Groups().size(), 1u);
    left->Release();
    right->Release();
}

// With separate groups, a vertex shared by faces of two groups becomes two vertices at the same position,
// each with the normal of its own group; a vertex used by no face keeps its position and normal.
TEST(SnapSmooth, SeparateGroupsSplitSharedVertices)
{
    auto* folded = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 7, 7}},
                                {{0, 1, 2, nullptr, 0}, {0, 3, 1, nullptr, 4}},
                                std::vector<ZPX_VECTOR>(5, ZPX_VECTOR(0, 0, 0, 0)));
    SNAP_SETTINGS settings;
    SNAP_SMOOTH run(settings);
    run.Add_Entry(folded, ZPX_MATRIX_IDENTITY);
    ASSERT_EQ(run.Run({}), 0);
    const ZPX_VERTEX_DATA* data = folded->Get_Vertex_Data();
    ASSERT_EQ(data->Position_Count, 7); // 0 and 1 split for group 4
    EXPECT_EQ(Corners(folded, 1), (std::array<uint16_t, 3>{5, 3, 6}));
    Expect_Near(data->Positions[5], ZPX_VECTOR(0, 0, 0));
    Expect_Near(data->Normals[0], ZPX_VECTOR(0, 0, 1));
    Expect_Near(data->Normals[5], ZPX_VECTOR(0, 1, 0));
    Expect_Near(data->Positions[4], ZPX_VECTOR(7, 7, 7));
    Expect_Near(data->Normals[4], ZPX_VECTOR(0, 0, 0));
    EXPECT_EQ(run.Groups().size(), 2u);
    folded->Release();

    // Without separate groups the fold is smoothed as one: corner 0's normal is the average of both faces.
    auto* again =
        Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2, nullptr, 0}, {0, 3, 1, nullptr, 4}},
                     std::vector<ZPX_VECTOR>(4, ZPX_VECTOR(0, 0, 0, 0)));
    settings.Separate_Groups = false;
    SNAP_SMOOTH joined(settings);
    joined.Add_Entry(again, ZPX_MATRIX_IDENTITY);
    ASSERT_EQ(joined.Run({}), 0);
    EXPECT_EQ(again->Get_Vertex_Data()->Position_Count, 4);
    Expect_Near(again->Get_Vertex_Data()->Normals[0], ZPX_VECTOR(0, std::sqrt(0.5f), std::sqrt(0.5f)));
    again->Release();
}

// Snap off: positions stay, welding still decides which normals are averaged. A degenerate face adds no
// direction; a vertex used only by degenerate faces gets a zero normal.
TEST(SnapSmooth, WithoutSnapOnlyNormalsChangeAndDegenerateFacesAddNothing)
{
    auto* mesh = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.004f, 0, 0}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}},
                              {{0, 1, 2}, {3, 2, 1}, {4, 5, 6}}, std::vector<ZPX_VECTOR>(7, ZPX_VECTOR(1, 0, 0, 0)));
    SNAP_SETTINGS settings;
    settings.Snap_Points = false;
    SNAP_SMOOTH run(settings);
    run.Add_Entry(mesh, ZPX_MATRIX_IDENTITY);
    ASSERT_EQ(run.Run({}), 0);
    const ZPX_VERTEX_DATA* data = mesh->Get_Vertex_Data();
    EXPECT_FLOAT_EQ(data->Positions[3].x, 0.004f);
    Expect_Near(data->Normals[3], ZPX_VECTOR(0, 0, 0)); // welded with 0: (0,0,1) and (0,0,-1) cancel
    Expect_Near(data->Normals[4], ZPX_VECTOR(0, 0, 0));
    mesh->Release();
}

TEST(SnapSmooth, DamagedGeometryIsLeftOut)
{
    auto* damaged = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 8}});
    auto* fine = Snap_Quad(0.0f, 0, 0);
    SNAP_SETTINGS settings;
    SNAP_SMOOTH run(settings);
    run.Add_Entry(damaged, ZPX_MATRIX_IDENTITY);
    run.Add_Entry(fine, ZPX_MATRIX_IDENTITY);
    ASSERT_EQ(run.Run({}), 0);
    EXPECT_EQ(run.Entry_Result(0), GEOMETRY_BAD_INDEX);
    EXPECT_EQ(run.Entry_Result(1), GEOMETRY_OK);
    EXPECT_EQ(damaged->Get_Vertex_Data()->Position_Count, 3);
    Expect_Near(fine->Get_Vertex_Data()->Normals[0], ZPX_VECTOR(0, 0, 1));
    damaged->Release();
    fine->Release();
}

// The processor: meshes placed by their matrices snap in world space; with separate groups the first pass
// has already snapped everything; a cancel returns null.
TEST(SnapSmoothProcessor, SnapsMeshesInWorldSpaceAndStopsOnCancel)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_COMPLEX_GEOM* quads[2] = {Snap_Quad(0.0f, 0, 0), Snap_Quad(0.0f, 3, 3)};
    ZPX_MESH* meshes[2];
    for (int i = 0; i < 2; ++i)
    {
        meshes[i] = Create<ZPX_MESH>(zpx_id::MESH);
        meshes[i]->Set_Geometry(quads[i]);
        ZPX_MATRIX place = ZPX_MATRIX_IDENTITY;
        place.m[12] = i == 0 ? -1.0f : 0.003f;
        meshes[i]->Set_Local_Matrix(&place);
        meshes[i]->Set_Parent(scene);
    }
    auto* processor = Create<SCENE_PROCESSOR>(zpx_tools_id::SNAP);
    ASSERT_NE(processor, nullptr);
    CAPTURE_LOG* log = Make_Capture_Log();
    processor->Set_Log(log);
    EXPECT_EQ(processor->Process(scene), scene);
    // Different groups: the first pass snapped the border anyway.
    EXPECT_NEAR(quads[1]->Get_Vertex_Data()->Positions[0].x, -0.003f, 1e-6f);
    EXPECT_TRUE((meshes[0]->Get_Flags() & 1) != 0);
    EXPECT_NE(std::find(log->Captions.begin(), log->Captions.end(), "Fixing vertices and faces..."),
              log->Captions.end());
    processor->Release();
    log->Release();

    auto* cancelled = Create<SCENE_PROCESSOR>(zpx_tools_id::SNAP);
    const int32_t off = 0;
    cancelled->Set_Field_Value(zpx_tools_field::Separate_Groups, &off);
    CAPTURE_LOG* cancelling = Make_Capture_Log();
    cancelling->Cancel_After = "Welding scene..."; // the walk goes through, welding is cancelled
    cancelled->Set_Log(cancelling);
    EXPECT_EQ(cancelled->Process(scene), nullptr);
    EXPECT_EQ(cancelled->Get_Stop_Code(), 9);
    cancelled->Release();
    cancelling->Release();
    for (int i = 0; i < 2; ++i)
    {
        quads[i]->Release();
        meshes[i]->Release();
    }
    scene->Release();
}
