// The script actions (entries 0-55 of the dispatch table), the helpers the handlers share and the dispatch
// table itself. Every handler gets (controller, scriptable state, item) and returns 135 when the chain may
// go on, 134 to stay on the item, or an error code.
#include "Foundation/GEApplication.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GEFade.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "Media/GEText.h"
#include "World/GEActor.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GEControllerInput.h"
#include "World/GEDummy.h"
#include "World/GEStringHolder.h"
#include "app/KestraneApp.h"
#include "characters/KHeroActions.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "interface/KGameControls.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"
#include "level/KScriptSupport.h"
#include "level/KScriptableObject.h"
#include "level/KTrigger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

GEMultiList gKScriptRemovedObjects;

namespace kscript
{
namespace
{
const KScriptFieldLayout kNoField{};

bool InBlock(const GEScenarioScript& item, int offset, int width)
{
    return item.m_pData != nullptr && offset >= 0 && width > 0 && offset < item.m_DataSize &&
           width <= item.m_DataSize - offset;
}
} // namespace

const KScriptFieldLayout& Field(const GEScenarioScript& item, int index)
{
    const KScriptBlockLayout* layout = KFindScriptBlockLayout(item.m_Subtype);
    if (layout == nullptr || index < 0 || index >= kScriptMaxFields)
        return kNoField;
    return layout->fields[index];
}

SlotText TextAt(const GEScenarioScript& item, int offset, int width)
{
    SlotText out;
    if (item.m_pData == nullptr || offset < 0 || offset >= item.m_DataSize || width <= 0)
        return out;
    const int avail = item.m_DataSize - offset;
    if (width > avail)
        width = avail;
    if (width > static_cast<int>(sizeof(out.text)) - 1)
        width = static_cast<int>(sizeof(out.text)) - 1;
    const size_t length = strnlen(reinterpret_cast<const char*>(item.m_pData + offset), static_cast<size_t>(width));
    std::memcpy(out.text, item.m_pData + offset, length);
    out.text[length] = '\0';
    return out;
}

SlotText Text(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Text)
        return SlotText{};
    return TextAt(item, field.offset, field.width);
}

const char* TextInPlace(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Text || item.m_pData == nullptr || field.offset >= item.m_DataSize)
        return nullptr;
    const int avail = std::min(item.m_DataSize - field.offset, static_cast<int>(field.width));
    const char* text = reinterpret_cast<const char*>(item.m_pData + field.offset);
    return strnlen(text, static_cast<size_t>(avail)) < static_cast<size_t>(avail) ? text : nullptr;
}

int32_t Int(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Int || !InBlock(item, field.offset, 4))
        return 0;
    return GEGetInt32(item.m_pData + field.offset);
}

uint8_t Flag(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Flag || !InBlock(item, field.offset, 1))
        return 0;
    return item.m_pData[field.offset];
}

float Float(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Float || !InBlock(item, field.offset, 4))
        return 0.0f;
    return GEGetFloat(item.m_pData + field.offset);
}

KPerso* AsPerso(KScriptableObject& state)
{
    return dynamic_cast<KPerso*>(&state);
}

KObject* AsObject(KScriptableObject& state)
{
    return dynamic_cast<KObject*>(&state);
}

GEActor* AsActor(KScriptableObject& state)
{
    return dynamic_cast<GEActor*>(&state);
}

KPerso* Hero()
{
    return gKestraneApp != nullptr ? gKestraneApp->m_pHero : nullptr;
}

GEControllerInput* Input()
{
    if (gHeroController != nullptr)
        return gHeroController;
    KPerso* hero = Hero();
    return hero != nullptr ? KFindControllerOf(hero) : nullptr;
}

int Turn(KPerso& perso, float directionX, float directionY, float targetYaw)
{
    GEVector3 facing;
    facing.SetDirectionFromYaw(perso.m_Angles[2]);
    const GEVector3 wanted(directionX, directionY, 0.0f);
    // A direction of no length (the target stands where the perso stands) gives nothing to turn to.
    const bool noDirection = directionX == 0.0f && directionY == 0.0f;
    if (!noDirection && std::fabs(wanted.SignedAngle2D(facing)) >= 0.01f)
    {
        perso.mYaw.SetTarget(targetYaw);
        perso.mYaw.SetFactor(2.0f);
        perso.m_Angles[2] = perso.mYaw.GetValue();
        return kScriptStay;
    }
    perso.m_Angles[0] = 0.0f;
    perso.m_Angles[1] = 0.0f;
    if (!noDirection)
    {
        perso.m_Angles[2] = targetYaw;
        perso.mYaw.Reset(targetYaw);
    }
    return kScriptSkip;
}

