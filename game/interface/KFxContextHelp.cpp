#include "interface/KFxContextHelp.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEFont.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEScene.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "interface/KFxTexture.h"
#include "interface/KGameControls.h"
#include "zpx/scene.h"

#include <cstring>
#include <new>

namespace
{
constexpr int kContextHelpFailure = 177;

struct Placeholder
{
    const char* text;
    KControl control;
};
// Compared in this order: the first that starts the text wins.
constexpr Placeholder kPlaceholders[] = {
    {"%ACTION", K_CONTROL_ACTION_KICK_TALK},
    {"%CHANGECAMERA", K_CONTROL_RESET_CAMERA},
    {"%SELSKILL", K_CONTROL_CHANGE_TARGET},
    {"%SELWEAPON", K_CONTROL_CHANGE_WEAPON},
    {"%USESKILL", K_CONTROL_SKILL_LOCKTARGET},
    {"%USEWEAPON", K_CONTROL_SEATHE_WEAPON},
    {"%HIT", K_CONTROL_JUMP_HBLOW},
};

/// Puts a text at a screen point of the scene's camera (screen units, depth in front of it).
void PlaceOnScreen(KFX3DText* text, GEScene* scene, float x, float y, float depth)
{
    if (text == nullptr || scene == nullptr || scene->GetEngineCamera() == nullptr)
        return;
    const GEVector3 p = GECameraWrapper(scene->GetEngineCamera()).ScreenToWorld(x, y, depth);
    text->SetPositionXYZ(p.x, p.y, p.z);
}
} // namespace

const char* KContextHelpKeyName(const char* text, size_t* length)
{
    if (text == nullptr)
        return nullptr;
    for (const Placeholder& p : kPlaceholders)
    {
        const size_t n = std::strlen(p.text);
        if (std::strncmp(text, p.text, n) != 0)
            continue;
        if (length != nullptr)
            *length = n;
        const char* name = GEKeyboardManager::GetKeyName(gKControls[p.control].key());
        return name != nullptr ? name : "";
    }
    return nullptr;
}

int KFxContextHelpLine::Initialize(GEScene* scene, GEFont* font, float x, float y, const char* format)
{
    Release();
    m_pScene = scene;
    KReplaceString(m_pFormat, format != nullptr ? format : "");
    ZPX_TEXTURE_UNIT* texture = font != nullptr ? KFXTextureLoad(font->GetImageFileName()) : nullptr;
    m_pText = new KFX3DText();
    m_pShadow = new KFX3DText();
    for (KFX3DText* text : {m_pText, m_pShadow})
    {
        if (int result = text->Initialize(kTextCapacity, font, texture, 16.0f))
            return result;
        if (scene != nullptr && scene->GetEngineScene() != nullptr)
            text->AttachToNode(scene->GetEngineScene());
        text->ApplyMeshFlags(0xC00);
        text->Show(true);
    }
    if (Format() != 0)
    {
        GELog("KFxContextHelpLine::Initialize failed, unknown format key in contextual help ini file for help line %s",
              m_pFormat);
        return kContextHelpFailure;
    }
    PlaceOnScreen(m_pText, scene, x + 0.07f, y, 80.0f);
    PlaceOnScreen(m_pShadow, scene, x + 0.071f, y + 0.01f, 80.0f);
    return 0;
}

