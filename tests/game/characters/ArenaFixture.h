// A headless arena run by the application's own frame loop: a decor with two walls and a waypoint graph
// around one of them, the hero "Tivaud" and one guard of each fight brain, all loaded from their character
// files. The test's frame function stands in for the chapter script and the application's actor handler:
// it moves characters, asks what they see and hear, thinks for those in fight mode and handles their
// gauges, at the start of every frame.
//
// Layout (z up, units): the guard Garde1 starts at (0, 0) facing -y; the wall "SightWall" is the plane
// y = -200 from x = 20 to 250; the wall "PatrolWall" the plane x = -300 from y = -100 to 300. Waypoints:
// WP_A (0, 0), WP_N (-300, 400) and WP_W (-500, 0), linked A - N - W both ways, so the way from A to W goes
// around the patrol wall.
#pragma once

#include "GameEngine/World/FrameLevelFixture.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "characters/KPersoParts.h"
#include "platform/crtrand.h"

#include <string>
#include <vector>

namespace arena_test
{
using namespace frame_level_test;

/// The fighter's automate: looping states reached by their orders, and "once" states (parry, the blow,
/// the four damage states) that go back when their animation is over; the death states stay.
inline std::string FighterAutomateText()
{
    struct Row
    {
        const char* name;
        const char* order;
        bool once;
        int animation; // 0 swing (20 frames), 1 rest (10 frames)
    };
    const Row rows[] = {
        {"STA_WAIT", "WAIT", false, 1},
        {"STA_WALK", "WALK", false, 0},
        {"STA_RUN", "RUN", false, 0},
        {"STA_FIGHT_STATIK", "FIGHT_STATIK", false, 1},
        {"STA_FIGHT_FORWARD", "FIGHT_FORWARD", false, 0},
        {"STA_FIGHT_STRAF_LEFT", "FIGHT_STRAF_LEFT", false, 0},
        {"STA_FIGHT_STRAF_RIGHT", "FIGHT_STRAF_RIGHT", false, 0},
        {"STA_FIGHT_PARRY", "FIGHT_PARRY", true, 0},
        {"STA_COUP1", "COUP1", true, 0},
        {"STA_FIGHT_DMG_LEFT", "DMG_LEFT", true, 1},
        {"STA_FIGHT_DMG_RIGHT", "DMG_RIGHT", true, 1},
        {"STA_FIGHT_DMG_BACK", "DMG_BACK", true, 1},
        {"STA_FIGHT_DMG_FRONT", "DMG_FRONT", true, 1},
        {"STA_ASSOME", "ASSOME", true, 1},
        {"STA_FIGHT_DEAD", "DEAD_FIGHT", true, 1},
        {"STA_DEAD", "DEAD", true, 1},
    };
    const int count = static_cast<int>(std::size(rows));
    const int loops = 7;   // rows 0 to 6 loop
    const int leaves = 13; // rows 13 to 15 never leave
    std::string text = "[AUTOMATE] " + std::to_string(count) +
                       "\n[NAME] Fighter\n[ANIMATIONS] 2\n[ANIME] swing.anf\n[ANIME] rest.anf\n";
    for (int i = 0; i < count; ++i)
    {
        const Row& r = rows[i];
        text += "[STATE] " + std::to_string(i) + "\n[NAME_STATE] " + r.name + "\n[HIERARCHIE] 1\n[H_] " +
                std::to_string(r.animation) + "\n[TYPEANIMATION] " + (r.once ? "2" : "0") +
                "\n[FRAME_RATE] -1\n[BREAKABLE] " + (r.once ? "0" : "1") + "\n[ONCE] " + (r.once ? "1" : "0") +
                "\n[INVERSE] 0\n[RANDOM_START] 0\n[ORDER] 1\n[C_] " + r.order + "\n";
        std::vector<int> targets;
        if (i < leaves)
            for (int j = 0; j < (r.once ? loops : leaves); ++j)
                if (j != i)
                    targets.push_back(j);
        text += "[LINK] " + std::to_string(targets.size()) + "\n";
        const std::string frame = r.once ? (r.animation == 0 ? "20" : "10") : "0";
        for (int j : targets)
            text += "[L_] " + std::to_string(j) + "\n[CONDITION] 2\n[C_] " + frame + "\n[C_] 0\n[C_] 0\n[BREAKABLE] " +
                    (r.once ? "0" : "1") + "\n";
    }
    return text + "[DEFAULT_STATE] STA_WAIT\n";
}

/// The engine keys of a character file on the fighter's automate, then tail.
inline std::string FighterText(const std::string& name, const std::string& geometry, const std::string& tail)
{
    return "[NAME] " + name + "\n[GEOM] Datas\\Persos\\" + geometry +
           ".qs3\n[AUTOMATE] Datas\\Anims\\fighter.aut\n[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n"
           "[PUISSANCE_SAUT] 3\n[ANGLE_VISION] 90\n[DISTANCE_VISION] 6\n[DISTANCE_AUDITION_NEAR] 4\n"
           "[DISTANCE_AUDITION_FAR] 10\n[WALK_SPEED] 4\n" +
           tail;
}

inline std::string GuardTail(const char* brain)
{
    return std::string("[NO_VISION_FIELD] false\n[NO_LIFE_BAR] false\n[LIFE] 200\n[DISTANCE_AGRESSION] 100\n"
                       "[DISTANCE_RUPTURE] 150\n[AGRESSIVITE] 60\n[MOBILITE] 20\n[GARDE] 20\n[PARADE] 0\n"
                       "[TEMPS_DE_GARDE] 0.3\n[NB_COUPS] 1\n[ORDER] COUP1\n[PERCENTAGE] 100\n[START_FRAME] 5\n"
                       "[END_FRAME] 15\n[IA_MODEL] ") +
           brain + "\n";
}

class ArenaApplication : public GEApplicationWin32
{
public:
    ~ArenaApplication() override { DeleteScene(); }

