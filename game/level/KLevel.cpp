#include "level/KLevel.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GETimer.h"
#include "Media/GENodeWalk.h"
#include "Media/GENodeWrapper.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GECamera.h"
#include "World/GECollider.h"
#include "World/GECollisionScene.h"
#include "World/GEControllerSound.h"
#include "World/GEDecor.h"
#include "World/GEDummy.h"
#include "World/GEStringHolder.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"
#include "interface/KFxEmitters.h"
#include "interface/KFxFire.h"
#include "interface/KFxFlies.h"
#include "interface/KFxPlague.h"
#include "level/KDummy.h"
#include "level/KLevelKeys.h"
#include "level/KLevelLoadScreen.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "platform/crtrand.h"
#include "zpx/ids.h"
#include "zpx/node.h"
#include "zpx/reference.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
constexpr const char* kProfileLog = "c:\\profile.log";
constexpr const char* kHero = "Tivaud";
/// Longest entity name the level builds from a pattern ("%s_stack_%d", "Degat_%s").
constexpr size_t kMaxBuiltName = 256;

bool FirstLoad()
{
    return GEFullReload != 0;
}

GEScene* MainScene()
{
    return gKestraneApp->m_pMainScene;
}

GEScene* GameplayScene()
{
    return gKestraneApp->m_pGamePlayScene != nullptr ? gKestraneApp->m_pGamePlayScene : gKestraneApp->m_pMainScene;
}

ZPX_NODE* EngineRoot(GEScene* scene)
{
    return scene != nullptr ? reinterpret_cast<ZPX_NODE*>(scene->GetEngineScene()) : nullptr;
}

/// The timing line of a loading step: the seconds since the previous one.
class StepClock
{
public:
    void Step(const char* name)
    {
        const float now = GETimer::Now();
        GELogFile(kProfileLog, "%s%08.2f : %s", gKestraneApp->m_pProfilePrefix, now - m_fLast, name);
        m_fLast = now;
    }

private:
    float m_fLast = GETimer::Now();
};

template <typename T> void DeleteAll(GEMultiList& list)
{
    while (GEMultiListNode* head = list.GetHead())
    {
        auto* item = static_cast<T*>(head->data);
        list.RemoveStart();
        delete item;
    }
}

/// A name built from a pattern and level data, refused (logged, false) when it would not fit.
template <typename... Args> bool BuildName(std::string& out, const char* format, Args... args)
{
    char buffer[kMaxBuiltName];
    const int length = snprintf(buffer, sizeof buffer, format, args...);
    if (length < 0 || size_t(length) >= sizeof buffer)
    {
        GELog("KLevel : the name made with %s is too long", format);
        return false;
    }
    out.assign(buffer, size_t(length));
    return true;
}

/// The dummy of that name, or a new registered one named and bound to the node of that name of the scene.
int MakeDummy(const std::string& name, GEScene* scene, GEDummy*& out, bool damage)
{
    GEDummy* dummy = damage ? new KDummy(true) : new GEDummy(true);
    if (int result = dummy->SetName(name.c_str()))
    {
        KLevelKeyFailed("[DUMMY]");
        GELog("GEDummy::SetName failed for name %s", name.c_str());
        delete dummy;
        return result;
    }
    out = dummy;
    if (int result = dummy->SetNode(name.c_str(), scene))
    {
        KLevelKeyFailed("[DUMMY]");
        GELog("GEDummy::SetNode failed for name %s", name.c_str());
        return result;
    }
    return 0;
}

/// feu_N_A_B and fum..._N_A_B: the parts after the first, second and third "_" when present.
void ReadFireParts(const std::string& value, int& count, float& spread, float& size)
{
    count = 48, spread = 64.0f, size = 32.0f;
    const char* part = strchr(value.c_str(), '_');
    if (part == nullptr)
        return;
    count = atoi(part + 1);
    if ((part = strchr(part + 1, '_')) == nullptr)
        return;
    spread = float(atof(part + 1));
    if ((part = strchr(part + 1, '_')) == nullptr)
        return;
    size = float(atof(part + 1));
}
} // namespace

KLevel::~KLevel()
{
    (void)Release(); // always 0 once the decor is gone
}

void KLevel::Progress(unsigned percent)
{
    if (m_pLoadScreen == nullptr)
        return;
    (void)m_pLoadScreen->Update(percent);
    (void)m_pLoadScreen->Render(); // the flip's result does not stop the load
}

