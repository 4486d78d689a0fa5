// The interface's names for the game application's values.
#include "interface/KGameControls.h"

#include "World/GEControllerInput.h"
#include "app/KestraneApp.h"

#include <cstring>

namespace
{
KGamePreferences& Prefs()
{
    return KestraneApp::Instance().m_prefs;
}

KControlBinding Binding(int i)
{
    return {kControls[i].name, Prefs().controlKeys[i], Prefs().padButtons[i]};
}
} // namespace

KControlBinding gKControls[K_CONTROL_COUNT] = {
    Binding(0), Binding(1), Binding(2),  Binding(3),  Binding(4),  Binding(5),  Binding(6),  Binding(7),
    Binding(8), Binding(9), Binding(10), Binding(11), Binding(12), Binding(13), Binding(14), Binding(15),
};
GEControllerInput*& gKControllerInput = KestraneApp::Instance().m_pControllerInput;
GEPad*& gKPad = KestraneApp::Instance().m_pPad;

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
    {
        Prefs().controlKeys[i] = kControls[i].defaultKey;
        Prefs().padButtons[i] = kControls[i].defaultPadButton;
    }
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

bool& gKShowContextualHelp = KestraneApp::Instance().m_prefs.showContextualHelp;
void* gKCurrentTarget = nullptr;

GEApplication* gKApplication = &KestraneApp::Instance();
GEText*& gKText = KestraneApp::Instance().m_ptext;
GEScene*& gKLevelScene = KestraneApp::Instance().m_pMainScene;
GEScene*& gKInterfaceScene = KestraneApp::Instance().m_pInterfaceScene;
char*& gKLevelName = KestraneApp::Instance().m_levelName;
