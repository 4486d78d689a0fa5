// The option pages of the game menus: options, sound, video, game options, keyboard and pad controls.
#include "Foundation/GEApplication.h"
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveSlot.h"
#include "Foundation/GEScenarioRecords.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEKeyboardManager.h"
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
constexpr const char* kOptionsPicture = "Datas\\Menu\\Options.qst";
constexpr float kDepth = 80.0f;
constexpr float kVolumeScale = 0.14285715f;
constexpr int kKeyF5 = 63;
constexpr int kKeyF9 = 67;

/// Rows of the keyboard page: label key and control (-1 for the reset row).
struct ControlRow
{
    const char* label;
    int control;
};
constexpr ControlRow kControlRows[KGameMenus::kControlRows] = {
    {"[JUMP_HEAVYBLOW]", KCONTROL_JUMP_HBLOW},
    {"[FLATTEN_BLOCK]", KCONTROL_HIDE_BLOCK},
    {"[ACTION_KICK_TALK]", KCONTROL_ACTION_KICK_TALK},
    {"[USE_SKILL_LOCK_TARGET]", KCONTROL_SKILL_LOCKTARGET},
    {"[SELECT_SKILL_CHANGE_TARGET]", KCONTROL_CHANGE_TARGET},
    {"[SELECT_WEAPON]", KCONTROL_CHANGE_WEAPON},
    {"[DRAW_WEAPON]", KCONTROL_SEATHE_WEAPON},
    {"[INVENTORY]", KCONTROL_TOGGLE_INVENTORY},
    {"[CROUCH_LIGHTBLOW]", KCONTROL_CROUCH_LBLOW},
    {"[FIRST_PERSON_VIEW]", KCONTROL_TOGGLE_VIEW},
    {"[WALK]", KCONTROL_WALK},
    {"[RESET_CONTROLS]", -1},
};

const char* KeyName(int code)
{
    const char* name = GEKeyboardManager::GetKeyName(code);
    return name != nullptr ? name : "";
}

} // namespace

// --- Page 5, options --------------------------------------------------------------------------------------

int KGameMenus::Initialize_Options()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground(kOptionsPicture); code != 0)
        return code;
    static const char* const kRows[4] = {"[OPTIONS_CONTROL]", "[OPTIONS_JOYPAD]", "[OPTIONS_SOUND]", "[OPTIONS_GAME]"};
    static const float kY[4] = {-0.2f, -0.34f, -0.48f, -0.62f};
    for (int i = 0; i < 4; ++i)
    {
        int code = 0;
        const char* text = Text(kRows[i], &code);
        if (text == nullptr)
            return code;
        if (SetupText(&m_pOptionRows[i], text, 40.0f, 0.0f, kY[i], kDepth, true, 0) != 0)
        {
            GELog("KGameMenus::SetupText failed");
            return 177;
        }
        m_pOptionRows[i]->SetColor(200, 200, 200, 255);
    }
    if (int result = SetupPageTitle("[OPTIONS]", 0.3f))
        return result;
    return 0;
}

int KGameMenus::Handle_Options()
{
    if (PadClicked(14))
        m_bDown = 1;
    if (PadClicked(12))
        m_bUp = 1;
    MoveSelection(m_nOptionSelection, 4);
    ColourRows(m_pOptionRows, 4, m_nOptionSelection, 120, 120, 120, 255, 255, 255);
    if (m_bFirstFrame != 0)
        return 0;
    if (PadClicked(2) || PadClicked(11) || m_bValidate != 0)
    {
        ResetPadButtons();
        switch (m_nOptionSelection)
        {
        case 0:
            return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS, "KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS");
        case 1:
            return GoTo(KGAMEMENUS_PAGE_OPTIONS_JOYPAD, "MAINSCREEN_ITEM_ID_OPTIONS_JOYPAD");
        case 2:
            return GoTo(KGAMEMENUS_PAGE_OPTIONS_SOUND, "MAINSCREEN_ITEM_ID_OPTIONS_SOUND");
        default:
            return GoTo(KGAMEMENUS_PAGE_OPTIONS_GAME, "MAINSCREEN_ITEM_ID_OPTIONS_GAME");
        }
    }
    if (PadClicked(0) || m_bBack != 0)
    {
        GEKeyboardManager::Reset();
        if (gKestraneGlobals.menusFromGame != 0)
            return GoTo(KGAMEMENUS_PAGE_IN_GAME, "KGAMEMENUS_PAGE_IN_GAME");
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    }
    return 0;
}

