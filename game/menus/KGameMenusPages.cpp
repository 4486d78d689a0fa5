// The menu pages other than the save and load slots and the options (KGameMenusOptions.cpp): title, main page,
// starting zone, language, in-game page, difficulty, credits and memory cards.
#include "Foundation/GEApplication.h"
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveSlot.h"
#include "Foundation/GEScenarioRecords.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMouse.h"
#include "Media/GEMusic.h"
#include "Media/GEPad.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GECamera.h"
#include "app/KestraneApp.h"
#include "interface/KFX3DText.h"
#include "menus/KControlBindings.h"
#include "menus/KGameGlobals.h"
#include "menus/KGameMenus.h"
#include "menus/KMenuRender.h"
#include "menus/KMenuTextFormat.h"
#include "platform/paths.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace
{
// Runs the menu pages as pairs of methods: an Initialize_ method builds the page's scene, picture
// and texts and sets its starting state, and the matching Handle_ method works on them frame by
// frame. A handler reads the pad, the keyboard and the validate and back flags, then returns 0 to
// stay, the result of GoTo to change page, or a KMENU_ code for the caller to act on. Error codes
// travel through the same int, so a failing scene or text setup is handed straight up. The pages
// share m_nListSelection and m_PageTimer, and a page that sets neither inherits what an earlier
// one left. Choices that must outlive a page go into gKestraneGlobals.
constexpr float kPagesDepth = 80.0f;

/// A program-wide pulse clock of the title page, never reset.
float gTitlePulse = 0.0f;

/// Loads a looping menu music and starts it: 0, or the music's code with a log line.
int LoadAndPlay(GEMusic& music, const char* path)
{
    // A failed load returns here, so Play is not tried on music that holds no data.
    if (const int code = music.Load(path, true, 1.0f, true); code != 0)
    {
        GELog("GEMusic::Load failed");
        return code;
    }
    if (const int code = music.Play(); code != 0)
    {
        GELog("GEMusic::Play failed");
        return code;
    }
    return 0;
}
} // namespace

// --- Page 1, title ----------------------------------------------------------------------------------------

int KGameMenus::SetupPageTitle(const char* key, float y)
{
    if (const int code = SetupKeyText(&m_pPageTitle, key, 40.0f, 0.0f, y, true); code != 0)
        return code;
    return SetupLegend(2);
}

int KGameMenus::Initialize_Title()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground("Datas\\Menu\\Demarage_01.qst"); code != 0)
        return code;
    if (const int code = SetupKeyText(&m_pTitleText, "[PRESS_START_PC]", 40.0f, 0.0f, -0.8f, true); code != 0)
        return code;
    // Started last, so the time spent building the page does not count in the first step of the
    // pulse.
    m_PageTimer.Start();
    return 0;
}

int KGameMenus::Handle_Title()
{
    // The timer is read and then restarted, so a call adds just the time since the previous one.
    // Without the restart the same seconds would be added again and the pulse would speed up.
    gTitlePulse += m_PageTimer.GetElapsedNow(false);
    m_PageTimer.Start();
    // The remainder runs from 0 to 0.5, so the angle runs from 0 to pi and the sine does not swing
    // negative: the text fades in and out twice a second. A pulse of 1.25 leaves 0.25, sin(pi/2) =
    // 1 and full alpha 255; a pulse of 1.125 leaves 0.125 and an alpha of 180.
    const float a = 255.0f * std::sin(2.0f * 3.14159265f * std::fmod(gTitlePulse, 0.5f));
    const uint8_t alpha = static_cast<uint8_t>(static_cast<int>(a) & 0xff);
    if (m_pTitleText != nullptr)
        m_pTitleText->SetColor(255, 255, 255, alpha);
    // The shadow fades with the text: left opaque, the black shadow of the line stood alone on the page
    // while the text itself had faded out.
    if (KFX3DText* shadow = ShadowOf(m_pTitleText))
        shadow->SetColor(0, 0, 0, alpha);
    // Tested ahead of the first-frame guard below, so Back works even in the frame that opened the
    // page.
    if (m_bBack != 0)
        return KMENU_EXIT;
    // The first frame is skipped because a click made on the page before may still be reported
    // then and would carry the player straight through the title.
    if (m_bFirstFrame == 0 && (PadClicked(11) || m_bValidate != 0 || KeyClicked(156)))
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    return 0;
}

