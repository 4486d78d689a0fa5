// KGameMenus: the game's menu system, the front-end pages before a game (language, main page, load,
// options) and the pause pages over a running game (in-game page, save, options).
//
// The object reads its texts from the current language's menu text file (it is the localised parser of
// "Datas\Menu\Texts\Menus.ini") and drives a numbered set of pages, each with an initialiser that builds its
// texts over a background picture in a small scene of its own, a per-frame handler that reads the
// navigation input and answers a request code, and a release step.
//
// Request codes of OnHandle: 0 stay in the menus, 3 exit the program, 160 start a game (the level to start,
// or the pending load file when one is set), 161 resume the running game, 162 leave it for the main page,
// 163 write the pending save file (KWriteSlotSave); any other code is an error.
//
// Screen positions are the menu camera's screen units (x and y from -1 to 1, y up); texts stand at depth
// 80, backgrounds at 100. The menu camera looks down its -Z axis, so texts laid out in the world's XY plane
// face it.
#pragma once

#include "Foundation/GEGameScenario.h"
#include "Foundation/GELocalisedParser.h"
#include "Foundation/GEParser.h"
#include "Foundation/GETimer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class GECamera;
class GEFont;
class GEGfxPrimitiveQuad;
class GEMusic;
class GEScene;
class KFX3DText;
class ZPX_TEXTURE_UNIT;

/// The pages.
enum KGameMenusPage : int
{
    KGAMEMENUS_PAGE_NONE = 0,
    KGAMEMENUS_PAGE_TITLE = 1,
    KGAMEMENUS_PAGE_MAIN_PAGE = 2,
    KGAMEMENUS_PAGE_STARTING_ZONE = 3,
    KGAMEMENUS_PAGE_LOAD_GAME = 4,
    KGAMEMENUS_PAGE_GAME_OPTIONS = 5,
    KGAMEMENUS_PAGE_OPTIONS_SOUND = 6,
    KGAMEMENUS_PAGE_OPTIONS_VIDEO = 7,
    KGAMEMENUS_PAGE_OPTIONS_GAME = 8,
    KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS = 10,
    KGAMEMENUS_PAGE_LANGUAGE = 12,
    KGAMEMENUS_PAGE_OPTIONS_JOYPAD = 13,
    KGAMEMENUS_PAGE_IN_GAME = 14,
    KGAMEMENUS_PAGE_IN_GAME_SAVE = 15,
    KGAMEMENUS_PAGE_IN_GAME_LOAD = 16,
    KGAMEMENUS_PAGE_GAME_SAVED = 17,
    KGAMEMENUS_PAGE_GAME_OVERWRITTEN = 18,
    KGAMEMENUS_PAGE_DIFFICULTY = 19,
    KGAMEMENUS_PAGE_CREDITS = 20,
    KGAMEMENUS_PAGE_MEMORY_CARD = 21,
    KGAMEMENUS_PAGE_MEMORY_CARD_FULL = 22,
    KGAMEMENUS_PAGE_COUNT = 23
};

/// Request codes of OnHandle.
constexpr int KMENU_STAY = 0;
constexpr int KMENU_EXIT = 3;
constexpr int KMENU_START_GAME = 160;
constexpr int KMENU_RESUME = 161;
constexpr int KMENU_MAIN_PAGE = 162;
constexpr int KMENU_WRITE_SAVE = 163;

class KGameMenus : public GELocalisedParser
{
public:
    static constexpr int kListTexts = 8;
    static constexpr int kSlots = 5;
    /// Rows of the keyboard page: eleven bound controls in two columns (six, then five), then the reset row.
    static constexpr int kControlRows = 12;
    /// Rows of the pad page: ten bound controls, the reset row and the pad switch.
    static constexpr int kPadRows = 12;

    KGameMenus();
    ~KGameMenus() override;

    /// The scenario (unless skipScenario), the font, the language names, the save names; mouse deltas
    /// zeroed. 4 for a missing file, the parser's code for a missing key.
    int Initialize(bool skipScenario);
    int OnInitialize();
    int OnHandle();
    int OnRelease();
    /// Releases the current page, enters the other one and runs its handler once (first frame).
    int GoToPage(int page);

    /// The page's title from the texts (key) at height y, then the two-button legend: 0, the text's code,
    /// or 177 with a log line.
    int SetupPageTitle(const char* key, float y);
    /// A text with its shadow, both kept in the page texts; *out := the text. length 0: the text's own.
    int SetupText(KFX3DText** out, const char* text, float size, float x, float y, float depth, bool centred,
                  int length);
    /// The legend line: 0 validate, 1 back, 2 both.
    int Initialize_ButtonLegend(int type);
    /// Lookups in the save-names file; 0, or 177 when the pair is missing (out untouched then).
    int SaveNameFromLevelName(const char* levelName, char* out, size_t capacity);
    int LevelNameFromSaveName(const char* saveName, char* out, size_t capacity);
    /// Reads the save-names file; 4 when it cannot be read.
    int LoadSaveNames();
    /// Takes the save-names text from memory instead (tests, tools); 4 when it cannot be kept.
    int SetSaveNames(const void* data, size_t size);