int KLevel::Load(const char* fileName)
{
    gKLevelFailedKey.clear();
    const int result = LoadSteps(fileName);
    if (result != 0)
        GELog("Level file %s : loading failed at key %s, code %d", fileName != nullptr ? fileName : "",
              gKLevelFailedKey.empty() ? "(none)" : gKLevelFailedKey.c_str(), result);
    gKLevelFailedKey.clear();
    return result;
}

int KLevel::LoadSteps(const char* fileName)
{
    const bool first = FirstLoad();
    gKestraneApp->m_bFirstLoad = first ? 1 : 0; // the character and object loaders read the same flag
    const char* file = fileName != nullptr ? fileName : "";
    StepClock clock;
    clock.Step("GEParser::Load");
    GEParser parser;
    if (int result = parser.Load(file))
    {
        GELog("GEParser::Load failed using filename %s", file);
        return result;
    }
    KKeys keys(&parser);
    clock.Step("KLevel::GetString [LEVEL]");
    if (first)
    {
        std::string name;
        if (int result = keys.String("[LEVEL]", name, true))
        {
            KLevelKeyFailed("[LEVEL]");
            GELog("%s : GEParser::GetString failed for key [LEVEL]", file);
            return result;
        }
        delete[] m_pName;
        m_pName = GECopyText(name.c_str());
    }
    clock.Step("KLevel::LoadDecor");
    if (int result = LoadDecor(parser))
    {
        GELog("%s : LoadDecor failed", file);
        return result;
    }
    Progress(20);
    clock.Step("KLevel::LoadGameplay");
    if (first)
        if (int result = LoadGameplay(parser, 1))
        {
            GELog("%s : LoadGameplay failed", file);
            return result;
        }
    clock.Step("KLevel::LoadPersos");
    if (int result = LoadPersos(parser))
    {
        GELog("%s : LoadPersos failed", file);
        return result;
    }
    gKestraneApp->m_pHero = KFindPerso(kHero);
    if (gKestraneApp->m_pHero == nullptr)
    {
        GELog("%s : KFindPerso failed for perso Tivaud", file);
        return kGameFailure;
    }
    Progress(40);
    clock.Step("KLevel::LoadObjects");
    if (int result = LoadObjects(parser))
    {
        GELog("%s : LoadObjects failed", file);
        return result;
    }
    Progress(50);
    clock.Step("KLevel::CreateCameras");
    if (int result = CreateCameras(parser))
    {
        GELog("%s : CreateCameras failed", file);
        return result;
    }
    Progress(60);
    clock.Step("KLevel::LoadSounds");
    if (int result = LoadSounds(parser))
    {
        GELog("%s : LoadSounds failed", file);
        return result;
    }
    Progress(80);
    clock.Step("KLevel::CreateDummies");
    if (int result = CreateDummies(parser))
    {
        GELog("%s : CreateDummies failed", file);
        return result;
    }
    Progress(90);
    if (first)
    {
        clock.Step("Create Dummy Position");
        if (int result = CreateMarkerDummies(parser))
            return result;
        clock.Step("Create Dummy Effect");
        if (int result = CreateEffectDummies(parser))
            return result;
        clock.Step("Create Dummy Damage");
        if (int result = CreateDamageDummies(parser))
            return result;
    }
    clock.Step("CreateTrigger");
    if (int result = CreateTriggers(parser))
        return result;
    clock.Step("Trigger Init position");
    if (int result = PlaceArrival())
        return result;
    clock.Step("Build Collision");
    if (first)
        if (int result = BuildCollision())
            return result;
    return 0;
}

int KLevel::Release()
{
    delete m_pCollisionScene;
    m_pCollisionScene = nullptr;
    if (int result = ReleaseDecor())
    {
        GELog("KLevel::Release : ReleaseDecor failed");
        return result;
    }
    delete[] m_pName;
    m_pName = nullptr;
    return 0;
}

