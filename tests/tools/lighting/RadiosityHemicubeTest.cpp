/*
 * Checks the hemicube form factors from the weight tables up to the full progressive solver. The
 * Box helper makes a closed room and loads it into a RadiosityDatabase; FormFactorCalculator then
 * fills one factor per element for a shooter, and RadiositySolver repeats shooting steps over the
 * same database. Lower-level tests drive HemicubeView and RadiosityHemicube directly to pin down
 * clipping and depth ties. The threaded tests compare results bit for bit, so work split among
 * threads must not change the order in which floats are summed. Finish must follow Add_Object
 * before the database is used.
 */
#include "lighting/RadiosityHemicube.h"

#include "lighting/RadiositySolver.h"
#include "lighting/RadiosityWorkers.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>

namespace
{
// The room of the stage tests as plain triangles: a closed box of n x n cells per wall facing inwards.
struct Box
{
    // Flat x, y, z triples, so a vertex index is the size divided by three.
    std::vector<float> Positions;
    std::vector<RadiosityTriangle> Triangles;

    // Adds n x n cells from corner o along the edges u and v, wound so that the normal points
    // along u x v. Room picks the order of the edges for this: the floor uses Z x X = +Y and the
    // ceiling X x Z = -Y, both inwards.
    void Grid(const float* o, const float* u, const float* v, int n)
    {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                float s[4] = {float(i) / n, float(i + 1) / n, float(i + 1) / n, float(i) / n};
                float t[4] = {float(j) / n, float(j) / n, float(j + 1) / n, float(j + 1) / n};
                int quad[4];
                for (int k = 0; k < 4; ++k)
                {
                    quad[k] = int(Positions.size() / 3);
                    for (int a = 0; a < 3; ++a)
                        Positions.push_back(o[a] + s[k] * u[a] + t[k] * v[a]);
                }
                // One vertex per corner, as the import makes them.
                Triangles.push_back({0, {quad[0], quad[1], quad[2]}});
                // Taken before the copies are added: corners 0 and 2 lie on the diagonal and are
                // needed by both triangles, so the second gets its own copies at extra and extra +
                // 1. That makes six vertices per cell, none shared between triangles.
                int extra = int(Positions.size() / 3);
                for (int k : {0, 2})
                    for (int a = 0; a < 3; ++a)
                        Positions.push_back(Positions[size_t(quad[k] * 3 + a)]);
                Triangles.push_back({0, {extra, extra + 1, quad[3]}});
            }
    }

    static Box Room(int n)
    {
        Box b;
        const float L = 100; // large beside the hemicube's near distance of 1
        const float o0[3] = {-50, 0, -50}, o1[3] = {-50, L, -50}, o2[3] = {-50, 0, 50}, o3[3] = {50, 0, -50};
        const float X[3] = {L, 0, 0}, Y[3] = {0, L, 0}, Z[3] = {0, 0, L};
        b.Grid(o0, Z, X, n);
        b.Grid(o1, X, Z, n);
        b.Grid(o0, X, Y, n);
        b.Grid(o2, Y, X, n);
        b.Grid(o0, Y, Z, n);
        b.Grid(o3, Z, Y, n);
        return b;
    }

    void Into(RadiosityDatabase& db) const
    {
        RadiositySurface surface{{1, 1, 1}, {0, 0, 0}};
        db.Add_Object(Positions.data(), int32_t(Positions.size() / 3), &surface, 1, Triangles.data(),
                      int32_t(Triangles.size()));
        db.Finish();
    }
};