int Walk(KPerso& perso, const GEScenarioScript& item, ChooseDestination choose, bool collide)
{
    if (perso.mFollowingWay)
    {
        if (const int result = perso.HandleWay(); result != 0)
        {
            GELog("KPerso::HandleWay failed for perso %s", perso.GetLogName());
            return result;
        }
        return kScriptStay;
    }
    if (perso.m_bMoving != 0)
    {
        perso.m_bMoving = 0;
        return kScriptSkip;
    }
    int error = kScriptFailure;
    GEEntity* destination = choose(perso, item, &error);
    if (destination == nullptr)
        return error;
    if (const int result = perso.GoTo(destination, collide, true); result != 0)
    {
        GELog("KPerso::GoTo failed for perso %s and destination %s", perso.GetLogName(), destination->GetLogName());
        return result;
    }
    perso.m_bMoving = 1;
    return kScriptStay;
}
} // namespace kscript

using namespace kscript;

namespace
{
constexpr float kDegreesToRadians = 6.2831855f * 0.0027777778f;

int NoOp(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    return kScriptSkip;
}

int InvalidObject(const char* message)
{
    GELog("%s", message);
    return kScriptInvalidObject;
}

const char* FirstOrder(const GEAutomateState* state)
{
    if (state == nullptr || state->m_Orders.GetHead() == nullptr)
        return nullptr;
    const auto* holder = static_cast<const GEStringHolder*>(state->m_Orders.GetHead()->data);
    return holder != nullptr ? holder->m_pText : nullptr;
}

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
    if (KPerso* perso = AsPerso(state))
        perso->mYaw.Reset(perso->m_Angles[2]);
    return kScriptSkip;
}

// 1 HIDE
int ActionHide(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    if (GEActor* actor = AsActor(state))
    {
        if (const int error = actor->BackupNodesVisibilityState(); error != 0)
        {
            GELog("GEActor::BackupNodesVisibilityState failed for %s", actor->GetLogName());
            return error;
        }
        actor->Hide(1);
    }
    return kScriptSkip;
}

// 2 SHOW
int ActionShow(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    if (GEActor* actor = AsActor(state))
    {
        actor->Hide(0);
        if (const int error = actor->RestoreNodesVisibilityState(); error != 0)
        {
            GELog("GEActor::RestoreNodesVisibilityState failed for %s", actor->GetLogName());
            return error;
        }
    }
    return kScriptSkip;
}

// 5 SETORDER: the standing order points into the block (it lives as long as the scenario).
int ActionSetOrder(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    state.m_pStandingOrder = TextInPlace(item, 0);
    if (GEActor* actor = AsActor(state))
        (void)actor->UpdateAnimationClock();
    return kScriptSkip;
}

// 6 FACEPLAYER
int ActionFacePlayer(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_FACEPLAYER() Perso not found : %s", "");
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
    const SlotText name = Text(item, 0);
    KPerso* other = KFindPerso(name.text);
    if (other == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_FACENPC() Perso not found : %s", name.text);
        return 141;
    }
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

// 41 ORIENTTONOISEPOSITION: the yaw whose facing direction points at the heard position (the facing of a
// yaw a is (sin a, -cos a), so the yaw is measured from -y).
int ActionOrientToNoise(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    KPerso* perso = KFindPerso(name.text);
    if (perso == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ORIENTTONOISEPOSITION Impossible de trouver le perso %s",
              name.text);
        return 137;
    }
    const GEVector3 toward(perso->m_HeardPosition[0] - perso->m_Position[0],
                           perso->m_HeardPosition[1] - perso->m_Position[1], 0.0f);
    const float yaw = GEVector3(0.0f, -1.0f, 0.0f).SignedAngle2D(toward);
    return Turn(*perso, toward.x, toward.y, yaw);
}

