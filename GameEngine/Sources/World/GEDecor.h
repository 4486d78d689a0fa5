// GEDecor: the level's static world. Its geometry file is merged straight into the level's engine scene;
// sector 0 of the merged scene becomes the decor's top node and the node of the global collider. Loading the
// decor also loads the level's waypoint graph ([WAYPOINT], gWayPointGraph) and the world colour octree
// ([WORLD_COLOR]) the actors are tinted from, and registers the merged omni lights whose name carries
// flicker parameters.
//
// Description file (keyword text, ".dcr" somewhere in its name): the actor keys ([NAME], [GEOM] the scene
// file merged, [OPTIMIZED_COLLISION]), then the optional [WAYPOINT] and [WORLD_COLOR] file names.
//
// A second load of a decor that has its top node reads the actor keys only. Destroying a decor deletes the
// level's waypoint graph (whichever decor it is), takes the decor out of gDecorList and releases the nodes
// it updates every frame.
#pragma once

#include "World/GEActor.h"
#include "World/GEColor.h"
#include "World/GEPtrArray.h"

/// Code of a decor file name without ".dcr".
constexpr int GE_BAD_DECOR_EXTENSION = 21;
/// Code of a merged scene without sector.
constexpr int GE_DECOR_WITHOUT_SECTOR = 31;
/// Code of an unreadable colour octree.
constexpr int GE_BAD_WORLD_COLOR = 88;

class GEDecor : public GEActor
{
public:
    static const GEClassInfo s_ClassInfo;

    /// A registered actor without collision step.
    GEDecor();
    ~GEDecor() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    /// The decor's loader (the steps are timed in the profile log): actor keys, merge, waypoint graph,
    /// sector 0 as top node, colour octree, scene update, collider node, flickering lights, gDecorList.
    /// 0; the actor's code; for the scene file, 4 when it is missing ("File %s not found"), 11 when it
    /// cannot be read and 5 when it is damaged (each logged as such); the graph's code; 31 for a scene
    /// without sector; 4, 11 or 88 for the colour file (missing, unreadable, not a colour octree).
    int Load(GEParser* parser, GEScene* scene, int flag) override;
    /// LoadFile.
    int Load(const char* fileName, GEScene* scene, int flag) override { return LoadFile(fileName, scene, flag); }
    using GEActor::Load;
    /// 21 unless the name holds ".dcr"; the parser's code; else Load.
    int LoadFile(const char* fileName, GEScene* scene, int flag);
    /// A decor never moves or falls.
    void UpdateMatrix() override {}
    void UpdateFall() override {}
    /// The actor's texture animations, then the update of every node the decor updates.
    void UpdateTextureAnimations() override;

    GEColor m_WorldColorOctree;
    GEPtrArray m_UpdatedNodes; // ZPX_NODE*, one reference each
};

/// The loaded decors, the latest first.
extern GEMultiList gDecorList;
