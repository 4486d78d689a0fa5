// The game's registry preferences.
#include "app/KGamePreferences.h"

#include "Foundation/GELog.h"
#include "Foundation/GERegistryManager.h"
#include "World/GEActorLighting.h"

#include <string>

const KControlInfo kControls[KCONTROL_COUNT] = {
    {"FORWARD", 200, -1},        {"BACKWARD", 208, -1},     {"LEFT", 203, -1},           {"RIGHT", 205, -1},
    {"JUMP_HBLOW", 56, 0},       {"HIDE_BLOCK", 42, 1},     {"ACTION_KICK_TALK", 57, 2}, {"SKILL_LOCKTARGET", 201, 7},
    {"CHANGE_TARGET", 209, 5},   {"CHANGE_WEAPON", 207, 4}, {"SEATHE_WEAPON", 199, 6},   {"RESET_CAMERA", 21, 12},
    {"TOGGLE_INVENTORY", 15, 8}, {"CROUCH_LBLOW", 29, 3},   {"TOGGLE_VIEW", 20, 10},     {"WALK", 54, 3},
};

const char* const kPreferencesKey = "Software\\Belmora Edition\\Kestrane";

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

// Keeps the first failure and goes on, so one bad value does not stop the others from being written.
void Keep(int& first, int code)
{
    if (first == 0 && code != 0)
        first = code;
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
    if (const int code = registry.SetDirectory(kPreferencesKey); code != 0)
    {
        GELog("KGamePreferences::Load : GERegistryManager::SetDirectory failed for %s", kPreferencesKey);
        return code;
    }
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
    GEHighlightObjects = showObjectsHighlights ? 1 : 0;
    registry.Close();
    return 0;
}

int KGamePreferences::Save() const
{
    GERegistryManager registry;
    if (const int code = registry.SetDirectory(kPreferencesKey); code != 0)
    {
        GELog("KGamePreferences::Save : GERegistryManager::SetDirectory failed for %s", kPreferencesKey);
        return code;
    }
    int first = 0;
    for (int i = 0; i < KCONTROL_COUNT; ++i)
        Keep(first, registry.SetInt(ValueName("CONTROL_", kControls[i].name).c_str(), controlKeys[i]));
    for (int i = 0; i < KCONTROL_COUNT; ++i)
        if (kControls[i].defaultPadButton >= 0)
            Keep(first, registry.SetInt(ValueName("JOYPAD_", kControls[i].name).c_str(), padButtons[i]));
    Keep(first, registry.SetBool("JOYPAD_ENABLED", joypadEnabled));
    Keep(first, registry.SetInt("SOUND_MUSIC_VOLUME", musicVolume));
    Keep(first, registry.SetInt("SOUND_FX_VOLUME", fxVolume));
    Keep(first, registry.SetInt("SOUND_FX_DIALOG", dialogVolume));
    Keep(first, registry.SetBool("GAME_SHOW_SUBTITLES", showSubtitles));
    Keep(first, registry.SetBool("GAME_SHOW_BLOOD", showBlood));
    Keep(first, registry.SetBool("GAME_SHOW_CONTEXTUAL_HELP", showContextualHelp));
    Keep(first, registry.SetBool("GAME_SHOW_OBJECTS_HIGHLIGHTS", showObjectsHighlights));
    registry.Close();
    if (first != 0)
        GELog("KGamePreferences::Save : a value of %s could not be written (%d)", kPreferencesKey, first);
    return first;
}
