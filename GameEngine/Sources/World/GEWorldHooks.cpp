// The engine world's hooks.
#include "World/GEWorldHooks.h"

#include "Foundation/GEEngineHooks.h"
#include "Foundation/GELog.h"
#include "Foundation/GETimer.h"
#include "Media/GEFont.h"
#include "Media/GEMouse.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "World/GEActorLighting.h"
#include "World/GEAnimatedValue.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GECharacter.h"
#include "World/GECollider.h"
#include "World/GEController.h"
#include "World/GEDamageSphere.h"
#include "World/GEDecor.h"
#include "World/GEEntityPointer.h"
#include "World/GEGeometryCache.h"
#include "World/GEGlobalLight.h"
#include "World/GEMeshPieceList.h"
#include "World/GEObject.h"
#include "World/GETrigger.h"
#include "zpx/scene.h"

#include <numbers>

namespace
{
ZPX_CLASS_INFO* EntityPointerClass()
{
    return &GEEntityPointer::Class_Info;
}

/// Calls visit on every character, then every object (registered actors), through views of the lists.
template <class Visit> void ForCharactersAndObjects(Visit&& visit)
{
    for (GERegistry* registry : {&GEPersoRegistry, &GEObjectRegistry})
    {
        GEMultiList view(registry->list);
        while (void* data = view.GetNext())
            visit(static_cast<GEActor*>(static_cast<GENamedObject*>(data)));
    }
}

/// Calls visit on every registered actor, through a view of the list.
template <class Visit> void ForEveryActor(Visit&& visit)
{
    GEMultiList view(GEActorRegistry.list);
    while (void* data = view.GetNext())
        visit(static_cast<GEActor*>(static_cast<GENamedObject*>(data)));
}

void ClearAnimationAppliedFlags()
{
    ForEveryActor([](GEActor* actor) { actor->m_bPosed = 0; });
}

/// Orders live for one frame: whatever the controllers and the game queued is gone before the next one.
void ClearOrderLists()
{
    ForCharactersAndObjects([](GEActor* actor) { actor->ClearOrders(); });
}

/// After a re-initialisation the actors let go of the geometry copies they kept for cloning, and rebuild
/// their matrices from their (restored) positions and angles.
void ResetActorsAfterReinitialize()
{
    ForEveryActor(
        [](GEActor* actor)
        {
            if (actor->m_pTopNodeCopy != nullptr)
                actor->m_pTopNodeCopy->Release();
            actor->m_pTopNodeCopy = nullptr;
            if (actor->m_pLightSetCopy != nullptr)
                actor->m_pLightSetCopy->Release();
            actor->m_pLightSetCopy = nullptr;
            actor->m_bRebuildMatrix = 1;
        });
}

/// The start of play: every actor's footstep nodes lose their collision, then every actor initialises (the
/// first failure is returned); then the children of each registered scene's "$$SHADOW$$" node, from the last
/// to the first, become shadow casters.
int InitializeWorld()
{
    ForEveryActor([](GEActor* actor) { actor->ResetFootstepNodes(); });
    int failure = 0;
    ForEveryActor(
        [&failure](GEActor* actor)
        {
            if (failure != 0)
                return;
            failure = actor->OnInitialize(actor->m_pOwner);
            if (failure != 0)
                GELog("GEActor::OnInitialize failed");
        });
    if (failure != 0)
        return failure;
    GEMultiList view(GESceneList);
    while (void* data = view.GetNext())
    {
        ZPX_SCENE* engineScene = static_cast<GEScene*>(data)->GetEngineScene();
        ZPX_NODE* shadows = engineScene != nullptr ? engineScene->Find_Child("$$SHADOW$$") : nullptr;
        if (shadows == nullptr)
            continue;
        // A re-initialisation finds the casters registered already (109): they stay as they are.
        for (int i = shadows->Child_Count() - 1; i >= 0; --i)
            (void)GEAddShadowCasterNode(shadows->Get_Child(i));
    }
    return 0;
}

/// The dummies' walk has no step of its own.
int HandleDummys()
{
    GEMultiList view(GEDummyRegistry.list);
    while (view.GetNext() != nullptr)
    {
    }
    return 0;
}

/// The mouse looks around with a free camera: the horizontal delta turns its first angle, the vertical one
/// its second, by delta x pi / 64 each; a delta used is zeroed.
void TurnCameraByLook()
{
    GEMultiListNode* head = GESceneList.GetHead();
    GECamera* camera = head != nullptr ? static_cast<GEScene*>(head->data)->GetCurrentCamera() : nullptr;
    if (camera == nullptr || camera->GetType() != GE_CAMERA_FREE)
        return;
    constexpr float kStep = std::numbers::pi_v<float> / 64.0f;
    if (GEGlobalMouse.lookDeltaX != 0.0f)
    {
        camera->m_Angles[0] += GEGlobalMouse.lookDeltaX * kStep;
        GEGlobalMouse.lookDeltaX = 0.0f;
    }
    if (GEGlobalMouse.lookDeltaY != 0.0f)
    {
        camera->m_Angles[1] += GEGlobalMouse.lookDeltaY * kStep;
        GEGlobalMouse.lookDeltaY = 0.0f;
    }
}

/// The first step of the world release: every actor is deleted (each leaves its lists, the geometry cache
/// and, for a decor, the waypoint graph and the colour octree). What pointed into the level's nodes goes
/// with them: the collider's level node and collision scene, and the collected mesh pieces.
int ReleaseActors()
{
    while (GEMultiListNode* head = GEActorRegistry.list.GetHead())
    {
        delete static_cast<GEActor*>(static_cast<GENamedObject*>(head->data));
        if (GEActorRegistry.list.GetHead() == head)
            GEActorRegistry.list.RemoveStart(); // an actor that did not leave the list by itself
    }
    gCollider.SetCollisionScene(nullptr);
    gCollider.SetCollisionNode(nullptr);
    gMeshPieceList.Clear();
    return 0;
}

int ReleaseGeometryCache()
{
    GEGeometryCache::Clear();
    return 0;
}

/// Lists whose members belong to others: emptied, the members left alone.
int ReleaseLists()
{
    GEFontList.RemoveAll();
    gDealingSphereList.RemoveAll();
    gTakingSphereList.RemoveAll();
    gDamageSphereList.RemoveAll();
    return 0;
}

int ReleaseAutomates()
{
    GEReleaseAutomates();
    return 0;
}

int UpdateCollisions()
{
    ForCharactersAndObjects([](GEActor* actor) { actor->UpdateCollision(); });
    return 0;
}

void CopyPreviousPositions()
{
    ForCharactersAndObjects(
        [](GEActor* actor)
        {
            for (int k = 0; k < 3; ++k)
                actor->m_PrevPosition[k] = actor->m_Position[k];
        });
}

int HandleAllLights()
{
    return gGlobalLight.HandleAllLights();
}

int ReleaseLights()
{
    gGlobalLight.Release();
    return 0;
}

int ReleaseShadowCasters()
{
    GEReleaseShadowCasters();
    return 0;
}

/// The actors' pass, in actor-list order: a decor animates its textures; a character or an object whose
/// scene renders runs its automate (a failure ends the pass), its fall, its collision, its texture
/// animations and its matrix; other actors get nothing.
int HandleActors()
{
    // The pass's profile: the actors' matrices (their yaw, pitch and roll), their own lights and the colour
    // octree, in seconds.
    float matrixSeconds = 0.0f;
    GEOctreeSeconds = GEShadowSeconds = 0.0f;
    GEMultiList view(GEActorRegistry.list);
    while (void* data = view.GetNext())
    {
        auto* actor = static_cast<GEActor*>(static_cast<GENamedObject*>(data));
        const GEClassInfo* record = actor->GetClassInfo();
        if (GEClassIsKindOf(record, &GEDecor::s_ClassInfo))
        {
            actor->UpdateTextureAnimations();
            continue;
        }
        if (!GEClassIsKindOf(record, &GEPerso::s_ClassInfo) && !GEClassIsKindOf(record, &GEObject::s_ClassInfo))
            continue;
        if (actor->m_pOwner == nullptr || !actor->m_pOwner->IsRenderEnabled())
            continue;
        if (int result = actor->HandleAutomate())
            return result;
        actor->UpdateFall();
        actor->UpdateCollision();
        actor->UpdateTextureAnimations();
        GETimer matrixTimer;
        matrixTimer.Start();
        actor->UpdateMatrix();
        matrixSeconds += matrixTimer.GetElapsedNow(false);
    }
    GELog("%01.4f %s", double(matrixSeconds), "YPR time");
    GELog("%01.4f %s", double(GEShadowSeconds), "Shadow time");
    GELog("%01.4f %s", double(GEOctreeSeconds), "Octree time");
    return 0;
}
} // namespace

