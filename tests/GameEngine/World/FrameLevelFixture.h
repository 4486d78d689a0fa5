// A small level run by the application itself, as a program runs it: the engine wired through its one
// wiring point, the application started on the headless window backend (a temporary registry, the real
// engine core behind a kernel that stands in for the tool library), and every frame driven by the message
// loop until the test's frame count is reached. The test scripts only what a player and the clock give:
// keys through the input devices' scripted input, the cursor, and the time of each frame.
//
// The level, made by the fixture: a decor of two sectors ("Main": a floor, a pillar and the watch camera
// "LevelCam" with its target node; "Annex": the trigger zone around WP_C) with the worked waypoint graph; the
// hero (the "Walker" automate: STA_WAIT on the order WAIT, STA_WALK on the order WALK) whose walk state
// steers him along the path the graph's search gives from WP_A to WP_D; a chest object; a trigger of each
// type on the zone; a trail camera behind the hero (the scene's current camera) and a free camera; a
// keyboard controller on the hero sending WALK while Up is held. Later game tests build on it: derive from
// LevelApplication to add to the level, from FrameLevelTest to add files.
#pragma once

#include "Foundation/GEApplicationWin32.h"
#include "GameEngine/Foundation/AppTestSupport.h"
#include "GameEngine/Foundation/TempRegistry.h"
#include "GameEngine/World/CollisionFixture.h"
#include "GameEngine/World/LevelFixture.h"
#include "GameEngine/World/SmallDecorFixture.h"
#include "GameEngine/World/WayPointFixture.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEScene.h"
#include "World/GECamera.h"
#include "World/GECharacter.h"
#include "World/GECollider.h"
#include "World/GEControllerInput.h"
#include "World/GEDecor.h"
#include "World/GEEngineWiring.h"
#include "World/GEObject.h"
#include "World/GETrigger.h"
#include "World/GEWayPointGraph.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/window.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace frame_level_test
{
/// The DirectInput code of the Up arrow.
constexpr int kKeyUp = 0xC8;
/// Milliseconds of every frame after the first.
constexpr int kFrameMs = 30;
/// The hero's walking speed (x 100 units a second).
constexpr float kWalkSpeed = 2.0f;

/// The walker's automate: two looping states over the "Arm" animations, each reached from the other as soon
/// as the orders ask for it (a frame condition met at once and a blend of no time).
inline std::string WalkerAutomateText()
{
    std::string text = "[AUTOMATE] 2\n[NAME] Walker\n[ANIMATIONS] 2\n[ANIME] swing.anf\n[ANIME] rest.anf\n";
    const char* states[2][2] = {{"STA_WAIT", "WAIT"}, {"STA_WALK", "WALK"}};
    for (int i = 0; i < 2; ++i)
        text += "[STATE] " + std::to_string(i) + "\n[NAME_STATE] " + states[i][0] + "\n[HIERARCHIE] 1\n[H_] " +
                std::to_string(1 - i) +
                "\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n[BREAKABLE] 1\n[ONCE] 0\n[INVERSE] 0\n[RANDOM_START] 0\n"
                "[ORDER] 1\n[C_] " +
                states[i][1] + "\n[LINK] 1\n[L_] " + std::to_string(1 - i) +
                "\n[CONDITION] 2\n[C_] 0\n[C_] 0\n[C_] 0\n[BREAKABLE] 1\n"; // from frame 0, no blend
    return text + "[DEFAULT_STATE] STA_WAIT\n";
}

/// An animation that moves the node "Arm" only: the root's track "Top" has no key, so the hero's top node
/// stays where his position puts it.
inline ZPX_NODE_ANIMATION* MakeArmAnimation(const char* name, float last)
{
    auto* a = static_cast<ZPX_NODE_ANIMATION*>(GEKernel->Create_Object(zpx_id::HANM));
    a->Add_Ref();
    (void)a->Set_Name(name);
    EXPECT_EQ(a->Set_Range(0, last), 0);
    const float fps = 30;
    (void)a->Set_Field_Value(zpx_field::Anim_Fps, &fps);
    EXPECT_EQ(a->Add_Track("Top"), 0);
    const int arm = a->Add_Track("Arm");
    const float p0[3] = {0, 0, 0}, p1[3] = {0, 0, 5};
    EXPECT_EQ(a->Add_Key(arm, ZPX_TRACK_POSITION, 0, p0), 0);
    EXPECT_EQ(a->Add_Key(arm, ZPX_TRACK_POSITION, last, p1), 0);
    return a;
}

/// The walk state's per-frame step: heads for the first waypoint left on the hero's path and walks; a
/// waypoint closer than one step is passed and leaves the path. Nothing is left: the hero stands.
inline int WalkAlongPath(void* user)
{
    auto* hero = static_cast<GEActor*>(user);
    const float step = kWalkSpeed * 100.0f * GEFrameTime;
    while (GEMultiListNode* head = hero->m_Path.GetHead())
    {
        const auto* point = static_cast<GEEntity*>(head->data);
        const float dx = point->m_Position[0] - hero->m_Position[0], dy = point->m_Position[1] - hero->m_Position[1];
        if (std::sqrt(dx * dx + dy * dy) > step)
        {
            hero->m_Angles[2] = std::atan2(dx, -dy); // the heading whose facing direction points there
            hero->MoveForward(kWalkSpeed);
            return 0;
        }
        hero->m_Path.RemoveStart();
    }
    return 0;
}

/// The application of the level: OnInitialize builds the level, then runs the world's start of play;
/// OnRelease releases the world, then the scene. The test's frame function runs at the start of every frame
/// (with the frame's number, from 1); the run ends after quitAfterFrames frames.
class LevelApplication : public GEApplicationWin32
{
public:
    ~LevelApplication() override { DeleteScene(); }

    std::function<void(LevelApplication&, int)> onFrame;
    int quitAfterFrames = 10;
    int frames = 0;
    int initializations = 0;

    GEScene* scene = nullptr;
    GEPerso* hero = nullptr;
    GEObject* chest = nullptr;
    GECamera* trail = nullptr;
    GECamera* watch = nullptr;
    GECamera* freeCamera = nullptr;
    GEControllerInput* keyboard = nullptr;
    std::map<int, int> triggerCalls; // trigger type -> callbacks
    std::vector<std::string> path;   // the searched path's waypoint names

protected:
    int OnInitialize() override
    {
        ++initializations;
        if (int result = BuildLevel())
            return result;
        return GEApplicationWin32::OnInitialize();
    }
    int OnRelease() override
    {
        const int result = GEApplicationWin32::OnRelease(); // the actors go before the scene they stand in
        hero = nullptr, chest = nullptr, trail = watch = freeCamera = nullptr, keyboard = nullptr;
        DeleteScene();
        return result;
    }
    void OnCountFrame() override
    {
        ++frames;
        if (frames > 1)
            platform::AdvanceManualClock(kFrameMs);
        if (onFrame)
            onFrame(*this, frames);
    }
    bool OnHandleInput() override
    {
        const bool goOn = GEApplicationWin32::OnHandleInput();
        return goOn && frames < quitAfterFrames;
    }

    /// The level as a level loader leaves it; a re-initialisation that keeps the objects finds them there.
    int BuildLevel()
    {
        if (scene != nullptr)
            return 0;
        scene = new GEScene(true);
        auto* decor = new GEDecor();
        if (int result = decor->LoadFile("Datas\\Decors\\level.dcr", scene, 0))
            return result;
        hero = new GEPerso(true);
        if (int result = hero->Load("Datas\\Persos\\hero.prs", scene, 0))
            return result;
        hero->m_bCollisionEnabled = 0;
        hero->m_bGravityOff = 1;
        if (int result = hero->SetCallback("STA_WALK", WalkAlongPath, hero))
            return result;
        chest = new GEObject(true);
        if (int result = chest->Load("Datas\\Objects\\chest.obj", scene, 1))
            return result;

        // The path from WP_A to WP_D, searched in the level's graph; the hero starts on its first waypoint.
        GEMultiList found;
        if (int result = gWayPointGraph->BestFirst(found, gWayPointGraph->Find("WP_A"), gWayPointGraph->Find("WP_D")))
            return result;
        for (GEMultiListNode* node = found.GetHead(); node != nullptr; node = node->next)
        {
            hero->m_Path.AddEnd(node->data);
            path.push_back(static_cast<GEEntity*>(node->data)->GetName());
        }
        found.RemoveAll();
        const auto* start = static_cast<GEEntity*>(hero->m_Path.GetHead()->data);
        for (int k = 0; k < 3; ++k)
            hero->m_Position[k] = hero->m_PrevPosition[k] = start->m_Position[k] + (k == 2 ? 10.0f : 0.0f);

        for (int type = 0; type <= 9; ++type)
        {
            auto* trigger = new GETrigger(true);
            if (int result = trigger->SetName(("Trigger" + std::to_string(type)).c_str()))
                return result;
            if (int result = trigger->SetNode("Zone", scene))
                return result;
            trigger->m_nType = type;
            trigger->m_pUserData = &triggerCalls[type];
            trigger->m_pCallback = [](void* user, GETriggerWatch*) -> int32_t
            {
                ++*static_cast<int*>(user);
                return 0;
            };
            trigger->AddPerso(hero);
        }

        watch = new GECamera("LevelCam", scene, true);
        watch->SetTarget(hero);
        freeCamera = new GECamera("FreeCam", scene, true);
        trail = new GECamera("TrailCam", scene, true);
        trail->SetType(GE_CAMERA_TRAIL);
        trail->SetTarget(hero);
        if (int result = scene->SetCurrentCamera(trail, trail->GetEngineCamera()))
            return result;

        keyboard = new GEControllerInput(true);
        if (int result = keyboard->Load("Datas\\Controllers\\hero.ctl"))
            return result;
        keyboard->AddActor(hero);
        return 0;
    }

    void DeleteScene()
    {
        delete scene;
        scene = nullptr;
    }
};

class FrameLevelTest : public level_test::LevelTest
{
protected:
    void SetUp() override
    {
        level_test::LevelTest::SetUp();
        platform::ResetWindowsForTesting();
        ASSERT_TRUE(platform::SetWindowBackend(platform::WindowBackend::Headless));
        platform::ResetCursorForTesting();
        platform::ClearDialogScripts();
        platform::input::ResetScriptedInput();
        platform::input::SetScriptedOnly(true);
        // The kernel stands in for the tool library, which the frame loads but the level does not need.
        m_Real = GEKernel;
        m_Kernel = new apptest::RecordingKernel(m_Real);
        m_Kernel->Add_Ref();
        GEKernel = m_Kernel;
        WriteLevel();
        GEWireEngine();
    }
    void TearDown() override
    {
        GEKernel = m_Real;
        m_Kernel->Release();
        platform::input::ResetScriptedInput();
        platform::ClearDialogScripts();
        platform::ResetWindowsForTesting();
        platform::ResetCursorForTesting();
        GEPaused = 0;
        GEFullReload = 1;
        GEShuttingDown = 0;
        GEFrameTime = 0.0f;
        level_test::LevelTest::TearDown();
    }

    /// Starts the application as a program does, runs its frames and shuts it down; Start's result (3: the
    /// last frame asked to end).
    int Run(LevelApplication& application)
    {
        GEStartupInfo info;
        info.m_hInstance = &m_Instance;
        info.m_nFlags = GE_STARTUP_INSTANCE; // "-noconfig": the registry's settings
        const int result = application.Start(&info);
        EXPECT_EQ(application.Shutdown(), 0);
        return result;
    }

    void WriteLevel()
    {
        WriteScene("Datas/Decors/level.qs3",
                   [](ZPX_NODE* root)
                   {
                       using level_test::Make;
                       level_test::MakeSmallDecor(root);
                       // The level build's shadow casters.
                       ZPX_NODE* shadows = Make(zpx_id::NODE, "$$SHADOW$$", root);
                       Make(zpx_id::NODE, "CasterA", shadows, 0, 50, 100);
                       Make(zpx_id::NODE, "CasterB", shadows, 100, 50, 100);
                   });
        m_Folder.WriteFile("Datas/Decors/level.way", waypoint_test::WayPointText(waypoint_test::WorkedGraph(50, 0)));
        m_Folder.WriteFile("Datas/Decors/level.dcr",
                           "[NAME] Level\n[GEOM] Datas\\Decors\\level.qs3\n[WAYPOINT] Datas\\Decors\\level.way\n");
        WriteAnimationFile("Datas/Anims/swing.anf", MakeArmAnimation("swing", 20));
        WriteAnimationFile("Datas/Anims/rest.anf", MakeArmAnimation("rest", 10));
        m_Folder.WriteFile("Datas/Anims/walker.aut", WalkerAutomateText());
        WriteScene("Datas/Persos/hero.qs3",
                   [](ZPX_NODE* root)
                   {
                       using level_test::Make;
                       ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                       ZPX_NODE* arm = Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::MESH, "Hero_Mesh", top);
                       // The feet's collision is the level build's; the start of play takes it away.
                       ZPX_NODE* feet = Make(zpx_id::NODE, "#P_Bip_Footsteps", arm);
                       collision_test::SetMesh(
                           feet, collision_test::MakeBox(zpx_id::CLMH, ZPX_VECTOR(-5, -5, 0), ZPX_VECTOR(5, 5, 2)));
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
        m_Folder.WriteFile("Datas/Persos/hero.prs",
                           "[NAME] Hero\n[GEOM] Datas\\Persos\\hero.qs3\n[AUTOMATE] Datas\\Anims\\walker.aut\n"
                           "[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n");
        WriteScene("Datas/Objects/chest.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* chest = level_test::Make(zpx_id::NODE, "Chest", root, 10, 0, 5);
                       level_test::Make(zpx_id::MESH, "Lid", chest);
                   });
        m_Folder.WriteFile("Datas/Objects/chest.obj", "[NAME] Chest1\n[GEOM] Datas\\Objects\\chest.qs3\n");
        m_Folder.WriteFile("Datas/Controllers/hero.ctl",
                           "[NB_MODE] 1\n[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n[MODE] NORMAL\n"
                           "[NB_STIMULI_AND_ORDER_NAMES] 1\n[STIMULI] 1\n[KEY] Up\n[ORDER_NAMES] 1\n[NAME] WALK\n");
    }

    TempRegistry m_Registry;
    apptest::RecordingKernel* m_Kernel = nullptr;
    ZPX_KERNEL* m_Real = nullptr;
    int m_Instance = 0;
};
} // namespace frame_level_test
