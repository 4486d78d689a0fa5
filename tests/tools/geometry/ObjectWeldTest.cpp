// Object weld: the hashed matching against the element-by-element rule, the geometry welds, the processor.
#include "geometry/ObjectWeld.h"

#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "geometry/ObjectWeldProcessor.h"
#include "zpx/scene.h"

#include <cmath>
#include <random>

using namespace geometry_test;
using namespace zpx_geometry;

namespace
{
struct CLOUD_CASE
{
    float Vertex;
    float Normal_Degrees;
    float Color;
    bool Normals;
    bool Colors;
    float Spread; // positions in [-Spread, Spread]
};

class HashedWeldTest : public ::testing::TestWithParam<CLOUD_CASE>
{
};
} // namespace

// Clustered points (many near-duplicates within and around the thresholds, some at far coordinates) give the
// same grouping through the cell hash as through the comparison with every kept vertex.
TEST_P(HashedWeldTest, MatchesTheElementByElementRule)
{
    const CLOUD_CASE& c = GetParam();
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> spread(-c.Spread, c.Spread);
    std::uniform_real_distribution<float> jitter(-c.Vertex * 1.5f, c.Vertex * 1.5f);
    std::uniform_int_distribution<int> byte(0, 6);
    const int count = 3000;
    std::vector<ZPX_VECTOR> positions(count), normals(count);
    std::vector<ZPX_VERTEX_COLOR> colors(count);
    for (int i = 0; i < count; ++i)
    {
        if (i % 3 != 0 && i > 0)
        {
            const ZPX_VECTOR& base = positions[size_t(i / 2)];
            positions[size_t(i)] =
                ZPX_VECTOR(base.x + jitter(random), base.y + jitter(random), base.z + jitter(random));
        }
        else
            positions[size_t(i)] = ZPX_VECTOR(spread(random), spread(random), spread(random));
        if (i % 97 == 0)
            positions[size_t(i)].x = 3.0e9f; // far cells are clamped, still compared by true distance
        float angle = float(i % 5) * 0.4f * 3.14159265f / 180.0f;
        normals[size_t(i)] = ZPX_VECTOR(std::cos(angle), std::sin(angle), 0, 0);
        colors[size_t(i)].Color = 0xff000000u | uint32_t(byte(random));
        colors[size_t(i)].Second = uint32_t(byte(random)) << 8;
    }
    WELD_LIMITS limits = Derive_Weld_Limits(c.Vertex, c.Normal_Degrees, c.Color, 0.01f);
    std::vector<int32_t> remap_hash, first_hash, remap_plain, first_plain;
    int32_t hashed = Find_Unique_Vertices(positions.data(), c.Normals ? normals.data() : nullptr,
                                          c.Colors ? colors.data() : nullptr, count, limits, remap_hash, first_hash);
    int32_t plain =
        Find_Unique_Vertices_Quadratic(positions.data(), c.Normals ? normals.data() : nullptr,
                                       c.Colors ? colors.data() : nullptr, count, limits, remap_plain, first_plain);
    EXPECT_EQ(hashed, plain);
    EXPECT_EQ(remap_hash, remap_plain);
    EXPECT_EQ(first_hash, first_plain);
    EXPECT_LT(hashed, count); // the cloud does weld
}

INSTANTIATE_TEST_SUITE_P(Clouds, HashedWeldTest,
                         ::testing::Values(CLOUD_CASE{0.01f, 1.0f, 4.0f, false, false, 1.0f},
                                           CLOUD_CASE{0.01f, 1.0f, 4.0f, true, true, 1.0f},
                                           CLOUD_CASE{0.5f, 0.5f, 2.0f, true, true, 20.0f},
                                           CLOUD_CASE{0.0f, 1.0f, 4.0f, false, false, 1.0f},
                                           CLOUD_CASE{1e-6f, 1.0f, 4.0f, true, false, 1000.0f},
                                           CLOUD_CASE{100.0f, 1.0f, 4.0f, false, true, 1.0f}));

TEST(ObjectWeld, UvPairsFollowTheSameRule)
{
    // Each coordinate within the threshold (a box, not a disc); the first kept pair wins, and a pair is
    // compared with the pair that started its unique, not with the ones that joined it.
    std::vector<ZPX_UV> uvs = {{0, 0},           {0.005f, 0}, {0.5f, 0.5f}, {0.02f, 0},
                               {0.509f, 0.509f}, {0, 0},      {0.015f, 0},  {0.008f, 0}};
    std::vector<int32_t> remap, first;
    EXPECT_EQ(Find_Unique_Uvs(uvs.data(), int32_t(uvs.size()), 0.0001f, remap, first), 3);
    EXPECT_EQ(remap, (std::vector<int32_t>{0, 0, 1, 2, 1, 0, 2, 0}));
    EXPECT_EQ(first, (std::vector<int32_t>{0, 2, 3}));
}

