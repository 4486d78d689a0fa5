// GEActor: the collider lists' lifetime and filling. The lists are made at the start of play and freed with
// the actor, which then also leaves the other actors' lists, so none names a dead actor.
#include "Foundation/GELog.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "World/GEColliderList.h"
#include "zpx/scene.h"

#include <new>

namespace
{
/// Every other actor of the actor list that has a top node and is collidable, in list order.
template <class Visit> void ForOtherCollidableActors(GEActor* self, Visit&& visit)
{
    GEMultiList actors(GEActorRegistry.list);
    while (void* data = actors.GetNext())
    {
        auto* actor = static_cast<GEActor*>(static_cast<GENamedObject*>(data));
        if (actor != self && actor->GetTopNode() != nullptr && actor->m_bCollidable != 0)
            visit(actor);
    }
}

GEColliderList* Make(GEColliderList*& list)
{
    if (list == nullptr)
        list = new (std::nothrow) GEColliderList();
    return list;
}
} // namespace

void GEActor::ReleaseColliders()
{
    // Other actors' lists would otherwise keep pointing at this actor once it is gone.
    GERemoveDynamicFromAllActors(this);
    delete m_pColliders;
    m_pColliders = nullptr;
    delete m_pPushPullColliders;
    m_pPushPullColliders = nullptr;
}

void GEActor::FillDynamicColliders()
{
    GEColliderList* list = Make(m_pColliders);
    if (list == nullptr)
    {
        GELog("GEActor::FillDynamicColliders : no memory for the collider list of %s", GetLogName());
        return;
    }
    ForOtherCollidableActors(this, [&](GEActor* actor) { (void)list->AddDynamic(actor, nullptr); });
    if (m_pOwner != nullptr && m_pOwner->GetEngineScene() != nullptr)
        list->AddStatic(m_pOwner->GetEngineScene());
}

void GEActor::FillPushPullColliders()
{
    GEColliderList* list = Make(m_pPushPullColliders);
    if (list == nullptr)
    {
        GELog("GEActor::FillPushPullColliders : no memory for the collider list of %s", GetLogName());
        return;
    }
    ForOtherCollidableActors(this, [&](GEActor* actor) { (void)list->AddDynamic(actor, "PUSH_PULL"); });
}

void GEActor::AddDynamicCollider(GEActor* actor)
{
    if (GEColliderList* list = Make(m_pColliders))
        (void)list->AddDynamic(actor, nullptr);
}

void GEActor::RemoveDynamicCollider(GEActor* actor)
{
    if (m_pColliders != nullptr)
        (void)m_pColliders->RemoveDynamic(actor);
}

void GEAddDynamicToAllActors(GEActor* actor)
{
    GEMultiList actors(GEActorRegistry.list);
    while (void* data = actors.GetNext())
    {
        auto* other = static_cast<GEActor*>(static_cast<GENamedObject*>(data));
        if (other != actor)
            other->AddDynamicCollider(actor);
    }
}

void GERemoveDynamicFromAllActors(GEActor* actor)
{
    GEMultiList actors(GEActorRegistry.list);
    while (void* data = actors.GetNext())
    {
        auto* other = static_cast<GEActor*>(static_cast<GENamedObject*>(data));
        if (other != actor)
            other->RemoveDynamicCollider(actor);
    }
}
