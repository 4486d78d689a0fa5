// The engine world's hooks.
#include "World/GEWorldHooks.h"

#include "Foundation/GEEngineHooks.h"
#include "World/GEAnimatedValue.h"
#include "World/GEController.h"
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
    GEInstallControllerHooks();
}