TEST(RadiosityHemicube, TheDeltaFormFactorsOfTheFiveFacesSumToOne)
{
    const HemicubeTables& t = Hemicube_Tables();
    // Every pixel of the top face, and the upper halves of the four side faces, through the tables' folds.
    double top = 0.0, side = 0.0;
    for (int j = 0; j < kHemicube_Half; ++j)
        for (int i = 0; i < kHemicube_Half; ++i)
        {
            // The table holds one quarter of the top face, so an entry stands for four pixels. A
            // side entry stands for two, because only the half above the base plane counts and it
            // is mirrored left to right.
            top += 4.0 * double(t.Top[j][i]);
            side += 2.0 * double(t.Side[j][i]);
        }
    EXPECT_NEAR(top, 0.5541, 0.0001);
    EXPECT_NEAR(side, 0.1115, 0.0001);
    EXPECT_NEAR(top + 4.0 * side, 1.0, 1e-5);
}

TEST(RadiosityHemicube, AShooterInsideAClosedRoomSeesItWhole)
{
    RadiosityDatabase db;
    Box::Room(4).Into(db);
    std::vector<float> factors(size_t(db.Element_Count));
    FormFactorCalculator calculator;
    platform::CrtRandGenerator random;
    for (int32_t shooter : {0, 17, db.Element_Count - 1})
    {
        ASSERT_TRUE(calculator.Compute(shooter, db, factors.data(), db.Element_Count, true, random, nullptr));
        EXPECT_EQ(factors[size_t(shooter)], 0.0f);
        double sum = std::accumulate(factors.begin(), factors.end(), 0.0);
        EXPECT_NEAR(sum, 1.0, 2e-3) << shooter; // every pixel shows some wall
        // The shooter's own wall lies in its base plane and receives nothing.
        const float* n = db.Patches[size_t(shooter)].Normal;
        // An element number is used to index the patches here, which needs one element per patch
        // in the same order.
        for (size_t e = 0; e < factors.size(); ++e)
        {
            const float* m = db.Patches[e].Normal;
            if (n[0] == m[0] && n[1] == m[1] && n[2] == m[2])
            {
                EXPECT_EQ(factors[e], 0.0f) << e;
            }
        }
    }
}

TEST(RadiosityHemicube, AnElementBehindTheCentreOrTooNearLeavesNoPixel)
{
    // A shooter on the floor facing up, one triangle below the floor and one above but nearer than 1.
    std::vector<float> p = {0,    0,    0,    1,    0,    0,    0,    0,    1, // shooter (normal -y by this winding)
                            -5,   -3,   -5,   5,    -3,   -5,   0,    -3,   5, // below
                            0.2f, 0.5f, 0.2f, 0.3f, 0.5f, 0.4f, 0.4f, 0.5f, 0.2f}; // within 1 of the centre
    // The shooter lists its corners as 0, 2, 1, so its normal is Z x X = +Y; in the order 0, 1, 2
    // it would face down and swap the roles of the other two triangles.
    std::vector<RadiosityTriangle> t = {{0, {0, 2, 1}}, {0, {3, 4, 5}}, {0, {6, 7, 8}}};
    RadiosityDatabase db;
    RadiositySurface surface{{1, 1, 1}, {0, 0, 0}};
    db.Add_Object(p.data(), 9, &surface, 1, t.data(), 3);
    db.Finish();
    // Patches are not stored in the order the triangles were given, so the shooter is found by its
    // first corner.
    int32_t shooter = -1;
    for (int32_t i = 0; i < db.Patch_Count; ++i)
        if (db.Patches[size_t(i)].Corners[0] == 0)
            shooter = i;
    ASSERT_GE(shooter, 0);
    ASSERT_GT(db.Patches[size_t(shooter)].Normal[1], 0.99f);
    HemicubeView view;
    platform::CrtRandGenerator random;
    ASSERT_TRUE(view.Place(db.Patches[size_t(shooter)], random));
    RadiosityPolygon polygon;
    // Element 0 is the last face (the near one), element 1 the one below the floor.
    for (int face = 0; face < kHemicube_Faces; ++face)
    {
        view.Set_Face(face);
        EXPECT_EQ(view.Project_Element(db, 0, &polygon), 0) << face;
    }
    view.Set_Face(0);
    EXPECT_EQ(view.Project_Element(db, 1, &polygon), 0);
    view.Set_Face(1);
    // A side face is projected in full, including its lower half, so a count above zero is right
    // here. The element is left out later, when the factors are summed.
    EXPECT_GT(view.Project_Element(db, 1, &polygon), 0); // below the base plane: drawn, never counted
    // Filled with ones so that an entry Compute failed to write would show up.
    std::vector<float> factors(3, 1.0f);
    FormFactorCalculator calculator;
    ASSERT_TRUE(calculator.Compute(shooter, db, factors.data(), 3, false, random, nullptr));
    EXPECT_EQ(factors, std::vector<float>(3, 0.0f));
}

