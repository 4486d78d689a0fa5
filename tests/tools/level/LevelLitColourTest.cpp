// The lit colours given back to a dynamic object's own file: a flat-shaded box (one vertex per face at each
// corner) keeps each face's own colour, whatever order the lit copy holds its vertices in.
#include "LevelTestSupport.h"
#include "level/LevelXrefs.h"
#include "tools/geometry/GeometryTestSupport.h"

#include <vector>

using namespace level_test;

namespace level_lit_colour_test
{
struct FLAT_BOX
{
    std::vector<ZPX_VECTOR> Positions, Normals;
    std::vector<geometry_test::TRIANGLE> Faces;
    std::vector<ZPX_VERTEX_COLOR> Colours; // face f's four vertices: 0xFF000000 | (f + 1) * 0x101010
};

// A box of edge 2 around the origin, flat-shaded: four vertices of its own for each of its six faces.
FLAT_BOX Flat_Box()
{
    FLAT_BOX box;
    const float axes[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; ++f)
    {
        const ZPX_VECTOR n(axes[f][0], axes[f][1], axes[f][2]);
        const int axis = n.x != 0 ? 0 : n.y != 0 ? 1 : 2;
        const float side = axes[f][axis];
        const uint16_t first = uint16_t(box.Positions.size());
        for (int corner = 0; corner < 4; ++corner)
        {
            float p[3];
            p[axis] = side;
            p[(axis + 1) % 3] = (corner & 1) != 0 ? 1.0f : -1.0f;
            p[(axis + 2) % 3] = (corner & 2) != 0 ? 1.0f : -1.0f;
            box.Positions.push_back(ZPX_VECTOR(p[0], p[1], p[2]));
            box.Normals.push_back(n);
            box.Colours.push_back({0xFF000000u | uint32_t(f + 1) * 0x101010u, uint32_t(f)});
        }
        box.Faces.push_back({first, uint16_t(first + 1), uint16_t(first + 3)});
        box.Faces.push_back({first, uint16_t(first + 3), uint16_t(first + 2)});
    }
    return box;
}

ZPX_MESH* Hang_Box(ZPX_NODE* parent, const char* name, const FLAT_BOX& box, bool normals, bool coloured)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    (void)mesh->Set_Name(name);
    ZPX_COMPLEX_GEOM* geometry =
        geometry_test::Make_Complex(box.Positions, box.Faces, normals ? box.Normals : std::vector<ZPX_VECTOR>{},
                                    coloured ? box.Colours : std::vector<ZPX_VERTEX_COLOR>{});
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    geometry->Release();
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    mesh->Release();
    return mesh;
}

// The box with its vertices in reverse order (faces renumbered), as the complexify step may leave a lit copy.
FLAT_BOX Reversed(const FLAT_BOX& box)
{
    FLAT_BOX out;
    const size_t n = box.Positions.size();
    for (size_t i = 0; i < n; ++i)
    {
        out.Positions.push_back(box.Positions[n - 1 - i]);
        out.Normals.push_back(box.Normals[n - 1 - i]);
        out.Colours.push_back(box.Colours[n - 1 - i]);
    }
    for (const geometry_test::TRIANGLE& face : box.Faces)
        out.Faces.push_back({uint16_t(n - 1 - face.A), uint16_t(n - 1 - face.B), uint16_t(n - 1 - face.C)});
    return out;
}

TEST(LevelLitColours, AFlatShadedBoxKeepsEachFacesOwnColour)
{
    const FLAT_BOX box = Flat_Box();
    auto* lit_anchor = Create<ZPX_NODE>(zpx_id::NODE);
    auto* file_root = Create<ZPX_NODE>(zpx_id::NODE);
    Hang_Box(lit_anchor, "Crate", Reversed(box), true, true);
    ZPX_MESH* own = Hang_Box(file_root, "Crate", box, true, false);

    ASSERT_TRUE(zpx_level::Copy_Vertex_Colors(file_root, lit_anchor));
    const ZPX_VERTEX_DATA* data = own->Get_Geometry()->Get_Vertex_Data();
    ASSERT_EQ(data->Color_Count, int(box.Positions.size()));
    for (int v = 0; v < data->Color_Count; ++v)
    {
        EXPECT_EQ(data->Colors[v].Color, box.Colours[size_t(v)].Color) << "vertex " << v;
        EXPECT_EQ(data->Colors[v].Second, box.Colours[size_t(v)].Second) << "vertex " << v;
    }
    lit_anchor->Release();
    file_root->Release();
}

TEST(LevelLitColours, WithoutNormalsTheNearestVertexWithTheLowestIndexGivesItsColour)
{
    const FLAT_BOX box = Flat_Box();
    auto* lit_anchor = Create<ZPX_NODE>(zpx_id::NODE);
    ZPX_MESH* lit_normals = Hang_Box(lit_anchor, "Lit", box, true, true);
    ZPX_MESH* lit_bare = Hang_Box(lit_anchor, "Bare", box, false, true);
    // The corner (-1, -1, -1) is held by faces -x (vertex 0), -y (vertex 8) and -z (vertex 16).
    const ZPX_VECTOR corner(-1, -1, -1);
    const ZPX_VECTOR down(0, 0, -1);
    EXPECT_EQ(zpx_level::Nearest_Vertex_Color(corner, lit_normals->Get_Geometry()).Second, 0u);
    EXPECT_EQ(zpx_level::Nearest_Vertex_Color(corner, &down, lit_normals->Get_Geometry()).Second, 4u);
    EXPECT_EQ(zpx_level::Nearest_Vertex_Color(corner, &down, lit_bare->Get_Geometry()).Second, 0u);
    // A point off a corner takes the vertices of the nearest corner: the one facing its way, else the first.
    const ZPX_VECTOR near_top(0.9f, 0.9f, 1.2f);
    const ZPX_VECTOR up(0, 0, 1);
    EXPECT_EQ(zpx_level::Nearest_Vertex_Color(near_top, &up, lit_normals->Get_Geometry()).Second, 5u);
    EXPECT_EQ(zpx_level::Nearest_Vertex_Color(near_top, &down, lit_normals->Get_Geometry()).Second, 1u);
    lit_anchor->Release();
}
} // namespace level_lit_colour_test
