// GEDecor: merging the level's static world.
#include "World/GEDecor.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GETimer.h"
#include "Media/GENodeWalk.h"
#include "Media/GEStoredFile.h"
#include "World/GEActorLighting.h"
#include "World/GECollider.h"
#include "World/GEGlobalLight.h"
#include "World/GEWayPointGraph.h"
#include "zpx/errors.h"
#include "zpx/light.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstring>
#include <new>
#include <string>

const GEClassInfo GEDecor::s_ClassInfo = {"GEDecor", &GEActor::s_ClassInfo};

GEMultiList gDecorList;

namespace
{
constexpr const char* kProfileLog = "c:\\profile.log";
/// Field set on the nodes a decor updates every frame.
constexpr ZPX_ID kSortField = ZPX_MAKE_ID('!', 's', 'r', 't');
/// Flag bits that make a node one the decor updates every frame: 10 to 15.
constexpr uint32_t kUpdatedNodeBits = 0xFC00u;

/// One timed step of the load: a start line now, an end line with the elapsed seconds when it ends.
class ProfileStep
{
public:
    explicit ProfileStep(const char* name) : m_pName(name)
    {
        GELogFile(kProfileLog, "%sStart %s", "", name);
        m_Timer.Start();
    }
    ~ProfileStep() { GELogFile(kProfileLog, "%s%08.2f : %s", "", double(m_Timer.GetElapsedNow(false)), m_pName); }
    ProfileStep(const ProfileStep&) = delete;
    ProfileStep& operator=(const ProfileStep&) = delete;

private:
    const char* m_pName;
    GETimer m_Timer;
};

ZPX_NODE* CollectUpdatedNode(ZPX_NODE* node, void* user)
{
    if ((node->Get_Flags() & kUpdatedNodeBits) == 0)
        return nullptr;
    const int32_t one = 1;
    // Node classes without the field answer 8; the node is updated all the same.
    (void)node->Set_Field_Value(kSortField, &one);
    auto* nodes = static_cast<GEPtrArray*>(user);
    if (nodes->Find(node) < 0 && nodes->Add(node))
        node->Add_Ref();
    return nullptr;
}

/// The code and the log lines of a decor file that cannot be taken. Whatever kept it from the decor (missing,
/// unreadable or damaged) the load fails with 4 after "File %s not found"; a line before it says which.
int DecorFileFault(const char* name, GEStoredFile::Fault fault)
{
    switch (fault)
    {
    case GEStoredFile::Fault::Damaged:
        GELog("File %s is damaged: its content is cut short, has bytes after its end or does not hold together", name);
        break;
    case GEStoredFile::Fault::Unreadable:
        GELog("File %s cannot be read: it is not a regular file or it may not be read", name);
        break;
    case GEStoredFile::Fault::Missing:
    case GEStoredFile::Fault::None:
        break;
    }
    GELog("File %s not found", name);
    return GE_GEOMETRY_FILE_NOT_FOUND;
}

/// An omni light whose name carries flicker parameters (after a '#') joins the light manager.
void RegisterFlickeringLight(ZPX_NODE* light)
{
    const char* name = light->Get_Name();
    if (name != nullptr && std::strchr(name, '#') != nullptr)
        gGlobalLight.AddDynamicLight(light);
}
} // namespace

GEDecor::GEDecor() : GEActor(true)
{
    m_bCollisionEnabled = 0;
}

GEDecor::~GEDecor()
{
    GEReleaseWayPointGraph();
    if (m_bRegistered)
        gDecorList.Remove(this);
    for (int i = 0; i < m_UpdatedNodes.count; ++i)
        static_cast<ZPX_NODE*>(m_UpdatedNodes.items[i])->Release();
    m_UpdatedNodes.Clear();
    if (GEWorldColorOctree == &m_WorldColorOctree)
        GEWorldColorOctree = nullptr;
}

int GEDecor::LoadFile(const char* fileName, GEScene* scene, int flag)
{
    if (fileName == nullptr || std::strstr(fileName, ".dcr") == nullptr)
    {
        GELog("GEDecor::LoadFile : %s is not a decor file", fileName != nullptr ? fileName : "");
        return GE_BAD_DECOR_EXTENSION;
    }
    GEParser parser;
    if (int result = parser.Load(fileName))
    {
        GELog("GEDecor::LoadFile : cannot read %s", fileName);
        return result;
    }
    if (int result = Load(&parser, scene, flag))
    {
        GELog("GEDecor::Load failed");
        return result;
    }
    return 0;
}

void GEDecor::UpdateTextureAnimations()
{
    GEActor::UpdateTextureAnimations();
    for (int i = 0; i < m_UpdatedNodes.count; ++i)
        static_cast<ZPX_NODE*>(m_UpdatedNodes.items[i])->Update();
}

