// The option pages of the game menus: options, sound, video, game options, keyboard and pad controls.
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
// Picture that CreateOptionsPage puts behind each page of these options.
constexpr const char* kOptionsPicture = "Datas\\Menu\\Options.qst";
// One seventh: turns a slider step of 0 to 7 into a volume of 0.0 to 1.0, so step 5 gives about
// 0.71.
constexpr float kVolumeScale = 0.14285715f;
// F5 and F9 are refused when the keyboard page waits for a key, so neither can be bound to a
// control there.
constexpr int kKeyF5 = 63;
constexpr int kKeyF9 = 67;

/// Rows of the keyboard page: label key and control (-1 for the reset row).
struct ControlRow
{
    const char* label;
    // Index into the preferences' controlKeys and padButtons and into kControls. A negative value
    // must be tested for before indexing.
    int control;
};
// The order is shared by two pages. The keyboard page shows all twelve rows; the pad page takes
// only the first ten and puts its own two rows after them, so [WALK] has no pad row. The reset row
// must stay last, because loops up to kBoundControlRows use each control as an index without
// testing it.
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
/// The keyboard page's columns: the first six bound rows on the left, the next five on the right.
constexpr int kControlColumn = 6;
// Eleven: the rows that have a control and a value text, which leaves out the reset row.
constexpr int kBoundControlRows = KGameMenus::kControlRows - 1;

/// The option page's rows: their label keys and heights.
struct OptionRow
{
    const char* label;
    float y;
};
// The order is the one the switch in Handle_Options expects: row 0 keyboard, 1 pad, 2 sound, 3
// game options. Moving a row here means moving its case there.
constexpr OptionRow kOptionRows[4] = {{"[OPTIONS_CONTROL]", -0.2f},
                                      {"[OPTIONS_JOYPAD]", -0.34f},
                                      {"[OPTIONS_SOUND]", -0.48f},
                                      {"[OPTIONS_GAME]", -0.62f}};

/// The sound page's sliders: the label and its height, the height of the steps 0-7 under it, and the volume of
/// the preferences the slider sets.
struct VolumeRow
{
    const char* label;
    float labelY;
    float digitY;
    // A pointer to the preference member, so that the page can load and store all three volumes in
    // one loop.
    int KGamePreferences::*volume;
};
// The order gives the index in m_Volumes, m_pSoundLabels and m_pDigits: dialogue, music, effects.
constexpr VolumeRow kVolumeRows[3] = {
    {"[DIALOG_VOLUME]", -0.2f, -0.3f, &KGamePreferences::dialogVolume},
    {"[MUSIC_VOLUME]", -0.4f, -0.5f, &KGamePreferences::musicVolume},
    {"[FX_VOLUME]", -0.6f, -0.7f, &KGamePreferences::fxVolume},
};

/// The game options page's on/off choices: the label, its height and the switch of the preferences it sets.
struct ChoiceRow
{
    const char* label;
    float y;
    bool KGamePreferences::*flag;
};
// The order gives the index in m_GameFlags. Row 3 must stay the object highlights, since
// Handle_OptionsGame copies m_GameFlags[3] to the game's highlight switch.
constexpr ChoiceRow kChoiceRows[4] = {
    {"[BLOOD]", -0.1f, &KGamePreferences::showBlood},
    {"[SUBTITLES]", -0.24f, &KGamePreferences::showSubtitles},
    {"[CONTEXTUAL_HELP]", -0.38f, &KGamePreferences::showContextualHelp},
    {"[OBJECT_HIGHLIGHTS]", -0.52f, &KGamePreferences::showObjectsHighlights},
};
// Index 0 is the "on" text and index 1 the "off" text, the reverse of the flag values: a flag of 1
// lights text 0. The pad page uses the same pair for its switch.
constexpr const char* kOnOff[2] = {"[GAME_OPTIONS_ON]", "[GAME_OPTIONS_OFF]"};

/// The scene of an option page with the options picture behind it; 0 or the failing step's code.
int CreateOptionsPage(KGameMenus& menus)
{
    if (const int code = menus.CreateScene(); code != 0)
        return code;
    return menus.CreateBackground(kOptionsPicture);
}

