// The initialisers of the 26 trigger types. Each reads its keys forward from the parser's cursor (behind
// the trigger's "[TYPE]"), chooses the watched characters, makes the type's record and binds the kind, the
// type code and the callback. On a restart (GEFullReload clear) the trigger keeps its watch list, record and
// binding, and the initialiser re-applies only the settings a restart resets; the trapdoor's and the chest's
// record alone is made anew on every load.
#include "Foundation/GEApplication.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GEMusic.h"
#include "Media/GENodeWrapper.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GECamera.h"
#include "World/GEColliderList.h"
#include "World/GEControllerSound.h"
#include "World/GEDamageSphere.h"
#include "World/GEDummy.h"
#include "World/GEStringHolder.h"
#include "app/KestraneApp.h"
#include "characters/KHeroActions.h"
#include "characters/KPerso.h"
#include "level/KLevelKeys.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "level/KTriggerDoors.h"
#include "zpx/gfx.h"
#include "zpx/ids.h"
#include "zpx/node.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr const char* kHero = "Tivaud";

bool FirstLoad()
{
    return GEFullReload != 0;
}

KPerso* Hero()
{
    KPerso* hero = KFindPerso(kHero);
    if (hero == nullptr)
        GELog("KFindPerso failed for perso %s", kHero);
    return hero;
}

int WatchHero(KTrigger* trigger)
{
    KPerso* hero = Hero();
    if (hero == nullptr)
        return kGameFailure;
    trigger->AddPerso(hero);
    return 0;
}

void WatchAllPersos(KTrigger* trigger)
{
    GEForEachFromHead(GEPersoRegistry.list,
                      [trigger](void* data)
                      {
                          if (auto* perso = dynamic_cast<GEActor*>(static_cast<GENamedObject*>(data)))
                              trigger->AddPerso(perso);
                          return 0;
                      });
}

/// A count a trigger's block gives ([NB_PERSO], [SEQUENCE], ...): a negative one reads no entry, as 0 does, and
/// is taken as 0 with a line in the log. Taken as it was, a chest's "[SEQUENCE] -1" left it locked with no
/// combination to pick, silently.
int32_t TriggerCount(KTrigger* trigger, const char* key, int32_t count)
{
    if (count >= 0)
        return count;
    GELog("Trigger %s : %s %d is negative, taken as 0", trigger->GetLogName(), key, int(count));
    return 0;
}

/// The same count, refused past the most entries a level's list gives: 177, logged with the key, the value and
/// the bound, before any entry is read. Each entry is a search of the block, so a count of two thousand million
/// walked the block as long as it found entries, and an entry list that long is no level's.
int TriggerListCount(KTrigger* trigger, const char* key, int32_t& count)
{
    count = TriggerCount(trigger, key, count);
    if (int result = KLevelListCount(key, count))
    {
        GELog("Trigger %s : its %s list is refused", trigger->GetLogName(), key);
        count = 0;
        return result;
    }
    return 0;
}

template <typename T> T* Found(T* found, const char* format, const char* name)
{
    if (found == nullptr)
        GELog(format, name);
    return found;
}

KObject* FindObject(const std::string& name)
{
    return Found(KFindObject(name.c_str()), "KFindObject failed for object %s", name.c_str());
}

GEDummy* FindDummy(const std::string& name)
{
    return Found(dynamic_cast<GEDummy*>(GEFindDummy(name.c_str())), "GEFindDummy failed for dummy %s", name.c_str());
}

GEControllerSound* FindPack(const std::string& name)
{
    return Found(dynamic_cast<GEControllerSound*>(GEFindControllerSound(name.c_str())),
                 "GEFindControllerSound failed for controller sound %s", name.c_str());
}

/// "[ACTIF]" (required) applied through KTrigger::SetActive.
int ReadActive(KKeys& keys, KTrigger* trigger)
{
    bool active = false;
    if (int result = keys.Bool("[ACTIF]", active))
        return result;
    trigger->SetActive(active);
    return 0;
}

/// The trigger's name without its first `count` characters; null (logged) for a shorter name.
const char* NameTail(KTrigger* trigger, size_t count)
{
    const char* name = trigger->GetName();
    if (name == nullptr || strlen(name) < count)
    {
        GELog("Trigger %s : the name is shorter than %zu characters", trigger->GetLogName(), count);
        return nullptr;
    }
    return name + count;
}

template <typename T> T* Record(KTrigger* trigger)
{
    return dynamic_cast<T*>(trigger->GetData());
}

// CHANGE_CAMERA -------------------------------------------------------------------------------------------

int InitChangeCamera(GEParser* parser, KTrigger* trigger)
{
    KKeys keys(parser);
    KTriggerChangeCameraData* record = Record<KTriggerChangeCameraData>(trigger);
    const bool first = FirstLoad() || record == nullptr;
    if (first)
    {
        int32_t count = 0;
        if (int result = keys.Int("[NB_PERSO]", count))
            return result;
        if (int result = TriggerListCount(trigger, "[NB_PERSO]", count))
            return result;
        for (int32_t i = 0; i < count; ++i)
        {
            std::string name;
            if (int result = keys.String("[PERSO]", name))
                return result;
            KPerso* perso = Found(KFindPerso(name.c_str()), "KFindPerso failed for perso %s", name.c_str());
            if (perso == nullptr)
                return kGameFailure;
            trigger->AddPerso(perso);
        }
        const char* camera = NameTail(trigger, 7);
        if (camera == nullptr)
            return kGameFailure;
        record = new KTriggerChangeCameraData();
        record->m_pCamera =
            Found(dynamic_cast<GECamera*>(GEFindCamera(camera)), "GEFindCamera failed for camera %s", camera);
        trigger->SetData(record);
        if (record->m_pCamera == nullptr)
            return kGameFailure;
    }
    if (int result = ReadActive(keys, trigger))
        return result;
    const char* names[2][2] = {{"[SMOOTHIN]", "[SMOOTHIN_DELAY]"}, {"[SMOOTHOUT]", "[SMOOTHOUT_DELAY]"}};
    bool* flags[2] = {&record->m_bSmoothIn, &record->m_bSmoothOut};
    float* delays[2] = {&record->m_fSmoothInDelay, &record->m_fSmoothOutDelay};
    for (int k = 0; k < 2; ++k)
    {
        if (int result = keys.Bool(names[k][0], *flags[k]))
            return result;
        if (int result = keys.Float(names[k][1], *delays[k]))
            return result;
        if (*flags[k] && *delays[k] == 0.0f)
        {
            GELog("Trigger Change Camera %s : %s can't be 0", trigger->GetLogName(), names[k][1]);
            return kGameFailure;
        }
    }
    record->m_bState = 0;
    if (first)
        trigger->Bind(8, K_TRIGGER_CHANGE_CAMERA, CallbackTriggerChangeCamera, record);
    return 0;
}

