// The save and load pages: the slot list, loading from the main page or while playing, saving with an
// overwrite confirmation, and the pages that tell how the save went.
//
// Choosing a slot only names the file: the application writes it at once (KWriteSlotSave; the slot's old
// files are removed once the new one is in place, never before) and then opens the result page: "saved" or
// "replaced" only for a file that was written, else the page telling the player the game was not saved.
#include "Foundation/GELog.h"
#include "Foundation/GESaveSlot.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEScene.h"
#include "interface/KFX3DText.h"
#include "menus/KGameGlobals.h"
#include "menus/KGameMenus.h"

#include <cstdio>
#include <string>

namespace
{
constexpr float kSlotY[KGameMenus::kSlots] = {0.1f, -0.05f, -0.2f, -0.35f, -0.5f};
constexpr const char* kSlotsNotSavedText = "The game could not be saved";
constexpr const char* kSlotsNotLoadedText = "The game could not be loaded";
} // namespace

int KGameMenus::InitializeSlotList(int page)
{
    if (const int code = CreateScene(); code != 0)
        return code;
    // From the main page the slots stand on the load picture; over the paused game on the darkened game.
    if (const int code =
            page == KGAMEMENUS_PAGE_LOAD_GAME ? CreateBackground("Datas\\Menu\\Load.qst") : CreateGameBackdrop();
        code != 0)
        return code;
    KFX3DText* made = nullptr;
    auto line = [&](const char* key, float size, float y) { return SetupKeyText(&made, key, size, 0.0f, y, true); };
    if (page == KGAMEMENUS_PAGE_IN_GAME_SAVE)
    {
        if (const int result = line("[IN_GAME_SAVE_TITLE]", 40.0f, 0.8f); result != 0)
            return result;
        if (const int result = line("[IN_GAME_SAVE_TITLE_INSTRUCTIONS]", 30.0f, 0.4f); result != 0)
            return result;
        if (const int result = line("[IN_GAME_SAVE_OVERWRITE_CONFIRM]", 20.0f, -0.85f); result != 0)
            return result;
        m_pConfirmText = made;
        // The question's shadow is the page text made just before it: it is shown and hidden with it.
        m_pConfirmShadow = m_PageTexts.size() >= 2 ? m_PageTexts[m_PageTexts.size() - 2] : nullptr;
        m_pConfirmText->SetColor(255, 10, 10, 255);
        ShowConfirmation(false);
    }
    else
    {
        if (page == KGAMEMENUS_PAGE_IN_GAME_LOAD)
            if (const int result = line("[IN_GAME_LOAD_TITLE]", 40.0f, 0.8f); result != 0)
                return result;
        if (const int result = line("[IN_GAME_LOAD_TITLE_INSTRUCTIONS]", 30.0f, 0.4f); result != 0)
            return result;
    }
    int code = 0;
    const char* label = Text("[IN_GAME_SAVE_LOAD_SLOTNAME]", &code);
    if (label == nullptr)
        return code;
    const std::string labelText = label;
    const char* emptyLine = Text("[IN_GAME_SAVE_LOAD_SLOTEMPTY]", &code);
    if (emptyLine == nullptr)
        return code;
    const std::string emptyText = emptyLine;
    for (int slot = 0; slot < kSlots; ++slot)
    {
        char text[256];
        std::snprintf(text, sizeof(text), "%s %d :", labelText.c_str(), slot + 1);
        if (const int result = SetupRowText(&m_pSlotLabels[slot], text, 30.0f, -0.8f, kSlotY[slot], false, 0);
            result != 0)
            return result;
        char name[256];
        uint8_t empty = 1;
        (void)GEFindSaveSlot(slot, name, sizeof(name), &empty);
        if (const int result = SetupRowText(&m_pSlotNames[slot], empty != 0 ? emptyText.c_str() : name, 30.0f, -0.3f,
                                            kSlotY[slot], false, 0);
            result != 0)
            return result;
        m_pSlotLabels[slot]->SetColor(200, 200, 200, 255);
        m_pSlotNames[slot]->SetColor(200, 200, 200, 255);
    }
    m_nListSelection = 0;
    m_bConfirmationPending = 0;
    GEKeyboardManager::Reset();
    ClearPadClicks();
    return 0;
}

void KGameMenus::ColourSlots(bool lookUp)
{
    for (int slot = 0; slot < kSlots; ++slot)
    {
        // On the load pages a slot that holds a game is grey (120) and an empty one dark (30); on the save page
        // every slot is grey.
        uint8_t r = 120, g = 120, b = 120;
        if (lookUp)
        {
            char name[256];
            uint8_t empty = 1;
            (void)GEFindSaveSlot(slot, name, sizeof(name), &empty);
            if (empty != 0)
                r = g = b = 30;
        }
        if (slot == m_nListSelection)
            r = g = b = 255;
        for (KFX3DText* text : {m_pSlotLabels[slot], m_pSlotNames[slot]})
            if (text != nullptr)
                text->SetColor(r, g, b, 255);
    }
}