// A key code without a name gives an empty string instead of null, so the result can go straight
// to SetPageText, SetupRowText and the like.
const char* KeyName(int code)
{
    const char* name = GEKeyboardManager::GetKeyName(code);
    return name != nullptr ? name : "";
}

} // namespace

// --- Page 5, options --------------------------------------------------------------------------------------

int KGameMenus::Initialize_Options()
{
    if (const int code = CreateOptionsPage(*this); code != 0)
        return code;
    for (int i = 0; i < 4; ++i)
    {
        // A code of 0 means the text was made, so the colour can be set on it without a null test.
        // Any other code ends the page's set-up and goes back to the caller.
        if (const int code = SetupKeyText(&m_pOptionRows[i], kOptionRows[i].label, 40.0f, 0.0f, kOptionRows[i].y, true))
            return code;
        m_pOptionRows[i]->SetColor(200, 200, 200, 255);
    }
    // SetupPageTitle also makes the two-button legend. The selection is not reset here, unlike on
    // the sound page, so this set-up keeps the row the player last chose when a sub-page leads
    // back.
    if (int result = SetupPageTitle("[OPTIONS]", 0.3f))
        return result;
    return 0;
}

// Moves and colours the selection on every call, but acts on validate or back only after the first
// frame. The page opened or left is entered inside this call, through GoTo.
int KGameMenus::Handle_Options()
{
    // Pad buttons 14 and 12 are added to the down and up flags before MoveSelection, which works
    // from Up and Down.
    if (PadClicked(14))
        m_bDown = 1;
    if (PadClicked(12))
        m_bUp = 1;
    MoveSelection(m_nOptionSelection, 4);
    ColourRows(m_pOptionRows, 4, m_nOptionSelection, 120, 120, 120, 255, 255, 255);
    // GoToPage runs the handler once while it enters the page. Returning here keeps the press that
    // opened this page from choosing a row or leaving at once; the rows already have their colours
    // by then.
    if (m_bFirstFrame != 0)
        return 0;
    if (PadClicked(2) || PadClicked(11) || m_bValidate != 0)
    {
        // The clicks must be dropped before GoTo, because GoTo runs the next page's handler at
        // once. The game options page answers buttons 2 and 11 even on its first frame, so a click
        // still pending would flip its first choice.
        ResetPadButtons();
        // The cases follow the order of kOptionRows; the default is row 3, the game options. The
        // name passed to GoTo only serves its log line.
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
        // The option pages serve both the paused game and the front end, so back leads to the page
        // the player came from.
        if (gKestraneGlobals.menusFromGame() != 0)
            return GoTo(KGAMEMENUS_PAGE_IN_GAME, "KGAMEMENUS_PAGE_IN_GAME");
        return GoTo(KGAMEMENUS_PAGE_MAIN_PAGE, "KGAMEMENUS_PAGE_MAIN_PAGE");
    }
    return 0;
}

// --- Page 6, sound options --------------------------------------------------------------------------------

int KGameMenus::Initialize_OptionsSound()
{
    if (const int code = CreateOptionsPage(*this); code != 0)
        return code;
    for (int row = 0; row < 3; ++row)
    {
        const VolumeRow& slider = kVolumeRows[row];
        if (const int code = SetupKeyText(&m_pSoundLabels[row], slider.label, 20.0f, 0.0f, slider.labelY, true))
            return code;
        m_pSoundLabels[row]->SetColor(200, 200, 200, 255);
        for (int k = 0; k < 8; ++k)
        {
            // A one-character string for the step, '0' to '7'. Its size grows from 22 to 29 and
            // its x runs from -0.35 to 0.35 in steps of 0.1, so louder steps are larger and
            // further right.
            const char digit[2] = {static_cast<char>('0' + k), '\0'};
            if (const int code = SetupRowText(&m_pDigits[row][k], digit, 22.0f + static_cast<float>(k),
                                              -0.35f + 0.1f * static_cast<float>(k), slider.digitY, false, 0))
                return code;
            m_pDigits[row][k]->SetColor(120, 120, 120, 255);
        }
    }
    if (int result = SetupPageTitle("[OPTIONS_SOUND]", 0.3f))
        return result;
    m_nSoundSelection = 0;
    // The sliders work on this copy. It must be loaded before the first call of the handler, which
    // writes all three values back on each call and would otherwise overwrite the preferences with
    // old ones.
    for (int row = 0; row < 3; ++row)
        m_Volumes[row] = gKestraneGlobals.prefs().*kVolumeRows[row].volume;
    return 0;
}

