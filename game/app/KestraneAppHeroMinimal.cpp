// Minimal version of the hero's registrations and the game sounds: the application's initialisation calls
// these four steps; their real work (the hero's state and mode callbacks, the controller file, the fixed
// sound slots and the combat music) is built in KestraneAppHero.cpp. This file takes no part in the build
// once that file exists (game/app/CMakeLists.txt).
#include "Foundation/GELog.h"
#include "World/GEControllerInput.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"

int KestraneApp::InitializeSoundsAndMusics()
{
    return 0;
}

int KestraneApp::ReleaseSoundsAndMusics()
{
    m_pCombatHard = nullptr;
    return 0;
}

int KestraneApp::InitializeTivaudCallbacks()
{
    return 0;
}

int KestraneApp::InitializeGameController()
{
    if (GEFullReload == 0)
        return 0;
    if (m_pControllerInput == nullptr)
    {
        const char* file = GENoPad ? "Datas\\Controllers\\PersoKeyboard.ctl" : "Datas\\Controllers\\PersoPad.ctl";
        m_pControllerInput = new GEControllerInput(false);
        if (const int code = m_pControllerInput->Load(file); code != 0)
        {
            GELog("KControllerInput::Load failed using filename %s", file);
            return code;
        }
    }
    if (m_pHero != nullptr)
        m_pControllerInput->AddActor(m_pHero);
    return 0;
}
