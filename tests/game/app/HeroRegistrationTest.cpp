// The game initialisation's three registration steps on a test hero, in a running level: the hero's state
// callbacks (every row, only on a full reload, 177 with its line for a missing sphere), the control modes
// (the keyboard's controller file without a game controller, the 28 callbacks, the hero served once) and
// the game's sounds and combat music with their release.
#include "GameEngine/Foundation/LogCapture.h"
#include "Media/GEMusic.h"
#include "Media/GESound.h"
#include "World/GEControllerInput.h"
#include "app/KGameSounds.h"
#include "engine-core/sound/WavBuilder.h"
#include "game/characters/HeroActionsFixture.h"
#include "zpx/sound.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace hero_actions_test;

namespace
{
// Counts different state names, not list nodes, so a state with several callbacks counts once. The
// names go into a set of strings, which compares their text and not their pointers. The cast is
// unchecked: the list may hold nothing but GEActorCallback entries.
int DistinctStates(const GEMultiList& list)
{
    std::set<std::string> states;
    for (GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
        states.insert(static_cast<GEActorCallback*>(node->data)->m_pStateName);
    return static_cast<int>(states.size());
}

// The whole line must match; a captured line that merely contains the text does not count.
bool Logged(const LogCapture& log, const std::string& line)
{
    const auto texts = log.Texts();
    return std::find(texts.begin(), texts.end(), line) != texts.end();
}

// Compares addresses, so an actor added twice gives 2, which a simple "is it in the list" test
// would miss.
int CountIn(const GEMultiList& list, const void* data)
{
    int count = 0;
    for (GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
        count += node->data == data ? 1 : 0;
    return count;
}
} // namespace

// These tests change engine globals from inside a frame callback, where a failed ASSERT leaves
// early and skips any restoring lines. TearDown therefore puts the globals back for the next test.
class HeroRegistrationTest : public HeroActionsTest
{
protected:
    void TearDown() override
    {
        GENoPad = m_SavedNoPad;
        GEFullReload = 1;
        HeroActionsTest::TearDown();
    }
    // Initialised when the fixture is constructed, before SetUp and the test body, so it holds the
    // value from before the test's own changes.
    uint8_t m_SavedNoPad = GENoPad;
};

// Runs the registration twice within one frame, first with GEFullReload 0 and then with 1, so the
// same hero shows both the skipped and the complete case.
TEST_F(HeroRegistrationTest, TheHeroCallbacksRegisterEveryRowOnlyOnAFullReload)
{
    HeroApplication app;
    app.quitAfterFrames = 2;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame != 1)
            return;
        // The pair list is global and may already hold entries, so the checks compare against this
        // count and not against zero.
        const int pairs = gDamageSpherePairs.GetCount();
        GEFullReload = 0; // an in-place re-initialisation keeps what is registered
        EXPECT_EQ(gKestraneApp->InitializeTivaudCallbacks(), 0);
        // Still empty after a call that returned 0: the enter callbacks counted further down can
        // only come from the second call.
        EXPECT_EQ(a.hero->m_EnterCallbacks.GetCount(), 0);
        EXPECT_EQ(gDamageSpherePairs.GetCount(), pairs);
        GEFullReload = 1;
        ASSERT_EQ(gKestraneApp->InitializeTivaudCallbacks(), 0);
        EXPECT_EQ(gDamageSpherePairs.GetCount(), pairs + 4);
        // Indexed by perso (0 the hero, 1 the disguise), then by kind (0 frame, 1 enter, 2 leave).
        // A row with m_perso 1 and m_type 2 adds one to rows[1][2], later compared with the
        // disguise's leave list. Comparing rows with distinct names also requires that no state
        // appears twice for the same perso and kind.
        int rows[2][3] = {};
        for (const KCallbackData& row : kHeroStateRows)
            ++rows[row.m_perso][row.m_type];
        EXPECT_EQ(DistinctStates(a.hero->m_FrameCallbacks), rows[0][0]);
        EXPECT_EQ(DistinctStates(a.hero->m_EnterCallbacks), rows[0][1]);
        EXPECT_EQ(DistinctStates(a.hero->m_LeaveCallbacks), rows[0][2]);
        EXPECT_EQ(DistinctStates(a.disguise->m_FrameCallbacks), rows[1][0]);
        EXPECT_EQ(DistinctStates(a.disguise->m_LeaveCallbacks), rows[1][2]);
    };
    EXPECT_EQ(RunHero(app), 3);
}

