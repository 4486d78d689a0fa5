// KHeroControls: the hero's control bindings and their down, clicked and pressed-once rules.
#include "characters/KHeroControls.h"

#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GERegistryManager.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEPad.h"

#include <string>

const KHeroControlBinding kHeroControlDefaults[K_CONTROL_COUNT] = {
    {"FORWARD", 200, -1},        {"BACKWARD", 208, -1},     {"LEFT", 203, -1},           {"RIGHT", 205, -1},
    {"JUMP_HBLOW", 56, 0},       {"HIDE_BLOCK", 42, 1},     {"ACTION_KICK_TALK", 57, 2}, {"SKILL_LOCKTARGET", 201, 7},
    {"CHANGE_TARGET", 209, 5},   {"CHANGE_WEAPON", 207, 4}, {"SEATHE_WEAPON", 199, 6},   {"RESET_CAMERA", 21, 12},
    {"TOGGLE_INVENTORY", 15, 8}, {"CROUCH_LBLOW", 29, 3},   {"TOGGLE_VIEW", 20, 10},     {"WALK", 54, 3},
};

KHeroControlBinding gHeroControls[K_CONTROL_COUNT] = {
    {"FORWARD", 200, -1},        {"BACKWARD", 208, -1},     {"LEFT", 203, -1},           {"RIGHT", 205, -1},
    {"JUMP_HBLOW", 56, 0},       {"HIDE_BLOCK", 42, 1},     {"ACTION_KICK_TALK", 57, 2}, {"SKILL_LOCKTARGET", 201, 7},
    {"CHANGE_TARGET", 209, 5},   {"CHANGE_WEAPON", 207, 4}, {"SEATHE_WEAPON", 199, 6},   {"RESET_CAMERA", 21, 12},
    {"TOGGLE_INVENTORY", 15, 8}, {"CROUCH_LBLOW", 29, 3},   {"TOGGLE_VIEW", 20, 10},     {"WALK", 54, 3},
};

void KResetHeroControls()
{
    for (int i = 0; i < K_CONTROL_COUNT; ++i)
        gHeroControls[i] = kHeroControlDefaults[i];
}

void KReadHeroControls(GERegistryManager& registry)
{
    for (KHeroControlBinding& binding : gHeroControls)
    {
        int value = 0;
        // A stored value outside the device's range would index past the key or button arrays.
        if (registry.GetInt(("CONTROL_" + std::string(binding.name)).c_str(), &value) == 0 && value >= 0 &&
            value <= 255)
            binding.key = value;
        if (binding.padButton >= 0 && registry.GetInt(("JOYPAD_" + std::string(binding.name)).c_str(), &value) == 0 &&
            value >= 0 && value <= 32)
            binding.padButton = value;
    }
}

GEPad* KHeroPad()
{
    GEMultiListNode* head = GEPadList.GetHead();
    return head != nullptr ? static_cast<GEPad*>(head->data) : nullptr;
}

bool KHeroPadPresent()
{
    return GENoPad == 0;
}

bool KHeroKeyDown(KHeroControl control)
{
    return GEKeyboardManager::IsKeyDown(gHeroControls[control].key);
}

bool KHeroKeyClicked(KHeroControl control)
{
    return GEKeyboardManager::IsKeyClicked(gHeroControls[control].key);
}

bool KHeroButtonDown(KHeroControl control)
{
    GEPad* pad = KHeroPad();
    return pad != nullptr && gHeroControls[control].padButton >= 0 &&
           pad->IsButtonDown(gHeroControls[control].padButton);
}

bool KHeroButtonClicked(KHeroControl control)
{
    GEPad* pad = KHeroPad();
    return pad != nullptr && gHeroControls[control].padButton >= 0 &&
           pad->IsButtonClicked(gHeroControls[control].padButton, false);
}

bool KHeroControlDown(KHeroControl control)
{
    return KHeroKeyDown(control) || (KHeroPadPresent() && KHeroButtonDown(control));
}

bool KHeroControlClicked(KHeroControl control)
{
    // Both are asked: a click query is what arms the click rule of each device.
    const bool key = KHeroKeyClicked(control);
    const bool button = KHeroPadPresent() && KHeroButtonClicked(control);
    return key || button;
}

bool KHeroControlPressedOnce(KHeroControl control)
{
    if (GEKeyboardManager::IsKeyPressedOnce(gHeroControls[control].key, true))
        return true;
    GEPad* pad = KHeroPad();
    return KHeroPadPresent() && pad != nullptr && gHeroControls[control].padButton >= 0 &&
           pad->IsButtonPressedOnce(gHeroControls[control].padButton, true);
}

void KHeroControlLatch(KHeroControl control)
{
    GEKeyboardManager::LatchKey(gHeroControls[control].key);
    GEPad* pad = KHeroPad();
    if (KHeroPadPresent() && pad != nullptr && gHeroControls[control].padButton >= 0)
        pad->LatchButton(gHeroControls[control].padButton);
}
