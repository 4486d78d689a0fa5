// HELPER_MESH ('HLPM', "Helper Mesh", parent 'SELF', no fields): display geometry for objects without a visible
// shape of their own: three coloured ribbon rings around a bounding sphere, a cross of three axis ribbons, a
// textured quad, and an axis model of three coloured arrows.
//
// The rings geometry (120 vertices, 240 faces, radius 1, width 0.1, red around Z, green around X, blue
// around Y, each ribbon visible from both sides) and its three materials are made on the first
// Add_Sphere_Helpers call and shared by every ring mesh this object makes. The axis model is a small scene
// made here with the structure the engine's axis scene has: the materials "Material Y (green)", "Material X
// (red)" and "Material Z (blue)" and one top-level mesh "axis" whose primitive (42 vertices) draws arrows
// along +X, +Y and +Z, 92.6 units long, heads from 70.3 units on, 7.4 units wide.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/geometry.h"
#include "zpx/reference.h"

class ZPX_TEXTURE_UNIT;
class ZPX_SCENE;

class HELPER_MESH : public ZPXC_REFERENCE
{
public:
    HELPER_MESH() = default;
    ~HELPER_MESH() override;

    /// Hangs a ring mesh (flag 2 set) under every mesh with a geometry (one per part of a multi-geometry, and
    /// one for the whole) and under every other node with a bounding-sphere field, in the subtree of node;
    /// a node that has its rings from this object already gets none again.
    virtual void Add_Sphere_Helpers(ZPX_NODE* node);
    /// A new editable geometry (not held): three ribbons of length 1 and width 0.1 along the axes, with one
    /// new material (flags 2) and the colour as every face's wire colour.
    virtual ZPX_COMPLEX_GEOM* Create_Axis_Geometry(ZPX_COLOR colour);
    /// A new mesh (unheld unless a parent holds it) showing the texture on a quad in the XZ plane, half as
    /// wide and deep as the texture's image (128 by 128 without an image). With a parent in a scene, the
    /// quad's material joins the scene's list and the texture its device; the mesh goes under the parent.
    virtual ZPX_MESH* Create_Texture_Quad(ZPX_TEXTURE_UNIT* texture, ZPX_NODE* parent);
    /// The axis model under parent (its materials appended to the parent's scene), scaled by size / 100
    /// (times the scene's units-per-metre field 'Aupm' when it holds one; a negative size gives -size / 100
    /// whatever 'Aupm' holds). Null without parent.
    virtual ZPX_NODE* Create_Axis_Node(ZPX_NODE* parent, float size);

    /// The rings geometry (null before the first Add_Sphere_Helpers).
    ZPX_COMPLEX_GEOM* Get_Rings() const { return m_Rings; }
    /// The axis model as a new scene (unheld): the three materials and the mesh "axis" as its first child.
    static ZPX_SCENE* Make_Axis_Scene();

    ZPX_LABEL_CLASS_RECORD;

protected:
    void Attach_Rings(ZPX_NODE* node, ZPX_GEOMETRY* geometry);
    bool Has_Rings(ZPX_NODE* node) const;
    void Make_Rings(ZPX_NODE* node);

    ZPX_COMPLEX_GEOM* m_Rings = nullptr; // held
};
