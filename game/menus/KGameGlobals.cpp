// The application-wide values of the menus and the game's registry preferences.
#include "menus/KGameGlobals.h"

#include "Foundation/GELog.h"
#include "Foundation/GERegistryManager.h"
#include "Media/GESound.h"

#include <cstdio>
#include <cstring>
#include <string>

const KControlInfo kControls[KCONTROL_COUNT] = {
    {"FORWARD", 200, -1},        {"BACKWARD", 208, -1},     {"LEFT", 203, -1},           {"RIGHT", 205, -1},
    {"JUMP_HBLOW", 56, 0},       {"HIDE_BLOCK", 42, 1},     {"ACTION_KICK_TALK", 57, 2}, {"SKILL_LOCKTARGET", 201, 7},
    {"CHANGE_TARGET", 209, 5},   {"CHANGE_WEAPON", 207, 4}, {"SEATHE_WEAPON", 199, 6},   {"RESET_CAMERA", 21, 12},
    {"TOGGLE_INVENTORY", 15, 8}, {"CROUCH_LBLOW", 29, 3},   {"TOGGLE_VIEW", 20, 10},     {"WALK", 54, 3},
};

const char* const kPreferencesKey = "Software\\Belmora Edition\\Kestrane";

KGameGlobals gKestraneGlobals;

namespace
{
std::string ValueName(const char* prefix, const char* name)
{
    return std::string(prefix) + name;
}

void ReadInt(GERegistryManager& registry, const char* name, int& value)
{
    int read = 0;
    if (registry.GetInt(name, &read) == 0)
        value = read;
}

void ReadBool(GERegistryManager& registry, const char* name, bool& value)
{
    bool read = false;
    if (registry.GetBool(name, &read) == 0)
        value = read;
}
} // namespace

void KGamePreferences::SetDefaults()
{
    for (int i = 0; i < KCONTROL_COUNT; ++i)
    {
        controlKeys[i] = kControls[i].defaultKey;
        padButtons[i] = kControls[i].defaultPadButton;
    }
    joypadEnabled = true;
    musicVolume = 3;
    fxVolume = 7;
    dialogVolume = 7;
    showSubtitles = true;
    showBlood = true;
    showContextualHelp = true;
    showObjectsHighlights = true;
}

int KGamePreferences::Load()
{
    GERegistryManager registry;
    if (registry.SetDirectory(kPreferencesKey) != 0)
        return 0;
    for (int i = 0; i < KCONTROL_COUNT; ++i)
        ReadInt(registry, ValueName("CONTROL_", kControls[i].name).c_str(), controlKeys[i]);
    for (int i = 0; i < KCONTROL_COUNT; ++i)
        if (kControls[i].defaultPadButton >= 0)
            ReadInt(registry, ValueName("JOYPAD_", kControls[i].name).c_str(), padButtons[i]);
    ReadBool(registry, "JOYPAD_ENABLED", joypadEnabled);
    ReadInt(registry, "SOUND_MUSIC_VOLUME", musicVolume);
    ReadInt(registry, "SOUND_FX_VOLUME", fxVolume);
    ReadInt(registry, "SOUND_FX_DIALOG", dialogVolume);
    ReadBool(registry, "GAME_SHOW_SUBTITLES", showSubtitles);
    ReadBool(registry, "GAME_SHOW_BLOOD", showBlood);
    ReadBool(registry, "GAME_SHOW_CONTEXTUAL_HELP", showContextualHelp);
    ReadBool(registry, "GAME_SHOW_OBJECTS_HIGHLIGHTS", showObjectsHighlights);
    gKestraneGlobals.highlightObjects = showObjectsHighlights ? 1 : 0;
    registry.Close();
    return 0;
}

int KGamePreferences::Save() const
{
    GERegistryManager registry;
    if (registry.SetDirectory(kPreferencesKey) != 0)
        return 0;
    for (int i = 0; i < KCONTROL_COUNT; ++i)
        (void)registry.SetInt(ValueName("CONTROL_", kControls[i].name).c_str(), controlKeys[i]);
    for (int i = 0; i < KCONTROL_COUNT; ++i)
        if (kControls[i].defaultPadButton >= 0)
            (void)registry.SetInt(ValueName("JOYPAD_", kControls[i].name).c_str(), padButtons[i]);
    (void)registry.SetBool("JOYPAD_ENABLED", joypadEnabled);
    (void)registry.SetInt("SOUND_MUSIC_VOLUME", musicVolume);
    (void)registry.SetInt("SOUND_FX_VOLUME", fxVolume);
    (void)registry.SetInt("SOUND_FX_DIALOG", dialogVolume);
    (void)registry.SetBool("GAME_SHOW_SUBTITLES", showSubtitles);
    (void)registry.SetBool("GAME_SHOW_BLOOD", showBlood);
    (void)registry.SetBool("GAME_SHOW_CONTEXTUAL_HELP", showContextualHelp);
    (void)registry.SetBool("GAME_SHOW_OBJECTS_HIGHLIGHTS", showObjectsHighlights);
    registry.Close();
    return 0;
}

KGameGlobals::~KGameGlobals()
{
    Reset();
}

void KGameGlobals::Reset()
{
    for (char** slot : {&language, &pendingLoad, &pendingSave, &levelToStart, &currentLevel})
        KReplaceString(*slot, nullptr);
    prefs.SetDefaults();
    skipIntro = menusFromGame = keepInventory = endOfGame = exitRequested = 0;
    highlightObjects = 1;
    exitCode = 0;
    savedDialogVolume = 1.0f;
    pad = nullptr;
    controllerInput = nullptr;
    dialogMusic = nullptr;
    memoryCardPort = memoryCardValue = 0;
    refreshContextHelp = nullptr;
}

void KReplaceString(char*& slot, const char* text)
{
    delete[] slot;
    slot = nullptr;
    if (text == nullptr)
        return;
    const size_t length = std::strlen(text);
    slot = new char[length + 1];
    std::memcpy(slot, text, length + 1);
}

void KSetCurrentLanguage(const char* name)
{
    KReplaceString(gKestraneGlobals.language, name);
}

void KRequestExit(int code)
{
    GEPauseAllSounds();
    gKestraneGlobals.exitRequested = 1;
    gKestraneGlobals.exitCode = code;
}