    int CreateScene();
    int CreateBackground(const char* picture);
    int DarkenGameScreen();
    /// The backdrop of the save pages over the paused game: the game darkened as on the in-game page, and a
    /// nearly black panel under the page's texts, so that grey rows read as well as on the front-end pages.
    int CreateGameBackdrop();
    void ReleaseTexts();
    void ReleaseBackground();
    void ReleaseScene();

    // --- State read by the application and by tests ---
    int GetCurrentPage() const { return m_nCurrentPage; }
    /// Sets the page without leaving the current one (the application's first page, the credits).
    void SetCurrentPage(int page) { m_nCurrentPage = page; }
    /// After the application wrote the pending save (code 0 written, else its failure): the saved page, the
    /// replaced page, or the page telling the player the game was not saved, which leads back to the in-game
    /// page. The page's code.
    int ShowSaveResult(int code, bool replaced);
    bool IsSaveFailureShown() const { return m_bSaveFailed != 0; }
    /// After a save chosen on the load page could not be read (not a file, or a body the game cannot take): the
    /// page telling the player the game was not loaded, on the load picture, which leads back to the load page.
    /// The page's code.
    int ShowLoadFailure();
    bool IsLoadFailureShown() const { return m_bLoadFailed != 0; }
    GEScene* GetScene() const { return m_pScene; }
    GECamera* GetCamera() const { return m_pCamera; }
    /// The focused row of the current page: the options, sound, video, game-options or controls selection on
    /// those pages, the list selection (rows, languages, slots) on the others.
    int GetFocusedRow() const;
    bool IsWaitingForInput() const { return m_bWaitingForInput != 0; }
    bool IsConfirmationPending() const { return m_bConfirmationPending != 0; }
    int GetLanguageCount() const { return static_cast<int>(m_LanguageNames.size()); }
    const char* GetLanguageName(int i) const { return m_LanguageNames[static_cast<size_t>(i)]; }
    int GetPageTextCount() const { return static_cast<int>(m_PageTexts.size()); }
    KFX3DText* GetPageText(int i) const { return m_PageTexts[static_cast<size_t>(i)]; }
    KFX3DText* GetListText(int i) const { return m_pListTexts[i]; }
    KFX3DText* GetControlValueText(int i) const { return m_pControlValues[i]; }
    KFX3DText* GetSlotName(int i) const { return m_pSlotNames[i]; }
    KFX3DText* GetConfirmationText() const { return m_pConfirmText; }
    GEGameScenario& GetScenario() { return m_Scenario; }
    int GetVolume(int row) const { return m_Volumes[row]; }
    GEFont* GetFont() const { return m_pFont; }

private:
    // Page 1
    int Initialize_Title();
    int Handle_Title();
    // Page 2
    int Initialize_MainPage();
    int Handle_MainPage();
    // Page 3
    int Initialize_StartingZone();
    int Handle_StartingZone();
    // Pages 4, 15, 16, 17, 18 (KGameMenusSlots.cpp)
    int Initialize_LoadGameScreen();
    int Handle_LoadGameScreen();
    int Initialize_InGame_Save();
    int Handle_InGame_Save();
    int Initialize_InGame_Load();
    int Handle_InGame_Load();
    int Initialize_GameSaved();
    int Initialize_GameOverwritten();
    int Handle_GameSaved();
    /// The overwrite question and its shadow, shown or hidden together.
    void ShowConfirmation(bool shown);
    int InitializeSlotList(int page);
    void ColourSlots(bool lookUp);
    int LoadFromSelectedSlot(const char* handler);
    // Pages 5 to 8
    int Initialize_Options();
    int Handle_Options();
    int Initialize_OptionsSound();
    int Handle_OptionsSound();
    int Initialize_OptionsVideo();
    int Handle_OptionsVideo();
    int Initialize_OptionsGame();
    int Handle_OptionsGame();
    // Pages 10 and 13
    int Initialize_OptionsControl();
    int Handle_OptionsControl();
    int Initialize_OptionsJoypad();
    int Handle_OptionsJoypad();
    void ShowPadButton(int row, bool red);
    // Page 12
    int Initialize_Language();
    int Handle_Language();
    // Page 14
    int Initialize_InGame();
    int Handle_InGame();
    // Pages 19 to 22
    int Initialize_Difficulty();
    int Handle_Difficulty();
    int Initialize_Credits();
    int Handle_Credits();
    int Initialize_MemoryCard();
    int Handle_MemoryCard();
    int Initialize_MemoryCardFull();
    int Handle_MemoryCardFull();