int KLevel::ReleaseDecor()
{
    // The decor is an actor: the world release may have deleted it already.
    if (m_pDecor != nullptr && GEActorRegistry.list.GetCount() > 0)
    {
        bool alive = false;
        GEForEachFromHead(GEActorRegistry.list,
                          [&](void* data)
                          {
                              alive = dynamic_cast<GEDecor*>(static_cast<GENamedObject*>(data)) == m_pDecor;
                              return alive ? 1 : 0;
                          });
        if (alive)
            delete m_pDecor;
    }
    m_pDecor = nullptr;
    DeleteAll<KFxPlague>(m_Plagues);
    DeleteAll<KFxFlies>(m_Flies);
    DeleteAll<KFxDust>(m_Dust);
    DeleteAll<KFxFire>(m_Fires);
    return 0;
}

void KLevel::Update()
{
    const float frame = GEFrameTime;
    GEForEachFromHead(m_Plagues, [frame](void* e) { return static_cast<KFxPlague*>(e)->Update(frame), 0; });
    GEForEachFromHead(m_Flies, [frame](void* e) { return static_cast<KFxFlies*>(e)->Update(frame), 0; });
    GEForEachFromHead(m_Dust, [frame](void* e) { return static_cast<KFxDust*>(e)->Update(frame), 0; });
    GEForEachFromHead(m_Fires, [frame](void* e) { return static_cast<KFxFire*>(e)->Update(frame), 0; });
}

int KLevel::LoadDecor(GEParser& parser)
{
    KKeys keys(&parser);
    std::string file;
    if (int result = keys.String("[DECOR]", file, true))
        return result;
    GEParser decorParser;
    if (int result = decorParser.Load(file.c_str()))
    {
        KLevelKeyFailed("[DECOR]");
        GELog("GEParser::Load failed using filename %s", file.c_str());
        return result;
    }
    if (m_pDecor == nullptr)
        m_pDecor = new GEDecor();
    const int result = m_pDecor->Load(&decorParser, MainScene(), 1);
    if (result != 0 && result != 22)
    {
        KLevelKeyFailed("[DECOR]");
        GELog("GEDecor::Load failed using filename %s", file.c_str());
        return result;
    }
    return 0;
}

int KLevel::LoadGameplay(GEParser& parser, int merge)
{
    std::string file;
    char* value = nullptr;
    if (int result = parser.GetString("[GEOM]", &value, true, false))
    {
        KLevelKeyFailed("[GEOM]");
        GELog("LoadGameplay : GEParser::GetString failed for key [GEOM]");
        return result;
    }
    file = value;
    delete[] value;
    GEScene* gameplay = GameplayScene();
    if (merge == 1 && gameplay != nullptr && gameplay->MergeFile(file.c_str()) != 0)
    {
        GELog("LoadGameplay : ZPX_SCENE::Merge failed using filename %s", file.c_str());
        return kGameFailure;
    }
    ZPX_NODE* mainRoot = EngineRoot(MainScene());
    if (mainRoot == nullptr)
        return 0; // no engine core: nothing to place
    GENodeWrapper wrapper(nullptr);
    if (wrapper.Create() != 0 || wrapper.GetNode() == nullptr)
        return kGameFailure;
    wrapper.SetName("DUMMY_CAMERA");
    wrapper.AttachTo(mainRoot);
    ZPX_NODE* dummyCamera = wrapper.GetNode();
    (void)MainScene()->Update();

    // The cameras are collected first: the tree changes as they move.
    auto cameras = [](ZPX_NODE* root)
    {
        std::vector<ZPX_NODE*> found;
        (void)GEProcessAllNodes(
            root,
            [](ZPX_NODE* node, void* user) -> ZPX_NODE*
            {
                if (node->Is_Kind_Of(zpx_id::CAME))
                    static_cast<std::vector<ZPX_NODE*>*>(user)->push_back(node);
                return nullptr;
            },
            &found);
        return found;
    };
    if (gameplay != MainScene())
        for (ZPX_NODE* camera : cameras(EngineRoot(gameplay)))
            if (camera->Set_Parent(dummyCamera) != 0)
                return kGameFailure;
    // A camera whose transform is a look-at control takes its target along.
    for (ZPX_NODE* camera : cameras(mainRoot))
    {
        ZPX_PLUG* plug = camera->Find_Plug(zpx_plug::Transform);
        if (plug == nullptr || plug->Object == nullptr)
            continue;
        if (!plug->Object->Is_Kind_Of(zpx_id::LOOK))
            return kGameFailure;
        std::string targetName;
        if (camera->Get_Name() == nullptr || !BuildName(targetName, "%s.target", camera->Get_Name()))
            return kGameFailure;
        ZPX_NODE* target = GEFindNode(mainRoot, targetName.c_str());
        if (target == nullptr || target->Set_Parent(dummyCamera) != 0)
            return kGameFailure;
    }
    return 0;
}

