// KHeroActions: the hero's action, movement, lantern, mask and death state callbacks, TivaudReset, the
// damage dummies' callback and the door callbacks.
#include "characters/KHeroActions.h"

#include "Foundation/GELog.h"
#include "Foundation/GETimer.h"
#include "Media/GEFade.h"
#include "Media/GEMusic.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEActorLighting.h"
#include "World/GEAutomate.h"
#include "World/GEClock.h"
#include "World/GEColliderList.h"
#include "World/GEGlobalLight.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroFight.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "characters/KPersoIA.h"
#include "characters/KReglages.h"
#include "interface/KInventaire.h"
#include "level/KDummy.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kReach = 200.0f;          // steal and knock-out reach (horizontal)
constexpr float kAutoDoorReach2 = 50625.; // 225 units, squared
constexpr float kDiseasePeriod = 2.0f;

// Module state: lives for the program run.
bool gPushDoorSounded = false;
bool gPullDoorSounded = false;
GETimer gDiseaseTimer;
bool gDiseaseTimerStarted = false;
// The perso the club is aimed at, kept from the knock-out's start to the leave of its state (the target itself
// is let go at the blow): only compared, never followed.
const KPerso* gKnockOutVictim = nullptr;

KPerso* Perso(void* user)
{
    return static_cast<KPerso*>(user);
}

const char* NameOf(const GEActor* actor)
{
    return actor != nullptr && actor->GetName() != nullptr ? actor->GetName() : "";
}

const char* StateName(const GEAutomateState* state)
{
    return state != nullptr && state->m_pName != nullptr ? state->m_pName : "";
}

float Distance2D(const GEActor* a, const GEActor* b)
{
    const float dx = a->m_Position[0] - b->m_Position[0];
    const float dy = a->m_Position[1] - b->m_Position[1];
    return std::sqrt(dx * dx + dy * dy);
}

bool CanSee(KPerso* who, KPerso* whom)
{
    return who != nullptr && who->CanSee(whom);
}

/// Every perso other than the hero and the one excepted.
template <typename Visit> void ForEachOtherPerso(const KPerso* hero, const KPerso* except, Visit visit)
{
    GEMultiList persos(GEPersoRegistry.list);
    while (auto* named = static_cast<GENamedObject*>(persos.GetNext()))
    {
        auto* q = dynamic_cast<KPerso*>(named);
        if (q != nullptr && q != hero && q != except)
            visit(q);
    }
}

/// Sends the object to "OUVERT" unless it is in or going to it.
int OpenObject(KObject* object, const char* message)
{
    if (object->IsInState("OUVERT") || object->IsUpToState("OUVERT"))
        return 0;
    if (int result = object->GoOnState("OUVERT", K_LINK_BLEND))
    {
        GELog(message, NameOf(object), "OUVERT");
        return result;
    }
    return 0;
}

/// OpenObject for a door the hero holds, with the door's sound once per opening (sounded keeps it).
int OpenDoor(KObject* door, const char* message, bool& sounded)
{
    if (int result = OpenObject(door, message))
        return result;
    if (!sounded)
    {
        gHeroLinks.playSound("Door_open.wav");
        sounded = true;
    }
    return 0;
}

/// OpenObject for a trapdoor or a chest, whose opening goes into the play's trace as "<event> <name>".
int OpenLid(KObject* object, const char* message, const char* event)
{
    const bool shut = !object->IsInState("OUVERT") && !object->IsUpToState("OUVERT");
    const int result = OpenObject(object, message);
    if (result == 0 && shut)
        KGameTrace::Event("%s %s", event, NameOf(object));
    return result;
}

/// The death's animation has played through once: its time reached its length, or its clock finished or came
/// round (a level whose data loops the animation would otherwise never see the end).
bool DeathAnimationOver(const KPerso* p)
{
    if (KStateTime(p) >= KStateLength(p))
        return true;
    const GEClock* clock = p->ClockOf(p->m_pCurrentState);
    return clock != nullptr && (clock->m_bFinished != 0 || clock->m_nLoopCount > 0);
}

/// The fade to black of a death, once; true once it has run out.
bool DeathFadeOver(KPerso* p)
{
    if (!p->mDeathHandled)
    {
        GESetFadeColor(0.0f, 0.0f, 0.0f, 1.0f);
        GESetFadeDuration(3.0f);
        GEStartFade(0);
        p->mDeathHandled = true;
        return false;
    }
    return !GEIsFading();
}