// 7 DIALOG
int ActionDialog(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    if (gKText != nullptr)
        gKText->StartDialog(Int(item, 0), Int(item, 1), gKText->GetSubtitleX(), gKText->GetSubtitleY(), true);
    return kScriptSkip;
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
    // A saved index outside the table starts the path again.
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

// 10 DORANDOM
int ActionDoRandom(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    if (AsPerso(state) == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_DORANDOM() Invalid Script Object");
    state.m_nRandom = KScriptRandomValue(std::rand() & 0x7FFF);
    return kScriptSkip;
}

// 11 ATTACKMODE
int ActionAttackMode(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ATTACKMODE() Invalid Script Object");
    if (perso->mDead)
        return kScriptSkip;
    perso->mAttackMode = Flag(item, 0) != 0;
    if (perso->mAttackMode)
        (void)perso->EnterAgressiveMode();
    else
        (void)perso->LeaveAgressiveMode();
    return kScriptSkip;
}

// 12 CHANGECHAPTER: a missing chapter leaves the item current; it is taken again every frame and logged once.
int ActionChangeChapter(KControllerScript& controller, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    const int index = controller.FindChapter(name.text);
    if (index < 0)
    {
        if (controller.m_pLastMissingChapter != item.m_pData)
        {
            GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGECHAPTER() Chapter not found : %s", name.text);
            controller.m_pLastMissingChapter = item.m_pData;
        }
        return kScriptStay;
    }
    controller.m_pLastMissingChapter = nullptr;
    (void)controller.InitializeChapter(index);
    return kScriptStay;
}

// 13 TRIGGERSTATE
int ActionTriggerState(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    KTrigger* trigger = KFindTrigger(name.text);
    if (trigger == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_TRIGGERSTATE : trigger non trouvé : %s", name.text);
        return 142;
    }
    trigger->SetActive(Flag(item, 1) != 0);
    return kScriptSkip;
}

// 14 THROWEVENT: the pending name points into the block.
int ActionThrowEvent(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    const SlotText target = Text(item, 1);
    KScriptableObject* other = KFindPerso(target.text);
    if (other == nullptr)
        other = KFindObject(target.text);
    if (other == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_THROWEVENT() Player or object not found : %s", target.text);
        return 137;
    }
    const char* name = TextInPlace(item, 0);
    if (name != nullptr && (other->m_bScriptEnabled != 0 || other == &state))
        other->SetPendingScript(name);
    return kScriptSkip;
}

// 15 STOP
int ActionStop(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    return kScriptStay;
}

// 16 CHANGEFLAGVALUE
int ActionChangeFlagValue(KControllerScript& controller, KScriptableObject& state, GEScenarioScript& item)
{
    if (AsPerso(state) == nullptr && AsObject(state) == nullptr)
        return kScriptInvalidObject;
    const SlotText name = Text(item, 0);
    GEScenarioFlag* flag = nullptr;
    if (controller.m_pScenario == nullptr || controller.m_pScenario->GetFlag(name.text, &flag) != 0 || flag == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGEFLAGVALUE() Flag Not Found : %s", name.text);
        return 147;
    }
    flag->m_Value = Int(item, 1);
    return kScriptSkip;
}

// 17 EVENTSTATE
int ActionEventState(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if ((AsPerso(state) == nullptr && AsObject(state) == nullptr) || state.m_pChapterItem == nullptr)
        return kScriptSkip;
    const SlotText name = Text(item, 0);
    GEScenarioScript* script = state.m_pChapterItem->m_Scripts.FindScript(name.text);
    if (script == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_EVENTSTATE() Event Not Found : %s", name.text);
        return kScriptEventNotFound;
    }
    script->m_Enabled = Flag(item, 1);
    return kScriptSkip;
}

// 18 WAIT
int ActionWait(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    const int32_t ms = Int(item, 0);
    if (state.m_bTimerRunning == 0)
    {
        state.SetTimerRunning(true);
        return kScriptStay;
    }
    if (static_cast<double>(state.GetTimerSeconds()) * 1000.0 > static_cast<double>(ms))
    {
        state.SetTimerRunning(false);
        return kScriptSkip;
    }
    return kScriptStay;
}

// 20 PLAYERINPUT
int ActionPlayerInput(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KPerso* hero = Hero();
    GEControllerInput* input = Input();
    if (Flag(item, 0) != 0)
    {
        if (input != nullptr)
            if (const int result = input->CloseMode("CINEMATIQUE"); result != 0)
            {
                GELog("GEControllerInput::CloseMode failed with mode CINEMATIQUE");
                return result;
            }
        if (hero != nullptr)
            hero->m_bUnderScriptControl = 0;
        return kScriptSkip;
    }
    if (hero == nullptr)
        return kScriptSkip;
    const int reset = TivaudReset(hero);
    if (reset != 0)
    {
        GELog("TivaudReset failed");
        return reset;
    }
    if (const char* order = FirstOrder(hero->m_pDefaultState))
        hero->m_pStandingOrder = order;
    if (input != nullptr)
        if (const int result = input->OpenMode("CINEMATIQUE"); result != 0)
        {
            GELog("GEControllerInput::OpenMode failed with mode CINEMATIQUE");
            return result;
        }
    hero->m_bUnderScriptControl = 1;
    return kScriptSkip;
}

// 50 PLAYERINPUT_STD
int ActionPlayerInputStd(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KPerso* hero = Hero();
    GEControllerInput* input = Input();
    if (Flag(item, 0) != 0)
    {
        if (input != nullptr)
            if (const int result = input->CloseMode("CINEMATIQUE"); result != 0)
            {
                GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_PLAYERINPUT_STD() : CloseMode failed with mode "
                      "CINEMATIQUE");
                return result;
            }
        if (hero != nullptr)
            hero->m_bUnderScriptControl = 0;
        return kScriptSkip;
    }
    if (hero == nullptr)
        return kScriptSkip;
    if (const char* order = FirstOrder(hero->m_pCurrentState))
        hero->m_pStandingOrder = order;
    hero->ClearOrders();
    if (input != nullptr)
        if (const int result = input->OpenMode("CINEMATIQUE"); result != 0)
        {
            GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_PLAYERINPUT_STD() : OpenMode failed with mode "
                  "CINEMATIQUE");
            return result;
        }
    hero->m_bUnderScriptControl = 1;
    return kScriptSkip;
}

