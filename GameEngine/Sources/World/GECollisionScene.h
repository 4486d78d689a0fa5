// GECollisionScene: the level's collision scene, a node "CollisionScene" holding one copy of every node of
// the level that has a collision object. A copy shares its source's collision object and custom plug-in and
// takes its source's collision matrix; Update brings every copy to its source's current matrix.
//
// The scene holds its node and every source node, so neither can disappear while the pairs point at them.
// Build registers the scene with the global collider, whose queries through the scene's node then update the
// copies first; Release clears the collider's node when it is this scene's node.
#pragma once

class ZPX_NODE;

class GECollisionScene
{
public:
    GECollisionScene() = default;
    ~GECollisionScene() { Release(); }
    GECollisionScene(const GECollisionScene&) = delete;
    GECollisionScene& operator=(const GECollisionScene&) = delete;

    /// Releases an existing scene, then copies every collidable node below root (walk order of
    /// GEProcessAllNodes; an actor's matrix is updated first) under a new "CollisionScene" node. Returns 0.
    int Build(ZPX_NODE* root);
    /// Every copy's local matrix := its source's collision matrix, in pair order.
    void Update();
    /// Releases the node, the sources and the pairs.
    void Release();

    ZPX_NODE* GetNode() const { return m_pNode; }
    int GetPairCount() const { return m_nPairs; }
    int GetFilledCount() const { return m_nFilled; }
    ZPX_NODE* GetSource(int index) const;
    ZPX_NODE* GetCopy(int index) const;

private:
    struct Pair
    {
        ZPX_NODE* source; // held
        ZPX_NODE* copy;   // held through the scene node
    };
    ZPX_NODE* m_pNode = nullptr; // held
    Pair* m_pPairs = nullptr;
    int m_nPairs = 0;
    int m_nFilled = 0;
};