// --- Page 6, sound options --------------------------------------------------------------------------------

int KGameMenus::Initialize_OptionsSound()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground(kOptionsPicture); code != 0)
        return code;
    static const char* const kLabels[3] = {"[DIALOG_VOLUME]", "[MUSIC_VOLUME]", "[FX_VOLUME]"};
    static const float kLabelY[3] = {-0.2f, -0.4f, -0.6f};
    static const float kDigitY[3] = {-0.3f, -0.5f, -0.7f};
    for (int row = 0; row < 3; ++row)
    {
        int code = 0;
        const char* text = Text(kLabels[row], &code);
        if (text == nullptr)
            return code;
        if (SetupText(&m_pSoundLabels[row], text, 20.0f, 0.0f, kLabelY[row], kDepth, true, 0) != 0)
        {
            GELog("KGameMenus::SetupText failed");
            return 177;
        }
        m_pSoundLabels[row]->SetColor(200, 200, 200, 255);
        for (int k = 0; k < 8; ++k)
        {
            const char digit[2] = {static_cast<char>('0' + k), '\0'};
            if (SetupText(&m_pDigits[row][k], digit, 22.0f + static_cast<float>(k),
                          -0.35f + 0.1f * static_cast<float>(k), kDigitY[row], kDepth, false, 0) != 0)
            {
                GELog("KGameMenus::SetupText failed");
                return 177;
            }
            m_pDigits[row][k]->SetColor(120, 120, 120, 255);
        }
    }
    if (int result = SetupPageTitle("[OPTIONS_SOUND]", 0.3f))
        return result;
    m_nSoundSelection = 0;
    const KGamePreferences& prefs = gKestraneGlobals.prefs;
    m_Volumes[0] = prefs.dialogVolume;
    m_Volumes[1] = prefs.musicVolume;
    m_Volumes[2] = prefs.fxVolume;
    return 0;
}

int KGameMenus::Handle_OptionsSound()
{
    ColourRows(m_pSoundLabels, 3, m_nSoundSelection, 120, 120, 120, 255, 255, 255);
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 8; ++k)
        {
            KFX3DText* digit = m_pDigits[row][k];
            if (digit == nullptr)
                continue;
            if (k != m_Volumes[row])
                digit->SetColor(80, 80, 80, 255);
            else if (k == 0)
                digit->SetColor(120, 0, 0, 255);
            else
                digit->SetColor(static_cast<uint8_t>(30 * k + 10), static_cast<uint8_t>(10 * k + 120), 10, 255);
        }
    MoveSelection(m_nSoundSelection, 3);
    int& value = m_Volumes[m_nSoundSelection];
    if (PadClicked(13) || KeyClicked(205))
        value = std::min(value + 1, 7);
    if (PadClicked(15) || KeyClicked(203))
        value = std::max(value - 1, 0);
    KGamePreferences& prefs = gKestraneGlobals.prefs;
    prefs.dialogVolume = m_Volumes[0];
    prefs.musicVolume = m_Volumes[1];
    prefs.fxVolume = m_Volumes[2];
    if (GESoundManager != nullptr)
    {
        (void)GESoundManager->SetMusicVolume(static_cast<float>(prefs.musicVolume) * kVolumeScale);
        (void)GESoundManager->SetSoundVolume(static_cast<float>(prefs.fxVolume) * kVolumeScale);
        (void)GESoundManager->SetDialogVolume(static_cast<float>(prefs.dialogVolume) * kVolumeScale);
    }
    if (m_bFirstFrame == 0 && (PadClicked(0) || m_bBack != 0 || m_bValidate != 0))
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    return 0;
}

