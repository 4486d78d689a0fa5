// GECollisionScene: building, updating and releasing the copies.
#include "World/GECollisionScene.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "World/GEActor.h"
#include "World/GECollider.h"
#include "World/GEEntityPointer.h"
#include "World/GETrigger.h"
#include "zpx/kernel.h"
#include "zpx/node.h"

#include <new>
#include <vector>

namespace
{
/// Whether the node is the volume of a trigger of the level.
bool CollisionSceneIsTriggerVolume(const ZPX_NODE* node)
{
    for (GEMultiListNode* entry = GETriggerRegistry.list.GetHead(); entry != nullptr; entry = entry->next)
        if (auto* trigger = dynamic_cast<GETrigger*>(static_cast<GENamedObject*>(entry->data));
            trigger != nullptr && trigger->m_pVolume == node)
            return true;
    return false;
}

ZPX_NODE* CollectCollidable(ZPX_NODE* node, void* user)
{
    // A trigger's volume carries a collision object only so that the core can tell whether a point lies inside
    // it; copied here, its faces became invisible walls for every query of the world collision: the hero with
    // the hide key held pressed his back against a camera volume's side in the middle of a room, the orbit
    // camera and the fighters' step tests stopped at it. The level's triggers are made before this copy.
    if (node->Get_Collision() != nullptr && !CollisionSceneIsTriggerVolume(node))
        static_cast<std::vector<ZPX_NODE*>*>(user)->push_back(node);
    return nullptr;
}

ZPX_NODE* NewNode(const char* name)
{
    ZPX_REFERENCE* object = GEKernel != nullptr ? GEKernel->Create_Object(zpx_id::NODE) : nullptr;
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::NODE))
    {
        if (object != nullptr)
            object->Release();
        return nullptr;
    }
    auto* node = static_cast<ZPX_NODE*>(object);
    (void)node->Set_Name(name); // a name that cannot be copied leaves the node nameless, which is harmless
    return node;
}
} // namespace

ZPX_NODE* GECollisionScene::GetSource(int index) const
{
    return index >= 0 && index < m_nFilled ? m_pPairs[index].source : nullptr;
}

ZPX_NODE* GECollisionScene::GetCopy(int index) const
{
    return index >= 0 && index < m_nFilled ? m_pPairs[index].copy : nullptr;
}

int GECollisionScene::Build(ZPX_NODE* root)
{
    Release();
    m_pNode = NewNode("CollisionScene");
    if (m_pNode == nullptr)
    {
        GELog("GECollisionScene::Build : the node CollisionScene could not be made");
        return 0;
    }
    m_pNode->Add_Ref();
    std::vector<ZPX_NODE*> sources;
    (void)GEProcessAllNodes(root, CollectCollidable, &sources);
    m_pPairs = new (std::nothrow) Pair[sources.size() > 0 ? sources.size() : 1];
    if (m_pPairs == nullptr)
    {
        GELog("GECollisionScene::Build : no memory for %zu pairs", sources.size());
        return 0;
    }
    m_nPairs = static_cast<int>(sources.size());
    for (ZPX_NODE* source : sources)
    {
        ZPX_NODE* copy = NewNode(source->Get_Name());
        if (copy == nullptr)
            continue;
        (void)copy->Set_Collision(source->Get_Collision());
        if (ZPX_REFERENCE* custom = source->Get_Custom())
        {
            (void)copy->Set_Custom(custom);
            GEEntity* entity = GEGetNodeEntity(source);
            if (entity != nullptr && GEClassIsKindOf(entity->GetClassInfo(), &GEActor::s_ClassInfo))
                static_cast<GEActor*>(entity)->UpdateMatrix();
        }
        (void)copy->Set_Local_Matrix(source->Get_Collision_Matrix());
        if (m_pNode->Add_Child(copy) != 0)
        {
            copy->Release();
            continue;
        }
        source->Add_Ref();
        m_pPairs[m_nFilled++] = {source, copy};
    }
    (void)m_pNode->End_Matrix_Edit();
    m_pNode->Update();
    gCollider.SetCollisionScene(this);
    return 0;
}

void GECollisionScene::Update()
{
    for (int i = 0; i < m_nFilled; ++i)
    {
        (void)m_pPairs[i].copy->Set_Local_Matrix(m_pPairs[i].source->Get_Collision_Matrix());
        m_pPairs[i].copy->Update();
    }
}

void GECollisionScene::Release()
{
    if (gCollider.GetCollisionScene() == this)
        gCollider.SetCollisionScene(nullptr);
    if (m_pNode != nullptr && gCollider.GetCollisionNode() == m_pNode)
        gCollider.SetCollisionNode(nullptr);
    for (int i = 0; i < m_nFilled; ++i)
        m_pPairs[i].source->Release();
    delete[] m_pPairs;
    m_pPairs = nullptr;
    m_nPairs = m_nFilled = 0;
    if (m_pNode != nullptr)
        m_pNode->Release();
    m_pNode = nullptr;
}