// Doors ---------------------------------------------------------------------------------------------------

int PorteInitPersosAndObject(GEParser* parser, KTrigger* trigger, KObject** door, int32_t* key)
{
    KKeys keys(parser);
    const bool first = FirstLoad();
    if (first)
        if (int result = WatchHero(trigger))
            return result;
    std::string name;
    if (int result = keys.String("[OBJECT]", name))
        return result;
    *door = FindObject(name);
    if (!first)
        return 0;
    if (*door == nullptr)
        return kGameFailure;
    std::string dummy;
    const int hasDummy = keys.OptString("[DUMMY_NAME]", dummy);
    if (hasDummy == 0)
    {
        trigger->m_pDummy = FindDummy(dummy);
        if (trigger->m_pDummy == nullptr)
            return kGameFailure;
    }
    else if (hasDummy != kKeyMissing)
        return hasDummy;
    bool stayOpen = false;
    if (int result = keys.Bool("[STAYING_OPEN]", stayOpen))
        return result;
    (*door)->m_StateBytes56[1] = stayOpen ? 1 : 0;
    int32_t identifier = -1;
    const int hasKey = keys.OptInt("[KEY_IDENTIFIER]", identifier);
    if (hasKey != 0 && hasKey != kKeyMissing)
        return hasKey;
    *key = hasKey == 0 ? identifier : -1;
    trigger->m_nType = 8;
    return 0;
}

int InitDoor(GEParser* parser, KTrigger* trigger, int32_t code, bool unlocked)
{
    KObject* door = nullptr;
    int32_t key = -1;
    if (int result = PorteInitPersosAndObject(parser, trigger, &door, &key))
    {
        GELog("PorteInitPersosAndObject failed for trigger %s", trigger->GetLogName());
        return result;
    }
    if (door == nullptr) // a restart whose door went away
        return kGameFailure;
    door->SetUnlocked(unlocked);
    const bool first = FirstLoad();
    if (code == K_TRIGGER_FORCE_DOOR)
    {
        if (first)
        {
            for (int i = 1; i <= 6; ++i)
            {
                char node[32];
                snprintf(node, sizeof node, "dummy_taking_sphere%02d", i);
                auto* sphere = new GEDamageTakingSphere();
                sphere->m_pActor = door;
                door->m_TakingSpheres.AddEnd(sphere);
                if (int result = sphere->SetNode(node))
                {
                    GELog("GEDamageTakingSphere::SetNode failed for object %s and node %s", door->GetLogName(), node);
                    return result;
                }
                sphere->m_fRadius = 70.0f;
                sphere->m_pHitCallback = CallbackDamageForcePorte;
                door->HideChild(node);
            }
            auto* record = new KTriggerPorteData();
            record->m_Doors.AddEnd(door);
            record->m_pTrigger = trigger;
            record->m_nKeyIdentifier = -1;
            trigger->Bind(8, code, CallbackOuverturePortePousse, record);
        }
        // A door broken open before a restart blocks again: its three blows start over.
        if (!first && KForgetBrokenDoor(door))
            GEAddDynamicToAllActors(door);
        GEForEachFromHead(door->m_TakingSpheres,
                          [](void* sphere)
                          {
                              static_cast<GEDamageSphere*>(sphere)->m_bActive = 1;
                              return 0;
                          });
        return 0;
    }
    if (!first)
        return 0;
    if (int result = door->SetCallback("OUVERT", AutoDoorFrame, door))
    {
        GELog("KObject::SetCallback failed for object %s and state %s", door->GetLogName(), "OUVERT");
        return result;
    }
    auto* record = new KTriggerPorteData();
    record->m_Doors.AddEnd(door);
    record->m_pTrigger = trigger;
    record->m_nKeyIdentifier = key;
    trigger->Bind(8, code, CallbackOuverturePortePousse, record);
    const bool lockPick = code == K_TRIGGER_PUSH_PICK_DOOR || code == K_TRIGGER_PUSH_FORCE_PICK_DOOR ||
                          code == K_TRIGGER_PULL_PICK_DOOR || code == K_TRIGGER_PULL_FORCE_PICK_DOOR;
    if (!lockPick)
        return 0;
    GEFreeIntList(trigger->m_Combination);
    // The sequence and its steps are searched within the door's own block: searched on past it, a door
    // without them took the next lock's sequence and steps, and the level's load went on behind that lock's
    // block, leaving the triggers in between (and that lock's own) never created.
    KKeys keys(parser);
    int32_t count = 0;
    int result = keys.OptInt("[SEQUENCE]", count);
    if (result != 0)
        GELog("Trigger %s : Key [SEQUENCE] not found", trigger->GetLogName());
    else
        result = TriggerListCount(trigger, "[SEQUENCE]", count);
    for (int32_t i = 0; result == 0 && i < count; ++i)
    {
        std::string step;
        result = keys.OptString("[COMBINAISON]", step);
        if (result != 0)
            GELog("Trigger %s : Key [COMBINAISON] not found", trigger->GetLogName());
        else
            PorteInitCombinaison(trigger->m_Combination, step.c_str());
    }
    if (result != 0)
        GELog("PorteInitCombinaison failed for trigger %s", trigger->GetLogName());
    return result;
}

