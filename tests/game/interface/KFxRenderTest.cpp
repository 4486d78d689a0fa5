// The effects drawn off-screen through OpenGL: a fire with its smoke changes the picture where its particles
// stand and nowhere else, a lightning flash brightens the whole picture, and the rain's drops change it only
// along their streaks.
//
// These tests need an OpenGL 3.3 core context (Mesa's llvmpipe through EGL does); without one they fail.
#include "EffectsFixture.h"
#include "Media/GECameraWrapper.h"
#include "interface/KFxStorm.h"

#include <algorithm>
#include <array>

using namespace fx_test;

namespace
{
constexpr int kFxRenderWidth = 160;
constexpr int kFxRenderHeight = 80;

class FxRenderTest : public EffectsTest
{
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        const int32_t backend = 2, width = kFxRenderWidth, height = kFxRenderHeight;
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &backend);
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &width);
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &height);
        ASSERT_EQ(m_Device->Initialize(), 0);
        ASSERT_EQ(m_Device->Open(m_Device->Get_Adapter(0), nullptr, nullptr, 0), 0)
            << "no OpenGL 3.3 core context: these tests need one (Mesa's llvmpipe through EGL)";
        m_Scene->GetEngineScene()->Set_Gfx(m_Device);
        m_Device->Set_Background_Color(0xff000000u);
        // The camera stands at (0, -500, 50) looking along +Y, Z up, as a level camera does.
        ZPX_MATRIX place;
        place.m[0] = 1, place.m[1] = 0, place.m[2] = 0;
        place.m[4] = 0, place.m[5] = 0, place.m[6] = 1;
        place.m[8] = 0, place.m[9] = -1, place.m[10] = 0;
        place.Set_Translation(ZPX_VECTOR(0.0f, -500.0f, 50.0f));
        m_Camera->Set_Local_Matrix(&place);
        m_Camera->Update();
        m_Hero->m_Position[2] = 50.0f; // ahead of the camera: the rain falls between them
    }

    using Picture = std::vector<uint8_t>;
    Picture Frame()
    {
        Picture pixels(size_t(kFxRenderWidth) * kFxRenderHeight * 4, 0);
        EXPECT_EQ(m_Device->Begin_Frame(), 0);
        EXPECT_EQ(m_Scene->GetEngineScene()->Render(), 0);
        EXPECT_EQ(m_Device->End_Frame(), 0);
        EXPECT_EQ(m_Device->Present(), 0);
        int w = 0, h = 0;
        EXPECT_EQ(m_Device->Read_Pixels(pixels.data(), pixels.size(), &w, &h), 0);
        EXPECT_EQ(w, kFxRenderWidth);
        EXPECT_EQ(h, kFxRenderHeight);
        return pixels;
    }
    static std::array<int, 3> At(const Picture& p, int x, int y)
    {
        const uint8_t* q = &p[(size_t(y) * kFxRenderWidth + size_t(x)) * 4];
        return {q[0], q[1], q[2]};
    }
    /// Column and row (top 0) of a world point.
    std::array<float, 2> PixelOf(const float point[3]) const
    {
        const GEVector3 s = GECameraWrapper(m_Camera).WorldToScreen(GEVector3(point[0], point[1], point[2]));
        return {(s.x + 1.0f) * 0.5f * kFxRenderWidth, (1.0f - s.y) * 0.5f * kFxRenderHeight};
    }
};
} // namespace