// The welds on a geometry: a hard edge survives, normals exactly at the threshold merge, a second colour
// beyond the threshold keeps two vertices apart, collapsed faces go and unused vertices are dropped.
TEST(ObjectWeld, WeldsVerticesByPositionNormalAndColourPair)
{
    const float pi = 3.14159265358979f;
    const float degree = 1.0f / 180.0f;
    float c = std::cos(1.0f * pi * degree);
    float s = std::sin(1.0f * pi * degree);
    std::vector<ZPX_VECTOR> positions = {
        {0, 0, 0},      {0, 0, 0.001f}, {1, 0, 0}, {0, 1, 0}, // 0 and 1 weld (same normal)
        {0, 0, 0},                                            // 4: hard edge (normal at 90 degrees)
        {1, 0, 0.004f},                                       // 5: normal exactly at 1 degree from 2's
        {0, 1, 0},                                            // 6: second colour differs by 5 steps
        {5, 5, 5},                                            // 7: used by no face
    };
    std::vector<ZPX_VECTOR> normals = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0},
                                       {0, 1, 0, 0}, {c, s, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    std::vector<ZPX_VERTEX_COLOR> colors(8, ZPX_VERTEX_COLOR{0xff102030u, 0});
    colors[6].Second = 5;
    auto* material = Make_Material(0);
    auto* geometry =
        Make_Complex(positions, {{0, 2, 3, material}, {1, 5, 6, material}, {4, 2, 3, material}, {0, 1, 0, material}},
                     normals, colors);
    int before = material->Get_Ref_Count();
    WELD_LIMITS limits = Derive_Weld_Limits(0.01f, 1.0f, 4.0f, 0.01f);
    ASSERT_EQ(Weld_Vertices(geometry, limits), GEOMETRY_OK);
    ASSERT_EQ(geometry->Face_Count(), 3); // the face whose corners all weld together went
    EXPECT_EQ(material->Get_Ref_Count(), before - 1);
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    // Unique vertices in order of first use by a kept face: 0 (with 1), 2 (with 5), 3, 4, 6; 7 dropped.
    ASSERT_EQ(data->Position_Count, 5);
    EXPECT_EQ(data->Normal_Count, 5);
    EXPECT_EQ(data->Color_Count, 5);
    EXPECT_EQ(Corners(geometry, 0), (std::array<uint16_t, 3>{0, 1, 2}));
    EXPECT_EQ(Corners(geometry, 1), (std::array<uint16_t, 3>{0, 1, 4}));
    EXPECT_EQ(Corners(geometry, 2), (std::array<uint16_t, 3>{3, 1, 2}));
    Expect_Near(data->Normals[3], ZPX_VECTOR(0, 1, 0));
    EXPECT_EQ(data->Colors[4].Second, 5u);
    geometry->Release();
    material->Release();
}

TEST(ObjectWeld, MappingMergesChannelZeroAndLeavesGeometriesWithoutCoordinatesAlone)
{
    std::vector<ZPX_VECTOR> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    auto* plain = Make_Complex(positions, {{0, 1, 2}, {1, 3, 2}});
    WELD_LIMITS limits;
    EXPECT_EQ(Weld_Mapping(plain, limits), GEOMETRY_OK);
    EXPECT_EQ(plain->Get_Vertex_Data()->Uv[0].Count, 0);
    plain->Release();

    std::vector<ZPX_UV> uvs = {{0, 0}, {1, 0}, {0.001f, 0}, {1, 1}, {9, 9}};
    auto* mapped = Make_Complex(positions, {{0, 1, 2}, {1, 3, 2}}, {}, {}, uvs);
    mapped->Get_Face(1)->Uv[0][0] = 3;
    mapped->Get_Face(1)->Uv[0][1] = 2;
    mapped->Get_Face(1)->Uv[0][2] = 1;
    ASSERT_EQ(Weld_Mapping(mapped, limits), GEOMETRY_OK);
    const ZPX_UV_CHANNEL& channel = mapped->Get_Vertex_Data()->Uv[0];
    ASSERT_EQ(channel.Count, 3); // 2 joins 0; 4 is used by no face
    EXPECT_EQ(mapped->Get_Face(0)->Uv[0][2], 0);
    EXPECT_EQ(mapped->Get_Face(1)->Uv[0][0], 2);
    EXPECT_FLOAT_EQ(channel.Items[2].v, 1.0f);
    mapped->Release();
}

