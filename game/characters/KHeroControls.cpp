// KHeroControls: the hero's control bindings and their down, clicked and pressed-once rules.
#include "characters/KHeroControls.h"

#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GERegistryManager.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEPad.h"
#include "app/KestraneApp.h"

#include <string>

namespace
{
// Turns each hero control into key and pad queries. The table gHeroControls holds only a name and
// a row number per control; the codes live in the application's preferences, so a rebinding shows
// at the next query. KResetHeroControls and KReadHeroControls write through the same references
// that the queries read. All of this dereferences gKestraneApp, so the application must exist
// before a binding is read or written, though the table itself can be built earlier.
KGamePreferences& Prefs()
{
    return gKestraneApp->m_prefs;
}
} // namespace

// Returns a reference into the preferences, so assigning to key() rebinds the control. The index
// is not range-checked.
int32_t& KHeroControlBinding::key() const
{
    return Prefs().controlKeys[index];
}

int32_t& KHeroControlBinding::padButton() const
{
    return Prefs().padButtons[index];
}

// Pairs row i's name with i itself, so a control's place in the table equals its preference row:
// entry 3 is {kControls[3].name, 3}.
#define K_HERO_CONTROL(i)                                                                                              \
    {                                                                                                                  \
        kControls[i].name, i                                                                                           \
    }
KHeroControlBinding gHeroControls[K_CONTROL_COUNT] = {
    K_HERO_CONTROL(0),  K_HERO_CONTROL(1),  K_HERO_CONTROL(2),  K_HERO_CONTROL(3),
    K_HERO_CONTROL(4),  K_HERO_CONTROL(5),  K_HERO_CONTROL(6),  K_HERO_CONTROL(7),
    K_HERO_CONTROL(8),  K_HERO_CONTROL(9),  K_HERO_CONTROL(10), K_HERO_CONTROL(11),
    K_HERO_CONTROL(12), K_HERO_CONTROL(13), K_HERO_CONTROL(14), K_HERO_CONTROL(15),
};
#undef K_HERO_CONTROL
// With a seventeenth control the missing entry would be zero-filled: a null name and index 0,
// quietly sharing control 0's key.
static_assert(K_CONTROL_COUNT == 16);

void KResetHeroControls()
{
    for (int i = 0; i < K_CONTROL_COUNT; ++i)
    {
        gHeroControls[i].key() = kHeroControlDefaults[i].defaultKey;
        gHeroControls[i].padButton() = kHeroControlDefaults[i].defaultPadButton;
    }
}

void KReadHeroControls(GERegistryManager& registry)
{
    for (KHeroControlBinding& binding : gHeroControls)
    {
        int value = 0;
        // A stored value outside the device's range would index past the key or button arrays.
        if (registry.GetInt(("CONTROL_" + std::string(binding.name)).c_str(), &value) == 0 && value >= 0 &&
            value <= 255)
            binding.key() = value;
        // A control whose button is negative has no pad binding, and this test keeps the registry
        // from giving it one. For the others 32 is accepted and 33 leaves the earlier button.
        if (binding.padButton() >= 0 && registry.GetInt(("JOYPAD_" + std::string(binding.name)).c_str(), &value) == 0 &&
            value >= 0 && value <= 32)
            binding.padButton() = value;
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
    return GEKeyboardManager::IsKeyDown(gHeroControls[control].key());
}

bool KHeroKeyClicked(KHeroControl control)
{
    return GEKeyboardManager::IsKeyClicked(gHeroControls[control].key());
}

// The test for a negative button must come before the pad is asked, because -1 is no button
// number.
bool KHeroButtonDown(KHeroControl control)
{
    GEPad* pad = KHeroPad();
    return pad != nullptr && gHeroControls[control].padButton() >= 0 &&
           pad->IsButtonDown(gHeroControls[control].padButton());
}

bool KHeroButtonClicked(KHeroControl control)
{
    GEPad* pad = KHeroPad();
    return pad != nullptr && gHeroControls[control].padButton() >= 0 &&
           pad->IsButtonClicked(gHeroControls[control].padButton(), false);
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

// The key is asked first and a yes ends the query, so the pad is asked only when the key did not
// answer.
bool KHeroControlPressedOnce(KHeroControl control)
{
    if (GEKeyboardManager::IsKeyPressedOnce(gHeroControls[control].key(), true))
        return true;
    GEPad* pad = KHeroPad();
    return KHeroPadPresent() && pad != nullptr && gHeroControls[control].padButton() >= 0 &&
           pad->IsButtonPressedOnce(gHeroControls[control].padButton(), true);
}

// Latches key and button together, whichever of them triggered the action, since the caller is not
// told which it was.
void KHeroControlLatch(KHeroControl control)
{
    GEKeyboardManager::LatchKey(gHeroControls[control].key());
    GEPad* pad = KHeroPad();
    if (KHeroPadPresent() && pad != nullptr && gHeroControls[control].padButton() >= 0)
        pad->LatchButton(gHeroControls[control].padButton());
}
