// GEGeometryCache: which actor loaded a geometry file, so later actors of the same file clone that actor's
// kept copies instead of reading the file again. Entries {copy of the file name, actor}, newest first, on one
// global list.
//
// An entry must not hand out what is gone: Find passes over an actor that no longer keeps its top-node copy
// (released at its start of play), and a dying actor leaves the cache through Remove, so a later Find never
// hands out an actor with nothing to clone.
#pragma once

class GEActor;

class GEGeometryCache
{
public:
    /// The actor stored under the file name (letter case ignored) that still keeps its top-node copy, or null.
    static GEActor* Find(const char* fileName);
    /// Stores a copy of the name with the actor at the front.
    static void Add(const char* fileName, GEActor* actor);
    /// Takes every entry of the actor out.
    static void Remove(GEActor* actor);
    /// Frees every entry.
    static void Clear();
    static int GetCount();
};
