// The partition tree of sector volumes: its shape on small inputs, splitting with the side tolerance, and
// point classification that agrees with an exact test of the source volume.
#include "geometry/SectorBsp.h"

#include "SectorTestMeshes.h"

using namespace geometry_test;
using namespace sector_test;
using namespace zpx_geometry;

namespace
{
std::vector<ZPX_FACE> Bsp_Faces_Of(const SHAPE& shape)
{
    std::vector<ZPX_FACE> faces(shape.Faces.size());
    for (size_t i = 0; i < faces.size(); ++i)
    {
        faces[i] = ZPX_FACE{};
        faces[i].Corners[0] = shape.Faces[i].A;
        faces[i].Corners[1] = shape.Faces[i].B;
        faces[i].Corners[2] = shape.Faces[i].C;
    }
    return faces;
}

ZPX_BSP_NODE* Build_Shape_Bsp(const SHAPE& shape, const ZPX_MATRIX& world = ZPX_MATRIX())
{
    std::vector<ZPX_FACE> faces = Bsp_Faces_Of(shape);
    ZPX_BSP_NODE* root = nullptr;
    EXPECT_EQ(Build_Sector_Bsp(shape.Positions.data(), int(shape.Positions.size()), faces.data(), int(faces.size()),
                               world, root),
              GEOMETRY_OK);
    return root;
}

BSP_POLYGON* Polygon(std::vector<ZPX_VECTOR> points)
{
    auto* polygon = new BSP_POLYGON();
    polygon->Points = std::move(points);
    polygon->Plane = ZPX_PLANE(0, 0, 1, 0);
    polygon->Used = 1;
    return polygon;
}
} // namespace

TEST(SectorBsp, OneTriangleGivesASplitWithAFrontAndABackLeaf)
{
    SHAPE triangle{{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}, {{0, 1, 2}}};
    ZPX_BSP_NODE* root = Build_Shape_Bsp(triangle);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, ZPX_BSP_SPLIT);
    EXPECT_FLOAT_EQ(root->plane.c, 1.0f);
    EXPECT_FLOAT_EQ(root->plane.d, -2.0f);
    ASSERT_TRUE(root->front && root->back);
    EXPECT_EQ(root->front->kind, ZPX_BSP_FRONT_LEAF);
    EXPECT_EQ(root->back->kind, ZPX_BSP_BACK_LEAF);
    EXPECT_EQ(root->front->front, nullptr);
    delete root;
}

TEST(SectorBsp, ACoplanarTriangleIsNotCountedAndGoesWholeBehind)
{
    // Face 1 comes first in the working list; both score 0, so the later one, face 0, splits first. Face 1
    // lies in its plane: it goes behind whole and splits the back child with the same plane.
    SHAPE two{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}}, {{0, 1, 2}, {3, 4, 5}}};
    ZPX_BSP_NODE* root = Build_Shape_Bsp(two);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, ZPX_BSP_SPLIT);
    EXPECT_EQ(root->front->kind, ZPX_BSP_FRONT_LEAF);
    ASSERT_EQ(root->back->kind, ZPX_BSP_SPLIT);
    EXPECT_FLOAT_EQ(root->back->plane.c, 1.0f);
    EXPECT_EQ(root->back->front->kind, ZPX_BSP_FRONT_LEAF);
    EXPECT_EQ(root->back->back->kind, ZPX_BSP_BACK_LEAF);
    delete root;
}

TEST(SectorBsp, PointsWithinTheToleranceNeverSplitAndCrossingsStayOnTheirEdges)
{
    const ZPX_PLANE plane(0, 0, 1, 0);
    BSP_POLYGON *front = nullptr, *back = nullptr;
    // 0.005 in front counts as on the plane: the triangle goes behind whole, as it is.
    BSP_POLYGON* grazing = Polygon({{0, 0, 0.005f}, {1, 0, -1}, {0, 1, -1}});
    Bsp_Split(grazing, plane, front, back);
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, grazing);
    EXPECT_EQ(Bsp_Side(*grazing, plane), BSP_BEHIND);
    delete back;

    // Point 0 lies on the plane but a little behind it, point 1 behind, point 2 in front: the crossing after
    // point 0 would fall before point 0 on its edge; it is kept on the edge.
    BSP_POLYGON* spanning = Polygon({{0, 0, -0.005f}, {10, 0, -1}, {0, 10, 1}});
    EXPECT_EQ(Bsp_Side(*spanning, plane), BSP_NEITHER);
    Bsp_Split(spanning, plane, front, back);
    ASSERT_TRUE(front != nullptr && back != nullptr);
    for (BSP_POLYGON* piece : {front, back})
    {
        EXPECT_EQ(piece->Used, 1u);
        for (const ZPX_VECTOR& p : piece->Points)
        {
            EXPECT_GE(p.x, 0.0f);
            EXPECT_GE(p.y, 0.0f);
            EXPECT_FLOAT_EQ(p.w, 1.0f);
        }
    }
    // The front piece: on-plane point 0, the crossing on edge 1-2, point 2, and point 0's own crossing.
    EXPECT_EQ(front->Points.size(), 4u);
    EXPECT_EQ(back->Points.size(), 4u);
    delete front;
    delete back;
}