int KFxContextHelpLine::Format()
{
    // The line with its key names is built in a fixed buffer: whatever would run past it is cut, however long
    // the names the player's keys have.
    char out[kLineBufferSize] = {};
    size_t used = 0;
    struct Range
    {
        size_t first, end;
    };
    Range coloured[kLineBufferSize] = {};
    size_t colouredCount = 0;
    const char* p = m_pFormat != nullptr ? m_pFormat : "";
    while (*p != 0)
    {
        if (*p != '%')
        {
            if (used + 1 < kLineBufferSize)
                out[used++] = *p;
            ++p;
            continue;
        }
        size_t length = 0;
        const char* name = KContextHelpKeyName(p, &length);
        if (name == nullptr)
        {
            GELog("KFxContextHelpLine::Format failed, unknown format key at %s", p);
            return kContextHelpFailure;
        }
        const size_t first = used;
        for (const char* c = name; *c != 0 && used + 1 < kLineBufferSize; ++c)
            out[used++] = *c;
        if (used > first && colouredCount < kLineBufferSize)
            coloured[colouredCount++] = {first, used};
        // The rest of the placeholder word is dropped: the line goes on at the next space.
        const char* space = std::strchr(p + length, ' ');
        if (space == nullptr)
            break;
        p = space;
    }
    out[used] = 0;
    std::memcpy(m_Formatted, out, kLineBufferSize);
    if (m_pText != nullptr)
    {
        m_pText->SetText(m_Formatted);
        m_pText->SetColor(255, 255, 255, 255);
        for (size_t r = 0; r < colouredCount; ++r)
            for (size_t i = coloured[r].first; i < coloured[r].end; ++i)
                // Key names in light blue (150, 200, 255), not the dark blue (100, 100, 255): the line's one
                // purpose is to tell the player which key to press, and the dark blue cannot be read on the
                // dark rooms' walls (about 3.6 to 1 in contrast against a wall of (40, 35, 30), below the 4.5
                // to 1 small letters need), where the light blue stands at about 8.9 to 1. Past the capacity:
                // ignored.
                m_pText->SetColor(static_cast<int>(i), 150, 200, 255, 255);
    }
    if (m_pShadow != nullptr)
    {
        m_pShadow->SetText(m_Formatted);
        m_pShadow->SetColor(0, 0, 0, 255);
    }
    return 0;
}

void KFxContextHelpLine::Show(bool show)
{
    if (show)
    {
        m_Fade.SetTarget(2.0f);
        m_bShown = 1;
        if (m_pText != nullptr)
            m_pText->Show(true);
        if (m_pShadow != nullptr)
            m_pShadow->Show(true);
        return;
    }
    m_Fade.SetTarget(0.0f);
    if (m_Fade.GetValue() > 0.05f)
        return;
    m_bShown = 0;
    if (m_pText != nullptr)
        m_pText->Show(false);
    if (m_pShadow != nullptr)
        m_pShadow->Show(false);
}

void KFxContextHelpLine::Cut()
{
    m_Fade.Reset(0.0f);
    m_bShown = 0;
    if (m_pText != nullptr)
        m_pText->Show(false);
    if (m_pShadow != nullptr)
        m_pShadow->Show(false);
}

void KFxContextHelpLine::Release()
{
    // Text and shadow hang under the scene, which keeps an attached text's mesh when the text is deleted. Deleted
    // still attached, their meshes would stay in the scene with their last alpha, owned by nothing: a line shown
    // as the lines are rebuilt (every return from the pause page rebuilds them) would stay on screen for good,
    // and each rebuild would leave 28 such meshes. They are taken out of the scene first.
    for (KFX3DText* text : {m_pText, m_pShadow})
        if (text != nullptr && text->IsAttached())
            text->DetachFromNode();
    delete m_pText;
    m_pText = nullptr;
    delete m_pShadow;
    m_pShadow = nullptr;
    delete[] m_pFormat;
    m_pFormat = nullptr;
}

KFxContextHelp::~KFxContextHelp()
{
    FreeLines();
    delete m_pFont;
}

void KFxContextHelp::FreeLines()
{
    for (KFxContextHelpLine*& line : m_pLines)
    {
        delete line;
        line = nullptr;
    }
}

int KFxContextHelp::Initialize(GEScene* scene)
{
    m_pScene = scene;
    GEParser prefs;
    if (int result = prefs.Load(K_TEXT_PREFS_FILE))
    {
        GELog("GEParser::Load failed with file %s", K_TEXT_PREFS_FILE);
        return result;
    }
    if (int result = prefs.GetString("[FONT]", true, false))
    {
        GELog("GEParser::GetString failed with key [FONT] in %s", K_TEXT_PREFS_FILE);
        return result;
    }
    delete m_pFont;
    m_pFont = new GEFont(true);
    if (int result = m_pFont->Load(prefs.GetLastString()))
    {
        GELog("GEFont::Load failed for filename %s", prefs.GetLastString());
        return result;
    }
    return BuildLines();
}