// --- Page 7, video options --------------------------------------------------------------------------------

int KGameMenus::Initialize_OptionsVideo()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground(kOptionsPicture); code != 0)
        return code;
    if (SetupText(&m_pPageTitle, "Video Options", 40.0f, 0.0f, 0.3f, kDepth, true, 0) != 0)
    {
        GELog("KGameMenus::SetupText failed");
        return 177;
    }
    if (Initialize_ButtonLegend(2) != 0)
    {
        GELog("KGameMenus::Initialize_ButtonLegend failed");
        return 177;
    }
    return 0;
}

int KGameMenus::Handle_OptionsVideo()
{
    const bool pad2 = PadClicked(2);
    const bool pad11 = PadClicked(11);
    if (pad2 || pad11)
        ResetPadButtons();
    if (pad11)
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    if (PadClicked(0) || m_bBack != 0)
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    return 0;
}

// --- Page 8, game options ---------------------------------------------------------------------------------

int KGameMenus::Initialize_OptionsGame()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground(kOptionsPicture); code != 0)
        return code;
    static const char* const kLabels[4] = {"[BLOOD]", "[SUBTITLES]", "[CONTEXTUAL_HELP]", "[OBJECT_HIGHLIGHTS]"};
    static const float kY[4] = {-0.1f, -0.24f, -0.38f, -0.52f};
    for (int i = 0; i < 4; ++i)
    {
        int code = 0;
        const char* text = Text(kLabels[i], &code);
        if (text == nullptr)
            return code;
        if (SetupText(&m_pGameLabels[i], text, 30.0f, 0.0f, kY[i], kDepth, true, 0) != 0)
        {
            GELog("KGameMenus::SetupText failed");
            return 177;
        }
        m_pGameLabels[i]->SetColor(120, 120, 120, 255);
        static const char* const kOnOff[2] = {"[GAME_OPTIONS_ON]", "[GAME_OPTIONS_OFF]"};
        for (int k = 0; k < 2; ++k)
        {
            const char* word = Text(kOnOff[k], &code);
            if (word == nullptr)
                return code;
            if (SetupText(&m_pOnOff[i][k], word, 30.0f, k == 0 ? 0.4f : 0.6f, kY[i], kDepth, false, 0) != 0)
            {
                GELog("KGameMenus::SetupText failed");
                return 177;
            }
        }
    }
    if (int result = SetupPageTitle("[OPTIONS_GAME]", 0.3f))
        return result;
    const KGamePreferences& prefs = gKestraneGlobals.prefs;
    m_GameFlags[0] = prefs.showBlood ? 1 : 0;
    m_GameFlags[1] = prefs.showSubtitles ? 1 : 0;
    m_GameFlags[2] = prefs.showContextualHelp ? 1 : 0;
    m_GameFlags[3] = prefs.showObjectsHighlights ? 1 : 0;
    m_nGameSelection = 0;
    return 0;
}

