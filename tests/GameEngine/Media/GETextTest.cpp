// Fonts, dialogue files and the text display: layout recorded by the render device, dialogue timing,
// voices, languages, and damaged files.
#include "Media/GEText.h"

#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/Media/TextFixture.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEDialog.h"
#include "Media/GEFont.h"
#include "Media/GEMusic.h"

#include <cmath>

using namespace media_test;

namespace
{
// A voice stream that plays until told to stop.
class FakeVoice : public GEDialogVoice
{
public:
    int Stop(bool fade) override
    {
        stops += fade ? 0 : 1;
        playing = false;
        return 0;
    }
    int Load(const char* file, bool loop, float volume, bool stream) override
    {
        loaded = file;
        this->volume = volume;
        looped = loop;
        streamed = stream;
        return loadResult;
    }
    int Play() override
    {
        playing = true;
        ++plays;
        return 0;
    }
    bool IsPlaying() override { return playing; }

    std::string loaded;
    float volume = 0;
    bool looped = true, streamed = false, playing = false;
    int stops = 0, plays = 0, loadResult = 0;
};

// Where the layout rules put each character: the reference the recorded vertices are checked against.
struct Expected
{
    float x, y, u, v;
};

std::vector<Expected> ReferenceLayout(const GEFont& font, const std::vector<std::string>& lines, float x, float y,
                                      int alignment)
{
    std::vector<Expected> out;
    float advance = font.GetSpacing() * font.GetZoom();
    for (const std::string& line : lines)
    {
        float width = 0;
        for (unsigned char c : line)
        {
            const GEFontLetter* l = font.GetLetter(c);
            width += (l->right - l->left + font.GetSpacing()) * font.GetZoom();
        }
        float cx = alignment == 0 ? x : alignment == 1 ? -1.0f : alignment == 2 ? (2 - width) / 2 - 1 : 2 - width - 1;
        float h = 0;
        for (unsigned char c : line)
        {
            const GEFontLetter* l = font.GetLetter(c);
            float w = (l->right - l->left) * font.GetZoom();
            h = (l->top - l->bottom) * font.GetZoom();
            out.push_back({cx, y + h, l->left, l->top});
            out.push_back({cx, y, l->left, l->bottom});
            out.push_back({cx + w, y + h, l->right, l->top});
            out.push_back({cx + w, y, l->right, l->bottom});
            cx += advance + w;
        }
        y -= advance + h;
    }
    return out;
}

class GETextTest : public TextTest
{
protected:
    /// Renders a frame and checks the text mesh's recorded vertices against the reference layout.
    void ExpectDrawn(const GEText& text, const std::vector<std::string>& lines, float x, float y, uint32_t color)
    {
        m_Device->Begin_Frame();
        ASSERT_EQ(m_Scene->Render(), 0);
        const ZPX_FRAME_EVENT* draw = nullptr;
        for (const ZPX_FRAME_EVENT* d : Draws())
            if (d->Node == text.GetTextMesh())
                draw = d;
        ASSERT_NE(draw, nullptr) << "the text mesh was not drawn";
        EXPECT_EQ(draw->Primitive_Type, ZPX_PRIM_QUADS);
        EXPECT_STREQ(draw->Texture_Name, "Datas\\Fonts\\font.qst");
        EXPECT_EQ(draw->Blend_A, 5u);
        EXPECT_EQ(draw->Blend_B, 6u);
        EXPECT_EQ(draw->Material_Flags, 273u);
        std::vector<Expected> expected = ReferenceLayout(*text.GetFont(), lines, x, y, text.GetAlignment());
        ASSERT_EQ(draw->Recorded_Vertex_Count, static_cast<int>(expected.size()));
        GECameraWrapper camera(m_Camera);
        const ZPX_FRAME_VERTEX* v = Log()->Vertices + draw->First_Vertex;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            GEVector3 screen = camera.WorldToScreen(GEVector3(v[i].Position.x, v[i].Position.y, v[i].Position.z));
            EXPECT_NEAR(screen.x, expected[i].x, 1e-5f) << "vertex " << i;
            EXPECT_NEAR(screen.y, expected[i].y, 1e-5f) << "vertex " << i;
            EXPECT_NEAR(screen.z, 80.0f, 1e-4f) << "vertex " << i;
            EXPECT_FLOAT_EQ(v[i].U, expected[i].u) << "vertex " << i;
            EXPECT_FLOAT_EQ(v[i].V, expected[i].v) << "vertex " << i;
            EXPECT_EQ(v[i].Color, color) << "vertex " << i;
        }
    }
};
} // namespace