int KLevel::LoadPersos(GEParser& parser)
{
    int32_t count = 0;
    if (int result = parser.GetInt("[NB_PERSO]", &count, true))
    {
        KLevelKeyFailed("[NB_PERSO]");
        GELog("GEParser::GetInt failed for key [NB_PERSO]");
        return result;
    }
    if (count <= 0)
    {
        KLevelKeyFailed("[NB_PERSO]");
        GELog("You must have atleast have Tivaud perso loaded to play");
        return kGameFailure;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        char* file = nullptr;
        if (int result = parser.GetString("[PERSO]", &file, false, false))
        {
            KLevelKeyFailed("[PERSO]");
            GELog("GEParser::GetString failed for key [PERSO]");
            return result;
        }
        std::string path = file;
        delete[] file;
        GEParser persoParser;
        if (int result = persoParser.Load(path.c_str()))
        {
            KLevelKeyFailed("[PERSO]");
            GELog("GEParser::Load failed using filename %s", path.c_str());
            return result;
        }
        char* name = nullptr;
        if (int result = persoParser.GetString("[NAME]", &name, true, false))
        {
            KLevelKeyFailed("[NAME]");
            GELog("GEParser::GetString failed for key [NAME]");
            return result;
        }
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
        {
            KLevelKeyFailed("[PERSO]");
            GELog("KPerso::Load failed using filename %s", path.c_str());
            return result;
        }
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
    if (parser.GetBool("[COLLIDE]", &flag, false) == 0)
        object->m_bCollisionEnabled = flag;
    return 0;
}

/// The object file's object: found by its "[NAME]" or made, then loaded.
int LoadObjectFile(const char* path, GEScene* scene, KObject*& out, GEParser& objectParser)
{
    if (int result = objectParser.Load(path))
    {
        KLevelKeyFailed("[OBJECT]");
        GELog("GEParser::Load failed using filename %s", path);
        return result;
    }
    char* name = nullptr;
    if (int result = objectParser.GetString("[NAME]", &name, true, false))
    {
        KLevelKeyFailed("[NAME]");
        GELog("GEParser::GetString failed for key [NAME]");
        return result;
    }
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
    {
        KLevelKeyFailed("[OBJECT]");
        GELog("KObject::Load failed using filename %s", path);
        return result;
    }
    return 0;
}
} // namespace