void GEInstallWorldHooks()
{
    gEngineHooks.EntityPointerClass = EntityPointerClass;
    gEngineHooks.UpdateAnimatedValues = GEUpdateAnimatedValues;
    gEngineHooks.ResetCollisionStatistics = GEResetCollisionStatistics;
    gEngineHooks.HandleCombat = GEHandleCombat;
    gEngineHooks.StoreDamageSpherePositions = GEStoreDamageSpherePositions;
    gEngineHooks.UpdateCollisions = UpdateCollisions;
    gEngineHooks.CopyPreviousPositions = CopyPreviousPositions;
    gEngineHooks.HandleAllLights = HandleAllLights;
    gEngineHooks.HandleActors = HandleActors;
    gEngineHooks.UpdateTriggers = GEUpdateAllTriggers;
    gEngineHooks.HandleCameras = GEHandleCameras;
    gEngineHooks.ClearAnimationAppliedFlags = ClearAnimationAppliedFlags;
    gEngineHooks.ClearOrderLists = ClearOrderLists;
    gEngineHooks.ResetActorsAfterReinitialize = ResetActorsAfterReinitialize;
    gEngineHooks.InitializeWorld = InitializeWorld;
    gEngineHooks.HandleDummys = HandleDummys;
    gEngineHooks.TurnCameraByLook = TurnCameraByLook;
    if (!GEAddReleaseWorldStep(ReleaseActors, GE_RELEASE_RANK_ACTORS) ||
        !GEAddReleaseWorldStep(ReleaseGeometryCache, GE_RELEASE_RANK_GEOMETRY_CACHE) ||
        !GEAddReleaseWorldStep(ReleaseLights, GE_RELEASE_RANK_LIGHTS) ||
        !GEAddReleaseWorldStep(ReleaseLists, GE_RELEASE_RANK_LISTS) ||
        !GEAddReleaseWorldStep(ReleaseAutomates, GE_RELEASE_RANK_AUTOMATES) ||
        !GEAddReleaseWorldStep(ReleaseShadowCasters, GE_RELEASE_RANK_SHADOW_CASTERS))
        GELog("GEInstallWorldHooks: no room for the world's release steps");
    GEInstallControllerHooks();
}
