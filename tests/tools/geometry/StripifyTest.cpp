// Strips over meshes made here: every face drawn once with its winding, coordinates continuous, hostile input
// refused with its code.
#include "StripTestMeshes.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using namespace zpx_geometry;
using namespace strip_test;

// Keeps the code beside the output, because the tests read the output after a refusal too, for
// example to see which face was named.
struct STRIP_RUN
{
    STRIP_OUTPUT Output;
    int Code;
};

// Runs one mesh through Stripify with a new output each call, so whatever a test finds there,
// including an empty strip list, comes from that call alone.
STRIP_RUN Strip(const MESH& mesh, const STRIP_SETTINGS& settings = {})
{
    static STRIP_WORKSPACE workspace; // reused on purpose: nothing of one mesh may leak into the next
    STRIP_UV_CHANNEL channel;
    STRIP_RUN run;
    run.Code = Stripify(mesh.Source(channel), settings, workspace, run.Output);
    return run;
}

// Sums entries over the strips. The grid test divides the sum by the faces drawn: a strip of n
// faces needs at least n + 2 entries.
size_t Entry_Total(const STRIP_OUTPUT& output)
{
    size_t total = 0;
    for (const STRIP_RANGE& strip : output.Strips)
        total += strip.Entry_Count;
    return total;
}

struct Cover_Case
{
    const char* Name;
    MESH Mesh;
};

std::vector<Cover_Case> Cover_Cases()
{
    // Classes change every six faces: 0 to 5 are class 1, 6 to 11 class 2, 12 to 17 class 1 again,
    // so neither class is one unbroken run of the source.
    MESH two_classes = Grid(6, 6);
    for (size_t f = 0; f < two_classes.Face_Count(); ++f)
        two_classes.Face_Class.push_back(f % 12 < 6 ? 1 : 2);
    MESH clamped = Cylinder(8, 3);
    clamped.Face_Flags.assign(clamped.Face_Count(), STRIP_FACE_CLAMP_U);
    MESH untextured = Irregular(9, 7, 5);
    // Both arrays are emptied together, since indices left behind would point into a list with no
    // coordinates.
    untextured.Uv.clear();
    untextured.Uv_Indices.clear();
    MESH dirty = Grid(4, 4);
    // A degenerate face and an exact duplicate (rotated) of face 3; of the two, the later is drawn.
    dirty.Indices.insert(dirty.Indices.end(), {0, 0, 1});
    dirty.Uv_Indices.insert(dirty.Uv_Indices.end(), {0, 0, 1});
    // Face 3 begins at index 3 * 3 = 9. The pointer is taken after the insertion above, which may
    // have moved the array.
    const uint32_t* f3 = &dirty.Indices[9];
    // The corners are copied out first because the next insertion may reallocate and leave f3
    // dangling. Rotating (a, b, c) to (b, c, a) keeps the winding, so the face remains a true
    // duplicate.
    uint32_t copy[3] = {f3[1], f3[2], f3[0]};
    dirty.Indices.insert(dirty.Indices.end(), copy, copy + 3);
    dirty.Uv_Indices.insert(dirty.Uv_Indices.end(), copy, copy + 3);
    return {{"grid", Grid(12, 9)},
            {"cube", Cube()},
            {"seam", Cylinder(16, 4)},
            {"clamped seam", clamped},
            {"irregular", Irregular(20, 15, 1)},
            {"two classes", two_classes},
            {"untextured", untextured},
            {"degenerate and duplicate", dirty},
            {"single face", []
             {
                 // Three indices are one face, so the cut leaves a mesh in which no face has a
                 // neighbour.
                 MESH m = Grid(1, 1);
                 m.Indices.resize(3);
                 m.Uv_Indices.resize(3);
                 return m;
             }()}};
}

