// PROGRESSIVE_MODEL on small fixtures: intake (vertex copies on bad edges, texture welding, channel count,
// colours), what may collapse, the records of border collapses, and the texture welding's group limit.
#include "geometry/ProgressiveModel.h"

#include "ProgressiveTestMeshes.h"

#include <array>
#include <string>

using namespace progressive_test;

namespace
{
struct Fixture
{
    ZPX_MATERIAL* Material = Textured_Material();
    ~Fixture() { Material->Release(); }
};

TEST(ProgressiveModel, ColourBytesComeBackAsTheyWentIn)
{
    for (uint32_t k = 0; k < 256; ++k)
        EXPECT_EQ(progressive::Color_Byte(float(k) * (1.0f / 255.9f)), k);
    EXPECT_EQ(progressive::Color_Byte(-1.0f), 0u);
    EXPECT_EQ(progressive::Color_Byte(2.0f), 255u);
}

TEST(ProgressiveModel, AFaceRunningTheWrongWayOrAThirdFaceOnAnEdgeGetsItsOwnVertexCopies)
{
    Fixture fixture;
    // Faces 0 and 1 share edge 1-2 the right way; face 2 runs 1 -> 2 as face 0 does (flipped); face 3 is a
    // third face on edge 0-1 after face 0 and face 4 (which runs 1 -> 0).
    MESH mesh;
    mesh.Positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, -1, 1}};
    mesh.Uvs = {{0, 0}};
    for (int i = 0; i < 6; ++i)
        mesh.Colors.push_back({0xff000000u | uint32_t(i * 40) << 16, 0});
    mesh.Faces = {{{0, 1, 2}, {0, 0, 0}},
                  {{2, 1, 3}, {0, 0, 0}},
                  {{1, 2, 4}, {0, 0, 0}},
                  {{1, 0, 5}, {0, 0, 0}},
                  {{0, 1, 4}, {0, 0, 0}}};
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(mesh, fixture.Material);
    PROGRESSIVE_MODEL model;
    ASSERT_EQ(model.Read_Geometry(geometry), 0);
    const auto& vertices = model.Vertices();
    const auto& faces = model.Faces();
    ASSERT_EQ(vertices.size(), 6u + 2u + 2u);
    // Face 2 (flipped over 1-2) uses copies of 1 and 2; face 4 (third on 0-1) copies of 0 and 1.
    struct CASE
    {
        int Face;
        int Corner;
        int Source;
    };
    for (CASE test : {CASE{2, 0, 1}, CASE{2, 1, 2}, CASE{4, 0, 0}, CASE{4, 1, 1}})
    {
        int copy = faces[size_t(test.Face)].Vertex[test.Corner];
        EXPECT_GE(copy, 6) << "face " << test.Face;
        const auto& v = vertices[size_t(copy)];
        const auto& from = vertices[size_t(test.Source)];
        EXPECT_EQ(v.Source, -1);
        EXPECT_EQ(v.Position.x, from.Position.x);
        EXPECT_EQ(v.Position.y, from.Position.y);
        EXPECT_EQ(v.Color[0], from.Color[0]);
        EXPECT_TRUE(v.Border);
    }
    EXPECT_EQ(faces[3].Vertex[0], 1);
    EXPECT_EQ(faces[3].Vertex[1], 0);
    geometry->Release();
}

TEST(ProgressiveModel, CornersOfOneVertexShareATextureEntryOnlyBelowTheThreshold)
{
    Fixture fixture;
    // Two faces around vertex 0; their texture values at vertex 0 differ by the case's distance.
    for (float distance : {0.0f, 0.004f, 0.005f, 0.1f})
    {
        MESH mesh;
        mesh.Positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}};
        mesh.Uvs = {{0.0f, 0.5f}, {distance, 0.5f}, {1, 0}, {0, 1}, {0, 0}};
        mesh.Faces = {{{0, 1, 2}, {0, 2, 3}}, {{0, 2, 3}, {1, 3, 4}}};
        ZPX_COMPLEX_GEOM* geometry = Make_Geometry(mesh, fixture.Material);
        PROGRESSIVE_MODEL model;
        ASSERT_EQ(model.Read_Geometry(geometry), 0);
        const bool shared = model.Faces()[0].Uv[0][0] == model.Faces()[1].Uv[0][0];
        EXPECT_EQ(shared, distance < 0.005f) << "distance " << distance;
        geometry->Release();
    }
}

