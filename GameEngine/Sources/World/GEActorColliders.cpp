// GEActor: the collider lists' lifetime. The collision code makes the lists at the start of play and frees
// them here.
#include "World/GEActor.h"

void GEActor::ReleaseColliders()
{
    m_pColliders = nullptr;
    m_pPushPullColliders = nullptr;
}
