// The script actions on characters and objects: visibility, orders and states, inventories, the flags of a
// character, highlights, damage and the vision field.
#include "Foundation/GELog.h"
#include "Media/GERegistries.h"
#include "World/GEActor.h"
#include "World/GEAutomate.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KScriptActionsParts.h"
#include "level/KScriptableObject.h"

using namespace kscript;

namespace
{
// 1 HIDE
int ActionHide(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    // A state that is not an actor is passed over, and the chain goes on. The backup must come
    // before Hide, because it records which nodes were visible until now; SHOW restores from it.
    // If the backup fails, the actor is left unhidden and the error is returned.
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
        // The reverse order of HIDE: the actor is shown first, then the saved state is put back,
        // so nodes that were hidden on their own before HIDE do not stay revealed.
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
    // TextInPlace is needed because the pointer is kept after this call. The text of a local
    // SlotText, as the other actions use, would be gone by then.
    state.m_pStandingOrder = TextInPlace(item, 0);
    if (GEActor* actor = AsActor(state))
        (void)actor->UpdateAnimationClock();
    return kScriptSkip;
}

// 11 ATTACKMODE
int ActionAttackMode(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ATTACKMODE() Invalid Script Object");
    // A dead character is no error: the chain goes on and mAttackMode keeps its value.
    if (perso->mDead)
        return kScriptSkip;
    // The flag is set before the mode change. The results of the two calls are dropped, so a
    // failed change does not stop the script.
    perso->mAttackMode = Flag(item, 0) != 0;
    if (perso->mAttackMode)
        (void)perso->EnterAgressiveMode();
    else
        (void)perso->LeaveAgressiveMode();
    return kScriptSkip;
}

// 22 WAITSTATE
int ActionWaitState(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    GEActor* actor = AsActor(state);
    // A state that is not an actor can never reach the wanted state, so it is skipped; staying
    // would block the chain for good.
    if (actor == nullptr)
        return kScriptSkip;
    const SlotText name = Text(item, 0);
    // Staying keeps the chain on this item, so the state is tested again until the actor is in it.
    return actor->IsInState(name.text) ? kScriptSkip : kScriptStay;
}

// 31 ADDREMOBJINVENT
int ActionAddRemoveObject(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    // Field 0 is the character's name, field 1 the object's identifier, and field 2 chooses
    // between adding and removing. A missing object gives error 138, while a missing character
    // only skips the item.
    const int32_t identifier = Int(item, 1);
    KObject* object = KFindObjectByIdentifier(identifier);
    if (object == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ADDREMOBJINVENT Impossible de trouver l'objet %d",
              identifier);
        return 138;
    }
    KPerso* perso = NamedPerso(
        item, 0, "KControllerScript::Action_ITMSUBTYPE_SCRIPT_ADDREMOBJINVENT Impossible de trouver le perso %s");
    if (perso == nullptr)
        return kScriptSkip;
    // The object leaves the list before a removal pushes it again: a second removal of the same object would
    // list it twice, and the level's restart, which gives every listed object back, would give it twice (one
    // object held twice by the perso's inventory).
    gKScriptRemovedObjects.Remove(object);
    // A nonzero value adds and 0 removes. Only a removal puts the object on
    // gKScriptRemovedObjects, so adding it later takes it off that list through the Remove above.
    if (Int(item, 2) != 0)
        (void)perso->AddInventory(object);
    else
    {
        (void)perso->RemoveInventory(object);
        gKScriptRemovedObjects.AddStart(object);
    }
    // Runs after additions and removals alike, even when the character changed is not the hero.
    // The lookup goes over the whole world list, not an inventory, and passes null when no object
    // has identifier 41.
    if (KPerso* hero = Hero())
        hero->SetCurrentStealTool(KFindObjectByIdentifier(41));
    return kScriptSkip;
}

// The actions that set one flag of a named character: where the flag and the name lie in the block (field
// indexes), the flag, and the message logged when no character has the name (137).
struct PersoFlagAction
{
    // Serves twice: as the index in the dispatch table and as the value the handler looks for to
    // find its row.
    int32_t number;
    int flagField;
    int nameField;
    // A pointer to member, so one handler can write a different bool of KPerso for each row.
    bool KPerso::*flag;
    const char* notFound;
};

// The field order differs between rows: 36 and 37 have the name in field 0 and the flag in field
// 1, the others the other way round. A number listed here must not also stand in kActions, since
// these rows are installed last and would replace that handler.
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
    // The low 16 bits hold the action number: 0x10024 & 0xFFFF gives 36, the row for mCanHear.
    const int32_t number = item.m_Subtype & 0xFFFF;
    for (const PersoFlagAction& action : kPersoFlagActions)
    {
        if (action.number != number)
            continue;
        KPerso* perso = NamedPerso(item, action.nameField, action.notFound);
        if (perso == nullptr)
            return 137;
        // The flag is stored as it is, not inverted. For 36 and 37, whose messages speak of
        // disabling, 0 switches the sense off and a nonzero value switches it on.
        perso->*action.flag = Flag(item, action.flagField) != 0;
        return kScriptSkip;
    }
    // Reached only when the number has no row. The handler is installed from the same table, so
    // its own entries do not end up here.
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

