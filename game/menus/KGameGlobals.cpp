// The menus' names for the game application's values.
#include "menus/KGameGlobals.h"

#include "Foundation/GEApplication.h"
#include "Media/GEMusic.h"
#include "Media/GEText.h"
#include "World/GEActorLighting.h"
#include "app/KestraneApp.h"
#include "interface/KFxContextHelp.h"

namespace
{
// Default target of refreshContextHelp. It looks the help object up at each call, so it follows a
// help created or replaced later; with none present it returns 0, the same as having nothing to
// update.
int RefreshGameContextHelp()
{
    KFxContextHelp* help = gKestraneApp->m_pContextHelp;
    return help != nullptr ? help->UpdateTextsFromCurrentConfig() : 0;
}
} // namespace

// Only a function address is stored here. gKestraneApp must not be touched, since this constructor
// runs during static initialisation, before the application is made.
KGameGlobals::KGameGlobals() : refreshContextHelp(RefreshGameContextHelp) {}

KGamePreferences& KGameGlobals::prefs() const
{
    return gKestraneApp->m_prefs;
}
char*& KGameGlobals::language() const
{
    return gKestraneApp->m_language;
}
char*& KGameGlobals::pendingLoad() const
{
    return gKestraneApp->m_loadFileName;
}
char*& KGameGlobals::pendingSave() const
{
    return gKestraneApp->m_saveFileName;
}
char*& KGameGlobals::levelToStart() const
{
    return gKestraneApp->m_levelName;
}
// Shares its slot with levelToStart(): writing or freeing the string through one accessor changes
// what the other returns.
char*& KGameGlobals::currentLevel() const
{
    return gKestraneApp->m_levelName;
}
uint8_t& KGameGlobals::skipIntro() const
{
    return gKestraneApp->m_bIntroPlayed;
}
uint8_t& KGameGlobals::menusFromGame() const
{
    return gKestraneApp->m_bInGameMenu;
}
uint8_t& KGameGlobals::keepInventory() const
{
    return gKestraneApp->m_bKeepInventory;
}
uint8_t& KGameGlobals::endOfGame() const
{
    return gKestraneApp->m_bEndOfGame;
}
uint8_t& KGameGlobals::highlightObjects() const
{
    return GEHighlightObjects;
}
uint8_t& KGameGlobals::exitRequested() const
{
    return GEReinitRequested;
}
uint8_t& KGameGlobals::exitCode() const
{
    return GEFullReload;
}
float& KGameGlobals::savedDialogVolume() const
{
    return gKestraneApp->m_savedMusicVolume;
}
GEPad*& KGameGlobals::pad() const
{
    return gKestraneApp->m_pPad;
}
GEControllerInput*& KGameGlobals::controllerInput() const
{
    return gKestraneApp->m_pControllerInput;
}
int32_t& KGameGlobals::memoryCardPort() const
{
    return gKestraneApp->m_memoryCardPort;
}
int32_t& KGameGlobals::memoryCardValue() const
{
    return gKestraneApp->m_memoryCardValue;
}

KGameGlobals gKestraneGlobals;

// An explicitly set dialogMusic wins over the texts' stream. The result is null when there is no
// text object, or when its stream is not a GEMusic, so callers must check it.
GEMusic* KGameGlobals::DialogMusic() const
{
    if (dialogMusic != nullptr)
        return dialogMusic;
    GEText* text = gKestraneApp->m_ptext;
    return text != nullptr ? dynamic_cast<GEMusic*>(text->GetDialogStream()) : nullptr;
}

// Needs a live gKestraneApp, as nearly every accessor goes through it.
void KGameGlobals::Reset()
{
    // currentLevel() is left out because levelToStart() already clears that same slot.
    for (char** slot : {&language(), &pendingLoad(), &pendingSave(), &levelToStart()})
        KReplaceString(*slot, nullptr);
    prefs().SetDefaults();
    skipIntro() = menusFromGame() = keepInventory() = endOfGame() = exitRequested() = 0;
    highlightObjects() = 1;
    exitCode() = 1;             // the engine's default: the next re-initialisation releases first
    savedDialogVolume() = 0.0f; // the value at the program's start
    // Only the pointers are dropped; the pad, controller input and music objects are not deleted
    // here.
    pad() = nullptr;
    controllerInput() = nullptr;
    dialogMusic = nullptr;
    pendingSaveReplaces = 0;
    memoryCardPort() = memoryCardValue() = 0;
    refreshContextHelp = RefreshGameContextHelp;
}

void KRequestExit(int code)
{
    // Only 1 passes true; 0 and every other code pass false.
    gKestraneApp->RequestReinitialize(code == 1);
}