int KGameMenus::Initialize_LoadGameScreen()
{
    return InitializeSlotList(KGAMEMENUS_PAGE_LOAD_GAME);
}

int KGameMenus::Initialize_InGame_Save()
{
    return InitializeSlotList(KGAMEMENUS_PAGE_IN_GAME_SAVE);
}

int KGameMenus::Initialize_InGame_Load()
{
    return InitializeSlotList(KGAMEMENUS_PAGE_IN_GAME_LOAD);
}

/// Validate on a slot of a load page: 0 for an empty slot, 160 with the pending load file set, 177 for a save
/// name the save-names file does not know.
int KGameMenus::LoadFromSelectedSlot(const char* handler)
{
    KReplaceString(gKestraneGlobals.pendingLoad(), nullptr);
    char name[256];
    uint8_t empty = 1;
    (void)GEFindSaveSlot(m_nListSelection, name, sizeof(name), &empty);
    if (empty != 0)
        return 0;
    char level[256];
    if (LevelNameFromSaveName(name, level, sizeof(level)) != 0)
    {
        GELog("KGameMenus::%s() : Cannot get levelName from saveName", handler);
        return 177;
    }
    char file[512];
    if (GEMakeSaveFileName(m_nListSelection, name, file, sizeof(file)) != 0)
        return 0; // a slot file whose name cannot be a save's is not loaded; the page stays (logged)
    KReplaceString(gKestraneGlobals.pendingLoad(), file);
    return KMENU_START_GAME;
}

int KGameMenus::Handle_LoadGameScreen()
{
    ColourSlots(true);
    if (m_bFirstFrame != 0)
        return 0;
    MoveSelection(m_nListSelection, kSlots);
    if (m_bValidate != 0 || PadClicked(2))
    {
        // A slot whose save name the save-names file does not know (a save of a level no longer played, a
        // file renamed by hand) is logged and told as a save that could not be loaded: returned as 177, it
        // ended the program from the load page.
        const int code = LoadFromSelectedSlot("Handle_LoadGameScreen");
        return code == 177 ? ShowLoadFailure() : code;
    }
    if (PadClicked(0) || m_bBack != 0)
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    return 0;
}

int KGameMenus::Handle_InGame_Load()
{
    ColourSlots(true);
    if (m_bBack != 0)
    {
        GEKeyboardManager::Reset();
        return GoTo(KGAMEMENUS_PAGE_IN_GAME, "KGAMEMENUS_PAGE_IN_GAME");
    }
    if (m_bFirstFrame != 0)
        return 0;
    MoveSelection(m_nListSelection, kSlots);
    if (m_bValidate != 0 || PadClicked(2))
    {
        const int code = LoadFromSelectedSlot("Handle_InGame_Load");
        // A save name the save-names file does not know (logged) loads nothing and the page stays: returned as
        // 177, it ended the program and the running game with it.
        if (code == 177)
            return 0;
        if (code != KMENU_START_GAME)
            return code;
        KRequestExit(1);
        return KMENU_RESUME;
    }
    return 0;
}

int KGameMenus::Handle_InGame_Save()
{
    ColourSlots(false);
    if (m_bBack != 0)
    {
        if (m_bConfirmationPending != 0)
        {
            ShowConfirmation(false);
            m_bConfirmationPending = 0;
            return 0;
        }
        GEKeyboardManager::Reset();
        return GoTo(KGAMEMENUS_PAGE_IN_GAME, "KGAMEMENUS_PAGE_IN_GAME");
    }
    if (m_bFirstFrame != 0)
        return 0;
    if (m_bConfirmationPending == 0)
        MoveSelection(m_nListSelection, kSlots);
    if (!(m_bValidate != 0 || PadClicked(2)))
        return 0;
    char name[256];
    uint8_t empty = 1;
    (void)GEFindSaveSlot(m_nListSelection, name, sizeof(name), &empty);
    if (m_bConfirmationPending == 0 && empty == 0)
    {
        ShowConfirmation(true);
        m_bConfirmationPending = 1;
        return 0;
    }
    char saveName[256];
    if (SaveNameFromLevelName(gKestraneGlobals.currentLevel(), saveName, sizeof(saveName)) != 0)
    {
        // Nothing is written and the slot's files stay; the player is told so on the result page and the game
        // goes on: returned as 177, it ended the program and the running game with it.
        GELog("KGameMenus::Handle_InGame_Save() : Cannot get saveName from levelName");
        ShowConfirmation(false);
        m_bConfirmationPending = 0;
        return ShowSaveResult(177, false);
    }
    char file[512];
    if (GEMakeSaveFileName(m_nListSelection, saveName, file, sizeof(file)) != 0)
    {
        // A save name that cannot make a file name (logged): nothing is written, the player is told so on the
        // result page and the game goes on, as for any save that could not be written.
        ShowConfirmation(false);
        m_bConfirmationPending = 0;
        return ShowSaveResult(177, false);
    }
    // The slot's old files stay until the new one is written in their place (KWriteSlotSave). The write comes
    // first: the result page says what became of it (ShowSaveResult).
    KReplaceString(gKestraneGlobals.pendingSave(), file);
    gKestraneGlobals.pendingSaveReplaces = m_bConfirmationPending != 0 ? 1 : 0;
    return KMENU_WRITE_SAVE;
}

