// KLevel: the characters, the world objects with their stacks of throwable copies, and the cameras.
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GERegistries.h"
#include "World/GECamera.h"
#include "characters/KHeroActions.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"
#include "level/KDummy.h"
#include "level/KLevel.h"
#include "level/KLevelKeys.h"
#include "level/KLevelParts.h"
#include "level/KObject.h"
#include "level/KTriggerCallbacks.h"
#include "zpx/node.h"

#include <cmath>
#include <string>
#include <strings.h>

using namespace klevel;

int KLevel::LoadPersos(GEParser& parser)
{
    int32_t count = 0;
    if (int result = parser.GetInt("[NB_PERSO]", &count, true))
        return KLevelKeyError("[NB_PERSO]", result, "GEParser::GetInt failed for key [NB_PERSO]");
    if (int result = KLevelListCount("[NB_PERSO]", count))
        return result;
    if (count <= 0)
        return KLevelKeyError("[NB_PERSO]", kGameFailure, "You must have atleast have Tivaud perso loaded to play");
    for (int32_t i = 0; i < count; ++i)
    {
        char* file = nullptr;
        if (int result = parser.GetString("[PERSO]", &file, false, false))
            return KLevelKeyError("[PERSO]", result, "GEParser::GetString failed for key [PERSO]");
        std::string path = file;
        delete[] file;
        GEParser persoParser;
        if (int result = persoParser.Load(path.c_str()))
            return KLevelKeyError("[PERSO]", result, "GEParser::Load failed using filename %s", path.c_str());
        char* name = nullptr;
        // As for the objects: the character file lacks the key, and the lines name it.
        if (int result = persoParser.GetString("[NAME]", &name, true, false))
            return KLevelKeyError(("[NAME] of the character file " + path).c_str(), result,
                                  "GEParser::GetString failed for key [NAME] of the character file %s", path.c_str());
        KPerso* perso = KFindPerso(name);
        if (perso == nullptr && GEFindEntity(name) != nullptr)
        {
            KLevelKeyFailed("[PERSO]");
            GELog("KLevel::LoadPersos : %s names an entity that is not a character (%s)", name, path.c_str());
            delete[] name;
            return kGameFailure;
        }
        delete[] name;
        if (perso == nullptr)
            perso = new KPerso(true);
        perso->m_bShadowSwitch = gReglages.m_bShowShadow;
        if (int result = perso->Load(&persoParser, MainScene(), 1))
            return KLevelKeyError("[PERSO]", result, "KPerso::Load failed using filename %s", path.c_str());
        if (i == count / 2)
            Progress(30);
    }
    return 0;
}

namespace
{
/// The object keys of the level file, from the cursor behind the object's "[OBJECT]".
int ReadObjectKeys(GEParser& parser, KObject* object)
{
    char* text = nullptr;
    auto take = [&](const char* key) -> bool
    {
        delete[] text;
        text = nullptr;
        return parser.GetString(key, &text, false, false) == 0;
    };
    object->Hide(take("[VISIBLE]") && strcasecmp(text, "Oui") != 0 ? 1 : 0);
    if (take("[ON_LIGHT]") && strcasecmp(text, "Non") == 0)
        (void)object->SwitchOff(); // an object without light has nothing to switch
    else
        (void)object->SwitchOn();
    if (take("[COLLISIONABLE]"))
        object->m_bCollidable = strcasecmp(text, "oui") == 0 ? 1 : 0;
    uint8_t flag = 0;
    object->m_bSectorisable = parser.GetBool("[SECTORISABLE]", &flag, false) == 0 ? flag != 0 : true;
    object->m_bHighlighted = take("[HIGH_LIGHTED]") && strcasecmp(text, "Non") != 0;
    if (take("[ACTION]"))
    {
        static const struct
        {
            const char* name;
            int32_t action;
        } kActions[] = {{"NO_ACTION", K_NO_ACTION},
                        {"GET_ON_GROUND", K_GET_ON_GROUND},
                        {"GET_ON_TABLE", K_GET_ON_TABLE},
                        {"LIGHT_ON", K_LIGHT_ON},
                        {"LIGHT_OFF", K_LIGHT_OFF}};
        for (const auto& entry : kActions)
            if (strcasecmp(text, entry.name) == 0)
                object->m_nAction = entry.action;
    }
    // The action is what the hero may do with the object where it lies: its pick-up mode. An object without
    // one (a door, a chest, a crate) is not there to be picked up, so the hero's action key never takes it
    // instead of opening or pushing it.
    object->m_nPickState = object->m_nAction;
    if (take("[OBJECT_TYPE]"))
    {
        static const char* const kTypes[] = {"OBJECT_TOOLS", "STEAL_TOOLS", "WEAPON"};
        for (int32_t i = 0; i < 3; ++i)
            if (strcasecmp(text, kTypes[i]) == 0)
                object->m_nType = i;
    }
    delete[] text;
    int value = 0;
    object->m_nIdentifier = parser.GetInt("[OBJECT_IDENTIFIER]", &value, false) == 0 ? value : -1;
    object->m_nStackCount = parser.GetInt("[STACK_ADD]", &value, false) == 0 ? value : -1;
    // Each copy of a stack is an object loaded with the level: a count read as it was made that many, until the
    // memory ran out.
    if (int result = KLevelListCount("[STACK_ADD]", object->m_nStackCount, kMaxLevelStackCount))
    {
        object->m_nStackCount = -1;
        return result;
    }
    if (parser.GetBool("[COLLIDE]", &flag, false) == 0)
        object->m_bCollisionEnabled = flag;
    return 0;
}

/// The object file's object: found by its "[NAME]" or made, then loaded.
int LoadObjectFile(const char* path, GEScene* scene, KObject*& out, GEParser& objectParser)
{
    if (int result = objectParser.Load(path))
        return KLevelKeyError("[OBJECT]", result, "GEParser::Load failed using filename %s", path);
    char* name = nullptr;
    // The missing "[NAME]" is the object file's fault, not the level file's: the line and the key the load
    // names say which file lacks it (the bare key named the level file, which has no such key to mend).
    if (int result = objectParser.GetString("[NAME]", &name, true, false))
        return KLevelKeyError(("[NAME] of the object file " + std::string(path)).c_str(), result,
                              "GEParser::GetString failed for key [NAME] of the object file %s", path);
    KObject* object = KFindObject(name);
    if (object == nullptr && (GEFindObject(name) != nullptr || GEFindEntity(name) != nullptr))
    {
        KLevelKeyFailed("[OBJECT]");
        GELog("%s : %s names an entity that is not a game object", path, name);
        delete[] name;
        return kGameFailure;
    }
    delete[] name;
    if (object == nullptr)
        object = new KObject(true);
    out = object;
    if (int result = object->LoadParsed(&objectParser, scene, path, 1))
        return KLevelKeyError("[OBJECT]", result, "KObject::Load failed using filename %s", path);
    return 0;
}
} // namespace

