// The script actions that place, turn and walk their owner.
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GERegistries.h"
#include "World/GEDummy.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KScriptActionsParts.h"
#include "level/KScriptableObject.h"

using namespace kscript;

namespace
{
constexpr float kDegreesToRadians = 6.2831855f * 0.0027777778f;

// 0 PLACEENTITY
int ActionPlaceEntity(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    auto* dummy = dynamic_cast<GEEntity*>(GEFindDummy(name.text));
    if (dummy == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_PLACEENTITY() Dummy or waypoint not found : %s", name.text);
        return 143;
    }
    GEEntity* owner = AsPerso(state) != nullptr    ? static_cast<GEEntity*>(AsPerso(state))
                      : AsObject(state) != nullptr ? static_cast<GEEntity*>(AsObject(state))
                                                   : nullptr;
    if (owner == nullptr)
    {
        GELog(
            "KControllerScript::Action_ITMSUBTYPE_SCRIPT_PLACEENTITY() INTERNAL ERROR : Perso or Object not found : %s",
            name.text);
        return 141;
    }
    for (int i = 0; i < 3; ++i)
    {
        owner->m_Position[i] = dummy->m_Position[i];
        owner->m_PrevPosition[i] = dummy->m_Position[i];
        owner->m_Angles[i] = dummy->m_Angles[i];
    }
    // The angle animator is put on the new yaw too: the hero's modes and the fight brains write its value into
    // the yaw as they turn the perso, so left on the old yaw it would swing the placed perso back to the
    // orientation he had before the move.
    if (KPerso* perso = AsPerso(state))
        perso->mYaw.Reset(perso->m_Angles[2]);
    return kScriptSkip;
}

// 6 FACEPLAYER
int ActionFacePlayer(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
    {
        const GEActor* actor = AsActor(state);
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_FACEPLAYER() Perso not found : %s",
              actor != nullptr ? actor->GetLogName() : "");
        return 141;
    }
    KPerso* hero = Hero();
    if (hero == nullptr || hero == perso)
        return kScriptSkip;
    const GEVector3 away(perso->m_Position[0] - hero->m_Position[0], perso->m_Position[1] - hero->m_Position[1], 0.0f);
    const float yaw = -away.SignedAngle2D(GEVector3(0.0f, 100.0f, 0.0f));
    return Turn(*perso, -away.x, -away.y, yaw);
}

// 30 FACENPC
int ActionFaceNpc(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_FACENPC() Invalid Script Object");
    KPerso* other = NamedPerso(item, 0, "KControllerScript::Action_ITMSUBTYPE_SCRIPT_FACENPC() Perso not found : %s");
    if (other == nullptr)
        return 141;
    const GEVector3 away(perso->m_Position[0] - other->m_Position[0], perso->m_Position[1] - other->m_Position[1],
                         0.0f);
    const float yaw = -away.SignedAngle2D(GEVector3(0.0f, 100.0f, 0.0f));
    return Turn(*perso, -away.x, -away.y, yaw);
}

// 19 SETORIENTATION
int ActionSetOrientation(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_SETORIENTATION() Invalid Script Object");
    const float yaw = static_cast<float>(Int(item, 0)) * kDegreesToRadians;
    GEVector3 direction;
    direction.SetDirectionFromYaw(yaw);
    return Turn(*perso, direction.x, direction.y, yaw);
}

// 41 ORIENTTONOISEPOSITION: the yaw whose facing direction points at the heard position. The facing of a yaw a
// is (sin a, -cos a), so the yaw is measured from -y: measured from +x, the perso would turn to a quarter turn
// off the noise, and the turn, which ends only once his facing meets the noise's direction, would never end
// (the script would stay on this item for good).
int ActionOrientToNoise(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KPerso* perso = NamedPerso(
        item, 0, "KControllerScript::Action_ITMSUBTYPE_SCRIPT_ORIENTTONOISEPOSITION Impossible de trouver le perso %s");
    if (perso == nullptr)
        return 137;
    const GEVector3 toward(perso->m_HeardPosition[0] - perso->m_Position[0],
                           perso->m_HeardPosition[1] - perso->m_Position[1], 0.0f);
    const float yaw = GEVector3(0.0f, -1.0f, 0.0f).SignedAngle2D(toward);
    return Turn(*perso, toward.x, toward.y, yaw);
}

// The walking actions' destinations.
GEEntity* NamedDestination(KPerso&, const GEScenarioScript& item, int* error)
{
    const SlotText name = Text(item, 0);
    auto* destination = dynamic_cast<GEEntity*>(GEFindActor(name.text));
    if (destination == nullptr)
    {
        GELog("GEFindActor failed for actor %s", name.text);
        *error = kScriptFailure;
    }
    return destination;
}

