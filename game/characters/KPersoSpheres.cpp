// KPerso: the damage spheres of a character, and the pairs the hero's fight callbacks receive.
#include "Foundation/GESaveLoad.h"
#include "World/GEDamageSphere.h"
#include "characters/KDamageSpherePair.h"
#include "characters/KPerso.h"
#include "zpx/node.h"

#include <cstring>

// Keeps the program-wide list of damage sphere pairs, which each pair joins and leaves by its own
// constructor and destructor, and finds or switches a character's damage spheres. A sphere is
// found by the name of its node but switched by its type. All three walks over mDamageSpheres use
// callbacks that return 1 to stop and 0 to go on.
GEMultiList gDamageSpherePairs;

KDamageSpherePair::KDamageSpherePair()
{
    // The list holds a bare pointer, added at the start, so the newest pair comes first.
    gDamageSpherePairs.AddStart(this);
}

KDamageSpherePair::~KDamageSpherePair()
{
    // Without this the list would keep a pointer to a destroyed pair.
    gDamageSpherePairs.Remove(this);
}

// The walks go through views of the list (GEForEachFromHead), so the list's own cursors stay as they are.

GEDamageSphere* KPerso::GetDamageSphere(const char* name) const
{
    GEDamageSphere* found = nullptr;
    if (name == nullptr)
        return nullptr;
    GEForEachFromHead(mDamageSpheres,
                      [&](void* data)
                      {
                          auto* sphere = static_cast<GEDamageSphere*>(data);
                          ZPX_NODE* node = sphere->GetNode();
                          const char* nodeName = node != nullptr ? node->Get_Name() : nullptr;
                          // Spheres without a node or a node name are passed over, since strcmp
                          // needs two strings; the first exact match wins.
                          if (nodeName != nullptr && std::strcmp(nodeName, name) == 0)
                          {
                              found = sphere;
                              return 1;
                          }
                          return 0;
                      });
    return found;
}

void KPerso::ActivateDamageSpheres(int kind)
{
    GEForEachFromHead(mDamageSpheres,
                      [&](void* data)
                      {
                          auto* sphere = static_cast<GEDamageSphere*>(data);
                          // Several spheres may share a type, so the walk goes on after a match;
                          // other types keep their state.
                          if (sphere->GetType() == kind)
                              sphere->m_bActive = 1;
                          return 0;
                      });
}

void KPerso::DeactivateDamageSpheres(int kind)
{
    GEForEachFromHead(mDamageSpheres,
                      [&](void* data)
                      {
                          auto* sphere = static_cast<GEDamageSphere*>(data);
                          if (sphere->GetType() == kind)
                              sphere->m_bActive = 0;
                          return 0;
                      });
}