template <int32_t Code, bool Unlocked> int InitDoorOf(GEParser* parser, KTrigger* trigger)
{
    return InitDoor(parser, trigger, Code, Unlocked);
}

// K_TRIGGER_MUSIC -----------------------------------------------------------------------------------------

int InitMusic(GEParser* parser, KTrigger* trigger)
{
    if (GESoundManager == nullptr)
    {
        GELog("Trigger %s : no sound manager, the music trigger stays untyped", trigger->GetLogName());
        return 0;
    }
    KKeys keys(parser);
    std::string file, name;
    float volume = 0, balance = 0, pitch = 0;
    bool loop = false, active = false, streaming = false;
    if (int result = keys.String("[DATAFILE]", file))
        return result;
    if (int result = keys.String("[NAME]", name))
        return result;
    if (int result = keys.Float("[VOLUME]", volume))
        return result;
    if (int result = keys.Float("[BALANCE]", balance))
        return result;
    if (int result = keys.Float("[PITCH]", pitch))
        return result;
    if (int result = keys.Bool("[LOOP]", loop))
        return result;
    if (int result = keys.Bool("[ACTIF]", active))
        return result;
    if (int result = keys.Bool("[STREAMING]", streaming))
        return result;
    auto* music = dynamic_cast<GEMusic*>(GEFindMusic(file.c_str()));
    if (music == nullptr)
    {
        music = new GEMusic(true);
        (void)music->SetName(file.c_str()); // musics are found by their data file
        music->balance = balance;
        music->pitch = pitch;
        if (int result = music->Load(file.c_str(), loop, volume, streaming))
        {
            GELog("GEMusic::Load failed for music %s", file.c_str());
            return result;
        }
        KPerso* perso = Found(KFindPerso(name.c_str()), "KFindPerso failed for perso %s", name.c_str());
        if (perso == nullptr)
            return kGameFailure;
        trigger->AddPerso(perso);
        auto* record = new KTriggerMusicData();
        record->m_pTrigger = trigger;
        record->m_pMusic = music;
        trigger->Bind(4, K_TRIGGER_MUSIC_CODE, CallbackTriggerMusic, record);
    }
    else if (Record<KTriggerMusicData>(trigger) == nullptr)
        GELog("Trigger %s : music %s is another music trigger's, this trigger stays untyped", trigger->GetLogName(),
              file.c_str());
    if (active)
    {
        // The current music is stopped only when it is another one. Stopping this very music while it plays (a
        // second trigger on the same data file) would start its fade-out, which the play below does not cancel:
        // the music the trigger starts would die away as soon as the fade ran.
        GEMusic* current = GESoundManager->currentMusic;
        if (current != nullptr && current != music && current->IsPlaying())
            if (int result = current->Stop(true))
            {
                GELog("GEMusic::Stop failed for music %s", current->GetName() != nullptr ? current->GetName() : "");
                return result;
            }
        // A music found by its data file whose own load failed holds no voice and has nothing to play; its play
        // would only fail with 94.
        if (music->GetVoice() != nullptr)
            if (int result = music->Play())
            {
                GELog("GEMusic::Play failed for music %s", file.c_str());
                return result;
            }
        GESoundManager->currentMusic = music;
    }
    else if (int result = music->Stop(true))
    {
        GELog("GEMusic::Stop failed for music %s", file.c_str());
        return result;
    }
    return 0;
}

// TRIGGER_SCRIPT, PORTAL ----------------------------------------------------------------------------------

int InitScript(GEParser* parser, KTrigger* trigger)
{
    const bool first = FirstLoad();
    if (first)
        WatchAllPersos(trigger);
    KKeys keys(parser);
    bool active = true;
    const int read = keys.OptBool("[ACTIF]", active);
    if (read != 0)
    {
        GELog("WARNING : GEParser::GetBool failed for key [ACTIF]");
        active = true;
    }
    trigger->SetActive(active);
    if (first)
    {
        auto* record = new KTriggerScriptData();
        record->m_pTrigger = trigger;
        trigger->Bind(7, K_TRIGGER_SCRIPT_CODE, KScriptTriggerCallback, record);
    }
    return 0;
}

int InitPortal(GEParser* parser, KTrigger* trigger)
{
    const bool first = FirstLoad();
    if (first)
        WatchAllPersos(trigger);
    KKeys keys(parser);
    if (int result = ReadActive(keys, trigger))
        return result;
    if (first)
    {
        std::string destination;
        bool giveBack = false;
        if (int result = keys.String("[DESTINATION_PORTAL]", destination))
            return result;
        auto* actor = Found(dynamic_cast<GEActor*>(GEFindActor(destination.c_str())), "GEFindActor failed for actor %s",
                            destination.c_str());
        if (actor == nullptr)
            return kGameFailure;
        if (int result = keys.Bool("[GIVE_CONTROL_BACK]", giveBack))
            return result;
        auto* record = new KTriggerPortalData();
        record->m_pDestination = actor;
        record->m_bGiveControlBack = giveBack;
        trigger->Bind(8, K_TRIGGER_PORTAL_CODE, CallbackTriggerPortal, record);
    }
    if (auto* record = Record<KTriggerPortalData>(trigger))
        record->m_bBusy = 0;
    // A portal crossing begun before a restart in place (a quick restore during its fade to black) starts again
    // from its beginning: left half-way, the next portal the hero entered waited on that step for good and never
    // took him through.
    if (!first)
        gPortalStep = 0;
    return 0;
}