int KLevel::LoadObjects(GEParser& parser)
{
    int32_t count = 0;
    if (int result = parser.GetInt("[NB_OBJECT]", &count, true))
        return KLevelKeyError("[NB_OBJECT]", result, "GEParser::GetInt failed for key [NB_OBJECT]");
    if (int result = KLevelListCount("[NB_OBJECT]", count))
        return result;
    for (int32_t i = 0; i < count; ++i)
    {
        char* file = nullptr;
        if (int result = parser.GetString("[OBJECT]", &file, false, false))
            return KLevelKeyError("[OBJECT]", result, "GEParser::GetString failed for key [OBJECT]");
        std::string path = file;
        delete[] file;
        GEParser objectParser;
        KObject* object = nullptr;
        if (int result = LoadObjectFile(path.c_str(), MainScene(), object, objectParser))
            return result;
        if (int result = ReadObjectKeys(parser, object))
            return result;
        if (object->m_nStackCount != -1)
        {
            int result = 0;
            if (object->m_nIdentifier == 46)
                result = InitStack(object, kStoneFile, 46);
            else if (object->m_nIdentifier == 45)
                result = InitStack(object, kCaltropFile, 45);
            if (result != 0)
                return result;
        }
    }
    return 0;
}

int InitStack(KObject* owner, const char* file, int32_t identifier)
{
    if (owner == nullptr || owner->GetName() == nullptr)
        return kGameFailure;
    GEParser parser;
    if (int result = parser.Load(file))
    {
        GELog("GEParser::Load failed using name %s", file);
        return result;
    }
    const int32_t count = owner->m_nStackCount;
    if (FirstLoad() || owner->m_pStack == nullptr)
    {
        auto* stack = new GEMultiList();
        delete owner->m_pStack;
        owner->m_pStack = stack;
        // The stack brings its copies: taken by the hero it raises his stone or caltrop counter by their
        // number, which is also what carries them into the next level. Without it a picked-up stack counted
        // 0, its items could not be carried, and the inventory screen showed none.
        if (owner->m_nAmount <= 0)
            owner->m_nAmount = count;
        for (int32_t i = 0; i < count; ++i)
        {
            std::string name, dummyName;
            if (!BuildName(name, "%s_stack_%d", owner->GetName(), int(i)) ||
                !BuildName(dummyName, "Degat_%s", name.c_str()))
                return kGameFailure;
            auto* copy = new KObject(true);
            copy->m_bWorldColorLighting = 0;
            if (int result = copy->LoadParsed(&parser, MainScene(), file, 1))
            {
                GELog("KObject::Load failed using filename %s", file);
                return result;
            }
            if (int result = copy->SetName(name.c_str()))
            {
                GELog("KObject::SetName failed using name %s", name.c_str());
                return result;
            }
            copy->m_nIdentifier = identifier;
            copy->m_bHighlighted = true;
            copy->Hide(1);
            stack->AddEnd(copy);
            copy->m_bSectorisable = false;
            copy->m_nType = K_STEAL_TOOL;
            auto* dummy = new KDummy(true);
            dummy->m_fRange = 150.0f;
            if (int result = dummy->SetName(dummyName.c_str()))
                return result;
            dummy->m_pCallback = DamageDummyFrame;
            dummy->m_pUserData = dummy;
            dummy->SetActive(false);
        }
        return 0;
    }
    owner->m_pStack->RemoveAll();
    for (int32_t i = 0; i < count; ++i)
    {
        std::string name, dummyName;
        if (!BuildName(name, "%s_stack_%d", owner->GetName(), int(i)) ||
            !BuildName(dummyName, "Degat_%s", name.c_str()))
            return kGameFailure;
        KObject* copy = KFindObject(name.c_str());
        if (copy == nullptr)
        {
            GELog("KFindObject failed for object %s", name.c_str());
            return kGameFailure;
        }
        owner->m_pStack->AddEnd(copy);
        copy->m_bWorldColorLighting = 0;
        if (int result = copy->LoadParsed(&parser, MainScene(), file, 1))
        {
            GELog("KObject::Load failed using filename %s", file);
            return result;
        }
        copy->m_bSectorisable = false;
        copy->m_nType = K_STEAL_TOOL;
        if (auto* dummy = dynamic_cast<KDummy*>(GEFindDummy(dummyName.c_str())))
            dummy->SetActive(false);
    }
    return 0;
}

