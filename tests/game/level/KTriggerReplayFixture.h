// A level for replaying what the player does in the trigger volumes, run by the application's own frame loop
// with scripted keys: doors of every kind (a push door with its standing point, a pick door, a key door, a
// forcible door, and a second push door whose volume overlaps the first), a chest to pick, a trapdoor, a
// portal pair, a level change, an arrow trap, the ignition trap and a floor tile.
//
// Beside the level of LevelFileFixture.h it gives the hero an automate of every state the sequences play
// (looping "rest" states that his orders switch between), a collision mesh for the arrows' ray, the
// hero's controller with his modes' callbacks, built and run as the game's (HeroControllerSupport.h), the HUD's four
// padlock markers and lock sounds, and the game's own callbacks of the hero's door states (the rows of his state table
// that push and pull doors and open trapdoors and chests), so that a replay runs the door's real path.
#pragma once

#include "Foundation/GECoreLoader.h"
#include "LevelFileFixture.h"
#include "Media/GEFade.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GEAutomate.h"
#include "World/GEColliderList.h"
#include "app/KGameSounds.h"
#include "app/KestraneApp.h"
#include "characters/KHeroActions.h"
#include "characters/KHeroModes.h"
#include "characters/KHeroStateTable.h"
#include "characters/KPerso.h"
#include "game/HeroControllerSupport.h"
#include "interface/KInterface.h"
#include "interface/KInterfaceObjects.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "level/KTriggerDoors.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace level_file_test
{
/// DirectInput codes of the keys the replays press.
constexpr int kReplayKeyLeft = 203;
constexpr int kReplayKeyRight = 205;
constexpr int kReplayKeyUp = 200;
constexpr int kReplayKeyDown = 208;
constexpr int kReplayKeyAction = 57; // Space
constexpr int kReplayKeySkill = 201; // Page Up

/// The volumes of the replay level, with their centres.
struct ReplayZone
{
    const char* name;
    float x;
    float y;
};
inline const std::vector<ReplayZone>& ReplayZones()
{
    static const std::vector<ReplayZone> zones = {
        {"T_Push", 0, 500},        {"T_Over", 10, 500},       {"T_PickDoor", 100, 500},    {"T_KeyDoor", 200, 500},
        {"T_Force", 300, 500},     {"T_Chest", 400, 500},     {"T_Trapdoor", 500, 500},    {"sector_Entry", 600, 500},
        {"sector_Exit", 900, 500}, {"T_LoadLevel", 700, 500}, {"T_Arrows", 800, 500},      {"T_Trap", 1000, 500},
        {"T_Tile", 1100, 500},     {"T_Death", 1200, 500},    {"sector_Cam01", 1300, 500}, {"T_Alert", 1400, 500},
        {"T_Use", 1500, 500},      {"T_Lights", 1600, 500},   {"T_Detect", 1700, 500}};
    return zones;
}

inline const ReplayZone& ReplayZoneOf(const std::string& name)
{
    for (const ReplayZone& zone : ReplayZones())
        if (name == zone.name)
            return zone;
    return ReplayZones().front();
}

/// The hero's opening states, which hold the door until their animation ends: the game's own list. Each plays the
/// animation "open.anf" with a clock of its own, started afresh when the hero enters it (the other states share one
/// clock, which has long reached its end by then).
inline bool IsReplayDoorState(const std::string& state)
{
    return std::find(std::begin(K_DOOR_HOLDING_STATES), std::end(K_DOOR_HOLDING_STATES), state) !=
           std::end(K_DOOR_HOLDING_STATES);
}

/// An automate whose states each link to every other as soon as the orders ask for it; the state's order is
/// its name without "STA_". once: the animations stop at their end (forced doors, the hero's opening states).
inline std::string ReplayAutomate(const char* name, const std::vector<std::string>& states, bool once,
                                  const std::string& defaultState, bool links = true)
{
    const int count = static_cast<int>(states.size());
    std::string text = "[AUTOMATE] " + std::to_string(count) + "\n[NAME] " + name +
                       "\n[ANIMATIONS] 3\n[ANIME] swing.anf\n[ANIME] rest.anf\n[ANIME] open.anf\n";
    for (int i = 0; i < count; ++i)
    {
        // "STATE:ORDER" names the state's order; otherwise it is the state's name without "STA_".
        std::string state = states[size_t(i)];
        std::string order = state.rfind("STA_", 0) == 0 ? state.substr(4) : state;
        if (const size_t colon = state.find(':'); colon != std::string::npos)
        {
            order = state.substr(colon + 1);
            state = state.substr(0, colon);
        }
        const bool opening = IsReplayDoorState(state);
        text += "[STATE] " + std::to_string(i) + "\n[NAME_STATE] " + state + "\n[HIERARCHIE] 1\n[H_] " +
                (opening ? "2" : "1") + "\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n[BREAKABLE] 1\n[ONCE] " +
                (once ? "1" : "0") + "\n[INVERSE] 0\n[RANDOM_START] 0\n[ORDER] 1\n[C_] " + order + "\n[LINK] " +
                std::to_string(links ? count - 1 : 0) + "\n";
        for (int j = 0; links && j < count; ++j)
            if (j != i)
                text += "[L_] " + std::to_string(j) + "\n[CONDITION] 2\n[C_] 0\n[C_] 0\n[C_] 0\n[BREAKABLE] 1\n";
    }
    return text + "[DEFAULT_STATE] " + defaultState + "\n";
}

/// The replay hero's states: every state the sequences play, the game's door-holding states among them.
inline std::vector<std::string> ReplayHeroStates()
{
    std::vector<std::string> states = {"STA_WAIT", "STA_WALK", "STA_RUN"};
    states.insert(states.end(), std::begin(K_DOOR_HOLDING_STATES), std::end(K_DOOR_HOLDING_STATES));
    states.insert(states.end(), {"KNEEL", "PICK", "STA_PAF_RIGHT", "STA_CROUNCH_WAIT", "STA_DEAD", "STA_WAIT_LANTERNE",
                                 "STA_KICK", "STA_DEPITE", "STA_TAKE_LANTERN", "STA_PUT_IN_LANTERN"});
    return states;
}

/// The trigger blocks of the replay level.
inline std::string ReplayTriggerBlocks()
{
    return "[TRIGGER] sector_Cam01\n[TYPE] change_camera\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n"
           "[SMOOTHIN] non\n[SMOOTHIN_DELAY] 0\n[SMOOTHOUT] non\n[SMOOTHOUT_DELAY] 0\n"
           "[TRIGGER] T_Push\n[TYPE] K_TRIGGER_POUSSER_PORTE\n[OBJECT] Door1\n[DUMMY_NAME] Stand_Push\n"
           "[STAYING_OPEN] oui\n"
           "[TRIGGER] T_Over\n[TYPE] K_TRIGGER_POUSSER_PORTE\n[OBJECT] Door1\n[DUMMY_NAME] Stand_Push\n"
           "[STAYING_OPEN] oui\n"
           "[TRIGGER] T_PickDoor\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n[OBJECT] Door3\n[STAYING_OPEN] oui\n"
           "[SEQUENCE] 3\n[COMBINAISON] LEFT_AND_CENTER\n[COMBINAISON] UP_AND_CENTER\n[COMBINAISON] RIGHT_AND_CENTER\n"
           "[TRIGGER] T_KeyDoor\n[TYPE] K_TRIGGER_TIRER_CROCHETER_PORTE\n[OBJECT] Door4\n[STAYING_OPEN] oui\n"
           "[KEY_IDENTIFIER] 9\n[SEQUENCE] 1\n[COMBINAISON] DOWN_AND_CENTER\n"
           "[TRIGGER] T_Force\n[TYPE] K_TRIGGER_POUSSER_DEFONCER_PORTE\n[OBJECT] Door2\n[STAYING_OPEN] non\n"
           "[TRIGGER] T_Chest\n[TYPE] K_TRIGGER_OUVERTURE_TRAPPE\n[OBJECT] Chest1\n[ACTIF] oui\n[ACTION] "
           "GET_ON_GROUND\n[ACTIVATE_OBJECT] Lever1\n[TYPE_TRAPPE] Coffre\n[SEQUENCE] 2\n[COMBINAISON] "
           "LEFT_AND_CENTER\n[COMBINAISON] DOWN_AND_CENTER\n"
           "[TRIGGER] T_Trapdoor\n[TYPE] K_TRIGGER_OUVERTURE_TRAPPE\n[OBJECT] Trap1\n[ACTIF] oui\n[ACTION] "
           "GET_ON_TABLE\n[ACTIVATE_OBJECT] Stones\n[TYPE_TRAPPE] Trappe\n"
           "[TRIGGER] sector_Entry\n[TYPE] PORTAL\n[ACTIF] oui\n[DESTINATION_PORTAL] Exit\n[GIVE_CONTROL_BACK] oui\n"
           "[TRIGGER] sector_Exit\n[TYPE] PORTAL\n[ACTIF] oui\n[DESTINATION_PORTAL] Entry\n[GIVE_CONTROL_BACK] oui\n"
           "[TRIGGER] T_LoadLevel\n[TYPE] LOAD_LEVEL\n[ACTIF] oui\n[LEVEL_TO_LOAD] Level2\n[PIP_TO_USE] Marker1\n"
           "[TRIGGER] T_Arrows\n[TYPE] K_TRIGGER_FLECHES\n[ACTIF] oui\n[DUMMY_START] Arrow_Start\n[DUMMY_END] "
           "Arrow_End\n[ACTIF_MORT] oui\n[FIRST_TIMING] 0.1\n"
           "[TRIGGER] T_Trap\n[TYPE] K_TRIGGER_PIEGE\n[OBJECT_NAME] Lever1\n[PACK_NAME] Rnd1\n[TIME_IGNITION] 100\n"
           "[DAMAGES] 10\n"
           "[TRIGGER] T_Tile\n[TYPE] K_TRIGGER_DALLE_ACTIVATION\n[ACTIF] oui\n[ACTIF_MORT] non\n[SOUND] oui\n[TO_PLAY] "
           "Click\n"
           "[PRE_ANIMATION] non\n[PRE_EFFECT] non\n[POST_ANIMATION] oui\n[FIRST_TIMING] 0.05\n[SECONDARY_TIMING] "
           "0.05\n[THIRD_TIMING] 0.5\n[DAMAGE] 30\n[OBJECT] Tile1\n[TRIGGER] T_Tile\n[NB_TRIGGER] 0\n"
           "[TRIGGER] T_Death\n[TYPE] K_TRIGGER_MORT\n[MORT_IDENTIFIER] 1\n[ACTIF] non\n"
           "[TRIGGER] T_Alert\n[TYPE] K_TRIGGER_SOUND_ALERT\n[TYPE_SOUND_ALERT] K_NOISE_GLASS\n[PACK_TO_PLAY] Rnd1\n"
           "[TRIGGER] T_Use\n[TYPE] K_TRIGGER_USE_OBJECT_ON\n[OBJECT_ACTION] Door1\n[ACTION] OUVRIR_PORTE\n"
           "[REPLACE_OBJECT] non\n"
           "[TRIGGER] T_Lights\n[TYPE] K_TRIGGER_SWITCH_OFF_LIGHT\n[NB_OBJECTS] 1\n[NAME] Axe1\n[ONCE_LANTERNE] oui\n"
           "[ONCE_TORCHE] oui\n"
           "[TRIGGER] T_Detect\n[TYPE] K_TRIGGER_DETECT_ACTION\n[OBJECT] Lever1\n";
}

inline std::string ReplayLevelText()
{
    std::string text =
        "[LEVEL] TestLevel\n[DECOR] Datas\\Level\\level.dcr\n[GEOM] Datas\\Level\\gameplay.qs3\n"
        "[NB_PERSO] 2\n[PERSO] Datas\\Persos\\tivaud.prs\n[PERSO] Datas\\Persos\\guard.prs\n[NB_OBJECT] 12\n" +
        ObjectBlock("door1.obj", 3) + ObjectBlock("door2.obj", 4) + ObjectBlock("door3.obj", 5) +
        ObjectBlock("door4.obj", 8) + ObjectBlock("chest.obj", 6) + ObjectBlock("trap.obj", 7) +
        ObjectBlock("lever.obj", 47, 2, "Non", "WEAPON") + ObjectBlock("stones.obj", 46, 3, "Oui", "STEAL_TOOLS") +
        ObjectBlock("key.obj", 9) + ObjectBlock("pick.obj", 43, -1, "Oui", "STEAL_TOOLS") +
        ObjectBlock("axe.obj", 40, -1, "Oui", "WEAPON") + ObjectBlock("tile.obj", 11) +
        "[NB_CAMERA] 1\n[CAMERA] Cam01\n[TYPE] Fixe\n"
        "[NB_SOUND] 1\n[SOUND] Snd_Wind\n[DATAFILE] Datas\\Sounds\\wind.wav\n[TYPE1] 3d\n[VOLUME] 1\n"
        "[BALANCE] 0.25\n[PITCH] 1\n[TIME_START] 10\n[PERIODE] 1000\n[STARTFADE] 100.5\n[ENDFADE] 300\n"
        "[PERCENT] 50\n[RANDOMSTART] ON\n[ACTIF] off\n"
        "[RANDOM_SOUND] Rnd1\n[NB_SOUND] 1\n[SOUND] Snd_Wind\n"
        "[DUMMY] Start_Tivaud\n[TYPE] PERSO_POSITION_INIT\n[PERSO] tivaud\n[ANGLE_CAMERA] 0.5\n" +
        ReplayTriggerBlocks();
    for (const char* dummy : {"Marker1", "Stand_Push", "Entry", "Exit", "Arrow_Start", "Arrow_End"})
        text += std::string("[DUMMY_POSITION] ") + dummy + "\n";
    return text;
}

/// The rows of the game's hero state table that serve the replay hero's door states: the per-frame and
/// leaving callbacks the game registers on them. (The game has none for the lantern variants and for
/// "KNEEL_UP": their animations end into the default state, and the door sequence lets go of the door once
/// the hero has left every door state.)
inline std::vector<KCallbackData> ReplayDoorRows()
{
    std::vector<KCallbackData> rows;
    for (const KCallbackData& row : kHeroStateRows)
        if (row.m_perso == K_ROW_HERO && row.m_data == K_DATA_PERSO && row.m_pState != nullptr &&
            IsReplayDoorState(row.m_pState))
            rows.push_back(row);
    return rows;
}

/// The replay level's application: the level of the fixture plus the hero's controller, the HUD's padlocks
/// and lock sounds, the fades, and the level change's reload.
class ReplayApplication : public KLevelApplication
{
public:
    ReplayApplication() { file = "Datas\\Levels\\replay.lvl"; }
    ~ReplayApplication() override { ReleaseHud(); }

    KInterface hud;
    /// The interface scene the padlocks stand in, seen by its own camera (500 units before the origin, looking
    /// down -z), as the game's.
    GEScene* overlay = nullptr;
    GEControllerInput* controller = nullptr;
    /// Keys to press at a frame (down at that frame, up at the next).
    std::map<int, std::vector<int>> taps;
    /// The hero's life at the last reload request, and the levels loaded.
    int lifeAtChange = -1;
    std::vector<std::string> modeTrace; // the controller's current mode each frame

protected:
    int OnInitialize() override
    {
        if (int result = KLevelApplication::OnInitialize())
            return result;
        if (gKestraneApp->m_pCarriedLife != nullptr)
        {
            // The application puts the life carried from the previous level into the hero.
            if (KPerso* hero = KFindPerso("Tivaud"))
                hero->mLife = *gKestraneApp->m_pCarriedLife;
        }
        if (controller != nullptr)
            return 0; // a restart in place keeps the fades, the controller and the HUD
        if (int result = GECreateFades(main))
            return result;
        KPerso* hero = KFindPerso("Tivaud");
        if (hero == nullptr)
            return 177;
        gKestraneApp->m_pHero = hero;
        const std::vector<KCallbackData> rows = ReplayDoorRows();
        if (int result = KRegisterHeroStateRows(hero, nullptr, nullptr, rows.data(), static_cast<int>(rows.size())))
            return result;
        int result = 0;
        controller = hero_controller_test::BuildHeroController("Datas\\Controllers\\Replay.ctl", hero, &result);
        if (controller == nullptr)
            return result;
        gKestraneApp->m_pInterface = &hud;
        overlay = new GEScene(true);
        overlay->SetName("InterfaceScene");
        gKestraneApp->m_pInterfaceScene = overlay;
        auto* camera = GECreateEngineObject<ZPX_CAMERA>(zpx_id::CAME);
        if (camera == nullptr)
            return 177;
        ZPX_MATRIX place;
        place.Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 500.0f));
        if (camera->Set_Local_Matrix(&place) != 0 || camera->Set_Parent(overlay->GetEngineScene()) != 0 ||
            overlay->GetEngineScene()->Set_Camera(camera) != 0)
            return 177;
        camera->Update();
        for (int i = 0; i < KInterface::kPadlockCount; ++i)
        {
            const std::string padlock = "Datas\\Objects\\padlock" + std::to_string(i + 1) + ".obj";
            if (int result = kinterface::LoadObject(padlock.c_str(), overlay, true, &hud.m_Padlocks[size_t(i)]))
                return result;
            hud.m_Padlocks[size_t(i)]->Hide(1); // the HUD shows them only while a lock is picked
        }
        for (int i = 0; i < KInterface::kSoundCount; ++i)
        {
            auto sound = std::make_unique<GESound>(false);
            if (int result = sound->Load(KInterface::kSoundFiles[i], nullptr))
                return result;
            hud.m_Sounds[size_t(i)] = std::move(sound);
        }
        // The application's own sounds, which the triggers play by their slots.
        for (int i = 0; i < kGameSoundSlotCount; ++i)
        {
            auto* sound = new GESound(false);
            gKestraneApp->m_pGameSounds[i] = sound;
            if (int result = sound->Load(kGameSoundSlots[i].file, nullptr))
                return result;
        }
        return 0;
    }
    int OnRelease() override
    {
        ReleaseHud();
        GEReleaseFades();
        hero_controller_test::ReleaseHeroController(controller);
        KResetDoorSequence();
        return KLevelApplication::OnRelease();
    }
    int OnHandleControllers() override
    {
        // The registered controllers, then the hero's, as the game's frame runs them.
        if (int result = KLevelApplication::OnHandleControllers())
            return result;
        return hero_controller_test::HandleHeroController(controller);
    }
    void OnCountFrame() override
    {
        // A level change asked by a trigger: the application's request already set the engine's reload.
        if (gKestraneApp->m_nReinitializeRequest != 0)
        {
            gKestraneApp->m_nReinitializeRequest = 0;
            if (gKestraneApp->m_pCarriedLife != nullptr)
                lifeAtChange = *gKestraneApp->m_pCarriedLife;
        }
        KLevelApplication::OnCountFrame();
        modeTrace.push_back(KCurrentModeName());
        auto down = taps.find(frames);
        if (down != taps.end())
            for (int key : down->second)
                platform::input::InjectKey(key, true);
        auto up = taps.find(frames - 1);
        if (up != taps.end())
            for (int key : up->second)
                platform::input::InjectKey(key, false);
    }

