// The progressive mesh's intake of a skinned primitive: the faces its quad and strip commands give, corner by
// corner (the corner order numbers the sides and edges the simplification walks).
#include "ProgressiveTestMeshes.h"
#include "geometry/ProgressiveModel.h"
#include "zpx/skin.h"

#include <array>
#include <vector>

using namespace progressive_test;

TEST(ProgressiveSkinIntake, QuadAndStripCommandsGiveFacesInTheirOwnCornerOrder)
{
    ZPX_MATERIAL* material = Textured_Material();
    auto* skin = geometry_test::Create<ZPX_SKINNED_PRIMITIVE>(zpx_id::SKIM); // held
    const int n = 9;
    ASSERT_EQ(skin->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, n), 0);
    ASSERT_EQ(skin->Set_Vertex_Components(0x100, n), 0);
    ZPX_VERTEX_DATA* data = skin->Get_Vertex_Data();
    // A quad 0..3 and a strip 4..8 of five vertices, apart from each other.
    const float at[n][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {5, 0}, {5, 1}, {6, 0}, {6, 1}, {7, 0}};
    for (int i = 0; i < n; ++i)
    {
        data->Positions[i] = ZPX_VECTOR(at[i][0], at[i][1], 0, 1);
        data->Uv[0].Items[i] = ZPX_UV{at[i][0], at[i][1]};
    }
    ASSERT_EQ(skin->Set_Material(material), 0);
    ASSERT_EQ(skin->Begin_Command(ZPX_PRIM_QUADS), 0);
    uint32_t* quad = skin->Add_Indices(4);
    ASSERT_NE(quad, nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        quad[i] = i | i << 16;
    ASSERT_EQ(skin->Begin_Command(ZPX_PRIM_STRIPS), 0);
    uint32_t* strip = skin->Add_Indices(5);
    ASSERT_NE(strip, nullptr);
    for (uint32_t i = 0; i < 5; ++i)
        strip[i] = (4 + i) | (4 + i) << 16;
    ZPX_BONE_RECORD bone{{1, 0, 0, 0, 0}, 0, n};
    ASSERT_EQ(skin->Add_Bones(&bone, 1), 0);
    ASSERT_EQ(skin->Finish(), 0);

    PROGRESSIVE_MODEL model;
    model.Bone_Matrices.push_back(ZPX_MATRIX_IDENTITY);
    ASSERT_EQ(model.Read_Geometry(skin), 0);
    ASSERT_TRUE(model.Is_Skin());
    // A quad q0..q3 gives (q0, q1, q2) and (q3, q2, q1); strip face k gives (s[k-2], s[k-1], s[k]) for even k
    // and (s[k], s[k-1], s[k-2]) for odd k.
    const std::vector<std::array<int, 3>> expected = {{0, 1, 2}, {3, 2, 1}, {4, 5, 6}, {7, 6, 5}, {6, 7, 8}};
    const auto& faces = model.Faces();
    ASSERT_EQ(faces.size(), expected.size());
    for (size_t f = 0; f < expected.size(); ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(faces[f].Vertex[c], expected[f][size_t(c)]) << "face " << f << " corner " << c;
    // The first edges are made from the sides of the first face, side 0 first: (0 1), (1 2), (2 0), then the
    // second face's new sides (3 2) and (1 3).
    const auto& edges = model.Edges();
    ASSERT_GE(edges.size(), 5u);
    const int ends[5][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 2}, {1, 3}};
    for (int e = 0; e < 5; ++e)
    {
        EXPECT_EQ(edges[size_t(e)].Vertex[0], ends[e][0]) << "edge " << e;
        EXPECT_EQ(edges[size_t(e)].Vertex[1], ends[e][1]) << "edge " << e;
    }
    skin->Release();
    material->Release();
}
