// Two sided: doubling of two-sided faces, morph targets in step, the 16-bit limit, the processor.
#include "geometry/TwoSided.h"

#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "geometry/TwoSidedProcessor.h"
#include "zpx/scene.h"

using namespace geometry_test;
using namespace zpx_geometry;

namespace
{
std::vector<ZPX_VECTOR> Grid_Positions(int n)
{
    std::vector<ZPX_VECTOR> positions;
    for (int i = 0; i < n; ++i)
        positions.push_back(ZPX_VECTOR(float(i), float(i % 7), 0));
    return positions;
}
std::vector<ZPX_VECTOR> Up_Normals(int n)
{
    return std::vector<ZPX_VECTOR>(size_t(n), ZPX_VECTOR(0, 0, 1, 0));
}
} // namespace

// A two-sided triangle (a, b, c) over N vertices gains N, N+1, N+2 (copies of a, b, c in increasing order of
// a, b, c, normals negated with w = 1) and a twin (c', b', a') with reversed stage triples, swapped edge
// bytes 0 and 1, the group flipped and its own references; the first face is unchanged.
TEST(TwoSided, DoublesATwoSidedTriangleOverNewVertices)
{
    auto* two_sided = Make_Material(0x20);
    auto* one_sided = Make_Material(0x10);
    std::vector<ZPX_VERTEX_COLOR> colors(5, ZPX_VERTEX_COLOR{0x11223344u, 0x55u});
    colors[4].Color = 0xabcdef01u;
    auto* geometry = Make_Complex(Grid_Positions(5), {{4, 1, 3, two_sided}, {0, 1, 2, one_sided}, {0, 2, 3, nullptr}},
                                  Up_Normals(5), colors);
    ZPX_FACE* first = geometry->Get_Face(0);
    first->Uv[1][0] = 7;
    first->Uv[1][2] = 9;
    first->Edges[0] = 1;
    first->Edges[1] = 2;
    first->Edges[2] = 3;
    first->Reserved[10] = 0x5a;
    int before = two_sided->Get_Ref_Count();
    int added = -1;
    ASSERT_EQ(Double_Faces(geometry, &added), GEOMETRY_OK);
    EXPECT_EQ(added, 3);
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    ASSERT_EQ(data->Position_Count, 8);
    EXPECT_EQ(data->Normal_Count, 8);
    EXPECT_EQ(data->Color_Count, 8);
    // Marked vertices 1, 3, 4 become 5, 6, 7.
    const int source_of[3] = {1, 3, 4};
    for (int j = 0; j < 3; ++j)
    {
        Expect_Near(data->Positions[5 + j], data->Positions[source_of[j]]);
        Expect_Near(data->Normals[5 + j], ZPX_VECTOR(0, 0, -1));
        EXPECT_FLOAT_EQ(data->Normals[5 + j].w, 1.0f);
        EXPECT_EQ(data->Colors[5 + j].Color, data->Colors[source_of[j]].Color);
    }
    ASSERT_EQ(geometry->Face_Count(), 4);
    EXPECT_EQ(Corners(geometry, 0), (std::array<uint16_t, 3>{4, 1, 3}));
    EXPECT_EQ(Corners(geometry, 3), (std::array<uint16_t, 3>{6, 5, 7}));
    const ZPX_FACE* twin = geometry->Get_Face(3);
    EXPECT_EQ(twin->Uv[0][0], 3);
    EXPECT_EQ(twin->Uv[0][2], 4);
    EXPECT_EQ(twin->Uv[1][0], 9);
    EXPECT_EQ(twin->Uv[1][2], 7);
    EXPECT_EQ(twin->Edges[0], 2);
    EXPECT_EQ(twin->Edges[1], 1);
    EXPECT_EQ(twin->Edges[2], 3);
    EXPECT_EQ(twin->Group, 1u);
    EXPECT_EQ(twin->Reserved[10], 0x5a);
    EXPECT_EQ(two_sided->Get_Ref_Count(), before + 1);
    geometry->Release();
    EXPECT_EQ(two_sided->Get_Ref_Count(), before - 1);
    two_sided->Release();
    one_sided->Release();
}

