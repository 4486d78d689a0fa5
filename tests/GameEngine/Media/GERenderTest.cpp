// What the engine's overlays look like when the renderer draws them off-screen through OpenGL: a text's
// glyph lands where the recorded draw says, a fade at half opacity halves the picture, the letterbox bands
// cover their share of the view.
//
// These tests need an OpenGL 3.3 core context (Mesa's llvmpipe through EGL does); without one they fail.
#include "GameEngine/Media/TextFixture.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEFade.h"
#include "Media/GEText.h"

#include <cmath>

using namespace media_test;

namespace
{
// The known camera's aspect is 2: a 160 x 80 picture.
constexpr int kWidth = 160;
constexpr int kHeight = 80;

class GERenderTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        const int32_t backend = 2, width = kWidth, height = kHeight;
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &backend);
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &width);
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &height);
        ASSERT_EQ(m_Device->Initialize(), 0);
        ASSERT_EQ(m_Device->Open(m_Device->Get_Adapter(0), nullptr, nullptr, 0), 0)
            << "no OpenGL 3.3 core context: these tests need one (Mesa's llvmpipe through EGL)";
        m_Scene->GetEngineScene()->Set_Gfx(m_Device);
    }

    void Frame()
    {
        ASSERT_EQ(m_Device->Begin_Frame(), 0);
        ASSERT_EQ(m_Scene->GetEngineScene()->Render(), 0);
        ASSERT_EQ(m_Device->End_Frame(), 0);
        ASSERT_EQ(m_Device->Present(), 0);
        m_Pixels.assign(size_t(kWidth) * kHeight * 4, 0);
        int w = 0, h = 0;
        ASSERT_EQ(m_Device->Read_Pixels(m_Pixels.data(), m_Pixels.size(), &w, &h), 0);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
    }
    /// Red, green, blue of the pixel at column x, row y (top row 0).
    std::array<int, 3> At(int x, int y) const
    {
        const uint8_t* p = &m_Pixels[(size_t(y) * kWidth + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    static void Expect_Near(std::array<int, 3> pixel, std::array<int, 3> expected, const char* where)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pixel[k], expected[k], 1) << where << " channel " << k;
    }

    std::vector<uint8_t> m_Pixels;
};
} // namespace

TEST_F(GERenderTest, GlyphLandsWhereTheRecordedDrawPutsIt)
{
    GEText text(1);
    ASSERT_EQ(text.Load("Datas\\Prefs\\Text.ini", m_Scene), 0);
    const char* lines[] = {"A"};
    ASSERT_EQ(text.DrawText(1, lines, -0.5f, 0.25f, nullptr, GETextColor{1.0f, 0.5f, 0.0f, 1.0f}), 0);
    Frame();

    // The glyph's corners as recorded, on screen: x and y -1..1, then pixels.
    const ZPX_FRAME_EVENT* glyph = nullptr;
    for (const ZPX_FRAME_EVENT* draw : Draws())
        if (draw->Node == text.GetTextMesh())
            glyph = draw;
    ASSERT_NE(glyph, nullptr);
    ASSERT_EQ(glyph->Recorded_Vertex_Count, 4);
    GECameraWrapper camera(m_Camera);
    float left = 1e9f, right = -1e9f, top = -1e9f, bottom = 1e9f;
    for (int i = 0; i < 4; ++i)
    {
        const ZPX_VECTOR& p = Log()->Vertices[glyph->First_Vertex + i].Position;
        GEVector3 screen = camera.WorldToScreen(GEVector3(p.x, p.y, p.z));
        left = std::min(left, screen.x);
        right = std::max(right, screen.x);
        top = std::max(top, screen.y);
        bottom = std::min(bottom, screen.y);
    }
    auto column = [](float x) { return (x + 1.0f) * 0.5f * kWidth; };
    auto row = [](float y) { return (1.0f - y) * 0.5f * kHeight; };
    // Pixels whose centres lie clearly inside are the glyph's colour (white texels x orange), those clearly
    // outside the background.
    int inside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            bool in = cx > column(left) + 0.5f && cx < column(right) - 0.5f && cy > row(top) + 0.5f &&
                      cy < row(bottom) - 0.5f;
            bool out = cx < column(left) - 0.5f || cx > column(right) + 0.5f || cy < row(top) - 0.5f ||
                       cy > row(bottom) + 0.5f;
            if (in)
            {
                ++inside;
                Expect_Near(At(x, y), {255, 127, 0}, "inside");
            }
            else if (out && At(x, y) != std::array<int, 3>{0, 0, 0})
                ADD_FAILURE() << "pixel " << x << ", " << y << " outside the glyph is drawn";
        }
    EXPECT_GT(inside, 20);
}

TEST_F(GERenderTest, FadeAtHalfHalvesThePictureAndBandsCoverTheirShare)
{
    ASSERT_EQ(GECreateFades(m_Scene), 0);
    m_Device->Set_Background_Color(0xffff0000u); // red
    GEStartFade(2);                              // modes past 1 only place the geometry: the opacity stays as set here
    GEStartCineFade(2);
    GESetCineBandHeight(0.3f);
    GEUpdateFade();
    GEUpdateCineFade();
    GEGetFadeMaterial()->Get_Parameters()->Opacity = 0.5f;
    GEGetFadeMaterial()->Commit();
    GEGetCineFadeMaterial()->Get_Parameters()->Opacity = 1.0f;
    GEGetCineFadeMaterial()->Commit();
    Frame();
    // Bands of 0.3 screen units: the top and bottom 15 % (12 rows of 80) are black.
    for (int x : {0, 80, kWidth - 1})
    {
        Expect_Near(At(x, 0), {0, 0, 0}, "top band");
        Expect_Near(At(x, 11), {0, 0, 0}, "top band");
        Expect_Near(At(x, 12), {128, 0, 0}, "view");
        Expect_Near(At(x, 40), {128, 0, 0}, "view");
        Expect_Near(At(x, 67), {128, 0, 0}, "view");
        Expect_Near(At(x, 68), {0, 0, 0}, "bottom band");
        Expect_Near(At(x, kHeight - 1), {0, 0, 0}, "bottom band");
    }
    GEReleaseFades();
}
