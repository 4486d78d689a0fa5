#include "level/KScriptableObject.h"

#include "World/GEEntity.h"
#include "World/GEStringHolder.h"
#include "level/KOwnedDummy.h"

KScriptableObject::KScriptableObject(GEEntity* holder) : m_pHolder(holder)
{
    new KOwnedDummy(&m_pScriptDummy);
}

KScriptableObject::~KScriptableObject()
{
    KOwnedDummy::DeleteOwned(&m_pScriptDummy);
    delete[] m_pMoveOrder;
    delete[] m_pMoveState;
}

int KScriptableObject::PushContext(GEMultiList& records)
{
    return m_pHolder != nullptr ? m_pHolder->PushContext(records) : 0;
}

int KScriptableObject::RestoreContext(GEMultiList& records)
{
    return m_pHolder != nullptr ? m_pHolder->RestoreContext(records) : 0;
}

int KScriptableObject::SaveContext(GEMultiList& records, GEFile& file)
{
    return m_pHolder != nullptr ? m_pHolder->SaveContext(records, file) : 0;
}

int KScriptableObject::LoadContext(GEMultiList& records, GEFile& file)
{
    return m_pHolder != nullptr ? m_pHolder->LoadContext(records, file) : 0;
}

void KScriptableObject::SetMoveOrder(const char* name)
{
    delete[] m_pMoveOrder;
    m_pMoveOrder = name != nullptr ? GECopyText(name) : nullptr;
}

void KScriptableObject::SetMoveState(const char* name)
{
    delete[] m_pMoveState;
    m_pMoveState = name != nullptr ? GECopyText(name) : nullptr;
}
