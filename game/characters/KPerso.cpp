// KPerso: construction and release, the small operations and the per-frame update.
#include "characters/KPerso.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "World/GEAutomate.h"
#include "World/GEDamageSphere.h"
#include "app/KGameTrace.h"
#include "characters/KPersoParts.h"
#include "characters/KReglages.h"
#include "level/KObject.h"
#include "level/KOwnedDummy.h"
#include "zpx/node.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

const GEClassInfo KPerso::s_ClassInfo = {"KPerso", &GEPerso::s_ClassInfo};

KPerso::KPerso(bool registered) : GEPerso(registered), KScriptableObject(this), mYaw(true), mRamp(true)
{
    mYaw.SetFactor(5.0f);
    mShowVisionField = gReglages.m_bShowVision != 0;
    new KOwnedDummy(&mCombatDummy);
    char name[64];
    std::snprintf(name, sizeof(name), "Dummy_Combat_%lx_LOL",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    (void)mCombatDummy->SetName(name); // the address makes it unique
}

KPerso::~KPerso()
{
    delete[] mSpareOwned;
    if (mReceivableObjects != nullptr)
    {
        GEFreeIntList(*mReceivableObjects);
        delete mReceivableObjects;
    }
    while (GEMultiListNode* head = mDamageSpheres.GetHead())
    {
        delete static_cast<GEDamageSphere*>(head->data);
        mDamageSpheres.RemoveStart();
    }
    for (int i = 0; i < mBlowCount && mBlows != nullptr; ++i)
        delete[] mBlows[i].m_pOrder;
    delete[] mBlows;
    delete mBrain;
    if (mRootBone != nullptr)
        mRootBone->Release();
    ClearBloodImpacts();
    ClearSparkImpacts();
    LeaveFightCount(); // a character deleted in a fight leaves the count
    delete mTrails;
    delete mLifeBar;
    delete mVisionField;
    mStealTools.RemoveAll();
    mWeapons.RemoveAll();
    mObjects.RemoveAll();
    mInventory.RemoveAll();
    // The combat dummy is also in the dummy and actor lists: a perso deleted before the level release
    // takes it along; when the release deleted it first, the slot is already null.
    KOwnedDummy::DeleteOwned(&mCombatDummy);
}

void KPerso::UpdateMatrix()
{
    GEPerso::UpdateMatrix();
    if (mTrails != nullptr)
        mTrails->Update(GEFrameTime);
    if (mShowVisionField && !mNoVisionField && mVisionField != nullptr)
    {
        (void)GEActor::ApplyAnimation(this);
        mVisionField->Build(m_Position, GetHeadAngle(true), mVisionAngle, mVisionDistance);
    }
    UpdateBloodImpacts();
    UpdateSparkImpacts();
    if (mLifeBar != nullptr)
        mLifeBar->Update(GEFrameTime, static_cast<float>(mLife));
    // The talk bubble is never built.
}

void KPerso::UpdateCollision()
{
    GEPerso::UpdateCollision();
}

int KPerso::DrawWeapon()
{
    mDrawingWeapon = false;
    const int identifier = mCurrentWeapon != nullptr ? mCurrentWeapon->m_nIdentifier : -1;
    const char* state = nullptr;
    switch (identifier)
    {
    case 37:
        ShowChild("Dague01");
        ShowChild("Dague02");
        state = "STA_WAIT_FIGHT";
        break;
    case 38:
        ShowChild("Epee");
        state = "STA_WAIT_FIGHT_SWORD";
        break;
    case 40:
        ShowChild("Hache");
        state = "STA_WAIT_FIGHT_AXE";
        break;
    case -1:
        state = "STA_WAIT_FIGHT_FIST";
        break;
    default:
        return identifier - 40;
    }
    return SetDefaultState(state);
}

void KPerso::SheatheWeapons()
{
    for (const char* node : {"Dague01", "Dague02", "Epee", "Hache"})
        HideChild(node);
    mSheathing = false;
}

void KPerso::DropFirstObject()
{
    if (!mCanDrop)
        return;
    auto* item = static_cast<KObject*>(GEMultiListGetFirst(mInventory));
    if (item == nullptr)
        return;
    // (0, -1, 0) turned by the heading.
    const float yaw = m_Angles[2];
    const float d[3] = {std::sin(yaw), -std::cos(yaw), 0.0f};
    for (int k = 0; k < 3; ++k)
        item->m_Position[k] = m_Position[k] + 50.0f * d[k];
    item->m_Position[2] += item->m_fCollisionRadius - 30.0f;
    item->m_bRebuildMatrix = 1;
    (void)RemoveInventory(item);
    item->Hide(0);
    item->m_nPickState = 0;
    mCanDrop = false;
}

namespace
{
/// The actor's machine put back on the automate's first state: no order, no transition, no pending switch.
void KPersoResetMachine(GEActor& actor)
{
    actor.ClearOrders();
    GEAutomate* automate = actor.m_pAutomate;
    GEAutomateState* first = nullptr;
    if (automate != nullptr)
        first = automate->m_pInitialState != nullptr ? automate->m_pInitialState
                : automate->m_nStateCount > 0        ? &automate->m_pStates[0]
                                                     : nullptr;
    actor.m_pPreviousState = actor.m_pCurrentState = actor.m_pNextState = first;
    actor.m_pDefaultState =
        automate != nullptr && automate->m_pDefaultState != nullptr ? automate->m_pDefaultState : first;
    actor.m_pUpToState = nullptr;
    actor.m_pImmediateSwitchState = nullptr;
    actor.m_pCurrentLink = nullptr;
    actor.m_fBlendFactor = 0.0f;
    actor.m_fBlendDuration = 0.0f;
}

/// Shows a node of the biped skeleton ("#P_Bip...").
ZPX_NODE* KPersoShowBone(ZPX_NODE* node, void*)
{
    const char* name = node->Get_Name();
    if (name != nullptr && std::strncmp(name, "#P_Bip", 6) == 0)
        node->Show();
    return nullptr;
}
} // namespace

int KPerso::SwapBodyWith(KPerso* other)
{
    if (other == nullptr || other == this)
    {
        GELog("KPerso::SwapBodyWith : no other perso for %s", GetLogName());
        return K_GAME_FAILURE;
    }
    // Each body takes the other's place in the scene (the sector its wearer stands in).
    ZPX_NODE* ownPlace = m_pTopNode != nullptr ? m_pTopNode->Get_Parent() : nullptr;
    ZPX_NODE* otherPlace = other->m_pTopNode != nullptr ? other->m_pTopNode->Get_Parent() : nullptr;
    // The body and what is bound to it: each pointer holds its one reference, which moves with it.
    std::swap(m_pTopNode, other->m_pTopNode);
    std::swap(m_pNodeMatrix, other->m_pNodeMatrix); // the top node's matrix the moves write
    std::swap(m_pHeadNode, other->m_pHeadNode);
    std::swap(mRootBone, other->mRootBone);
    std::swap(m_bAnimationCallbackSet, other->m_bAnimationCallbackSet);
    std::swap(m_pAnimation, other->m_pAnimation);
    std::swap(m_pClocks, other->m_pClocks);
    std::swap(m_nClockCount, other->m_nClockCount);
    std::swap(m_pShadow, other->m_pShadow);
    std::swap(m_pOwnLight, other->m_pOwnLight);
    std::swap(m_pAmbientLight, other->m_pAmbientLight);
    std::swap(m_pLightSet, other->m_pLightSet);
    std::swap(m_bLightsOwned, other->m_bLightsOwned);
    // The automate that drives it.
    std::swap(m_pAutomate, other->m_pAutomate);
    std::swap(m_bSharedAutomate, other->m_bSharedAutomate);
    std::swap(mWalkSpeed, other->mWalkSpeed);
    std::swap(mRunSpeed, other->mRunSpeed);
    if (ownPlace != nullptr && otherPlace != nullptr && ownPlace != otherPlace)
    {
        LinkTo(ownPlace);
        other->LinkTo(otherPlace);
    }
    // Neither keeps a state of the automate it gave away.
    KPersoResetMachine(*this);
    KPersoResetMachine(*other);
    m_bPosed = 0;
    other->m_bPosed = 0;
    if (PutOnState("STA_WAIT") != 0)
        GELog("KPerso::SwapBodyWith : no state STA_WAIT for %s", GetLogName());
    other->Hide(1);
    Hide(0);
    // A body hidden before (the disguise perso's, hidden from its load) also had its skeleton hidden, which
    // showing the actor leaves so: its bones are shown again, or nothing below them would be drawn.
    GEProcessAllNodes(m_pTopNode, KPersoShowBone, nullptr);
    m_bRebuildMatrix = 1;
    UpdateMatrix();
    KGameTrace::Event("body %s from %s run=%.2f", GetLogName(), other->GetLogName(), mRunSpeed);
    return 0;
}

void KPerso::SetBlowActive(bool active)
{
    if (mDamageEnabled)
        mBlowActive = active;
}

void KPerso::SetTrailActive(int key, bool on)
{
    if (mTrails == nullptr)
        return;
    mTrails->Activate(key, on);
    // The play's trace shows each switch with the triangles the ribbon holds then (switched off: those the
    // blow has drawn).
    KGameTrace::Event("trail %s key=%d on=%d triangles=%d", GetLogName(), key, on ? 1 : 0, mTrails->GetTriangleCount());
}

void KPerso::ShowLifeBar(bool show)
{
    if (mLifeBar != nullptr)
        mLifeBar->m_bVisible = show ? 1 : 0;
}

float KPerso::GetLifeFraction() const
{
    return KLifeFraction(static_cast<float>(mLife), static_cast<float>(mStartLife));
}

bool KPerso::IsHero() const
{
    return GetName() != nullptr && std::strcmp(GetName(), K_HERO_NAME) == 0;
}

KPerso* KFindPerso(const char* name)
{
    return dynamic_cast<KPerso*>(GEFindPerso(name));
}

bool KListHasObjectIdentifier(const GEMultiList& list, int identifier)
{
    return GEForEachFromHead(list, [&](void* data)
                             { return static_cast<KObject*>(data)->m_nIdentifier == identifier ? 1 : 0; }) != 0;
}

bool KListHasValue(const GEMultiList& list, int value)
{
    return GEForEachFromHead(list, [&](void* data) { return *static_cast<int32_t*>(data) == value ? 1 : 0; }) != 0;
}

void* GEMultiListGetFirst(const GEMultiList& list)
{
    void* first = nullptr;
    GEForEachFromHead(list,
                      [&](void* data)
                      {
                          first = data;
                          return 1;
                      });
    return first;
}
