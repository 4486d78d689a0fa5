/*
 * Loads world objects for the interface and places them by writing m_Position and updating the
 * matrix; LoadObject makes the object and leaves the loading to LoadInto.
 */
#include "interface/KInterfaceObjects.h"

#include "Foundation/GELog.h"
#include "level/KObject.h"

namespace kinterface
{
int LoadInto(KObject* object, const char* file, GEScene* scene)
{
    if (int result = object->Load(file, scene, 0))
    {
        GELog("KObject::Load failed with file %s", file);
        return result;
    }
    // Interface objects stand where they are put: no collision radius under them, no world colour.
    object->m_bCollisionEnabled = 0;
    object->m_bWorldColorLighting = 0;
    object->m_bRebuildMatrix = 1;
    object->UpdateMatrix();
    return 0;
}

int LoadObject(const char* file, GEScene* scene, bool registered, std::unique_ptr<KObject>* out)
{
    // The local pointer owns the object until the load succeeds, so an early return frees it and
    // *out keeps whatever it held before.
    auto object = std::make_unique<KObject>(registered);
    if (int result = LoadInto(object.get(), file, scene))
        return result;
    *out = std::move(object);
    return 0;
}

void SetPosition(KObject* object, float x, float y, float z)
{
    if (object == nullptr)
        return;
    object->m_Position[0] = x;
    object->m_Position[1] = y;
    object->m_Position[2] = z;
    object->UpdateMatrix();
}

void GetPosition(const KObject* object, float out[3])
{
    // A null object reads as the origin.
    for (int k = 0; k < 3; ++k)
        out[k] = object != nullptr ? object->m_Position[k] : 0.0f;
}
} // namespace kinterface
