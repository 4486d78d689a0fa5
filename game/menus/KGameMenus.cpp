// The menu frame: start-up, texts and pictures, navigation input, page switching and the save names.
#include "menus/KGameMenus.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GEChunkFile.h"
#include "Foundation/GELog.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEFont.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMouse.h"
#include "Media/GEMusic.h"
#include "Media/GEPad.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GECamera.h"
#include "app/KGameTrace.h"
#include "interface/KFX3DText.h"
#include "interface/KFxTexture.h"
#include "menus/KGameGlobals.h"
#include "menus/KMenuRender.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{
/// The depth of the pages' texts in front of the menu camera.
constexpr float kDepth = 80.0f;
constexpr const char* kScenarioFile = "Datas\\Scenario\\scenario.scn";
constexpr const char* kTextPrefs = "Datas\\prefs\\text.ini";
constexpr const char* kLanguagesFile = "Datas\\Prefs\\Languages.ini";
constexpr const char* kSaveNamesFile = "Datas\\Prefs\\SaveNames.ini";

/// Skips the spaces and tabs a keyword line keeps after its key.
const char* SkipBlanks(const char* text)
{
    while (text != nullptr && (*text == ' ' || *text == '\t'))
        ++text;
    return text;
}

/// Copies at most capacity - 1 bytes of text without its trailing blanks into out (zero-filled first). A name
/// of capacity bytes copied whole would fill the buffer with no terminating zero, and whoever reads it runs on
/// past its end: the last byte stays the terminator.
void CopyTrimmed(const char* text, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    std::memset(out, 0, capacity);
    text = SkipBlanks(text);
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\r'))
        --length;
    if (length > capacity - 1)
        length = capacity - 1;
    std::memcpy(out, text, length);
}

/// The trimmed value of the next key from the cursor (kept in line, 256 bytes); the parser's code.
int NextLine(GEParser& parser, const char* key, char* line, size_t capacity, bool fromStart)
{
    const int code = parser.GetLine(key, fromStart, false);
    if (code != 0)
        return code;
    CopyTrimmed(parser.GetLastLine(), line, capacity);
    return 0;
}
} // namespace

KGameMenus::KGameMenus() = default;

KGameMenus::~KGameMenus()
{
    ReleaseTexts();
    ReleaseBackground();
    ReleaseScene();
    delete m_pFont;
    m_pFont = nullptr;
    if (m_pMusic != nullptr)
    {
        GEStopAllSounds();
        (void)m_pMusic->Stop(false);
        delete m_pMusic;
        m_pMusic = nullptr;
    }
    for (char* name : m_LanguageNames)
        delete[] name;
    m_LanguageNames.clear();
    m_Scenario.Release();
}