// K_TRIGGER_USE_OBJECT_ON ---------------------------------------------------------------------------------

int InitUseObjectOn(GEParser* parser, KTrigger* trigger)
{
    KKeys keys(parser);
    const size_t mark = parser->GetCursor();
    const bool first = FirstLoad();
    std::string name;
    const int hasObject = keys.OptString("[OBJECT_ACTION]", name);
    if (hasObject != 0 && hasObject != kKeyMissing)
        return hasObject;
    if (hasObject == 0)
    {
        trigger->m_pActionObject = FindObject(name);
        if (trigger->m_pActionObject == nullptr)
            return kGameFailure;
        if (first)
        {
            std::string action;
            if (int result = keys.String("[ACTION]", action))
                return result;
            if (action == "OUVRIR_PORTE" || action == "FERMER_PORTE")
            {
                trigger->m_nAction = action == "OUVRIR_PORTE" ? 0 : 1;
                trigger->m_pActionObject->SetUnlocked(true);
                if (int result =
                        trigger->m_pActionObject->SetCallback("OUVERT", DoorStayOpenFrame, trigger->m_pActionObject))
                {
                    GELog("KObject::SetCallback failed for object %s and state OUVERT", name.c_str());
                    return result;
                }
            }
            else if (action == "NO_ACTION")
                trigger->m_nAction = -1;
            else
            {
                GELog("Unknown action %s required in trigger UseObjectOn %s", action.c_str(), trigger->GetLogName());
                return kGameFailure;
            }
        }
        else
            trigger->m_pActionObject->SetUnlocked(true);
    }
    if (first)
    {
        int32_t identifier = -1;
        parser->SetCursor(mark);
        if (keys.OptInt("[IDENTIFIER]", identifier) == 0)
            trigger->m_nIdentifier = identifier;
        bool remove = false;
        parser->SetCursor(mark);
        trigger->m_bRemoveFromInventory = keys.OptBool("[REMOVE_FROM_INVENTAIRE]", remove) == 0 && remove;
        std::string dummy, sound;
        parser->SetCursor(mark);
        if (keys.OptString("[DUMMY_NAME]", dummy) == 0)
            if ((trigger->m_pDummy = FindDummy(dummy)) == nullptr)
                return kGameFailure;
        parser->SetCursor(mark);
        if (keys.OptString("[SOUND_NAME]", sound) == 0)
        {
            trigger->m_pControllerSound = dynamic_cast<GEControllerSound*>(GEFindControllerSound(sound.c_str()));
            if (trigger->m_pControllerSound == nullptr)
            {
                GELog("GEFindControllerSound failed for soundpack %s", sound.c_str());
                return kGameFailure;
            }
        }
        if (int result = WatchHero(trigger))
            return result;
        parser->SetCursor(mark);
        bool replace = false;
        if (int result = keys.Bool("[REPLACE_OBJECT]", replace))
            return result;
        auto* record = new KTriggerUseObjectOnData();
        record->m_pTrigger = trigger;
        record->m_bReplaceObject = replace;
        trigger->SetData(record);
        if (replace)
        {
            std::string other;
            if (keys.String("[NAME_OBJECT]", other) != 0)
                return kGameFailure;
            if ((record->m_pReplacement = FindObject(other)) == nullptr)
                return kGameFailure;
        }
        trigger->Bind(8, K_TRIGGER_USE_OBJECT_ON_CODE, CallbackTriggerUseObjectOn, record);
    }
    if (auto* record = Record<KTriggerUseObjectOnData>(trigger))
        record->m_bDone = record->m_bActed = false;
    return 0;
}

// K_TRIGGER_OUVERTURE_TRAPPE ------------------------------------------------------------------------------

int InitTrappe(GEParser* parser, KTrigger* trigger)
{
    KKeys keys(parser);
    KPerso* hero = Hero();
    if (hero == nullptr)
        return kGameFailure;
    if (FirstLoad())
        trigger->AddPerso(hero);
    std::string name, action;
    if (int result = keys.String("[OBJECT]", name))
        return result;
    KObject* object = FindObject(name);
    if (object == nullptr)
        return kGameFailure;
    if (int result = ReadActive(keys, trigger))
        return result;
    // Searched within the block, as every key of a trigger is: a lid without its action would take the next
    // block's and read its further keys from there.
    if (int result = keys.OptString("[ACTION]", action))
    {
        GELog("GEParser::GetString for key [ACTION]");
        return result;
    }
    trigger->m_nType = 8;
    // A new record on every load, a restart in place included: the lid's record holds what the lid did in the
    // play it belongs to (whether its opening gave the object inside its pick-up mode), and a record refilled
    // at a restart kept that from the play the restart throws away: after a quick load made before the lid was
    // opened, its closing then forgot the object as taken and the next opening never made it pickable. The
    // object's callbacks are bound to the new record (a registration replaces the older one of its state), and
    // the record they replace goes once nothing calls it any more; a failure before that leaves the trigger
    // and the object with the old one.
    auto record = std::make_unique<KTriggerTrappeData>();
    record->m_Objects.AddEnd(object);
    record->m_pTrigger = trigger;
    if (action == "GET_ON_GROUND" || action == "GET_ON_TABLE")
    {
        record->m_nAction = action == "GET_ON_GROUND" ? 0 : 1;
        std::string activate;
        if (int result = keys.String("[ACTIVATE_OBJECT]", activate))
            return result;
        record->m_pToActivate = activate == "NoObject" ? nullptr : KFindObject(activate.c_str());
    }
    else
        record->m_nAction = -1; // "NO_ACTION", and any other word
    std::string dummy;
    const int hasDummy = keys.OptString("[DUMMY_NAME]", dummy);
    if (hasDummy == 0 && (trigger->m_pDummy = FindDummy(dummy)) == nullptr)
        return kGameFailure;
    std::string kind;
    if (int result = keys.String("[TYPE_TRAPPE]", kind))
        return result;
    if (int result = object->SetCallback("FERME", LockedDoorClosedFrame, record.get()))
    {
        GELog("KObject::SetCallback failed for object %s and state FERME", object->GetLogName());
        return result;
    }
    if (int result = object->SetCallback("OUVERT", LockedDoorOpenFrame, record.get()))
    {
        // The closed state's callback goes back to the record the trigger keeps (the new one when there is
        // none), so that no callback is left with a record that is gone.
        if (auto* kept = Record<KTriggerTrappeData>(trigger))
            (void)object->SetCallback("FERME", LockedDoorClosedFrame, kept);
        else
            trigger->SetData(record.release());
        GELog("KObject::SetCallback failed for object %s and state OUVERT", object->GetLogName());
        return result;
    }
    if (kind != "Coffre")
    {
        trigger->Bind(8, K_TRIGGER_TRAPDOOR_CODE, CallbackOuvertureTrappe, record.release());
        object->SetUnlocked(true);
        return 0;
    }
    trigger->Bind(8, K_TRIGGER_CHEST_CODE, CallbackTriggerOuvertureCoffre, record.release());
    GEFreeIntList(trigger->m_Combination);
    int32_t count = 0;
    if (int result = keys.Int("[SEQUENCE]", count))
        return result;
    if (int result = TriggerListCount(trigger, "[SEQUENCE]", count))
        return result;
    object->SetUnlocked(count == 0);
    for (int32_t i = 0; i < count; ++i)
    {
        std::string step;
        if (int result = keys.String("[COMBINAISON]", step))
            return result;
        PorteInitCombinaison(trigger->m_Combination, step.c_str());
    }
    return 0;
}

