// The 3D text's letters and the contextual help: key names in the lines (and after a rebinding), lines cut
// at their buffer, bad help files refused, and the fade and stacking of shown lines.
#include "interface/KFxContextHelp.h"

#include "InterfaceFixture.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEFont.h"

#include <string>

using namespace interface_test;

namespace
{
const ZPX_VERTEX_DATA* Vertices(const KFX3DText& text)
{
    return text.GetPrimitive()->Get_Vertex_Data();
}

class ContextHelpTest : public InterfaceTest
{
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        m_Folder.WriteFile("Datas/prefs/text.ini", "[FONT] Datas\\Fonts\\font.fnt\n");
        m_Folder.WriteFile("Datas/Interfaces/ContextHelp/ContextHelp.ini",
                           "[NB_LANGUES] 1\n[LANGUAGE] English\n[FILE] Datas\\Interfaces\\ContextHelp\\english.ini\n");
    }
    /// Writes the help file with the count and lines (missing lines up to 14 are "Line i").
    void WriteHelp(std::vector<std::string> lines, int count = 14)
    {
        std::string text = "[NB_CONTEXT_HELP] " + std::to_string(count) + "\n";
        for (size_t i = lines.size(); i < 14; ++i)
            lines.push_back("Line " + std::to_string(i));
        for (const std::string& line : lines)
            text += "[CONTEXT_HELP] " + line + "\n";
        m_Folder.WriteFile("Datas/Interfaces/ContextHelp/english.ini", text);
    }
    int Start(KFxContextHelp& help)
    {
        EXPECT_EQ(help.Load(K_CONTEXT_HELP_FILE), 0);
        EXPECT_EQ(help.ChooseLanguage("English"), 0);
        return help.Initialize(m_pScene.get());
    }
    static std::string Name(KControl control) { return GEKeyboardManager::GetKeyName(gKControls[control].key()); }
    /// The screen point of a text's origin.
    GEVector3 ScreenOf(const KFX3DText& text) const
    {
        ZPX_VECTOR p;
        text.GetPosition(&p);
        return GECameraWrapper(m_pCamera).WorldToScreen(GEVector3(p.x, p.y, p.z));
    }
};
} // namespace

TEST_F(ContextHelpTest, LinesCarryTheNamesOfTheBoundKeysAndARebindingChangesThem)
{
    WriteHelp({"Press %ACTION to act", "%HIT! then run", "Draw %SELWEAPONS now", "Use %USESKILL"});
    KFxContextHelp help;
    ASSERT_EQ(Start(help), 0);
    ASSERT_FALSE(Name(K_CONTROL_ACTION_KICK_TALK).empty());
    EXPECT_EQ(help.GetLine(0)->GetFormattedText(), " Press " + Name(K_CONTROL_ACTION_KICK_TALK) + " to act");
    // The rest of a placeholder's word is dropped; with no space after it the line ends there.
    EXPECT_EQ(help.GetLine(1)->GetFormattedText(), " " + Name(K_CONTROL_JUMP_HBLOW) + " then run");
    EXPECT_EQ(help.GetLine(2)->GetFormattedText(), " Draw " + Name(K_CONTROL_CHANGE_WEAPON) + " now");
    EXPECT_EQ(help.GetLine(3)->GetFormattedText(), " Use " + Name(K_CONTROL_SKILL_LOCKTARGET));
    EXPECT_EQ(help.GetLine(13)->GetFormattedText(), std::string(" Line 13"));

    // The key name is coloured in the text; the rest is white, the shadow black.
    const KFX3DText& text = *help.GetLine(0)->m_pText;
    EXPECT_EQ(Vertices(text)->Colors[4 * 1].Color, 0xffffffffu);
    EXPECT_EQ(Vertices(text)->Colors[4 * 7].Color, 0xff96c8ffu);
    EXPECT_EQ(Vertices(*help.GetLine(0)->m_pShadow)->Colors[4 * 7].Color, 0xff000000u);

    // Rebinding the action key and rebuilding the lines: the new key's name.
    const std::string before = Name(K_CONTROL_ACTION_KICK_TALK);
    gKControls[K_CONTROL_ACTION_KICK_TALK].key() = 0x1C;
    ASSERT_NE(Name(K_CONTROL_ACTION_KICK_TALK), before);
    ASSERT_EQ(help.UpdateTextsFromCurrentConfig(), 0);
    EXPECT_EQ(help.GetLine(0)->GetFormattedText(), " Press " + Name(K_CONTROL_ACTION_KICK_TALK) + " to act");
}

TEST_F(ContextHelpTest, ALineLongerThanItsBufferIsCutAndBadFilesAreRefused)
{
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "%CHANGECAMERA ";
    WriteHelp({many, std::string(400, 'A')});
    {
        KFxContextHelp help;
        ASSERT_EQ(Start(help), 0);
        EXPECT_EQ(std::strlen(help.GetLine(0)->GetFormattedText()), KFxContextHelpLine::kLineBufferSize - 1);
        EXPECT_EQ(std::strlen(help.GetLine(1)->GetFormattedText()), KFxContextHelpLine::kLineBufferSize - 1);
        // The text draws at most its 64 characters.
        EXPECT_EQ(help.GetLine(1)->m_pText->GetCapacity(), 64u);
    }
    struct Bad
    {
        std::vector<std::string> lines;
        int count;
    };
    for (const Bad& bad : {Bad{{}, 13}, Bad{{}, 15}, Bad{{"Press %JUMP now"}, 14}, Bad{{"100%"}, 14}})
    {
        WriteHelp(bad.lines, bad.count);
        KFxContextHelp help;
        EXPECT_EQ(Start(help), 177);
    }
    // Fewer lines than announced: the parser's code, with the lines built so far kept.
    m_Folder.WriteFile("Datas/Interfaces/ContextHelp/english.ini", "[NB_CONTEXT_HELP] 14\n[CONTEXT_HELP] One\n");
    KFxContextHelp help;
    EXPECT_NE(Start(help), 0);
    EXPECT_NE(help.GetLine(0), nullptr);
    EXPECT_EQ(help.GetLine(1), nullptr);
}

