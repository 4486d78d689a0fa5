// The hero's state callback table and his action, door, lantern and death callbacks, replayed through the
// frame loop: every row of the table registers on the hero and the disguise perso (and a faulty row stops the
// registration with the system's code and line); pushing a door open ends the action and the door's own
// callback keeps it open while someone is near; the lantern is lit and put away on its frames, its light keeping
// the lantern's colour while lit; a death fades
// the screen to black and only then asks to leave the level.
#include "GameEngine/Foundation/LogCapture.h"
#include "HeroActionsFixture.h"
#include "Media/GEFade.h"
#include "World/GEStringHolder.h"
#include "zpx/light.h"

#include <algorithm>
#include <set>

using namespace hero_actions_test;

namespace
{
const GEMultiList& ListOf(const KPerso* perso, int kind)
{
    return kind == 0 ? perso->m_FrameCallbacks : kind == 1 ? perso->m_EnterCallbacks : perso->m_LeaveCallbacks;
}

/// The callback registered for the state in the list (the newest registration), null when none.
const GEActorCallback* Registered(const GEMultiList& list, const char* state)
{
    for (GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
    {
        auto* callback = static_cast<GEActorCallback*>(node->data);
        if (callback->m_pStateName != nullptr && std::strcmp(callback->m_pStateName, state) == 0)
            return callback;
    }
    return nullptr;
}

int DistinctStates(const GEMultiList& list)
{
    std::set<std::string> states;
    for (GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
        states.insert(static_cast<GEActorCallback*>(node->data)->m_pStateName);
    return static_cast<int>(states.size());
}

/// A door's automate: closed and open, each reached by its order.
std::string DoorAutomateText()
{
    std::string text = "[AUTOMATE] 2\n[NAME] Door\n[ANIMATIONS] 1\n[ANIME] rest.anf\n";
    const char* states[2][2] = {{"FERME", "FERMER_PORTE"}, {"OUVERT", "OUVRIR_PORTE"}};
    for (int i = 0; i < 2; ++i)
        text += "[STATE] " + std::to_string(i) + "\n[NAME_STATE] " + states[i][0] +
                "\n[HIERARCHIE] 1\n[H_] 0\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n[BREAKABLE] 1\n[ONCE] 0\n[INVERSE] 0\n"
                "[RANDOM_START] 0\n[ORDER] 1\n[C_] " +
                states[i][1] + "\n[LINK] 1\n[L_] " + std::to_string(1 - i) +
                "\n[CONDITION] 2\n[C_] 0\n[C_] 0\n[C_] 0\n[BREAKABLE] 1\n";
    return text + "[DEFAULT_STATE] FERME\n";
}
} // namespace

class HeroStateTableTest : public HeroActionsTest
{
};

TEST_F(HeroStateTableTest, EveryRowRegistersOnTheHeroOrTheDisguisePersoWithItsUserData)
{
    HeroApplication app;
    app.quitAfterFrames = 2;
    int checked = 0;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame != 1)
            return;
        KDamageSpherePair* pairs[4] = {};
        ASSERT_EQ(KBuildHeroSpherePairs(a.hero, pairs), 0);
        EXPECT_EQ(pairs[0]->m_pFirst, a.hero->GetDamageSphere("#P_Bip_R_Hand"));
        EXPECT_EQ(pairs[0]->m_pSecond, a.hero->GetDamageSphere("#P_Bip_L_Hand"));
        EXPECT_EQ(pairs[1]->m_pSecond, a.hero->GetDamageSphere("#P_Bip_L_Foot"));
        EXPECT_EQ(pairs[2]->m_pSecond, nullptr);
        ASSERT_EQ(KRegisterHeroStateRows(a.hero, a.disguise, pairs, kHeroStateRows, kHeroStateRowCount), 0);
        for (const KCallbackData& row : kHeroStateRows)
        {
            KPerso* perso = row.m_perso == K_ROW_HERO ? a.hero : a.disguise;
            const GEActorCallback* callback = Registered(ListOf(perso, row.m_type), row.m_pState);
            ASSERT_NE(callback, nullptr) << row.m_pState << " kind " << row.m_type;
            EXPECT_EQ(callback->m_pFunction, row.m_pCallback) << row.m_pState << " kind " << row.m_type;
            void* user = row.m_data == K_DATA_PERSO ? static_cast<void*>(perso) : pairs[row.m_data - 1];
            EXPECT_EQ(callback->m_pUser, user) << row.m_pState << " kind " << row.m_type;
            ++checked;
        }
        // One row per state and kind: as many states bound as rows (the level bound the wall states before).
        int rows[2][3] = {};
        for (const KCallbackData& row : kHeroStateRows)
            ++rows[row.m_perso][row.m_type];
        for (int kind = 0; kind < 3; ++kind)
        {
            EXPECT_EQ(DistinctStates(ListOf(a.hero, kind)), rows[0][kind]);
            EXPECT_EQ(DistinctStates(ListOf(a.disguise, kind)), rows[1][kind]);
        }
        EXPECT_EQ(rows[0][0] + rows[1][0], 65);
        EXPECT_EQ(rows[0][1] + rows[1][1], 21);
        EXPECT_EQ(rows[0][2] + rows[1][2], 65);
        EXPECT_EQ(rows[1][0] + rows[1][1] + rows[1][2], 9);

        // A faulty row stops the registration with the system's code and line.
        struct Faulty
        {
            KCallbackData row;
            int code;
            std::string line;
        };
        const Faulty faulty[] = {
            {{K_ROW_HERO, 3, "STA_RUN", TivaudRun, K_DATA_PERSO}, 177, "KCallbackData::m_type unknown"},
            {{K_ROW_HERO, 1, "STA_NO_SUCH", TivaudRun, K_DATA_PERSO},
             36,
             "KPerso::SetStateEnterCallback failed for perso Tivaud and state STA_NO_SUCH"},
            {{K_ROW_DISGUISE, 2, "STA_NO_SUCH", TivaudRun, K_DATA_PERSO},
             36,
             "KPerso::SetStateLeaveCallback failed for perso TivaudBonneSoeur and state STA_NO_SUCH"},
        };
        for (const Faulty& f : faulty)
        {
            LogCapture log;
            EXPECT_EQ(KRegisterHeroStateRows(a.hero, a.disguise, pairs, &f.row, 1), f.code);
            const auto texts = log.Texts();
            EXPECT_TRUE(std::find(texts.begin(), texts.end(), f.line) != texts.end()) << f.line;
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_EQ(checked, kHeroStateRowCount);
}

TEST_F(HeroActionsTest, PushingADoorOpensItOnceWithItsSoundAndTheDoorStaysOpenWhileTheHeroIsNear)
{
    m_Folder.WriteFile("Datas/Anims/door.aut", DoorAutomateText());
    // The door's hierarchy carries the node the test animation moves.
    WriteScene("Datas/Objects/purse.qs3",
               [](ZPX_NODE* root)
               {
                   ZPX_NODE* purse = level_test::Make(zpx_id::PRUN, "Top", root, -400, -60, 0);
                   level_test::Make(zpx_id::NODE, "Arm", purse);
                   level_test::Make(zpx_id::MESH, "Purse_Mesh", purse);
               });
    m_Folder.WriteFile("Datas/Objects/purse.obj",
                       "[NAME] Purse\n[GEOM] Datas\\Objects\\purse.qs3\n[AUTOMATE] Datas\\Anims\\door.aut\n");
    HeroApplication app;
    app.heroStart[0] = -400.0f; // 160 from the door
    app.heroStart[1] = 100.0f;
    app.quitAfterFrames = 20;
    bool opened = false, closed = false, hintDuring = false;
    std::string doorState, openState;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            ASSERT_EQ(a.purse->SetCallback("OUVERT", AutoDoorFrame, a.purse), 0);
        }
        if (frame == 2)
        {
            // What the on-foot mode does when the hero pushes a door.
            a.hero->mContextObject = a.purse;
            a.hero->mContextAction = K_HINT_DOOR;
            ASSERT_EQ(a.hero->GoOnState("STA_POUSS_PORTE", 0.0f), 0);
            ASSERT_EQ(KOpenMode(K_MODE_CINEMATIQUE), 0);
            gActionCinematic = true;
        }
        if (a.hero->IsInState("STA_POUSS_PORTE"))
        {
            hintDuring = hintDuring || a.hero->mContextAction == K_HINT_DOOR;
            HoldClock(a.hero, frame < 6 ? 5.0f : frame < 10 ? 10.0f : 20.0f);
        }
        if (frame == 12)
        {
            ASSERT_EQ(a.hero->GoOnState("STA_WAIT", 0.0f), 0); // the action's state is over
        }
        if (frame == 14)
        {
            openState = doorState;
            // Nobody near any more: the door closes.
            a.hero->m_Position[0] = a.hero->m_PrevPosition[0] = -2000.0f;
            a.hero->m_bRebuildMatrix = 1;
        }
        opened = opened || a.purse->KScriptableObject::m_bOpenedEvent != 0;
        closed = closed || a.purse->m_bClosedEvent != 0;
        doorState = a.purse->m_pCurrentState != nullptr ? a.purse->m_pCurrentState->m_pName : "";
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_TRUE(hintDuring);
    EXPECT_EQ(openState, "OUVERT");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_EQ(doorState, "FERME");
    EXPECT_EQ(std::count(gHeroSoundTrace.begin(), gHeroSoundTrace.end(), "+Door_open.wav"), 1);
    // The leave of the action gave the controls back.
    EXPECT_EQ(app.trace.back().Top(), K_MODE_NORMAL);
    EXPECT_EQ(app.trace.back().hint, 0);
    EXPECT_FALSE(gActionCinematic);
}

TEST_F(HeroActionsTest, TakingTheLanternCutOffBeforeItsFrameGoesOnIntoItOnceAndLightsIt)
{
    HeroApplication app;
    app.quitAfterFrames = 9;
    bool lit = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
            RegisterTable(a);
        if (frame == 2)
        {
            a.hero->mContextAction = K_HINT_TAKE_LANTERN;
            ASSERT_EQ(a.hero->GoOnState("STA_TAKE_LANTERN", 0.0f), 0);
        }
        if (a.hero->IsInState("STA_TAKE_LANTERN"))
            HoldClock(a.hero, 10.0f);
        // Cut off before its frame 14 (a hit, a trap, a script): the leave callback sends him on into the taking
        // again, once, and lights the lantern (it called itself until the stack overflowed).
        if (frame == 4)
        {
            ASSERT_EQ(a.hero->GoOnState("STA_WAIT_LANTERNE", 0.0f), 0);
        }
        if (frame == 8)
        {
            lit = a.hero->mLanternCarried;
            EXPECT_EQ(a.hero->mContextAction, K_HINT_NONE);
        }
    };
    EXPECT_EQ(RunHero(app), 3);
    EXPECT_TRUE(lit);
}