/// A perso's life changes by the dummy's share of its maximum life.
void ApplyDummyDamage(KPerso* q, const KDummy* dummy)
{
    q->mLife += static_cast<int32_t>(static_cast<float>(q->mLifeMax) * dummy->m_fDamage * -0.01f);
    q->mLastDamageType = dummy->m_nDamageType;
    KGameTrace::Event("hurt %s by %s life=%d at %.1f %.1f", q->GetLogName(), dummy->GetLogName(), int(q->mLife),
                      double(q->m_Position[0]), double(q->m_Position[1]));
}

/// The disease's hurt, at most every 2 s of the shared timer; only the hero without herbs or without mask.
void DiseaseHurt(KPerso* q, const KDummy* dummy)
{
    if (!q->IsHero())
        return;
    const int herbs = gKestraneApp->m_pInventaire != nullptr ? gKestraneApp->m_pInventaire->m_nHerbs : 0;
    if (!(herbs < 1 || !q->mMaskOn))
        return;
    if (gDiseaseTimerStarted && gDiseaseTimer.GetElapsedNow(false) < kDiseasePeriod)
        return;
    gDiseaseTimer.Start();
    gDiseaseTimerStarted = true;
    if (q->IsInState("STA_WAIT") && q->IsUpToState("STA_WAIT"))
        q->AddOrder("TAKE_DESEASE_DAMAGE");
    ApplyDummyDamage(q, dummy);
    KHudSignal("PETIT_COUP");
}

bool InList(const GEMultiList& list, const void* data)
{
    for (GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
        if (node->data == data)
            return true;
    return false;
}
} // namespace

float KStateTime(const KPerso* perso)
{
    return perso->m_pCurrentState != nullptr ? perso->GetAnimationTime(perso->m_pCurrentState->m_nAnimationIndex)
                                             : 0.0f;
}

float KStateLength(const KPerso* perso)
{
    return perso->m_pCurrentState != nullptr
               ? static_cast<float>(perso->GetAnimationLength(perso->m_pCurrentState->m_nAnimationIndex))
               : 0.0f;
}

void KEndOfAction(KPerso* perso)
{
    if (gActionCinematic && KStateTime(perso) >= KStateLength(perso) && KIsCurrentMode(K_MODE_CINEMATIQUE))
    {
        gActionCinematic = false;
        (void)KCloseCurrentMode();
        perso->mContextAction = K_HINT_NONE;
    }
}

void KResetHeroActions()
{
    gPushDoorSounded = gPullDoorSounded = false;
    gDiseaseTimerStarted = false;
    gKnockOutVictim = nullptr;
}

int GEReturnZero(void*)
{
    return 0;
}

// --- Movement ----------------------------------------------------------------------------------------------
int TivaudRun(void* perso)
{
    KPerso* p = Perso(perso);
    p->mNoise |= kNoiseRun;
    for (int k = 0; k < 3; ++k)
        p->mNoisePosition[k] = p->m_Position[k];
    return 0;
}

int TivaudLeaveRun(void* perso)
{
    Perso(perso)->mNoise = 0;
    return 0;
}

// --- Actions -----------------------------------------------------------------------------------------------
int TivaudPickUp(void* perso)
{
    KPerso* p = Perso(perso);
    KObject* object = p->mContextObject;
    if (object != nullptr && KStateTime(p) >= (p->mDisguised ? 33.0f : 8.0f))
    {
        object->m_bCollisionEnabled = 0;
        object->m_bGravityOff = 1;
        p->m_bObjectReceived = 1;
        p->m_pLastObject = object;
        if (p->AddInventory(object) != 0)
            GELog("TivaudPickUp : KPerso::AddInventory failed for object %s", NameOf(object));
        else
            KGameTrace::Event("take %s %s", p->GetLogName(), NameOf(object));
        object->m_nPickState = -1;
        p->mContextObject = nullptr;
    }
    KEndOfAction(p);
    return 0;
}

int TivaudSwitchOnTorch(void* perso)
{
    KPerso* p = Perso(perso);
    if (p->mSwitchingTorch && KStateTime(p) >= 8.0f && p->mContextObject != nullptr)
    {
        KObject* torch = p->mContextObject;
        (void)torch->SwitchOn();
        p->mContextObject = nullptr;
        p->mSwitchingTorch = false;
        torch->m_nPickState = 4;
    }
    KEndOfAction(p);
    return 0;
}