// K_TRIGGER_ACTIVATE, LOAD_LEVEL, K_TRIGGER_SOUND_ALERT ---------------------------------------------------

int InitActivate(GEParser* parser, KTrigger* trigger)
{
    if (!FirstLoad())
        return 0;
    KKeys keys(parser);
    std::string target, actorName;
    if (int result = keys.String("[TRIGGER_TO_ACTIVE]", target))
        return result;
    KTrigger* other = Found(KFindTrigger(target.c_str()), "KFindTrigger failed for trigger %s", target.c_str());
    if (other == nullptr)
        return kGameFailure;
    if (int result = keys.String("[ACTOR_NAME]", actorName))
        return result;
    GEActor* actor = KFindPerso(actorName.c_str());
    if (actor == nullptr)
        actor = KFindObject(actorName.c_str());
    if (actor == nullptr)
    {
        GELog("KFindPerso and KFindObject failed for name %s", actorName.c_str());
        return 0; // the trigger stays untyped, without a callback
    }
    trigger->AddPerso(actor);
    bool activate = false;
    if (int result = keys.Bool("[ACTIVATE]", activate))
        return result;
    other->SetActive(!activate);
    auto* record = new KTriggerActivateData();
    record->m_pTrigger = trigger;
    record->m_pTarget = other;
    record->m_bActivate = activate;
    trigger->Bind(7, K_TRIGGER_ACTIVATE_CODE, CallbackTriggerActivate, record);
    return 0;
}

int InitLoadLevel(GEParser* parser, KTrigger* trigger)
{
    if (!FirstLoad())
    {
        // A level end begun before a restart in place (a quick restore during its fade to black) starts again
        // from its beginning: left half-way, it went on into the next level right after the restore.
        if (auto* record = dynamic_cast<KTriggerLoadLevelData*>(trigger->GetData()))
            record->m_nState = 0;
        return 0;
    }
    if (int result = WatchHero(trigger))
        return result;
    KKeys keys(parser);
    if (int result = ReadActive(keys, trigger))
        return result;
    std::string level, arrival;
    if (int result = keys.String("[LEVEL_TO_LOAD]", level))
        return result;
    auto* record = new KTriggerLoadLevelData();
    record->m_pLevel = GECopyText(level.c_str());
    if (keys.OptString("[PIP_TO_USE]", arrival) == 0)
        record->m_pArrival = GECopyText(arrival.c_str());
    trigger->Bind(trigger->m_nType, K_TRIGGER_LOAD_LEVEL_CODE, CallbackTriggerLoadLevel, record);
    return 0;
}

int InitSoundAlert(GEParser* parser, KTrigger* trigger)
{
    if (!FirstLoad())
    {
        if (auto* record = Record<KTriggerSoundAlertData>(trigger))
        {
            record->m_bArmed = true; // the next entry of the hero sounds the alert again
            if (record->m_pPack != nullptr)
                record->m_pPack->Play(false);
        }
        return 0;
    }
    WatchAllPersos(trigger);
    KKeys keys(parser);
    std::string kind, pack;
    if (int result = keys.String("[TYPE_SOUND_ALERT]", kind))
        return result;
    if (kind == "K_NOISE_GLASS")
        trigger->m_nNoiseKind = 64;
    else if (kind == "K_NOISE_WATER")
        trigger->m_nNoiseKind = 128;
    else
    {
        GELog("[TYPE_SOUND_ALERT] unknown type");
        return kGameFailure;
    }
    auto* record = new KTriggerSoundAlertData();
    record->m_pTrigger = trigger;
    record->m_bArmed = true;
    trigger->SetData(record);
    if (keys.OptString("[PACK_TO_PLAY]", pack) == 0)
    {
        if ((record->m_pPack = FindPack(pack)) == nullptr)
            return kGameFailure;
        record->m_pPack->Play(false);
    }
    trigger->Bind(8, K_TRIGGER_SOUND_ALERT_CODE, CallbackTriggerSoundAlert, record);
    return 0;
}

// K_TRIGGER_SWITCH_OFF_LIGHT, K_TRIGGER_MORT, K_TRIGGER_PIEGE ---------------------------------------------

