// The main page and the options page drawn off-screen through OpenGL: the page's picture fills the screen,
// and the rows are drawn where their letters stand, the selected row white and the others grey.
//
// These tests need an OpenGL 3.3 core context (Mesa's llvmpipe through EGL does); without one they fail.
#include "Media/GEFont.h"
#include "MenuFixture.h"
#include "menus/KMenuRender.h"

#include <array>

using namespace menu_test;

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;
using Picture = std::vector<uint8_t>;
using Rgb = std::array<int, 3>;

class MenuPictureTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        const int32_t backend = 2, width = kWidth, height = kHeight;
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &backend);
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &width);
        m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &height);
        ASSERT_EQ(m_Device->Initialize(), 0);
        ASSERT_EQ(m_Device->Open(m_Device->Get_Adapter(0), nullptr, nullptr, 0), 0)
            << "no OpenGL 3.3 core context: these tests need one (Mesa's llvmpipe through EGL)";
        m_Device->Set_Background_Color(0xff000000u);
    }

    Picture Screenshot()
    {
        EXPECT_EQ(KRenderAndPresent(m_pMenus->GetScene()), 0);
        Picture pixels(size_t(kWidth) * kHeight * 4, 0);
        int w = 0, h = 0;
        EXPECT_EQ(m_Device->Read_Pixels(pixels.data(), pixels.size(), &w, &h), 0);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return pixels;
    }
    static Rgb At(const Picture& p, int x, int y)
    {
        const uint8_t* q = &p[(size_t(y) * kWidth + size_t(x)) * 4];
        return {q[0], q[1], q[2]};
    }
    /// The pixel (column, row from the top) at the middle of a text's letter.
    std::array<int, 2> LetterPixel(KFX3DText* text, int letter) const
    {
        const int v = 4 * letter;
        const ZPX_VECTOR* vertices = text->GetPrimitive()->Get_Vertex_Data()->Positions;
        ZPX_VECTOR origin;
        text->GetPosition(&origin);
        const float x = origin.x + 0.5f * (vertices[v].x + vertices[v + 3].x);
        const float y = origin.y + 0.5f * (vertices[v].y + vertices[v + 3].y);
        const GECameraWrapper camera(static_cast<ZPX_CAMERA*>(m_pMenus->GetCamera()->GetEngineCamera()));
        const GEVector3 s = camera.WorldToScreen(GEVector3(x, y, origin.z));
        return {static_cast<int>((s.x + 1.0f) * 0.5f * kWidth), static_cast<int>((1.0f - s.y) * 0.5f * kHeight)};
    }
    static void ExpectNear(const Rgb& actual, const Rgb& expected, const char* what)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(actual[k], expected[k], 3) << what << " channel " << k;
    }
};
} // namespace

TEST_F(MenuPictureTest, MainPageAndOptionsPageShowTheirPictureAndTheirRows)
{
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(Frame(), 0); // the rows take their colours in the handler
    Picture shot = Screenshot();
    // The picture everywhere away from the texts: the corners and the middle of the upper half.
    const Rgb blue = {0x00, 0x00, 0x60};
    for (auto [x, y] : {std::array<int, 2>{2, 2}, {kWidth - 3, 2}, {kWidth / 2, kHeight / 4}, {2, kHeight / 2}})
        ExpectNear(At(shot, x, y), blue, "main page picture");
    // The selected "NEW_GAME" is white, "LOAD_GAME" grey, where their letters stand.
    for (int letter : {0, 3})
    {
        const auto [x, y] = LetterPixel(m_pMenus->GetListText(0), letter);
        ASSERT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight);
        ExpectNear(At(shot, x, y), {255, 255, 255}, "selected row");
        const auto [gx, gy] = LetterPixel(m_pMenus->GetListText(1), letter);
        ExpectNear(At(shot, gx, gy), {120, 120, 120}, "other row");
    }
    // Moving down recolours the rows (in the next frame: a handler colours, then moves).
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Frame(), 0);
    shot = Screenshot();
    const auto [x0, y0] = LetterPixel(m_pMenus->GetListText(0), 1);
    const auto [x1, y1] = LetterPixel(m_pMenus->GetListText(1), 1);
    ExpectNear(At(shot, x0, y0), {120, 120, 120}, "row left");
    ExpectNear(At(shot, x1, y1), {255, 255, 255}, "row chosen");

    // The options page: its own picture, its title, the first row chosen.
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), 0);
    ASSERT_EQ(Page(), KGAMEMENUS_PAGE_GAME_OPTIONS);
    shot = Screenshot();
    const Rgb green = {0x00, 0x60, 0x00};
    ExpectNear(At(shot, 2, 2), green, "options picture");
    ExpectNear(At(shot, kWidth - 3, kHeight - 3), green, "options picture");
    KFX3DText* firstRow = nullptr;
    for (int i = 0; i < m_pMenus->GetPageTextCount(); ++i)
        if (m_pMenus->GetPageText(i)->GetCapacity() == std::string("OPTIONS_CONTROL").size())
        {
            firstRow = m_pMenus->GetPageText(i);
            break;
        }
    ASSERT_NE(firstRow, nullptr);
    const auto [rx, ry] = LetterPixel(firstRow, 0);
    ExpectNear(At(shot, rx, ry), {255, 255, 255}, "options row 0");
    // Between two letters' cells of a row, above its letters, the picture shows through.
    ExpectNear(At(shot, rx, ry - 12), green, "above the row");
}