int GEDecor::Load(GEParser* parser, GEScene* scene, int flag)
{
    {
        ProfileStep step("GEActor::Load");
        if (int result = GEActor::Load(parser, scene, flag))
        {
            GELog("GEActor::Load failed");
            return result;
        }
    }
    // GEActor::Load leaves the [GEOM] value as the parser's last string.
    const std::string geometry = parser->GetLastString() != nullptr ? parser->GetLastString() : "";
    ZPX_SCENE* engineScene = scene != nullptr ? scene->GetEngineScene() : nullptr;
    const bool merged = m_pTopNode == nullptr;
    int childrenBefore = 0;
    int childrenAfter = 0;
    if (merged)
    {
        ProfileStep step("ZPX_SCENE::Merge");
        if (engineScene == nullptr)
        {
            GELog("File %s not found", geometry.c_str());
            return GE_GEOMETRY_FILE_NOT_FOUND;
        }
        childrenBefore = engineScene->Child_Count();
        GEStoredFile file;
        if (file.Open(geometry.c_str()) != 0)
            return DecorFileFault(geometry.c_str(), file.GetFault());
        if (const int result = engineScene->Merge(file.GetStorage()); result != 0)
        {
            GELog("ZPX_SCENE::Merge failed for file %s (%d)", geometry.c_str(), result);
            return DecorFileFault(geometry.c_str(), GEStoredFile::Fault::Damaged);
        }
        childrenAfter = engineScene->Child_Count();
    }
    if (merged)
    {
        ProfileStep step("GEGraph::Load");
        if (parser->GetString("[WAYPOINT]", true, false) == 0)
        {
            const std::string waypoints = parser->GetLastString() != nullptr ? parser->GetLastString() : "";
            // A graph loaded before is deleted and replaced: only overwriting the pointer would leak the old
            // graph with its waypoints, which stay registered entities. No level meets it (a level has one decor,
            // and its release deletes the graph before the next level loads).
            GEReleaseWayPointGraph();
            gWayPointGraph = new (std::nothrow) GEGraph();
            if (gWayPointGraph == nullptr)
                return 1;
            if (int result = gWayPointGraph->Load(waypoints.c_str()))
            {
                GELog("GEGraph::Load failed for filename %s", waypoints.c_str());
                return result;
            }
        }
    }
    if (merged)
    {
        ProfileStep step("ZPX_SCENE::Get_Sector");
        if (engineScene->Sector_Count() == 0)
        {
            GELog("ZPX_SCENE::Sector_Count return 0 but deccor must have sector");
            return GE_DECOR_WITHOUT_SECTOR;
        }
        ZPX_NODE* sector = engineScene->Get_Sector(0);
        if (sector == nullptr)
        {
            GELog("ZPX_SCENE::Get_Decor( 0 ) return 0 but decor must have sector");
            return GE_DECOR_WITHOUT_SECTOR;
        }
        SetTopNode(sector);
        (void)CollectTextureAnimations(sector);
        (void)GEProcessAllNodes(sector, CollectUpdatedNode, &m_UpdatedNodes);
    }
    {
        ProfileStep step("GEGlobalLight::ApplySetOnAllDynamiqueObjects");
    }
    {
        ProfileStep step("GEColor::Load");
        const int result = parser->GetString("[WORLD_COLOR]", true, false);
        if (result != 0 && result != 13)
            return result;
        if (result == 0 && merged)
        {
            const std::string colors = parser->GetLastString() != nullptr ? parser->GetLastString() : "";
            int why = 0;
            ZPX_STREAM* stream = gBigFileManager.Open(colors.c_str(), &why);
            if (stream == nullptr)
                return DecorFileFault(colors.c_str(), why == ZPX_ERROR_NOT_FOUND ? GEStoredFile::Fault::Missing
                                                                                 : GEStoredFile::Fault::Unreadable);
            const bool read = m_WorldColorOctree.Load(stream);
            gBigFileManager.Close(stream);
            // Only a file that does not start with an octree record fails the decor. A file whose root record
            // has its tag but whose records are damaged or cut short (which the plain reader would take in as
            // garbage cells and load all the same) is refused by the reader: the level loads, its characters
            // without world colours, rather than the level failing where the reader would have gone on.
            if (!read && m_WorldColorOctree.GetLastStatus() != GEColor::BadTag)
                GELog("GEDecor::Load : colour octree %s damaged (status %d), the decor goes on without world "
                      "colours",
                      colors.c_str(), int(m_WorldColorOctree.GetLastStatus()));
            else if (!read)
            {
                GELog("GEDecor::Load : colour octree %s unreadable", colors.c_str());
                return GE_BAD_WORLD_COLOR;
            }
            GEWorldColorOctree = &m_WorldColorOctree;
        }
    }
    if (engineScene != nullptr)
        engineScene->Update();
    if (merged)
    {
        ProfileStep step("GECollider::SetCollisionNode");
        gCollider.SetCollisionNode(engineScene);
    }
    if (merged)
    {
        for (int i = childrenBefore; i < childrenAfter; ++i)
            GEProcessAllNodesForId(engineScene->Get_Child(i), zpx_id::LOMN, RegisterFlickeringLight);
        ProfileStep step("GEMultiList::AddStart");
        gDecorList.AddStart(this);
    }
    return 0;
}