TEST(StripifyTest, EveryFaceIsDrawnOnceWithItsWindingUnderEverySetting)
{
    // The values are positional: after the number come Fast, No_Edge_Flip and Force_Triangles.
    // Reordering the fields of STRIP_SETTINGS would change what each row tests without a compile
    // error.
    const STRIP_SETTINGS settings[] = {
        {0.01f, true, false, false},  // defaults
        {0.01f, false, false, false}, // full search
        {0.01f, true, true, false},   // no quads
        {0.01f, false, true, false},  //
        {0.01f, true, false, true},   // one face (or quad) per strip
    };
    for (const Cover_Case& test : Cover_Cases())
        for (const STRIP_SETTINGS& s : settings)
        {
            SCOPED_TRACE(std::string(test.Name) + " fast=" + std::to_string(s.Fast) +
                         " noflip=" + std::to_string(s.No_Edge_Flip) + " force=" + std::to_string(s.Force_Triangles));
            STRIP_RUN run = Strip(test.Mesh, s);
            ASSERT_EQ(run.Code, STRIP_OK);
            // Check_Cover answers with text, and the empty string means that it found nothing
            // wrong.
            EXPECT_EQ(Check_Cover(test.Mesh, run.Output), "");
            if (s.Force_Triangles)
            {
                for (const STRIP_RANGE& strip : run.Output.Strips)
                    EXPECT_LE(strip.Entry_Count, 4u); // a face, or a quad's two halves
            }
        }
}

TEST(StripifyTest, AGridBecomesLongStripsAndAGroupPerClass)
{
    STRIP_RUN run = Strip(Grid(30, 30));
    ASSERT_EQ(run.Code, STRIP_OK);
    ASSERT_EQ(run.Output.Groups.size(), 1u);
    // Separate triangles would cost 3 entries per face. With k faces in a strip the cost is at
    // least (k + 2) / k, so staying under 1.3 takes about seven faces per strip on average.
    EXPECT_LT(double(Entry_Total(run.Output)) / double(run.Output.Faces.size()), 1.3);
    for (size_t g = 0; g < run.Output.Groups.size(); ++g)
        for (uint32_t s = 1; s < run.Output.Groups[g].Strip_Count; ++s)
        {
            // Strip numbers in a group count from its First_Strip, so the order is checked inside
            // each group and not across groups.
            const STRIP_RANGE* strips = &run.Output.Strips[run.Output.Groups[g].First_Strip];
            EXPECT_LE(strips[s - 1].Entry_Count, strips[s].Entry_Count) << "strips come fewest faces first";
        }

    MESH two = Grid(6, 6);
    for (size_t f = 0; f < two.Face_Count(); ++f)
        two.Face_Class.push_back(f < 36 ? 7 : 9);
    run = Strip(two);
    ASSERT_EQ(run.Code, STRIP_OK);
    ASSERT_EQ(run.Output.Groups.size(), 2u);
    EXPECT_EQ(run.Output.Groups[0].First_Source_Face, 0u);
    EXPECT_EQ(run.Output.Groups[1].First_Source_Face, 36u);
}