int KGameMenus::Initialize(bool skipScenario)
{
    if (!skipScenario)
    {
        GEChunkFile file;
        if (!file.Open(kScenarioFile))
        {
            GELog("KGameMenus::Initialize() : Cannot open Datas\\Scenario\\scenario.scn");
            return 4;
        }
        if (!file.OpenChunk("KSTS") || !file.SkipItem() || m_Scenario.Load(file) != 0)
        {
            GELog("KGameMenus::Initialize() : Impossible de loader le scenario");
            return 4;
        }
        m_nZoneLevel = m_Scenario.GetDefaultLevelIndex();
    }

    // The font, made once: the texts of a page still open keep drawing with it when the application
    // starts the menus again, and a font made afresh there would free the one they draw with.
    if (m_pFont == nullptr)
    {
        m_pFont = new GEFont(true);
        GEParser prefs;
        if (const int code = prefs.Load(kTextPrefs); code != 0)
        {
            GELog("GEParser::Load failed with filename %s", kTextPrefs);
            delete m_pFont;
            m_pFont = nullptr;
            return code;
        }
        if (const int code = prefs.GetString("[FONT]", true, false); code != 0)
        {
            GELog("GEParser::GetString failed with key [FONT]");
            delete m_pFont;
            m_pFont = nullptr;
            return code;
        }
        if (m_pFont->Load(prefs.GetLastString()) != 0)
        {
            GELog("KGameMenus::Initialize() : GEFont::Load failed for filename %s", prefs.GetLastString());
            delete m_pFont;
            m_pFont = nullptr;
            return 4;
        }
        m_pFontTexture = KFXTextureLoad(m_pFont->GetImageFileName());
    }

    // The language names, in file order. The names of an earlier start-up go first: appended again, each
    // language would be listed twice on the language page.
    for (char* name : m_LanguageNames)
        delete[] name;
    m_LanguageNames.clear();
    {
        GEParser languages;
        if (const int code = languages.Load(kLanguagesFile); code != 0)
        {
            GELog("KGameMenus::Initialize() : 'Datas\\Prefs\\Languages.ini' file not found !!");
            return code;
        }
        int count = 0;
        if (const int code = languages.GetInt("[NB_LANGUES]", &count, true); code != 0)
        {
            GELog("GEParser::GetLine failed for key %s", "[NB_LANGUES]");
            return code;
        }
        for (int i = 0; i < count; ++i)
        {
            char* name = nullptr;
            if (const int code = languages.GetString("[LANGUAGE]", &name, false, false); code != 0)
            {
                GELog("GEParser::GetLine failed for key %s", "[LANGUAGE]");
                return code;
            }
            m_LanguageNames.push_back(name);
        }
    }

    if (LoadSaveNames() != 0)
    {
        GELog("KGameMenus::Initialize() : LoadSaveNames failed");
        return 4;
    }

    GEGlobalMouse.lookDeltaX = 0.0f;
    GEGlobalMouse.lookDeltaY = 0.0f;
    (void)GEGlobalMouse.UpdateWhenActive(); // the pointer stays the desktop's while another window is active
    return 0;
}

int KGameMenus::LoadSaveNames()
{
    m_bSaveNamesLoaded = 0;
    if (m_SaveNames.Load(kSaveNamesFile) != 0)
    {
        GELog("KGameMenus::LoadSaveNames() Cannot read Datas\\Prefs\\SaveNames.ini");
        return 4;
    }
    m_bSaveNamesLoaded = 1;
    return 0;
}

int KGameMenus::SetSaveNames(const void* data, size_t size)
{
    m_bSaveNamesLoaded = 0;
    if (m_SaveNames.LoadFromMemory(data, size) != 0)
        return 4;
    m_bSaveNamesLoaded = 1;
    return 0;
}

// --- Building blocks --------------------------------------------------------------------------------------

int KGameMenus::CreateScene()
{
    ReleaseScene();
    m_pScene = new GEScene(true);
    m_pScene->SetName("GameMenusScene");
    m_pCamera = new GECamera("MainMenuCamera", m_pScene, true);
    // The menu camera stands at the origin looking down -Z: texts and pictures in the XY plane face it.
    GENodeWrapper camera(m_pCamera->GetEngineCamera());
    ZPX_MATRIX identity;
    (void)camera.SetLocalMatrix(&identity);
    camera.Update();
    return m_pScene->SetCurrentCamera(m_pCamera, m_pCamera->GetEngineCamera());
}

void KGameMenus::PlaceText(KFX3DText* text, float x, float y, float depth)
{
    const GEVector3 p = KMenuCamera(m_pCamera).ScreenToWorld(x, y, depth);
    text->SetPositionXYZ(p.x, p.y, p.z);
}

int KGameMenus::CreateBackground(const char* picture)
{
    ReleaseBackground();
    m_pBackground = new GEGfxPrimitiveQuad;
    return KBuildScreenQuad(*m_pBackground, picture, m_pScene, m_pCamera);
}

