// The engine world's hooks.
#include "World/GEWorldHooks.h"

#include "Foundation/GEEngineHooks.h"
#include "World/GEAnimatedValue.h"
#include "World/GECollider.h"
#include "World/GEDamageSphere.h"
#include "World/GEEntityPointer.h"

namespace
{
ZPX_CLASS_INFO* EntityPointerClass()
{
    return &GEEntityPointer::s_ClassInfo;
}
} // namespace

void GEInstallWorldHooks()
{
    gEngineHooks.EntityPointerClass = EntityPointerClass;
    gEngineHooks.UpdateAnimatedValues = GEUpdateAnimatedValues;
    gEngineHooks.ResetCollisionStatistics = GEResetCollisionStatistics;
    gEngineHooks.HandleCombat = GEHandleCombat;
    gEngineHooks.StoreDamageSpherePositions = GEStoreDamageSpherePositions;
}
