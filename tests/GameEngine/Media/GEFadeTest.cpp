// Full-screen and letterbox fades driven by the manual clock.
#include "Media/GEFade.h"

#include "GameEngine/Media/MediaTestSupport.h"
#include "Media/GECameraWrapper.h"

using namespace media_test;

namespace
{
// Checks both fades by stepping the manual clock and reading the opacity left in the material
// after an update. Step and StepCine advance the clock first and then update, so an opacity is the
// elapsed time over the duration, held at 0.99, or 0.99 minus that share in the reverse mode. The
// fades are global, not members, so SetUp makes them in a fresh scene and TearDown releases them
// before that scene is deleted. The geometry tests project the vertices of the meshes back through
// the camera and compare screen positions.
class GEFadeTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        platform::SetManualClock(true, 1000);
        m_Scene = new GEScene(false);
        m_Camera = MakeKnownCamera();
        m_Camera->Set_Parent(m_Scene->GetEngineScene());
        m_Scene->SetDefaultCamera();
        ASSERT_EQ(GECreateFades(m_Scene), 0);
    }
    void TearDown() override
    {
        GEReleaseFades();
        delete m_Scene;
        MediaTest::TearDown();
    }
    /// One frame later by ms milliseconds; the opacity of the full-screen fade after its update.
    float Step(uint32_t ms)
    {
        platform::AdvanceManualClock(ms);
        GEUpdateFade();
        return GEGetFadeMaterial()->Get_Parameters()->Opacity;
    }
    float StepCine(uint32_t ms)
    {
        platform::AdvanceManualClock(ms);
        GEUpdateCineFade();
        return GEGetCineFadeMaterial()->Get_Parameters()->Opacity;
    }

    GEScene* m_Scene = nullptr;
    ZPX_CAMERA* m_Camera = nullptr;
};
} // namespace

TEST_F(GEFadeTest, FadeTowardsTheColourReachesHalfAfterHalfItsDuration)
{
    GESetFadeDuration(2.0f);
    GEStartFade(0);
    EXPECT_TRUE(GEIsFading());
    EXPECT_FLOAT_EQ(Step(0), 0.0f); // the first frame after a start
    EXPECT_FLOAT_EQ(Step(1000), 0.5f);
    // 1.98 s of 2 s is 0.99 by itself, so the cap has not yet changed anything here.
    EXPECT_FLOAT_EQ(Step(980), 0.99f);
    EXPECT_TRUE(GEIsFading());
    EXPECT_FLOAT_EQ(Step(20), 0.99f); // exactly 2 s: still running, held below 1
    EXPECT_TRUE(GEIsFading());
    EXPECT_FLOAT_EQ(Step(16), 0.99f);
    EXPECT_FALSE(GEIsFading()); // the frame after 2 s have passed
    EXPECT_FLOAT_EQ(Step(5000), 0.99f);
}

TEST_F(GEFadeTest, FadeAwayFromTheColourEndsAtZero)
{
    GESetFadeDuration(4.0f);
    GEStartFade(1);
    EXPECT_FLOAT_EQ(Step(0), 0.99f);
    // A quarter of the 4 s has passed: 0.99 - 0.25 = 0.74, so the fade starts from the cap and not
    // from 1.
    EXPECT_NEAR(Step(1000), 0.74f, 1e-6f);
    EXPECT_FLOAT_EQ(Step(3100), 0.0f);
    EXPECT_FALSE(GEIsFading());
}

TEST_F(GEFadeTest, RestartingRunsTheTimerFromZeroInTheNewModeAndOtherModesLeaveTheOpacity)
{
    GESetFadeDuration(2.0f);
    GEStartFade(0);
    Step(0);
    EXPECT_FLOAT_EQ(Step(1500), 0.75f);
    GEStartFade(1);
    EXPECT_FLOAT_EQ(Step(0), 0.99f);
    // Counted from the restart, 0.5 s of 2 s gives 0.99 - 0.25; had the 1.5 s before it counted
    // too, the opacity would be 0.
    EXPECT_NEAR(Step(500), 0.74f, 1e-6f);
    GEStartFade(2);
    // Mode 2 keeps the last opacity although the clock moves on, and the fade still counts as
    // running.
    EXPECT_NEAR(Step(500), 0.74f, 1e-6f);
    EXPECT_TRUE(GEIsFading());
}