// --- Page 2, main page ------------------------------------------------------------------------------------

int KGameMenus::Initialize_MainPage()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground("Datas\\Menu\\Demarage_02.qst"); code != 0)
        return code;
    // The order of the rows is the order of the cases in Handle_MainPage, which knows a row by its
    // index alone: moving or adding a row means changing the switch and the count of 4 there too.
    static const char* const kRows[4] = {"[NEW_GAME]", "[LOAD_GAME]", "[OPTIONS]", "[IN_GAME_QUIT]"};
    static const float kY[4] = {-0.3f, -0.44f, -0.58f, -0.72f};
    if (const int code = SetupListRows(kRows, kY, 4); code != 0)
        return code;
    if (const int code = SetupLegend(0); code != 0)
        return code;
    m_pLegend->SetColor(255, 255, 255, 255);
    m_nListSelection = 0;
    // Marks the menus as opened without a game behind them. Handle_MemoryCard reads this flag to
    // choose the page it returns to; Initialize_InGame sets it to 1.
    gKestraneGlobals.menusFromGame() = 0;
    gKestraneApp->m_bFirstLoad = 1;
    // The music is made on the first visit and left alone afterwards, so coming back from another
    // page does not restart it. The credits leave their own GEMusic in the same pointer, and that
    // one then plays on here.
    if (m_pMusic == nullptr)
    {
        m_pMusic = new GEMusic;
        if (const int code = LoadAndPlay(*m_pMusic, "Datas\\Musics\\souterrain\\souter.wav"); code != 0)
            return code;
    }
    return 0;
}

int KGameMenus::Handle_MainPage()
{
    // Coloured before the first-frame guard, so the selected row is already highlighted in the
    // frame that opens the page.
    ColourRows(m_pListTexts, 4, m_nListSelection, 120, 120, 120, 255, 255, 255);
    // Escape ends the program, except in the frame that opened the page: the Escape that left the load page
    // or the credits for this one is still clicked then, and must not quit the game.
    if (m_bFirstFrame != 0)
        return 0;
    if (KeyClicked(1))
        return KMENU_EXIT;
    // The move comes before the validate test, so when both arrive in one frame the row moved to
    // is the one that is run.
    MoveSelection(m_nListSelection, 4);
    if (!(PadClicked(2) || PadClicked(11) || m_bValidate != 0 || KeyClicked(156)))
        return 0;
    switch (m_nListSelection)
    {
    case 0:
    {
        // A new game clears skipIntro; the load row below sets it to 1.
        gKestraneGlobals.skipIntro() = 0;
        // The page is settled before the level is looked up. The 0 of a successful GoTo is not
        // returned: the caller must get KMENU_START_GAME instead, while a failure stops the start.
        if (const int code = GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE"); code != 0)
            return code;
        m_nZoneLevel = m_Scenario.GetDefaultLevelIndex();
        GEScenarioLevel* level = m_Scenario.GetLevel(m_nZoneLevel);
        // Both the level and its name are checked, since the name is what levelToStart hands on. A
        // scenario without a usable default level ends in a logged 177 rather than a start with no
        // level.
        if (level == nullptr || level->m_Header.m_pName == nullptr)
        {
            GELog("KGameMenus::Handle_MainPage() : no level to start");
            return 177;
        }
        KReplaceString(gKestraneGlobals.levelToStart(), level->m_Header.m_pName);
        return KMENU_START_GAME;
    }
    case 1:
        gKestraneGlobals.skipIntro() = 1;
        return GoTo(KGAMEMENUS_PAGE_LOAD_GAME, "KGAMEMENUS_PAGE_LOAD_GAME");
    case 2:
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    default:
        return KMENU_EXIT;
    }
}

// --- Page 3, starting zone --------------------------------------------------------------------------------

int KGameMenus::Initialize_StartingZone()
{
    // m_nZoneLevel is not set by this page: it opens on the zone last held, which may be the
    // default level chosen by Handle_MainPage.
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground("Datas\\Menu\\New_game.qst"); code != 0)
        return code;
    if (const int code = SetupRowText(&m_pZoneTexts[0], "Select Starting Zone", 40.0f, 0.0f, -0.2f, true, 0); code != 0)
        return code;
    // The 38 blanks hold the place of the zone's name, which is not known to this method.
    // Handle_StartingZone writes the name over them from its first call on.
    if (const int code = SetupRowText(&m_pZoneTexts[1], std::string(38, ' ').c_str(), 40.0f, 0.0f, -0.4f, true, 0);
        code != 0)
        return code;
    m_pZoneTexts[1]->SetColor(128, 128, 255, 255);
    if (const int code = SetupLegend(2); code != 0)
        return code;
    m_PageTimer.Start();
    return 0;
}