    /// The text of a bracketed key of the language file (the parser keeps it); null with the code in *code.
    const char* Text(const char* key, int* code);
    /// SetupText at the pages' depth: 0, or 177 with a log line.
    int SetupRowText(KFX3DText** out, const char* text, float size, float x, float y, bool centred, int length);
    /// The text of a key of the language file set up as SetupRowText does: 0, the parser's code or 177.
    int SetupKeyText(KFX3DText** out, const char* key, float size, float x, float y, bool centred);
    /// The legend line (Initialize_ButtonLegend): 0, or 177 with a log line.
    int SetupLegend(int type);
    /// The first count list rows from the keys of the language file, centred at heights ys, in the rows' grey:
    /// 0, the parser's code or 177.
    int SetupListRows(const char* const* keys, const float* ys, int count);
    /// The language folder of a language in "datas\Menu\menus.ini"; 4 when it cannot be found.
    int FindLanguageFolder(const char* language, char* folder, size_t capacity);
    /// Runs GoToPage and logs a failure with the page's name.
    int GoTo(int page, const char* name);
    bool PadClicked(int button);
    bool KeyClicked(int code);
    void ResetPadButtons();
    void ClearPadClicks();
    /// Colours rows: the selected one in (sr, sg, sb), the others in (r, g, b).
    static void ColourRows(KFX3DText* const* rows, int count, int selected, uint8_t r, uint8_t g, uint8_t b, uint8_t sr,
                           uint8_t sg, uint8_t sb);
    /// Moves a selection over 0..count-1 with Up and Down, wrapping.
    void MoveSelection(int& selection, int count) const;
    void PlaceText(KFX3DText* text, float x, float y, float depth);
    /// The black drop shadow SetupText made under a page text (the page text made just before it); null for a
    /// text not made by SetupText.
    KFX3DText* ShadowOf(const KFX3DText* text) const;
    /// Changes a page text and its shadow together, so no shadow of the old text stays under the new one.
    void SetPageText(KFX3DText* text, const char* value);
    /// Shows or hides a page text with its shadow.
    void ShowPageText(KFX3DText* text, bool shown);

    uint8_t m_bFirstFrame = 0;
    int m_nCurrentPage = 0;
    GEGfxPrimitiveQuad* m_pBackground = nullptr;
    KFX3DText* m_pTitleText = nullptr;
    GETimer m_PageTimer;
    GEScene* m_pScene = nullptr;
    GECamera* m_pCamera = nullptr;
    GEFont* m_pFont = nullptr;
    ZPX_TEXTURE_UNIT* m_pFontTexture = nullptr;
    KFX3DText* m_pListTexts[kListTexts] = {};
    int m_nListSelection = 0;
    GEGameScenario m_Scenario;
    KFX3DText* m_pZoneTexts[2] = {};
    int m_nZoneLevel = 0;
    KFX3DText* m_pOptionRows[4] = {};
    int m_nOptionSelection = 0;
    KFX3DText* m_pSoundLabels[3] = {};
    int m_nSoundSelection = 0;
    int m_nVideoSelection = 0;
    KFX3DText* m_pControlLabels[kControlRows] = {};
    KFX3DText* m_pControlValues[kControlRows] = {};
    int m_nControlSelection = 0;
    KFX3DText* m_pGameLabels[4] = {};
    int m_nGameSelection = 0;
    KFX3DText* m_pOnOff[4][2] = {};
    KFX3DText* m_pDigits[3][8] = {};
    KFX3DText* m_pLegend = nullptr;
    KFX3DText* m_pJoypadOnOff[2] = {};
    KFX3DText* m_pPageTitle = nullptr;
    int m_Volumes[3] = {}; // dialogue, music, effects
    uint8_t m_GameFlags[4] = {1, 1, 1, 1};
    uint8_t m_bWaitingForInput = 0;
    std::vector<char*> m_LanguageNames;
    std::vector<KFX3DText*> m_PageTexts;
    KFX3DText* m_pSlotLabels[kSlots] = {};
    KFX3DText* m_pSlotNames[kSlots] = {};
    KFX3DText* m_pConfirmText = nullptr;
    KFX3DText* m_pConfirmShadow = nullptr;
    uint8_t m_bConfirmationPending = 0;
    uint8_t m_bSaveFailed = 0; // the result page tells of a save that was not written
    uint8_t m_bLoadFailed = 0; // the result page tells of a save that could not be read
    GEParser m_SaveNames;
    uint8_t m_bSaveNamesLoaded = 0;
    float m_fCreditsWrap = 0.0f;
    GEMusic* m_pMusic = nullptr;
    uint8_t m_bUp = 0;
    uint8_t m_bDown = 0;
    uint8_t m_bValidate = 0;
    uint8_t m_bBack = 0;
    float m_fMouseAccumulator = 0.0f;
};
