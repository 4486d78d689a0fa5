// KHeroThrow: the launches of stones and caltrops and the controller that flies them until they land.
#include "characters/KHeroThrow.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GEEngineHooks.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GENodeWrapper.h"
#include "Media/GERegistries.h"
#include "World/GECollider.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroActions.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "interface/KInventaire.h"
#include "level/KDummy.h"
#include "level/KObject.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

KControllerProjectiles* gProjectileController = nullptr;

namespace
{
constexpr float kThrowPi = std::numbers::pi_v<float>;

/// The objects that landed this frame (and the caltrops that found no dummy), newest first.
GEMultiList gLanded;
/// Flight states by object. Forgotten with the level (KReleaseProjectiles).
std::map<const KObject*, KProjectileState>& States()
{
    static std::map<const KObject*, KProjectileState> states;
    return states;
}

KProjectileState& StateOf(KObject* object)
{
    return States()[object];
}

/// Direction (0, -1, 0) turned about the vertical axis by the yaw.
void HeadingOf(float yaw, float out[3])
{
    GEVector3 direction;
    direction.SetDirectionFromYaw(yaw);
    out[0] = direction.x;
    out[1] = direction.y;
    out[2] = direction.z;
}

void Place(KObject* object, const float at[3])
{
    for (int k = 0; k < 3; ++k)
        object->m_Position[k] = at[k];
}

/// The common end of a launch: the flight set up, the object in the controller, the hero's target cleared.
void Launch(KObject* object, KPerso* hero, int32_t kind, float speed, const float start[3])
{
    KProjectileState& state = StateOf(object);
    state.speed = speed;
    state.kind = kind;
    state.timer.Start();
    state.inFlight = true;
    if (gProjectileController != nullptr)
        gProjectileController->AddActor(object);
    Place(object, start);
    for (int k = 0; k < 3; ++k)
        state.previous[k] = object->m_PrevPosition[k] = start[k];
    object->m_bRebuildMatrix = 1;
    object->UpdateMatrix();
    // The controller flies and drops it, not the engine's collision and fall steps.
    object->m_bCollisionEnabled = 0;
    object->m_bGravityOff = 1;
    hero->mContextObject = nullptr;
    KGameTrace::Event("launch %s %s kind=%d state=%s at=%.1f", hero->GetLogName(), object->GetLogName(), int(kind),
                      hero->IsInState("STA_THROW_TRAP")    ? "STA_THROW_TRAP"
                      : hero->IsInState("STA_THROW_NAILS") ? "STA_THROW_NAILS"
                                                           : "other",
                      double(KStateTime(hero)));
}

void TakeFromInventory(int32_t kind)
{
    KInventaire* inventory = gKestraneApp->m_pInventaire;
    if (inventory == nullptr)
        return;
    // A count already at 0 stays there: a stack the inventory no longer counts (an object the level gave the
    // hero without the screen's counter) would otherwise show -1 on the inventory screen.
    if (kind == K_THROW_STONE && inventory->m_nStones > 0)
        --inventory->m_nStones;
    if (kind == K_THROW_CALTROPS && inventory->m_nCaltrops > 0)
        --inventory->m_nCaltrops;
}

GEColliderList* HeroColliders()
{
    KPerso* hero = gKestraneApp->m_pHero;
    return hero != nullptr ? hero->m_pColliders : nullptr;
}

/// The object leaves the controller and is dealt with by its kind; false when it must stay landed.
bool Land(KObject* object)
{
    KProjectileState& state = StateOf(object);
    switch (state.kind)
    {
    case K_THROW_STONE:
        if (KPerso* hero = gKestraneApp->m_pHero)
        {
            // The stone replaces whatever noise the hero made: the guards hear it where it fell.
            hero->mNoise = kNoiseStone;
            for (int k = 0; k < 3; ++k)
                hero->mNoisePosition[k] = object->m_Position[k];
        }
        state.inFlight = true;
        object->Hide(1);
        KGameTrace::Event("landed %s at %.1f %.1f %.1f noise=%d", object->GetLogName(), double(object->m_Position[0]),
                          double(object->m_Position[1]), double(object->m_Position[2]),
                          gKestraneApp->m_pHero != nullptr ? int(gKestraneApp->m_pHero->mNoise) : 0);
        return true;
    case K_THROW_CALTROPS:
    {
        char name[160];
        std::snprintf(name, sizeof(name), "Degat_%s", object->GetName() != nullptr ? object->GetName() : "");
        auto* dummy = dynamic_cast<KDummy*>(GEFindDummy(name));
        if (dummy == nullptr)
            return false;
        for (int k = 0; k < 3; ++k)
            dummy->m_Position[k] = object->m_Position[k];
        // The zone starts empty where it lands. A restore or a restart puts a thrown caltrop back in the stack
        // and turns its zone off, which leaves the characters that stood in it on its list: thrown again, it
        // would never hurt them.
        dummy->m_Inside.RemoveAll();
        dummy->SetActive(true);
        KGameTrace::Event("armed %s at %.1f %.1f %.1f", dummy->GetLogName(), double(dummy->m_Position[0]),
                          double(dummy->m_Position[1]), double(dummy->m_Position[2]));
        state.inFlight = true;
        return true;
    }
    default:
        // A kind with no landing of its own is left on the landed list, untouched.
        return false;
    }
}
} // namespace