// 21 TRACKNPC
int ActionTrackNpc(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KPerso* perso = nullptr;
    if (Flag(item, 1) != 0)
    {
        const SlotText name = Text(item, 0);
        perso = KFindPerso(name.text);
        if (perso == nullptr)
        {
            GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_TRACKNPC() Perso not found : %s", name.text);
            return 141;
        }
    }
    else
        perso = Hero();
    GEScene* scene = gKestraneApp != nullptr ? gKestraneApp->m_pMainScene : nullptr;
    GECamera* camera = scene != nullptr ? scene->GetCurrentCamera() : nullptr;
    if (camera != nullptr && perso != nullptr)
        camera->SetTarget(perso);
    return kScriptSkip;
}

// 22 WAITSTATE
int ActionWaitState(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    GEActor* actor = AsActor(state);
    if (actor == nullptr)
        return kScriptSkip;
    const SlotText name = Text(item, 0);
    return actor->IsInState(name.text) ? kScriptSkip : kScriptStay;
}

// 24 WAITDIALOG
int ActionWaitDialog(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    return gKText != nullptr && gKText->IsTextShown() ? kScriptStay : kScriptSkip;
}

// 25 SETACTIVECAMERA
int ActionSetActiveCamera(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    auto* camera = dynamic_cast<GECamera*>(GEFindCamera(name.text));
    if (camera == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_SETACTIVECAMERA() Camera Not Found : %s", name.text);
        return kScriptInvalidObject;
    }
    if (GEScene* scene = gKestraneApp != nullptr ? gKestraneApp->m_pMainScene : nullptr)
        (void)scene->SetCurrentCamera(camera, camera->GetEngineCamera());
    return kScriptSkip;
}

// 26 FADE
int ActionFade(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const uint8_t flags = Flag(item, 0);
    GESetFadeColor(Flag(item, 1) / 255.0f, Flag(item, 2) / 255.0f, Flag(item, 3) / 255.0f, 1.0f);
    const float seconds = static_cast<float>(Int(item, 4)) * 0.001f;
    const int mode = (flags & 1) != 0 ? 0 : 1;
    if ((flags & 4) != 0)
    {
        GESetCineFadeDuration(seconds);
        GEStartCineFade(mode);
    }
    else
    {
        GESetFadeDuration(seconds);
        GEStartFade(mode);
    }
    return kScriptSkip;
}

// 27 PLAYMOVIE
int ActionPlayMovie(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    if (gKApplication == nullptr)
        return kScriptSkip;
    char path[sizeof(SlotText::text) + 16];
    std::snprintf(path, sizeof(path), "Datas\\Movies\\%s", name.text);
    if (const int result = gKApplication->PlayCinematic(path, false); result != 0)
    {
        GELog("KestraneApp::PlayCinematic failed for movie %s", name.text);
        return result;
    }
    return kScriptSkip;
}