// Changes take effect at once: each call copies the sliders to the preferences and on to the sound
// manager, so there is nothing to confirm or cancel on leaving. The colours are set before the
// input is read, so a change shows on the next call.
int KGameMenus::Handle_OptionsSound()
{
    ColourRows(m_pSoundLabels, 3, m_nSoundSelection, 120, 120, 120, 255, 255, 255);
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 8; ++k)
        {
            KFX3DText* digit = m_pDigits[row][k];
            if (digit == nullptr)
                continue;
            // Steps that are not chosen are dark grey. The chosen one is dark red at 0 and
            // otherwise goes from green towards yellow: step 1 gives (40, 130, 10), step 7 gives
            // (220, 190, 10), which still fits in a byte.
            if (k != m_Volumes[row])
                digit->SetColor(80, 80, 80, 255);
            else if (k == 0)
                digit->SetColor(120, 0, 0, 255);
            else
                digit->SetColor(static_cast<uint8_t>(30 * k + 10), static_cast<uint8_t>(10 * k + 120), 10, 255);
        }
    MoveSelection(m_nSoundSelection, 3);
    // Taken after MoveSelection, so that left and right change the row just moved to.
    int& value = m_Volumes[m_nSoundSelection];
    // Right raises and left lowers the step. Both stop at the ends, since only the digits 0 to 7
    // exist and kVolumeScale expects no more than 7.
    if (PadClicked(13) || KeyClicked(205))
        value = std::min(value + 1, 7);
    if (PadClicked(15) || KeyClicked(203))
        value = std::max(value - 1, 0);
    KGamePreferences& prefs = gKestraneGlobals.prefs();
    for (int row = 0; row < 3; ++row)
        prefs.*kVolumeRows[row].volume = m_Volumes[row];
    // Without a sound manager the preferences above are still updated; only the audible change is
    // left out.
    if (GESoundManager != nullptr)
    {
        (void)GESoundManager->SetMusicVolume(static_cast<float>(prefs.musicVolume) * kVolumeScale);
        (void)GESoundManager->SetSoundVolume(static_cast<float>(prefs.fxVolume) * kVolumeScale);
        (void)GESoundManager->SetDialogVolume(static_cast<float>(prefs.dialogVolume) * kVolumeScale);
    }
    // Validate and back do the same, as the volumes are already stored. The first-frame test keeps
    // the press that opened the page from closing it again.
    if (m_bFirstFrame == 0 && (PadClicked(0) || m_bBack != 0 || m_bValidate != 0))
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    return 0;
}

// --- Page 7, video options --------------------------------------------------------------------------------

int KGameMenus::Initialize_OptionsVideo()
{
    if (const int code = CreateOptionsPage(*this); code != 0)
        return code;
    // The title is a fixed text and not a key of the language file, so SetupPageTitle cannot be
    // used and the legend is made separately below.
    if (const int code = SetupRowText(&m_pPageTitle, "Video Options", 40.0f, 0.0f, 0.3f, true, 0))
        return code;
    return SetupLegend(2);
}

