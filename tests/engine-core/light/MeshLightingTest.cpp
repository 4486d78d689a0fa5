// Vertex lighting of a mesh: ambient, omni fall-off, spot cone, directional, over-bright pairs, and the shadow
// test against the scene's collision, which only lights flagged for it take.
#include "engine-core/scene/SceneFixture.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/light.h"

#include <gtest/gtest.h>
#include <vector>

using namespace scene_test;

namespace
{
// Adds the red bytes, bits 16 to 23, of both colours. The second colour carries what didn't fit in
// the first, so the sum runs from 0 to 510 and 255 stands for full colour.
int Red(const ZPX_VERTEX_COLOR& c)
{
    return int((c.Color >> 16) & 255) + int((c.Second >> 16) & 255);
}
int Green(const ZPX_VERTEX_COLOR& c)
{
    return int((c.Color >> 8) & 255) + int((c.Second >> 8) & 255);
}

// Builds a scene with one mesh and one light set, takes lights through Light, and computes and
// returns the vertex colours through Lit. It owns the scene alone; the mesh hangs on the scene,
// the light set on the mesh, and the lights on the scene, so the other pointers are borrowed.
struct LIT_SCENE
{
    ZPX_SCENE* Scene = nullptr;
    ZPX_MESH* Mesh = nullptr;
    // Kept alive by the mesh. Once a test gives the mesh another set, or none, this pointer must
    // no longer be used.
    ZPX_LIGHT_SET* Set = nullptr;

    // A mesh of points at the given positions, all facing +z.
    explicit LIT_SCENE(const std::vector<ZPX_VECTOR>& points)
    {
        Scene = Make<ZPX_SCENE>(zpx_id::SCEN, "scene");
        Mesh = Make<ZPX_MESH>(zpx_id::MESH, "floor");
        auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
        // EXPECT is used here because googletest's ASSERT macros return from the function, which a
        // constructor doesn't allow. The vertex arrays must be set up before Get_Vertex_Data hands
        // them out for filling.
        EXPECT_EQ(geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, int(points.size())), 0);
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        for (size_t i = 0; i < points.size(); ++i)
        {
            data->Positions[i] = points[i];
            data->Normals[i] = {0.0f, 0.0f, 1.0f, 1.0f};
        }
        EXPECT_EQ(Mesh->Set_Geometry(geometry), 0);
        geometry->Release();
        EXPECT_EQ(Mesh->Set_Parent(Scene), 0);
        // Released only after Set_Parent, when the scene holds the mesh; the other way round the
        // mesh would be destroyed here.
        Mesh->Release();
        Set = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
        EXPECT_EQ(Mesh->Set_Light_Set(Set), 0);
        Set->Release();
    }
    ~LIT_SCENE() { Scene->Release(); }

    // Creates a light, places it under the scene and adds it to the set. The fade distances are
    // written when the light is a kind of LOMN and ignored otherwise. The returned pointer is
    // borrowed: the scene keeps the light after the Release, and tests may still change it before
    // calling Lit.
    ZPX_LIGHT* Light(ZPX_ID kind, ZPX_VECTOR at, ZPX_COLOR color, float fade_start = 0.0f, float range = 0.0f)
    {
        auto* light = Make<ZPX_LIGHT>(kind, "light");
        EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Color, &color), 0);
        if (light->Is_Kind_Of(zpx_id::LOMN))
        {
            EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Fade_Start, &fade_start), 0);
            EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Fade_End, &range), 0);
        }
        ZPX_MATRIX place;
        place.Set_Translation(at);
        EXPECT_EQ(light->Set_Local_Matrix(&place), 0);
        EXPECT_EQ(light->Set_Parent(Scene), 0);
        light->Release();
        EXPECT_EQ(Set->Add_Light(light), 0);
        return light;
    }
    // Updates the scene first, so that matrices changed since the last call count in the lighting.
    // The colours belong to the mesh's geometry and are not a copy, so tests fetch them again
    // after each change. One colour per position is checked, which lets tests index by point.
    const ZPX_VERTEX_COLOR* Lit()
    {
        Scene->Update();
        EXPECT_EQ(Mesh->Compute_Lighting(), 0);
        const ZPX_VERTEX_DATA* data = Mesh->Get_Geometry()->Get_Vertex_Data();
        EXPECT_EQ(data->Color_Count, data->Position_Count);
        return data->Colors;
    }
};
} // namespace