    std::function<void(ArenaApplication&, int)> onFrame;
    int quitAfterFrames = 10;
    int frames = 0;
    GEScene* scene = nullptr;
    KPerso* hero = nullptr;
    KPerso* garde = nullptr;
    KPerso* gueux = nullptr;
    KPerso* affame = nullptr;
    std::vector<KPerso*> guards;

protected:
    int OnInitialize() override
    {
        if (int result = BuildArena())
            return result;
        return GEApplicationWin32::OnInitialize();
    }
    int OnRelease() override
    {
        const int result = GEApplicationWin32::OnRelease();
        hero = garde = gueux = affame = nullptr;
        guards.clear();
        gKestraneApp->m_pHero = nullptr;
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

    int LoadPerso(KPerso*& perso, const char* file, float x, float y)
    {
        perso = new KPerso(true);
        if (int result = perso->Load(file, scene, 0))
            return result;
        perso->m_bGravityOff = 1;
        perso->m_Position[0] = perso->m_PrevPosition[0] = x;
        perso->m_Position[1] = perso->m_PrevPosition[1] = y;
        perso->m_Position[2] = perso->m_PrevPosition[2] = 10.0f;
        perso->mYaw.Reset(0.0f);
        return 0;
    }

    int BuildArena()
    {
        if (scene != nullptr)
            return 0;
        scene = new GEScene(true);
        auto* decor = new GEDecor();
        if (int result = decor->LoadFile("Datas\\Decors\\arena.dcr", scene, 0))
            return result;
        (void)scene->SetDefaultCamera(); // the arena's one camera
        gKestraneApp->m_bFirstLoad = 1;
        if (int result = LoadPerso(hero, "Datas\\Persos\\tivaud.prs", 0.0f, 300.0f))
            return result;
        hero->m_bCollisionEnabled = 0; // the test places the hero
        gKestraneApp->m_pHero = hero;
        if (int result = LoadPerso(garde, "Datas\\Persos\\garde.prs", 0.0f, 0.0f))
            return result;
        if (int result = LoadPerso(gueux, "Datas\\Persos\\gueux.prs", 600.0f, 600.0f))
            return result;
        if (int result = LoadPerso(affame, "Datas\\Persos\\affame.prs", -600.0f, -600.0f))
            return result;
        guards = {garde, gueux, affame};
        return 0;
    }

    void DeleteScene()
    {
        delete scene;
        scene = nullptr;
    }
};

class ArenaTest : public FrameLevelTest
{
protected:
    void SetUp() override
    {
        FrameLevelTest::SetUp();
        m_SavedApp = *gKestraneApp;
        WriteArena();
    }
    void TearDown() override
    {
        *gKestraneApp = m_SavedApp;
        FrameLevelTest::TearDown();
    }

