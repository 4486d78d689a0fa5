// The interface's names for the hero's controls and the game application's values.
#include "interface/KGameControls.h"

#include "World/GEControllerInput.h"
#include "app/KestraneApp.h"

#include <cstring>

// This is a reference to the hero's table, so a binding changed through either name is seen
// through both.
KHeroControlBinding (&gKControls)[K_CONTROL_COUNT] = gHeroControls;
// Like the accessors below, this dereferences gKestraneApp unchecked, so the application must
// exist first; assigning through the result replaces the application's own pointer.
GEControllerInput*& gKControllerInput()
{
    return gKestraneApp->m_pControllerInput;
}
GEPad*& gKPad()
{
    return gKestraneApp->m_pPad;
}

int KControlIndex(const char* name)
{
    // strcmp needs a valid string, so a null name is answered here as not found.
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
    if (gKControllerInput() == nullptr || mode == nullptr)
        return false;
    // The stack holds mode indexes, so each goes through GetMode to reach the name to compare.
    for (int index : gKControllerInput()->GetStack())
        if (gKControllerInput()->GetMode(index).name == mode)
            return true;
    return false;
}

bool& gKShowContextualHelp()
{
    return gKestraneApp->m_prefs.showContextualHelp;
}
KPerso*& gKCurrentTarget()
{
    return gKestraneApp->m_pAimedPerso;
}

// A plain pointer, so it can be tested for null before the application exists.
GEApplication* gKApplication = nullptr; // KestraneApp::Create points it at the application
GEText*& gKText()
{
    return gKestraneApp->m_ptext;
}
GEScene*& gKLevelScene()
{
    return gKestraneApp->m_pMainScene;
}
GEScene*& gKInterfaceScene()
{
    return gKestraneApp->m_pInterfaceScene;
}
KFxContextHelp*& gKContextHelp()
{
    return gKestraneApp->m_pContextHelp;
}
char*& gKLevelName()
{
    return gKestraneApp->m_levelName;
}