TEST_F(HeroActionsTest, TheLanternIsLitAndPutAwayOnItsFrames)
{
    HeroApplication app;
    app.quitAfterFrames = 21;
    std::vector<bool> carried, flame, tinted;
    std::vector<ZPX_COLOR> light;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
            RegisterTable(a);
        // The world's colour changes under the hero every frame: a light that follows it loses the lantern's.
        a.hero->m_WorldColor.m_Current[0] = 0.2f + 0.01f * float(frame);
        ZPX_NODE* mask = a.hero->FindChild("Flamme#MA#");
        ASSERT_NE(mask, nullptr);
        if (frame == 2)
        {
            a.hero->mContextAction = K_HINT_TAKE_LANTERN;
            ASSERT_EQ(a.hero->GoOnState("STA_TAKE_LANTERN", 0.0f), 0);
        }
        if (a.hero->IsInState("STA_TAKE_LANTERN"))
            HoldClock(a.hero, frame < 5 ? 10.0f : 14.0f);
        if (frame == 7)
        {
            ASSERT_EQ(a.hero->GoOnState("STA_WAIT_LANTERNE", 0.0f), 0);
        }
        if (frame == 10)
        {
            a.hero->mContextAction = K_HINT_PUT_LANTERN;
            ASSERT_EQ(a.hero->GoOnState("STA_PUT_IN_LANTERN", 0.0f), 0);
        }
        if (a.hero->IsInState("STA_PUT_IN_LANTERN"))
            HoldClock(a.hero, frame < 14 ? 10.0f : frame < 16 ? 11.0f : 20.0f);
        carried.push_back(a.hero->mLanternCarried);
        flame.push_back(mask->Is_Visible());
        tinted.push_back(a.hero->m_bTintedOwnLight != 0);
        ASSERT_NE(a.hero->m_pOwnLight, nullptr);
        light.push_back(static_cast<ZPX_LIGHT*>(a.hero->m_pOwnLight)->Get_Color());
    };
    EXPECT_EQ(RunHero(app), 3);
    ASSERT_EQ(carried.size(), 21u);
    EXPECT_FALSE(carried[3]); // frame 4: before frame 14 of the take
    EXPECT_TRUE(carried[6]);  // lit from frame 14
    EXPECT_TRUE(carried[13]); // the put-away waits for its frame 11
    // Putting the light out leaves the carried flag to the lantern mode, whose Close clears it.
    EXPECT_TRUE(carried[16]);
    // The flame's mask mesh burns with the light and goes out with it.
    EXPECT_FALSE(flame[3]);
    EXPECT_TRUE(flame[6]);
    EXPECT_TRUE(flame[13]);
    EXPECT_FALSE(flame[16]);
    // While lit, the own light keeps the lantern's colour whatever the world's colour does; put away, it follows
    // the world's colour again.
    for (int i : {6, 9, 13})
    {
        EXPECT_FALSE(tinted[size_t(i)]) << i;
        EXPECT_NEAR(light[size_t(i)].r, 0.78039217f, 1e-4f) << i;
        EXPECT_NEAR(light[size_t(i)].g, 0.6392157f, 1e-4f) << i;
        EXPECT_NEAR(light[size_t(i)].b, 0.14509805f, 1e-4f) << i;
    }
    EXPECT_TRUE(tinted[3]);
    EXPECT_TRUE(tinted[16]);
    // At the animation's end he stands again.
    EXPECT_EQ(app.trace.back().state, "STA_WAIT");
    EXPECT_EQ(app.trace.back().hint, 0);
}