    void WriteArena()
    {
        WriteScene(
            "Datas/Decors/arena.qs3",
            [](ZPX_NODE* root)
            {
                using level_test::Make;
                // One sector, a closed box around the whole arena.
                ZPX_NODE* main = Make(zpx_id::SECT, "Main", root);
                collision_test::SetMesh(main, collision_test::MakeBox(zpx_id::CLMH, ZPX_VECTOR(-2000, -2000, -1000),
                                                                      ZPX_VECTOR(2000, 2000, 1000)));
                ZPX_NODE* sight = Make(zpx_id::NODE, "SightWall", main);
                collision_test::SetMesh(
                    sight,
                    collision_test::MakeMesh(zpx_id::CSTC, {{ZPX_VECTOR(20, -200, -100), ZPX_VECTOR(250, -200, -100),
                                                             ZPX_VECTOR(250, -200, 400), ZPX_VECTOR(20, -200, 400)}}));
                ZPX_NODE* patrol = Make(zpx_id::NODE, "PatrolWall", main);
                collision_test::SetMesh(
                    patrol, collision_test::MakeMesh(zpx_id::CSTC,
                                                     {{ZPX_VECTOR(-300, -100, -100), ZPX_VECTOR(-300, 300, -100),
                                                       ZPX_VECTOR(-300, 300, 400), ZPX_VECTOR(-300, -100, 400)}}));
                Make(zpx_id::CAME, "ArenaCam", root, 0, -900, 600);
            });
        using waypoint_test::Point;
        const std::vector<Point> points = {
            {"WP_A", 0, 0, 10, 0, {{"WP_N", 500}}},
            {"WP_N", -300, 400, 10, 0, {{"WP_A", 500}, {"WP_W", 447}}},
            {"WP_W", -500, 0, 10, 0, {{"WP_N", 447}}},
        };
        m_Folder.WriteFile("Datas/Decors/arena.way", waypoint_test::WayPointText(points));
        m_Folder.WriteFile("Datas/Decors/arena.dcr",
                           "[NAME] Arena\n[GEOM] Datas\\Decors\\arena.qs3\n[WAYPOINT] Datas\\Decors\\arena.way\n");
        m_Folder.WriteFile("Datas/Anims/fighter.aut", FighterAutomateText());
        // The guards: a prune top node, the animated arm, a mesh and an unturned head 150 units up.
        WriteScene("Datas/Persos/fighter.qs3",
                   [](ZPX_NODE* root)
                   {
                       using level_test::Make;
                       ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                       ZPX_NODE* arm = Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::MESH, "Fighter_Mesh", top);
                       Make(zpx_id::NODE, "#P_Bip_Head", arm, 0, 0, 150);
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
        // The hero: his root bone, head and the four weapon nodes, the sword's blade along its y axis.
        WriteScene("Datas/Persos/tivaud.qs3",
                   [](ZPX_NODE* root)
                   {
                       using level_test::Make;
                       ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                       ZPX_NODE* arm = Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::MESH, "Tivaud_Mesh", top);
                       ZPX_NODE* bip = Make(zpx_id::NODE, "#P_Bip", top);
                       Make(zpx_id::NODE, "#P_Bip_Head", arm, 0, 0, 150);
                       Make(zpx_id::NODE, "Dague01", bip, -20, 0, 100);
                       Make(zpx_id::NODE, "Dague02", bip, 20, 0, 100);
                       Make(zpx_id::NODE, "Epee", bip, 30, 0, 100);
                       Make(zpx_id::NODE, "Hache", bip, 30, 0, 100);
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
        m_Folder.WriteFile("Datas/Persos/tivaud.prs", FighterText("Tivaud", "tivaud", "[LIFE] 255\n"));
        m_Folder.WriteFile("Datas/Persos/garde.prs", FighterText("Garde1", "fighter", GuardTail("GARDE")));
        m_Folder.WriteFile("Datas/Persos/gueux.prs", FighterText("Gueux1", "fighter", GuardTail("GUEUX")));
        m_Folder.WriteFile("Datas/Persos/affame.prs", FighterText("Affame1", "fighter", GuardTail("AFFAME")));
    }

public:
    /// Starts the arena as a program starts, runs its frames and shuts it down; Start's result. Each run
    /// starts from the same clock and a fresh window, as a new program would.
    int Run(ArenaApplication& application)
    {
        GEShuttingDown = 0;
        GEFullReload = 1;
        GEPaused = 0;
        platform::ResetWindowsForTesting();
        EXPECT_TRUE(platform::SetWindowBackend(platform::WindowBackend::Headless));
        platform::ResetCursorForTesting();
        platform::input::ResetScriptedInput();
        platform::input::SetScriptedOnly(true);
        platform::SetManualClock(true, 10000);
        GEStartupInfo info;
        info.m_hInstance = &m_Instance;
        info.m_nFlags = GE_STARTUP_INSTANCE;
        const int result = application.Start(&info);
        EXPECT_EQ(application.Shutdown(), 0);
        return result;
    }

protected:
    KestraneApp m_SavedApp;
};
} // namespace arena_test
