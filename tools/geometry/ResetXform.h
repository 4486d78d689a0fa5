// RESET_XFORM ('RXFR', "Reset Xform"): takes rotation and scale out of the nodes' transforms while every
// vertex keeps its world position.
//
// A mesh's rotation and scale R are baked into its geometry (positions by R, normals by the inverse transpose
// of R and made unit length, the bounding sphere's centre moved with the positions and its radius scaled by
// R's largest axis scale; a mesh with an offset matrix O bakes O R O^-1, so the offset still applies), and
// into its morph targets; a plain node's are handed down to its children. Each treated node keeps only its
// translation (flag bit 1 of the transform and node flag 2 cleared). A geometry shared by several meshes is
// baked once: a later mesh with the same rotation and scale only drops them, one with another rotation or
// scale gets its own copy of the geometry, baked with its own. Left alone (their children are still
// visited): nodes whose transform a controller drives, cameras, spot lights, sound nodes, the bones of
// skinned meshes, and meshes whose geometry is static ('STGM'), skinned ('SKIM') or progressive skinned
// ('PSKM'). No fields.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

#include <vector>

class ZPX_GEOMETRY;

class RESET_XFORM : public SCENE_PROCESSOR
{
public:
    RESET_XFORM();
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    int Close_Dialog(int save) override;
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    /// Collect_Skin_Bones (scene), then the base walk. The scene, or null on cancel.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// Treats one node as above; always 0.
    int Process_Node(ZPX_NODE* node) override;
    /// Bakes the mesh's rotation and scale into its geometry and leaves it its translation. 0 baked, 1 when
    /// the mesh is not handled (no geometry of a kind that can be baked).
    virtual int Bake_Mesh(ZPX_NODE* mesh);

    /// Appends the bones of every skinned mesh below node (last first) to the skin-bone list.
    void Collect_Skin_Bones(ZPX_NODE* node);

    ZPX_LABEL_CLASS_RECORD;

protected:
    struct BAKED
    {
        ZPX_GEOMETRY* Geometry; // not held: the mesh that had it baked holds it
        ZPX_MATRIX Matrix;      // what it was baked with
    };
    /// Hands M's rotation and scale down to every child of node.
    void Hand_Down(ZPX_NODE* node, const ZPX_MATRIX& m);
    /// Sets the node's transform to translation only and clears node flag 2.
    static void Keep_Translation(ZPX_NODE* node, const ZPX_VECTOR& t);
    /// Bakes one geometry (and the parts of a multi-geometry) by b unless it was baked already.
    void Bake_Geometry(ZPX_GEOMETRY* geometry, const ZPX_MATRIX& b);
    const BAKED* Find_Baked(const ZPX_GEOMETRY* geometry) const;

    ZPX_ARRAY<ZPX_NODE*> m_Skin_Bones; // not held
    std::vector<BAKED> m_Baked;
    FIELD_PAGE_HOLDER m_Page;
};