TEST(MeshLighting, OmniFallsOffFromItsFadeStartToItsRangeAndAmbientAddsEverywhere)
{
    // Points straight below the light (normal towards it) at distances 50, 100, 200, 250, 300, 400.
    LIT_SCENE room({{0, 0, -50}, {0, 0, -100}, {0, 0, -200}, {0, 0, -250}, {0, 0, -300}, {0, 0, -400}});
    // Full light up to 100, then a straight line down to zero at 300: at 250 it is (300 - 250) /
    // (300 - 100) = 0.25, and 0.25 x 255 = 63.75 is cut to 63. The ambient 0.2 adds 51, giving a
    // green of 114.
    room.Light(zpx_id::LOMN, {0, 0, 0}, ZPX_COLOR(1.0f, 1.0f, 1.0f, 1.0f), 100.0f, 300.0f);
    room.Light(zpx_id::LAMB, {0, 0, 0}, ZPX_COLOR(0.0f, 0.2f, 0.0f, 1.0f));
    const ZPX_VERTEX_COLOR* c = room.Lit();
    const int expected_red[] = {255, 255, 127, 63, 0, 0};      // 1, 1, 0.5, 0.25, 0, 0 of full colour
    const int expected_green[] = {306, 306, 178, 114, 51, 51}; // the same plus 0.2
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(Red(c[i]), expected_red[i]) << "point " << i;
        EXPECT_EQ(Green(c[i]), expected_green[i]) << "point " << i;
        EXPECT_EQ(c[i].Color >> 24, 255u);
    }
}

TEST(MeshLighting, LightBeyondFullColourGoesIntoTheSecondColour)
{
    // The point is 10, 11 and 12 away from the three lights, all inside the fade start of 100, so
    // each adds its full colour.
    LIT_SCENE room({{0, 0, -10}});
    room.Light(zpx_id::LOMN, {0, 0, 0}, ZPX_COLOR(1.0f, 0.5f, 0.0f, 1.0f), 100.0f, 300.0f);
    room.Light(zpx_id::LOMN, {0, 0, 1}, ZPX_COLOR(1.0f, 0.5f, 0.0f, 1.0f), 100.0f, 300.0f);
    room.Light(zpx_id::LOMN, {0, 0, 2}, ZPX_COLOR(1.0f, 0.5f, 0.0f, 1.0f), 100.0f, 300.0f);
    const ZPX_VERTEX_COLOR* c = room.Lit();
    // Red reaches 3.0, or 765, but the two bytes hold 510 at most; the rest is cut off.
    EXPECT_EQ((c[0].Color >> 16) & 255, 255u); // red 3.0: both bytes full
    EXPECT_EQ((c[0].Second >> 16) & 255, 255u);
    EXPECT_EQ((c[0].Color >> 8) & 255, 255u); // green 1.5: 382 = 255 + 127
    EXPECT_EQ((c[0].Second >> 8) & 255, 127u);
}

