// GEObject: the object loader, the prune wrap, the ambient light and the placement.
#include "World/GEObject.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GETimer.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GEStoredFile.h"
#include "World/GEAutomate.h"
#include "World/GEEntityPointer.h"
#include "World/GEGeometryCache.h"
#include "World/GEStringHolder.h"
#include "zpx/anim.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstring>
#include <memory>

const GEClassInfo GEObject::s_ClassInfo = {"GEObject", &GEActor::s_ClassInfo};

namespace
{
constexpr int kKeyNotFound = 13; // the parser's code for an absent key

ZPX_NODE* RootOf(GEScene* scene)
{
    return scene != nullptr ? reinterpret_cast<ZPX_NODE*>(scene->GetEngineScene()) : nullptr;
}

bool HasKind(ZPX_NODE* node, ZPX_ID id)
{
    if (node->Is_Kind_Of(id))
        return true;
    for (int i = 0; i < node->Plug_Count(); ++i)
    {
        ZPX_PLUG* plug = node->Get_Plug(i);
        if (plug != nullptr && plug->Object != nullptr && plug->Object->Is_Kind_Of(id))
            return true;
    }
    return false;
}

ZPX_NODE* ClearReceiveShadow(ZPX_NODE* node, void* user)
{
    (void)GEObject::DontReceiveShadow(node, user);
    return nullptr;
}

/// Reads an optional bool: 13 (missing) leaves the value as it is; other failures are returned.
int ReadOptionalBool(GEParser& parser, const char* key, uint8_t& value)
{
    uint8_t read = value;
    const int result = parser.GetBool(key, &read, true);
    if (result == kKeyNotFound)
        return 0;
    if (result == 0)
        value = read;
    return result;
}
} // namespace

GEObject::GEObject(bool registered) : GEActor(registered)
{
    // An object neither falls nor collides until its file asks for it ("[COLLIDE]"): objects made by the game
    // itself (carried, shown in the interface or the aiming view) hang where they are put.
    m_bCollisionEnabled = 0;
    m_bCollided = 0;
}

GEObject::~GEObject()
{
    // The object leaves the list when it joined it (at its first load), whatever its register flag: an
    // unregistered object that was loaded would otherwise stay on the list after its destruction, a dangling
    // entry that the game's object lookups would then read.
    if (m_bInObjectList)
        GEObjectRegistry.list.Remove(static_cast<GENamedObject*>(this));
}

int GEObject::DontReceiveShadow(ZPX_NODE* node, void*)
{
    if (node != nullptr)
        (void)node->Clear_Flags(0x200); // a plain flag word: the core always takes it
    return 0;
}

bool GEObject::ContainsMesh(ZPX_NODE* node)
{
    if (node == nullptr)
        return false;
    if (node->Is_Kind_Of(zpx_id::MESH))
        return true;
    for (int i = node->Child_Count() - 1; i >= 0; --i)
        if (ContainsMesh(node->Get_Child(i)))
            return true;
    return false;
}

int GEObject::Load(GEParser* parser, GEScene* scene, int flag)
{
    return Load(parser, scene, flag, reinterpret_cast<void*>(1));
}

int GEObject::Load(const char* fileName, GEScene* scene, int flag)
{
    return Load(fileName, scene, flag, reinterpret_cast<void*>(1));
}

int GEObject::Load(const char* fileName, GEScene* scene, int flag, void* extra)
{
    if (fileName == nullptr || std::strstr(fileName, ".obj") == nullptr)
    {
        GELog("Wrong object file extension. It must be .OBJ");
        return GE_WRONG_OBJECT_EXTENSION;
    }
    GEParser parser;
    if (int result = parser.Load(fileName))
    {
        GELog("GEObject::Load failed for file %s", fileName);
        return result;
    }
    if (int result = Load(&parser, scene, flag, extra))
    {
        GELog("GEObject::Load failed for file %s", fileName);
        return result;
    }
    return 0;
}

