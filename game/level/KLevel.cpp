// KLevel: the loading steps in order, the release, the frame update, the decor and the gameplay geometry,
// the arrival place and the collision scene. The characters, objects and cameras are in KLevelEntities.cpp,
// the sounds in KLevelSounds.cpp, the dummies and triggers in KLevelDummies.cpp.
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
#include "World/GECollider.h"
#include "World/GECollisionScene.h"
#include "World/GEDecor.h"
#include "World/GEDummy.h"
#include "World/GEStringHolder.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KFxEmitters.h"
#include "interface/KFxFire.h"
#include "interface/KFxFlies.h"
#include "interface/KFxPlague.h"
#include "level/KLevelKeys.h"
#include "level/KLevelLoadScreen.h"
#include "level/KLevelParts.h"
#include "zpx/ids.h"
#include "zpx/node.h"
#include "zpx/reference.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace klevel;

namespace
{
constexpr const char* kProfileLog = "c:\\profile.log";
constexpr const char* kSoundProfileLog = "c:\\profileson.log";

/// The sound sizes of the profile: the wave cache's bytes scaled by 2/7.
int KLevelSoundSize(uint64_t bytes)
{
    // The doubling comes before the division, so only the final result is truncated: 13 bytes give
    // 26 / 7 = 3, where 13 / 7 * 2 would give 2.
    const uint64_t scaled = bytes * 2 / 7;
    // The sizes are printed with %d, so a value past the range of int is held at INT32_MAX instead
    // of wrapping negative.
    return scaled > uint64_t(INT32_MAX) ? INT32_MAX : int(scaled);
}
// Every level must contain a character of this name; LoadSteps fails with kGameFailure when the
// lookup finds none.
constexpr const char* kHero = "Tivaud";

/// The timing line of a loading step: the seconds since the previous one.
class StepClock
{
public:
    // Called at the start of a step, so the seconds printed beside a name are those of the step
    // before it: the "KLevel::LoadGameplay" line carries the time LoadDecor took. The step named
    // last gets no time of its own.
    void Step(const char* name)
    {
        const float now = GETimer::Now();
        GELogFile(kProfileLog, "%s%08.2f : %s", gKestraneApp->m_pProfilePrefix, now - m_fLast, name);
        m_fLast = now;
    }

private:
    float m_fLast = GETimer::Now();
};

// The lists hold untyped pointers, so T must be the type that was added; otherwise the wrong
// destructor runs.
template <typename T> void DeleteAll(GEMultiList& list)
{
    while (GEMultiListNode* head = list.GetHead())
    {
        auto* item = static_cast<T*>(head->data);
        // The item is fetched before its node leaves the list, and the node goes before the item
        // is deleted, so the list never holds a dead pointer.
        list.RemoveStart();
        delete item;
    }
}
} // namespace

KLevel::~KLevel()
{
    (void)Release(); // always 0 once the decor is gone
}

// The percentages are fixed marks passed in by LoadSteps, not measured progress. Without a load
// screen the level loads the same way, just without display.
void KLevel::Progress(unsigned percent)
{
    if (m_pLoadScreen == nullptr)
        return;
    (void)m_pLoadScreen->Update(percent);
    (void)m_pLoadScreen->Render(); // the flip's result does not stop the load
}

