// Minimal version of the hero's registrations and the game sounds: the application's initialisation calls
// these four steps; their real work (the hero's state and mode callbacks, the controller file, the fixed
// sound slots and the combat music) is built in KestraneAppHero.cpp. This file takes no part in the build
// once that file exists (game/app/CMakeLists.txt).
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
    if (m_pControllerInput == nullptr)
        m_pControllerInput = new GEControllerInput(false);
    if (m_pHero != nullptr)
        m_pControllerInput->AddActor(m_pHero);
    return 0;
}