TEST(RadiosityHemicube, AtEqualDepthTheEarlierElementKeepsThePixel)
{
    RadiosityHemicube cube;
    ASSERT_TRUE(cube.Ready());
    cube.Clear();
    RadiosityPolygon a;
    a.Count = 4;
    const float square[4][3] = {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}};
    std::copy(&square[0][0], &square[0][0] + 12, &a.Vertices[0][0]);
    a.Item = 1;
    // The same square at the same depth with another item number: only the drawing order can
    // decide which one a pixel keeps. Item 0 marks a pixel nothing was drawn on.
    RadiosityPolygon b = a;
    b.Item = 2;
    cube.Draw_Polygon(a);
    cube.Draw_Polygon(b);
    EXPECT_EQ(cube.Item(256, 256), 1);
    EXPECT_EQ(cube.Item(0, 0), 0);
    // Columns 128 .. 383 and rows 128 .. 383 are covered.
    EXPECT_EQ(cube.Item(128, 128), 1);
    EXPECT_EQ(cube.Item(383, 383), 1);
    // The square's edge at 0.5 maps to 256 + 0.5 x 256 = 384, which is exclusive, while the edge
    // at -0.5 maps to 128, which is covered.
    EXPECT_EQ(cube.Item(384, 300), 0);
    std::vector<float> factors(2, 0.0f);
    cube.Accumulate(factors.data(), 0);
    // Item 1 adds to factors[0], so items are element numbers plus one. The square covers a
    // quarter of the face, but its middle pixels weigh more than those at the edge.
    EXPECT_GT(factors[0], 0.2f);
    EXPECT_EQ(factors[1], 0.0f);
}

TEST(RadiosityHemicube, AllThreadsGiveTheFormFactorsOfOne)
{
    RadiosityDatabase db;
    Box::Room(6).Into(db);
    std::vector<float> one(size_t(db.Element_Count)), many(size_t(db.Element_Count));
    FormFactorCalculator a, b;
    // Two generators, one per calculator, so that both runs draw from the same starting state; a
    // shared one would have moved on before the second run.
    platform::CrtRandGenerator random_a, random_b;
    RadiosityWorkers workers(4);
    for (int32_t shooter : {3, 100})
    {
        ASSERT_TRUE(a.Compute(shooter, db, one.data(), db.Element_Count, true, random_a, nullptr));
        ASSERT_TRUE(b.Compute(shooter, db, many.data(), db.Element_Count, true, random_b, &workers));
        EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
    }
}

