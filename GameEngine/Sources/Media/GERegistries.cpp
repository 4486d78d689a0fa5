// The global instance lists and the lookups by name.
#include "Media/GERegistries.h"

#include <strings.h>

// Keeps one instance list for each kind of engine object and finds members by name. The GEFind
// functions differ only in the list they hand to GEFindInRegistry, which does the walk and the
// comparison. The lists store untyped pointers, so whoever registers an object must add its
// GENamedObject address.
GERegistry GEEntityRegistry;
GERegistry GEActorRegistry;
GERegistry GEPersoRegistry;
GERegistry GEObjectRegistry;
GERegistry GECameraRegistry;
GERegistry GEDummyRegistry;
GERegistry GETriggerRegistry;
GERegistry GESoundRegistry;
GERegistry GEControllerSoundRegistry;
GERegistry GEMusicRegistry;

GENamedObject* GEFindInRegistry(GERegistry& registry, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // A view over the list: the walk leaves the list's own cursors alone.
    GEMultiList view(registry.list);
    while (void* data = view.GetNext())
    {
        // This cast from an untyped pointer is only right if the GENamedObject base address was
        // stored; an object with several bases may have another address for its derived type.
        auto* member = static_cast<GENamedObject*>(data);
        const char* own = registry.nameOf != nullptr ? registry.nameOf(member) : member->GetName();
        // Members without a name are passed over. When two names differ only in letter case, the
        // one nearer the front of the list wins.
        if (own != nullptr && strcasecmp(own, name) == 0)
            return member;
    }
    return nullptr;
}

GENamedObject* GEFindEntity(const char* name)
{
    return GEFindInRegistry(GEEntityRegistry, name);
}

GENamedObject* GEFindActor(const char* name)
{
    return GEFindInRegistry(GEActorRegistry, name);
}

GENamedObject* GEFindPerso(const char* name)
{
    return GEFindInRegistry(GEPersoRegistry, name);
}

GENamedObject* GEFindObject(const char* name)
{
    return GEFindInRegistry(GEObjectRegistry, name);
}

GENamedObject* GEFindCamera(const char* name)
{
    return GEFindInRegistry(GECameraRegistry, name);
}

GENamedObject* GEFindDummy(const char* name)
{
    return GEFindInRegistry(GEDummyRegistry, name);
}

GENamedObject* GEFindTrigger(const char* name)
{
    return GEFindInRegistry(GETriggerRegistry, name);
}

GENamedObject* GEFindSound(const char* name)
{
    return GEFindInRegistry(GESoundRegistry, name);
}

GENamedObject* GEFindControllerSound(const char* name)
{
    return GEFindInRegistry(GEControllerSoundRegistry, name);
}

GENamedObject* GEFindMusic(const char* name)
{
    return GEFindInRegistry(GEMusicRegistry, name);
}