// 28 WAITMOVIE
int ActionWaitMovie(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    return gKApplication != nullptr && gKApplication->IsCinematicPlaying() ? kScriptStay : kScriptSkip;
}

// 31 ADDREMOBJINVENT
int ActionAddRemoveObject(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const int32_t identifier = Int(item, 1);
    KObject* object = KFindObjectByIdentifier(identifier);
    if (object == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ADDREMOBJINVENT Impossible de trouver l'objet %d",
              identifier);
        return 138;
    }
    const SlotText name = Text(item, 0);
    KPerso* perso = KFindPerso(name.text);
    if (perso == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ADDREMOBJINVENT Impossible de trouver le perso %s",
              name.text);
        return kScriptSkip;
    }
    gKScriptRemovedObjects.Remove(object);
    if (Int(item, 2) != 0)
        (void)perso->AddInventory(object);
    else
    {
        (void)perso->RemoveInventory(object);
        gKScriptRemovedObjects.AddStart(object);
    }
    if (KPerso* hero = Hero())
        hero->SetCurrentStealTool(KFindObjectByIdentifier(41));
    return kScriptSkip;
}

// The actions that set one flag of a named character: where the flag and the name lie in the block (field
// indexes), the flag, and the message logged when no character has the name (137).
struct PersoFlagAction
{
    int32_t number;
    int flagField;
    int nameField;
    bool KPerso::*flag;
    const char* notFound;
};