TEST(RadiositySolver, DrivesTheUnshotEnergyDownAndThreadsChangeNoBit)
{
    auto solve = [](int threads)
    {
        RadiosityDatabase db;
        Box::Room(4).Into(db);
        // One floor patch emits.
        db.Surfaces.push_back({{0, 0, 0}, {5, 4, 3}});
        db.Patches[0].Surface = 1;
        RadiositySolver solver(threads);
        solver.Maximum_Steps = 30;
        // A target of zero keeps the solver from stopping early on convergence, so the step limit
        // of 30 ends the loop.
        solver.Target_Ratio = 0.0;
        EXPECT_TRUE(solver.Open(&db));
        double first_ratio = -1.0;
        int steps = 0;
        while (solver.Step() == 0)
        {
            // The counter is compared before it is raised, so this records the ratio after the
            // second step. With fewer than two steps it stays at -1 and the comparison below
            // fails.
            if (steps++ == 1)
                first_ratio = solver.Unshot_Ratio;
        }
        EXPECT_EQ(solver.Steps_Done, 30);
        EXPECT_LT(solver.Unshot_Ratio, first_ratio);
        solver.Close();
        std::vector<float> light;
        for (const RadiosityVertex& v : db.Vertices)
            light.insert(light.end(), v.Light, v.Light + 3);
        return light;
    };
    // The repeated single-threaded run catches state carried over from one solve to the next.
    std::vector<float> one = solve(1), four = solve(4), again = solve(1);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(one.data(), again.data(), one.size() * sizeof(float)), 0);
    // Guards the comparisons above, which would also hold for results that are all black.
    EXPECT_GT(*std::max_element(one.begin(), one.end()), 0.0f);
}

TEST(RadiositySolver, MaximumStepsZeroGivesOnlyTheEmission)
{
    RadiosityDatabase db;
    Box::Room(2).Into(db);
    db.Surfaces.push_back({{0, 0, 0}, {2, 2, 2}});
    db.Patches[0].Surface = 1;
    RadiositySolver solver(1);
    solver.Maximum_Steps = 0;
    ASSERT_TRUE(solver.Open(&db));
    EXPECT_EQ(solver.Step(), 1);
    solver.Gather_Vertices();
    for (int32_t c : db.Patches[0].Corners)
        EXPECT_EQ(db.Vertices[size_t(c)].Light[0], 2.0f);
    // Patch 1 is the other triangle of the same cell and touches patch 0 along the diagonal. It
    // stays dark because its corners are separate vertices, so no light is averaged across.
    EXPECT_EQ(db.Vertices[size_t(db.Patches[1].Corners[0])].Light[0], 0.0f);
}

TEST(RadiosityDatabase, ATriangleWithoutAreaGetsAreaPointOneAndOnlyUnusableCornersAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 2, 2, 2, 2, 3, 3, 3, nan, 0, 0, 1, 1, 0, 0, 1, 1};
    // In order: a right triangle of area 0.5, one whose first two corners coincide, one with a NaN
    // corner, and one naming vertex 9 where the object has 0 to 8. The last two are dropped, yet
    // all nine vertices stay, so indices keep their meaning.
    std::vector<RadiosityTriangle> t = {{0, {0, 1, 2}}, {0, {3, 4, 5}}, {0, {6, 7, 8}}, {0, {0, 1, 9}}};
    RadiosityDatabase db;
    RadiositySurface surface{{0, 0, 0}, {1, 1, 1}};
    int32_t dropped = 0;
    db.Add_Object(p.data(), 9, &surface, 1, t.data(), 4, &dropped);
    db.Finish();
    EXPECT_EQ(dropped, 2); // a corner that is no number, a corner the object does not have
    ASSERT_EQ(db.Patch_Count, 2);
    EXPECT_EQ(db.Vertex_Count, 9);
    // Traversal runs from the last triangle down: the flat one first.
    const RadiosityPatch& flat = db.Patches[0];
    EXPECT_EQ(flat.Corners[0], 3);
    EXPECT_EQ(flat.Area, 0.1f);
    EXPECT_EQ(db.Elements[size_t(flat.Element)].Area, 0.1f);
    for (float n : flat.Normal)
        EXPECT_EQ(n, 0.0f);
    EXPECT_EQ(db.Patches[1].Area, 0.5f);
    EXPECT_EQ(db.Patches[1].Normal[2], 1.0f);
    EXPECT_EQ(db.Vertices[3].Entry_Count, 1);
    EXPECT_EQ(db.Vertices[5].Entry_Count, 2); // the third corner is listed twice
    // The triangle that used this vertex was dropped, so it has no entries.
    EXPECT_EQ(db.Vertices[6].Entry_Count, 0);
}
} // namespace
