// A level of our own, in the level file's keyword syntax, loaded by the game's level loader from the
// application's own frame loop (FrameLevelTest: headless window, scripted clock).
//
// The level: a decor of one sector holding a volume node for every trigger and the camera node "Cam01"; a
// gameplay scene with the dummies' nodes and the sound node; the hero "Tivaud" and the guard "Guard1"; doors,
// a chest, a trapdoor, a lever, a pile of stones (a stack of three throwable copies); two cameras; an
// ambient sound and a random group; start positions, markers, an effect dummy and a trap zone; and one
// trigger of each of the 26 types.
#pragma once

#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/World/FrameLevelFixture.h"
#include "Media/GERegistries.h"
#include "Media/GESound.h"
#include "World/GECamera.h"
#include "World/GEControllerSound.h"
#include "app/KestraneApp.h"
#include "engine-core/sound/WavBuilder.h"
#include "level/KLevel.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace level_file_test
{
/// An automate of two looping states over the "Arm" animations, reached from each other by their orders.
inline std::string TwoStateAutomate(const char* name, const char* first, const char* firstOrder, const char* second,
                                    const char* secondOrder)
{
    // Each state block refers to the other state by number, and the default state is given by
    // name. For the door automate, state 0 is FERME with order CLOSE and link 1, and state 1 is
    // OUVERT with order OPEN and link 0.
    std::string text =
        std::string("[AUTOMATE] 2\n[NAME] ") + name + "\n[ANIMATIONS] 2\n[ANIME] swing.anf\n[ANIME] rest.anf\n";
    const char* states[2][2] = {{first, firstOrder}, {second, secondOrder}};
    // The other state's number is 1 - i, which gives 1 for 0 and 0 for 1. This holds for exactly
    // two states, so a third would need its own link and hierarchy values.
    for (int i = 0; i < 2; ++i)
        text += "[STATE] " + std::to_string(i) + "\n[NAME_STATE] " + states[i][0] + "\n[HIERARCHIE] 1\n[H_] " +
                std::to_string(1 - i) +
                "\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n[BREAKABLE] 1\n[ONCE] 0\n[INVERSE] 0\n[RANDOM_START] 0\n"
                "[ORDER] 1\n[C_] " +
                states[i][1] + "\n[LINK] 1\n[L_] " + std::to_string(1 - i) +
                "\n[CONDITION] 2\n[C_] 0\n[C_] 0\n[C_] 0\n[BREAKABLE] 1\n";
    // The default is the first state, so the argument order decides how an object starts: the
    // doors, the chest and the lever all begin in FERME.
    return text + "[DEFAULT_STATE] " + first + "\n";
}

// Characters made here differ only in their name; geometry, automate and ranges are shared. The
// name is what the level text uses in its [PERSO] and [ACTOR_NAME] lines.
inline std::string PersoFile(const std::string& name)
{
    return "[NAME] " + name +
           "\n[GEOM] Datas\\Persos\\tivaud.qs3\n[AUTOMATE] Datas\\Anims\\walker.aut\n[HAUTEUR_SAUT] 120\n"
           "[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n[ANGLE_VISION] 90\n[DISTANCE_VISION] 7.5\n"
           "[DISTANCE_AUDITION_NEAR] 4\n[DISTANCE_AUDITION_FAR] 9\n";
}

/// Every object key of the level file, so that no key is looked for in the blocks that follow.
inline std::string ObjectBlock(const std::string& file, int identifier, int stack = -1, const char* visible = "Oui",
                               const char* type = "OBJECT_TOOLS")
{
    // The file name is relative to Datas\Objects and needs its extension. The lever's call with
    // 47, 2, "Non" and "WEAPON" gives [VISIBLE] Non, [OBJECT_TYPE] WEAPON, [OBJECT_IDENTIFIER] 47
    // and [STACK_ADD] 2.
    return "[OBJECT] Datas\\Objects\\" + file + "\n[VISIBLE] " + visible +
           "\n[ON_LIGHT] Non\n[COLLISIONABLE] oui\n[SECTORISABLE] non\n[HIGH_LIGHTED] Oui\n[ACTION] GET_ON_TABLE\n"
           "[OBJECT_TYPE] " +
           type + "\n[OBJECT_IDENTIFIER] " + std::to_string(identifier) + "\n[STACK_ADD] " + std::to_string(stack) +
           "\n[COLLIDE] oui\n";
}

/// The 26 trigger blocks, one of each type, in table order.
inline std::string TriggerBlocks()
{
    // Counts must agree with the lines after them: [SEQUENCE] 3 is followed by three [COMBINAISON]
    // lines, [SEQUENCE] 0 by none, and [NB_OBJECTS] 2 by two [NAME] lines. T_Tile also has a
    // [TRIGGER] line inside its own block, so the text holds 27 such lines for 26 triggers.
    return "[TRIGGER] sector_Cam01\n[TYPE] change_camera\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n"
           "[SMOOTHIN] oui\n[SMOOTHIN_DELAY] 0.5\n[SMOOTHOUT] non\n[SMOOTHOUT_DELAY] 0\n"
           "[TRIGGER] T_Push\n[TYPE] K_TRIGGER_POUSSER_PORTE\n[OBJECT] Door1\n[STAYING_OPEN] oui\n[KEY_IDENTIFIER] 7\n"
           "[TRIGGER] T_PushForce\n[TYPE] K_TRIGGER_POUSSER_DEFONCER_PORTE\n[OBJECT] Door2\n[STAYING_OPEN] non\n"
           "[KEY_IDENTIFIER] 9\n"
           "[TRIGGER] T_PushForcePick\n[TYPE] K_TRIGGER_POUSSER_DEFONCER_CROCHETER_PORTE\n[OBJECT] Door1\n"
           "[STAYING_OPEN] non\n[SEQUENCE] 3\n[COMBINAISON] LEFT_AND_CENTER\n[COMBINAISON] SIDEWAYS\n"
           "[COMBINAISON] down_and_center\n"
           "[TRIGGER] T_PushPick\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n[OBJECT] Door1\n[STAYING_OPEN] non\n"
           "[SEQUENCE] 1\n[COMBINAISON] UP_AND_CENTER\n"
           "[TRIGGER] T_Pull\n[TYPE] K_TRIGGER_TIRER_PORTE\n[OBJECT] Door1\n[STAYING_OPEN] non\n"
           "[TRIGGER] T_PullForce\n[TYPE] K_TRIGGER_TIRER_DEFONCER_PORTE\n[OBJECT] Door2\n[STAYING_OPEN] non\n"
           "[TRIGGER] T_PullForcePick\n[TYPE] K_TRIGGER_TIRER_DEFONCER_CROCHETER_PORTE\n[OBJECT] Door1\n"
           "[STAYING_OPEN] non\n[SEQUENCE] 0\n"
           "[TRIGGER] T_PullPick\n[TYPE] K_TRIGGER_TIRER_CROCHETER_PORTE\n[OBJECT] Door1\n[STAYING_OPEN] non\n"
           "[SEQUENCE] 1\n[COMBINAISON] RIGHT_AND_CENTER\n"
           "[TRIGGER] T_Music\n[TYPE] K_TRIGGER_MUSIC\n[DATAFILE] Datas\\Musics\\theme.wav\n[NAME] Tivaud\n"
           "[VOLUME] 0.5\n[BALANCE] 0\n[PITCH] 1\n[LOOP] oui\n[ACTIF] oui\n[STREAMING] non\n"
           "[TRIGGER] T_Script\n[TYPE] TRIGGER_SCRIPT\n"
           "[TRIGGER] T_Portal\n[TYPE] PORTAL\n[ACTIF] oui\n[DESTINATION_PORTAL] Guard1\n[GIVE_CONTROL_BACK] oui\n"
           "[TRIGGER] T_UseOn\n[TYPE] K_TRIGGER_USE_OBJECT_ON\n[OBJECT_ACTION] Door1\n[ACTION] OUVRIR_PORTE\n"
           "[IDENTIFIER] 12\n[REMOVE_FROM_INVENTAIRE] oui\n[SOUND_NAME] Rnd1\n[REPLACE_OBJECT] oui\n[NAME_OBJECT] "
           "Lever1\n"
           "[TRIGGER] T_Chest\n[TYPE] K_TRIGGER_OUVERTURE_TRAPPE\n[OBJECT] Chest1\n[ACTIF] oui\n[ACTION] "
           "GET_ON_GROUND\n"
           "[ACTIVATE_OBJECT] Lever1\n[TYPE_TRAPPE] Coffre\n[SEQUENCE] 2\n[COMBINAISON] LEFT_AND_CENTER\n"
           "[COMBINAISON] UP_AND_CENTER\n"
           "[TRIGGER] T_Activate\n[TYPE] K_TRIGGER_ACTIVATE\n[TRIGGER_TO_ACTIVE] T_Script\n[ACTOR_NAME] Guard1\n"
           "[ACTIVATE] oui\n"
           "[TRIGGER] T_LoadLevel\n[TYPE] LOAD_LEVEL\n[ACTIF] oui\n[LEVEL_TO_LOAD] Level2\n[PIP_TO_USE] Marker1\n"
           "[TRIGGER] T_Alert\n[TYPE] K_TRIGGER_SOUND_ALERT\n[TYPE_SOUND_ALERT] K_NOISE_WATER\n[PACK_TO_PLAY] Rnd1\n"
           "[TRIGGER] T_Lights\n[TYPE] K_TRIGGER_SWITCH_OFF_LIGHT\n[NB_OBJECTS] 2\n[NAME] Torch1\n[NAME] Torch2\n"
           "[ONCE_LANTERNE] oui\n[ONCE_TORCHE] non\n"
           "[TRIGGER] T_Death\n[TYPE] K_TRIGGER_MORT\n[MORT_IDENTIFIER] 4\n[ACTIF] oui\n"
           "[TRIGGER] T_Trap\n[TYPE] K_TRIGGER_PIEGE\n[OBJECT_NAME] Lever1\n[PACK_NAME] Rnd1\n[TIME_IGNITION] 3\n"
           "[DAMAGES] 20\n"
           "[TRIGGER] T_Crouch\n[TYPE] PASSAGE_BAISSE\n[ACTIF] oui\n[STATE] STA_WAIT\n[OBJECT] Trap1\n"
           "[TRIGGER] T_Steps\n[TYPE] FOOT_STEPS_SOUND\n[SOUND_BANK] Bois_reverb\n"
           "[TRIGGER] T_Detect\n[TYPE] K_TRIGGER_DETECT_ACTION\n[OBJECT] Lever1\n"
           "[TRIGGER] T_Tile\n[TYPE] K_TRIGGER_DALLE_ACTIVATION\n[ACTIF] oui\n[ACTIF_MORT] non\n[SOUND] oui\n[TO_PLAY] "
           "Click\n"
           "[PRE_ANIMATION] non\n[PRE_EFFECT] non\n[POST_ANIMATION] oui\n[FIRST_TIMING] 1.5\n[SECONDARY_TIMING] 2\n"
           "[THIRD_TIMING] 0.5\n[DAMAGE] 30\n[OBJECT] Lever1\n[TRIGGER] T_Tile\n[NB_TRIGGER] 2\n"
           "[TRIGGER_NAME] First\n[TRIGGER_NAME] Second\n"
           "[TRIGGER] T_Arrows\n[TYPE] K_TRIGGER_FLECHES\n[ACTIF] oui\n[DUMMY_START] Marker1\n[DUMMY_END] Marker2\n"
           "[ACTIF_MORT] oui\n[FIRST_TIMING] 0.25\n"
           "[TRIGGER] T_StopMusic\n[TYPE] K_TRIGGER_STOP_MUSIC\n";
}

/// The trigger names of TriggerBlocks, in order.
inline std::vector<std::string> TriggerNames()
{
    // WriteLevelFiles makes one volume node in the decor from each name, so a trigger added to
    // TriggerBlocks must be added here too, spelled the same and at the same place in the order.
    return {"sector_Cam01",    "T_Push",      "T_PushForce", "T_PushForcePick", "T_PushPick", "T_Pull",  "T_PullForce",
            "T_PullForcePick", "T_PullPick",  "T_Music",     "T_Script",        "T_Portal",   "T_UseOn", "T_Chest",
            "T_Activate",      "T_LoadLevel", "T_Alert",     "T_Lights",        "T_Death",    "T_Trap",  "T_Crouch",
            "T_Steps",         "T_Detect",    "T_Tile",      "T_Arrows",        "T_StopMusic"};
}

// Passing other text replaces only the trigger section; characters, objects, cameras, sounds and
// dummies stay. A test can so load one trigger block alone, or none with an empty string.
inline std::string LevelText(const std::string& triggers = TriggerBlocks())
{
    // The [NB_PERSO], [NB_OBJECT], [NB_CAMERA] and [NB_SOUND] numbers must be changed together
    // with the entries they count. The start positions, markers, effect, damage and sound entries
    // carry the names of nodes that WriteLevelFiles puts into the gameplay scene.
    return "[LEVEL] TestLevel\n[DECOR] Datas\\Level\\level.dcr\n[GEOM] Datas\\Level\\gameplay.qs3\n"
           "[NB_PERSO] 2\n[PERSO] Datas\\Persos\\tivaud.prs\n[PERSO] Datas\\Persos\\guard.prs\n"
           "[NB_OBJECT] 6\n" +
           ObjectBlock("door1.obj", 3) + ObjectBlock("door2.obj", 4) + ObjectBlock("chest.obj", 5) +
           ObjectBlock("trap.obj", 6) + ObjectBlock("lever.obj", 47, 2, "Non", "WEAPON") +
           ObjectBlock("stones.obj", 46, 3, "Oui", "STEAL_TOOLS") +
           "[NB_CAMERA] 2\n[CAMERA] Cam01\n[TYPE] Fixe\n[CAMERA] Cam02\n[TYPE] Targeted\n[PERSO] Guard1\n"
           "[NB_SOUND] 1\n[SOUND] Snd_Wind\n[DATAFILE] Datas\\Sounds\\wind.wav\n[TYPE1] 3d\n[VOLUME] 1\n"
           "[BALANCE] 0.25\n[PITCH] 1\n[TIME_START] 10\n[PERIODE] 1000\n[STARTFADE] 100.5\n[ENDFADE] 300\n"
           "[PERCENT] 50\n[RANDOMSTART] ON\n[ACTIF] off\n"
           "[RANDOM_SOUND] Rnd1\n[NB_SOUND] 1\n[SOUND] Snd_Wind\n"
           "[DUMMY] Start_Tivaud\n[TYPE] PERSO_POSITION_INIT\n[PERSO] tivaud\n[ANGLE_CAMERA] 0.5\n"
           "[DUMMY] Start_Chest\n[TYPE] OBJECT_POSITION_INIT\n[OBJECT] Chest1\n" +
           triggers +
           "[DUMMY_POSITION] Marker1\n[DUMMY_POSITION] Marker2\n"
           "[DUMMY_EFFECT] Fx_Lamp\n[EFFECT_NAME] lanterne\n"
           "[DUMMY_DAMAGE] Dmg_Trap\n[RANGE] 100\n[DAMAGE_TYPE] K_TRAP_DAMAGE\n[DAMAGE_VALUE] 25\n";
}

/// The level's application: OnInitialize makes the scenes (first time) and loads the level file; the
/// test's frame function runs at the start of every frame.
class KLevelApplication : public GEApplicationWin32
{
public:
    // Covers an application destroyed without OnRelease having run. After OnRelease both pointers
    // are null, and deleting null does nothing.
    ~KLevelApplication() override { DeleteScenes(); }

    // Gets the application and the frame number, which starts at 1. It may stay empty, and it can
    // change quitAfterFrames while the loop runs.
    std::function<void(KLevelApplication&, int)> onFrame;
    int quitAfterFrames = 3;
    int frames = 0;
    // Counts attempts, not successes: it goes up before the file is read, so a failed load is
    // included.
    int loads = 0;
    // The code of the latest load: 0 for success, and -1 as long as no load has been tried.
    int lastLoad = -1;
    // Read at each OnInitialize, so a test that wants another level sets it before the application
    // starts.
    std::string file = "Datas\\Levels\\test.lvl";
    KLevel level;
    // Owned here and deleted by DeleteScenes; the game application only gets copies of the two
    // pointers.
    GEScene* main = nullptr;
    GEScene* gameplay = nullptr;

protected:
    int OnInitialize() override
    {
        // The scenes are made only when there are none, so a repeated initialization loads into
        // the same scenes, while one that follows OnRelease gets new ones.
        if (main == nullptr)
        {
            main = new GEScene(true);
            gameplay = new GEScene(false); // not drawn: it only holds the level's places
            // The game application must know both scenes before the load below, as in LoadDirect.
            gKestraneApp->m_pMainScene = main;
            gKestraneApp->m_pGamePlayScene = gameplay;
        }
        ++loads;
        lastLoad = level.Load(file.c_str());
        // A failed load ends the initialization here with the loader's own code; no camera is set
        // and the base class is not initialized.
        if (lastLoad != 0)
            return lastLoad;
        // A level without a "Cam01" is no error: the cast then gives null, and the main scene
        // keeps the camera it has.
        if (auto* camera = dynamic_cast<GECamera*>(GEFindCamera("Cam01")))
            if (int result = main->SetCurrentCamera(camera, camera->GetEngineCamera()))
                return result;
        return GEApplicationWin32::OnInitialize();
    }
    int OnRelease() override
    {
        (void)level.Release();
        // The base class's code is kept and returned last, so the sounds and scenes below are
        // released even when it reports a failure.
        const int result = GEApplicationWin32::OnRelease();
        ReleaseSounds();
        // Only the pointer is cleared; the hero is not deleted here. Left alone, it would still
        // point at a character of the released level.
        gKestraneApp->m_pHero = nullptr;
        DeleteScenes();
        return result;
    }
    // The game's character steps of a frame, as KestraneApp runs them: the dummies' callbacks after the
    // engine's dummies, the characters' gauges, life and death before the engine's actors.
    int OnHandleDummys() override
    {
        // A non-zero code from the engine's step is returned at once, and the callbacks are not
        // run in that frame.
        if (int result = GEApplicationWin32::OnHandleDummys())
            return result;
        return KHandleDummyCallbacks();
    }
    int OnHandleActors() override
    {
        // If the gauges fail, their code is returned and the engine's actors are not handled in
        // that frame.
        if (int result = KHandlePersoJauges())
            return result;
        return GEApplicationWin32::OnHandleActors();
    }
    void OnCountFrame() override
    {
        ++frames;
        // The clock stands still in the first frame and moves one step at the start of each later
        // one: in frame 3 it has advanced by 2 * kFrameMs.
        if (frames > 1)
            platform::AdvanceManualClock(frame_level_test::kFrameMs);
        // Called after the clock has moved, so the test sees the time of the frame it is given.
        // The check is needed because calling an empty std::function throws.
        if (onFrame)
            onFrame(*this, frames);
    }
    bool OnHandleInput() override
    {
        // The engine's input step runs even in the last frame. With quitAfterFrames at 3, frames 1
        // and 2 go on and frame 3 returns false, unless the engine has asked to stop earlier.
        const bool goOn = GEApplicationWin32::OnHandleInput();
        return goOn && frames < quitAfterFrames;
    }

public:
    /// The level's sounds, musics and sound groups, which the game releases with the level.
    static void ReleaseSounds()
    {
        // The loop takes the head again each time instead of walking the list, and relies on a
        // deleted controller leaving the registry. The stored pointer is first cast to
        // GENamedObject, then down to the controller, so the list must hold controllers only.
        while (GEMultiListNode* head = GEControllerSoundRegistry.list.GetHead())
            delete dynamic_cast<GEControllerSound*>(static_cast<GENamedObject*>(head->data));
        GEReleaseAllSounds();
    }

protected:
    void DeleteScenes()
    {
        // Both pointers are set to null afterwards, here and in the game application, so a second
        // call has nothing to delete and OnInitialize knows to make new scenes.
        delete gameplay;
        delete main;
        gameplay = main = nullptr;
        gKestraneApp->m_pMainScene = gKestraneApp->m_pGamePlayScene = nullptr;
    }
};

class LevelFileTest : public frame_level_test::FrameLevelTest
{
protected:
    void SetUp() override
    {
        // Set before the base set-up, so that whatever reads the variable from then on finds the
        // recording driver. The last argument replaces a value already in the environment.
        setenv("ZPX_SOUND_DRIVER", "record", 1);
        FrameLevelTest::SetUp();
        // A copy of the whole game application, taken before a test touches it, lets TearDown put
        // back every member at once.
        m_SavedApp = *gKestraneApp;
        WriteLevelFiles();
    }
    void TearDown() override
    {
        KLevelApplication::ReleaseSounds();
        // The array must be freed before the saved copy is assigned back, since the assignment
        // overwrites the only pointer to it.
        delete[] gKestraneApp->m_pArrivalDummy;
        *gKestraneApp = m_SavedApp;
        FrameLevelTest::TearDown();
        unsetenv("ZPX_SOUND_DRIVER");
    }

    /// A volume node of the decor: its name and the centre of its floor.
    struct DecorZone
    {
        // Has to equal the trigger's name in the level text.
        std::string name;
        float x;
        float y;
    };
    /// Writes the decor scene: the sector "Main" with a floor 4000 units wide at height 0, the camera "Cam01"
    /// and a box volume node from low to high around the centre of each zone.
    void WriteDecor(const std::vector<DecorZone>& zones, const ZPX_VECTOR& low, const ZPX_VECTOR& high)
    {
        using level_test::Make;
        WriteScene("Datas/Level/decor.qs3",
                   [&](ZPX_NODE* root)
                   {
                       ZPX_NODE* main = Make(zpx_id::SECT, "Main", root);
                       ZPX_NODE* floor = Make(zpx_id::NODE, "Floor", main);
                       // One square face with corners at -2000 and 2000. The zones of
                       // WriteLevelFiles go up to x = 1250 at y = 500, so they all stand on it.
                       collision_test::SetMesh(
                           floor, collision_test::MakeMesh(zpx_id::CSTC,
                                                           {{ZPX_VECTOR(-2000, -2000, 0), ZPX_VECTOR(2000, -2000, 0),
                                                             ZPX_VECTOR(2000, 2000, 0), ZPX_VECTOR(-2000, 2000, 0)}}));
                       Make(zpx_id::CAME, "Cam01", main, 0, -600, 300);
                       for (const DecorZone& zone : zones)
                       {
                           // The corners low and high are relative to the node. A zone at (50,
                           // 500) with corners at -20 and 20 covers x 30 to 70 and y 480 to 520,
                           // and reaches from 20 below the floor to 20 above it.
                           ZPX_NODE* node = Make(zpx_id::NODE, zone.name.c_str(), main, zone.x, zone.y, 0);
                           collision_test::SetMesh(node, collision_test::MakeBox(zpx_id::CLMH, low, high));
                       }
                   });
    }

    void WriteLevelFiles()
    {
        using level_test::Make;
        std::vector<DecorZone> zones;
        // The size before the insertion gives the place: the first zone is at x = 0, the second at
        // 50, the 26th at 1250. With boxes 40 wide, a gap of 10 remains between neighbours, so a
        // point lies in one trigger at most.
        for (const std::string& name : TriggerNames())
            zones.push_back({name, 50.0f * static_cast<float>(zones.size()), 500.0f});
        WriteDecor(zones, ZPX_VECTOR(-20, -20, -20), ZPX_VECTOR(20, 20, 20));
        m_Folder.WriteFile("Datas/Level/level.dcr", "[NAME] Level\n[GEOM] Datas\\Level\\decor.qs3\n");
        WriteScene(
            "Datas/Level/gameplay.qs3",
            [](ZPX_NODE* root)
            {
                Make(zpx_id::NODE, "Start_Tivaud", root, 100, 200, 0);
                Make(zpx_id::NODE, "Start_Chest", root, -100, 50, 0);
                Make(zpx_id::NODE, "Marker1", root, 0, 0, 0);
                // Marker2 is 50 units from Marker1, which is at the origin (30 and 40 as the short
                // sides).
                Make(zpx_id::NODE, "Marker2", root, 30, 40, 0);
                Make(zpx_id::NODE, "Fx_Lamp", root, 5, 5, 5);
                // LevelText names none of these nodes; they are there for level texts that a test
                // writes itself.
                for (const char* effect : {"Fx_Fire", "Fx_Smoke", "Fx_Flies", "Fx_Dust", "Fx_Hearth", "Dmg_Plague"})
                    Make(zpx_id::NODE, effect, root, 10, 20, 30);
                Make(zpx_id::NODE, "Dmg_Trap", root, 300, 0, 0);
                Make(zpx_id::NODE, "Snd_Wind", root, 0, 0, 100);
                Make(zpx_id::CAME, "GameCam", root, 0, 0, 500);
            });
        WriteScene("Datas/Persos/tivaud.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                       ZPX_NODE* arm = Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::MESH, "Body_Mesh", top);
                       ZPX_NODE* bip = Make(zpx_id::NODE, "#P_Bip", top);
                       Make(zpx_id::NODE, "#P_Bip_R_Hand", bip);
                       Make(zpx_id::NODE, "#P_Bip_L_Hand", bip);
                       // The head hangs under "Arm", unlike the hands, so it follows when an
                       // animation moves that node.
                       Make(zpx_id::NODE, "#P_Bip_Head", arm);
                       // The weapon nodes the characters' trails hang on.
                       for (const char* weapon : {"Dague01", "Dague02", "Epee", "Hache"})
                           Make(zpx_id::NODE, weapon, bip);
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
        m_Folder.WriteFile("Datas/Persos/tivaud.prs", PersoFile("Tivaud"));
        m_Folder.WriteFile("Datas/Persos/guard.prs", PersoFile("Guard1"));
        // All six objects and the single stone share this scene. It has an "Arm" node because the
        // door automate's animations play on that name.
        WriteScene("Datas/Objects/thing.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = Make(zpx_id::NODE, "Top", root);
                       Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::MESH, "Thing_Mesh", top);
                       // Gives dummy_taking_sphere01 to dummy_taking_sphere06; the fixed zero in
                       // the name fits one-digit numbers only.
                       for (int i = 1; i <= 6; ++i)
                           Make(zpx_id::NODE, ("dummy_taking_sphere0" + std::to_string(i)).c_str(), top);
                   });
        m_Folder.WriteFile("Datas/Anims/door.aut", TwoStateAutomate("Door", "FERME", "CLOSE", "OUVERT", "OPEN"));
        // The first text is the file name used by ObjectBlock in LevelText, the second the name by
        // which triggers and dummies refer to the object, such as Door1 or Chest1.
        const char* objects[][2] = {{"door1", "Door1"}, {"door2", "Door2"},  {"chest", "Chest1"},
                                    {"trap", "Trap1"},  {"lever", "Lever1"}, {"stones", "Stones"}};
        for (const auto& object : objects)
            m_Folder.WriteFile(std::string("Datas/Objects/") + object[0] + ".obj",
                               std::string("[NAME] ") + object[1] +
                                   "\n[GEOM] Datas\\Objects\\thing.qs3\n[AUTOMATE] Datas\\Anims\\door.aut\n"
                                   "[LEVEL] 2\n[DIALOGUE] 8\n");
        m_Folder.WriteFile("Datas/Objects/Throwing_Objects/caillou_a_jetter/caillou_a_jetter.obj",
                           "[NAME] Stone\n[GEOM] Datas\\Objects\\thing.qs3\n");
        // 2000 equal samples at 22050 Hz in one channel last about 91 ms, so both sounds are very
        // short.
        const std::vector<int16_t> pcm(2000, 100);
        m_Folder.WriteFile("Datas/Sounds/wind.wav",
                           sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(pcm)));
        m_Folder.WriteFile("Datas/Musics/theme.wav",
                           sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(pcm)));
        // The default level; a test replaces it by calling WriteLevel or LoadDirect with its own
        // text.
        WriteLevel(LevelText());
    }

    /// Starts the application as a program does, runs its frames and shuts it down; Start's result.
    int Run(GEApplicationWin32& application)
    {
        GEStartupInfo info;
        info.m_hInstance = &m_Instance;
        info.m_nFlags = GE_STARTUP_INSTANCE;
        const int result = application.Start(&info);
        // Shutdown is called even when Start has failed, and a failure of its own is reported as a
        // test failure without hiding Start's code.
        EXPECT_EQ(application.Shutdown(), 0);
        return result;
    }

    /// Loads the level text outside the frame loop (first load), keeps the log, and releases the world
    /// again. The load's code.
    int LoadDirect(const std::string& text, std::vector<std::string>* log = nullptr,
                   const std::function<void(KLevel&)>& inspect = nullptr)
    {
        // This replaces the fixture's level file, so a later Run in the same test loads this text
        // too.
        WriteLevel(text);
        auto* main = new GEScene(true);
        auto* gameplay = new GEScene(false);
        gKestraneApp->m_pMainScene = main;
        gKestraneApp->m_pGamePlayScene = gameplay;
        // Marks the load as a first one and must be set before Load; it is not set back
        // afterwards.
        GEFullReload = 1;
        int result = 0;
        {
            // Declared before the level, so it is destroyed after it. The messages are copied once
            // the level has been released, so the log holds those of the release as well as those
            // of the load.
            LogCapture capture;
            KLevel level;
            result = level.Load("Datas\\Levels\\test.lvl");
            // Called whatever the load returned, so a test can also look at a level whose load
            // failed. It runs before the release, while the content is still there.
            if (inspect)
                inspect(level);
            (void)level.Release();
            if (log != nullptr)
                *log = capture.Texts();
        }
        // The world goes first, then the sounds, and the scenes last, after the game application
        // has dropped its pointers to them.
        EXPECT_EQ(gEngineHooks.ReleaseWorld(), 0);
        KLevelApplication::ReleaseSounds();
        gKestraneApp->m_pHero = nullptr;
        gKestraneApp->m_pMainScene = gKestraneApp->m_pGamePlayScene = nullptr;
        delete gameplay;
        delete main;
        return result;
    }

    // The same file that KLevelApplication and LoadDirect name with backslashes; the path here
    // must stay in step with theirs.
    void WriteLevel(const std::string& text) { m_Folder.WriteFile("Datas/Levels/test.lvl", text); }

    KestraneApp m_SavedApp;
};
} // namespace level_file_test