const PersoFlagAction kPersoFlagActions[] = {
    {32, 0, 1, &KPerso::mCanBeStolen,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGESTEALFLAG Impossible de trouver le perso %s"},
    {36, 1, 0, &KPerso::mCanHear,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_DISABLESNDDETECTION Impossible de trouver le perso %s"},
    {37, 1, 0, &KPerso::mCanSee,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_DISABLEVISDETECTION Impossible de trouver le perso %s"},
    {39, 0, 1, &KPerso::mCanReceiveGoldFlag,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGERCVGOLDFLAG Impossible de trouver le perso %s"},
    {40, 0, 1, &KPerso::mCanReceiveObjects,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGERCVOBJFLAG Impossible de trouver le perso %s"},
    {49, 0, 1, &KPerso::mCanBeKnockedOut,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGEKNOCKOUTFLAG Impossible de trouver le perso %s"},
};

int ActionPersoFlag(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const int32_t number = item.m_Subtype & 0xFFFF;
    for (const PersoFlagAction& action : kPersoFlagActions)
    {
        if (action.number != number)
            continue;
        const SlotText name = Text(item, action.nameField);
        KPerso* perso = KFindPerso(name.text);
        if (perso == nullptr)
        {
            GELog(action.notFound, name.text);
            return 137;
        }
        perso->*action.flag = Flag(item, action.flagField) != 0;
        return kScriptSkip;
    }
    return kScriptSkip;
}

// 33 PLAYSOUND
int ActionPlaySound(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    auto* sound = dynamic_cast<GESound*>(GEFindSound(name.text));
    if (sound == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_PLAYSOUND Impossible de trouver le son %s", name.text);
        return 140;
    }
    sound->Play();
    return kScriptSkip;
}

// 34 SHOWHIDECHILD
int ActionShowHideChild(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (GEActor* actor = AsActor(state))
    {
        const SlotText name = Text(item, 0);
        if (Flag(item, 1) != 0)
            actor->ShowChild(name.text);
        else
            actor->HideChild(name.text);
    }
    return kScriptSkip;
}

// 35 CHANGECOLLIDEFLAG
int ActionChangeCollideFlag(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (KPerso* perso = AsPerso(state))
        perso->m_bCollisionEnabled = Flag(item, 0) == 0 ? 1 : 0;
    return kScriptSkip;
}

// 38 DISABLEINTOBJHIGHLIGHTS
int ActionHighlights(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KObject* object = AsObject(state);
    if (object == nullptr)
    {
        const GEActor* actor = AsActor(state);
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_DISABLEINTOBJHIGHLIGHTS Erreur de typage d'objet "
              "(this->GetName() = \"%s\"",
              actor != nullptr ? actor->GetLogName() : "");
        return 138;
    }
    object->m_bHighlighted = Flag(item, 0) != 0;
    return kScriptSkip;
}

// 42 INVENTORY
int ActionInventory(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KInventaire* screen = gKestraneApp != nullptr ? gKestraneApp->m_pInventaire : nullptr;
    if (screen == nullptr)
        return kScriptSkip;
    if (Flag(item, 0) == 1)
        screen->PopAndClear();
    else
        (void)screen->Push();
    return kScriptSkip;
}

// 43 CHANGETRIGGERSTATE
int ActionChangeTriggerState(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    KTrigger* trigger = KFindTrigger(name.text);
    if (trigger == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGETRIGGERSTATE Trigger non trouvé : %s", name.text);
        return 142;
    }
    if (trigger->m_nCode != 1)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGETRIGGERSTATE Trigger de mauvais type (besoin d'un "
              "trigger caméra) : %s",
              name.text);
        return 144;
    }
    auto* data = dynamic_cast<KTriggerChangeCameraData*>(trigger->GetData());
    if (data == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGETRIGGERSTATE Callback Data NULL pour le trigger : %s",
              name.text);
        return 145;
    }
    data->m_bSmoothIn = Flag(item, 1) != 0;
    data->m_bSmoothOut = Flag(item, 2) != 0;
    data->m_fSmoothInDelay = Float(item, 3);
    data->m_fSmoothOutDelay = Float(item, 4);
    return kScriptSkip;
}

// 45 GO_ON_STATE_AUTOMAT
int ActionGoOnState(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    GEActor* actor = AsActor(state);
    if (actor == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_GO_ON_STATE_AUTOMAT Scriptable object is not an actor");
        return 23;
    }
    const SlotText name = Text(item, 0);
    if (actor->GoOnState(name.text, 50.0f) != 0)
    {
        const auto stateName = [](const GEAutomateState* s) { return s != nullptr && s->m_pName ? s->m_pName : ""; };
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_GO_ON_STATE_AUTOMAT Error during call of GEActor::GoOnState "
              "for actor : %s, Wanted state : %s, current state : %s, uptostate : %s",
              actor->GetLogName(), name.text, stateName(actor->m_pCurrentState), stateName(actor->m_pUpToState));
        return kScriptFailure;
    }
    (void)actor->UpdateAnimationClock();
    return kScriptSkip;
}

// 46 ENABLE_DAMAGE
int ActionEnableDamage(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ENABLE_DAMAGE() Invalid Script Object");
    perso->mDamageEnabled = Flag(item, 0) != 0;
    return kScriptSkip;
}

// 47 SHOW_VISION_FIELD
int ActionShowVisionField(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    KPerso* perso = KFindPerso(name.text);
    if (perso == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_SHOW_VISION_FIELD() Perso not found : %s", name.text);
        return 141;
    }
    perso->ShowVisionField(Flag(item, 1) != 0);
    return kScriptSkip;
}

// 48 CHANGE_VISION_FIELD_COLOR
int ActionVisionFieldColor(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    KPerso* perso = KFindPerso(name.text);
    if (perso == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGE_VISION_FIELD_COLOR() Perso not found : %s",
              name.text);
        return 141;
    }
    if (Int(item, 1) != 0)
        perso->SetVisionFieldColor(0.04f, 0.06f, 0.04f, 1.0f);
    else
        perso->SetVisionFieldColor(0.04f, 0.02f, 0.02f, 1.0f);
    perso->SetVisionFieldColorSmoothing(1.0f);
    perso->UpdateVisionField();
    return kScriptSkip;
}

// 51 SUICIDE_NPC
int ActionSuicide(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    KPerso* perso = KFindPerso(name.text);
    if (perso == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_SUICIDE_NPC Impossible de trouver le perso %s", name.text);
        return 137;
    }
    perso->mLife = 0;
    perso->mScriptKilled = true;
    return kScriptSkip;
}

// 52 ENABLESCRIPT
int ActionEnableScript(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    state.m_bScriptEnabled = Flag(item, 0);
    return kScriptSkip;
}

// 53 ENABLE_DUMMY
int ActionEnableDummy(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 1);
    auto* dummy = dynamic_cast<GEDummy*>(GEFindDummy(name.text));
    if (dummy == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ENABLE_DUMMY Impossible de trouver le Dummy %s", name.text);
        return 149;
    }
    dummy->m_bEnabled = Flag(item, 0);
    return kScriptSkip;
}

