// BOUNDING_SPHERE_BUILDER ('BSPB', "Bounding Sphere Builder"): has every mesh and prune node of a scene
// recompute its bounding sphere (Refresh), and computes one sphere enclosing the meshes of a subtree.
//
// SCENE_HELPER ('SHLP', "Helper"): adds display helpers for checking a scene in a viewer: rings around the
// bounding spheres (HELPER_MESH, "bounding_sphere_flag") and one translucent, randomly coloured fan mesh per
// portal and anti-portal ("show portals"), hung under the scene.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

class ZPX_SECTOR_LINK;
class ZPX_PORTAL;

class BOUNDING_SPHERE_BUILDER : public SCENE_PROCESSOR
{
public:
    BOUNDING_SPHERE_BUILDER();

    /// A mesh refreshes itself, a prune node too (a node of both kinds gets both calls). Always 0.
    int Process_Node(ZPX_NODE* node) override;
    /// One sphere {centre x, y, z, 1, radius} around the geometry spheres of the meshes below node (children,
    /// then sector members), each centre placed by its mesh's world matrix and each radius the geometry's own
    /// (a scale in the matrix does not enlarge it), enclosed by ZPX_SPHERE::Set_Bounding_Spheres. Centre
    /// (0, 0, 0) and radius 0 without meshes. Returns out.
    virtual float* Get_Bounding_Sphere(float* out, ZPX_NODE* node);

    ZPX_LABEL_CLASS_RECORD;
};

namespace zpx_tools_field
{
constexpr ZPX_ID Bounding_Sphere_Flag = ZPX_MAKE_ID(ZPX_FIELD_INT, 'b', 'd', 's'); // SCENE_HELPER
constexpr ZPX_ID Show_Portals = ZPX_MAKE_ID(ZPX_FIELD_INT, 's', 'h', 'p');         // SCENE_HELPER
} // namespace zpx_tools_field

class SCENE_HELPER : public SCENE_PROCESSOR
{
public:
    SCENE_HELPER();
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    int Close_Dialog(int save) override;
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    /// Adds the helpers the fields ask for; no walk, no progress. The scene.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;

    /// The link helpers of node, then those of its sectors (last first), recursively.
    void Add_Portal_Helpers(ZPX_SCENE* scene, ZPX_NODE* node);
    /// A helper for every portal, then every anti-portal, of every link of the node (each last first).
    void Add_Link_Helpers(ZPX_SCENE* scene, ZPX_NODE* node);
    /// One translucent fan mesh over the portal's outline, hung under the scene.
    void Make_Portal_Helper(ZPX_SCENE* scene, ZPX_PORTAL* portal);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[2];

protected:
    int32_t m_Bounding_Sphere_Flag = 0;
    int32_t m_Show_Portals = 0;
    FIELD_PAGE_HOLDER m_Page;
};
