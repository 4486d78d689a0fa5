// The hero's controller input in the game's tests, wired as KestraneStatic wires it
// (KestraneApp::InitializeGameController, KestraneApp::OnHandleControllers): built unregistered, so that it never
// sits in GEControllerList and the engine's controller pass never runs it; the application runs it itself each
// frame, after the registered controllers and before the chapter script. A fixture that registers it lets code
// find the hero's controller through the controller list, which the game's hero never is in.
#pragma once

#include "World/GEControllerInput.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"

namespace hero_controller_test
{
/// Builds the controller from the file, unregistered, makes it the application's (KestraneApp::
/// m_pControllerInput, which the interface's code reads) and (hero given) binds the hero's 28 mode callbacks on
/// it with KRegisterHeroModes, which makes it gHeroController and adds the hero to its actors, as the game's
/// start-up does. Null when the file cannot be loaded or a mode lacks; *result (when given) gets the code.
inline GEControllerInput* BuildHeroController(const char* file, KPerso* hero, int* result = nullptr)
{
    auto* controller = new GEControllerInput(false);
    int code = controller->Load(file);
    if (code == 0 && hero != nullptr)
        code = KRegisterHeroModes(controller, hero);
    if (result != nullptr)
        *result = code;
    if (code != 0)
    {
        delete controller;
        return nullptr;
    }
    gKestraneApp->m_pControllerInput = controller;
    return controller;
}

/// The application's step of the controller in a frame (after GEApplication::OnHandleControllers): its Handle.
inline int HandleHeroController(GEControllerInput* controller)
{
    return controller != nullptr ? controller->Handle() : 0;
}

/// Deletes the controller (the application owns it) and forgets it as the hero's and the application's.
inline void ReleaseHeroController(GEControllerInput*& controller)
{
    if (gHeroController == controller)
        gHeroController = nullptr;
    if (gKestraneApp->m_pControllerInput == controller)
        gKestraneApp->m_pControllerInput = nullptr;
    delete controller;
    controller = nullptr;
}
} // namespace hero_controller_test