int GEObject::TakeGeometry(const char* file, GEScene* scene, int flag)
{
    ZPX_NODE* root = RootOf(scene);
    if (root == nullptr || GEKernel == nullptr)
        return GE_OBJECT_MERGE_FAILED;
    const int count0 = root->Child_Count();
    GEActor* cached = flag == 1 ? GEGeometryCache::Find(file) : nullptr;
    bool cloned = false;
    // Only an actor that still holds its copies can lend them (they are dropped at the start of play): a
    // clone of nothing would leave this object without geometry, so the file is merged again instead.
    if (cached != nullptr && cached != this && cached->m_pTopNodeCopy != nullptr)
    {
        if (int result = CloneGeometry(cached))
            return result;
        SetTopNode(nullptr); // the walk below takes the clone as the new root child
        cloned = true;
    }
    else
    {
        GEStoredFile stored;
        int result = stored.Open(file);
        if (result == GE_GEOMETRY_FILE_NOT_FOUND)
        {
            GELog("GEBigFileManager::Open failed for file %s", file);
            return GE_GEOMETRY_FILE_NOT_FOUND;
        }
        if (result != 0)
        {
            GELog("ZPX_STORAGE::Open failed for file %s", file);
            return GE_OBJECT_MERGE_FAILED;
        }
        if (scene->GetEngineScene()->Merge(stored.GetStorage()) != 0)
        {
            GELog("ZPX_SCENE::Merge failed for file %s", file);
            return GE_OBJECT_MERGE_FAILED;
        }
        // A clock the file brought becomes one of the scene's controls when its range runs (two different
        // values), so that it keeps running; either way it leaves the scene's own clock slot.
        ZPX_SCENE* engineScene = scene->GetEngineScene();
        if (ZPX_REFERENCE* clock = engineScene->Get_Animation())
        {
            if (clock->Is_Kind_Of(zpx_id::ATIM))
            {
                float first = 0.0f, last = 0.0f;
                static_cast<ZPX_ANIMATION*>(clock)->Get_Range(&first, &last);
                if (first != last && engineScene->Add_Control(clock, 0) != 0)
                    GELog("ZPXC_DYNAMIC::Add_Control failed for the clock of file %s", file);
            }
            if (engineScene->Set_Animation(nullptr) != 0)
                GELog("ZPX_SCENE::Set_Animation failed for file %s", file);
        }
        if (flag == 1)
            GEGeometryCache::Add(file, this);
    }

    // The nodes the file added, from the last: lights are kept apart, cameras stay in the scene.
    int nodes = 0;
    int lights = cloned && m_pAmbientLight != nullptr ? 1 : 0;
    for (int i = root->Child_Count() - 1; i >= count0; --i)
    {
        ZPX_NODE* child = root->Get_Child(i);
        if (child == nullptr)
            continue;
        if (HasKind(child, zpx_id::LAMB))
        {
            ++lights;
            child->Add_Ref();
            if (m_pAmbientLight != nullptr)
                m_pAmbientLight->Release();
            m_pAmbientLight = child;
            (void)child->Detach(); // the reference just taken keeps it
        }
        else if (HasKind(child, zpx_id::CAME))
            continue;
        else
        {
            ++nodes;
            SetTopNode(child);
        }
    }
    if (nodes != 1)
    {
        // What was built stays: the merged nodes in the scene, the object holding the last one it took.
        GELog("GEObject must have a unique node at top of hierarchy");
        return GE_NO_UNIQUE_TOP_NODE;
    }
    if (m_pTopNode == nullptr)
    {
        GELog("GEObject has not a hierarchical father");
        return GE_NO_TOP_NODE;
    }

    ZPX_LIGHT_SET* set = nullptr;
    if (int result = CheckAllMeshesLightset(m_pTopNode, &set))
    {
        GELog("GEProcessAllNodesForId failed for type ZPX_MESH_CLASS_ID and callback CheckMeshesLightset");
        return result;
    }
    if (set != nullptr && !cloned)
    {
        if (m_pLightSet != nullptr && m_bLightsOwned)
            m_pLightSet->Release();
        m_pLightSet = set; // the meshes hold it
        m_bLightsOwned = 0;
    }
    if (m_pTopNodeCopy == nullptr)
        if ((m_pTopNodeCopy = GEKernel->Clone(m_pTopNode)) != nullptr)
            m_pTopNodeCopy->Add_Ref();
    if (m_pLightSetCopy == nullptr && m_pLightSet != nullptr)
        if ((m_pLightSetCopy = GEKernel->Clone(m_pLightSet)) != nullptr)
            m_pLightSetCopy->Add_Ref();
    return TakeLights(lights);
}

