// The game's registry preferences: a value reads as the registry's integers do (its leading number, 0 when it
// has no digits), then is checked against its range; a value outside int or outside its range is logged and
// replaced by its default, which the next save writes back.
#include "app/KGamePreferences.h"

#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/Foundation/TempRegistry.h"
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
struct PREFERENCE_VALUE_CASE
{
    const char* name;
    const char* stored;
    int expected; // the setting after the load
    bool logged;  // the value is reported as bad
};

int PreferenceValueOf(const KGamePreferences& prefs, const std::string& name)
{
    for (int i = 0; i < KCONTROL_COUNT; ++i)
    {
        if (name == std::string("CONTROL_") + kControls[i].name)
            return prefs.controlKeys[i];
        if (name == std::string("JOYPAD_") + kControls[i].name)
            return prefs.padButtons[i];
    }
    if (name == "SOUND_MUSIC_VOLUME")
        return prefs.musicVolume;
    if (name == "SOUND_FX_VOLUME")
        return prefs.fxVolume;
    if (name == "SOUND_FX_DIALOG")
        return prefs.dialogVolume;
    if (name == "JOYPAD_ENABLED")
        return prefs.joypadEnabled ? 1 : 0;
    if (name == "GAME_SHOW_SUBTITLES")
        return prefs.showSubtitles ? 1 : 0;
    if (name == "GAME_SHOW_BLOOD")
        return prefs.showBlood ? 1 : 0;
    return -1000;
}
} // namespace

TEST(KGamePreferencesRanges, BadValuesAreLoggedAndReplacedByTheirDefaults)
{
    const PREFERENCE_VALUE_CASE cases[] = {
        // Values read as their leading number, 0 without digits.
        {"CONTROL_WALK", "", 0, false},
        // Key codes: 1 to 255; 0 only for a control the keyboard page can leave unbound (not a direction).
        {"CONTROL_FORWARD", "99999", 200, true},
        {"CONTROL_BACKWARD", "-1", 208, true},
        {"CONTROL_LEFT", "abc", 203, true}, // reads as 0, which no direction may hold
        {"CONTROL_RIGHT", "0", 205, true},
        {"CONTROL_JUMP_HBLOW", "57", 57, false},
        {"CONTROL_HIDE_BLOCK", "0", 0, false},
        {"CONTROL_ACTION_KICK_TALK", "256", 57, true},
        {"CONTROL_SKILL_LOCKTARGET", "0x10", 0, false},
        {"CONTROL_CHANGE_TARGET", "1e3", 1, false},
        {"CONTROL_CHANGE_WEAPON", "abc", 0, false},
        {"CONTROL_SEATHE_WEAPON", " 255 ", 255, false},
        {"CONTROL_RESET_CAMERA", "12abc", 12, false},
        {"CONTROL_TOGGLE_INVENTORY", "99999999999999999999", 15, true},
        // Pad buttons: 0 to 31, and 32 for none.
        {"JOYPAD_JUMP_HBLOW", "32", 32, false},
        {"JOYPAD_HIDE_BLOCK", "33", 1, true},
        {"JOYPAD_ACTION_KICK_TALK", "-2", 2, true},
        // Volume steps 0 to 7.
        {"SOUND_MUSIC_VOLUME", "100000", 3, true},
        {"SOUND_FX_VOLUME", "-50", 7, true},
        {"SOUND_FX_DIALOG", "0", 0, false},
        // Switches: any number (non-zero is on); text without digits reads as 0.
        {"JOYPAD_ENABLED", "0", 0, false},
        {"GAME_SHOW_SUBTITLES", "yes", 0, false},
        {"GAME_SHOW_BLOOD", "2", 1, false},
    };
    TempRegistry registry;
    for (const PREFERENCE_VALUE_CASE& c : cases)
        ASSERT_TRUE(platform::RegistrySetString(kPreferencesKey, c.name, c.stored)) << c.name;

    KGamePreferences prefs;
    LogCapture log;
    ASSERT_EQ(prefs.Load(), 0);
    for (const PREFERENCE_VALUE_CASE& c : cases)
    {
        EXPECT_EQ(PreferenceValueOf(prefs, c.name), c.expected) << c.name << " = \"" << c.stored << "\"";
        bool reported = false;
        for (const std::string& line : log.Texts())
            if (line.find(std::string("KGamePreferences::Load : ") + c.name + " ") != std::string::npos)
                reported = true;
        EXPECT_EQ(reported, c.logged) << c.name << " = \"" << c.stored << "\"";
    }

    // The defaults replace the bad values in the registry with the next save.
    ASSERT_EQ(prefs.Save(), 0);
    platform::RegistryReload();
    std::string text;
    ASSERT_TRUE(platform::RegistryGetString(kPreferencesKey, "CONTROL_LEFT", text));
    EXPECT_EQ(text, "203");
    ASSERT_TRUE(platform::RegistryGetString(kPreferencesKey, "SOUND_MUSIC_VOLUME", text));
    EXPECT_EQ(text, "3");
    KGamePreferences again;
    LogCapture quiet;
    ASSERT_EQ(again.Load(), 0);
    for (const std::string& line : quiet.Texts())
        EXPECT_EQ(line.find("KGamePreferences::Load : "), std::string::npos) << line;
}
