// Small helpers of the interface's 3D objects: loading a world object into a scene, and reading and setting
// its position (the top node's translation; interface objects do not collide, so no radius offset applies).
#pragma once

#include <memory>

class GEScene;
class KObject;

namespace kinterface
{
/// A new world object (registered when asked) loaded from file into scene; its load code and a log line
/// "KObject::Load failed with file %s" on failure (the object is then freed and *out left empty).
int LoadObject(const char* file, GEScene* scene, bool registered, std::unique_ptr<KObject>* out);
/// Loads file into an existing object.
int LoadInto(KObject* object, const char* file, GEScene* scene);
void SetPosition(KObject* object, float x, float y, float z);
void GetPosition(const KObject* object, float out[3]);
} // namespace kinterface