TEST_F(GETextTest, FontLettersAreRectanglesOfTheImageAndBytesAreUnsigned)
{
    GEFont font(true);
    EXPECT_EQ(GEFontList.GetCount(), 1);
    ASSERT_EQ(font.Load("Datas\\Fonts\\font.fnt"), 0);
    EXPECT_STREQ(font.GetImageFileName(), "Datas\\Fonts\\font.qst");
    EXPECT_STREQ(font.GetCharset(), "ANSI_CHARSET");
    EXPECT_EQ(font.GetLetterCount(), 4);
    GEFontLetter e;
    ASSERT_TRUE(font.CopyLetter(0xE9, &e));
    EXPECT_FLOAT_EQ(e.left, 0.25f);
    EXPECT_FLOAT_EQ(e.top, 1.0f);
    EXPECT_FLOAT_EQ(e.right, 0.375f);
    EXPECT_FLOAT_EQ(e.bottom, 0.75f);
    EXPECT_EQ(font.GetLetter(0x100 + 'A'), nullptr);
    EXPECT_EQ(font.GetLetter(0x10000 + 'A'), font.GetLetter('A')); // the low 16 bits
    EXPECT_FALSE(font.CopyLetter('Z', &e));
    // "é" counts in the width; a character the font lacks counts 0.
    EXPECT_FLOAT_EQ(font.GetStringWidth("\xE9"), (0.125f + 0.01f) * 0.5f);
    EXPECT_FLOAT_EQ(font.GetStringWidth("AZ\xE9"), 2 * (0.125f + 0.01f) * 0.5f);
    EXPECT_EQ(font.GetStringWidth(""), 0.0f);
    EXPECT_EQ(font.GetStringWidth(nullptr), 0.0f);
}

TEST_F(GETextTest, DamagedFontFilesAreRefusedAndLeaveTheFontAsItWas)
{
    GEFont font(false);
    ASSERT_EQ(font.Load("Datas\\Fonts\\font.fnt"), 0);
    LogCapture log;
    struct Case
    {
        std::string text;
        int code;
    };
    std::string full = FontText();
    const Case cases[] = {
        {"[IMAGE] x.qst\r\n", 13},
        {std::string(full).replace(full.find("[CHAR] 66 32 0 64 64"), 20, "[CHAR] 66 32 0 64   "), 177},
        {std::string(full).replace(full.find("[IMAGE_WIDTH] 256"), 17, "[IMAGE_WIDTH] 0  "), 177},
        {std::string(full).replace(full.find("[NB_CHAR] 4"), 11, "[NB_CHAR] 9"), 13},
        {std::string(full).replace(full.find("[NB_CHAR] 4"), 11, "[NB_CHAR] 4000000000"), 13},
    };
    for (const Case& c : cases)
    {
        WriteFile("Datas/Fonts/bad.fnt", ToBytes(c.text));
        EXPECT_EQ(font.Load("Datas\\Fonts\\bad.fnt"), c.code) << c.text;
        EXPECT_EQ(font.GetLetterCount(), 4);
        EXPECT_STREQ(font.GetFileName(), "Datas\\Fonts\\font.fnt");
    }
    EXPECT_EQ(font.Load("Datas\\Fonts\\none.fnt"), 4);
    // Every cut of the file fails, or reads the whole font, or (cut just after "[NB_CHAR] ", whose empty
    // value the parser reads as 0) a font without letters: never a part of a letter.
    for (size_t n = 0; n < full.size(); ++n)
    {
        WriteFile("Datas/Fonts/cut.fnt", ToBytes(full.substr(0, n)));
        GEFont cut(false);
        if (cut.Load("Datas\\Fonts\\cut.fnt") == 0)
        {
            EXPECT_TRUE(cut.GetLetterCount() == 4 || cut.GetLetterCount() == 0) << n;
        }
    }
}