TEST_F(HeroRegistrationTest, AHeroWithoutAFootSphereFailsWith177BeforeAnyRowIsRegistered)
{
    // The hero's file without its left-foot sphere.
    std::string spheres = "[NB_DAM_SPHERE] 3\n";
    // Three nodes, matching the count of 3 in the header line above; the two must change together.
    for (const char* node : {"#P_Bip_R_Hand", "#P_Bip_L_Hand", "#P_Bip_R_Foot"})
        spheres += std::string("[SPHERE_NODE] ") + node +
                   "\n[SPHERE_RADIUS] 30\n[ACTIVE] false\n[SPHERE_TYPE] dealing\n[DAMAGE] 0\n";
    // Written before RunHero, so the hero of this run has the three spheres only.
    m_Folder.WriteFile("Datas/Persos/tivaud.prs",
                       "[NAME] Tivaud\n[GEOM] Datas\\Persos\\tivaud.qs3\n[AUTOMATE] Datas\\Anims\\tivaud.aut\n"
                       "[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n[ANGLE_VISION] 90\n"
                       "[DISTANCE_VISION] 7.5\n[DISTANCE_AUDITION_NEAR] 4\n[DISTANCE_AUDITION_FAR] 9\n"
                       "[WALK_SPEED] 2\n[RUN_SPEED] 4\n" +
                           spheres);
    HeroApplication app;
    app.quitAfterFrames = 2;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame != 1)
            return;
        LogCapture log;
        EXPECT_EQ(gKestraneApp->InitializeTivaudCallbacks(), 177);
        EXPECT_TRUE(Logged(log, "KPerso::GetDamageSphere failed for perso Tivaud : Sphere with name #P_Bip_L_Foot not "
                                "found"));
        // Empty lists after the failure show that the spheres are looked up before the rows are
        // registered, so a failed call leaves no partly registered hero.
        EXPECT_EQ(a.hero->m_EnterCallbacks.GetCount(), 0);
        EXPECT_EQ(a.hero->m_LeaveCallbacks.GetCount(), 0);
        EXPECT_EQ(a.disguise->m_FrameCallbacks.GetCount(), 0);
    };
    EXPECT_EQ(RunHero(app), 3);
}