TEST(TwoSided, SharedVerticesAreDuplicatedOnceAndOtherFacesStayAlone)
{
    auto* two_sided = Make_Material(0x20 | 0x10);
    auto* geometry =
        Make_Complex(Grid_Positions(4), {{0, 1, 2, two_sided, 5}, {1, 3, 2, two_sided}, {0, 2, 3, nullptr}});
    ASSERT_EQ(Double_Faces(geometry), GEOMETRY_OK);
    EXPECT_EQ(geometry->Get_Vertex_Data()->Position_Count, 8);
    ASSERT_EQ(geometry->Face_Count(), 5);
    EXPECT_EQ(Corners(geometry, 3), (std::array<uint16_t, 3>{6, 5, 4}));
    EXPECT_EQ(Corners(geometry, 4), (std::array<uint16_t, 3>{6, 7, 5}));
    EXPECT_EQ(geometry->Get_Face(3)->Group, 0u); // a non-zero group becomes 0
    geometry->Release();

    auto* plain = Make_Complex(Grid_Positions(3), {{0, 1, 2, nullptr}});
    ASSERT_EQ(Double_Faces(plain), GEOMETRY_OK);
    EXPECT_EQ(plain->Get_Vertex_Data()->Position_Count, 3);
    EXPECT_EQ(plain->Face_Count(), 1);
    plain->Release();
    two_sided->Release();
}

// Vertex numbers are 16-bit: a doubling that would pass 65536 vertices is refused and changes nothing, and
// so is a two-sided face naming a missing vertex.
TEST(TwoSided, RefusesDoublingPastSixteenBitsAndMissingVertices)
{
    auto* two_sided = Make_Material(0x20);
    auto* full = Make_Complex(Grid_Positions(65535), {{0, 1, 2, two_sided}});
    EXPECT_EQ(Double_Faces(full), GEOMETRY_TOO_MANY_VERTICES);
    EXPECT_EQ(full->Get_Vertex_Data()->Position_Count, 65535);
    EXPECT_EQ(full->Face_Count(), 1);
    full->Release();
    auto* fits = Make_Complex(Grid_Positions(65533), {{0, 1, 65532, two_sided}});
    EXPECT_EQ(Double_Faces(fits), GEOMETRY_OK);
    EXPECT_EQ(fits->Get_Vertex_Data()->Position_Count, 65536);
    EXPECT_EQ(Corners(fits, 1), (std::array<uint16_t, 3>{65535, 65534, 65533}));
    fits->Release();
    auto* damaged = Make_Complex(Grid_Positions(3), {{0, 1, 9, two_sided}});
    EXPECT_EQ(Double_Faces(damaged), GEOMETRY_BAD_INDEX);
    EXPECT_EQ(damaged->Face_Count(), 1);
    EXPECT_EQ(damaged->Get_Vertex_Data()->Position_Count, 3);
    damaged->Release();
    two_sided->Release();
}