int KGameMenus::Handle_OptionsGame()
{
    ColourRows(m_pGameLabels, 4, m_nGameSelection, 120, 120, 120, 255, 255, 255);
    for (int i = 0; i < 4; ++i)
    {
        if (m_pOnOff[i][0] == nullptr || m_pOnOff[i][1] == nullptr)
            continue;
        if (m_GameFlags[i] != 0)
        {
            m_pOnOff[i][0]->SetColor(10, 120, 10, 255);
            m_pOnOff[i][1]->SetColor(120, 120, 120, 255);
        }
        else
        {
            m_pOnOff[i][0]->SetColor(120, 120, 120, 255);
            m_pOnOff[i][1]->SetColor(120, 10, 10, 255);
        }
    }
    MoveSelection(m_nGameSelection, 4);
    if (PadClicked(15) || KeyClicked(203))
        m_GameFlags[m_nGameSelection] = 1;
    if (PadClicked(13) || KeyClicked(205))
        m_GameFlags[m_nGameSelection] = 0;
    if (PadClicked(2) || PadClicked(11))
        m_GameFlags[m_nGameSelection] ^= 1;
    if (m_bFirstFrame == 0 && (PadClicked(0) || m_bBack != 0))
    {
        KGamePreferences& prefs = gKestraneGlobals.prefs;
        prefs.showBlood = m_GameFlags[0] != 0;
        prefs.showSubtitles = m_GameFlags[1] != 0;
        prefs.showContextualHelp = m_GameFlags[2] != 0;
        prefs.showObjectsHighlights = m_GameFlags[3] != 0;
        gKestraneGlobals.highlightObjects = m_GameFlags[3];
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    }
    return 0;
}

// --- Page 10, keyboard controls ---------------------------------------------------------------------------

int KGameMenus::Initialize_OptionsControl()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground(kOptionsPicture); code != 0)
        return code;
    for (int row = 0; row < kControlRows; ++row)
    {
        int code = 0;
        const char* label = Text(::kControlRows[row].label, &code);
        if (label == nullptr)
            return code;
        const int control = ::kControlRows[row].control;
        const float x = row < 6 ? -0.9f : 0.1f;
        const float y = 0.3f - 0.1f * static_cast<float>(row < 6 ? row : row - 6);
        const bool reset = control < 0;
        if (SetupText(&m_pControlLabels[row], label, reset ? 30.0f : 20.0f, x, reset ? -0.4f : y, kDepth, reset, 0) !=
            0)
        {
            GELog("KGameMenus::SetupText failed");
            return 177;
        }
        m_pControlLabels[row]->SetColor(200, 200, 200, 255);
        if (reset)
            continue;
        if (SetupText(&m_pControlValues[row], KeyName(gKestraneGlobals.prefs.controlKeys[control]), 20.0f, x + 0.6f, y,
                      kDepth, false, 16) != 0)
        {
            GELog("KGameMenus::SetupText failed");
            return 177;
        }
        m_pControlValues[row]->SetColor(20, 200, 20, 255);
    }
    if (int result = SetupPageTitle("[OPTIONS_CONTROL]", 0.5f))
        return result;
    m_nControlSelection = 0;
    m_bWaitingForInput = 0;
    GEKeyboardManager::Reset();
    return 0;
}