GEEntity* DummyAt(KPerso& perso, const float position[3], int* error)
{
    GEEntity* dummy = perso.m_pScriptDummy;
    if (dummy == nullptr)
    {
        GELog("KPerso::GoTo failed for perso %s and destination %s", perso.GetLogName(), "(no script dummy)");
        *error = kScriptFailure;
        return nullptr;
    }
    for (int i = 0; i < 3; ++i)
        dummy->m_Position[i] = position[i];
    return dummy;
}

GEEntity* HeardDestination(KPerso& perso, const GEScenarioScript&, int* error)
{
    return DummyAt(perso, perso.m_HeardPosition, error);
}

GEEntity* SeenDestination(KPerso& perso, const GEScenarioScript&, int* error)
{
    return DummyAt(perso, perso.m_SeenPosition, error);
}

// 8 GOTOWAYPOINT
int ActionGotoWaypoint(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return kScriptSkip;
    return Walk(*perso, item, NamedDestination, false);
}

// 44 GOTOWAYPOINT_WITHCOLLIDE
int ActionGotoWaypointCollide(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject(
            "KControllerScript::Action_ITMSUBTYPE_SCRIPT_GOTOWAYPOINT_WITHCOLLIDE() Invalid Script Object");
    return Walk(*perso, item, NamedDestination, Flag(item, 1) != 0);
}

// 23 GOTONOISEPOSITION
int ActionGotoNoise(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_GOTONOISEPOSITION() Invalid Script Object");
    return Walk(*perso, item, HeardDestination, false);
}

// 29 GOTOLASTSEENPOSITION
int ActionGotoLastSeen(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject(
            "KControllerScript::Action_ITMSUBTYPE_SCRIPT_GOTOLASTSEENPOSITION() Invalid Script Object");
    return Walk(*perso, item, SeenDestination, false);
}

// 9 FOLLOWPATH: the state's spare byte says the path runs, its spare word is the index in the name table.
constexpr int kPathNames = 64;
constexpr int kPathNameWidth = 64;

int ActionFollowPath(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_FOLLOWPATH() Invalid Script Object");
    const int first = Field(item, 0).offset;
    if (state.m_bSpareByte == 0)
    {
        state.m_bSpareByte = 1;
        state.m_nSpareWord = 0;
        state.m_bMoving = 0;
        return kScriptStay;
    }
    // A saved index outside the table starts the path again: read as it stands, it would take a name from
    // outside the block (a read out of bounds).
    if (state.m_nSpareWord < 0 || state.m_nSpareWord >= kPathNames)
        state.m_nSpareWord = 0;
    if (perso->mFollowingWay)
    {
        if (const int result = perso->HandleWay(); result != 0)
        {
            GELog("KPerso::HandleWay failed for perso %s", perso->GetLogName());
            return result;
        }
        return kScriptStay;
    }
    if (state.m_bMoving == 0)
    {
        const SlotText name = TextAt(item, first + kPathNameWidth * state.m_nSpareWord, kPathNameWidth);
        auto* destination = dynamic_cast<GEEntity*>(GEFindActor(name.text));
        if (const int result = perso->GoTo(destination, false, true); result != 0)
        {
            GELog("KPerso::GoTo failed for perso %s and destination %s", perso->GetLogName(), name.text);
            return result;
        }
        state.m_bMoving = 1;
        return kScriptStay;
    }
    // The walk to this name has ended: the next name, when the table has one.
    const int next = state.m_nSpareWord + 1;
    const bool more = next < kPathNames && TextAt(item, first + kPathNameWidth * next, kPathNameWidth).text[0] != '\0';
    state.m_bMoving = 0;
    if (more)
    {
        state.m_nSpareWord = next;
        return kScriptStay;
    }
    if (Flag(item, 1) != 0)
    {
        state.m_nSpareWord = 0;
        return kScriptStay;
    }
    state.m_bSpareByte = 0;
    return kScriptSkip;
}
} // namespace

void kscript::InstallMoveActions(KScriptHandler* entries)
{
    static const ActionEntry kActions[] = {
        {0, ActionPlaceEntity},     {6, ActionFacePlayer},           {8, ActionGotoWaypoint},  {9, ActionFollowPath},
        {19, ActionSetOrientation}, {23, ActionGotoNoise},           {29, ActionGotoLastSeen}, {30, ActionFaceNpc},
        {41, ActionOrientToNoise},  {44, ActionGotoWaypointCollide},
    };
    Install(entries, kActions);
}
