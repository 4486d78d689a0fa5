// Negative ambient zones: names read, sphere fading, the box fade modes, and the two colour bytes normalised.
#include "lighting/NegativeAmbient.h"

#include "LightingTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace lighting_test;
using zpx_lighting::NEGATIVE_AMBIENT_ZONE;

// The zone marker is matched without regard to letter case and may follow other text, as in
// "Cave_Ambient_Neg_box". A box name with five numbers or none gives no zone; it does not fall
// back to a sphere.
TEST(NegativeAmbient, NamesGiveSpheresBoxesOrNothing)
{
    NEGATIVE_AMBIENT_ZONE zone;
    EXPECT_TRUE(zpx_lighting::Parse_Zone_Name("ambient_neg_03", zone));
    EXPECT_EQ(zone.Box, 0);
    // The x corners come as 100 then -100 and are sorted, so Box_Min.x is -100. ASSERT is used
    // because the checks below read the zone filled here.
    ASSERT_TRUE(zpx_lighting::Parse_Zone_Name("AMBIENT_NEG_BOX_100_0_0_-100_50_20_4", zone));
    EXPECT_EQ(zone.Box, 1);
    EXPECT_EQ(zone.Fade_Mode, 4);
    EXPECT_FLOAT_EQ(zone.Box_Min.x, -100);
    EXPECT_FLOAT_EQ(zone.Box_Max.x, 100);
    EXPECT_FLOAT_EQ(zone.Box_Max.y, 50);
    EXPECT_FLOAT_EQ(zone.Box_Max.z, 20);
    EXPECT_TRUE(zpx_lighting::Parse_Zone_Name("Cave_Ambient_Neg_box_1.5_2_3_4_5_6_9", zone));
    EXPECT_FLOAT_EQ(zone.Box_Min.x, 1.5f);
    EXPECT_EQ(zone.Fade_Mode, 9);
    EXPECT_FALSE(zpx_lighting::Parse_Zone_Name("AMBIENT_NEG_BOX_1_2_3_4_5", zone)); // five numbers
    EXPECT_FALSE(zpx_lighting::Parse_Zone_Name("AMBIENT_NEG_BOX", zone));
    EXPECT_FALSE(zpx_lighting::Parse_Zone_Name("Lamp", zone));
    EXPECT_FALSE(zpx_lighting::Parse_Zone_Name(nullptr, zone));
}

TEST(NegativeAmbient, BoxFadeModesDarkenAlongTheirAxisAndBeyondTheirDarkFace)
{
    NEGATIVE_AMBIENT_ZONE zone;
    zone.Box = 1;
    zone.Box_Min = {-100, 0, 0, 1};
    zone.Box_Max = {100, 50, 20, 1};
    struct CASE
    {
        // Modes 1 to 6 fade linearly between two opposite faces: 4 is dark at the low x face and 2
        // at the high one, 3 and 1 do the same for z, 6 and 5 for y. Mode 4 at x = 0 gives (0 +
        // 100) / 200 = 0.5, and mode 5 at y = 40 gives (50 - 40) / 50 = 0.2.
        int Mode;
        // Beyond the dark face the factor stays 0 only while the point is within the box on the
        // other axes: mode 4 at x = -300 gives 0 with y = 10, but 1 with y = 60, past the box's
        // 50.
        ZPX_VECTOR Point;
        float Factor;
    } cases[] = {
        {4, {-100, 10, 10, 1}, 0.0f}, {4, {100, 10, 10, 1}, 1.0f},  {4, {0, 10, 10, 1}, 0.5f},
        {4, {-300, 10, 10, 1}, 0.0f}, {4, {-300, 60, 10, 1}, 1.0f}, {4, {300, 10, 10, 1}, 1.0f},
        {2, {50, 10, 10, 1}, 0.25f},  {2, {300, 10, 10, 1}, 0.0f},  {1, {0, 10, 5, 1}, 0.75f},
        {1, {0, 10, 90, 1}, 0.0f},    {3, {0, 10, 5, 1}, 0.25f},    {3, {0, 10, -9, 1}, 0.0f},
        {5, {0, 40, 5, 1}, 0.2f},     {6, {0, 40, 5, 1}, 0.8f},     {6, {0, -5, 5, 1}, 0.0f},
        {9, {0, 10, 10, 1}, 0.0f},    {9, {0, 60, 10, 1}, 1.0f},    {0, {0, 10, 10, 1}, 0.0f},
    };
    for (const CASE& c : cases)
    {
        zone.Fade_Mode = c.Mode;
        // Starts false to prove that Zone_Factor sets it. It is expected true even where the
        // factor is 1, so a box has colours outside it rewritten as well.
        bool scale = false;
        EXPECT_NEAR(zpx_lighting::Zone_Factor(zone, c.Point, &scale), c.Factor, 1e-5f)
            << "mode " << c.Mode << " at " << c.Point.x << ", " << c.Point.y << ", " << c.Point.z;
        EXPECT_TRUE(scale);
    }
}

