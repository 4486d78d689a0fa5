// KPerso: way following: planning a way to a destination (straight when nothing is in between, else
// through the level's waypoint graph), one frame of walking along it, and the way rebuilt from saved names.
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GERegistries.h"
#include "World/GEAutomate.h"
#include "World/GECollider.h"
#include "World/GEController.h"
#include "World/GEControllerInput.h"
#include "World/GEDummy.h"
#include "World/GEStringHolder.h"
#include "World/GEWayPointGraph.h"
#include "app/KGameTrace.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "level/KObject.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr float kTwoPi = 6.28318530718f;
/// The fastest the heading turns while following a way, in radians per second.
constexpr float kTurnRate = 8.0f;
/// The run order of the fight brains.
constexpr const char* kRunOrder = "RUN";

/// The states in which a perso already moves along its way.
constexpr const char* kMovingStates[] = {
    "STA_WALK",
    "STA_RUN",
    "STA_CROUNCH_WALKING",
    "STA_WALK_LANTERNE",
    "STA_RUN_FIGHT",
    "STA_RUN_FIGHT_AXE",
    "STA_RUN_FIGHT_SWORD",
    "STA_MARCHE_CHOPE",
    "STA_FIGHT_FORWARD",
    "STA_FIGHT_BACKWARD",
    "STA_RUN_FIGHT_FIST",
};

/// The hero's moving state in each controller mode; COMBAT goes by the weapon.
struct ModeMove
{
    const char* mode;
    const char* state;
};
constexpr ModeMove kHeroModeMoves[] = {
    {"NORMAL", "STA_WALK"},      {"LANTERNE", "STA_WALK_LANTERNE"}, {"BAISSER", "STA_CROUNCH_WALKING"},
    {"DEGUISEMENT", "STA_WALK"}, {"POUSSER_TIRER", "STA_WALK"},
};

/// Script dummies are named "Dummy_Script_" + the perso's name + "_UDO_KERVAL".
constexpr const char* kScriptDummyPrefix = "Dummy_Script_";
constexpr const char* kScriptDummySuffix = "_UDO_KERVAL";

float SquareDistance3(const float a[3], const float b[3])
{
    return GESquareDistance(GEVector3(a[0], a[1], a[2]), GEVector3(b[0], b[1], b[2]));
}

float SquareDistance2(const float a[3], const float b[3])
{
    return GESquareDistance2D(GEVector3(a[0], a[1], a[2]), GEVector3(b[0], b[1], b[2]));
}

/// A dummy counts as reached closer than a character or a waypoint (its class itself, not a derived one).
bool IsPlainDummy(const GEEntity* entity)
{
    return entity->GetClassInfo() == &GEDummy::s_ClassInfo;
}

/// The actor is one of the controller's.
bool ServesActor(const GEControllerInput& input, const GEActor* actor)
{
    for (const GEMultiListNode* each = input.m_Actors.GetHead(); each != nullptr; each = each->next)
        if (each->data == actor)
            return true;
    return false;
}
} // namespace

GEControllerInput* KFindControllerOf(GEActor* actor)
{
    // The hero's controller input is the application's, which the game builds unregistered (its frame hook runs
    // it, not the controller pass): it never sits in GEControllerList. Searching that list alone would leave
    // the hero without his controller: his death would open no CINEMATIQUE and leave him his controls (he
    // could jump out of his death), and his following of a way would fail whatever his mode.
    if (gHeroController != nullptr && actor != nullptr && ServesActor(*gHeroController, actor))
        return gHeroController;
    for (GEMultiListNode* node = GEControllerList.GetHead(); node != nullptr; node = node->next)
    {
        auto* input = dynamic_cast<GEControllerInput*>(static_cast<GEController*>(node->data));
        if (input != nullptr && ServesActor(*input, actor))
            return input;
    }
    return nullptr;
}

namespace
{
const char* StateName(const GEAutomateState* state)
{
    return state != nullptr && state->m_pName != nullptr ? state->m_pName : "";
}
} // namespace