TEST(SectorBsp, TreesClassifySampledPointsLikeTheirVolumes)
{
    struct CASE
    {
        const char* What;
        SHAPE Shape;
        ZPX_MATRIX World;
        bool (*Holds)(const ZPX_VECTOR&); // in object space
        ZPX_VECTOR Lo, Hi;                // sampling box, object space
    };
    static const BOX unit{{-1, -2, -3}, {4, 5, 6}};
    ZPX_MATRIX turned;
    turned.Set_Euler(0.5f, 0.3f, 0.2f);
    turned.Set_Translation(ZPX_VECTOR(7, -3, 2));
    CASE cases[] = {
        {"box",
         Box_Shape(unit),
         ZPX_MATRIX(),
         [](const ZPX_VECTOR& p) { return unit.Holds(p); },
         {-3, -4, -5},
         {6, 7, 8}},
        {"turned box",
         Box_Shape(unit),
         turned,
         [](const ZPX_VECTOR& p) { return unit.Holds(p); },
         {-3, -4, -5},
         {6, 7, 8}},
        {"L prism", L_Prism(), turned, L_Holds, {-0.5f, -0.5f, -0.5f}, {2.5f, 2.5f, 1.5f}},
    };
    for (CASE& c : cases)
    {
        ZPX_BSP_NODE* root = Build_Shape_Bsp(c.Shape, c.World);
        ASSERT_NE(root, nullptr) << c.What;
        const ZPX_MATRIX back = c.World.Get_Inverse();
        int inside = 0, checked = 0;
        for (const ZPX_VECTOR& object_point : Sample_Points(4000, c.Lo, c.Hi, 7))
        {
            // Points right at a face are left out: rounding decides their side.
            bool near = false;
            for (const ZPX_VECTOR& corner : c.Shape.Positions)
                near |= std::fabs(object_point.x - corner.x) < 0.02f || std::fabs(object_point.y - corner.y) < 0.02f ||
                        std::fabs(object_point.z - corner.z) < 0.02f;
            if (near)
                continue;
            ZPX_VECTOR world_point = object_point * c.World;
            bool expected = c.Holds(world_point * back);
            uint32_t kind = ZPX_BSP_NODE::Find_Leaf(root, world_point);
            EXPECT_EQ(kind, expected ? ZPX_BSP_BACK_LEAF : ZPX_BSP_FRONT_LEAF)
                << c.What << " at " << object_point.x << " " << object_point.y << " " << object_point.z;
            inside += expected;
            ++checked;
        }
        EXPECT_GT(checked, 2000) << c.What;
        EXPECT_GT(inside, 200) << c.What;
        delete root;
    }
}

TEST(SectorBsp, FacesNamingMissingVerticesAreRefused)
{
    SHAPE broken{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}};
    std::vector<ZPX_FACE> faces = Bsp_Faces_Of(broken);
    ZPX_BSP_NODE* root = reinterpret_cast<ZPX_BSP_NODE*>(1);
    EXPECT_EQ(Build_Sector_Bsp(broken.Positions.data(), 3, faces.data(), 1, ZPX_MATRIX(), root), GEOMETRY_BAD_INDEX);
    EXPECT_EQ(root, nullptr);
    // No face at all: a lone front leaf, holding nothing.
    EXPECT_EQ(Build_Sector_Bsp(broken.Positions.data(), 3, faces.data(), 0, ZPX_MATRIX(), root), GEOMETRY_OK);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, ZPX_BSP_FRONT_LEAF);
    delete root;
}
