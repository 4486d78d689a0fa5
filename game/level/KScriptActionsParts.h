// What the script actions' files share (internal to KScriptActions*.cpp): each file installs its handlers
// in the dispatch table by action number (group 1).
#pragma once

#include "level/KControllerScript.h"
#include "level/KScriptSupport.h"

#include <cstddef>

namespace kscript
{
/// One action of group 1: its number and its handler.
struct ActionEntry
{
    int number;
    KScriptHandler handler;
};

template <size_t N> void Install(KScriptHandler* entries, const ActionEntry (&actions)[N])
{
    for (const ActionEntry& action : actions)
        entries[action.number] = action.handler;
}

/// The character named by the item's text field index; null after logging notFound (a format taking the name).
KPerso* NamedPerso(const GEScenarioScript& item, int index, const char* notFound);

/// Placing, turning and walking the owner (KScriptActionsMoves.cpp).
void InstallMoveActions(KScriptHandler* entries);
/// Characters and objects: visibility, orders, states, inventories, flags, vision (KScriptActionsCharacters.cpp).
void InstallCharacterActions(KScriptHandler* entries);
/// The scenario itself: chapters, events, flags, waits, the level's restart and the game's end
/// (KScriptActionsScenario.cpp).
void InstallScenarioActions(KScriptHandler* entries);
/// The player and the world around: dialogs, the hero's input, cameras, fades, movies, sounds, the
/// inventory screen, triggers and dummies (KScriptActionsWorld.cpp).
void InstallWorldActions(KScriptHandler* entries);
} // namespace kscript