TEST(ProgressiveModel, TheChannelCountIsTheMaterialsAndTheGeometrysChannelsAnded)
{
    struct CASE
    {
        uint32_t Material_Flags;
        int Expected;
    };
    for (CASE test : {CASE{0x100, 1}, CASE{0x200, 0}, CASE{0x300, 1}, CASE{0x000, 0}})
    {
        ZPX_MATERIAL* material = Textured_Material();
        ASSERT_EQ(material->Set_Flags(test.Material_Flags), 0);
        ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Sphere(4, 6), material);
        PROGRESSIVE_MODEL model;
        ASSERT_EQ(model.Read_Geometry(geometry), 0);
        EXPECT_EQ(model.Texture_Channel_Count(), test.Expected) << std::hex << test.Material_Flags;
        geometry->Release();
        material->Release();
    }
}

TEST(ProgressiveModel, ALoneTriangleNeverCollapsesAndFrozenEndsStayPut)
{
    Fixture fixture;
    MESH triangle;
    triangle.Positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    triangle.Uvs = {{0, 0}, {1, 0}, {0, 1}};
    triangle.Faces = {{{0, 1, 2}, {0, 1, 2}}};
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(triangle, fixture.Material);
    PROGRESSIVE_MODEL model;
    ASSERT_EQ(model.Read_Geometry(geometry), 0);
    for (int e = 0; e < 3; ++e)
        EXPECT_FALSE(model.Can_Collapse(e));
    EXPECT_EQ(model.Simplify(), 0);
    EXPECT_TRUE(model.History().empty());
    int code = -1;
    ZPX_PROGRESSIVE_GEOM* g = model.Write_Progressive(geometry_test::Kernel(), &code);
    ASSERT_NE(g, nullptr);
    g->Add_Ref();
    EXPECT_EQ(g->Get_Split_Count(), 0);
    const uint16_t expected[6] = {0, 0, 1, 1, 2, 2};
    EXPECT_TRUE(std::equal(expected, expected + 6, g->Get_Level()->Faces));
    g->Release();
    geometry->Release();

    // Every vertex frozen: nothing may collapse. Half of them frozen: every new vertex sits on a frozen one.
    MESH sphere = Sphere(6, 8);
    geometry = Make_Geometry(sphere, fixture.Material);
    PROGRESSIVE_MODEL all;
    ASSERT_EQ(all.Read_Geometry(geometry), 0);
    all.Freeze([](const ZPX_VECTOR&) { return true; });
    EXPECT_EQ(all.Simplify(), 0);
    EXPECT_TRUE(all.History().empty());
    PROGRESSIVE_MODEL half;
    ASSERT_EQ(half.Read_Geometry(geometry), 0);
    half.Freeze([](const ZPX_VECTOR& p) { return p.z > 0.5f; });
    EXPECT_EQ(half.Simplify(), 0);
    ASSERT_FALSE(half.History().empty());
    for (const ZPX_PROGRESSIVE_SPLIT* split : half.History())
    {
        const auto& v = half.Vertices()[split->Vertex_New];
        if (!v.Frozen)
            continue;
        const ZPX_VECTOR& a = split->Position_A;
        const ZPX_VECTOR& b = split->Position_B;
        const bool on_a = v.Position.x == a.x && v.Position.y == a.y && v.Position.z == a.z;
        const bool on_b = v.Position.x == b.x && v.Position.y == b.y && v.Position.z == b.z;
        EXPECT_TRUE(on_a || on_b);
    }
    geometry->Release();
}

// A double cone: apex 0 over a ring of 1100 vertices, apex 1 under it; every face of apex 0 has its own texture
// entry there, so collapsing an edge of apex 0 makes 1100 groups around the new vertex.
MESH Double_Cone(float top = 1)
{
    const int ring = 1100;
    MESH mesh;
    mesh.Positions = {{0, 0, top, 1}, {0, 0, -1, 1}};
    for (int i = 0; i < ring; ++i)
    {
        float phi = 6.2831853f * float(i) / float(ring);
        mesh.Positions.push_back({std::cos(phi), std::sin(phi), 0, 1});
        mesh.Uvs.push_back({float(i), 0}); // apart by more than the welding threshold
    }
    mesh.Uvs.push_back({0.5f, 1});
    const uint16_t under = uint16_t(ring);
    for (int i = 0; i < ring; ++i)
    {
        uint16_t a = uint16_t(2 + i), b = uint16_t(2 + (i + 1) % ring);
        mesh.Faces.push_back({{0, a, b}, {uint16_t(i), under, under}});
        mesh.Faces.push_back({{1, b, a}, {under, under, under}});
    }
    return mesh;
}