int KGameMenus::Handle_OptionsVideo()
{
    // Both clicks are read into locals first, because ResetPadButtons clears them and button 11 is
    // still needed for the test after it.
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
    if (const int code = CreateOptionsPage(*this); code != 0)
        return code;
    for (int i = 0; i < 4; ++i)
    {
        const ChoiceRow& choice = kChoiceRows[i];
        if (const int code = SetupKeyText(&m_pGameLabels[i], choice.label, 30.0f, 0.0f, choice.y, true))
            return code;
        m_pGameLabels[i]->SetColor(120, 120, 120, 255);
        // The label is centred on 0; "on" starts at 0.4 and "off" at 0.6 on the same line.
        // Handle_OptionsGame relies on this order when left means on and right means off.
        for (int k = 0; k < 2; ++k)
            if (const int code = SetupKeyText(&m_pOnOff[i][k], kOnOff[k], 30.0f, k == 0 ? 0.4f : 0.6f, choice.y, false))
                return code;
    }
    if (int result = SetupPageTitle("[OPTIONS_GAME]", 0.3f))
        return result;
    // The page edits this copy, and the preferences keep their old values until the player leaves
    // with back.
    for (int i = 0; i < 4; ++i)
        m_GameFlags[i] = gKestraneGlobals.prefs().*kChoiceRows[i].flag ? 1 : 0;
    m_nGameSelection = 0;
    return 0;
}