TEST_F(FxRenderTest, FireFlashAndRainChangeThePictureOnlyWhereTheyDraw)
{
    const Picture empty = Frame();
    for (int y = 0; y < kFxRenderHeight; ++y)
        for (int x = 0; x < kFxRenderWidth; ++x)
            ASSERT_EQ(At(empty, x, y), (std::array<int, 3>{0, 0, 0}));

    // A fire 150 units left of the view's centre, 500 ahead: its particles stand left of the middle.
    const float base[3] = {-150.0f, 0.0f, 0.0f};
    KFxFire fire;
    ASSERT_EQ(fire.Initialize(base, 12, 30.0f, true), 0);
    for (int frame = 0; frame < 10; ++frame)
        fire.Update(0.1f);
    const Picture burning = Frame();
    float left = 1e9f, right = -1e9f;
    for (const auto& [set, offsets, smoke] :
         {std::tuple{fire.m_pFire, fire.m_pFireOffsets, false}, std::tuple{fire.m_pSmoke, fire.m_pSmokeOffsets, true}})
        for (int i = 0; i < 12; ++i)
        {
            const ZPX_PARTICLE& p = Particle(*set, i);
            if (p.Visible == 0)
                continue;
            const float centre[3] = {base[0] + p.Matrix.m[12], base[1] + p.Matrix.m[13], base[2] + p.Matrix.m[14]};
            const float half = std::hypot(p.Matrix.m[0], p.Matrix.m[1]) * 0.71f; // a turned quad's half-diagonal
            const float sides[2][3] = {{centre[0] - half, centre[1], centre[2]},
                                       {centre[0] + half, centre[1], centre[2]}};
            left = std::min(left, PixelOf(sides[0])[0]);
            right = std::max(right, PixelOf(sides[1])[0]);
            (void)offsets, (void)smoke;
        }
    ASSERT_LT(right, kFxRenderWidth / 2.0f);
    int changed = 0;
    for (int y = 0; y < kFxRenderHeight; ++y)
        for (int x = 0; x < kFxRenderWidth; ++x)
        {
            const bool inside = float(x) + 0.5f > left - 1.0f && float(x) + 0.5f < right + 1.0f;
            if (At(burning, x, y) != At(empty, x, y))
            {
                ++changed;
                EXPECT_TRUE(inside) << "pixel " << x << ", " << y << " changed outside the fire";
            }
        }
    EXPECT_GT(changed, 20);

    // The storm, rain off: a lightning now brightens every pixel.
    KFxStorm storm;
    ASSERT_EQ(storm.Initialize(), 0);
    storm.SetRain(false);
    for (int i = 0; i < KFxStorm::kDrops; ++i)
        storm.m_pDrops[6 * i + 5] = storm.m_pDrops[6 * i + 2] = -1.0f; // no drop left
    storm.m_fLightningCountdown = 0.001f;
    storm.m_fWindCountdown = 100.0f;
    ASSERT_EQ(storm.Update(0.01f), 0);
    ASSERT_TRUE(storm.GetMesh()->Is_Visible());
    EXPECT_FALSE(storm.m_Rain.GetMesh()->Is_Visible());
    const uint32_t grey = storm.GetPrimitive()->Get_Vertex_Data()->Colors[0].Color & 0xff;
    ASSERT_GT(grey, 30u);
    const Picture flash = Frame();
    for (int y = 0; y < kFxRenderHeight; ++y)
        for (int x = 0; x < kFxRenderWidth; ++x)
            for (int k = 0; k < 3; ++k)
            {
                const int before = At(burning, x, y)[k];
                ASSERT_NEAR(At(flash, x, y)[k], std::min(255, before + int(grey)), 2) << x << ", " << y;
            }

    // The flash over, the rain on: the picture changes only along the drops' streaks.
    while (storm.m_fFlashTime > 0.0f)
        ASSERT_EQ(storm.Update(0.01f), 0);
    storm.SetRain(true);
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(storm.Update(0.6f), 0); // long frames: the drops have fallen into the view
    ASSERT_EQ(storm.Update(0.02f), 0);
    ASSERT_FALSE(storm.GetMesh()->Is_Visible());
    const Picture rain = Frame();
    struct Box
    {
        float x0, x1, y0, y1;
    };
    std::vector<Box> streaks;
    for (int i = 0; i < KFxStorm::kDrops; ++i)
    {
        const ZPX_VECTOR* v = &storm.m_Rain.GetPrimitive()->Get_Vertex_Data()->Positions[3 * i];
        Box box = {1e9f, -1e9f, 1e9f, -1e9f};
        for (int k = 0; k < 3; ++k)
        {
            const float point[3] = {v[k].x, v[k].y, v[k].z};
            const auto pixel = PixelOf(point);
            box = {std::min(box.x0, pixel[0]), std::max(box.x1, pixel[0]), std::min(box.y0, pixel[1]),
                   std::max(box.y1, pixel[1])};
        }
        streaks.push_back(box);
    }
    int wet = 0;
    for (int y = 0; y < kFxRenderHeight; ++y)
        for (int x = 0; x < kFxRenderWidth; ++x)
        {
            if (At(rain, x, y) == At(burning, x, y))
                continue;
            ++wet;
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const bool onStreak = std::any_of(
                streaks.begin(), streaks.end(),
                [&](const Box& b) { return cx > b.x0 - 1 && cx < b.x1 + 1 && cy > b.y0 - 1 && cy < b.y1 + 1; });
            EXPECT_TRUE(onStreak) << "pixel " << x << ", " << y << " changed away from every drop";
        }
    EXPECT_GT(wet, 5);
}