// A link needs the shared edge to run opposite ways in the two faces. Face (0, 1, 2) runs 2 to 0
// and (0, 2, 3) runs 0 to 2, which links; (2, 0, 3) also runs 2 to 0, which does not.
TEST(StripifyTest, LinksFollowEdgesWindingNormalsAndSeams)
{
    // Two faces over one edge: linked they form one strip of four entries.
    struct Case
    {
        const char* Name;
        std::vector<float> Positions;
        std::vector<uint32_t> Indices;
        std::vector<float> Uv;
        std::vector<uint32_t> Uv_Indices;
        uint8_t Flags;
        // The expected strip count: 1 when the two faces link, 2 when they stay apart.
        size_t Strips;
    };
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // In "back to back" the edge directions do match, but the first normal points along +z and the
    // second almost along -z, so the fold keeps them apart. In the seam rows the second face has u
    // = 1 at corner 0 and u = 2 at corner 2, where the first has 0 and 1: the same whole step at
    // both ends, accepted unless u is clamped. In the last row corner 0 is off by 0.5, which no
    // whole step can mend.
    const Case cases[] = {
        {"shared edge", square, {0, 1, 2, 0, 2, 3}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 0, 2, 3}, 0, 1},
        {"same direction", square, {0, 1, 2, 2, 0, 3}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 2, 0, 3}, 0, 2},
        {"back to back",
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0.8f, 0.3f, 0.01f},
         {0, 1, 2, 2, 1, 3},
         {0, 0, 1, 0, 1, 1, 0, 1},
         {0, 1, 2, 2, 1, 3},
         0,
         2},
        {"seam jump 1.0 wraps",
         square,
         {0, 1, 2, 0, 2, 3},
         {0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 2, 1},
         {0, 1, 2, 4, 5, 3},
         0,
         1},
        {"seam on a clamped axis",
         square,
         {0, 1, 2, 0, 2, 3},
         {0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 2, 1},
         {0, 1, 2, 4, 5, 3},
         STRIP_FACE_CLAMP_U,
         2},
        {"coordinates disagree",
         square,
         {0, 1, 2, 0, 2, 3},
         {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f},
         {0, 1, 2, 4, 2, 3},
         0,
         2},
    };
    for (const Case& test : cases)
        for (bool no_flip : {false, true})
        {
            SCOPED_TRACE(std::string(test.Name) + (no_flip ? " without quads" : " with quads"));
            MESH mesh;
            mesh.Positions = test.Positions;
            mesh.Indices = test.Indices;
            mesh.Uv = test.Uv;
            mesh.Uv_Indices = test.Uv_Indices;
            mesh.Face_Flags.assign(2, test.Flags);
            STRIP_SETTINGS settings;
            // Both settings must give the same strip count, since quads may change how a strip is
            // built but not whether these two faces link.
            settings.No_Edge_Flip = no_flip;
            STRIP_RUN run = Strip(mesh, settings);
            ASSERT_EQ(run.Code, STRIP_OK);
            EXPECT_EQ(run.Output.Strips.size(), test.Strips);
            EXPECT_EQ(Check_Cover(mesh, run.Output), "");
        }
}

TEST(StripifyTest, AStripAcrossASeamKeepsItsCoordinatesContinuous)
{
    MESH mesh = Cylinder(6, 1);
    STRIP_RUN run = Strip(mesh);
    ASSERT_EQ(run.Code, STRIP_OK);
    ASSERT_EQ(run.Output.Strips.size(), 1u) << "the ring is one group linked across the seam";
    ASSERT_EQ(Check_Cover(mesh, run.Output), "");
    // Along the strip, entries two apart never jump by a whole unit in u.
    const STRIP_RANGE& strip = run.Output.Strips[0];
    // Starting at 2 keeps the unsigned i - 2 from wrapping below zero.
    for (uint32_t i = 2; i < strip.Entry_Count; ++i)
    {
        const STRIP_ENTRY& a = run.Output.Entries[strip.First_Entry + i - 2];
        const STRIP_ENTRY& b = run.Output.Entries[strip.First_Entry + i];
        EXPECT_LT(std::fabs(a.U - b.U), 0.5f) << "entry " << i;
    }
}

