// GEGeometryCache: which actor loaded which geometry file, so that further actors of the same file clone
// its kept nodes instead of reading the file again. Entries {file name copy, actor}, newest first.
#pragma once

class GEActor;

namespace GEGeometryCache
{
/// The actor stored under the file name (ignoring case), or null.
GEActor* Find(const char* fileName);
/// Stores a copy of the name with the actor at the front.
void Add(const char* fileName, GEActor* actor);
/// Forgets every entry of the actor (an actor whose load failed, or that goes away).
void Remove(GEActor* actor);
/// Frees every entry.
void Clear();
} // namespace GEGeometryCache
