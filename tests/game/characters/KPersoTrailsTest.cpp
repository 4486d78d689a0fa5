// The weapon trails: the four weapon nodes, the ring of 32 quads at known vertices, the fade.
#include "characters/KPersoTrails.h"

#include "ArenaPersoFixture.h"

using namespace arena_test;

namespace
{
/// A top node holding the weapon nodes named, each at the origin; held by the caller.
ZPX_NODE* Skeleton(std::initializer_list<const char*> weapons)
{
    auto* top = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    top->Add_Ref();
    for (const char* name : weapons)
        level_test::Make(zpx_id::NODE, name, top);
    return top;
}

void MoveTo(ZPX_NODE* node, float x)
{
    ZPX_MATRIX m;
    m.Set_Translation(ZPX_VECTOR(x, 0, 0));
    EXPECT_EQ(node->Set_Local_Matrix(&m), 0);
    node->Update();
}
} // namespace

TEST_F(ArenaPersoTest, AMissingWeaponNodeKeepsTheTrailsBeforeIt)
{
    ZPX_NODE* top = Skeleton({"Dague01", "Dague02", "Hache"});
    KPersoTrails trails;
    LogCapture log;
    EXPECT_EQ(trails.Initialize(top), 31);
    EXPECT_NE(trails.FindTrail(1), nullptr);
    EXPECT_NE(trails.FindTrail(2), nullptr);
    EXPECT_EQ(trails.FindTrail(3), nullptr);
    EXPECT_EQ(trails.FindTrail(4), nullptr);
    const float p[3] = {0, 0, 0};
    EXPECT_FALSE(trails.AddTrail(top, "Dague01", 1, p, p)); // the key exists
    EXPECT_FALSE(trails.AddTrail(top, "Nowhere", 9, p, p));
    // An unknown key changes nothing.
    trails.Activate(7, true);
    EXPECT_FALSE(trails.AnyActive());
    trails.Update(0.04f);
    EXPECT_EQ(trails.GetTriangleCount(), 0);
    top->Release();
}

TEST_F(ArenaPersoTest, TheSwordTrailFillsARingOfQuadsAndFades)
{
    ZPX_NODE* top = Skeleton({"Dague01", "Dague02", "Epee", "Hache"});
    ZPX_NODE* sword = GENodeWrapper(top).FindChild("Epee");
    KPersoTrails trails;
    ASSERT_EQ(trails.Initialize(top), 0);
    MoveTo(sword, 0.0f);
    trails.Activate(3, true);
    EXPECT_TRUE(trails.AnyActive());
    // 40 frames, the sword 10 units further each: the ring holds the last 32 quads.
    for (int frame = 1; frame <= 40; ++frame)
    {
        MoveTo(sword, 10.0f * static_cast<float>(frame));
        trails.Update(0.04f);
        EXPECT_EQ(trails.GetTriangleCount(), std::min(2 * frame, 64)) << frame;
    }
    EXPECT_EQ(trails.GetWritePosition(), 80 % 64);
    // The last quad (frame 40) went to triangles 14 and 15: previous point 1, previous point 2, current point
    // 2, current point 2, current point 1, previous point 1, with the blade points (5, 40, 0) and (0, -28, 0).
    const float expected[6][3] = {{395, 40, 0},  {390, -28, 0}, {400, -28, 0},
                                  {400, -28, 0}, {405, 40, 0},  {395, 40, 0}};
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(trails.GetVertexPosition(42 + v)[k], expected[v][k]) << v << " " << k;
    // Its newer edge has the base colours, its older edge one fading step less (0.02 at 0.04 s).
    EXPECT_FLOAT_EQ(trails.GetVertexColor(46)[2], 0.12f); // current point 1, colour 1
    EXPECT_FLOAT_EQ(trails.GetVertexColor(42)[2], 0.10f); // previous point 1
    EXPECT_FLOAT_EQ(trails.GetVertexColor(43)[2], 0.08f); // previous point 2, colour 2 blue 0.1
    // The oldest quad still in the ring is frame 9's, at triangles 16 and 17.
    EXPECT_FLOAT_EQ(trails.GetVertexPosition(48)[0], 85.0f);

    // Switched off, everything fades by 0.02 a frame: the brightest component (0.12) is gone after six
    // frames, and the ring empties.
    trails.Activate(3, false);
    EXPECT_FALSE(trails.AnyActive());
    for (int frame = 1; frame <= 6; ++frame)
    {
        EXPECT_TRUE(trails.HasVertices()) << frame;
        trails.Update(0.04f);
    }
    EXPECT_FALSE(trails.HasVertices());
    EXPECT_EQ(trails.GetTriangleCount(), 0);
    EXPECT_EQ(trails.GetWritePosition(), 0);
    top->Release();
}
