// Portal outlines: the silhouette of a flat piece seen along its normal, its order, its planes and its
// limit of points.
#include "geometry/PortalOutline.h"

#include "SectorTestMeshes.h"

using namespace geometry_test;
using namespace sector_test;
using namespace zpx_geometry;

namespace
{
int Outline_Of(ZPX_COMPLEX_GEOM* geometry, const ZPX_MATRIX& world, PORTAL_OUTLINE& out)
{
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    return Compute_Portal_Outline(data->Positions, data->Position_Count, geometry->Get_Faces(), geometry->Face_Count(),
                                  *geometry->Get_Bounding_Sphere(), world, out);
}
} // namespace

TEST(PortalOutline, AFlatQuadGivesItsFourCornersAndTwoOppositePlanesThroughIt)
{
    // A unit quad in the x = 0 plane facing +x, with a point in the middle of each edge that the walk skips
    // (the farthest supported vertex wins), moved by the world matrix.
    SHAPE quad{{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0, 0.5f, 0}, {0, 1, 0.5f}, {0, 0.5f, 1}, {0, 0, 0.5f}},
               {{0, 1, 2}, {0, 2, 3}}};
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(quad);
    ZPX_MATRIX world;
    world.Set_Translation(ZPX_VECTOR(10, 4, 4));
    PORTAL_OUTLINE outline;
    ASSERT_EQ(Outline_Of(geometry, world, outline), GEOMETRY_OK);
    ASSERT_EQ(outline.Points.size(), 4u);
    std::vector<int> corners(outline.Vertices);
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 3}));
    for (size_t i = 0; i < 4; ++i)
        Expect_Near(outline.Points[i], quad.Positions[size_t(outline.Vertices[i])] * world);
    // Consecutive points are joined by the quad's sides, never by its diagonals.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR((outline.Points[(i + 1) % 4] - outline.Points[i]).Norm(), 1.0f, 1e-5f);
    EXPECT_NEAR(outline.First_Plane.a, 1.0f, 1e-6f);
    EXPECT_NEAR(outline.Second_Plane.a, -1.0f, 1e-6f);
    // Flat: both planes hold the quad.
    for (const ZPX_VECTOR& p : outline.Points)
    {
        EXPECT_NEAR(outline.First_Plane.Distance(p), 0.0f, 1e-5f);
        EXPECT_NEAR(outline.Second_Plane.Distance(p), 0.0f, 1e-5f);
    }
    // Every edge byte is set.
    for (int f = 0; f < geometry->Face_Count(); ++f)
        for (uint8_t edge : geometry->Get_Face(f)->Edges)
            EXPECT_EQ(edge, 1);
    geometry->Release();
}

TEST(PortalOutline, AThickPieceIsBoundedByBothPlanesFacingAway)
{
    // Two quads 0.5 apart along +z (both facing +z): the planes pass through the top and the bottom.
    SHAPE slab{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0.5f}, {1, 0, 0.5f}, {1, 1, 0.5f}, {0, 1, 0.5f}},
               {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}};
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(slab);
    PORTAL_OUTLINE outline;
    ASSERT_EQ(Outline_Of(geometry, ZPX_MATRIX(), outline), GEOMETRY_OK);
    EXPECT_EQ(outline.Points.size(), 4u);
    EXPECT_NEAR(outline.First_Plane.c, 1.0f, 1e-6f);
    EXPECT_NEAR(outline.First_Plane.d, -0.5f, 1e-6f);
    EXPECT_NEAR(outline.Second_Plane.c, -1.0f, 1e-6f);
    EXPECT_NEAR(outline.Second_Plane.d, 0.0f, 1e-6f);
    for (const ZPX_VECTOR& p : slab.Positions)
    {
        EXPECT_LE(outline.First_Plane.Distance(p), 1e-5f);
        EXPECT_LE(outline.Second_Plane.Distance(p), 1e-5f);
    }
    geometry->Release();
}

TEST(PortalOutline, ThirtyPointsAreTheMostAnOutlineHolds)
{
    struct CASE
    {
        int Corners;
        bool Centre;
        int Expected;
    } cases[] = {{30, false, GEOMETRY_OK},
                 {30, true, GEOMETRY_OK},
                 {31, false, PORTAL_TOO_MANY_POINTS},
                 {64, true, PORTAL_TOO_MANY_POINTS}};
    for (const CASE& c : cases)
    {
        ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Regular_Polygon(c.Corners, c.Centre));
        PORTAL_OUTLINE outline;
        EXPECT_EQ(Outline_Of(geometry, ZPX_MATRIX(), outline), c.Expected) << c.Corners;
        if (c.Expected == GEOMETRY_OK)
        {
            EXPECT_EQ(int(outline.Points.size()), c.Corners);
        }
        geometry->Release();
    }
}

TEST(PortalOutline, PiecesWithoutAnOutlineAreRefused)
{
    // Every vertex in one place: no edge of any length.
    ZPX_COMPLEX_GEOM* point = Make_Geometry(SHAPE{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}}});
    PORTAL_OUTLINE outline;
    EXPECT_EQ(Outline_Of(point, ZPX_MATRIX(), outline), PORTAL_NO_EDGE);
    point->Release();
    ZPX_COMPLEX_GEOM* broken = Make_Geometry(SHAPE{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}});
    broken->Get_Face(0)->Corners[2] = 9;
    EXPECT_EQ(Outline_Of(broken, ZPX_MATRIX(), outline), GEOMETRY_BAD_INDEX);
    EXPECT_EQ(Compute_Portal_Outline(nullptr, 0, nullptr, 0, ZPX_SPHERE(), ZPX_MATRIX(), outline), GEOMETRY_EMPTY);
    broken->Release();
}