TEST_F(GETextTest, FreeLinesAreLaidOutAsTheRulesSay)
{
    GEText text(1);
    ASSERT_EQ(text.Load("Datas\\Prefs\\Text.ini", m_Scene), 0);
    EXPECT_EQ(GETextList.GetCount(), 1);
    EXPECT_FLOAT_EQ(text.GetSubtitleX(), -0.5f);
    EXPECT_FLOAT_EQ(text.GetSubtitleY(), -0.9f);
    EXPECT_EQ(m_Device->Texture_Count(), 1);

    const char* lines[] = {"AB", "\xE9 A"};
    GETextColor orange{1.0f, 0.5f, 0.0f, 0.2f}; // the colour's own alpha is not used
    for (int alignment : {0, 1, 2, 3})
    {
        text.SetAlignment(alignment);
        ASSERT_EQ(text.DrawText(2, lines, -0.5f, 0.5f, nullptr, orange), 0);
        EXPECT_TRUE(text.IsTextShown());
        EXPECT_EQ(text.GetDisplayMode(), GEText::kFreeLines);
        ExpectDrawn(text, {"AB", "\xE9 A"}, -0.5f, 0.5f, 0xffff7f00u);
    }
    // Only one text mesh hangs in the scene at a time.
    EXPECT_EQ(m_Scene->GetEngineScene()->Child_Count(), 2);
    text.HideText(nullptr);
    EXPECT_FALSE(text.IsTextShown());
    EXPECT_EQ(m_Scene->GetEngineScene()->Child_Count(), 1);

    // The second line's baseline: the first line's y minus (spacing x zoom + height of its last character).
    text.SetAlignment(0);
    ASSERT_EQ(text.DrawText(2, lines, 0.0f, 0.0f, nullptr, GETextColor()), 0);
    const ZPX_VERTEX_DATA* data = static_cast<ZPX_PRIMITIVE*>(text.GetTextMesh()->Get_Geometry())->Get_Vertex_Data();
    GECameraWrapper camera(m_Camera);
    const ZPX_VECTOR& p = data->Positions[4 * 2 + 1]; // bottom-left corner of the first character of line 2
    EXPECT_NEAR(camera.WorldToScreen(GEVector3(p.x, p.y, p.z)).y, -(0.005f + 0.25f), 1e-6f);

    // A free-line mesh can hang under any node.
    ZPX_NODE* holder = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    holder->Set_Parent(m_Scene->GetEngineScene());
    ASSERT_EQ(text.DrawText(1, lines, 0.0f, 0.0f, holder, GETextColor()), 0);
    EXPECT_EQ(text.GetTextMesh()->Get_Parent(), holder);
    text.HideText(holder);
    EXPECT_EQ(holder->Child_Count(), 0);
}

TEST_F(GETextTest, MissingCharactersAndOverlongTextsAreReported)
{
    GEText text(0);
    ASSERT_EQ(text.Load("Datas\\Prefs\\Text.ini", m_Scene), 0);
    EXPECT_EQ(GETextList.GetCount(), 0);
    LogCapture log;
    const char* bad[] = {"AZ"};
    EXPECT_EQ(text.DrawText(1, bad, 0, 0, nullptr, GETextColor()), 91);
    bool named = false;
    for (const LogLine& line : log.lines)
        named |= line.text == "GEText::InitializeLetter failed for char Z";
    EXPECT_TRUE(named);

    // More characters than a display's 16-bit vertex count holds: cut, and said so.
    log.lines.clear();
    std::string longLine(20000, 'A');
    const char* lines[] = {"BB", longLine.c_str()};
    ASSERT_EQ(text.DrawText(2, lines, -1.0f, 0.0f, nullptr, GETextColor()), 0);
    const ZPX_VERTEX_DATA* data = static_cast<ZPX_PRIMITIVE*>(text.GetTextMesh()->Get_Geometry())->Get_Vertex_Data();
    EXPECT_EQ(data->Position_Count, 4 * GEText::kMaxCharacters);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(text.BuildTextMesh(GEText::kMaxCharacters + 1, nullptr, true), 118);
}

