// The hero's level of HeroModesFixture.h with what his state callbacks need: an automate holding every state
// of the hero's callback table (the action, blow and death states are left only when the code moves the hero
// on, never by an order), the nodes the callbacks show and hide ("Lanterne", "Matraque", "Mask", the weapons),
// and damage spheres on the hero and on the guard. Frame 1 registers the whole callback table the way the
// game initialisation does (KBuildHeroSpherePairs, KRegisterHeroStateRows).
#pragma once

#include "HeroModesFixture.h"
#include "World/GEClock.h"
#include "World/GEDamageSphere.h"
#include "characters/KDamageSpherePair.h"
#include "characters/KHeroActions.h"
#include "characters/KHeroFight.h"
#include "characters/KHeroStateTable.h"
#include "characters/KHeroThrow.h"

#include <deque>
#include <set>

namespace hero_actions_test
{
using namespace hero_modes_test;

/// States the player's orders move the hero between; every other state is left only by the code.
inline bool IsOrderState(const std::string& state)
{
    static const std::set<std::string> free = {"STA_WAIT",
                                               "STA_WALK",
                                               "STA_RUN",
                                               "STA_CROUNCH_WALKING",
                                               "STA_JUMP_FALL",
                                               "STA_WAIT_PLAQUER",
                                               "STA_LEFT_PLAQUER",
                                               "STA_RIGHT_PLAQUER",
                                               "STA_WAIT_ON_OBJECT",
                                               "STA_PUSH",
                                               "STA_PULL",
                                               "STA_WAIT_LANTERNE",
                                               "STA_WALK_LANTERNE",
                                               "STA_WAIT_FIGHT",
                                               "STA_RUN_FIGHT",
                                               "STA_WAIT_FIGHT_FIST",
                                               "STA_RUN_FIGHT_FIST",
                                               "STA_WAIT_FIGHT_SWORD",
                                               "STA_RUN_FIGHT_SWORD",
                                               "STA_JUMP_FALL_LANTERNE"};
    return free.count(state) != 0;
}

/// The hero's states: those of the modes' level, then every state of the callback table.
inline std::vector<std::pair<std::string, std::string>> AllHeroStates()
{
    std::vector<std::pair<std::string, std::string>> states = HeroStates();
    std::set<std::string> known;
    for (const auto& [state, order] : states)
        known.insert(state);
    for (const KCallbackData& row : kHeroStateRows)
        if (known.insert(row.m_pState).second)
            states.emplace_back(row.m_pState, std::string("ORDER_") + row.m_pState);
    for (const char* extra : {"STA_WAIT_FIGHT_AXE", "STA_RUN_FIGHT_AXE", "STA_SHEATHE_FIST"})
        if (known.insert(extra).second)
            states.emplace_back(extra, std::string("ORDER_") + extra);
    states.emplace_back("STA_TAKE_DESEASE_DAMAGE", "TAKE_DESEASE_DAMAGE");
    return states;
}

inline std::string FullHeroAutomateText()
{
    const auto states = AllHeroStates();
    const int count = static_cast<int>(states.size());
    std::string text = "[AUTOMATE] " + std::to_string(count) +
                       "\n[NAME] Tivaud\n[ANIMATIONS] 2\n[ANIME] swing.anf\n[ANIME] rest.anf\n";
    for (int i = 0; i < count; ++i)
    {
        const bool free = IsOrderState(states[size_t(i)].first);
        text += "[STATE] " + std::to_string(i) + "\n[NAME_STATE] " + states[size_t(i)].first +
                "\n[HIERARCHIE] 1\n[H_] 0\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n[BREAKABLE] 1\n[ONCE] 0\n"
                "[INVERSE] 0\n[RANDOM_START] 0\n[ORDER] 1\n[C_] " +
                states[size_t(i)].second + "\n[LINK] " + std::to_string(free ? count - 1 : 0) + "\n";
        if (free)
            for (int j = 0; j < count; ++j)
                if (j != i)
                    text += "[L_] " + std::to_string(j) + "\n[CONDITION] 2\n[C_] 0\n[C_] 0\n[C_] 0\n[BREAKABLE] 1\n";
    }
    return text + "[DEFAULT_STATE] STA_WAIT\n";
}

/// Holds the perso's current clock at a frame (its speed 0) and says whether it is finished.
inline void HoldClock(KPerso* perso, float time, bool finished = false)
{
    if (GEClock* clock = perso->ClockOf(perso->m_pCurrentState))
    {
        clock->m_fSpeed = 0.0f;
        clock->m_fTime = time;
        clock->m_bFinished = finished ? 1 : 0;
    }
}

/// A state the code holds the hero in: its registered per-frame callback, then the state's own order, so
/// that the modes' orders (the stance's idle order ...) do not take him out of it; the test automate leaves
/// such a state only when the code moves the hero on, as the game's blows and actions are left.
struct HeldState
{
    GEActorCallback::Function function;
    void* user;
    KPerso* perso;
    std::string order;
};

inline int HoldState(void* data)
{
    auto* held = static_cast<HeldState*>(data);
    const int result = held->function != nullptr ? held->function(held->user) : 0;
    KPerso* p = held->perso;
    if (p->m_pCurrentState != nullptr && p->m_pCurrentState == p->m_pNextState)
    {
        p->ClearOrders();
        p->AddOrder(held->order.c_str());
    }
    return result;
}

class HeroActionsTest : public HeroModesTest
{
protected:
    void SetUp() override
    {
        HeroModesTest::SetUp();
        KResetHeroActions();
        m_Folder.WriteFile("Datas/Anims/tivaud.aut", FullHeroAutomateText());
        WriteHeroScene(0.0f);
        const std::string keys = "[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n"
                                 "[ANGLE_VISION] 90\n[DISTANCE_VISION] 7.5\n[DISTANCE_AUDITION_NEAR] 4\n"
                                 "[DISTANCE_AUDITION_FAR] 9\n";
        std::string heroSpheres = "[NB_DAM_SPHERE] 5\n";
        for (const char* node : {"#P_Bip_R_Hand", "#P_Bip_L_Hand", "#P_Bip_R_Foot", "#P_Bip_L_Foot"})
            heroSpheres += std::string("[SPHERE_NODE] ") + node +
                           "\n[SPHERE_RADIUS] 30\n[ACTIVE] false\n[SPHERE_TYPE] dealing\n[DAMAGE] 0\n";
        heroSpheres += "[SPHERE_NODE] Top\n[SPHERE_RADIUS] 40\n[ACTIVE] true\n[SPHERE_TYPE] taking\n[HITING_DELAY] 0\n";
        m_Folder.WriteFile("Datas/Persos/tivaud.prs", "[NAME] Tivaud\n[GEOM] Datas\\Persos\\tivaud.qs3\n"
                                                      "[AUTOMATE] Datas\\Anims\\tivaud.aut\n" +
                                                          keys + "[WALK_SPEED] 2\n[RUN_SPEED] 4\n" + heroSpheres);
        // The guard: a dealing sphere (damage 30) on its arm, a taking sphere on its body.
        const std::string guardSpheres =
            "[NB_DAM_SPHERE] 2\n"
            "[SPHERE_NODE] Arm\n[SPHERE_RADIUS] 30\n[ACTIVE] false\n[SPHERE_TYPE] dealing\n[DAMAGE] 30.7\n"
            "[SPHERE_NODE] Top\n[SPHERE_RADIUS] 40\n[ACTIVE] true\n[SPHERE_TYPE] taking\n[HITING_DELAY] 0\n";
        m_Folder.WriteFile("Datas/Persos/guard.prs", "[NAME] Guard\n[GEOM] Datas\\Persos\\soeur.qs3\n"
                                                     "[AUTOMATE] Datas\\Anims\\tivaud.aut\n" +
                                                         keys + "[WALK_SPEED] 1\n[RUN_SPEED] 2\n" + guardSpheres);
        m_SavedPairs = gDamageSpherePairs.GetCount();
    }
    void TearDown() override
    {
        // The pairs live as long as the program in the game; here they go with each test.
        while (gDamageSpherePairs.GetCount() > m_SavedPairs)
            delete static_cast<KDamageSpherePair*>(gDamageSpherePairs.GetHead()->data);
        KResetHeroActions();
        s_Held.clear();
        HeroModesTest::TearDown();
    }