TEST_F(HeroRegistrationTest, WithoutAGameControllerTheKeyboardFileBindsTheModesAndServesTheHeroOnce)
{
    HeroApplication app;
    app.quitAfterFrames = 3;
    // Declared outside the callback because the controller is used in frame 1 but deleted only
    // after the run has ended.
    GEControllerInput* controller = nullptr;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame != 1)
            return;
        // Selects the keyboard's file. Together with the null controller and the cleared
        // initialised flag below, it makes the next call a first initialisation that has to load a
        // controller.
        GENoPad = 1;
        gKestraneApp->m_pControllerInput = nullptr;
        gKestraneApp->m_bGameInitialized = 0;
        ASSERT_EQ(gKestraneApp->InitializeGameController(), 0);
        controller = gKestraneApp->m_pControllerInput;
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(gHeroController, controller);
        // Every row's mode has its callback.
        for (const KControllerCallbackData& row : kHeroModeRows)
        {
            // Linear search by mode name. An index equal to GetModeCount means not found, and the
            // ASSERT then stops before GetMode is called with it.
            int index = 0;
            while (index < controller->GetModeCount() && controller->GetMode(index).name != row.m_pMode)
                ++index;
            ASSERT_LT(index, controller->GetModeCount()) << row.m_pMode;
            const GEControllerMode& mode = controller->GetMode(index);
            // The row's kind picks the slot to compare: 0 is the frame callback, 1 the open
            // callback, anything else the close callback.
            const GEControllerCallback bound = row.m_type == 0   ? mode.frameCallback
                                               : row.m_type == 1 ? mode.openCallback
                                                                 : mode.closeCallback;
            EXPECT_EQ(bound, row.m_pCallback) << row.m_pMode << " kind " << row.m_type;
        }
        // A second full initialisation (the next level) keeps the controller and serves the hero once.
        gKestraneApp->m_bGameInitialized = 1;
        ASSERT_EQ(gKestraneApp->InitializeGameController(), 0);
        EXPECT_EQ(gKestraneApp->m_pControllerInput, controller);
        EXPECT_EQ(CountIn(controller->m_Actors, a.hero), 1);
        // With the count of 1 for the hero above, this shows that he is the sole actor, not merely
        // present once among others.
        EXPECT_EQ(controller->m_Actors.GetCount(), 1);
        // The pad's file is not there: with a game controller the first initialisation fails with its line.
        gKestraneApp->m_pControllerInput = nullptr;
        gKestraneApp->m_bGameInitialized = 0;
        GENoPad = 0;
        LogCapture log;
        EXPECT_NE(gKestraneApp->InitializeGameController(), 0);
        EXPECT_TRUE(Logged(log, "KControllerInput::Load failed using filename Datas\\Controllers\\PersoPad.ctl"));
        EXPECT_EQ(gKestraneApp->m_pControllerInput, nullptr);
        // gHeroController was set to the controller made here, which is deleted after the run; the
        // remaining frames get the run's own controller back.
        gHeroController = a.controller;
    };
    EXPECT_EQ(RunHero(app), 3);
    // The application's pointer was cleared in the callback, so the test deletes the controller
    // itself. If frame 1 stopped before it was fetched, the pointer is still null and the delete
    // does nothing.
    delete controller;
}

