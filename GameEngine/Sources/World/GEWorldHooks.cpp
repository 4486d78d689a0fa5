// The engine world's hooks.
#include "World/GEWorldHooks.h"

#include "Foundation/GEEngineHooks.h"
#include "Media/GERegistries.h"
#include "World/GEActor.h"
#include "World/GEAnimatedValue.h"
#include "World/GECollider.h"
#include "World/GEController.h"
#include "World/GEDamageSphere.h"
#include "World/GEEntityPointer.h"
#include "World/GEGlobalLight.h"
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
    gEngineHooks.UpdateTriggers = GEUpdateAllTriggers;
    GEInstallControllerHooks();
}
