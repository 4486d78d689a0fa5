// The player's keys applied to the input controller.
#include "menus/KControlBindings.h"

#include "World/GEControllerInput.h"

// Builds a 256-entry key map, identity except at the controls' default keys, and passes it to the
// controller.
void KBuildKeyTable(const int keys[KCONTROL_COUNT], int table[256])
{
    for (int k = 0; k < 256; ++k)
        table[k] = k;
    // Indexed by default key, so swapped bindings don't chain.
    for (int control = 0; control < KCONTROL_COUNT; ++control)
        table[kControls[control].defaultKey & 0xff] = keys[control];
}

void KApplyControlKeys(GEControllerInput* controller, const int keys[KCONTROL_COUNT])
{
    if (controller == nullptr)
        return;
    int table[256];
    KBuildKeyTable(keys, table);
    controller->RemapKeys(table);
}