int KGameMenus::DarkenGameScreen()
{
    // The darkening quad stays in the page's background slot for as long as the page is shown: the game's
    // scenes are still drawn under the menu scene every frame (paused), so a quad drawn only into the
    // frames presented here would leave the texts straight over the bright scene from the next frame on.
    ReleaseBackground();
    m_pBackground = new GEGfxPrimitiveQuad;
    if (const int code = KBuildDarkQuad(*m_pBackground, m_pScene, m_pCamera); code != 0)
        return code;
    (void)m_pScene->SetClearFlag(2);
    for (int i = 0; i < 2; ++i)
        (void)KRenderAndPresent(m_pScene);
    return 0;
}

int KGameMenus::CreateGameBackdrop()
{
    // The page pictures are added onto what is under them (blend one, one): over the game they would leave
    // the bright game behind the rows and the title over its walls. The game is redrawn under the menu scene
    // every frame, so the shading stays with the page and nothing has to be presented here.
    const KScreenShade shades[] = {
        {-1.0f, 1.0f, -1.0f, 1.0f, 120},   // the whole game, as on the in-game page
        {-0.9f, 0.9f, -0.95f, 0.95f, 235}, // the panel of the title, rows and question: 8% of that is left
    };
    ReleaseBackground();
    m_pBackground = new GEGfxPrimitiveQuad;
    if (const int code = KBuildShadeQuads(*m_pBackground, shades, 2, m_pScene, m_pCamera); code != 0)
        return code;
    return m_pScene->SetClearFlag(2);
}

void KGameMenus::ReleaseTexts()
{
    for (KFX3DText* text : m_PageTexts)
    {
        text->DetachFromNode();
        delete text;
    }
    m_PageTexts.clear();
}

void KGameMenus::ReleaseBackground()
{
    if (m_pBackground != nullptr)
        m_pBackground->DetachFromNode();
    delete m_pBackground;
    m_pBackground = nullptr;
}

void KGameMenus::ReleaseScene()
{
    delete m_pCamera;
    m_pCamera = nullptr;
    delete m_pScene;
    m_pScene = nullptr;
}

int KGameMenus::SetupText(KFX3DText** out, const char* text, float size, float x, float y, float depth, bool centred,
                          int length)
{
    if (text == nullptr)
        text = "";
    const unsigned capacity = length > 0 ? static_cast<unsigned>(length) : static_cast<unsigned>(std::strlen(text));
    // The shadow is made (and hung under the scene) first: translucent texts are drawn in scene order
    // without writing depth, so a shadow made after its text would be drawn over it, black over the letters;
    // made first, the text drawn after it stays on top.
    KFX3DText* made[2] = {};
    for (int k = 1; k >= 0; --k)
    {
        KFX3DText* t = new KFX3DText;
        m_PageTexts.push_back(t);
        made[k] = t;
        if (t->Initialize(capacity, m_pFont, m_pFontTexture, size) != 0)
        {
            GELog("KFX3DText::Initialize failed : %s", text);
            if (out != nullptr)
                *out = t;
            return 177;
        }
        if (m_pScene != nullptr)
            t->AttachToNode(m_pScene->GetEngineScene());
        t->ApplyMeshFlags(0xC00);
        t->Show(true);
        t->SetText(text);
    }
    if (out != nullptr)
        *out = made[0];
    if (centred)
        x = KMenuCamera(m_pCamera).GetScreenSize(depth, made[0]->GetWidth());
    PlaceText(made[0], x, y, depth);
    made[1]->SetColor(0, 0, 0, 255);
    PlaceText(made[1], x, y - 0.01f, depth + 0.5f);
    return 0;
}

KFX3DText* KGameMenus::ShadowOf(const KFX3DText* text) const
{
    // SetupText pushes each text's shadow just before the text, so the page texts run in pairs (shadow, text).
    for (size_t i = 1; i < m_PageTexts.size(); i += 2)
        if (m_PageTexts[i] == text)
            return m_PageTexts[i - 1];
    return nullptr;
}

void KGameMenus::SetPageText(KFX3DText* text, const char* value)
{
    if (text == nullptr)
        return;
    // The shadow takes the new text too: changing the text alone left the old text's black shadow under the
    // new one ("J" over a "Left Alt" shadow after a key was rebound).
    text->SetText(value);
    if (KFX3DText* shadow = ShadowOf(text))
        shadow->SetText(value);
}

