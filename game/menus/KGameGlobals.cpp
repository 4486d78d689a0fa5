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
int RefreshGameContextHelp()
{
    KFxContextHelp* help = gKestraneApp->m_pContextHelp;
    return help != nullptr ? help->UpdateTextsFromCurrentConfig() : 0;
}
} // namespace

KGameGlobals::KGameGlobals()
    : prefs(KestraneApp::Instance().m_prefs), language(KestraneApp::Instance().m_language),
      pendingLoad(KestraneApp::Instance().m_loadFileName), pendingSave(KestraneApp::Instance().m_saveFileName),
      levelToStart(KestraneApp::Instance().m_levelName), currentLevel(KestraneApp::Instance().m_levelName),
      skipIntro(KestraneApp::Instance().m_bIntroPlayed), menusFromGame(KestraneApp::Instance().m_bInGameMenu),
      keepInventory(KestraneApp::Instance().m_bKeepInventory), endOfGame(KestraneApp::Instance().m_bEndOfGame),
      highlightObjects(GEHighlightObjects), exitRequested(GEReinitRequested), exitCode(GEFullReload),
      savedDialogVolume(KestraneApp::Instance().m_savedMusicVolume), pad(KestraneApp::Instance().m_pPad),
      controllerInput(KestraneApp::Instance().m_pControllerInput),
      memoryCardPort(KestraneApp::Instance().m_memoryCardPort),
      memoryCardValue(KestraneApp::Instance().m_memoryCardValue), refreshContextHelp(RefreshGameContextHelp)
{
}

KGameGlobals gKestraneGlobals;

GEMusic* KGameGlobals::DialogMusic() const
{
    if (dialogMusic != nullptr)
        return dialogMusic;
    GEText* text = gKestraneApp->m_ptext;
    return text != nullptr ? dynamic_cast<GEMusic*>(text->GetDialogStream()) : nullptr;
}

void KGameGlobals::Reset()
{
    for (char** slot : {&language, &pendingLoad, &pendingSave, &levelToStart})
        KReplaceString(*slot, nullptr);
    prefs.SetDefaults();
    skipIntro = menusFromGame = keepInventory = endOfGame = exitRequested = 0;
    highlightObjects = 1;
    exitCode = 1; // the engine's default: the next re-initialisation releases first
    savedDialogVolume = 1.0f;
    pad = nullptr;
    controllerInput = nullptr;
    dialogMusic = nullptr;
    pendingSaveReplaces = 0;
    memoryCardPort = memoryCardValue = 0;
    refreshContextHelp = RefreshGameContextHelp;
}

void KRequestExit(int code)
{
    gKestraneApp->RequestReinitialize(code == 1);
}