private:
    void ReleaseHud()
    {
        if (gKestraneApp->m_pInterface == &hud)
            gKestraneApp->m_pInterface = nullptr;
        for (auto& sound : hud.m_Sounds)
            sound.reset();
        for (GESound*& sound : gKestraneApp->m_pGameSounds)
        {
            delete sound;
            sound = nullptr;
        }
        for (auto& padlock : hud.m_Padlocks)
            padlock.reset();
        if (gKestraneApp->m_pInterfaceScene == overlay)
            gKestraneApp->m_pInterfaceScene = nullptr;
        delete overlay;
        overlay = nullptr;
    }
};

class TriggerReplayTest : public LevelFileTest
{
protected:
    void SetUp() override
    {
        LevelFileTest::SetUp();
        KResetDoorSequence();
        KResetHeroLinks();
        KResetHeroActions();
        WriteReplayFiles();
    }
    void TearDown() override
    {
        gHeroController = nullptr;
        KResetDoorSequence();
        KResetHeroLinks();
        KResetHeroActions();
        gActionCinematic = false;
        gKestraneApp->m_nbFightingNpcs = 0;
        delete gKestraneApp->m_pCarriedLife;
        gKestraneApp->m_pCarriedLife = nullptr;
        delete[] gKestraneApp->m_levelName;
        gKestraneApp->m_levelName = nullptr;
        LevelFileTest::TearDown();
    }

public:
    using LevelFileTest::Run;
    /// One frame of a replay: its application, the hero and the frame's number.
    using ReplayStep = std::function<void(ReplayApplication& app, KPerso* hero, int frame)>;
    /// Runs the replay level until lastFrame, calling step at the start of every frame with the hero; the run
    /// must end as asked (3) after playing its last frame.
    void Replay(ReplayApplication& app, int lastFrame, const ReplayStep& step)
    {
        bool reached = false;
        app.onFrame = [&](KLevelApplication& a, int frame)
        {
            KPerso* hero = KFindPerso("Tivaud");
            ASSERT_NE(hero, nullptr);
            step(static_cast<ReplayApplication&>(a), hero, frame);
            reached = reached || frame == lastFrame;
        };
        app.quitAfterFrames = lastFrame + 1;
        EXPECT_EQ(Run(app), 3);
        EXPECT_TRUE(reached);
    }
    /// The player has the hero again: on foot, nothing held, no door or portal sequence running.
    static void ExpectHeroFree(KPerso* hero)
    {
        EXPECT_STREQ(KCurrentModeName(), "NORMAL");
        EXPECT_EQ(gDoorSequence.m_nStep, K_DOOR_IDLE);
        EXPECT_EQ(gPortalStep, 0);
        EXPECT_FALSE(hero->mTriggerActionActive);
        EXPECT_EQ(hero->mContextObject, nullptr);
    }
    /// After a door's sequence, besides: out of the cinematic mode, no trigger owning a sequence, no action.
    static void ExpectHeroFreeAfterDoor(KPerso* hero)
    {
        ExpectHeroFree(hero);
        EXPECT_EQ(gKestraneApp->m_bCinematicMode, 0);
        EXPECT_FALSE(gActionCinematic);
        EXPECT_EQ(gDoorSequence.m_pOwner, nullptr);
        EXPECT_EQ(hero->mContextAction, 0);
    }
    /// The actor is in the other's collider list.
    static bool Collides(GEActor* actor, GEActor* other)
    {
        for (int i = 0; actor->m_pColliders != nullptr && i < actor->m_pColliders->GetDynamicCount(); ++i)
            if (actor->m_pColliders->GetActor(i) == other)
                return true;
        return false;
    }
    /// Puts the hero in the middle of a volume of the replay level, facing the objects (towards -y).
    static void HoldHeroIn(KPerso* hero, const char* zone)
    {
        const ReplayZone& z = ReplayZoneOf(zone);
        const float p[3] = {z.x, z.y, 0.0f};
        // He is put where the replay wants him: no fall and no sweep of his sphere against the floor moves him.
        hero->m_bGravityOff = 1;
        hero->m_bCollisionEnabled = 0;
        hero->m_bRebuildMatrix = 1;
        for (int k = 0; k < 3; ++k)
            hero->m_Position[k] = hero->m_PrevPosition[k] = hero->m_LastValidPosition[k] = p[k];
    }
    static void HoldHeroAway(KPerso* hero)
    {
        const float p[3] = {-500.0f, 200.0f, 0.0f};
        hero->m_bRebuildMatrix = 1;
        for (int k = 0; k < 3; ++k)
            hero->m_Position[k] = hero->m_PrevPosition[k] = hero->m_LastValidPosition[k] = p[k];
    }

protected:
    void WriteReplayFiles()
    {
        using level_test::Make;
        std::vector<DecorZone> zones;
        for (const ReplayZone& zone : ReplayZones())
            zones.push_back({zone.name, zone.x, zone.y});
        WriteDecor(zones, ZPX_VECTOR(-30, -30, -50), ZPX_VECTOR(30, 30, 150));
        WriteScene("Datas/Level/gameplay.qs3",
                   [](ZPX_NODE* root)
                   {
                       Make(zpx_id::NODE, "Start_Tivaud", root, 100, 200, 0);
                       Make(zpx_id::NODE, "Marker1", root, -300, 300, 0);
                       Make(zpx_id::NODE, "Stand_Push", root, 0, 490, 0);
                       Make(zpx_id::NODE, "Entry", root, 600, 500, 0);
                       Make(zpx_id::NODE, "Exit", root, 900, 500, 0);
                       Make(zpx_id::NODE, "Arrow_Start", root, 800, 400, 10);
                       Make(zpx_id::NODE, "Arrow_End", root, 800, 600, 10);
                       Make(zpx_id::NODE, "Snd_Wind", root, 0, 0, 100);
                   });
        WriteScene("Datas/Persos/tivaud.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                       // The bounding sphere the collider lists' pre-test reads (the arrows' ray).
                       static_cast<ZPX_PRUNE*>(top)->Get_Sphere()->centre = ZPX_VECTOR(0, 0, 50, 1);
                       static_cast<ZPX_PRUNE*>(top)->Get_Sphere()->radius = 80.0f;
                       ZPX_NODE* arm = Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::MESH, "Body_Mesh", top);
                       ZPX_NODE* body = Make(zpx_id::NODE, "Body_Col", top);
                       collision_test::SetMesh(body, collision_test::MakeBox(zpx_id::CLST, ZPX_VECTOR(-15, -15, 0),
                                                                             ZPX_VECTOR(15, 15, 100)));
                       ZPX_NODE* bip = Make(zpx_id::NODE, "#P_Bip", top);
                       Make(zpx_id::NODE, "#P_Bip_R_Hand", bip);
                       Make(zpx_id::NODE, "#P_Bip_L_Hand", bip);
                       Make(zpx_id::NODE, "#P_Bip_Head", arm);
                       for (const char* weapon : {"Dague01", "Dague02", "Epee", "Hache"})
                           Make(zpx_id::NODE, weapon, bip);
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
        WriteScene("Datas/Objects/locked.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = Make(zpx_id::NODE, "Top", root);
                       Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::MESH, "Thing_Mesh", top);
                       Make(zpx_id::NODE, "Locket", top, 0, 0, 50);
                       ZPX_NODE* body = Make(zpx_id::NODE, "Thing_Col", top);
                       collision_test::SetMesh(body, collision_test::MakeBox(zpx_id::CLST, ZPX_VECTOR(-10, -10, 0),
                                                                             ZPX_VECTOR(10, 10, 50)));
                       for (int i = 1; i <= 6; ++i)
                           Make(zpx_id::NODE, ("dummy_taking_sphere0" + std::to_string(i)).c_str(), top);
                   });
        m_Folder.WriteFile("Datas/Persos/tivaud.prs",
                           "[NAME] Tivaud\n[GEOM] Datas\\Persos\\tivaud.qs3\n[AUTOMATE] Datas\\Anims\\hero.aut\n"
                           "[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n[ANGLE_VISION] 90\n"
                           "[DISTANCE_VISION] 7.5\n[DISTANCE_AUDITION_NEAR] 4\n[DISTANCE_AUDITION_FAR] 9\n");
        WriteAnimationFile("Datas/Anims/open.anf", frame_level_test::MakeArmAnimation("open", 10));
        m_Folder.WriteFile("Datas/Anims/hero.aut", ReplayAutomate("Tivaud", ReplayHeroStates(), true, "STA_WAIT"));
        m_Folder.WriteFile("Datas/Anims/door.aut",
                           ReplayAutomate("Door", {"FERME:FERMER_PORTE", "OUVERT:OUVRIR_PORTE"}, false, "FERME"));
        m_Folder.WriteFile("Datas/Anims/forced.aut",
                           ReplayAutomate("Forced",
                                          {"STA_FERME", "STA_DEFONCE_UN", "STA_DEFONCE_DEUX", "STA_DEFONCE_TROIS"},
                                          true, "STA_FERME", false));
        m_Folder.WriteFile("Datas/Anims/padlock.aut",
                           ReplayAutomate("Padlock", {"STA_WAIT", "WAIT_OUVERT"}, false, "STA_WAIT"));
        const char* objects[][3] = {{"door1", "Door1", "door"},
                                    {"door2", "Door2", "forced"},
                                    {"door3", "Door3", "door"},
                                    {"door4", "Door4", "door"},
                                    {"chest", "Chest1", "door"},
                                    {"trap", "Trap1", "door"},
                                    {"lever", "Lever1", "door"},
                                    {"stones", "Stones", "door"},
                                    {"key", "Key1", "door"},
                                    {"pick", "Pick1", "door"},
                                    {"axe", "Axe1", "door"},
                                    {"tile", "Tile1", "door"},
                                    {"padlock1", "Padlock1", "padlock"},
                                    {"padlock2", "Padlock2", "padlock"},
                                    {"padlock3", "Padlock3", "padlock"},
                                    {"padlock4", "Padlock4", "padlock"}};
        for (const auto& object : objects)
            m_Folder.WriteFile(std::string("Datas/Objects/") + object[0] + ".obj",
                               std::string("[NAME] ") + object[1] + "\n[GEOM] Datas\\Objects\\locked.qs3\n[AUTOMATE] " +
                                   "Datas\\Anims\\" + object[2] + ".aut\n[LEVEL] 2\n[DIALOGUE] 8\n");
        m_Folder.WriteFile("Datas/Controllers/Replay.ctl", ReplayControllerText());
        const std::vector<int16_t> pcm(2000, 100);
        for (const char* sound : KInterface::kSoundFiles)
        {
            std::string path = sound;
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            m_Folder.WriteFile(path, sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(pcm)));
        }
        // The application's sounds last four seconds: each plays on through a replay once started.
        const std::vector<int16_t> long_pcm(22050 * 4, 100);
        for (const KGameSoundSlot& slot : kGameSoundSlots)
        {
            std::string path = slot.file;
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            m_Folder.WriteFile(path, sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(long_pcm)));
        }
        m_Folder.WriteFile("Datas/Levels/replay.lvl", ReplayLevelText());
    }

    static std::string ReplayControllerText()
    {
        const char* modes[] = {K_MODE_NORMAL,      K_MODE_SUBJECTIVE,    K_MODE_BAISSER,    K_MODE_LANTERNE,
                               K_MODE_PLAQUER_MUR, K_MODE_POUSSER_TIRER, K_MODE_INVENTAIRE, K_MODE_COMBAT,
                               K_MODE_CINEMATIQUE, K_MODE_DEGUISEMENT};
        std::string text = "[NB_MODE] 10\n";
        for (int i = 0; i < 10; ++i)
            text += "[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n";
        for (const char* mode : modes)
            text += std::string("[MODE] ") + mode + "\n[NB_STIMULI_AND_ORDER_NAMES] 0\n";
        return text;
    }
};
} // namespace level_file_test