void KGameMenus::ShowConfirmation(bool shown)
{
    for (KFX3DText* text : {m_pConfirmText, m_pConfirmShadow})
        if (text != nullptr)
            text->Show(shown);
}

int KGameMenus::ShowSaveResult(int code, bool replaced)
{
    // The result pages belong to the paused game, as the in-game page does (the menus' first page, the main
    // page, cleared the flag).
    gKestraneGlobals.menusFromGame() = 1;
    if (code != 0)
    {
        m_bSaveFailed = 1;
        return GoTo(KGAMEMENUS_PAGE_GAME_SAVED, "KGAMEMENUS_PAGE_GAME_SAVED");
    }
    m_bSaveFailed = 0;
    m_bLoadFailed = 0;
    return replaced ? GoTo(KGAMEMENUS_PAGE_GAME_OVERWRITTEN, "KGAMEMENUS_PAGE_GAME_OVERWRITTEN")
                    : GoTo(KGAMEMENUS_PAGE_GAME_SAVED, "KGAMEMENUS_PAGE_GAME_SAVED");
}

int KGameMenus::ShowLoadFailure()
{
    // No game stands behind the page: the load page's own picture does.
    gKestraneGlobals.menusFromGame() = 0;
    m_bSaveFailed = 0;
    m_bLoadFailed = 1;
    return GoTo(KGAMEMENUS_PAGE_GAME_SAVED, "KGAMEMENUS_PAGE_GAME_SAVED");
}

int KGameMenus::Initialize_GameSaved()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    // The result of a save, and that of a load that failed, stand on the load page's picture.
    if (const int code = CreateBackground("Datas\\Menu\\Load.qst"); code != 0)
        return code;
    const bool overwritten = m_nCurrentPage == KGAMEMENUS_PAGE_GAME_OVERWRITTEN;
    if (m_bLoadFailed != 0)
    {
        const char* line = Text("[GAME_NOT_LOADED]", nullptr);
        KFX3DText* made = nullptr;
        if (const int code =
                SetupRowText(&made, line != nullptr ? line : kSlotsNotLoadedText, 30.0f, 0.0f, 0.0f, true, 0);
            code != 0)
            return code;
        made->SetColor(255, 60, 60, 255);
    }
    else if (m_bSaveFailed != 0)
    {
        // Menu texts older than this line have no "[GAME_NOT_SAVED]": the player is still told.
        const char* line = Text("[GAME_NOT_SAVED]", nullptr);
        KFX3DText* made = nullptr;
        if (const int code =
                SetupRowText(&made, line != nullptr ? line : kSlotsNotSavedText, 30.0f, 0.0f, 0.0f, true, 0);
            code != 0)
            return code;
        made->SetColor(255, 60, 60, 255);
    }
    else if (const int code =
                 SetupKeyText(nullptr, overwritten ? "[GAME_OVERWRITTEN]" : "[GAME_SAVED]", 30.0f, 0.0f, 0.0f, true);
             code != 0)
        return code;
    GEKeyboardManager::Reset();
    ClearPadClicks();
    m_PageTimer.Start();
    return 0;
}

int KGameMenus::Initialize_GameOverwritten()
{
    return Initialize_GameSaved();
}

int KGameMenus::Handle_GameSaved()
{
    m_PageTimer.Stop();
    if (m_bLoadFailed != 0)
    {
        // The player reads that nothing was loaded (three seconds, or Validate or Back), then is back on the
        // load page to choose another slot.
        const bool leave = m_bFirstFrame == 0 && (m_bValidate != 0 || m_bBack != 0 || PadClicked(2) || PadClicked(0));
        if (!leave && m_PageTimer.GetElapsed(false) <= 3.0f)
            return 0;
        m_bLoadFailed = 0;
        GEKeyboardManager::Reset();
        return GoTo(KGAMEMENUS_PAGE_LOAD_GAME, "KGAMEMENUS_PAGE_LOAD_GAME");
    }
    if (m_bSaveFailed != 0)
    {
        // The player reads that nothing was saved (three seconds, or Validate or Back), then is back on the
        // in-game page to try another slot or go on.
        const bool leave = m_bFirstFrame == 0 && (m_bValidate != 0 || m_bBack != 0 || PadClicked(2) || PadClicked(0));
        if (!leave && m_PageTimer.GetElapsed(false) <= 3.0f)
            return 0;
        m_bSaveFailed = 0;
        GEKeyboardManager::Reset();
        return GoTo(KGAMEMENUS_PAGE_IN_GAME, "KGAMEMENUS_PAGE_IN_GAME");
    }
    // The save was written before this page opened: a second later the game goes on.
    return m_PageTimer.GetElapsed(false) > 1.0f ? KMENU_RESUME : 0;
}
