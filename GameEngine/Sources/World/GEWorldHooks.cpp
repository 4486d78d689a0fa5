// The engine world's hooks.
#include "World/GEWorldHooks.h"

#include "Foundation/GEEngineHooks.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "World/GEAnimatedValue.h"
#include "World/GECharacter.h"
#include "World/GECollider.h"
#include "World/GEController.h"
#include "World/GEDamageSphere.h"
#include "World/GEDecor.h"
#include "World/GEEntityPointer.h"
#include "World/GEGlobalLight.h"
#include "World/GEObject.h"
#include "World/GETrigger.h"

namespace
{
ZPX_CLASS_INFO* EntityPointerClass()
{
    return &GEEntityPointer::s_ClassInfo;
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

/// The actors' pass, in actor-list order: a decor animates its textures; a character or an object whose
/// scene renders runs its automate (a failure ends the pass), its fall, its collision, its texture
/// animations and its matrix; other actors get nothing.
int HandleActors()
{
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
        actor->UpdateMatrix();
    }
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
    GEInstallControllerHooks();
}
