// GEDamageSphere: the small spheres that decide melee hits. Dealing spheres sit on weapons and fists, taking
// spheres on bodies, parry spheres are taking spheres of a third kind. Each follows the world position of a
// node of its actor's skeleton.
//
// Once per frame the combat pass (GEHandleCombat) tests every active taking sphere against every active
// dealing sphere of another actor over the movement since the last frame, honours the taking sphere's hit
// delay and runs the two spheres' hit callbacks.
//
// The swept test steps both spheres from their previous centres by their own radii, as many steps as the
// larger ratio of squared move to squared radius (truncated): a step may pass beyond where a sphere stopped,
// and a move of more than ten squared radii (a very fast blow, or a low frame rate) counts as no hit.
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GETimer.h"
#include "Foundation/GEVector3.h"

#include <cstdint>

class GEActor;
class GEDamageSphere;
class ZPX_NODE;

using GEDamageSphereCallback = int (*)(GEDamageSphere* sphere);
using GEDamageSphereFilter = uint8_t (*)(GEActor* actor);

/// Every sphere, the dealing spheres, the taking (and parry) spheres; new spheres at the front.
extern GEMultiList gDamageSphereList;
extern GEMultiList gDealingSphereList;
extern GEMultiList gTakingSphereList;

class GEDamageSphere
{
public:
    virtual ~GEDamageSphere();
    /// 0 dealing, 1 taking, 2 parry.
    virtual int GetType() const = 0;

    /// The node := the node of that name below the actor's top node (letter case ignored; held). 93 without
    /// actor, 33 when no node has that name.
    int SetNode(const char* name);
    /// The translation of the node's world matrix, also kept as the current position ((0, 0, 0) without
    /// node).
    void GetPosition(GEVector3* out);
    /// Whether this (taking) sphere and the other (dealing) sphere touched during the frame.
    uint8_t Collides(GEDamageSphere* other);
    ZPX_NODE* GetNode() const { return m_pNode; }

    uint8_t m_bActive = 0;
    float m_fRadius = 30.0f;
    GEActor* m_pActor = nullptr;
    GEDamageSphereCallback m_pHitCallback = nullptr;
    GEDamageSphereFilter m_pFilterCallback = nullptr;
    GEVector3 m_CurrentPosition;
    GEVector3 m_PreviousPosition;

protected:
    GEDamageSphere();
    ZPX_NODE* m_pNode = nullptr; // held
};

class GEDamageDealingSphere : public GEDamageSphere
{
public:
    GEDamageDealingSphere();
    /// Leaves the lists, and no taking sphere keeps it as its pending hit.
    ~GEDamageDealingSphere() override;
    int GetType() const override { return 0; }

    float m_fDamage = 0.0f; // what a hit of this sphere takes; the hit callbacks read it
};

class GEDamageTakingSphere : public GEDamageSphere
{
public:
    GEDamageTakingSphere();
    ~GEDamageTakingSphere() override;
    int GetType() const override { return 1; }

    GEDamageDealingSphere* m_pPendingSphere = nullptr;
    GETimer m_HitDelayTimer;
    float m_fHitDelay = 0.0f; // seconds; 0 for none
};

class GEDamageParrySphere : public GEDamageTakingSphere
{
public:
    int GetType() const override { return 2; }
};

/// The combat pass; 0 or the first callback error.
int GEHandleCombat();
/// The taking sphere's hit callback, then its pending dealing sphere's; the first error, logged.
int CallCollidedSpheresCallbacks(GEDamageTakingSphere* taking);
/// Every sphere's previous position := its current node position (the frame's step after the loop end).
void GEStoreDamageSpherePositions();