int InitSwitchOffLight(GEParser* parser, KTrigger* trigger)
{
    KKeys keys(parser);
    const bool first = FirstLoad();
    auto* record = Record<KTriggerSwitchOffLightData>(trigger);
    if (first || record == nullptr)
    {
        record = new KTriggerSwitchOffLightData();
        record->m_pTrigger = trigger;
        trigger->SetData(record);
        int32_t count = 0;
        if (keys.OptInt("[NB_OBJECTS]", count) != 0)
            count = 0;
        if (int result = TriggerListCount(trigger, "[NB_OBJECTS]", count))
            return result;
        for (int32_t i = 0; i < count; ++i)
        {
            std::string name;
            if (int result = keys.String("[NAME]", name))
                return result;
            record->m_Names.AddStart(GECopyText(name.c_str()));
        }
    }
    record->m_bOnceTorch = record->m_bTorchesDone = record->m_bOnceLantern = record->m_bLanternDone = false;
    record->m_bLightOutPlayed = false;
    if (int result = keys.Bool("[ONCE_LANTERNE]", record->m_bOnceLantern))
        return result;
    if (int result = keys.Bool("[ONCE_TORCHE]", record->m_bOnceTorch))
        return result;
    if (first)
    {
        if (int result = WatchHero(trigger))
            return result;
        trigger->Bind(0, K_TRIGGER_SWITCH_OFF_LIGHT_CODE, CallbackTriggerSwitchOffLight, record);
    }
    return 0;
}

int InitMort(GEParser* parser, KTrigger* trigger)
{
    KKeys keys(parser);
    if (FirstLoad())
    {
        auto* record = new KTriggerMortData();
        int32_t identifier = 1;
        if (keys.OptInt("[MORT_IDENTIFIER]", identifier) == 0)
            record->m_nIdentifier = identifier;
        trigger->SetData(record);
        if (int result = WatchHero(trigger))
            return result;
        trigger->Bind(0, K_TRIGGER_MORT_CODE, CallbackTriggerMort, record);
    }
    return ReadActive(keys, trigger);
}

int InitPiege(GEParser* parser, KTrigger* trigger)
{
    if (!FirstLoad())
        return 0;
    KKeys keys(parser);
    std::string objectName, packName;
    int32_t ignition = 0, damages = 0;
    if (int result = keys.String("[OBJECT_NAME]", objectName))
        return result;
    KObject* object = FindObject(objectName);
    if (object == nullptr)
        return kGameFailure;
    if (int result = keys.String("[PACK_NAME]", packName))
        return result;
    GEControllerSound* pack = FindPack(packName);
    if (pack == nullptr)
        return kGameFailure;
    if (int result = keys.Int("[TIME_IGNITION]", ignition))
        return result;
    if (int result = keys.Int("[DAMAGES]", damages))
        return result;
    KPerso* hero = KFindPerso(kHero);
    if (hero == nullptr)
    {
        GELog("KFindObject failed for Tivaud");
        return kGameFailure;
    }
    trigger->AddPerso(hero);
    auto* record = new KTriggerPiegeData();
    record->m_nDamages = damages;
    record->m_nIgnitionTime = ignition;
    record->m_pObject = object;
    record->m_pPack = pack;
    trigger->Bind(9, K_TRIGGER_PIEGE_CODE, CallbackTriggerPiege, record);
    return 0;
}

// PASSAGE_BAISSE, FOOT_STEPS_SOUND, K_TRIGGER_DETECT_ACTION -----------------------------------------------

int InitPassageBaisse(GEParser* parser, KTrigger* trigger)
{
    KKeys keys(parser);
    if (int result = ReadActive(keys, trigger))
        return result;
    if (!FirstLoad())
    {
        // A restart in place gives every actor his collider lists anew, the beam in them: the passage blocks
        // again, as it did at the load. Its record once kept the blocking flag of the moment of the restart
        // (clear when the hero was crouched under the beam), so that crouching never took the beam out of his
        // list again and he stuck at it.
        if (auto* record = Record<KTriggerPassageBaisseData>(trigger))
        {
            record->m_bBlocking = true;
            if (record->m_pObject != nullptr)
                GEAddDynamicToAllActors(record->m_pObject);
        }
        return 0;
    }
    KPerso* hero = Hero();
    if (hero == nullptr)
        return kGameFailure;
    trigger->AddPerso(hero);
    std::string state, objectName;
    if (int result = keys.String("[STATE]", state))
        return result;
    if (int result = keys.String("[OBJECT]", objectName))
        return result;
    KObject* object = FindObject(objectName);
    if (object == nullptr)
        return kGameFailure;
    auto* record = new KTriggerPassageBaisseData();
    record->m_pState = GECopyText(state.c_str());
    record->m_pHero = hero;
    record->m_pObject = object;
    record->m_bBlocking = true;
    trigger->Bind(8, K_TRIGGER_PASSAGE_BAISSE_CODE, CallbackTriggerPassageBaisse, record);
    GEAddDynamicToAllActors(object);
    return 0;
}

int InitFootSteps(GEParser* parser, KTrigger* trigger)
{
    if (!FirstLoad())
        return 0;
    if (int result = WatchHero(trigger))
        return result;
    KKeys keys(parser);
    std::string bank;
    if (int result = keys.String("[SOUND_BANK]", bank))
        return result;
    static const char* const kBanks[] = {"Pierre", "Bois", "Terre", "Pierre_reverb", "Bois_reverb", "Terre_reverb"};
    int32_t ground = 0;
    for (int32_t i = 0; i < 6; ++i)
        if (bank == kBanks[i])
            ground = i + 1;
    if (ground == 0)
    {
        GELog("[SOUND_BANK] unknown type %s", bank.c_str());
        return kGameFailure;
    }
    auto* record = new KTriggerFootStepsData();
    record->m_nGround = ground;
    trigger->Bind(0, K_TRIGGER_FOOT_STEPS_CODE, CallbackTriggerFootStepsSound, record);
    return 0;
}