namespace
{
/// How far along its node's aim a fixed camera without a target looks.
constexpr float kLevelCameraAimDistance = 1000.0f;

/// A fixed camera without a target looks where its node aims: its look points are set on that line. Left
/// as they were made ((0, 0, 0)), the smooth-in of a room trigger, which blends the look towards the camera's
/// target look and writes it only from a target, turned every such camera towards the world's origin and away
/// from the room it watches. The node's matrix is read once, when the camera is made: a blend moves the node
/// afterwards, and the look points are kept in the camera's saved state from then on.
void LevelCamera_AimAlongNode(GECamera& camera)
{
    ZPX_NODE* node = camera.GetEngineCamera();
    if (node == nullptr || camera.GetTarget() != nullptr)
        return;
    // The camera looks down its -z axis: row 2 of its matrix points from what it watches to its eye.
    const ZPX_MATRIX* local = node->Get_Local_Matrix();
    const ZPX_VECTOR eye = local->Get_Translation();
    const float length = std::sqrt(local->m[8] * local->m[8] + local->m[9] * local->m[9] + local->m[10] * local->m[10]);
    if (length <= 0.0f)
        return;
    const float along = kLevelCameraAimDistance / length;
    const GEVector3 look(eye.x - along * local->m[8], eye.y - along * local->m[9], eye.z - along * local->m[10]);
    camera.m_CurrentLook = camera.m_TargetLook = look;
}
} // namespace

int KLevel::CreateCameras(GEParser& parser)
{
    int32_t count = 0;
    if (int result = parser.GetInt("[NB_CAMERA]", &count, true))
        return KLevelKeyError("[NB_CAMERA]", result, "CreateCameras : GEParser::GetInt failed for key [NB_CAMERA]");
    if (int result = KLevelListCount("[NB_CAMERA]", count))
        return result;
    for (int32_t i = 0; i < count; ++i)
    {
        char* text = nullptr;
        if (parser.GetString("[CAMERA]", &text, false, false) != 0)
        {
            GELog("CreateCameras : GEParser::GetString failed for key [CAMERA]");
            return 0;
        }
        std::string name = text;
        delete[] text;
        auto* camera = dynamic_cast<GECamera*>(GEFindCamera(name.c_str()));
        const bool made = camera == nullptr;
        if (camera == nullptr)
        {
            if (GEFindEntity(name.c_str()) != nullptr)
                return KLevelKeyError("[CAMERA]", kGameFailure,
                                      "CreateCameras : %s names an entity that is not a camera", name.c_str());
            camera = new GECamera(name.c_str(), MainScene(), true);
        }
        if (parser.GetString("[TYPE]", &text, false, false) != 0)
            return KLevelKeyError("[TYPE]", kGameFailure, "CreateCameras : GEParser::GetString failed for key [TYPE]");
        std::string type = text;
        delete[] text;
        if (type == "Fixe")
        {
            camera->SetType(2);
            if (made)
                LevelCamera_AimAlongNode(*camera);
        }
        else if (type == "Targeted")
        {
            camera->SetType(3);
            if (parser.GetString("[PERSO]", &text, false, false) != 0)
                return KLevelKeyError("[PERSO]", kGameFailure,
                                      "CreateCameras : GEParser::GetString failed for key [PERSO]");
            std::string target = text;
            delete[] text;
            KPerso* perso = KFindPerso(target.c_str());
            if (perso == nullptr)
                return KLevelKeyError("[PERSO]", kGameFailure, "CreateCameras : Perso %s not found", target.c_str());
            camera->SetTarget(perso);
        }
    }
    return 0;
}