int KGameMenus::Handle_StartingZone()
{
    // The shown name and levelToStart are refreshed before the input is read. A validate therefore
    // starts the zone the player sees, and a step to another zone shows in the next frame.
    GEScenarioLevel* level = m_Scenario.GetLevel(m_nZoneLevel);
    if (level != nullptr && level->m_Header.m_pName != nullptr)
    {
        SetPageText(m_pZoneTexts[1], level->m_Header.m_pName);
        // A new name has a new width, so the x that centres the line is worked out again from the
        // text's width at the page's depth. It must follow SetPageText, or the width would be that
        // of the old name.
        const float x = KMenuCamera(m_pCamera).GetScreenSize(kPagesDepth, m_pZoneTexts[1]->GetWidth());
        PlaceText(m_pZoneTexts[1], x, -0.4f, kPagesDepth);
        // The shadow stands where SetupText put it: a little lower and behind, under the re-centred text.
        if (KFX3DText* shadow = ShadowOf(m_pZoneTexts[1]))
            PlaceText(shadow, x, -0.41f, kPagesDepth + 0.5f);
        KReplaceString(gKestraneGlobals.levelToStart(), level->m_Header.m_pName);
    }
    if (m_bFirstFrame != 0)
        return 0;
    if (PadClicked(2) || PadClicked(11) || m_bValidate != 0 || KeyClicked(156))
    {
        // GoTo leaves the menus on the main page for their next opening, and its 0 is then
        // replaced by KMENU_START_GAME.
        if (const int code = GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE"); code != 0)
            return code;
        return KMENU_START_GAME;
    }
    // Stops at the last level instead of wrapping round: with 3 levels, index 2 gives min(3, 2) =
    // 2. The inner max covers an empty scenario, where a count of 0 would otherwise give -1; the
    // index stays 0 and the null test above skips the missing level.
    if (PadClicked(13) || KeyClicked(205))
        m_nZoneLevel = std::min(m_nZoneLevel + 1, std::max(m_Scenario.GetLevelCount() - 1, 0));
    if (PadClicked(15) || KeyClicked(203))
        m_nZoneLevel = std::max(m_nZoneLevel - 1, 0);
    if (m_bBack != 0)
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    return 0;
}

// --- Page 12, language ------------------------------------------------------------------------------------

int KGameMenus::Initialize_Language()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground("Datas\\Menu\\Demarage_01.qst"); code != 0)
        return code;
    // The page has eight text places: further languages are not listed.
    const int shown = std::min(GetLanguageCount(), kListTexts);
    for (int i = 0; i < shown; ++i)
    {
        // Spaces the rows 0.14 apart and keeps the block centred on -0.25 whatever their number.
        // Three languages stand at -0.11, -0.25 and -0.39; a single one stands at -0.25.
        const float y = -0.25f + 0.07f * static_cast<float>(shown - 1) - 0.14f * static_cast<float>(i);
        if (const int code =
                SetupRowText(&m_pListTexts[i], m_LanguageNames[static_cast<size_t>(i)], 40.0f, 0.0f, y, true, 0);
            code != 0)
            return code;
        m_pListTexts[i]->SetColor(200, 200, 200, 255);
    }
    m_nListSelection = 0;
    m_nOptionSelection = 0;
    return 0;
}

