// SECTOR_BUILDER ('SEBD', "Sector Builder"): turns a scene whose parts are marked by node names into
// sectors linked by portals.
//
// - A mesh named "Sector_..." becomes a sector ('SECT') with a partition tree of its faces and a bounding
//   sphere; the mesh leaves the scene and its children go under the sector.
// - A childless mesh named "Portal_A_B" becomes two portals ('PORT'), one held by the link from sector
//   "Sector_A" to "Sector_B", the other by the link back; "Antiportal_A_B" likewise makes anti-portals.
// - A node named "GroupSector_X" moves, with its subtree, under the sector "Sector_X".
// The prefixes are matched without regard to letter case, the rest of a name exactly. The passes run in
// that order, each over the whole tree (children, then members), children before their parent. No fields.
#pragma once

#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

class ZPX_MESH;
class ZPX_PORTAL;
class ZPX_SECTOR;

class SECTOR_BUILDER : public SCENE_PROCESSOR
{
public:
    SECTOR_BUILDER();
    ~SECTOR_BUILDER() override;

    /// Updates the scene, then runs the four passes. Returns the scene.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// A new sector (unheld) for an editable mesh, named after it, with its partition tree and its bounding
    /// sphere in world space; null when the mesh is not editable or the tree cannot be built.
    virtual ZPX_SECTOR* Build_Sector(ZPX_NODE* mesh);
    /// Fills both portals with the mesh's outline (in opposite orders) and opposite planes, and refreshes
    /// them; false when the mesh is not editable or has no outline.
    virtual bool Build_Portal(ZPX_NODE* mesh, ZPX_PORTAL* first, ZPX_PORTAL* second);

    /// The sectors made by the last run, in the order made (held).
    int Sector_Count() const { return m_Sectors.Count; }
    ZPX_SECTOR* Get_Sector(int index) const { return m_Sectors[index]; }

    ZPX_LABEL_CLASS_RECORD;

protected:
    enum class PASS
    {
        Sectors,
        Portals,
        Anti_Portals,
        Groups,
    };
    /// Runs a pass on the node's children and members, then on the node; true when the node was moved or
    /// taken out of the tree.
    bool Run_Pass(PASS pass, ZPX_NODE* node);
    bool Convert_Sector(ZPX_NODE* node);
    bool Convert_Portal(ZPX_NODE* node, bool anti);
    bool Move_Group(ZPX_NODE* node);
    /// The sector named "Sector_" + the first length characters of text: the sectors made in this run first,
    /// then the scene; null when none.
    ZPX_SECTOR* Find_Sector(const char* text, size_t length) const;
    void Release_Sectors();

    ZPX_SCENE* m_Scene = nullptr;     // the scene of the current run (not held)
    ZPX_ARRAY<ZPX_SECTOR*> m_Sectors; // held
};
