// The HUD: the slide in and out checked on the recorded draws of its objects, the bars' targets from the
// hero's life and herbs, the icons by category, and a picture of the HUD drawn off-screen through OpenGL with
// the bars and padlocks where the display puts them.
//
// The picture test needs an OpenGL 3.3 core context (Mesa's llvmpipe through EGL does); without one it fails.
#include "Foundation/GEApplication.h"
#include "InterfaceFixture.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEEngineObjectWrapper.h"
#include "Media/GEGfxPrimitive.h"
#include "World/GEActorLighting.h"
#include "World/GEColor.h"
#include "platform/clock.h"
#include "zpx/testing.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace interface_test;

namespace
{
constexpr int kInterfaceWidth = 160;
constexpr int kInterfaceHeight = 80;

class HudTest : public InterfaceTest
{
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        ASSERT_EQ(GEKernel->Load_Library("zpx_dx8"), 0);
        m_Device = static_cast<ZPX_GFX*>(GEKernel->Create_Object(zpx_id::DX8G));
        ASSERT_NE(m_Device, nullptr);
        m_Device->Add_Ref();
        GERenderDevice = m_Device;
        m_pScene->GetEngineScene()->Set_Gfx(m_Device);
        // A camera of 90 degrees and aspect 2 straight down -Z: a 160 x 80 picture.
        const float fov = float(M_PI / 2.0), aspect = 2.0f;
        m_pCamera->Set_Field_Value(zpx_field::Camera_Fov, &fov);
        m_pCamera->Set_Field_Value(zpx_field::Camera_Aspect, &aspect);
        m_pHero = MakeHero();
    }
    void TearDown() override
    {
        m_Quads.clear();
        m_Hud.Release();
        m_pHero.reset();
        GERenderDevice = nullptr;
        if (m_Device != nullptr)
            m_Device->Release();
        InterfaceTest::TearDown();
    }

    /// Gives a node a coloured rectangle of w x h units centred at (x, y) of the node (the HUD objects of the
    /// test data have no geometry of their own).
    GEGfxPrimitiveQuad* Decorate(ZPX_NODE* node, uint32_t argb, float x, float y, float w, float h)
    {
        auto quad = std::make_unique<GEGfxPrimitiveQuad>();
        EXPECT_EQ(quad->GEGfxPrimitive::Initialize(GEGetWhiteTexture(), 17, 2, 1, false), 0);
        EXPECT_EQ(quad->CreateQuads(1, true), 0);
        const float corners[4][2] = {
            {x - w / 2, y - h / 2}, {x - w / 2, y + h / 2}, {x + w / 2, y - h / 2}, {x + w / 2, y + h / 2}};
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ(quad->SetVertex(v, corners[v][0], corners[v][1], 0.0f), 0);
            EXPECT_EQ(quad->SetVertexColor(v, uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), 255), 0);
        }
        quad->Refresh();
        quad->AttachToNode(node);
        quad->Show(true);
        m_Quads.push_back(std::move(quad));
        return m_Quads.back().get();
    }

    /// Renders the interface scene into the device's frame log (and picture, with a picture device).
    void Render()
    {
        ASSERT_EQ(m_Device->Begin_Frame(), 0);
        ASSERT_EQ(m_pScene->GetEngineScene()->Render(), 0);
        ASSERT_EQ(m_Device->End_Frame(), 0);
    }
    /// The world translation of the recorded draw of a quad; NaN when it was not drawn.
    std::array<float, 3> DrawnAt(const GEGfxPrimitiveQuad* quad) const
    {
        const ZPX_FRAME_LOG* log = Get_Frame_Log(m_Device);
        for (int i = 0; log != nullptr && i < log->Count; ++i)
            if (log->Events[i].Kind == ZPX_EVENT_DRAW && log->Events[i].Node == quad->GetMesh())
                return {log->Events[i].World.m[12], log->Events[i].World.m[13], log->Events[i].World.m[14]};
        return {NAN, NAN, NAN};
    }
    void Step(int milliseconds, float frameTime = 0.0f)
    {
        platform::AdvanceManualClock(uint32_t(milliseconds));
        ASSERT_EQ(m_Hud.Handle(frameTime), 0);
    }

    ZPX_GFX* m_Device = nullptr;
    std::unique_ptr<KPerso> m_pHero;
    std::vector<std::unique_ptr<GEGfxPrimitiveQuad>> m_Quads;
};
} // namespace