TEST(MeshLighting, SpotsLightTheirConeAndDirectionalLightsFollowTheNormal)
{
    // The second point is about 51 from the spot, well within the fade start of 100, but about 79
    // degrees off its axis. Its darkness can thus come from the cone alone. The spot is pure red
    // and the sun pure green, so each can be read from its own channel.
    LIT_SCENE room({{0, 0, -10}, {50, 0, -10}});
    ZPX_LIGHT* spot = room.Light(zpx_id::LSPO, {0, 0, 0}, ZPX_COLOR(1.0f, 0.0f, 0.0f, 1.0f), 100.0f, 300.0f);
    const float cone = 0.5f; // the spot points down -Z from its node: the point below is in, the far one out
    ASSERT_EQ(spot->Set_Field_Value(zpx_field::Light_Cone, &cone), 0);
    ZPX_LIGHT* sun = room.Light(zpx_id::LDIR, {0, 0, 0}, ZPX_COLOR(0.0f, 1.0f, 0.0f, 1.0f));
    ZPX_MATRIX tilt; // rays come down at 60 degrees from the normal: cos = 0.5
    tilt.Set_Rotation_Y(1.0471976f);
    ASSERT_EQ(sun->Set_Local_Matrix(&tilt), 0);
    const ZPX_VERTEX_COLOR* c = room.Lit();
    EXPECT_EQ(Red(c[0]), 255);
    EXPECT_EQ(Red(c[1]), 0);
    // 0.5 x 255 is 127.5, and the cosine of the rounded angle may fall on either side of 0.5,
    // hence the tolerance of one.
    EXPECT_NEAR(Green(c[0]), 127, 1);
    // Both points have the same normal, and a directional light doesn't depend on where they are.
    EXPECT_EQ(Green(c[0]), Green(c[1]));
}

TEST(MeshLighting, AWallShadowsAFlaggedOmniOnly)
{
    // The ray to the second point passes z = -50 at x = 100, outside the wall's 20. That point is
    // about 224 from the light, so it gets no fall-off, only the slant: 100 / 224 of 255 is about
    // 114.
    LIT_SCENE room({{0, 0, -100}, {200, 0, -100}});
    ZPX_LIGHT* omni = room.Light(zpx_id::LOMN, {0, 0, 0}, ZPX_COLOR(1.0f, 1.0f, 1.0f, 1.0f), 500.0f, 600.0f);
    // A wall square at z = -50 over the first point only.
    auto* wall = Make<ZPX_NODE>(zpx_id::NODE, "wall");
    auto* collision = Make<ZPX_COLLISION_MESH>(zpx_id::CLMH);
    const ZPX_VECTOR corners[4] = {{-20, -20, -50, 1}, {20, -20, -50, 1}, {20, 20, -50, 1}, {-20, 20, -50, 1}};
    ASSERT_EQ(collision->Set_Vertices(corners, 4), 0);
    // Two triangles that share the diagonal from corner 0 to corner 2. The ray to the first point
    // crosses the wall at (0, 0), right on that diagonal, so a hit on an edge has to count or
    // light would leak through the seam.
    const uint16_t a[3] = {0, 1, 2}, b[3] = {0, 2, 3};
    ASSERT_EQ(collision->Add_Face(a), 0);
    ASSERT_EQ(collision->Add_Face(b), 0);
    ASSERT_EQ(wall->Set_Collision(collision), 0);
    collision->Release();
    ASSERT_EQ(wall->Set_Parent(room.Scene), 0);
    wall->Release();

    const ZPX_VERTEX_COLOR* c = room.Lit();
    EXPECT_EQ(Red(c[0]), 255); // no flag: no shadow test
    ASSERT_EQ(omni->Set_Flags(ZPX_LIGHT_FLAG_SHADOWS), 0);
    c = room.Lit();
    EXPECT_EQ(Red(c[0]), 0);
    EXPECT_GT(Red(c[1]), 100); // beside the wall: lit, at a slant
    const int beside = Red(c[1]);

    // Through a snapshot of the collision: the same decisions; it keeps the triangles it took until it ends.
    ASSERT_EQ(Zpx_Begin_Shadow_Snapshot(room.Scene), 0);
    // A scene has one snapshot at a time; a second begin is refused and leaves the first working,
    // as the checks below show.
    EXPECT_EQ(Zpx_Begin_Shadow_Snapshot(room.Scene), ZPX_ERROR_FAILED);
    c = room.Lit();
    EXPECT_EQ(Red(c[0]), 0);
    EXPECT_EQ(Red(c[1]), beside);
    ZPX_MATRIX away;
    away.Set_Translation(ZPX_VECTOR(0.0f, 1000.0f, 0.0f));
    ZPX_NODE* moved = room.Scene->Find_Child("wall");
    ASSERT_EQ(moved->Set_Local_Matrix(&away), 0);
    // The wall's matrix has already changed, yet the segment is still blocked, because the
    // snapshot holds the triangles as they were when it began.
    EXPECT_TRUE(Zpx_Shadow_Blocked(room.Scene, {0, 0, -99, 1}, {0, 0, -1, 1}));
    Zpx_End_Shadow_Snapshot(room.Scene);
    // The live test reads the scene again from here on, so the wall's new place must be brought up
    // to date first.
    room.Scene->Update();
    EXPECT_FALSE(Zpx_Shadow_Blocked(room.Scene, {0, 0, -99, 1}, {0, 0, -1, 1}));
    c = room.Lit();
    EXPECT_EQ(Red(c[0]), 255);
}