// --- The controller ----------------------------------------------------------------------------------------
KControllerProjectiles::KControllerProjectiles(bool registered) : GEController(registered)
{
    gProjectileController = this;
    (void)GEAddReleaseWorldStep(KReleaseProjectiles, GE_RELEASE_RANK_ACTORS - 1);
}

KControllerProjectiles::~KControllerProjectiles()
{
    if (gProjectileController == this)
        gProjectileController = nullptr;
    m_Actors.RemoveAll();
    gLanded.RemoveAll();
    States().clear();
}

int KControllerProjectiles::Handle()
{
    if (m_pFlightStep == nullptr)
        return 0;
    GEMultiList objects(m_Actors);
    while (auto* actor = static_cast<GEActor*>(objects.GetNext()))
    {
        auto* object = dynamic_cast<KObject*>(actor);
        if (object == nullptr)
            continue;
        if (StateOf(object).inFlight)
            (void)m_pFlightStep(object);
        if (ProjectileFallStep(object) == K_PROJECTILE_LANDED)
            gLanded.AddStart(object);
    }
    GEMultiList landed(gLanded);
    while (auto* object = static_cast<KObject*>(landed.GetNext()))
    {
        m_Actors.Remove(object);
        if (Land(object))
            gLanded.Remove(object);
    }
    return 0;
}

// --- Flight and fall ---------------------------------------------------------------------------------------
float KProjectileFallRate(int32_t kind)
{
    switch (kind)
    {
    case K_THROW_STONE:
        return 20.0f;
    case K_THROW_CALTROPS:
        return 100.0f;
    default:
        return 10.0f;
    }
}

int ProjectileFlightStep(KObject* object)
{
    KProjectileState& state = StateOf(object);
    state.timer.Stop();
    object->MoveAlongDirection(state.speed);
    HeadingOf(object->m_Angles[2], object->m_FacingDirection);
    return 0;
}

int ProjectileFallStep(KObject* object)
{
    KProjectileState& state = StateOf(object);
    if (!state.inFlight)
        state.timer.Stop();
    object->m_Position[2] -= state.timer.GetElapsed(false) * KProjectileFallRate(state.kind);
    const GEVector3 from(state.previous[0], state.previous[1], state.previous[2]);
    const GEVector3 to(object->m_Position[0], object->m_Position[1], object->m_Position[2]);
    GEVector3 contact, normal;
    GEActor* hit = nullptr;
    GEColliderList* colliders = HeroColliders();
    const bool touched =
        colliders != nullptr && GECollider::RayCastNormal(colliders, from, to, &contact, &normal, &hit, false);
    if (touched && state.inFlight)
    {
        // The first contact only ends the flight: out along the surface, then a pure fall.
        state.inFlight = false;
        object->m_Position[0] = contact.x + normal.x * 50.0f;
        object->m_Position[1] = contact.y + normal.y * 50.0f;
        object->m_Position[2] = contact.z + normal.z * 50.0f;
        object->ClearOrders();
        object->AddOrder("COLLISION_CHAUSSE_TRAP", 1);
        object->m_FacingDirection[0] = object->m_FacingDirection[1] = object->m_FacingDirection[2] = 0.0f;
        gHeroLinks.playSound("Rock_Hit_Wall1.wav");
    }
    else if (touched)
    {
        object->m_Position[0] = contact.x;
        object->m_Position[1] = contact.y;
        object->m_Position[2] = contact.z;
        object->m_bRebuildMatrix = 1;
        gHeroLinks.playSound("Rock_Hit_Wall1.wav");
        return K_PROJECTILE_LANDED;
    }
    for (int k = 0; k < 3; ++k)
        state.previous[k] = object->m_Position[k];
    object->m_bRebuildMatrix = 1;
    return 0;
}