int KFxContextHelp::UpdateTextsFromCurrentConfig()
{
    FreeLines();
    return BuildLines();
}

int KFxContextHelp::BuildLines()
{
    GEParser* parser = GetLanguageParser();
    if (parser == nullptr)
    {
        GELog("GEParser::GetUnsignedInt failed for key [NB_CONTEXT_HELP]");
        return kContextHelpFailure;
    }
    unsigned count = 0;
    if (int result = parser->GetUnsignedInt("[NB_CONTEXT_HELP]", &count, true))
    {
        GELog("GEParser::GetUnsignedInt failed for key [NB_CONTEXT_HELP]");
        return result;
    }
    if (count != kLineCount)
    {
        GELog("Le nombre de [CONTEXT_HELP] fourni est invalid");
        return kContextHelpFailure;
    }
    for (int i = 0; i < kLineCount; ++i)
    {
        if (int result = parser->GetLine("[CONTEXT_HELP]", false, false))
        {
            GELog("GEParser::GetLine failed for key [CONTEXT_HELP]");
            return result;
        }
        auto* line = new KFxContextHelpLine();
        line->m_Fade.Reset(0.0f);
        m_pLines[i] = line;
        if (int result = line->Initialize(m_pScene, m_pFont, 0.0f, 0.0f, parser->GetLastLine()))
            return result;
        line->m_Fade.SetTarget(0.0f);
        line->m_bShown = 0;
        if (line->m_pText != nullptr)
            line->m_pText->Show(false);
        if (line->m_pShadow != nullptr)
            line->m_pShadow->Show(false);
    }
    return 0;
}

namespace
{
/// The inventory's screen covers the level, and there the action key uses the chosen item: a help line of the
/// level over it ("Space to talk" fading out after the hero stood by the servant, a door's "Space to open" shown
/// while he stands in its trigger) tells of what the keys do not do there. The help is kept off that screen.
bool ContextHelp_InventoryOpen()
{
    return KIsModeOpen("INVENTAIRE");
}
} // namespace

void KFxContextHelp::ShowLine(int index, bool show)
{
    if (index < 0 || index >= kLineCount || m_pLines[index] == nullptr || KIsModeOpen("CINEMATIQUE") ||
        ContextHelp_InventoryOpen())
        return;
    KFxContextHelpLine* line = m_pLines[index];
    // A scripted run sees which line comes up, and what it says, as the player reads it.
    if (show && line->m_bShown == 0)
        KGameTrace::Event("help %d %s", index, line->GetFormattedText());
    line->Show(show);
}

void KFxContextHelp::HideAll()
{
    for (KFxContextHelpLine* line : m_pLines)
        if (line != nullptr)
            line->Show(false);
}

void KFxContextHelp::Render(float frameTime)
{
    if (ContextHelp_InventoryOpen())
    {
        // Cut rather than faded out: the first picture of the inventory's screen shows no line of the level.
        for (KFxContextHelpLine* line : m_pLines)
            if (line != nullptr)
                line->Cut();
        return;
    }
    if (gKCurrentTarget() != nullptr && !KIsModeOpen("COMBAT") && !KIsModeOpen("CINEMATIQUE"))
        ShowLine(kTargetLine, true);
    int stacked = 0;
    for (KFxContextHelpLine* line : m_pLines)
    {
        if (line == nullptr)
            continue;
        line->m_Fade.Update(frameTime);
        float alpha = gKShowContextualHelp() ? line->m_Fade.GetValue() * 255.0f : 0.0f;
        alpha = alpha > 255.0f ? 255.0f : (alpha < 0.0f ? 0.0f : alpha);
        if (line->m_pText != nullptr)
            line->m_pText->SetAlpha(static_cast<uint8_t>(alpha));
        if (line->m_pShadow != nullptr)
            line->m_pShadow->SetAlpha(static_cast<uint8_t>(alpha));
        if (line->m_bShown == 0)
            continue;
        const float step = 0.1f * static_cast<float>(stacked++);
        PlaceOnScreen(line->m_pText, m_pScene, -0.91f, 0.85f - step, 80.0f);
        PlaceOnScreen(line->m_pShadow, m_pScene, -0.905f, 0.845f - step, 81.0f);
    }
}