int KLevel::Load(const char* fileName)
{
    // Cleared first, so that a key left by an earlier failure is not reported for this file.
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
    // The mode is read once, so that all the steps guarded by first below agree on it, whatever
    // the loaders do meanwhile.
    const bool first = FirstLoad();
    gKestraneApp->m_bFirstLoad = first ? 1 : 0; // the character and object loaders read the same flag
    const char* file = fileName != nullptr ? fileName : "";
    StepClock clock;
    // The sound profile: what the wave cache holds before the level (the game's own sounds), what the
    // characters and objects add (their automates' sounds) and what the level's ambient sounds add.
    const uint64_t soundsBefore = GEWaveCacheBytes();
    uint64_t soundsBeforeAmbient = soundsBefore;
    clock.Step("GEParser::Load");
    GEParser parser;
    if (int result = parser.Load(file))
    {
        GELog("GEParser::Load failed using filename %s", file);
        return result;
    }
    clock.Step("KLevel::GetString [LEVEL]");
    if (first)
    {
        char* name = nullptr;
        // The returned text belongs to the caller, so it is freed on the failing path too; name
        // starts as null, which delete[] accepts.
        if (int result = parser.GetString("[LEVEL]", &name, true, false))
        {
            delete[] name;
            return KLevelKeyError("[LEVEL]", result, "GEParser::GetString failed for key [LEVEL]");
        }
        // The old name is freed first, so a second full load on the same KLevel does not leak it.
        delete[] m_pName;
        m_pName = GECopyText(name);
        delete[] name;
    }
    clock.Step("KLevel::LoadDecor");
    if (int result = LoadDecor(parser))
    {
        GELog("LoadDecor failed");
        return result;
    }
    Progress(20);
    clock.Step("KLevel::LoadGameplay");
    if (first)
        if (int result = LoadGameplay(parser, 1))
        {
            GELog("LoadGameplay failed");
            return result;
        }
    clock.Step("KLevel::LoadPersos");
    if (int result = LoadPersos(parser))
    {
        GELog("LoadPersos failed");
        return result;
    }
    // The hero can be looked up only once LoadPersos has run. PlaceArrival uses this pointer at
    // the end of the load.
    gKestraneApp->m_pHero = KFindPerso(kHero);
    if (gKestraneApp->m_pHero == nullptr)
    {
        GELog("KFindPerso failed for perso Tivaud");
        return kGameFailure;
    }
    Progress(40);
    clock.Step("KLevel::LoadObjects");
    if (int result = LoadObjects(parser))
    {
        GELog("LoadObjects failed");
        return result;
    }
    Progress(50);
    clock.Step("KLevel::CreateCameras");
    if (int result = CreateCameras(parser))
    {
        GELog("CreateCameras failed");
        return result;
    }
    Progress(60);
    clock.Step("KLevel::LoadSounds");
    // This point splits the sound profile: what was added before it came with the characters,
    // objects and cameras, what is added after it comes from LoadSounds.
    soundsBeforeAmbient = GEWaveCacheBytes();
    if (int result = LoadSounds(parser))
    {
        GELog("LoadSounds failed");
        return result;
    }
    const uint64_t soundsAfter = GEWaveCacheBytes();
    // With 7000 bytes cached before the level, 21000 before LoadSounds and 28000 after it, the
    // line shows a total of 8000, then 2000, 4000 and 2000.
    GELogFile(kSoundProfileLog, "Level %s : Taille Son Totale %d en dur %d automate %d ambiance %d",
              m_pName != nullptr ? m_pName : file, KLevelSoundSize(soundsAfter), KLevelSoundSize(soundsBefore),
              KLevelSoundSize(soundsBeforeAmbient - soundsBefore), KLevelSoundSize(soundsAfter - soundsBeforeAmbient));
    Progress(80);
    clock.Step("KLevel::CreateDummies");
    // Runs after the characters and objects exist, because its blocks place them by name, and
    // after LoadSounds, because the cursor left there becomes the mark the later dummy and trigger
    // searches return to.
    if (int result = CreateDummies(parser))
    {
        GELog("CreateDummies failed");
        return result;
    }
    Progress(90);
    // These three make a new dummy for every block without looking for an existing one, so running
    // them on a restart would register a second dummy under each name.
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
    // Comes after CreateDummies so that the arrival place overrides the hero's start position, and
    // after the marker dummies so that a [DUMMY_POSITION] name can serve as the arrival.
    if (int result = PlaceArrival())
        return result;
    clock.Step("Build Collision");
    if (first)
        if (int result = BuildCollision())
            return result;
    return 0;
}

// Can be called more than once: every pointer is nulled and every list emptied, so the
// destructor's call finds nothing left after an explicit release.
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
                              // The registry's entries are cast back to GENamedObject before the
                              // checked cast. m_pDecor is only compared, never dereferenced,
                              // because it may point to a decor that is already deleted.
                              alive = dynamic_cast<GEDecor*>(static_cast<GENamedObject*>(data)) == m_pDecor;
                              // The walk has to end at the match, since the next entry would
                              // overwrite alive.
                              return alive ? 1 : 0;
                          });
        if (alive)
            delete m_pDecor;
    }
    // Nulled whether or not the decor was deleted here, so that the next LoadDecor makes a new
    // one.
    m_pDecor = nullptr;
    DeleteAll<KFxPlague>(m_Plagues);
    DeleteAll<KFxFlies>(m_Flies);
    DeleteAll<KFxDust>(m_Dust);
    DeleteAll<KFxFire>(m_Fires);
    return 0;
}