TEST(MeshLighting, SnapshotSegmentsMeetTrianglesAtTheirEdgesAndNotPastTheirEnds)
{
    LIT_SCENE room({{0, 0, 0}});
    auto* wall = Make<ZPX_NODE>(zpx_id::NODE, "wall");
    auto* collision = Make<ZPX_COLLISION_MESH>(zpx_id::CLMH);
    // A right triangle whose long edge is the line x + y = 10. Of the cases below, (5, 5) lies on
    // that edge and (8, 8) beyond it.
    const ZPX_VECTOR corners[3] = {{0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}};
    ASSERT_EQ(collision->Set_Vertices(corners, 3), 0);
    const uint16_t face[3] = {0, 1, 2};
    ASSERT_EQ(collision->Add_Face(face), 0);
    ASSERT_EQ(wall->Set_Collision(collision), 0);
    collision->Release();
    ZPX_MATRIX up;
    up.Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 5.0f)); // the triangle lies at z = 5
    ASSERT_EQ(wall->Set_Local_Matrix(&up), 0);
    ASSERT_EQ(wall->Set_Parent(room.Scene), 0);
    wall->Release();
    // Needed before the first query: Zpx_Shadow_Blocked is called directly here, without the
    // update that Lit would make.
    room.Scene->Update();
    struct CASE
    {
        ZPX_VECTOR A, B;
        bool Blocked;
    } cases[] = {
        {{2, 2, 0, 1}, {2, 2, 10, 1}, true},    // through the inside
        {{5, 5, 0, 1}, {5, 5, 10, 1}, true},    // through the long edge
        {{2, 2, 0, 1}, {2, 2, 4.9f, 1}, false}, // stops short
        {{8, 8, 0, 1}, {8, 8, 10, 1}, false},   // beside it
        {{-1, 2, 5, 1}, {11, 2, 5, 1}, false},  // along its plane
    };
    // The first pass asks the live scene and the second a snapshot of the same scene, so both have
    // to agree on the cases they share.
    for (bool snapshot : {false, true})
    {
        if (snapshot)
        {
            ASSERT_EQ(Zpx_Begin_Shadow_Snapshot(room.Scene), 0);
        }
        for (const CASE& c : cases)
            if (c.A.x != -1) // the walk's test of a segment in the plane is its own
            {
                EXPECT_EQ(Zpx_Shadow_Blocked(room.Scene, c.A, c.B), c.Blocked) << c.A.x << ", " << snapshot;
            }
            else if (snapshot)
            {
                // This segment runs through the triangle's area but within its plane z = 5, and
                // the snapshot does not count that as a hit.
                EXPECT_EQ(Zpx_Shadow_Blocked(room.Scene, c.A, c.B), c.Blocked);
            }
    }
    Zpx_End_Shadow_Snapshot(room.Scene);
}

TEST(MeshLighting, NoLightSetGivesDarkColoursAndNoGeometryIsRefused)
{
    LIT_SCENE room({{0, 0, 0}});
    ASSERT_EQ(room.Mesh->Set_Light_Set(nullptr), 0);
    const ZPX_VERTEX_COLOR* c = room.Lit();
    // Alpha is full and the colour bytes are zero: without lights the colours are still written,
    // in both halves of the pair.
    EXPECT_EQ(c[0].Color, 0xff000000u);
    EXPECT_EQ(c[0].Second, 0xff000000u);
    auto* bare = Make<ZPX_MESH>(zpx_id::MESH);
    EXPECT_EQ(bare->Compute_Lighting(), ZPX_ERROR_FAILED);
    bare->Release();
}