int KGameMenus::Handle_OptionsControl()
{
    if (m_bWaitingForInput != 0)
        ColourRows(m_pControlLabels, kControlRows, m_nControlSelection, 120, 120, 120, 20, 255, 20);
    else
        ColourRows(m_pControlLabels, kControlRows, m_nControlSelection, 120, 120, 120, 255, 255, 255);
    KGamePreferences& prefs = gKestraneGlobals.prefs;

    if (m_bWaitingForInput != 0)
    {
        int key = 0;
        if (!GEKeyboardManager::GetClickedKey(&key) || key == kKeyF5 || key == kKeyF9)
            return 0;
        const int selected = ::kControlRows[m_nControlSelection].control;
        for (int row = 0; row < kControlRows; ++row)
        {
            const int control = ::kControlRows[row].control;
            if (control < 0 || control == selected || prefs.controlKeys[control] != key)
                continue;
            prefs.controlKeys[control] = 0;
            m_pControlValues[row]->SetText(KeyName(0));
            m_pControlValues[row]->SetColor(200, 20, 20, 255);
            m_pControlValues[row]->SetUpdateFlags(0, 287);
        }
        // The direction controls are not on the page but lose the key the same way.
        for (int control = KCONTROL_FORWARD; control <= KCONTROL_RIGHT; ++control)
            if (prefs.controlKeys[control] == key)
                prefs.controlKeys[control] = 0;
        prefs.controlKeys[selected] = key;
        m_pControlValues[m_nControlSelection]->SetText(KeyName(key));
        m_pControlValues[m_nControlSelection]->SetColor(20, 200, 20, 255);
        m_pControlValues[m_nControlSelection]->SetUpdateFlags(0, 287);
        KApplyControlKeys(gKestraneGlobals.controllerInput, prefs.controlKeys);
        m_bWaitingForInput = 0;
        GEKeyboardManager::Reset();
        return 0;
    }

    MoveSelection(m_nControlSelection, kControlRows);
    if (KeyClicked(203) && m_nControlSelection >= 6)
        m_nControlSelection -= 6;
    else if (KeyClicked(205) && m_nControlSelection < 6)
        m_nControlSelection += 6;
    if (m_bValidate != 0)
    {
        if (::kControlRows[m_nControlSelection].control < 0)
        {
            for (int control = 0; control < KCONTROL_COUNT; ++control)
                prefs.controlKeys[control] = kControls[control].defaultKey;
            for (int row = 0; row < kControlRows - 1; ++row)
            {
                m_pControlValues[row]->SetText(KeyName(prefs.controlKeys[::kControlRows[row].control]));
                m_pControlValues[row]->SetColor(20, 200, 20, 255);
            }
            KApplyControlKeys(gKestraneGlobals.controllerInput, prefs.controlKeys);
        }
        else
        {
            m_pControlValues[m_nControlSelection]->SetText("???");
            m_pControlValues[m_nControlSelection]->SetColor(200, 20, 20, 255);
            m_bWaitingForInput = 1;
        }
        return 0;
    }
    if (PadClicked(0) || m_bBack != 0)
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    return 0;
}

// --- Page 13, pad controls --------------------------------------------------------------------------------

void KGameMenus::ShowPadButton(int row, bool red)
{
    KFX3DText* text = m_pControlValues[row];
    if (text == nullptr)
        return;
    const int button = gKestraneGlobals.prefs.padButtons[::kControlRows[row].control];
    if (button == kPadButtonUnbound)
        text->SetText("???");
    else
    {
        const char* name = Text("[PAD_BUTTON_NAME]", nullptr);
        char line[64];
        std::snprintf(line, sizeof(line), "%s %d", name != nullptr ? name : "", button);
        text->SetText(line);
    }
    if (red)
        text->SetColor(200, 20, 20, 255);
    else
        text->SetColor(20, 200, 20, 255);
}