// Finds the folder of a language's texts by reading menus.ini: it looks for the [LANGUAGE] entry
// of that name, whatever its case, takes the [FILE] entry that follows and cuts out the part after
// "\texts\". A path such as "Datas\Menu\Texts\French\menus.txt" gives "french". Returns 0, or 4
// for any failure, in which case folder is left unwritten. The language must not be null, and the
// folder comes back in lower case.
int KGameMenus::FindLanguageFolder(const char* language, char* folder, size_t capacity)
{
    GEParser menus;
    if (menus.Load("datas\\Menu\\menus.ini") != 0)
    {
        GELog("GEKeyboardManager::AssignKeyNamesFromFile() failed, cannot access keyboard.txt");
        return 4;
    }
    // The flag is true for the first search alone, so that later ones carry on after the entry
    // just read. The loop has no count: it ends with a match, or with 4 when GetString finds no
    // further [LANGUAGE].
    for (bool first = true;; first = false)
    {
        if (menus.GetString("[LANGUAGE]", first, false) != 0)
            return 4;
        if (strcasecmp(menus.GetLastString(), language) == 0)
            break;
    }
    // Searched onward from the matching [LANGUAGE], so in menus.ini a language's [FILE] has to
    // come after its name; placed before it, the next language's file would be taken.
    if (menus.GetString("[FILE]", false, false) != 0)
        return 4;
    std::string file = menus.GetLastString();
    // The search below is case-sensitive, so the path is lowered first to match "\texts\" however
    // the file spells it. The cast to unsigned char is needed because tolower is undefined for
    // negative char values, which accented letters can be.
    for (char& c : file)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t start = file.find("\\texts\\");
    if (start == std::string::npos)
        return 4;
    // Seven is the length of "\texts\", both backslashes included, so begin is the first letter of
    // the folder.
    const size_t begin = start + 7;
    // A path that ends with the folder has no further backslash; the rest of the string is then
    // the name.
    const size_t end = file.find('\\', begin);
    const std::string name = file.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // The folder becomes part of a path: one plain name only.
    if (name.empty() || !platform::IsSafeFileName(name) || name.size() >= capacity)
        return 4;
    // Copies the terminating zero too. The size test above leaves room for it: a capacity of 256
    // accepts names of up to 255 characters.
    std::memcpy(folder, name.c_str(), name.size() + 1);
    return 0;
}

int KGameMenus::Handle_Language()
{
    const int shown = std::min(GetLanguageCount(), kListTexts);
    ColourRows(m_pListTexts, shown, m_nListSelection, 120, 120, 120, 255, 255, 255);
    // A single language is taken at once, without input and even in the first frame, so the player
    // does not see a choice of one. With several, the first frame is skipped as on the other
    // pages.
    if (shown == 1 || (m_bFirstFrame == 0 && (PadClicked(2) || m_bValidate != 0 || KeyClicked(156))))
    {
        // With no language listed a validate does nothing: the index below would reach into an
        // empty list.
        if (shown == 0)
            return 0;
        const char* name = m_LanguageNames[static_cast<size_t>(m_nListSelection)];
        if (const int code = ChooseLanguage(name); code != 0)
            return code;
        // The chosen name is kept for later pages as well: Initialize_Credits finds its text
        // folder from the current language.
        KSetCurrentLanguage(name);
        char folder[256];
        if (FindLanguageFolder(name, folder, sizeof(folder)) != 0)
            return 4;
        char path[512];
        // The path cannot be cut short: a folder of at most 255 characters plus the fixed parts
        // needs 286 bytes with the final zero.
        std::snprintf(path, sizeof(path), "datas\\Menu\\texts\\%s\\Keyboard.txt", folder);
        if (const int code = GEKeyboardManager::AssignKeyNamesFromFile(path); code != 0)
        {
            GELog("GEKeyboardManager::AssignKeyNamesFromFile() failed, missing keyboard.txt in you language directory");
            return code;
        }
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    }
    MoveSelection(m_nListSelection, shown);
    if (m_bBack != 0)
        return KMENU_EXIT;
    return 0;
}

