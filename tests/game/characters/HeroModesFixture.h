// A small level for the hero's control modes, run by the application's own frame loop with scripted
// keyboard and pad input, as a player drives it.
//
// The level: a floor; a wall ahead of the hero's lane (the box x -200..200, y -340..-300); a crate with a
// "PUSH_PULL" mesh in a second lane (x 400); a purse on the floor in a third lane (x -400). The hero
// "Tivaud" stands at (start, 35) facing -y, with an automate that has one state per order the modes give;
// the disguise perso "TivaudBonneSoeur" waits out of the way. The play camera is a free camera turned so
// that FORWARD heads to -y (its yaw pi/2); a second free camera serves the subjective view. The controller
// file has the ten modes of the hero, whose callbacks KRegisterHeroModes binds. Every frame the test's
// script runs, then a trace line records the mode stack, the hero's state, position, hint and jump phase.
#pragma once

#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/World/FrameLevelFixture.h"
#include "Media/GEPad.h"
#include "World/GEAutomate.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroLook.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"
#include "game/HeroControllerSupport.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"

#include <cstdio>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace hero_modes_test
{
constexpr float kPi = std::numbers::pi_v<float>;

// Keys of the default bindings.
constexpr int kUp = 200, kDown = 208, kLeft = 203, kRight = 205;
constexpr int kJump = 56, kHide = 42, kAction = 57, kSkill = 201, kNextTool = 209, kView = 20, kInventory = 15,
              kCrouch = 29, kWalk = 54, kResetCamera = 21;

/// The hero's states and the order that leads to each (one order per state, so that a queue names one state).
inline const std::vector<std::pair<std::string, std::string>>& HeroStates()
{
    static const std::vector<std::pair<std::string, std::string>> states = {
        {"STA_WAIT", "WAIT"},
        {"STA_WALK", "WALK"},
        {"STA_RUN", "RUN"},
        {"STA_CROUNCH_WALKING", "CROUNCH_WALKING"},
        {"STA_CROUNCH_WAIT", "CROUNCH_WAIT"},
        {"STA_JUMP_FALL", "FALL"},
        {"STA_JUMP_FALL_LANTERNE", "FALL_LANTERNE"},
        {"STA_WAIT_PLAQUER", "WAIT_PLAQUER"},
        {"STA_LEFT_PLAQUER", "LEFT"},
        {"STA_RIGHT_PLAQUER", "RIGHT"},
        {"STA_WAIT_ON_OBJECT", "WAIT_ON_OBJECT"},
        {"STA_PUSH", "PUSH"},
        {"STA_PULL", "PULL"},
        {"STA_WAIT_LANTERNE", "WAIT_LANTERNE"},
        {"STA_WALK_LANTERNE", "WALK_LANTERNE"},
        {"STA_TAKE_LANTERN", "TAKE_LANTERN"},
        {"STA_PUT_IN_LANTERN", "PUT_IN_LANTERN"},
        {"STA_PICK_UP", "PICK_UP"},
        {"STA_PICK_ON_TABLE", "PICK_ON_TABLE"},
        {"STA_GET_MASK_OUT", "MASK_OUT"},
        {"STA_GET_MASK_IN", "MASK_IN"},
        {"STA_STILL", "STILL"},
        {"STA_WHISTLE", "WHISTLE"},
        {"STA_THROW_TRAP", "THROW_TRAP"},
        {"STA_THROW_NAILS", "THROW_NAILS"},
        {"STA_WAIT_FIGHT_FIST", "WAIT_FIGHT"},
        {"STA_RUN_FIGHT_FIST", "RUN_FIGHT"},
        {"STA_ASSOMER", "ASSOMER"},
        {"STA_LANTERNE_GET_ON_FLOOR", "LANTERNE_GET_ON_FLOOR"},
        {"STA_LANTERNE_GET_ON_TABLE_WALK", "LANTERNE_GET_ON_TABLE"},
        {"STA_SWITCH_ON_TORCH", "SWITCH_ON_TORCH"},
        {"STA_FIGHT_DMG_FRONT", "DMG_FRONT"},
        {"STA_FIGHT_DMG_BACK", "DMG_BACK"},
        {"STA_FIGHT_DMG_LEFT", "DMG_LEFT"},
        {"STA_FIGHT_DMG_RIGHT", "DMG_RIGHT"},
        // The fight stances, draws, sheathes, blows and parries of the combat mode.
        {"STA_DRAW_FIST", "DRAW_FIST"},
        {"STA_SHEATHE_FIST", "SHEATHE_FIST"},
        {"STA_FIST_STRONG_FIGHT", "FIST_STRONG"},
        {"STA_FIST_ONE_START_FIGHT", "FIST_ONE"},
        {"STA_FIGHT_KICK_FIST", "KICK_FIST"},
        {"STA_WAIT_FIGHT", "WAIT_FIGHT_DAGGER"},
        {"STA_RUN_FIGHT", "RUN_FIGHT_DAGGER"},
        {"STA_DRAW_DAGGER", "DRAW_DAGGER"},
        {"STA_SHEATHE_DAGGER", "SHEATHE_DAGGER"},
        {"STA_DAGUE_STRONG_FIGHT", "DAGGER_STRONG"},
        {"STA_DAGGER_ONE_START_FIGHT", "DAGGER_ONE_START"},
        {"STA_DAGGER_ONE_END_FIGHT", "DAGGER_ONE_END"},
        {"STA_DAGGER_TWO_START_FIGHT", "DAGGER_TWO_START"},
        {"STA_FIGHT_KICK", "KICK_DAGGER"},
        {"STA_GO_IN_PARRY", "PARRY_DAGGER"},
        {"STA_WAIT_FIGHT_SWORD", "WAIT_FIGHT_SWORD"},
        {"STA_RUN_FIGHT_SWORD", "RUN_FIGHT_SWORD"},
        {"STA_DRAW_SWORD", "DRAW_SWORD"},
        {"STA_SHEATHE_SWORD", "SHEATHE_SWORD"},
        {"STA_SWORD_STRONG_FIGHT", "SWORD_STRONG"},
        {"STA_SWORD_ONE_START_FIGHT", "SWORD_ONE_START"},
        {"STA_SWORD_ONE_END_FIGHT", "SWORD_ONE_END"},
        {"STA_SWORD_TWO_START_FIGHT", "SWORD_TWO_START"},
        {"STA_FIGHT_KICK_SWORD", "KICK_SWORD"},
        {"STA_GO_IN_PARRY_SWORD", "PARRY_SWORD"},
    };
    return states;
}

/// A blow, parry or sheathe of the fight stance: the test hero keeps it against the stance's idle orders
/// (HoldFightMove), as the game's blows are not broken by them.
inline bool IsFightMove(const std::string& state)
{
    for (const char* part : {"STRONG", "_ONE_", "_TWO_", "KICK", "PARRY", "SHEATHE"})
        if (state.find(part) != std::string::npos)
            return true;
    return false;
}

/// Every state links to every other as soon as the orders ask for it (from frame 0, no blend).
inline std::string HeroAutomateText()
{
    const auto& states = HeroStates();
    const int count = static_cast<int>(states.size());
    std::string text = "[AUTOMATE] " + std::to_string(count) +
                       "\n[NAME] Tivaud\n[ANIMATIONS] 2\n[ANIME] swing.anf\n[ANIME] rest.anf\n";
    for (int i = 0; i < count; ++i)
    {
        text += "[STATE] " + std::to_string(i) + "\n[NAME_STATE] " + states[size_t(i)].first +
                "\n[HIERARCHIE] 1\n[H_] " + std::to_string(i % 2) +
                "\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n[BREAKABLE] 1\n[ONCE] 0\n[INVERSE] 0\n[RANDOM_START] 0\n"
                "[ORDER] 1\n[C_] " +
                states[size_t(i)].second + "\n[LINK] " + std::to_string(count - 1) + "\n";
        for (int j = 0; j < count; ++j)
            if (j != i)
                text += "[L_] " + std::to_string(j) + "\n[CONDITION] 2\n[C_] 0\n[C_] 0\n[C_] 0\n[BREAKABLE] 1\n";
    }
    return text + "[DEFAULT_STATE] STA_WAIT\n";
}

/// The controller file: the hero's ten modes, no stimuli of their own.
inline std::string HeroControllerText()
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

/// The hero's figure as the game's code looks it up: "Top" with "Arm" and his mesh, the skeleton "#P_Bip" with
/// its head and the right hand holding the weapons named, and with limbs the left hand and both feet. Returns "Top".
inline ZPX_NODE* MakeHeroFigure(ZPX_NODE* root, std::initializer_list<const char*> weapons, bool limbs)
{
    using level_test::Make;
    ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
    Make(zpx_id::NODE, "Arm", top);
    Make(zpx_id::MESH, "Tivaud_Mesh", top);
    ZPX_NODE* bip = Make(zpx_id::NODE, "#P_Bip", top);
    Make(zpx_id::NODE, "#P_Bip_Head", bip);
    ZPX_NODE* hand = Make(zpx_id::NODE, "#P_Bip_R_Hand", bip);
    for (const char* weapon : weapons)
        Make(zpx_id::NODE, weapon, hand);
    if (limbs)
        for (const char* node : {"#P_Bip_L_Hand", "#P_Bip_R_Foot", "#P_Bip_L_Foot"})
            Make(zpx_id::NODE, node, bip);
    return top;
}

/// One frame of the trace.
struct HeroFrame
{
    std::vector<std::string> modes; // the stack, top first
    std::string state;
    std::string target; // the state a blend heads for (the current one when none runs)
    float position[3] = {};
    float yaw = 0.0f;
    int hint = 0;
    int jumpPhase = 0;
    uint32_t help = 0; // the context-help lines shown this frame, one bit each

    std::string Top() const { return modes.empty() ? "" : modes.front(); }
    std::string Line() const
    {
        char text[160];
        std::snprintf(text, sizeof(text), " %s (%.3f %.3f %.3f) yaw %.4f hint %d jump %d", state.c_str(), position[0],
                      position[1], position[2], yaw, hint, jumpPhase);
        std::string line;
        for (const std::string& mode : modes)
            line += mode + "/";
        return line + text;
    }
};

class HeroApplication : public GEApplicationWin32
{
public:
    ~HeroApplication() override { DeleteScene(); }

    std::function<void(HeroApplication&, int)> onFrame;
    int quitAfterFrames = 10;
    int frames = 0;
    float heroStart[2] = {0.0f, 0.0f};
    bool withGuard = false; // a guard "Guard" stands 100 ahead of the hero's start, his back to him
    bool withPad = false;   // a scripted pad is attached before the start and the pad object opened on it
    int padId = 0;

    GEScene* scene = nullptr;
    KPerso* hero = nullptr;
    KPerso* disguise = nullptr;
    KPerso* guard = nullptr;
    KObject* crate = nullptr;
    KObject* purse = nullptr;
    GECamera* playCamera = nullptr;
    GECamera* lookCamera = nullptr;
    GEControllerInput* controller = nullptr;
    GEPad* pad = nullptr;
    KInterface hud;
    KInventaire inventory;
    std::vector<HeroFrame> trace;

    HeroFrame Record() const
    {
        HeroFrame frame;
        for (int index : controller->GetStack())
            frame.modes.push_back(controller->GetMode(index).name);
        frame.state = hero->m_pCurrentState != nullptr ? hero->m_pCurrentState->m_pName : "";
        frame.target = hero->m_pNextState != nullptr ? hero->m_pNextState->m_pName : "";
        for (int k = 0; k < 3; ++k)
            frame.position[k] = hero->m_Position[k];
        frame.yaw = hero->m_Angles[2];
        frame.hint = hero->mContextAction;
        frame.jumpPhase = hero->mJumpPhase;
        for (int line = 0; line < kContextHelpLines; ++line)
            frame.help |= gContextHelpLines[line] ? 1u << line : 0u;
        return frame;
    }

protected:
    int OnInitialize() override
    {
        if (int result = BuildLevel())
            return result;
        return GEApplicationWin32::OnInitialize();
    }
    int OnRelease() override
    {
        const int result = GEApplicationWin32::OnRelease();
        hero = disguise = guard = nullptr;
        crate = purse = nullptr;
        playCamera = lookCamera = nullptr;
        hero_controller_test::ReleaseHeroController(controller);
        delete pad;
        pad = nullptr;
        DeleteScene();
        return result;
    }
    void OnCountFrame() override
    {
        ++frames;
        if (frames > 1)
            platform::AdvanceManualClock(frame_level_test::kFrameMs);
        if (playCamera != nullptr)
        {
            // The start of play takes the angles from the node: the camera is held as the test wants it.
            playCamera->m_Angles[0] = kPi / 2.0f; // FORWARD heads to -y
            playCamera->m_Angles[1] = 1.2f;
            playCamera->m_Angles[2] = 0.0f;
        }
        // The application hides every context-help line at the start of each frame.
        for (bool& line : gContextHelpLines)
            line = false;
        // The test level has no sector partition: the hero's sector tracking starts afresh every frame.
        if (hero != nullptr)
            hero->m_pCurrentSector = nullptr;
        if (onFrame)
            onFrame(*this, frames);
    }
    // The game's character steps of a frame, as KestraneApp runs them: the dummies' callbacks after the
    // engine's dummies, the characters' gauges, life and death before the engine's actors.
    int OnHandleDummys() override
    {
        if (int result = GEApplicationWin32::OnHandleDummys())
            return result;
        return KHandleDummyCallbacks();
    }
    int OnHandleActors() override
    {
        if (int result = KHandlePersoJauges())
            return result;
        return GEApplicationWin32::OnHandleActors();
    }
    int OnHandleControllers() override
    {
        // The registered controllers, then the hero's, as the game's frame runs them.
        if (int result = GEApplicationWin32::OnHandleControllers())
            return result;
        return hero_controller_test::HandleHeroController(controller);
    }
    bool OnHandleInput() override
    {
        const bool goOn = GEApplicationWin32::OnHandleInput();
        if (hero != nullptr && controller != nullptr)
            trace.push_back(Record());
        return goOn && frames < quitAfterFrames;
    }

    int BuildLevel()
    {
        if (scene != nullptr)
            return 0;
        scene = new GEScene(true);
        auto* decor = new GEDecor();
        if (int result = decor->LoadFile("Datas\\Decors\\heroes.dcr", scene, 0))
            return result;
        crate = new KObject(true);
        if (int result = crate->Load("Datas\\Objects\\crate.obj", scene, 1))
            return result;
        crate->m_bCollidable = 1;
        crate->m_bCollisionEnabled = 0; // moved by the hero only
        crate->m_nPickState = 3;        // not an object to pick up
        Place(crate, 400.0f, -80.0f);
        purse = new KObject(true);
        if (int result = purse->Load("Datas\\Objects\\purse.obj", scene, 1))
            return result;
        purse->m_bCollisionEnabled = 0;
        purse->m_nPickState = 0;
        Place(purse, -400.0f, -60.0f);

        hero = new KPerso(true);
        if (int result = hero->Load("Datas\\Persos\\tivaud.prs", scene, 0))
            return result;
        hero->m_Position[0] = hero->m_PrevPosition[0] = heroStart[0];
        hero->m_Position[1] = hero->m_PrevPosition[1] = heroStart[1];
        hero->m_Position[2] = hero->m_PrevPosition[2] = 35.0f;
        hero->m_bRebuildMatrix = 1;
        disguise = new KPerso(true);
        if (int result = disguise->Load("Datas\\Persos\\soeur.prs", scene, 0))
            return result;
        disguise->m_Position[0] = disguise->m_PrevPosition[0] = 2000.0f;
        disguise->m_Position[2] = disguise->m_PrevPosition[2] = 35.0f;
        disguise->m_bCollisionEnabled = 0;
        disguise->m_bGravityOff = 1;
        if (withGuard)
        {
            guard = new KPerso(true);
            if (int result = guard->Load("Datas\\Persos\\guard.prs", scene, 0))
                return result;
            guard->m_Position[0] = guard->m_PrevPosition[0] = heroStart[0];
            guard->m_Position[1] = guard->m_PrevPosition[1] = heroStart[1] - 100.0f;
            guard->m_Position[2] = guard->m_PrevPosition[2] = 35.0f;
            guard->m_bCollisionEnabled = 0;
            guard->m_bGravityOff = 1;
        }
        gKestraneApp->m_pHero = hero;
        gKestraneApp->m_pDisguisePerso = disguise;
        gKestraneApp->m_pInterface = &hud;
        gKestraneApp->m_pInventaire = &inventory;
        for (const char* state : {"STA_WAIT_PLAQUER", "STA_LEFT_PLAQUER", "STA_RIGHT_PLAQUER"})
        {
            auto frame = std::string(state) == "STA_WAIT_PLAQUER"   ? TivaudWaitPlaquer
                         : std::string(state) == "STA_LEFT_PLAQUER" ? TivaudLeftPlaquer
                                                                    : TivaudRightPlaquer;
            if (int result = hero->SetCallback(state, frame, hero))
                return result;
        }

        playCamera = new GECamera("PlayCam", scene, true);
        playCamera->SetType(GE_CAMERA_FREE);
        lookCamera = new GECamera("LookCam", scene, true); // the first free camera of the list
        lookCamera->SetType(GE_CAMERA_FREE);
        if (int result = scene->SetCurrentCamera(playCamera, playCamera->GetEngineCamera()))
            return result;

        if (withPad && GENoPad == 0)
        {
            pad = new GEPad();
            if (int result = pad->Init(0, 0, GEMainWindow))
                return result;
        }
        int result = 0;
        controller = hero_controller_test::BuildHeroController("Datas\\Controllers\\PersoKeyboard.ctl", hero, &result);
        return result;
    }

    static void Place(GEActor* actor, float x, float y)
    {
        actor->m_Position[0] = actor->m_PrevPosition[0] = x;
        actor->m_Position[1] = actor->m_PrevPosition[1] = y;
        actor->m_Position[2] = actor->m_PrevPosition[2] = 0.0f;
        actor->m_bRebuildMatrix = 1;
    }

    void DeleteScene()
    {
        delete scene;
        scene = nullptr;
    }
};

class HeroModesTest : public frame_level_test::FrameLevelTest
{
protected:
    void SetUp() override
    {
        FrameLevelTest::SetUp();
        WriteHeroLevel();
        m_SavedApp = *gKestraneApp;
        m_SavedReglages = gReglages;
        gReglages.m_fAnalogWalkStrengthLimit = 0.7f;
        gReglages.m_fWalkSpeedLanterne = 0.8f;
        gReglages.m_fDistanceAuMur = 200.0f;
        gReglages.m_fMovePlaquerSpeed = 1.0f;
        gReglages.m_fAnalogForcePushPullMinimum = 0.5f;
        gReglages.m_fDistanceDialog = 300.0f;
        ResetModuleState();
    }
    void TearDown() override
    {
        ResetModuleState();
        gReglages = m_SavedReglages;
        *gKestraneApp = m_SavedApp;
        FrameLevelTest::TearDown();
    }

    static void ResetModuleState()
    {
        KResetHeroLinks();
        gKestraneApp->m_nbFightingNpcs = 0; // no guard fights
        KResetHeroControls();
        KResetPushPull();
        gMoveSpeedFactor = 1.0f;
        gSharpTurn = false;
        gActionCinematic = false;
        gPushPullTarget = nullptr;
        gKestraneApp->m_bStandUpAllowed = 1;
        gShootPhase = 0;
        gShootCrossbow = nullptr;
        gShootScene = nullptr;
        gLook = KHeroLookState();
        gHeroController = nullptr;
    }

    /// Runs the application; its Start result (3: the last frame asked to end).
    int RunHero(HeroApplication& application)
    {
        // A run starts afresh: no key held from an earlier run, the frame's flags and the modes' state reset.
        platform::ResetWindowsForTesting(); // the last shutdown's quit message would end this run at once
        EXPECT_TRUE(platform::SetWindowBackend(platform::WindowBackend::Headless));
        platform::input::ResetScriptedInput();
        platform::input::SetScriptedOnly(true);
        GEPaused = 0;
        GEFullReload = 1;
        GEShuttingDown = 0;
        ResetModuleState();
        if (application.withPad)
            application.padId = platform::input::InjectPadAttach("Hero pad");
        GEStartupInfo info;
        info.m_hInstance = &m_Instance;
        info.m_nFlags = GE_STARTUP_INSTANCE; // "-noconfig": the registry's settings
        LogCapture log;
        const int result = application.Start(&info);
        EXPECT_EQ(application.Shutdown(), 0);
        if (result != 3)
            for (const std::string& line : log.Texts())
                ADD_FAILURE() << line;
        return result;
    }

    void WriteHeroLevel()
    {
        WriteScene("Datas/Decors/heroes.qs3",
                   [](ZPX_NODE* root)
                   {
                       using level_test::Make;
                       ZPX_NODE* main = Make(zpx_id::SECT, "Main", root);
                       ZPX_NODE* floor = Make(zpx_id::NODE, "Floor", main);
                       collision_test::SetMesh(
                           floor, collision_test::MakeMesh(zpx_id::CSTC,
                                                           {{ZPX_VECTOR(-3000, -3000, 0), ZPX_VECTOR(3000, -3000, 0),
                                                             ZPX_VECTOR(3000, 3000, 0), ZPX_VECTOR(-3000, 3000, 0)}}));
                       ZPX_NODE* wall = Make(zpx_id::NODE, "Wall", main);
                       collision_test::SetMesh(wall, collision_test::MakeBox(zpx_id::CSTC, ZPX_VECTOR(-200, -340, 0),
                                                                             ZPX_VECTOR(200, -300, 300)));
                   });
        m_Folder.WriteFile("Datas/Decors/heroes.dcr", "[NAME] Heroes\n[GEOM] Datas\\Decors\\heroes.qs3\n");
        m_Folder.WriteFile("Datas/Anims/tivaud.aut", HeroAutomateText());
        WriteScene("Datas/Persos/tivaud.qs3",
                   [](ZPX_NODE* root)
                   {
                       MakeHeroFigure(root, {"Dague01", "Dague02", "Epee", "Hache"}, false);
                       level_test::Make(zpx_id::LAMB, "Ambient", root);
                   });
        WriteScene("Datas/Persos/soeur.qs3",
                   [](ZPX_NODE* root)
                   {
                       using level_test::Make;
                       ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                       Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::MESH, "Soeur_Mesh", top);
                       // The head the characters' sight looks from: its z axis turned to +x, the body's heading.
                       ZPX_NODE* head = Make(zpx_id::NODE, "#P_Bip_Head", Make(zpx_id::NODE, "#P_Bip", top));
                       ZPX_MATRIX look;
                       const float rows[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
                       for (int r = 0; r < 3; ++r)
                           for (int c = 0; c < 3; ++c)
                               look.m[4 * r + c] = rows[r][c];
                       look.Set_Translation(ZPX_VECTOR(0, 0, 100));
                       (void)head->Set_Local_Matrix(&look);
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
        const std::string keys = "[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n"
                                 "[ANGLE_VISION] 90\n[DISTANCE_VISION] 7.5\n[DISTANCE_AUDITION_NEAR] 4\n"
                                 "[DISTANCE_AUDITION_FAR] 9\n";
        m_Folder.WriteFile("Datas/Persos/tivaud.prs", "[NAME] Tivaud\n[GEOM] Datas\\Persos\\tivaud.qs3\n"
                                                      "[AUTOMATE] Datas\\Anims\\tivaud.aut\n" +
                                                          keys + "[WALK_SPEED] 2\n[RUN_SPEED] 4\n");
        m_Folder.WriteFile("Datas/Persos/guard.prs", "[NAME] Guard\n[GEOM] Datas\\Persos\\soeur.qs3\n"
                                                     "[AUTOMATE] Datas\\Anims\\tivaud.aut\n" +
                                                         keys + "[WALK_SPEED] 1\n[RUN_SPEED] 2\n");
        m_Folder.WriteFile("Datas/Persos/soeur.prs", "[NAME] TivaudBonneSoeur\n[GEOM] Datas\\Persos\\soeur.qs3\n"
                                                     "[AUTOMATE] Datas\\Anims\\tivaud.aut\n" +
                                                         keys + "[WALK_SPEED] 1.5\n[RUN_SPEED] 3\n");
        WriteScene("Datas/Objects/crate.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* crate = level_test::Make(zpx_id::PRUN, "Crate", root, 400, -80, 0);
                       // The level build's bounding sphere, which the collision tests look at first.
                       static_cast<ZPX_PRUNE*>(crate)->Get_Sphere()->centre = ZPX_VECTOR(0, 0, 50);
                       static_cast<ZPX_PRUNE*>(crate)->Get_Sphere()->radius = 90.0f;
                       level_test::Make(zpx_id::MESH, "Crate_Mesh", crate);
                       ZPX_NODE* grip = level_test::Make(zpx_id::NODE, "Crate_PUSH_PULL", crate);
                       collision_test::SetMesh(grip, collision_test::MakeBox(zpx_id::CLST, ZPX_VECTOR(-40, -40, 0),
                                                                             ZPX_VECTOR(40, 40, 100)));
                   });
        m_Folder.WriteFile("Datas/Objects/crate.obj", "[NAME] Crate\n[GEOM] Datas\\Objects\\crate.qs3\n");
        WriteScene("Datas/Objects/purse.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* purse = level_test::Make(zpx_id::PRUN, "Purse", root, -400, -60, 0);
                       level_test::Make(zpx_id::MESH, "Purse_Mesh", purse);
                   });
        m_Folder.WriteFile("Datas/Objects/purse.obj", "[NAME] Purse\n[GEOM] Datas\\Objects\\purse.qs3\n");
        m_Folder.WriteFile("Datas/Controllers/PersoKeyboard.ctl", HeroControllerText());
    }

    KestraneApp m_SavedApp;
    KReglages m_SavedReglages;
};

/// Presses (down) or releases a key of the scripted keyboard.
inline void Key(int code, bool down)
{
    platform::input::InjectKey(code, down);
}

/// Presses a key at frame `at` and lets it go the frame after: a click.
inline void Click(int code, int frame, int at)
{
    if (frame == at)
        Key(code, true);
    if (frame == at + 1)
        Key(code, false);
}
/// A steal tool of the level (released with it), given to the hero; the first one given is chosen.
inline KObject* GiveStealTool(KPerso* hero, int identifier)
{
    auto* tool = new KObject(true);
    tool->m_nType = K_STEAL_TOOL;
    tool->m_nIdentifier = identifier;
    tool->m_nPickState = -1;
    EXPECT_EQ(hero->AddInventory(tool), 0);
    return tool;
}
} // namespace hero_modes_test