void KGameMenus::ShowPageText(KFX3DText* text, bool shown)
{
    if (text == nullptr)
        return;
    // Hiding a text alone left its shadow on the page ("On" drawn over the shadow of the hidden "Off").
    text->Show(shown);
    if (KFX3DText* shadow = ShadowOf(text))
        shadow->Show(shown);
}

int KGameMenus::SetupRowText(KFX3DText** out, const char* text, float size, float x, float y, bool centred, int length)
{
    if (SetupText(out, text, size, x, y, kDepth, centred, length) != 0)
    {
        GELog("KGameMenus::SetupText failed");
        return 177;
    }
    return 0;
}

int KGameMenus::SetupKeyText(KFX3DText** out, const char* key, float size, float x, float y, bool centred)
{
    int code = 0;
    const char* text = Text(key, &code);
    if (text == nullptr)
        return code;
    return SetupRowText(out, text, size, x, y, centred, 0);
}

int KGameMenus::SetupListRows(const char* const* keys, const float* ys, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (const int code = SetupKeyText(&m_pListTexts[i], keys[i], 40.0f, 0.0f, ys[i], true); code != 0)
            return code;
        m_pListTexts[i]->SetColor(200, 200, 200, 255);
    }
    return 0;
}

int KGameMenus::SetupLegend(int type)
{
    if (Initialize_ButtonLegend(type) != 0)
    {
        GELog("KGameMenus::Initialize_ButtonLegend failed");
        return 177;
    }
    return 0;
}

const char* KGameMenus::Text(const char* key, int* code)
{
    GEParser* parser = GetLanguageParser();
    int result = 4;
    if (parser != nullptr)
        result = parser->GetLine(key, true, false);
    if (result != 0)
    {
        GELog("GEParser::GetLine failed for key %s", key);
        if (code != nullptr)
            *code = result;
        return nullptr;
    }
    return SkipBlanks(parser->GetLastLine());
}

int KGameMenus::Initialize_ButtonLegend(int type)
{
    char validateKey[32], backKey[32];
    std::snprintf(validateKey, sizeof(validateKey), "[VALIDATE_%s", "PC]");
    std::snprintf(backKey, sizeof(backKey), "[BACK_%s", "PC]");
    std::string legend;
    int code = 0;
    if (type == 0 || type == 2)
    {
        const char* line = Text(validateKey, &code);
        if (line == nullptr)
            return code;
        legend = line;
    }
    if (type == 2)
        legend += ", ";
    if (type == 1 || type == 2)
    {
        const char* line = Text(backKey, &code);
        if (line == nullptr)
            return code;
        legend += line;
    }
    return SetupRowText(&m_pLegend, legend.c_str(), 25.0f, 0.0f, -0.95f, true, 0);
}

// --- Save names -------------------------------------------------------------------------------------------

int KGameMenus::SaveNameFromLevelName(const char* levelName, char* out, size_t capacity)
{
    if (levelName == nullptr || m_bSaveNamesLoaded == 0)
        return 177;
    char level[256], save[256];
    for (bool first = true; NextLine(m_SaveNames, "[LEVELNAME]", level, sizeof(level), first) == 0; first = false)
    {
        if (strcasecmp(level, levelName) != 0)
            continue;
        if (NextLine(m_SaveNames, "[SAVENAME]", save, sizeof(save), false) != 0)
            return 177;
        CopyTrimmed(save, out, capacity);
        return 0;
    }
    return 177;
}

int KGameMenus::LevelNameFromSaveName(const char* saveName, char* out, size_t capacity)
{
    if (saveName == nullptr || m_bSaveNamesLoaded == 0)
        return 177;
    char level[256], save[256];
    for (bool first = true; NextLine(m_SaveNames, "[LEVELNAME]", level, sizeof(level), first) == 0; first = false)
    {
        if (NextLine(m_SaveNames, "[SAVENAME]", save, sizeof(save), false) != 0)
            return 177;
        if (strcasecmp(save, saveName) == 0)
        {
            CopyTrimmed(level, out, capacity);
            return 0;
        }
    }
    return 177;
}

