// The progressive mesh builder and the progressive geometry: simplify a mesh to its coarsest, write it out,
// then apply every split (the source faces and texture values come back exactly) and take them all back
// (the coarse mesh comes back exactly).
#include "ProgressiveTestMeshes.h"
#include "geometry/ProgressiveModel.h"
#include "zpx/progressive.h"

using namespace progressive_test;

namespace
{
struct BUILT
{
    ZPX_PROGRESSIVE_GEOM* Geometry = nullptr; // held
    int Source_Faces = 0;
};

BUILT Build(const MESH& mesh, float color_influence = 1.0f)
{
    ZPX_MATERIAL* material = Textured_Material();
    ZPX_COMPLEX_GEOM* source = Make_Geometry(mesh, material);
    PROGRESSIVE_MODEL model;
    model.Color_Influence = color_influence;
    BUILT built;
    EXPECT_EQ(model.Read_Geometry(source), 0);
    EXPECT_EQ(model.Texture_Channel_Count(), 1);
    EXPECT_EQ(model.Simplify(), 0);
    int code = -1;
    built.Geometry = model.Write_Progressive(geometry_test::Kernel(), &code);
    EXPECT_EQ(code, 0);
    if (built.Geometry != nullptr)
        built.Geometry->Add_Ref();
    built.Source_Faces = int(mesh.Faces.size());
    source->Release();
    material->Release();
    return built;
}

std::vector<FACE_KEY> Level_Faces(ZPX_PROGRESSIVE_GEOM* geometry)
{
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = geometry->Get_Level();
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    std::vector<FACE_KEY> keys;
    for (int f = 0; f < level->Face_Count; ++f)
    {
        CORNER corners[3];
        for (int c = 0; c < 3; ++c)
        {
            uint16_t v = level->Faces[f * 6 + c * 2], t = level->Faces[f * 6 + c * 2 + 1];
            EXPECT_LT(v, data->Position_Count);
            EXPECT_LT(t, data->Uv[0].Count);
            if (v >= data->Position_Count || t >= data->Uv[0].Count)
                return {};
            const ZPX_VECTOR& p = data->Positions[v];
            const ZPX_UV& uv = data->Uv[0].Items[t];
            corners[c] = {p.x, p.y, p.z, uv.u, uv.v};
        }
        keys.push_back(Face_Key(corners));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Every face's neighbours name it back across a side with the same two vertices.
void Expect_Adjacency_Consistent(ZPX_PROGRESSIVE_GEOM* geometry)
{
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = geometry->Get_Level();
    for (int f = 0; f < level->Face_Count; ++f)
        for (int s = 0; s < 3; ++s)
        {
            uint16_t n = level->Adjacency[f * 3 + s];
            if (n == ZPX_NO_FACE)
                continue;
            ASSERT_LT(n, level->Face_Count) << "face " << f;
            uint16_t a = level->Faces[f * 6 + s * 2], b = level->Faces[f * 6 + ((s + 1) % 3) * 2];
            bool back = false;
            for (int t = 0; t < 3; ++t)
                if (level->Adjacency[n * 3 + t] == f && level->Faces[n * 6 + t * 2] == b &&
                    level->Faces[n * 6 + ((t + 1) % 3) * 2] == a)
                    back = true;
            EXPECT_TRUE(back) << "face " << f << " side " << s << " neighbour " << n;
        }
}

struct ROUND_TRIP_CASE
{
    const char* Name;
    MESH (*Make)();
};

class ProgressiveRoundTrip : public ::testing::TestWithParam<ROUND_TRIP_CASE>
{
};

TEST_P(ProgressiveRoundTrip, EverySplitRestoresTheSourceAndUndoingReturnsTheCoarseMesh)
{
    const MESH mesh = GetParam().Make();
    BUILT built = Build(mesh);
    ASSERT_NE(built.Geometry, nullptr);
    ZPX_PROGRESSIVE_GEOM* g = built.Geometry;
    ZPX_PROGRESSIVE_LEVEL_STATE* level = g->Get_Level();
    ASSERT_GT(g->Get_Split_Count(), built.Source_Faces / 4) << "the mesh should simplify a long way";
    EXPECT_LT(level->Face_Count, built.Source_Faces / 4);
    const std::vector<uint16_t> coarse_faces(level->Faces, level->Faces + level->Face_Count * 6);
    const std::vector<uint16_t> coarse_adjacency(level->Adjacency, level->Adjacency + level->Face_Count * 3);
    Expect_Adjacency_Consistent(g);

    ASSERT_EQ(g->Set_Error_Level(level, 0.0f), 0);
    EXPECT_EQ(level->Applied_Splits, g->Get_Split_Count());
    EXPECT_EQ(level->Face_Count, built.Source_Faces);
    EXPECT_EQ(Level_Faces(g), Source_Faces(mesh));
    Expect_Adjacency_Consistent(g);

    ASSERT_EQ(g->Set_Applied_Splits(0), 0);
    ASSERT_EQ(level->Face_Count * 6, int(coarse_faces.size()));
    EXPECT_TRUE(std::equal(coarse_faces.begin(), coarse_faces.end(), level->Faces));
    EXPECT_TRUE(std::equal(coarse_adjacency.begin(), coarse_adjacency.end(), level->Adjacency));

    // Through the errors of the splits in rising order: the face count never rises as the error grows.
    std::vector<float> errors;
    for (int i = 0; i < g->Get_Split_Count(); ++i)
        errors.push_back(g->Get_Splits()[i]->Error);
    std::sort(errors.begin(), errors.end());
    int previous = built.Source_Faces + 1;
    for (size_t i = 0; i < errors.size(); i += 7)
    {
        ASSERT_EQ(g->Set_Error_Level(level, errors[i]), 0);
        EXPECT_LE(level->Face_Count, previous);
        previous = level->Face_Count;
        Expect_Adjacency_Consistent(g);
    }
    ASSERT_EQ(g->Set_Error_Level(level, 0.0f), 0);
    EXPECT_EQ(Level_Faces(g), Source_Faces(mesh));
    g->Release();
}

INSTANTIATE_TEST_SUITE_P(Meshes, ProgressiveRoundTrip,
                         ::testing::Values(ROUND_TRIP_CASE{"Sphere", []() { return Sphere(); }},
                                           ROUND_TRIP_CASE{"Character", []() { return Character(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });
} // namespace