int CallbackStatesSteal(void* perso)
{
    KPerso* p = Perso(perso);
    KPerso* victim = p->mContextPerso;
    const bool ending = gActionCinematic;
    KEndOfAction(p);
    if (ending && !gActionCinematic)
        p->mContextPerso = nullptr;
    if (victim == nullptr)
        return 0;
    const bool seen = CanSee(victim, p);
    if (victim->mCanBeStolen)
    {
        if (Distance2D(p, victim) < kReach && p->IsFacing(victim, kPi / 2.0f))
        {
            if (!seen)
            {
                if (KObject* object = victim->GetStealableObject())
                {
                    (void)victim->RemoveInventory(object);
                    (void)p->AddInventory(object);
                    victim->mCanBeStolen = false;
                    victim->m_nStealResult = 1;
                    p->mContextPerso = nullptr;
                }
            }
            else
                victim->m_nStealResult = -1;
        }
        ForEachOtherPerso(p, victim,
                          [&](KPerso* q)
                          {
                              if (CanSee(q, p))
                                  q->m_bTheftWitnessed = 1;
                          });
    }
    if (seen && KStateTime(p) >= 17.0f)
    {
        if (int result = p->GoOnState("STA_WAIT", K_LINK_BLEND))
        {
            GELog("CallbackStatesSteal : GoOnState failed for state STA_WAIT");
            return result;
        }
        p->mContextPerso = nullptr;
        gActionCinematic = false;
        (void)KCloseCurrentMode();
    }
    return 0;
}

int TivaudAssommer(void* perso)
{
    KPerso* p = Perso(perso);
    // The victim is no witness of his own knock-out, before the blow or after it: he would get the event of a
    // knock-out seen from outside besides his own knocked-out or failed event.
    if (p->mContextPerso != nullptr)
        gKnockOutVictim = p->mContextPerso;
    KEndOfAction(p);
    const float t = KStateTime(p);
    // The club.
    if (!p->mActionFlag)
    {
        if (t >= 10.0f && t <= 20.0f)
        {
            p->ShowChild("Matraque");
            p->mActionFlag = true;
        }
    }
    else if (t >= 23.0f)
    {
        p->HideChild("Matraque");
        p->mActionFlag = false;
    }
    if (KPerso* victim = p->mContextPerso)
    {
        if (p->mUnseenKnockOut && CanSee(victim, p))
            p->mUnseenKnockOut = false;
        if (t >= 17.0f)
        {
            if (!p->mUnseenKnockOut)
            {
                if (!victim->mCanBeBeatUp)
                    gHeroLinks.playSound("TV_Helmet_Shot.wav");
                victim->mKnockOutEvent2 = true;
                KGameTrace::Event("knock-out-failed %s by %s", victim->GetLogName(), p->GetLogName());
            }
            else if (Distance2D(p, victim) >= kReach)
            {
                // Unseen but out of reach: the club swings at nothing, the victim neither hears nor feels it.
            }
            else if (p->IsFacing(victim, kPi / 2.0f) && victim->mCanBeBeatUp)
            {
                victim->mKnockOutEvent1 = true;
                KGameTrace::Event("knocked-out %s by %s", victim->GetLogName(), p->GetLogName());
                gHeroLinks.playSound("TV_Head_Shot.wav");
                victim->DropFirstObject();
                victim->mCanBeBeatUp = false;
                victim->mCanBeKnockedOut = false;
            }
            else
            {
                if (!victim->mCanBeBeatUp)
                    gHeroLinks.playSound("TV_Helmet_Shot.wav");
                victim->mKnockOutEvent2 = true;
                KGameTrace::Event("knock-out-failed %s by %s", victim->GetLogName(), p->GetLogName());
            }
            p->mContextPerso = nullptr;
            p->mUnseenKnockOut = true;
        }
    }
    ForEachOtherPerso(p, gKnockOutVictim,
                      [&](KPerso* q)
                      {
                          if (!CanSee(q, p))
                              return;
                          // Traced as it is raised: the event stays set until the perso's script takes it.
                          if (q->m_bEvent1a == 0)
                              KGameTrace::Event("witness %s %s", q->GetLogName(), p->GetLogName());
                          q->m_bEvent1a = 1;
                      });
    return 0;
}

int TivaudWhistle(void* perso)
{
    KPerso* p = Perso(perso);
    if (KStateTime(p) >= KStateLength(p) - 2.0f)
    {
        p->mNoise |= kNoiseWhistle;
        for (int k = 0; k < 3; ++k)
            p->mNoisePosition[k] = p->m_Position[k];
    }
    const bool ending = gActionCinematic;
    KEndOfAction(p);
    if (ending && !gActionCinematic)
        p->mContextObject = nullptr;
    return 0;
}