TEST_F(HeroActionsTest, ADeathFadesToBlackAndOnlyThenLeavesTheLevel)
{
    HeroApplication app;
    app.quitAfterFrames = 140;
    int deathFrame = 0, exitFrame = 0, fadeFrames = 0;
    gKestraneApp->m_bExitRequested = 0;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            RegisterTable(a);
            ASSERT_EQ(GECreateFades(a.scene), 0);
        }
        if (frame == 3)
        {
            a.hero->mJumping = true;
            ASSERT_EQ(a.hero->GoOnState("STA_DEAD", 0.0f), 0);
            deathFrame = frame;
        }
        if (a.hero->IsInState("STA_DEAD"))
            HoldClock(a.hero, 20.0f, true);
        if (a.hero->mDeathHandled && GEIsFading())
            ++fadeFrames;
        if (exitFrame == 0 && gKestraneApp->m_bExitRequested != 0)
            exitFrame = frame;
    };
    EXPECT_EQ(RunHero(app), 3);
    GEReleaseFades();
    ASSERT_GT(exitFrame, 0);
    EXPECT_EQ(gKestraneApp->m_nExitCode, 0);
    // The fade lasts 3 s: 100 frames of 30 ms.
    EXPECT_GE(fadeFrames, 95);
    EXPECT_GE(exitFrame - deathFrame, 100);
}