int KLevel::LoadObjects(GEParser& parser)
{
    int32_t count = 0;
    if (int result = parser.GetInt("[NB_OBJECT]", &count, true))
    {
        KLevelKeyFailed("[NB_OBJECT]");
        GELog("GEParser::GetInt failed for key [NB_OBJECT]");
        return result;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        char* file = nullptr;
        if (int result = parser.GetString("[OBJECT]", &file, false, false))
        {
            KLevelKeyFailed("[OBJECT]");
            GELog("GEParser::GetString failed for key [OBJECT]");
            return result;
        }
        std::string path = file;
        delete[] file;
        GEParser objectParser;
        KObject* object = nullptr;
        if (int result = LoadObjectFile(path.c_str(), MainScene(), object, objectParser))
            return result;
        (void)ReadObjectKeys(parser, object);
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
            dummy->m_pCallback = KDummyCallback;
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

int KLevel::CreateCameras(GEParser& parser)
{
    int32_t count = 0;
    if (int result = parser.GetInt("[NB_CAMERA]", &count, true))
    {
        KLevelKeyFailed("[NB_CAMERA]");
        GELog("CreateCameras : GEParser::GetInt failed for key [NB_CAMERA]");
        return result;
    }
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
        if (camera == nullptr)
        {
            if (GEFindEntity(name.c_str()) != nullptr)
            {
                KLevelKeyFailed("[CAMERA]");
                GELog("CreateCameras : %s names an entity that is not a camera", name.c_str());
                return kGameFailure;
            }
            camera = new GECamera(name.c_str(), MainScene(), true);
        }
        if (parser.GetString("[TYPE]", &text, false, false) != 0)
        {
            KLevelKeyFailed("[TYPE]");
            GELog("CreateCameras : GEParser::GetString failed for key [TYPE]");
            return kGameFailure;
        }
        std::string type = text;
        delete[] text;
        if (type == "Fixe")
            camera->SetType(2);
        else if (type == "Targeted")
        {
            camera->SetType(3);
            if (parser.GetString("[PERSO]", &text, false, false) != 0)
            {
                KLevelKeyFailed("[PERSO]");
                GELog("CreateCameras : GEParser::GetString failed for key [PERSO]");
                return kGameFailure;
            }
            std::string target = text;
            delete[] text;
            KPerso* perso = KFindPerso(target.c_str());
            if (perso == nullptr)
            {
                KLevelKeyFailed("[PERSO]");
                GELog("CreateCameras : Perso %s not found", target.c_str());
                return kGameFailure;
            }
            camera->SetTarget(perso);
        }
    }
    return 0;
}

int KLevel::LoadSounds(GEParser& parser)
{
    const bool first = FirstLoad();
    int32_t count = 0;
    if (int result = parser.GetInt("[NB_SOUND]", &count, true))
    {
        KLevelKeyFailed("[NB_SOUND]");
        GELog("GEParser::GetInt failed with key [NB_SOUND]");
        return result;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        std::string node, wave, kind, randomStart, active;
        float volume = 0, balance = 0, pitch = 0, startFade = 0, endFade = 0;
        int32_t timeStart = 0, period = 0, percent = 0;
        auto text = [&parser](const char* key, std::string& out, const char* message)
        {
            char* value = nullptr;
            const int result = parser.GetString(key, &value, false, false);
            if (result != 0)
            {
                GELog("%s", message);
                KLevelKeyFailed(key);
            }
            else
                out = value;
            delete[] value;
            return result;
        };
        auto number = [&parser](const char* key, float& out, const char* message)
        {
            const int result = parser.GetFloat(key, &out, false);
            if (result != 0)
            {
                GELog("%s", message);
                KLevelKeyFailed(key);
            }
            return result;
        };
        auto whole = [&parser](const char* key, int32_t& out, const char* message)
        {
            int value = 0;
            const int result = parser.GetInt(key, &value, false);
            if (result != 0)
            {
                GELog("%s", message);
                KLevelKeyFailed(key);
            }
            out = value;
            return result;
        };
        int result = text("[SOUND]", node, "GEParser::GetString failed with key [SOUND]\n");
        if (result == 0)
            result = text("[DATAFILE]", wave, "GEParser::GetString failed with key [DATAFILE]");
        if (result != 0)
            return result;
        auto* sound = dynamic_cast<GESound*>(GEFindSound(node.c_str()));
        const bool made = sound == nullptr;
        if (made)
            sound = new GESound(true);
        if ((result = text("[TYPE1]", kind, "GEParser::GetString failed with key [TYPE1]")) != 0 ||
            (result = number("[VOLUME]", volume, "GEParser::GetFloat failed with key [VOLUME]")) != 0)
            return result;
        if (volume < 0.0f || volume > 1.0f)
        {
            KLevelKeyFailed("[VOLUME]");
            GELog("Sound volume is out of valid range (between 0 and 1)");
            return kGameFailure;
        }
        if ((result = number("[BALANCE]", balance, "GEParser::GetFloat failed with key [BALANCE]")) != 0 ||
            (result = number("[PITCH]", pitch, "GEParser::GetFloat failed with key [PITCH]")) != 0 ||
            (result = whole("[TIME_START]", timeStart, "GEParser::GetInt failed with key [TIME_START]")) != 0 ||
            (result = whole("[PERIODE]", period, "GEParser::GetInt failed with key [PERIODE]")) != 0 ||
            // The fade distances are the sound's floats: read as numbers (whole numbers read the same).
            (result = number("[STARTFADE]", startFade, "GEParser::GetInt failed with key [STARTFADE]")) != 0 ||
            (result = number("[ENDFADE]", endFade, "GEParser::GetInt failed with key [ENDFADE]")) != 0 ||
            (result = whole("[PERCENT]", percent, "GEParser::GetInt failed with key [PERCENT]")) != 0 ||
            (result = text("[RANDOMSTART]", randomStart, "GEParser::GetString failed with key [RANDOMSTART]")) != 0 ||
            (result = text("[ACTIF]", active, "GEParser::GetString failed with key [ACTIF]")) != 0)
            return result;
        sound->is3D = strcasecmp(kind.c_str(), "3D") == 0 ? 1 : 0;
        sound->volume = volume;
        sound->balance = balance;
        sound->pitch = pitch;
        sound->startDelayMs = timeStart;
        sound->periodMs = period;
        sound->startFade = startFade;
        sound->endFade = endFade;
        sound->percentWeight = percent;
        sound->randomPeriod = strcasecmp(randomStart.c_str(), "on") == 0 ? 1 : 0;
        sound->externalStart = strcasecmp(active.c_str(), "off") == 0 ? 1 : 0;
        sound->startedMark = 0;
        if (first && made)
        {
            ZPX_NODE* soundNode = GEFindNode(EngineRoot(GameplayScene()), node.c_str());
            if (soundNode == nullptr)
            {
                KLevelKeyFailed("[SOUND]");
                GELog("GEFindNode failed with name %s", node.c_str());
                return kGameFailure;
            }
            if ((result = sound->Load(wave.c_str(), soundNode)) != 0)
            {
                GELog("GESound::Load failed with filename %s\n", wave.c_str());
                return result;
            }
        }
    }
    const size_t mark = parser.GetCursor();
    if (first)
    {
        Progress(70);
        char* text = nullptr;
        while (parser.GetString("[RANDOM_SOUND]", &text, false, false) == 0)
        {
            std::string name = text;
            delete[] text;
            text = nullptr;
            int32_t members = 0;
            if (int result = parser.GetInt("[NB_SOUND]", &members, false))
            {
                KLevelKeyFailed("[NB_SOUND]");
                GELog("GEParser::GetInt failed with key [NB_SOUND]");
                return result;
            }
            auto* group = dynamic_cast<GEControllerSound*>(GEFindControllerSound(name.c_str()));
            if (group == nullptr)
            {
                group = new GEControllerSound(true);
                group->SetName(name.c_str());
            }
            for (int32_t k = 0; k < members; ++k)
            {
                if (int result = parser.GetString("[SOUND]", &text, false, false))
                {
                    KLevelKeyFailed("[SOUND]");
                    GELog("GEParser::GetString failed with key [SOUND]");
                    return result;
                }
                auto* sound = dynamic_cast<GESound*>(GEFindSound(text));
                if (sound == nullptr)
                {
                    KLevelKeyFailed("[SOUND]");
                    GELog("GESound %s not found", text);
                    delete[] text;
                    return kGameFailure;
                }
                delete[] text;
                text = nullptr;
                if (int result = group->AddSound(sound))
                    return result;
            }
        }
        delete[] text;
    }
    parser.SetCursor(mark);
    return 0;
}

int KLevel::CreateDummies(GEParser& parser)
{
    m_DummyMark = parser.GetCursor();
    char* text = nullptr;
    while (parser.GetString("[DUMMY]", &text, false, false) == 0)
    {
        std::string name = text;
        delete[] text;
        text = nullptr;
        auto* dummy = dynamic_cast<GEDummy*>(GEFindDummy(name.c_str()));
        if (dummy == nullptr)
            if (int result = MakeDummy(name, GameplayScene(), dummy, false))
                return result;
        std::string type;
        if (int result = parser.GetString("[TYPE]", &text, false, false))
        {
            KLevelKeyFailed("[TYPE]");
            GELog("GEParser::GetString failed with key [TYPE]");
            return result;
        }
        type = text;
        delete[] text;
        text = nullptr;
        if (type == "PERSO_POSITION_INIT")
        {
            if (int result = parser.GetString("[PERSO]", &text, false, false))
            {
                KLevelKeyFailed("[PERSO]");
                GELog("GEParser::GetString failed with key [PERSO]");
                return result;
            }
            KPerso* perso = KFindPerso(text);
            if (perso == nullptr)
            {
                KLevelKeyFailed("[PERSO]");
                GELog("KPerso %s not found", text);
            }
            delete[] text;
            text = nullptr;
            if (perso == nullptr)
                return kGameFailure;
            for (int k = 0; k < 3; ++k)
            {
                perso->m_Position[k] = perso->m_PrevPosition[k] = dummy->m_Position[k];
                perso->m_Angles[k] = dummy->m_Angles[k];
            }
            perso->mYaw.Reset(dummy->m_Angles[2]);
            float angle = 0.0f;
            if (int result = parser.GetFloat("[ANGLE_CAMERA]", &angle, false))
            {
                KLevelKeyFailed("[ANGLE_CAMERA]");
                GELog("GEParser::GetFloat failed with key [ANGLE_CAMERA]");
                return result;
            }
        }
        else if (type == "OBJECT_POSITION_INIT")
        {
            if (int result = parser.GetString("[OBJECT]", &text, false, false))
            {
                KLevelKeyFailed("[OBJECT]");
                GELog("GEParser::GetString failed with key [OBJECT]");
                return result;
            }
            KObject* object = KFindObject(text);
            if (object == nullptr)
            {
                KLevelKeyFailed("[OBJECT]");
                GELog("KObject %s not found", text);
            }
            delete[] text;
            text = nullptr;
            if (object == nullptr)
                return kGameFailure;
            for (int k = 0; k < 3; ++k)
            {
                object->m_Position[k] = object->m_PrevPosition[k] = dummy->m_Position[k] - object->m_Spare[k];
                object->m_Angles[k] = dummy->m_Angles[k];
            }
            object->m_Angles[1] = -object->m_Angles[1];
            if (object->m_bSectorisable)
                (void)object->Sectorise(); // an object outside every sector stays where it was put
        }
    }
    delete[] text;
    return 0;
}

int KLevel::CreateMarkerDummies(GEParser& parser)
{
    parser.SetCursor(m_DummyMark);
    char* text = nullptr;
    while (parser.GetString("[DUMMY_POSITION]", &text, false, false) == 0)
    {
        std::string name = text;
        delete[] text;
        text = nullptr;
        GEDummy* dummy = nullptr;
        if (int result = MakeDummy(name, GameplayScene(), dummy, false))
            return result;
    }
    return 0;
}

int KLevel::CreateEffectDummies(GEParser& parser)
{
    parser.SetCursor(m_DummyMark);
    char* text = nullptr;
    while (parser.GetString("[DUMMY_EFFECT]", &text, false, false) == 0)
    {
        std::string name = text;
        delete[] text;
        text = nullptr;
        GEDummy* dummy = nullptr;
        if (int result = MakeDummy(name, GameplayScene(), dummy, false))
            return result;
        if (int result = parser.GetString("[EFFECT_NAME]", &text, false, false))
        {
            KLevelKeyFailed("[EFFECT_NAME]");
            GELog("GEParser::GetString failed with key [EFFECT_NAME]\n");
            return result;
        }
        std::string value = text;
        delete[] text;
        text = nullptr;
        for (char& c : value)
            c = char(tolower(static_cast<unsigned char>(c)));
        const float* p = dummy->m_Position;
        if (value == "mouches")
        {
            auto* flies = new KFxFlies();
            m_Flies.AddEnd(flies);
            if (int result = flies->Initialize(p))
                return result;
        }
        else if (value == "eboulements")
        {
            const float delay = float(platform::CrtRand() % 20) * 0.1f;
            const int textures[3] = {0, 2, 3};
            for (int k = 0; k < 3; ++k)
            {
                auto* dust = new KFxDust(MainScene(), false);
                if (int result = dust->Start(p, textures[k]))
                {
                    delete dust;
                    return result;
                }
                m_Dust.AddEnd(dust);
                static const float kGravity[3] = {-0.09f, -0.2f, 0.33f};
                static const float kSpeed[3] = {1.0f, 4.0f, 20.0f};
                dust->m_fGravity = kGravity[k];
                dust->m_fSpeedScale = kSpeed[k];
                if (k == 0)
                    dust->m_nMaxParticles = 10;
                if (k == 2)
                {
                    dust->m_fSpread = 0.05f;
                    dust->m_fParticleSize = 50.0f;
                }
                dust->m_fCountdown += delay;
            }
        }
        else if (value == "feu_cheminee" || value.compare(0, 3, "feu") == 0 || value.compare(0, 3, "fum") == 0)
        {
            int count = 48;
            float spread = 32.0f, size = 32.0f;
            const bool withFire = value.compare(0, 3, "feu") == 0;
            if (value != "feu_cheminee")
                ReadFireParts(value, count, spread, size);
            auto* fire = new KFxFire();
            m_Fires.AddEnd(fire);
            if (int result = fire->Initialize(p, count, spread, withFire))
                return result;
            fire->m_fSize = size;
        }
    }
    return 0;
}

int KLevel::CreateDamageDummies(GEParser& parser)
{
    parser.SetCursor(m_DummyMark);
    char* text = nullptr;
    while (parser.GetString("[DUMMY_DAMAGE]", &text, false, false) == 0)
    {
        std::string name = text;
        delete[] text;
        text = nullptr;
        GEDummy* made = nullptr;
        if (int result = MakeDummy(name, GameplayScene(), made, true))
            return result;
        auto* dummy = static_cast<KDummy*>(made);
        if (int result = parser.GetFloat("[RANGE]", &dummy->m_fRange, false))
        {
            KLevelKeyFailed("[RANGE]");
            GELog("GEParser::GetFloat failed with key [RANGE]\n");
            return result;
        }
        if (int result = parser.GetString("[DAMAGE_TYPE]", &text, false, false))
        {
            KLevelKeyFailed("[DAMAGE_TYPE]");
            GELog("GEParser::GetString failed with key [DAMAGE_TYPE]\n");
            return result;
        }
        std::string type = text;
        delete[] text;
        text = nullptr;
        if (type == "K_TRAP_DAMAGE")
            dummy->m_nDamageType = K_TRAP_DAMAGE;
        else if (type == "K_GLASS_DAMAGE")
            dummy->m_nDamageType = K_GLASS_DAMAGE;
        else if (type == "K_DISEASE_DAMAGE")
        {
            dummy->m_nDamageType = K_DISEASE_DAMAGE;
            auto* plague = new KFxPlague();
            m_Plagues.AddEnd(plague);
            if (int result = plague->Initialize(dummy->m_Position, 50, dummy->m_fRange))
                return result;
        }
        else
        {
            KLevelKeyFailed("[DAMAGE_TYPE]");
            GELog("%s is an unknown damage type\n", type.c_str());
            return kGameFailure;
        }
        if (int result = parser.GetFloat("[DAMAGE_VALUE]", &dummy->m_fDamage, false))
        {
            KLevelKeyFailed("[DAMAGE_VALUE]");
            GELog("GEParser::GetFloat failed with key [DAMAGE_VALUE]\n");
            return result;
        }
        dummy->m_pCallback = KDummyCallback;
        dummy->m_pUserData = dummy;
        dummy->SetActive(true);
    }
    return 0;
}

int KLevel::CreateTriggers(GEParser& parser)
{
    parser.SetCursor(m_DummyMark);
    char* text = nullptr;
    while (parser.GetString("[TRIGGER]", &text, false, false) == 0)
    {
        std::string name = text;
        delete[] text;
        text = nullptr;
        if (int result = CreateTrigger(name.c_str(), &parser))
        {
            gKLevelFailedKey = "[TRIGGER] " + name + (gKLevelFailedKey.empty() ? "" : " " + gKLevelFailedKey);
            GELog("CreateTrigger failed for trigger %s", name.c_str());
            return result;
        }
    }
    return 0;
}

int KLevel::PlaceArrival()
{
    char* arrival = gKestraneApp->m_pArrivalDummy;
    if (arrival == nullptr)
        return 0;
    auto* dummy = dynamic_cast<GEDummy*>(GEFindDummy(arrival));
    if (dummy == nullptr)
    {
        KLevelKeyFailed("[PIP_TO_USE]");
        GELog("GEFindDummy failed for name %s", arrival);
        return kGameFailure;
    }
    delete[] arrival;
    gKestraneApp->m_pArrivalDummy = nullptr;
    KPerso* hero = gKestraneApp->m_pHero;
    if (hero == nullptr)
        return 0;
    for (int k = 0; k < 3; ++k)
    {
        hero->m_Position[k] = hero->m_PrevPosition[k] = dummy->m_Position[k];
        hero->m_Angles[k] = dummy->m_Angles[k];
    }
    return 0;
}

int KLevel::BuildCollision()
{
    if (m_pCollisionScene != nullptr)
        return 0;
    GELog("GE_NEW GECollisionScene");
    m_pCollisionScene = new GECollisionScene();
    GEScene* main = MainScene();
    if (main == nullptr)
        return 0;
    (void)main->Update();
    if (int result = m_pCollisionScene->Build(EngineRoot(main)))
        return result;
    gCollider.SetCollisionNode(m_pCollisionScene->GetNode());
    return 0;
}