int TivaudUse(void* perso)
{
    KPerso* p = Perso(perso);
    if (KStateTime(p) >= 17.0f)
    {
        p->mUsingObject = true;
        p->mContextObject = nullptr;
    }
    KEndOfAction(p);
    return 0;
}

int TivaudGive(void* perso)
{
    KEndOfAction(Perso(perso));
    return 0;
}

int TivaudTrappe(void* perso)
{
    KPerso* p = Perso(perso);
    const bool ending = gActionCinematic;
    KEndOfAction(p);
    if (ending && !gActionCinematic)
        p->mContextObject = nullptr;
    KObject* trapdoor = p->mContextObject;
    if (trapdoor != nullptr && KStateTime(p) >= 5.0f)
        return OpenLid(trapdoor, "GoOnState Failed for trappe %s with state %s", "trapdoor-open");
    return 0;
}

int TivaudOpenChest(void* perso)
{
    KPerso* p = Perso(perso);
    if (KStateTime(p) >= KStateLength(p))
    {
        p->mContextObject = nullptr;
        p->mContextAction = K_HINT_NONE;
    }
    KObject* chest = p->mContextObject;
    if (chest != nullptr)
        return OpenLid(chest, "GoOnState Failed for coffre %s with state %s", "chest-open");
    return 0;
}

int TivaudPushDoor(void* perso)
{
    KPerso* p = Perso(perso);
    if (KStateTime(p) >= KStateLength(p))
    {
        p->mContextObject = nullptr;
        gPushDoorSounded = false;
    }
    if (p->mContextObject != nullptr && KStateTime(p) >= 9.0f)
        return OpenDoor(p->mContextObject, "GoOnState Failed for porte %s with state %s", gPushDoorSounded);
    return 0;
}

int TivaudOpenDoor(void* perso)
{
    KPerso* p = Perso(perso);
    const bool ending = gActionCinematic;
    KEndOfAction(p);
    if (ending && !gActionCinematic)
    {
        p->mContextObject = nullptr;
        gPullDoorSounded = false;
    }
    if (p->mContextObject != nullptr && KStateTime(p) >= 4.0f)
        return OpenDoor(p->mContextObject, "GoOnState Failed in callback reculporte for porte %s with state %s",
                        gPullDoorSounded);
    return 0;
}

int TivaudLeaveAction(void* perso)
{
    KPerso* p = Perso(perso);
    // 1. Targets.
    if (p->mContextObject != nullptr)
    {
        p->mContextObject = nullptr;
        if (p->mContextAction == K_HINT_DOOR)
            p->mCurrentTrigger = nullptr;
    }
    p->mContextPerso = nullptr;
    gKnockOutVictim = nullptr;
    // 2. The club, the whistle's noise.
    if (p->mContextAction == K_HINT_KNOCK_OUT && p->mActionFlag)
    {
        p->HideChild("Matraque");
        p->mActionFlag = false;
    }
    if (p->IsInState("STA_WHISTLE"))
        p->mNoise = 0;
    // 3. By hint.
    switch (p->mContextAction)
    {
    case K_HINT_DOOR:
    case K_HINT_PICK_UP:
    case K_HINT_KNOCK_OUT:
    case K_HINT_LANTERN_ACTION:
    case K_HINT_STEAL:
    case K_HINT_THROW:
    case K_HINT_USE_KEY:
    case K_HINT_GIVE:
    case K_HINT_WHISTLE:
        if (p->mContextAction == K_HINT_DOOR)
            if (int result = p->SetDefaultState("STA_WAIT"))
                return result;
        if (gActionCinematic)
        {
            gActionCinematic = false;
            if (int result = KCloseMode(K_MODE_CINEMATIQUE))
            {
                GELog("GEControllerInput::CloseMode failed for mode CINEMATIQUE");
                return result;
            }
        }
        break;
    case K_HINT_WALL:
        if (p->IsUpToState("STA_LEFT_PLAQUER") || p->IsUpToState("STA_RIGHT_PLAQUER") ||
            p->IsUpToState("STA_WAIT_PLAQUER"))
            break;
        if (int result = p->SetDefaultState("STA_WAIT"))
            return result;
        if (int result = KCloseMode(K_MODE_PLAQUER_MUR))
            return result;
        p->mContextAction = K_HINT_NONE;
        p->mCanMove = true;
        return 0;
    case K_HINT_TAKE_LANTERN:
    {
        // Going on into the state being left restarts it, which runs this leave callback again with the hint still
        // set: without this guard the callback would call itself without end, and the game would crash on the
        // stack's overflow whenever a hit, a trap, a script or the inventory cut the taking of the lantern off.
        static bool sRetakingLantern = false;
        if (sRetakingLantern)
            return 0;
        if (int result = p->SetDefaultState("STA_WAIT_LANTERNE"))
        {
            GELog("KPerso::SetDefaultState failed for perso %s and state STA_WAIT_LANTERNE", NameOf(p));
            return result;
        }
        sRetakingLantern = true;
        const int retaken = p->GoOnState("STA_TAKE_LANTERN", K_LINK_BLEND);
        sRetakingLantern = false;
        if (retaken != 0)
        {
            GELog("KPerso::PutOnState failed for perso %s and state STA_WAIT_LANTERNE", NameOf(p));
            return retaken;
        }
        LightLantern();
        break;
    }
    case K_HINT_PUT_LANTERN:
        if (int result = p->SetDefaultState("STA_WAIT"))
        {
            GELog("CloseLanterne : KPerso::SetDefaultState failed for state STA_WAIT");
            return result;
        }
        ExtinguishLantern();
        break;
    case K_HINT_MASK_ON:
        p->ShowChild("Mask");
        p->mMaskOn = true;
        break;
    case K_HINT_MASK_OFF:
        p->HideChild("Mask");
        p->mMaskOn = false;
        break;
    default:
        break;
    }
    // 4.
    p->mContextAction = K_HINT_NONE;
    p->mCanMove = true;
    return 0;
}