// A morphed geometry: T = 4 morphed vertices, a tail of 2. Face (1, 3, 4) is two-sided: morphed 1 and 3
// get 4 and 5 (the tail moves up by 2), tail vertex 4 (now 6) gets 8; every target gains the two morphed
// duplicates with negated normals.
TEST(TwoSided, MorphTargetsGrowWithTheMorphedDuplicates)
{
    auto* two_sided = Make_Material(0x20);
    auto* geometry = Make_Complex(Grid_Positions(6), {{1, 3, 4, two_sided}, {0, 4, 5, nullptr}}, Up_Normals(6));
    std::vector<ZPX_GEOMETRY*> targets;
    for (int t = 0; t < 2; ++t)
    {
        auto* target = Create<ZPX_VERTEX_GEOM>(zpx_id::VRTX);
        target->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, 4);
        for (int v = 0; v < 4; ++v)
        {
            target->Get_Vertex_Data()->Positions[v] = ZPX_VECTOR(float(v), float(10 * t), 1);
            target->Get_Vertex_Data()->Normals[v] = ZPX_VECTOR(0, 1, 0, 0);
        }
        targets.push_back(target);
    }
    ASSERT_EQ(Double_Faces_Morph(geometry, targets.data(), 2), GEOMETRY_OK);
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    ASSERT_EQ(data->Position_Count, 9);
    EXPECT_FLOAT_EQ(data->Positions[4].x, 1); // duplicate of 1
    EXPECT_FLOAT_EQ(data->Positions[5].x, 3); // duplicate of 3
    EXPECT_FLOAT_EQ(data->Positions[6].x, 4); // old 4 moved up
    EXPECT_FLOAT_EQ(data->Positions[7].x, 5); // old 5 moved up
    EXPECT_FLOAT_EQ(data->Positions[8].x, 4); // duplicate of old 4
    Expect_Near(data->Normals[8], ZPX_VECTOR(0, 0, -1));
    EXPECT_EQ(Corners(geometry, 0), (std::array<uint16_t, 3>{1, 3, 6}));
    EXPECT_EQ(Corners(geometry, 1), (std::array<uint16_t, 3>{0, 6, 7}));
    ASSERT_EQ(geometry->Face_Count(), 3);
    EXPECT_EQ(Corners(geometry, 2), (std::array<uint16_t, 3>{8, 5, 4}));
    for (int t = 0; t < 2; ++t)
    {
        const ZPX_VERTEX_DATA* target = targets[size_t(t)]->Get_Vertex_Data();
        ASSERT_EQ(target->Position_Count, 6);
        EXPECT_FLOAT_EQ(target->Positions[4].x, 1);
        EXPECT_FLOAT_EQ(target->Positions[5].y, float(10 * t));
        Expect_Near(target->Normals[5], ZPX_VECTOR(0, -1, 0));
        targets[size_t(t)]->Release();
    }
    // Targets of other sizes are refused before anything changes.
    auto* odd = Create<ZPX_VERTEX_GEOM>(zpx_id::VRTX);
    odd->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 99);
    ZPX_GEOMETRY* odd_targets[1] = {odd};
    EXPECT_EQ(Double_Faces_Morph(geometry, odd_targets, 1), GEOMETRY_BAD_INDEX);
    EXPECT_EQ(geometry->Get_Vertex_Data()->Position_Count, 9);
    odd->Release();
    geometry->Release();
    two_sided->Release();
}

// The processor: two meshes sharing one geometry double it once; afterwards no material is two-sided, so a
// second run changes nothing. The same whether the scene lists its materials (as exported scenes do) or not
// (as the scenes our own makers write, before the material merge rebuilds the list).
TEST(TwoSidedProcessor, DoublesSharedGeometryOnceAndClearsTheFlag)
{
    for (const bool listed : {true, false})
    {
        SCOPED_TRACE(listed ? "material listed in the scene" : "scene without a material list");
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        auto* two_sided = Make_Material(0x20 | 0x8);
        if (listed)
            scene->Add_Material(two_sided);
        auto* geometry = Make_Complex(Grid_Positions(3), {{0, 1, 2, two_sided}});
        for (const char* name : {"left", "right"})
        {
            auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
            mesh->Set_Name(name);
            mesh->Set_Geometry(geometry);
            mesh->Set_Parent(scene);
            mesh->Release();
        }
        for (int run = 0; run < 2; ++run)
        {
            auto* processor = Create<SCENE_PROCESSOR>(zpx_tools_id::TWSD);
            ASSERT_NE(processor, nullptr);
            CAPTURE_LOG* log = Make_Capture_Log();
            processor->Set_Log(log);
            EXPECT_EQ(processor->Process(scene), scene);
            EXPECT_EQ(geometry->Face_Count(), 2) << run;
            EXPECT_EQ(geometry->Get_Vertex_Data()->Position_Count, 6) << run;
            EXPECT_EQ(two_sided->Get_Flags(), 0x8u);
            processor->Release();
            log->Release();
        }
        geometry->Release();
        two_sided->Release();
        scene->Release();
    }
}
