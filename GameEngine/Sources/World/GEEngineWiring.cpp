// The engine layer's wiring point.
#include "World/GEEngineWiring.h"

#include "Media/GEMediaHooks.h"
#include "World/GEWorldHooks.h"

void GEWireEngine()
{
    GEInstallMediaAreaHooks();
    GEInstallWorldHooks();
}