TEST_F(HeroRegistrationTest, TheGameSoundsAreMadeWithTheirSettingsAndTheGameReleasesItsOwn)
{
    const std::string wave =
        sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(std::vector<int16_t>(500, 7)));
    // The slot table writes paths with backslashes, while the test folder needs slashes:
    // "Datas\Sounds\InGame\Scr_GenLp.wav" becomes "Datas/Sounds/InGame/Scr_GenLp.wav".
    auto path = [](const char* file)
    {
        std::string p = file;
        std::replace(p.begin(), p.end(), '\\', '/');
        return p;
    };
    for (const KGameSoundSlot& slot : kGameSoundSlots)
        m_Folder.WriteFile(path(slot.file), wave);
    m_Folder.WriteFile("Datas/Musics/Combat/LoopHard.wav", wave);
    HeroApplication app;
    app.quitAfterFrames = 2;
    app.onFrame = [&](HeroApplication&, int frame)
    {
        if (frame != 1)
            return;
        KestraneApp* game = gKestraneApp;
        // Sounds registered before this call; the later counts are relative to it.
        const int registered = GESoundRegistry.list.GetCount();
        ASSERT_EQ(game->InitializeSoundsAndMusics(), 0);
        EXPECT_EQ(GESoundRegistry.list.GetCount(), registered + 25);
        for (int i = 0; i < KestraneApp::kGameSoundCount; ++i)
        {
            GESound* sound = game->m_pGameSounds[i];
            ASSERT_NE(sound, nullptr);
            // Named after its wave (the hero's callbacks play them by that name) and hung under the hero.
            EXPECT_STREQ(sound->GetName(), KFileTitle(kGameSoundSlots[i].file));
            ASSERT_NE(sound->GetSoundNode(), nullptr);
            EXPECT_EQ(sound->GetSoundNode()->Get_Parent(), game->m_pHero->GetTopNode());
            EXPECT_EQ(sound->is3D, kGameSoundSlots[i].is3D);
            EXPECT_EQ(sound->loop, kGameSoundSlots[i].loop);
            EXPECT_EQ(sound->volume, kGameSoundSlots[i].volume);
            EXPECT_EQ(sound->externalStart, 1);
            EXPECT_EQ(sound->startFade, 1000.0f);
            EXPECT_EQ(sound->endFade, 1500.0f);
        }
        // The voices sound where the hero stands, also once he has moved.
        {
            ZPX_NODE* top = game->m_pHero->GetTopNode();
            ZPX_MATRIX* local = top->Begin_Matrix_Edit();
            const ZPX_MATRIX kept = *local;
            (*local)[12] += 250.0f;
            (*local)[13] += 40.0f;
            // Closes the edit before the world positions are read; the saved matrix is written
            // back through the same begin and end pair.
            ASSERT_EQ(top->End_Matrix_Edit(), 0);
            const ZPX_VECTOR hero = top->Get_World_Position();
            const ZPX_VECTOR voice = game->m_pGameSounds[24]->GetSoundNode()->Get_World_Position();
            EXPECT_NEAR(voice.x, hero.x, 0.01f);
            EXPECT_NEAR(voice.y, hero.y, 0.01f);
            EXPECT_NEAR(voice.z, hero.z, 0.01f);
            // Guards the three comparisons above: they would also hold if both positions simply
            // read as the origin.
            EXPECT_GT(std::abs(hero.x), 100.0f);
            *top->Begin_Matrix_Edit() = kept;
            ASSERT_EQ(top->End_Matrix_Edit(), 0);
        }
        // The four arrow voices are four sounds of one wave.
        EXPECT_NE(game->m_pGameSounds[2], game->m_pGameSounds[5]);
        EXPECT_EQ(game->m_pGameSounds[9]->volume, 1.0f);
        EXPECT_EQ(static_cast<GESound*>(GEFindSound("TV_Flesh_Shot.wav")), game->m_pGameSounds[15]);
        ASSERT_NE(game->m_pCombatHard, nullptr);

        // Set to a nonzero value so that the check for 0 after the release proves a reset.
        game->m_nbFightingNpcs = 2;
        EXPECT_EQ(game->ReleaseSoundsAndMusics(), 0);
        // Slots 2 to 8 and 17 stay for the application's release; no slot points at a sound any more.
        EXPECT_EQ(GESoundRegistry.list.GetCount(), registered + 8);
        for (GESound* sound : game->m_pGameSounds)
            EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(game->m_pCombatHard, nullptr);
        EXPECT_EQ(game->m_nbFightingNpcs, 0);

        // Not on an in-place re-initialisation.
        GEFullReload = 0;
        EXPECT_EQ(game->InitializeSoundsAndMusics(), 0);
        // The call returned 0 yet the slot emptied by the release is still null, so nothing was
        // loaded. The flag goes back to 1 before the run continues.
        EXPECT_EQ(game->m_pGameSounds[0], nullptr);
        GEFullReload = 1;
    };
    EXPECT_EQ(RunHero(app), 3);
}

// Unlike the test before it, this one writes no wave files, so loading stops at the file named in
// the expected line.
TEST_F(HeroRegistrationTest, AMissingWaveStopsTheSoundsWithItsCode)
{
    HeroApplication app;
    app.quitAfterFrames = 2;
    // Starts at a value that differs from the expected 4, so the final check also fails if the
    // callback never reached the call.
    int result = -1;
    app.onFrame = [&](HeroApplication&, int frame)
    {
        if (frame != 1)
            return;
        LogCapture log;
        result = gKestraneApp->InitializeSoundsAndMusics();
        EXPECT_TRUE(Logged(log, "KestraneApp::InitializeSoundsAndMusics : GESound::Load failed for file "
                                "Datas\\Sounds\\InGame\\Scr_GenLp.wav"));
        // Releasing must also succeed after an initialisation that stopped partway, when slots
        // were never filled.
        EXPECT_EQ(gKestraneApp->ReleaseSoundsAndMusics(), 0);
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_EQ(result, 4);
}