// More groups than the limit stop that collapse's welding only: the fan keeps its texture entries, the record
// carries no runs (a split leaves the fan's entries alone both ways) but the removed faces' corner entries, and
// the simplification goes on to a geometry that refines back to the full mesh.
TEST(ProgressiveModel, MoreTextureGroupsAroundOneVertexThanTheLimitStopThatCollapsesWelding)
{
    Fixture fixture;
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Double_Cone(), fixture.Material);
    PROGRESSIVE_MODEL model;
    std::string reported, internal;
    model.Report = [&](const char* line) { reported = line; };
    model.Internal_Error = [&](const char* text) { internal = text; };
    ASSERT_EQ(model.Read_Geometry(geometry), 0);
    int edge = -1;
    for (size_t e = 0; e < model.Edges().size(); ++e)
        if (model.Edges()[e].Vertex[0] == 0 || model.Edges()[e].Vertex[1] == 0)
            edge = int(e);
    ASSERT_GE(edge, 0);
    std::vector<std::array<int, 3>> before;
    for (const auto& face : model.Faces())
        before.push_back({face.Uv[0][0], face.Uv[0][1], face.Uv[0][2]});
    const size_t uvs = model.Uvs().size();
    EXPECT_EQ(model.Collapse(edge), 0);
    EXPECT_NE(reported.find("UV_WELDING_LIMIT too low"), std::string::npos) << reported;
    EXPECT_EQ(internal, "UV_WELDING_LIMIT too low");
    for (size_t f = 0; f < before.size(); ++f)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(model.Faces()[f].Uv[0][c], before[f][size_t(c)]) << "face " << f << " corner " << c;
    EXPECT_EQ(model.Uvs().size(), uvs) << "the groups' entries are dropped";
    const ZPX_PROGRESSIVE_SPLIT& split = *model.History().back();
    EXPECT_EQ(split.Old_Runs.Count, 0);
    EXPECT_EQ(split.New_Runs.Count, 0);
    EXPECT_EQ(split.Replaced.Count, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(split.Uv_Face_0[c], uint16_t(before[split.Face_0][size_t(c)]));
    geometry->Release();

    // The whole simplification of the same mesh: it ends, writes a geometry, and every split applies.
    PROGRESSIVE_MODEL whole;
    internal.clear();
    whole.Internal_Error = [&](const char* text) { internal = text; };
    geometry = Make_Geometry(Double_Cone(0), fixture.Material); // a flat top: its apex goes first, for free
    ASSERT_EQ(whole.Read_Geometry(geometry), 0);
    ASSERT_EQ(whole.Simplify(), 0);
    EXPECT_EQ(internal, "UV_WELDING_LIMIT too low");
    int code = -1;
    ZPX_PROGRESSIVE_GEOM* g = whole.Write_Progressive(geometry_test::Kernel(), &code);
    ASSERT_NE(g, nullptr) << code;
    g->Add_Ref();
    ASSERT_GT(g->Get_Split_Count(), 0);
    EXPECT_EQ(g->Set_Applied_Splits(g->Get_Split_Count()), ZPX_OK);
    EXPECT_EQ(g->Get_Level()->Face_Count, 2200);
    EXPECT_EQ(g->Set_Applied_Splits(0), ZPX_OK);
    g->Release();
    geometry->Release();
}

TEST(ProgressiveModel, ABorderCollapseRemovesOneFaceAndRecordsNoSecondFan)
{
    Fixture fixture;
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Character(), fixture.Material);
    PROGRESSIVE_MODEL model;
    ASSERT_EQ(model.Read_Geometry(geometry), 0);
    ASSERT_EQ(model.Simplify(), 0);
    int border = 0;
    for (const ZPX_PROGRESSIVE_SPLIT* split : model.History())
    {
        if (split->Face_1 != ZPX_NO_FACE)
            continue;
        ++border;
        EXPECT_EQ(split->Fan_B_1, -1);
        EXPECT_EQ(split->Fan_A_Flag, 0);
        EXPECT_EQ(split->Fan_Start_2, ZPX_NO_FACE);
    }
    EXPECT_GT(border, 0) << "the open tubes should lose border edges";
    geometry->Release();
}

// A collapse whose cost reaches the forbidden cost (here a sphere so large that every quadric overflows) is
// never chosen: the small sphere simplifies, the huge one keeps every vertex.
TEST(ProgressiveModel, AnEdgeCostingTheForbiddenCostOrMoreNeverCollapses)
{
    Fixture fixture;
    MESH mesh;
    Add_Sphere(mesh, ZPX_VECTOR(0, 0, 0, 1), 1.0f, 6, 8);
    Add_Sphere(mesh, ZPX_VECTOR(1e12f, 0, 0, 1), 1e11f, 6, 8);
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(mesh, fixture.Material);
    PROGRESSIVE_MODEL model;
    model.Measure_Error = false;
    ASSERT_EQ(model.Read_Geometry(geometry), 0);
    ASSERT_EQ(model.Simplify(), 0);
    ASSERT_FALSE(model.History().empty());
    for (size_t i = 0; i < model.History().size(); ++i)
    {
        const ZPX_VECTOR& at = model.Vertices()[size_t(model.History()[i]->Vertex_New)].Position;
        EXPECT_LT(std::fabs(at.x), 10.0f) << "collapse " << i << " took an edge of the huge sphere";
    }
    for (const auto& edge : model.Edges())
        EXPECT_FALSE(edge.Cost > 1e19f && edge.Cost < progressive::kForbidden) << edge.Cost;
    geometry->Release();
}
} // namespace