// --- Lantern and mask --------------------------------------------------------------------------------------
namespace
{
constexpr float kLanternColor[3] = {0.78039217f, 0.6392157f, 0.14509805f};

GEScene* HeroScene(KPerso* hero)
{
    return hero->m_pOwner != nullptr ? hero->m_pOwner : KMainScene();
}
} // namespace

void LightLantern()
{
    KPerso* hero = gKestraneApp->m_pHero;
    if (hero == nullptr)
        return;
    hero->mLanternCarried = true;
    // The hero's light is lit: a light-out trigger puts it out. Taking the lantern out once left the flag
    // clear, so that no such trigger ever put the carried lantern out.
    hero->m_bLightsOn = 1;
    hero->ShowChild("Lanterne");
    ZPX_NODE* lantern = hero->FindChild("Lanterne");
    if (lantern != nullptr)
        GEShowMaskNodes(lantern);
    // The own light stops following the world's colour, so that it keeps the lantern's.
    hero->m_bTintedOwnLight = 0;
    hero->SetLightColor(kLanternColor[0], kLanternColor[1], kLanternColor[2]);
    hero->SetLightAttenuation(200.0f, 400.0f);
    hero->SetLightPosition(0.0f, 0.0f, 0.0f);
    if (lantern != nullptr)
    {
        (void)GEAddShadowCasterNode(lantern);
        if (GEScene* scene = HeroScene(hero))
        {
            (void)gGlobalLight.AddActorLights(hero, lantern, scene);
            gGlobalLight.ApplySetOnAllDynamiqueObjects(scene->GetEngineScene());
        }
    }
    if (ZPX_NODE* top = hero->GetTopNode())
        GEShowMaskNodes(top);
    hero->CommitLight();
    hero->InvalidateLightColor();
    // The position marked as changed: the next matrix update samples it again and places the light by the
    // lantern (until then it stood at the position just given, the scene's origin, and lit nothing).
    hero->m_bRebuildMatrix = 1;
    hero->InvalidateWorldColor();
}

void ExtinguishLantern()
{
    KPerso* hero = gKestraneApp->m_pHero;
    if (hero == nullptr)
        return;
    ZPX_NODE* lantern = hero->FindChild("Lanterne");
    if (lantern != nullptr)
        if (GEScene* scene = HeroScene(hero))
            (void)gGlobalLight.RemoveActorLights(lantern, scene);
    // The flame's "#MA#" meshes go out with the light (LightLantern showed them all).
    if (ZPX_NODE* top = hero->GetTopNode())
        GEHideMaskNodes(top);
    hero->HideChild("Lanterne");
    hero->m_bLightsOn = 0;
    // The lantern-carried flag is the lantern mode's (its Close clears it): a restored hero keeps the one
    // his record gives while his light starts out.
    // The own light follows the world's colour again.
    hero->m_bTintedOwnLight = 1;
    (void)hero->AddLightToMeshes();
    hero->CommitLight();
    hero->InvalidateLightColor();
    hero->m_bRebuildMatrix = 1;
    hero->InvalidateWorldColor();
    (void)GERemoveShadowCaster("Lanterne");
    (void)hero->AddLightToMeshesChecked();
    KGameTrace::Event("lantern-out %s", hero->GetLogName());
}