TEST(NegativeAmbient, SphereZonesFadeFromTheirFadeStartToTheirRange)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    // Vertices at 0, 50, 100, 200 and 300 along x from the zone light.
    std::vector<ZPX_VECTOR> points{{0, 0, 0, 1}, {50, 0, 0, 1}, {100, 0, 0, 1}, {200, 0, 0, 1}, {300, 0, 0, 1}};
    std::vector<ZPX_VERTEX_COLOR> colours(5, ZPX_VERTEX_COLOR{0xffc8c8c8u, 0xff646464u}); // 300 per channel
    ZPX_MESH* mesh = Hang_Mesh(scene, "Line", geometry_test::Make_Complex(points, {{0, 1, 2}, {2, 3, 4}}, {}, colours));
    Hang_Light(scene, zpx_id::LOMN, "ambient_neg_03", {0, 0, 0, 1}, 0, 0, 0, 100.0f, 300.0f);
    Hang_Light(scene, zpx_id::LOMN, "AMBIENT_NEG_BOX_5_5", {0, 0, 0, 1}, 0, 0, 0); // incomplete: no zone
    // The name carries the marker, so it is the light's kind that keeps it out of the zones.
    Hang_Light(scene, zpx_id::LAMB, "AMBIENT_NEG_not_an_omni", {0, 0, 0, 1}, 0, 0, 0);
    scene->Update();
    std::vector<NEGATIVE_AMBIENT_ZONE> zones;
    zpx_lighting::Collect_Negative_Ambients(scene, zones);
    ASSERT_EQ(zones.size(), 1u);
    zpx_lighting::Apply_Negative_Ambient(scene, zones[0]);
    const ZPX_VERTEX_COLOR* c = mesh->Get_Geometry()->Get_Vertex_Data()->Colors;
    EXPECT_EQ(c[0].Color, 0xff000000u); // inside the fade start: black in both colours
    EXPECT_EQ(c[0].Second, 0xff000000u);
    EXPECT_EQ(c[1].Color, 0xff000000u);
    EXPECT_EQ(c[2].Color, 0xffc8c8c8u);   // at the fade start exactly: untouched
    // The factor is (200 - 100) / (300 - 100) = 0.5. The new sum of 150 fits in Color alone, so
    // Second drops to 0.
    EXPECT_EQ(Channel(mesh, 3, 16), 150); // halfway: half of 300
    EXPECT_EQ(c[3].Color & 0xff, 150u);
    EXPECT_EQ(c[3].Second & 0xff, 0u);
    EXPECT_EQ(c[4].Color, 0xffc8c8c8u); // at the range: untouched, still 200 + 100
    EXPECT_EQ(c[4].Second, 0xff646464u);
    scene->Release();
}

TEST(NegativeAmbient, BoxZonesNormaliseEveryColourAndAreAppliedInTurn)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    std::vector<ZPX_VECTOR> points{{1000, 0, 0, 1}, {0, 10, 10, 1}, {0, 0, 0, 1}};
    std::vector<ZPX_VERTEX_COLOR> colours(3, ZPX_VERTEX_COLOR{0xffc8c8c8u, 0xff646464u});
    ZPX_MESH* mesh = Hang_Mesh(scene, "Points", geometry_test::Make_Complex(points, {{0, 1, 2}}, {}, colours));
    Hang_Light(scene, zpx_id::LOMN, "AMBIENT_NEG_BOX_100_0_0_-100_50_20_4", {0, 0, 0, 1}, 0, 0, 0);
    Hang_Light(scene, zpx_id::LOMN, "AMBIENT_NEG_BOX_-100_0_0_100_50_20_4", {0, 0, 0, 1}, 0, 0, 0);
    scene->Update();
    std::vector<NEGATIVE_AMBIENT_ZONE> zones;
    zpx_lighting::Collect_Negative_Ambients(scene, zones);
    ASSERT_EQ(zones.size(), 2u);
    for (const auto& zone : zones)
        zpx_lighting::Apply_Negative_Ambient(scene, zone);
    const ZPX_VERTEX_COLOR* c = mesh->Get_Geometry()->Get_Vertex_Data()->Colors;
    // The total is kept but split anew, with Color filled to 255 first; a sphere zone leaves a
    // vertex at its range as it was.
    EXPECT_EQ(c[0].Color, 0xffffffffu); // outside, t = 1: 300 stored again as 255 and 45
    EXPECT_EQ(c[0].Second, 0xff2d2d2du);
    EXPECT_EQ(Channel(mesh, 1, 16), 75); // in both boxes at the middle: 300 x 0.5 x 0.5
    scene->Release();
}
} // namespace