// --- Page 14, in-game page --------------------------------------------------------------------------------

int KGameMenus::Initialize_InGame()
{
    // The game is paused before the page is built over it, and the page darkens the game's own
    // screen instead of loading a picture.
    GESetPause(true);
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = DarkenGameScreen(); code != 0)
        return code;
    (void)m_pScene->SetClearFlag(2);
    if (const int code = SetupKeyText(&m_pPageTitle, "[PAUSED]", 40.0f, 0.0f, 0.8f, true); code != 0)
        return code;
    // As on the main page, Handle_InGame knows these rows by index: keep the order, the count of 5
    // and the range check on the selection in step with its switch.
    static const char* const kRows[5] = {"[IN_GAME_RESUME]", "[RESTART_GAME]", "[IN_GAME_SAVE]", "[IN_GAME_OPTIONS]",
                                         "[IN_GAME_QUIT]"};
    static const float kY[5] = {0.1f, -0.04f, -0.18f, -0.32f, -0.46f};
    if (const int code = SetupListRows(kRows, kY, 5); code != 0)
        return code;
    // The list selection is kept: the page opens on the row it last held.
    if (m_nListSelection < 0 || m_nListSelection > 4)
        m_nListSelection = 0;
    m_nOptionSelection = 0;
    gKestraneGlobals.menusFromGame() = 1;
    // Drops the key and pad clicks that came before the page, among them the one that opened it.
    // Handle_InGame tests Back ahead of its first-frame guard, so a leftover click would close the
    // page at once.
    GEKeyboardManager::Reset();
    ClearPadClicks();
    // A mouse button pressed in an earlier page and let go during the game would otherwise come back here as a
    // click at once, and a right click on this page is Back: the game would resume as the page opens.
    GEGlobalMouse.ClearClicks();
    return 0;
}

int KGameMenus::Handle_InGame()
{
    ColourRows(m_pListTexts, 5, m_nListSelection, 120, 120, 120, 255, 255, 255);
    if (m_bBack != 0)
    {
        GEKeyboardManager::Reset();
        // There may be no dialogue music. When there is, its saved volume is written to the field
        // and Update is called on it; code 94 from Update is not treated as a failure here, while
        // any other non-zero code is logged and returned.
        if (GEMusic* dialog = gKestraneGlobals.DialogMusic(); dialog != nullptr)
        {
            dialog->volume = gKestraneGlobals.savedDialogVolume();
            if (const int code = dialog->Update(); code != 0 && code != 94)
            {
                GELog("GEMusic::Update failed");
                return code;
            }
        }
        // The hook is optional, so it is tested before the call. It runs on the way back to the
        // game because the options page, reached from here, may have changed the configuration the
        // help texts are made from.
        if (gKestraneGlobals.refreshContextHelp != nullptr)
            if (const int code = gKestraneGlobals.refreshContextHelp(); code != 0)
            {
                GELog("gKestrane->m_pContextHelp->UpdateTextsFromCurrentConfig() failed");
                return code;
            }
        return KMENU_RESUME;
    }
    if (m_bFirstFrame != 0)
        return 0;
    MoveSelection(m_nListSelection, 5);
    if (!(PadClicked(2) || PadClicked(11) || m_bValidate != 0 || KeyClicked(156)))
        return 0;
    switch (m_nListSelection)
    {
    case 0:
        return KMENU_RESUME;
    case 1:
        // The restart is not done here: the exit is requested and the menus close as for a resume,
        // leaving the request to the game. Handle_InGame_Load leaves in the same way, with 1
        // instead of 0.
        KRequestExit(0);
        return KMENU_RESUME;
    case 2:
        return GoTo(KGAMEMENUS_PAGE_IN_GAME_SAVE, "KGAMEMENUS_PAGE_IN_GAME_SAVE");
    case 3:
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    default:
    {
        // Leaving for the main page gives up the running game, so its inventory is not to be
        // carried into the next one.
        gKestraneGlobals.keepInventory() = 0;
        const int code = GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
        // KMENU_MAIN_PAGE tells the caller that the game is being left, which a plain 0 from GoTo
        // would not. A failing GoTo keeps its own code.
        return code != 0 ? code : KMENU_MAIN_PAGE;
    }
    }
}

