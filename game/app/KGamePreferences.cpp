// The game's registry preferences.
#include "app/KGamePreferences.h"

#include "Foundation/GELog.h"
#include "Foundation/GERegistryManager.h"
#include "World/GEActorLighting.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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

// The number a value holds, read as the registry's integers are: leading blanks, a sign and the digits that
// follow; whatever comes after them is ignored and a value without digits ("abc", "") reads as 0. False only
// for a number outside int, which the plain read would turn into any value at all.
bool PrefsParseNumber(const char* text, long& number)
{
    char* end = nullptr;
    errno = 0;
    number = std::strtol(text, &end, 10);
    if (end == text)
        number = 0;
    return errno == 0 && number >= INT_MIN && number <= INT_MAX;
}

// A value of the registry checked against its range: a missing one keeps the setting. One outside int or
// outside [low, high] is logged and the setting takes its default (written back with the next save of the
// preferences): a key code past 255 or a pad button past 32 would index the keyboard's and the pad's tables
// beyond their ends, and a volume step past 7 or below 0 would drive the voices above full volume or below
// silence.
void PrefsReadInRange(GERegistryManager& registry, const char* name, int& value, long low, long high, int fallback)
{
    char text[GERegistryManager::kValueSize];
    if (registry.GetString(name, text, sizeof text) != 0)
        return;
    long number = 0;
    if (!PrefsParseNumber(text, number))
    {
        GELog("KGamePreferences::Load : %s = \"%s\" lies outside int, the default %d is used", name, text, fallback);
        value = fallback;
        return;
    }
    if (number < low || number > high)
    {
        GELog("KGamePreferences::Load : %s = %ld is outside %ld to %ld, the default %d is used", name, number, low,
              high, fallback);
        value = fallback;
        return;
    }
    value = static_cast<int>(number);
}

// Key codes: 1 to 255, and 0 for an action the keyboard page left without a key. The four directions (no pad
// button) always hold a key: the page never takes theirs, so a 0 there is no choice of the player and their
// default comes back: a direction without a key would leave the hero unable to walk that way, with no page to
// give it back.
void PrefsReadKey(GERegistryManager& registry, const KControlInfo& control, int& value)
{
    PrefsReadInRange(registry, ValueName("CONTROL_", control.name).c_str(), value,
                     control.defaultPadButton >= 0 ? 0 : 1, 255, control.defaultKey);
}

// Pad buttons: 0 to 31, and 32 for a control bound to no button.
void PrefsReadPadButton(GERegistryManager& registry, const char* name, int& value, int fallback)
{
    PrefsReadInRange(registry, name, value, 0, kPadButtonUnbound, fallback);
}

void PrefsReadVolume(GERegistryManager& registry, const char* name, int& value, int fallback)
{
    PrefsReadInRange(registry, name, value, 0, 7, fallback);
}

// A switch is any number, non-zero: on (text without digits reads as 0: off).
void PrefsReadSwitch(GERegistryManager& registry, const char* name, bool& value, bool fallback)
{
    int number = value ? 1 : 0;
    PrefsReadInRange(registry, name, number, INT_MIN, INT_MAX, fallback ? 1 : 0);
    value = number != 0;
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
    const KGamePreferences defaults;
    for (int i = 0; i < KCONTROL_COUNT; ++i)
        PrefsReadKey(registry, kControls[i], controlKeys[i]);
    for (int i = 0; i < KCONTROL_COUNT; ++i)
        if (kControls[i].defaultPadButton >= 0)
            PrefsReadPadButton(registry, ValueName("JOYPAD_", kControls[i].name).c_str(), padButtons[i],
                               defaults.padButtons[i]);
    PrefsReadSwitch(registry, "JOYPAD_ENABLED", joypadEnabled, defaults.joypadEnabled);
    PrefsReadVolume(registry, "SOUND_MUSIC_VOLUME", musicVolume, defaults.musicVolume);
    PrefsReadVolume(registry, "SOUND_FX_VOLUME", fxVolume, defaults.fxVolume);
    PrefsReadVolume(registry, "SOUND_FX_DIALOG", dialogVolume, defaults.dialogVolume);
    PrefsReadSwitch(registry, "GAME_SHOW_SUBTITLES", showSubtitles, defaults.showSubtitles);
    PrefsReadSwitch(registry, "GAME_SHOW_BLOOD", showBlood, defaults.showBlood);
    PrefsReadSwitch(registry, "GAME_SHOW_CONTEXTUAL_HELP", showContextualHelp, defaults.showContextualHelp);
    PrefsReadSwitch(registry, "GAME_SHOW_OBJECTS_HIGHLIGHTS", showObjectsHighlights, defaults.showObjectsHighlights);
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