    /// The hero's scene: his bones, the nodes the callbacks show and hide, and the lantern node at hand height,
    /// ahead of him by ahead (the stone leaves from it).
    void WriteHeroScene(float ahead)
    {
        WriteScene("Datas/Persos/tivaud.qs3",
                   [ahead](ZPX_NODE* root)
                   {
                       using level_test::Make;
                       ZPX_NODE* top = MakeHeroFigure(root, {"Dague01", "Dague02", "Epee", "Hache", "Matraque"}, true);
                       // Carried at hand height (ahead of him by ahead); its flame a "#MA#" mesh, shown while the
                       // lantern burns.
                       ZPX_NODE* lantern = Make(zpx_id::NODE, "Lanterne", top, 0, -ahead, 60);
                       Make(zpx_id::MESH, "Flamme#MA#", lantern)->Hide();
                       Make(zpx_id::NODE, "Mask", top);
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
    }

    /// Frame 1 of a run: the callback table registered on the hero and the disguise perso.
    static void RegisterTable(HeroApplication& a)
    {
        KDamageSpherePair* pairs[4] = {};
        ASSERT_EQ(KBuildHeroSpherePairs(a.hero, pairs), 0);
        ASSERT_EQ(KRegisterHeroStateRows(a.hero, a.disguise, pairs, kHeroStateRows, kHeroStateRowCount), 0);
        for (KPerso* perso : {a.hero, a.disguise})
            for (const auto& [state, order] : AllHeroStates())
            {
                if (IsOrderState(state))
                    continue;
                HeldState held{nullptr, nullptr, perso, order};
                for (GEMultiListNode* node = perso->m_FrameCallbacks.GetHead(); node != nullptr; node = node->next)
                {
                    auto* callback = static_cast<GEActorCallback*>(node->data);
                    if (callback->m_pStateName != nullptr && state == callback->m_pStateName)
                    {
                        held.function = callback->m_pFunction;
                        held.user = callback->m_pUser;
                        break;
                    }
                }
                s_Held.push_back(held);
                ASSERT_EQ(perso->SetCallback(state.c_str(), HoldState, &s_Held.back()), 0);
            }
    }

    static inline std::deque<HeldState> s_Held;

    int m_SavedPairs = 0;
};
} // namespace hero_actions_test