// 54 RESTARTLEVEL
int ActionRestartLevel(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    if (KPerso* hero = Hero())
        hero->m_bUnderScriptControl = 0;
    if (gKApplication != nullptr)
        gKApplication->RequestReinitialize(false);
    return kScriptSkip;
}

// 55 ENDGAME: in the tutorial the level is released and the application goes back to the main menu; the
// release waits until the walk of the entities is over (KControllerScript::Handle runs it).
int ActionEndGame(KControllerScript& controller, KScriptableObject&, GEScenarioScript&)
{
    const char* level = gKestraneApp != nullptr ? gKestraneApp->m_levelName : nullptr;
    if (level == nullptr)
        level = gKLevelName;
    if (level == nullptr || strcasecmp(level, "tutorial") != 0)
    {
        gKestraneApp->m_bEndOfGame = 1; // the next loop start ends the game
        return kScriptSkip;
    }
    controller.RequestRelease();
    return kScriptBackToMenu;
}

struct DispatchTable
{
    KScriptHandler entries[kScriptDispatchEntries] = {};
    DispatchTable()
    {
        for (KScriptHandler& entry : entries)
            entry = NoOp;
        const std::pair<int, KScriptHandler> actions[] = {
            {0, ActionPlaceEntity},
            {1, ActionHide},
            {2, ActionShow},
            {5, ActionSetOrder},
            {6, ActionFacePlayer},
            {7, ActionDialog},
            {8, ActionGotoWaypoint},
            {9, ActionFollowPath},
            {10, ActionDoRandom},
            {11, ActionAttackMode},
            {12, ActionChangeChapter},
            {13, ActionTriggerState},
            {14, ActionThrowEvent},
            {15, ActionStop},
            {16, ActionChangeFlagValue},
            {17, ActionEventState},
            {18, ActionWait},
            {19, ActionSetOrientation},
            {20, ActionPlayerInput},
            {21, ActionTrackNpc},
            {22, ActionWaitState},
            {23, ActionGotoNoise},
            {24, ActionWaitDialog},
            {25, ActionSetActiveCamera},
            {26, ActionFade},
            {27, ActionPlayMovie},
            {28, ActionWaitMovie},
            {29, ActionGotoLastSeen},
            {30, ActionFaceNpc},
            {31, ActionAddRemoveObject},
            {33, ActionPlaySound},
            {34, ActionShowHideChild},
            {35, ActionChangeCollideFlag},
            {38, ActionHighlights},
            {41, ActionOrientToNoise},
            {42, ActionInventory},
            {43, ActionChangeTriggerState},
            {44, ActionGotoWaypointCollide},
            {45, ActionGoOnState},
            {46, ActionEnableDamage},
            {47, ActionShowVisionField},
            {48, ActionVisionFieldColor},
            {50, ActionPlayerInputStd},
            {51, ActionSuicide},
            {52, ActionEnableScript},
            {53, ActionEnableDummy},
            {54, ActionRestartLevel},
            {55, ActionEndGame},
        };
        for (const auto& [number, handler] : actions)
            entries[number] = handler;
        for (const PersoFlagAction& action : kPersoFlagActions)
            entries[action.number] = ActionPersoFlag;
        for (int n = 0; n < 9; ++n)
            entries[86 + n] = kTests[n];
    }
};

const DispatchTable& Table()
{
    static const DispatchTable table;
    return table;
}

// Group bases and sizes: group 1 actions (56), group 2 events (30), group 3 tests (9).
constexpr int kGroupBase[4] = {-1, 0, 56, 86};
constexpr int kGroupSize[4] = {0, 56, 30, 9};
} // namespace

KScriptHandler KScriptHandlerFor(int32_t code)
{
    if (code < 0)
        return nullptr;
    const int group = code >> 16;
    const int number = code & 0xFFFF;
    if (group < 1 || group > 3 || number >= kGroupSize[group])
        return nullptr;
    return Table().entries[kGroupBase[group] + number];
}

int32_t KScriptRandomValue(int r)
{
    // 1 + r * 12 / 32767 gives 13 for r = 32767: clamp to 12. 64-bit product, no overflow.
    const int64_t value = 1 + (static_cast<int64_t>(r) * 12) / 32767;
    if (value < 1)
        return 1;
    return value > 12 ? 12 : static_cast<int32_t>(value);
}