TEST_F(GEFadeTest, ColourGoesIntoTheMaterialAndTheQuadCoversTheViewAtDepthSixty)
{
    GESetFadeColor(1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_FLOAT_EQ(GEGetFadeMaterial()->Get_Parameters()->Diffuse.g, 0.5f);
    EXPECT_EQ(GEGetFadeMaterial()->Get_Flags(), 17u);
    EXPECT_STREQ(GEGetFadeMaterial()->Get_Name(), "FADE_MATERIAL");
    EXPECT_STREQ(GEGetFadeMesh()->Get_Name(), "FADE_MESH");
    EXPECT_EQ(m_Scene->GetEngineScene()->Material_Count(), 2);
    GEUpdateFade();
    GECameraWrapper camera(m_Camera);
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(GEGetFadeMesh()->Get_Geometry());
    const ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    // Screen positions run from -1 to 1 with y upwards, listed in the vertex order of the mesh:
    // both left corners, then both right ones, upper before lower.
    const float corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        const ZPX_VECTOR& p = data->Positions[i];
        GEVector3 screen = camera.WorldToScreen(GEVector3(p.x, p.y, p.z));
        EXPECT_NEAR(screen.x, corners[i][0], 1e-5f);
        EXPECT_NEAR(screen.y, corners[i][1], 1e-5f);
        EXPECT_NEAR(screen.z, 60.0f, 1e-4f);
    }
    // The quad draws with the white texture and alpha blending.
    m_Device->Begin_Frame();
    ASSERT_EQ(m_Scene->Render(), 0);
    bool drawn = false;
    for (const ZPX_FRAME_EVENT* draw : Draws())
        if (std::string(draw->Node_Name) == "FADE_MESH")
        {
            drawn = true;
            EXPECT_EQ(draw->Blend_A, 5u);
            EXPECT_EQ(draw->Blend_B, 6u);
            EXPECT_EQ(draw->Vertex_Count, 4);
        }
    EXPECT_TRUE(drawn);
}

TEST_F(GEFadeTest, LetterboxBandsSlideInAndOutWithTheBandHeight)
{
    GECameraWrapper camera(m_Camera);
    auto screenY = [&](int vertex)
    {
        auto* primitive = static_cast<ZPX_PRIMITIVE*>(GEGetCineFadeMesh()->Get_Geometry());
        const ZPX_VECTOR& p = primitive->Get_Vertex_Data()->Positions[vertex];
        GEVector3 screen = camera.WorldToScreen(GEVector3(p.x, p.y, p.z));
        EXPECT_NEAR(screen.z, 100.0f, 1e-3f);
        return screen.y;
    };
    EXPECT_FLOAT_EQ(StepCine(0), 0.0f); // invisible until the game starts it
    EXPECT_NEAR(screenY(1), 1.0f, 1e-5f);

    GESetCineBandHeight(0.3f);
    GESetCineFadeDuration(1.0f);
    GEStartCineFade(0);
    EXPECT_FLOAT_EQ(StepCine(0), 0.0f);
    // Each band covers 15 % of the view: from 1 down to 0.7 and from -0.7 down to -1.
    EXPECT_NEAR(screenY(0), 1.0f, 1e-5f);
    // The view is 2 units high on the screen, so 15 % of it is 0.3: 1 - 0.3 = 0.7.
    EXPECT_NEAR(screenY(1), 0.7f, 1e-5f);
    EXPECT_NEAR(screenY(4), -0.7f, 1e-5f);
    EXPECT_NEAR(screenY(5), -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(StepCine(500), 0.5f);
    // 1.1 s exceeds the duration of 1 s, so this one step both holds the opacity at 0.99 and ends
    // the fade.
    EXPECT_FLOAT_EQ(StepCine(600), 0.99f);
    EXPECT_FALSE(GEIsCineFading());
    GEStartCineFade(1);
    EXPECT_FLOAT_EQ(StepCine(0), 0.99f);
    EXPECT_FLOAT_EQ(StepCine(1100), 0.0f);

    // The bands follow the camera when it moves.
    ZPX_MATRIX moved;
    moved.Set_Translation(ZPX_VECTOR(500.0f, 0.0f, 0.0f));
    m_Camera->Set_Local_Matrix(&moved);
    // The vertices are in world space, so the bands follow only once an update has placed them for
    // the moved camera.
    StepCine(10);
    EXPECT_NEAR(screenY(1), 0.7f, 1e-5f);
}

TEST(GEFadeNoScene, UpdatesWithoutFadesDoNothing)
{
    GEReleaseFades();
    EXPECT_EQ(GEUpdateFade(), 0);
    EXPECT_EQ(GEUpdateCineFade(), 0);
    EXPECT_EQ(GEGetFadeMaterial(), nullptr);
    // There is no material to take the colour here; the call only has to return.
    GESetFadeColor(1, 1, 1, 1);
    EXPECT_EQ(GECreateFades(nullptr), 8);
}