TEST_F(HudTest, TheDisplaySlidesInAndOutInAQuarterSecondOnTheRecordedDraws)
{
    ASSERT_EQ(m_Hud.Init(), 0);
    ASSERT_EQ(m_pHero->AddInventory(Item("Dagger", K_WEAPON, 37)), 0);
    GEGfxPrimitiveQuad* gargoyle = Decorate(m_Hud.m_pGargoyle->GetTopNode(), 0xff808080u, 0, 0, 10, 10);
    GEGfxPrimitiveQuad* life = Decorate(m_Hud.m_pLifeBar->GetTopNode(), 0xffff0000u, 0, 0, 10, 10);
    GEGfxPrimitiveQuad* dagger = Decorate(m_Hud.m_pIcons->FindChild("Dague"), 0xffffff00u, 0, 0, 10, 10);
    m_Hud.m_pIcons->HideChild("Dague");

    // Not wanted: nothing of the display is drawn but the gargoyle, 100 above its place.
    ASSERT_EQ(m_Hud.Handle(0.0f), 0);
    Render();
    EXPECT_TRUE(std::isnan(DrawnAt(life)[0]));
    EXPECT_TRUE(std::isnan(DrawnAt(dagger)[0]));
    EXPECT_FLOAT_EQ(DrawnAt(gargoyle)[2], 100.0f);

    // Wanted (the inventory mode, here the force-visible flag): a = 100 - 400 t.
    m_Hud.m_bForceVisible = 1;
    struct Moment
    {
        int milliseconds;
        float a;
    };
    for (const Moment& m :
         {Moment{0, 100.0f}, Moment{125, 50.0f}, Moment{100, 10.0f}, Moment{25, 0.0f}, Moment{50, 0.0f}})
    {
        SCOPED_TRACE(m.milliseconds);
        Step(m.milliseconds);
        Render();
        EXPECT_NEAR(DrawnAt(gargoyle)[2], m.a, 1e-3f);
        EXPECT_NEAR(DrawnAt(life)[1], m.a, 1e-3f);
        // The dagger's icon sits 0 along y on the icons object, which comes up from 100 below.
        EXPECT_NEAR(DrawnAt(dagger)[1], -m.a, 1e-3f);
        EXPECT_NEAR(m_Hud.SlideOffset(), m.a, 1e-3f);
    }
    EXPECT_TRUE(m_Hud.IsIconShown(37));

    // No longer wanted: a = 400 t, then hidden at 0.25 s.
    m_Hud.m_bForceVisible = 0;
    m_Hud.m_nSelectionCount = 3;
    for (const Moment& m : {Moment{0, 0.0f}, Moment{125, 50.0f}, Moment{100, 90.0f}})
    {
        SCOPED_TRACE(m.milliseconds);
        Step(m.milliseconds);
        Render();
        EXPECT_NEAR(DrawnAt(gargoyle)[2], m.a, 1e-3f);
        EXPECT_NEAR(DrawnAt(dagger)[1], -m.a, 1e-3f);
    }
    Step(25);
    Render();
    EXPECT_TRUE(std::isnan(DrawnAt(gargoyle)[0]));
    EXPECT_TRUE(std::isnan(DrawnAt(life)[0]));
    EXPECT_TRUE(std::isnan(DrawnAt(dagger)[0]));
    EXPECT_FALSE(m_Hud.IsIconShown(37));
    EXPECT_EQ(m_Hud.m_nSelectionCount, 0);
    EXPECT_EQ(m_Hud.m_bSliding, 0);
}

TEST_F(HudTest, TheBarsRunToTheirTargetsFromLifeAndHerbs)
{
    ASSERT_EQ(m_Hud.Init(), 0);
    EXPECT_FLOAT_EQ(m_Hud.m_fLifeLength, 2 * kBarHalf);
    EXPECT_FLOAT_EQ(m_Hud.m_LifeDirection[0], -1.0f);
    m_pHero->mLife = 128;
    m_pHero->mLifeMax = 256;
    m_pHero->mHerbsMax = 40;
    m_Screen.m_nHerbs = 10;
    Step(0, 0.0f); // the display starts as shown: one frame unwanted before it slides in
    m_Hud.m_bForceVisible = 1;
    Step(0, 0.03f);
    // Half life: half the length along the direction; a quarter of the herbs: three quarters.
    EXPECT_FLOAT_EQ(m_Hud.m_fLifeTargetX, -50.0f);
    EXPECT_FLOAT_EQ(m_Hud.m_fPoisonTargetX, -75.0f);
    EXPECT_FLOAT_EQ(m_Hud.m_pLifeBar->m_Position[0], -50.0f) << "the first frame puts the bars on their targets";
    EXPECT_FLOAT_EQ(m_Hud.m_pPoisonBar->m_Position[0], -75.0f);
    // Full life: the bar runs back at 50 units a second and stops at rest.
    m_pHero->mLife = 256;
    Step(100, 0.5f);
    EXPECT_FLOAT_EQ(m_Hud.m_fLifeTargetX, 0.0f);
    EXPECT_FLOAT_EQ(m_Hud.m_pLifeBar->m_Position[0], -25.0f);
    Step(100, 0.6f);
    EXPECT_FLOAT_EQ(m_Hud.m_pLifeBar->m_Position[0], 0.0f);
    Step(100, 0.5f);
    EXPECT_FLOAT_EQ(m_Hud.m_pLifeBar->m_Position[0], 0.0f);
}