void KLevel::Update()
{
    // Read once, so that all effects advance by the same time. The lambdas return 0 to keep the
    // walk going through the whole list.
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
    // The value of [DECOR] is the name of a second keyword file, which gets a parser of its own so
    // that the level parser's cursor is not disturbed.
    GEParser decorParser;
    if (int result = decorParser.Load(file.c_str()))
        return KLevelKeyError("[DECOR]", result, "GEParser::Load failed using filename %s", file.c_str());
    // A restart loads into the existing decor. The member is set before the load, so a decor whose
    // load fails is still released with the level.
    if (m_pDecor == nullptr)
        m_pDecor = new GEDecor();
    const int result = m_pDecor->Load(&decorParser, MainScene(), 1);
    // Code 22 from GEDecor::Load does not stop the level: it is turned into 0 here, because
    // LoadSteps gives up on any other value.
    if (result != 0 && result != 22)
        return KLevelKeyError("[DECOR]", result, "GEDecor::Load failed using filename %s", file.c_str());
    return 0;
}

int KLevel::LoadGameplay(GEParser& parser, int merge)
{
    std::string file;
    char* value = nullptr;
    if (int result = parser.GetString("[GEOM]", &value, true, false))
        return KLevelKeyError("[GEOM]", result, "LoadGameplay : GEParser::GetString failed for key [GEOM]");
    // Copied and freed at once, so that the early returns below have nothing to clean up.
    file = value;
    delete[] value;
    GEScene* gameplay = GameplayScene();
    // With any merge value but 1 the file is not merged, and only the cameras are gathered.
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
                // Null lets the walk continue, so that every camera is collected and not just the
                // first.
                return nullptr;
            },
            &found);
        return found;
    };
    // The gameplay cameras move into the main tree first, so the next loop, which walks the main
    // tree, meets them as well. With a single scene for both roles there is nothing to move.
    if (gameplay != MainScene())
        for (ZPX_NODE* camera : cameras(EngineRoot(gameplay)))
            if (camera->Set_Parent(dummyCamera) != 0)
                return kGameFailure;
    // A camera whose transform is a look-at control takes its target along: the node the control points to,
    // wherever it stands (a gameplay camera's target is in the gameplay scene), hung under "DUMMY_CAMERA".
    for (ZPX_NODE* camera : cameras(mainRoot))
    {
        ZPX_PLUG* plug = camera->Find_Plug(zpx_plug::Transform);
        if (plug == nullptr || plug->Object == nullptr)
            continue;
        // A camera with any other kind of transform control fails the load, as does a look-at
        // control without a target; only a camera with no control at all is passed over.
        if (!plug->Object->Is_Kind_Of(zpx_id::LOOK))
            return kGameFailure;
        ZPX_NODE* target = static_cast<ZPX_LOOK_CONTROL*>(plug->Object)->Get_Target();
        if (target == nullptr || target->Set_Parent(dummyCamera) != 0)
            return kGameFailure;
    }
    return 0;
}

int KLevel::PlaceArrival()
{
    char* arrival = gKestraneApp->m_pArrivalDummy;
    // No arrival was requested: the hero stays where the [DUMMY] blocks put him.
    if (arrival == nullptr)
        return 0;
    auto* dummy = dynamic_cast<GEDummy*>(GEFindDummy(arrival));
    if (dummy == nullptr)
        return KLevelKeyError("[PIP_TO_USE]", kGameFailure, "GEFindDummy failed for name %s", arrival);
    // The request is used once: the name is freed and the application's pointer nulled, so a later
    // load does not move the hero again unless a new name is set. An unknown name returns earlier
    // and leaves it in place.
    delete[] arrival;
    gKestraneApp->m_pArrivalDummy = nullptr;
    KPerso* hero = gKestraneApp->m_pHero;
    if (hero == nullptr)
        return 0;
    for (int k = 0; k < 3; ++k)
    {
        // The previous position is set as well, so the jump does not count as a movement between
        // two frames.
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
    // The collider is given the node only after a successful build.
    gCollider.SetCollisionNode(m_pCollisionScene->GetNode());
    return 0;
}
