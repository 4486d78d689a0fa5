// The script actions on the scenario itself: chapters, events, flags, waits, the level's restart and the
// game's end.
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Media/GERegistries.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KGameControls.h"
#include "level/KObject.h"
#include "level/KScriptActionsParts.h"
#include "level/KScriptableObject.h"

#include <cstdlib>
#include <strings.h>

using namespace kscript;

namespace
{
// 10 DORANDOM
int ActionDoRandom(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    if (AsPerso(state) == nullptr)
        return InvalidObject("KControllerScript::Action_ITMSUBTYPE_SCRIPT_DORANDOM() Invalid Script Object");
    state.m_nRandom = KScriptRandomValue(std::rand() & 0x7FFF);
    return kScriptSkip;
}

// 12 CHANGECHAPTER: a missing chapter leaves the item current; it is taken again every frame. It is logged once:
// silent, the entity's script would hang on the item for good with nothing telling which chapter name failed.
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

// 52 ENABLESCRIPT
int ActionEnableScript(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    state.m_bScriptEnabled = Flag(item, 0);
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

// 55 ENDGAME: in the tutorial the level is released and the application goes back to the main menu. The
// release waits until the walk of the entities is over (KControllerScript::Handle runs it): run here, it
// would free the entity whose script is running and the bound-entity list being walked (a use after free).
int ActionEndGame(KControllerScript& controller, KScriptableObject&, GEScenarioScript&)
{
    const char* level = gKestraneApp != nullptr ? gKestraneApp->m_levelName : nullptr;
    if (level == nullptr)
        level = gKLevelName();
    if (level == nullptr || strcasecmp(level, "tutorial") != 0)
    {
        // Without the game's application (a controller run on its own) there is no game to end: writing
        // through the missing application would crash.
        if (gKestraneApp != nullptr)
            gKestraneApp->m_bEndOfGame = 1; // the next loop start ends the game
        return kScriptSkip;
    }
    controller.RequestRelease();
    return kScriptBackToMenu;
}
} // namespace

void kscript::InstallScenarioActions(KScriptHandler* entries)
{
    static const ActionEntry kActions[] = {
        {10, ActionDoRandom},        {12, ActionChangeChapter}, {14, ActionThrowEvent}, {15, ActionStop},
        {16, ActionChangeFlagValue}, {17, ActionEventState},    {18, ActionWait},       {52, ActionEnableScript},
        {54, ActionRestartLevel},    {55, ActionEndGame},
    };
    Install(entries, kActions);
}