// --- Page 19, difficulty ----------------------------------------------------------------------------------

int KGameMenus::Initialize_Difficulty()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground("Datas\\Menu\\New_game.qst"); code != 0)
        return code;
    if (const int code = SetupKeyText(&m_pPageTitle, "[DIFFICULTY_MENU_TITLE]", 40.0f, 0.0f, 0.3f, true); code != 0)
        return code;
    static const char* const kRows[3] = {"[DIFFICULTY_EASY_MENU_TITLE]", "[DIFFICULTY_MIDIUM_MENU_TITLE]",
                                         "[DIFFICULTY_HARD_MENU_TITLE]"};
    static const float kY[3] = {-0.1f, -0.24f, -0.38f};
    if (const int code = SetupListRows(kRows, kY, 3); code != 0)
        return code;
    if (const int code = SetupLegend(0); code != 0)
        return code;
    m_pLegend->SetColor(255, 255, 255, 255);
    m_nListSelection = 0;
    return 0;
}

int KGameMenus::Handle_Difficulty()
{
    ColourRows(m_pListTexts, 3, m_nListSelection, 120, 120, 120, 255, 255, 255);
    MoveSelection(m_nListSelection, 3);
    if (m_bFirstFrame != 0)
        return 0;
    if (PadClicked(2) || PadClicked(11) || m_bValidate != 0)
    {
        // Clears the pad press before the page changes, so that the starting-zone page does not
        // take the same press as its own validate.
        ResetPadButtons();
        gKestraneGlobals.skipIntro() = 0;
        return GoTo(KGAMEMENUS_PAGE_STARTING_ZONE, "KGAMEMENUS_PAGE_STARTING_ZONE");
    }
    if (PadClicked(0) || m_bBack != 0)
    {
        // Clears the keys first: the key that means Back here would mean quitting on the main
        // page.
        GEKeyboardManager::Reset();
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    }
    return 0;
}

// --- Page 20, credits -------------------------------------------------------------------------------------