int TivaudTakeLantern(void* perso)
{
    KPerso* p = Perso(perso);
    if (KStateTime(p) >= 14.0f && p->mContextAction == K_HINT_TAKE_LANTERN)
    {
        LightLantern();
        p->mContextAction = K_HINT_NONE;
    }
    return 0;
}

int TivaudPutInLantern(void* perso)
{
    KPerso* p = Perso(perso);
    if (KStateTime(p) > 10.0f && p->mContextAction == K_HINT_PUT_LANTERN)
    {
        ExtinguishLantern();
        p->mContextAction = K_HINT_NONE;
    }
    if (KStateTime(p) >= KStateLength(p) && !p->IsInState("STA_WAIT") && !p->IsUpToState("STA_WAIT"))
        if (int result = p->GoOnState("STA_WAIT", K_LINK_BLEND))
        {
            GELog("KPerso::GoOnState failed for perso %s and state STA_WAIT", NameOf(p));
            return result;
        }
    return 0;
}

namespace
{
int MaskFrame(KPerso* p, bool show)
{
    if (KStateTime(p) > 9.0f)
    {
        show ? p->ShowChild("Mask") : p->HideChild("Mask");
        p->mContextAction = K_HINT_NONE;
    }
    // Asked once: the mask state's callback still runs while the hero blends into STA_WAIT, and a state change
    // toward the state already under way restarts its clock and runs its leave and enter callbacks again, every
    // frame of the blend.
    if (KStateTime(p) >= KStateLength(p) && !p->IsInState("STA_WAIT") && !p->IsUpToState("STA_WAIT"))
        if (int result = p->GoOnState("STA_WAIT", K_LINK_BLEND))
        {
            GELog("GoOnState failed in tivaud callback TivaudGetMaskIn() for sta_wait");
            return result;
        }
    return 0;
}
} // namespace

int TivaudGetMaskOut(void* perso)
{
    return MaskFrame(Perso(perso), true);
}

int TivaudGetMaskIn(void* perso)
{
    return MaskFrame(Perso(perso), false);
}

// --- Deaths and traps --------------------------------------------------------------------------------------
namespace
{
void LeaveLevel()
{
    KestraneApp* app = gKestraneApp;
    if (app->m_pCombatHard != nullptr && !app->m_pCombatHard->IsPlaying())
        if (app->m_pCombatHard->Play() != 0)
            GELog("GEMusic::Play failed for m_pCombatHard");
    KClearFightCount(); // the characters' marks with the count: they outlive the restart
    app->RequestExit(0);
}
} // namespace

int TivaudDead(void* perso)
{
    KPerso* p = Perso(perso);
    p->mJumping = false;
    if (DeathAnimationOver(p) && DeathFadeOver(p))
        LeaveLevel();
    return 0;
}

int TivaudDeadFall(void* perso)
{
    KPerso* p = Perso(perso);
    if (KStateTime(p) >= 20.0f)
    {
        // The world no longer holds him: he falls out of the level.
        p->m_bCollisionEnabled = 0;
        delete p->m_pColliders;
        p->m_pColliders = new GEColliderList();
        p->mJumping = false;
    }
    else
        p->mJumping = true;
    if (DeathAnimationOver(p) && DeathFadeOver(p))
    {
        GEScene* scene = gKestraneApp->m_pMainScene != nullptr ? gKestraneApp->m_pMainScene : KMainScene();
        if (scene != nullptr && scene->GetEngineScene() != nullptr && p->m_pColliders != nullptr)
            p->m_pColliders->AddStatic(scene->GetEngineScene());
        gKestraneApp->RequestExit(0);
    }
    return 0;
}

int TivaudEnterTrapDamage(void* perso)
{
    Perso(perso)->mCanMove = false;
    return 0;
}

int TivaudLeaveTrapDamage(void* perso)
{
    Perso(perso)->mCanMove = true;
    return 0;
}

