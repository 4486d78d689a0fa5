// Shadows drawn by the OpenGL device: a white floor (z = 0) seen from above, a small red square (the caster, 2
// wide, at z = 1 over the origin) and a shadow object at the light. The light at (6, 0, 3) throws the square's
// silhouette onto the floor from x = -4.5 to -1.5 and y = -1.5 to 1.5, beside the square as the camera sees it;
// each pixel there is multiplied by 1 - alpha x (1 - colour) of the tint. The frame log shows the pass: its texture
// width, the caster's draw, the receiver's draw.
#include "engine-core/gfx/GlFixture.h"
#include "zpx/shadow.h"
#include "zpx/testing.h"

using namespace gl_test;

namespace
{
class GlShadowTest : public GlDeviceTest
{
public: // the cases of a table change the scene through these
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ZPX_MATERIAL* white = Material(1, 1, 1);
        ZPX_MATERIAL* red = Material(1, 0, 0);
        m_Floor = Quad(-10, 7.5f, 10, -7.5f, white, nullptr);
        (void)m_Floor->Set_Flags(ZPX_NODE_RECEIVES_SHADOW);
        m_Caster = Quad(-1, 1, 1, -1, red, nullptr);
        ZPX_MATRIX raised;
        raised.Set_Translation(ZPX_VECTOR(0, 0, 1));
        (void)m_Caster->Set_Local_Matrix(&raised);
        white->Release();
        red->Release();
        m_Shadow = Make<ZPX_SHADOW>(zpx_id::SHAD, "Shadow");
        (void)m_Shadow->Set_Caster(m_Caster);
        Place_Light(ZPX_VECTOR(6, 0, 3));
        Tint(0.5f, 0.5f, 0.5f, 1.0f);
        (void)m_Shadow->Set_Parent(m_Scene);
        m_Shadow->Release();
    }

    void Place_Light(const ZPX_VECTOR& at)
    {
        ZPX_MATRIX place;
        place.Set_Translation(at);
        (void)m_Shadow->Set_Local_Matrix(&place);
    }

    void Tint(float r, float g, float b, float a)
    {
        const float color[4] = {r, g, b, a};
        EXPECT_EQ(m_Shadow->Set_Field_Value(zpx_field::Shadow_Color, color), ZPX_OK);
    }

    /// The floor's pixel in the shadow (x = -3), and one far from it (x = 6).
    uint32_t Shaded() { return Read().At(Column(-3.0f), Row(0.0f)); }
    uint32_t Clear() { return Read().At(Column(6.0f), Row(0.0f)); }

    ZPX_MESH* m_Floor = nullptr;
    ZPX_MESH* m_Caster = nullptr;
    ZPX_SHADOW* m_Shadow = nullptr;
};

TEST_F(GlShadowTest, TheCastersSilhouetteDarkensTheFloorBelowItByTheTint)
{
    // A new shadow's tint, black at half: the floor at half its light.
    Tint(0.0f, 0.0f, 0.0f, 0.5f);
    Frame();
    EXPECT_TRUE(Near(Shaded(), Rgba(128, 128, 128), 2)) << std::hex << Shaded();
    Tint(0.5f, 0.5f, 0.5f, 1.0f);
    Frame();
    EXPECT_TRUE(Near(Clear(), Rgba(255, 255, 255), 1)) << std::hex << Clear();
    EXPECT_TRUE(Near(Shaded(), Rgba(128, 128, 128), 2)) << std::hex << Shaded();
    // The square itself stays red: its own meshes receive nothing from it.
    EXPECT_TRUE(Near(Read().At(Column(0.0f), Row(0.0f)), Rgba(255, 0, 0), 1));
    // Beside the silhouette (x = -3, y = 3) the floor keeps its white.
    EXPECT_TRUE(Near(Read().At(Column(-3.0f), Row(3.0f)), Rgba(255, 255, 255), 1));

    // A coloured tint keeps its own share of each channel, at its alpha.
    Tint(0.25f, 0.5f, 1.0f, 0.5f);
    Frame();
    EXPECT_TRUE(Near(Shaded(), Rgba(159, 191, 255), 2)) << std::hex << Shaded();

    // The frame log holds the pass: its width, the caster's silhouette, then the floor as receiver.
    const ZPX_FRAME_LOG* log = Get_Frame_Log(m_Device);
    ASSERT_NE(log, nullptr);
    std::vector<std::pair<int, std::string>> pass;
    for (int i = 0; i < log->Count; ++i)
    {
        const ZPX_FRAME_EVENT& event = log->Events[i];
        if (event.Kind == ZPX_EVENT_SHADOW_BEGIN)
            pass.emplace_back(-int(event.Value[0]), event.Node_Name);
        else if (event.Kind == ZPX_EVENT_SHADOW_DRAW)
            pass.emplace_back(int(event.Value[0]), event.Node == m_Floor ? "floor" : "caster");
        else if (event.Kind == ZPX_EVENT_SHADOW_END)
            pass.emplace_back(0, "end");
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {-128, "Shadow"}, {ZPX_SHADOW_CASTER, "caster"}, {ZPX_SHADOW_RECEIVER, "floor"}, {0, "end"}};
    EXPECT_EQ(pass, expected);
}