int KGameMenus::Initialize_Credits()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground("Datas\\Menu\\credits.qst"); code != 0)
        return code;
    // Forgets the clicks that opened the page, since Handle_Credits takes Back without a
    // first-frame guard.
    GEKeyboardManager::Reset();
    ClearPadClicks();
    char folder[256];
    // The null test has to come first: FindLanguageFolder hands the name to strcasecmp, which does
    // not accept null.
    if (gKestraneGlobals.language() == nullptr ||
        FindLanguageFolder(gKestraneGlobals.language(), folder, sizeof(folder)) != 0)
    {
        GELog("KGameMenus::Initialize_Credits() cannot find credit.txt");
        return 4;
    }
    char path[512];
    std::snprintf(path, sizeof(path), "datas\\Menu\\texts\\%s\\credits.txt", folder);
    ZPX_STREAM* stream = gBigFileManager.Open(path);
    if (stream == nullptr)
    {
        GELog("KGameMenus::Initialize_Credits() cannot find credit.txt");
        return 177;
    }
    // Read as far as the data goes, a piece at a time: the size a damaged big file's index gives a packed entry
    // may be two gigabytes for a few bytes, which the text was made whole (and zeroed) for before the reading.
    const size_t size = gBigFileManager.GetSize(stream);
    std::string text;
    char piece[4096];
    // Reads pieces of at most 4096 bytes and never asks for more than is left: a size of 10000 is
    // read as 4096, 4096 and 1808 when the reads come back full.
    while (text.size() < size)
    {
        const uint32_t step = stream->Read(piece, static_cast<uint32_t>(std::min(sizeof piece, size - text.size())));
        // A read of nothing means the data ended before the announced size. The text got so far is
        // kept and shown, and the loop would not end without this test.
        if (step == 0)
            break;
        text.append(piece, step);
    }
    // Closed before the layout starts, so the error returns further down have no stream to
    // release.
    gBigFileManager.Close(stream);

    // The callback below captures nothing and reaches the menus through its void pointer. The
    // context lives on the stack, which is enough because it is used during the call to
    // KLayoutCredits.
    struct Context
    {
        KGameMenus* menus;
    } context{this};
    float finalY = 0.0f;
    const int code = KLayoutCredits(
        text.data(), text.size(),
        [](void* data, const KCreditsLine& line) -> int
        {
            KGameMenus* menus = static_cast<Context*>(data)->menus;
            KFX3DText* made = nullptr;
            // The callback makes one text for a line at the place and size the layout gives and
            // then colours it. The code of a failed setup is returned before made, still null,
            // could be used.
            if (const int result = menus->SetupRowText(&made, line.text, line.size, 0.0f, line.y, true, 0); result != 0)
                return result;
            made->SetColor(line.r, line.g, line.b, 255);
            return 0;
        },
        &context, &finalY);
    if (code != 0)
        return code;
    // The distance added to a line that has left the top, worked out from the final height
    // reported by the layout and the screen's height of 2 (from -1 to 1). With finalY at -3 the
    // wrap is -5, so a line reaching 1.02 goes on from -3.98.
    m_fCreditsWrap = finalY - 2.0f;
    m_PageTimer.Start();

    // The old music is stopped before it is deleted, and the result of Stop does not matter as the
    // object goes away. The new one stays in m_pMusic, so the main page finds it there and does
    // not load its own.
    if (m_pMusic != nullptr)
        (void)m_pMusic->Stop(false);
    delete m_pMusic;
    m_pMusic = new GEMusic;
    return LoadAndPlay(*m_pMusic, "Datas\\Musics\\souterrain\\SOUTER.wav");
}

int KGameMenus::Handle_Credits()
{
    // The lines rise 0.2 screen units a second whatever the frame rate, so one takes ten seconds
    // from -1 at the bottom to 1 at the top.
    const float rise = 0.2f * m_PageTimer.GetElapsedNow(false);
    const GECameraWrapper camera = KMenuCamera(m_pCamera);
    for (KFX3DText* text : m_PageTexts)
    {
        ZPX_VECTOR p;
        text->GetPosition(&p);
        // The move is made in screen coordinates, where the rise and the top edge mean the same at
        // any depth, then turned back into a world position. Keeping screen.z leaves the line at
        // its own depth.
        GEVector3 screen = camera.WorldToScreen(GEVector3(p.x, p.y, p.z));
        screen.y += rise;
        if (screen.y > 1.0f)
            screen.y += m_fCreditsWrap; // the offset is negative: the line moves below the last one
        const GEVector3 world = camera.ScreenToWorld(screen.x, screen.y, screen.z);
        text->SetPositionXYZ(world.x, world.y, world.z);
    }
    // Restarted after the lines have moved, so the next call sees just the time since this one.
    m_PageTimer.Start();
    if (m_bBack != 0)
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    return 0;
}

// --- Pages 21 and 22, memory cards ------------------------------------------------------------------------

int KGameMenus::Initialize_MemoryCard()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground("Datas\\Menu\\options.qst"); code != 0)
        return code;
    if (const int code = SetupKeyText(&m_pPageTitle, "[SELECT_MEMORYCARD_TITLE]", 30.0f, 0.0f, 0.1f, true); code != 0)
        return code;
    m_pPageTitle->SetColor(255, 255, 255, 255);
    for (int port = 0; port < 2; ++port)
    {
        int code = 0;
        // Zeroed before the query, so a word the query does not fill in reads as 0 and not as
        // stack garbage.
        GEMemoryCardInfo info{};
        if (const int result = GEGetMemoryCardInfo(port, &info); result != 0)
            return result;
        const bool present = info.m_Words[0] != 0;
        // The line is chosen by the first info word. When the text cannot be found, Text returns
        // null and the reason is in code, which is what the page returns.
        const char* format = Text(present ? "[MEMORYCARD_INFO]" : "[MEMORYCARD_INFO_UNFORMATED]", &code);
        if (format == nullptr)
            return code;
        const int numbers[2] = {present ? port + 1 : port, info.m_Words[1]};
        char line[256];
        // The count goes with the chosen line: two numbers when the first info word is set,
        // otherwise just the first of them.
        KFormatNumbers(line, sizeof(line), format, numbers, present ? 2 : 1);
        if (const int result = SetupRowText(&m_pListTexts[port], line, 30.0f, 0.0f, port == 0 ? 0.0f : -0.1f, true, 0);
            result != 0)
            return result;
    }
    return SetupLegend(2);
}