// Hostile geometry: corners or coordinate indices outside the arrays, no vertex, every face collapsing.
TEST(ObjectWeld, RefusesDamagedGeometryAndReportsEmptyResults)
{
    WELD_LIMITS limits;
    auto* damaged = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 7}});
    EXPECT_EQ(Weld_Vertices(damaged, limits), GEOMETRY_BAD_INDEX);
    EXPECT_EQ(damaged->Get_Vertex_Data()->Position_Count, 3);
    EXPECT_EQ(damaged->Face_Count(), 1);
    damaged->Get_Face(0)->Corners[2] = 2;
    damaged->Set_Vertex_Components(0x100, 2);
    damaged->Get_Face(0)->Uv[0][2] = 2;
    EXPECT_EQ(Weld_Mapping(damaged, limits), GEOMETRY_BAD_INDEX);
    damaged->Release();

    auto* empty = Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    EXPECT_EQ(Weld_Vertices(empty, limits), GEOMETRY_EMPTY);
    empty->Release();

    auto* collapsing = Make_Complex({{0, 0, 0}, {0.001f, 0, 0}, {0, 0.001f, 0}}, {{0, 1, 2}});
    EXPECT_EQ(Weld_Vertices(collapsing, limits), GEOMETRY_EMPTY);
    EXPECT_EQ(collapsing->Face_Count(), 0);
    EXPECT_EQ(collapsing->Get_Vertex_Data()->Position_Count, 0);
    collapsing->Release();
}

// The processor welds the mesh's geometry and each complex part of a multi-geometry, names a mesh left
// without faces, and leaves a morphing mesh alone.
TEST(ObjectWeldProcessor, WeldsMeshesWarnsOnEmptyResultsAndSkipsVertexAnimation)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* weld = Create<OBJECT_WELD>(zpx_tools_id::OBWL);
    ASSERT_NE(weld, nullptr);
    ASSERT_NE(weld->Get_Field_Value(zpx_tools_field::Vertex_Weld), nullptr);
    EXPECT_FLOAT_EQ(*static_cast<const float*>(weld->Get_Field_Value(zpx_tools_field::Vertex_Weld)), 0.01f);
    CAPTURE_LOG* log = Make_Capture_Log();
    weld->Set_Log(log);

    auto add_mesh = [&](const char* name, ZPX_GEOMETRY* geometry)
    {
        auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
        mesh->Set_Name(name);
        mesh->Set_Geometry(geometry);
        mesh->Set_Parent(scene);
        geometry->Release();
        mesh->Release();
        return mesh;
    };
    std::vector<ZPX_VECTOR> square = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    auto* plain = Make_Complex(square, {{0, 1, 2}, {3, 4, 5}});
    add_mesh("plain", plain);
    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    auto* part = Make_Complex(square, {{0, 1, 2}, {3, 4, 5}});
    auto* flat = Make_Complex({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
    multi->Add_Part(part);
    multi->Add_Part(flat);
    part->Release();
    flat->Release();
    add_mesh("parts", multi);
    auto* morphing = Make_Complex(square, {{0, 1, 2}, {3, 4, 5}});
    ZPX_MESH* morph_mesh = add_mesh("morphing", morphing);
    auto* key = Create<ZPX_VERTEX_GEOM>(zpx_id::VRTX);
    ASSERT_EQ(morph_mesh->Add_Control(key, ZPX_ID_OF(" vtx")), 0);
    key->Release();

    ASSERT_EQ(weld->Process(scene), scene);
    EXPECT_EQ(plain->Get_Vertex_Data()->Position_Count, 4);
    EXPECT_EQ(part->Get_Vertex_Data()->Position_Count, 4);
    EXPECT_EQ(flat->Face_Count(), 0);
    EXPECT_EQ(morphing->Get_Vertex_Data()->Position_Count, 6);
    EXPECT_EQ(log->Text, "Warning, the mesh \"parts\" has no face or no vertex !!!\r\n");

    // A larger threshold set by field reaches the weld: the unit square collapses.
    const float large = 2.0f;
    ASSERT_EQ(weld->Set_Field_Value(zpx_tools_field::Vertex_Weld, &large), 0);
    weld->Process_Node(scene->Find_Child("plain"));
    EXPECT_EQ(plain->Face_Count(), 0);
    weld->Release();
    log->Release();
    scene->Release();
}