int KGameMenus::Initialize_OptionsJoypad()
{
    if (const int code = CreateScene(); code != 0)
        return code;
    if (const int code = CreateBackground(kOptionsPicture); code != 0)
        return code;
    for (int row = 0; row < kControlRows; ++row)
    {
        const char* key = row < 10 ? ::kControlRows[row].label : (row == 10 ? "[RESET_CONTROLS]" : "[JOYPAD_STATE]");
        int code = 0;
        const char* label = Text(key, &code);
        if (label == nullptr)
            return code;
        const float x = row < 5 ? -0.9f : 0.1f;
        const float y = 0.3f - 0.1f * static_cast<float>(row < 5 ? row : row - 5);
        const bool wide = row >= 10;
        if (SetupText(&m_pControlLabels[row], label, wide ? 30.0f : 20.0f, x,
                      row == 10 ? -0.4f : (row == 11 ? -0.55f : y), kDepth, wide, 0) != 0)
        {
            GELog("KGameMenus::SetupText failed");
            return 177;
        }
        m_pControlLabels[row]->SetColor(200, 200, 200, 255);
        if (wide)
            continue;
        if (SetupText(&m_pControlValues[row], "", 20.0f, x + 0.6f, y, kDepth, false, 16) != 0)
        {
            GELog("KGameMenus::SetupText failed");
            return 177;
        }
        ShowPadButton(row, false);
    }
    static const char* const kOnOff[2] = {"[GAME_OPTIONS_ON]", "[GAME_OPTIONS_OFF]"};
    for (int k = 0; k < 2; ++k)
    {
        int code = 0;
        const char* word = Text(kOnOff[k], &code);
        if (word == nullptr)
            return code;
        if (SetupText(&m_pJoypadOnOff[k], word, 30.0f, 0.0f, -0.65f, kDepth, true, 0) != 0)
        {
            GELog("KGameMenus::SetupText failed");
            return 177;
        }
    }
    m_pJoypadOnOff[0]->SetColor(20, 200, 20, 255);
    m_pJoypadOnOff[1]->SetColor(200, 20, 20, 255);
    m_pJoypadOnOff[0]->Show(gKestraneGlobals.prefs.joypadEnabled);
    m_pJoypadOnOff[1]->Show(!gKestraneGlobals.prefs.joypadEnabled);
    if (int result = SetupPageTitle("[OPTIONS_JOYPAD]", 0.5f))
        return result;
    m_nControlSelection = 0;
    m_bWaitingForInput = 0;
    GEKeyboardManager::Reset();
    return 0;
}

int KGameMenus::Handle_OptionsJoypad()
{
    if (m_bWaitingForInput != 0)
        ColourRows(m_pControlLabels, kControlRows, m_nControlSelection, 120, 120, 120, 20, 255, 20);
    else
        ColourRows(m_pControlLabels, kControlRows, m_nControlSelection, 120, 120, 120, 255, 255, 255);
    KGamePreferences& prefs = gKestraneGlobals.prefs;

    if (m_bWaitingForInput != 0)
    {
        int button = 0;
        if (gKestraneGlobals.pad == nullptr || !gKestraneGlobals.pad->GetClickedButton(&button))
            return 0;
        const int selected = ::kControlRows[m_nControlSelection].control;
        for (int row = 0; row < 10; ++row)
        {
            const int control = ::kControlRows[row].control;
            if (control == selected || prefs.padButtons[control] != button)
                continue;
            prefs.padButtons[control] = kPadButtonUnbound;
            ShowPadButton(row, true);
        }
        prefs.padButtons[selected] = button;
        ShowPadButton(m_nControlSelection, false);
        m_bWaitingForInput = 0;
        GEKeyboardManager::Reset();
        return 0;
    }

    MoveSelection(m_nControlSelection, kControlRows);
    if (KeyClicked(203) && m_nControlSelection >= 5 && m_nControlSelection < 10)
        m_nControlSelection -= 5;
    else if (KeyClicked(205) && m_nControlSelection < 5)
        m_nControlSelection += 5;
    if (m_bValidate != 0)
    {
        if (m_nControlSelection < 10)
        {
            m_pControlValues[m_nControlSelection]->SetText("???");
            m_pControlValues[m_nControlSelection]->SetColor(200, 20, 20, 255);
            m_bWaitingForInput = 1;
        }
        else if (m_nControlSelection == 10)
        {
            for (int control = 0; control < KCONTROL_COUNT; ++control)
                prefs.padButtons[control] = kControls[control].defaultPadButton;
            for (int row = 0; row < 10; ++row)
                ShowPadButton(row, false);
        }
        else
        {
            prefs.joypadEnabled = !prefs.joypadEnabled;
            if (gKestraneGlobals.pad != nullptr)
                gKestraneGlobals.pad->enabled = prefs.joypadEnabled ? 1 : 0;
            m_pJoypadOnOff[0]->Show(prefs.joypadEnabled);
            m_pJoypadOnOff[1]->Show(!prefs.joypadEnabled);
        }
        return 0;
    }
    if (PadClicked(0) || m_bBack != 0)
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    return 0;
}