int InitDetectAction(GEParser* parser, KTrigger* trigger)
{
    if (!FirstLoad())
        return 0;
    if (int result = WatchHero(trigger))
        return result;
    KKeys keys(parser);
    std::string name;
    if (int result = keys.String("[OBJECT]", name))
        return result;
    KObject* object = FindObject(name);
    if (object == nullptr)
        return kGameFailure;
    auto* record = new KTriggerDetectActionData();
    record->m_Objects.AddEnd(object);
    record->m_pTrigger = trigger;
    trigger->Bind(0, K_TRIGGER_DETECT_ACTION_CODE, CallbackTriggerDetectAction, record);
    return 0;
}

// K_TRIGGER_DALLE_ACTIVATION, K_TRIGGER_FLECHES, K_TRIGGER_STOP_MUSIC -------------------------------------

int InitDalle(GEParser* parser, KTrigger* trigger)
{
    KKeys keys(parser);
    if (int result = ReadActive(keys, trigger))
        return result;
    auto* record = Record<KTriggerDalleData>(trigger);
    if (FirstLoad() || record == nullptr)
    {
        if (int result = WatchHero(trigger))
            return result;
        record = new KTriggerDalleData();
        trigger->SetData(record);
        // Searched within the block, as every key of a trigger is: a tile without the key would take the next
        // block's and read its further keys from there.
        if (int result = keys.OptBool("[ACTIF_MORT]", record->m_bActifMort))
        {
            GELog("GEParser::GetBool failed for Key [ACTIF_MORT]");
            return result;
        }
        if (int result = keys.Bool("[SOUND]", record->m_bSound))
            return result;
        if (record->m_bSound)
        {
            std::string play;
            if (int result = keys.String("[TO_PLAY]", play))
                return result;
            record->m_nSoundToPlay = play == "Click" ? 1 : 2;
        }
        if (int result = keys.Bool("[PRE_ANIMATION]", record->m_bPreAnimation))
            return result;
        if (int result = keys.Bool("[PRE_EFFECT]", record->m_bPreEffect))
            return result;
        if (record->m_bPreEffect)
        {
            std::string effect, dummy;
            if (int result = keys.String("[PRE_EFFECT_NAME]", effect))
                return result;
            if (int result = keys.String("[DUMMY_NAME]", dummy))
                return result;
            if ((record->m_pPreEffectDummy = FindDummy(dummy)) == nullptr)
                return kGameFailure;
        }
        if (int result = keys.Bool("[POST_ANIMATION]", record->m_bPostAnimation))
            return result;
        float second = 0.0f;
        if (int result = keys.Float("[FIRST_TIMING]", record->m_fFirstTiming))
            return result;
        if (int result = keys.Float("[SECONDARY_TIMING]", second))
            return result;
        record->m_fSecondTiming = record->m_fFirstTiming + second;
        record->m_bLoadedSound = record->m_bSound;
        record->m_fLoadedFirstTiming = record->m_fFirstTiming;
        if (int result = keys.Float("[THIRD_TIMING]", record->m_fThirdTiming))
            return result;
        if (int result = keys.Float("[DAMAGE]", record->m_fDamage))
            return result;
        std::string objectName, triggerName;
        if (int result = keys.String("[OBJECT]", objectName))
            return result;
        KObject* object = FindObject(objectName);
        if (object == nullptr)
            return kGameFailure;
        record->m_Objects.AddEnd(object);
        if (int result = keys.String("[TRIGGER]", triggerName))
            return result;
        record->m_pTriggerName = GECopyText(triggerName.c_str());
        int32_t count = 0;
        if (int result = keys.Int("[NB_TRIGGER]", count))
            return result;
        if (int result = TriggerListCount(trigger, "[NB_TRIGGER]", count))
            return result;
        for (int32_t i = 0; i < count; ++i)
        {
            std::string other;
            if (int result = keys.String("[TRIGGER_NAME]", other))
                return result;
            record->m_TriggerNames.AddStart(GECopyText(other.c_str()));
        }
        // The tile's bounding sphere grows so large that the tile is never left out of the drawing.
        if (ZPX_NODE* node = object->GetTopNode())
            if (const void* value = node->Get_Field_Value(zpx_field::Sphere))
            {
                float sphere[5];
                memcpy(sphere, value, sizeof sphere);
                sphere[4] = 10000.0f;
                (void)node->Set_Field_Value(zpx_field::Sphere, sphere); // a node without the field keeps none
            }
        trigger->Bind(9, K_TRIGGER_DALLE_CODE, CallbackTriggerDalleActivation, record);
    }
    else
    {
        std::string triggerName;
        if (int result = keys.String("[TRIGGER]", triggerName))
            return result;
    }
    // A restart puts back what the tile's last fall changed: its node's flag and its place in the actors'
    // collider lists, so that the restarted level is the one that was loaded.
    if (auto* tile = static_cast<KObject*>(GEMultiListGetFirst(record->m_Objects)))
    {
        if (record->m_bNodeFlagCleared && tile->GetTopNode() != nullptr)
            (void)GENodeWrapper(tile->GetTopNode()).SetFlags(0x10);
        if (record->m_bCollidersRemoved)
            GEAddDynamicToAllActors(tile);
    }
    record->m_bNodeFlagCleared = record->m_bCollidersRemoved = false;
    // A tile a neighbour started before the restart was silenced and lost its first timing; the restart
    // only reads the tile's trigger name again, so without this the tile would, in the restarted level,
    // give way at once and without its sound when the hero stepped on it himself.
    record->m_bSound = record->m_bLoadedSound;
    record->m_fFirstTiming = record->m_fLoadedFirstTiming;
    record->m_nPhase = 0;
    record->m_bLeft = false;
    return 0;
}

