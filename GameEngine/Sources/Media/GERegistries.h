// The engine's global instance lists that name lookups search, and the GEFind family.
//
// Each list is a GEMultiList whose members are the registered objects of one class (entities, actors,
// characters, objects, cameras, dummies, triggers, sounds, sound controllers, musics). A class stores its
// instances as GENamedObject pointers (the base, not the derived address) and gives its name through
// GENamedObject::GetName; classes whose searched name is not their object name (a sound is found by its
// node name) set the list's name reader. The lookups walk the list in order and answer the first member
// whose name is set and equals the argument ignoring letter case, or null.
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GENamedObject.h"

/// A class's instance list and how the lookup reads a member's name.
struct GERegistry
{
    GEMultiList list;
    /// The name a lookup compares; null reads GENamedObject::GetName.
    const char* (*nameOf)(const GENamedObject* member) = nullptr;
};

extern GERegistry GEEntityRegistry;
extern GERegistry GEActorRegistry;
extern GERegistry GEPersoRegistry;
extern GERegistry GEObjectRegistry;
extern GERegistry GECameraRegistry;
extern GERegistry GEDummyRegistry;
extern GERegistry GETriggerRegistry;
extern GERegistry GESoundRegistry;
extern GERegistry GEControllerSoundRegistry;
extern GERegistry GEMusicRegistry;

/// The first member of the registry named name (ignoring letter case), null when none or for null.
GENamedObject* GEFindInRegistry(GERegistry& registry, const char* name);

GENamedObject* GEFindEntity(const char* name);
GENamedObject* GEFindActor(const char* name);
GENamedObject* GEFindPerso(const char* name);
GENamedObject* GEFindObject(const char* name);
GENamedObject* GEFindCamera(const char* name);
GENamedObject* GEFindDummy(const char* name);
GENamedObject* GEFindTrigger(const char* name);
GENamedObject* GEFindSound(const char* name);
GENamedObject* GEFindControllerSound(const char* name);
GENamedObject* GEFindMusic(const char* name);
