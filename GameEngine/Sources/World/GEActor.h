// GEActor: the engine layer's object with a presence in the 3D scene: a node hierarchy under a top node
// (one reference held), a position and angles, node visibility, and the virtual operations every actor
// class keeps in this order.
//
// This is the actor's base slice: construction and the actor list, the top node, hiding with the show
// filter, and the virtual operations of the per-frame work, which do nothing here and are filled by the
// geometry, motion, automate and texture-animation code. Characters, objects, cameras, dummies, decors,
// triggers and particle emitters derive from it.
#pragma once

#include "World/GEAnimable.h"

class ZPX_NODE;
class GEAutomate;
class GEAutomateState;
class GEParser;

class GEActor : public GEAnimable
{
public:
    static const GEClassInfo s_ClassInfo;

    /// A registered actor is appended at the end of the actor list (the list stays in creation order).
    explicit GEActor(bool registered);
    /// Leaves the actor list and releases the top node.
    ~GEActor() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    using GEEntity::Load;
    /// Stores the flag, then hides every node of the hierarchy (hidden = 1) or shows them through the show
    /// filter: nodes whose name contains "PUSH_PULL", "Col_", or "#" without a light plug, and nodes named
    /// "Collision" (any letter case) stay hidden.
    void Hide(int hidden) override;

    // Virtual operations 11 to 20, in this order.
    /// The full loaders of characters and objects; 20 here.
    virtual int Load(GEParser* parser, GEScene* scene, int flag, void* extra);
    virtual int Load(const char* fileName, GEScene* scene, int flag, void* extra);
    /// The actor's geometry file merged into the owner scene; 20 until the geometry loader is there.
    virtual int LoadGeometry(const char* fileName, GEScene* scene);
    virtual void UpdateMatrix() {}
    virtual void UpdateCollision() {}
    virtual void UpdateFall() {}
    virtual int HandleAutomate() { return 0; }
    virtual void UpdateTextureAnimations() {}
    virtual int RestorePath(GEMultiList& names);
    virtual bool CollideStaticOnly() const { return true; }

    /// Replaces the top node (one reference taken; the old one released).
    void SetTopNode(ZPX_NODE* node);
    ZPX_NODE* GetTopNode() const { return m_pTopNode; }

    /// Gives the actor the automate of the file: the cached automate of the same file name (the part after
    /// the last backslash, compared case-sensitively) is shared, else the file is read (and cached, this
    /// actor its owner). The actor gets one fresh clock per animation. The reader's code on failure, the
    /// actor then left without automate.
    int LoadAutomate(const char* path, int flag);
    /// Binds the actor's hierarchy to the automate's animations: later users clone the owner's
    /// multi-animation (169 when it does not fit the hierarchy) and copy its clocks' speeds and lengths; the
    /// owner binds the ".qsa" multi-animation, or a new one filled from the animation files, and sets each
    /// clock from its animation's rate and range. Then the current state starts its animation. 25 without
    /// automate.
    int InitAnimation();
    /// Reads [AUTOMATE] (from the start) of the actor's own file: absent, 0 and no automate. Otherwise, the
    /// first time, loads the automate and binds the animations (the previous, current, default and next
    /// states := the initial state); then, every time, puts the actor on the initial state.
    int InitializeAutomate(GEParser& parser, int flag);
    /// Switches to the state of that name (ignoring case) at once: no blend, no callbacks; the state's
    /// animation starts on its clock (reset unless both states play the same animation and neither is
    /// inverse). 36, with nothing changed, when no state has that name.
    int PutOnState(const char* name);

    uint8_t m_bCollisionEnabled = 1;
    uint8_t m_bCollidable = 0;
    uint8_t m_bSharedAutomate = 0;
    GEAutomate* m_pAutomate = nullptr; // belongs to the automate cache
    GEAutomateState* m_pCurrentState = nullptr;
    GEAutomateState* m_pDefaultState = nullptr;
    GEAutomateState* m_pNextState = nullptr;
    GEAutomateState* m_pPreviousState = nullptr;
    GEAutomateState* m_pUpToState = nullptr;

protected:
    ZPX_NODE* m_pTopNode = nullptr;
};
