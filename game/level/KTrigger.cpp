/*
 * Looks up engine triggers by name, the cast turning non-game ones into null.
 */
#include "level/KTrigger.h"

#include "Media/GERegistries.h"

KTrigger* KFindTrigger(const char* name)
{
    return dynamic_cast<KTrigger*>(GEFindTrigger(name));
}
