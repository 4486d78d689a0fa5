// The script actions on the player and the world around: dialogs, the hero's input, the camera, fades,
// movies, sounds, the inventory screen, triggers and dummies.
#include "Foundation/GELog.h"
#include "Media/GEFade.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "Media/GEText.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GEControllerInput.h"
#include "World/GEDummy.h"
#include "World/GEStringHolder.h"
#include "app/KestraneApp.h"
#include "characters/KHeroActions.h"
#include "characters/KPerso.h"
#include "interface/KGameControls.h"
#include "interface/KInventaire.h"
#include "level/KScriptActionsParts.h"
#include "level/KTrigger.h"

#include <cstdio>

using namespace kscript;

namespace
{
// Gives the text of the order at the head of a state's order list, or null when the state, the
// list's head or its holder is missing. Both input actions test for null, so a hero whose state
// has no order keeps the standing order he had. The pointer is the holder's own text, not a copy.
const char* FirstOrder(const GEAutomateState* state)
{
    if (state == nullptr || state->m_Orders.GetHead() == nullptr)
        return nullptr;
    // The cast checks nothing at run time: a state's order list must hold GEStringHolder entries,
    // or the text would be read from the wrong kind of object.
    const auto* holder = static_cast<const GEStringHolder*>(state->m_Orders.GetHead()->data);
    return holder != nullptr ? holder->m_pText : nullptr;
}

// 7 DIALOG: the dialogue file (its index in the dialogue index, offset 4), then the dialogue in it (offset 8).
int ActionDialog(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    // The item is done as soon as the dialogue is started; a script that must hold until the text
    // is gone needs a WAITDIALOG item after it. Without a text system the dialogue is passed over
    // and the script goes on.
    if (gKText() != nullptr)
        gKText()->StartDialog(Int(item, 0), Int(item, 1), gKText()->GetSubtitleX(), gKText()->GetSubtitleY(), true);
    return kScriptSkip;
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

// The hero's input given back to the player (the item's flag set) or taken by the script: the input's
// cinematic mode closed or opened, prepare run on the hero before it opens; the messages are the log lines of
// the mode's failures.
int SwitchPlayerInput(const GEScenarioScript& item, int (*prepare)(KPerso& hero), const char* closeFailed,
                      const char* openFailed)
{
    KPerso* hero = Hero();
    GEControllerInput* input = Input();
    // Giving back comes first and needs no hero: the mode is closed even when there is none. A
    // failed close returns before the hero's control flag is cleared, so he stays under script
    // control.
    if (Flag(item, 0) != 0)
    {
        if (input != nullptr)
            if (const int result = input->CloseMode("CINEMATIQUE"); result != 0)
            {
                GELog("%s", closeFailed);
                return result;
            }
        if (hero != nullptr)
            hero->m_bUnderScriptControl = 0;
        return kScriptSkip;
    }
    // Taking the input without a hero opens nothing, since no one would be there to prepare or to
    // mark as controlled.
    if (hero == nullptr)
        return kScriptSkip;
    // A non-zero result from prepare becomes the action's result, and the cinematic mode is not
    // opened.
    if (const int result = prepare(*hero); result != 0)
        return result;
    if (input != nullptr)
        if (const int result = input->OpenMode("CINEMATIQUE"); result != 0)
        {
            GELog("%s", openFailed);
            return result;
        }
    // Set last, so a failed prepare or a failed open leaves the flag as it was. With no input
    // controller the mode is passed over, but the hero still goes under script control.
    hero->m_bUnderScriptControl = 1;
    return kScriptSkip;
}

// 20 PLAYERINPUT: the hero back to plain standing, his default state's first order standing.
int ActionPlayerInput(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    return SwitchPlayerInput(
        item,
        [](KPerso& hero)
        {
            if (const int reset = TivaudReset(&hero); reset != 0)
            {
                GELog("TivaudReset failed");
                return reset;
            }
            // Taken from the default state, not the current one, and only once the reset has
            // succeeded.
            if (const char* order = FirstOrder(hero.m_pDefaultState))
                hero.m_pStandingOrder = order;
            return 0;
        },
        "GEControllerInput::CloseMode failed with mode CINEMATIQUE",
        "GEControllerInput::OpenMode failed with mode CINEMATIQUE");
}

// 50 PLAYERINPUT_STD: the hero keeps his state; its first order stands and his queued orders go.
int ActionPlayerInputStd(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    return SwitchPlayerInput(
        item,
        [](KPerso& hero)
        {
            if (const char* order = FirstOrder(hero.m_pCurrentState))
                hero.m_pStandingOrder = order;
            hero.ClearOrders();
            return 0;
        },
        "KControllerScript::Action_ITMSUBTYPE_SCRIPT_PLAYERINPUT_STD() : CloseMode failed with mode CINEMATIQUE",
        "KControllerScript::Action_ITMSUBTYPE_SCRIPT_PLAYERINPUT_STD() : OpenMode failed with mode CINEMATIQUE");
}

// 21 TRACKNPC
int ActionTrackNpc(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KPerso* perso = nullptr;
    // With the flag set the camera follows the named character, and a missing one is an error.
    // With it clear the camera goes back to the hero, and a missing hero just leaves the target
    // alone.
    if (Flag(item, 1) != 0)
    {
        perso = NamedPerso(item, 0, "KControllerScript::Action_ITMSUBTYPE_SCRIPT_TRACKNPC() Perso not found : %s");
        if (perso == nullptr)
            return 141;
    }
    else
        perso = Hero();
    GEScene* scene = gKestraneApp != nullptr ? gKestraneApp->m_pMainScene : nullptr;
    GECamera* camera = scene != nullptr ? scene->GetCurrentCamera() : nullptr;
    if (camera != nullptr && perso != nullptr)
        camera->SetTarget(perso);
    return kScriptSkip;
}

// 24 WAITDIALOG
int ActionWaitDialog(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    // Stays on the item while text is shown, so it is asked again until the text is gone. With no
    // text system the wait ends at once instead of holding the script for good.
    return gKText() != nullptr && gKText()->IsTextShown() ? kScriptStay : kScriptSkip;
}

// 25 SETACTIVECAMERA
int ActionSetActiveCamera(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = Text(item, 0);
    // The checked cast makes an entity of another type count as not found, the same as an unknown
    // name.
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
    // Colour bytes become fractions: 255 gives 1.0 and 51 gives 0.2. The colour is set before
    // either kind of fade starts.
    GESetFadeColor(Flag(item, 1) / 255.0f, Flag(item, 2) / 255.0f, Flag(item, 3) / 255.0f, 1.0f);
    // The item holds milliseconds and the fades take seconds: 1500 becomes 1.5.
    const float seconds = static_cast<float>(Int(item, 4)) * 0.001f;
    // Bit 0 set means mode 0, clear means mode 1; bit 2 picks the cine fade. So flags 5 start a
    // cine fade in mode 0, and flags 0 a plain fade in mode 1.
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
    // The folder prefix takes 13 characters, so the 16 extra bytes leave room for it beside the
    // longest name and its terminator.
    char path[sizeof(SlotText::text) + 16];
    std::snprintf(path, sizeof(path), "Datas\\Movies\\%s", name.text);
    const int result = gKApplication->PlayCinematic(path, false);
    if (result != 0)
    {
        GELog("KestraneApp::PlayCinematic failed for movie %s", name.text);
        return result;
    }
    return kScriptSkip;
}

// 28 WAITMOVIE
int ActionWaitMovie(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    // PLAYMOVIE only starts the film; this item holds the script until it has ended. Without an
    // application it goes straight on.
    return gKApplication != nullptr && gKApplication->IsCinematicPlaying() ? kScriptStay : kScriptSkip;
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

// 42 INVENTORY
int ActionInventory(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    KInventaire* screen = gKestraneApp != nullptr ? gKestraneApp->m_pInventaire : nullptr;
    if (screen == nullptr)
        return kScriptSkip;
    // Only the value 1 closes the screen; 0 and any other value open it.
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
    // Null data and data of another type both end in the error below, before any field is written.
    auto* data = dynamic_cast<KTriggerChangeCameraData*>(trigger->GetData());
    if (data == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGETRIGGERSTATE Callback Data NULL pour le trigger : %s",
              name.text);
        return 145;
    }
    data->m_bSmoothIn = Flag(item, 1) != 0;
    data->m_bSmoothOut = Flag(item, 2) != 0;
    // The delays are stored as they stand in the item, with no conversion from milliseconds such
    // as FADE makes.
    data->m_fSmoothInDelay = Float(item, 3);
    data->m_fSmoothOutDelay = Float(item, 4);
    return kScriptSkip;
}

// 53 ENABLE_DUMMY
int ActionEnableDummy(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    // The fields are the other way round from TRIGGERSTATE: the flag is field 0 and the name field
    // 1.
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
} // namespace

// Puts this group's handlers at their action numbers and leaves the other entries alone. The table
// passed in must reach at least index 53, the highest number here.
void kscript::InstallWorldActions(KScriptHandler* entries)
{
    static const ActionEntry kActions[] = {
        {7, ActionDialog},          {13, ActionTriggerState}, {20, ActionPlayerInput},
        {21, ActionTrackNpc},       {24, ActionWaitDialog},   {25, ActionSetActiveCamera},
        {26, ActionFade},           {27, ActionPlayMovie},    {28, ActionWaitMovie},
        {33, ActionPlaySound},      {42, ActionInventory},    {43, ActionChangeTriggerState},
        {50, ActionPlayerInputStd}, {53, ActionEnableDummy},
    };
    Install(entries, kActions);
}
