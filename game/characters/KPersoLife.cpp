// KPerso: life and death: the hero's gauges and death, a character's fight death with its sinking into the
// ground, and the blood and spark bursts that hits leave.
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Media/GEScene.h"
#include "World/GEClock.h"
#include "World/GEColliderList.h"
#include "World/GEControllerInput.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "characters/KPersoVisionField.h"
#include "interface/KFxEmitters.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "zpx/node.h"

#include <cstring>

GETimer gHerbTimer;

namespace
{
/// The hero's life at the last trace line of the HUD.
int32_t gTracedHudLife = -1;
/// The states a dead or knocked-out character lies in; only from these does it sink away.
constexpr const char* kLyingStates[] = {"STA_FIGHT_DEAD", "STA_SE_FAIRE_ASSOMER", "STA_ASSOME_STATIQUE",
                                        "STA_ASSI_SEFAIREASSOMER", "STA_ASSOME"};
constexpr const char* kWeaponNodes[] = {"Dague01", "Dague02", "Epee", "Hache"};
/// Below this height a sunken character is hidden.
constexpr float kSunkHeight = -200.0f;

/// Steps every effect of the list and deletes those whose emission has ended with no particle left.
template <typename Effect> void StepEffects(GEMultiList& list)
{
    for (GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
        (void)static_cast<Effect*>(node->data)->Update();
    for (GEMultiListNode* node = list.GetHead(); node != nullptr;)
    {
        auto* effect = static_cast<Effect*>(node->data);
        node = node->next;
        if (effect->m_nState == 2)
        {
            list.Remove(effect);
            delete effect;
        }
    }
}

template <typename Effect> void ClearEffects(GEMultiList& list)
{
    while (GEMultiListNode* head = list.GetHead())
    {
        auto* effect = static_cast<Effect*>(head->data);
        list.RemoveStart();
        delete effect;
    }
}
} // namespace

int KPerso::HandleJauges()
{
    return IsHero() ? HandleHeroJauges() : HandleNpcJauges();
}

int KPerso::HandleHeroJauges()
{
    if (mLife < 0)
        mLife = 0;
    KInventaire* screen = gKestraneApp->m_pInventaire;
    if (mMaskOn && screen != nullptr && screen->m_nHerbs > 0)
    {
        if (gHerbTimer.GetElapsedNow(false) >= 1.0f && !IsInState("STA_GET_MASK_OUT") &&
            !IsUpToState("STA_GET_MASK_OUT"))
        {
            screen->m_nHerbs -= 8;
            gHerbTimer.Start();
        }
    }
    if (KInterface* hud = gKestraneApp->m_pInterface)
    {
        if (int result = hud->Handle(GEFrameTime))
        {
            GELog("KInterface::Handle failed");
            return result;
        }
        // The play's trace follows the life bar: its target once the hero's life has changed.
        if (gTracedHudLife < 0)
            gTracedHudLife = mLife;
        else if (mLife != gTracedHudLife && KGameTrace::IsOpen())
        {
            gTracedHudLife = mLife;
            KGameTrace::Event("hud life=%d bar-target=%.1f bar=%.1f shown=%d", int(mLife), hud->m_fLifeTargetX,
                              hud->m_pLifeBar != nullptr ? hud->m_pLifeBar->m_Position[0] : 0.0f, int(hud->m_bShown));
        }
    }
    if (mLife > 0 || mDead || mJumpPhase != 0)
        return 0;

    GEControllerInput* input = KFindControllerOf(this);
    if (input != nullptr)
    {
        while (input->GetStack().size() > 1)
        {
            if (input->IsCurrentMode("COMBAT"))
                for (const char* node : kWeaponNodes)
                    HideChild(node);
            else if (input->IsCurrentMode("LANTERNE"))
            {
                // The lantern's light goes back to the scene, where it lit before the hero took it.
                if (GEScene* main = KMainScene())
                    AttachLightTo(reinterpret_cast<ZPX_NODE*>(main->GetEngineScene()));
                HideChild("Lanterne");
                m_bLightsOn = 1;
                CommitLight();
                (void)AddLightToMeshes();
                UpdateMatrix();
                SetLightPosition(m_LastLightPosition[0], m_LastLightPosition[1], m_LastLightPosition[2]);
                mContextAction = 0;
            }
            if (int result = input->CloseCurrentMode())
            {
                GELog("GEControllerInput::CloseCurrentMode failed");
                return result;
            }
        }
        if (int result = input->OpenMode("CINEMATIQUE"))
        {
            GELog("GEControllerInput::OpenMode failed for mode CINEMATIQUE");
            return result;
        }
    }
    ClearOrders();
    if (int result = SetDefaultState("STA_DEAD"))
    {
        GELog("KPerso::SetDefaultState failed for state STA_DEAD");
        return result;
    }
    if (int result = GoOnState("STA_DEAD", 50.0f))
    {
        GELog("KPerso::GoOnState failed for state STA_DEAD");
        return result;
    }
    mDead = true;
    const char* mode = input != nullptr ? input->GetCurrentModeName() : nullptr;
    KGameTrace::Event("dead %s mode=%s", GetLogName(), mode != nullptr ? mode : "none");
    return 0;
}

int KPerso::HandleNpcJauges()
{
    if (mLife > 0)
        return 0;
    if (!mDead)
    {
        if (!mScriptKilled)
        {
            if (int result = SetDefaultState("STA_FIGHT_DEAD"))
            {
                GELog("KPerso::SetDefaultState failed for state STA_FIGHT_DEAD");
                return result;
            }
            if (int result = GoOnState("STA_FIGHT_DEAD", 50.0f))
            {
                GELog("KPerso::GoOnState failed for state STA_FIGHT_DEAD");
                return result;
            }
        }
        mDead = true;
        KGameTrace::Event("down %s", GetLogName());
        m_bCollisionEnabled = 0;
        m_bCollidable = 0;
        mCanBeBeatUp = false;
        mCanBeKnockedOut = false;
        m_Position[2] -= 30.0f;
        m_bRebuildMatrix = 1;
        // The body stops being an obstacle to the hero. A character his list never held (characters are put
        // in collider lists only when collidable) has nothing to leave: his death goes on all the same
        // rather than failing the frame and leaving him in fight mode.
        KPerso* hero = gKestraneApp->m_pHero;
        if (hero != nullptr && hero != this && hero->m_pColliders != nullptr &&
            !hero->m_pColliders->RemoveDynamic(this))
            GELog("GEColliderList::RemoveDynamic failed for perso %s", GetLogName());
        if (mAttackMode)
            (void)LeaveAgressiveMode(); // the death goes on whatever the music and states say
        if (!mNoVisionField)
        {
            mShowVisionField = false;
            if (mVisionField != nullptr)
                mVisionField->m_bShown = 0;
        }
        return 0;
    }

    mCanBeBeatUp = false;
    mCanBeKnockedOut = false;
    if (!mMustDisappear)
        return 0;
    if (m_Position[2] > kSunkHeight)
    {
        bool lying = false;
        for (const char* state : kLyingStates)
            lying = lying || IsInState(state);
        if (!lying)
            return 0;
        if (!mDeathAnimDone)
        {
            const GEClock* clock = ClockOf(m_pCurrentState);
            if (clock == nullptr || clock->m_fTime >= static_cast<float>(clock->m_nLength))
            {
                mFightTimer.Start();
                mDeathAnimDone = true;
            }
        }
        if (mDeathAnimDone && !mSinking && mFightTimer.GetElapsedNow(false) > 1.0f)
        {
            mSinking = true;
            mFightTimer.Start();
        }
        if (mSinking)
        {
            m_FacingDirection[0] = 0.0f, m_FacingDirection[1] = 0.0f, m_FacingDirection[2] = -1.0f;
            MoveAlongDirection(0.5f);
            m_bRebuildMatrix = 1;
        }
        return 0;
    }
    if (!mHiddenAfterDeath)
    {
        mHiddenAfterDeath = true;
        Hide(1);
    }
    return 0;
}

void KPerso::AddBloodImpact(const float position[3], const float direction[3])
{
    const bool shown = gKestraneApp->m_prefs.showBlood; // the game option, read as the options page leaves it
    KGameTrace::Event("blood %s shown=%d", GetLogName(), shown ? 1 : 0);
    if (!shown)
        return;
    auto* blood = new KFxBlood(KMainScene(), false);
    blood->Start(position, direction);
    mBloodImpacts.AddStart(blood);
}

void KPerso::AddSparkImpact(const float position[3], const float direction[3])
{
    auto* spark = new KFxSpark(KMainScene(), false);
    spark->Start(position, direction);
    mSparkImpacts.AddStart(spark);
}

void KPerso::UpdateBloodImpacts()
{
    StepEffects<KFxBlood>(mBloodImpacts);
}

void KPerso::UpdateSparkImpacts()
{
    StepEffects<KFxSpark>(mSparkImpacts);
}

void KPerso::ClearBloodImpacts()
{
    ClearEffects<KFxBlood>(mBloodImpacts);
}

void KPerso::ClearSparkImpacts()
{
    ClearEffects<KFxSpark>(mSparkImpacts);
}