int GEObject::TakeLights(int lightCount)
{
    if (!m_bWorldColorLighting)
        return 0;
    if (lightCount > 1)
    {
        GELog("GEObject has more than one ambient!!!!!");
        return GE_AMBIENT_COUNT;
    }
    if (lightCount == 1)
        return 0;
    ZPX_REFERENCE* light = GEKernel->Create_Object(zpx_id::LAMB);
    ZPX_REFERENCE* set = GEKernel->Create_Object(zpx_id::LSET);
    if (light == nullptr || set == nullptr || !light->Is_Kind_Of(zpx_id::BNOD) || !set->Is_Kind_Of(zpx_id::LSET))
    {
        for (ZPX_REFERENCE* made : {light, set})
            if (made != nullptr)
            {
                made->Add_Ref();
                made->Release();
            }
        GELog("ZPX_KERNEL::Create_Object failed for the ambient light");
        return GE_ENGINE_INTERNAL_ERROR;
    }
    light->Add_Ref();
    set->Add_Ref();
    (void)static_cast<ZPX_NODE*>(light)->Set_Name("AMBIENT");
    auto* lights = static_cast<ZPX_LIGHT_SET*>(set);
    (void)lights->Add_Light(static_cast<ZPX_NODE*>(light));
    if (m_pAmbientLight != nullptr)
        m_pAmbientLight->Release();
    m_pAmbientLight = static_cast<ZPX_NODE*>(light);
    if (m_pLightSet != nullptr && m_bLightsOwned)
        m_pLightSet->Release();
    m_pLightSet = set;
    m_bLightsOwned = 1;
    // The set lights the node and its top-level meshes.
    auto bind = [lights](ZPX_NODE* node)
    {
        if (node != nullptr && node->Is_Kind_Of(zpx_id::MESH))
            (void)static_cast<ZPX_MESH*>(node)->Set_Light_Set(lights);
    };
    bind(m_pTopNode);
    for (int i = 0; i < m_pTopNode->Child_Count(); ++i)
        bind(m_pTopNode->Get_Child(i));
    return 0;
}

int GEObject::WrapInPrune(GEScene* scene)
{
    ZPX_NODE* node = m_pTopNode;
    if (node->Is_Kind_Of(zpx_id::PRUN))
    {
        node->Update();
        (void)static_cast<ZPX_PRUNE*>(node)->Refresh(); // an empty prune keeps a null sphere
    }
    else if (!node->Is_Kind_Of(zpx_id::MESH) && ContainsMesh(node))
    {
        ZPX_REFERENCE* made = GEKernel->Create_Object(zpx_id::PRUN);
        if (made == nullptr || !made->Is_Kind_Of(zpx_id::PRUN))
        {
            GELog("ZPX_KERNEL::Create_Object failed for class PRUN");
            return GE_ENGINE_INTERNAL_ERROR;
        }
        made->Add_Ref();
        auto* prune = static_cast<ZPX_PRUNE*>(made);
        (void)prune->Set_Name(node->Get_Name());
        (void)prune->Set_Local_Matrix(node->Get_Local_Matrix());
        if (node->Is_Visible())
            prune->Show();
        else
            prune->Hide();
        while (node->Child_Count() > 0)
        {
            ZPX_NODE* child = node->Get_Child(0);
            if (child == nullptr || child->Set_Parent(prune) != 0)
                break; // a child that will not move stays with the old node
        }
        if (ZPX_NODE* parent = node->Get_Parent())
            (void)prune->Set_Parent(parent);
        prune->Update();
        (void)prune->Refresh();
        if (node->Get_Parent() != nullptr)
            (void)node->Detach(); // our reference keeps it until SetTopNode lets it go
        SetTopNode(prune);
        prune->Release();
    }
    if (scene != nullptr)
        (void)scene->Update();
    return GEAttachEntityPointers(m_pTopNode, this);
}