// What leaves the floor as it is, one case a row: each case changed from the shadow above, drawn, and put back.
TEST_F(GlShadowTest, NoShadowFallsWhereTheObjectsSettingsOrTheirPlacesForbidIt)
{
    struct CASE
    {
        const char* What;
        void (*Change)(GlShadowTest&, bool undo);
    };
    const CASE cases[] = {
        {"the floor does not receive shadows", [](GlShadowTest& t, bool undo)
         { (void)(undo ? t.m_Floor->Set_Flags(ZPX_NODE_RECEIVES_SHADOW) : t.m_Floor->Clear_Flags(0x200)); }},
        {"the caster is hidden", [](GlShadowTest& t, bool undo) { undo ? t.m_Caster->Show() : t.m_Caster->Hide(); }},
        {"the shadow is hidden", [](GlShadowTest& t, bool undo) { undo ? t.m_Shadow->Show() : t.m_Shadow->Hide(); }},
        {"the tint has faded out (alpha 0)",
         [](GlShadowTest& t, bool undo) { undo ? t.Tint(0.5f, 0.5f, 0.5f, 1.0f) : t.Tint(0.5f, 0.5f, 0.5f, 0.0f); }},
        {"the shadow has no caster",
         [](GlShadowTest& t, bool undo) { (void)t.m_Shadow->Set_Caster(undo ? t.m_Caster : nullptr); }},
        // The light under the floor: the floor turns its lit side away from the eye.
        {"the light is under the floor",
         [](GlShadowTest& t, bool undo) { t.Place_Light(undo ? ZPX_VECTOR(6, 0, 3) : ZPX_VECTOR(6, 0, -3)); }},
        // The light between the caster and the floor (over the shadow's place): the floor is nearer it than the
        // caster's near side everywhere it could cast.
        {"the light stands between the caster and the floor",
         [](GlShadowTest& t, bool undo) { t.Place_Light(undo ? ZPX_VECTOR(6, 0, 3) : ZPX_VECTOR(-3, 0, 0.5f)); }},
    };
    for (const CASE& row : cases)
    {
        row.Change(*this, false);
        Frame();
        EXPECT_TRUE(Near(Shaded(), Rgba(255, 255, 255), 1)) << row.What << ": " << std::hex << Shaded();
        row.Change(*this, true);
        Frame();
        EXPECT_TRUE(Near(Shaded(), Rgba(128, 128, 128), 2)) << "after " << row.What << ": " << std::hex << Shaded();
    }
}

// The texture width decides how sharp the silhouette's edge is: across the edge of the shadow, a narrow texture
// gives more pixels between the floor's white and the shadow's grey than a wide one.
TEST_F(GlShadowTest, ANarrowTextureGivesASofterEdgeThanAWideOne)
{
    auto grey_steps = [&](int32_t width)
    {
        EXPECT_EQ(m_Shadow->Set_Field_Value(zpx_field::Shadow_Texture_Width, &width), ZPX_OK);
        Frame();
        const Pixels pixels = Read();
        int between = 0;
        for (int x = Column(-5.5f); x < Column(-1.2f); ++x)
            for (int y = 0; y < kHeight; ++y)
            {
                const int red = int(pixels.At(x, y) & 255);
                between += red > 132 && red < 250 ? 1 : 0;
            }
        return between;
    };
    const int narrow = grey_steps(16), wide = grey_steps(1024);
    EXPECT_GT(narrow, wide + 20) << narrow << " against " << wide;
}
} // namespace