TEST_F(GETextTest, SilentDialogueStaysForItsFirstPhraseTime)
{
    GEText text(1);
    ASSERT_EQ(text.Load("Datas\\Prefs\\Text.ini", m_Scene), 0);
    ASSERT_EQ(text.ChooseLanguage("FRENCH"), 0);
    EXPECT_STREQ(text.GetLanguage(), "French");
    text.StartDialog(0, 1, -0.5f, 0.5f, true);
    EXPECT_TRUE(text.IsBusy());
    EXPECT_EQ(text.Handle(), 92);
    ExpectDrawn(text, {" BA A", " \xE9"}, -0.5f, 0.5f, 0xffffffffu);
    platform::AdvanceManualClock(3400);
    EXPECT_EQ(text.Handle(), 92);
    platform::AdvanceManualClock(100);
    EXPECT_EQ(text.Handle(), 0); // 3.5 s: the later phrases' times are not used
    EXPECT_FALSE(text.IsBusy());
    EXPECT_EQ(text.GetTextMesh(), nullptr);
    EXPECT_EQ(text.Handle(), 0);

    // A dialogue without phrases ends at once instead of reading a phrase that is not there.
    text.StartDialog(0, 2, 0, 0, true);
    EXPECT_TRUE(text.IsBusy());
    EXPECT_EQ(text.Handle(), 0);
    EXPECT_FALSE(text.IsBusy());

    // Indices out of range are ignored.
    text.StartDialog(1, 0, 0, 0, true);
    text.StartDialog(0, 3, 0, 0, true);
    text.StartDialog(-1, 0, 0, 0, true);
    EXPECT_FALSE(text.IsBusy());
    EXPECT_EQ(text.DrawDialog(0, 7, 0, 0, true), 118);
}

TEST_F(GETextTest, VoicedDialogueLastsWhileItsVoicePlays)
{
    GEText text(1);
    ASSERT_EQ(text.Load("Datas\\Prefs\\Text.ini", m_Scene), 0);
    ASSERT_EQ(text.ChooseLanguage("french"), 0);
    // The text's own stream: an unregistered music of dialogue type at volume 1, without a file yet; the
    // voiced dialogue opens its sound through it (missing here).
    auto* own = dynamic_cast<GEMusic*>(text.GetDialogStream());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->type, 0);
    EXPECT_EQ(own->registered, 0);
    EXPECT_FLOAT_EQ(own->volume, 1.0f);
    EXPECT_FLOAT_EQ(own->voiceScale, 1.0f);
    EXPECT_EQ(own->GetVoice(), nullptr);
    {
        LogCapture missing;
        text.StartDialog(0, 0, 0, 0, true);
        EXPECT_EQ(text.Handle(), 4);
        EXPECT_EQ(missing.lines.back().text,
                  "GEText::DrawDialog : GEMusic::Load failed for filename Datas\\Sounds\\d0.wav");
    }
    auto* voice = new FakeVoice();
    text.SetDialogStream(voice);
    text.StartDialog(0, 0, 0, 0, true);
    EXPECT_EQ(text.Handle(), 92);
    EXPECT_EQ(voice->loaded, "Datas\\Sounds\\d0.wav");
    EXPECT_FLOAT_EQ(voice->volume, 0.5f);
    EXPECT_FALSE(voice->looped);
    EXPECT_EQ(voice->stops, 1);
    platform::AdvanceManualClock(60000);
    EXPECT_EQ(text.Handle(), 92); // the phrase time does not end a voiced dialogue
    voice->playing = false;
    EXPECT_EQ(text.Handle(), 0);

    // Without voice a voiced dialogue stays until another is selected.
    text.StartDialog(0, 0, 0, 0, false);
    platform::AdvanceManualClock(60000);
    EXPECT_EQ(text.Handle(), 92);
    EXPECT_EQ(voice->plays, 1);
    // Selecting while one is shown restarts timer and voice.
    text.StartDialog(0, 0, 0, 0, true);
    EXPECT_EQ(text.Handle(), 92);
    EXPECT_EQ(voice->plays, 2);

    LogCapture log;
    voice->loadResult = 4;
    text.StartDialog(0, 0, 0, 0, true);
    EXPECT_EQ(text.Handle(), 4);
    EXPECT_EQ(log.lines.back().text, "GEText::DrawDialog : GEMusic::Load failed for filename Datas\\Sounds\\d0.wav");
}