int KPerso::GoTo(GEEntity* destination, bool plainRay, bool followNow)
{
    if (gWayPointGraph == nullptr)
    {
        GELog("KPerso::GoTo : Waypoint graph not provided. You must have loaded a .wp file to move AI characters");
        return K_GAME_FAILURE;
    }
    if (destination == nullptr)
    {
        GELog("KPerso::GoTo : For perso %s, destination provided is NULL !!!!", GetLogName());
        return K_GAME_FAILURE;
    }
    GEWayPoint* from = gWayPointGraph->GetNearestWaypoint(this);
    if (from == nullptr)
    {
        GELog("KPerso::GoTo : GEGraph::GetNearestWaypoint of actor %s failed", GetLogName());
        return K_GAME_FAILURE;
    }
    auto* destinationActor = dynamic_cast<GEActor*>(destination);
    // The graph measures from an actor; another entity is measured through a probe actor at its position.
    GEWayPoint* to = nullptr;
    if (destinationActor != nullptr)
        to = gWayPointGraph->GetNearestWaypoint(destinationActor);
    else
    {
        GEActor probe(false);
        std::copy(destination->m_Position, destination->m_Position + 3, probe.m_Position);
        to = gWayPointGraph->GetNearestWaypoint(&probe);
    }
    if (to == nullptr)
    {
        GELog("KPerso::GoTo : GEGraph::GetNearestWaypoint of actor %s failed", destination->GetLogName());
        return K_GAME_FAILURE;
    }

    const float d2 = SquareDistance3(m_Position, destination->m_Position);
    const float reach = IsPlainDummy(destination) ? 100.0f : 10000.0f;
    if (d2 < reach)
    {
        m_Path.RemoveAll();
        mFollowingWay = false;
    }
    else
    {
        const GEVector3 start(m_Position[0], m_Position[1], m_Position[2] + 30.0f);
        const GEVector3 end(destination->m_Position[0], destination->m_Position[1], destination->m_Position[2] + 30.0f);
        GEVector3 hit;
        const bool blocked = plainRay ? GECollider::RayCast(m_pColliders, start, end, &hit, false)
                                      : GECollider::RayCastFiltered(m_pColliders, start, end, &hit, destinationActor);
        m_Path.RemoveAll();
        if (blocked)
        {
            if (int result = gWayPointGraph->BestFirst(m_Path, from, to))
            {
                m_Path.RemoveAll();
                GELog("KPerso::GoTo : GEGraph::BestFirst failed for waypoints %s and %s", from->GetLogName(),
                      to->GetLogName());
                return result;
            }
        }
        m_Path.AddEnd(destination);
        mFollowingWay = true;
    }
    mSpareEntity = nullptr;
    mWayTimer.Start();
    return followNow ? HandleWay() : 0;
}