// --- Launches ----------------------------------------------------------------------------------------------
int TivaudThrowTrap(void* user)
{
    auto* hero = static_cast<KPerso*>(user);
    KObject* stone = hero->mContextObject;
    if (KStateTime(hero) > 22.0f && stone != nullptr)
    {
        stone->Hide(0);
        GENodeWrapper(stone->GetTopNode()).ClearFlags(16);
        for (int k = 0; k < 3; ++k)
            stone->m_Angles[k] = hero->m_Angles[k];
        HeadingOf(hero->m_Angles[2], stone->m_FacingDirection);
        TakeFromInventory(K_THROW_STONE);
        // It leaves from the lantern node; a wall between the hero and that point puts it 40 units out.
        float start[3];
        hero->GetNodePosition(start, "Lanterne");
        GEVector3 contact, normal;
        GEActor* hit = nullptr;
        if (GEColliderList* colliders = hero->m_pColliders)
            if (GECollider::RayCastNormal(colliders,
                                          GEVector3(hero->m_Position[0], hero->m_Position[1], hero->m_Position[2]),
                                          GEVector3(start[0], start[1], start[2]), &contact, &normal, &hit, false))
            {
                start[0] = contact.x + normal.x * 40.0f;
                start[1] = contact.y + normal.y * 40.0f;
                start[2] = contact.z + normal.z * 40.0f;
            }
        Launch(stone, hero, K_THROW_STONE, 7.0f, start);
    }
    KEndOfAction(hero);
    return 0;
}

int DropCaltrops(KObject* object, KPerso* hero)
{
    if (object == nullptr || hero == nullptr)
        return 0;
    // Standing, they leave at frame 24 of the throw; until then the launch waits and says so.
    if (hero->IsInState("STA_THROW_NAILS") && KStateTime(hero) <= 24.0f)
        return 1;
    object->Hide(0);
    for (int k = 0; k < 3; ++k)
        object->m_Angles[k] = hero->m_Angles[k];
    object->m_Angles[2] += kThrowPi; // it flies backwards
    GEVector3 facing;
    facing.SetDirectionFromYaw(hero->m_Angles[2]);
    object->m_FacingDirection[0] = -facing.x;
    object->m_FacingDirection[1] = -facing.y;
    object->m_FacingDirection[2] = -facing.z;
    TakeFromInventory(K_THROW_CALTROPS);
    float start[3] = {hero->m_Position[0] - facing.x * 40.0f, hero->m_Position[1] - facing.y * 40.0f,
                      hero->m_Position[2] - facing.z * 40.0f + 80.0f};
    GEVector3 contact;
    if (GEColliderList* colliders = hero->m_pColliders)
        if (GECollider::RayCast(colliders, GEVector3(hero->m_Position[0], hero->m_Position[1], start[2]),
                                GEVector3(start[0], start[1], start[2]), &contact, false))
        {
            start[0] = contact.x;
            start[1] = contact.y;
            start[2] = contact.z;
        }
    Launch(object, hero, K_THROW_CALTROPS, 4.0f, start);
    return 0;
}

int TivaudThrowNails(void* user)
{
    auto* hero = static_cast<KPerso*>(user);
    if (KStateTime(hero) > 5.0f && hero->mContextObject != nullptr)
        (void)DropCaltrops(hero->mContextObject, hero);
    KEndOfAction(hero);
    return 0;
}

// --- Lifetime ----------------------------------------------------------------------------------------------
KProjectileState* KFindProjectile(const KObject* object)
{
    auto found = States().find(object);
    return found != States().end() ? &found->second : nullptr;
}

const GEMultiList& KLandedProjectiles()
{
    return gLanded;
}

int KReleaseProjectiles()
{
    gLanded.RemoveAll();
    States().clear();
    if (gProjectileController != nullptr)
        gProjectileController->m_Actors.RemoveAll();
    return 0;
}