TEST_F(HeroActionsTest, ADeathWhoseAnimationLoopsStillFadesAndLeavesTheLevel)
{
    // The test automate's animations loop: the clock comes round past the length without ever standing on it.
    for (const char* state : {"STA_DEAD", "STA_MORT_CHUTE"})
    {
        HeroApplication app;
        app.quitAfterFrames = 200;
        int exitFrame = 0, loops = 0;
        float lastTime = 0.0f;
        gKestraneApp->m_bExitRequested = 0;
        app.onFrame = [&](HeroApplication& a, int frame)
        {
            if (frame == 1)
            {
                RegisterTable(a);
                ASSERT_EQ(GECreateFades(a.scene), 0);
            }
            if (frame == 3)
            {
                ASSERT_EQ(a.hero->SetDefaultState(state), 0);
                ASSERT_EQ(a.hero->GoOnState(state, 0.0f), 0);
            }
            if (a.hero->IsInState(state))
            {
                const float time = KStateTime(a.hero);
                loops += time < lastTime ? 1 : 0;
                lastTime = time;
            }
            if (exitFrame == 0 && gKestraneApp->m_bExitRequested != 0)
                exitFrame = frame;
        };
        EXPECT_EQ(RunHero(app), 3) << state;
        GEReleaseFades();
        EXPECT_GE(loops, 1) << state << ": the animation came round";
        EXPECT_GT(exitFrame, 100) << state << ": after the animation and the 3 s fade";
        EXPECT_EQ(gKestraneApp->m_nExitCode, 0) << state;
    }
}