// 35 CHANGECOLLIDEFLAG: the perso's answer to CollideStaticOnly (the flag its collision update passes to
// the sweep): flag 0 makes him sweep against the decor only, flag 1 against moving actors too. His
// collision and gravity stay on either way.
int ActionChangeCollideFlag(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (KPerso* perso = AsPerso(state))
        perso->m_bStaticCollisionOnly = Flag(item, 0) == 0 ? 1 : 0;
    return kScriptSkip;
}

// 38 DISABLEINTOBJHIGHLIGHTS
int ActionHighlights(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KObject* object = AsObject(state);
    if (object == nullptr)
    {
        // The actor is needed only for its name in the log; an empty text stands in when the state
        // is not an actor either.
        const GEActor* actor = AsActor(state);
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_DISABLEINTOBJHIGHLIGHTS Erreur de typage d'objet "
              "(this->GetName() = \"%s\"",
              actor != nullptr ? actor->GetLogName() : "");
        return 138;
    }
    // A nonzero flag turns the highlight on and 0 turns it off, although the action's name speaks
    // of disabling.
    object->m_bHighlighted = Flag(item, 0) != 0;
    return kScriptSkip;
}

// 45 GO_ON_STATE_AUTOMAT
int ActionGoOnState(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    GEActor* actor = AsActor(state);
    // Unlike HIDE or WAITSTATE, which pass over a state that is not an actor, this action reports
    // it as error 23.
    if (actor == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_GO_ON_STATE_AUTOMAT Scriptable object is not an actor");
        return 23;
    }
    const SlotText name = Text(item, 0);
    if (actor->GoOnState(name.text, 50.0f) != 0)
    {
        // Either state pointer, or the name inside it, may be null, and %s needs a real string, so
        // both cases become an empty text.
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
    // The target is the character named in field 0, not the object that runs the script. An
    // unknown name returns 141 instead of letting the chain go on.
    KPerso* perso =
        NamedPerso(item, 0, "KControllerScript::Action_ITMSUBTYPE_SCRIPT_SHOW_VISION_FIELD() Perso not found : %s");
    if (perso == nullptr)
        return 141;
    perso->ShowVisionField(Flag(item, 1) != 0);
    return kScriptSkip;
}

// 48 CHANGE_VISION_FIELD_COLOR
int ActionVisionFieldColor(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KPerso* perso = NamedPerso(
        item, 0, "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGE_VISION_FIELD_COLOR() Perso not found : %s");
    if (perso == nullptr)
        return 141;
    // The two colours share their first component, 0.04. A nonzero value raises the second to
    // 0.06, while 0 lowers the second and third to 0.02.
    if (Int(item, 1) != 0)
        perso->SetVisionFieldColor(0.04f, 0.06f, 0.04f, 1.0f);
    else
        perso->SetVisionFieldColor(0.04f, 0.02f, 0.02f, 1.0f);
    perso->SetVisionFieldColorSmoothing(1.0f);
    // Called last, so that the update works with both the colour and the smoothing set above.
    perso->UpdateVisionField();
    return kScriptSkip;
}

// 51 SUICIDE_NPC
int ActionSuicide(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KPerso* perso = NamedPerso(
        item, 0, "KControllerScript::Action_ITMSUBTYPE_SCRIPT_SUICIDE_NPC Impossible de trouver le perso %s");
    if (perso == nullptr)
        return 137;
    // Only these two fields change here; no state or animation is started by the action itself.
    perso->mLife = 0;
    perso->mScriptKilled = true;
    return kScriptSkip;
}
} // namespace

void kscript::InstallCharacterActions(KScriptHandler* entries)
{
    // Pairs each action number with its handler. The dispatch table is filled with NoOp
    // beforehand, so a number left out here is skipped by the script, unless another installer
    // sets it.
    static const ActionEntry kActions[] = {
        {1, ActionHide},
        {2, ActionShow},
        {5, ActionSetOrder},
        {11, ActionAttackMode},
        {22, ActionWaitState},
        {31, ActionAddRemoveObject},
        {34, ActionShowHideChild},
        {35, ActionChangeCollideFlag},
        {38, ActionHighlights},
        {45, ActionGoOnState},
        {46, ActionEnableDamage},
        {47, ActionShowVisionField},
        {48, ActionVisionFieldColor},
        {51, ActionSuicide},
    };
    Install(entries, kActions);
    // All the flag actions share one handler, which finds its row again from the item's subtype. A
    // new flag needs only a new row in the table.
    for (const PersoFlagAction& action : kPersoFlagActions)
        entries[action.number] = ActionPersoFlag;
}