TEST_F(ContextHelpTest, ShownLinesFadeInAndStackAndAHiddenLineKeepsItsPlaceUntilItHasFaded)
{
    WriteHelp({});
    KFxContextHelp help;
    ASSERT_EQ(Start(help), 0);
    auto frame = [&](std::initializer_list<int> shown)
    {
        help.HideAll();
        for (int line : shown)
            help.ShowLine(line, true);
        help.Render(0.03f);
    };
    frame({3, 5});
    EXPECT_NEAR(ScreenOf(*help.GetLine(3)->m_pText).y, 0.85f, 1e-4f);
    EXPECT_NEAR(ScreenOf(*help.GetLine(5)->m_pText).y, 0.75f, 1e-4f);
    EXPECT_NEAR(ScreenOf(*help.GetLine(5)->m_pText).x, -0.91f, 1e-4f);
    EXPECT_NEAR(ScreenOf(*help.GetLine(5)->m_pShadow).y, 0.745f, 1e-4f);
    // The fade: a quarter of the way to 2 in the first frame (factor 8), alpha 255 x the fade at most 255.
    EXPECT_EQ(Vertices(*help.GetLine(3)->m_pText)->Colors[0].Color >> 24, uint32_t(0.25f * 255.0f));
    for (int i = 0; i < 20; ++i)
        frame({3, 5});
    EXPECT_EQ(Vertices(*help.GetLine(3)->m_pText)->Colors[0].Color >> 24, 255u);

    // Line 3 no longer shown: it fades out but keeps its place until its fade is at 0.05 or below.
    int frames = 0;
    while (help.GetLine(3)->m_bShown != 0 && frames < 100)
    {
        frame({5});
        ++frames;
        if (help.GetLine(3)->m_bShown != 0)
        {
            EXPECT_NEAR(ScreenOf(*help.GetLine(5)->m_pText).y, 0.75f, 1e-4f);
        }
    }
    EXPECT_GT(frames, 20);
    EXPECT_LE(help.GetLine(3)->m_Fade.GetValue(), 0.05f);
    frame({5});
    EXPECT_NEAR(ScreenOf(*help.GetLine(5)->m_pText).y, 0.85f, 1e-4f);

    // With the display switch off the lines still stack but are fully transparent.
    gKShowContextualHelp() = false;
    frame({5});
    gKShowContextualHelp() = true;
    EXPECT_EQ(Vertices(*help.GetLine(5)->m_pText)->Colors[0].Color >> 24, 0u);
    EXPECT_EQ(help.GetLine(5)->m_bShown, 1);
    help.ShowLine(14, true); // outside the lines: nothing
    help.ShowLine(-1, true);
}

TEST_F(ContextHelpTest, TextLettersComeFromTheFontAndTheCapacityCutsTheText)
{
    GEFont font(false);
    ASSERT_EQ(font.Load("Datas\\Fonts\\font.fnt"), 0);
    KFX3DText text;
    ASSERT_EQ(text.Initialize(3, &font, KFXTextureLoad(font.GetImageFileName()), 2.0f), 0);
    text.SetText("AZB1"); // 'Z' is not in the font: the space's letter; '1' is past the capacity
    const ZPX_VERTEX_DATA* data = Vertices(text);
    // 'A': (0, 0)-(16, 16) of 64: a quarter wide and high, times size 2.
    EXPECT_FLOAT_EQ(data->Positions[0].x, 0.0f);
    EXPECT_FLOAT_EQ(data->Positions[0].y, 0.5f); // -size x (bottom - top): the font keeps top above bottom
    EXPECT_FLOAT_EQ(data->Positions[3].x, 0.5f);
    EXPECT_FLOAT_EQ(data->Uv[0].Items[0].u, 0.0f);
    EXPECT_FLOAT_EQ(data->Uv[0].Items[3].u, 0.25f);
    const float advanceA = 0.5f + 2.0f / 64.0f;
    // 'Z' drawn as the space: (48, 0)-(56, 16).
    EXPECT_FLOAT_EQ(data->Positions[4].x, advanceA);
    EXPECT_FLOAT_EQ(data->Uv[0].Items[4].u, 0.75f);
    EXPECT_FLOAT_EQ(data->Positions[7].x, advanceA + 0.25f);
    const float advanceSpace = 0.25f + 2.0f / 64.0f;
    EXPECT_FLOAT_EQ(text.GetWidth(), advanceA + advanceSpace + advanceA);
    // A shorter text collapses the quads after it.
    text.SetText("B");
    for (int v = 4; v < 12; ++v)
    {
        EXPECT_EQ(data->Positions[v].x, 0.0f);
        EXPECT_EQ(data->Positions[v].y, 0.0f);
    }
    EXPECT_FLOAT_EQ(text.GetWidth(), advanceA);
    text.SetColor(1, 1, 2, 3, 4);
    EXPECT_EQ(data->Colors[4].Color, 0x04010203u);
    EXPECT_EQ(data->Colors[0].Color, 0xffffffffu);
    text.SetColor(3, 9, 9, 9, 9); // past the capacity: nothing
    text.SetAlpha(7);
    EXPECT_EQ(data->Colors[11].Color, 0x07ffffffu);
    KFX3DText none;
    EXPECT_EQ(none.Initialize(3, nullptr, KFXTextureLoad(font.GetImageFileName()), 1.0f), 177);
}