TEST_F(HudTest, IconsFollowTheirCategoryAndANullItemLeavesTheOtherAlone)
{
    ASSERT_EQ(m_Hud.Init(), 0);
    KObject* dagger = Item("Dagger", K_WEAPON, 37);
    KObject* knife = Item("Knife", K_STEAL_TOOL, 42);
    m_Hud.ShowItems(knife, dagger);
    EXPECT_TRUE(m_Hud.IsIconShown(37));
    EXPECT_TRUE(m_Hud.IsIconShown(42));
    m_Hud.HideItems(nullptr, dagger);
    EXPECT_FALSE(m_Hud.IsIconShown(37));
    EXPECT_TRUE(m_Hud.IsIconShown(42));
    m_Hud.HideItems(dagger, knife); // each in the other's slot: codes outside the slot's category are ignored
    EXPECT_TRUE(m_Hud.IsIconShown(42));
    m_Hud.HideItems(knife, nullptr);
    EXPECT_FALSE(m_Hud.IsIconShown(42));
    // The icon meshes themselves are shown and hidden.
    m_Hud.ShowItems(nullptr, dagger);
    EXPECT_NE(m_Hud.m_pIcons->FindChild("Dague")->Is_Visible(), false);
    EXPECT_FALSE(m_Hud.m_pIcons->FindChild("Knife")->Is_Visible());
    EXPECT_EQ(KInterfaceIconMesh(49), std::string("SILOUETTE"));
    EXPECT_EQ(KInterfaceIconMesh(50), nullptr);
    EXPECT_EQ(m_Hud.m_pValidationSound, m_Hud.m_Sounds[5].get());
}

TEST_F(HudTest, APictureOfTheHudShowsTheBarsAndPadlocksAtTheirPlaces)
{
    const int32_t backend = 2, width = kInterfaceWidth, height = kInterfaceHeight;
    m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &backend);
    m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &width);
    m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &height);
    ASSERT_EQ(m_Device->Initialize(), 0);
    ASSERT_EQ(m_Device->Open(m_Device->Get_Adapter(0), nullptr, nullptr, 0), 0)
        << "no OpenGL 3.3 core context: this test needs one (Mesa's llvmpipe through EGL)";
    m_pScene->GetEngineScene()->Set_Gfx(m_Device);
    m_Device->Set_Background_Color(0xff000000u);

    ASSERT_EQ(m_Hud.Init(), 0);
    struct Piece
    {
        KObject* object;
        uint32_t colour;
        float x, y; // the rectangle's centre on the object
    };
    const Piece pieces[] = {
        {m_Hud.m_pLifeBar.get(), 0xffff0000u, -150.0f, -150.0f},
        {m_Hud.m_pPoisonBar.get(), 0xff00ff00u, -150.0f, -210.0f},
        {m_Hud.m_Padlocks[0].get(), 0xff0000ffu, 250.0f, 150.0f},
        {m_Hud.m_Padlocks[1].get(), 0xff00ffffu, 350.0f, 150.0f},
        {m_Hud.m_Padlocks[2].get(), 0xffff00ffu, 250.0f, 50.0f},
        {m_Hud.m_Padlocks[3].get(), 0xffffff00u, 350.0f, 50.0f},
    };
    for (const Piece& piece : pieces)
        Decorate(piece.object->GetTopNode(), piece.colour, piece.x, piece.y, 60.0f, 30.0f);

    std::vector<uint8_t> pixels(size_t(kInterfaceWidth) * kInterfaceHeight * 4);
    auto picture = [&]
    {
        Render();
        ASSERT_EQ(m_Device->Present(), 0);
        int w = 0, h = 0;
        ASSERT_EQ(m_Device->Read_Pixels(pixels.data(), pixels.size(), &w, &h), 0);
        ASSERT_EQ(w, kInterfaceWidth);
        ASSERT_EQ(h, kInterfaceHeight);
    };
    auto colourAt = [&](const KObject* object, float x, float y)
    {
        const GEVector3 s = GECameraWrapper(m_pCamera).WorldToScreen(
            GEVector3(object->m_Position[0] + x, object->m_Position[1] + y, object->m_Position[2]));
        const int px = int((s.x + 1.0f) * 0.5f * kInterfaceWidth), py = int((1.0f - s.y) * 0.5f * kInterfaceHeight);
        EXPECT_TRUE(px >= 0 && px < kInterfaceWidth && py >= 0 && py < kInterfaceHeight) << px << ", " << py;
        const uint8_t* p = &pixels[(size_t(std::clamp(py, 0, kInterfaceHeight - 1)) * kInterfaceWidth +
                                    size_t(std::clamp(px, 0, kInterfaceWidth - 1))) *
                                   4];
        return uint32_t(0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    };

    // Before the display is wanted the bars are hidden; so are the padlocks, which only a lock's picking shows.
    ASSERT_EQ(m_Hud.Handle(0.0f), 0);
    picture();
    EXPECT_EQ(colourAt(m_Hud.m_pLifeBar.get(), -150.0f, -150.0f), 0xff000000u);
    for (int i = 2; i < 6; ++i)
    {
        EXPECT_NE(pieces[i].object->m_bHidden, 0) << "padlock " << i - 2;
        EXPECT_EQ(colourAt(pieces[i].object, pieces[i].x, pieces[i].y), 0xff000000u) << "padlock " << i - 2;
    }
    // Shown (as the picking shows them), they stand where they were loaded.
    for (int i = 2; i < 6; ++i)
        pieces[i].object->Hide(0);

    // Slid in at half life: the life bar stands half its length left of its place, at its resting height.
    m_pHero->mLife = 128;
    m_pHero->mLifeMax = 256;
    m_Hud.m_bForceVisible = 1;
    m_Hud.m_pPoisonBar->Hide(0); // the poison bar is shown by the mask mode, which the test does not run
    Step(0);
    Step(300);
    ASSERT_FLOAT_EQ(m_Hud.m_pLifeBar->m_Position[0], -50.0f);
    ASSERT_FLOAT_EQ(m_Hud.m_pLifeBar->m_Position[1], m_Hud.m_LifeBarRest[1]);
    picture();
    for (const Piece& piece : pieces)
        EXPECT_EQ(colourAt(piece.object, piece.x, piece.y), piece.colour);
    // Where the life bar's centre would be at full life (50 units to the right): black beyond its right edge.
    EXPECT_EQ(colourAt(m_Hud.m_pLifeBar.get(), -150.0f + 50.0f + 30.0f + 8.0f, -150.0f), 0xff000000u);
}

