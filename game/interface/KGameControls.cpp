#include "interface/KGameControls.h"

#include "World/GEControllerInput.h"

#include <cstring>

KHeroControlBinding (&gKControls)[K_CONTROL_COUNT] = gHeroControls;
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
    KResetHeroControls();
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
KFxContextHelp* gKContextHelp = nullptr;