int GEObject::Load(GEParser* parser, GEScene* scene, int flag, void* extra)
{
    if (parser == nullptr)
        return GE_NOT_IMPLEMENTED;
    GELogFile("c:\\profile.log", "%sStart GEObject::Load", "");
    GETimer loadTimer;
    loadTimer.Start();
    if (int result = GEActor::Load(parser, scene, flag))
    {
        GELog("GEActor::Load failed");
        return result;
    }
    const char* last = parser->GetLastString();
    std::unique_ptr<char[]> geometry(GECopyText(last != nullptr ? last : ""));
    if (int result = ReadOptionalBool(*parser, "[RECEIVE_OCTREE]", m_bWorldColorLighting))
        return result;
    uint8_t receive = 0; // a file without the key receives no shadow, on every load
    if (int result = ReadOptionalBool(*parser, "[RECEIVE_SHADOW]", receive))
        return result;
    m_bReceiveShadow = receive != 0;

    const bool first = m_pTopNode == nullptr;
    if (first)
    {
        if (int result = TakeGeometry(geometry.get(), scene, flag))
            return result;
        if (int result = WrapInPrune(scene))
            return result;
    }

    if (!m_bReceiveShadow)
        GEProcessAllNodes(m_pTopNode, ClearReceiveShadow, nullptr);

    if (int result = InitializeAutomate(*parser, static_cast<int>(reinterpret_cast<intptr_t>(extra))))
    {
        GELog("GEActor::InitializeAutomate failed");
        return result;
    }

    if (first)
    {
        if (m_pTopNode->Is_Kind_Of(zpx_id::PRUN))
        {
            (void)m_pTopNode->Set_Flags(0x10);
            m_bAnimationCallbackSet = 1;
            (void)static_cast<ZPX_PRUNE*>(m_pTopNode)->Set_Draw_Callback(GEActor::ApplyAnimation, this);
        }
        else
        {
            GELogFile("c:\\notpruned.log", "GEObject::%s not pruned", geometry.get());
            m_bAnimationCallbackSet = 0;
        }
        char* songs = nullptr;
        if (parser->GetString("[SONGS]", &songs, true, false) == 0)
        {
            std::unique_ptr<char[]> owned(songs);
            if (int result = LoadSongs(songs))
            {
                GELog("GEActor::LoadSongs failed for song %s", songs);
                return result;
            }
        }
        (void)CollectTextureAnimations(m_pTopNode); // always 0
    }
    if (scene != nullptr)
        (void)scene->Update();

    // Placement: the node's translation moves into the pivot offset, its rotation into the initial angles.
    const ZPX_MATRIX loaded = *m_pTopNode->Get_Local_Matrix();
    m_pNodeMatrix = m_pTopNode->Begin_Matrix_Edit();
    for (int k = 0; k < 3; ++k)
        m_Position[k] = m_PrevPosition[k] = m_Angles[k] = 0.0f;
    m_pNodeMatrix->Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 0.0f, 1.0f));
    (void)m_pTopNode->End_Matrix_Edit();
    if (first)
    {
        // A later load (a restart) finds the node's translation written by the actor's updates, its position
        // in the level: taken again as the pivot offset, it would place the object off its start dummy by
        // that much (the level loader puts it at the dummy minus the pivot). The placement the file gave
        // stays the one of the first load.
        m_Spare[0] = loaded.m[12];
        m_Spare[1] = loaded.m[13];
        m_Spare[2] = loaded.m[14];
        loaded.Get_Euler(m_LoadedAngles[0], m_LoadedAngles[1], m_LoadedAngles[2]);
    }

    float radius = m_fCollisionRadius;
    const int read = parser->GetFloat("[COLLISION_SPHERE_RAYON]", &radius, true);
    if (read == 0)
        m_fCollisionRadius = radius;
    else if (read != kKeyNotFound)
    {
        GELog("GEParser::GetFloat failed for key [COLLISION_SPHERE_RAYON]");
        return read;
    }

    if (first && !m_bInObjectList)
    {
        GEObjectRegistry.list.AddEnd(static_cast<GENamedObject*>(this));
        m_bInObjectList = true;
    }
    GELogFile("c:\\profile.log", "%s%08.2f : GEObjects::Load %s", "", double(loadTimer.GetElapsedNow(false)),
              GetLogName());
    return 0;
}