// --- TivaudReset -------------------------------------------------------------------------------------------
int TivaudReset(KPerso* p)
{
    if (p == nullptr)
        return K_GAME_FAILURE;
    p->ClearOrders();
    const char* closable[] = {K_MODE_COMBAT, K_MODE_LANTERNE, K_MODE_PLAQUER_MUR, K_MODE_BAISSER, K_MODE_POUSSER_TIRER};
    bool closed = false;
    for (const char* mode : closable)
        if (KIsCurrentMode(mode))
        {
            // The lantern goes back on the belt as when the player puts it away: without the put-back hint
            // the put-back state's callbacks never switch its light off, and the hero would walk on with the
            // lantern lit and shown while he no longer carries it.
            if (std::strcmp(mode, K_MODE_LANTERNE) == 0)
                p->mContextAction = K_HINT_PUT_LANTERN;
            if (int result = KCloseCurrentMode())
                return result;
            closed = true;
            break;
        }
    if (!closed)
    {
        if (p->mMaskOn)
        {
            if (int result = p->GoOnState("STA_GET_MASK_IN", 150.0f))
            {
                GELog("GoOnState Failed for state STA_GET_MASK_IN in openMasque");
                return result;
            }
            gHeroLinks.showPoisonBar(false);
            p->mMaskOn = false;
        }
        else if (p->mContextAction != K_HINT_USE_KEY && p->mContextAction != K_HINT_GIVE)
        {
            if (!p->IsInState("STA_WAIT"))
                if (int result = p->GoOnState("STA_WAIT", K_LINK_BLEND))
                {
                    GELog("KPerso::GoOnState failed for state STA_WAIT, currentState = %s, upToState = %s",
                          StateName(p->m_pCurrentState), StateName(p->m_pNextState));
                    return result;
                }
            if (gActionCinematic && KIsCurrentMode(K_MODE_CINEMATIQUE))
            {
                gActionCinematic = false;
                if (int result = KCloseCurrentMode())
                    return result;
                p->mContextAction = K_HINT_NONE;
            }
        }
    }
    if (int result = p->SetDefaultState("STA_WAIT"))
    {
        GELog("KPerso::SetDefaultState failed for state STA_WAIT");
        return result;
    }
    return 0;
}

// --- Damage dummies ----------------------------------------------------------------------------------------
int DamageDummyFrame(void* user)
{
    auto* dummy = static_cast<KDummy*>(user);
    if (dummy == nullptr || dummy->m_bActive == 0)
        return 0;
    const float range2 = dummy->m_fRange * dummy->m_fRange;
    GEMultiList persos(GEPersoRegistry.list);
    while (auto* named = static_cast<GENamedObject*>(persos.GetNext()))
    {
        auto* q = dynamic_cast<KPerso*>(named);
        if (q == nullptr || std::strcmp(NameOf(q), K_DISGUISE_NAME) == 0)
            continue;
        const float dx = q->m_Position[0] - dummy->m_Position[0];
        const float dy = q->m_Position[1] - dummy->m_Position[1];
        const bool inList = InList(dummy->m_Inside, q);
        // 1. Outside: the horizontal reach, or more than 50 above.
        if (dx * dx + dy * dy >= range2 || q->m_Position[2] - dummy->m_Position[2] > 50.0f)
        {
            if (inList)
                dummy->m_Inside.Remove(q);
            continue;
        }
        // A dead character takes no damage and plays no hurt state. Hurting him would take a dead hero out of
        // STA_DEAD onto his feet (STA_TAKE_TRAP_DAMAGE) and his life below 0 at each entry into a trap's reach.
        if (q->mDead)
            continue;
        // 2. The disease's help line.
        if (q->IsHero() && !q->mMaskOn && dummy->m_nDamageType == K_DISEASE_DAMAGE)
            gHeroLinks.showHelpLine(10, true);
        // 4. Already inside: only the disease goes on hurting.
        if (inList)
        {
            if (dummy->m_nDamageType == K_DISEASE_DAMAGE)
                DiseaseHurt(q, dummy);
            continue;
        }
        // 5. Entering.
        if (dummy->m_nDamageType == K_DISEASE_DAMAGE)
            DiseaseHurt(q, dummy);
        else if (!q->mInvulnerable && q->mDamageEnabled && !KIsCurrentMode(K_MODE_DEGUISEMENT))
        {
            ApplyDummyDamage(q, dummy);
            if (q->IsHero())
            {
                KHudSignal("PETIT_COUP");
                q->mJumping = false;
                q->ClearOrders();
                if (int result = q->GoOnState("STA_TAKE_TRAP_DAMAGE", K_LINK_BLEND))
                {
                    GELog("KPerso::GoOnState failed for state STA_TAKE_TRAP_DAMAGE");
                    return result;
                }
            }
        }
        dummy->m_Inside.AddStart(q);
    }
    return 0;
}