int KPerso::HandleWay()
{
    if (!mFollowingWay)
        return 0;
    const char* order = m_pStandingOrder != nullptr ? m_pStandingOrder : "";
    float speed = mWalkSpeed;
    if (std::strcmp(order, kRunOrder) == 0)
        speed = mRunSpeed;
    else if (std::strcmp(order, "FIGHT_FORWARD") == 0)
        speed = mFightForwardSpeed;

    if (!m_bBlocked)
        mWayTimer.Start();
    if (m_Path.GetHead() == nullptr || mWayTimer.GetElapsedNow(false) >= 1.0f)
    {
        ClearOrders();
        AddOrder(order, 1);
        mFollowingWay = false;
        mYaw.Reset(m_Angles[2]);
        return 0;
    }
    ClearOrders();
    AddOrder(order, 1);

    bool moving = false;
    for (const char* state : kMovingStates)
        moving = moving || IsUpToState(state);
    if (!moving)
    {
        if (!IsHero())
            return 0; // the queued order takes the automate to a moving state
        GEControllerInput* input = KFindControllerOf(this);
        const char* mode = input != nullptr ? input->GetCurrentModeName() : nullptr;
        const char* wanted = nullptr;
        for (const ModeMove& move : kHeroModeMoves)
            if (mode != nullptr && std::strcmp(mode, move.mode) == 0)
                wanted = move.state;
        if (mode != nullptr && std::strcmp(mode, "COMBAT") == 0)
        {
            switch (mCurrentWeapon != nullptr ? mCurrentWeapon->m_nIdentifier : -1)
            {
            case 37:
                wanted = "STA_RUN_FIGHT";
                break;
            case 38:
                wanted = "STA_RUN_FIGHT_SWORD";
                break;
            case 40:
                wanted = "STA_RUN_FIGHT_AXE";
                break;
            case -1:
                wanted = "STA_RUN_FIGHT_FIST";
                break;
            default:
                break;
            }
        }
        if (wanted == nullptr)
        {
            GELog("KPerso::Handle : Unhandled deplacement case");
            return K_GAME_FAILURE;
        }
        if (IsInState(wanted))
            return 0;
        if (int result = CanGoOnState(wanted))
        {
            GELog("CanGoOnState failed for actor %s, with currentState %s for upToState %s", GetLogName(),
                  StateName(m_pCurrentState), wanted);
            return result;
        }
        if (int result = GoOnState(wanted, 50.0f))
        {
            GELog("GoOnState failed for actor %s, with currentState %s for upToState %s", GetLogName(),
                  StateName(m_pCurrentState), wanted);
            return result;
        }
        const GEAutomateState* target = m_pUpToState != nullptr ? m_pUpToState : m_pNextState;
        if (target != nullptr && target->m_Orders.GetHead() != nullptr)
            m_pStandingOrder = static_cast<GEStringHolder*>(target->m_Orders.GetHead()->data)->m_pText;
        return 0;
    }

    auto* entity = static_cast<GEEntity*>(m_Path.GetHead()->data);
    GEVector3 facing;
    facing.SetDirectionFromYaw(m_Angles[2]);
    const GEVector3 toEntity(entity->m_Position[0] - m_Position[0], entity->m_Position[1] - m_Position[1],
                             entity->m_Position[2] - m_Position[2]);
    const float v = facing.SignedAngle2D(toEntity);
    const float most = kTurnRate * GEFrameTime;
    m_Angles[2] += std::fabs(v) <= most ? v : (v < 0.0f ? -most : most);
    m_Angles[2] = std::fmod(m_Angles[2], kTwoPi);
    m_bRebuildMatrix = 1;

    float old[3];
    std::copy(m_Position, m_Position + 3, old);
    if (mMoveCallback != nullptr)
        mMoveCallback(this, speed);
    else
        MoveForward(speed);

    const float step2 = SquareDistance2(old, m_Position);

    const float remaining = SquareDistance2(old, entity->m_Position);
    const bool dummy = IsPlainDummy(entity);
    const bool reached = remaining < (dummy ? 400.0f : 10000.0f);
    auto putBack = [&] { std::copy(old, old + 3, m_Position); };
    if (m_Path.GetCount() == 1)
    {
        if (reached)
        {
            m_Path.RemoveStart();
            if (dummy)
                putBack(); // it stops where it stood rather than overshoot
        }
        return 0;
    }
    // A reached head leaves the way; a head this step went past leaves it too, and the perso stops where it
    // stood. Only the head the step was measured against can have been passed: a perso standing on the first
    // waypoint of a new way (remaining 0) must not drop the next one as well.
    if (reached)
        m_Path.RemoveStart();
    else if (step2 >= remaining)
    {
        m_Path.RemoveStart();
        putBack();
    }
    return 0;
}

int KPerso::RestorePath(GEMultiList& names)
{
    m_Path.RemoveAll();
    const size_t prefix = std::strlen(kScriptDummyPrefix), suffix = std::strlen(kScriptDummySuffix);
    std::string way;
    for (GEMultiListNode* node = names.GetHead(); node != nullptr; node = node->next)
    {
        const char* name = static_cast<const char*>(node->data);
        GEEntity* entity = dynamic_cast<GEEntity*>(GEFindEntity(name));
        if (entity == nullptr && name != nullptr && std::strncmp(name, kScriptDummyPrefix, prefix) == 0)
        {
            // A name too short to hold the prefix, a perso name and the suffix names nobody.
            const size_t length = std::strlen(name);
            if (length <= prefix + suffix)
            {
                GELog("KPerso::RestorePath : script dummy name %s is too short", name);
                GELog("GEFindEntity failed for name %s", name);
                m_Path.RemoveAll();
                return GE_PATH_ENTITY_NOT_FOUND;
            }
            const std::string owner(name + prefix, length - prefix - suffix);
            GENamedObject* found = GEFindEntity(owner.c_str());
            if (found != nullptr)
            {
                auto* asEntity = dynamic_cast<GEEntity*>(found);
                if (asEntity == nullptr || asEntity->GetClassInfo() != &KPerso::s_ClassInfo)
                {
                    GELog("pEntity %s object type is not valid, should be KScriptableObject type", owner.c_str());
                    m_Path.RemoveAll();
                    return 98;
                }
                entity = static_cast<KPerso*>(asEntity)->m_pScriptDummy;
            }
        }
        if (entity == nullptr)
        {
            GELog("GEFindEntity failed for name %s", name != nullptr ? name : "");
            m_Path.RemoveAll();
            return GE_PATH_ENTITY_NOT_FOUND;
        }
        m_Path.AddEnd(entity);
        way += " ";
        way += entity->GetName() != nullptr ? entity->GetName() : "-";
    }
    // A restored way in the play's trace: the perso and the names of the entities its way now leads through.
    KGameTrace::Event("way-restored %s%s", GetLogName(), way.c_str());
    return 0;
}