int InitFleches(GEParser* parser, KTrigger* trigger)
{
    KKeys keys(parser);
    const size_t mark = parser->GetCursor();
    if (int result = ReadActive(keys, trigger))
        return result;
    parser->SetCursor(mark);
    auto* record = Record<KTriggerFlechesData>(trigger);
    const bool made = FirstLoad() || record == nullptr;
    if (made)
    {
        if (int result = WatchHero(trigger))
            return result;
        record = new KTriggerFlechesData();
        trigger->SetData(record);
        std::string start, end;
        if (int result = keys.String("[DUMMY_START]", start))
            return result;
        if ((record->m_pStart = FindDummy(start)) == nullptr)
            return kGameFailure;
        if (int result = keys.String("[DUMMY_END]", end))
            return result;
        if ((record->m_pEnd = FindDummy(end)) == nullptr)
            return kGameFailure;
        if (int result = keys.Bool("[ACTIF_MORT]", record->m_bActifMort))
            return result;
        if (int result = keys.Float("[FIRST_TIMING]", record->m_fFirstTiming))
            return result;
        float length = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            record->m_Direction[k] = record->m_pEnd->m_Position[k] - record->m_pStart->m_Position[k];
            length += record->m_Direction[k] * record->m_Direction[k];
        }
        if (length > 0.0f)
            for (float& d : record->m_Direction)
                d /= std::sqrt(length);
        trigger->Bind(9, K_TRIGGER_FLECHES_CODE, CallbackTriggerFleches, record);
        // The streaks: four quads with vertex colours on the renderer's white texture, under the main scene.
        // Without a renderer (a level checked outside the game) there is nothing to draw them with.
        GEScene* main = gKestraneApp->m_pMainScene;
        if (GERenderDevice != nullptr && main != nullptr && main->GetEngineScene() != nullptr)
        {
            GEGfxPrimitive& quad = record->m_Quad;
            if (int result = quad.Initialize(GERenderDevice->Get_White_Texture(), 17, 2, 2, false))
            {
                GELog("GEGfxPrimitive::Initialize failed for white texture");
                return result;
            }
            if (int result = quad.CreateQuads(4, true))
                return result;
            quad.Refresh();
            quad.ToggleMeshFlags(false);
            quad.Show(true);
            quad.AttachToNode(reinterpret_cast<ZPX_NODE*>(main->GetEngineScene()));
            quad.Refresh();
        }
    }
    record->m_bState = 0;
    record->m_nState = 0;
    // A load that refills the trap (a quick load, a restart in place) puts it back to waiting for the hero;
    // the streak it drew just before was left showing then, hanging in the air for good, as only the trap's
    // own later steps hide it.
    if (!made)
    {
        record->m_Quad.Show(false);
        record->m_Quad.SetUpdateFlags(0, 0x1f);
    }
    return 0;
}

int InitStopMusic(GEParser*, KTrigger* trigger)
{
    if (!FirstLoad())
        return 0;
    if (int result = WatchHero(trigger))
        return result;
    trigger->Bind(4, K_TRIGGER_STOP_MUSIC_CODE, CallbackTriggerStopMusic, nullptr);
    return 0;
}

const KTriggerType kTypes[] = {
    {"CHANGE_CAMERA", InitChangeCamera},
    {"K_TRIGGER_POUSSER_PORTE", InitDoorOf<K_TRIGGER_PUSH_DOOR, true>},
    {"K_TRIGGER_POUSSER_DEFONCER_PORTE", InitDoorOf<K_TRIGGER_FORCE_DOOR, false>},
    {"K_TRIGGER_POUSSER_DEFONCER_CROCHETER_PORTE", InitDoorOf<K_TRIGGER_PUSH_FORCE_PICK_DOOR, false>},
    {"K_TRIGGER_POUSSER_CROCHETER_PORTE", InitDoorOf<K_TRIGGER_PUSH_PICK_DOOR, false>},
    {"K_TRIGGER_TIRER_PORTE", InitDoorOf<K_TRIGGER_PULL_DOOR, true>},
    {"K_TRIGGER_TIRER_DEFONCER_PORTE", InitDoorOf<K_TRIGGER_FORCE_DOOR, false>},
    {"K_TRIGGER_TIRER_DEFONCER_CROCHETER_PORTE", InitDoorOf<K_TRIGGER_PULL_FORCE_PICK_DOOR, false>},
    {"K_TRIGGER_TIRER_CROCHETER_PORTE", InitDoorOf<K_TRIGGER_PULL_PICK_DOOR, false>},
    {"K_TRIGGER_MUSIC", InitMusic},
    {"TRIGGER_SCRIPT", InitScript},
    {"PORTAL", InitPortal},
    {"K_TRIGGER_USE_OBJECT_ON", InitUseObjectOn},
    {"K_TRIGGER_OUVERTURE_TRAPPE", InitTrappe},
    {"K_TRIGGER_ACTIVATE", InitActivate},
    {"LOAD_LEVEL", InitLoadLevel},
    {"K_TRIGGER_SOUND_ALERT", InitSoundAlert},
    {"K_TRIGGER_SWITCH_OFF_LIGHT", InitSwitchOffLight},
    {"K_TRIGGER_MORT", InitMort},
    {"K_TRIGGER_PIEGE", InitPiege},
    {"PASSAGE_BAISSE", InitPassageBaisse},
    {"FOOT_STEPS_SOUND", InitFootSteps},
    {"K_TRIGGER_DETECT_ACTION", InitDetectAction},
    {"K_TRIGGER_DALLE_ACTIVATION", InitDalle},
    {"K_TRIGGER_FLECHES", InitFleches},
    {"K_TRIGGER_STOP_MUSIC", InitStopMusic},
};
} // namespace

const KTriggerType* KTriggerTypes(int* count)
{
    *count = int(sizeof kTypes / sizeof kTypes[0]);
    return kTypes;
}