// --- Doors -------------------------------------------------------------------------------------------------
// The door initialisers bind these to the "OUVERT" and "FERME" states of the level's doors, trapdoors and
// chests; the opened and closed events they raise are the ones a door's script waits for.
int AutoDoorFrame(void* user)
{
    auto* door = static_cast<KObject*>(user);
    if (door == nullptr)
        return 0;
    bool near = false;
    GEMultiList persos(GEPersoRegistry.list);
    while (auto* named = static_cast<GENamedObject*>(persos.GetNext()))
    {
        auto* q = dynamic_cast<KPerso*>(named);
        if (q == nullptr)
            continue;
        const float dx = q->m_Position[0] - door->m_Position[0];
        const float dy = q->m_Position[1] - door->m_Position[1];
        if (dx * dx + dy * dy <= kAutoDoorReach2)
        {
            near = true;
            break;
        }
    }
    if (near)
    {
        door->KScriptableObject::m_bOpenedEvent = 1;
        door->m_bClosedEvent = 0;
        door->ClearOrders();
        door->AddOrder("OUVRIR_PORTE", 1);
    }
    else if (door->m_StateBytes56[1] == 0)
    {
        door->m_bClosedEvent = 1;
        door->ClearOrders();
        door->AddOrder("FERMER_PORTE", 1);
    }
    else
    {
        // A door that stays open keeps its open orders; they live one frame, so they are given again (without
        // them the door would fall back to its closed default state).
        door->ClearOrders();
        door->AddOrder("OUVRIR_PORTE", 1);
    }
    return 0;
}

int DoorStayOpenFrame(void* user)
{
    auto* door = static_cast<KObject*>(user);
    if (door == nullptr)
        return 0;
    door->KScriptableObject::m_bOpenedEvent = 1;
    door->ClearOrders();
    door->AddOrder("OUVRIR_PORTE", 1);
    return 0;
}

// The record keeps its object to activate after the first opening, so that closing the lid takes the pick-up
// mode away again (forgetting the object at the first opening left it pickable under a closed lid). The opening
// gives the mode only while it is not given yet: a closed lid takes back a mode the object still holds as given,
// and the next opening gives it again; an object whose mode changed meanwhile (taken into an inventory, which
// clears it) is forgotten and left alone, so an open lid never makes a taken object pickable again.
int LockedDoorClosedFrame(void* user)
{
    auto* record = static_cast<KTriggerTrappeData*>(user);
    if (record == nullptr)
        return 0;
    record->m_Objects.Rewind();
    KObject* object = record->m_pToActivate;
    if (object == nullptr)
        return 0;
    if (record->m_bPickGiven && object->m_nPickState != record->m_nAction)
    {
        record->m_pToActivate = nullptr; // taken, or its mode set elsewhere: no longer the lid's
        record->m_bPickGiven = false;
        return 0;
    }
    if (object->m_nPickState != -1)
        object->m_nPickState = -1;
    record->m_bPickGiven = false;
    return 0;
}

int LockedDoorOpenFrame(void* user)
{
    auto* record = static_cast<KTriggerTrappeData*>(user);
    if (record == nullptr)
        return 0;
    record->m_Objects.Rewind();
    if (auto* object = static_cast<KObject*>(record->m_Objects.GetNext()))
    {
        object->ClearOrders();
        object->AddOrder("OUVRIR_PORTE", 1);
    }
    // The opening gives the object inside its pick-up mode, once until the lid closes again.
    KObject* inside = record->m_pToActivate;
    if (inside == nullptr || record->m_bPickGiven)
        return 0;
    // The given mark is not in a save: a restore of a save made with the lid open leaves it unset. An object
    // still holding the lid's mode, or already in the hero's inventory, was given it before the save; the
    // mark alone comes back. Given the mode again, the purse taken from the open chest became pickable while
    // the hero carried it (its pick word, saved with it, no longer the one of the save).
    bool carried = false;
    if (const KPerso* hero = gKestraneApp != nullptr ? gKestraneApp->m_pHero : nullptr)
        for (const GEMultiListNode* node = hero->mInventory.GetHead(); node != nullptr && !carried; node = node->next)
            carried = node->data == inside;
    if (carried || inside->m_nPickState == record->m_nAction)
        record->m_bPickGiven = true;
    else if (inside->m_nPickState == -1)
    {
        inside->m_nPickState = record->m_nAction;
        record->m_bPickGiven = true;
    }
    return 0;
}