// --- Input and page switching -----------------------------------------------------------------------------

bool KGameMenus::PadClicked(int button)
{
    GEPad* pad = gKestraneGlobals.pad();
    return pad != nullptr && pad->IsButtonClicked(button, false);
}

bool KGameMenus::KeyClicked(int code)
{
    return GEKeyboardManager::IsKeyClicked(code);
}

void KGameMenus::ResetPadButtons()
{
    if (gKestraneGlobals.pad() != nullptr)
        gKestraneGlobals.pad()->ResetButtons();
}

void KGameMenus::ClearPadClicks()
{
    if (gKestraneGlobals.pad() != nullptr)
        gKestraneGlobals.pad()->ClearClicks();
}

void KGameMenus::ColourRows(KFX3DText* const* rows, int count, int selected, uint8_t r, uint8_t g, uint8_t b,
                            uint8_t sr, uint8_t sg, uint8_t sb)
{
    for (int i = 0; i < count; ++i)
        if (rows[i] != nullptr)
        {
            if (i == selected)
                rows[i]->SetColor(sr, sg, sb, 255);
            else
                rows[i]->SetColor(r, g, b, 255);
        }
}

void KGameMenus::MoveSelection(int& selection, int count) const
{
    if (count <= 0)
        return;
    if (m_bDown != 0)
        selection = (selection + 1) % count;
    if (m_bUp != 0)
        selection = (selection + count - 1) % count;
}

int KGameMenus::GoTo(int page, const char* name)
{
    const int code = GoToPage(page);
    if (code != 0 && code != KMENU_EXIT && (code < KMENU_START_GAME || code > KMENU_WRITE_SAVE))
        GELog("KGameMenus::GoToPage failed for page %s", name);
    return code;
}

int KGameMenus::GoToPage(int page)
{
    if (const int code = OnRelease(); code != 0)
        return code;
    m_nCurrentPage = page;
    if (const int code = OnInitialize(); code != 0)
        return code;
    KGameTrace::Event("menu-page %d", page); // a scripted run sees which page it reached
    m_bFirstFrame = 1;
    ResetPadButtons();
    return OnHandle();
}

int KGameMenus::OnInitialize()
{
    switch (m_nCurrentPage)
    {
    case 1:
        return Initialize_Title();
    case 2:
        return Initialize_MainPage();
    case 3:
        return Initialize_StartingZone();
    case 4:
        return Initialize_LoadGameScreen();
    case 5:
        return Initialize_Options();
    case 6:
        return Initialize_OptionsSound();
    case 7:
        return Initialize_OptionsVideo();
    case 8:
        return Initialize_OptionsGame();
    case 10:
        return Initialize_OptionsControl();
    case 12:
        return Initialize_Language();
    case 13:
        return Initialize_OptionsJoypad();
    case 14:
        return Initialize_InGame();
    case 15:
        return Initialize_InGame_Save();
    case 16:
        return Initialize_InGame_Load();
    case 17:
        return Initialize_GameSaved();
    case 18:
        return Initialize_GameOverwritten();
    case 19:
        return Initialize_Difficulty();
    case 20:
        return Initialize_Credits();
    case 21:
        return Initialize_MemoryCard();
    case 22:
        return Initialize_MemoryCardFull();
    default:
        return 0;
    }
}

