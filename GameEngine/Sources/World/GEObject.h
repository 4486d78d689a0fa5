// GEObject: the engine actor for a movable world object (a door, a chest, a lantern, a stone to throw),
// described by an object file (".obj") whose [GEOM] scene file brings exactly one top node.
//
// Loading finds that node, keeps the light the file carried, wraps the node in a prune node when it holds
// meshes below a plain node (so that the object can be placed in scene sectors), gives octree-lit objects
// an ambient light when the file has none, switches shadow reception off unless asked for, starts the
// automate and the sound packs, and moves the node's placement into the actor's position and angles: the
// node's own translation becomes 0, the loaded translation is kept as the pivot offset (the entity's spare
// vector) and the loaded rotation as the initial angles (the entity's loaded angles).
//
// A second load (a restart with the node in place) re-reads the flags, the automate, the collision radius
// and the placement only. Loaded objects are on the object list until they are destroyed.
#pragma once

#include "World/GEActor.h"

/// Codes of the object loader.
constexpr int GE_WRONG_OBJECT_EXTENSION = 15; // "Wrong object file extension. It must be .OBJ"
constexpr int GE_OBJECT_MERGE_FAILED = 8;     // the storage or the merge failed

class GEObject : public GEActor
{
public:
    static const GEClassInfo s_ClassInfo;

    /// The actor's construction; colour (0, 0, 0, 1), the collided flag cleared.
    explicit GEObject(bool registered);
    /// Leaves the object list when it is on it.
    ~GEObject() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    /// Both entity loads run the matching full load with extra 1.
    int Load(GEParser* parser, GEScene* scene, int flag) override;
    int Load(const char* fileName, GEScene* scene, int flag) override;
    /// flag 1: the geometry may come from (and goes into) the geometry cache. extra goes to the automate.
    int Load(GEParser* parser, GEScene* scene, int flag, void* extra) override;
    /// The file name must contain ".obj" (letter case counts): else 15. The reader's code when it cannot be
    /// read.
    int Load(const char* fileName, GEScene* scene, int flag, void* extra) override;
    /// The collision query flag.
    bool CollideStaticOnly() const override { return m_bCollisionQuery != 0; }

    /// Node callback: clears the node's receive-shadow flag (0x200); 0.
    static int DontReceiveShadow(ZPX_NODE* node, void* user);
    /// True when the node or one of its descendants is a mesh (children tested from the last).
    static bool ContainsMesh(ZPX_NODE* node);

    float m_Color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t m_bCollisionQuery = 0;
    bool m_bReceiveShadow = false; // [RECEIVE_SHADOW]

private:
    /// Steps of the first load: the geometry's nodes, the lights, the prune wrap.
    int TakeGeometry(const char* file, GEScene* scene, int flag);
    int TakeLights(int lightCount);
    int WrapInPrune(GEScene* scene);

    bool m_bInObjectList = false;
};
