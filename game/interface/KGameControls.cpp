// The interface's names for the hero's controls and the game application's values.
#include "interface/KGameControls.h"

#include "World/GEControllerInput.h"
#include "app/KestraneApp.h"

#include <cstring>

KHeroControlBinding (&gKControls)[K_CONTROL_COUNT] = gHeroControls;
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

bool& gKShowContextualHelp = KestraneApp::Instance().m_prefs.showContextualHelp;
KPerso*& gKCurrentTarget = KestraneApp::Instance().m_pAimedPerso;

GEApplication* gKApplication = &KestraneApp::Instance();
GEText*& gKText = KestraneApp::Instance().m_ptext;
GEScene*& gKLevelScene = KestraneApp::Instance().m_pMainScene;
GEScene*& gKInterfaceScene = KestraneApp::Instance().m_pInterfaceScene;
KFxContextHelp*& gKContextHelp = KestraneApp::Instance().m_pContextHelp;
char*& gKLevelName = KestraneApp::Instance().m_levelName;