TEST(StripifyTest, HostileInputGivesItsCodeAndNothingElse)
{
    MESH mesh = Grid(2, 2);
    STRIP_RUN run = Strip(mesh);
    ASSERT_EQ(run.Code, STRIP_OK);

    MESH bad_corner = mesh;
    // The vertex count is the first number out of range. Slot 7 belongs to face 7 / 3 = 2, the
    // face the error must name.
    bad_corner.Indices[7] = uint32_t(mesh.Vertex_Count());
    run = Strip(bad_corner);
    EXPECT_EQ(run.Code, STRIP_BAD_INDEX);
    EXPECT_EQ(run.Output.Error_Face, 2u);
    EXPECT_TRUE(run.Output.Strips.empty());

    MESH bad_uv = mesh;
    // Slot 4 lies in face 1. The positions stay valid here, so only the check of coordinate
    // indices can refuse the mesh.
    bad_uv.Uv_Indices[4] = 0xffffffffu;
    run = Strip(bad_uv);
    EXPECT_EQ(run.Code, STRIP_BAD_INDEX);
    EXPECT_EQ(run.Output.Error_Face, 1u);

    MESH empty;
    run = Strip(empty);
    EXPECT_EQ(run.Code, STRIP_OK);
    EXPECT_TRUE(run.Output.Groups.empty());

    MESH all_degenerate = mesh;
    // Giving each face two equal corners makes it degenerate. That is no error: the run succeeds,
    // draws nothing and counts every face as removed.
    for (size_t i = 0; i < all_degenerate.Indices.size(); i += 3)
        all_degenerate.Indices[i + 1] = all_degenerate.Indices[i];
    run = Strip(all_degenerate);
    EXPECT_EQ(run.Code, STRIP_OK);
    EXPECT_TRUE(run.Output.Groups.empty());
    EXPECT_EQ(run.Output.Removed_Faces, all_degenerate.Face_Count());

    // Stripify is called directly because the source is built by hand: it claims three faces but
    // is given no indices.
    STRIP_WORKSPACE workspace;
    STRIP_OUTPUT output;
    STRIP_SOURCE no_indices;
    no_indices.Face_Count = 3;
    EXPECT_EQ(Stripify(no_indices, {}, workspace, output), STRIP_BAD_ARGUMENT);

    // Non-manifold: four faces on one edge, and a fan of faces around one vertex with mixed windings.
    MESH fin;
    fin.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    // The first four faces use edge 0-1, two in each direction, so each has more than one possible
    // partner. The fifth meets face 0 along 1-2 in opposite directions, but runs 1 to 4 the same
    // way as face 2.
    fin.Indices = {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5, 2, 1, 4};
    for (const STRIP_SETTINGS& s : {STRIP_SETTINGS{}, STRIP_SETTINGS{0.01f, false, true, false}})
    {
        run = Strip(fin, s);
        ASSERT_EQ(run.Code, STRIP_OK);
        EXPECT_EQ(Check_Cover(fin, run.Output), "");
    }
}

TEST(StripifyTest, AFanOfManyFacesAroundOneVertexIsStrippedWhole)
{
    // 40,000 faces around one hub: the edge search must not grow with the hub's valence.
    MESH fan;
    const int faces = 40000;
    fan.Positions = {0, 0, 0};
    for (int i = 0; i <= faces; ++i)
    {
        // Dividing by faces + 1 stops the last rim point one step short of the first, so the fan
        // stays open and no two rim points coincide.
        const float angle = 6.2831853f * float(i) / float(faces + 1);
        fan.Positions.insert(fan.Positions.end(), {std::cos(angle), std::sin(angle), 0.0f});
    }
    // The hub is vertex 0 and the rim is 1 to 40001, so the last face, (0, 40000, 40001), still
    // names existing vertices.
    for (uint32_t i = 1; i <= uint32_t(faces); ++i)
        fan.Indices.insert(fan.Indices.end(), {0, i, i + 1});
    STRIP_RUN run = Strip(fan);
    ASSERT_EQ(run.Code, STRIP_OK);
    EXPECT_EQ(Check_Cover(fan, run.Output), "");
}

TEST(StripifyTest, WholeShiftIsTheNearestWholeNumber)
{
    // Each pair is an input and its expected result. Negative values round to the nearest too
    // (-2.7 gives -3, not -2), and 0.25 gives 0, so the result alone does not tell whether the
    // input was close to whole.
    const double cases[][2] = {{0.0, 0.0},   {0.9999, 1.0}, {1.0, 1.0},   {-1.0, -1.0}, {2.3, 2.0},
                               {-2.7, -3.0}, {0.25, 0.0},   {-0.25, 0.0}, {5.75, 6.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(Whole_Shift(c[0]), c[1], 1e-9) << c[0];
}
} // namespace