// The visual error of every collapse, recomputed plainly: each source vertex keeps the nearest alive face found
// by a scan of every face (smallest distance, lower number on a tie); after a collapse only the vertices whose
// face was removed or reshaped (the faces around the new vertex) are measured again, a removed face's vertices
// by a new scan. The model finds the same faces through its grid, one collapse at a time, and a run stopped
// after each collapse makes the same collapses as one run straight through.
TEST(ProgressiveModel, EachCollapsesVisualErrorMatchesAScanOfEveryFace)
{
    Fixture fixture;
    const MESH mesh = Character();
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(mesh, fixture.Material);
    PROGRESSIVE_MODEL whole, stepped;
    ASSERT_EQ(whole.Read_Geometry(geometry), 0);
    ASSERT_EQ(stepped.Read_Geometry(geometry), 0);
    const int start = stepped.Alive_Face_Count(), target = start / 5;
    whole.Target_Faces = target;
    ASSERT_EQ(whole.Simplify(), 0);

    const size_t sources = mesh.Positions.size();
    std::vector<int> nearest(sources, -1);
    std::vector<double> distance(sources, 0.0);
    auto triangle = [&](int f)
    {
        const auto& face = stepped.Faces()[size_t(f)];
        const auto& v = stepped.Vertices();
        return progressive::Make_Triangle(v[size_t(face.Vertex[0])].Position, v[size_t(face.Vertex[1])].Position,
                                          v[size_t(face.Vertex[2])].Position);
    };
    auto scan = [&](size_t s)
    {
        int best = -1;
        float best_distance = 0;
        for (size_t f = 0; f < stepped.Faces().size(); ++f)
        {
            if (!stepped.Faces()[f].Alive)
                continue;
            float d = progressive::Triangle_Distance(triangle(int(f)), mesh.Positions[s]);
            if (best < 0 || d < best_distance)
            {
                best = int(f);
                best_distance = d;
            }
        }
        nearest[s] = best;
        distance[s] = std::fabs(best_distance);
    };
    size_t checked = 0;
    while (stepped.Alive_Face_Count() > target)
    {
        const size_t before = stepped.History().size();
        stepped.Target_Faces = stepped.Alive_Face_Count() - 1;
        ASSERT_EQ(stepped.Simplify(), 0);
        if (stepped.History().size() == before)
            break;
        ASSERT_EQ(stepped.History().size(), before + 1);
        const ZPX_PROGRESSIVE_SPLIT& split = *stepped.History().back();
        if (before == 0)
            for (size_t s = 0; s < sources; ++s)
                scan(s);
        else
        {
            std::vector<int32_t> touched = stepped.Vertices()[split.Vertex_New].Faces;
            touched.push_back(split.Face_0);
            if (split.Face_1 != ZPX_NO_FACE)
                touched.push_back(split.Face_1);
            for (size_t s = 0; s < sources; ++s)
            {
                if (std::find(touched.begin(), touched.end(), nearest[s]) == touched.end())
                    continue;
                if (stepped.Faces()[size_t(nearest[s])].Alive)
                    distance[s] = std::fabs(progressive::Triangle_Distance(triangle(nearest[s]), mesh.Positions[s]));
                else
                    scan(s);
            }
        }
        double sum = 0;
        for (double d : distance)
            sum += d;
        const double expected = sum / double(sources);
        ASSERT_NEAR(split.Error, expected, 1e-5 * (1.0 + expected)) << "collapse " << before;
        ++checked;
    }
    EXPECT_GT(checked, 100u);
    ASSERT_EQ(stepped.History().size(), whole.History().size());
    for (size_t i = 0; i < whole.History().size(); ++i)
    {
        const ZPX_PROGRESSIVE_SPLIT& a = *whole.History()[i];
        const ZPX_PROGRESSIVE_SPLIT& b = *stepped.History()[i];
        ASSERT_EQ(a.Vertex_A, b.Vertex_A) << "collapse " << i;
        ASSERT_EQ(a.Vertex_B, b.Vertex_B) << "collapse " << i;
        ASSERT_EQ(a.Error, b.Error) << "collapse " << i;
    }
    geometry->Release();
}
