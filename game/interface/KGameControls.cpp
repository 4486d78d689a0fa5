#include "interface/KGameControls.h"

#include "World/GEControllerInput.h"

#include <cstring>

namespace
{
// Default keys (keyboard scan codes): arrows to move, then the action keys of the default keyboard layout.
constexpr KControlBinding kDefaults[K_CONTROL_COUNT] = {
    {"FORWARD", 0xC8, -1},
    {"BACKWARD", 0xD0, -1},
    {"LEFT", 0xCB, -1},
    {"RIGHT", 0xCD, -1},
    {"JUMP_HBLOW", 0x39, 0},
    {"HIDE_BLOCK", 0x2A, 1},
    {"ACTION_KICK_TALK", 0x1D, 2},
    {"SKILL_LOCKTARGET", 0x10, 3},
    {"CHANGE_TARGET", 0x0F, 4},
    {"CHANGE_WEAPON", 0x13, 5},
    {"SEATHE_WEAPON", 0x21, 6},
    {"RESET_CAMERA", 0x2E, 7},
    {"TOGGLE_INVENTORY", 0x17, 8},
    {"CROUCH_LBLOW", 0x2C, 9},
    {"TOGGLE_VIEW", 0x2F, 10},
    {"WALK", 0x36, 11},
};
} // namespace

KControlBinding gKControls[K_CONTROL_COUNT] = {
    kDefaults[0],  kDefaults[1],  kDefaults[2],  kDefaults[3],  kDefaults[4],  kDefaults[5],
    kDefaults[6],  kDefaults[7],  kDefaults[8],  kDefaults[9],  kDefaults[10], kDefaults[11],
    kDefaults[12], kDefaults[13], kDefaults[14], kDefaults[15],
};
GEControllerInput* gKControllerInput = nullptr;
GEPad* gKPad = nullptr;

int KControlIndex(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < K_CONTROL_COUNT; ++i)
        if (std::strcmp(gKControls[i].name, name) == 0)
            return i;
    return -1;
}

void KResetControls()
{
    for (int i = 0; i < K_CONTROL_COUNT; ++i)
        gKControls[i] = kDefaults[i];
}

bool KIsModeOpen(const char* mode)
{
    if (gKControllerInput == nullptr || mode == nullptr)
        return false;
    for (int index : gKControllerInput->GetStack())
        if (gKControllerInput->GetMode(index).name == mode)
            return true;
    return false;
}

bool gKShowContextualHelp = true;
void* gKCurrentTarget = nullptr;

GEApplication* gKApplication = nullptr;
GEText* gKText = nullptr;
GEScene* gKLevelScene = nullptr;
GEScene* gKInterfaceScene = nullptr;
const char* gKLevelName = "";