// The display is lit as the hero is: where the level has a world colour, his world colour goes on the ambient
// light of the gargoyle, the bars and the icons; where it has none they keep the light they were loaded with.
// The inventory's grey goes on the gargoyles and the bars, not the icons, and leaves once the inventory mode is
// no longer open.
TEST_F(HudTest, TheDisplayTakesTheHerosWorldColourAndTheInventorysGreyWhileItLasts)
{
    ASSERT_EQ(m_Hud.Init(), 0);
    auto ambient = [](KObject* object)
    {
        float rgb[3] = {-1.0f, -1.0f, -1.0f};
        EXPECT_EQ(object->GetAmbientColor(rgb), 0);
        return std::array<float, 3>{rgb[0], rgb[1], rgb[2]};
    };
    const std::array<float, 3> loaded = ambient(m_Hud.m_pGargoyle.get());
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::copy(colour, colour + 4, m_pHero->m_WorldColor.m_Current);
    m_Hud.m_bForceVisible = 1;

    // No world colour in the level: the hero's was never set, the display keeps its own light.
    ASSERT_EQ(GEWorldColorOctree, nullptr);
    Step(0);
    EXPECT_EQ(ambient(m_Hud.m_pGargoyle.get()), loaded);

    const GEColor octree;
    struct HudOctreeReset
    {
        ~HudOctreeReset() { GEWorldColorOctree = nullptr; } // also when a check above ends the test
    } reset;
    GEWorldColorOctree = &octree;
    Step(10);
    const std::array<float, 3> hero = {0.2f, 0.4f, 0.6f};
    for (KObject* object :
         {m_Hud.m_pGargoyle.get(), m_Hud.m_pLifeBar.get(), m_Hud.m_pPoisonBar.get(), m_Hud.m_pIcons.get()})
        EXPECT_EQ(ambient(object), hero) << object->GetLogName();

    // The grey, on its four objects only; with the inventory mode not open the next frame takes it away.
    m_Hud.SetGrey();
    const std::array<float, 3> grey = {0.35f, 0.35f, 0.35f};
    for (KObject* object :
         {m_Hud.m_pGargoyle2.get(), m_Hud.m_pGargoyle.get(), m_Hud.m_pLifeBar.get(), m_Hud.m_pPoisonBar.get()})
        EXPECT_EQ(ambient(object), grey) << object->GetLogName();
    EXPECT_EQ(ambient(m_Hud.m_pIcons.get()), hero);
    Step(10);
    for (KObject* object : {m_Hud.m_pGargoyle.get(), m_Hud.m_pLifeBar.get(), m_Hud.m_pPoisonBar.get()})
        EXPECT_EQ(ambient(object), hero) << object->GetLogName();
}