// Colours the choices from m_GameFlags, then applies the input to the selected one, so a change
// shows on the next call. Unlike the sound page, it stores nothing until the page is left.
int KGameMenus::Handle_OptionsGame()
{
    ColourRows(m_pGameLabels, 4, m_nGameSelection, 120, 120, 120, 255, 255, 255);
    for (int i = 0; i < 4; ++i)
    {
        // Both texts are coloured together, so a row with either one missing is skipped.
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
    // Left sets "on" and right sets "off" whatever the choice was before; repeating a direction
    // changes nothing.
    if (PadClicked(15) || KeyClicked(203))
        m_GameFlags[m_nGameSelection] = 1;
    if (PadClicked(13) || KeyClicked(205))
        m_GameFlags[m_nGameSelection] = 0;
    // The exclusive or keeps the flag at 0 or 1. This also runs on the first frame, so the page
    // that leads here must have cleared these clicks.
    if (PadClicked(2) || PadClicked(11))
        m_GameFlags[m_nGameSelection] ^= 1;
    if (m_bFirstFrame == 0 && (PadClicked(0) || m_bBack != 0))
    {
        for (int i = 0; i < 4; ++i)
            gKestraneGlobals.prefs().*kChoiceRows[i].flag = m_GameFlags[i] != 0;
        // The highlight switch is held apart from the preferences, so it has to be set as well for
        // the two to agree.
        gKestraneGlobals.highlightObjects() = m_GameFlags[3];
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    }
    return 0;
}

// --- Page 10, keyboard controls ---------------------------------------------------------------------------

int KGameMenus::Initialize_OptionsControl()
{
    if (const int code = CreateOptionsPage(*this); code != 0)
        return code;
    for (int row = 0; row < kControlRows; ++row)
    {
        // The leading :: picks the table of this file; without it the name means the class's row
        // count, 12, as in the loop above.
        const int control = ::kControlRows[row].control;
        const float x = row < kControlColumn ? -0.9f : 0.1f;
        // Each column starts again at 0.3 and goes down by 0.1: row 5 is at x -0.9, y -0.2, row 6
        // at x 0.1, y 0.3, and row 10 at y -0.1. The reset row ignores this height and stands at
        // -0.4, larger and centred.
        const float y = 0.3f - 0.1f * static_cast<float>(row < kControlColumn ? row : row - kControlColumn);
        const bool reset = control < 0;
        if (const int code = SetupKeyText(&m_pControlLabels[row], ::kControlRows[row].label, reset ? 30.0f : 20.0f, x,
                                          reset ? -0.4f : y, reset))
            return code;
        m_pControlLabels[row]->SetColor(200, 200, 200, 255);
        // The reset row gets no value text, so code that writes to m_pControlValues must keep to
        // the bound rows.
        if (reset)
            continue;
        if (const int code =
                SetupRowText(&m_pControlValues[row], KeyName(gKestraneGlobals.prefs().controlKeys[control]), 20.0f,
                             x + 0.6f, y, false, 16))
            return code;
        m_pControlValues[row]->SetColor(20, 200, 20, 255);
    }
    if (int result = SetupPageTitle("[OPTIONS_CONTROL]", 0.5f))
        return result;
    m_nControlSelection = 0;
    m_bWaitingForInput = 0;
    GEKeyboardManager::Reset();
    return 0;
}

// Works in two modes. While m_bWaitingForInput is set, the next accepted key goes to the selected
// row and navigation is not read; otherwise the player moves, starts a wait or resets the keys.
// Changes go to the preferences and the controller input at once, so leaving stores nothing.
int KGameMenus::Handle_OptionsControl()
{
    const uint8_t chosen = m_bWaitingForInput != 0 ? 20 : 255; // the row waiting for its key in green
    ColourRows(m_pControlLabels, kControlRows, m_nControlSelection, 120, 120, 120, chosen, 255, chosen);
    KGamePreferences& prefs = gKestraneGlobals.prefs();

    if (m_bWaitingForInput != 0)
    {
        int key = 0;
        // No key yet, or a refused one: the wait simply goes on at the next call.
        if (!GEKeyboardManager::GetClickedKey(&key) || key == kKeyF5 || key == kKeyF9)
            return 0;
        // A key of the four directions is refused like F5 and F9, and waiting goes on: the page has no row
        // to give a direction a key back, so taking its key would leave the hero without that direction (and
        // the preferences give a direction its default key again at the next start, which would then also
        // drive the action). The directions keep their keys; only the actions trade theirs.
        for (int control = KCONTROL_FORWARD; control <= KCONTROL_RIGHT; ++control)
            if (prefs.controlKeys[control] == key)
                return 0;
        // A wait starts only on a bound row and the selection cannot move during it, so this is a
        // valid index. Because the selected control is skipped below, giving a row the key it
        // already has changes nothing.
        const int selected = ::kControlRows[m_nControlSelection].control;
        // Every other control that held the key loses it, the ones the page does not list too (the camera's
        // reset), so that no key holds two controls; the page's rows show key 0's name in red.
        for (int control = 0; control < KCONTROL_COUNT; ++control)
            if (control != selected && prefs.controlKeys[control] == key)
                prefs.controlKeys[control] = 0;
        for (int row = 0; row < kBoundControlRows; ++row)
        {
            const int control = ::kControlRows[row].control;
            // Finds the rows to repaint by their key being 0 after the loop above. If the jump row
            // held the key now given to the walk row, jump is at 0 here and turns red. Rows that
            // had no key before are painted again with the same result.
            if (control == selected || prefs.controlKeys[control] != 0)
                continue;
            SetPageText(m_pControlValues[row], KeyName(0));
            m_pControlValues[row]->SetColor(200, 20, 20, 255);
            m_pControlValues[row]->SetUpdateFlags(0, 287);
        }
        prefs.controlKeys[selected] = key;
        SetPageText(m_pControlValues[m_nControlSelection], KeyName(key));
        m_pControlValues[m_nControlSelection]->SetColor(20, 200, 20, 255);
        m_pControlValues[m_nControlSelection]->SetUpdateFlags(0, 287);
        // Called once the old holders are cleared and the new key is stored, so the controller
        // input gets a table without the doubled key.
        KApplyControlKeys(gKestraneGlobals.controllerInput(), prefs.controlKeys);
        m_bWaitingForInput = 0;
        GEKeyboardManager::Reset();
        return 0;
    }

    MoveSelection(m_nControlSelection, kControlRows);
    // Left and right move by a column's height: from the reset row (under both columns) left is the left
    // column's last row, and right from that row is the reset row.
    if (KeyClicked(203) && m_nControlSelection >= kControlColumn)
        m_nControlSelection -= kControlColumn;
    else if (KeyClicked(205) && m_nControlSelection < kControlColumn)
        m_nControlSelection += kControlColumn;
    // Validate is tested before back and returns, so it wins when both come in the same frame.
    if (m_bValidate != 0)
    {
        if (::kControlRows[m_nControlSelection].control < 0)
        {
            // Restores every control, including the directions and others the page does not list;
            // the loop after it repaints only the listed rows.
            for (int control = 0; control < KCONTROL_COUNT; ++control)
                prefs.controlKeys[control] = kControls[control].defaultKey;
            for (int row = 0; row < kBoundControlRows; ++row)
            {
                SetPageText(m_pControlValues[row], KeyName(prefs.controlKeys[::kControlRows[row].control]));
                m_pControlValues[row]->SetColor(20, 200, 20, 255);
            }
            KApplyControlKeys(gKestraneGlobals.controllerInput(), prefs.controlKeys);
        }
        else
        {
            // Only the display changes here. The control keeps its old key in the preferences
            // until a new one is accepted.
            SetPageText(m_pControlValues[m_nControlSelection], "???");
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
    // Reads the preferences, so callers must store a new button before calling. The row must be
    // one with a control, as a control of -1 would index before the array.
    const int button = gKestraneGlobals.prefs().padButtons[::kControlRows[row].control];
    if (button == kPadButtonUnbound)
        SetPageText(text, "???");
    else
    {
        // No code is asked for, because a missing text is tolerated: the row then shows the number
        // alone. With the text "Button" and button 3 the line reads "Button 3"; snprintf cuts it
        // at 63 characters.
        const char* name = Text("[PAD_BUTTON_NAME]", nullptr);
        char line[64];
        std::snprintf(line, sizeof(line), "%s %d", name != nullptr ? name : "", button);
        SetPageText(text, line);
    }
    if (red)
        text->SetColor(200, 20, 20, 255);
    else
        text->SetColor(20, 200, 20, 255);
}

// Builds the pad page from the same label, value and selection members as the keyboard page, so
// only one of the two can be set up at a time.
int KGameMenus::Initialize_OptionsJoypad()
{
    if (const int code = CreateOptionsPage(*this); code != 0)
        return code;
    for (int row = 0; row < kPadRows; ++row)
    {
        // Rows 0 to 9 take their labels from the shared table. Rows 10 and 11 do not, since the
        // table's row 10 is a bound control, not the reset row.
        const char* key = row < 10 ? ::kControlRows[row].label : (row == 10 ? "[RESET_CONTROLS]" : "[JOYPAD_STATE]");
        const float x = row < 5 ? -0.9f : 0.1f;
        // Five rows to a column here, not six: row 4 is at x -0.9, y -0.1 and row 5 at x 0.1, y
        // 0.3. The two wide rows use -0.4 and -0.55 instead.
        const float y = 0.3f - 0.1f * static_cast<float>(row < 5 ? row : row - 5);
        const bool wide = row >= 10;
        if (const int code = SetupKeyText(&m_pControlLabels[row], key, wide ? 30.0f : 20.0f, x,
                                          row == 10 ? -0.4f : (row == 11 ? -0.55f : y), wide))
            return code;
        m_pControlLabels[row]->SetColor(200, 200, 200, 255);
        if (wide)
            continue;
        // Made empty, then filled and coloured by ShowPadButton, so the first display and later
        // changes share one format.
        if (const int code = SetupRowText(&m_pControlValues[row], "", 20.0f, x + 0.6f, y, false, 16))
            return code;
        ShowPadButton(row, false);
    }
    // Both texts stand at the same place under the switch's label; exactly one is shown, according
    // to joypadEnabled.
    for (int k = 0; k < 2; ++k)
        if (const int code = SetupKeyText(&m_pJoypadOnOff[k], kOnOff[k], 30.0f, 0.0f, -0.65f, true))
            return code;
    m_pJoypadOnOff[0]->SetColor(20, 200, 20, 255);
    m_pJoypadOnOff[1]->SetColor(200, 20, 20, 255);
    ShowPageText(m_pJoypadOnOff[0], gKestraneGlobals.prefs().joypadEnabled);
    ShowPageText(m_pJoypadOnOff[1], !gKestraneGlobals.prefs().joypadEnabled);
    if (int result = SetupPageTitle("[OPTIONS_JOYPAD]", 0.5f))
        return result;
    // The keyboard page uses these two as well. A waiting flag left set would make the first
    // handler call take input as a new binding.
    m_nControlSelection = 0;
    m_bWaitingForInput = 0;
    GEKeyboardManager::Reset();
    return 0;
}

// Has the same two modes as the keyboard page, but waits for a pad button. Only rows 0 to 9 can
// start a wait; row 10 restores the default buttons and row 11 switches the pad on or off.
int KGameMenus::Handle_OptionsJoypad()
{
    const uint8_t chosen = m_bWaitingForInput != 0 ? 20 : 255; // the row waiting for its key in green
    ColourRows(m_pControlLabels, kPadRows, m_nControlSelection, 120, 120, 120, chosen, 255, chosen);
    KGamePreferences& prefs = gKestraneGlobals.prefs();

    if (m_bWaitingForInput != 0)
    {
        int button = 0;
        if (gKestraneGlobals.pad() == nullptr || !gKestraneGlobals.pad()->GetClickedButton(&button))
        {
            // A wait that only a pad button could end would hold the player on this page for good when no
            // controller is attached (no key, click or pad leaves it): a keyboard key (Escape among them)
            // or the right mouse button ends the wait as on the keyboard page, and the row keeps its button.
            int key = 0;
            if (GEKeyboardManager::GetClickedKey(&key) || GEGlobalMouse.IsButtonClicked(GEMouse::kRight))
            {
                ShowPadButton(m_nControlSelection, false);
                m_bWaitingForInput = 0;
                GEKeyboardManager::Reset();
            }
            return 0;
        }
        const int selected = ::kControlRows[m_nControlSelection].control;
        for (int row = 0; row < 10; ++row)
        {
            const int control = ::kControlRows[row].control;
            if (control == selected || prefs.padButtons[control] != button)
                continue;
            // Must come before ShowPadButton, which reads the preferences to show the row as
            // unbound.
            prefs.padButtons[control] = kPadButtonUnbound;
            ShowPadButton(row, true);
        }
        prefs.padButtons[selected] = button;
        ShowPadButton(m_nControlSelection, false);
        m_bWaitingForInput = 0;
        GEKeyboardManager::Reset();
        return 0;
    }

    MoveSelection(m_nControlSelection, kPadRows);
    // Left and right move by a column's height, from the two centred rows under the columns too: left from
    // the reset row is the right column's first row, from the pad switch its second.
    if (KeyClicked(203) && m_nControlSelection >= 5)
        m_nControlSelection -= 5;
    else if (KeyClicked(205) && m_nControlSelection < 5)
        m_nControlSelection += 5;
    if (m_bValidate != 0)
    {
        if (m_nControlSelection < 10)
        {
            SetPageText(m_pControlValues[m_nControlSelection], "???");
            m_pControlValues[m_nControlSelection]->SetColor(200, 20, 20, 255);
            m_bWaitingForInput = 1;
        }
        else if (m_nControlSelection == 10)
        {
            // Every control gets its default button back, listed or not; the ten rows are then
            // redrawn from the preferences.
            for (int control = 0; control < KCONTROL_COUNT; ++control)
                prefs.padButtons[control] = kControls[control].defaultPadButton;
            for (int row = 0; row < 10; ++row)
                ShowPadButton(row, false);
        }
        else
        {
            // The preference changes even with no pad attached. When there is one, its own switch
            // follows at once, so the new state counts without leaving the page.
            prefs.joypadEnabled = !prefs.joypadEnabled;
            if (gKestraneGlobals.pad() != nullptr)
                gKestraneGlobals.pad()->enabled = prefs.joypadEnabled ? 1 : 0;
            ShowPageText(m_pJoypadOnOff[0], prefs.joypadEnabled);
            ShowPageText(m_pJoypadOnOff[1], !prefs.joypadEnabled);
        }
        return 0;
    }
    if (PadClicked(0) || m_bBack != 0)
        return GoTo(KGAMEMENUS_PAGE_GAME_OPTIONS, "KGAMEMENUS_PAGE_GAME_OPTIONS");
    return 0;
}