TEST_F(GETextTest, LanguagesAndTheirDialogueFiles)
{
    GEText text(1);
    ASSERT_EQ(text.Load("Datas\\Prefs\\Text.ini", m_Scene), 0);
    EXPECT_EQ(text.GetLanguageCount(), 2);
    EXPECT_EQ(text.GetLevelCount(), 1);
    LogCapture log;
    EXPECT_EQ(text.ChooseLanguage("German"), 90);
    // English has no dialogue file: the failure leaves French and its dialogues in place, rather than a set
    // half replaced under the name of a language whose files did not all load.
    ASSERT_EQ(text.ChooseLanguage("French"), 0);
    EXPECT_EQ(text.ChooseLanguage("English"), 4);
    EXPECT_STREQ(text.GetLanguage(), "French");
    ASSERT_NE(text.GetLevelDialog(0), nullptr);
    EXPECT_EQ(text.GetLevelDialog(0)->GetDialogCount(), 3);
    bool named = false;
    for (const LogLine& line : log.lines)
        named |= line.text == "GEDialog::Load failed for filename Datas\\Dialogs\\EN\\level1.dlg";
    EXPECT_TRUE(named);

    // The whole dialogue as free lines.
    ASSERT_EQ(text.DrawText(0, 1, 0.0f, 0.0f, nullptr, GETextColor()), 0);
    EXPECT_EQ(text.DrawText(0, 5, 0.0f, 0.0f, nullptr, GETextColor()), 118);
}

TEST_F(GETextTest, LoadFailuresGiveTheirCodes)
{
    LogCapture log;
    struct Case
    {
        std::string description;
        int code;
    };
    WriteFile("Datas/Fonts/noimage.fnt", ToBytes(std::string(FontText()).replace(9, 4, "gone")));
    const Case cases[] = {
        {"[FONT] Datas\\Fonts\\font.fnt\r\n", 13},
        {"[DIALOG] Datas\\none.ini\r\n", 4},
        {"[DIALOG] Datas\\Dialogs\\dialogs.ini\r\n[SUBTITLE_X] 0\r\n[SUBTITLE_Y] 0\r\n", 13},
        {"[DIALOG] Datas\\Dialogs\\dialogs.ini\r\n[FONT] Datas\\Fonts\\noimage.fnt\r\n[SUBTITLE_X] 0\r\n"
         "[SUBTITLE_Y] 0\r\n",
         4},
        {"[DIALOG] Datas\\Dialogs\\dialogs.ini\r\n[FONT] Datas\\Fonts\\font.fnt\r\n[SUBTITLE_X] 0\r\n", 13},
    };
    for (const Case& c : cases)
    {
        WriteFile("Datas/Prefs/Bad.ini", ToBytes(c.description));
        GEText text(1);
        EXPECT_EQ(text.Load("Datas\\Prefs\\Bad.ini", m_Scene), c.code) << c.description;
        EXPECT_EQ(GEFontList.GetCount(), 0);
    }
    EXPECT_EQ(m_Device->Texture_Count(), 0);
    GEText none(1);
    EXPECT_EQ(none.Load("Datas\\Prefs\\none.ini", m_Scene), 4);
}

TEST_F(GETextTest, DialogueFilesSurviveEveryCut)
{
    std::string full = DialogText();
    GEDialog dialog;
    WriteFile("Datas/d.dlg", ToBytes(full));
    ASSERT_EQ(dialog.Load("Datas\\d.dlg"), 0);
    ASSERT_EQ(dialog.GetDialogCount(), 3);
    EXPECT_TRUE(dialog.GetDialog(0)->hasSound);
    EXPECT_FALSE(dialog.GetDialog(1)->hasSound);
    // The rest of the line keeps the space after the key.
    EXPECT_EQ(dialog.GetDialog(1)->phrases[1].text, " \xE9");
    EXPECT_FLOAT_EQ(dialog.GetDialog(1)->phrases[0].time, 3.5f);
    EXPECT_TRUE(dialog.GetDialog(2)->phrases.empty());
    EXPECT_EQ(dialog.GetDialog(3), nullptr);
    LogCapture log;
    for (size_t n = 0; n < full.size(); ++n)
    {
        WriteFile("Datas/cut.dlg", ToBytes(full.substr(0, n)));
        GEDialog cut;
        int result = cut.Load("Datas\\cut.dlg");
        // A cut reads whole dialogues or fails; an empty count value reads as 0 dialogues.
        if (result == 0)
        {
            EXPECT_TRUE(cut.GetDialogCount() == 3 || cut.GetDialogCount() == 0) << n;
        }
        // A failure keeps what the object held.
        if (dialog.Load("Datas\\cut.dlg") != 0)
        {
            EXPECT_EQ(dialog.GetDialogCount(), 3);
        }
        else
            ASSERT_EQ(dialog.Load("Datas\\d.dlg"), 0);
    }
    WriteFile("Datas/huge.dlg", ToBytes("[NB_DIALOGUES] 4294967295\r\n[NB_PHRASES] 4294967295\r\n"));
    EXPECT_EQ(dialog.Load("Datas\\huge.dlg"), 13);
}