int KGameMenus::Handle_MemoryCard()
{
    ColourRows(m_pListTexts, 2, m_nListSelection, 255, 255, 255, 100, 255, 100);
    // With two rows, up and down do the same thing: they swap 0 and 1.
    if (m_bDown != 0 || m_bUp != 0)
        m_nListSelection = m_nListSelection == 0 ? 1 : 0;
    const bool chosen = PadClicked(2) || PadClicked(11) || m_bValidate != 0;
    if (chosen)
    {
        ResetPadButtons();
        // The port has to be stored before the selection is cleared two lines below. The clearing
        // matters because Initialize_InGame keeps the selection it finds: a leftover 1 would open
        // that page on its second row.
        gKestraneGlobals.memoryCardPort() = m_nListSelection;
        gKestraneGlobals.memoryCardValue() = 0;
        m_nListSelection = 0;
    }
    // Choosing and backing out leave by the same way; the difference is that backing out keeps the
    // port as it was.
    if (chosen || (m_bFirstFrame == 0 && (PadClicked(0) || m_bBack != 0)))
    {
        if (gKestraneGlobals.menusFromGame() != 0)
            return GoTo(KGAMEMENUS_PAGE_IN_GAME, "KGAMEMENUS_PAGE_IN_GAME");
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    }
    return 0;
}

int KGameMenus::Initialize_MemoryCardFull()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground("Datas\\Menu\\Load.qst"); code != 0)
        return code;
    static const char* const kLines[4] = {"[NOT_ENOUGHSPACE_MEMORY_CARD_1]", "[NOT_ENOUGHSPACE_MEMORY_CARD_2]",
                                          "[NOT_ENOUGHSPACE_MEMORY_CARD_LEGEND_1]",
                                          "[NOT_ENOUGHSPACE_MEMORY_CARD_LEGEND_2]"};
    static const float kY[4] = {0.0f, -0.1f, -0.4f, -0.5f};
    for (int i = 0; i < 4; ++i)
    {
        int code = 0;
        const char* format = Text(kLines[i], &code);
        if (format == nullptr)
            return code;
        // The first two lines are given 200, and the two legend lines the card's number counted
        // from 1: port 0 is shown as 1.
        const int number = i < 2 ? 200 : gKestraneGlobals.memoryCardPort() + 1;
        char line[256];
        KFormatNumbers(line, sizeof(line), format, &number, 1);
        // No pointer to the text is asked for, since nothing recolours or moves these lines later.
        if (const int result = SetupRowText(nullptr, line, 30.0f, 0.0f, kY[i], true, 0); result != 0)
            return result;
    }
    GEKeyboardManager::Reset();
    // Needed because Handle_MemoryCardFull tests its first button without a first-frame guard: an
    // earlier click would go straight on to the save page.
    ClearPadClicks();
    m_PageTimer.Start();
    return 0;
}

int KGameMenus::Handle_MemoryCardFull()
{
    // One button returns to the save page to try again, the other gives up and goes back to the
    // in-game page.
    if (PadClicked(2))
        return GoTo(KGAMEMENUS_PAGE_IN_GAME_SAVE, "KGAMEMENUS_PAGE_IN_GAME_SAVE");
    if (m_bFirstFrame == 0 && PadClicked(0))
        return GoTo(KGAMEMENUS_PAGE_IN_GAME, "KGAMEMENUS_PAGE_IN_GAME");
    return 0;
}
