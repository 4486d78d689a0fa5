// KestraneApp: the three registration steps of the game initialisation that bind the game's behaviour to the
// engine (the hero's state callbacks, his control modes, the game's sounds and combat music) and their
// release.
#include "Foundation/GEApplication.h"
#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GELog.h"
#include "Media/GEMusic.h"
#include "Media/GESound.h"
#include "World/GEControllerInput.h"
#include "app/KGameSounds.h"
#include "app/KestraneApp.h"
#include "characters/KDamageSpherePair.h"
#include "characters/KHeroModes.h"
#include "characters/KHeroStateTable.h"
#include "characters/KPerso.h"
#include "characters/KPersoIA.h"
#include "menus/KControlBindings.h"

namespace
{
constexpr const char* kPadControllerFile = "Datas\\Controllers\\PersoPad.ctl";
constexpr const char* kKeyboardControllerFile = "Datas\\Controllers\\PersoKeyboard.ctl";
} // namespace

int KestraneApp::InitializeTivaudCallbacks()
{
    // An in-place re-initialisation keeps the registrations.
    if (GEFullReload == 0)
        return 0;
    KDamageSpherePair* pairs[4] = {};
    if (int result = KBuildHeroSpherePairs(m_pHero, pairs))
        return result;
    return KRegisterHeroStateRows(m_pHero, m_pDisguisePerso, pairs, kHeroStateRows, kHeroStateRowCount);
}

int KestraneApp::InitializeGameController()
{
    if (GEFullReload == 0)
        return 0;
    // Made once per process, while no game was initialised yet; a controller left by an earlier attempt that
    // failed after making it is kept (a second one would leak it). A game initialised once without a controller
    // (its load failed) would have the modes registered on none: that is refused.
    if (m_pControllerInput == nullptr)
    {
        if (m_bGameInitialized != 0)
        {
            GELog("KestraneApp::InitializeGameController : no input controller after the first initialisation");
            return K_GAME_FAILURE;
        }
        // Chosen once per process: the pad's bindings when game-controller set-up succeeded.
        const char* file = GENoPad == 0 ? kPadControllerFile : kKeyboardControllerFile;
        m_pControllerInput = new GEControllerInput(false);
        if (int result = m_pControllerInput->Load(file))
        {
            GELog("KControllerInput::Load failed using filename %s", file);
            delete m_pControllerInput;
            m_pControllerInput = nullptr;
            return result;
        }
    }
    // The controller's keyboard stimuli listen to the keys the player bound (the menus re-aim them whenever
    // a binding changes).
    KApplyControlKeys(m_pControllerInput, m_prefs.controlKeys);
    // The controller outlives the level and its hero: it serves the hero of this level only. Adding each
    // level's hero to the heroes of the levels before would leave it driving heroes already deleted.
    m_pControllerInput->m_Actors.RemoveAll();
    return KRegisterHeroModes(m_pControllerInput, m_pHero);
}

int KestraneApp::InitializeSoundsAndMusics()
{
    if (GEFullReload == 0)
        return 0;
    ZPX_NODE* heroNode = m_pHero != nullptr ? m_pHero->GetTopNode() : nullptr;
    for (int i = 0; i < kGameSoundCount; ++i)
    {
        const KGameSoundSlot& slot = kGameSoundSlots[i];
        auto* sound = new GESound(true);
        m_pGameSounds[i] = sound;
        sound->startFrame = 0;
        sound->randomPeriod = 0;
        sound->externalStart = 1;
        sound->startFade = 1000.0f;
        sound->endFade = 1500.0f;
        sound->is3D = slot.is3D;
        sound->loop = slot.loop;
        sound->volume = slot.volume;
        // Loaded with the hero's node: its sound node hangs under the hero and sounds where he stands.
        if (int result = sound->Load(slot.file, heroNode))
        {
            GELog("KestraneApp::InitializeSoundsAndMusics : GESound::Load failed for file %s", slot.file);
            return result;
        }
        // The load names every slot after the hero's node, so all 25 would answer to the hero's name and the
        // hero's callbacks, which play these sounds by their wave's name ("Scr_GenLp.wav", "Door_open.wav",
        // the landings...), would find none of them and stay silent: each slot is renamed after its wave.
        sound->SetName(KFileTitle(slot.file));
    }
    m_pCombatHard = new GEMusic(true);
    if (int result = m_pCombatHard->Load(kCombatMusicFile, true, kCombatMusicVolume, true))
    {
        GELog("KestraneApp::InitializeSoundsAndMusics : GEMusic::Load failed for file %s", kCombatMusicFile);
        return result;
    }
    return 0;
}

bool KestraneAppState::RestartGameSound(int slot)
{
    GESound* sound = GameSound(slot);
    if (sound == nullptr)
        return false;
    sound->Stop();
    sound->Play();
    return true;
}

int KestraneApp::ReleaseSoundsAndMusics()
{
    for (int slot = 1; slot <= kGameSoundCount; ++slot)
    {
        // The slots the game does not delete go with every registered sound in the application's release,
        // which follows: they are forgotten here so that no slot points at a deleted sound in between.
        if (KGameSoundOwnedByGame(slot))
            delete m_pGameSounds[slot - 1];
        m_pGameSounds[slot - 1] = nullptr;
    }
    delete m_pCombatHard;
    m_pCombatHard = nullptr;
    KClearFightCount(); // the characters' marks with the count: they outlive a restart in place
    if (GESoundManager != nullptr)
        GESoundManager->currentMusic = nullptr;
    return 0;
}
