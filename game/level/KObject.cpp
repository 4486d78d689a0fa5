#include "level/KObject.h"

#include "Foundation/GESaveLoad.h"

#include <strings.h>

GEMultiList gKObjectList;

KObject::KObject(bool registered) : GEObject(registered), m_bInWorldList(registered)
{
    if (m_bInWorldList)
        gKObjectList.AddEnd(this);
}

KObject::~KObject()
{
    if (m_bInWorldList)
        gKObjectList.Remove(this);
    delete m_pStack;
}

int KObject::LoadFromParser(GEParser* parser, GEScene* scene, const char* /*fileName*/, int flag)
{
    return GEObject::Load(parser, scene, flag, reinterpret_cast<void*>(1));
}

KObject* KFindObject(const char* name)
{
    if (name == nullptr)
        return nullptr;
    KObject* found = nullptr;
    GEForEachFromHead(gKObjectList,
                      [&](void* data)
                      {
                          auto* object = static_cast<KObject*>(data);
                          if (object->GetName() != nullptr && strcasecmp(object->GetName(), name) == 0)
                          {
                              found = object;
                              return 1;
                          }
                          return 0;
                      });
    return found;
}