int KGameMenus::OnRelease()
{
    const int page = m_nCurrentPage;
    if (page <= 0 || page == 9 || page == 11 || page >= KGAMEMENUS_PAGE_COUNT)
        return 0;
    ReleaseScene();
    ReleaseBackground();
    ReleaseTexts();
    m_pTitleText = nullptr;
    m_pLegend = nullptr;
    m_pConfirmText = nullptr;
    m_pConfirmShadow = nullptr;
    std::memset(m_pListTexts, 0, sizeof(m_pListTexts));
    std::memset(m_pSlotLabels, 0, sizeof(m_pSlotLabels));
    std::memset(m_pSlotNames, 0, sizeof(m_pSlotNames));
    std::memset(m_pControlLabels, 0, sizeof(m_pControlLabels));
    std::memset(m_pControlValues, 0, sizeof(m_pControlValues));
    if (page == KGAMEMENUS_PAGE_IN_GAME)
        GESetPause(false);
    if (page == KGAMEMENUS_PAGE_CREDITS)
    {
        if (m_pMusic != nullptr)
            (void)m_pMusic->Stop(false);
        delete m_pMusic;
        m_pMusic = nullptr;
        gKestraneGlobals.endOfGame() = 0;
    }
    return 0;
}

int KGameMenus::OnHandle()
{
    m_bUp = m_bDown = m_bValidate = m_bBack = 0;
    if (KeyClicked(208))
        m_bDown = 1;
    if (KeyClicked(200))
        m_bUp = 1;
    if (KeyClicked(28))
        m_bValidate = 1;
    if (KeyClicked(1))
        m_bBack = 1;

    // While another window is active the pointer is left where the player put it (this update once pulled it
    // back to the middle of the game's window every frame of a menu page).
    if (GEGlobalMouse.UpdateWhenActive() != 0)
        return 177;
    m_fMouseAccumulator += GEGlobalMouse.lookDeltaY;
    if (m_fMouseAccumulator > 2.0f)
    {
        m_fMouseAccumulator = 0.0f;
        m_bUp = 1;
    }
    else if (m_fMouseAccumulator < -2.0f)
    {
        m_fMouseAccumulator = 0.0f;
        m_bDown = 1;
    }
    if (GEGlobalMouse.IsButtonClicked(GEMouse::kLeft))
        m_bValidate = 1;
    if (GEGlobalMouse.IsButtonClicked(GEMouse::kRight))
        m_bBack = 1;

    if (PadClicked(14))
        m_bDown = 1;
    if (PadClicked(12))
        m_bUp = 1;
    if (PadClicked(2))
        m_bValidate = 1;
    if (PadClicked(0))
        m_bBack = 1;

    int code = 0;
    switch (m_nCurrentPage)
    {
    case 0:
    case 9:
    case 11:
        code = 0;
        break;
    case 1:
        code = Handle_Title();
        break;
    case 2:
        code = Handle_MainPage();
        break;
    case 3:
        code = Handle_StartingZone();
        break;
    case 4:
        code = Handle_LoadGameScreen();
        break;
    case 5:
        code = Handle_Options();
        break;
    case 6:
        code = Handle_OptionsSound();
        break;
    case 7:
        code = Handle_OptionsVideo();
        break;
    case 8:
        code = Handle_OptionsGame();
        break;
    case 10:
        code = Handle_OptionsControl();
        break;
    case 12:
        code = Handle_Language();
        break;
    case 13:
        code = Handle_OptionsJoypad();
        break;
    case 14:
        code = Handle_InGame();
        break;
    case 15:
        code = Handle_InGame_Save();
        break;
    case 16:
        code = Handle_InGame_Load();
        break;
    case 17:
    case 18:
        code = Handle_GameSaved();
        break;
    case 19:
        code = Handle_Difficulty();
        break;
    case 20:
        code = Handle_Credits();
        break;
    case 21:
        code = Handle_MemoryCard();
        break;
    case 22:
        code = Handle_MemoryCardFull();
        break;
    default:
        GELog("KGameMenus::OnHandle failed : wrong current page");
        code = 177;
        break;
    }
    m_bFirstFrame = 0;
    return code;
}

int KGameMenus::GetFocusedRow() const
{
    switch (m_nCurrentPage)
    {
    case 5:
        return m_nOptionSelection;
    case 6:
        return m_nSoundSelection;
    case 7:
        return m_nVideoSelection;
    case 8:
        return m_nGameSelection;
    case 10:
    case 13:
        return m_nControlSelection;
    default:
        return m_nListSelection;
    }
}
